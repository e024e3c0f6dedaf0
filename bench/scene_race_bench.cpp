// The race frame routine at 640x480: every stage it calls is a stand-in (the chunk walk, sky and
// HUD drawing are built elsewhere), so this measures the routine's own order of calls and words
// with the mirror drawn every other frame, plus, in the second case, a stand-in walk that writes
// every pixel of the 640x480 frame once, as a scale for the frame's drawing budget.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/scene/scene_race.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kDescriptor = 0x3800000, kWindow = 0x3800100, kPixels = 0x3900000;
constexpr uint32_t kWidth = 640, kHeight = 480;
bool g_fill = false;

void nothing(GuestCpuState& c) { ret(c); }
void walk(GuestCpuState& c) {
  if (g_fill) {
    const GuestView m = guest_view();
    const uint8_t colour = static_cast<uint8_t>(c.eax);
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) m.w8(kPixels + y * kWidth + x, static_cast<uint8_t>(colour + x));
      guest_loop_tick();
    }
  }
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(scene_race_routines, scene_race_routine_count);
  for (uint32_t a : {kCamUpdate, kViewMirrorCreate, kCamApplyPendingPlacement, kTrackResetCachedChunks,
                     kTrackUpdateForCamera, kViewActivate, kTickService, kGfxBegin, kViewApplyLayoutCurrent,
                     kHudDrawCentredShapes, kCamBuildViewMatrices, kTrackPrepareViewPoints, kSceneBuildMarkNodes,
                     kSceneBuildCarTables, kViewMirrorPreparePoints, kViewMirrorDrawBackdrop, kViewMirrorWalkChunks, kShapeMirror,
                     kTrackObjectsBeginFrame, kGfxSetClip, kSceneDrawBackdropFrame, kHudDrawRoadDisplay, kHudRequestFullRedraw,
                     kHudDrawDashboard, kHudDrawOverlay, kGfxEnd, kTickLap, kTrackMeasureFrameRate, kFeMusicPrebuffer})
    dispatch_table_set(a, nothing);
  dispatch_table_set(kWalkChunkRing, walk);
  guest_w32(kCurrentCamera, kMainCamera);
  guest_w32(kMainCamera + kCamMainView, kDescriptor);
  guest_w32(kMainCamera + kCamMirrorWord, 1);
  guest_w32(kCurrentViewDescriptor, kDescriptor);
  guest_w32(kDescriptor + kVdWindowPtr, kWindow);
  guest_w32(kWindow + kVwDrawnWidth, kWidth);
  guest_w32(kWindow + kVwDrawnHeight, kHeight);
  guest_w32(kRaceScreenWidth, kWidth);
  guest_w32(kRaceScreenHeight, kHeight);
  guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  guest_w32(kTsDrawn, 60);
  guest_w32(kTsMirrorDrawn, 4);
  guest_w8(kRaceOptionByte787, 1);
  made = true;
}

void frames(benchmark::State& state, bool fill) {
  setup();
  g_fill = fill;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    call(c, kDrawRaceFrame, 0x401000);
  }
}

void BM_race_frame_routine(benchmark::State& state) { frames(state, false); }
void BM_race_frame_with_full_frame_walk(benchmark::State& state) { frames(state, true); }
BENCHMARK(BM_race_frame_routine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_race_frame_with_full_frame_walk)->Unit(benchmark::kMillisecond);

}  // namespace
