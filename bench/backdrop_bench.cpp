// Road quads split into texture tiles (a near quad down to the level limit, with near pulls) and
// the flat backdrop drawn at 640x480 through the real span routines. Projection, tile drawing
// and rectangle fills are native stand-ins; the rest is the game routines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Two benchmarks run game routines over guest memory: one cuts a perspective quad into tiles and
// counts them, the other draws a panorama into a 640 by 480 target. Both share g_cpu and the scene
// that setup lays out on its first call. The small handlers take their arguments from the guest
// stack, put a result, where they have one, in eax and end with ret; the dispatch table leads the
// game code to them. The quad benchmark must project its corners before each draw, because the
// draw call is handed those screen points.
constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kShape = 0x3800000, kVerts = 0x3801000, kVecs = 0x3801100, kPoints = 0x3801200;
constexpr uint32_t kPanorama = 0x3810000, kTarget = 0x3900000, kRows = 0x38F0000;
constexpr uint32_t kTileSink = 0x4ACE00, kCamera = 0x3860000, kDescriptor = 0x3860400, kWindow = 0x3860500;
uint64_t g_tiles = 0;

int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
// The 16.16 scale cancels in x / z, so the results are whole pixels about the centre (320, 240).
// The corner (5, -1.5, 40) gives 320 + 50 = 370 and 240 + 15 = 255. A depth of 0x4000 (0.25) or
// less, which includes points behind the viewer, gives 0x80000000 for both coordinates instead of
// a division.
void project(GuestCpuState& c) {
  const uint32_t p = arg<0>(c), out = arg<1>(c);
  const double x = guest_rs32(p), y = guest_rs32(p + 4), z = guest_rs32(p + 8);
  const uint32_t sx = z <= 0x4000 ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(320 + 400 * x / z));
  const uint32_t sy = z <= 0x4000 ? 0x80000000u : static_cast<uint32_t>(static_cast<int32_t>(240 - 400 * y / z));
  guest_w32(out, sx);
  guest_w32(out + 4, sy);
  c.eax = sy;
  ret(c);
}
// Each point gets a bit for every edge it lies beyond, and the AND keeps only the bits that all
// points share. The result is nonzero when the whole polygon is past one edge: x values of -5 and
// 700 give 1 & 2 = 0, so that polygon is kept. A count of zero returns 15.
void outside(GuestCpuState& c) {
  uint32_t all = 15;
  for (uint32_t i = 0; i < arg<0>(c); ++i) {
    const int32_t x = guest_rs32(arg<1>(c) + 8 * i), y = guest_rs32(arg<1>(c) + 8 * i + 4);
    all &= (x < 0 ? 1u : 0u) | (x >= 640 ? 2u : 0u) | (y < 0 ? 4u : 0u) | (y >= 480 ? 8u : 0u);
  }
  c.eax = all;
  ret(c);
}
void tile(GuestCpuState& c) {
  ++g_tiles;
  ret(c);
}
// Only the rows are clipped, so x and the width must already fit the 640-byte row. With y = -10
// and a height of 30 the rows 0 to 19 are filled; a width of zero or less fills nothing.
void fill_rect(GuestCpuState& c) {
  const int32_t x = static_cast<int32_t>(arg<0>(c)), w = static_cast<int32_t>(arg<2>(c));
  const int32_t y0 = std::max(static_cast<int32_t>(arg<1>(c)), 0);
  const int32_t y1 = std::min(static_cast<int32_t>(arg<1>(c) + arg<3>(c)), 480);
  for (int32_t y = y0; y < y1 && w > 0; ++y) std::memset(guest_ptr(kTarget + 640 * static_cast<uint32_t>(y) + static_cast<uint32_t>(x)), static_cast<int>(arg<4>(c)), static_cast<size_t>(w));
  ret(c);
}
void sine(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(fx(std::sin(2 * kPi * (arg<0>(c) & 0xFFFF) / 65536.0)));
  ret(c);
}
void cosine(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(fx(std::cos(2 * kPi * (arg<0>(c) & 0xFFFF) / 65536.0)));
  ret(c);
}
// The first argument is y and the second x, in units of 65536 to a turn. Angles below the x axis
// come out negative and wrap in eax: (-1, 0) gives -16384, stored as 0xFFFFC000.
void atan2_(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(std::lround(std::atan2(static_cast<int32_t>(arg<0>(c)), static_cast<int32_t>(arg<1>(c))) / (2 * kPi) * 65536.0));
  ret(c);
}
void find_shape(GuestCpuState& c) {
  c.eax = kPanorama;
  ret(c);
}

GuestCpuState g_cpu{};

// Guest memory has to exist before the first write, and the dispatch entries, stack and scene
// before the game routine called at the end. The flag is set last, so later calls return at once.
void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  for (size_t i = 0; i < scene_backdrop_routine_count; ++i)
    dispatch_table_set(scene_backdrop_routines[i].address, scene_backdrop_routines[i].routine);
  for (size_t i = 0; i < gfx_sprite_routine_count; ++i)
    dispatch_table_set(gfx_sprite_routines[i].address, gfx_sprite_routines[i].routine);
  dispatch_table_set(kVecProject, project);
  dispatch_table_set(kRasterPolyOutsideClip, outside);
  dispatch_table_set(kTileSink, tile);
  dispatch_table_set(kRasterFillRect, fill_rect);
  dispatch_table_set(kFxSin, sine);
  dispatch_table_set(kFxCos, cosine);
  dispatch_table_set(kFxAtan2, atan2_);
  dispatch_table_set(kShapeFind, find_shape);
  // A tile drawn through this table slot arrives at kTileSink, where the handler counts it instead
  // of drawing.
  guest_w32(kPolyRoutineTable + 4, kTileSink);
  guest_w16(kShape + 4, 64);
  guest_w16(kShape + 6, 64);
  guest_w32(kQuadLevelLimit, 5);
  // The first three entries are 64, 32 and 16 in 16.16; from entry 3 the halving starts again at
  // 64 and reaches 0.25 at entry 11.
  for (uint32_t l = 0; l < 12; ++l) guest_w32(kQuadDepthThresholds + 4 * l, static_cast<uint32_t>((64 << 16) >> (l < 3 ? l : l - 3)));
  guest_w32(kChunkDirectionVector, static_cast<uint32_t>(fx(0.1)));
  guest_w32(kChunkDirectionVector + 8, static_cast<uint32_t>(fx(0.95)));
  // A road quad from 1 unit in front of the viewer (the near edge 2 units behind the near depth) to 40 ahead.
  const double c[4][3] = {{-5, -1.5, 40}, {-5, -1.5, -1}, {5, -1.5, -1}, {5, -1.5, 40}};
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(kVerts + 4 * i, kVecs + 12 * i);
    for (uint32_t k = 0; k < 3; ++k) guest_w32(kVecs + 12 * i + 4 * k, static_cast<uint32_t>(fx(c[i][k])));
  }
  // The flat backdrop: a 1280 x 120 panorama on a 640 x 480 8-bit target.
  guest_w16(kPanorama + kShapeWidth, 1280);
  guest_w16(kPanorama + kShapeHeight, 120);
  guest_w16(kPanorama + kShapeYCentre, 80);
  // Pixels start 16 bytes into the shape. The width is a multiple of 256, so each row begins with
  // the same value and the pattern repeats every 256 pixels.
  for (uint32_t i = 0; i < 1280 * 120; ++i) guest_w8(kPanorama + 16 + i, static_cast<uint8_t>(i * 7));
  for (uint32_t y = 0; y < 480; ++y) guest_w32(kRows + 4 * y, 640 * y);
  guest_w32(kDrawContext + kBmpWidth, 640);
  guest_w32(kDrawContext + kBmpHeight, 480);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w32(kDrawContext + kBmpRowTable, kRows);
  guest_w32(kDrawContext + kBmpImage, kTarget);
  guest_w32(kDrawContext + kBmpClipRight, 640);
  guest_w32(kDrawContext + kBmpClipBottom, 480);
  guest_w32(kCurrentCamera, kCamera);
  guest_w32(kCurrentViewDescriptor, kDescriptor);
  guest_w32(kDescriptor + kVdWindowPtr, kWindow);
  guest_w32(kWindow + kVwDrawnWidth, 640);
  guest_w32(kWindow + kVwDrawnHeight, 480);
  g_cpu.esp = 0x10FFF00;
  guest_running = &g_cpu;
  guest_slice_budget = 0x7FFFFFFF;
  g_cpu.eax = 640;
  g_cpu.edx = 30;
  // The inner division is in integers: 60 * 256 / 360 is 42, so ebx receives 210.
  g_cpu.ebx = 5 * (60 * 256 / 360);
  g_cpu.ecx = 0x20000;
  call(g_cpu, kSceneSetupBackdropColumns, 0x401234);
  made = true;
}

void BM_TrackQuadSubdivision(benchmark::State& state) {
  setup();
  const uint64_t before = g_tiles;
  for (auto _ : state) {
    // Screen points of the corners as the view-point preparation would leave them.
    for (uint32_t i = 0; i < 4; ++i) {
      // The output address is pushed first so that the input vector becomes argument 0. The caller
      // drops both words again by adding 8 to esp.
      push(g_cpu, kPoints + 8 * i);
      push(g_cpu, kVecs + 12 * i);
      call(g_cpu, kVecProject, 0x401234);
      g_cpu.esp += 8;
    }
    g_cpu.eax = kShape;
    g_cpu.ecx = 0;
    g_cpu.edx = 0;
    g_cpu.ebx = 0;
    call_stdcall(g_cpu, kTrackDrawQuad, 0x401234, {0, kVerts, kPoints, 0x10000});
    guest_slice_budget = 0x7FFFFFFF;
  }
  // g_tiles keeps growing over runs, so only the difference from the start of this run is divided
  // by its iterations.
  state.counters["tiles"] = benchmark::Counter(static_cast<double>(g_tiles - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_TrackQuadSubdivision);

void BM_FlatBackdrop640x480(benchmark::State& state) {
  setup();
  int32_t yaw = 0;
  for (auto _ : state) {
    guest_w32(kCamera + kCamViewAngles + 4, static_cast<uint32_t>(yaw));
    // The yaw wraps at 24 bits. 225 steps of 0x12345 almost fill that range, so successive frames
    // show different parts of the panorama.
    yaw = (yaw + 0x12345) & 0xFFFFFF;
    g_cpu.eax = 200;
    call(g_cpu, kSceneDrawBackdropFlat, 0x401234);
    guest_slice_budget = 0x7FFFFFFF;
  }
  state.SetItemsProcessed(state.iterations() * 640 * 480);
}
BENCHMARK(BM_FlatBackdrop640x480);

}  // namespace
