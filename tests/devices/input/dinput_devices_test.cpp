/*
 * Runs the DirectInput controller code against a scripted platform instead of real hardware. A
 * test attaches made-up devices, sets their state or makes chosen calls fail, then calls init and
 * poll and checks the returned record, the device table, the log and the script's counters of
 * platform calls. The first poll after init finds the devices and takes their resting values, so
 * tests of moved axes poll once at rest and again after changing the state. The device table and
 * the script are shared, so tests that loop over rows reset both before attaching the next device.
 * The last test uses the system's own DirectInput.
 */
#include "devices/input/dinput_devices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/config/host_settings.h"
#include "tests/devices/input/dinput_script_kit.h"

namespace {

using dinput_kit::make_device;
using dinput_kit::make_state;
using dinput_kit::set_text;

// These kinds describe which axes a device has. The numbers given to make_state go by position
// instead: x, y, z, rx, ry, rz, s0, s1, the same order as the axis indices 0 to 7.
constexpr PlatformDinputAxisKind X = kDinputAxisX, Y = kDinputAxisY, Z = kDinputAxisZ, RX = kDinputAxisRx,
                                 RY = kDinputAxisRy, RZ = kDinputAxisRz, SL = kDinputAxisSlider;

// The base class supplies init, poll, log_ and ff_state. The tests written with plain TEST do
// without the scripted platform.
class DinputDevicesTest : public dinput_kit::DinputScriptTest {};

// The whole name has to match: a trailing space or a doubled letter gives -1, and so do an empty
// name and a null pointer.
TEST(DinputAxisIndex, NamesInAnyCase) {
  struct Row {
    const char* name;
    int32_t index;
  };
  const Row rows[] = {{"x", 0},   {"Y", 1},   {"z", 2},   {"RX", 3},  {"ry", 4},  {"rZ", 5}, {"s0", 6},
                      {"S1", 7},  {"", -1},   {"s2", -1}, {"xx", -1}, {"x ", -1}, {"-", -1}, {"rzz", -1}};
  for (const Row& r : rows) EXPECT_EQ(input_axis_index(r.name), r.index) << "'" << r.name << "'";
  EXPECT_EQ(input_axis_index(nullptr), -1);
}

TEST(DinputSettingsBlock, CopiedFromTheSettingsWithinTheFields) {
  HostSettings h;
  h.wheel_steer = "rx";
  h.wheel_gas = "slider-long-name";
  h.wheel_lock = 50;
  h.ff_tyre_forces = 30;
  h.ff_invert = 1;
  h.ff_strength = 150;
  // The text is cut to 255 characters and an end, so a longer button list loses its tail without
  // an error.
  h.dinput_buttons = std::string(400, 'a');
  DinputSettings s = input_dinput_settings_from(h);
  EXPECT_STREQ(s.wheel_steer, "rx");
  EXPECT_STREQ(s.wheel_gas, "slider-");  // 7 characters and the end
  EXPECT_STREQ(s.wheel_brake, "");
  EXPECT_EQ(s.wheel_lock, 50);
  EXPECT_EQ(s.ff_tyre_forces, 30);
  EXPECT_EQ(s.ff_invert, 1);
  EXPECT_EQ(s.ff_strength, 150);
  EXPECT_EQ(std::string(s.dinput_buttons), std::string(255, 'a'));
}

// Axis choice at the first state read, from the settings or from where the axes rest.
TEST_F(DinputDevicesTest, AxisChoice) {
  struct Row {
    const char* name;
    std::vector<PlatformDinputAxisKind> axes;
    PlatformJoyState rest;
    // Naming either pedal switches off the automatic choice for both: with only the brake named,
    // the accelerator stays -1. Named pedals are taken even when the device lacks the axis, but a
    // named steering axis that is absent falls back to x.
    const char* steer_setting;
    const char* gas_setting;
    const char* brake_setting;
    // These are axis indices as input_axis_index gives them, with -1 for no axis. one_lever is 1
    // when a single axis serves as both pedals.
    int32_t steer, gas, brake, one_lever;
    const char* line;  // the log line of the choice, "" to skip
  };
  // An axis resting near either end is taken as a pedal, the first one found as accelerator and
  // the second as brake. The rows fix the order: y before rz, rz before z, z before s0, and s1
  // before ry before rx. Only when no pedal is found and y rests near the middle does y become one
  // lever for both. The steering axis is left out of the search.
  const Row rows[] = {
      {"wheel x, y and rz pedals", {X, Y, RZ}, make_state({0, -1000, 0, 0, 0, -1000}), "", "", "", 0, 1, 5, 0,
       "dinput: Dev: steering x, accelerator y, brake rz (resting at x 0 y -1000 z 0 rx 0 ry 0 rz -1000 s0 0 s1 0)"},
      {"joystick one lever on y", {X, Y}, make_state({12, -40}), "", "", "", 0, 1, 1, 1,
       "dinput: Dev: steering x, accelerator y, brake y (one lever: forward / back) (resting at x 12 y -40 z 0 rx 0 "
       "ry 0 rz 0 s0 0 s1 0)"},
      {"rz alone is the accelerator", {X, RZ}, make_state({0, 0, 0, 0, 0, 1000}), "", "", "", 0, 5, -1, 0, ""},
      {"z and s0 pedals", {X, Z, SL}, make_state({0, 0, -999, 0, 0, 0, -950}), "", "", "", 0, 2, 6, 0, ""},
      {"z skipped once rz brakes", {X, Y, Z, RZ}, make_state({0, 1000, 1000, 0, 0, 1000}), "", "", "", 0, 1, 5, 0,
       ""},
      {"s1, ry then rx in order", {X, RY, RX, SL, SL}, make_state({0, 0, 0, -1000, -1000, 0, 0, -1000}), "", "", "",
       0, 7, 4, 0, ""},
      {"rx pedal ends the choice", {X, Y, RX}, make_state({0, 0, 0, -1000}), "", "", "", 0, 3, -1, 0, ""},
      {"y resting between 300 and 900 is nothing", {X, Y}, make_state({0, 500}), "", "", "", 0, -1, -1, 0,
       "dinput: Dev: steering x, accelerator -, brake - (resting at x 0 y 500 z 0 rx 0 ry 0 rz 0 s0 0 s1 0)"},
      {"named axes taken as they are", {X, Y}, make_state({0, 0}), "", "RZ", "s1", 0, 5, 7, 0, ""},
      {"only a brake named", {X, Y, RZ}, make_state({0, -1000, 0, 0, 0, -1000}), "", "", "y", 0, -1, 1, 0, ""},
      {"named steering present", {X, Y, RX}, make_state({0, 0, 0, 0}), "rx", "", "", 3, 1, 1, 1, ""},
      {"named steering absent falls back to x", {X, Y}, make_state({0, 0}), "rz", "", "", 0, 1, 1, 1, ""},
      {"steering on y is no pedal", {X, Y, RZ}, make_state({0, -1000, 0, 0, 0, -1000}), "y", "", "", 1, 5, -1, 0,
       ""},
      {"no x: no steering", {Y, RZ}, make_state({0, -1000, 0, 0, 0, 0}), "", "", "", -1, 1, -1, 0, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Without the reset the previous row's device would stay in the table with its axes already
    // chosen, and the new row would not be tested.
    input_dinput_reset();
    platform_dinput_script_begin(true);
    PlatformDinputScriptDevice dev = make_device("Dev", 1, 0x116, {});
    for (PlatformDinputAxisKind k : r.axes) {
      dev.axes[dev.axis_count++] = k;
    }
    dev.state = r.rest;
    platform_dinput_script_attach(dev);
    DinputSettings s;
    set_text(s.wheel_steer, sizeof(s.wheel_steer), r.steer_setting);
    set_text(s.wheel_gas, sizeof(s.wheel_gas), r.gas_setting);
    set_text(s.wheel_brake, sizeof(s.wheel_brake), r.brake_setting);
    init(s);
    poll();
    ASSERT_EQ(input_dinput_device_count(), 1u);
    const DinputDevice* d = input_dinput_device(0);
    EXPECT_EQ(d->steer_axis, r.steer);
    EXPECT_EQ(d->gas_axis, r.gas);
    EXPECT_EQ(d->brake_axis, r.brake);
    EXPECT_EQ(d->one_lever, r.one_lever);
    EXPECT_EQ(d->calibrated, 1);
    if (*r.line) {
      EXPECT_TRUE(log_.has(r.line)) << r.line;
    }
  }
}

// The second poll sees the pedals pressed. If it took new resting values, the pressed position
// would count as zero and both pedals would read 0.
TEST_F(DinputDevicesTest, RestingValuesAreTakenOnceFromTheFirstRead) {
  PlatformDinputScriptDevice dev = make_device("Wheel", 1, 0x116, {{X, false}, {Y, false}, {RZ, false}});
  dev.state = make_state({0, -1000, 0, 0, 0, -1000});
  uint32_t i = platform_dinput_script_attach(dev);
  init();
  poll();
  platform_dinput_script_set_state(i, make_state({0, 1000, 0, 0, 0, 0}));
  DinputInputRecord r = poll();
  EXPECT_EQ(input_dinput_device(0)->resting[1], -1000);
  EXPECT_FLOAT_EQ(r.accelerator, 1.0f);  // 2000 / 2000
  EXPECT_FLOAT_EQ(r.brake, 0.5f);        // 1000 / 2000
  EXPECT_EQ(log_.count_containing("steering x"), 1u);
}

// Steering and pedal values of one device against its resting values.
TEST_F(DinputDevicesTest, SteeringAndPedalValues) {
  struct Row {
    const char* name;
    int32_t lock;
    bool one_lever;  // joystick x/y resting at 0; else a wheel x, y rz resting at -1000
    PlatformJoyState state;
    int32_t steering;
    float accelerator, brake;
  };
  // Steering is the axis value times 100 / lock, held to -1000..1000: at lock 50, 300 gives 600
  // and -600 gives -1000. A lock outside 6..100 counts as 100. A pedal is its distance from rest
  // over 2000, in either direction, so -1500 against a rest of -1000 gives 0.25. One lever divides
  // by 1000, as it has only half the travel for each pedal.
  const Row rows[] = {
      {"centre", 100, false, make_state({0, -1000, 0, 0, 0, -1000}), 0, 0.0f, 0.0f},
      {"lock 100 keeps the value", 100, false, make_state({-640, 0, 0, 0, 0, -1000}), -640, 0.5f, 0.0f},
      {"lock 50 doubles", 50, false, make_state({300, -1000, 0, 0, 0, 0}), 600, 0.0f, 0.5f},
      {"lock 50 clamps", 50, false, make_state({-600, 1000, 0, 0, 0, 1000}), -1000, 1.0f, 1.0f},
      {"lock 6 is the least", 6, false, make_state({30, -1000, 0, 0, 0, -1000}), 500, 0.0f, 0.0f},
      {"lock 3 counts as 100", 3, false, make_state({600, -1000, 0, 0, 0, -1000}), 600, 0.0f, 0.0f},
      {"lock 101 counts as 100", 101, false, make_state({600, -1000, 0, 0, 0, -1000}), 600, 0.0f, 0.0f},
      {"pedal below its rest counts too", 100, false, make_state({0, -1500, 0, 0, 0, -1000}), 0, 0.25f, 0.0f},
      {"one lever forward accelerates", 100, true, make_state({0, -500}), 0, 0.5f, 0.0f},
      {"one lever back brakes", 100, true, make_state({0, 250}), 0, 0.0f, 0.25f},
      {"one lever full", 100, true, make_state({1000, -1000}), 1000, 1.0f, 0.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    PlatformDinputScriptDevice dev =
        r.one_lever ? make_device("Stick", 1, 0x114, {{X, false}, {Y, false}})
                    : make_device("Wheel", 1, 0x116, {{X, false}, {Y, false}, {RZ, false}});
    // The rest position decides how the axes are used: y at 0 makes one lever, while y and rz at
    // -1000 make two pedals. It must be in place before the first poll.
    dev.state = r.one_lever ? make_state({0, 0}) : make_state({0, -1000, 0, 0, 0, -1000});
    uint32_t i = platform_dinput_script_attach(dev);
    DinputSettings s;
    s.wheel_lock = r.lock;
    init(s);
    poll();
    platform_dinput_script_set_state(i, r.state);
    DinputInputRecord rec = poll();
    // input is 1 even in the centre row, where the other values are zero. It tells that a device
    // was read, not that something was moved.
    EXPECT_EQ(rec.input, 1);
    EXPECT_EQ(rec.steering, r.steering);
    EXPECT_FLOAT_EQ(rec.accelerator, r.accelerator);
    EXPECT_FLOAT_EQ(rec.brake, r.brake);
    EXPECT_EQ(rec.actions, 0u);
    EXPECT_EQ(rec.hat, 0u);
  }
}

// Steering compares sizes without the sign but keeps the sign of the winner, so -800 beats 300.
// Each value is picked on its own: the accelerator comes from one wheel, 1000 / 2000, and the
// brake from the other, 1600 / 2000.
TEST_F(DinputDevicesTest, TheLargestValueOfAllDevicesWins) {
  PlatformDinputScriptDevice a = make_device("A", 1, 0x116, {{X, false}, {Y, false}, {RZ, false}});
  PlatformDinputScriptDevice b = make_device("B", 2, 0x116, {{X, false}, {Y, false}, {RZ, false}});
  a.state = b.state = make_state({0, -1000, 0, 0, 0, -1000});
  uint32_t ia = platform_dinput_script_attach(a);
  uint32_t ib = platform_dinput_script_attach(b);
  init();
  poll();
  platform_dinput_script_set_state(ia, make_state({300, 0, 0, 0, 0, -1000}));
  platform_dinput_script_set_state(ib, make_state({-800, -1000, 0, 0, 0, 600}));
  DinputInputRecord r = poll();
  EXPECT_EQ(r.steering, -800);
  EXPECT_FLOAT_EQ(r.accelerator, 0.5f);
  EXPECT_FLOAT_EQ(r.brake, 0.8f);
}

TEST_F(DinputDevicesTest, ThePumpsPollReadsDevicesWithoutForceEffects) {
  uint32_t a = platform_dinput_script_attach(make_device("Stick", 1, 0x114, {{X, false}, {Y, false}}));
  init();
  DinputInputRecord r{};
  input_dinput_poll(1, 0, &r);
  platform_dinput_script_set_state(a, make_state({-250, -500}));
  // The leftover value shows that the poll writes the whole record rather than adding to what the
  // caller passed in.
  r.hat = 7;
  input_dinput_poll(1, 0, &r);
  EXPECT_EQ(r.input, 1);
  EXPECT_EQ(r.steering, -250);
  EXPECT_FLOAT_EQ(r.accelerator, 0.5f);
  EXPECT_EQ(r.hat, 0u);
}

TEST_F(DinputDevicesTest, ButtonActions) {
  struct Row {
    const char* name;
    const char* setting;
    uint32_t button;  // 0-based
    uint32_t actions;
  };
  // A setting lists action names in button order, and a list that isn't empty replaces the whole
  // default map. Commas and spaces separate names, and a run of them counts as one, so tab is the
  // third name in the GEARUP rows. An unknown name still takes up its button. In the long row 31
  // times none puts camera on button 32, and handbrake falls off the end.
  const Row rows[] = {
      {"default 1 is enter", "", 0, 1u << kDinputActionEnter},
      {"default 2 is escape", "", 1, 1u << kDinputActionEscape},
      {"default 7 is tab", "", 6, 1u << kDinputActionTab},
      {"default 10 is start", "", 9, 1u << kDinputActionStart},
      {"default 12 is horn", "", 11, 1u << kDinputActionHorn},
      {"default 13 is none", "", 12, 1u << kDinputActionNone},
      {"horn alone on button 1", "horn", 0, 1u << kDinputActionHorn},
      {"horn alone leaves button 2 none", "horn", 1, 1u << kDinputActionNone},
      {"commas, spaces and case", "Escape, GEARUP,,  tab", 2, 1u << kDinputActionTab},
      {"second name", "Escape, GEARUP,,  tab", 1, 1u << kDinputActionGearUp},
      {"unknown name is none", "bogus,start", 0, 1u << kDinputActionNone},
      {"after an unknown name", "bogus,start", 1, 1u << kDinputActionStart},
      {"button 32 is the last mapped", "none none none none none none none none none none none none none none "
                                       "none none none none none none none none none none none none none none "
                                       "none none none camera handbrake",
       31, 1u << kDinputActionCamera},
      {"button 33 is never read", "", 32, 0u},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    // The pad gets 40 buttons, so that buttons past the 32 mapped ones exist and can be shown to
    // have no effect.
    PlatformDinputScriptDevice dev = make_device("Pad", 1, 0x114, {{X, false}, {Y, false}}, false, 40);
    uint32_t i = platform_dinput_script_attach(dev);
    DinputSettings s;
    set_text(s.dinput_buttons, sizeof(s.dinput_buttons), r.setting);
    init(s);
    poll();
    PlatformJoyState st = make_state({0, 0});
    st.buttons[r.button] = 0x80;
    st.buttons[39] = 0x7F;  // without the high bit: not pressed
    platform_dinput_script_set_state(i, st);
    // None has a bit of its own, bit 0. A mapped button without an action therefore reports 1,
    // while button 33, which is not read, reports 0.
    EXPECT_EQ(poll().actions, r.actions);
  }
}

TEST_F(DinputDevicesTest, DefaultButtonMap) {
  init();
  // The values not listed are zero, which is the action none, so the loop also checks that buttons
  // 13 and up do nothing. Some actions sit on two buttons: 7 and 9 share one, as do 8 and 10, and
  // 11 and 12.
  const int32_t expected[kDinputButtonsMapped] = {1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 9, 9};
  for (uint32_t b = 0; b < kDinputButtonsMapped; ++b) {
    EXPECT_EQ(input_dinput_button_action(b), expected[b]) << "button " << b + 1;
  }
}

TEST_F(DinputDevicesTest, HatDirections) {
  struct Row {
    uint32_t hat;
    uint32_t bits;
  };
  // DirectInput gives the hat as hundredths of a degree clockwise from up, and a centred hat as
  // 0xFFFF in the low word. Diagonals set two bits. The values between the eight directions probe
  // the edges: 4500 is up and right, but 6100 is already right alone.
  const Row rows[] = {
      {0xFFFF, 0},
      {0xFFFFFFFF, 0},
      {0, kDinputHatUp},
      {4500, kDinputHatUp | kDinputHatRight},
      {6100, kDinputHatRight},
      {9000, kDinputHatRight},
      {13500, kDinputHatDown | kDinputHatRight},
      {15100, kDinputHatDown},
      {18000, kDinputHatDown},
      {22500, kDinputHatDown | kDinputHatLeft},
      {24100, kDinputHatLeft},
      {27000, kDinputHatLeft},
      {30000, kDinputHatUp | kDinputHatLeft},
      {31500, kDinputHatUp | kDinputHatLeft},
      {33100, kDinputHatUp},
  };
  // One device serves all rows here, since the hat depends only on the current state and not on
  // resting values.
  PlatformDinputScriptDevice dev = make_device("Pad", 1, 0x114, {{X, false}, {Y, false}});
  uint32_t i = platform_dinput_script_attach(dev);
  init();
  poll();
  for (const Row& r : rows) {
    PlatformJoyState st = make_state({0, 0});
    st.hats[0] = r.hat;
    st.hats[1] = 9000;  // only the first hat counts
    platform_dinput_script_set_state(i, st);
    EXPECT_EQ(poll().hat, r.bits) << "hat " << r.hat;
  }
}

TEST_F(DinputDevicesTest, DeviceCreationAndItsLogLine) {
  struct Row {
    const char* name;
    uint32_t type;
    std::vector<dinput_kit::AxisDef> axes;
    bool ff;
    const char* line;
    int32_t ff_capable;
    int32_t ff_axes;
    bool exclusive;
  };
  // The word in brackets follows the low byte of the type, so 0x10116 is a wheel just like 0x116.
  // Force feedback needs both the device's capability and an actuator on x or y. Actuators on
  // other axes are not counted: the second row has three and reports two.
  const Row rows[] = {
      {"wheel with one actuator", 0x10116, {{X, true}, {Y, false}, {RZ, false}}, true,
       "dinput: Dev (wheel), axes x y rz, 12 buttons, force feedback on 1 axis", 1, 1, true},
      {"joystick with two actuators", 0x114, {{X, true}, {Y, true}, {Z, true}, {SL, false}, {SL, false}}, true,
       "dinput: Dev (joystick), axes x y z s0 s1, 12 buttons, force feedback on 2 axes", 1, 2, true},
      {"capable without actuators", 0x115, {{X, false}, {RX, true}, {RY, false}}, true,
       "dinput: Dev (game controller), axes x rx ry, 12 buttons, force feedback none", 0, 0, false},
      {"actuators without capability", 0x116, {{X, true}}, false,
       "dinput: Dev (wheel), axes x, 12 buttons, force feedback none", 0, 1, false},
      {"a third slider is no axis", 0x114, {{SL, false}, {SL, false}, {SL, false}, {kDinputAxisOther, false}}, false,
       "dinput: Dev (joystick), axes s0 s1, 12 buttons, force feedback none", 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    PlatformDinputScriptDevice dev = make_device("Dev", 1, r.type, {}, r.ff);
    for (const auto& a : r.axes) {
      dev.axes[dev.axis_count] = a.kind;
      dev.ff_actuator[dev.axis_count++] = a.ff;
    }
    uint32_t i = platform_dinput_script_attach(dev);
    init();
    poll();
    EXPECT_TRUE(log_.has(r.line)) << r.line;
    ASSERT_EQ(input_dinput_device_count(), 1u);
    const DinputDevice* d = input_dinput_device(0);
    EXPECT_EQ(d->ff_capable, r.ff_capable);
    EXPECT_EQ(d->ff_axis_count, r.ff_axes);
    EXPECT_EQ(d->type, r.type);
    PlatformDinputScriptRecord rec = platform_dinput_script_record(i);
    // The range of -1000 to 1000 is set on each axis the device reports, including the third
    // slider and the unknown kind, which get no index and are missing from the log line.
    EXPECT_EQ(rec.ranges, r.axes.size());
    EXPECT_EQ(rec.range_low, -1000);
    EXPECT_EQ(rec.range_high, 1000);
    EXPECT_EQ(rec.cooperates, 1u);
    // DirectInput plays force effects only on a device held exclusively, so exclusive access is
    // asked for just when force feedback is usable.
    EXPECT_EQ(rec.exclusive, r.exclusive);
  }
}

TEST_F(DinputDevicesTest, ForceFeedbackAxesAreXAndYAtTheirOffsets) {
  // The axes come in the order z, y, x, rz, all with actuators. Only y and x are kept, in that
  // order, each with its byte offset in the state: x at 0 and y at 4. The z and rz actuators are
  // ignored.
  PlatformDinputScriptDevice dev =
      make_device("Dev", 1, 0x114, {{Z, true}, {Y, true}, {X, true}, {RZ, true}}, true);
  platform_dinput_script_attach(dev);
  init();
  poll();
  const DinputDevice* d = input_dinput_device(0);
  ASSERT_EQ(d->ff_axis_count, 2);
  EXPECT_EQ(d->ff_axis_offsets[0], 4u);  // y came first
  EXPECT_EQ(d->ff_axis_offsets[1], 0u);
}

TEST_F(DinputDevicesTest, LongNamesAreCutTo127Bytes) {
  PlatformDinputScriptDevice dev = make_device("", 1, 0x114, {{X, false}});
  // With no terminator in the source field, the copy has to stop by length and add its own end.
  std::memset(dev.info.name, 'n', sizeof(dev.info.name));  // no end inside the field
  platform_dinput_script_attach(dev);
  init();
  poll();
  ASSERT_EQ(input_dinput_device_count(), 1u);
  EXPECT_EQ(std::string(input_dinput_device(0)->name), std::string(127, 'n'));
}

TEST_F(DinputDevicesTest, XInputControllerIsLoggedOncePerEnumerationAndNeverCreated) {
  PlatformDinputScriptDevice pad = make_device("Pad X", 1, 0x115, {{X, false}, {Y, false}});
  pad.xinput = true;
  uint32_t i = platform_dinput_script_attach(pad);
  uint32_t j = platform_dinput_script_attach(make_device("Stick", 2, 0x114, {{X, false}}));
  init();
  const std::string line = "dinput: Pad X is an XInput controller (read through XInput)";
  poll();
  poll();
  EXPECT_EQ(log_.count_containing(line), 1u);
  // The rescan only asks for an enumeration, and the next poll carries it out. That makes the
  // second log line, while the stick, already known, is not created again.
  input_dinput_rescan();
  poll();
  EXPECT_EQ(log_.count_containing(line), 2u);
  EXPECT_EQ(platform_dinput_script_record(i).creates, 0u);
  EXPECT_EQ(platform_dinput_script_record(j).creates, 1u);
  ASSERT_EQ(input_dinput_device_count(), 1u);
  EXPECT_STREQ(input_dinput_device(0)->name, "Stick");
}

TEST_F(DinputDevicesTest, AFifthControllerIsNotTaken) {
  uint32_t idx[5];
  for (uint32_t k = 0; k < 5; ++k) {
    std::string name = "Dev" + std::to_string(k);
    idx[k] = platform_dinput_script_attach(make_device(name.c_str(), 10 + k, 0x114, {{X, false}}));
  }
  init();
  poll();
  ASSERT_EQ(input_dinput_device_count(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_STREQ(input_dinput_device(k)->name, ("Dev" + std::to_string(k)).c_str());
  // The fifth device is not even created, so nothing has to be released for it. The rescan below
  // meets the same full table and must leave the four known devices as they are.
  EXPECT_EQ(platform_dinput_script_record(idx[4]).creates, 0u);
  input_dinput_rescan();
  poll();
  EXPECT_EQ(input_dinput_device_count(), 4u);
  for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(platform_dinput_script_record(idx[k]).creates, 1u) << k;
}

TEST_F(DinputDevicesTest, ANewDeviceFindingTheTableFullDropsNoKnownDevice) {
  uint32_t a = platform_dinput_script_attach(make_device("A", 1, 0x114, {{X, false}}));
  uint32_t e = platform_dinput_script_attach(make_device("E", 5, 0x114, {{X, false}}));
  uint32_t later[3];
  for (uint32_t k = 0; k < 3; ++k) {
    std::string name(1, static_cast<char>('B' + k));
    later[k] = platform_dinput_script_attach(make_device(name.c_str(), 2 + k, 0x114, {{X, false}}));
  }
  // E fails at first, so A, B, C and D fill the four places. Once the failure is lifted, the next
  // enumeration meets E before B, C and D, with the table already full.
  PlatformDinputScriptFailures f{};
  f.create = true;
  platform_dinput_script_set_failures(e, f);
  init();
  poll();
  ASSERT_EQ(input_dinput_device_count(), 4u);
  platform_dinput_script_set_failures(e, PlatformDinputScriptFailures{});
  input_dinput_rescan();
  poll();  // enumerates A, E (table full), B, C, D
  EXPECT_EQ(input_dinput_device_count(), 4u);
  // If the enumeration stopped at E, the devices after it would not be seen and would be dropped
  // as gone.
  EXPECT_EQ(log_.count_containing(" gone"), 0u);
  // The script counts only creations that succeed, so the failed attempt at the start leaves this
  // at 0 too.
  EXPECT_EQ(platform_dinput_script_record(e).creates, 0u);
  EXPECT_EQ(platform_dinput_script_record(a).releases, 0u);
  for (uint32_t k : later) EXPECT_EQ(platform_dinput_script_record(k).releases, 0u);
}

// The last entry moves into the freed place, so A, B, C becomes C, B. An index is therefore no
// lasting handle for a device across a rescan.
TEST_F(DinputDevicesTest, AGoneDeviceIsReplacedByTheLast) {
  uint32_t a = platform_dinput_script_attach(make_device("A", 1, 0x114, {{X, true}}, true));
  platform_dinput_script_attach(make_device("B", 2, 0x114, {{X, false}}));
  platform_dinput_script_attach(make_device("C", 3, 0x114, {{X, false}}));
  init();
  // An effect is made only when some force is asked for and the poll runs with force effects. The
  // test needs one so it can check that it is released along with its device.
  ff_state().tyre_force_x = 50;
  poll(1, 0, true);
  ASSERT_EQ(input_dinput_device_count(), 3u);
  ASSERT_EQ(platform_dinput_script_effect_count(), 1u);
  platform_dinput_script_detach(a);
  input_dinput_rescan();
  poll();
  ASSERT_EQ(input_dinput_device_count(), 2u);
  EXPECT_STREQ(input_dinput_device(0)->name, "C");
  EXPECT_STREQ(input_dinput_device(1)->name, "B");
  EXPECT_TRUE(log_.has("dinput: A gone"));
  PlatformDinputScriptRecord rec = platform_dinput_script_record(a);
  EXPECT_EQ(rec.releases, 1u);
  EXPECT_FALSE(rec.exists);
  EXPECT_TRUE(platform_dinput_script_effect(0).released);
}

TEST_F(DinputDevicesTest, DevicesAreFoundOnlyAtTheFirstPollAndAfterARescan) {
  init();
  poll();
  uint32_t i = platform_dinput_script_attach(make_device("Late", 1, 0x114, {{X, false}}));
  // An enumeration that found nothing still counts as done, so later polls don't search again
  // until a rescan asks for it.
  poll();
  EXPECT_EQ(input_dinput_device_count(), 0u);
  input_dinput_rescan();
  poll();
  EXPECT_EQ(input_dinput_device_count(), 1u);
  EXPECT_EQ(platform_dinput_script_record(i).creates, 1u);
}

TEST_F(DinputDevicesTest, DevicesThatCannotBeMadeAreSkipped) {
  uint32_t a = platform_dinput_script_attach(make_device("NoCreate", 1, 0x114, {{X, false}}));
  uint32_t b = platform_dinput_script_attach(make_device("NoFormat", 2, 0x114, {{X, false}}));
  uint32_t c = platform_dinput_script_attach(make_device("Good", 3, 0x114, {{X, false}}));
  PlatformDinputScriptFailures f{};
  f.create = true;
  platform_dinput_script_set_failures(a, f);
  // The failures are cleared first so that the second device fails only at its data format. It has
  // then already been created and must be released again, unlike the first.
  f = PlatformDinputScriptFailures{};
  f.data_format = true;
  platform_dinput_script_set_failures(b, f);
  init();
  poll();
  ASSERT_EQ(input_dinput_device_count(), 1u);
  EXPECT_STREQ(input_dinput_device(0)->name, "Good");
  EXPECT_EQ(platform_dinput_script_record(b).creates, 1u);
  EXPECT_EQ(platform_dinput_script_record(b).releases, 1u);
  EXPECT_EQ(platform_dinput_script_record(c).creates, 1u);
}

TEST_F(DinputDevicesTest, WithoutDirectInputThePollDoesNothing) {
  // Passing false scripts a system without DirectInput. The absence is logged at init, and the
  // poll afterwards still fills in a zero record.
  platform_dinput_script_begin(false);
  platform_dinput_script_attach(make_device("Stick", 1, 0x114, {{X, false}}));
  init();
  EXPECT_TRUE(log_.has("dinput: not available"));
  DinputInputRecord r = poll();
  EXPECT_EQ(r.input, 0);
  EXPECT_EQ(r.actions, 0u);
  EXPECT_EQ(input_dinput_device_count(), 0u);
}

TEST_F(DinputDevicesTest, InTheBackgroundEveryDeviceIsUnacquiredAndTheRecordZero) {
  uint32_t a = platform_dinput_script_attach(make_device("Wheel", 1, 0x116, {{X, true}, {Y, false}}, true));
  uint32_t b = platform_dinput_script_attach(make_device("Stick", 2, 0x114, {{X, false}, {Y, false}}));
  PlatformJoyState st = make_state({500, 0});
  st.buttons[0] = 0x80;
  // A hat value of 0 means up, not centred, so the zero hat in the background poll shows that the
  // record was cleared.
  st.hats[0] = 0;
  platform_dinput_script_set_state(a, st);
  platform_dinput_script_set_state(b, st);
  init();
  ff_state().tyre_force_x = 100;
  DinputInputRecord r = poll(1, 0, true);
  EXPECT_EQ(r.input, 1);
  EXPECT_TRUE(platform_dinput_script_record(a).acquired);
  EXPECT_TRUE(platform_dinput_script_record(b).acquired);
  ASSERT_EQ(platform_dinput_script_effect_count(), 1u);
  // The first argument is 0 when the game is in the background. The devices are then let go and
  // their effects released, and further background polls neither read them nor let them go a
  // second time.
  r = poll(0, 0, true);
  EXPECT_EQ(r.input, 0);
  EXPECT_EQ(r.steering, 0);
  EXPECT_EQ(r.actions, 0u);
  EXPECT_EQ(r.hat, 0u);
  EXPECT_FALSE(platform_dinput_script_record(a).acquired);
  EXPECT_FALSE(platform_dinput_script_record(b).acquired);
  EXPECT_TRUE(platform_dinput_script_effect(0).released);
  uint32_t reads = platform_dinput_script_record(a).reads;
  poll(0, 0, true);
  EXPECT_EQ(platform_dinput_script_record(a).reads, reads);
  EXPECT_EQ(platform_dinput_script_record(a).unacquires, 1u);  // only once
  r = poll(1, 0, true);
  EXPECT_EQ(r.input, 1);
  EXPECT_EQ(platform_dinput_script_record(a).acquires, 2u);
}

TEST_F(DinputDevicesTest, ForceFeedbackDeviceIsResetAndSwitchedOnAtEveryAcquire) {
  uint32_t a = platform_dinput_script_attach(make_device("Wheel", 1, 0x116, {{X, true}}, true));
  DinputSettings s;
  s.ff_strength = 70;
  init(s);
  poll(1, 0, true);
  PlatformDinputScriptRecord rec = platform_dinput_script_record(a);
  EXPECT_EQ(rec.resets, 1u);
  EXPECT_EQ(rec.actuators_on, 1u);
  EXPECT_EQ(rec.gains, 1u);
  // The strength in percent is sent in DirectInput's units, where 10000 is full: 70 * 100 = 7000.
  EXPECT_EQ(rec.gain, 7000u);
  poll(1, 0, true);
  EXPECT_EQ(platform_dinput_script_record(a).gains, 1u);  // unchanged gain is not sent again
  // Going to the background and back forces a new acquire. The reset that comes with it means the
  // gain has to be sent again, even though the setting is unchanged.
  poll(0, 0, true);
  poll(1, 0, true);
  rec = platform_dinput_script_record(a);
  EXPECT_EQ(rec.resets, 2u);
  EXPECT_EQ(rec.actuators_on, 2u);
  EXPECT_EQ(rec.gains, 2u);
}

TEST_F(DinputDevicesTest, LostInputIsAcquiredAgainAtTheNextPoll) {
  struct Row {
    const char* name;
    uint32_t failure;
  };
  const Row rows[] = {{"input lost", kDinputInputLost}, {"not acquired", kDinputNotAcquired}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    input_dinput_reset();
    platform_dinput_script_begin(true);
    uint32_t a = platform_dinput_script_attach(make_device("Wheel", 1, 0x116, {{X, true}}, true));
    PlatformDinputScriptDevice late = make_device("Late", 2, 0x114, {{X, false}});
    platform_dinput_script_set_state(a, make_state({400}));
    init();
    ff_state().tyre_force_x = 100;
    poll(1, 0, true);
    ASSERT_EQ(platform_dinput_script_effect_count(), 1u);
    PlatformDinputScriptFailures f{};
    // This makes a single read fail, so the poll after it shows the recovery.
    f.read_once = row.failure;
    platform_dinput_script_set_failures(a, f);
    // The extra device is bait: if losing the input started a new enumeration, it would turn up in
    // the table and the count at the end would be 2.
    platform_dinput_script_attach(late);
    DinputInputRecord r = poll(1, 0, true);
    EXPECT_EQ(r.input, 0);
    EXPECT_EQ(input_dinput_device(0)->acquired, 0);
    EXPECT_TRUE(platform_dinput_script_effect(0).released);
    r = poll(1, 0, true);
    EXPECT_EQ(r.input, 1);
    EXPECT_EQ(r.steering, 400);
    EXPECT_EQ(platform_dinput_script_record(a).acquires, 2u);
    EXPECT_EQ(input_dinput_device_count(), 1u);  // no new enumeration
  }
}

// A failure other than lost input or not acquired may mean the device is gone, so the poll asks
// for an enumeration. It happens at the next poll, which is why the count is still 1 right after
// the failure and 2 one poll later.
TEST_F(DinputDevicesTest, OtherReadFailuresEnumerateAgain) {
  uint32_t a = platform_dinput_script_attach(make_device("Wheel", 1, 0x116, {{X, false}}));
  init();
  poll();
  PlatformDinputScriptFailures f{};
  f.read_once = kDinputFailed;
  platform_dinput_script_set_failures(a, f);
  uint32_t late = platform_dinput_script_attach(make_device("Late", 2, 0x114, {{X, false}}));
  EXPECT_EQ(poll().input, 0);
  EXPECT_EQ(input_dinput_device_count(), 1u);
  poll();
  EXPECT_EQ(input_dinput_device_count(), 2u);
  EXPECT_EQ(platform_dinput_script_record(late).creates, 1u);
  EXPECT_EQ(platform_dinput_script_record(a).creates, 1u);  // the known device is kept
}

TEST_F(DinputDevicesTest, ADeviceThatCannotBeAcquiredIsSkipped) {
  uint32_t a = platform_dinput_script_attach(make_device("A", 1, 0x116, {{X, false}}));
  uint32_t b = platform_dinput_script_attach(make_device("B", 2, 0x116, {{X, false}}));
  platform_dinput_script_set_state(b, make_state({-300}));
  PlatformDinputScriptFailures f{};
  f.acquire = true;
  platform_dinput_script_set_failures(a, f);
  init();
  DinputInputRecord r = poll();
  EXPECT_EQ(r.steering, -300);
  EXPECT_EQ(platform_dinput_script_record(a).reads, 0u);
  poll();
  // The script counts attempts to acquire, so 2 shows that each poll tries again. One device that
  // refuses doesn't keep the others from being read.
  EXPECT_EQ(platform_dinput_script_record(a).acquires, 2u);
}

TEST_F(DinputDevicesTest, WhilePausedDevicesAreReadButAddNothing) {
  uint32_t a = platform_dinput_script_attach(make_device("Wheel", 1, 0x116, {{X, false}}));
  PlatformJoyState st = make_state({700});
  st.buttons[0] = 0x80;
  platform_dinput_script_set_state(a, st);
  init();
  // The second argument is the pause flag. The device is still acquired, read and given its
  // resting values, but its steering and its pressed button stay out of the record.
  DinputInputRecord r = poll(1, 1);
  EXPECT_EQ(r.input, 0);
  EXPECT_EQ(r.steering, 0);
  EXPECT_EQ(r.actions, 0u);
  EXPECT_EQ(platform_dinput_script_record(a).reads, 1u);
  EXPECT_EQ(input_dinput_device(0)->calibrated, 1);
}

// What release does depends on how far a device got. The acquired wheel with force feedback is
// stopped and unacquired, the plain stick is only unacquired, and the device that refused to be
// acquired gets neither call.
TEST_F(DinputDevicesTest, ReleaseStopsAndUnacquiresTheAcquiredDevices) {
  uint32_t a = platform_dinput_script_attach(make_device("Wheel", 1, 0x116, {{X, true}}, true));
  uint32_t b = platform_dinput_script_attach(make_device("Stick", 2, 0x114, {{X, false}}));
  uint32_t c = platform_dinput_script_attach(make_device("Other", 3, 0x114, {{X, true}}, true));
  PlatformDinputScriptFailures f{};
  f.acquire = true;
  platform_dinput_script_set_failures(c, f);
  init();
  ff_state().tyre_force_x = 20;
  poll(1, 0, true);
  input_dinput_release();
  PlatformDinputScriptRecord ra = platform_dinput_script_record(a);
  EXPECT_EQ(ra.stop_alls, 1u);
  EXPECT_FALSE(ra.acquired);
  EXPECT_EQ(ra.releases, 1u);
  EXPECT_EQ(platform_dinput_script_record(b).stop_alls, 0u);
  EXPECT_EQ(platform_dinput_script_record(b).unacquires, 1u);
  EXPECT_EQ(platform_dinput_script_record(c).stop_alls, 0u);  // never acquired
  EXPECT_EQ(platform_dinput_script_record(c).unacquires, 0u);
  EXPECT_TRUE(platform_dinput_script_effect(0).released);
  EXPECT_FALSE(platform_dinput_script_open());
  EXPECT_EQ(input_dinput_device_count(), 0u);
  // Polling after the release is allowed and gives an empty record.
  EXPECT_EQ(poll().input, 0);
}

// The system's DirectInput (none on the headless build; Wine's on Windows): starting, polling and
// releasing work whether or not it is there.
TEST(DinputSystem, StartsAndPollsCleanly) {
  input_dinput_reset();
  // The log is captured from before init, since a missing DirectInput is reported there.
  CapturedLog log;
  input_dinput_init(nullptr, DinputSettings{});
  bool unavailable = log.has("dinput: not available");
  DinputInputRecord r{};
  // Both values are leftovers that the poll must clear, even when there is no DirectInput to read
  // from.
  r.input = 5;
  r.hat = 3;
  input_dinput_poll_with(1, 0, false, &r);
  input_dinput_poll_with(1, 0, false, &r);
  // Either there is no DirectInput, or it enumerated a machine without game controllers.
  EXPECT_EQ(input_dinput_device_count(), 0u) << (unavailable ? "without DirectInput" : "with DirectInput");
  // With DirectInput present and no controllers attached, nothing is logged. Without it there is
  // one line, and the two polls don't repeat it.
  EXPECT_EQ(log.count_containing("dinput: "), unavailable ? 1u : 0u);
  EXPECT_EQ(r.input, 0);
  EXPECT_EQ(r.hat, 0u);
  input_dinput_release();
  input_dinput_reset();
}

}  // namespace
