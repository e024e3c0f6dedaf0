// The backdrop columns and rows for a view, the per-frame choice between the flat backdrop and
// the panel ring with the horizon point, and the flat backdrop: a wide panorama drawn column by
// column through the column table, scaled by the row table, between a sky and a ground fill.
#include <algorithm>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_fixed.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {

// A signed 64-bit dividend over a 32-bit divisor, truncated; a quotient that does not fit is the
// processor's divide error.
int32_t flat_divide(int64_t a, int32_t d, uint32_t site) {
  if (d == 0) x86_divide_error(site);
  const int64_t q = a / d;
  if (q < INT32_MIN || q > INT32_MAX) x86_divide_error(site);
  return static_cast<int32_t>(q);
}

uint32_t flat_window() { return guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr); }

}  // namespace

void scene_setup_backdrop_columns(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    constexpr uint32_t self = kSceneSetupBackdropColumns;
    const int32_t w = x86_i32(c.eax), half = x86_i32(c.edx), step = x86_i32(c.ebx), scale = x86_i32(c.ecx);
    // A narrow view keeps the tables it has. The test comes before the divisions, so that a
    // half angle of 0 (or a zero scale) leaves the tables as they are instead of stopping.
    if (half >= 11 && scale != 0) {
      const int32_t a = x86_sdiv32(x86_i32(x86_u32(half) << 16), 360, self);
      const int32_t cosine = x86_i32(call_args(c, kFxCos, self, {x86_u32(a)}));
      const int32_t sine = x86_i32(call_args(c, kFxSin, self, {x86_u32(a)}));
      const int32_t t = cosine == 0 ? 17 : flat_divide(int64_t{sine} * 65536, cosine, self);
      // The focal length in pixels as a 16.16 value, so that i << 16 over it is the tangent
      // of screen column i's angle.
      const int32_t focal = flat_divide(int64_t{w / 2} << 32, t, self);
      const int32_t per_angle = flat_divide(int64_t{step / 2} * 65536, a, self);
      guest_w32(kBackdropScale, x86_u32(scale));
      const uint32_t k = x86_u32(flat_divide(int64_t{1} << 32, scale, self));
      guest_w8(kBackdropRowTable, 0);
      uint32_t sum = k;
      for (uint32_t j = 1; j < kBackdropRowTableEntries; ++j) {
        guest_w8(kBackdropRowTable + j, static_cast<uint8_t>(sum >> 16));
        sum += k;
      }
      guest_w32(kBackdropWidth, x86_u32(w));
      const int32_t n = w / 2;
      for (int32_t i = 0; i <= n; ++i) {
        const int32_t angle = x86_i32(call_args(c, kFxAtan2, self, {x86_u32(i) << 16, x86_u32(focal)}));
        const int32_t col = x86_fxmul_round(angle, per_angle);
        guest_w32(kBackdropColumnTable + 4 * x86_u32(n + i), x86_u32(col));
        guest_w32(kBackdropColumnTable + 4 * x86_u32(n - i), 0u - x86_u32(col));
        guest_loop_tick();
      }
    }
  }
  ret(c);
}

void scene_draw_backdrop(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    constexpr uint32_t self = kSceneDrawBackdrop;
    const uint32_t shape = c.eax, x = c.ecx;
    const int32_t centre = x86_i32(c.edx);
    int32_t row_offset = x86_i32(c.ebx);
    int32_t y = arg<0, int32_t>(c);
    const int32_t bw = guest_rs16(shape + kShapeWidth), h = guest_rs16(shape + kShapeHeight);
    const int32_t scale = guest_rs32(kBackdropScale);
    int32_t rows = x86_fxmul_round(h - 1, scale), skip = 0;
    const int32_t clip_top = guest_rs32(kDrawClipTop), clip_bottom = guest_rs32(kDrawClipBottom);
    // 32-bit arithmetic that wraps as the machine's does: a backdrop far above the clip (y near
    // the lowest integer) gives a wrapped skip, and then no rows.
    const auto sub = [](int32_t a, int32_t b) { return x86_i32(x86_u32(a) - x86_u32(b)); };
    if (y < clip_top) {
      skip = sub(clip_top, y);
      y = clip_top;
      rows = sub(rows, skip);
    }
    // The bottom clip in a wider sum: a picture top near the highest integer would wrap past it
    // and draw rows through row starts outside the table.
    if (int64_t{y} + rows > clip_bottom) rows = sub(clip_bottom, y);
    // The row table holds 480 rows: rows beyond it are not drawn.
    rows = std::min(rows, sub(static_cast<int32_t>(kBackdropRowTableEntries), skip));
    const int32_t w = guest_rs32(kBackdropWidth);
    const auto column = [](int32_t i) { return guest_rs32(kBackdropColumnTable + 4 * x86_u32(i)); };
    int32_t count1 = 0;
    if (w > 0) {
      count1 = w;
      if (column(0) + centre < 0) {
        ++row_offset;
        for (int32_t i = 0; i < w; ++i)
          if (column(i) + centre >= 0) {
            count1 = i;
            break;
          }
      } else {
        for (int32_t i = 0; i < w; ++i)
          if (column(i) + centre >= bw) {
            count1 = i;
            break;
          }
      }
    }
    const int32_t count2 = w - count1;
    const uint32_t pixels = shape + kShapeHeaderBytes;
    // Row starts as the drawing context's row table gives them (the span routines add the image base).
    const uint32_t row_starts = guest_r32(kDrawRowTable);
    for (int32_t r = 0; r < rows; ++r) {
      const int32_t k = skip + r;
      const int32_t index = centre + bw * (guest_r8(kBackdropRowTable + x86_u32(k)) + row_offset);
      const uint32_t start = guest_r32(row_starts + 4 * x86_u32(y + r)) + x;
      call_args(c, kBmpSpanSetSource, self, {pixels, kBackdropColumnTable});
      if (count1 > 0) call_args(c, kBmpSpanOpaque, self, {start, x86_u32(index), x86_u32(count1)});
      call_args(c, kBmpSpanSetSource, self, {pixels, kBackdropColumnTable + 4 * x86_u32(count1)});
      if (count2 != 0) call_args(c, kBmpSpanOpaque, self, {start + x86_u32(count1), x86_u32(index - bw), x86_u32(count2)});
      guest_loop_tick();
    }
  }
  ret(c, 4);
}

void scene_draw_backdrop_flat(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    constexpr uint32_t self = kSceneDrawBackdropFlat;
    const int32_t horizon = x86_i32(c.eax);
    const uint32_t shape = call_args(c, kShapeFind, self, {guest_r32(kArtSetExtra), kBackdropShapeName});
    const int32_t bw = guest_rs16(shape + kShapeWidth), h = guest_rs16(shape + kShapeHeight);
    int32_t yaw = guest_rs32(guest_r32(kCurrentCamera) + kCamViewAngles + 4);
    if (guest_r32(kMirroredTrack) != 0) yaw = x86_i32(0u - x86_u32(yaw));
    // A shape of no width has no columns to wrap: its centre column is 0.
    const int32_t turn = x86_i32(x86_sar32(x86_u32(yaw) * 5u, 16));
    const int32_t centre = bw == 0 ? 0 : x86_smod32(turn, bw, self);
    const bool plain = guest_r8(kRacePlainSkyByte) != 0;
    const int32_t hy = plain ? 0 : guest_rs16(shape + kShapeYCentre), hb = plain ? -1 : h - 1;
    const int32_t scale = guest_rs32(kBackdropScale);
    // 32-bit sums that wrap as the machine's do (a horizon near the lowest integer).
    const int32_t top = x86_i32(x86_u32(horizon) - x86_sar32(x86_u32(hy) * x86_u32(scale), 16));
    const int32_t bottom = x86_i32(x86_u32(top) + x86_sar32(x86_u32(hb) * x86_u32(scale), 16));
    const uint32_t win = flat_window();
    const uint32_t wx = guest_r32(win + kVwLeft), wy = guest_r32(win + kVwTop);
    const uint32_t ww = guest_r32(win + kVwDrawnWidth), wh = guest_r32(win + kVwDrawnHeight);
    const uint32_t pixels = shape + kShapeHeaderBytes;
    const uint32_t last = pixels + x86_u32(bw) * x86_u32(h) - 1;
    call_args(c, kRasterFillRect, self, {wx, wy, ww, x86_u32(top), guest_r8(pixels)});
    if (!plain) {
      c.eax = shape;
      c.edx = x86_u32(centre);
      c.ebx = 1;
      c.ecx = wx;
      call_stdcall(c, kSceneDrawBackdrop, self, {x86_u32(top)});
    }
    call_args(c, kRasterFillRect, self, {wx, x86_u32(bottom), ww, wy + wh - x86_u32(bottom), guest_r8(last)});
  }
  ret(c);
}

void scene_draw_backdrop_frame(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    constexpr uint32_t self = kSceneDrawBackdropFrame;
    const uint32_t camera = c.eax;
    if (guest_r32(kBackdropRing) == 0) {
      c.eax = guest_r32(kBdRingEnable);
      c.edx = guest_r32(kBdRingRadius);
      c.ecx = camera;
      call(c, kSceneBuildBackdropRing, self);
      guest_w32(kBackdropRing, c.eax);
    }
    GuestFrame frame(c, 12 + 12 + 12 + 8);
    const uint32_t offset = frame.at(0), direction = frame.at(12), view = frame.at(24), point = frame.at(36);
    for (uint32_t i = 0; i < 3; ++i)
      guest_w32(offset + 4 * i, x86_sar32(0u - guest_r32(camera + kCamViewPosition + 4 * i), 10));
    const uint32_t a = x86_sar32(guest_r32(guest_r32(kCurrentCamera) + kCamViewAngles + 4), 14);
    const uint32_t s = x86_u32(r3d::table_sin10(a)) * 256u, co = x86_u32(r3d::table_cos10(a)) * 256u;
    const uint32_t shift = guest_r8(kDepthShift);
    guest_w32(direction, x86_sar32(s, shift));
    guest_w32(direction + 4, 0);
    guest_w32(direction + 8, x86_sar32(co, shift));
    call_args(c, kVecMulMat, self, {direction, guest_r32(kCurrentViewMatrix), view});
    call_args(c, kVecProjectArray, self, {1, view, point, 16});
    if (guest_r32(kRingModeFlag) == 0) {
      c.eax = x86_sar32(guest_r32(point + 4), guest_r8(kScreenPointShift));
      call(c, kSceneDrawBackdropFlat, self);
    } else if (const uint32_t ring = guest_r32(kBackdropRing); guest_r32(ring + kBrEnable) != 0) {
      c.eax = ring;
      c.edx = offset;
      c.ebx = point;
      call(c, kSceneDrawBackdropRing, self);
    }
  }
  ret(c);
}
