// Whole races on the program's own routine table and start-up wiring (the race kit: the two-car
// circuit over the generated copy's data): the Enhanced 3D hooks leave the game's pictures and
// its race alone where they should.
#include "tests/enhance/render3d/race_picture_fixture.h"

namespace race_picture {
namespace {

// Enhanced 3D off, the hooks in the routine table and the start-up's device services connected as
// the program's start-up connects them: each picture the hooked race frame presents is the game's
// own, byte for byte and colour for colour, taken from a second race whose hook addresses hold
// the game's own routines. The race frame hook also tells the input pump that a race is on (keys
// are then held for a race's minimum time); the second race is told the same at the same point,
// so both cars get the same keys.
TEST_F(RacePictureTest, WithEnhanced3dOffTheHookedRaceFrameIsTheGamesOwnPicture) {
  const std::vector<uint32_t> wanted = {40, 150, 260};
  constexpr uint32_t kSteps = 270;
  std::vector<RacePicture> hooked, own;
  std::vector<uint64_t> hooked_hashes;
  {
    g_picture_watch.wanted = wanted;
    RaceKit kit(options(false));
    race(kit, kSteps, [] { host_device_services_install(); });
    EXPECT_EQ(g_picture_watch.frame_inner, &enh_race_frame) << "the race frame hook is not in the routine table";
    hooked = g_picture_watch.pictures;
    hooked_hashes = g_picture_watch.step_hashes;
  }
  TearDown();
  SetUp();
  {
    g_picture_watch.wanted = wanted;
    g_picture_watch.note_frames = true;
    RaceKit kit(options(false));
    race(kit, kSteps, [] {
      host_device_services_install();
      const std::map<uint32_t, GuestRoutine> game = picture_game_routines();
      for (size_t i = 0; i < render3d_routine_count; ++i) {
        const RoutineRow& hook = render3d_routines[i];
        auto at = game.find(hook.address);
        ASSERT_NE(at, game.end()) << hook.name << " takes the place of no game routine";
        ASSERT_NE(at->second, hook.routine) << hook.name;
        dispatch_table_set(hook.address, at->second);
      }
    });
    own = g_picture_watch.pictures;
    EXPECT_EQ(g_picture_watch.step_hashes, hooked_hashes) << "the two races went apart";
  }
  ASSERT_EQ(hooked.size(), wanted.size());
  ASSERT_EQ(own.size(), wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    const RacePicture& a = hooked[i];
    const RacePicture& b = own[i];
    SCOPED_TRACE("the first picture at or after step " + std::to_string(wanted[i]));
    EXPECT_EQ(a.step, b.step);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    EXPECT_GE(a.width, 320u);
    EXPECT_EQ(a.palette, b.palette);
    size_t differ = 0, first = 0;
    for (size_t k = 0; k < a.pixels.size(); ++k) {
      if (a.pixels[k] != b.pixels[k] && differ++ == 0) first = k;
    }
    // The picture is a race, not a blank page.
    std::array<bool, 256> seen{};
    size_t colours = 0;
    for (uint8_t v : a.pixels) colours += !seen[v] ? (seen[v] = true, 1) : 0;
    EXPECT_GT(colours, 8u);
    if (differ != 0) {
      const std::string base = "race_picture_" + std::to_string(wanted[i]);
      ADD_FAILURE() << differ << " pixels differ, the first at column " << first % a.width << ", row "
                    << first / a.width << "; pictures in " << picture_write_bmp(base + "_hooked", a) << " and "
                    << picture_write_bmp(base + "_own", b);
    }
  }
  EXPECT_EQ(log_.text().find("FATAL"), std::string::npos) << log_.text();
}

// Enhanced 3D on, the reference presenter connected as start-up connects it: between race steps
// the race frame is drawn again with the moving words pushed forward, and every word gets its true
// value back. A seeded race then runs as without those frames: its state after every step is the
// same as in a race whose service tick draws none.
TEST_F(RacePictureTest, ASeededRacesStateIsTheSameWithAndWithoutExtraFramesAtEveryStep) {
  constexpr uint32_t kSteps = 300;
  std::vector<uint64_t> with;
  {
    RaceKit kit(options(true));
    race(kit, kSteps, nullptr);
    with = g_picture_watch.step_hashes;
    EXPECT_GT(g_picture_watch.extra_frames, 20u) << "too few extra frames were drawn to tell";
    EXPECT_TRUE(kit.stop_enhanced().in_force);
  }
  ASSERT_GE(with.size(), kSteps);
  // Without: Enhanced 3D on with the tick's extra frame held off, and Enhanced 3D off.
  for (bool enhanced : {true, false}) {
    SCOPED_TRACE(enhanced ? "Enhanced 3D on, no extra frames" : "Enhanced 3D off");
    TearDown();
    SetUp();
    RaceKit kit(options(enhanced));
    race(kit, kSteps, [enhanced] {
      if (enhanced) dispatch_table_set(kTickService, picture_tick_without_extra_frames);
    });
    EXPECT_EQ(g_picture_watch.extra_frames, 0u);
    const std::vector<uint64_t>& without = g_picture_watch.step_hashes;
    ASSERT_GE(without.size(), kSteps);
    for (uint32_t s = 0; s < kSteps; ++s) ASSERT_EQ(with[s], without[s]) << "after step " << s + 1;
  }
}

}  // namespace
}  // namespace race_picture
