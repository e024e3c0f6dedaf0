// Whole-shape mapping: a whole image put onto a screen quadrilateral of four whole-pixel points,
// either as two triangles through the integer triangle entries (the image inset by one texel on
// every side, converted to the target's format first when it is not in it) or in one piece
// through the quadrilateral mapper (the whole image, unconverted).
#include <cstdint>

#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_texmap_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

// The two-triangle body: `corners` are the guest addresses of the four screen points.
void shape_tris(GuestCpuState& c, uint32_t entry, uint32_t triangle, uint32_t image, const uint32_t corners[4],
                bool first_in_place) {
  bool copied = false;
  if (guest_r8(image + kShapeType) != guest_r8(kDrawContext + kBmpFormat)) {
    image = call_args(c, kShapeGetTexture, entry, {image, guest_r8(kDrawContext + kBmpFormat)});
    // No converted image, nothing to draw (and nothing to free).
    if (image == 0) return;
    copied = true;
  }
  const int32_t width = guest_rs16(image + kShapeWidth), height = guest_rs16(image + kShapeHeight);
  const int32_t right = static_cast<int32_t>(u32(width) - 2), low = static_cast<int32_t>(u32(height) - 2);
  GuestFrame frame(c, 48);
  const uint32_t texture = frame.at(0), points = frame.at(24);
  auto triangle_at = [&](const uint32_t (&k)[3], const int32_t (&t)[6], bool in_place) {
    for (uint32_t i = 0; i < 6; ++i) guest_w32(texture + 4 * i, u32(t[i]));
    if (!in_place)
      for (uint32_t i = 0; i < 3; ++i) {
        guest_w32(points + 8 * i, guest_r32(corners[k[i]]));
        guest_w32(points + 8 * i + 4, guest_r32(corners[k[i]] + 4));
      }
    call_args(c, triangle, entry, {image, texture, in_place ? corners[0] : points});
  };
  triangle_at({0, 1, 2}, {1, 1, right, 1, right, low}, first_in_place);
  triangle_at({2, 3, 0}, {right, low, 1, low, 1, 1}, false);
  if (copied) call_args(c, kMemFree, entry, {image});
}

void plain_tris(GuestCpuState& c, uint32_t entry, uint32_t triangle) {
  KeepRegisters keep(c);
  const uint32_t points = arg<1>(c);
  const uint32_t corners[4] = {points, points + 8, points + 16, points + 24};
  shape_tris(c, entry, triangle, arg<0>(c), corners, true);
  ret(c);
}

void indexed_tris(GuestCpuState& c, uint32_t entry, uint32_t triangle) {
  KeepRegisters keep(c);
  const uint32_t points = arg<1>(c), indexes = arg<2>(c);
  uint32_t corners[4];
  for (uint32_t i = 0; i < 4; ++i) corners[i] = points + kScreenPointBytes * guest_r32(indexes + 4 * i);
  shape_tris(c, entry, triangle, arg<0>(c), corners, false);
  ret(c);
}

void shape_quad(GuestCpuState& c, uint32_t entry, uint32_t quad) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), points = arg<1>(c);
  const uint32_t width = u32(guest_rs16(image + kShapeWidth)) << 16, height = u32(guest_rs16(image + kShapeHeight)) << 16;
  GuestFrame frame(c, 32);
  const uint32_t corners = frame.at(0);
  const uint32_t values[8] = {0, 0, width - 1, 0, width - 1, height - 1, 0, height - 1};
  for (uint32_t i = 0; i < 8; ++i) guest_w32(corners + 4 * i, values[i]);
  call_args(c, quad, entry, {image, corners, points});
  ret(c);
}

}  // namespace

void raster_draw_shape_tris_keyed(GuestCpuState& c) {
  plain_tris(c, kRasterDrawShapeTrisKeyed, kRasterTexTriangleKeyedInt);
}
void raster_draw_shape_tris(GuestCpuState& c) { plain_tris(c, kRasterDrawShapeTris, kRasterTexTriangleInt); }
void raster_draw_shape_tris_indexed_keyed(GuestCpuState& c) {
  indexed_tris(c, kRasterDrawShapeTrisIndexedKeyed, kRasterTexTriangleKeyedInt);
}
void raster_draw_shape_tris_indexed(GuestCpuState& c) {
  indexed_tris(c, kRasterDrawShapeTrisIndexed, kRasterTexTriangleInt);
}
void raster_draw_shape_quad_keyed(GuestCpuState& c) { shape_quad(c, kRasterDrawShapeQuadKeyed, kRasterTexQuadKeyed); }
void raster_draw_shape_quad(GuestCpuState& c) { shape_quad(c, kRasterDrawShapeQuad, kRasterTexQuad); }
