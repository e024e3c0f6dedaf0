// One movie played full screen: the display switched to 320 x 200 around the player and back to
// 640 x 480, with black-outs, and nothing at all with movies off.
#include "tests/game/frontend/fe_title_fixture.h"

namespace {

constexpr uint32_t kFeTitleTestMovie = 0x3200000;

}  // namespace

TEST_F(FeTitleTest, MovieRoutineSwitchesTheModeAroundThePlayer) {
  fetitle::put_text(kFeTitleTestMovie, "CREDITS.TGV");
  guest_w16(kMovieSetting, 0);
  EXPECT_EQ(run(kFePlayMovie, kFeTitleTestMovie), 1u);
  EXPECT_TRUE(log.empty());

  guest_w16(kMovieSetting, 1);
  for (uint32_t stopped : {0u, 1u}) {
    log.clear();
    movie_results = {stopped};
    EXPECT_EQ(run(kFePlayMovie, kFeTitleTestMovie), 1u);
    EXPECT_EQ(log, (std::vector<std::string>{"hide", "palette_clear", "key_flush", "vblank", "black", "clear",
                                             "vblank", "mode 320x200", "vblank", "black", "clear",
                                             "movie MOVIES\\CREDITS.TGV", "vblank", "black", "clear",
                                             "mode 640x480", "vblank", "black", "clear"}));
  }
  EXPECT_EQ(stand_in(kDispSetMode).calls.at(0).stack.at(2), 8u);
}

TEST_F(FeTitleTest, LongMoviePathIsCutAtItsBuffer) {
  // A folder and name longer than the path buffer stop at its end; the movie palette after it
  // stays as it was.
  const std::string folder(70, 'F');
  fetitle::put_text(kFeMovieFolder, folder);
  fetitle::put_text(kFeTitleTestMovie, "LONGNAME.TGV");
  guest_w8(kFeMoviePath + kFeMoviePathBytes, 0x5A);
  guest_w16(kMovieSetting, 1);
  run(kFePlayMovie, kFeTitleTestMovie);
  EXPECT_EQ(fetitle::text(kFeMoviePath), (folder + "LONGNAME.TGV").substr(0, kFeMoviePathBytes - 1));
  EXPECT_EQ(guest_r8(kFeMoviePath + kFeMoviePathBytes), 0x5A);
}
