// libFuzzer target for the joystick's two files: the map configuration and the calibration, of
// any size and content (or fitted to their sizes so that their content is reached), read by the
// joystick's start-up over a file layer held here with a stick behind the winmm slots; then the
// stick is read for driving and for the menus at positions the input gives. Every map target
// stays a bit number, every output in its range, and nothing outside the joystick's records and
// the control settings is written.
#include "game/controls/controls_ff.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/controls/controls_neighbours.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

const char* const kMapName = "gamedata/config/joymap.cfg";
const char* const kCalibrationName = "gamedata/config/joycal.cfg";
constexpr uint32_t kSkipCode = 0x43D9F0;  // the code the jump tables' other entries name

struct Stick {
  uint32_t caps_flags = 0;
  uint32_t x = 32768, y = 32768, z = 32768, r = 32768, buttons = 0;
};
Stick g_stick;

uint32_t num_devs(uint32_t) { return 1; }
uint32_t dev_caps(uint32_t args) {
  const uint32_t id = guest_r32(args), record = guest_r32(args + 4), bytes = guest_r32(args + 8);
  if (id != 0 || bytes != kJoyCapsBytes) return 165;
  for (uint32_t i = 0; i < kJoyCapsBytes; ++i) guest_w8(record + i, 0);
  put_text(record + kJoyCapsName, "Stick");
  guest_w32(record + kJoyCapsXMax, 65535);
  guest_w32(record + kJoyCapsYMax, 65535);
  guest_w32(record + kJoyCapsButtons, 4);
  guest_w32(record + kJoyCapsFlags, g_stick.caps_flags);
  return 0;
}
uint32_t pos_ex(uint32_t args) {
  const uint32_t id = guest_r32(args), info = guest_r32(args + 4);
  if (id != 0 || guest_r32(info + kJoyInfoSize) != kJoyInfoExBytes) return 167;
  guest_w32(info + kJoyInfoX, g_stick.x);
  guest_w32(info + kJoyInfoY, g_stick.y);
  guest_w32(info + kJoyInfoZ, g_stick.z);
  guest_w32(info + kJoyInfoR, g_stick.r);
  guest_w32(info + kJoyInfoButtons, g_stick.buttons);
  return 0;
}

ImageBaseline& baseline() {
  static ImageBaseline b;
  return b;
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(controls_routines, controls_routine_count);
  dispatch_table_set(kRtSprintf, rt_sprintf);
  enter_file_and_memory_fakes();
  // The calibration screen and the force-feedback start are not readers of the files.
  dispatch_table_set(kJoyCalibrationScreen, no_op);
  dispatch_table_set(kFfOpen, no_op);
  guest_stubs_reset();
  guest_w32(kSlotJoyGetNumDevs, guest_stub_create("joyGetNumDevs", 0, num_devs));
  guest_w32(kSlotJoyGetDevCapsA, guest_stub_create("joyGetDevCapsA", 3, dev_caps));
  guest_w32(kSlotJoyGetPosEx, guest_stub_create("joyGetPosEx", 2, pos_ex));
  // The game's jump tables: the entries of the codes 1, 2, 4, 8 name their own code, every other
  // entry the code that skips.
  const uint32_t tables[5][2] = {
      {0x43D264, 0x43D2A0}, {0x43D850, 0x43D700}, {0x43D870, 0x43D740}, {0x43D890, 0x43D780}, {0x43D8B0, 0x43D7C0}};
  for (const auto& t : tables)
    for (uint32_t v = 1; v <= 8; ++v)
      guest_w32(t[0] + 4 * (v - 1), (v == 1 || v == 2 || v == 4 || v == 8) ? t[1] + 0x10 * v : kSkipCode);
  put_text(kPathTable, "gamedata/config/");
  put_text(kJoyConfigNameFormat, "%sjoymap.cfg");
  put_text(kJoyCalNameFormat, "%sjoycal.cfg");
  put_text(kJoyCalBlockName, "joycal");
  baseline().take();
  made = true;
}

int32_t s32(uint32_t a) { return static_cast<int32_t>(guest_r32(a)); }

void run(uint32_t routine) {
  GuestCpuState& c = *guest_running;
  call(c, routine, kCaller);
  if (c.esp != kStackTop) finding("esp not balanced", routine);
}

uint32_t u16_of(Input& in) { return in.byte() | static_cast<uint32_t>(in.byte()) << 8; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > 1024) return 0;
  Input in{data, size};
  const uint8_t flags = in.byte();
  const bool map_present = (flags & 1) == 0, calibration_present = (flags & 2) == 0;
  const bool fit_map = (flags & 4) == 0, fit_calibration = (flags & 8) == 0;
  const bool rests_at_centre = (flags & 0x40) == 0, short_read = (flags & 0x80) != 0;
  const uint32_t map_bytes = fit_map ? kJoyConfigBytes : in.byte();
  const uint32_t calibration_bytes = fit_calibration ? kJoyCalBytes : in.byte();
  const std::vector<uint8_t> map = shaped(in.take(map_bytes), fit_map, kJoyConfigBytes);
  const std::vector<uint8_t> calibration = shaped(in.take(calibration_bytes), fit_calibration, kJoyCalBytes);

  baseline().restore();
  arena().reset();
  files().reset();
  if (map_present) files().files[kMapName] = map;
  if (calibration_present) files().files[kCalibrationName] = calibration;
  if (short_read) files().read_limit = static_cast<uint32_t>((map.size() + calibration.size()) / 3);
  g_stick = Stick{};
  g_stick.caps_flags = (flags >> 4) & 3;  // Z and R axes
  if (rests_at_centre && calibration.size() >= kCalYCentre + 4) {
    auto word = [&](uint32_t at) {
      return static_cast<uint32_t>(calibration[at] | calibration[at + 1] << 8 | calibration[at + 2] << 16 |
                                   static_cast<uint32_t>(calibration[at + 3]) << 24);
    };
    g_stick.x = word(kCalXCentre);
    g_stick.y = word(kCalYCentre);
  }
  guest_w16(kControlSettings, 1);  // steering on the joystick
  const ImageBaseline& before = image_at_run_start();

  GuestCpuState& c = fresh_cpu();
  try {
    run(kJoyInit);
    check_files_and_memory();
    for (uint32_t k = 0; k < 4; ++k)
      if (guest_r8(kJoyConfig + kJoyCfgButtonTarget + k) >= 4) finding("a button target that is no bit number");
    if (guest_r32(kJoyPresent) != 1) finding("the stick was not taken");
    guest_w32(kJoyInUse, 1);
    for (uint32_t reading = 0; reading < 6 && in.at < in.size; ++reading) {
      g_stick.x = u16_of(in);
      g_stick.y = u16_of(in);
      g_stick.z = u16_of(in);
      g_stick.r = u16_of(in);
      g_stick.buttons = in.byte();
      run(kJoyReadDriving);
      const int32_t steering = s32(kJoySteering), pedal = s32(kJoyPedal);
      if (steering < -32 || steering > 31 || pedal < -30 || pedal > 30) finding("a driving value out of range");
      if (guest_r32(kJoyButtonMapIdle) == 0 && (guest_r32(kJoyButtons) & ~0xFu) != 0)
        finding("a mapped button outside the four bits");
      run(kJoyReadMenuKeys);
      const uint32_t d = guest_r32(kJoyMenuDirection);
      if (d != 0 && d != 0x4800 && d != 0x5000 && d != 0x4B00 && d != 0x4D00) finding("a menu direction out of range");
    }
  } catch (const Stop& stop) {
    finding(("a stop in the joystick readers: " + stop.message).c_str());
  }
  check_stack(c);
  check_image_writes(before, {{kJoyPresent, kJoyCal + kJoyCalBytes - kJoyPresent},
                              {kJoyDeviceId, 4},
                              {kJoyDeviceCount, 8},
                              {kJoyCountedByte, 1},
                              {kControlSettings, 2 * kControlSettingsCount}});
  return 0;
}
