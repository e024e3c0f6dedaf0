// One race frame at 640x480 through the race frame routine, and the same frame 848 columns wide as
// the widescreen view draws it (the target and its clip 848 wide, the projection's centre at 424
// with the same focal length, the backdrop's columns built for 848 columns with the widened field
// of view; the race screen width stays 640, as the widescreen view leaves it): the view points prepared, the object
// cursor placed, the tyre-mark and car node tables built, the flat backdrop drawn from a 1280x120
// panorama, and the chunk walk run over 28 chunks of a synthetic straight road (ten near,
// eighteen far) with both side walls and 20 track-side signs through the rasterizers, drawing the
// tyre marks and calling back the 8 cars of each node as the frame does. The tyre marks are laid
// at set-up by 96 driven steps of a car sliding on all four wheels.
//
// Stand-ins (native, no guest work): the camera update and view matrices (the matrix is set
// once), the HUD stages, the mirror's stages (full detail: it would be drawn every frame), the
// frame services and presenting; the polygon routine table's slots, the track quad drawer (one
// tile of the whole texture), the chunk slot look-up and the visibility tests as in the track
// drawing bench; the backdrop panorama's look-up in the art and the rectangle fills above and
// below it (plain row fills); each car's shadow and body by a fill of a box at its node's
// projected point, so the car models and the particles drawn with them are left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_internal.h"  // the car fields the node tables read
#include "game/scene/scene_draw.h"
#include "game/scene/scene_draw_neighbours.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_race_neighbours.h"
#include "enhance/widescreen/widescreen.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "bench/track_view_bench_kit.h"

namespace {

using namespace track_view_bench;

constexpr uint32_t kSceneFrameBenchCars = 0x6400000, kSceneFrameBenchCarBytes = 0x800, kSceneFrameBenchCarCount = 8;
uint64_t g_scene_frame_bench_cars_drawn = 0;
uint32_t g_scene_frame_bench_width = 0;  // the target's columns, 0 before the first set-up

void scene_frame_bench_fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t colour) {
  const GuestView m = guest_view();
  const uint32_t w = g_scene_frame_bench_width;
  for (uint32_t y = y0; y < y1 && y < 480; ++y)
    for (uint32_t x = x0; x < x1 && x < w; ++x) m.w8(kTrackViewBenchPixels + w * y + x, colour);
}
constexpr uint32_t kSceneFrameBenchPanorama = 0x6500000, kSceneFrameBenchRing = 0x6540000;
void scene_frame_bench_find_shape(GuestCpuState& c) { ret_eax(c, kSceneFrameBenchPanorama); }
// Rectangle fill (x, y, w, h, colour) of the target.
void scene_frame_bench_fill_rect(GuestCpuState& c) {
  const int32_t x = x86_i32(arg<0>(c)), y = x86_i32(arg<1>(c)), w = x86_i32(arg<2>(c)), h = x86_i32(arg<3>(c));
  if (w > 0 && h > 0)
    scene_frame_bench_fill(static_cast<uint32_t>(x < 0 ? 0 : x), static_cast<uint32_t>(y < 0 ? 0 : y),
                           static_cast<uint32_t>(x + w < 0 ? 0 : x + w), static_cast<uint32_t>(y + h < 0 ? 0 : y + h),
                           static_cast<uint8_t>(arg<4>(c)));
  ret(c);
}

// A car: its node's point projected, a box drawn there.
void scene_frame_bench_car(GuestCpuState& c) {
  const uint32_t car = c.eax;
  const double z = 8.0 * static_cast<double>(guest_rs32(car + car::kDrawNode)) + 4.0;
  if (z > 1.0) {
    const double width = g_scene_frame_bench_width;
    const double sx = width / 2 + 320.0 * 0.5 / z, sy = 240.0 + 320.0 * 2.0 / z;
    const double half = 320.0 * 1.0 / z;
    const auto clamp = [](double v, double hi) { return static_cast<uint32_t>(v < 0 ? 0 : v > hi ? hi : v); };
    scene_frame_bench_fill(clamp(sx - half, width), clamp(sy - half / 2, 480), clamp(sx + half, width), clamp(sy, 480),
                           static_cast<uint8_t>(230 + (car >> 11) % 8));
    ++g_scene_frame_bench_cars_drawn;
  }
  ret(c);
}
void scene_frame_bench_shadow(GuestCpuState& c) { ret_eax(c, 0); }

void scene_frame_bench_frame_setup(uint32_t width) {
  if (g_scene_frame_bench_width == width) return;
  if (!guest_memory_make()) std::abort();
  g_scene_frame_bench_width = width;
  track_view_bench_setup(false, width);
  const auto add = [](const RoutineRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
  };
  add(scene_race_routines, scene_race_routine_count);
  add(scene_cars_routines, scene_cars_routine_count);
  add(sys_fill_routines, sys_fill_routine_count);
  add(sys_int64_routines, sys_int64_routine_count);
  for (uint32_t a : {kCamUpdate, kViewMirrorCreate, kCamApplyPendingPlacement, kTrackResetCachedChunks,
                     kTrackUpdateForCamera, kViewActivate, kTickService, kGfxBegin, kViewApplyLayoutCurrent,
                     kHudDrawCentredShapes, kCamBuildViewMatrices,
                     kViewMirrorPreparePoints, kViewMirrorDrawBackdrop, kViewMirrorWalkChunks, kShapeMirror,
                     kGfxSetClip, kHudDrawRoadDisplay, kHudRequestFullRedraw, kHudDrawDashboard, kHudDrawOverlay, kGfxEnd,
                     kTickLap, kTrackMeasureFrameRate, kFeMusicPrebuffer, kSceneLayIncarMarks,
                     kSceneDrawTracksideObject})
    dispatch_table_set(a, track_view_bench_nothing);
  add(scene_backdrop_routines, scene_backdrop_routine_count);
  dispatch_table_set(kShapeFind, scene_frame_bench_find_shape);
  dispatch_table_set(kRasterFillRect, scene_frame_bench_fill_rect);
  for (uint32_t k = 0; k <= 256u; ++k) {
    guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(track_view_bench_fx(std::sin(k * 3.14159265358979323846 / 512.0))));
    guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * 3.14159265358979323846) * 65536.0)));
  }
  // The flat backdrop: a 1280 x 120 panorama, its columns set up for the view's width (the field
  // of view widened for 848 columns as the widescreen view widens it); a ring record that is not
  // enabled, so the flat drawing is chosen.
  guest_w16(kSceneFrameBenchPanorama + kShapeWidth, 1280);
  guest_w16(kSceneFrameBenchPanorama + kShapeHeight, 120);
  guest_w16(kSceneFrameBenchPanorama + kShapeYCentre, 80);
  for (uint32_t i = 0; i < 1280 * 120; ++i) guest_w8(kSceneFrameBenchPanorama + 16 + i, static_cast<uint8_t>(1 + i * 7 % 200));
  guest_w32(kBackdropRing, kSceneFrameBenchRing);
  guest_w32(kRingModeFlag, 0);
  {
    GuestCpuState c{};
    c.esp = 0x10FFF00;
    guest_running = &c;
    guest_slice_budget = 0x7FFFFFFF;
    const int32_t fov = width == kWideColumns ? wide_fov(30) : 30;
    c.eax = width;
    c.edx = static_cast<uint32_t>(fov);
    c.ebx = static_cast<uint32_t>(wide_backdrop_derived(fov));
    c.ecx = 0x20000;
    call(c, kSceneSetupBackdropColumns, 0x401000);
  }
  dispatch_table_set(kSceneDrawCarShadow, scene_frame_bench_shadow);
  dispatch_table_set(kDrawCar, scene_frame_bench_car);
  guest_w32(kMainCamera + kCamMainView, kViewDescriptors);
  guest_w32(kMainCamera + kCamMirrorWord, 1);
  guest_w32(kRaceScreenWidth, 640);
  guest_w32(kRaceScreenHeight, 480);
  guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  guest_w32(kTsDrawn, kTrackViewBenchDrawn);
  guest_w32(kTsMirrorDrawn, 4);
  guest_w8(kRaceOptionByte787, 0);  // full detail: tyre marks drawn, the mirror every frame
  // Eight cars along the road ahead, two nodes apart, none in the reserve; an open road of
  // 0x8000 nodes.
  guest_w32(kTsChunkCount, 0x2000);
  guest_w32(kCarsInRace, kSceneFrameBenchCarCount);
  guest_w32(rstate(kRsDrawCount), kSceneFrameBenchCarCount);
  guest_w32(kViewedCarIndex, 8);
  for (uint32_t i = 0; i < kSceneFrameBenchCarCount; ++i) {
    const uint32_t car = kSceneFrameBenchCars + kSceneFrameBenchCarBytes * i;
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(kRaceDrawList + 4 * i, car);
    guest_w32(car + car::kMotionKind, 2);
    guest_w32(car + car::kWithinNode, 0x30000);
  }
  // Tyre marks laid by driven steps: a car sliding on all wheels down the left half of the road
  // from node 3 to node 12, three quarters of a unit a step, the marks ring filled as it goes.
  {
    GuestCpuState c{};
    c.esp = 0x10FFF00;
    guest_running = &c;
    guest_slice_budget = 0x7FFFFFFF;
    call(c, kSceneResetSkidMarks, 0x401000);
    const uint32_t slider = kSceneFrameBenchCars + kSceneFrameBenchCarBytes * kSceneFrameBenchCarCount;
    guest_w32(slider + car::kFrontSkid, 0x500000);
    guest_w32(slider + car::kRearSkid, 0x500000);
    guest_w8(slider + car::kFrontSliding, 1);
    guest_w8(slider + car::kRearSliding, 1);
    const int32_t a = track_view_bench_fx(4.0) >> 10, b = track_view_bench_fx(1.6) >> 10;
    for (uint32_t step = 0; step < 96u; ++step) {
      const double z = 24.0 + 0.75 * step;
      guest_w32(slider + car::kNode, static_cast<uint32_t>(z / 8.0));
      c.eax = slider;
      call_stdcall(c, kSceneLayTyreMarks, 0x401000,
                   {0, 0, static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0, 0,
                    static_cast<uint32_t>(track_view_bench_fx(-1.5 + 0.01 * step)), 0,
                    static_cast<uint32_t>(track_view_bench_fx(z))});
    }
  }
}

void scene_frame_bench_run(benchmark::State& state, uint32_t width) {
  scene_frame_bench_frame_setup(width);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  g_scene_frame_bench_cars_drawn = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // What the step between frames leaves: the emission's counts of the window rebuild and the
    // cars' nodes set again by the car update loop.
    guest_w32(kTsObjectsHandled, kTrackViewBenchObjectCount);
    guest_w32(kTsObjectPointCount, 4 * kTrackViewBenchObjectCount);
    guest_w32(kTsObjectFirst, 0);
    for (uint32_t i = 0; i < kSceneFrameBenchCarCount; ++i) {
      const uint32_t car = kSceneFrameBenchCars + kSceneFrameBenchCarBytes * i;
      guest_w32(car + car::kDrawNode, 4 + 2 * i);
      guest_w32(car + car::kDrawNode2, 4 + 2 * i);
    }
    call(c, kDrawRaceFrame, 0x401000);
    ++frames;
    benchmark::DoNotOptimize(guest_r8(kTrackViewBenchPixels + width * 300 + width / 2));
  }
  uint32_t covered = 0;
  for (uint32_t i = 0; i < width * 480; ++i) covered += guest_r8(kTrackViewBenchPixels + i) != 0;
  state.counters["pixels_covered"] = covered;
  // How many colours the picture holds (sky fill, panorama, road and wall textures, signs, cars).
  bool seen[256] = {};
  uint32_t colours = 0;
  for (uint32_t i = 0; i < width * 480; ++i) {
    const uint8_t v = guest_r8(kTrackViewBenchPixels + i);
    if (!seen[v]) ++colours;
    seen[v] = true;
  }
  state.counters["colours"] = colours;
  uint32_t marks = 0;
  for (uint32_t n = 0; n < kTyreMarkRecords; ++n)
    marks += guest_r32(tyre_mark_record(n) + kTmFrontFlag) != 0 || guest_r32(tyre_mark_record(n) + kTmRearFlag) != 0;
  state.counters["mark_records"] = marks;
  state.counters["cars_per_frame"] = frames ? static_cast<double>(g_scene_frame_bench_cars_drawn) / static_cast<double>(frames) : 0;
}
void BM_scene_race_frame_640x480(benchmark::State& state) { scene_frame_bench_run(state, 640); }
BENCHMARK(BM_scene_race_frame_640x480)->Unit(benchmark::kMillisecond);
void BM_scene_race_frame_848x480(benchmark::State& state) { scene_frame_bench_run(state, kWideColumns); }
BENCHMARK(BM_scene_race_frame_848x480)->Unit(benchmark::kMillisecond);

}  // namespace
