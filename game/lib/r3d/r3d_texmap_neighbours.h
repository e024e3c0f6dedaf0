#pragma once
// Entry addresses outside the textured rasterizers that they call.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"         // the drawing target's and images' header fields
#include "game/lib/gfx/gfx_context.h"        // the drawing context, PixelFormatBits
#include "game/lib/gfx/gfx_shape.h"          // shape_get_texture
#include "game/lib/r3d/r3d_raster_neighbours.h"  // span source, opaque span, texel offsets, column-offset table
#include "game/lib/sys/sys_mem.h"            // mem_free
#include "game/pending/raster.h"             // raster_row_bytes

// The keyed scaled span routine of the graphics library (not built yet).
constexpr uint32_t kBmpSpanKeyed = 0x48C89A;        // (destination offset, source offset, count)

// Edge row interpolators and the quadrilateral span routines of the rasterizers (not built yet).
constexpr uint32_t kRasterEdgeRowsLeft = 0x4A0450;   // (list, first row, rows, x0, x1) -> x step
constexpr uint32_t kRasterEdgeRowsRight = 0x4A0504;  // (list, first row, rows, x0, x1) -> x step
constexpr uint32_t kRasterGradRowsLeft = 0x4A05A4;   // (list, first row, rows, c0, c1, x step)
constexpr uint32_t kRasterGradRowsRight = 0x4A0664;  // (list, first row, rows, c0, c1, x step)
constexpr uint32_t kRasterSpanTexKeyed = 0x4A02D8;   // (source, destination, u, du, v, dv, step down, step, count)
constexpr uint32_t kRasterSpanTex = 0x4A070C;        // the same, every texel, 8-bit targets
