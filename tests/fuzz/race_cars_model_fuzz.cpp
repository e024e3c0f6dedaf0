// libFuzzer target for the car model files: the input is the file, a container of two models and
// their shape archives, loaded as the car model loader loads it (the container loader stands in:
// it places the file in a fenced block and relocates the slots by their stored offsets), then
// checked, prepared and looked up through the 3D library and the shape look-up, then released as
// the race's end releases it. A refused file (a logged stop) is an accepted ending; a write
// outside the file's block or the objects' blocks, a fault, or a run that does not end is a
// finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/lib/r3d/r3d.h"
#include "game/race/race_cars.h"
#include "game/race/race_cars_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {

using namespace fuzz_reader;

constexpr uint32_t kCar = 0x06000000;
constexpr uint32_t kTexts = 0x06100000;
std::vector<uint8_t> g_file;

void container_load(GuestCpuState& c) {
  const uint32_t block = arena().alloc(static_cast<uint32_t>(g_file.size()));
  if (!g_file.empty()) guest_write(block, g_file.data(), static_cast<uint32_t>(g_file.size()));
  if (g_file.size() >= 8) {
    const uint32_t count = guest_r32(block + 4);
    uint32_t last = 0;
    for (uint32_t n = 0; n < count && 8 + 4 * n + 4 <= g_file.size(); ++n) {
      const uint32_t offset = guest_r32(block + 8 + 4 * n);
      if (offset != 0) last = block + offset;
      guest_w32(block + 8 + 4 * n, last);
    }
  }
  c.eax = block;
  ret(c);
}
void body_data(GuestCpuState& c) {
  const uint32_t block = arena().alloc(600);
  ret_eax(c, block);
}
void rgb(GuestCpuState& c) { ret_eax(c, arg<0>(c) & 0xFF); }

void put(uint32_t address, const char* text) {
  guest_write(address, text, static_cast<uint32_t>(std::strlen(text)) + 1);
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(race_cars_routines, race_cars_routine_count);
  enter_rows(r3d_routines, r3d_routine_count);
  enter_rows(gfx_shape_routines, gfx_shape_routine_count);
  enter_file_and_memory_fakes();
  dispatch_table_set(kContainerLoadFile, container_load);
  dispatch_table_set(kFileTryLoadPacked, body_data);
  dispatch_table_set(kGfxRgbToPixel, rgb);
  uint32_t at = kTexts;
  auto text = [&](const char* s) {
    const uint32_t here = at;
    guest_write(here, s, static_cast<uint32_t>(std::strlen(s)) + 1);
    at += 16;
    return here;
  };
  guest_w32(car_model::kNames + 4 * 16, text("car"));
  put(kObjectModelPaletteName, "!pal");
  put(car_model::kSecondPaletteShape, "!pa2");
  const char* groups[4] = {"body", "wheel", "glass", "lamps"};
  for (uint32_t g = 0; g < 4; ++g) put(car_model::kGroupNames[g], groups[g]);
  put(car_model::kLightName1, "lamp1");
  put(car_model::kLightName2, "lamp2");
  const char* lights[4] = {"la", "lb", "lc", "ld"};
  for (uint32_t k = 0; k < 4; ++k) guest_w32(car_model::kLightNames + 4 * k, text(lights[k]));
  put(car_model::kEntryName1, "dial");
  put(car_model::kEntryName2, "needle");
  put(car_model::kVertexName, "eye");
  for (uint32_t k = 0; k < 4; ++k) guest_w32(car_model::kValueNames + 4 * k, text(("n" + std::to_string(k)).c_str()));
  for (uint32_t k = 0; k < 8; ++k) guest_w32(car_model::kValueVertexNames + 4 * k, text(("v" + std::to_string(k)).c_str()));
  made = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > (1u << 20)) return 0;
  g_file.assign(data, data + size);
  arena().reset();
  GuestCpuState& c = fresh_cpu();
  // Car 0, the local player's, with the lights of a full car, on a mirrored track.
  for (uint32_t k = 0; k < race_car::kBytes; ++k) guest_w8(kCar + k, 0);
  guest_w32(kCarTable, kCar);
  guest_w32(kLocalPlayerIndex, 0);
  guest_w32(kRaceCarModels, 216);
  guest_w32(kRaceMirroredFlag, 1);
  try {
    c.eax = kCar;
    call(c, kCarLoadModel, kCaller);
    check_stack(c);
    // The race's end: both objects, the file and the body data given back.
    call_args(c, kObj3dDestroy, kCaller, {guest_r32(kCar + car::kDetailedObject)});
    call_args(c, kObj3dDestroy, kCaller, {guest_r32(kCar + car::kLowObject)});
    call_args(c, kMemFree, kCaller, {guest_r32(kCar + car::kContainer)});
    call_args(c, kMemFree, kCaller, {guest_r32(kCarBodyDataTable)});
    arena().check_all_given_back();
  } catch (const Stop&) {
  }
  for (const auto& [block, bytes] : arena().live) arena().check_fences(block, bytes);
  return 0;
}
