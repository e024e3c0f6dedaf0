// The shadow-keyed textured quadrilateral: the two side chains from the top vertex to the bottom
// vertex are walked into per-row tables of x, u and v, and every row is drawn by the shadow
// span with u and v stepped linearly across it. Also the whole image mapped onto four points.
#include <algorithm>
#include <cstdint>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// The six edge tables of the frame, each indexed by screen row.
constexpr uint32_t kTableBytes = 4 * kQuadTableRows;
enum Table : uint32_t { kLeftX, kLeftU, kLeftV, kRightX, kRightU, kRightV, kTables };

int32_t sdiv(int32_t a, int32_t b) { return x86_sdiv32(a, b, kRasterTexQuadShadow); }

// Whether every texel a span reads lies in guest memory. Each of the three parts of the span's
// texel position (the plain advances, the extra of the v carries, the u carries) is monotonic
// in the pixel number, so its extremes are at the first and the last pixel.
bool span_reads_in_memory(uint32_t source, int32_t u, int32_t du, int32_t v, int32_t dv, int32_t advance_carry,
                          int32_t advance, int32_t count, bool sixteen) {
  const int64_t last = count - 1;
  const int64_t u_carries = ((static_cast<uint32_t>(u) & 0xFFFFu) + last * (static_cast<uint32_t>(du) & 0xFFFFu)) >> 16;
  const int64_t v_carries = ((static_cast<uint32_t>(v) & 0xFFFFu) + last * (static_cast<uint32_t>(dv) & 0xFFFFu)) >> 16;
  const int64_t parts[3] = {last * advance, v_carries * (int64_t{advance_carry} - advance), u_carries};
  int64_t lo = 0, hi = 0;
  for (int64_t p : parts) {
    lo += std::min<int64_t>(p, 0);
    hi += std::max<int64_t>(p, 0);
  }
  const int64_t size = kGuestMemorySize;
  if (sixteen) {
    const int64_t base = source >> 1;
    return 2 * (base + lo) >= 0 && 2 * (base + hi) + 1 < size;
  }
  return int64_t{source} + lo >= 0 && int64_t{source} + hi < size;
}

struct Corner {
  int32_t x, y, u, v;
};

}  // namespace

void raster_tex_quad_shadow(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), texcoords = arg<1>(c), points = arg<2>(c);
  const int32_t row_bytes = static_cast<int32_t>(call_args(c, kRasterRowBytes, kRasterTexQuadShadow, {image}));
  const int32_t texel_bits =
      static_cast<int32_t>((guest_r8(kPixelFormatBits + (guest_r8(image + kShapeType) & 0x7Fu)) + 1u) & ~1u);
  const uint32_t screen_depth = guest_r8(kDrawContext + kBmpBits);
  const int32_t screen_bits = static_cast<int32_t>((screen_depth + 1u) & ~1u);
  const uint32_t pixel_base = image + kBmpImageHeaderBytes;
  const int32_t clip_left = guest_rs32(kDrawContext + kBmpClipLeft), clip_top = guest_rs32(kDrawContext + kBmpClipTop);
  const int32_t clip_right = guest_rs32(kDrawContext + kBmpClipRight);
  const int32_t clip_bottom = guest_rs32(kDrawContext + kBmpClipBottom);
  const uint32_t row_table = guest_r32(kDrawContext + kBmpRowTable), image_base = guest_r32(kDrawContext + kBmpImage);

  Corner p[4];
  for (uint32_t i = 0; i < 4; ++i)
    p[i] = {guest_rs32(points + 8 * i), guest_rs32(points + 8 * i + 4), guest_rs32(texcoords + 8 * i),
            guest_rs32(texcoords + 8 * i + 4)};
  uint32_t top = 0, bottom = 2;
  int32_t min_y = p[0].y, max_y = p[2].y;
  for (uint32_t i = 0; i < 4; ++i) {
    if (p[i].y < min_y) {
      top = i;
      min_y = p[i].y;
    } else if (p[i].y > max_y) {
      bottom = i;
      max_y = p[i].y;
    }
  }
  // The edge tables hold rows 0 to 767 only: a clip rectangle reaching outside them draws nothing
  // rather than writing past the tables.
  if (min_y >= clip_bottom || max_y < clip_top || clip_top < 0 || clip_bottom > static_cast<int32_t>(kQuadTableRows)) {
    ret(c);
    return;
  }
  const Corner& t = p[top];
  const Corner& next = p[(top + 1) & 3];
  const Corner& previous = p[(top - 1) & 3];
  // The two slopes from the top vertex are taken in 64 bits: in 32 bits, coordinates 32768 or
  // more apart would wrap, and a height of 2^32 - 1 would wrap the divisor to 0.
  auto top_slope = [&](const Corner& to) {
    return ((int64_t{to.x} - t.x) * 65536) / (int64_t{to.y} - t.y + 1);
  };
  const int64_t sn = top_slope(next), sp = top_slope(previous);
  int32_t direction = sn < sp ? -1 : 1;

  GuestFrame frame(c, kTables * kTableBytes);
  auto table = [&](Table which) { return frame.at(which * kTableBytes); };
  const int32_t first = std::max(min_y, clip_top), last = std::min(max_y, clip_bottom - 1);
  // Rows that no edge reaches read 0.
  for (uint32_t k = 0; k < kTables; ++k)
    for (int32_t y = first; y <= last; ++y) guest_w32(table(static_cast<Table>(k)) + 4 * static_cast<uint32_t>(y), 0);

  auto edge = [&](const Corner& a, const Corner& b, bool left) {
    const int32_t dy = wrap_sub(b.y, a.y);
    if (dy < 0) return;  // an edge going upward is skipped
    const uint32_t rows = static_cast<uint32_t>(wrap_add(dy, 1));
    const uint32_t y = static_cast<uint32_t>(a.y);
    const uint32_t step = call_args(c, left ? kRasterEdgeRowsLeft : kRasterEdgeRowsRight, kRasterTexQuadShadow,
                                    {table(left ? kLeftX : kRightX), y, rows, static_cast<uint32_t>(a.x),
                                     static_cast<uint32_t>(b.x)});
    const uint32_t grad = left ? kRasterGradRowsLeft : kRasterGradRowsRight;
    call_args(c, grad, kRasterTexQuadShadow,
              {table(left ? kLeftU : kRightU), y, rows, static_cast<uint32_t>(a.u), static_cast<uint32_t>(b.u), step});
    call_args(c, grad, kRasterTexQuadShadow,
              {table(left ? kLeftV : kRightV), y, rows, static_cast<uint32_t>(a.v), static_cast<uint32_t>(b.v), step});
  };
  auto build = [&]() {
    uint32_t v = top;
    for (int s = 0; s < 4 && v != bottom; ++s) {
      const uint32_t w = (v - static_cast<uint32_t>(direction)) & 3u;
      edge(p[v], p[w], true);
      v = w;
    }
    v = top;
    for (int s = 0; s < 4 && v != bottom; ++s) {
      const uint32_t w = (v + static_cast<uint32_t>(direction)) & 3u;
      edge(p[v], p[w], false);
      v = w;
    }
  };
  build();

  bool retried = false;
  auto entry = [&](Table which, int32_t y) { return guest_rs32(table(which) + 4 * static_cast<uint32_t>(y)); };
  for (int32_t y = first; y <= last;) {
    int32_t xl = entry(kLeftX, y);
    const int32_t xr = entry(kRightX, y);
    if (xr < xl) {
      if (retried) break;
      retried = true;
      direction = -direction;
      build();
      continue;
    }
    if (xl < clip_right && xr >= clip_left) {
      int32_t count = wrap_add(wrap_sub(xr, xl), 1);
      int32_t us = entry(kLeftU, y), vs = entry(kLeftV, y);
      const int32_t du = sdiv(wrap_sub(entry(kRightU, y), us), count);
      const int32_t dv = sdiv(wrap_sub(entry(kRightV, y), vs), count);
      if (xl < clip_left) {
        const int32_t skipped = wrap_sub(clip_left, xl);
        us = wrap_add(us, wrap_mul(du, skipped));
        vs = wrap_add(vs, wrap_mul(dv, skipped));
        count = wrap_sub(count, skipped);
        xl = clip_left;
      }
      if (xr >= clip_right) count = wrap_sub(count, wrap_add(wrap_sub(xr, clip_right), 1));
      const int32_t b = wrap_add(sdiv(wrap_mul(texel_bits, sar(du, 16)), 8), wrap_mul(sar(dv, 16), row_bytes));
      const int32_t advance = sdiv(wrap_mul(b, 8), texel_bits);
      const int32_t advance_carry = sdiv(wrap_mul(wrap_add(b, row_bytes), 8), texel_bits);
      const uint32_t source = pixel_base + static_cast<uint32_t>(wrap_mul(sar(vs, 16), row_bytes)) +
                              static_cast<uint32_t>(sdiv(wrap_mul(texel_bits, sar(us, 16)), 8));
      const uint32_t destination = guest_r32(row_table + 4 * static_cast<uint32_t>(y)) + image_base +
                                   static_cast<uint32_t>(sdiv(wrap_mul(screen_bits, xl), 8));
      // A texture walk that would leave guest memory (texture coordinates far outside the image)
      // leaves the row undrawn.
      if (count > 0 && span_reads_in_memory(source, us, du, vs, dv, advance_carry, advance, count, screen_depth == 16)) {
        call_args(c, kRasterSpanTexShadow, kRasterTexQuadShadow,
                  {source, destination, static_cast<uint32_t>(us), static_cast<uint32_t>(du), static_cast<uint32_t>(vs),
                   static_cast<uint32_t>(dv), static_cast<uint32_t>(advance_carry), static_cast<uint32_t>(advance),
                   static_cast<uint32_t>(count)});
      }
    }
    ++y;
    guest_loop_tick();
  }
  ret(c);
}

void raster_draw_shape_quad_shadow(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), points = arg<1>(c);
  const uint32_t right = uint32_t{guest_r16(image + kShapeWidth)} * 65536u - 1u;
  const uint32_t bottom = uint32_t{guest_r16(image + kShapeHeight)} * 65536u - 1u;
  GuestFrame frame(c, 32);
  const uint32_t corners[8] = {0, 0, right, 0, right, bottom, 0, bottom};
  for (uint32_t i = 0; i < 8; ++i) guest_w32(frame.at(4 * i), corners[i]);
  call_args(c, kRasterTexQuadShadow, kRasterDrawShapeQuadShadow, {image, frame.at(0), points});
  ret(c);
}
