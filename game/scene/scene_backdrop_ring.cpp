// The backdrop panel ring: 32 points on a circle around the track with the texture corners of
// the eight parts of the backdrop picture (and their mirror images), built once per race; each
// frame the visible arc is transformed and projected, the sky and ground filled with four
// rectangles split at the horizon point, and each panel drawn as two textured triangles (or, on
// a plain sky, as two flat polygons meeting at the ring line).
#include <algorithm>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

namespace {

constexpr uint32_t kRingMaxPanels = 16;  // a run of up to 17 points needs no wrap
// A panel with any corner beyond this x on either side is dropped whole, not clipped.
constexpr int32_t kRingFarX = 3071;

// a x 65536 / d truncated toward zero, held within 32 bits.
int32_t ring_fixed_quotient(int64_t a, int32_t d) {
  // The divisor must not be zero; the sky and ground fill checks its cosine before calling. A tiny
  // cosine can push the quotient past 32 bits, hence the clamp.
  const int64_t q = (a * 65536) / d;
  return static_cast<int32_t>(std::clamp<int64_t>(q, INT32_MIN, INT32_MAX));
}
// Adding as unsigned makes an overflow wrap instead of being undefined; ring_sub does the same.
int32_t ring_add(int32_t a, int32_t b) { return x86_i32(x86_u32(a) + x86_u32(b)); }
int32_t ring_sub(int32_t a, int32_t b) { return x86_i32(x86_u32(a) - x86_u32(b)); }
// Only the low 32 bits of the product survive, and the shift rounds down: 0x8000 times -3 gives
// -2, not -1.
int32_t ring_mul_sar16(int32_t a, int32_t b) { return x86_i32(x86_sar32(x86_u32(a) * x86_u32(b), 16)); }
uint32_t ring_window() { return guest_r32(guest_r32(kCurrentViewDescriptor) + kVdWindowPtr); }

struct RingPoint {
  int32_t x, y;
};
RingPoint ring_point(uint32_t a) { return {guest_rs32(a), guest_rs32(a + 4)}; }

}  // namespace

void scene_build_backdrop_ring(GuestCpuState& c) {
  {
    // eax is left out of the restore because it returns the new block.
    KeepAllRegisters keep(c, false);
    constexpr uint32_t self = kSceneBuildBackdropRing;
    const int32_t enable = x86_i32(c.eax), radius = x86_i32(c.edx);
    const uint32_t b = call_args(c, kMemAlloc, self, {kBackdropRingName, kBackdropRingBytes, 0});
    guest_w32(b + kBrEnable, enable > 0 ? 1 : 0);
    // With the ring mode off, only the enable word is written; the texture sets, points and panel
    // count are not filled in.
    if (guest_r32(kRingModeFlag) != 0) {
      for (uint32_t k = 0; k < 8; ++k) {
        const uint32_t first = call_args(c, kShapeFind, self, {guest_r32(kArtSetExtra), kBackdropShapeName});
        const int32_t w = guest_rs16(first + kShapeWidth);
        const uint32_t second = call_args(c, kShapeFind, self, {guest_r32(kArtSetExtra), kBackdropShapeName});
        // The height is the upper half of the 32-bit word that starts at the width, and the
        // arithmetic shift keeps its sign.
        const int32_t h = x86_i32(x86_sar32(guest_r32(second + kShapeWidth), 16));
        const uint32_t part = x86_u32(w / 8) << 16;
        // Multiplying before dividing spreads the remainder over the parts: in a picture 100 wide,
        // part 3 starts at 37, not at 3 * 12 = 36.
        const auto u0_of = [&](uint32_t j) { return x86_u32(x86_i32(j) * w / 8) << 16; };
        const uint32_t u0 = u0_of(k), u1 = u0 + part - 0x10000;
        // The mirrored set k takes part 7 - k and runs it from right to left. In a picture 320
        // wide, k = 2 normally covers 80 to 119, while its mirrored set runs from 239 down to 200.
        const uint32_t mu0 = u0_of(7 - k), m = mu0 + part - 0x10000;
        // The first and last rows are left out.
        const uint32_t v0 = 0x10000, v1 = x86_u32(h - 2) << 16;
        // The corners go around the panel from upper left, the order in which the drawing code
        // lists the screen corners.
        const uint32_t set[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
        const uint32_t mirrored[8] = {m, v0, mu0, v0, mu0, v1, m, v1};
        for (uint32_t i = 0; i < 8; ++i) {
          guest_w32(b + kBrTextureSets + kBrTextureSetBytes * k + 4 * i, set[i]);
          guest_w32(b + kBrMirroredSets + kBrTextureSetBytes * k + 4 * i, mirrored[i]);
        }
      }
      guest_w32(b + kBrFirstSector, 0);
      guest_w32(b + kBrPanelCount, 7);
      const int32_t cx = 0, cy = guest_rs32(kBdRingCentreY), cz = guest_rs32(kBdRingCentreZ);
      guest_w32(b + kBrCentre, x86_u32(cx));
      guest_w32(b + kBrCentre + 4, x86_u32(cy));
      guest_w32(b + kBrCentre + 8, x86_u32(cz));
      guest_w32(b + kBrRadius, x86_u32(radius));
      // Sector numbers stop at 15, and the points beyond let an arc that starts there run on
      // without wrapping.
      for (uint32_t w = 0; w < kBrPointCount; ++w) {
        const uint32_t a = w * 0x1000;
        const int32_t s = x86_i32(call_args(c, kFxSin, self, {a}));
        const int32_t co = x86_i32(call_args(c, kFxCos, self, {a}));
        const uint32_t p = b + kBrPoints + kVec3Bytes * w;
        // Point 0 lies straight along z from the centre, and all points share the centre's height.
        guest_w32(p, x86_u32(ring_add(x86_fxmul_round(radius, s), cx)));
        guest_w32(p + 4, x86_u32(cy));
        guest_w32(p + 8, x86_u32(ring_add(x86_fxmul_round(radius, co), cz)));
        guest_w32(b + kBrPointCopies + 4 * w, guest_r32(b + kBrPointSource + 4 * (w % 8)));
      }
    }
    c.eax = b;
  }
  ret(c);
}

void scene_fill_ring_sky_ground(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    constexpr uint32_t self = kSceneFillRingSkyGround;
    const uint32_t sky = arg<0>(c), ground = arg<1>(c), hp = c.edx;
    const int32_t upper = x86_i32(c.ebx), lower = x86_i32(c.ecx);
    // The shift brings the roll to the angle units of the sine and cosine routines.
    const uint32_t a = x86_sar32(c.eax, 8);
    const int32_t cosine = x86_i32(call_args(c, kFxCos, self, {a}));
    // A quarter-turn roll stands the panels on end: there is no horizon to split the window at,
    // and the panels drawn next are all there is.
    if (cosine != 0) {
      const int32_t sine = x86_i32(call_args(c, kFxSin, self, {a}));
      // Dividing by the cosine turns the panel's extent across the horizon into a distance
      // straight up the screen. With upper = 61 and no roll this is 60 - 4 = 56, so the sky
      // reaches under the panel edge and leaves no gap.
      const int32_t up = ring_sub(ring_fixed_quotient(int64_t{upper} - 1, cosine), 4);
      const int32_t down = ring_sub(ring_fixed_quotient(int64_t{lower} - 1, cosine), 4);
      const int32_t tangent = ring_fixed_quotient(sine, cosine);
      const uint32_t win = ring_window();
      const int32_t wx = guest_rs32(win + kVwLeft), wy = guest_rs32(win + kVwTop);
      const int32_t ww = guest_rs32(win + kVwDrawnWidth), wh = guest_rs32(win + kVwDrawnHeight);
      const RingPoint h = ring_point(hp);
      const int32_t right = ring_sub(ring_add(wx, ww), h.x);
      // dy is how far the tilted panel edge drops between the horizon point and the right side of
      // the window; it is negative when the edge climbs.
      const int32_t dy = x86_fxmul_round(x86_fxmul_round(tangent, right), guest_rs32(win + kVwVerticalScale));
      const int32_t top = ring_sub(h.y, up), bottom = ring_add(h.y, down);
      // At most one of these is nonzero. With dy = 10 the right sky reaches 10 lower and the left
      // ground starts 10 higher, so the rectangles cover the slanted edge's full range on each
      // side and the panels drawn later hide the excess.
      const int32_t rise = std::max(ring_sub(0, dy), 0), fall = std::max(dy, 0);
      const int32_t sky_left = ring_add(top, rise), sky_right = ring_add(top, fall);
      const int32_t ground_left = ring_sub(bottom, fall), ground_right = ring_sub(bottom, rise);
      const int32_t window_bottom = ring_add(wy, wh);
      const auto rect = [&](int32_t x, int32_t y, int32_t w, int32_t hh, uint32_t colour) {
        call_args(c, kRasterFillRect, self, {x86_u32(x), x86_u32(y), x86_u32(w), x86_u32(hh), colour});
      };
      rect(wx, wy, ring_add(right, 4), ring_sub(sky_left, wy), sky);
      rect(wx, ground_left, ring_add(right, 4), ring_sub(window_bottom, ground_left), ground);
      rect(h.x, wy, right, ring_add(ring_sub(sky_right, wy), 3), sky);
      rect(h.x, ground_right, right, ring_sub(window_bottom, ground_right), ground);
    }
  }
  ret(c, 8);
}

// Works in a fixed order: choose the arc, transform and project its points, fill sky and ground,
// then draw the panels over that fill.
void scene_draw_backdrop_ring(GuestCpuState& c) {
  {
    KeepAllRegisters keep(c);
    constexpr uint32_t self = kSceneDrawBackdropRing;
    const uint32_t b = c.eax, offset = c.edx, hp = c.ebx;
    const int32_t yaw = guest_rs32(kMainCameraViewYaw);
    // The division truncates toward zero and the remainder keeps the sign, so negatives are lifted
    // by 16: yaw 0 gives -3 and then sector 13, while yaw 0x500000 gives sector 1.
    int32_t f = x86_i32(x86_u32(yaw) - 0x320000u) / 0x100000;
    f %= 16;
    if (f < 0) f += 16;
    guest_w32(b + kBrFirstSector, x86_u32(f));
    // The arc never runs past the ring's 32 points.
    const uint32_t n = std::min(guest_r32(b + kBrPanelCount), kRingMaxPanels);
    const uint32_t count = n + 1;
    // The space holds the shifted offset, up to 17 vectors, their 17 screen points and one quad of
    // 32 bytes.
    GuestFrame frame(c, 12 + (kRingMaxPanels + 1) * (kVec3Bytes + kScreenPointBytes) + 32);
    const uint32_t shifted_offset = frame.at(0), points = frame.at(12);
    const uint32_t screen = points + (kRingMaxPanels + 1) * kVec3Bytes;
    const uint32_t quad = screen + (kRingMaxPanels + 1) * kScreenPointBytes;
    const uint32_t shift = guest_r8(kRingScaleShift);
    for (uint32_t i = 0; i < 3; ++i) guest_w32(shifted_offset + 4 * i, x86_sar32(guest_r32(offset + 4 * i), shift));
    call_args(c, kVecShiftAddArray, self,
              {count, b + kBrPoints + kVec3Bytes * x86_u32(f), shift, shifted_offset, points});
    // The rotation is done in place, so the unrotated points are gone afterwards.
    call_args(c, kVecMulMatArray, self, {count, points, guest_r32(kCurrentViewMatrix), points});
    call_args(c, kVecProjectArray, self, {count, points, screen, 16});
    const uint32_t shape = call_args(c, kShapeFind, self, {guest_r32(kArtSetExtra), kBackdropShapeName});
    const uint32_t win = ring_window();
    const int32_t screen_width = guest_rs32(kRaceScreenWidth);
    // A race screen of no width has no panel extents: nothing is drawn.
    if (screen_width != 0) {
      // Scales the vertical factor by the window's share of the screen: a window 160 wide on a
      // screen of 320 halves it.
      const int32_t k = x86_i32(guest_r32(win + kVwWidth) * guest_r32(win + kVwVerticalScale)) / screen_width;
      const int32_t e1 = x86_fxmul_round(k, guest_rs32(kPanelDrop)), e2 = x86_fxmul_round(k, guest_rs32(kPanelHalfHeight));
      const bool mirrored = guest_r32(kMirroredTrack) != 0;
      int32_t roll = guest_rs32(guest_r32(kCurrentCamera) + kCamViewAngles + 8);
      if (mirrored) roll = ring_sub(0, roll);
      const uint32_t a = x86_sar32(x86_u32(roll), 8);
      const int32_t s = x86_i32(call_args(c, kFxSin, self, {a}));
      const int32_t co = x86_i32(call_args(c, kFxCos, self, {a}));
      // The drop moves the panel down against the ring line: a half height of 50 and a drop of 10
      // leave 40 above and 60 below.
      const int32_t upper = ring_sub(e2, e1), lower = ring_add(e1, e2);
      // Both vectors point up along the rolled panel, with y negative because screen rows grow
      // downward; the lower corners therefore subtract theirs.
      const RingPoint up{ring_mul_sar16(s, upper), ring_sub(0, ring_mul_sar16(co, upper))};
      const RingPoint down{ring_mul_sar16(s, lower), ring_sub(0, ring_mul_sar16(co, lower))};
      const bool plain = guest_r8(kRacePlainSkyByte) != 0;
      const int32_t bw = guest_rs16(shape + kShapeWidth), bh = guest_rs16(shape + kShapeHeight);
      // The fill colours are the picture's first and last texels, so the areas above and below
      // continue its outer rows.
      const uint32_t sky = guest_r8(shape + kShapeHeaderBytes);
      const uint32_t ground = guest_r8(shape + kShapeHeaderBytes + x86_u32(bw) * x86_u32(bh) - 1);
      // This fill must precede the panels, since its rectangles reach under them. A plain sky
      // skips it and fills panel by panel below.
      if (!plain) {
        c.eax = x86_u32(roll);
        c.edx = hp;
        c.ebx = x86_u32(upper);
        c.ecx = x86_u32(lower);
        call_stdcall(c, kSceneFillRingSkyGround, self, {sky, ground});
      }
      const int32_t right = guest_rs32(kRaceScreenWidthCopy), left = guest_rs32(kViewBackdropWords);
      const bool alternate = guest_r32(kPanelAlternation) != 0;
      const int32_t win_top = guest_rs32(win + kVwTop), win_bottom = ring_add(win_top, guest_rs32(win + kVwDrawnHeight));
      for (uint32_t j = 0; j < n; ++j) {
        const uint32_t idx = x86_u32(f) + j;
        const RingPoint p0 = ring_point(screen + kScreenPointBytes * j), p1 = ring_point(screen + kScreenPointBytes * (j + 1));
        const RingPoint q[4] = {{ring_add(p0.x, up.x), ring_add(p0.y, up.y)},
                                {ring_add(p1.x, up.x), ring_add(p1.y, up.y)},
                                {ring_sub(p1.x, down.x), ring_sub(p1.y, down.y)},
                                {ring_sub(p0.x, down.x), ring_sub(p0.y, down.y)}};
        // Besides panels off either side, this drops those whose corners are in reversed
        // left-to-right order. A mirrored track swaps that order, so its comparisons are turned
        // around.
        const bool skip = mirrored ? ((q[2].x > right && q[3].x > right) || (q[0].x < left && q[1].x < left) ||
                                      q[0].x < q[1].x || q[3].x < q[2].x)
                                   : ((q[0].x > right && q[1].x > right) || (q[2].x < left && q[3].x < left) ||
                                      q[0].x > q[1].x || q[3].x > q[2].x);
        bool far = false;
        for (const RingPoint& v : q) far = far || v.x < -kRingFarX || v.x > kRingFarX;
        if (skip || far) continue;
        if (!plain) {
          for (uint32_t i = 0; i < 4; ++i) {
            guest_w32(quad + 8 * i, x86_u32(q[i].x));
            guest_w32(quad + 8 * i + 4, x86_u32(q[i].y));
          }
          // With alternation on, every second group of eight panels is mirrored, so neighbours
          // meet at the same picture edge: in a picture 320 wide, panel 7 ends at texel 319 and
          // panel 8 starts there.
          const uint32_t sets = alternate && (idx & 8) != 0 ? kBrMirroredSets : kBrTextureSets;
          c.eax = shape;
          c.edx = b + sets + kBrTextureSetBytes * (idx % 8);
          c.ebx = quad;
          call(c, kPolyTexTris, self);
        } else {
          // Each flat polygon spans from a window edge to the line between the two projected ring
          // points, so sky and ground meet there without using the picture or the panel height.
          const auto polygon = [&](uint32_t colour, int32_t edge_y) {
            call_args(c, kRasterFillPolygonArgs, self,
                      {colour, 4, x86_u32(p0.x), x86_u32(edge_y), x86_u32(p1.x), x86_u32(edge_y), x86_u32(p1.x),
                       x86_u32(p1.y), x86_u32(p0.x), x86_u32(p0.y)});
          };
          polygon(sky, win_top);
          polygon(ground, win_bottom);
        }
        guest_loop_tick();
      }
    }
  }
  ret(c);
}
