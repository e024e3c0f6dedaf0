// The title and attract sequence: the order of its calls with movies on and off, on the first
// round and later ones, the demonstration race, and the middle movie's choice.
#include "game/call_sites.h"
#include "tests/game/frontend/fe_title_fixture.h"

namespace {

struct FeTitleRound {
  const char* what;
  bool movies;
  // Both counters run 0 to 2 and are stepped before use, while file numbers start at 1:
  // demo_counter 0 becomes 1 and names DEMO2, and 2 wraps to 0 and names DEMO1. middle_counter
  // works the same way once middle_chosen is set.
  int16_t ran_once, demo_counter, middle_chosen, middle_counter;
  uint32_t picture_result;
  bool demo_present;
  uint32_t race_result;
  // Handed out one per movie played, non-zero meaning stopped; when the list runs out, the player
  // answers 0.
  std::vector<uint32_t> movie_results;
  // Used while middle_chosen is 0. The pick is stored in the counter unstepped, so 2 plays INTRO3
  // and leaves 2.
  uint32_t random_pick;
  std::vector<std::string> expected;  // the calls that decide the sequence, in order
  int16_t demo_counter_after, middle_counter_after;
};

}  // namespace

// Checks the complete log, including the mouse area narrowed before the race and set back to 640 x
// 480 after it. The demo counter is not set here; DEMO2 and the final value 1 show it stepping
// from 0.
TEST_F(FeTitleTest, MoviesOnLaterRoundRunsTheRaceThenThreeMoviesInOrder) {
  guest_w16(kMovieSetting, 1);
  guest_w16(kAttractRanOnce, 1);
  guest_w16(kAttractMiddleChosen, 1);
  guest_w16(kAttractMiddleCounter, 0);
  EXPECT_EQ(run(kFeTitleSequence), 1u);
  const std::vector<std::string> blackout = {"vblank", "black", "clear"};
  std::vector<std::string> expected = {"hide", "palette_clear", "key_flush",
                                       "area 32,200,192,288", "exists REPLAYS\\DEMO2.RPL", "race DEMO2.RPL",
                                       "area 0,0,640,480"};
  expected.insert(expected.end(), blackout.begin(), blackout.end());
  expected.push_back("mode 320x200");
  expected.insert(expected.end(), blackout.begin(), blackout.end());
  // After the last movie the screen is blacked and cleared without a vblank wait before the mode
  // switch; the full black-out follows once 640 x 480 is back.
  expected.insert(expected.end(), {"movie MOVIES\\LOGO.TGV", "movie MOVIES\\INTRO2.TGV", "movie MOVIES\\TITLE.TGV",
                                   "black", "clear", "mode 640x480"});
  expected.insert(expected.end(), blackout.begin(), blackout.end());
  EXPECT_EQ(log, expected);
  EXPECT_EQ(guest_rs16(rs(kRsReplayMode)), 0);
  EXPECT_EQ(guest_rs16(kAttractDemoCounter), 1);
}

// With the ran-once word unset, the demonstration race is skipped without even a look for its
// file. The 640 x 480 mode is set at the end although no movie changed it.
TEST_F(FeTitleTest, MoviesOffFirstRoundShowsTheTitlePictureOnly) {
  EXPECT_EQ(run(kFeTitleSequence), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"hide", "palette_clear", "key_flush", "picture TITLE.SHP 0 0", "black",
                                           "clear", "mode 640x480", "vblank", "black", "clear"}));
  EXPECT_EQ(guest_rs16(kAttractRanOnce), 1);
}

TEST_F(FeTitleTest, RoundsFollowTheAttractState) {
  // The order depends on the setting: with movies off the picture comes first and a stop there
  // skips the race, with movies on the race comes first and a stop there skips the movies. A
  // missing race file still steps the counter, and its scripted race result of 1 is never read
  // because no race runs.
  const std::vector<FeTitleRound> rounds = {
      {"movies off, later round", false, 1, 0, 0, 0, 0, true, 0, {}, 0,
       {"picture TITLE.SHP 0 0", "exists REPLAYS\\DEMO2.RPL", "race DEMO2.RPL", "mode 640x480"}, 1, 0},
      {"movies off, key on the title picture skips the race", false, 1, 0, 0, 0, 1, true, 0, {}, 0,
       {"picture TITLE.SHP 0 0", "mode 640x480"}, 0, 0},
      {"movies off, stop seen in the low half only", false, 1, 0, 0, 0, 0x10000, true, 0, {}, 0,
       {"picture TITLE.SHP 0 0", "exists REPLAYS\\DEMO2.RPL", "race DEMO2.RPL", "mode 640x480"}, 1, 0},
      {"movies on, first round: no race, random middle movie", true, 0, 0, 0, 0, 0, true, 0, {}, 2,
       {"mode 320x200", "movie MOVIES\\LOGO.TGV", "random", "movie MOVIES\\INTRO3.TGV", "movie MOVIES\\TITLE.TGV",
        "mode 640x480"},
       0, 2},
      {"movies on, middle movie in turn after the pick", true, 1, 1, 1, 2, 0, true, 0, {}, 1,
       {"exists REPLAYS\\DEMO3.RPL", "race DEMO3.RPL", "mode 320x200", "movie MOVIES\\LOGO.TGV",
        "movie MOVIES\\INTRO1.TGV", "movie MOVIES\\TITLE.TGV", "mode 640x480"},
       2, 0},
      {"movies on, race counter wraps to the first file", true, 1, 2, 1, 0, 0, true, 0, {}, 0,
       {"exists REPLAYS\\DEMO1.RPL", "race DEMO1.RPL", "mode 320x200", "movie MOVIES\\LOGO.TGV",
        "movie MOVIES\\INTRO2.TGV", "movie MOVIES\\TITLE.TGV", "mode 640x480"},
       0, 1},
      {"movies on, race stopped: no movies", true, 1, 0, 1, 0, 0, true, 1, {}, 0,
       {"exists REPLAYS\\DEMO2.RPL", "race DEMO2.RPL", "mode 320x200", "mode 640x480"}, 1, 0},
      {"movies on, race file missing: the movies follow", true, 1, 0, 1, 0, 0, false, 1, {}, 0,
       {"exists REPLAYS\\DEMO2.RPL", "mode 320x200", "movie MOVIES\\LOGO.TGV", "movie MOVIES\\INTRO2.TGV",
        "movie MOVIES\\TITLE.TGV", "mode 640x480"},
       1, 1},
      {"movies on, first movie stopped", true, 1, 0, 1, 0, 0, true, 0, {1}, 0,
       {"exists REPLAYS\\DEMO2.RPL", "race DEMO2.RPL", "mode 320x200", "movie MOVIES\\LOGO.TGV", "mode 640x480"}, 1,
       0},
      {"movies on, middle movie stopped", true, 1, 0, 0, 0, 0, true, 0, {0, 1}, 0,
       {"exists REPLAYS\\DEMO2.RPL", "race DEMO2.RPL", "mode 320x200", "movie MOVIES\\LOGO.TGV", "random",
        "movie MOVIES\\INTRO1.TGV", "mode 640x480"},
       1, 0},
  };
  for (const FeTitleRound& r : rounds) {
    SCOPED_TRACE(r.what);
    log.clear();
    // The sequence changes these words itself, so every round writes them all again instead of
    // inheriting the values left by the one before.
    guest_w16(kMovieSetting, r.movies ? 1 : 0);
    guest_w16(kAttractRanOnce, static_cast<uint16_t>(r.ran_once));
    guest_w16(kAttractDemoCounter, static_cast<uint16_t>(r.demo_counter));
    guest_w16(kAttractMiddleChosen, static_cast<uint16_t>(r.middle_chosen));
    guest_w16(kAttractMiddleCounter, static_cast<uint16_t>(r.middle_counter));
    picture_result = r.picture_result;
    demo_file_present = r.demo_present;
    race_result = r.race_result;
    movie_results.assign(r.movie_results.begin(), r.movie_results.end());
    random_pick = r.random_pick;
    EXPECT_EQ(run(kFeTitleSequence), 1u);
    std::vector<std::string> decisive;
    for (const std::string& e : log) {
      // Matching is by prefix because entries carry their argument after the name. No entry begins
      // with two of these words, so none is added twice.
      for (const char* k : {"picture", "exists", "race", "movie", "random", "mode"}) {
        if (e.rfind(k, 0) == 0) decisive.push_back(e);
      }
    }
    EXPECT_EQ(decisive, r.expected);
    EXPECT_EQ(guest_rs16(kAttractRanOnce), 1);
    EXPECT_EQ(guest_rs16(kAttractDemoCounter), r.demo_counter_after);
    EXPECT_EQ(guest_rs16(kAttractMiddleCounter), r.middle_counter_after);
    EXPECT_EQ(guest_rs16(rs(kRsReplayMode)), 0);
    bool middle_played = false;
    for (const std::string& e : decisive) middle_played = middle_played || e.rfind("movie MOVIES\\INTRO", 0) == 0;
    // The flag is set once a middle movie has been started, even if it was then stopped; a round
    // that ends earlier leaves it as it was.
    EXPECT_EQ(guest_rs16(kAttractMiddleChosen), middle_played ? 1 : r.middle_chosen);
  }
}

// Joins the real picture show to the sequence: Escape on the second read makes the show return 1,
// and the sequence must then skip the race but still finish its closing black-out, whose last call
// is clear.
TEST_F(FeTitleTest, KeyOnTheTitlePictureEndsTheSequenceThroughThePictureShow) {
  use_picture_show();
  guest_w16(kAttractRanOnce, 1);
  keys = {0, 27};
  EXPECT_EQ(run(kFeTitleSequence), 1u);
  EXPECT_EQ(stand_in(kMenuReadKey).calls.size(), 2u);
  // The loader receives the address of the title name itself, passed on unchanged through the
  // picture show.
  EXPECT_EQ(stand_in(kFeLoadShapeFile).calls.at(0).regs.eax, kFeTitlePictureName);
  EXPECT_TRUE(stand_in(kFileExists).calls.empty());
  EXPECT_TRUE(stand_in(kGameRunRace).calls.empty());
  EXPECT_EQ(log.back(), "clear");
}

// The launcher is called from two places of the sequence, each pushing its own return address:
// the hook in the launcher's place tells the demo races from every other race by them.
TEST_F(FeTitleTest, DemoRacesPushTheReturnAddressOfTheirPlace) {
  const struct {
    bool movies;
    uint32_t site;
  } places[] = {{false, kSiteDemoRacePicture}, {true, kSiteDemoRaceMovies}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.movies ? "movies on" : "movies off");
    guest_w16(kMovieSetting, p.movies ? 1 : 0);
    // A first round runs no race, so the word is set to reach the launcher on both passes.
    guest_w16(kAttractRanOnce, 1);
    const size_t before = stand_in(kGameRunRace).calls.size();
    EXPECT_EQ(run(kFeTitleSequence), 1u);
    // Calls pile up over the two passes, hence the count taken beforehand. This has to be an
    // ASSERT: if no race ran, back() below would read an empty list or the previous pass's call.
    ASSERT_EQ(stand_in(kGameRunRace).calls.size(), before + 1);
    EXPECT_EQ(stand_in(kGameRunRace).calls.back().return_address, p.site);
  }
}
