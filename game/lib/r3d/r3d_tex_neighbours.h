#pragma once
// Entry addresses outside the textured rasterizers that they call.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"         // Bitmap and ShapeHeader fields
#include "game/lib/gfx/gfx_colour_tables.h"  // the active remap table
#include "game/lib/gfx/gfx_context.h"        // the drawing context, PixelFormatBits
#include "game/lib/gfx/gfx_present.h"        // gfx_set_bank
#include "game/lib/gfx/gfx_shape.h"          // shape_get_texture
#include "game/lib/r3d/r3d.h"                // ObjectDrawState
#include "game/lib/r3d/r3d_raster_neighbours.h"  // bmp_span_set_source
#include "game/lib/sys/sys_diag.h"           // diag_fatal
#include "game/lib/sys/sys_mem.h"            // mem_free
#include "game/lib/sys/sys_util.h"           // mem_put_le

// The shadow-keyed scaled span of the graphics library (not built yet): (destination offset
// from the image base, source offset from the span source base, count), reading texel k at
// source + offset table[k].
constexpr uint32_t kBmpSpanKeyedShadow = 0x48CA53;

// The textured triangles, quadrilaterals and whole-image mappers of the other modes (being
// built in their own component); the polygon dispatchers call them.
constexpr uint32_t kRasterTexTriangleInt = 0x486400;        // (image, 3 {u, v} texels, 3 {x, y} pixels)
constexpr uint32_t kRasterTexTriangleKeyedInt = 0x4858F0;   // the same, keyed
constexpr uint32_t kRasterTexQuad = 0x487180;               // (image, 4 {u, v} 16.16, 4 {x, y} pixels)
constexpr uint32_t kRasterTexQuadKeyed = 0x486950;          // the same, keyed
constexpr uint32_t kRasterDrawShapeTrisIndexed = 0x486804;  // (image, point array, 4 vertex indices)
constexpr uint32_t kRasterDrawShapeTrisIndexedKeyed = 0x4865D4;
constexpr uint32_t kRasterDrawShapeQuad = 0x487A10;         // (image, 4 {x, y} pixels)
constexpr uint32_t kRasterDrawShapeQuadKeyed = 0x4879B0;
