// One in-car dashboard frame at 640x480: the dashboard, its needles through the real edge-walking
// line drawer, the radar, the readouts and the inset copy. Shape drawing, the windscreen copy and
// the pixel reads are native stand-ins copying into one 8-bit target; the other neighbours
// (reload, keys, gear lever, panel, mirror) return at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>

#include "game/lib/gfx/gfx_pixel_read.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/race/hud/hud_frame.h"
#include "game/race/hud/hud_frame_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// The target covers 0x4B000 bytes and so ends at 0x394B000, below the scene; the row table in
// front of it needs 1920 bytes.
constexpr uint32_t kDashTarget = 0x3900000, kDashRows = 0x38F0000, kDashScene = 0x3A00000;
constexpr uint32_t kDashShapes = 0x5000000, kDashCar = 0x3860000, kDashSpec = 0x3861000, kDashPen = 0x3870000;
constexpr uint32_t kDashBitmaps = 0x3880000;
// Lives outside any function because guest_running keeps pointing at it after dash_setup returns.
GuestCpuState g_dash_cpu{};

// Half open: l and t belong to the area, r and b are the first column and row past it.
struct DashClip {
  int32_t l, t, r, b;
};
// Read afresh for every draw, since the guest moves the clip during a frame. Clamping to 640x480
// here is what keeps the raw pointer writes of dash_blit inside the target, even when the stored
// clip is wider.
DashClip dash_clip() {
  return {std::max(0, guest_rs32(kDrawContext + kBmpClipLeft)), std::max(0, guest_rs32(kDrawContext + kBmpClipTop)),
          std::min(640, guest_rs32(kDrawContext + kBmpClipRight)), std::min(480, guest_rs32(kDrawContext + kBmpClipBottom))};
}
// A shape copied row by row into the target, clipped; keyed draws leave out index 255.
void dash_blit(uint32_t shape, int32_t x, int32_t y, bool keyed) {
  // Pixels start 16 bytes after the shape's address, one byte each, with w bytes per row and no
  // padding.
  const int32_t w = guest_rs16(shape + kShapeWidth), h = guest_rs16(shape + kShapeHeight);
  const DashClip c = dash_clip();
  for (int32_t row = std::max(y, c.t); row < std::min(y + h, c.b); ++row) {
    // An empty or fully clipped span must be skipped before the copy, as x1 - x0 would turn into a
    // huge size once cast.
    const int32_t x0 = std::max(x, c.l), x1 = std::min(x + w, c.r);
    if (x1 <= x0) continue;
    uint8_t* dst = guest_ptr(kDashTarget + 640 * static_cast<uint32_t>(row) + static_cast<uint32_t>(x0));
    // Clipping on the left or top also advances the source: a shape drawn at x -10 with the clip
    // at 0 starts 10 bytes into each row.
    const uint8_t* src = guest_ptr(shape + 16 + static_cast<uint32_t>((row - y) * w + (x0 - x)));
    if (!keyed) {
      std::memcpy(dst, src, static_cast<size_t>(x1 - x0));
    } else {
      for (int32_t i = 0; i < x1 - x0; ++i)
        if (src[i] != 255) dst[i] = src[i];
    }
  }
}
// Position comes from the second and third arguments; the placed forms below read it from the
// shape's own header instead.
void dash_draw_at(GuestCpuState& c) { dash_blit(arg<0>(c), arg<1, int32_t>(c), arg<2, int32_t>(c), false), ret(c); }
void dash_draw_keyed_at(GuestCpuState& c) { dash_blit(arg<0>(c), arg<1, int32_t>(c), arg<2, int32_t>(c), true), ret(c); }
void dash_draw_placed(GuestCpuState& c) {
  dash_blit(arg<0>(c), guest_rs16(arg<0>(c) + kShapeXPos), guest_rs16(arg<0>(c) + kShapeYPos), false);
  ret(c);
}
void dash_draw_keyed_placed(GuestCpuState& c) {
  dash_blit(arg<0>(c), guest_rs16(arg<0>(c) + kShapeXPos), guest_rs16(arg<0>(c) + kShapeYPos), true);
  ret(c);
}
// The windscreen: the scene's top 300 rows.
void dash_run_list(GuestCpuState& c) {
  // Skips the 16-byte header and copies 192000 bytes in one go, without looking at the clip.
  std::memcpy(guest_ptr(kDashTarget), guest_ptr(arg<0>(c) + 16), 640 * 300);
  ret(c);
}
// The argument order is left, right, top, bottom. Values are stored as given and limited only when
// dash_clip reads them.
void dash_set_clip(GuestCpuState& c) {
  guest_w32(kDrawContext + kBmpClipLeft, arg<0>(c));
  guest_w32(kDrawContext + kBmpClipRight, arg<1>(c));
  guest_w32(kDrawContext + kBmpClipTop, arg<2>(c));
  guest_w32(kDrawContext + kBmpClipBottom, arg<3>(c));
  ret(c);
}
// Takes its rectangle in registers, as left eax, top edx, width ebx and height ecx, and turns the
// sizes into right and bottom edges.
void dash_view_clip(GuestCpuState& c) {
  guest_w32(kDrawContext + kBmpClipLeft, c.eax);
  guest_w32(kDrawContext + kBmpClipRight, c.eax + c.ebx);
  guest_w32(kDrawContext + kBmpClipTop, c.edx);
  guest_w32(kDrawContext + kBmpClipBottom, c.edx + c.ecx);
  ret(c);
}
// Yields 0 in eax outside the current clip, not just outside the target.
void dash_get_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const DashClip k = dash_clip();
  c.eax = x >= k.l && x < k.r && y >= k.t && y < k.b ? guest_r8(kDashTarget + 640 * static_cast<uint32_t>(y) + static_cast<uint32_t>(x)) : 0;
  ret(c);
}
void dash_put_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const DashClip k = dash_clip();
  if (x >= k.l && x < k.r && y >= k.t && y < k.b) guest_w8(kDashTarget + 640 * static_cast<uint32_t>(y) + static_cast<uint32_t>(x), static_cast<uint8_t>(arg<2>(c)));
  ret(c);
}
// Negating as unsigned avoids signed overflow: 0x80000000 comes back unchanged.
void dash_abs(GuestCpuState& c) {
  c.eax = static_cast<int32_t>(c.eax) < 0 ? 0u - c.eax : c.eax;
  ret(c);
}
// Sets no result, so a caller that expects one finds whatever eax held before.
void dash_nothing(GuestCpuState& c) { ret(c); }

// Next free address for pictures; it only moves forward, and nothing made by dash_shape is given
// back.
uint32_t g_next_shape = kDashShapes;
// Builds a header and its pixels in guest memory and returns the address. Every fifth pixel is
// 255, so keyed draws have holes to leave out and can't take the whole row as one run.
uint32_t dash_shape(int32_t w, int32_t h, int32_t x, int32_t y, uint8_t fill) {
  const uint32_t s = g_next_shape;
  guest_w16(s + kShapeWidth, static_cast<uint16_t>(w));
  guest_w16(s + kShapeHeight, static_cast<uint16_t>(h));
  guest_w16(s + kShapeXPos, static_cast<uint16_t>(x));
  guest_w16(s + kShapeYPos, static_cast<uint16_t>(y));
  for (int32_t i = 0; i < w * h; ++i) guest_w8(s + 16 + static_cast<uint32_t>(i), i % 5 == 0 ? 255 : fill);
  // Header and pixels are rounded up to 16 bytes: a 150x150 shape needs 22516 and takes 22528.
  g_next_shape += (16 + static_cast<uint32_t>(w * h) + 15) & ~15u;
  return s;
}

// Fills everything the dashboard routine reads, once per process; the benchmark may be entered
// several times and later entries return at the first test.
void dash_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  const RoutineRow* tables[] = {race_hud_frame_routines, race_hud_routines, r3d_raster_routines};
  const size_t counts[] = {race_hud_frame_routine_count, race_hud_routine_count, r3d_raster_routine_count};
  for (size_t t = 0; t < 3; ++t)
    for (size_t i = 0; i < counts[t]; ++i) dispatch_table_set(tables[t][i].address, tables[t][i].routine);
  for (uint32_t a : {kShapeDraw, kShapeDrawCopy, kShapeDrawAndPlace}) dispatch_table_set(a, dash_draw_at);
  for (uint32_t a : {kShapeDrawKeyed, kShapeDrawKeyedAt}) dispatch_table_set(a, dash_draw_keyed_at);
  for (uint32_t a : {kShapeDrawPlaced, kShapeDrawPlacedCopy}) dispatch_table_set(a, dash_draw_placed);
  for (uint32_t a : {kShapeDrawKeyedPlaced, kShapeDrawKeyedPlacedCopy}) dispatch_table_set(a, dash_draw_keyed_placed);
  dispatch_table_set(kRasterDrawRunList, dash_run_list);
  dispatch_table_set(kGfxSetClip, dash_set_clip);
  dispatch_table_set(kViewClipRect, dash_view_clip);
  dispatch_table_set(kGfxGetPixel, dash_get_pixel);
  dispatch_table_set(kRasterPutPixel, dash_put_pixel);
  dispatch_table_set(kRasterAbs, dash_abs);
  for (uint32_t a : {kGfxBegin, kGfxBeginScreen, kGfxEnd, kHudReload, kHudHandleKeys, kHudDrawGearLever, kReplayPanelUpdate,
                     kViewDrawMirror, kHudDrawStatusStrip, kHudSetStripClip, kRandBelow, kSfxEmpty})
    dispatch_table_set(a, dash_nothing);
  // The target and its context.
  for (uint32_t y = 0; y < 480; ++y) guest_w32(kDashRows + 4 * y, 640 * y);
  guest_w32(kDrawContext + kBmpWidth, 640);
  guest_w32(kDrawContext + kBmpHeight, 480);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w32(kDrawContext + kBmpRowLength, 640);
  guest_w32(kDrawContext + kBmpRowTable, kDashRows);
  guest_w32(kDrawContext + kBmpImage, kDashTarget);
  // The line walker's limits are in 16.16 fixed point, so 640 is stored as 0x2800000.
  guest_w32(kLineWalkState + kLwClipRight, 640u << 16);
  guest_w32(kLineWalkState + kLwClipBottom, 480u << 16);
  guest_w32(kRaceScreenWidth, 640);
  guest_w32(kRaceScreenHeight, 480);
  guest_w32(kRaceHighResolution, 1);
  // Bitmaps: the scene (a full picture), the inset.
  guest_w32(kRaceViewBitmap, kDashBitmaps);
  guest_w32(kDashBitmaps + kBmpImage, kDashScene);
  guest_w16(kDashScene + kShapeWidth, 640);
  guest_w16(kDashScene + kShapeHeight, 480);
  // The product is cut to a byte, so neighbouring pixels differ: pixel 20 gets 260 - 256 = 4.
  for (uint32_t i = 0; i < 640 * 480; ++i) guest_w8(kDashScene + 16 + i, static_cast<uint8_t>(i * 13));
  // The second bitmap record sits 0x100 bytes after the first, in the same block.
  guest_w32(kRoadPanelBitmap2, kDashBitmaps + 0x100);
  guest_w32(kDashBitmaps + 0x100 + kBmpImage, dash_shape(116, 142, 0, 0, 40));
  guest_w32(kHudInsetShown, 1);
  // The dashboard's pictures and points.
  guest_w32(kHudLeftDial, dash_shape(150, 150, 120, 300, 60));
  guest_w32(kHudRightDial, dash_shape(150, 150, 330, 300, 61));
  // Each steering level gets its own copy of the wheel and hand pictures in every set, so no level
  // leads to a null shape. Hands move 40 pixels right per level, level 2 lying at x 260.
  for (uint32_t k = 0; k < kHudSteerLevels; ++k) {
    for (uint32_t set : {kHudWheelFramesA, kHudWheelFramesB}) guest_w32(set + 4 * k, dash_shape(300, 160, 170, 320, 70));
    for (uint32_t set : {kHudHandFramesA1, kHudHandFramesA2, kHudHandFramesB1, kHudHandFramesB2})
      guest_w32(set + 4 * k, dash_shape(60, 50, 180 + 40 * k, 330, 80));
  }
  for (uint32_t k = 0; k < 4; ++k) guest_w32(kHudRadarShapes + 4 * k, dash_shape(16, 12, 0, 0, 90));
  // Points are pairs of 32-bit x and y, 8 bytes apart; point 3 is (560, 20).
  for (uint32_t i = 0; i < 8; ++i) {
    guest_w32(kHudDashPoints + 8 * i, 500 + 20 * i);
    guest_w32(kHudDashPoints + 8 * i + 4, 20);
  }
  // Nine points form an arch, x running from 140 to 236. Screen y grows downwards, so it falls
  // from 420 at the ends to 380 at k 4, and k 5 mirrors k 3 at 390.
  for (uint32_t k = 0; k < 9; ++k) {
    guest_w32(kHudLeftDialPoints + 8 * k, 140 + 12 * k);
    guest_w32(kHudLeftDialPoints + 8 * k + 4, 420 - 10 * static_cast<uint32_t>(k < 5 ? k : 8 - k));
  }
  // The tenth point follows the arch directly; the count stored below must include it.
  guest_w32(kHudLeftDialPoints + 8 * 9, 195), guest_w32(kHudLeftDialPoints + 8 * 9 + 4, 380);
  // The same shape with 16 points: y goes from 430 to 395, reached at both k 7 and k 8.
  for (uint32_t k = 0; k < 16; ++k) {
    guest_w32(kHudRightDialPoints + 8 * k, 350 + 8 * k);
    guest_w32(kHudRightDialPoints + 8 * k + 4, 430 - 5 * static_cast<uint32_t>(k < 8 ? k : 15 - k));
  }
  guest_w32(kHudRightDialPoints + 8 * 16, 405), guest_w32(kHudRightDialPoints + 8 * 16 + 4, 385);
  guest_w32(kHudLeftDialPointCount, 10);
  guest_w32(kHudRightDialPointCount, 17);
  // Left dial first, then right, each as x, y, width and height; they match the position and size
  // of the two dial pictures made above.
  const uint32_t rects[8] = {120, 300, 150, 150, 330, 300, 150, 150};
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kHudLeftDialRect + 4 * i, rects[i]), guest_w32(kHudRightDialRect + 4 * i, rects[4 + i]);
  guest_w32(kHudDashRunlistBlock, 1);
  guest_w32(kHudShadeTable, kDashPen);
  // Sixteen blocks of 256 bytes, each mapping an index to itself, since the cast drops the block
  // number.
  for (uint32_t i = 0; i < 16 * 256; ++i) guest_w8(kDashPen + kLinePenBlend + i, static_cast<uint8_t>(i));
  guest_w32(kHudNeedleWidths, 0x30000), guest_w32(kHudNeedleWidths + 4, 0x10000);
  // The car.
  guest_w32(kCarTable, kDashCar);
  guest_w32(kDashCar + car::kSpec, kDashSpec);
  // Engine speed in the benchmark runs from 1000 to 7999, so frames fall on both sides of this
  // value.
  guest_w32(kDashSpec + kHudSpecRedline, 7000);
  guest_w32(kRaceClock, 100);  // the start lights' time: the readouts stay quiet
  guest_w32(kRacePhase, 1);
  guest_w32(kHudDrawnSteerLevel, 99);
  guest_w32(kHudDrawnRadarLevel, 0);
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kMiscStartLights + 4 * i, dash_shape(20, 20, 0, 0, 100));
  g_dash_cpu.esp = 0x10FFF00;
  guest_running = &g_dash_cpu;
  guest_slice_budget = 0x7FFFFFFF;
  made = true;
}

void BM_HudDashboardFrame640x480(benchmark::State& state) {
  dash_setup();
  // Restarts at 0 on each entry, while the HUD's state in guest memory carries over from the run
  // before.
  uint32_t frame = 0;
  for (auto _ : state) {
    // A car speeding up through the gears, steering from side to side, the radar changing.
    guest_w32(kDashCar + car::kEngineSpeed, 1000 + (frame * 37) % 7000);
    // Climbs by 0x3000 a frame and wraps at frame 342, where it restarts from 0x2000.
    guest_w32(kDashCar + car::kForwardVelocity, (frame * 0x3000) % 0x400000);
    // Sweeps from -0x200000 at frame 0 through 0 at frame 32 to 0x1F0000 at frame 63, then jumps
    // back.
    guest_w32(kDashCar + car::kSteering, static_cast<uint32_t>(static_cast<int32_t>((frame % 64) * 0x10000) - 0x200000));
    // Holds each level from 0 to 6 for 16 frames, so the radar's picture changes only now and
    // then, as 112 frames make a full cycle.
    guest_w32(kSfxWarningLevel, (frame / 16) % 7);
    // The routine takes the car in eax, and both registers are loaded again each pass because the
    // call may leave other values in them.
    g_dash_cpu.eax = kDashCar;
    g_dash_cpu.edi = 1;
    call(g_dash_cpu, kHudDrawDashboard, 0x401234);
    guest_slice_budget = 0x7FFFFFFF;
    ++frame;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HudDashboardFrame640x480);

}  // namespace
