// A whole single race through the race launcher on the race kit, with no game routine faked: the
// player's car driven round its two laps by the host's autopilot, the computer car racing it, the
// race run by the program's routine table to its end by the rules. The test records, after every
// race step, the race clock and each car's track position, and works the cars' lap marks, the
// race time and the result order out from it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/tools/autopilot.h"
#include "game/race/race_cars.h"
#include "game/race/race_results.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "host/config/host_switches.h"
#include "host/runtime/guest_memory.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"

namespace race_end_kit {

constexpr uint32_t kEndLaps = 2;
constexpr int32_t kEndLapNodes = 256;  // the kit's circuit

// One race step as the test saw it: the race clock its world update ran at (the clock the step
// began with: a running race's step adds 2 to it after the world update) and each car's track
// position after it.
struct EndSample {
  int32_t clock;
  int32_t position[2];
};

struct EndRace {
  uint32_t launcher = 0, end_word = 0, steps = 0, stop_steps = 0;
  uint64_t hash = 0;
  std::vector<EndSample> samples;
  int32_t marks[2][3] = {};
  int32_t race_time[2] = {};
  uint32_t result_order[2] = {}, standings[2] = {};
  std::vector<int32_t> split_positions, split_times[2];
  uint32_t split_counters[2] = {};
  int32_t split_table[5] = {};  // the game image's split points of the track, by node of a lap
};

class RaceEndToEndTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    autopilot_reset();
    game_fix_reset();
    switches_ = host_switches();
  }
  void TearDown() override {
    host_switches() = switches_;
    host_keys_reset();
    emu_message_queue_reset();
    autopilot_reset();
    game_fix_reset();
    GuestTest::TearDown();
  }

  EndRace race(int64_t wall_clock) {
    TearDown();
    SetUp();
    host_switches().autopilot = true;
    EndRace r;
    RaceKitOptions options;
    options.laps = kEndLaps;
    options.automatic = true;
    options.wall_clock = wall_clock;
    options.lateral_rows = true;
    options.backoff_min_speed = 0x140000;  // cars closing at more than 20 m/s back off
    options.each_step = [&r, clock = int32_t{0}]() mutable {
      EndSample s{clock, {}};
      clock = guest_rs32(kRaceClock);
      for (uint32_t i = 0; i < 2; ++i) s.position[i] = RaceKit::car_now(i).track_position;
      r.samples.push_back(s);
    };
    RaceKit kit(options);
    kit.install();
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      r.launcher = kit.run_race(c, 20000);
      r.end_word = guest_r32(kRaceEndWord);
      r.hash = RaceKit::state_hash();
      for (uint32_t i = 0; i < 2; ++i) {
        for (uint32_t lap = 0; lap < 3; ++lap) r.marks[i][lap] = guest_rs32(car_timing(i) + kCtLapMarks + 4 * lap);
        r.race_time[i] = guest_rs32(car_timing(i) + kCtRaceTime);
        r.result_order[i] = guest_r32(rstate(kRsResultOrder) + 4 * i);
        r.standings[i] = guest_r16(kResultOrder + 2 * i);
      }
      for (uint32_t k = 0; k < kSplitCount; ++k) {
        r.split_positions.push_back(guest_rs32(kSplitPositions + 4 * k));
        r.split_times[0].push_back(guest_rs32(kSplitTimesA + 4 * k));
        r.split_times[1].push_back(guest_rs32(kSplitTimesB + 4 * k));
      }
      r.split_counters[0] = guest_r32(kSplitCounterA);
      r.split_counters[1] = guest_r32(kSplitCounterB);
      // The kit's circuit is track 3, raced on segment 0: row 3 x 3 + 0 of the table.
      for (uint32_t k = 0; k < 5; ++k) r.split_table[k] = guest_rs32(kSplitNodeTable + 20 * 9 + 4 * k);
    });
    r.steps = kit.steps();
    r.stop_steps = kit.stop_steps();
    EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
    return r;
  }

  // The clock of the first recorded step at which car `i` had reached `position`, and of the
  // step `after` steps later; -1 when there is none.
  static int32_t clock_when_reached(const EndRace& r, uint32_t i, int32_t position, size_t after = 0) {
    for (size_t k = 0; k < r.samples.size(); ++k) {
      if (r.samples[k].position[i] >= position) return k + after < r.samples.size() ? r.samples[k + after].clock : -1;
    }
    return -1;
  }

  HostSwitches switches_{};
  CapturedLog log_;
};

TEST_F(RaceEndToEndTest, RaceEndsWithTimesSplitsResultsAndPointsFromTheCarsRecord) {
  const EndRace first = race(851904000);
  ASSERT_EQ(first.stop_steps, 0u) << "the kit ended the race after " << first.steps << " steps";
  ASSERT_EQ(first.end_word, kRaceOverTimed);
  ASSERT_GT(first.samples.size(), 1000u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("car " + std::to_string(i));
    const int32_t line = static_cast<int32_t>(kEndLaps) * kEndLapNodes;
    const int32_t reached = clock_when_reached(first, i, line);
    // Lap marks: the race clock less the start offset at the step the car reached each line.
    for (uint32_t lap = 1; lap < kEndLaps; ++lap) {
      const int32_t clock = clock_when_reached(first, i, static_cast<int32_t>(lap) * kEndLapNodes);
      EXPECT_EQ(first.marks[i][lap], clock < 0 ? 0 : clock - static_cast<int32_t>(kRaceTimeOffset)) << "lap " << lap;
    }
    if (reached < 0) {
      EXPECT_EQ(first.marks[i][kEndLaps], 0);
      continue;  // still racing when the race ended
    }
    // The last lap's mark is the race time.
    EXPECT_GT(first.race_time[i], 0);
    EXPECT_EQ(first.marks[i][kEndLaps], first.race_time[i]);
    EXPECT_GE(first.race_time[i], reached - static_cast<int32_t>(kRaceTimeOffset));
  }
  // The player finished.
  ASSERT_GT(first.race_time[0], 0);
  // Result order: fastest first, in the race state and in the event's standings.
  const bool rival_first = first.race_time[1] > 0 && first.race_time[1] < first.race_time[0];
  const uint32_t order[2] = {rival_first ? 1u : 0u, rival_first ? 0u : 1u};
  for (uint32_t q = 0; q < 2; ++q) {
    EXPECT_EQ(first.result_order[q], order[q]) << "place " << q;
    EXPECT_EQ(first.standings[q], order[q]) << "place " << q;
  }

  // Split times: the split points lie at the table's nodes of every lap. Each step records, for
  // each car, at most one split point it is past, at the race clock of that step: a car past two
  // points in one step has the second recorded in the next. Unpassed points keep 0.
  for (uint32_t k = 0; k < kSplitCount; ++k)
    EXPECT_EQ(first.split_positions[k], static_cast<int32_t>(k / 5) * kEndLapNodes + first.split_table[k % 5]) << k;
  // The split points a car's grid place already lies past are taken at the race's first world
  // updates, before the start lights are out.
  for (uint32_t i = 0; i < 2; ++i) {
    std::vector<int32_t> times(kSplitCount, 0);
    uint32_t passed = 0;
    while (passed < kSplitCount && first.split_positions[passed] < first.samples.front().position[i]) {
      EXPECT_LT(first.split_times[i][passed], static_cast<int32_t>(kRaceTimeOffset)) << "car " << i << " split " << passed;
      times[passed] = first.split_times[i][passed];
      ++passed;
    }
    for (const EndSample& step : first.samples) {
      if (passed < kSplitCount && first.split_positions[passed] < step.position[i]) times[passed++] = step.clock;
    }
    EXPECT_EQ(first.split_times[i], times) << "car " << i;
    EXPECT_EQ(first.split_counters[i], passed) << "car " << i;
    EXPECT_GE(passed, 5 * kEndLaps - 1) << "car " << i;
  }

  // The same race again: the same state, the same steps; another calendar time, another race.
  const EndRace second = race(851904000);
  EXPECT_EQ(second.hash, first.hash);
  EXPECT_EQ(second.steps, first.steps);
  EXPECT_EQ(second.samples.size(), first.samples.size());
  const EndRace other = race(851904777);
  EXPECT_EQ(other.end_word, kRaceOverTimed);
  EXPECT_NE(other.hash, first.hash);
  std::printf("race state after %u steps: %016llx\n", first.steps, static_cast<unsigned long long>(first.hash));
}

}  // namespace race_end_kit
