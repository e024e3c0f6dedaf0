// The race outcome page: its texts (string, place, colour) against its layout for race types 0 to
// 3, a race not completed, a racer out and one excluded; the announcement chosen by its table,
// queued before the fade-in and started after; the records entered and the records page after.
#include <gtest/gtest.h>

#include "tests/game/screens/results/results_pages_fixture.h"
#include "tests/kit/contracts/screens_contracts.h"

namespace {

class RpOutcomeTest : public RpPageTest {
 protected:
  // The three racers have different names, totals and top speeds, and the three car words differ
  // as well (3, 4 and 5), so each text on the page shows which slot or word it was taken from. The
  // best-time entry equals the player's total of 5000, which makes a tie for race type 0.
  void SetUp() override {
    RpPageTest::SetUp();
    records_page = &contract_fake(kScrTrackRecordsContract);  // the page the outcome page opens
    guest_w32(kLocalPlayerIndex, 0);
    result(0, "ME", 5000, 9000, 0x300000);
    result(1, "YOU", 6000, 0, 0x280000);
    result(2, "RIV", 5500, 0, 0x2C0000);
    guest_w16(kRival, 2);
    guest_w16(kLocalStanding, 0);
    guest_w16(kRivalStanding, 1);
    guest_w16(kRivalCarEntry, 5);
    guest_w16(rs(kRsCarChoice), 3);
    guest_w16(rs(kRsOpponentCar), 4);
    guest_w16(rs(kRsTrack), 1);
    guest_w16(kRaceEndCopy, 1);
    const uint32_t block = track_record(1);
    rp_entry(block + kTrTopTen, "BEST", 6, 5000, 0x290000, 0);
    rp_entry(block + kTrBest, "TOPS", 7, 4000, 0x320000, 1);
  }
  // Writes the parts of a result record that the outcome page shows: name, total time, distance
  // and top speed. Other fields of the slot are left as they were.
  static void result(uint32_t slot, const std::string& name, int32_t total, int32_t distance, int32_t top) {
    const uint32_t r = race_result(slot);
    rp_put(r + kRrName, name);
    guest_w32(r + kRrEventTotal, static_cast<uint32_t>(total));
    guest_w32(r + kRrCleared105, static_cast<uint32_t>(distance));
    guest_w32(r + kRrDriverBest, static_cast<uint32_t>(top));
  }
  void type(uint16_t t) { guest_w16(rs(kRsRaceType), t); }
  // The one text at (x, y), or "" when none.
  std::string cell(int32_t x, int32_t y) {
    // Two texts drawn over each other at one place count as a failure, though the test goes on
    // with the first of them.
    const std::vector<RpText> v = at_place(x, y);
    EXPECT_LE(v.size(), 1u) << x << "," << y;
    return v.empty() ? "" : v[0].text;
  }
  FakeRoutine* records_page = nullptr;
};

// One case of the layout table: the words to set before the page runs, then the texts expected
// from it. An empty string means that nothing is drawn at that place.
struct RpOutcomeLayout {
  const char* what;
  uint16_t type;
  uint16_t end_state;
  bool player_out, rival_out, excluded;
  // Column 1 and column 2 of the label, name, car, time, average and speed rows.
  std::string label1, label2, name2, car2, time1, time2, average1, average2, speed1, speed2;
};

TEST_F(RpOutcomeTest, TextsAgainstTheLayout) {
  const std::string t5000 = pg_rp_time(5000), t5500 = pg_rp_time(5500), blank = "--";
  // Both averages use the player's distance of 9000. The rival's own record holds 0 there, so an
  // average taken from it would not match.
  const std::string a5000 = pg_rp_average(5000, 9000), a5500 = pg_rp_average(5500, 9000);
  // Race type 0 compares the player with the best-time record: name, car, time and speed all come
  // from its entry, and an equal time still counts as better. Type 1 takes the name from the other
  // of slots 0 and 1 and the car from the opponent's car word, while time and speed come from the
  // rival's slot. Types 2 and 3 take everything from the rival. A player who is out or did not
  // finish loses the label and the speed but keeps time and average; an excluded one loses time
  // and average but keeps place and speed.
  const RpOutcomeLayout cases[] = {
      {"type 0, total equal to the best time", 0, 1, false, false, false, "BETTER", "WORSE", "RECC", "CAR6", t5000,
       t5000, a5000, a5000, pg_rp_speed(0x300000), pg_rp_speed(0x290000)},
      {"type 1: the opponent slower", 1, 1, false, false, false, "BETTER", "WORSE", "YOU", "CAR4", t5000, t5500, a5000,
       a5500, pg_rp_speed(0x300000), pg_rp_speed(0x2C0000)},
      {"type 2: the places", 2, 1, false, false, false, "P1", "P2", "RIV", "CAR5", t5000, t5500, a5000, a5500,
       pg_rp_speed(0x300000), pg_rp_speed(0x2C0000)},
      {"type 3: the places", 3, 1, false, false, false, "P1", "P2", "RIV", "CAR5", t5000, t5500, a5000, a5500,
       pg_rp_speed(0x300000), pg_rp_speed(0x2C0000)},
      {"a race not completed", 2, 0, false, false, false, "OC", "", "RIV", "CAR5", t5000, t5500, a5000, a5500, blank,
       pg_rp_speed(0x2C0000)},
      {"the player out", 2, 1, true, false, false, "OC", "P2", "RIV", "CAR5", t5000, t5500, a5000, a5500, blank,
       pg_rp_speed(0x2C0000)},
      {"the rival out", 3, 1, false, true, false, "P1", "OC", "RIV", "CAR5", t5000, t5500, a5000, a5500,
       pg_rp_speed(0x300000), pg_rp_speed(0x2C0000)},
      {"type 1, the player out", 1, 1, true, false, false, "OC", "", "YOU", "CAR4", t5000, t5500, a5000, a5500, blank,
       pg_rp_speed(0x2C0000)},
      {"the player excluded from points", 2, 1, false, false, true, "P1", "P2", "RIV", "CAR5", blank, t5500, blank,
       a5500, pg_rp_speed(0x300000), pg_rp_speed(0x2C0000)},
  };
  for (const RpOutcomeLayout& k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    type(k.type);
    guest_w16(kRaceEndCopy, k.end_state);
    if (k.player_out) guest_w16(kRacerOutFlags, 1);
    // The flags are 16-bit words, one for each slot, so offset 4 is slot 2, the rival.
    if (k.rival_out) guest_w16(kRacerOutFlags + 4, 1);
    if (k.excluded) guest_w16(kEventSave + kEsExclusions, 1);
    run_page(kScrRaceOutcome, 0);
    EXPECT_EQ(cell(305, 137), k.label1);
    EXPECT_EQ(cell(470, 137), k.label2);
    EXPECT_EQ(cell(305, 90), "ME");
    EXPECT_EQ(cell(470, 90), k.name2);
    EXPECT_EQ(cell(305, 110), "CAR3");
    EXPECT_EQ(cell(470, 110), k.car2);
    EXPECT_EQ(cell(305, 157), k.time1);
    EXPECT_EQ(cell(470, 157), k.time2);
    EXPECT_EQ(cell(305, 188), k.average1);
    EXPECT_EQ(cell(470, 188), k.average2);
    EXPECT_EQ(cell(305, 208), k.speed1);
    EXPECT_EQ(cell(470, 208), k.speed2);
    // The record rows, gold without records (mode 0).
    EXPECT_EQ(at_place(7, 285), std::vector<RpText>({{"BEST", 7, 285, 'G'}}));
    // The record's time is written with the player's text because both are 5000.
    EXPECT_EQ(at_place(305, 285), std::vector<RpText>({{t5000, 305, 285, 'G'}}));
    EXPECT_EQ(at_place(470, 285), std::vector<RpText>({{"CAR6", 470, 285, 'G'}}));
    EXPECT_EQ(at_place(575, 285), std::vector<RpText>({{"TC", 575, 285, 'G'}}));
    EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"TOPS", 7, 375, 'G'}}));
    EXPECT_EQ(at_place(305, 375), std::vector<RpText>({{pg_rp_speed(0x320000), 305, 375, 'G'}}));
    EXPECT_EQ(at_place(575, 375), std::vector<RpText>({{"TD", 575, 375, 'G'}}));
    for (const RpText& t : texts) EXPECT_EQ(t.colour, 'G') << t;
    EXPECT_TRUE(drawn(0x4B1248)) << "track 1's picture";
    EXPECT_TRUE(top_ten->calls.empty()) << "mode 0 enters nothing";
    EXPECT_TRUE(records_page->calls.empty()) << "mode 0 opens no records page";
    EXPECT_TRUE(events_with("play").empty());
  }
}

TEST_F(RpOutcomeTest, RaceTypeOneWithEqualTotalsGivesTheBetterLabelToTheOpponent) {
  type(1);
  // The label compares the totals of slots 0 and 1, now both 5000, while the rival's slot still
  // holds 5500. A tie goes to the opponent here, unlike race type 0, where the player gets the
  // better label.
  result(1, "YOU", 5000, 0, 0x280000);
  run_page(kScrRaceOutcome, 0);
  EXPECT_EQ(cell(305, 137), "WORSE");
  EXPECT_EQ(cell(470, 137), "BETTER");
}

TEST_F(RpOutcomeTest, CarNamesOutsideTheTableAreNotDrawn) {
  type(2);
  guest_w16(kRivalCarEntry, 15);
  // 12 is the first index past the names, since car 11 still has one; 15 lies further out.
  guest_w16(rs(kRsCarChoice), 12);
  run_page(kScrRaceOutcome, 0);
  EXPECT_EQ(cell(305, 110), "");
  EXPECT_EQ(cell(470, 110), "");
}

TEST_F(RpOutcomeTest, ARivalSlotOutsideTheEightShowsNothingOfIt) {
  type(2);
  // Valid slots are 0 to 7. For slot 9 the name is left out, but time and speed are drawn as
  // dashes.
  guest_w16(kRival, 9);
  run_page(kScrRaceOutcome, 0);
  EXPECT_EQ(cell(470, 90), "");
  EXPECT_EQ(cell(470, 157), "--");
  EXPECT_EQ(cell(470, 208), "--");
}

TEST_F(RpOutcomeTest, TheOtherSlotOfARaceTypeOneOutsideTheEightShowsNothingOfIt) {
  type(1);
  // The other slot is reckoned as 1 minus the local one, so local slot 2 gives -1, which must not
  // be used to read a record.
  guest_w32(kLocalPlayerIndex, 2);  // slot 1 - 2 has no result record
  result(2, "ME2", 5000, 9000, 0x300000);
  run_page(kScrRaceOutcome, 0);
  EXPECT_EQ(cell(305, 90), "ME2");
  EXPECT_EQ(cell(470, 90), "") << "no name for slot -1";
}

// One case of the announcement: what the page finds when it opens, then the clip it must ask for,
// the speech flag it must leave and whether speech is started.
struct RpClipCase {
  const char* what;
  uint16_t place, type, mode;
  uint32_t top_ten, top_speed;
  int completed;  // tracks completed among the first eight; 9 = all nine
  uint32_t bonus, leader;
  uint16_t flag_before, speech;
  int clip;  // -1: none
  uint16_t flag_after;
  bool started;
};

TEST_F(RpOutcomeTest, TheAnnouncementByTheClipTable) {
  // The clips fall into three groups. A series win needs first place in race type 2 or 3, the
  // points lead and every track completed: eight, or nine when the bonus track is open. A first
  // place without that is a race win, and anything else can only announce a record. Race clips lie
  // 8 above the series ones: both records on a repeat give 0 and 8, a speed record the first time
  // 4 and 12. Only row 0 is a time record, and a speech flag already set means a repeat.
  const RpClipCase cases[] = {
      {"record only, time, first", 1, 2, 1, 0, 0, 0, 0, 0, 0, 1, 21, 1, true},
      {"record only, speed, repeat (row 3 is no time record)", 1, 2, 1, 3, 1, 0, 0, 0, 1, 1, 17, 1, true},
      {"race type 0 leading, both, first", 0, 0, 1, 0, 1, 8, 0, 1, 0, 1, 19, 1, true},
      {"series won without a record, first", 0, 2, 1, 20, 0, 8, 0, 1, 0, 1, 7, 1, true},
      {"series won without a record, repeat", 0, 2, 1, 20, 0, 8, 0, 1, 1, 1, 6, 1, true},
      {"race won: not the leader", 0, 2, 1, 20, 0, 8, 0, 0, 0, 1, 15, 1, true},
      {"race won: 8 tracks with the bonus track open", 0, 3, 1, 0, 0, 8, 1, 1, 1, 1, 10, 1, true},
      {"series won with the bonus track: speed, first", 0, 2, 1, 20, 1, 9, 1, 1, 0, 1, 4, 1, true},
      {"series won, both, repeat", 0, 3, 1, 0, 1, 8, 0, 1, 1, 1, 0, 1, true},
      {"race won, speed, first", 0, 2, 1, 20, 1, 2, 0, 1, 0, 1, 12, 1, true},
      {"race won, both, repeat", 0, 2, 1, 0, 1, 2, 0, 1, 1, 1, 8, 1, true},
      {"mode 0: nothing", 0, 2, 0, 0, 1, 8, 0, 1, 0, 1, -1, 0, false},
      {"record only, no record: nothing", 1, 1, 1, 20, 0, 0, 0, 0, 0, 1, -1, 0, false},
      {"speech off: the no-record clip is asked for all the same", 0, 2, 1, 0, 1, 2, 0, 0, 0, 0, 15, 1, false},
  };
  for (const RpClipCase& k : cases) {
    SCOPED_TRACE(k.what);
    fresh();
    guest_w16(kLocalStanding, k.place);
    type(k.type);
    // These answers stand in for the bookkeeping: the row entered in the top ten, where 20 means
    // none, and whether the top speed is new.
    top_ten_answer = k.top_ten;
    top_speed_answer = k.top_speed;
    leader_answer = k.leader;
    guest_w32(kBonusTrackWord, k.bonus);
    for (int t = 0; t < (k.completed == 9 ? 9 : k.completed); ++t) guest_w16(kTracksCompleted + 2 * t, 1);
    guest_w16(kResultsSpeechFlag, k.flag_before);
    guest_w16(rs(kRsSpeechSetting), k.speech);
    run_page(kScrRaceOutcome, k.mode);
    const std::vector<std::string> plays = events_with("play");
    if (k.clip < 0) {
      EXPECT_TRUE(plays.empty());
    } else {
      EXPECT_EQ(plays, std::vector<std::string>{"play OC" + std::to_string(k.clip)}) << "at most one clip";
      // Queued between the set-up's fade-in and the first present's; started after that one.
      const size_t play = index_of(plays[0]);
      EXPECT_EQ(events[play - 2], "fade_in");
      EXPECT_EQ(events[play + 1], "fade_in");
    }
    // The flag ends at 1 whenever a clip was asked for, even with speech off, and at 0 otherwise.
    // The next page reads it to choose between first and repeat clips.
    EXPECT_EQ(guest_r16(kResultsSpeechFlag), k.flag_after);
    EXPECT_EQ(!events_with("start").empty(), k.started);
    EXPECT_EQ(!events_with("stop").empty(), k.started) << "speech stopped on leaving when one may have played";
    if (k.started) {
      EXPECT_EQ(index_of("start"), index_of(plays[0]) + 2);
    }
  }
}

TEST_F(RpOutcomeTest, ModeOneEntersTheRecordsShowsThemWhiteAndOpensTheRecordsPage) {
  type(2);
  top_ten_answer = 0xABCD0000;  // only the low half is the row: 0
  top_speed_answer = 1;
  // Only the low half of the mode counts: 0x10001 must act as mode 1.
  run_page(kScrRaceOutcome, 0x10001);
  EXPECT_EQ(top_ten->calls.size(), 1u);
  EXPECT_EQ(top_speed->calls.size(), 1u);
  EXPECT_EQ(at_place(7, 285), std::vector<RpText>({{"BEST", 7, 285, 'W'}}));
  EXPECT_EQ(at_place(7, 375), std::vector<RpText>({{"TOPS", 7, 375, 'W'}}));
  ASSERT_EQ(records_page->calls.size(), 1u);
  // The records page gets the row in eax, already cut to its low half, and the new-speed word in
  // edx.
  EXPECT_EQ(records_page->calls[0].regs.eax, 0u);
  EXPECT_EQ(records_page->calls[0].regs.edx, 1u);
  EXPECT_LT(index_of("fade_out"), events.size()) << "the records page follows the fade-out";
}

TEST_F(RpOutcomeTest, ModeTwoEntersTheRecordsButOpensNoRecordsPage) {
  type(2);
  // Row 4 is a place in the top ten, so the missing records page is due to the mode and not to a
  // lack of records.
  top_ten_answer = 4;
  run_page(kScrRaceOutcome, 2);
  EXPECT_EQ(top_ten->calls.size(), 1u);
  EXPECT_TRUE(records_page->calls.empty());
}

}  // namespace

namespace {

// The outcome page with the real track records page after it: the row the bookkeeping enters is
// shown white there, and each page makes at most one announcement.
class RpOutcomeAndRecordsTest : public RpPageTest {};

TEST_F(RpOutcomeAndRecordsTest, TheEnteredRowIsWhiteOnTheRecordsPageAfterTheOutcome) {
  guest_w32(kLocalPlayerIndex, 0);
  rp_put(race_result(0) + kRrName, "ME");
  // A total of 4000 beats the best old row, 5000, so it belongs at row 0. The local standing of 1
  // below means that the race was not won, which leaves only the record to announce.
  guest_w32(race_result(0) + kRrEventTotal, 4000);
  guest_w16(rs(kRsTrack), 0);
  guest_w16(rs(kRsRaceType), 2);
  guest_w16(kLocalStanding, 1);
  guest_w16(kRaceEndCopy, 1);
  const uint32_t table = track_record(0) + kTrTopTen;
  for (uint32_t k = 0; k < 10; ++k)
    rp_entry(table + kRecordEntryBytes * k, "OLD" + std::to_string(k), 1, 5000 + 100 * static_cast<int32_t>(k), 0, 0);
  // The bookkeeping enters the total at row 0, moving the others down, as it does.
  contract_answer(*top_ten, kRaceRecordTopTenContract, [table](GuestCpuState& c) {
    // Works from the last row up, so each row is copied before it is overwritten. The old row 9
    // drops out of the table.
    for (uint32_t k = 9; k > 0; --k)
      for (uint32_t b = 0; b < kRecordEntryBytes; ++b)
        guest_w8(table + kRecordEntryBytes * k + b, guest_r8(table + kRecordEntryBytes * (k - 1) + b));
    rp_entry(table, "ME", 3, 4000, 0, 2);
    c.eax = 0;
  });
  // Mode 1 opens the records page from inside the outcome page, so this single call runs both. The
  // outcome page's clip sets the speech flag to 1, and the records page then takes its repeat
  // clip: flag 1 without a new speed is RC1.
  run_page(kScrRaceOutcome, 1);
  EXPECT_EQ(loaded, (std::vector<std::string>{"OUT.SHP", "REC.SHP"}));
  EXPECT_EQ(events_with("play"), (std::vector<std::string>{"play OC21", "play RC1"}))
      << "the outcome's first time-record clip, then the records page's repeat clip without a new speed";
  EXPECT_EQ(at_place(7, 285), std::vector<RpText>({{"ME", 7, 285, 'W'}})) << "the outcome page's best time";
  // Rows on the records page are 21 apart from y 130, so the old first row is now at 151 and OLD8
  // is at 319, the last row.
  EXPECT_EQ(at_place(7, 130), std::vector<RpText>({{"ME", 7, 130, 'W'}})) << "the records page's row 0";
  EXPECT_EQ(at_place(7, 151), std::vector<RpText>({{"OLD0", 7, 151, 'G'}}));
  EXPECT_EQ(at_place(7, 319), std::vector<RpText>({{"OLD8", 7, 319, 'G'}}));
}

}  // namespace
