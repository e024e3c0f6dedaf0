// The race summary page: its texts (string, place, colour) against its layout for race types 0 to
// 3, a race not completed, the player out and excluded; the segment's records, white when this
// race set them, and their announcement.
#include <gtest/gtest.h>

#include "tests/game/screens/results/results_pages_fixture.h"

namespace {

// Sets up one event with the player in slot 0, another racer in slot 1 and the rival in slot 2.
// Nearly every value differs by its source, so a text taken from the wrong record shows up as a
// wrong string.
class RpSummaryTest : public RpPageTest {
 protected:
  void SetUp() override {
    RpPageTest::SetUp();
    guest_w32(kLocalPlayerIndex, 0);
    result(0, "ME", 1500, 4000, 0x300000, 3500);
    result(1, "YOU", 1600, 0, 0x2A0000, 3700);
    result(2, "RIV", 1550, 0, 0x2C0000, 3600);
    guest_w16(kRival, 2);
    guest_w16(kLocalStanding, 0);
    guest_w16(kRivalStanding, 1);
    // The rival's entry, the player's choice and the opponent's choice hold different cars, so the
    // page's car name tells which word was used for the race type.
    guest_w16(kRivalCarEntry, 5);
    guest_w16(rs(kRsCarChoice), 3);
    guest_w16(rs(kRsOpponentCar), 4);
    guest_w16(rs(kRsTrack), 2);
    guest_w16(rs(kRsSegment), 2);
    guest_w16(kRaceEndCopy, 1);
    const uint32_t block = track_record(2);
    // These times are cumulative over the run. Segment 2 alone is 3500 - 1900 = 1600, which is the
    // time type 0 shows beside the total of 3500.
    guest_w32(block + kTrSegmentA, 1900);
    guest_w32(block + kTrSegmentA + 4, 3500);
    guest_w32(block + kTrSegmentA + 8, 5200);
    guest_w32(block + kTrSegmentB + 4, 0x290000);
    guest_w32(block + kTrSegmentB + 8, 0x2B0000);
    guest_w32(block + kTrTopTen + kReCar, 6);
    // One entry for each segment, with the index worked into the name and the value. Segment 2 is
    // entry 1, hence BT1 with 1401 and BS1 with 0x330001.
    for (uint32_t s = 0; s < 3; ++s) {
      rp_entry(block + kTrEntriesA + kRecordEntryBytes * s, "BT" + std::to_string(s), 8, 1400 + static_cast<int32_t>(s), 0x310000, 1);
      rp_entry(block + kTrEntriesB + kRecordEntryBytes * s, "BS" + std::to_string(s), 9, 1450, 0x330000 + static_cast<int32_t>(s), 1);
    }
  }
  static void result(uint32_t slot, const std::string& name, int32_t race, int32_t distance, int32_t top, int32_t total) {
    const uint32_t r = race_result(slot);
    rp_put(r + kRrName, name);
    guest_w32(r + kRrRaceTime, static_cast<uint32_t>(race));
    guest_w32(r + kRrDistance, static_cast<uint32_t>(distance));
    guest_w32(r + kRrDriverValue, static_cast<uint32_t>(top));
    guest_w32(r + kRrEventTotal, static_cast<uint32_t>(total));
  }
  // An empty string means nothing was drawn at that place, which is not the same as the drawn
  // blank "--". Two texts on one place fail the test.
  std::string cell(int32_t x, int32_t y) {
    const std::vector<RpText> v = at_place(x, y);
    EXPECT_LE(v.size(), 1u) << x << "," << y;
    return v.empty() ? "" : v[0].text;
  }
};

// Fields ending in 1 are the player's column at x 305, those ending in 2 the column at x 470.
struct RpSummaryLayout {
  const char* what;
  uint16_t type, end_state;
  bool player_out, excluded;
  std::string status1, status2, name2, car2;
  std::string race1, race2, total1, total2, average1, average2, speed1, speed2;
};

TEST_F(RpSummaryTest, TextsAgainstTheLayout) {
  const std::string blank = "--";
  // All three averages use the player's distance of 4000. The other two slots have a distance of
  // 0, so the page must not take it from their records.
  const std::string a1500 = pg_rp_average(1500, 4000), a1600 = pg_rp_average(1600, 4000), a1550 = pg_rp_average(1550, 4000);
  const std::string sp = pg_rp_speed(0x300000), so = pg_rp_speed(0x2C0000);
  // Each state blanks different cells. A race not completed blanks the player's top speed, being
  // out blanks the average and the top speed, and an exclusion blanks only the event total. In
  // type 1 an unfinished or retired player also leaves the second status undrawn.
  const RpSummaryLayout cases[] = {
      {"type 0: against the last top-ten run", 0, 1, false, false, "BETTER", "WORSE", "RECC", "CAR6", pg_rp_time(1500),
       pg_rp_time(1600), pg_rp_time(3500), pg_rp_time(3500), a1500, a1600, sp, pg_rp_speed(0x290000)},
      {"type 1: race times", 1, 1, false, false, "BETTER", "WORSE", "RIV", "CAR4", pg_rp_time(1500), pg_rp_time(1550),
       pg_rp_time(3500), pg_rp_time(3600), a1500, a1550, sp, so},
      {"type 2: places", 2, 1, false, false, "P1", "P2", "RIV", "CAR5", pg_rp_time(1500), pg_rp_time(1550), pg_rp_time(3500),
       pg_rp_time(3600), a1500, a1550, sp, so},
      {"type 3: places", 3, 1, false, false, "P1", "P2", "RIV", "CAR5", pg_rp_time(1500), pg_rp_time(1550), pg_rp_time(3500),
       pg_rp_time(3600), a1500, a1550, sp, so},
      {"a race not completed", 1, 0, false, false, "OC", "", "RIV", "CAR4", pg_rp_time(1500), pg_rp_time(1550),
       pg_rp_time(3500), pg_rp_time(3600), a1500, a1550, blank, so},
      {"the player out", 2, 1, true, false, "OC", "P2", "RIV", "CAR5", pg_rp_time(1500), pg_rp_time(1550), pg_rp_time(3500),
       pg_rp_time(3600), blank, a1550, blank, so},
      {"the player out in race type 1", 1, 1, true, false, "OC", "", "RIV", "CAR4", pg_rp_time(1500), pg_rp_time(1550),
       pg_rp_time(3500), pg_rp_time(3600), blank, a1550, blank, so},
      {"the player excluded", 2, 1, false, true, "P1", "P2", "RIV", "CAR5", pg_rp_time(1500), pg_rp_time(1550), blank,
       pg_rp_time(3600), a1500, a1550, sp, so},
  };
  for (const RpSummaryLayout& k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    guest_w16(rs(kRsRaceType), k.type);
    guest_w16(kRaceEndCopy, k.end_state);
    if (k.player_out) guest_w16(kRacerOutFlags, 1);
    if (k.excluded) guest_w16(kEventSave + kEsExclusions, 1);
    run_page(kScrRaceSummary, 0);
    EXPECT_EQ(cell(305, 137), k.status1);
    EXPECT_EQ(cell(470, 137), k.status2);
    EXPECT_EQ(cell(8, 90), "SEGC 2");
    EXPECT_EQ(cell(305, 90), "ME");
    EXPECT_EQ(cell(305, 110), "CAR3");
    EXPECT_EQ(cell(470, 90), k.name2);
    EXPECT_EQ(cell(470, 110), k.car2);
    EXPECT_EQ(cell(305, 155), k.race1);
    EXPECT_EQ(cell(470, 155), k.race2);
    EXPECT_EQ(cell(305, 173), k.total1);
    EXPECT_EQ(cell(470, 173), k.total2);
    EXPECT_EQ(cell(305, 203), k.average1);
    EXPECT_EQ(cell(470, 203), k.average2);
    EXPECT_EQ(cell(305, 221), k.speed1);
    EXPECT_EQ(cell(470, 221), k.speed2);
    EXPECT_EQ(at_place(7, 310), std::vector<RpText>({{"BT1", 7, 310, 'G'}}));
    EXPECT_EQ(at_place(305, 310), std::vector<RpText>({{pg_rp_time(1401), 305, 310, 'G'}}));
    EXPECT_EQ(at_place(470, 310), std::vector<RpText>({{"CAR8", 470, 310, 'G'}}));
    EXPECT_EQ(at_place(575, 310), std::vector<RpText>({{"TD", 575, 310, 'G'}}));
    EXPECT_EQ(at_place(7, 380), std::vector<RpText>({{"BS1", 7, 380, 'G'}}));
    EXPECT_EQ(at_place(305, 380), std::vector<RpText>({{pg_rp_speed(0x330001), 305, 380, 'G'}}));
    EXPECT_EQ(at_place(575, 380), std::vector<RpText>({{"TE", 575, 380, 'G'}})) << "the top-speed row's word";
    EXPECT_TRUE(drawn(0x4B1250)) << "track 2's picture";
    // Mode 0 only shows the page, so the stored segment bests are not touched; mode 1 makes the
    // call once.
    EXPECT_TRUE(segment_bests->calls.empty());
  }
}

TEST_F(RpSummaryTest, RaceTypeOneWithEqualRaceTimesGivesThePlayerTheSlowerLabel) {
  guest_w16(rs(kRsRaceType), 1);
  // The label compares the player with slot 1, not with the rival whose name and times fill the
  // second column. Against the rival's 1550 the player's 1500 would be BETTER.
  result(1, "YOU", 1500, 0, 0x2A0000, 3700);
  run_page(kScrRaceSummary, 0);
  EXPECT_EQ(cell(305, 137), "WORSE");
  EXPECT_EQ(cell(470, 137), "BETTER");
}

TEST_F(RpSummaryTest, SegmentZeroIsTheThird) {
  // A segment word of 0 selects the last of the three: entry 2 in both record lists, the third
  // cumulative time and the third top speed.
  guest_w16(rs(kRsSegment), 0);
  guest_w16(kLanguageFlag, 1);
  run_page(kScrRaceSummary, 0);
  EXPECT_EQ(cell(8, 90), "SEGS 3");
  EXPECT_EQ(cell(7, 310), "BT2");
  EXPECT_EQ(cell(7, 380), "BS2");
  EXPECT_EQ(cell(575, 380), "TB");
  EXPECT_EQ(cell(470, 155), pg_rp_time(5200 - 3500)) << "the run's third segment alone";
  EXPECT_EQ(cell(470, 173), pg_rp_time(5200));
  EXPECT_EQ(cell(470, 221), pg_rp_speed(0x2B0000));
}

// Bit 0 of the mask stands for a new best time and bit 1 for a new top speed, so 3 is both.
struct RpSummaryClip {
  uint32_t mask;
  uint16_t speech;
  char best_time, best_speed;
  const char* clip;  // nullptr: none
};

TEST_F(RpSummaryTest, RecordsSetByThisRaceAreWhiteAndAnnounced) {
  // The colours follow the mask alone. With speech off the rows still turn white, but no clip is
  // queued or started.
  const RpSummaryClip cases[] = {
      {1, 1, 'W', 'G', "ST.WAV"}, {2, 1, 'G', 'W', "SS.WAV"}, {3, 1, 'W', 'W', "SB.WAV"},
      {0, 1, 'G', 'G', nullptr},  {3, 0, 'W', 'W', nullptr},
  };
  for (const RpSummaryClip& k : cases) {
    SCOPED_TRACE("mask " + std::to_string(k.mask) + " speech " + std::to_string(k.speech));
    fresh();
    segment_answer = k.mask;
    guest_w16(rs(kRsSpeechSetting), k.speech);
    // Set beforehand because a page that never wrote the flag would otherwise pass the check for 0
    // below.
    guest_w16(kResultsSpeechFlag, 1);  // cleared on entry
    run_page(kScrRaceSummary, 1);
    EXPECT_EQ(segment_bests->calls.size(), 1u);
    EXPECT_EQ(at_place(7, 310)[0].colour, k.best_time);
    EXPECT_EQ(at_place(7, 380)[0].colour, k.best_speed);
    if (k.clip == nullptr) {
      EXPECT_TRUE(events_with("play").empty());
      EXPECT_TRUE(events_with("start").empty());
      EXPECT_TRUE(events_with("stop").empty());
      EXPECT_EQ(guest_r16(kResultsSpeechFlag), 0u);
    } else {
      // The clip is queued while the screen is black and starts only after the second fade-in. On
      // the way out it is stopped and freed before the fade-out.
      const std::vector<std::string> expected = {"fade_in", "black", std::string("play ") + k.clip, "fade_in",
                                                 "start", "stop", "free", "fade_out"};
      EXPECT_EQ(events, expected);
      EXPECT_EQ(guest_r16(kResultsSpeechFlag), 1u);
    }
  }
}

TEST_F(RpSummaryTest, AnArrowOnTheButtonOnlyDisarms) {
  // Each click feedback shows the pressed pointer for 20 ticks.
  keys = {{10, kMenuKeyDown}, {11, kMenuKeyEnter}, {12, 0}, {40, kMenuKeyEnter}};
  run_page(kScrRaceSummary, 0);
  EXPECT_EQ(sounds, std::vector<uint32_t>{72}) << "no highlight change; the first Enter is refused";
  // The second Enter comes at tick 40 and its click feedback takes 20 ticks, which gives 60. Had
  // the Enter at tick 11 been accepted, the page would have ended around tick 31.
  EXPECT_EQ(guest_r32(kTickCounter), 60u) << "the second Enter leaves at once";
}

}  // namespace
