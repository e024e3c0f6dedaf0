#pragma once
// Entry addresses outside the flat rasterizers that they call.
#include <cstdint>

#include "game/lib/gfx/gfx_colour_tables.h"  // the remap table
#include "game/lib/gfx/gfx_context.h"        // the drawing context
#include "game/lib/gfx/gfx_display.h"        // disp_lock_failed, disp_relock
#include "game/lib/gfx/gfx_neighbours.h"     // shape_draw_image (graphics library, being built)
#include "game/lib/gfx/gfx_pixel_read.h"     // gfx_get_pixel
#include "game/lib/gfx/gfx_span.h"           // bmp_span_set_source, bmp_span_opaque
#include "game/lib/sys/sys_mem.h"            // mem_alloc
#include "game/lib/r3d/r3d_tex_raster.h"     // row bytes, texel offsets, pixel and lerp helpers
#include "game/lib/gfx/gfx_shape.h"

// Scan conversion, edges and spans of the rasterizers (component r3d_scan).
constexpr uint32_t kScanConvert = 0x49F730;         // (x0, y0, x1, y1, EdgeRecord)
constexpr uint32_t kScanConvertClipped = 0x49F73F;  // (x0, y0, x1, y1, EdgeRecord) -> 0 when visible
constexpr uint32_t kRasterDrawEdge = 0x4A0048;      // (EdgeRecord), colour at +28; also given eax colour, ebx record
constexpr uint32_t kRasterFillSpans = 0x4A0290;     // (left*, right*, first row, rows, colour)
