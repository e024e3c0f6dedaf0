// The series standings page: points mode in the order of the series points (stable, signed), the
// race points or the no-points text; times mode in the order the sort gives, with its caption and
// picture; the shape file by mode and series state.
#include <gtest/gtest.h>

#include "tests/game/screens/results/results_pages_fixture.h"

namespace {

// Gives the eight result records names, totals and times that grow with the slot number, so a
// drawn value shows which slot it was read from.
class RpStandingsTest : public RpPageTest {
 protected:
  void SetUp() override {
    RpPageTest::SetUp();
    // Slots 1, 2 and 6 tie at 9, which shows whether the ordering is stable. Slot 3 holds -2,
    // which read as unsigned would be 65534 and lead the table.
    const int16_t points[8] = {5, 9, 9, -2, 0, 12, 9, 3};
    for (uint32_t k = 0; k < 8; ++k) {
      const uint32_t r = race_result(k);
      rp_put(r + kRrName, "R" + std::to_string(k));
      guest_w32(r + kRrEventTotal, 10000 + 100 * k);
      guest_w32(r + kRrRaceTime, 2000 + 10 * k);
      guest_w16(kSeriesPoints + 2 * k, static_cast<uint16_t>(points[k]));
      guest_w16(kCarTimingRecords + kCarTimingBytes * k + kCtSeriesPoints, static_cast<uint16_t>(k + 1));
    }
    guest_w16(kRaceEndCopy, 1);
    contract_answer(*sort, kSortRaceResultsContract, [](GuestCpuState&) {
      // Slot 6 is left out because 9 takes a place in the list.
      const uint32_t order[8] = {3, 1, 9, 0, 2, 5, 4, 7};  // 9: a slot no result record has
      for (uint32_t p = 0; p < 8; ++p) guest_w32(kRecordsResultOrder + 4 * p, order[p]);
    });
  }
  // Keeps the drawing order, so comparing a row also checks which of its columns is drawn first.
  std::vector<RpText> row(int32_t y) const {
    std::vector<RpText> v;
    for (const RpText& t : texts)
      if (t.y == y) v.push_back(t);
    return v;
  }
};

TEST_F(RpStandingsTest, PointsModeOrdersBySeriesPoints) {
  run_page(kScrSeriesStandings, 0);
  // 12 points put slot 5 first. The three nines follow in slot order 1, 2, 6, then come 5, 3, 0
  // and -2.
  const uint32_t order[8] = {5, 1, 2, 6, 0, 7, 4, 3};
  const int16_t points[8] = {5, 9, 9, -2, 0, 12, 9, 3};
  for (uint32_t p = 0; p < 8; ++p) {
    const int32_t y = 166 + 29 * static_cast<int32_t>(p);
    const uint32_t k = order[p];
    EXPECT_EQ(row(y), (std::vector<RpText>{{std::to_string(points[k]), 495, y, 'G'},
                                           {std::to_string(k + 1), 318, y, 'G'},
                                           {"R" + std::to_string(k), 123, y, 'W'}}))
        << "place " << p;
  }
  // Eight rows of three texts, so in points mode the page draws no caption or other text besides
  // the rows.
  EXPECT_EQ(texts.size(), 24u);
  EXPECT_TRUE(sort->calls.empty());
  EXPECT_EQ(loaded, std::vector<std::string>{"STO.SHP"});
  EXPECT_TRUE(drawn(kStandingsButtonLit));
}

TEST_F(RpStandingsTest, PointsModeAfterARaceNotCompletedShowsTheNoPointsText) {
  guest_w16(kRaceEndCopy, 2);
  run_page(kScrSeriesStandings, 0);
  for (uint32_t p = 0; p < 8; ++p) {
    const int32_t y = 166 + 29 * static_cast<int32_t>(p);
    EXPECT_EQ(at_place(318, y), std::vector<RpText>({{"--", 318, y, 'G'}}));
  }
}

struct RpStandingsShapes {
  bool times;
  int completed;
  int16_t unlock;
  const char* file;
};

TEST_F(RpStandingsTest, TheShapeFileByModeAndSeries) {
  // The unlock level decides how many completed tracks count as a finished series: eight are
  // enough at level 0, but at level 1 eight still give STO.SHP and nine are needed for STC.SHP.
  // Times mode takes its own file even with nine completed.
  const RpStandingsShapes cases[] = {{true, 9, 0, "STT.SHP"}, {false, 9, 1, "STC.SHP"}, {false, 8, 0, "STC.SHP"},
                                     {false, 8, 1, "STO.SHP"}, {false, 3, 0, "STO.SHP"}};
  for (const RpStandingsShapes& k : cases) {
    SCOPED_TRACE(k.file);
    // The loop below only writes ones, so the case of eight tracks at unlock level 1 relies on
    // this call to drop the ninth track set by an earlier case.
    fresh();
    for (int t = 0; t < k.completed; ++t) guest_w16(kTracksCompleted + 2 * t, 1);
    guest_w16(kUnlockLevel, static_cast<uint16_t>(k.unlock));
    run_page(kScrSeriesStandings, k.times ? 1 : 0);
    EXPECT_EQ(loaded, std::vector<std::string>{k.file});
  }
}

TEST_F(RpStandingsTest, TimesModeOnAnOpenRoadTrack) {
  guest_w16(rs(kRsTrack), 0);
  guest_w16(rs(kRsSegment), 0);
  // Excludes slot 1, which blanks its event total but leaves its race time in the row.
  guest_w16(kEventSave + kEsExclusions + 2 * 1, 1);
  run_page(kScrSeriesStandings, 1);
  EXPECT_EQ(sort->calls.size(), 1u);
  EXPECT_EQ(at_place(8, 90), std::vector<RpText>({{"SEGC 3", 8, 90, 'R'}})) << "segment 0 shown as 3";
  EXPECT_TRUE(drawn(kStandingsSegmentLabel));
  EXPECT_TRUE(drawn(0x4B1240));
  const int32_t order[8] = {3, 1, 9, 0, 2, 5, 4, 7};
  for (uint32_t p = 0; p < 8; ++p) {
    const int32_t y = 166 + 29 * static_cast<int32_t>(p);
    const int32_t k = order[p];
    // Slot 9 comes up at place 2, so the row at y 224 stays empty. The places after it keep their
    // own rows and do not move up: slot 0 is still drawn at y 253.
    if (k > 7) {
      EXPECT_TRUE(row(y).empty()) << "no row for a slot outside the eight";
      continue;
    }
    const std::string total = k == 1 ? "--" : pg_rp_time(10000 + 100 * k);
    EXPECT_EQ(row(y), (std::vector<RpText>{{total, 309, y, 'G'},
                                           {pg_rp_time(2000 + 10 * k), 495, y, 'G'},
                                           {"R" + std::to_string(k), 123, y, 'W'}}))
        << "place " << p;
  }
}

TEST_F(RpStandingsTest, TimesModeOnALapTrack) {
  guest_w16(rs(kRsTrack), 5);
  guest_w16(rs(kRsLaps), 7);
  guest_w16(kLanguageFlag, 1);
  run_page(kScrSeriesStandings, 1);
  EXPECT_EQ(at_place(8, 90), std::vector<RpText>({{"LAPSS 7", 8, 90, 'R'}}));
  EXPECT_FALSE(drawn(kStandingsSegmentLabel));
  EXPECT_TRUE(drawn(0x4B1288)) << "track 5's picture, from the game's table";
  // On a lap track the row has only the total and the name; the race time column at x 495 is not
  // drawn.
  EXPECT_EQ(row(166), (std::vector<RpText>{{pg_rp_time(10300), 309, 166, 'G'}, {"R3", 123, 166, 'W'}}));
}

TEST_F(RpStandingsTest, EndsAfterTheFadeInOnTheRightButtonOrTheLinkLeaveWord) {
  buttons_at = {{0, 2}};
  guest_w16(kMenuPointerVisible, 1);
  run_page(kScrSeriesStandings, 0);
  EXPECT_EQ(guest_r32(kTickCounter), 1u) << "the first pass presents; the right button then leaves";
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  fresh();
  // This script never presses a key, so the page has to end without one.
  keys = {{5, 0}};
  guest_w16(kLinkLeaveWord, 1);
  run_page(kScrSeriesStandings, 0);
  EXPECT_EQ(guest_r32(kTickCounter), 1u);
}

}  // namespace
