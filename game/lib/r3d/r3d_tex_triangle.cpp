// The shadow-keyed textured triangle: an affine texture walked down the left edge and across each
// row by gradients constant over the triangle, so that every row reads its texels through one
// offset table built per triangle; texel 255 is see-through and 254 darkens the screen through
// the active remap table. Also its whole-pixel entry and the whole-image quadrilateral as two
// triangles.
#include <algorithm>
#include <cstdint>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

using namespace r3d;

namespace {

// A signed 64-by-32-bit division as idiv does it: a zero divisor or a quotient that does not fit
// is a divide error.
int32_t divide(int64_t dividend, int32_t divisor) {
  if (divisor == 0) guest_trap(kTexturedSpanPolygon, "divide error");
  if (dividend == INT64_MIN && divisor == -1) guest_trap(kTexturedSpanPolygon, "divide error");
  const int64_t q = dividend / divisor;
  if (q < INT32_MIN || q > INT32_MAX) guest_trap(kTexturedSpanPolygon, "divide error");
  return static_cast<int32_t>(q);
}

// (difference << 16) / height, the difference left undivided over a zero height.
int32_t slope(int32_t difference, int32_t height) {
  const int64_t shifted = static_cast<int64_t>(difference) * 65536;
  if (height == 0) return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(shifted)));
  return divide(shifted, height);
}

struct Vertex {
  int32_t x, y, u, v;
};

// The smallest and largest entries of the offset table over its first `covered` entries.
struct TableRange {
  int64_t lo = 0, hi = 0;
  uint32_t covered = 0;
  void cover(uint32_t entries) {
    for (; covered < entries; ++covered) {
      const int32_t e = guest_rs32(kColumnOffsetTable + 4 * covered);
      if (covered == 0 || e < lo) lo = e;
      if (covered == 0 || e > hi) hi = e;
    }
  }
};

struct Triangle {
  GuestCpuState& c;
  uint32_t source_base;
  int32_t pitch;
  uint32_t texel_shift;
  int32_t clip_left, clip_top, clip_right, clip_bottom;
  uint32_t bits;
  uint32_t row_table;
  TableRange table;

  // Draws row r from whole-pixel a up to b (exclusive), clipped; rows above the clip are skipped.
  void row(int32_t r, int32_t x_left, int32_t x_right, int32_t u, int32_t v) {
    const int32_t a = sar(x_left, 16), b = sar(x_right, 16);
    const int32_t skip = std::max(wrap_sub(clip_left, a), 0);
    const int64_t wide_count = int64_t{std::min(b, clip_right)} - std::max(a, clip_left);
    if (wide_count <= 0 || r < clip_top) return;
    const int32_t count = static_cast<int32_t>(wide_count);
    const uint32_t source = (static_cast<uint32_t>(wrap_add(wrap_mul(sar(v, 16), pitch), sar(u, 16))) +
                             guest_r32(kColumnOffsetTable + 4 * static_cast<uint32_t>(skip)))
                            << texel_shift;
    // Every texel the row reads must lie in guest memory; a texture walk that would leave it
    // (texture coordinates far outside the image) leaves the row undrawn.
    table.cover(static_cast<uint32_t>(count));
    const int64_t first = static_cast<int64_t>(static_cast<uint32_t>(source_base + source));
    if (first + table.lo < 0 || first + table.hi >= static_cast<int64_t>(kGuestMemorySize)) return;
    const uint32_t destination = guest_r32(row_table + 4 * static_cast<uint32_t>(r)) +
                                 static_cast<uint32_t>(wrap_mul(std::max(a, clip_left), static_cast<int32_t>(bits)) / 8);
    call_args(c, kBmpSpanKeyedShadow, kTexturedSpanPolygon, {destination, source, static_cast<uint32_t>(count)});
  }
};

}  // namespace

void textured_span_polygon(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), texcoords = arg<1>(c), points = arg<2>(c);
  call_args(c, kBmpSpanSetSource, kTexturedSpanPolygon, {image + kBmpImageHeaderBytes, kColumnOffsetTable});
  const uint32_t format_bits = guest_r8(kPixelFormatBits + (guest_r8(image + kShapeType) & 0x7Fu));
  Triangle t{c,
             image + kBmpImageHeaderBytes,
             guest_rs16(image + kShapeWidth),
             format_bits == 32 ? 2u : format_bits == 16 ? 1u : 0u,
             guest_rs32(kDrawContext + kBmpClipLeft),
             guest_rs32(kDrawContext + kBmpClipTop),
             guest_rs32(kDrawContext + kBmpClipRight),
             guest_rs32(kDrawContext + kBmpClipBottom),
             guest_r8(kDrawContext + kBmpBits),
             guest_r32(kDrawContext + kBmpRowTable),
             {}};
  Vertex p[3];
  for (uint32_t i = 0; i < 3; ++i)
    p[i] = {guest_rs32(points + 8 * i), guest_rs32(points + 8 * i + 4), guest_rs32(texcoords + 8 * i),
            guest_rs32(texcoords + 8 * i + 4)};

  uint32_t top = 0, bottom = 0;
  if (p[1].y < p[top].y) top = 1;
  if (p[2].y < p[top].y) top = 2;
  if (p[bottom].y < p[1].y) bottom = 1;
  if (p[bottom].y < p[2].y) bottom = 2;
  const int32_t h = wrap_sub(p[bottom].y, p[top].y);
  if (h < 0x10000) {
    ret(c);
    return;
  }
  const Vertex& T = p[top];
  const Vertex& B = p[bottom];
  const Vertex& M = p[3 - (top | bottom)];

  const int32_t x_at_middle = wrap_add(T.x, divide(int64_t{wrap_sub(B.x, T.x)} * wrap_sub(M.y, T.y), h));
  const int32_t w = wrap_sub(M.x, x_at_middle);
  const bool middle_left = w < 0;
  const int32_t width = w < 0 ? wrap_neg(w) : w;
  if (width < 0x10000 || width >= kTriangleMaxWidth) {
    ret(c);
    return;
  }
  const int32_t u_at_middle = wrap_add(B.u, divide(int64_t{wrap_sub(T.u, B.u)} * wrap_sub(B.y, M.y), h));
  const int32_t v_at_middle = wrap_add(B.v, divide(int64_t{wrap_sub(T.v, B.v)} * wrap_sub(B.y, M.y), h));
  const int32_t du = divide(int64_t{wrap_sub(M.u, u_at_middle)} * 65536, w);
  const int32_t dv = divide(int64_t{wrap_sub(M.v, v_at_middle)} * 65536, w);
  const uint32_t entries = static_cast<uint32_t>(width >> 16) + 1;
  call_args(c, kRasterBuildTexelOffsets, kTexturedSpanPolygon,
            {kColumnOffsetTable, 0x8000, 0x8000, static_cast<uint32_t>(du), static_cast<uint32_t>(dv),
             static_cast<uint32_t>(t.pitch), entries});

  // Upper part: every edge starts at the top vertex.
  int32_t x_left = T.x, x_right = T.x, u = T.u, v = T.v;
  int32_t left_step, right_step, u_step, v_step;
  const int32_t long_step = slope(wrap_sub(B.x, T.x), h);
  if (middle_left) {
    const int32_t dy = wrap_sub(T.y, M.y);
    left_step = slope(wrap_sub(T.x, M.x), dy);
    u_step = slope(wrap_sub(T.u, M.u), dy);
    v_step = slope(wrap_sub(T.v, M.v), dy);
    right_step = long_step;
  } else {
    const int32_t dy = wrap_sub(T.y, B.y);
    left_step = long_step;
    u_step = slope(wrap_sub(T.u, B.u), dy);
    v_step = slope(wrap_sub(T.v, B.v), dy);
    right_step = slope(wrap_sub(T.x, M.x), wrap_sub(T.y, M.y));
  }
  int32_t r = sar(T.y, 16);
  auto rows_to = [&](int32_t end) {
    end = std::min(end, t.clip_bottom);
    for (; r < end; ++r) {
      t.row(r, x_left, x_right, u, v);
      x_left = wrap_add(x_left, left_step);
      x_right = wrap_add(x_right, right_step);
      u = wrap_add(u, u_step);
      v = wrap_add(v, v_step);
      guest_loop_tick();
    }
  };
  rows_to(sar(M.y, 16));

  // Lower part: the short edge restarts at the middle vertex.
  if (r < sar(B.y, 16)) {
    const int32_t dy = wrap_sub(M.y, B.y);
    if (middle_left) {
      x_left = M.x;
      u = M.u;
      v = M.v;
      left_step = slope(wrap_sub(M.x, B.x), dy);
      u_step = slope(wrap_sub(M.u, B.u), dy);
      v_step = slope(wrap_sub(M.v, B.v), dy);
      right_step = long_step;
    } else {
      x_right = M.x;
      right_step = slope(wrap_sub(M.x, B.x), dy);
      left_step = long_step;
    }
    rows_to(sar(B.y, 16));
  }
  ret(c);
}

void raster_tex_triangle_shadow_int(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), texcoords = arg<1>(c), points = arg<2>(c);
  GuestFrame frame(c, 48);
  const uint32_t t16 = frame.at(0), p16 = frame.at(24);
  for (uint32_t i = 0; i < 6; ++i) {
    guest_w32(t16 + 4 * i, (guest_r32(texcoords + 4 * i) << 16) + 0x8000u);
    guest_w32(p16 + 4 * i, (guest_r32(points + 4 * i) << 16) + 0x8000u);
  }
  call_args(c, kTexturedSpanPolygon, kRasterTexTriangleShadowInt, {image, t16, p16});
  ret(c);
}

void raster_draw_shape_tris_shadow_idx(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t image = arg<0>(c);
  const uint32_t points = arg<1>(c), indices = arg<2>(c);
  const uint32_t screen_format = guest_r8(kDrawContext + kBmpFormat);
  bool copied = false;
  if (guest_r8(image + kShapeType) != screen_format) {
    image = call_args(c, kShapeGetTexture, kRasterDrawShapeTrisShadowIdx, {image, screen_format});
    copied = true;
    // A conversion that gives no image draws nothing.
    if (image == 0) {
      ret(c);
      return;
    }
  }
  const int32_t w = guest_rs16(image + kShapeWidth), h = guest_rs16(image + kShapeHeight);
  uint32_t vertex[4];
  for (uint32_t i = 0; i < 4; ++i) vertex[i] = guest_r32(indices + 4 * i);
  GuestFrame frame(c, 48);
  const uint32_t tex = frame.at(0), pts = frame.at(24);
  auto triangle = [&](const uint32_t (&corner)[3], const int32_t (&uv)[6]) {
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t at = points + 8 * vertex[corner[i]];
      guest_w32(pts + 8 * i, guest_r32(at));
      guest_w32(pts + 8 * i + 4, guest_r32(at + 4));
      guest_w32(tex + 8 * i, static_cast<uint32_t>(uv[2 * i]));
      guest_w32(tex + 8 * i + 4, static_cast<uint32_t>(uv[2 * i + 1]));
    }
    call_args(c, kRasterTexTriangleShadowInt, kRasterDrawShapeTrisShadowIdx, {image, tex, pts});
  };
  const int32_t r = wrap_sub(w, 2), b = wrap_sub(h, 2);
  triangle({0, 1, 2}, {1, 1, r, 1, r, b});
  triangle({2, 3, 0}, {r, b, 1, b, 1, 1});
  if (copied) call_args(c, kMemFree, kRasterDrawShapeTrisShadowIdx, {image});
  ret(c);
}
