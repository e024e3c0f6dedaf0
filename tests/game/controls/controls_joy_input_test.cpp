// The joystick as driving and menu input over a stick at the winmm import slots: scaling by the
// calibration per half axis with the dead zones and limits, the Z-axis and two-pedal modes, the
// axis inversion, and the menu keys from the thresholds and the first two buttons.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/controls/controls_joy_fixture.h"

namespace {

constexpr int32_t kCentre = 32768;

class JoyInputTest : public JoyTest {
 protected:
  void SetUp() override {
    JoyTest::SetUp();
    plug(0, 1);
    count_devices();
    guest_w32(kJoyDeviceId, 0);
    // No file: the default map, every map idle.
    run(kJoyConfigLoad, 0, 1, 2, 3);
    guest_w32(kJoyInUse, 1);
    // Scales of 1.0: the scaled value is the offset from the centre.
    const std::pair<uint32_t, int32_t> cal[] = {
        {kCalXMin, 20000},       {kCalXCentre, kCentre},  {kCalXMax, 40000},   {kCalXNegScale, 0x10000},
        {kCalXPosScale, 0x10000}, {kCalXLow, 25000},       {kCalXHigh, 36000},  {kCalYMin, 21000},
        {kCalYCentre, kCentre},  {kCalYMax, 41000},        {kCalYNegScale, 0x10000}, {kCalYPosScale, 0x10000},
        {kCalYLow, 26000},       {kCalYHigh, 37000},       {kCalZMin, 10000},   {kCalZCentre, kCentre},
        {kCalZMax, 50000},       {kCalZNegScale, 0x10000}, {kCalZPosScale, 0x10000}, {kCalZPedalScale, 0x10000},
        {kCalRMin, 0},           {kCalRMax, 65535},        {kCalRPedalScale, 0x10000},
    };
    for (const auto& [offset, v] : cal) guest_w32(kJoyCal + offset, static_cast<uint32_t>(v));
  }
  void stick(int32_t x, int32_t y, int32_t z = kCentre, int32_t r = kCentre, uint32_t buttons = 0) {
    slots[0].x = static_cast<uint32_t>(x);
    slots[0].y = static_cast<uint32_t>(y);
    slots[0].z = static_cast<uint32_t>(z);
    slots[0].r = static_cast<uint32_t>(r);
    slots[0].buttons = buttons;
  }
  int32_t drive() { return static_cast<int32_t>(run(kJoyReadDriving, 0, 1, 2, 3)); }
  static int32_t steering() { return static_cast<int32_t>(guest_r32(kJoySteering)); }
  static int32_t pedal() { return static_cast<int32_t>(guest_r32(kJoyPedal)); }
};

TEST_F(JoyInputTest, SteeringAndPedalFromTheHalvesOfXAndY) {
  struct Row {
    int32_t dx;
    int32_t steer;
  };
  const Row steer_rows[] = {{0, 0},   {3, 0},   {4, 1},     {34, 31},   {35, 31},  {200, 31},
                            {-3, 0},  {-4, -1}, {-35, -32}, {-36, -32}, {-500, -32}};
  for (const Row& r : steer_rows) {
    stick(kCentre + r.dx, kCentre);
    EXPECT_EQ(drive(), 0) << r.dx;
    EXPECT_EQ(steering(), r.steer) << r.dx;
  }
  const Row pedal_rows[] = {{0, 0}, {2, 0}, {3, 0}, {4, 1}, {33, 30}, {34, 30}, {-3, 0}, {-4, -1}, {-33, -30}, {-90, -30}};
  for (const Row& r : pedal_rows) {
    stick(kCentre, kCentre + r.dx);
    EXPECT_EQ(drive(), r.steer) << r.dx;
    EXPECT_EQ(pedal(), r.steer) << r.dx;
  }
  // The halves have scales of their own: 2.0 below the centre.
  guest_w32(kJoyCal + kCalXNegScale, 0x20000);
  stick(kCentre - 10, kCentre);
  drive();
  EXPECT_EQ(steering(), -17);
  // The buttons are copied for the driving controls.
  stick(kCentre, kCentre, kCentre, kCentre, 0xB);
  drive();
  EXPECT_EQ(guest_r32(kJoyDrivingButtons), 0xBu);
}

TEST_F(JoyInputTest, ZAxisAndTwoPedalModes) {
  guest_w32(kJoyHasZ, 1);
  struct Row {
    int32_t dz;
    int32_t pedal;
  };
  const Row z_rows[] = {{0, 0}, {4, 0}, {5, 1}, {34, 30}, {35, 30}, {-3, 0}, {-4, -1}, {-34, -30}};
  for (const Row& r : z_rows) {
    stick(kCentre, kCentre + 20, kCentre + r.dz);
    EXPECT_EQ(drive(), r.pedal) << r.dz;
  }
  guest_w32(kJoyHasR, 1);  // z is taken as it is, halved, against its pedal scale
  struct TwoRow {
    int32_t z, r, pedal;
  };
  const TwoRow two_rows[] = {{65535, 65535, 0}, {65535, 0, 30}, {0, 65535, -30}, {0, 0, 0}, {50, 65535, -6}, {65535, 40, 11}};
  for (const TwoRow& r : two_rows) {
    stick(kCentre, kCentre, r.z, r.r);
    EXPECT_EQ(drive(), r.pedal) << r.z << " " << r.r;
  }
}

TEST_F(JoyInputTest, InvertedAxesAreMirroredBetweenTheirCalibratedEnds) {
  guest_w16(kJoyConfig + kJoyCfgAxisInvert, 1);
  guest_w16(kJoyConfig + kJoyCfgAxisInvert + 2, 1);
  guest_w32(kJoyInversionIdle, 0);
  stick(50000, kCentre + 10);  // x beyond its maximum: cut first, then the minimum
  drive();
  EXPECT_EQ(steering(), -32);
  EXPECT_EQ(pedal(), -30);  // 41000 + 21000 - 32778: far below the centre
  stick(25000, kCentre);
  drive();
  EXPECT_EQ(steering(), 31);  // 60000 - 25000 = 35000, above the centre
  // The raw values themselves are not changed.
  EXPECT_EQ(guest_r32(kJoyX), 25000u);
  // joy_invert_axes on its own: each value by its own axis's ends.
  constexpr uint32_t kValues = 0x3000000;
  guest_w16(kJoyConfig + kJoyCfgAxisInvert + 4, 1);
  guest_w16(kJoyConfig + kJoyCfgAxisInvert + 6, 1);
  const uint32_t in[4] = {25000, 40000, 60000, 100};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kValues + 4 * i, in[i]);
  run(kJoyInvertAxes, kValues, kValues + 4, kValues + 8, kValues + 12);
  EXPECT_EQ(guest_r32(kValues), 35000u);
  EXPECT_EQ(guest_r32(kValues + 4), 22000u);
  EXPECT_EQ(guest_r32(kValues + 8), 10000u);
  EXPECT_EQ(guest_r32(kValues + 12), 65435u);
}

TEST_F(JoyInputTest, NothingIsReadWhileTheStickIsNotInUseOrFails) {
  stick(kCentre + 20, kCentre + 20, kCentre, kCentre, 1);
  drive();
  EXPECT_NE(steering(), 0);
  size_t reads = pos_flags.size();
  guest_w32(kJoyInUse, 0);
  EXPECT_EQ(drive(), 0);
  EXPECT_EQ(steering(), 0);
  EXPECT_EQ(pedal(), 0);
  EXPECT_EQ(guest_r32(kJoyDrivingButtons), 0u);
  EXPECT_EQ(pos_flags.size(), reads);
  guest_w32(kJoyMenuDirection, 0x4800);
  guest_w32(kJoyMenuButton, 13);
  EXPECT_EQ(run(kJoyReadMenuKeys, 0, 1, 2, 3), 0u);
  EXPECT_EQ(guest_r32(kJoyMenuDirection), 0u);
  EXPECT_EQ(guest_r32(kJoyMenuButton), 0u);
  EXPECT_EQ(pos_flags.size(), reads);
  guest_w32(kJoyInUse, 1);
  drive();
  slots[0].pos_answer = false;
  EXPECT_EQ(drive(), 0);
  EXPECT_EQ(steering(), 0);
  EXPECT_EQ(guest_r32(kJoyDrivingButtons), 0u);
}

TEST_F(JoyInputTest, MenuKeysFromTheThresholdsAndTheFirstTwoButtons) {
  struct Row {
    int32_t x, y;
    uint32_t buttons;
    uint32_t direction, button, result;
  };
  const Row rows[] = {
      {kCentre, kCentre, 0, 0, 0, 0},      {kCentre, 25999, 0, 0x4800, 0, 1}, {kCentre, 26000, 0, 0, 0, 0},
      {kCentre, 37001, 0, 0x5000, 0, 1},   {24999, kCentre, 0, 0x4B00, 0, 1}, {36001, kCentre, 0, 0x4D00, 0, 1},
      {1000, 1000, 0, 0x4800, 0, 1},       {60000, 60000, 0, 0x5000, 0, 1},   {kCentre, kCentre, 3, 0, 32, 1},
      {kCentre, kCentre, 2, 0, 13, 1},     {kCentre, kCentre, 4, 0, 0, 0},
  };
  for (const Row& r : rows) {
    stick(r.x, r.y, kCentre, kCentre, r.buttons);
    EXPECT_EQ(run(kJoyReadMenuKeys, 0, 1, 2, 3), r.result) << r.x << "," << r.y;
    EXPECT_EQ(guest_r32(kJoyMenuDirection), r.direction) << r.x << "," << r.y;
    EXPECT_EQ(guest_r32(kJoyMenuButton), r.button) << r.x << "," << r.y;
  }
}

}  // namespace
