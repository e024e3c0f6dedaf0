// The lamp overlay as the game meets it: the Rudir Eredivo race opens its road file, the path rule
// sends it to the other track file, and ReadFile hands back the composed image.
#include <string>

#include "enhance/extra_track/extra_track_texture.h"
#include "enhance/extra_track/extra_track_hooks.h"
#include "enhance/extra_track/extra_track_state.h"
#include "game/scene/scene_track.h"
#include "game/screens/control/control_words.h"
#include "host/runtime/routine_components.h"
#include "tests/enhance/extra_track/extra_track_fam.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
using extra_track_test::FamLayout;
using extra_track_test::lamp_pixels_offset;
using extra_track_test::make_fam;

class FileLampTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    fam = make_fam();
    tree.write("game/SIMDATA/NTRACKFM/TR8_R01.FAM", fam);
    tree.write("game/SIMDATA/ETRACKFM/TR5_001.FAM", "the road of tr5's own textures");
  }
  std::string fam;
};

TEST_F(FileLampTest, RaceReadsTheComposedImage) {
  extra_track_set_race(true);
  std::string got = content("SIMDATA\\ETRACKFM\\TR5_001.FAM");
  ASSERT_EQ(got.size(), fam.size());
  uint32_t c = lamp_pixels_offset(FamLayout{});
  EXPECT_EQ(got.substr(0, c), fam.substr(0, c));
  EXPECT_EQ(got.substr(c, kLampImageBytes),
            std::string(reinterpret_cast<const char*>(extra_track_texture_pixels()), kLampImageBytes));
  EXPECT_EQ(got.substr(c + kLampImageBytes), fam.substr(c + kLampImageBytes));
  EXPECT_NE(got, fam);
  EXPECT_EQ(tree.read("game/SIMDATA/NTRACKFM/TR8_R01.FAM"), fam) << "the file itself is only read";

  // Small reads with seeks in between see the same bytes.
  uint32_t h = open_read("simdata\\etrackfm\\tr5_001.fam");
  ASSERT_NE(h, kInvalidHandleValue);
  seek(h, static_cast<int32_t>(c) - 7, 0);
  EXPECT_EQ(read(h, 20), got.substr(c - 7, 20));
  seek(h, static_cast<int32_t>(c + kLampImageBytes) - 3, 0);
  EXPECT_EQ(read(h, 9), got.substr(c + kLampImageBytes - 3, 9));
}

TEST_F(FileLampTest, OtherRacesAndOtherOpensAreUntouched) {
  EXPECT_EQ(content("simdata\\etrackfm\\tr5_001.fam"), "the road of tr5's own textures");
  extra_track_set_race(true);
  // The other track file opened under its own name is not marked.
  EXPECT_EQ(content("simdata\\ntrackfm\\tr8_r01.fam"), fam);
  // A write open is never marked (and copies the redirected file into the user folder as it is).
  uint32_t h = open("simdata\\etrackfm\\tr5_001.fam", kRead | kWrite, kOpenExisting);
  ASSERT_NE(h, kInvalidHandleValue);
  std::string all;
  while (true) {
    std::string part = read(h, 65536);
    if (part.empty()) break;
    all += part;
  }
  EXPECT_EQ(all, fam);
}

// The race start decides: shown in Control Central and started on tr5's rally variant, the race
// reads the other file with the lamps; the next race on tr5 without it reads its own file again.
TEST_F(FileLampTest, TheRaceStartHookTurnsTheRedirectionOnAndOff) {
  install_routines(extra_track_routines, extra_track_routine_count);
  constexpr uint32_t kName = 0x2000000;
  guest_string_write(kName, "tr5");
  guest_w32(kRallyFlag, 1);
  extra_track_set_selected(true);
  cpu.eax = kName;
  call_routine(kTrackSetName, {});
  const std::string got = content("simdata\\etrackfm\\tr5_001.fam");
  ASSERT_EQ(got.size(), fam.size());
  const uint32_t c = lamp_pixels_offset(FamLayout{});
  EXPECT_EQ(got.substr(c, kLampImageBytes),
            std::string(reinterpret_cast<const char*>(extra_track_texture_pixels()), kLampImageBytes));
  extra_track_set_selected(false);
  cpu.eax = kName;
  call_routine(kTrackSetName, {});
  EXPECT_EQ(content("simdata\\etrackfm\\tr5_001.fam"), "the road of tr5's own textures");
}

}  // namespace
