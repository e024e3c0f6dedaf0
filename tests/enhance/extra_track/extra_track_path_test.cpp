// The Rudir Eredivo path rule: the road file and the Control Central picture it replaces.
#include <cstring>
#include <string>

#include "enhance/extra_track/extra_track_path.h"
#include "host/shell/guest_wiring.h"
#include "enhance/extra_track/extra_track_state.h"
#include "host/win32/file_system.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
using file_test::TempTree;

// Most tests ask the redirection directly; the last one goes through the full path mapping. The
// folders and the extra track flags are global state, so they are reset on both sides of each
// test.
class ExtraTrackPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_fs_reset();
    extra_track_reset();
    host_file_hooks_install();  // as start-up puts them in
    // The game folder starts out empty, and each test writes just the files its rule should find.
    tree.folder("game");
    emu_fs_set_game_folder(tree.text("game").c_str());
  }
  void TearDown() override {
    emu_fs_reset();
    extra_track_reset();
  }
  // The redirection's answer and buffer, the buffer starting as "untouched".
  std::pair<int, std::string> redirect(const char* path) {
    char buffer[300] = "untouched";
    int r = extra_track_path_map(path, buffer, sizeof buffer);
    return {r, buffer};
  }
  TempTree tree{"extra_track"};
};

TEST_F(ExtraTrackPathTest, RoadFileOnlyInTheRudirEredivoRace) {
  EXPECT_EQ(redirect("simdata/etrackfm/tr5_001.fam"), std::make_pair(0, std::string("untouched")));
  extra_track_set_race(true);
  EXPECT_EQ(redirect("simdata/etrackfm/tr5_001.fam"), std::make_pair(1, std::string("simdata/ntrackfm/tr8_r01.fam")));
  // Exact comparisons on the normalised path.
  EXPECT_EQ(redirect("simdata/etrackfm/TR5_001.FAM").first, 0);
  EXPECT_EQ(redirect("simdata/etrackfm/tr5_001.fam.bak").first, 0);
  EXPECT_EQ(redirect("simdata/etrackfm/tr4_001.fam").first, 0);
  // A buffer too small for the replacement is left alone.
  char small[8] = "keep";
  // The replacement needs 29 bytes with its terminator and only 8 are offered. The answer must
  // then be 0 with nothing written, not a truncated path.
  EXPECT_EQ(extra_track_path_map("simdata/etrackfm/tr5_001.fam", small, sizeof small), 0);
  EXPECT_STREQ(small, "keep");
}

// The picture rule depends on the selection and on which moon pictures exist. With both present,
// the one under art wins over the one under gart.
TEST_F(ExtraTrackPathTest, MoonPictureWhileTheBackdropIsShown) {
  const char* picture = "frontend/art/control/springsr.qfs";
  EXPECT_EQ(redirect(picture).first, 0);
  extra_track_set_selected(true);
  // Neither moon picture in the copy: nothing changes.
  EXPECT_EQ(redirect(picture), std::make_pair(0, std::string("untouched")));
  tree.write("game/FRONTEND/GART/CONTROL/MOON.QFS", "gart moon");
  // The file was written behind the file layer's back after an earlier lookup, so a remembered
  // folder listing could still lack it.
  emu_dir_cache_clear();
  // The file on disk is in capitals but the answer is in lower case: the lookup ignores case, and
  // the result is a game path, not the name found on disk.
  EXPECT_EQ(redirect(picture), std::make_pair(1, std::string("frontend/gart/control/moon.qfs")));
  tree.write("game/FRONTEND/ART/CONTROL/MOON.QFS", "art moon");
  emu_dir_cache_clear();
  EXPECT_EQ(redirect(picture), std::make_pair(1, std::string("frontend/art/control/moon.qfs")));
  // The road rule needs the race, not the backdrop.
  EXPECT_EQ(redirect("simdata/etrackfm/tr5_001.fam").first, 0);
}

// A folder bearing the picture's name under art must not count as a match, so the search goes on
// to the real file under gart.
TEST_F(ExtraTrackPathTest, MoonFolderIsNotAPicture) {
  extra_track_set_selected(true);
  tree.folder("game/FRONTEND/ART/CONTROL/MOON.QFS");
  tree.write("game/frontend/gart/control/moon.qfs", "m");
  emu_dir_cache_clear();
  EXPECT_EQ(redirect("frontend/art/control/springsr.qfs"), std::make_pair(1, std::string("frontend/gart/control/moon.qfs")));
}

// The moon picture exists only in the user folder here, so the redirection must look in the game
// folder alone.
TEST_F(ExtraTrackPathTest, UserFolderMoonDoesNotCount) {
  extra_track_set_selected(true);
  tree.write("user/frontend/art/control/moon.qfs", "m");
  emu_fs_set_user_folder(tree.text("user").c_str());
  EXPECT_EQ(redirect("frontend/art/control/springsr.qfs").first, 0);
}

// The same path is mapped twice with only the race flag changed in between. The second answer must
// follow the flag, so a mapping must not be remembered across that change.
TEST_F(ExtraTrackPathTest, PathMappingUsesTheRedirection) {
  tree.write("game/SIMDATA/ETRACKFM/TR5_001.FAM", "tr5");
  tree.write("game/SIMDATA/NTRACKFM/TR8_R01.FAM", "tr8");
  char host[kEmuHostPathSize];
  int is_folder = 0;
  ASSERT_EQ(emu_path_map("simdata/etrackfm/tr5_001.fam", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(std::string(host), tree.text("game/SIMDATA/ETRACKFM/TR5_001.FAM"));
  extra_track_set_race(true);
  ASSERT_EQ(emu_path_map("simdata/etrackfm/tr5_001.fam", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(std::string(host), tree.text("game/SIMDATA/NTRACKFM/TR8_R01.FAM"));
}

}  // namespace
