// The autopilot in a whole race of the race kit (no game routine faked, the hooks as start-up
// wires them): its steering reaches the player's wheels through the control word, its outputs
// follow its rules step for step, and under it the player's car drives its lap and the race ends
// by its own rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "enhance/tools/race_step.h"
#include "game/car/car_record.h"
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_cars.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/win32/message_queue.h"
#include "tests/enhance/tools/autopilot_model.h"
#include "tests/enhance/tools/gearbox_model.h"
#include "tests/kit/data/car_spec_text.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"

namespace {

// What one race step left: the autopilot's inputs and outputs and the player's car.
struct ApStep {
  uint32_t race_steps;
  double now;
  int32_t count, viewed, gear;
  bool mirrored;
  ApModel::P me, other, forward;
  int32_t stick, keys;
  uint32_t control;      // the player's control word of this step
  int32_t steering;      // the player's wheel angle after the step
  int32_t turn_phase;    // the player's car's turning manoeuvre
  int32_t yaw_rate;      // and its yaw rate and forward speed after the step
  int32_t forward_speed;
  // Its gearbox after the step, the race clock and its lap.
  int32_t selector, car_gear, gear_timer, engine_speed, car_model;
  uint32_t clock;
  int32_t lap;
};

std::vector<ApStep> g_steps;
// The most race steps one frame of the kit's race runs.
constexpr size_t kApFrameSteps = 4;
void (*g_autopilot_step)() = nullptr;

ApModel::P ap_read(uint32_t address) {
  return {static_cast<float>(guest_rs32(address)) / 65536.0f, static_cast<float>(guest_rs32(address + 8)) / 65536.0f};
}

// The autopilot's turn with what it reads and what it gives recorded around it.
void ap_recorded_step() {
  ApStep s{};
  s.race_steps = race_step_count();
  s.now = host_clock_ms();
  s.count = guest_rs32(kCarsInRace);
  s.viewed = guest_rs32(kLocalPlayerIndex);
  s.gear = guest_rs32(kHudDrawnGear);
  s.mirrored = guest_r32(kMirroredTrack) != 0;
  const uint32_t me = guest_r32(kCarTable + 4 * static_cast<uint32_t>(s.viewed));
  const uint32_t other = guest_r32(kCarTable + 4 * (s.viewed == 0 ? 1u : 0u));
  s.me = ap_read(me);
  s.other = ap_read(other);
  s.forward = ap_read(me + 60);
  s.control = guest_r32(kStepControlWords + 4 * static_cast<uint32_t>(s.viewed));
  s.steering = guest_rs32(me + car::kSteering);
  s.turn_phase = guest_rs32(me + car::kTurnPhase);
  s.yaw_rate = guest_rs32(me + car::kYawRate);
  s.forward_speed = guest_rs32(me + car::kForwardVelocity);
  s.selector = guest_rs32(me + car::kGearSelector);
  s.car_gear = guest_rs32(me + car::kGear);
  s.gear_timer = guest_rs32(me + car::kGearTimer);
  s.engine_speed = guest_rs32(me + car::kEngineSpeed);
  s.car_model = guest_rs32(me + car::kCarModel);
  s.clock = guest_r32(kRaceClock);
  s.lap = guest_rs32(me + car::kLap);
  g_autopilot_step();
  s.stick = autopilot_stick();
  s.keys = autopilot_keys();
  g_steps.push_back(s);
}

// The wheel angle the proportional steering moves toward for a steering value of a control word.
int32_t ap_table_angle(uint32_t value) {
  const int32_t s = value <= 32 ? static_cast<int32_t>(value) - 32 : static_cast<int32_t>(value) - 31;
  const int32_t a = guest_rs32(kSteerTable + 4 * static_cast<uint32_t>(std::abs(s)));
  return s < 0 ? -a : a;
}

struct ApRace {
  uint32_t launcher = 0, state = 0, steps = 0, stop_steps = 0;
  RaceKitCar player, rival;
  int32_t lap_total = 0;
  int32_t race_time = 0, first_lap_mark = 0;  // the player's timing record as the race left it
};

class RaceKitAutopilotTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    autopilot_reset();
    game_fix_reset();
    switches_ = host_switches();
    host_switches().autopilot = true;
    g_steps.clear();
  }
  void TearDown() override {
    host_switches() = switches_;
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    autopilot_reset();
    game_fix_reset();
    g_autopilot_step = nullptr;
    GuestTest::TearDown();
  }

  // One race on the kit with the autopilot on; `max_steps` 0 runs it to its own end. With
  // `record`, every step's autopilot inputs and outputs go to g_steps (the autopilot's own step
  // still runs, from the hook start-up wired).
  ApRace race(uint32_t laps, uint32_t max_steps, bool record, bool mirrored = false, bool automatic = true) {
    RaceKitOptions options;
    options.laps = laps;
    options.mirrored = mirrored;
    options.automatic = automatic;
    RaceKit kit(options);
    kit.install();
    if (record) {
      RaceStepHooks hooks = race_step_hooks();
      g_autopilot_step = hooks.autopilot_step;
      hooks.autopilot_step = ap_recorded_step;
      race_step_set_hooks(hooks);
    }
    ApRace r;
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      r.launcher = kit.run_race(c, max_steps);
      r.state = guest_r32(kRaceStateWord);
      r.lap_total = guest_rs32(kRaceState + kRsLapTotal);
      r.race_time = guest_rs32(car_timing(0) + kCtRaceTime);
      r.first_lap_mark = guest_rs32(car_timing(0) + kCtLapMarks + 4);
    });
    r.steps = kit.steps();
    r.stop_steps = kit.stop_steps();
    r.player = max_steps != 0 && r.stop_steps != 0 ? kit.stop_car(0) : RaceKit::car_now(0);
    r.rival = max_steps != 0 && r.stop_steps != 0 ? kit.stop_car(1) : RaceKit::car_now(1);
    return r;
  }

  HostSwitches switches_{};
  CapturedLog log_;
};

// The autopilot's steering value, written by the steering fix into the player's control word, is
// the value the fix's rule gives, and the game's proportional steering moves the wheels toward that
// value's table angle, which turns the car its way: a negative value (the target to the left, as
// the kit's circuit bends) turns the wheels and the car as the steer-left key does. Driven
// mirrored, the autopilot's angle and value change sign and the control words stay the same.
TEST_F(RaceKitAutopilotTest, TheAutopilotsSteeringReachesThePlayersWheels) {
  std::vector<ApStep> runs[2];
  for (const bool mirrored : {false, true}) {
    SCOPED_TRACE(mirrored ? "mirrored" : "plain");
    TearDown();
    SetUp();
    race(2, 900, true, mirrored);
    ASSERT_GT(g_steps.size(), 800u);
    uint32_t words = 0, moved = 0, left = 0, turned_its_way = 0, turned_against = 0;
    for (size_t i = 1; i < g_steps.size(); ++i) {
      const ApStep& was = g_steps[i - 1];
      const ApStep& now = g_steps[i];
      if (was.stick == 0 || now.control == 0xFFFF87A0u) continue;
      // The control word is read once a frame, and a frame may run several steps: the value is
      // the one of an autopilot step shortly before (the keys' centre, 32, for a step that gave
      // none).
      const uint32_t value = now.control & 0x3F;
      bool found = false;
      for (size_t j = i >= kApFrameSteps ? i - kApFrameSteps : 0; j < i && !found; ++j) {
        const int32_t stick = g_steps[j].stick;
        found = value == (stick == 0 ? 32u : fix_steer_value(stick, g_steps[j].mirrored));
      }
      EXPECT_TRUE(found) << "step " << i << " value " << value << " stick " << was.stick;
      if (!found) continue;
      ++words;
      if (now.turn_phase != 0) continue;
      const int32_t target = ap_table_angle(value);
      const int64_t want = int64_t{target} - was.steering, step = int64_t{now.steering} - was.steering;
      // Toward the table angle and never past it.
      if (want > 0) {
        EXPECT_GE(step, 0) << "step " << i;
        EXPECT_LE(step, want) << "step " << i;
      } else if (want < 0) {
        EXPECT_LE(step, 0) << "step " << i;
        EXPECT_GE(step, want) << "step " << i;
      }
      if (step != 0) ++moved;
      if (target < 0 && (mirrored ? was.stick > 0 : was.stick < 0)) ++left;
      // Wheels turned by a degree or more at speed turn the car their way.
      if (std::abs(now.steering) >= 0x10000 && now.forward_speed > 5 * 0x10000) {
        ((now.steering > 0) == (now.yaw_rate > 0) ? turned_its_way : turned_against) += 1;
      }
    }
    EXPECT_GT(words, 300u) << "the autopilot steered";
    EXPECT_GT(moved, 100u) << "and the wheels moved";
    EXPECT_GT(left, 300u);
    EXPECT_GT(turned_its_way, 300u);
    EXPECT_LT(turned_against, turned_its_way / 50);
    runs[mirrored ? 1 : 0] = g_steps;
  }
  // The same angles on both kinds of track: opposite values, the same control words.
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (size_t i = 0; i < runs[0].size(); ++i) {
    ASSERT_EQ(runs[1][i].stick, -runs[0][i].stick) << "step " << i;
    ASSERT_EQ(runs[1][i].control, runs[0][i].control) << "step " << i;
  }
}

// Every step's outputs are what the rules give on the same inputs, over the start and the first
// part of the lap: the race start, the trail as the computer car lays it, the gear out of
// neutral, the steering and the accelerator.
TEST_F(RaceKitAutopilotTest, TheOutputsFollowTheRulesStepForStep) {
  race(2, 900, true);
  ASSERT_GT(g_steps.size(), 800u);
  ApModel model;
  uint32_t accelerating = 0, shifting = 0, steering = 0;
  for (size_t i = 0; i < g_steps.size(); ++i) {
    const ApStep& s = g_steps[i];
    model.step(s.race_steps, s.now, s.count, s.viewed, s.me, s.other, s.forward, s.gear, s.mirrored);
    ASSERT_EQ(s.stick, model.stick) << "step " << i;
    ASSERT_EQ(s.keys, model.keys) << "step " << i;
    accelerating += (s.keys & kAutopilotAccelerator) != 0;
    shifting += (s.keys & kAutopilotGearUp) != 0;
    steering += s.stick != 0;
  }
  EXPECT_EQ(log_.count_containing("autopilot: race start, player car 0 of 2"), 1u);
  // The comparison covered the outputs a race on the circuit asks for (the brake and backing off
  // are the small world's, in autopilot_test.cpp).
  EXPECT_GT(accelerating, 200u);
  EXPECT_GT(shifting, 0u);
  EXPECT_GT(steering, 300u);
  EXPECT_GT(autopilot_state().trail_count, 100);
}

// The whole race with the autopilot on: the player's car leaves the grid, follows the computer
// car's trail round the circuit and completes its lap, and the race ends by its own rules.
TEST_F(RaceKitAutopilotTest, UnderTheAutopilotThePlayersCarDrivesItsLapAndTheRaceEndsByItself) {
  const ApRace r = race(1, 20000, false);
  EXPECT_EQ(r.stop_steps, 0u) << "the kit had to end the race after " << r.steps << " steps; the player's car was at "
                              << r.player.track_position << ", lap " << r.player.lap;
  EXPECT_LT(r.steps, 20000u);
  EXPECT_EQ(r.launcher, 0u);
  EXPECT_EQ(r.state, kRaceOverTimed) << "the race was not ended by its rules";
  // The player's car crossed the line at the end of its lap (its record as the race left it).
  EXPECT_EQ(r.lap_total, 1);
  EXPECT_EQ(r.player.lap, 2);
  EXPECT_GE(r.player.track_position, 256);
  EXPECT_EQ(log_.count_containing("autopilot: race start, player car 0 of 2"), 1u);
  EXPECT_GT(autopilot_state().trail_index, 100) << "the player's car went along the trail";
  EXPECT_FALSE(log_.text().find("FATAL") != std::string::npos) << log_.text();
}

// The gearbox the player's car runs under the autopilot: the autopilot takes it out of neutral
// (the automatic gearbox's drive), and from there the game's automatic gearbox changes gear by
// itself. Step for step over the whole race, the gear and the gear-change timer are what the
// gearbox's rules give for the kit's car data on the car's forward speed, and the car shifts up
// from first to its top gear as it gathers speed, each gear first reached above its lower gear's
// up-shift speed.
TEST_F(RaceKitAutopilotTest, UnderTheAutopilotTheAutomaticGearboxShiftsUpThroughItsGears) {
  const ApRace r = race(1, 20000, true);
  ASSERT_EQ(r.stop_steps, 0u) << "the race did not end by itself";
  ASSERT_GT(g_steps.size(), 1000u);
  const GearboxModel box = GearboxModel::of(car_spec_drivable(), g_steps.back().car_model);
  ASSERT_EQ(box.top_gear(), 2);
  uint32_t modelled = 0, gearbox_calls = 0, upshifts = 0, downshifts = 0;
  std::vector<std::pair<int32_t, int32_t>> first_reached;  // gear, forward speed
  for (size_t i = 1; i < g_steps.size(); ++i) {
    const ApStep& was = g_steps[i - 1];
    const ApStep& now = g_steps[i];
    // The player drives the car until it completes its lap; race control takes it from there.
    if (now.lap > r.lap_total) break;
    // Only the steps in which the world moved on with the car in drive throughout.
    if (was.selector != 3 || now.selector != 3 || now.clock != was.clock + 2) continue;
    ++modelled;
    int32_t gear = was.car_gear, timer = was.gear_timer;
    // The car's step runs its gearbox in every second step (race clock a multiple of 4), or
    // whenever it is in neutral.
    if (was.clock % 4 == 0 || gear == -1) {
      ++gearbox_calls;
      box.step(gear, timer, was.forward_speed, was.clock);
    }
    ASSERT_EQ(now.car_gear, gear) << "step " << i << " at " << was.forward_speed / 65536.0 << " m/s";
    ASSERT_EQ(now.gear_timer, timer) << "step " << i;
    if (now.car_gear > was.car_gear) ++upshifts;
    if (now.car_gear < was.car_gear) ++downshifts;
    const bool seen = std::any_of(first_reached.begin(), first_reached.end(),
                                  [&](const auto& f) { return f.first == now.car_gear; });
    if (!seen) first_reached.push_back({now.car_gear, was.forward_speed});
  }
  EXPECT_GT(modelled, 1000u);
  EXPECT_GT(gearbox_calls, 500u);
  // First, second and third in their order, each reached above the up-shift speed of the gear
  // below it (16 and 26.7 m/s for the kit's car).
  ASSERT_EQ(first_reached.size(), 3u);
  for (int32_t g = 0; g < 3; ++g) {
    EXPECT_EQ(first_reached[static_cast<size_t>(g)].first, g);
    if (g > 0) {
      EXPECT_GT(first_reached[static_cast<size_t>(g)].second, box.upshift_at(g - 1)) << "gear " << g;
    }
  }
  EXPECT_NEAR(box.upshift_at(0) / 65536.0, 16.0, 0.1);
  EXPECT_NEAR(box.upshift_at(1) / 65536.0, 26.7, 0.1);
  EXPECT_GE(upshifts, 2u);
  // Down-shifts come only where the car slowed below the lower gear's speed (the bends, the end).
  EXPECT_LT(downshifts, upshifts + 2);
  // In top gear the car reaches its top speed, near 40 m/s, with the engine below its limit.
  int32_t fastest = 0, engine_at_fastest = 0;
  for (const ApStep& s : g_steps) {
    if (s.car_gear == box.top_gear() && s.forward_speed > fastest) {
      fastest = s.forward_speed;
      engine_at_fastest = s.engine_speed;
    }
  }
  EXPECT_GT(fastest, 38 * 65536);
  EXPECT_LT(engine_at_fastest, car_spec_drivable().engine_limit);
}

// The lap the gearbox gives: the race ends by its rules once the player's car completes its lap,
// and the race time in the player's timing record, with the lap mark it rewrites, is the race
// clock, less the race's 300, of the step after the one in which the car crossed the line (the
// step whose finish check first sees the car past its last lap). With the manual
// transmission (as the generated copy's settings leave it) the autopilot takes the car out of
// neutral into first and changes no gear after that, so the car stays in first gear, far below
// its top speed, and the same lap takes much longer.
TEST_F(RaceKitAutopilotTest, TheLapTimeFollowsTheGearboxAndTheRaceEndsByItsRules) {
  struct Lap {
    ApRace race;
    uint32_t crossing_clock = 0;
    int32_t top_gear = -3;
    int32_t fastest = 0;
  } laps[2];
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic" : "manual");
    TearDown();
    SetUp();
    Lap& l = laps[automatic ? 0 : 1];
    l.race = race(1, 30000, true, false, automatic);
    ASSERT_EQ(l.race.stop_steps, 0u) << "the kit had to end the race after " << l.race.steps << " steps";
    EXPECT_EQ(l.race.state, kRaceOverTimed);
    EXPECT_EQ(l.race.lap_total, 1);
    EXPECT_EQ(l.race.player.lap, 2);
    bool crossed = false;
    for (size_t i = 1; i < g_steps.size(); ++i) {
      if (!crossed && g_steps[i - 1].lap == 1 && g_steps[i].lap == 2) {
        crossed = true;
        l.crossing_clock = g_steps[i].clock;
      }
      if (!crossed) {
        l.top_gear = std::max(l.top_gear, g_steps[i].car_gear);
        l.fastest = std::max(l.fastest, g_steps[i].forward_speed);
      }
    }
    ASSERT_TRUE(crossed) << "the player's car never crossed the line";
    const int32_t at_line = static_cast<int32_t>(l.crossing_clock) - static_cast<int32_t>(kRaceTimeOffset);
    EXPECT_EQ(l.race.race_time, at_line);
    EXPECT_EQ(l.race.first_lap_mark, at_line);
    EXPECT_FALSE(log_.text().find("FATAL") != std::string::npos) << log_.text();
  }
  EXPECT_EQ(laps[0].top_gear, 2) << "the automatic gearbox reached third gear";
  EXPECT_EQ(laps[1].top_gear, 0) << "the manual gearbox stayed in first";
  // First gear ends near 16 m/s (the engine's demand at full throttle), third goes on to 40.
  EXPECT_LT(laps[1].fastest, 17 * 65536);
  EXPECT_GT(laps[0].fastest, 38 * 65536);
  EXPECT_LT(laps[0].race.race_time * 3, laps[1].race.race_time * 2)
      << "automatic " << laps[0].race.race_time << ", manual " << laps[1].race.race_time;
}

}  // namespace
