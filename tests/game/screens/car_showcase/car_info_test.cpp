// The four car information pages entered through the routine table as the showcase calls them:
// the commentary queued and started after the fade-in, the panels and their arrows (the upper
// right arrow's row 186), the technical data page's language rule, the arrow keys, a new car from black, the
// car stepping of the pages, and a car without names.
#include <algorithm>

#include "tests/game/screens/car_showcase/car_screens_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// The car the pages' buttons step to, from their layout's rules (track 5 goes with cars 6 and 7).
int16_t info_reference_step(int16_t car, bool forward, int16_t race_type, int16_t track) {
  // Race type 3 splits the cars by track: tracks 0 and 3 take cars 0 to 2, tracks 1 and 4 take
  // cars 3 to 5, and every other track takes cars 6 and 7.
  const bool first = track == 0 || track == 3, second = track == 1 || track == 4;
  // The step back corrects a car at the lower bound alone. On track 1 car 3 gives v = 2 and wraps
  // to 5, but on track 0 car 7 gives 6, which is not below 0, so it stays outside the group.
  if (!forward) {
    int16_t v = static_cast<int16_t>(car - 1);
    if (race_type == 3) {
      if (first && v < 0) v = 2;
      if (second && v <= 2) v = 5;
      if (!first && !second && v <= 5) v = 7;
    } else if (v < 0) {
      v = 7;
    }
    return v;
  }
  if (race_type != 3) return static_cast<int16_t>((car + 1) % 8);
  // Going forward it is the upper bound that is corrected: on track 0 car 7 gives 8 and falls to
  // 0, while on track 1 car 0 gives 1 and is left there although the group starts at 3.
  int16_t v = static_cast<int16_t>(car + 1);
  if (first && v >= 3) v = 0;
  if (second && v >= 6) v = 3;
  if (!first && !second && v >= 8) v = 6;
  return v;
}

// One page of the two routines. `page` is the address of the page's name string, handed to the
// routine in eax, and `name` is the same text for building the expected file names.
struct PageCase {
  uint32_t routine, page;
  const char* name;
  std::vector<std::string> panel_draws;  // what the first frame draws of the panels
};
const PageCase kPageCases[] = {
    {kScrCarInfo1, kCarPageMain, "P0", {}},
    {kScrCarInfo1, kCarPagePanels, "P1", {"draw up_0", "draw lo_0"}},
    {kScrCarInfo2, kCarPageSpecs, "P2", {"draw sp0_", "draw sd0_"}},
    {kScrCarInfo2, kCarPageDetails, "P3", {"draw dt0_"}},
};

// These points must agree with the spot tables the fixture writes: (630, 10) is the spot of "no
// item", and the two buttons have the same spots on both routines' pages.
constexpr std::pair<int32_t, int32_t> kNowhere = {630, 10};
constexpr std::pair<int32_t, int32_t> kNextButton = {390, 455};
constexpr std::pair<int32_t, int32_t> kPrevButton = {230, 455};

// Helpers for scripting a page and reading back what it drew. enter() returns after the page has
// ended, so the whole input script has to be in place before the call.
class CarInfoTest : public CarScreensTest {
 protected:
  // The distinct pictures of a kind drawn in order ("up_", "lo_", "sp", "dt"), repeats removed.
  std::vector<std::string> picture_run(const std::string& prefix) const {
    // A page may draw the same picture in several frames, so neighbours that are equal count once.
    // A picture that comes back later is kept, which is how a wrap shows: up_4, up_0. Entries
    // logged as "keyed" do not match.
    std::vector<std::string> out;
    for (const std::string& e : log) {
      if (e.rfind("draw " + prefix, 0) != 0) continue;
      const std::string p = e.substr(5);
      if (out.empty() || out.back() != p) out.push_back(p);
    }
    return out;
  }
  // Presses (Enter) at ticks 10, 20, ... with the mouse at `where`, then Esc.
  void presses(uint32_t n, std::pair<int32_t, int32_t> where, uint32_t key = kMenuKeyEnter) {
    // The mouse is written straight into the cursor for tick 0. Each tap releases its key one tick
    // later, so presses(2, ...) gives keys at 10 and 20 as separate presses and Esc at 30.
    mouse_at(0, where);
    for (uint32_t i = 1; i <= n; ++i) tap(10 * i, key);
    tap(10 * (n + 1), kMenuKeyEsc);
  }
};

TEST_F(CarInfoTest, EachPageQueuesTheCommentaryAndStartsItOnceFadedIn) {
  for (const PageCase& p : kPageCases) {
    SCOPED_TRACE(p.name);
    // The restart empties the scripts and the log and writes the game data again, so the pointer
    // flag, the mouse and the keys have to be set after it.
    restart();
    guest_w16(kMenuPointerVisible, 1);
    mouse_at(0, kNowhere);
    tap(5, kMenuKeyEsc);
    // The fixture chooses car 2, whose stems are "s2" for the first routine and "t2" for the
    // second, giving names such as s2P1.fsh and t2P3.fsh.
    const std::string stem = p.routine == kScrCarInfo1 ? "s2" : "t2";
    EXPECT_EQ(enter(p.routine, p.page), 1u);
    std::vector<std::string> expected = {"load frontend/show/" + stem + p.name + ".fsh", "prebuffer", "poll_slot",
                                         "note", "begin", "draw back"};
    expected.insert(expected.end(), p.panel_draws.begin(), p.panel_draws.end());
    // The commentary is queued after the first frame has been presented and started after the
    // fade, so this order is checked entry by entry.
    for (const char* e : {"begin_back", "draw screen", "present", "begin", "cursor", "note", "poll", "prebuffer"})
      expected.push_back(e);
    expected.push_back("speech " + stem + p.name + ".wav");
    for (const char* e : {"prebuffer", "fade_in", "speech_start"}) expected.push_back(e);
    // Without this check the slice below could run past the end of a short log.
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
    // The restart empties the file list, so the page's file is number 0. Components are 6-bit in
    // the file and 8-bit here: entry 1 is 7 in the file and 28 in the fade.
    EXPECT_EQ(faded_to, palette_of(0));
    // Leaving: the speech stopped and freed, black, the file freed; the music is not touched.
    const std::vector<std::string> tail(log.end() - 6, log.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"sound 72", "speech_stop", "speech_free", "fade_out",
                                              "free frontend/show/" + stem + p.name + ".fsh", "note"}));
    EXPECT_EQ(count("music_fade") + count("music_close"), 0u);
    // The return address of each key read tells which of the two routines asked for it.
    for (uint32_t site : key_sites) EXPECT_EQ(site, p.routine == kScrCarInfo1 ? kSiteCarInfo1Key : kSiteCarInfo2Key);
  }
}

TEST_F(CarInfoTest, Row186OfTheUpperRightArrowHighlightsItButDoesNotStep) {
  guest_w16(kMenuPointerVisible, 1);
  presses(2, {580, 186});
  EXPECT_EQ(enter(kScrCarInfo1, kCarPagePanels), 1u);
  EXPECT_GE(count("keyed uAR_"), 1u) << "the arrow is lit";
  EXPECT_EQ(picture_run("up_"), std::vector<std::string>{"up_0"});
  // Two presses on the arrow and the Esc that leaves make three.
  EXPECT_EQ(count("sound 72"), 3u) << "each press sounds";

  // The same presses one row higher do step the picture, so the difference comes from the row and
  // not from the script.
  restart();
  guest_w16(kMenuPointerVisible, 1);
  presses(2, {580, 185});
  EXPECT_EQ(enter(kScrCarInfo1, kCarPagePanels), 1u);
  EXPECT_EQ(picture_run("up_"), (std::vector<std::string>{"up_0", "up_1", "up_2"}));
}

TEST_F(CarInfoTest, ThePanelArrowsCycleTheirPictures) {
  struct Case {
    const char* what;
    uint32_t routine, page;
    std::pair<int32_t, int32_t> where;
    uint32_t presses;
    bool second_language;
    const char* prefix;
    std::vector<std::string> run;
  };
  // Each run lists the starting picture and one more per press, going far enough to show the wrap
  // where the count allows: six presses over five upper pictures end on up_1. The second language
  // leaves two specs pictures in the cycle instead of three, and the details keep their three.
  const Case cases[] = {
      {"upper right", kScrCarInfo1, kCarPagePanels, {580, 170}, 6, false, "up_",
       {"up_0", "up_1", "up_2", "up_3", "up_4", "up_0", "up_1"}},
      {"upper left", kScrCarInfo1, kCarPagePanels, {380, 170}, 5, false, "up_", {"up_0", "up_4", "up_3", "up_2", "up_1", "up_0"}},
      {"lower right", kScrCarInfo1, kCarPagePanels, {590, 330}, 5, false, "lo_", {"lo_0", "lo_1", "lo_2", "lo_3", "lo_4", "lo_0"}},
      {"lower left", kScrCarInfo1, kCarPagePanels, {200, 330}, 2, false, "lo_", {"lo_0", "lo_4", "lo_3"}},
      {"specs right", kScrCarInfo2, kCarPageSpecs, {580, 210}, 4, false, "sp", {"sp0_", "sp1_", "sp2_", "sp0_", "sp1_"}},
      {"specs left", kScrCarInfo2, kCarPageSpecs, {40, 210}, 3, false, "sp", {"sp0_", "sp2_", "sp1_", "sp0_"}},
      {"specs right, second language", kScrCarInfo2, kCarPageSpecs, {580, 210}, 4, true, "sp",
       {"sp0_", "sp1_", "sp0_", "sp1_", "sp0_"}},
      {"specs left, second language", kScrCarInfo2, kCarPageSpecs, {40, 210}, 3, true, "sp", {"sp0_", "sp1_", "sp0_", "sp1_"}},
      {"details right", kScrCarInfo2, kCarPageDetails, {590, 240}, 4, true, "dt", {"dt0_", "dt1_", "dt2_", "dt0_", "dt1_"}},
      {"details left", kScrCarInfo2, kCarPageDetails, {20, 240}, 2, false, "dt", {"dt0_", "dt2_", "dt1_"}},
  };
  for (const Case& k : cases) {
    // Zero is a marker, not a key: it stands for the arrow key that matches the case's direction,
    // pressed with the mouse resting on the same spot.
    for (uint32_t key : {kMenuKeyEnter, 0u}) {
      SCOPED_TRACE(testing::Message() << k.what << (key == 0 ? " by arrow key" : " by press"));
      restart();
      guest_w16(kLanguageFlag, k.second_language ? 1 : 0);
      guest_w16(kMenuPointerVisible, 1);
      // The direction is read from the case's label, so a label for a left arrow must not contain
      // the word "right".
      const bool right = std::string(k.what).find("right") != std::string::npos;
      presses(k.presses, k.where, key == 0 ? (right ? kMenuKeyRight : kMenuKeyLeft) : key);
      EXPECT_EQ(enter(k.routine, k.page), 1u);
      EXPECT_EQ(picture_run(k.prefix), k.run);
      if (key == 0) {
        // A key step lights the arrow and sounds as a press does.
        const std::string lit = k.routine == kScrCarInfo2 ? (right ? "keyed pAR_" : "keyed pAL_")
                                : std::string(k.prefix) == "up_" ? (right ? "keyed uAR_" : "keyed uAL_")
                                                                 : (right ? "keyed lAR_" : "keyed lAL_");
        // The lit arrow may be drawn in more than one frame, hence a lower bound. The sounds are
        // exact: one per step and one for the Esc.
        EXPECT_GE(count(lit), k.presses);
        EXPECT_EQ(count("sound 72"), k.presses + 1u);
      }
    }
  }
}

TEST_F(CarInfoTest, TheSecondSpecPictureIsDrawnOnlyInTheFullRedraw) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, {300, 300});
  // This is the leave button's spot, so the selection moves off the panel at tick 10, well before
  // the Esc at 30.
  mouse_at(10, {50, 455});
  tap(30, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarInfo2, kCarPageSpecs), 1u);
  // The first frame, the move off the panel (frame and picture plain, leave lit), the redraw.
  EXPECT_EQ(only({"draw", "keyed"}),
            (std::vector<std::string>{"draw back", "draw sp0_", "draw sd0_", "keyed pFL_", "draw screen",
                                      "keyed pFP_", "draw sp0_", "draw lvL_",
                                      "draw back", "draw sp0_", "draw sd0_", "draw lvL_", "draw screen"}));
}

TEST_F(CarInfoTest, WithThePointerHiddenTheLeaveButtonIsSelectedAndTheMouseMovedThere) {
  struct Case {
    uint32_t routine, page;
    std::pair<int32_t, int32_t> spot;
  };
  // The expected spots are the leave entries of the fixture's tables: item 2 for the first
  // routine, item 1 for the second.
  for (const Case& k : {Case{kScrCarInfo1, kCarPagePanels, {65, 455}}, Case{kScrCarInfo1, kCarPageMain, {65, 455}},
                        Case{kScrCarInfo2, kCarPageSpecs, {50, 455}}, Case{kScrCarInfo2, kCarPageDetails, {50, 455}}}) {
    SCOPED_TRACE(carshow::text(k.page));
    restart();
    tap(5, kMenuKeyEsc);
    EXPECT_EQ(enter(k.routine, k.page), 1u);
    EXPECT_EQ(log.at(0), "move_cursor");
    EXPECT_EQ(guest_r32(kCursorX), static_cast<uint32_t>(k.spot.first));
    EXPECT_EQ(count("draw lvL_"), 1u) << "the first frame lights leave";
    EXPECT_EQ(count("poll_slot"), 0u);
  }
}

TEST_F(CarInfoTest, ThePageWithoutPanelsStartsOnLeaveAndUpAndDownOnlyActFromNone) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, {65, 455});
  tap(10, kMenuKeyUp);
  tap(20, kMenuKeyDown);
  mouse_at(30, kNowhere);
  tap(40, kMenuKeyUp);
  tap(60, kMenuKeyEsc);
  // The fixture's table sends up from none (item 5) to item 0, the upper panel. This page has no
  // panels, so the selection must land on leave, at x 65 and not 480.
  EXPECT_EQ(enter(kScrCarInfo1, kCarPageMain), 1u);
  // Up and down on leave do nothing; away from the buttons the selection goes to none, and up
  // from none selects leave again with the mouse put there.
  EXPECT_EQ(only({"sound"}), (std::vector<std::string>{"sound 71", "sound 71", "sound 72"}));
  EXPECT_EQ(guest_r32(kCursorX), 65u);
}

TEST_F(CarInfoTest, ArrowKeysStepTheButtonsAroundAndUpAndDownFollowTheTables) {
  // scr_car_info_1: leave, previous, next, leave; left from leave to next.
  tap(10, kMenuKeyRight);
  tap(20, kMenuKeyRight);
  tap(30, kMenuKeyRight);
  tap(40, kMenuKeyLeft);
  tap(50, kMenuKeyUp);     // up from next (4) is the lower panel (1)
  tap(60, kMenuKeyRight);  // on the lower panel: its picture steps
  tap(80, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarInfo1, kCarPagePanels), 1u);
  std::vector<std::string> lit;
  // Keeps the lit shapes and folds repeated frames, so the list reads as the path of the
  // selection. Plain shapes are left out because they show what was deselected.
  for (const std::string& e : only({"draw", "keyed"}))
    if (e == "draw lvL_" || e == "draw prL_" || e == "draw nxL_" || e == "keyed lFL_" || e == "keyed lAR_")
      if (lit.empty() || lit.back() != e) lit.push_back(e);
  EXPECT_EQ(lit, (std::vector<std::string>{"draw lvL_", "draw prL_", "draw nxL_", "draw lvL_", "draw nxL_",
                                           "keyed lFL_", "keyed lAR_", "keyed lFL_"}));
  EXPECT_EQ(picture_run("lo_"), (std::vector<std::string>{"lo_0", "lo_1"}));
  EXPECT_EQ(guest_r32(kCursorX), 400u) << "the mouse on the lower panel's spot";

  // scr_car_info_2: leave, previous, next, leave; up from leave through its table to the panel.
  restart();
  tap(10, kMenuKeyRight);
  tap(20, kMenuKeyRight);
  tap(30, kMenuKeyRight);
  tap(40, kMenuKeyUp);
  tap(60, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarInfo2, kCarPageDetails), 1u);
  lit.clear();
  for (const std::string& e : only({"draw", "keyed"}))
    if (e == "draw lvL_" || e == "draw prL_" || e == "draw nxL_" || e == "keyed pFL_")
      if (lit.empty() || lit.back() != e) lit.push_back(e);
  EXPECT_EQ(lit, (std::vector<std::string>{"draw lvL_", "draw prL_", "draw nxL_", "draw lvL_", "keyed pFL_"}));
}

TEST_F(CarInfoTest, ANewCarComesUpFromBlackWithItsCommentaryAndThePicturesKept) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, {580, 170});
  tap(10, kMenuKeyEnter);  // upper picture 1
  mouse_at(15, kNextButton);
  tap(20, kMenuKeyEnter);  // next car
  tap(60, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarInfo1, kCarPagePanels), 1u);
  // The fixture starts on car 2.
  EXPECT_EQ(guest_rs16(rs(kRsCarChoice)), 3);
  const size_t change = find("car_options 3");
  ASSERT_LT(change, log.size());
  const std::vector<std::string> expected = {"car_options 3", "speech_stop", "speech_free", "fade_out", "prebuffer",
                                             "free frontend/show/s2P1.fsh", "load frontend/show/s3P1.fsh", "prebuffer",
                                             "begin", "draw back", "draw up_1", "draw lo_0", "draw nxL_", "begin_back",
                                             "draw screen", "present", "begin", "cursor", "note", "poll", "prebuffer",
                                             "speech s3P1.wav", "prebuffer", "fade_in", "speech_start"};
  // The end is clamped to the log, so a run that stops early fails the comparison instead of
  // reading past the end.
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(change),
                                     log.begin() + static_cast<long>(std::min(log.size(), change + expected.size()))),
            expected);
  // The new car's file is the second one loaded, so it is number 1 and its palette differs from
  // the first file's: entry 0 is 11 in the file and 44 in the fade.
  EXPECT_EQ(faded_to, palette_of(file_number("frontend/show/s3P1.fsh")));
}

TEST_F(CarInfoTest, TheCarButtonsStepWithinTheTracksGroupInRaceType3) {
  for (int16_t race_type : {1, 3}) {
    for (int16_t track = 0; track <= 9; ++track) {
      // Cars outside the track's group are tried too, since the page can be entered with them.
      for (int16_t car = 0; car < 8; ++car) {
        for (bool forward : {false, true}) {
          // The track plays no part outside race type 3, so race type 1 runs on track 0 alone: 16
          // runs, against 160 for race type 3.
          if (race_type == 1 && track > 0) continue;
          SCOPED_TRACE(testing::Message() << "race type " << race_type << " track " << track << " car " << car
                                          << (forward ? " next" : " previous"));
          restart();
          guest_w16(rs(kRsRaceType), static_cast<uint16_t>(race_type));
          guest_w16(rs(kRsTrack), static_cast<uint16_t>(track));
          guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car));
          guest_w16(kMenuPointerVisible, 1);
          presses(1, forward ? kNextButton : kPrevButton);
          EXPECT_EQ(enter(kScrCarInfo2, kCarPageDetails), 1u);
          const int16_t expected = info_reference_step(car, forward, race_type, track);
          // The page's result and the step function called directly are both held to the same
          // reference.
          ASSERT_EQ(guest_rs16(rs(kRsCarChoice)), expected);
          EXPECT_EQ(car_info_car_step(car, forward, race_type, track), expected);
          EXPECT_EQ(count("load frontend/show/t" + std::to_string(expected) + "P3.fsh"), expected == car ? 2u : 1u);
        }
      }
    }
  }
}

TEST_F(CarInfoTest, Track5InRaceType3IsInTheGroupOfCars6And7HereButNotOnTheShowcase) {
  // Track 5 is in neither of the first two groups, so 6 - 1 = 5 falls below the last group and
  // wraps to 7.
  EXPECT_EQ(car_info_car_step(6, false, 3, 5), 7);
  EXPECT_EQ(car_info_car_step(7, true, 3, 5), 6);
  EXPECT_EQ(showcase_car_step(5, true, 3, 5), 3);
  // Track 0 wraps back at values below 0 and forward at 3 or more, so from car 7 the step back
  // stays at 6 while the step forward gives 0.
  EXPECT_EQ(car_info_car_step(7, false, 3, 0), 6);
  EXPECT_EQ(car_info_car_step(7, true, 3, 0), 0);
}

TEST_F(CarInfoTest, TheWaysOutEachPlayTheLeavingSoundOnce) {
  struct Case {
    const char* what;
    std::function<void()> script;
  };
  const Case cases[] = {
      {"Esc", [this] { tap(9, kMenuKeyEsc); }},
      {"the leave button", [this] { presses(1, {60, 455}); }},
      {"a right click", [this] { buttons = {{9, kCarButtonsRight}}; }},
      {"the idle deadline", [] {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    restart();
    guest_w16(kMenuPointerVisible, 1);
    mouse_at(0, kNowhere);
    // The script runs after the restart, which would clear it, and after the mouse is parked, so
    // the leave button's case can put the mouse elsewhere. There a press that sounded without
    // leaving would be followed by the Esc at tick 20 and counted as two.
    k.script();
    EXPECT_EQ(enter(kScrCarInfo2, kCarPageSpecs), 1u);
    // (The first pass finds the mouse away from the panel the page starts on: one move sound.)
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), 72u), 1);
    EXPECT_EQ(count("speech_stop"), 1u);
  }
}

TEST_F(CarInfoTest, ACarWithoutNamesLeavesThePageAtOnce) {
  for (uint32_t routine : {kScrCarInfo1, kScrCarInfo2}) {
    restart();
    CapturedLog captured;
    // The name tables hold eight cars, 0 to 7, so 10 lies beyond them. The page has to return 1
    // before it loads, draws or sounds anything, which the empty log shows.
    guest_w16(rs(kRsCarChoice), 10);
    EXPECT_EQ(enter(routine, routine == kScrCarInfo1 ? kCarPagePanels : kCarPageSpecs), 1u);
    EXPECT_TRUE(log.empty());
    EXPECT_NE(captured.text().find("car information page: car choice 10 has no pictures"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST_F(CarInfoTest, AStemTooLongForTheNameBufferIsAStopNamingTheName) {
  // With the folder, page name and extension this makes 14 + 30 + 2 + 4 = 50 characters.
  const std::string stem(30, 'q');
  // Overwrites the text that car 2's pointer leads to. The fixture's strings are 16 bytes apart,
  // so these 31 bytes also cover the next one, car 3's name part, which this page for car 2 does
  // not need.
  carshow::put(guest_r32(kCarInfo2Stems + 4 * 2), stem);
  const std::string message = fatal_message_of([this] { enter(kScrCarInfo2, kCarPageSpecs); });
  EXPECT_NE(message.find("frontend/show/" + stem + "P2.fsh"), std::string::npos) << message;
  EXPECT_TRUE(only({"load"}).empty()) << "nothing was loaded by a cut name";
}

}  // namespace
