// A whole headless race of two cars on a small circuit through the real race routine, race step,
// world update, race rules and race timing, then the real results and series points. The cars,
// the track and the timer are small stand-ins; a fixed control-word script drives the player's
// car. The test keeps its own record of where each car was at every world update and works the
// lap marks, split times, result order and series points out from it.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/game/race/race_end_to_end_fixture.h"

namespace race_main_test {

namespace {

// The game's estimate of a race time for a car that did not finish: the whole race's nodes at the
// race clock's rate over the car's progress, in the game's 32-bit arithmetic (the start offset is
// taken off the product, not the clock).
int32_t race_end_estimate(uint32_t clock, int32_t distance) {
  const uint32_t laps = static_cast<uint32_t>(distance) / kEndLapNodes + 1;
  const uint32_t node = static_cast<uint32_t>(distance) % kEndLapNodes;
  const auto whole = static_cast<int32_t>(kEndLaps * kEndLapNodes * clock - 300u);
  const auto progress = static_cast<int32_t>((laps - 1) * kEndLapNodes + node + 1);
  return whole / progress;
}

}  // namespace

void RaceEndToEndTest::check_race(bool ai_finishes) {
  run_race();
  ASSERT_EQ(guest_r32(kRaceEndWord), kRaceOverTimed);
  ASSERT_GT(samples_.size(), 100u);
  const uint32_t steps = guest_r32(kSimulatedTick) + 1;
  const uint64_t first = state_hash();

  // Lap marks: the race clock (less the start offset) at the update each car reached the line;
  // the last one is the race time, which the finish rule takes at the update after the line.
  int32_t race_time[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    const int32_t reached = clock_when_reached(i, kEndLaps * kEndLapNodes);
    if (reached < 0) continue;  // still racing when the race ended
    const int32_t finish = clock_when_reached(i, kEndLaps * kEndLapNodes, 1);
    ASSERT_GT(finish, reached);
    race_time[i] = finish - static_cast<int32_t>(kRaceTimeOffset);
    EXPECT_EQ(guest_rs32(car_timing(i) + kCtRaceTime), race_time[i]);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    for (uint32_t lap = 0; lap < kCtLapMarkCount; ++lap) {
      SCOPED_TRACE(testing::Message() << "car " << i << " lap " << lap);
      const int32_t clock = lap == 0 ? -1 : clock_when_reached(i, static_cast<int32_t>(lap * kEndLapNodes));
      int32_t mark = clock < 0 ? 0 : clock - static_cast<int32_t>(kRaceTimeOffset);
      if (lap == kEndLaps && race_time[i] > 0) mark = race_time[i];
      EXPECT_EQ(guest_rs32(car_timing(i) + kCtLapMarks + 4 * lap), mark);
    }
  }
  // The computer car drove on past the finish.
  if (ai_finishes) {
    EXPECT_GT(clock_when_reached(1, 3 * kEndLapNodes), 0);
  }
  // The player finished; the computer car either finished first or is given the estimate.
  ASSERT_GT(race_time[0], 0);
  const int32_t end_clock = samples_.back().clock + 2;
  EXPECT_EQ(guest_rs32(kRaceClock), end_clock);
  if (ai_finishes) {
    ASSERT_GT(race_time[1], 0);
    ASSERT_LT(race_time[1], race_time[0]);
  } else {
    ASSERT_EQ(race_time[1], 0);
    race_time[1] = race_end_estimate(static_cast<uint32_t>(end_clock), samples_.back().distance[1]);
    EXPECT_GT(race_time[1], race_time[0]);
    EXPECT_EQ(guest_rs32(car_timing(1) + kCtRaceTime), race_time[1]);
    EXPECT_EQ(guest_rs32(car_timing(1) + kCtDistance), static_cast<int32_t>(kEndLapNodes * 48 / 10));
  }

  // Split times: the race clock at the update each car was first past each split point; the
  // player's split times are kept in its timing record for the next run.
  uint32_t passed[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t table = i == 0 ? kSplitTimesA : kSplitTimesB;
    for (uint32_t k = 0; k < kSplitCount; ++k) {
      const int32_t clock = clock_when_past(i, split_position(k));
      SCOPED_TRACE(testing::Message() << "car " << i << " split " << k);
      EXPECT_EQ(guest_rs32(kSplitPositions + 4 * k), split_position(k));
      EXPECT_EQ(guest_rs32(table + 4 * k), clock < 0 ? 0 : clock);
      if (i == 0) {
        EXPECT_EQ(guest_rs32(car_timing(0) + kCtSplitMarks + 4 * k), clock < 0 ? 0 : clock);
      }
      if (clock >= 0) passed[i] = k + 1;
    }
    EXPECT_GE(passed[i], i == 0 || ai_finishes ? 10u : 5u);
  }
  EXPECT_EQ(guest_r32(kSplitCounterA), passed[0]);
  EXPECT_EQ(guest_r32(kSplitCounterB), passed[1]);
  const uint32_t both = std::min(passed[0], passed[1]);
  EXPECT_EQ(guest_rs32(kSplitDifference),
            clock_when_past(1, split_position(both - 1)) - clock_when_past(0, split_position(both - 1)));
  // Negative while the computer car was ahead at the last split both passed.
  EXPECT_EQ(guest_rs32(kSplitDifference) < 0, ai_finishes);
  EXPECT_EQ(guest_rs32(kSegmentRaceTimes), race_time[0]);

  // Result order: fastest first; the event's records and the standings follow it.
  const uint32_t order[2] = {ai_finishes ? 1u : 0u, ai_finishes ? 0u : 1u};
  for (uint32_t q = 0; q < 2; ++q) {
    EXPECT_EQ(guest_r32(rstate(kRsResultOrder) + 4 * q), order[q]);
    EXPECT_EQ(guest_r16(kResultOrder + 2 * q), order[q]);
  }
  EXPECT_EQ(guest_r16(kLocalPlace), ai_finishes ? 1u : 0u);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(guest_rs32(race_result(k) + kRrRaceTime), race_time[k]);
    EXPECT_EQ(guest_rs32(race_result(k) + kRrEventTotal), 5000 + race_time[k]);
    EXPECT_EQ(guest_r32(car_timing(k) + kCtModel), 4 + k);
  }
  // The player's lap times in its result record: from the lap marks.
  const int32_t mark1 = clock_when_reached(0, kEndLapNodes) - static_cast<int32_t>(kRaceTimeOffset);
  EXPECT_EQ(guest_rs32(race_result(0) + kRrLapTimes), mark1);
  EXPECT_EQ(guest_rs32(race_result(0) + kRrLapTimes + 4), race_time[0] - mark1);
  EXPECT_EQ(guest_rs32(race_result(0) + kRrLapTimes + 8), 0);
  // Series points: by the points table for the place in the event, the six far behind after the
  // two that raced.
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    const uint32_t place = k < 2 ? (k == order[0] ? 0 : 1) : 2 + (7 - k);
    SCOPED_TRACE(k);
    EXPECT_EQ(static_cast<int16_t>(guest_r16(car_timing(k) + kCtSeriesPoints)), kEndPointsTable[place]);
    EXPECT_EQ(static_cast<int16_t>(guest_r16(kEventSave + kEsSeriesPoints + 2 * k)),
              static_cast<int32_t>(20 - k) + kEndPointsTable[place]);
  }

  // The same race again: the same state.
  const std::vector<std::string> first_log = log_;
  run_race();
  EXPECT_EQ(state_hash(), first);
  EXPECT_EQ(log_, first_log);
  EXPECT_EQ(guest_r32(kSimulatedTick) + 1, steps);
  std::printf("race state after %u steps: %016llx\n", steps, static_cast<unsigned long long>(first));
}

TEST_F(RaceEndToEndTest, RaceEndsWithTimesSplitsResultsAndPointsFromTheCarsRecord) {
  struct Case {
    int32_t ai_speed;
    bool ai_finishes;  // the computer car finishes first; else the player wins and it is estimated
  };
  for (const Case& test : {Case{0x1E000, true}, Case{0x10000, false}}) {
    SCOPED_TRACE(testing::Message() << "computer car speed " << std::hex << test.ai_speed);
    ai_speed_ = test.ai_speed;
    check_race(test.ai_finishes);
  }
}

}  // namespace race_main_test
