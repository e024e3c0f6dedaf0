// The joystick device layer over a stick behind the winmm import slots: devices and their
// presence, capabilities, positions, the start-up choice with the keyboard fallback (also through
// the emulated winmm calls, which report no stick), the map configuration file, and one reading
// with the button and axis maps.
#include <cstdint>
#include <string>
#include <vector>

#include "host/win32/api_binding.h"
#include "tests/game/controls/controls_joy_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/joystick_files.h"

namespace {

// These tests run the joystick routines against fake stick slots and check what they leave in
// guest memory. A test plugs sticks in and counts devices; that fills the count and presence mask
// which later position calls depend on. JoyConfigTest adds checks of the loaded configuration
// record and its three idle flags, and JoyReadTest builds on it by loading a file and then taking
// one reading through the maps. Files, removals and free disk space are fakes too, so a test can
// inspect what a load or save did. The constant is the scratch address where output pointers aim.
constexpr uint32_t kOut = 0x3000000;

// The settings are 16-bit values in a row, so setting(3) reads the halfword six bytes in.
uint16_t setting(uint32_t i) { return guest_r16(kControlSettings + 2 * i); }

TEST_F(JoyTest, CountingMarksTheSlotsThatAnswer) {
  plug(3, 16);
  count_devices();
  EXPECT_EQ(guest_r32(kJoyDeviceCount), 16u);
  // One bit per slot number: slot 3 gives 1 << 3 = 8.
  EXPECT_EQ(guest_r32(kJoyPresenceMask), 0x8u);
  EXPECT_EQ(guest_r8(kJoyCountedByte), 1u);
  // Counting asks all sixteen reported slots and does not stop at the stick it finds.
  EXPECT_EQ(caps->calls.size(), 16u);
  // The slot number goes first and the size of the capability record third.
  EXPECT_EQ(caps->calls[5][0], 5u);
  EXPECT_EQ(caps->calls[5][2], kJoyCapsBytes);
}

TEST_F(JoyTest, CapabilitiesOfAStickThatAnswersATestRead) {
  plug(2, 4);
  slots[2].name = std::string(40, 'N');  // longer than the record's field
  slots[2].buttons_count = 6;
  slots[2].caps_flags = 0x1 | 0x2 | 0x10;
  slots[2].y_max = 0;
  count_devices();
  struct Row {
    int32_t id;
    uint32_t result;
  };
  // With four slots reported, -1 and 4 are out of range and 1 is in range but empty. The stick
  // comes last, so the values checked after the loop are the ones its call stored.
  for (const Row& r : {Row{-1, 0}, Row{4, 0}, Row{1, 0}, Row{2, 1}}) {
    // Fresh filler before each call, so a value left by an earlier row cannot pass for an answer.
    guest_w32(kOut + 64, 0xAAAA);
    guest_w32(kOut + 68, 0xAAAA);
    EXPECT_EQ(call_routine(kJoyGetCaps, {static_cast<uint32_t>(r.id), kOut, kOut + 64, kOut + 68}), r.result) << r.id;
  }
  // 31 characters are left of the 40, since a field of 32 also has to hold the terminator.
  EXPECT_EQ(read_string(kOut), std::string(31, 'N'));
  EXPECT_EQ(guest_r32(kOut + 64), 6u);
  // Bits 0 and 1 stand for X and Y, and the driver's flags appear two places higher: 0x13 becomes
  // 0x4C, and with X that makes 0x4D.
  EXPECT_EQ(guest_r32(kOut + 68), 1u | 4u | 8u | 64u);  // Y min = max: no Y
  // The test read asks for nothing but the centred values.
  EXPECT_EQ(pos_flags.back(), 0x0C00u);
  // A slot whose test read fails is not a stick; null pointers are skipped.
  slots[2].pos_answer = false;
  EXPECT_EQ(call_routine(kJoyGetCaps, {2, 0, 0, 0}), 0u);
  slots[2].pos_answer = true;
  EXPECT_EQ(call_routine(kJoyGetCaps, {2, 0, 0, 0}), 1u);
}

TEST_F(JoyTest, PositionsAreStoredThroughTheGivenPointersOnly) {
  plug(0, 1);
  slots[0] = FakeStickSlot{true, true, "S", 0, 65535, 0, 65535, 4, 0, 11, 12, 13, 14, 15, 16, 0x5, 9000};
  count_devices();
  struct Row {
    uint32_t mask;   // which of the eight pointers are given
    uint32_t flags;  // what the position record asks for
  };
  // In the winmm flags 0x80 asks for the buttons, 0x01 to 0x20 for the six axes and 0x200 for the
  // hat in hundredths of a degree. Mask 0x06 gives the second and third pointers, X and Y, so 0x03
  // joins the constant 0x0C00.
  const Row rows[] = {{0xFF, 0x0C00 | 0x80 | 0x3F | 0x200}, {0x01, 0x0C80}, {0x06, 0x0C03}, {0x80, 0x0E00}, {0, 0x0C00}};
  // The order of the pointers: buttons, six axes, hat. The fake slot lists its buttons after the
  // axes, so a mix-up in the order would show.
  const uint32_t want[8] = {0x5, 11, 12, 13, 14, 15, 16, 9000};
  for (const Row& r : rows) {
    // The first word is the device number; the eight pointers follow, null where the mask bit is
    // clear.
    std::vector<uint32_t> words = {0};
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w32(kOut + 4 * i, 0xBBBB);
      words.push_back((r.mask >> i) & 1 ? kOut + 4 * i : 0);
    }
    // Cleared so that the 1 left by the previous row cannot be taken for this call's result.
    cpu.eax = 0;
    get_pos(words);
    EXPECT_EQ(cpu.eax, 1u);
    EXPECT_EQ(pos_flags.back(), r.flags) << std::hex << r.mask;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r32(kOut + 4 * i), (r.mask >> i) & 1 ? want[i] : 0xBBBBu) << i;
  }
  // Failures: out of range, no presence bit, the call failing.
  slots[0].pos_answer = false;
  guest_w32(kOut, 0xBBBB);
  get_pos({0, kOut, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(cpu.eax, 0u);
  EXPECT_EQ(guest_r32(kOut), 0xBBBBu);
  // The number of position reads so far. It must not grow below, which shows that both device
  // numbers are turned down before the driver is asked.
  size_t asked = pos_flags.size();
  get_pos({1, kOut, 0, 0, 0, 0, 0, 0, 0});
  get_pos({0xFFFFFFFF, kOut, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(pos_flags.size(), asked);
}

TEST_F(JoyTest, WithoutAStickTheSettingsFallBackToTheKeyboardThroughTheEmulatedCalls) {
  // The emulated winmm calls at the slots, as the loader binds them.
  for (const char* name : {"joyGetNumDevs", "joyGetDevCapsA", "joyGetPosEx"}) {
    const EmuExport* row = emu_api_lookup("WINMM.dll", name);
    // An assertion that stops the test, because the row is dereferenced on the next line.
    ASSERT_NE(row, nullptr) << name;
    uint32_t stub = guest_stub_create(row->name, row->arg_count, row->function);
    uint32_t slot = std::string(name) == "joyGetNumDevs" ? kSlotJoyGetNumDevs
                    : std::string(name) == "joyGetDevCapsA" ? kSlotJoyGetDevCapsA
                                                            : kSlotJoyGetPosEx;
    import_slot_bind(slot, stub);
  }
  // Replaced so that the test can show that no calibration is loaded when no stick is found.
  FakeRoutine& load = fake_routine(kJoyLoadCalibration);
  struct Row {
    std::vector<uint16_t> before;
    uint16_t language;
    std::vector<uint16_t> after;
  };
  // The first three values choose the devices, 0 being the keyboard, and the other ten are key
  // codes. The second language's set differs in two letters: 89 (Y) for 90 (Z) and 75 (K) for 67
  // (C).
  const std::vector<uint16_t> keys = {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 77};
  const std::vector<uint16_t> keys2 = {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 89, 32, 75, 72, 77};
  const std::vector<uint16_t> mouse = {4, 4, 5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // In the first three rows a stick value sits in a different one of the three device settings,
  // and that alone replaces all thirteen values. The last row has 4 and 5 there, which name no
  // stick, so it comes out as it went in.
  const Row rows[] = {
      {{2, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 1, keys2},
      {{0, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, keys},
      {{0, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 0, keys},
      {mouse, 0, mouse},
  };
  for (const Row& r : rows) {
    for (uint32_t i = 0; i < kControlSettingsCount; ++i) guest_w16(kControlSettings + 2 * i, r.before[i]);
    guest_w16(kLanguageFlag, r.language);
    // Both flags start at 1, so the zeros below must come from the start-up routine.
    guest_w32(kJoyInUse, 1);
    guest_w32(kJoyPresent, 1);
    run(kJoyInit, 0, 1, 2, 3);
    EXPECT_EQ(guest_r32(kJoyPresent), 0u);
    EXPECT_EQ(guest_r32(kJoyInUse), 0u);
    for (uint32_t i = 0; i < kControlSettingsCount; ++i) EXPECT_EQ(setting(i), r.after[i]) << i;
  }
  EXPECT_TRUE(load.calls.empty());
}

TEST_F(JoyTest, StartUpChoosesTheFirstStickAndTakesItsAxesAsConfigured) {
  plug(3, 16);
  // Slot 1 comes before the real stick. Start-up has to pass over it, because a capability answer
  // without a reading is not enough.
  slots[1].caps_answer = true;
  slots[1].pos_answer = false;  // answers its capabilities but not a reading
  slots[3].caps_flags = 0x1 | 0x2;  // Z and R
  slots[3].buttons_count = 7;
  slots[3].y_max = 0;  // no Y
  JoystickConfigFile config;
  config.axis_enable[2] = 0;  // Z left out
  // The file has to be in place before start-up, which combines its axis switches with what the
  // stick reports.
  files[config_name()] = joystick_config_file(config);
  FakeRoutine& load = fake_routine(kJoyLoadCalibration);
  // The fake calibration marks the stick as in use. That keeps setting 0 at 1 below, where the
  // test without a stick sees the settings replaced.
  load.body = [](GuestCpuState&) { guest_w32(kJoyInUse, 1); };
  guest_w16(kControlSettings, 1);
  run(kJoyInit, 0, 1, 2, 3);
  EXPECT_EQ(guest_r32(kJoyPresent), 1u);
  EXPECT_EQ(guest_r32(kJoyDeviceId), 3u);
  EXPECT_EQ(guest_r32(kJoyButtonCount), 7u);
  EXPECT_EQ(guest_r32(kJoyHasX), 1u);
  EXPECT_EQ(guest_r32(kJoyHasY), 0u);
  EXPECT_EQ(guest_r32(kJoyHasZ), 0u);  // the stick has it, the configuration does not
  EXPECT_EQ(guest_r32(kJoyHasR), 1u);
  EXPECT_EQ(load.calls.size(), 1u);
  EXPECT_EQ(setting(0), 1u);  // in use: the settings stay
}

// Adds access to the configuration record in guest memory and one check for the complete set of
// defaults.
class JoyConfigTest : public JoyTest {
 protected:
  // The file stores a button target as a one-bit code, but the loaded record holds the bit number:
  // code 4 is read back here as 2.
  uint8_t target(uint32_t k) { return guest_r8(kJoyConfig + kJoyCfgButtonTarget + k); }
  void expect_defaults(const char* what) {
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(guest_r16(kJoyConfig + kJoyCfgButtonEnable + 2 * k), 1u) << what;
      EXPECT_EQ(guest_r16(kJoyConfig + kJoyCfgAxisEnable + 2 * k), 1u) << what;
      EXPECT_EQ(target(k), k) << what << ": converted button target";
      // Axis targets, unlike button targets, stay one-bit codes in memory: 1, 2, 4, 8.
      EXPECT_EQ(guest_r8(kJoyConfig + kJoyCfgAxisTarget + k), 1u << k) << what;
      EXPECT_EQ(guest_r16(kJoyConfig + kJoyCfgButtonInvert + 2 * k), 0u) << what;
      EXPECT_EQ(guest_r16(kJoyConfig + kJoyCfgAxisInvert + 2 * k), 0u) << what;
    }
    EXPECT_EQ(guest_r16(kJoyConfig + kJoyCfgForceFeedback), 1u) << what;
    EXPECT_EQ(guest_r16(kJoyConfig), 0x7777u) << what << ": the leading halfword is left";
    // A flag of 1 means that the step has nothing to do; the defaults leave all three at 1.
    EXPECT_EQ(guest_r32(kJoyButtonMapIdle), 1u) << what;
    EXPECT_EQ(guest_r32(kJoyAxisMapIdle), 1u) << what;
    EXPECT_EQ(guest_r32(kJoyInversionIdle), 1u) << what;
  }
};

TEST_F(JoyConfigTest, AMissingShortOrDamagedFileLeavesTheDefaults) {
  struct Row {
    const char* what;
    bool present;
    std::vector<uint8_t> bytes;
    bool deleted;
    const char* log;
  };
  JoystickConfigFile damaged, plain;
  // Valid codes have a single bit set (1, 2, 4 or 8), so 3 makes a file of the right length
  // unusable.
  damaged.button_target[2] = 3;
  // The same value as the 0x77 filler, so the check of the leading halfword holds whether or not
  // the file's bytes reached the record.
  damaged.leading = plain.leading = 0x7777;
  std::vector<uint8_t> good = joystick_config_file(plain);
  // A file of the wrong length is deleted, while one of the right length with a bad target stays
  // on disk. A null log text means that no line may be logged.
  const Row rows[] = {
      {"missing", false, {}, false, nullptr},
      {"43 bytes", true, std::vector<uint8_t>(good.begin(), good.end() - 1), true, "43 bytes, not 44"},
      {"45 bytes", true, [&] { auto b = good; b.push_back(0); return b; }(), true, "45 bytes, not 44"},
      {"a button target that is no code", true, joystick_config_file(damaged), false, "damaged"},
  };
  for (const Row& r : rows) {
    files.clear();
    removed.clear();
    if (r.present) files[config_name()] = r.bytes;
    // Filler over the whole record, so a default found afterwards must have been written by this
    // load.
    for (uint32_t i = 0; i < kJoyConfigBytes; ++i) guest_w8(kJoyConfig + i, 0x77);
    CapturedLog log;
    run(kJoyConfigLoad, 0, 1, 2, 3);
    expect_defaults(r.what);
    EXPECT_EQ(removed.size(), r.deleted ? 1u : 0u) << r.what;
    if (r.deleted) {
      EXPECT_EQ(removed[0], config_name());
    }
    EXPECT_EQ(files.count(config_name()), r.present && !r.deleted ? 1u : 0u) << r.what << ": defaults not written";
    if (r.log) {
      EXPECT_EQ(log.lines().size(), 1u) << r.what;
      EXPECT_EQ(log.count_containing(r.log), 1u) << r.what;
      EXPECT_EQ(log.count_containing(config_name()), 1u) << r.what << ": the line names the file";
    } else {
      EXPECT_TRUE(log.lines().empty()) << r.what;
    }
  }
  // A read that comes back short is damage too.
  files[config_name()] = good;
  // The file itself has its full 44 bytes; only the read stops early, after 20.
  short_read = 20;
  run(kJoyConfigLoad, 0, 1, 2, 3);
  expect_defaults("short read");
}

TEST_F(JoyConfigTest, ALoadedFileSetsTheMapsItNeeds) {
  struct Row {
    const char* what;
    JoystickConfigFile file;
    uint32_t button_idle, inversion_idle, axis_idle;
  };
  JoystickConfigFile plain, button_off, button_inverted, targets_moved, axis_inverted, axis_swapped, disabled_inverted;
  button_off.button_enable[3] = 0;
  // The inversion value is the button's own bit code, so the second button takes 2 and not 1.
  button_inverted.button_invert[1] = 2;
  targets_moved.button_target[0] = 4;
  targets_moved.button_target[2] = 1;
  axis_inverted.axis_invert[0] = 1;
  axis_swapped.axis_target[0] = 2;
  axis_swapped.axis_target[1] = 1;
  // Axis 3 is inverted and retargeted but also switched off, so neither change may wake a step.
  disabled_inverted.axis_enable[3] = 0;
  disabled_inverted.axis_invert[3] = 1;
  disabled_inverted.axis_target[3] = 1;
  // Switching off, inverting or moving a button all wake the one button map, while axis inversion
  // and axis targets have a flag each.
  const Row rows[] = {
      {"plain", plain, 1, 1, 1},
      {"a button switched off", button_off, 0, 1, 1},
      {"a button inverted", button_inverted, 0, 1, 1},
      {"button targets moved", targets_moved, 0, 1, 1},
      {"an axis inverted", axis_inverted, 1, 0, 1},
      {"axes swapped", axis_swapped, 1, 1, 0},
      {"a switched-off axis is not looked at", disabled_inverted, 1, 1, 1},
  };
  for (const Row& r : rows) {
    files[config_name()] = joystick_config_file(r.file);
    // Nothing is reset between rows, so the last row also shows that a load sets a flag back to 1
    // after the swapped axes cleared it.
    run(kJoyConfigLoad, 0, 1, 2, 3);
    EXPECT_EQ(guest_r32(kJoyButtonMapIdle), r.button_idle) << r.what;
    EXPECT_EQ(guest_r32(kJoyInversionIdle), r.inversion_idle) << r.what;
    EXPECT_EQ(guest_r32(kJoyAxisMapIdle), r.axis_idle) << r.what;
    for (uint32_t k = 0; k < 4; ++k) {
      uint32_t code = r.file.button_target[k];
      // The expected conversion from code to bit number: 1, 2, 4, 8 become 0, 1, 2, 3.
      uint32_t bit = code == 1 ? 0 : code == 2 ? 1 : code == 4 ? 2 : 3;
      EXPECT_EQ(target(k), bit) << r.what << " button " << k;
    }
  }
  EXPECT_TRUE(removed.empty());
  // The save writes the 44 bytes as they are in memory, when there is room.
  files.clear();
  EXPECT_EQ(run(kJoyConfigSave, 0, 1, 2, 3), 1u);
  ASSERT_EQ(files[config_name()].size(), kJoyConfigBytes);
  for (uint32_t i = 0; i < kJoyConfigBytes; ++i) EXPECT_EQ(files[config_name()][i], guest_r8(kJoyConfig + i)) << i;
  // The free space is asked about for exactly the size of the record.
  EXPECT_EQ(space_asked.back(), kJoyConfigBytes);
  files.clear();
  // With no room the save returns 0 and does not even create an empty file.
  disk_space = 0;
  EXPECT_EQ(run(kJoyConfigSave, 0, 1, 2, 3), 0u);
  EXPECT_TRUE(files.empty());
}

// Prepares a counted stick in slot 0, so a test needs only a configuration and raw values.
class JoyReadTest : public JoyConfigTest {
 protected:
  void SetUp() override {
    JoyConfigTest::SetUp();
    plug(0, 1);
    count_devices();
    // Start-up does not run here, so the device number it would choose is set by hand.
    guest_w32(kJoyDeviceId, 0);
  }
  // Goes through the real load, so the converted targets and idle flags that the reading relies on
  // match the file.
  void configure(const JoystickConfigFile& file) {
    files[config_name()] = joystick_config_file(file);
    run(kJoyConfigLoad, 0, 1, 2, 3);
  }
  uint32_t read() { return run(kJoyRead, 0, 1, 2, 3); }
};

TEST_F(JoyReadTest, TheAxisMapMovesRawAxesToTheirTargets) {
  // Four different values, so each result shows which raw axis it came from.
  slots[0].x = 100;
  slots[0].y = 200;
  slots[0].z = 300;
  slots[0].r = 400;
  struct Row {
    const char* what;
    uint8_t targets[4];
    uint16_t enables[4];
    uint32_t x, y, z, r;
  };
  // Each position starts with its own raw value, and enabled axes are then copied to their targets
  // in order. With targets {1, 2, 3, 4}, Z aims at 3, which is no axis, and R aims at 4, so Z
  // becomes 400 while R keeps its own 400. With {1, 1, 4, 8}, Y is copied over X after X itself,
  // so both read 200.
  const Row rows[] = {
      {"as they are", {1, 2, 4, 8}, {1, 1, 1, 1}, 100, 200, 300, 400},
      {"X and Y swapped", {2, 1, 4, 8}, {1, 1, 1, 1}, 200, 100, 300, 400},
      {"R as the Z pedal, Z nowhere", {1, 2, 3, 4}, {1, 1, 1, 1}, 100, 200, 400, 400},
      {"a later axis wins", {1, 1, 4, 8}, {1, 1, 1, 1}, 200, 200, 300, 400},
      {"a switched-off axis is left out", {2, 1, 4, 8}, {0, 1, 1, 1}, 200, 200, 300, 400},
      {"targets beyond the table", {9, 0, 4, 8}, {1, 1, 1, 1}, 100, 200, 300, 400},
  };
  for (const Row& r : rows) {
    JoystickConfigFile f;
    for (uint32_t a = 0; a < 4; ++a) {
      f.axis_target[a] = r.targets[a];
      f.axis_enable[a] = r.enables[a];
    }
    configure(f);
    // Stops on a failed reading, since the positions would then still be the previous row's.
    ASSERT_EQ(read(), 1u) << r.what;
    EXPECT_EQ(guest_r32(kJoyX), r.x) << r.what;
    EXPECT_EQ(guest_r32(kJoyY), r.y) << r.what;
    EXPECT_EQ(guest_r32(kJoyZ), r.z) << r.what;
    EXPECT_EQ(guest_r32(kJoyR), r.r) << r.what;
  }
  // A failed read changes nothing.
  slots[0].pos_answer = false;
  // The raw value changes along with the failure, so the 100 below can only be the last good
  // reading.
  slots[0].x = 5;
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(guest_r32(kJoyX), 100u);
}

TEST_F(JoyReadTest, TheButtonMapMasksInvertsAndMovesButtons) {
  struct Row {
    const char* what;
    uint8_t targets[4];
    uint16_t enables[4];
    uint16_t inverts[4];
    uint32_t pressed, word;
  };
  // Inversion flips a button's bit before the word is built: 0x9 pressed with button 2 inverted
  // gives 0xB. In the last row 0x31 holds bits 0, 4 and 5; bit 0 moves to bit 1 and the other two
  // are lost, leaving 0x2.
  const Row rows[] = {
      {"as they are", {1, 2, 4, 8}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0x5, 0x5},
      {"button 1 to bit 2", {4, 2, 1, 8}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0x1, 0x4},
      {"button 3 to bit 0", {4, 2, 1, 8}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0x4, 0x1},
      {"button 2 inverted, released", {1, 2, 4, 8}, {1, 1, 1, 1}, {0, 2, 0, 0}, 0x0, 0x2},
      {"button 2 inverted, pressed", {1, 2, 4, 8}, {1, 1, 1, 1}, {0, 2, 0, 0}, 0x2, 0x0},
      {"button 2 inverted, others pressed", {1, 2, 4, 8}, {1, 1, 1, 1}, {0, 2, 0, 0}, 0x9, 0xB},
      {"button 4 off", {1, 2, 4, 8}, {1, 1, 1, 0}, {0, 0, 0, 0}, 0xF, 0x7},
      {"buttons beyond the fourth dropped", {2, 1, 4, 8}, {1, 1, 1, 1}, {0, 0, 0, 0}, 0x31, 0x2},
  };
  for (const Row& r : rows) {
    JoystickConfigFile f;
    for (uint32_t k = 0; k < 4; ++k) {
      f.button_target[k] = r.targets[k];
      f.button_enable[k] = r.enables[k];
      f.button_invert[k] = r.inverts[k];
    }
    configure(f);
    slots[0].buttons = r.pressed;
    read();
    EXPECT_EQ(guest_r32(kJoyButtons), r.word) << r.what;
  }
}

}  // namespace
