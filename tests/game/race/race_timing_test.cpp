// Race timing: the records and split tables at race start, the target times of a time trial from
// an earlier run or from the track records, the split points as cars pass them, and the split
// difference with its display countdown.
#include <vector>

#include "tests/game/race/race_results_fixture.h"

namespace {

// Runs the race timing routines on guest memory and reads back the tables they fill. Apart from
// the test of the empty routine, a test first calls race() to write the configuration, the node
// count and one row of the split node table, then overrides single words, then calls
// kRaceInitTiming, which builds the split tables from them. The capture and difference tests go on
// from that state: capture moves two counters and stores clock values, and the difference compares
// the two time tables. An override placed before race() is lost where race() writes the same word.
class RaceTimingTest : public RaceResultsFixture {
 protected:
  // The records argument sets how many car timing records the race start resets; the records
  // beyond it must stay as they were.
  void race(int32_t track, int32_t segment, int32_t race_type, int32_t laps, uint32_t nodes, uint32_t records = 4) {
    guest_w32(rc(kRcTrack), static_cast<uint32_t>(track));
    guest_w32(rc(kRcSegment), static_cast<uint32_t>(segment));
    guest_w32(rc(kRcRaceType), static_cast<uint32_t>(race_type));
    guest_w32(rc(kRcLaps), static_cast<uint32_t>(laps));
    guest_w32(rstate(kRsLapNodes), nodes);
    guest_w32(rstate(kRsTimingRecords), records);
    // A table row is five words, 20 bytes, and a track has three rows, one per segment. Track 4,
    // segment 1 is row 13, at byte 260, and gets the nodes 10, 30, 50, 70 and 90.
    for (uint32_t k = 0; k < 5; ++k) {
      guest_w32(kSplitNodeTable + 20 * static_cast<uint32_t>(track * 3 + segment) + 4 * k, 10 + 20 * k);
    }
  }
  static uint32_t split_b(uint32_t j) { return guest_r32(kSplitTimesB + 4 * j); }
};

TEST_F(RaceTimingTest, StartSetsTheRecordsInUseAndLeavesTheRest) {
  race(3, 0, 1, 3, 400, 3);
  // The fill covers the unused records too, so that a reset running past the count of 3 shows up
  // in record 3.
  for (uint32_t i = 0; i < kCarTimingCount; ++i) {
    for (uint32_t o = 0; o < kCarTimingBytes; ++o) guest_w8(car_timing(i) + o, 0x5A);
  }
  reg_call(kRaceInitTiming);
  struct Field {
    uint32_t offset;
    int32_t value;
  };
  // Offset 4 * 16 in the lap marks is the seventeenth mark; with the first one it checks both ends
  // of the cleared range.
  const Field fields[] = {{kCtStat408, 99999}, {kCtStat412, 99999}, {kCtStat416, 999}, {kCtStat420, 999},
                          {kCtStat428, 99999}, {kCtStat424, 0},     {kCtPoliceStops, 0}, {kCtPoliceCount, 0},
                          {kCarTimingCrashCount, 0}, {kCtRaceTime, 0}, {kCtDistance, 0}, {kCtDriverValue, 0},
                          {kCtLapMarks + 4 * 16, 0}, {kCtLapMarks, 0}};
  for (uint32_t i = 0; i < 3; ++i) {
    for (const Field& f : fields) EXPECT_EQ(timing(i, f.offset), f.value) << "record " << i << " +" << f.offset;
    EXPECT_EQ(guest_r16(car_timing(i) + kCtPosition), 0u);
    // The split marks, the points won and the model number stay.
    EXPECT_EQ(guest_r32(car_timing(i) + kCtSplitMarks), 0x5A5A5A5Au);
    EXPECT_EQ(guest_r16(car_timing(i) + kCtSeriesPoints), 0x5A5Au);
    EXPECT_EQ(guest_r32(car_timing(i) + kCtModel), 0x5A5A5A5Au);
  }
  // Record 3 is the first one past the count.
  EXPECT_EQ(guest_r32(car_timing(3) + kCtStat408), 0x5A5A5A5Au);
}

// A split position is the lap times the lap's node count plus the point's node: lap 2, point 1
// gives 2 * 333 + 30 = 696.
TEST_F(RaceTimingTest, SplitPointsRepeatEveryLapFromTheTrackTable) {
  race(4, 1, 2, 5, 333);
  reg_call(kRaceInitTiming);
  // The race has 5 laps, yet the positions are filled for 17, which is the whole table of 17 * 5 =
  // 85 points.
  for (uint32_t lap = 0; lap < 17; ++lap) {
    for (uint32_t k = 0; k < 5; ++k) {
      EXPECT_EQ(guest_r32(kSplitPositions + 4 * (5 * lap + k)), lap * 333 + 10 + 20 * k) << lap << " " << k;
    }
  }
}

TEST_F(RaceTimingTest, RacesAgainstOthersStartWithEmptyTablesAndSegmentTimesClearOnlyAtTheFirstSegment) {
  for (int32_t segment : {0, 1}) {
    SCOPED_TRACE(segment);
    race(1, segment, 1, 1, 200);
    // Nonzero values go in first, so a 0 read back proves that the race start wrote it.
    for (uint32_t j = 0; j < kSplitCount; ++j) {
      guest_w32(kSplitTimesA + 4 * j, 7);
      guest_w32(kSplitTimesB + 4 * j, 7);
    }
    for (uint32_t s = 0; s < 3; ++s) guest_w32(kSegmentRaceTimes + 4 * s, 1234);
    guest_w32(kSplitCounterA, 9);
    guest_w32(kSplitCounterB, 9);
    guest_w32(kSplitDifference, 5);
    guest_w32(kSplitCountdown, 5);
    reg_call(kRaceInitTiming);
    EXPECT_EQ(guest_r32(kSplitCounterA), 0u);
    EXPECT_EQ(guest_r32(kSplitCounterB), 0u);
    for (uint32_t j = 0; j < kSplitCount; ++j) {
      EXPECT_EQ(guest_r32(kSplitTimesA + 4 * j), 0u);
      EXPECT_EQ(split_b(j), 0u);
    }
    // The third segment's time is the one checked: a start at segment 1 must keep the times of the
    // segments, so 1234 stays.
    EXPECT_EQ(guest_r32(kSegmentRaceTimes + 8), segment == 0 ? 0u : 1234u);
    EXPECT_EQ(guest_r32(kSplitDifference), 0u);
    EXPECT_EQ(guest_r32(kSplitCountdown), 0u);
  }
}

// Segment 2 skips the 2 * 5 = 10 marks of the segments before it, so target 0 is mark 10, with the
// value 1010. From j = 74 on the index is held at the last mark, 84, and the value 1084 repeats.
TEST_F(RaceTimingTest, TimeTrialTargetsAreTheOtherRecordsSplitMarksShiftedBySegment) {
  for (uint32_t local : {0u, 1u}) {
    SCOPED_TRACE(local);
    race(2, 2, 0, 1, 300);
    guest_w32(kLocalPlayerIndex, local);
    const uint32_t other = local == 0 ? 1 : 0;
    for (uint32_t m = 0; m < kSplitCount; ++m) set_timing(other, kCtSplitMarks + 4 * m, static_cast<int32_t>(1000 + m));
    reg_call(kRaceInitTiming);
    // The second counter starts at the table's end, so the capture routine finds no point left to
    // record there and the targets survive the race.
    EXPECT_EQ(guest_r32(kSplitCounterB), 85u);
    for (uint32_t j = 0; j < kSplitCount; ++j) EXPECT_EQ(split_b(j), 1000 + std::min(j + 10, 84u)) << j;
  }
}

TEST_F(RaceTimingTest, OpenRoadTargetsWithoutAnEarlierRunComeFromTheSegmentRecord) {
  struct Case {
    uint32_t finish_node;
    uint32_t split4_node;
    uint32_t split4_after;
  };
  // The last split point moves onto the finish when it lies within 38 nodes of it.
  const Case cases[] = {{400, 380, 400}, {400, 362, 362}, {400, 363, 400}, {400, 437, 400}, {400, 438, 438}};
  // The move needs a distance below 38 on either side: 363 and 437 are 37 nodes away and become
  // 400, while 362 and 438 are exactly 38 away and stay.
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.finish_node << " " << k.split4_node);
    race(1, 2, 0, 1, k.finish_node);
    // Row 1 * 3 + 2 = 5, and byte 16 is its fifth point. This must follow race(), which has just
    // written 90 there.
    guest_w32(kSplitNodeTable + 20 * (1 * 3 + 2) + 16, k.split4_node);
    const int32_t record_time = 7321;
    guest_w32(track_record(1) + kTrEntriesA + kRecordEntryBytes * 2 + kReTime, record_time);
    const int32_t fractions[] = {0x3000, 0x6000, 0x9C40, 0xC000, 0xF123};
    for (uint32_t f = 0; f < 5; ++f) {
      guest_w32(kSplitFractionTable + kSplitFractionBytes * 1 + 20 * 2 + 4 * f, static_cast<uint32_t>(fractions[f]));
    }
    reg_call(kRaceInitTiming);
    // Five targets are the record time scaled by the segment's fractions, the sixth is the whole
    // record, 7321 + 300 = 7621, and the entry after it stays 0.
    for (uint32_t f = 0; f < 5; ++f) {
      EXPECT_EQ(static_cast<int32_t>(split_b(f)), rounded_product(record_time, fractions[f]) + 300) << f;
    }
    EXPECT_EQ(static_cast<int32_t>(split_b(5)), record_time + 300);
    EXPECT_EQ(split_b(6), 0u);
    EXPECT_EQ(guest_r32(kSplitPositions + 16), k.split4_after);
  }
}

// The first lap has its own time and fractions; the remaining laps share the rest of the record
// evenly. The lap counts cover a single lap, a normal race, the last count that leaves room for
// the finish entry, and a full table.
TEST_F(RaceTimingTest, CircuitTargetsSpreadTheRecordOverTheLaps) {
  for (int32_t laps : {1, 3, 16, 17}) {
    SCOPED_TRACE(laps);
    race(5, 0, 0, laps, 500);
    guest_w32(rc(kRcSegmentChoice), 1);
    const int32_t record = 3 * 60 * 60 + 17;
    const int32_t first = 4000;
    guest_w32(track_record(5) + kTrTopTen + kTrTopTenBytes * 1 + kReTime, record);
    const uint32_t fractions = kSplitFractionTable + kSplitFractionBytes * 5;
    const int32_t early[] = {0x2000, 0x5555, 0x8000, 0xAAAA, 0xE000};
    const int32_t later[] = {0x3333, 0x6666, 0x9999, 0xCCCC, 0xF000};
    for (uint32_t f = 0; f < 5; ++f) {
      guest_w32(fractions + 4 * f, static_cast<uint32_t>(early[f]));
      guest_w32(fractions + 20 + 4 * f, static_cast<uint32_t>(later[f]));
    }
    guest_w32(fractions + 40, first);
    // What lies just past the table stays.
    guest_w32(kSplitTimesB + 4 * kSplitCount, 0xFEEDu);
    reg_call(kRaceInitTiming);
    std::vector<int32_t> want(kSplitCount, 0);
    const int32_t n = 5 * laps;
    for (int32_t k = 0; k < 5; ++k) want[k] = rounded_product(first, early[k]) + 300;
    for (int32_t k = 5; k < n && k < 85; ++k) {
      // With 3 laps the period is (10817 - 4000) / 2 = 3408, the half being dropped. Point 11 then
      // lies in the second of the later laps: one whole period, plus the part given by later[1],
      // plus 4000 and 300. With 1 lap the loop does not run, so there is no division by zero.
      const int32_t period = (record - first) / (laps - 1);
      want[k] = rounded_product(period, later[k % 5]) + (k - 5) / 5 * period + first + 300;
    }
    // The finish entry follows the last point: index 80 for 16 laps. With 17 laps n is 85, the
    // table is full and the entry is left out.
    if (n < 85) want[n] = record + 300;
    for (uint32_t j = 0; j < kSplitCount; ++j) EXPECT_EQ(static_cast<int32_t>(split_b(j)), want[j]) << j;
    EXPECT_EQ(guest_r32(kSplitTimesB + 4 * kSplitCount), 0xFEEDu);
  }
}

TEST_F(RaceTimingTest, EachSideRecordsAtMostOneSplitPointPerStep) {
  race(3, 0, 1, 2, 100);
  reg_call(kRaceInitTiming);  // split points at 10, 30, 50, 70, 90, 110, ...
  struct Step {
    int32_t a, b;
    uint32_t clock;
    uint32_t counter_a, counter_b;
  };
  const Step steps[] = {
      {5, 0, 100, 0, 0},     // before the first point
      {10, 0, 102, 0, 0},    // on it: not past it
      {11, 31, 104, 1, 1},   // past the first; the other car past two, one taken
      {60, 31, 106, 2, 2},   // the second car's second point now
      {60, 31, 108, 3, 2},   // the local car's third point a step late
      {60, 31, 110, 3, 2},
  };
  // The counters carry over from row to row, so the order of the rows matters. In the last row
  // node 60 is still short of the next point, 70, and nothing is taken.
  for (const Step& s : steps) {
    guest_w32(kRaceClock, s.clock);
    reg_call(kRaceCaptureSplits, static_cast<uint32_t>(s.a), static_cast<uint32_t>(s.b));
    EXPECT_EQ(guest_r32(kSplitCounterA), s.counter_a) << s.clock;
    EXPECT_EQ(guest_r32(kSplitCounterB), s.counter_b) << s.clock;
  }
  EXPECT_EQ(guest_r32(kSplitTimesA), 104u);
  EXPECT_EQ(guest_r32(kSplitTimesA + 4), 106u);
  EXPECT_EQ(guest_r32(kSplitTimesA + 8), 108u);
  EXPECT_EQ(split_b(0), 104u);
  EXPECT_EQ(split_b(1), 106u);
}

// Both positions lie past any split point, so just the counters, both at the table's end, keep the
// capture from writing. The clock value 999 would show in a word that was wrongly written.
TEST_F(RaceTimingTest, TimeTrialTargetsAreNeverOverwrittenAndCountersStopAtTheTableEnd) {
  race(3, 0, 0, 2, 100);
  reg_call(kRaceInitTiming);
  const uint32_t target = split_b(0);
  guest_w32(kSplitCounterA, kSplitCount);
  const uint32_t after_a = guest_r32(kSplitTimesA + 4 * kSplitCount);
  guest_w32(kRaceClock, 999);
  reg_call(kRaceCaptureSplits, 0x7FFFFFFF, 0x7FFFFFFF);
  EXPECT_EQ(guest_r32(kSplitCounterA), kSplitCount);
  EXPECT_EQ(guest_r32(kSplitCounterB), kSplitCount);
  EXPECT_EQ(guest_r32(kSplitTimesA + 4 * kSplitCount), after_a);
  EXPECT_EQ(split_b(0), target);
}

// The difference is the second table's time minus the first's, at the last split both sides have
// passed. A changed value leaves the countdown at 89 after the same call, and an unchanged one
// lets it fall by one.
TEST_F(RaceTimingTest, DifferenceChangesOnlyWhenBothHavePassedAndRestartsTheCountdownOnAChange) {
  race(3, 0, 1, 2, 100);
  reg_call(kRaceInitTiming);
  struct Step {
    uint32_t counter_a, counter_b;
    uint32_t a_time, b_time;  // the times each side took at its last split point
    int32_t difference;
    int32_t countdown;
  };
  const Step steps[] = {
      {1, 0, 100, 0, 0, 0},      // the other car has passed none
      {1, 1, 100, 130, 30, 89},  // a difference: shown
      {1, 1, 100, 130, 30, 88},  // the same: counts down
      {2, 1, 500, 130, 30, 87},  // the smaller counter decides: still split 1
      {2, 2, 500, 530, 30, 86},  // equal difference at the next split: no restart
      {3, 3, 900, 890, -10, 89},
  };
  for (const Step& s : steps) {
    guest_w32(kSplitCounterA, s.counter_a);
    guest_w32(kSplitCounterB, s.counter_b);
    // Times from earlier rows stay in the tables. In the fourth row the first side's new 500 goes
    // to entry 1, while the comparison still uses entry 0: 130 - 100 = 30.
    if (s.counter_a > 0) guest_w32(kSplitTimesA + 4 * (s.counter_a - 1), s.a_time);
    if (s.counter_b > 0) guest_w32(kSplitTimesB + 4 * (s.counter_b - 1), s.b_time);
    reg_call(kRaceUpdateSplitDifference);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kSplitDifference)), s.difference);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kSplitCountdown)), s.countdown);
  }
  // The countdown stops at 0.
  guest_w32(kSplitCountdown, 1);
  // The first call takes the countdown from 1 to 0, and the second must not take it below.
  reg_call(kRaceUpdateSplitDifference);
  reg_call(kRaceUpdateSplitDifference);
  EXPECT_EQ(guest_r32(kSplitCountdown), 0u);
}

TEST_F(RaceTimingTest, TheEmptyRoutineOnlyReturns) {
  guest_w32(kSplitCountdown, 3);
  // The argument comes back as the result, so the routine leaves that register alone as well as
  // the countdown.
  EXPECT_EQ(reg_call(kRaceNoopStub, 0x1234), 0x1234u);
  EXPECT_EQ(guest_r32(kSplitCountdown), 3u);
}

}  // namespace
