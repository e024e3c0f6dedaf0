// Results and series: estimated times of unfinished cars from the values kept at the race's end,
// the result order, the kept split times, the result records, standings and rival, lap times,
// series points and the leader, and the start of a new event.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_mem.h"
#include "game/race/race_cars.h"
#include "tests/game/race/race_results_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

// Drives the results routines on guest memory and compares the records they leave with values
// worked out in the test. The usual path stages car records and timing records, lets
// race_results_keep_car_values copy what is needed from the cars, then runs kRaceFinaliseResults
// and reads times, order and marks back. The set-up gives four racing cars, one timed player,
// three laps of 250 nodes and a result order of 0 to 8, and a test overwrites what it needs
// different. Replay mode is on, so finalising leaves the result records alone until a test turns
// it off.
class RaceResultsTest : public RaceResultsFixture {
 protected:
  void SetUp() override {
    RaceResultsFixture::SetUp();
    guest_w32(rc(kRcRacingCars), 4);
    guest_w32(rc(kRcPlayers), 1);
    guest_w32(rstate(kRsTimingRecords), 4);
    guest_w32(rstate(kRsTimedPlayers), 1);
    guest_w32(rstate(kRsLapTotal), 3);
    guest_w32(rstate(kRsLapNodes), 250);
    for (uint32_t k = 0; k < 9; ++k) guest_w32(rstate(kRsResultOrder) + 4 * k, k);
    guest_w16(rs(kRsReplayMode), 1);  // results records left alone unless a test asks
  }
  // Writes the three car fields the results read after a race. Lap and node give the progress P =
  // (laps - 1) x lap nodes + node + 1, the divisor of an unfinished car's estimate.
  void end_car(uint32_t i, uint32_t model, uint32_t laps, uint32_t node) {
    guest_w32(car(i) + car::kCarModel, model);
    guest_w32(car(i) + car::kLap, laps);
    guest_w32(car(i) + car::kNode, node);
  }
  std::vector<uint32_t> result_order(uint32_t n) {
    std::vector<uint32_t> v;
    for (uint32_t k = 0; k < n; ++k) v.push_back(guest_r32(rstate(kRsResultOrder) + 4 * k));
    return v;
  }
  // Reads up to the first zero byte, so a full eight-letter name compares equal only when a zero
  // byte follows it in the record.
  static std::string text(uint32_t a) { return reinterpret_cast<const char*>(guest_ptr(a)); }
};

// An estimate is (laps x lap nodes x clock - 300) / P in integers. Here that is 4499700 / 351 =
// 12819 for car 1, -4499700 for P = -1, and a time left at 0 for P = 0, where there is nothing to
// divide by.
TEST_F(RaceResultsTest, UnfinishedCarsGetAnEstimateFromTheValuesKeptBeforeTheRelease) {
  guest_w32(kRaceClock, 6000);
  end_car(0, 11, 3, 10);
  end_car(1, 12, 2, 100);   // unfinished: P = 1 x 250 + 101
  end_car(2, 13, 0, 248);   // on lap 0 at the node before the last: P = -250 + 249 = -1
  end_car(3, 14, 0, 249);   // no progress at all: P = 0
  // A time of zero marks a car as unfinished. Car 0 has a time, so its 5000 must come through
  // unchanged.
  set_timing(0, kCtRaceTime, 5000);
  set_timing(1, kCtRaceTime, 0);
  set_timing(2, kCtRaceTime, 0);
  set_timing(3, kCtRaceTime, 0);
  // This has to come before the records are overwritten: the models expected below can then only
  // come from the kept copy.
  race_results_keep_car_values();
  // The records are released and their memory used again.
  for (uint32_t i = 0; i < 4; ++i) std::memset(guest_ptr(car(i)), 0xEE, 0x800);
  reg_call(kRaceFinaliseResults);
  const int32_t whole = 3 * 250 * 6000 - 300;
  EXPECT_EQ(timing(0, kCtRaceTime), 5000);
  EXPECT_EQ(timing(1, kCtRaceTime), whole / 351);
  EXPECT_EQ(timing(2, kCtRaceTime), -whole);
  EXPECT_EQ(timing(3, kCtRaceTime), 0);
  // In integers 250 x 48 / 10 = 1200. It is expected in all four records, also in record 0, whose
  // time was already set.
  const int32_t distance = 250 * 48 / 10;
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(timing(i, kCtModel), static_cast<int32_t>(11 + i)) << i;
    EXPECT_EQ(timing(i, kCtDistance), distance) << i;
  }
}

TEST_F(RaceResultsTest, TheEstimateTakesTheProductIn32BitsAndTheFinishedKeepTheirDistance) {
  guest_w32(rstate(kRsLapTotal), 50);
  guest_w32(rstate(kRsLapNodes), 4000);
  // The product is 6000000000, which wraps to 1705032704 in 32 bits. Less 300 and divided by P =
  // 4001, it gives 426151.
  guest_w32(kRaceClock, 30000);  // 50 x 4000 x 30000 passes 2^32
  end_car(1, 5, 2, 0);
  set_timing(1, kCtRaceTime, 0);
  // Record 2 enters with both a time and a distance, and neither may be replaced by an estimate.
  set_timing(2, kCtRaceTime, 777);
  set_timing(2, kCtDistance, 4);
  race_results_keep_car_values();
  reg_call(kRaceFinaliseResults);
  // Unsigned arithmetic makes the wrap well defined here. The wrapped value is below 2^31, so the
  // cast keeps it positive for the signed division.
  const auto whole = static_cast<int32_t>(50u * 4000u * 30000u - 300u);
  EXPECT_EQ(timing(1, kCtRaceTime), whole / 4001);
  EXPECT_EQ(timing(2, kCtRaceTime), 777);
  EXPECT_EQ(timing(2, kCtDistance), 4);
}

// Nothing is kept beforehand, so finalising has to read the car records through the car table. The
// changed model in the second call shows that the first call's values are not used again.
TEST_F(RaceResultsTest, WithoutAReleaseTheValuesAreTakenFromTheStandingCars) {
  end_car(2, 42, 1, 0);
  set_timing(2, kCtRaceTime, 900);
  reg_call(kRaceFinaliseResults);
  EXPECT_EQ(timing(2, kCtModel), 42);
  // The kept values serve one call: the next race's are taken anew.
  end_car(2, 43, 1, 0);
  reg_call(kRaceFinaliseResults);
  EXPECT_EQ(timing(2, kCtModel), 43);
}

TEST_F(RaceResultsTest, ResultOrderPutsPositiveTimesFirstFastestFirstAndKeepsTiesAndTheRestInOrder) {
  struct Case {
    std::vector<uint32_t> order;
    std::vector<int32_t> times;  // by record
    std::vector<uint32_t> want;
  };
  // In the first case the positive times sort as 100, 200, 200, 300, 999999, giving records 5, 1,
  // 2, 0, 4, and record 3 with -999 goes last. The second case starts from the reverse order, so
  // the tied records come out as 2, 1. In the third, one positive time moves to the front and the
  // other five keep their order.
  const Case cases[] = {
      {{0, 1, 2, 3, 4, 5}, {300, 200, 200, -999, 999999, 100}, {5, 1, 2, 0, 4, 3}},
      {{5, 4, 3, 2, 1, 0}, {300, 200, 200, -999, 999999, 100}, {5, 2, 1, 0, 4, 3}},
      {{3, 1, 0, 2, 5, 4}, {-999, -999, 50, -999, -999, -999}, {2, 3, 1, 0, 5, 4}},
  };
  guest_w32(rstate(kRsTimingRecords), 6);
  guest_w32(rstate(kRsTimedPlayers), 6);  // no estimates
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < 6; ++i) {
      guest_w32(rstate(kRsResultOrder) + 4 * i, k.order[i]);
      set_timing(i, kCtRaceTime, k.times[i]);
    }
    race_results_keep_car_values();
    reg_call(kRaceFinaliseResults);
    // An independent ordering: the positive times sorted with ties in place, then the others.
    std::vector<uint32_t> positive, rest;
    // The conditional yields one of the two vectors itself, not a copy, so a single push_back
    // splits the entries while keeping their order.
    for (uint32_t e : k.order) (k.times[e] > 0 ? positive : rest).push_back(e);
    // The sort must be stable: std::sort could swap the two times of 200, and the tie rule would
    // no longer be tested.
    std::stable_sort(positive.begin(), positive.end(), [&](uint32_t a, uint32_t b) { return k.times[a] < k.times[b]; });
    positive.insert(positive.end(), rest.begin(), rest.end());
    // The hand-written order is first checked against the independent one, so a mistake in the
    // table shows up apart from a mistake in the routine.
    EXPECT_EQ(positive, k.want);
    EXPECT_EQ(result_order(6), k.want);
  }
}

TEST_F(RaceResultsTest, TheLocalPlayersTimesAreKeptForTheNextRun) {
  struct Case {
    uint32_t segment;
    bool segment_time_written;
  };
  // Segments 1 and 2 fall inside the table of three race times. Segment 5 does not, and must not
  // write past its end.
  for (const Case& k : {Case{1, true}, Case{2, true}, Case{5, false}}) {
    SCOPED_TRACE(k.segment);
    guest_w32(kLocalPlayerIndex, 1);
    guest_w32(rc(kRcSegment), k.segment);
    guest_w32(rstate(kRsTimedPlayers), 2);
    set_timing(1, kCtRaceTime, 4321);
    for (uint32_t s = 0; s < 3; ++s) guest_w32(kSegmentRaceTimes + 4 * s, 1);
    // The word after the three entries is remembered, so that a write beyond the table is noticed
    // for each segment.
    const uint32_t after_segments = guest_r32(kSegmentRaceTimes + 12);
    for (uint32_t j = 0; j < kSplitCount; ++j) guest_w32(kSplitTimesA + 4 * j, 2000 + j);
    race_results_keep_car_values();
    reg_call(kRaceFinaliseResults);
    if (k.segment_time_written) {
      EXPECT_EQ(guest_r32(kSegmentRaceTimes + 4 * k.segment), 4321u);
    }
    EXPECT_EQ(guest_r32(kSegmentRaceTimes + 12), after_segments);
    for (uint32_t m = 0; m < kSplitCount; ++m) {
      // Mark m holds the last table entry j with min(5 segment + j, 84) = m.
      uint32_t want = guest_r32(car_timing(1) + kCtSplitMarks + 4 * m);
      for (uint32_t j = 0; j < kSplitCount; ++j) {
        // For segment 1, entry 0 goes to mark 5 and entry 79 to mark 84. Later entries are clamped
        // to 84 as well, and the last one written stays.
        if (std::min(5 * k.segment + j, 84u) == m) want = 2000 + j;
      }
      EXPECT_EQ(guest_r32(car_timing(1) + kCtSplitMarks + 4 * m), want) << m;
    }
    EXPECT_EQ(guest_r32(car_timing(1) + kCtSplitMarks + 4 * 84), 2084u);
  }
}

TEST_F(RaceResultsTest, LinkPlayersOutOfTheRaceAreExcludedAndTheRecordsBuiltOnlyOutsideReplays) {
  // Racer 2 is flagged out and must become excluded with 1. Racer 1 is not flagged, and its
  // earlier exclusion value of 4 must survive.
  guest_w16(kLinkOutFlags + 2 * 2, 1);
  guest_w16(kEventSave + kEsExclusions + 2 * 1, 4);
  guest_w16(kLinkOutFlags + 2 * 6, 1);  // beyond the racing cars: left alone
  race_results_keep_car_values();
  // A marker that building the records would overwrite. It stays through the first call, made in
  // replay mode, and is gone after the second.
  guest_w16(kRivalPlace, 0x5555);
  reg_call(kRaceFinaliseResults);
  EXPECT_EQ(guest_r16(kEventSave + kEsExclusions + 2 * 1), 4u);
  EXPECT_EQ(guest_r16(kEventSave + kEsExclusions + 2 * 2), 1u);
  EXPECT_EQ(guest_r16(kEventSave + kEsExclusions + 2 * 6), 0u);
  EXPECT_EQ(guest_r16(kRivalPlace), 0x5555u);
  guest_w16(rs(kRsReplayMode), 0);
  race_results_keep_car_values();
  reg_call(kRaceFinaliseResults);
  EXPECT_NE(guest_r16(kRivalPlace), 0x5555u);
}

// Calls kRaceBuildResults directly, with outcome 1 standing for a finish and racer 0 as the local
// player. Timing records and the result order are therefore set by hand instead of coming from
// finalising.
class RaceBuildResultsTest : public RaceResultsTest {
 protected:
  void SetUp() override {
    RaceResultsTest::SetUp();
    guest_w32(rstate(kRsOutcome), 1);
    guest_w32(kLocalPlayerIndex, 0);
  }
};

TEST_F(RaceBuildResultsTest, AFinishAddsTimesToTheTotalsAndAnyOtherOutcomeClearsThem) {
  // Added to a total of 1000, these give 1500 for the first racer and 1000999 for the last. A time
  // of 0 or -999 sets the total to zero instead of leaving the 1000.
  const int32_t times[] = {500, 0, -999, 999999};
  for (uint32_t k = 0; k < 4; ++k) {
    set_timing(k, kCtRaceTime, times[k]);
    set_timing(k, kCtDriverValue, static_cast<int32_t>(10 * k));
    set_result(k, kRrEventTotal, 1000);
    set_result(k, kRrDriverBest, 15);
  }
  // Racer 5 is beyond the four racing cars: a finish leaves its total alone.
  set_result(5, kRrEventTotal, 1000);
  reg_call(kRaceBuildResults);
  const int32_t totals[] = {1500, 0, 0, 1000 + 999999};
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(result(k, kRrRaceTime), times[k]);
    EXPECT_EQ(result(k, kRrDriverValue), static_cast<int32_t>(10 * k));
    EXPECT_EQ(result(k, kRrEventTotal), totals[k]) << k;
    EXPECT_EQ(result(k, kRrDriverBest), std::max<int32_t>(15, 10 * k));
  }
  EXPECT_EQ(result(5, kRrEventTotal), 1000);

  // With another outcome the clearing covers eight racers, not just the racing cars, which is why
  // racer 7 is given a total first.
  guest_w32(rstate(kRsOutcome), 4);
  set_result(7, kRrEventTotal, 3);
  reg_call(kRaceBuildResults);
  for (uint32_t k = 0; k < 8; ++k) {
    for (uint32_t o : {kRrRaceTime, kRrDriverValue, kRrEventTotal, kRrDriverBest}) EXPECT_EQ(result(k, o), 0) << k;
  }
}

TEST_F(RaceBuildResultsTest, StandingsRivalAndPlacesFollowTheTotalsAndTheResultOrder) {
  struct Case {
    uint32_t local;
    std::vector<int32_t> totals;  // event totals after this race
    std::vector<uint32_t> order;
    uint32_t rival, rival_standing, local_standing, local_place, rival_place;
  };
  // The rival is the racer with the lowest total apart from the local one, a standing counts the
  // racers with a lower total, and a place is the index in the result order. In the first case
  // racers 1 and 2 tie on 200, so racer 1 is the rival at standing 0, and the local racer with 300
  // stands at 2.
  const Case cases[] = {
      {0, {300, 200, 200, 400}, {1, 2, 0, 3}, 1, 0, 2, 2, 0},  // a tie: the first in index order
      {2, {100, 300, 50, 100}, {2, 0, 3, 1}, 0, 1, 0, 0, 1},
      {1, {0, 0, 0, 0}, {3, 2, 1, 0}, 0, 0, 0, 2, 3},  // all equal: racer 0, standing 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "local " << k.local);
    guest_w32(kLocalPlayerIndex, k.local);
    for (uint32_t i = 0; i < 4; ++i) {
      // This race's time brings the total to the case's.
      const int32_t time = k.totals[i] == 0 ? 0 : 1;
      // The total is set one short and a time of 1 makes it up. A wanted total of 0 uses time 0,
      // which clears it.
      set_timing(i, kCtRaceTime, time);
      set_result(i, kRrEventTotal, k.totals[i] - time);
      guest_w32(rstate(kRsResultOrder) + 4 * i, k.order[i]);
      set_timing(i, kCtModel, static_cast<int32_t>(0x10004 + i));  // the model is read as a halfword
    }
    map_entry->calls.clear();
    reg_call(kRaceBuildResults);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(result(i, kRrEventTotal), k.totals[i]);
    EXPECT_EQ(guest_r16(kRival), k.rival);
    EXPECT_EQ(guest_r16(kRivalStanding), k.rival_standing);
    EXPECT_EQ(guest_r16(kLocalStanding), k.local_standing);
    EXPECT_EQ(guest_r16(kLocalPlace), k.local_place);
    EXPECT_EQ(guest_r16(kRivalPlace), k.rival_place);
    for (uint32_t q = 0; q < 4; ++q) EXPECT_EQ(guest_r16(kResultOrder + 2 * q), k.order[q]);
    ASSERT_EQ(map_entry->calls.size(), 1u);
    // The rival's model, cut to 16 bits, is 4 + rival, and the fixture's table maps model m to
    // 0x700 + m. Rival 1 thus gives model 5 and entry 0x705.
    EXPECT_EQ(map_entry->calls[0].regs.eax, 4 + k.rival);
    EXPECT_EQ(guest_r16(kRivalCarEntry), 0x704 + k.rival);
  }
}

TEST_F(RaceBuildResultsTest, CircuitLapTimesComeFromTheLapMarksWithLapsUnderASecondAsZero) {
  struct Case {
    int16_t track;
    int16_t laps;
    uint32_t outcome;
    std::vector<int32_t> want;  // the 20 lap times, or empty when they stay as they were
  };
  std::vector<int32_t> four(20, 0);
  four[0] = 1000, four[1] = 0, four[2] = 1041, four[3] = 900;
  std::vector<int32_t> many(20, 0);
  // Seventeen marks bound 16 laps, so with 20 laps asked for, entries 16 to 19 are still zero.
  for (int32_t b = 0; b < 16; ++b) many[b] = b == 0 ? 1000 : b == 1 ? 0 : b == 2 ? 1041 : b == 3 ? 900 : 100;
  const Case cases[] = {
      {4, 4, 1, four},
      {4, 20, 1, many},                       // the lap marks hold 16 laps
      {4, 4, 16, std::vector<int32_t>(20, 0)},  // no lap times for this outcome
      {2, 4, 1, {}},                          // an open road: none taken
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.track << " " << k.laps << " " << k.outcome);
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(k.track));
    guest_w16(rs(kRsLaps), static_cast<uint16_t>(k.laps));
    guest_w32(rstate(kRsOutcome), k.outcome);
    // Neighbouring marks differ by 1000, 59, 1041 and 900. The 59 is stored as zero, while the
    // later laps of 100 are kept.
    const int32_t marks[] = {0, 1000, 1059, 2100, 3000};
    for (uint32_t l = 0; l < 17; ++l) {
      set_timing(0, kCtLapMarks + 4 * l, l < 5 ? marks[l] : 3000 + 100 * static_cast<int32_t>(l - 4));
    }
    // The filler 77 tells a lap time that was written as zero from one that was never touched.
    for (uint32_t b = 0; b < 20; ++b) set_result(0, kRrLapTimes + 4 * b, 77);
    reg_call(kRaceBuildResults);
    for (uint32_t b = 0; b < 20; ++b) {
      EXPECT_EQ(result(0, kRrLapTimes + 4 * b), k.want.empty() ? 77 : k.want[b]) << b;
    }
  }
}

TEST_F(RaceBuildResultsTest, TheLocalPlayersStatisticsGoToItsRecordInTheirOrder) {
  guest_w32(kLocalPlayerIndex, 2);
  const uint32_t from[] = {kCtPoliceStops, kCtPoliceCount, kCtDistance, kCtStat408, kCtStat412,
                           kCtStat420,     kCtStat416,     kCtStat424,  kCtStat428};
  // The order differs from the source in two places: 420 lands before 416, and 428 before 424.
  // Distinct values of 100 to 108 make a swapped pair visible.
  const uint32_t to[] = {kRrPoliceStops, kRrPoliceCount, kRrDistance, kRrStats,     kRrStats + 4,
                         kRrStats + 8,   kRrStats + 12,  kRrStats + 20, kRrStats + 16};
  for (uint32_t f = 0; f < 9; ++f) set_timing(2, from[f], static_cast<int32_t>(100 + f));
  reg_call(kRaceBuildResults);
  for (uint32_t f = 0; f < 9; ++f) EXPECT_EQ(result(2, to[f]), static_cast<int32_t>(100 + f)) << f;
  EXPECT_EQ(result(1, kRrPoliceStops), 0);
}

TEST_F(RaceResultsTest, SeriesPointsGoByEventTotalAndExcludedRacersScoreNothing) {
  // The lowest total takes place 0, and a total of 0 counts as lowest. Racer 7 is excluded but
  // still holds place 2, so racer 1 stays at place 3 and wins 10 - 3 = 7 points, making 8 with its
  // earlier 1.
  const int32_t totals[] = {500, 300, 300, 0, 700, 100, 900, 200};
  for (uint32_t k = 0; k < 8; ++k) {
    set_result(k, kRrEventTotal, totals[k]);
    // The filled upper half shows that points are taken from the low 16 bits of the table word.
    guest_w32(kSeriesPointsTable + 4 * k, 0xABCD0000u | (10 - k));
    guest_w16(kEventSave + kEsSeriesPoints + 2 * k, static_cast<uint16_t>(k));
  }
  guest_w16(kEventSave + kEsExclusions + 2 * 7, 1);
  // An excluded racer's old value must be replaced by zero, not left standing.
  set_timing(7, kCtSeriesPoints, 55);
  reg_call(kRaceAwardSeriesPoints);
  // Places by total, equal totals in racer order: 3, 5, 7, 1, 2, 0, 4, 6.
  const uint32_t place_of[] = {5, 3, 4, 0, 6, 1, 7, 2};
  for (uint32_t k = 0; k < 8; ++k) {
    const int32_t won = k == 7 ? 0 : static_cast<int32_t>(10 - place_of[k]);
    EXPECT_EQ(word16(car_timing(k) + kCtSeriesPoints), won) << k;
    EXPECT_EQ(word16(kEventSave + kEsSeriesPoints + 2 * k), static_cast<int32_t>(k) + won) << k;
  }
}

TEST_F(RaceResultsTest, TheLeaderHasNoRacerWithMorePointsAndTiesLead) {
  // Racers 1, 3 and 6 share 30 and all lead. The -4 needs a signed comparison: read as unsigned it
  // would be 65532, and nobody with 30 would lead.
  const int16_t points[] = {12, 30, -4, 30, 0, 29, 30, 1};
  for (uint32_t k = 0; k < 8; ++k) guest_w16(kEventSave + kEsSeriesPoints + 2 * k, static_cast<uint16_t>(points[k]));
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(reg_call(kRaceIsSeriesLeader, k), points[k] == 30 ? 1u : 0u) << k;
  // An index past the eight racers answers 0.
  EXPECT_EQ(reg_call(kRaceIsSeriesLeader, 8), 0u);
}

TEST_F(RaceResultsTest, ANewEventClearsTheRecordsAndPointsAndNamesTheRacers) {
  const char* names[] = {"ANNA", "BERT", "CARLA", "DIRK", "EMIL", "FRIEDA", "GUSTAV12"};
  for (uint32_t k = 1; k <= 7; ++k) {
    std::memset(guest_ptr(kDriverNames + 8 * (k - 1)), 0, 8);
    // Entry k - 1 names racer k, and short names are padded with zeros. GUSTAV12 fills its eight
    // bytes with no terminator, so the copy has to stop by length.
    std::memcpy(guest_ptr(kDriverNames + 8 * (k - 1)), names[k - 1], std::min<size_t>(strlen(names[k - 1]), 8));
  }
  std::strcpy(reinterpret_cast<char*>(guest_ptr(kPlayerName)), "PLAYERNAMETOOLONG");
  for (uint32_t i = 0; i < kControlSettingsBytes; ++i) guest_w8(kControlSettings + i, 0x30 + i);
  for (uint32_t k = 0; k < 8; ++k) {
    // Non-zero filler in the whole record, so that a field the reset leaves out shows up.
    std::memset(guest_ptr(race_result(k)), 0x11, kRaceResultBytes);
    guest_w16(kEventSave + kEsSeriesPoints + 2 * k, 9);
    guest_w16(kEventSave + kEsExclusions + 2 * k, 1);
  }
  for (uint32_t k = 0; k < 9; ++k) {
    guest_w16(kEventSave + kEsEventTableA + 2 * k, 3);
    guest_w16(kEventSave + kEsEventTableB + 2 * k, 3);
  }
  guest_w16(kEventWord, 1);
  guest_w16(rs(kRsSegment), 2);
  reg_call(kRaceResetSeries);
  for (uint32_t i = 0; i < kControlSettingsBytes; ++i) EXPECT_EQ(guest_r8(kEventSave + kEsControlSettingsCopy + i), 0x30 + i);
  EXPECT_EQ(text(race_result(0)), "PLAYERNA");
  for (uint32_t k = 1; k <= 7; ++k) EXPECT_EQ(text(race_result(k)), std::string(names[k - 1]).substr(0, 8));
  for (uint32_t k = 0; k < 8; ++k) {
    // Everything after the name: lap times, race values, totals and statistics.
    for (uint32_t o = kRrLapTimes; o < kRaceResultBytes; o += 4) EXPECT_EQ(result(k, o), 0) << k << " +" << o;
    EXPECT_EQ(guest_r16(kEventSave + kEsSeriesPoints + 2 * k), 0u);
    EXPECT_EQ(guest_r16(kEventSave + kEsExclusions + 2 * k), 0u);
  }
  for (uint32_t k = 0; k < 9; ++k) {
    EXPECT_EQ(guest_r16(kEventSave + kEsEventTableA + 2 * k), 0u);
    EXPECT_EQ(guest_r16(kEventSave + kEsEventTableB + 2 * k), 0u);
  }
  EXPECT_EQ(guest_r16(kEventWord), 0u);
  EXPECT_EQ(guest_r16(rs(kRsSegment)), 0u);
}

TEST_F(RaceResultsTest, RacerNamesAreFilledAfterTheLastHumanRacer) {
  for (uint32_t k = 1; k <= 7; ++k) {
    std::memset(guest_ptr(kDriverNames + 8 * (k - 1)), 0, 8);
    guest_w8(kDriverNames + 8 * (k - 1), 'A' + k);
  }
  struct Case {
    uint32_t n;
    uint32_t first_filled;  // 8: none
  };
  // The argument is the last human racer, and filling starts one after it: for 3, racers 4 to 7
  // get names. With 7 or 9 nothing is left to fill, and 0xFFFFFFFF must not wrap round to racer 0.
  for (const Case& k : {Case{0, 1}, Case{3, 4}, Case{6, 7}, Case{7, 8}, Case{0xFFFFFFFF, 8}, Case{9, 8}}) {
    for (uint32_t r = 0; r < 8; ++r) std::strcpy(reinterpret_cast<char*>(guest_ptr(race_result(r))), "HUMAN");
    reg_call(kRaceFillRacerNames, k.n);
    for (uint32_t r = 0; r < 8; ++r) {
      EXPECT_EQ(text(race_result(r)), r >= k.first_filled ? std::string(1, static_cast<char>('A' + r)) : "HUMAN")
          << k.n << " racer " << r;
    }
  }
}

}  // namespace

namespace {

// The race's own car release keeps the values the results read after it.
TEST_F(RaceResultsTest, TheCarReleaseKeepsTheValuesTheResultsReadAfterIt) {
  install_routines(race_cars_routines, race_cars_routine_count);
  contract_fake(kMemFreeContract);  // the stand-in blocks are no heap's: nothing to free
  // (Beyond its contract: the cars' objects are released without their models' counts.)
  contract_fake(kObj3dDestroyContract);
  guest_w32(kCarsInRace, 4);
  guest_w32(kPlayerCount, 1);
  guest_w32(kRaceClock, 6000);
  for (uint32_t i = 0; i < 4; ++i) {
    // All on lap 2 at nodes 0, 30, 60 and 90, so the divisors of cars 1 to 3 are 281, 311 and 341.
    // Car 1 gets 4499700 / 281 = 16013.
    end_car(i, 20 + i, 2, 30 * i);
    set_timing(i, kCtRaceTime, i == 0 ? 4000 : 0);
  }
  // The release takes the place of the direct keep call in the other tests. Once the records are
  // overwritten, right models and estimates prove that it saved the values in time.
  reg_call(kRaceReleaseCars);
  for (uint32_t i = 0; i < 4; ++i) std::memset(guest_ptr(car(i)), 0xEE, 0x800);
  reg_call(kRaceFinaliseResults);
  const int32_t whole = 3 * 250 * 6000 - 300;
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(timing(i, kCtModel), static_cast<int32_t>(20 + i)) << i;
    if (i > 0) {
      EXPECT_EQ(timing(i, kCtRaceTime), whole / (250 + static_cast<int32_t>(30 * i) + 1)) << i;
    }
  }
}

}  // namespace
