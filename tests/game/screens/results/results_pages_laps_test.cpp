// The lap times page: the lap rows in one or two columns (at most 20), the fastest lap in white,
// the best-lap record, the statistics block of track 3, the track pictures by name, the
// announcement on the first visit, and the result of the two buttons.
#include <gtest/gtest.h>

#include "tests/game/screens/results/results_pages_fixture.h"

namespace {

class RpLapsTest : public RpPageTest {
 protected:
  // The defaults are local player 0, track 4 and race type 1, with a lap record only in track 4's
  // block. A test that changes the track and looks at the record row has to enter a record for
  // that track itself.
  void SetUp() override {
    RpPageTest::SetUp();
    guest_w32(kLocalPlayerIndex, 0);
    laps_of(0, {});
    guest_w32(race_result(0) + kRrDistance, 5000);
    guest_w16(rs(kRsTrack), 4);
    guest_w16(rs(kRsRaceType), 1);
    rp_entry(track_record(4) + kTrEntriesA, "LAPREC", 2, 2400, 0, 0);
  }
  // Lap i takes 3000 + 10 i unless given.
  static void laps_of(uint32_t slot, const std::map<uint32_t, int32_t>& given) {
    // Every lap slot is written, also those beyond the race's lap count. The default times rise
    // (3000, 3010, 3020 and so on), so lap 1 is the fastest unless a test gives other times.
    for (uint32_t i = 0; i < kRrLapTimeCount; ++i) {
      auto it = given.find(i);
      const int32_t t = it == given.end() ? 3000 + 10 * static_cast<int32_t>(i) : it->second;
      guest_w32(race_result(slot) + kRrLapTimes + 4 * i, static_cast<uint32_t>(t));
    }
  }
  static int32_t lap(uint32_t i) { return guest_rs32(race_result(0) + kRrLapTimes + 4 * i); }
  // Collects the lap numbers from both columns, x 7 and x 328. The limit on y keeps out the record
  // holder's name, which is also at x 7 but at y 324; the lowest lap row, the tenth, is at 125 +
  // 20 * 9 = 305.
  std::vector<std::string> lap_numbers() const {
    std::vector<std::string> v;
    for (const RpText& t : texts)
      if ((t.x == 7 || t.x == 328) && t.y < 324) v.push_back(t.text);
    return v;
  }
};

struct RpLapColumns {
  int16_t laps;
  uint32_t first_column, shown;
};

TEST_F(RpLapsTest, LapRowsInOneOrTwoColumnsAtMostTwenty) {
  // Up to 8 laps fill one column. From 9 on, the first column takes the larger half, so 9 laps
  // split into 5 and 4. 25 laps are cut to 20 rows, and zero or a negative count gives no rows.
  const RpLapColumns cases[] = {{8, 8, 8}, {9, 5, 9}, {20, 10, 20}, {25, 10, 20}, {1, 1, 1}, {0, 0, 0}, {-3, 0, 0}};
  for (const RpLapColumns& k : cases) {
    SCOPED_TRACE("laps " + std::to_string(k.laps));
    fresh();
    guest_w16(rs(kRsLaps), static_cast<uint16_t>(k.laps));
    run_page(kScrLapTimes, 0, 1);
    EXPECT_EQ(lap_numbers().size(), k.shown);
    for (uint32_t i = 0; i < k.shown; ++i) {
      const bool second = i >= k.first_column;
      // The second column starts again at the top: with 9 laps, lap 6 has i = 5, and 5 - 5 = 0
      // puts it at y 125.
      const int32_t y = 125 + 20 * static_cast<int32_t>(second ? i - k.first_column : i);
      const int32_t nx = second ? 328 : 7, tx = second ? 422 : 104, ax = second ? 517 : 199;
      const char colour = i == 0 ? 'W' : 'G';  // lap 1 is the fastest
      EXPECT_EQ(at_place(nx, y), std::vector<RpText>({{std::to_string(i + 1), nx, y, colour}})) << "lap " << i + 1;
      EXPECT_EQ(at_place(tx, y), std::vector<RpText>({{pg_rp_time(lap(i)), tx, y, colour}}));
      EXPECT_EQ(at_place(ax, y), std::vector<RpText>({{pg_rp_average(lap(i), 5000), ax, y, colour}}));
    }
    EXPECT_EQ(at_place(7, 324), std::vector<RpText>({{"LAPREC", 7, 324, 'G'}})) << "the record row always";
  }
}

TEST_F(RpLapsTest, TheFastestLapIsWhiteTheEarlierOfTwoEqual) {
  guest_w16(rs(kRsLaps), 8);
  // The keys are indices from 0, so laps 4 and 6 tie at 2500 and lap 4 must win. Lap 7 has time 0,
  // which a plain minimum would take for the fastest.
  laps_of(0, {{3, 2500}, {5, 2500}, {6, 0}});
  run_page(kScrLapTimes, 0, 1);
  for (uint32_t i = 0; i < 8; ++i) {
    const int32_t y = 125 + 20 * static_cast<int32_t>(i);
    const char colour = i == 3 ? 'W' : 'G';
    EXPECT_EQ(at_place(7, y)[0].colour, colour) << "lap " << i + 1;
    EXPECT_EQ(at_place(104, y)[0].colour, colour);
  }
  EXPECT_EQ(at_place(104, 245)[0].text, "--") << "a lap without a time keeps its number";
  EXPECT_EQ(at_place(7, 245)[0].text, "7");
}

TEST_F(RpLapsTest, NoLapIsWhiteWhenLapOneHasNoTime) {
  guest_w16(rs(kRsLaps), 5);
  // Lap 3 has a time of 100, the lowest that is not zero, and still stays gold because the first
  // lap's time is 0.
  laps_of(0, {{0, 0}, {2, 100}});
  run_page(kScrLapTimes, 0, 1);
  for (const RpText& t : texts) EXPECT_EQ(t.colour, 'G') << t;
}

TEST_F(RpLapsTest, TheRecordRowWhiteAndAnnouncedOnTheFirstVisitOnly) {
  guest_w16(rs(kRsLaps), 3);
  // The first argument, 1, marks a new lap record and turns its row white. The second is the
  // visit, 1 here and 2 further down.
  run_page(kScrLapTimes, 1, 1);
  EXPECT_EQ(at_place(7, 324), std::vector<RpText>({{"LAPREC", 7, 324, 'W'}}));
  EXPECT_EQ(at_place(305, 324), std::vector<RpText>({{pg_rp_time(2400), 305, 324, 'W'}}));
  EXPECT_EQ(at_place(470, 324), std::vector<RpText>({{"CAR2", 470, 324, 'W'}}));
  EXPECT_EQ(at_place(575, 324), std::vector<RpText>({{"TC", 575, 324, 'W'}}));
  // The clip is queued while the screen is black, before the second fade-in, and is started only
  // after it. Speech is stopped and freed before the fade-out.
  const std::vector<std::string> expected = {"fade_in", "black", "play LAP.WAV", "fade_in", "start",
                                             "stop", "free", "fade_out"};
  EXPECT_EQ(events, expected);
  EXPECT_EQ(guest_r16(kResultsSpeechFlag), 1u);
  fresh();
  guest_w16(rs(kRsLaps), 3);
  run_page(kScrLapTimes, 1, 2);
  EXPECT_EQ(at_place(7, 324)[0].colour, 'W');
  EXPECT_TRUE(events_with("play").empty()) << "the second visit says nothing";
  EXPECT_EQ(guest_r16(kResultsSpeechFlag), 0u);
}

struct RpLapPicture {
  int16_t track, type;
  uint32_t reversed;
  uint32_t picture;  // 0: none
  bool panel, statistics;
};

TEST_F(RpLapsTest, PicturePanelAndStatisticsByTrackTypeAndVariant) {
  // The statistics need track 3, race type 0 and the variant word at 0 all at once. Track 3 with
  // another race type gets the panel instead, and the reversed variant gets neither. Track 1 has
  // no picture at all.
  const RpLapPicture cases[] = {
      {3, 0, 0, 0x4B1258, false, true}, {3, 1, 0, 0x4B1258, true, false}, {3, 0, 1, 0x4B1258, false, false},
      {5, 0, 0, 0x4B1288, true, false}, {8, 2, 0, 0x4B1280, true, false}, {1, 0, 0, 0, false, false},
  };
  for (const RpLapPicture& k : cases) {
    SCOPED_TRACE("track " + std::to_string(k.track) + " type " + std::to_string(k.type));
    fresh();
    guest_w16(rs(kRsTrack), static_cast<uint16_t>(k.track));
    guest_w16(rs(kRsRaceType), static_cast<uint16_t>(k.type));
    guest_w32(kReversedVariant, k.reversed);
    run_page(kScrLapTimes, 0, 1);
    // All six picture names are tried for each case, so a second picture drawn by mistake fails
    // too. The names lie 8 bytes apart: track 3 is at 0x4B1240 + 8 * 3 = 0x4B1258. Track 5 is the
    // exception.
    for (uint32_t t = 3; t <= 8; ++t) {
      const uint32_t name = t == 5 ? 0x4B1288 : 0x4B1240 + 8 * t;
      EXPECT_EQ(drawn(name), name == k.picture) << "picture of track " << t;
    }
    EXPECT_FALSE(drawn(0x4B1268)) << "track 5's picture is named at 0x4B1288";
    EXPECT_EQ(drawn(kLapsPanel), k.panel);
    EXPECT_EQ(!at_place(200, 369).empty(), k.statistics);
  }
}

TEST_F(RpLapsTest, TheStatisticsBlockInBothLanguages) {
  guest_w16(rs(kRsTrack), 3);
  guest_w16(rs(kRsRaceType), 0);
  const uint32_t r = race_result(0);
  guest_w32(r + kRrDriverBest, 0x2A0000);
  guest_w32(r + 125, 700);
  guest_w32(r + 129, 4000);
  // Two figures of 1000 go through the two scaled formatters: 1000 * 3000 / 12000 = 250 and 250 *
  // 33 / 10 = 825, while the factor 3857 gives 321 and then 1059.
  guest_w32(r + 133, 1000);
  guest_w32(r + 137, 1000);
  guest_w32(r + 141, 900);
  // 0xA0000 is 10.0 in 16.16 form and prints as 23.0. It shares one text with the time 900, the
  // two parted by a bar.
  guest_w32(r + 145, 0xA0000);
  // The fixture's set-up enters the lap record for track 4 only, so track 3 needs its own.
  rp_entry(track_record(3) + kTrEntriesA, "LAPREC", 2, 2400, 0, 0);
  run_page(kScrLapTimes, 0, 1);
  EXPECT_EQ(at_place(200, 369), std::vector<RpText>({{pg_rp_speed(0x2A0000), 200, 369, 'G'}}));
  EXPECT_EQ(at_place(200, 390), std::vector<RpText>({{pg_rp_time(700), 200, 390, 'G'}}));
  EXPECT_EQ(at_place(200, 410), std::vector<RpText>({{pg_rp_time(4000), 200, 410, 'G'}}));
  EXPECT_EQ(at_place(496, 369), std::vector<RpText>({{pg_rp_time(900) + "|23.0", 496, 369, 'G'}}));
  EXPECT_EQ(at_place(495, 390), std::vector<RpText>({{"C825", 495, 390, 'G'}}));
  EXPECT_EQ(at_place(495, 410), std::vector<RpText>({{"C1059", 495, 410, 'G'}}));
  fresh();
  guest_w16(rs(kRsTrack), 3);
  guest_w16(rs(kRsRaceType), 0);
  guest_w16(kLanguageFlag, 1);
  // With the language word at 1 the same figure prints as S250, without the second scaling, and in
  // another place.
  guest_w32(race_result(0) + 133, 1000);
  run_page(kScrLapTimes, 0, 1);
  EXPECT_EQ(at_place(305, 410), std::vector<RpText>({{"S250", 305, 410, 'G'}}));
  EXPECT_TRUE(at_place(496, 369).empty()) << "three figures in this language";
}

TEST_F(RpLapsTest, TheButtonsResults) {
  // Each pair is a tick and the key held from then on; 0 releases it.
  keys = {{10, kMenuKeyEnter}};
  EXPECT_EQ(run_page(kScrLapTimes, 0, 1), 0u) << "the right button, highlighted at the start";
  fresh();
  // Left moves the highlight with sound 71 and Enter confirms with sound 72. The release at tick
  // 11 keeps the two presses apart.
  keys = {{10, kMenuKeyLeft}, {11, 0}, {12, kMenuKeyEnter}};
  EXPECT_EQ(run_page(kScrLapTimes, 0, 1), 1u) << "the left button";
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 72}));
  fresh();
  EXPECT_EQ(run_page(kScrLapTimes, 0, 1), 0u) << "the time-out";
  EXPECT_EQ(guest_r32(kTickCounter), 12000u);
}

TEST_F(RpLapsTest, OffBothButtonsUpOrDownTakesTheLeftOneAndEnterDoesNothing) {
  // The pointer leaves the right button at tick 5, so the Enter at tick 10 clicks (sound 72) but
  // chooses nothing. Up at tick 40 puts the pointer on the left button, and the Enter at tick 50
  // ends the page. Had the first Enter counted, the result would be 0, not 1.
  mouse_at = {{5, {320, 240}}};
  keys = {{10, kMenuKeyEnter}, {11, 0}, {40, kMenuKeyUp}, {41, 0}, {50, kMenuKeyEnter}};
  EXPECT_EQ(run_page(kScrLapTimes, 0, 1), 1u);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 72, 71, 72})) << "off the buttons, Enter, the left button, Enter";
  EXPECT_EQ(guest_r32(kCursorX), 40u);
  // The right button redrawn plain when the pointer left it, the left one lit after Up.
  EXPECT_TRUE(drawn(kLapsRightPlain));
}

TEST_F(RpLapsTest, TheRightMouseButtonLeavesWithResultZero) {
  // Button value 2 is the right mouse button. It acts wherever the pointer is, and the page is
  // over one tick later.
  buttons_at = {{5, 2}};
  EXPECT_EQ(run_page(kScrLapTimes, 0, 1), 0u);
  EXPECT_EQ(guest_r32(kTickCounter), 6u);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
}

}  // namespace
