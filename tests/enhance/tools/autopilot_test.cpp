// The autopilot through the race step hook (the game's race step with its neighbours recorded, the
// hooks wired as start-up wires them): its outputs step for step against a model of the rules, on
// a small world that moves both cars from what the autopilot asks, and the player's car advancing
// along the other car's path; the edge cases of the outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "enhance/tools/race_step.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "host/config/host_switches.h"
#include "host/shell/guest_wiring.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/race_step_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/enhance/tools/autopilot_model.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

constexpr uint32_t kApCarTable = 0x509E1C;
constexpr uint32_t kApCarCount = 0x4FB7E8;
constexpr uint32_t kApDashGear = 0x4F9A7C;
constexpr uint32_t kApMirrored = 0x4FBAD8;
constexpr uint32_t kApCars = 0x4100000;

// Two cars in the race: the other car drives round a circle of radius 200 at 1.5 units a step;
// the player's car moves by what the autopilot asks (a simple car: throttle, brake, steering,
// a gearbox in neutral until the gear-up key).
class AutopilotTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    race_step_reset();
    switches_ = host_switches();
    options_ = host_options();
    host_options() = HostRunOptions{};
    host_switches() = HostSwitches{};
    host_switches().autopilot = true;
    install_routines(race_tools_routines, race_tools_routine_count);
    for (const RoutineContract* k : {&kLinkRunTimedEventsContract, &kRaceMenuKeysContract, &kCtlRaceCommandKeysContract,
                                     &kFeMusicPumpRaceContract}) {
      contract_fake(*k);
    }
    contract_fake(kTickServiceContract, [](GuestCpuState& c) {
      host_clock_advance(30);
      tick_service_answer(c);
    });
    host_race_hooks_install();
    guest_w32(kApCarCount, 2);
    guest_w32(kLocalPlayerIndex, 0);
    for (uint32_t i = 0; i < 2; ++i) guest_w32(kApCarTable + 4 * i, car(i));
    guest_w32(kApDashGear, static_cast<uint32_t>(-1));
    host_clock_advance(5000);
  }
  void TearDown() override {
    host_switches() = switches_;
    host_options() = options_;
    race_step_reset();
    input_guest_pump_reset();
    game_fix_reset();
    GuestTest::TearDown();
  }
  static uint32_t car(uint32_t i) { return kApCars + 0x800 * i; }
  static void place(uint32_t i, float x, float z, float heading) {
    guest_w32(car(i), static_cast<uint32_t>(static_cast<int32_t>(std::lround(x * 65536.0f))));
    guest_w32(car(i) + 8, static_cast<uint32_t>(static_cast<int32_t>(std::lround(z * 65536.0f))));
    guest_w32(car(i) + 60, static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::sin(heading) * 65536.0f))));
    guest_w32(car(i) + 68, static_cast<uint32_t>(static_cast<int32_t>(std::lround(std::cos(heading) * 65536.0f))));
  }
  static ApModel::P read(uint32_t address) {
    return {static_cast<float>(guest_rs32(address)) / 65536.0f, static_cast<float>(guest_rs32(address + 8)) / 65536.0f};
  }
  // One race step through the hook and the same step of the model; false on the first mismatch.
  bool step_both(ApModel& model, int step) {
    const double now = host_clock_ms();  // the clock the step will read (the tick moves it first)
    call_routine(kRaceStep);
    const int32_t viewed = guest_rs32(kLocalPlayerIndex);
    const int32_t count = guest_rs32(kApCarCount);
    const uint32_t me = viewed >= 0 && viewed < 9 ? guest_r32(kApCarTable + 4 * static_cast<uint32_t>(viewed)) : 0;
    const uint32_t other = guest_r32(kApCarTable + 4 * (viewed == 0 ? 1u : 0u));
    model.step(race_step_count(), now + 30, count, viewed, read(me), read(other), read(me + 60),
               guest_rs32(kApDashGear), guest_r32(kApMirrored) != 0);
    EXPECT_EQ(autopilot_stick(), model.stick) << "step " << step;
    EXPECT_EQ(autopilot_keys(), model.keys) << "step " << step;
    return autopilot_stick() == model.stick && autopilot_keys() == model.keys;
  }
  // The player's simple car, one step.
  void drive_player() {
    const int32_t keys = autopilot_keys();
    if (keys & kAutopilotGearUp) guest_w32(kApDashGear, 1);
    const bool in_gear = guest_rs32(kApDashGear) > 0;
    if ((keys & kAutopilotAccelerator) && in_gear) speed_ = std::min(speed_ + 0.05f, 2.0f);
    if (keys & kAutopilotBrake) speed_ = std::max(speed_ - 0.1f, 0.0f);
    heading_ += 0.0006f * static_cast<float>(autopilot_stick()) * (guest_r32(kApMirrored) ? -1.0f : 1.0f);
    me_x_ += speed_ * std::sin(heading_);
    me_z_ += speed_ * std::cos(heading_);
    place(0, me_x_, me_z_, heading_);
  }
  void drive_other(int step) {
    const float a = 1.5f * static_cast<float>(step) / 200.0f;
    place(1, 200.0f * std::sin(a), 200.0f * std::cos(a) - 200.0f, a + 1.5707963f);
  }

  float me_x_ = 0, me_z_ = -3, heading_ = 1.5707963f, speed_ = 0;
  HostSwitches switches_{};
  HostRunOptions options_{};
  CapturedLog log_;
};

TEST_F(AutopilotTest, OutputsStepForStepAndThePlayersCarFollowsTheOtherCarRound) {
  ApModel model;
  place(0, me_x_, me_z_, heading_);
  drive_other(0);
  bool same = true;
  for (int step = 0; step < 1500 && same; ++step) {
    same = step_both(model, step);
    drive_player();
    drive_other(step + 1);
  }
  ASSERT_TRUE(same);
  EXPECT_EQ(log_.count_containing("autopilot: race start"), 1u);
  EXPECT_TRUE(log_.has("autopilot: race start, player car 0 of 2 at 0.0 -3.0, opponent at 0.0 0.0"));
  // The player's car went round the circle behind the other car: its angle about the centre.
  const float around = std::atan2(me_x_, me_z_ + 200.0f);
  EXPECT_GT(std::fabs(me_x_) + std::fabs(me_z_), 100.0f) << "the car moved off the start";
  EXPECT_LT(std::fabs(std::hypot(me_x_, me_z_ + 200.0f) - 200.0f), 30.0f) << "and stayed near the path";
  EXPECT_GT(autopilot_state().trail_index, 100) << around;
  EXPECT_EQ(guest_rs32(kApDashGear), 1) << "the gear-up key took the car out of neutral";
}

TEST_F(AutopilotTest, AStuckCarBacksOffForSeventySteps) {
  ApModel model;
  place(0, 0, -3, 1.5707963f);  // never moves
  guest_w32(kApDashGear, 1);
  bool same = true;
  std::vector<int32_t> keys;
  for (int step = 0; step < 560 && same; ++step) {
    drive_other(step);
    same = step_both(model, step);
    keys.push_back(autopilot_keys());
  }
  ASSERT_TRUE(same);
  EXPECT_TRUE(log_.has("autopilot: stuck at 0.0 -3.0, backing off"));
  // Autopilot step 401 (index 400) found the car stuck; the next 70 steps hold the brake.
  for (int i = 401; i < 471; ++i) EXPECT_EQ(keys[i] & (kAutopilotBrake | kAutopilotAccelerator), kAutopilotBrake) << i;
  EXPECT_EQ(keys[471] & kAutopilotAccelerator, kAutopilotAccelerator);
  EXPECT_EQ(keys[300] & kAutopilotBrake, 0);
}

TEST_F(AutopilotTest, NoOutputsWithOneCarOrAViewedIndexOutOfRange) {
  place(0, 0, -30, 0);
  drive_other(0);
  call_routine(kRaceStep);
  EXPECT_NE(autopilot_keys(), 0) << "two cars: the autopilot drives";
  for (const auto& [count, viewed] : {std::pair<int32_t, int32_t>{1, 0}, {2, 2}, {2, 5}}) {
    guest_w32(kApCarCount, static_cast<uint32_t>(count));
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(viewed));
    call_routine(kRaceStep);
    EXPECT_EQ(autopilot_stick(), 0);
    EXPECT_EQ(autopilot_keys(), 0);
  }
}

TEST_F(AutopilotTest, TheSameAngleGivesTheSameSteeringBitsOnBothKindsOfTrack) {
  // The target straight to the player's right; the first step only lays the trail's first point.
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored);
    autopilot_reset();
    game_fix_reset();
    host_race_hooks_install();
    guest_w32(kApMirrored, mirrored ? 1 : 0);
    place(0, 0, 0, 0);
    place(1, 30, 0, 0);
    host_clock_advance(2000);
    call_routine(kRaceStep);
    const int32_t stick = autopilot_stick();
    EXPECT_EQ(stick, mirrored ? -1000 : 1000);
    EXPECT_EQ(fix_steer_value(stick, mirrored), 62u);
  }
}

}  // namespace
