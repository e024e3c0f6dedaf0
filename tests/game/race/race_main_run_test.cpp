// A whole race through the race launcher on the race kit, with no game routine faked: the
// generated copy's start-up, the kit's circuit and cars in a temporary game folder, the program's
// routine table. The player's car is driven round its two laps by the host's autopilot (the host's
// own tool, on the player's control word); the race ends by the rules, and two runs from the same
// calendar time end in the same state, another calendar time in another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/race_kit_fixture.h"

namespace {

constexpr uint32_t kRunLaps = 2;
constexpr uint32_t kRunMostSteps = 20000;

// What a race left.
struct RunRace {
  uint32_t launcher = 0, end_word = 0, state = 0, steps = 0, stop_steps = 0, frames = 0;
  uint64_t hash = 0, frames_hash = 0;
  int32_t lap = 0, lap_marks[3] = {}, race_time = 0, best_lap = 0;
  uint32_t clock = 0, simulated_tick = 0, timer_hold = 0, pacing_stop = 0;
};

class RaceMainRunTest : public RaceKitFixture {
 protected:

  // One race of two laps on a fresh guest, the calendar time at `wall_clock`.
  RunRace race(int64_t wall_clock) {
    TearDown();
    SetUp();
    host_switches().autopilot = true;
    RaceKitOptions options;
    options.laps = kRunLaps;
    options.automatic = true;
    options.wall_clock = wall_clock;
    options.lateral_rows = true;
    options.backoff_min_speed = 0x140000;  // cars closing at more than 20 m/s back off
    RaceKit kit(options);
    kit.install();
    RunRace r;
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      r.launcher = kit.run_race(c, kRunMostSteps);
      r.end_word = guest_r32(kRaceEndWord);
      r.state = guest_r32(kRaceStateWord);
      r.hash = RaceKit::state_hash();
      r.lap = RaceKit::car_now(0).lap;
      for (uint32_t lap = 0; lap < 3; ++lap) r.lap_marks[lap] = guest_rs32(car_timing(0) + kCtLapMarks + 4 * lap);
      r.race_time = guest_rs32(car_timing(0) + kCtRaceTime);
      r.best_lap = guest_rs32(rstate(kRsBestLap));
      r.clock = guest_r32(kRaceClock);
      r.simulated_tick = guest_r32(kSimulatedTick);
      r.timer_hold = guest_r32(kTimerHold);
      r.pacing_stop = guest_r32(kPacingStop);
    });
    r.steps = kit.steps();
    r.stop_steps = kit.stop_steps();
    r.frames = kit.frames();
    r.frames_hash = kit.frames_hash();
    EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
    return r;
  }

  CapturedLog log_;
};

TEST_F(RaceMainRunTest, FixedScriptRaceEndsByTheRulesAndRepeatsExactly) {
  const RunRace first = race(851904000);
  // The race ended by the finish rule, not by the kit: the player finished two laps with a
  // positive time.
  EXPECT_EQ(first.stop_steps, 0u) << "the kit ended the race after " << first.steps << " steps";
  EXPECT_EQ(first.launcher, 0u);
  EXPECT_EQ(first.end_word, kRaceOverTimed);
  EXPECT_EQ(first.state, kRaceOverTimed);
  EXPECT_EQ(first.lap, static_cast<int32_t>(kRunLaps) + 1);
  const int32_t lap1 = first.lap_marks[1], lap2 = first.lap_marks[2];
  EXPECT_GT(lap1, 0);
  EXPECT_GT(lap2, lap1);
  EXPECT_EQ(first.race_time, lap2);
  EXPECT_LE(first.best_lap, std::min(lap1, lap2 - lap1));
  // The race clock went up by 2 a step, the simulated tick by one.
  EXPECT_EQ(first.clock % 2, 0u);
  EXPECT_EQ(first.clock, 2 * (first.simulated_tick + 1));
  EXPECT_GT(first.frames, 10u);
  // Tear-down came last: the timer held and the pacing stopped.
  EXPECT_EQ(first.timer_hold, 1u);
  EXPECT_EQ(first.pacing_stop, 1u);

  const RunRace second = race(851904000);
  EXPECT_EQ(second.hash, first.hash);
  EXPECT_EQ(second.steps, first.steps);
  EXPECT_EQ(second.frames, first.frames);
  EXPECT_EQ(second.frames_hash, first.frames_hash);
  std::printf("race state hash %016llx after %u steps\n", static_cast<unsigned long long>(first.hash), first.steps);

  // Another calendar time seeds another race.
  const RunRace other = race(851904777);
  EXPECT_EQ(other.end_word, kRaceOverTimed);
  EXPECT_NE(other.hash, first.hash);
}

}  // namespace
