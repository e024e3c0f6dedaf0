// The joystick's two files come from outside: whatever bytes they hold, loading them and reading
// the stick keep every output in its range (and, under the sanitizers, every shift and product
// defined). Random files of the right sizes, from a fixed seed.
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "tests/game/controls/controls_joy_fixture.h"

namespace {

class JoyDamageTest : public JoyTest {
 protected:
  void SetUp() override {
    JoyTest::SetUp();
    plug(0, 1);
    count_devices();
    guest_w32(kJoyDeviceId, 0);
    fake_routine(kJoyCalibrationScreen);
    fake_routine(kFfOpen);
  }
};

TEST_F(JoyDamageTest, AnyFileContentKeepsTheReadersInRange) {
  std::mt19937 random(20261215);
  auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  const std::set<uint32_t> directions = {0, 0x4800, 0x5000, 0x4B00, 0x4D00};
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> config(kJoyConfigBytes), calibration(kJoyCalBytes);
    for (uint8_t& b : config) b = byte();
    for (uint8_t& b : calibration) b = byte();
    // Half the rounds keep the button targets valid, so the maps themselves are exercised.
    if (round % 2 == 0) {
      for (uint32_t k = 0; k < 4; ++k) config[kJoyCfgButtonTarget + k] = static_cast<uint8_t>(1u << (random() % 4));
    }
    files[config_name()] = config;
    files[calibration_name()] = calibration;
    run(kJoyConfigLoad, 0, 1, 2, 3);
    for (uint32_t k = 0; k < 4; ++k) ASSERT_LT(guest_r8(kJoyConfig + kJoyCfgButtonTarget + k), 4u) << round;
    run(kJoyLoadCalibration, 0, 1, 2, 3);
    guest_w32(kJoyInUse, 1);
    guest_w32(kJoyHasZ, round % 3 == 0 ? 1 : 0);
    guest_w32(kJoyHasR, round % 5 == 0 ? 1 : 0);
    for (int reading = 0; reading < 4; ++reading) {
      slots[0].x = random() & 0xFFFF;
      slots[0].y = random() & 0xFFFF;
      slots[0].z = random() & 0xFFFF;
      slots[0].r = random() & 0xFFFF;
      slots[0].buttons = random();
      int32_t pedal = static_cast<int32_t>(run(kJoyReadDriving, 0, 1, 2, 3));
      int32_t steering = static_cast<int32_t>(guest_r32(kJoySteering));
      EXPECT_GE(steering, -32) << round;
      EXPECT_LE(steering, 31) << round;
      EXPECT_GE(pedal, -30) << round;
      EXPECT_LE(pedal, 30) << round;
      if (guest_r32(kJoyButtonMapIdle) == 0) {
        EXPECT_EQ(guest_r32(kJoyButtons) & ~0xFu, 0u) << round;
      }
      run(kJoyReadMenuKeys, 0, 1, 2, 3);
      EXPECT_EQ(directions.count(guest_r32(kJoyMenuDirection)), 1u) << round;
    }
  }
}

}  // namespace
