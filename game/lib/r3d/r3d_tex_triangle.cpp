// The shadow-keyed textured triangle: the textured triangles' geometry (r3d_texmap_tri.cpp) with
// the shadow-keyed span, in which texel 255 is see-through and 254 darkens the screen through the
// active remap table. Also its whole-pixel entry and the whole-image quadrilateral as two
// triangles.
#include <algorithm>
#include <cstdint>

#include "game/lib/r3d/r3d_fixed.h"
#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine.h"

using namespace r3d;

void textured_span_polygon(GuestCpuState& c) {
  // The textured triangles' own geometry, each row drawn by the shadow-keyed span.
  raster_textured_triangle(c, kTexturedSpanPolygon, kBmpSpanKeyedShadow);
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
