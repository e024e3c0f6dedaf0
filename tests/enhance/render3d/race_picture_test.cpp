// Whole races on the program's own routine table and start-up wiring (the race kit: the two-car
// circuit over the generated copy's data): the Enhanced 3D hooks leave the game's pictures and
// its race alone where they should.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "devices/ddraw/frame_handoff.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "enhance/render3d/race_frame.h"
#include "enhance/tools/race_step.h"
#include "game/race/race_main.h"
#include "game/race/race_state.h"
#include "game/lib/sys/sys_tick.h"
#include "game/scene/scene_race.h"
#include "host/config/host_switches.h"
#include "host/shell/device_services.h"
#include "host/win32/message_queue.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/screen_kit.h"

namespace {

constexpr int64_t kPictureWallClock = 851904000;

// The game's own routine at every address an Enhanced 3D hook takes: the rows of the component
// tables (hook tables left out).
std::map<uint32_t, GuestRoutine> picture_game_routines() {
  std::map<uint32_t, GuestRoutine> own;
#define KVRPV_ROUTINES(x)                                                                      \
  for (size_t i = 0; i < x##_routine_count; ++i) own[x##_routines[i].address] = x##_routines[i].routine;
#define KVRPV_HOOKS(x)
#include "host/runtime/routine_components.inc"
#undef KVRPV_ROUTINES
#undef KVRPV_HOOKS
  return own;
}

// One presented race picture: the 8-bit frame the race frame handed off, taken on the race's own
// thread as the frame routine returns, with the race steps run by then.
struct RacePicture {
  uint32_t step = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, rows top first
  std::array<uint8_t, 768> palette{};
};

// What the wrappers the tests put around rows of the dispatch table see.
struct RacePictureWatch {
  GuestRoutine frame_inner = nullptr;  // the routine at the race frame entry
  GuestRoutine step_inner = nullptr;   // the routine at the race step
  bool note_frames = false;            // note each race frame's time for the input pump
  std::vector<uint32_t> wanted;        // steps whose first picture is kept
  std::vector<RacePicture> pictures;
  std::vector<uint64_t> step_hashes;   // the race's state after each step
  uint32_t extra_frames = 0;           // race frames drawn between steps
};
RacePictureWatch g_picture_watch;

void picture_frame_entry(GuestCpuState& c) {
  RacePictureWatch& w = g_picture_watch;
  if (enh_in_extra_frame()) ++w.extra_frames;
  if (w.note_frames) input_race_frame_note(host_clock_ms());
  w.frame_inner(c);
  FrameHandoff f{};
  if (!frame_handoff_take(&f) || f.pixels == nullptr) return;
  const uint32_t step = race_step_count();
  const size_t next = w.pictures.size();
  if (next >= w.wanted.size() || step < w.wanted[next]) return;
  RacePicture p;
  p.step = step;
  p.width = f.width;
  p.height = f.height;
  p.pixels.resize(static_cast<size_t>(f.width) * f.height);
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) p.pixels[y * f.width + x] = f.pixels[y * f.pitch + x];
  }
  std::copy(std::begin(f.palette), std::end(f.palette), p.palette.begin());
  w.pictures.push_back(std::move(p));
}

// The race's state after each step: the kit's hash whole, the car records included (the extra
// frames' car drawing gives every word it touches its value back, so none is left out).
void picture_race_step(GuestCpuState& c) {
  g_picture_watch.step_inner(c);
  g_picture_watch.step_hashes.push_back(RaceKit::state_hash());
}

// The service tick hook with its extra frame held off: the hook runs as with the Enhanced 3D
// setting off, which is the one condition of its extra frame that touches nothing else.
void picture_tick_without_extra_frames(GuestCpuState& c) {
  const bool enhanced = host_options().enhanced;
  host_options().enhanced = false;
  enh_tick_service(c);
  host_options().enhanced = enhanced;
}

// The picture as a BMP file through its palette; answers its path.
std::string picture_write_bmp(const std::string& name, const RacePicture& p) {
  screenkit::Picture q;
  q.w = static_cast<int32_t>(p.width);
  q.h = static_cast<int32_t>(p.height);
  q.px = p.pixels;
  return screenkit::write_bmp(name, q, p.palette.data());
}

class RacePictureTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    g_picture_watch = RacePictureWatch{};
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    GuestTest::TearDown();
  }

  // One race of `steps` steps on a fresh guest, the player accelerating once the lights are out;
  // `adjust` changes the dispatch table after the kit installed the program's (wrappers are put
  // around the race frame entry and the race step after it).
  void race(RaceKit& kit, uint32_t steps, const std::function<void()>& adjust) {
    kit.install();
    if (adjust) adjust();
    g_picture_watch.frame_inner = dispatch_table_get(kSceneDrawFrameEntry);
    g_picture_watch.step_inner = dispatch_table_get(kRaceStep);
    dispatch_table_set(kSceneDrawFrameEntry, picture_frame_entry);
    dispatch_table_set(kRaceStep, picture_race_step);
    uint32_t state = 0;
    run_guest([&](GuestCpuState& c) {
      kit.start(c);
      kit.run_race(c, steps);
      state = guest_r32(kRaceStateWord);
    });
    EXPECT_EQ(kit.stop_steps(), steps);
    EXPECT_EQ(state, kRaceLeft);
  }

  static RaceKitOptions options(bool enhanced) {
    RaceKitOptions o;
    o.enhanced = enhanced;
    o.wall_clock = kPictureWallClock;
    o.keys = {{70, kVkUp, true}, {75, 'A', true}, {80, 'A', false}};
    return o;
  }

  CapturedLog log_;
};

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
