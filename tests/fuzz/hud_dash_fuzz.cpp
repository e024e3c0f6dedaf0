// libFuzzer target for the per-car dash shape file reader: the input is the dash file as loaded
// into its block (the file loader and the block size stood in by small fakes), read by
// load_car_hud_shapes on a first load in the layout and with the car model that the last byte
// chooses. A shape or palette of the HUD state outside the block, a dial count beyond its table,
// or a reader that does not return is a finding; a logged stop is an accepted ending.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/lib/sys/sys_diag.h"
#include "game/race/hud/hud_setup.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

extern const RoutineRow race_hud_setup_routines[];
extern const size_t race_hud_setup_routine_count;

namespace {

constexpr uint32_t kFile = 0x02000000;
constexpr uint32_t kNames = 0x01F00000;
constexpr uint32_t kCar = 0x01F10000;
uint32_t file_size = 0;

struct Stop {};

void fatal_routine(GuestCpuState&) { throw Stop{}; }
void fatal_hook(const char*) { throw Stop{}; }
void load_file(GuestCpuState& c) { ret_eax(c, kFile); }
void block_size(GuestCpuState& c) { ret_eax(c, file_size); }
void nothing(GuestCpuState& c) { ret_eax(c, 0); }

void name_at(uint32_t a, const char* n) { guest_write(a, n, 4); }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(gfx_shape_routines, gfx_shape_routine_count);
  install_routines(race_hud_setup_routines, race_hud_setup_routine_count);
  dispatch_table_set(kDiagFatal, fatal_routine);
  dispatch_table_set(kFileLoad, load_file);
  dispatch_table_set(kMemBlockSize, block_size);
  dispatch_table_set(kRtSprintf, nothing);
  dispatch_table_set(kContainerLoadFile, nothing);
  // The seeds' names: the fixed pictures, then the name-pointer tables.
  name_at(kHudPaletteName, "hpal");
  name_at(kHudDashImageName, "dash");
  name_at(kHudLeftDialName, "ldia");
  name_at(kHudRightDialName, "rdia");
  for (uint32_t k = 0; k < 4; ++k) name_at(kHudRadarNames + 8 * k, ("rad" + std::to_string(k)).c_str());
  name_at(kHudGearGateName, "gate");
  name_at(kHudGearGateIdleName, "idle");
  uint32_t next = kNames;
  auto pointer = [&](uint32_t slot, const std::string& name) {
    name_at(next, name.c_str());
    guest_w32(slot, next);
    next += 8;
  };
  for (uint32_t t = 0; t < 6; ++t) {
    for (uint32_t i = 0; i < 6; ++i) pointer(kHudFrameNamesTall + 24 * t + 4 * i, "f" + std::to_string(t) + "_" + std::to_string(i));
    for (uint32_t i = 0; i < 7; ++i) pointer(kHudFrameNamesSmall + 28 * t + 4 * i, "s" + std::to_string(t) + "_" + std::to_string(i));
  }
  for (uint32_t k = 0; k < 11; ++k) pointer(kHudSpeedDigitNames + 4 * k, (k < 10 ? "sd0" : "sd") + std::to_string(k));
  for (uint32_t k = 0; k < 4; ++k) pointer(kHudKnobNames + 4 * k, "knb" + std::to_string(k));
  guest_w32(kCarTable, kCar);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

bool inside(uint32_t a, uint32_t bytes) { return a >= kFile && uint64_t{a} + bytes <= uint64_t{kFile} + file_size; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 2 || size > (1u << 20)) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  const uint8_t choice = data[size - 1];
  file_size = static_cast<uint32_t>(size - 1);
  guest_write(kFile, data, file_size);
  guest_w32(kRaceHighResolution, choice & 1);
  guest_w32(kCar + car::kCarModel, (choice & 2) != 0 ? 3 : 0);
  c.eax = kNames + 0x1000;
  c.edx = 1;
  try {
    call(c, kLoadCarHudShapes, 0x401000);
  } catch (const Stop&) {
    return 0;
  }
  for (uint32_t a : {kHudDashImage, kHudLeftDial, kHudRightDial, kHudGearGate, kHudGearGateIdle}) {
    if (!inside(guest_r32(a), kShapeHeaderBytes)) std::abort();
  }
  if (!inside(guest_r32(kHudPaletteSource), kShapePaletteBytes)) std::abort();
  if (guest_r32(kHudLeftDialPointCount) > kHudDialPointCapacity) std::abort();
  if (guest_r32(kHudRightDialPointCount) > kHudDialPointCapacity) std::abort();
  for (uint32_t t = 0; t < 6 * 7; ++t) {
    const uint32_t frame = guest_r32(kHudWheelFramesA + 4 * t);
    if ((choice & 1) != 0 && t % 7 == 6) continue;  // entry 6 is the small layout's only
    if (!inside(frame, kShapeHeaderBytes)) std::abort();
  }
  return 0;
}
