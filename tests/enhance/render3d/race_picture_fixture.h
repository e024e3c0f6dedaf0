#pragma once
// Whole races on the program's own routine table and start-up wiring (the race kit: the two-car
// circuit over the generated copy's data), with wrappers around the race frame entry and the race
// step that keep chosen pictures, the race's state after each step and, with Enhanced 3D, what the
// capture published and the reference presenter drew of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/ddraw/frame_handoff.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "devices/present/present_enhanced.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/capture_state.h"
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
#include "platform/reference/gpu_reference.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/race_kit.h"
#include "tests/kit/screen_kit.h"

namespace race_picture {

constexpr int64_t kPictureWallClock = 851904000;

// The game's own routine at every address an Enhanced 3D hook takes: the rows of the component
// tables (hook tables left out).
inline std::map<uint32_t, GuestRoutine> picture_game_routines() {
  std::map<uint32_t, GuestRoutine> own;
#define KVRPV_ROUTINES(x)                                                                      \
  for (size_t i = 0; i < x##_routine_count; ++i) own[x##_routines[i].address] = x##_routines[i].routine;
#define KVRPV_HOOKS(x)
#include "host/runtime/routine_components.inc"
#undef KVRPV_ROUTINES
#undef KVRPV_HOOKS
  return own;
}

// What the capture published for a race frame, as the presenter was handed it.
struct RaceCapture {
  uint32_t surface = 0;  // guest address of the frame's top-left pixel
  int32_t pitch = 0, height = 0, x_offset = 0;
  std::vector<CapturePrimitive> prims;
  std::vector<uint8_t> pool;       // the pixel blocks' rows and masks
  std::vector<uint8_t> snapshot;   // the frame as it was before the first primitive
  std::vector<uint8_t> reference;  // the frame as the capture accounted for it
  std::vector<uint8_t> frame;      // the published 8-bit picture
};

// One presented race picture: the 8-bit frame the race frame handed off, taken on the race's own
// thread as the frame routine returns, with the race steps run by then.
struct RacePicture {
  uint32_t step = 0;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width x height, rows top first
  std::array<uint8_t, 768> palette{};
  // With the GPU drawing asked for: the reference presenter's back buffer (blue, green, red,
  // alpha; gpu_width x gpu_height) after it drew the published frame, and that frame.
  std::vector<uint8_t> gpu;
  int32_t gpu_width = 0, gpu_height = 0;
  RaceCapture capture;
  bool captured = false;
};

// What the wrappers the tests put around rows of the dispatch table see and do.
struct RacePictureWatch {
  GuestRoutine frame_inner = nullptr;  // the routine at the race frame entry
  GuestRoutine step_inner = nullptr;   // the routine at the race step
  bool note_frames = false;            // note each race frame's time for the input pump
  std::vector<uint32_t> wanted;        // steps whose first own race frame's picture is kept
  bool software_wanted = false;        // the wanted frames drawn with the capture out of force
  // With software_wanted: per wanted picture the frame to take it from (surface, pitch, height and
  // x offset of what another race's capture published), instead of the frame handed off.
  std::vector<RaceCapture> software_frames;
  bool draw_gpu = false;               // the wanted frames' captures drawn by the presenter
  std::vector<RacePicture> pictures;
  std::vector<uint64_t> step_hashes;   // the race's state after each step
  uint32_t extra_frames = 0;           // race frames drawn between steps
};
inline RacePictureWatch g_picture_watch;

inline RaceCapture picture_published_capture() {
  RaceCapture out;
  const CaptureState& s = capture_state();
  if (s.latest < 0) return out;
  const CaptureFrame& f = s.slots[s.latest];
  const size_t n = static_cast<size_t>(f.pitch) * static_cast<size_t>(f.height);
  out.surface = f.surface;
  out.pitch = f.pitch;
  out.height = f.height;
  out.x_offset = f.x_offset;
  out.prims.assign(f.prims, f.prims + f.prim_count);
  out.pool.assign(f.pool, f.pool + f.pool_used);
  out.snapshot.assign(f.snapshot, f.snapshot + n);
  out.reference.assign(f.reference, f.reference + n);
  out.frame.assign(f.frame_copy, f.frame_copy + n);
  return out;
}

// With the GPU showing the race the frame hand-off holds no 8-bit frame: the picture is the one the
// capture published, in the latest colours, and the reference presenter draws the published
// capture as the host's pump would.
inline RacePicture picture_gpu_drawn() {
  RacePicture p;
  p.step = race_step_count();
  p.capture = picture_published_capture();
  const FrameHandoff shown = frame_handoff_snapshot();
  std::copy(std::begin(shown.latest_palette), std::end(shown.latest_palette), p.palette.begin());
  if (p.capture.pitch <= 0 || !shown.gpu_race_on_screen || !present_enhanced_frame(shown.latest_palette)) return p;
  const RaceCapture& cap = p.capture;
  p.width = static_cast<uint32_t>(cap.pitch - 2 * cap.x_offset);
  p.height = static_cast<uint32_t>(cap.height);
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x) p.pixels[y * p.width + x] = cap.frame[y * cap.pitch + cap.x_offset + x];
  }
  p.gpu.resize(static_cast<size_t>(4) * 2048 * 2048);
  if (!gpu_ref_read_back_buffer(p.gpu.data(), p.gpu.size(), &p.gpu_width, &p.gpu_height)) {
    p.gpu.clear();
    return p;
  }
  p.gpu.resize(static_cast<size_t>(4) * static_cast<size_t>(p.gpu_width) * static_cast<size_t>(p.gpu_height));
  p.captured = true;
  return p;
}

// The picture of a frame in guest memory (the columns the presenter shows), in the latest colours.
inline RacePicture picture_of_frame(const RaceCapture& at) {
  RacePicture p;
  p.step = race_step_count();
  p.width = static_cast<uint32_t>(at.pitch - 2 * at.x_offset);
  p.height = static_cast<uint32_t>(at.height);
  p.pixels.resize(static_cast<size_t>(p.width) * p.height);
  for (uint32_t y = 0; y < p.height; ++y) {
    for (uint32_t x = 0; x < p.width; ++x)
      p.pixels[y * p.width + x] = guest_r8(at.surface + y * static_cast<uint32_t>(at.pitch) + static_cast<uint32_t>(at.x_offset) + x);
  }
  const FrameHandoff shown = frame_handoff_snapshot();
  std::copy(std::begin(shown.latest_palette), std::end(shown.latest_palette), p.palette.begin());
  return p;
}

// The race frame entry's wrapper. A picture is wanted at the first own race frame (not one drawn
// between steps) that begins at or after its step.
inline void picture_frame_entry(GuestCpuState& c) {
  RacePictureWatch& w = g_picture_watch;
  const bool extra = enh_in_extra_frame();
  if (extra) ++w.extra_frames;
  if (w.note_frames) input_race_frame_note(host_clock_ms());
  const size_t next = w.pictures.size();
  const bool wanted = !extra && next < w.wanted.size() && race_step_count() >= w.wanted[next];
  if (wanted && w.software_wanted) enh_capture_force_in_force(0);
  w.frame_inner(c);
  if (wanted && w.software_wanted) enh_capture_force_in_force(-1);
  if (wanted && w.draw_gpu) {
    w.pictures.push_back(picture_gpu_drawn());
    return;
  }
  if (wanted && next < w.software_frames.size()) {
    w.pictures.push_back(picture_of_frame(w.software_frames[next]));
    return;
  }
  // The frame handed off; while the GPU shows the race, the one held back for it.
  FrameHandoff f{};
  const bool taken = frame_handoff_take(&f) && f.pixels != nullptr;
  if (!wanted) return;
  if (!taken) {
    f = frame_handoff_snapshot();
    if (f.pending.pixels == nullptr) return;
    f.pixels = f.pending.pixels;
    f.width = f.pending.width;
    f.height = f.pending.height;
    f.pitch = f.pending.pitch;
    std::copy(std::begin(f.latest_palette), std::end(f.latest_palette), std::begin(f.palette));
  }
  RacePicture p;
  p.step = race_step_count();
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
inline void picture_race_step(GuestCpuState& c) {
  g_picture_watch.step_inner(c);
  g_picture_watch.step_hashes.push_back(RaceKit::state_hash());
}

// The service tick hook with its extra frame held off: the hook runs as with the Enhanced 3D
// setting off, which is the one condition of its extra frame that touches nothing else.
inline void picture_tick_without_extra_frames(GuestCpuState& c) {
  const bool enhanced = host_options().enhanced;
  host_options().enhanced = false;
  enh_tick_service(c);
  host_options().enhanced = enhanced;
}

// An 8-bit picture as a BMP file through its palette; answers its path.
inline std::string picture_write_bmp(const std::string& name, uint32_t width, uint32_t height,
                                     const std::vector<uint8_t>& pixels, const uint8_t* palette) {
  screenkit::Picture q;
  q.w = static_cast<int32_t>(width);
  q.h = static_cast<int32_t>(height);
  q.px = pixels;
  return screenkit::write_bmp(name, q, palette);
}
inline std::string picture_write_bmp(const std::string& name, const RacePicture& p) {
  return picture_write_bmp(name, p.width, p.height, p.pixels, p.palette.data());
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

}  // namespace race_picture
