// The car showcase entered through the routine table as Control Central calls it: the first frame
// from black, the lit shape following the pointer and the arrow keys, the movie, the pages and the
// car buttons, the ways out, and the mended faults (a car without names, a name too long).
#include "tests/game/screens/car_showcase/car_screens_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

using carshow::inside;

// The car the showcase's buttons step to, from its layout's rules (tracks 1, 4 and 5 share cars 3..5).
int16_t showcase_reference_step(int16_t car, bool forward, int16_t race_type, int16_t track) {
  // In race type 3 tracks 0 and 3 wrap within cars 0..2, and a track in neither set wraps within
  // cars 6 and 7. No track is in both sets, so at most one of the three wrap lines below applies.
  const bool first = track == 0 || track == 3, second = track == 1 || track == 4 || track == 5;
  if (!forward) {
    int16_t v = static_cast<int16_t>(car - 1);
    if (race_type == 3) {
      // The backward checks look at the low end of a group only. On track 5 car 3 steps to 2 and
      // wraps to 5, and car 0 steps to -1 and also lands on 5, while car 7 just becomes 6 because
      // it is above the limit.
      if (first && v < 0) v = 2;
      if (second && v <= 2) v = 5;
      if (!first && !second && v <= 5) v = 7;
    } else if (v < 0) {
      v = 7;
    }
    return v;
  }
  // Outside race type 3 all eight cars form one ring whatever the track, so car 7 goes on to 0.
  if (race_type != 3) return static_cast<int16_t>((car + 1) % 8);
  int16_t v = static_cast<int16_t>(car + 1);
  // The forward checks look at the high end only. On track 0 car 2 becomes 3 and wraps to 0, and
  // car 7 becomes 8 and also lands on 0. On track 1 car 0 is below its group and simply becomes 1.
  if (first && v >= 3) v = 0;
  if (second && v >= 6) v = 3;
  if (!first && !second && v >= 8) v = 6;
  return v;
}

class ShowcaseTest : public CarScreensTest {};

// This test leaves kMenuPointerVisible alone, where the tests that steer by pointer write 1 to it
// first. The entry must then choose item 1 itself and move the mouse there.
TEST_F(ShowcaseTest, EntryWithThePointerHiddenLightsTheMovieAndComesUpFromBlack) {
  tap(5, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(guest_r32(kCursorX), static_cast<uint32_t>(inside(1).first)) << "the mouse put on item 1";
  const std::vector<std::string> expected = {
      "move_cursor", "note", "load frontend/show/CAR2.fsh", "prebuffer", "clear", "palette", "cube", "text_colours", "note",
      // The first frame: the background and the movie's lit shape, presented while the display is black.
      "begin", "draw back", "keyed it1L", "palette6 black", "begin_back", "draw screen", "present", "begin", "cursor",
      "note", "poll", "fade_in", "cube", "text_colours"};
  // The log runs on past the first frame, so only its start is compared. This check has to be an
  // ASSERT, because the range built next would run past the end of a shorter log.
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_EQ(display_palette, palette_of(0)) << "the palette set at entry";
  EXPECT_EQ(faded_to, palette_of(0));
  // Leaving: the music down, the screen black, the file freed.
  EXPECT_EQ(only({"sound", "music_fade", "fade_out", "music_close", "free"}),
            (std::vector<std::string>{"sound 72", "music_fade", "fade_out", "music_close", "free frontend/show/CAR2.fsh"}));
  EXPECT_EQ(log.back(), "note");
  for (uint32_t site : key_sites) EXPECT_EQ(site, kSiteShowcaseKey);
}

// Position 8 stands for a spot on no button, so the first frame is the bare background. Item 3 is
// drawn with the keyed routine and item 5 with the plain one, which is why the expected list mixes
// "keyed" and "draw" for lit shapes.
TEST_F(ShowcaseTest, TheLitShapeFollowsThePointerAndNothingIsLitAwayFromTheButtons) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, inside(8));
  mouse_at(10, inside(3));
  mouse_at(20, inside(5));
  tap(30, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(count("poll_slot"), 1u) << "the pointer polled once at entry";
  // The first frame lights nothing; each move draws the previous plain and the new lit shape
  // into the screen, and the next pass presents the whole screen again.
  EXPECT_EQ(only({"draw", "keyed", "sound"}),
            (std::vector<std::string>{"draw back", "draw screen",                      // first frame
                                      "sound 71", "keyed it3L",                        // onto item 3
                                      "draw back", "keyed it3L", "draw screen",        // presented
                                      "sound 71", "keyed it3P", "draw nxL_",           // onto next car
                                      "draw back", "draw nxL_", "draw screen", "sound 72"}));
  // Two moves give two hides and two blanking waits, although three frames are presented.
  EXPECT_EQ(count("hide"), 2u);
  EXPECT_EQ(count("vblank"), 2u);
}

// The pointer starts on item 0 so that the move onto item 1 has a lit shape to put out. That move
// must draw it0P and nothing for item 1. Of the two 72 sounds, one answers Enter at tick 20 and
// the other the leaving Esc.
TEST_F(ShowcaseTest, WithMoviesOffItem1IsNeverLitAndActivatingItOnlySounds) {
  guest_w16(kMovieSetting, 0);
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, inside(0));
  mouse_at(10, inside(1));
  tap(20, kMenuKeyEnter);
  tap(40, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(count("keyed it1L"), 0u);
  EXPECT_EQ(count("keyed it0P"), 1u) << "leaving item 0 draws it plain";
  EXPECT_EQ(count("movie CAR2.tgv"), 0u);
  // The first pass's move onto item 0 is drawn by the first frame itself: one move sound.
  EXPECT_EQ(only({"sound"}), (std::vector<std::string>{"sound 71", "sound 72", "sound 72"}));
  EXPECT_EQ(count("load frontend/show/CAR2.fsh"), 1u);
}

// No pointer move is needed, because a hidden pointer starts on item 1. Car 4 is written before
// entry, so the movie and picture names checked here must follow the car choice and not a fixed
// name.
TEST_F(ShowcaseTest, TheMoviePlaysWithTheMusicDownAndTheScreenComesBackFromBlack) {
  guest_w16(rs(kRsCarChoice), 4);
  tap(5, kMenuKeySpace);
  tap(40, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  const size_t movie = find("movie CAR4.tgv");
  ASSERT_LT(movie, log.size());
  // The slice is seven events, four before the movie and three from it on. It pins that the music
  // is already closed when the movie starts, and that nothing comes between the movie and the
  // restart of the music.
  EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(movie) - 4, log.begin() + static_cast<long>(movie) + 3),
            (std::vector<std::string>{"sound 72", "music_fade", "fade_out", "music_close", "movie CAR4.tgv",
                                      "music_start SHOW.ASF @" + std::to_string(kSiteShowcaseMusic), "prebuffer"}));
  // The picture stays loaded; the next frame is presented on black and faded in.
  EXPECT_EQ(count("load frontend/show/CAR4.fsh"), 1u);
  // The searches start at the movie because the entry has already logged its own black palette,
  // present and fade. The comparisons form a chain that ends at the log's size, so every event in
  // it has to be found.
  const size_t black = find("palette6 black", movie);
  EXPECT_LT(black, find("present", movie));
  EXPECT_LT(find("present", movie), find("fade_in", movie));
  EXPECT_LT(find("fade_in", movie), log.size());
  EXPECT_EQ(guest_r32(kCursorX), static_cast<uint32_t>(inside(1).first)) << "the mouse back on item 1";
}

TEST_F(ShowcaseTest, ArrowKeysMoveThroughTheTablesAndAHeldKeyRepeatsEvery26Ticks) {
  // The key counts as held until the entry at tick 60 reads 0. Repeats fall at 5 + 26 = 31 and 31
  // + 26 = 57, and the next would be at 83, so exactly three moves happen. Each newly lit shape is
  // logged twice, once when the move draws it and once when the next pass composes the frame.
  keys = {{5, kMenuKeyDown}, {60, 0}, {70, kMenuKeyEsc}};
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  // Down from item 1 through the ring 1, 0, 2, 3: at ticks 5, 31 and 57.
  EXPECT_EQ(only({"keyed", "sound"}),
            (std::vector<std::string>{"keyed it1L",                                    // the first frame
                                      "sound 71", "keyed it1P", "keyed it0L", "keyed it0L",
                                      "sound 71", "keyed it0P", "keyed it2L", "keyed it2L",
                                      "sound 71", "keyed it2P", "keyed it3L", "keyed it3L", "sound 72"}));
  // The arrow keys carry the mouse along, so after the third move it rests inside item 3.
  EXPECT_EQ(guest_r32(kCursorX), static_cast<uint32_t>(inside(3).first));
  EXPECT_EQ(guest_r32(kCursorY), static_cast<uint32_t>(inside(3).second));
}

// The arrow tables are indexed by the current item, and being on no item is index 8, so they need
// nine entries. The shape is drawn twice, by the move and by the next frame.
TEST_F(ShowcaseTest, AnArrowKeyAwayFromEveryButtonTakesTheNinthEntry) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, inside(8));
  tap(5, kMenuKeyLeft);
  tap(20, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(count("draw prL_"), 2u) << "the ninth entry of the left table is item 6";
}

// Each case queues one input, or none, and states the tick the screen must end at. The idle case
// sends nothing, so only the deadline can end it.
TEST_F(ShowcaseTest, TheWaysOutAllEndWithOneLeavingSound) {
  struct Case {
    const char* what;
    std::function<void()> script;
    uint32_t ends_at;
  };
  const Case cases[] = {
      // The pass that reads the key at tick 9 pumps the music to tick 10 before it ends.
      {"Esc", [this] { tap(9, kMenuKeyEsc); }, 10},
      {"the leave button", [this] {
         mouse_at(0, inside(7));
         tap(9, kMenuKeyEnter);
       }, 10},
      {"a right click", [this] { buttons = {{9, kCarButtonsRight}}; }, 10},
      {"the idle deadline", [] {}, kCarShowcaseIdleTicks},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The fixture is restarted before the case's script queues its input, so each way out is
    // judged on its own events and clock.
    restart();
    guest_w16(kMenuPointerVisible, 1);
    k.script();
    EXPECT_EQ(enter(kScrCarShowcase), 1u);
    // The whole list of sounds is compared, so pressing the leave button may not add an activation
    // sound to the leaving one.
    EXPECT_EQ(sounds, std::vector<uint32_t>{72});
    EXPECT_EQ(now(), k.ends_at);
    EXPECT_EQ(count("music_close"), 1u);
  }
}

TEST_F(ShowcaseTest, AHeldLeftButtonActivatesOnceUntilReleased) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, inside(kShowcaseItemNext));
  // The button stays down from tick 5 to tick 200 and counts as one press. Only the release at 200
  // lets the press at 210 count, which takes car 2 to 3 and then to 4.
  buttons = {{5, kCarButtonsLeft}, {200, 0}, {210, kCarButtonsLeft}, {211, 0}};
  tap(300, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(guest_rs16(rs(kRsCarChoice)), 4) << "two presses: at tick 5 and at tick 210";
  EXPECT_EQ(count("feedback"), 2u);
}

// Race type 0 runs for one track and race type 3 for ten, so with eight cars and two directions
// 176 entries are made. Each checks the button's result and showcase_car_step against the same
// reference.
TEST_F(ShowcaseTest, TheCarButtonsStepWithinTheTracksGroupInRaceType3) {
  for (int16_t race_type : {0, 3}) {
    for (int16_t track = 0; track <= 9; ++track) {
      for (int16_t car = 0; car < 8; ++car) {
        for (bool forward : {false, true}) {
          if (race_type == 0 && track > 0) continue;  // the track matters in race type 3 only
          SCOPED_TRACE(testing::Message() << "race type " << race_type << " track " << track << " car " << car
                                          << (forward ? " next" : " previous"));
          restart();
          guest_w16(rs(kRsRaceType), static_cast<uint16_t>(race_type));
          guest_w16(rs(kRsTrack), static_cast<uint16_t>(track));
          guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car));
          guest_w16(kMenuPointerVisible, 1);
          mouse_at(0, inside(forward ? kShowcaseItemNext : kShowcaseItemPrev));
          tap(5, kMenuKeyEnter);
          tap(60, kMenuKeyEsc);
          EXPECT_EQ(enter(kScrCarShowcase), 1u);
          const int16_t expected = showcase_reference_step(car, forward, race_type, track);
          // The file names below are built from the expected car, so a wrong step ends the test
          // here instead of failing each later check.
          ASSERT_EQ(guest_rs16(rs(kRsCarChoice)), expected);
          EXPECT_EQ(showcase_car_step(car, forward, race_type, track), expected);
          const std::string next_file = "load frontend/show/CAR" + std::to_string(expected) + ".fsh";
          // The new car's picture comes up from black: options, fade, old file freed, new one loaded.
          const size_t options = find("car_options " + std::to_string(expected));
          ASSERT_LT(options, log.size());
          // The old file may be freed only after the fade, while its picture is no longer on show,
          // and before the new one is loaded. Using at() makes a log that ends too early throw
          // instead of being read past its end.
          EXPECT_EQ(log.at(options + 1), "fade_out");
          EXPECT_EQ(log.at(options + 2), "prebuffer");
          EXPECT_EQ(log.at(options + 3), "free frontend/show/CAR" + std::to_string(car) + ".fsh");
          EXPECT_EQ(log.at(options + 4), next_file);
          EXPECT_LT(find("palette6 black", options), find("present", options));
          // Dropping the five characters of "load " leaves the path from which the expected
          // palette is found.
          EXPECT_EQ(faded_to, palette_of(file_number(next_file.substr(5))));
        }
      }
    }
  }
}

// The results are written out as numbers here, so they hold independently of the reference
// function used in the sweep above.
TEST_F(ShowcaseTest, RaceType3Track5KeepsCars3To5) {
  guest_w16(rs(kRsRaceType), 3);
  guest_w16(rs(kRsTrack), 5);
  EXPECT_EQ(showcase_car_step(5, true, 3, 5), 3);
  EXPECT_EQ(showcase_car_step(3, false, 3, 5), 5);
  EXPECT_EQ(showcase_car_step(7, false, 3, 5), 6) << "a car outside the group steps by one";
  EXPECT_EQ(showcase_car_step(7, true, 3, 0), 0);
  EXPECT_EQ(showcase_car_step(7, false, 3, 0), 6);
}

// The page changes the car choice the showcase shares with it: it opens on car 2 and its next-car
// button makes that 3. The first Esc leaves the page and the second the showcase.
TEST_F(ShowcaseTest, APageIsOpenedFromBlackAndTheShowcaseReloadsTheCarThePageLeft) {
  guest_w16(kMenuPointerVisible, 1);
  mouse_at(0, inside(0));
  tap(5, kMenuKeyEnter);  // opens the page without panels
  // On the page: the mouse on its next-car button, a press, then Esc.
  mouse_at(30, {390, 455});
  tap(40, kMenuKeyEnter);
  tap(80, kMenuKeyEsc);
  tap(120, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(guest_rs16(rs(kRsCarChoice)), 3);
  // Every load is followed by the free of the same file, so no two picture files are loaded at
  // once, either between pages or on the way back.
  EXPECT_EQ(only({"load", "free"}),
            (std::vector<std::string>{"load frontend/show/CAR2.fsh", "free frontend/show/CAR2.fsh",
                                      "load frontend/show/s2P0.fsh", "free frontend/show/s2P0.fsh",
                                      "load frontend/show/s3P0.fsh", "free frontend/show/s3P0.fsh",
                                      "load frontend/show/CAR3.fsh", "free frontend/show/CAR3.fsh"}));
  const size_t back = find("load frontend/show/CAR3.fsh");
  EXPECT_EQ(log.at(back - 1), "prebuffer");
  EXPECT_LT(find("palette6 black", back), find("fade_in", back));
  EXPECT_EQ(faded_to, palette_of(file_number("frontend/show/CAR3.fsh")));
}

TEST_F(ShowcaseTest, EachItemOpensItsPage) {
  // Item 1 is missing from the table because it plays the movie, so from item 2 on the page number
  // is one less than the item.
  const std::pair<uint32_t, const char*> pages[] = {{0, "P0"}, {2, "P1"}, {3, "P2"}, {4, "P3"}};
  for (auto [item, page] : pages) {
    SCOPED_TRACE(page);
    restart();
    guest_w16(kMenuPointerVisible, 1);
    mouse_at(0, inside(item));
    tap(5, kMenuKeyEnter);
    tap(40, kMenuKeyEsc);  // leaves the page
    tap(80, kMenuKeyEsc);  // leaves the showcase
    EXPECT_EQ(enter(kScrCarShowcase), 1u);
    // Items 0 and 2 use names starting with s and items 3 and 4 names starting with t, followed by
    // the car number. Item 3 with car 2 therefore loads t2P2.fsh and speaks t2P2.wav.
    const std::string stem = item < 3 ? "s2" : "t2";
    EXPECT_EQ(count("load frontend/show/" + stem + page + ".fsh"), 1u);
    EXPECT_EQ(count("speech " + stem + page + ".wav"), 1u);
    EXPECT_EQ(guest_r32(kCursorX), static_cast<uint32_t>(inside(item).first)) << "the mouse back on the item";
  }
}

TEST_F(ShowcaseTest, ACarWithoutNamesTakesTheMusicDownAndLeavesAtOnce) {
  // These values lie outside cars 0..7 on both sides. The -1 is stored as 0xFFFF and has to be
  // read back as signed for the last check to match.
  for (int16_t car : {8, 9, 10, -1}) {
    SCOPED_TRACE(car);
    restart();
    CapturedLog captured;
    guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car));
    EXPECT_EQ(enter(kScrCarShowcase), 1u);
    // The whole log is compared, so nothing may be loaded, drawn, freed or sounded, and no key is
    // needed to leave.
    EXPECT_EQ(log, (std::vector<std::string>{"music_fade", "fade_out", "music_close"}));
    EXPECT_NE(captured.text().find("car showcase: car choice " + std::to_string(car) + " has no pictures"),
              std::string::npos);
    EXPECT_EQ(guest_rs16(rs(kRsCarChoice)), car) << "the caller's car choice is left as it was";
  }
}

TEST_F(ShowcaseTest, ANameLongerThanItsBufferIsAStopNamingIt) {
  // This folder is 35 characters and "CAR2.fsh" adds 8, which makes 43 against the 39 that fit.
  const std::string folder = "frontend/a-much-longer-show-folder/";
  carshow::put(path_entry(kCarShowFolderEntry), folder);
  guest_w8(path_entry(kCarShowFolderEntry) + 79, 0);
  const std::string message = fatal_message_of([this] { enter(kScrCarShowcase); });
  EXPECT_NE(message.find(folder + "CAR2.fsh"), std::string::npos) << message;
  // The stop has to come before the loader is called with the long name.
  EXPECT_EQ(count("load " + folder + "CAR2.fsh"), 0u);
  // One that just fits (39 characters) loads.
  restart();
  // The 31 letters and the 8 of "CAR2.fsh" make exactly 39. The folder text is joined straight to
  // the file name, so with no slash at its end none appears in the loaded path.
  const std::string fits(39 - 8, 'f');
  carshow::put(path_entry(kCarShowFolderEntry), fits);
  tap(5, kMenuKeyEsc);
  EXPECT_EQ(enter(kScrCarShowcase), 1u);
  EXPECT_EQ(count("load " + fits + "CAR2.fsh"), 1u);
}

}  // namespace
