// The race event driver: the screens after each kind of race, the segments of an open-road
// event with its break menus, Ctrl+F10, the bookkeeping, the record splits, the tournament's end
// and the event's movies.
#include "game/flow/flow_session.h"
#include "tests/game/flow/flow_script_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/contracts/race_results_event_contracts.h"
#include "tests/kit/contracts/race_series_leader_contracts.h"

namespace {
// Guest address where SetUp writes the nine track names, one every 0x20 bytes, so track t's text
// is at kNames + 0x20 * t and the name table holds those addresses.
constexpr uint32_t kNames = 0x05100000;

// Runs the event driver with the routines it calls replaced by recorders. Each call leaves its
// name in order, so a test can check the sequence of screens as a list of strings. The race itself
// is a recorder too, and a test sets its result through end_word and on_race.
class FlowEventTest : public FlowScriptTest {
 protected:
  void SetUp() override {
    FlowScriptTest::SetUp();
    // Routines named "-" are recorded only so that the driver can call them; shown() drops them.
    // Those with a real name are looked for by the tests, in order or through count().
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{
             {kTickService, "-"},         {kFePaletteClear, "-"},     {kFeBlankScreen, "-"},
             {kMouseSetArea, "-"},        {kFontSet, "-"},            {kGfxVblankWait, "-"},
             {kPalSetEntries6bit, "-"},   {kMouseMoveCursor, "-"},    {kDispSetMode, "-"},
             {kFeCursorLoad, "-"},        {kSndPlayMenuMusic, "music"}, {kFeSoundsLoad, "sounds"},
             {kBmpCreate, "-"},           {kScrFinishMenu, "finish"},
             {kRaceResetSeries, "reset_series"},
             {kScrControlUnlocks, "unlocks"}, {kGamePlayOutcomeMovie, "outcome_movie"},
             {kGamePlayEventEndMovie, "end_movie"}}) {
      record(a, n);
    }
    for (auto [a, n] : std::vector<std::pair<uint32_t, std::string>>{{kScrRaceSummary, "summary"},
                                                                     {kScrRaceOutcome, "outcome"},
                                                                     {kScrRaceResults, "results"},
                                                                     {kScrSeriesStandings, "standings"}}) {
      // Puts the screen's eax argument behind its name, so a summary called with 1 reads
      // "summary1". It overwrites the last entry of order, which relies on the recorder having
      // added the plain name before this handler runs. The name is captured by value because the
      // handler outlives the loop variable.
      record(a, n, {0}, [this, n = n](GuestCpuState& c) { order.back() = n + std::to_string(c.eax); });
    }
    // The results' bookkeeping through its contracts, on the event's own records.
    record(kRaceAwardSeriesPointsContract, "award", race_award_series_points_answer);
    record(kRaceClearResultRecordsContract, "clear_results", race_clear_result_records_answer);
    checkpoint = &record(kScrCheckpointMenu, "checkpoint", {1});
    // Stands for one race: it notes the track name that the record at edx points to from offset 4,
    // then stores the end word. on_race runs last, so a test's own writes come after the end word
    // and before the driver goes on to the screens.
    race = &record(kGameRunRace, "race", {0}, [this](GuestCpuState& c) {
      names.push_back(text_at(guest_r32(c.edx + 4)));
      guest_w16(kRaceEndCopy, static_cast<uint32_t>(end_word));
      if (on_race) on_race();
    });
    for (uint32_t t = 0; t < 9; ++t) {
      guest_string_write(kNames + 0x20 * t, ("trk" + std::to_string(t)).c_str());
      guest_w32(kTrackNameTable + 4 * t, kNames + 0x20 * t);
    }
    // With this pattern the name and the segment number are joined without a separator: track 1 in
    // its second segment gives "trk1" and 2, so "trk12".
    guest_string_write(kEventSegmentPattern, "%s%d");
    guest_string_write(kEventSlot0Pattern, "kvr");
  }
  // Takes signed values so that a test can pass -1; the cast stores it as the 16-bit word 0xFFFF.
  static void setting(uint32_t offset, int16_t v) { guest_w16(rs(offset), static_cast<uint16_t>(v)); }
  // The names recorded that are screens, menus or movies, in order.
  std::vector<std::string> shown() const {
    std::vector<std::string> s;
    // The music and sound loads and the race are left out as well, because tests that care about
    // them use count() or names. Bookkeeping names such as "award" and "reset_series" stay in the
    // list.
    for (const auto& n : order)
      if (n != "-" && n != "race" && n != "music" && n != "sounds") s.push_back(n);
    return s;
  }
  void run() { run_reg(kGameRunRaceEvent); }
  // How the fake race ends. In the cases below 1 is a finished race, 0, 2 and 3 are unfinished
  // ones, and 4 brings the outcome movie first.
  int16_t end_word = 1;
  // Optional hook inside the fake race, for state that must change while the driver waits for the
  // race to return. It stays set for later runs until a test replaces it.
  std::function<void()> on_race;
  std::vector<std::string> names;
  FakeRoutine* checkpoint = nullptr;
  FakeRoutine* race = nullptr;
};

// Runs one pass of the event for each combination of end word, track, segment, race type and link
// mode, and compares the screens up to the first menu. Tracks 0 to 2 serve as open roads here, and
// 4, 5, 6 and 8 as circuits.
TEST_F(FlowEventTest, ScreensAfterEachKindOfRace) {
  struct Case {
    const char* label;
    // segment_before counts from 0 while the labels count from 1: "seg 3" is segment_before 2, the
    // last segment of an open road.
    int16_t end, track, segment_before, type;
    bool linked;
    std::vector<std::string> expected;  // up to the menu
  };
  // The digit is the argument each screen got. A linked type 3 race skips the summary, outcome and
  // results screens: the third open-road segment goes from end_movie straight to standings1, while
  // type 1 linked keeps its summary and outcome. Unfinished races show no end_movie and no award,
  // and their outcome or results screen gets 0 instead of 1.
  const Case cases[] = {
      {"open road seg 1, type 1", 1, 1, 0, 1, false, {"summary1", "checkpoint"}},
      {"open road seg 1, type 2", 1, 0, 0, 2, false, {"summary1", "standings1", "checkpoint"}},
      {"open road seg 1, type 3 linked", 1, 2, 0, 3, true, {"standings1", "checkpoint"}},
      {"open road seg 1, type 1 linked", 1, 2, 0, 1, true, {"summary1", "checkpoint"}},
      {"open road seg 3, type 2", 1, 0, 2, 2, false, {"end_movie", "summary1", "standings1", "outcome1", "finish"}},
      {"open road seg 3, type 3", 1, 0, 2, 3, false,
       {"end_movie", "summary1", "standings1", "outcome1", "award", "standings0", "finish"}},
      {"open road seg 3, type 3 linked", 1, 0, 2, 3, true, {"end_movie", "standings1", "award", "standings0", "finish"}},
      {"open road seg 3, type 1 linked", 1, 0, 2, 1, true, {"end_movie", "summary1", "outcome1", "finish"}},
      {"circuit type 2", 1, 4, 0, 2, false, {"end_movie", "results1", "standings1", "finish"}},
      {"circuit type 3 linked", 1, 5, 0, 3, true, {"end_movie", "standings1", "award", "standings0", "finish"}},
      {"circuit type 0 linked", 1, 8, 0, 0, true, {"end_movie", "results1", "finish"}},
      {"not finished, open road seg 1, type 2", 3, 1, 0, 2, false, {"summary1", "standings1", "finish"}},
      {"not finished, open road seg 3, type 3", 0, 1, 2, 3, false,
       {"summary1", "standings1", "outcome0", "standings0", "finish"}},
      {"not finished, open road seg 3, type 1", 2, 1, 2, 1, true, {"summary1", "outcome0", "finish"}},
      {"not finished, circuit type 3", 2, 6, 0, 3, false, {"results0", "standings1", "standings0", "finish"}},
      {"not finished, circuit type 1", 2, 6, 0, 1, false, {"results0", "finish"}},
      {"outcome 4, circuit type 1", 4, 6, 0, 1, false, {"outcome_movie", "results0", "finish"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    end_word = k.end;
    setting(kRsTrack, k.track);
    setting(kRsSegment, k.segment_before);
    setting(kRsRaceType, k.type);
    guest_w16(kLinkModeWord, k.linked ? 1 : 0);
    // Answering 0 ends the event at the break menu. The fixture's answer of 1 would let an
    // open-road case run on into its next segments.
    record(kScrCheckpointMenu, "checkpoint", {0});
    run();
    std::vector<std::string> got = shown();
    // Up to and including the menu that ends the race's pass.
    auto menu = std::find_if(got.begin(), got.end(), [](const std::string& s) { return s == "checkpoint" || s == "finish"; });
    // This has to stop the test, not just report: without a menu the erase below would step past
    // the end of the list.
    ASSERT_NE(menu, got.end());
    // Drops what follows the menu, such as the series reset, which other tests check.
    got.erase(menu + 1, got.end());
    EXPECT_EQ(got, k.expected);
    // However the pass ended, the event must leave its running flag cleared and the segment back
    // at 0.
    EXPECT_EQ(guest_r16(kEventRunning), 0u);
    EXPECT_EQ(guest_r16(rs(kRsSegment)), 0u);
  }
}

TEST_F(FlowEventTest, AnOpenRoadEventRunsThreeSegments) {
  setting(kRsTrack, 1);
  setting(kRsRaceType, 1);
  setting(kRsSegment, 0);
  std::vector<int16_t> segments_seen;
  // Reads the segment during each race, since the driver has put it back to 0 by the time run()
  // returns.
  on_race = [&] { segments_seen.push_back(guest_rs16(rs(kRsSegment))); };
  run();
  // The name carries the segment counted from 1, while the setting seen during the same race
  // counts from 0: "trk11" goes with segment 0.
  EXPECT_EQ(names, (std::vector<std::string>{"trk11", "trk12", "trk13"}));
  EXPECT_EQ(segments_seen, (std::vector<int16_t>{0, 1, 2}));
  // The break menu follows only the first two segments. The third brings the event's movie, the
  // outcome and the finish menu, and the series reset comes after that menu.
  EXPECT_EQ(shown(), (std::vector<std::string>{"summary1", "checkpoint", "summary1", "checkpoint", "end_movie",
                                               "summary1", "outcome1", "finish", "reset_series"}));
  EXPECT_EQ(guest_rs16(rs(kRsSegment)), 0);
}

TEST_F(FlowEventTest, ACheckpointAnsweredNoEndsTheEvent) {
  setting(kRsTrack, 0);
  setting(kRsRaceType, 1);
  // Only the low 16 bits of the answer count. They are 0 here although the whole register is not,
  // so a driver testing all 32 bits would take this for a yes and run a second race.
  record(kScrCheckpointMenu, "checkpoint", {0xFFFF0000u});
  run();
  EXPECT_EQ(race->calls.size(), 1u);
  EXPECT_EQ(guest_rs16(rs(kRsSegment)), 0);
  EXPECT_EQ(count("end_movie"), 0u);
}

TEST_F(FlowEventTest, CtrlF10AbandonsTheEventAtOnce) {
  setting(kRsTrack, 4);
  // The abort is raised during a race whose end word still says finished, so the empty list below
  // shows that the abort comes before the result. The menu music is still started once and the
  // running flag cleared.
  on_race = [] { guest_w16(kLinkAbort, 1); };
  run();
  EXPECT_EQ(shown(), std::vector<std::string>{});
  EXPECT_EQ(count("reset_series"), 0u);
  EXPECT_EQ(count("music"), 1u);
  EXPECT_EQ(guest_r16(kEventRunning), 0u);
}

TEST_F(FlowEventTest, SettingsOutOfRangeLeaveTheEventWithoutARaceOrTheTournamentsEnd) {
  struct Case {
    const char* label;
    int16_t track, segment, choice;
  };
  // The accepted ranges are 0 to 8 for the track, and 0 to 2 for both the open-road segment and
  // the circuit's segment choice. Each case goes one step past one end of a range and keeps the
  // other two settings valid.
  const Case cases[] = {
      {"track 9", 9, 0, 0}, {"track -1", -1, 0, 0}, {"open road segment 3", 1, 3, 0},
      {"open road segment -1", 0, -1, 0}, {"circuit segment choice 3", 4, 0, 3}, {"circuit segment choice -1", 8, 0, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    setting(kRsRaceType, 3);
    setting(kRsTrack, k.track);
    setting(kRsSegment, k.segment);
    setting(kRsSegmentChoice, k.choice);
    // Race type 3 with every track completed puts the event where a tournament's end could be
    // considered, so the zero counts below mean something.
    for (uint32_t t = 0; t < 9; ++t) guest_w16(kTracksCompleted + 2 * t, 1);
    race->calls.clear();
    run();
    EXPECT_TRUE(race->calls.empty());
    EXPECT_EQ(count("clear_results"), 0u);
    EXPECT_EQ(count("reset_series"), 0u);
    EXPECT_EQ(count("unlocks"), 0u);
    // Even an event that refuses to start goes back to the menu music and clears its running flag.
    EXPECT_EQ(count("music"), 1u);
    EXPECT_EQ(guest_r16(kEventRunning), 0u);
  }
  // On an open road the segment choice is not read: the event runs.
  order.clear();
  setting(kRsRaceType, 1);
  setting(kRsTrack, 1);
  setting(kRsSegment, 0);
  setting(kRsSegmentChoice, 7);
  record(kScrCheckpointMenu, "checkpoint", {0});
  run();
  EXPECT_EQ(race->calls.size(), 1u);
  EXPECT_EQ(count("reset_series"), 1u);
}

TEST_F(FlowEventTest, BookkeepingOfTheLocalPlayer) {
  struct Case {
    int16_t track;
    int32_t r93, r97, r105, r109;
    int32_t r105_after, r109_after;
  };
  // On the open road kRr93 is added to kRr105: 10 + 3 = 13. On the circuit kRr105 is replaced by
  // kRr93 times the laps: 3 * 4 = 12, and 0 * 4 = 0, whatever it held before. kRr109 keeps the
  // larger of itself and kRr97: 400 and 500 give 500, 900 and 500 stay 900.
  const Case cases[] = {{1, 3, 500, 10, 400, 13, 500}, {5, 3, 500, 10, 900, 12, 900}, {5, 0, 500, 10, 100, 0, 500}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.track);
    setting(kRsTrack, k.track);
    setting(kRsLaps, 4);
    setting(kRsSegment, 0);
    guest_w32(kLocalPlayerIndex, 2);
    // The player sits in record 2, so a driver that took the first record instead of the one at
    // kLocalPlayerIndex would fail here.
    const uint32_t r = kEventSave + kRaceResultBytes * 2;
    guest_w32(r + kRr93, static_cast<uint32_t>(k.r93));
    guest_w32(r + kRr97, static_cast<uint32_t>(k.r97));
    guest_w32(r + kRr105, static_cast<uint32_t>(k.r105));
    guest_w32(r + kRr109, static_cast<uint32_t>(k.r109));
    guest_w32(r + kRrTotal, 777);
    record(kScrCheckpointMenu, "checkpoint", {0});
    run();
    EXPECT_EQ(static_cast<int32_t>(guest_r32(r + kRr105)), k.r105_after);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(r + kRr109)), k.r109_after);
    // The event ran segment 0, so its total and time land in the first entry of each segment
    // table.
    EXPECT_EQ(guest_r32(kSegmentTotals), 777u);
    EXPECT_EQ(guest_r32(kSegmentTimes), static_cast<uint32_t>(k.r97));
  }
}

TEST_F(FlowEventTest, ABetterTotalTakesTheSplitsIntoTheRecords) {
  setting(kRsTrack, 6);
  setting(kRsSegmentChoice, 2);
  const uint32_t records = track_record(6);
  // Fills the three split blocks of 100 entries with a running number, so each value tells its
  // place: entry 0 of block 2 is number 200 and holds 1200.
  for (uint32_t i = 0; i < 300; ++i) guest_w32(records + kTrSplits + 4 * i, 1000 + i);
  // The time to beat belongs to segment choice 2, the same choice whose splits may be replaced.
  // The race below ends with 4999, one less.
  guest_w32(records + kTrTopTen + kTrTopTenBytes * 2 + kReTime, 5000);
  on_race = [] {
    // The race timing sees the split table of segment choice 2.
    EXPECT_EQ(guest_r32(kSplitTable), 1200u);
    // Writes the race's own splits, 7 to 106, over the loaded ones. After the run, the first and
    // last entries of block 2, at byte offsets 0 and 396, must hold those two values.
    for (uint32_t i = 0; i < 100; ++i) guest_w32(kSplitTable + 4 * i, 7 + i);
    guest_w32(kEventSave + kRrTotal, 4999);
  };
  run();
  EXPECT_EQ(guest_r32(records + kTrSplits + kTrSplitBytes * 2), 7u);
  EXPECT_EQ(guest_r32(records + kTrSplits + kTrSplitBytes * 2 + 396), 106u);
  EXPECT_EQ(guest_r32(records + kTrSplits), 1000u) << "other segments untouched";
  // Not better: nothing copied.
  for (uint32_t i = 0; i < 300; ++i) guest_w32(records + kTrSplits + 4 * i, 1000 + i);
  on_race = [] { guest_w32(kEventSave + kRrTotal, 5000); };
  run();
  EXPECT_EQ(guest_r32(records + kTrSplits + kTrSplitBytes * 2), 1200u);
}

TEST_F(FlowEventTest, TheTournamentsEnd) {
  struct Case {
    const char* label;
    bool linked;
    uint32_t bonus;
    int completed;
    uint32_t leader;
    int16_t unlock_before;
    int16_t unlock_after;
    bool reset, unlocks;
  };
  // The tournament ends after eight completed tracks, or after nine once the bonus track is open,
  // and the series is then reset whoever leads. Only a leading player gets the unlock screen and a
  // level: at least 1 without the bonus, 2 with it. A level of 2 already held is not lowered to 1.
  const Case cases[] = {
      {"eight, leading", false, 0, 8, 1, 0, 1, true, true},
      {"eight, leading, already 2", false, 0, 8, 1, 2, 2, true, true},
      {"eight, not leading", false, 0, 8, 0, 0, 0, true, false},
      {"nine with bonus, leading", false, 1, 9, 1, 1, 2, true, true},
      {"five", false, 0, 5, 1, 0, 0, false, false},
      {"eight with bonus", false, 1, 8, 1, 0, 0, false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    order.clear();
    setting(kRsRaceType, 3);
    setting(kRsTrack, 5);
    guest_w32(kBonusTrackWord, k.bonus);
    guest_w16(kUnlockLevel, static_cast<uint32_t>(k.unlock_before));
    // The routine that marks a track completed is the end movie, which is a recorder in this
    // fixture, so the count is written here during the race.
    on_race = [&] {
      for (uint32_t t = 0; t < 9; ++t) guest_w16(kTracksCompleted + 2 * t, t < static_cast<uint32_t>(k.completed) ? 1 : 0);
    };
    // The series standings: the player (racer 0) leads them or is behind racer 1.
    race_series_points_set(0, 50);
    // The leader contract answers from these points: 50 against 40 leads, 50 against 60 does not.
    race_series_points_set(1, k.leader != 0 ? 40 : 60);
    FakeRoutine& leader = record(kRaceIsSeriesLeaderContract, "leader", race_is_series_leader_answer);
    run();
    EXPECT_EQ(guest_rs16(kUnlockLevel), k.unlock_after);
    EXPECT_EQ(count("reset_series"), k.reset ? 1u : 0u);
    EXPECT_EQ(count("unlocks"), k.unlocks ? 1u : 0u);
    // An unfinished tournament need not ask for the leader, so the arguments are checked only
    // where the call was made: racer 0 in eax and the number of completed tracks in ecx.
    if (!leader.calls.empty()) {
      EXPECT_EQ(leader.calls[0].regs.eax, 0u);
      EXPECT_EQ(leader.calls[0].regs.ecx, static_cast<uint32_t>(k.completed));
    }
  }
}

// Two runs that build on each other. With eight tracks completed, the hosting side opens the bonus
// track, selects track 8 and marks the link settings as pending, without resetting the series. The
// second run keeps that state, completes the ninth track and gets the unlocks and the reset.
TEST_F(FlowEventTest, TheLinkedTournamentsEnd) {
  setting(kRsRaceType, 3);
  setting(kRsTrack, 5);
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  on_race = [] {
    for (uint32_t t = 0; t < 9; ++t) guest_w16(kTracksCompleted + 2 * t, t < 8 ? 1 : 0);
  };
  run();
  EXPECT_EQ(guest_r32(kBonusTrackWord), 1u);
  EXPECT_EQ(guest_r16(rs(kRsTrack)), 8u);
  EXPECT_EQ(guest_r16(kLinkSettingsPending), 1u);
  EXPECT_EQ(count("reset_series"), 0u);
  on_race = [] {
    for (uint32_t t = 0; t < 9; ++t) guest_w16(kTracksCompleted + 2 * t, 1);
  };
  FakeRoutine& reset = record(kRaceResetSeries, "reset_series");
  run();
  EXPECT_EQ(guest_r32(kSpecialCarWord), 1u);
  EXPECT_EQ(guest_r32(kMirroredUnlock), 1u);
  EXPECT_EQ(guest_r32(kRallyUnlock), 1u);
  ASSERT_EQ(reset.calls.size(), 1u);
  EXPECT_EQ(reset.calls[0].regs.ecx, 9u);
  EXPECT_EQ(reset.calls[0].regs.edx, 1u);
}

// Runs the movie routines themselves, which the other fixture only records. Playing a movie and
// showing a picture are the recorded ends here, so a test sees which file name or picture was
// chosen.
class FlowEventMovieTest : public FlowScriptTest {
 protected:
  void SetUp() override {
    FlowScriptTest::SetUp();
    movie = &record(kFePlayMovie, "movie", {0}, [this](GuestCpuState& c) { movies.push_back(text_at(c.eax)); });
    picture = &record(kFeShowPicture, "picture");
    // The fake bitmap address is a marker: the tests look for it again where the bitmap is
    // destroyed or kept.
    record(kBmpCreate, "bmp_create", {0x700000});
    destroy = &record(kBmpDestroy, "bmp_destroy");
    guest_string_write(kCarMoviePattern, "car%d");
    guest_string_write(kOutcomeMovieFirst, "out%d");
    guest_string_write(kOutcomeMovieSecond, "aus%d");
    // Movies are on by default; a test sets this to 0 to get the still picture instead.
    guest_w16(kMovieSetting, 1);
    guest_w32(rc(kRcRacingCars), 8);
    // Totals rise with the slot, 900 to 907, so slot 0 wins unless a test changes them: the lowest
    // total is best.
    for (uint32_t k = 0; k < 8; ++k) guest_w32(kEventSave + kRaceResultBytes * k + kRrTotal, 900 + k);
  }
  static void total(uint32_t slot, int32_t v) {
    guest_w32(kEventSave + kRaceResultBytes * slot + kRrTotal, static_cast<uint32_t>(v));
  }
  std::vector<std::string> movies;
  FakeRoutine* movie = nullptr;
  FakeRoutine* picture = nullptr;
  FakeRoutine* destroy = nullptr;
};

TEST_F(FlowEventMovieTest, TheWinnerAndTiesAndTheCarMovie) {
  struct Case {
    const char* label;
    int32_t local_total, other_total;
    int16_t car;
    std::vector<uint32_t> randoms;
    const char* movie;  // nullptr: none
  };
  // A draw of 2 is passed over and the next one taken; 0 or 1 then picks one of two movies for the
  // car's group. Car 1 draws 2, 2, 1 and gets the second of the first pair, car2; car 4 draws 0
  // and gets car3; car 9 draws 2, 1 and gets car6. A total of 0 is no result and cannot win,
  // although it is the lowest.
  const Case cases[] = {
      {"won, car 1", 500, 600, 1, {2, 2, 1}, "car2"},
      {"tie still wins, car 4", 500, 500, 4, {0}, "car3"},
      {"won, car 9", 100, 101, 9, {2, 1}, "car6"},
      {"beaten", 500, 499, 1, {0}, nullptr},
      {"no total", 0, 600, 1, {0}, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    movies.clear();
    guest_w16(rs(kRsRaceType), 1);
    guest_w16(rs(kRsTrack), 4);
    guest_w16(rs(kRsCarChoice), static_cast<uint32_t>(k.car));
    // Two bytes per track, so offset 8 is track 4, the one being raced. It is cleared for each
    // case so that the check below sees this run's write.
    guest_w16(kTracksCompleted + 8, 0);
    total(0, k.local_total);
    total(5, k.other_total);
    record(kFeRandomThree, "random", k.randoms);
    run_reg(kGamePlayEventEndMovie, 0);
    EXPECT_EQ(guest_r16(kTracksCompleted + 8), 1u) << "the track is completed either way";
    if (k.movie)
      EXPECT_EQ(movies, std::vector<std::string>{k.movie});
    else
      EXPECT_TRUE(movies.empty());
  }
}

TEST_F(FlowEventMovieTest, ARacerBeyondTheRacingCarsDoesNotCount) {
  guest_w16(rs(kRsRaceType), 1);
  // Only slots 0 and 1 race now. Slot 4's total of 1 would beat the player's 500 if the search
  // went on over all the records.
  guest_w32(rc(kRcRacingCars), 2);
  total(0, 500);
  total(1, 600);
  total(4, 1);  // not racing
  record(kFeRandomThree, "random", {0});
  run_reg(kGamePlayEventEndMovie, 0);
  EXPECT_EQ(movies.size(), 1u);
  // Held link input or a racer marked out takes the win away.
  movies.clear();
  guest_w16(kLinkWatchOnly, 1);
  run_reg(kGamePlayEventEndMovie, 0);
  EXPECT_TRUE(movies.empty());
}

TEST_F(FlowEventMovieTest, TournamentMovies) {
  guest_w16(rs(kRsRaceType), 3);
  total(0, 100);
  // The case blocks in the code lie in the reverse order of their names: block b loads name 5 - b,
  // by "mov eax, name" or by "xor edx, edx; push name", and jumps on.
  constexpr uint32_t kBlocks = 0x428300;
  for (uint32_t b = 0; b < 6; ++b) {
    const uint32_t at = kBlocks + 0x10 * b, name = kTrackMovieNames[5 - b];
    const std::vector<uint8_t> code = b % 2 == 0 ? std::vector<uint8_t>{0xB8, 0, 0, 0, 0, 0xEB, 0x40}
                                                 : std::vector<uint8_t>{0x31, 0xD2, 0x68, 0, 0, 0, 0, 0xEB, 0x30};
    for (uint32_t i = 0; i < code.size(); ++i) guest_w8(at + i, code[i]);
    // Fills in the name's address behind the opcode: one byte into the "mov" form, and three bytes
    // into the other, after the two-byte "xor" and the "push" opcode.
    guest_w32(at + (b % 2 == 0 ? 1 : 3), name);
  }
  // The track's name in the table of the game image, and the movie it should get.
  const uint32_t track_names[8] = {3, 1, 4, 0, 2, 5, 5, 4};
  // Name n is loaded by block 5 - n. Track 0 wants name 3, so its entry points to block 2 at
  // 0x428320, and that block loads name 5 - 2 = 3.
  for (uint32_t t = 0; t < 8; ++t) guest_w32(kTrackMovieJumpTable + 4 * t, kBlocks + 0x10 * (5 - track_names[t]));
  const char* names[6] = {"m0", "m1", "m2", "m3", "m4", "m5"};
  for (uint32_t i = 0; i < 6; ++i) guest_string_write(kTrackMovieNames[i], names[i]);
  guest_string_write(kEventEndMovie, "final");
  const auto won_on = [&](uint32_t t) {
    // Clears the earlier wins, so that each track is the first one won and the movie for the
    // eighth win cannot come in between.
    for (uint32_t i = 0; i < 9; ++i) guest_w16(kEsTracksWon + 2 * i, 0);
    movies.clear();
    guest_w16(rs(kRsTrack), t);
    run_reg(kGamePlayEventEndMovie, 0);
    EXPECT_EQ(guest_r16(kEsTracksWon + 2 * t), 1u);
  };
  // Track 8 has no entry in the eight-entry jump table and gets the last name, m5.
  for (uint32_t t = 0; t < 9; ++t) {
    won_on(t);
    EXPECT_EQ(movies, std::vector<std::string>{t < 8 ? names[track_names[t]] : "m5"}) << t;
  }
  // A block that names none of the movies, or a target outside the code: the last movie, logged.
  for (uint32_t i = 0; i < 0x10; ++i) guest_w8(0x428400 + i, 0x90);
  for (uint32_t target : {0x428400u, 0x10u}) {
    SCOPED_TRACE(target);
    CapturedLog log;
    // Redirects track 2, which got m4 above, so m5 can only come from the fallback.
    guest_w32(kTrackMovieJumpTable + 4 * 2, target);
    won_on(2);
    EXPECT_EQ(movies, std::vector<std::string>{"m5"});
    EXPECT_EQ(log.count_containing("names no movie"), 1u);
  }
  // The eighth won track without the bonus level: the last movie, or its picture.
  for (uint32_t i = 0; i < 9; ++i) guest_w16(kEsTracksWon + 2 * i, i < 7 ? 1 : 0);
  movies.clear();
  guest_w16(rs(kRsTrack), 7);
  run_reg(kGamePlayEventEndMovie, 0);
  EXPECT_EQ(movies, std::vector<std::string>{"final"});
  // Offset 14 is track 7. Its win is taken back so that the next run makes it the eighth again.
  guest_w16(kEsTracksWon + 14, 0);
  guest_w16(kMovieSetting, 0);
  run_reg(kGamePlayEventEndMovie, 0);
  ASSERT_EQ(picture->calls.size(), 1u);
  EXPECT_EQ(picture->calls[0].regs.eax, kEventEndPicture);
  // The picture's bitmap is released after use, its address passed on the stack.
  EXPECT_EQ(destroy->calls[0].stack[0], 0x700000u);
}

TEST_F(FlowEventMovieTest, TheOutcomeMovie) {
  record(kFeRandomThree, "random", {2});
  // The movie number is the draw plus one, so 2 gives "out3". The language flag changes only the
  // pattern: the same draw then gives "aus3".
  run_reg(kGamePlayOutcomeMovie);
  guest_w16(kLanguageFlag, 1);
  run_reg(kGamePlayOutcomeMovie);
  EXPECT_EQ(movies, (std::vector<std::string>{"out3", "aus3"}));
  guest_w16(kMovieSetting, 0);
  run_reg(kGamePlayOutcomeMovie);
  ASSERT_EQ(picture->calls.size(), 1u);
  EXPECT_EQ(picture->calls[0].regs.eax, kOutcomePicture);
  EXPECT_EQ(picture->calls[0].regs.edx, 0u);
  // Unlike the event's end picture, this bitmap is left in kMenuScreenBitmap.
  EXPECT_EQ(guest_r32(kMenuScreenBitmap), 0x700000u);
}
}  // namespace
