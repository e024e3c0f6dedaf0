#pragma once
// The textured rasterizers: the edge row interpolators and texture spans of the textured
// quadrilaterals, the pixel and row helpers, the shadow-keyed textured triangle and
// quadrilateral, and the fifteen polygon dispatchers of the object drawer.
//
// Stack arguments (removed by the caller) unless registers are named; ebx, esi, edi, ebp kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Edge row interpolators: (table, first row, rows, start, end[, x step]); the edge forms return
// their 16.16 x step.
constexpr uint32_t kRasterEdgeRowsLeft = 0x4A0450;
constexpr uint32_t kRasterEdgeRowsRight = 0x4A0504;
constexpr uint32_t kRasterGradRowsLeft = 0x4A05A4;
constexpr uint32_t kRasterGradRowsRight = 0x4A0664;
constexpr uint32_t kEdgeRowsLimit = 768;                // clipped rows one call may write
constexpr uint32_t kEdgeRowsLeftMessage = 0x4B6168;     // game data: formats of the row-limit stops
constexpr uint32_t kGradRowsLeftMessage = 0x4B61A4;
constexpr uint32_t kGradRowsLeftMessage2 = 0x4B61E4;
constexpr uint32_t kGradRowsRightMessage = 0x4B6220;

// Texture spans: (source, destination, u, u step, v, v step, advance on v carry, advance, count).
constexpr uint32_t kRasterSpanTexKeyed = 0x4A02D8;
constexpr uint32_t kRasterSpanTex = 0x4A070C;
constexpr uint32_t kRasterSpanTexShadow = 0x4AC280;

// Pixel and row helpers. The rounded interpolation, the absolute value, the clipped pixel and the
// texel offsets keep the names the flat rasterizers already call them by.
constexpr uint32_t kFxLerp = 0x49F380;                  // (a, b, t 16.16) -> a + (b - a) t rounded half up
constexpr uint32_t kRasterAbs = 0x49F522;               // eax = |eax|, nothing else changed
constexpr uint32_t kRasterPutPixel = 0x49F3A0;          // (x, y, pixel), clipped
constexpr uint32_t kRasterPutPixelWrap = 0x49F508;      // (x, y, pixel): the same
constexpr uint32_t kRasterRowBytes = 0x49F530;          // (image header) -> bytes of one pixel row, rounded up
constexpr uint32_t kRasterBuildTexelOffsets = 0x49F580; // (table, u0, v0, du, dv, pitch, count)
constexpr uint32_t kRowBytesPackedMessage = 0x4B612C;   // game data: format of the packed-image stop

// The texel offsets of the textured triangles, shared by the three of them: 1536 int32.
constexpr uint32_t kColumnOffsetTable = 0x52D3A8;       // int32 source column per destination pixel
constexpr uint32_t kColumnOffsetEntries = 1536;

// Shadow-keyed textured triangle.
constexpr uint32_t kTexturedSpanPolygon = 0x4A9B08;          // (image, 3 {u, v} 16.16, 3 {x, y} 16.16)
constexpr uint32_t kRasterTexTriangleShadowInt = 0x4AA510;   // (image, 3 {u, v} texels, 3 {x, y} pixels)
constexpr uint32_t kRasterDrawShapeTrisShadowIdx = 0x4AAF14; // (image, point array, 4 vertex indices)
constexpr int32_t kTriangleMaxWidth = 0x6000000;             // 1536 pixels, 16.16

// Shadow-keyed textured quadrilateral.
constexpr uint32_t kRasterTexQuadShadow = 0x4AA600;       // (image, 4 {u, v} 16.16, 4 {x, y} pixels)
constexpr uint32_t kRasterDrawShapeQuadShadow = 0x4AB060; // (image, 4 {x, y} pixels)
constexpr uint32_t kQuadTableRows = 768;                  // rows of each of the six edge tables

// The polygon dispatchers: no arguments; they read ObjectDrawState and call one rasterizer.
constexpr uint32_t kObj3dPolyTri = 0x4A34E7;
constexpr uint32_t kObj3dPolyTriShadow = 0x4A35BB;
constexpr uint32_t kObj3dPolyTriKeyed = 0x4A368F;
constexpr uint32_t kObj3dPolyQuadSplit = 0x4A3763;
constexpr uint32_t kObj3dPolyQuadSplitKeyed = 0x4A3899;
constexpr uint32_t kObj3dPolyQuadSplitShadow = 0x4A39CF;
constexpr uint32_t kObj3dPolyQuad = 0x4A3B05;
constexpr uint32_t kObj3dPolyQuadKeyed = 0x4A3C8A;
constexpr uint32_t kObj3dPolyQuadShadow = 0x4A3E0F;
constexpr uint32_t kObj3dPolyImageSplit = 0x4A3F94;
constexpr uint32_t kObj3dPolyImageSplitShadow = 0x4A3FC9;
constexpr uint32_t kObj3dPolyImageSplitKeyed = 0x4A3FFE;
constexpr uint32_t kObj3dPolyImage = 0x4A4033;
constexpr uint32_t kObj3dPolyImageShadow = 0x4A40CF;
constexpr uint32_t kObj3dPolyImageKeyed = 0x4A416B;

// Texel values of the keyed and shadow-keyed modes on 8-bit targets.
constexpr uint8_t kTexelTransparent = 255;
constexpr uint8_t kTexelShadow = 254;

void raster_edge_rows_left(GuestCpuState& c);
void raster_edge_rows_right(GuestCpuState& c);
void raster_grad_rows_left(GuestCpuState& c);
void raster_grad_rows_right(GuestCpuState& c);
void raster_span_tex_keyed(GuestCpuState& c);
void raster_span_tex(GuestCpuState& c);
void raster_span_tex_shadow(GuestCpuState& c);

void raster_put_pixel(GuestCpuState& c);
void raster_put_pixel_wrap(GuestCpuState& c);
void raster_row_bytes(GuestCpuState& c);
void raster_build_texel_offsets(GuestCpuState& c);
void raster_lerp(GuestCpuState& c);
void raster_abs(GuestCpuState& c);

void textured_span_polygon(GuestCpuState& c);
void raster_tex_triangle_shadow_int(GuestCpuState& c);
void raster_draw_shape_tris_shadow_idx(GuestCpuState& c);
void raster_tex_quad_shadow(GuestCpuState& c);
void raster_draw_shape_quad_shadow(GuestCpuState& c);

void obj3d_poly_tri(GuestCpuState& c);
void obj3d_poly_tri_shadow(GuestCpuState& c);
void obj3d_poly_tri_keyed(GuestCpuState& c);
void obj3d_poly_quad_split(GuestCpuState& c);
void obj3d_poly_quad_split_keyed(GuestCpuState& c);
void obj3d_poly_quad_split_shadow(GuestCpuState& c);
void obj3d_poly_quad(GuestCpuState& c);
void obj3d_poly_quad_keyed(GuestCpuState& c);
void obj3d_poly_quad_shadow(GuestCpuState& c);
void obj3d_poly_image_split(GuestCpuState& c);
void obj3d_poly_image_split_shadow(GuestCpuState& c);
void obj3d_poly_image_split_keyed(GuestCpuState& c);
void obj3d_poly_image(GuestCpuState& c);
void obj3d_poly_image_shadow(GuestCpuState& c);
void obj3d_poly_image_keyed(GuestCpuState& c);
