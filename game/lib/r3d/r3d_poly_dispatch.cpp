// The polygon dispatchers of the object drawer: each knows one polygon form and one fill mode,
// fetches the polygon's screen points and texture coordinates through its index lists, lays
// them out as its rasterizer takes them and calls it. They decide nothing.
#include <cstdint>

#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/routine.h"

namespace {

// Reads `count` indices from the list whose cursor is at `cursor`, advancing the cursor by 4
// after each index but the last, and copies the 8-byte entries they name from `base` to `to`
// (shifted left by `shift`).
void fetch(uint32_t cursor, uint32_t base, uint32_t count, uint32_t to, uint32_t shift = 0) {
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) guest_w32(cursor, guest_r32(cursor) + 4);
    const uint32_t entry = base + 8 * guest_r32(guest_r32(cursor));
    guest_w32(to + 8 * i, guest_r32(entry) << shift);
    guest_w32(to + 8 * i + 4, guest_r32(entry + 4) << shift);
  }
}

void copy_entry(uint32_t from, uint32_t to) {
  guest_w32(to, guest_r32(from));
  guest_w32(to + 4, guest_r32(from + 4));
}

// Three texture coordinates and three screen points, one call.
void triangle(GuestCpuState& c, uint32_t self, uint32_t rasterizer) {
  KeepRegisters keep(c);
  GuestFrame frame(c, 48);
  const uint32_t tex = frame.at(0), pts = frame.at(24);
  fetch(kDrawTextureList, guest_r32(kDrawSourceTexCoords), 3, tex);
  fetch(kDrawVertexList, guest_r32(kDrawSourceScreen), 3, pts);
  call_args(c, rasterizer, self, {guest_r32(kDrawImage), tex, pts});
  ret(c);
}

// Four of each, drawn as the triangles (0, 1, 2) and (2, 3, 0).
void quad_split(GuestCpuState& c, uint32_t self, uint32_t rasterizer) {
  KeepRegisters keep(c);
  GuestFrame frame(c, 112);
  const uint32_t tex = frame.at(0), pts = frame.at(32), tri_tex = frame.at(64), tri_pts = frame.at(88);
  fetch(kDrawTextureList, guest_r32(kDrawSourceTexCoords), 4, tex);
  fetch(kDrawVertexList, guest_r32(kDrawSourceScreen), 4, pts);
  const uint32_t image = guest_r32(kDrawImage);
  static constexpr uint32_t kTriangles[2][3] = {{0, 1, 2}, {2, 3, 0}};
  for (const auto& corners : kTriangles) {
    for (uint32_t i = 0; i < 3; ++i) {
      copy_entry(tex + 8 * corners[i], tri_tex + 8 * i);
      copy_entry(pts + 8 * corners[i], tri_pts + 8 * i);
    }
    call_args(c, rasterizer, self, {image, tri_tex, tri_pts});
  }
  ret(c);
}

// Four screen points, then four texture coordinates made 16.16, one call.
void quad(GuestCpuState& c, uint32_t self, uint32_t rasterizer) {
  KeepRegisters keep(c);
  GuestFrame frame(c, 64);
  const uint32_t tex = frame.at(0), pts = frame.at(32);
  fetch(kDrawVertexList, guest_r32(kDrawSourceScreen), 4, pts);
  fetch(kDrawTextureList, guest_r32(kDrawSourceTexCoords), 4, tex, 16);
  call_args(c, rasterizer, self, {guest_r32(kDrawImage), tex, pts});
  ret(c);
}

// The whole image as two triangles: the arrays are passed on as they stand.
void image_split(GuestCpuState& c, uint32_t self, uint32_t rasterizer) {
  KeepRegisters keep(c);
  call_args(c, rasterizer, self, {guest_r32(kDrawImage), guest_r32(kDrawSourceScreen), guest_r32(kDrawVertexList)});
  ret(c);
}

// The whole image onto four screen points in one call.
void image(GuestCpuState& c, uint32_t self, uint32_t rasterizer) {
  KeepRegisters keep(c);
  GuestFrame frame(c, 32);
  fetch(kDrawVertexList, guest_r32(kDrawSourceScreen), 4, frame.at(0));
  call_args(c, rasterizer, self, {guest_r32(kDrawImage), frame.at(0)});
  ret(c);
}

}  // namespace

void obj3d_poly_tri(GuestCpuState& c) { triangle(c, kObj3dPolyTri, kRasterTexTriangleInt); }
void obj3d_poly_tri_shadow(GuestCpuState& c) { triangle(c, kObj3dPolyTriShadow, kRasterTexTriangleShadowInt); }
void obj3d_poly_tri_keyed(GuestCpuState& c) { triangle(c, kObj3dPolyTriKeyed, kRasterTexTriangleKeyedInt); }
void obj3d_poly_quad_split(GuestCpuState& c) { quad_split(c, kObj3dPolyQuadSplit, kRasterTexTriangleInt); }
void obj3d_poly_quad_split_keyed(GuestCpuState& c) {
  quad_split(c, kObj3dPolyQuadSplitKeyed, kRasterTexTriangleKeyedInt);
}
void obj3d_poly_quad_split_shadow(GuestCpuState& c) {
  quad_split(c, kObj3dPolyQuadSplitShadow, kRasterTexTriangleShadowInt);
}
void obj3d_poly_quad(GuestCpuState& c) { quad(c, kObj3dPolyQuad, kRasterTexQuad); }
void obj3d_poly_quad_keyed(GuestCpuState& c) { quad(c, kObj3dPolyQuadKeyed, kRasterTexQuadKeyed); }
void obj3d_poly_quad_shadow(GuestCpuState& c) { quad(c, kObj3dPolyQuadShadow, kRasterTexQuadShadow); }
void obj3d_poly_image_split(GuestCpuState& c) { image_split(c, kObj3dPolyImageSplit, kRasterDrawShapeTrisIndexed); }
void obj3d_poly_image_split_shadow(GuestCpuState& c) {
  image_split(c, kObj3dPolyImageSplitShadow, kRasterDrawShapeTrisShadowIdx);
}
void obj3d_poly_image_split_keyed(GuestCpuState& c) {
  image_split(c, kObj3dPolyImageSplitKeyed, kRasterDrawShapeTrisIndexedKeyed);
}
void obj3d_poly_image(GuestCpuState& c) { image(c, kObj3dPolyImage, kRasterDrawShapeQuad); }
void obj3d_poly_image_shadow(GuestCpuState& c) { image(c, kObj3dPolyImageShadow, kRasterDrawShapeQuadShadow); }
void obj3d_poly_image_keyed(GuestCpuState& c) { image(c, kObj3dPolyImageKeyed, kRasterDrawShapeQuadKeyed); }
