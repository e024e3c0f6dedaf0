// The track records page: the records it shows (string, place, colour), the table it takes them
// from, the track picture by the game's table, its announcement and how it ends.
#include <gtest/gtest.h>

#include "tests/game/screens/results/results_pages_fixture.h"

namespace {

class RpRecordsTest : public RpPageTest {
 protected:
  // Fills top-ten table `table` of `track` with rows "N<table><k>" and the top-speed entry.
  void fill(uint32_t track, uint32_t table) {
    // Each name carries its table and row, so N23 is row 3 of table 2 and a text shows where it
    // was read from. The times rise by 500 a row, and the race types run through 0 to 3. The
    // top-speed entry belongs to the track as a whole, not to one of its tables.
    const uint32_t block = track_record(track);
    for (uint32_t k = 0; k < 10; ++k) {
      const int32_t car = k == 7 ? 15 : static_cast<int32_t>(k);  // car 15 has no name
      rp_entry(block + kTrTopTen + kTrTopTenBytes * table + kRecordEntryBytes * k,
               "N" + std::to_string(table) + std::to_string(k), car, 3000 + 500 * static_cast<int32_t>(k), 0,
               static_cast<int32_t>(k % 4));
    }
    rp_entry(block + kTrBest, "FAST", 11, 9000, 0x2A8000, 1);
  }
  // Sets the track and the segment choice. The choice is the number of the top-ten table to show,
  // except on open road tracks.
  void place(uint32_t track, uint32_t choice) {
    guest_w16(rs(kRsTrack), track);
    guest_w16(rs(kRsSegmentChoice), choice);
  }
};

TEST_F(RpRecordsTest, ShowsTheTopTenAndTheTopSpeedWithTheNewRowsInWhite) {
  place(4, 2);
  // Table 0 is filled as well, so a page that ignored the segment choice would show names starting
  // with N0.
  fill(4, 0);
  fill(4, 2);
  // Row 3 is the new one, and the 1 reports a new top speed.
  run_page(kScrTrackRecords, 3, 1);
  const uint32_t block = track_record(4);
  for (uint32_t k = 0; k < 10; ++k) {
    SCOPED_TRACE("row " + std::to_string(k));
    const int32_t y = 130 + 21 * static_cast<int32_t>(k);
    const char colour = k == 3 ? 'W' : 'G';
    const int32_t time = guest_rs32(block + kTrTopTen + 2 * kTrTopTenBytes + kRecordEntryBytes * k + kReTime);
    EXPECT_EQ(at_place(7, y), std::vector<RpText>({{"N2" + std::to_string(k), 7, y, colour}}));
    EXPECT_EQ(at_place(305, y), std::vector<RpText>({{pg_rp_time(time), 305, y, colour}}));
    if (k == 7) {
      EXPECT_TRUE(at_place(470, y).empty()) << "car 15 has no name";
    } else {
      EXPECT_EQ(at_place(470, y), std::vector<RpText>({{"CAR" + std::to_string(k), 470, y, colour}}));
    }
    const char* types[] = {"TC", "TD"};
    if (k % 4 < 2) {
      EXPECT_EQ(at_place(575, y), std::vector<RpText>({{types[k % 4], 575, y, colour}}));
    } else {
      EXPECT_TRUE(at_place(575, y).empty()) << "race types 2 and 3 have no word";
    }
  }
  EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"FAST", 7, 375, 'W'}}));
  EXPECT_EQ(at_place(305, 375), std::vector<RpText>({{pg_rp_speed(0x2A8000), 305, 375, 'W'}}));
  EXPECT_EQ(at_place(470, 375), std::vector<RpText>({{"CAR11", 470, 375, 'W'}}));
  EXPECT_EQ(at_place(575, 375), std::vector<RpText>({{"TD", 575, 375, 'W'}}));
  // Ten names, ten times, nine cars (row 7 has none) and six race type words (rows 0, 1, 4, 5, 8
  // and 9) make 35, and the top-speed row adds four.
  EXPECT_EQ(texts.size(), 39u) << "nothing else is drawn";
  EXPECT_TRUE(drawn(kPagesBackground));
  EXPECT_TRUE(drawn(0x4B1260)) << "track 4's picture";
  EXPECT_EQ(loaded, std::vector<std::string>{"REC.SHP"});
}

TEST_F(RpRecordsTest, OpenRoadTracksShowTableZeroWhateverTheSegmentChoice) {
  place(1, 2);
  fill(1, 0);
  fill(1, 2);
  guest_w16(kLanguageFlag, 1);
  // Row 20 lies outside the ten, which means no new row: nothing turns white and nothing is
  // announced.
  run_page(kScrTrackRecords, 20, 0);
  EXPECT_EQ(at_place(7, 130), std::vector<RpText>({{"N00", 7, 130, 'G'}}));
  EXPECT_EQ(at_place(575, 130), std::vector<RpText>({{"TA", 575, 130, 'G'}})) << "the word of the language";
  EXPECT_EQ(at_place(575, 151), std::vector<RpText>({{"TB", 575, 151, 'G'}}));
  EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"FAST", 7, 375, 'G'}})) << "no new speed: gold";
  for (const RpText& t : texts) EXPECT_EQ(t.colour, 'G') << t;
  EXPECT_TRUE(events_with("play").empty());
  EXPECT_TRUE(events_with("start").empty());
  EXPECT_TRUE(events_with("stop").empty()) << "leaving stops no speech";
}

TEST_F(RpRecordsTest, TheTrackPictureComesFromTheGamesTable) {
  place(5, 0);
  fill(5, 0);
  run_page(kScrTrackRecords, 20, 0);
  // The regular spacing of 8 bytes would give 0x4B1240 + 8 * 5 = 0x4B1268 for track 5, so a
  // computed name fails here.
  EXPECT_TRUE(drawn(0x4B1288)) << "track 5's picture is named at 0x4B1288";
  EXPECT_FALSE(drawn(0x4B1268));
}

struct RpRecordsClipCase {
  uint16_t speech_flag;
  uint16_t new_speed;
  const char* clip;
};

TEST_F(RpRecordsTest, TheAnnouncementByTheTableQueuedBeforeTheFadeInStartedAfter) {
  // A set speech flag picks the first pair of clips and a clear one the second; within a pair, the
  // new speed comes first.
  const RpRecordsClipCase cases[] = {{1, 1, "RC0"}, {1, 0, "RC1"}, {0, 1, "RC2"}, {0, 0, "RC3"}};
  for (const RpRecordsClipCase& k : cases) {
    SCOPED_TRACE(k.clip);
    fresh();
    place(3, 0);
    fill(3, 0);
    guest_w16(kResultsSpeechFlag, k.speech_flag);
    // Row 0 is passed each time because a clip needs a new row.
    run_page(kScrTrackRecords, 0, k.new_speed);
    const std::vector<std::string> expected = {"fade_in", "black", "play " + std::string(k.clip), "fade_in",
                                               "start", "stop", "free", "fade_out"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(guest_r16(kResultsSpeechFlag), k.speech_flag) << "the page only reads the flag";
  }
}

TEST_F(RpRecordsTest, NoAnnouncementWithTheSpeechOffOrWithoutANewRow) {
  place(3, 0);
  fill(3, 0);
  // With speech off this page does not even ask for a clip, whereas the outcome page still does.
  guest_w16(rs(kRsSpeechSetting), 0);
  run_page(kScrTrackRecords, 2, 1);
  EXPECT_EQ(at_place(7, 172), std::vector<RpText>({{"N02", 7, 172, 'W'}})) << "the row is white all the same";
  EXPECT_TRUE(events_with("play").empty());
  fresh();
  place(3, 0);
  fill(3, 0);
  run_page(kScrTrackRecords, 20, 1);
  EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"FAST", 7, 375, 'W'}}));
  EXPECT_TRUE(events_with("play").empty()) << "a new speed alone is not announced";
}

TEST_F(RpRecordsTest, EndsOnTheDeadlineEscOrEnter) {
  place(3, 0);
  fill(3, 0);
  // No keys are given, so only the deadline can end this run.
  run_page(kScrTrackRecords, 20, 0);
  EXPECT_EQ(guest_r32(kTickCounter), 12000u) << "armed at the first present, passed 12000 ticks on";
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  for (uint32_t key : {kMenuKeyEsc, kMenuKeyEnter}) {
    fresh();
    place(3, 0);
    fill(3, 0);
    keys = {{50, key}};
    // Esc at tick 50 ends the page at 51, while Enter waits out the feedback: 50 + 20 = 70.
    run_page(kScrTrackRecords, 20, 0);
    // Esc ends the pass; Enter leaves at once after the click feedback's 20 ticks.
    EXPECT_EQ(guest_r32(kTickCounter), key == kMenuKeyEsc ? 51u : 70u) << "key " << key;
    EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  }
}

TEST_F(RpRecordsTest, AnArrowMovesThePointerOffTheButtonAndBack) {
  place(3, 0);
  fill(3, 0);
  // Down takes the pointer off the button and Up brings it back to (40, 450), each with sound 71.
  // Sound 72 comes from Esc.
  keys = {{10, kMenuKeyDown}, {11, 0}, {20, kMenuKeyUp}, {21, 0}, {30, kMenuKeyEsc}};
  run_page(kScrTrackRecords, 20, 0);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 72}));
  EXPECT_EQ(guest_r32(kCursorX), 40u);
  EXPECT_EQ(guest_r32(kCursorY), 450u);
}

TEST_F(RpRecordsTest, ALeftClickCountsOnlyOnTheButton) {
  place(3, 0);
  fill(3, 0);
  // The pointer is off the button from tick 5 to tick 30, so the click at tick 10 does nothing and
  // makes no sound. The release at tick 12 makes the press at tick 40 a new click, and its
  // feedback of 20 ticks ends the page at 60.
  mouse_at = {{5, {320, 240}}, {30, {40, 450}}};
  buttons_at = {{10, 1}, {12, 0}, {40, 1}};
  run_page(kScrTrackRecords, 20, 0);
  EXPECT_EQ(guest_r32(kTickCounter), 60u) << "the click at tick 40 on the button, then the click feedback";
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 72}));
}

TEST_F(RpRecordsTest, TheLinkLeaveWordEndsThePage) {
  place(3, 0);
  fill(3, 0);
  // The word is set before the page opens, yet the page is still presented once and leaves at tick
  // 1 with the usual sound 72.
  guest_w16(kLinkLeaveWord, 1);
  run_page(kScrTrackRecords, 20, 0);
  EXPECT_EQ(guest_r32(kTickCounter), 1u) << "tested from the first pass after the first present";
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
}

}  // namespace
