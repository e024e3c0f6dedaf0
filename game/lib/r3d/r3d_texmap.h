#pragma once
// The textured rasterizers: affine textured triangles drawn through the scaled span routines and
// one shared column-offset table, textured quadrilaterals drawn through per-row edge lists and the
// quadrilateral span routines, and the whole-shape mappers that put a whole image onto four screen
// points through either of them.
//
// Stack arguments (removed by the caller), ebx, esi, edi and ebp kept, nothing useful in eax.
#include <cstdint>

#include "game/lib/r3d/r3d.h"             // kTexturePointBytes, kScreenPointBytes
#include "game/lib/r3d/r3d_tex_raster.h"  // kColumnOffsetEntries

#include "host/runtime/cpu_state.h"

// Textured triangles: (image, 3 texture points, 3 screen points). The bodies take 16.16 texels
// and pixels; the integer entries take whole texels and pixels and add half of one.
constexpr uint32_t kRasterTexTriangleKeyed = 0x484EE8;
constexpr uint32_t kRasterTexTriangle = 0x4859F8;
constexpr uint32_t kRasterTexTriangleKeyedInt = 0x4858F0;
constexpr uint32_t kRasterTexTriangleInt = 0x486400;

// Textured quadrilaterals: (image, 4 texture points in 16.16, 4 screen points in whole pixels).
constexpr uint32_t kRasterTexQuadKeyed = 0x486950;
constexpr uint32_t kRasterTexQuad = 0x487180;

// Whole-shape mapping: (image, 4 screen points), the indexed forms (image, point array, 4 indexes).
constexpr uint32_t kRasterDrawShapeTrisKeyed = 0x4864F0;
constexpr uint32_t kRasterDrawShapeTris = 0x486720;
constexpr uint32_t kRasterDrawShapeTrisIndexedKeyed = 0x4865D4;
constexpr uint32_t kRasterDrawShapeTrisIndexed = 0x486804;
constexpr uint32_t kRasterDrawShapeQuadKeyed = 0x4879B0;
constexpr uint32_t kRasterDrawShapeQuad = 0x487A10;

// TexturePoint (kTexturePointBytes: u then v, int32, 16.16 texels for the bodies) and ScreenPoint
// (kScreenPointBytes: x then y) are the 3D library's.

// The quadrilateral's edge lists in its frame: six arrays of one int32 per screen row, in this
// order: left x, left u, right x, right v, right u, left v.
constexpr uint32_t kQuadListRows = 768;
constexpr uint32_t kQuadListBytes = 4 * kQuadListRows;
constexpr uint32_t kQuadLeftX = 0 * kQuadListBytes;
constexpr uint32_t kQuadLeftU = 1 * kQuadListBytes;
constexpr uint32_t kQuadRightX = 2 * kQuadListBytes;
constexpr uint32_t kQuadRightV = 3 * kQuadListBytes;
constexpr uint32_t kQuadRightU = 4 * kQuadListBytes;
constexpr uint32_t kQuadLeftV = 5 * kQuadListBytes;
constexpr uint32_t kQuadFrameBytes = 6 * kQuadListBytes;  // 18,432

// The one textured-triangle geometry: image, texture points and screen points (16.16) on the
// stack, each row drawn by `span` (destination, source, count) through the column-offset table;
// `entry` is the routine that draws (its return address for the callees). Triangles whose set-up
// divides by zero or out of 32 bits draw nothing.
void raster_textured_triangle(GuestCpuState& c, uint32_t entry, uint32_t span);
void raster_tex_triangle_keyed(GuestCpuState& c);
void raster_tex_triangle(GuestCpuState& c);
void raster_tex_triangle_keyed_int(GuestCpuState& c);
void raster_tex_triangle_int(GuestCpuState& c);
void raster_tex_quad_keyed(GuestCpuState& c);
void raster_tex_quad(GuestCpuState& c);
void raster_draw_shape_tris_keyed(GuestCpuState& c);
void raster_draw_shape_tris(GuestCpuState& c);
void raster_draw_shape_tris_indexed_keyed(GuestCpuState& c);
void raster_draw_shape_tris_indexed(GuestCpuState& c);
void raster_draw_shape_quad_keyed(GuestCpuState& c);
void raster_draw_shape_quad(GuestCpuState& c);
