// The Enhanced 3D frame costs: a 64 x 64 textured quad drawn by the game's rasterizer against the
// same quad captured (the race frame's cost with capture is its quads' capture instead of their
// drawing); the snapshot of the tracked words after a step plus one extra frame's push-forward and
// restore around the scene drawing (here an empty routine: the scene's own drawing is the frame
// itself); and a captured 640 x 480 frame of 300 textured quads drawn by the reference pipeline
// into a 1920 x 1080 back buffer (compare BM_PresentIndexedFrame1080pGeneralPath).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "devices/present/present_enhanced.h"
#include "devices/present/presenter.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/race/race_cars.h"
#include "game/scene/scene_race.h"
#include "host/config/host_switches.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/routine_table.h"
#include "host/runtime/scheduler.h"
#include "platform/reference/gpu_reference.h"

namespace {

// The blocks must not overlap. The 640 x 480 target takes 0x4B000 bytes, the row table 1920, and
// the image block holds its header and texels at the front, texture points at 0x100 and screen
// points at 0x200.
constexpr uint32_t kQuadTarget = 0x03000000, kQuadRows = 0x03400000, kQuadData = 0x03500000;
constexpr uint32_t kQuadCars = 0x04100000;

// The work is done once per process, so a benchmark that replaces a dispatch entry must put the
// table back itself, because a later call here returns at once.
void frames_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  RoutineTableView t = routine_table();
  install_routines(t.rows, t.count);
  made = true;
}

// An 8-bit 640 x 480 target and an 8 x 8 image with its texture and screen points.
void quad_setup() {
  frames_setup();
  for (uint32_t r = 0; r < 480; ++r) guest_w32(kQuadRows + 4 * r, r * 640);
  guest_w8(kDrawContext + kBmpBits, 8);
  // The entry is for 0x7B, the value the image's first byte gets below, so the two must change
  // together.
  guest_w8(kPixelFormatBits + 0x7B, 8);
  guest_w32(kDrawContext + kBmpWidth, 640);
  guest_w32(kDrawContext + kBmpRowTable, kQuadRows);
  guest_w32(kDrawContext + kBmpImage, kQuadTarget);
  guest_w32(kScreenHeader + kBmpHeight, 480);
  guest_w32(kDrawContext + kBmpClipLeft, 0);
  guest_w32(kDrawContext + kBmpClipTop, 0);
  guest_w32(kDrawContext + kBmpClipRight, 640);
  guest_w32(kDrawContext + kBmpClipBottom, 480);
  guest_w8(kQuadData, 0x7B);
  guest_w16(kQuadData + 4, 8);
  guest_w16(kQuadData + 6, 8);
  // The texels run from 20 to 209 without wrapping, so all 64 differ and none is zero.
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kQuadData + 16 + i, static_cast<uint8_t>(20 + 3 * i));
  // Texture points are 16.16 fixed point and screen points whole pixels, in the same corner order.
  // Eight texels span 120 to 184, which is 64 pixels, so a texel covers 8 x 8 pixels.
  const int32_t tex[8] = {0, 0, 8 << 16, 0, 8 << 16, 8 << 16, 0, 8 << 16};
  const int32_t scr[8] = {120, 100, 184, 100, 184, 164, 120, 164};
  for (uint32_t i = 0; i < 8; ++i) {
    guest_w32(kQuadData + 0x100 + 4 * i, static_cast<uint32_t>(tex[i]));
    guest_w32(kQuadData + 0x200 + 4 * i, static_cast<uint32_t>(scr[i]));
  }
}

// Both benchmarks run this same loop of 16 quads and count quads as items, so their rates compare
// directly. The captured rate also carries a sixteenth of a frame's begin and end per quad.
void quad_run(benchmark::State& state, bool capture) {
  quad_setup();
  enh_capture_reset();
  enh_capture_force_in_force(capture ? 1 : 0);
  GuestCpuState c{};
  c.esp = 0x01000000 - 64;
  GuestCpuState* const running = guest_running;
  guest_running = &c;
  int64_t quads = 0;
  for (auto _ : state) {
    if (capture) enh_capture_frame_begin();
    for (int k = 0; k < 16; ++k) call_args(c, kRasterTexQuad, 0x401000, {kQuadData, kQuadData + 0x100, kQuadData + 0x200});
    if (capture) {
      // This proves the calls were recorded instead of drawn. It needs the count to start from
      // zero at each frame begin. SkipWithError does not leave the loop by itself, hence the
      // break; the clean-up below still runs.
      if (enh_capture_primitive_count() != 16) {
        state.SkipWithError("the quads were not captured");
        break;
      }
      enh_capture_frame_end(true);
    }
    quads += 16;
  }
  state.SetItemsProcessed(quads);
  guest_running = running;
  enh_capture_reset();
  enh_capture_force_in_force(0);
}
void BM_Quad64Drawn(benchmark::State& state) { quad_run(state, false); }
void BM_Quad64Captured(benchmark::State& state) { quad_run(state, true); }
BENCHMARK(BM_Quad64Drawn);
BENCHMARK(BM_Quad64Captured);

// It must still end with ret, which takes off the return address the guest call pushed; otherwise
// the stack pointer would drift with each frame.
void empty_scene(GuestCpuState& c) { ret(c); }

// Eight cars in the car table, their heads and the scene and camera blocks moving every step.
void BM_SnapshotAndExtraFrame(benchmark::State& state) {
  frames_setup();
  extra_frames_reset();
  dispatch_table_set(kSceneDrawFrameEntry, empty_scene);
  for (uint32_t i = 0; i < 8; ++i) guest_w32(kCarTable + 4 * i, kQuadCars + 0x800 * i);
  GuestCpuState c{};
  c.esp = 0x01000000 - 64;
  GuestCpuState* const running = guest_running;
  guest_running = &c;
  uint32_t step = 0;
  for (auto _ : state) {
    ++step;
    for (uint32_t i = 0; i < 8; ++i) {
      // The first 16 words of a car change at different rates: word offset 0 grows by 3 a step and
      // offset 60 by 63, so successive snapshots differ. These 128 writes are inside the timed
      // loop.
      for (uint32_t w = 0; w < 64; w += 4) guest_w32(kQuadCars + 0x800 * i + w, step * (w + 3));
    }
    // The snapshot has to follow the writes, so that the extra frame drawn at 0.5 works from this
    // step's values.
    tracked_words_snapshot();
    enh_extra_frame_draw(0.5);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  guest_running = running;
  extra_frames_reset();
  // Puts the real scene routine back over empty_scene; frames_setup will not do it again for later
  // benchmarks.
  RoutineTableView t = routine_table();
  install_routines(t.rows, t.count);
}
BENCHMARK(BM_SnapshotAndExtraFrame);

// Only the address is used, as a non-null window handle for the presenter.
int g_enh_window = 0;

void BM_EnhancedFrame1080p(benchmark::State& state) {
  frames_setup();
  present_reset();
  gpu_ref_reset();
  // The reference pipeline and its window size are chosen before present_init, so the presenter
  // starts on them.
  present_set_gpu(present_gpu_reference());
  gpu_ref_set_window_size(1920, 1080);
  if (!present_init(&g_enh_window)) {
    state.SkipWithError("presenter did not start");
    return;
  }
  const bool enhanced = host_options().enhanced;
  host_options().enhanced = true;
  constexpr uint32_t kTexels = 0x03600000;
  for (uint32_t i = 0; i < 64 * 64; ++i) guest_w8(kTexels + i, static_cast<uint8_t>(i % 250));
  std::vector<uint8_t> a(640 * 480), b(640 * 480), fc(640 * 480);
  // All three pictures start as the same 16-pixel vertical stripes, valued 1 to 40 from left to
  // right.
  for (uint32_t i = 0; i < a.size(); ++i) a[i] = b[i] = fc[i] = static_cast<uint8_t>(i % 640 / 16 + 1);
  // On row 470, columns 200 to 399 hold stripes 13 to 25, so 222 makes exactly these 200 pixels of
  // the frame copy differ from the snapshot and the reference.
  for (uint32_t x = 0; x < 200; ++x) fc[470 * 640 + 200 + x] = 222;  // software pixels over the scene
  std::vector<CapturePrimitive> prims;
  for (int32_t ty = 0; ty < 15; ++ty) {
    for (int32_t tx = 0; tx < 20; ++tx) {
      CapturePrimitive p{};
      p.kind = kCaptureTextured;
      p.vertex_count = 4;
      p.texels = kTexels;
      p.tex_width = 64;
      p.tex_height = 64;
      p.clip_right = 640;
      p.clip_bottom = 480;
      // The 20 x 15 grid of 32-pixel tiles makes the 300 quads. The half-pixel offset takes the
      // last column to 640.5 and the last row to 480.5, or 483.5 at the lowered corner, so the
      // clip at 640 x 480 matters there. A tile maps 64 texels to 32 pixels, shrinking the texture
      // by two.
      float x0 = 32.0f * tx + 0.5f, y0 = 32.0f * ty + 0.5f, x1 = x0 + 32.0f, y1 = y0 + 32.0f;
      p.vertices[0] = {x0, y0, 0, 0};
      p.vertices[1] = {x1, y0, 64, 0};
      p.vertices[2] = {x1, y1 + 3.0f, 64, 64};  // a little perspective
      p.vertices[3] = {x0, y1, 0, 64};
      prims.push_back(p);
    }
  }
  uint8_t palette[768];
  for (uint32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 7);
  // The frame holds bare pointers into the vectors, so they must be complete before this point and
  // neither grow nor go away while the loop runs.
  CaptureFrame frame{};
  frame.pitch = 640;
  frame.height = 480;
  frame.view_width = 640;
  frame.snapshot = a.data();
  frame.reference = b.data();
  frame.frame_copy = fc.data();
  frame.frame_copy_capacity = fc.size();
  frame.prims = prims.data();
  frame.prim_count = static_cast<int32_t>(prims.size());
  for (auto _ : state) {
    // Raised before the upload, so the first frame is number 1 and no two iterations submit the
    // same number.
    frame.sequence += 1;
    if (!present_enhanced_upload(&frame, palette) || !present_enhanced_frame(palette)) {
      state.SkipWithError("the frame was not drawn");
      break;
    }
    present_frame_end();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  host_options().enhanced = enhanced;
  present_reset();
  gpu_ref_reset();
}
BENCHMARK(BM_EnhancedFrame1080p)->Unit(benchmark::kMillisecond);

}  // namespace
