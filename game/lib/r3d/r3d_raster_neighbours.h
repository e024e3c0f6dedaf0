#pragma once
// Entry addresses outside the flat rasterizers that they call.
#include <cstdint>

#include "game/lib/gfx/gfx_colour_tables.h"  // the remap table
#include "game/lib/gfx/gfx_context.h"        // the drawing context
#include "game/lib/gfx/gfx_display.h"        // disp_lock_failed, disp_relock
#include "game/lib/gfx/gfx_neighbours.h"     // shape_draw_image (graphics library, being built)
#include "game/lib/sys/sys_mem.h"            // mem_alloc
#include "game/pending/raster.h"
#include "game/lib/gfx/gfx_shape.h"

// Scan conversion, edges and spans of the rasterizers (component r3d_scan).
constexpr uint32_t kScanConvert = 0x49F730;         // (x0, y0, x1, y1, EdgeRecord)
constexpr uint32_t kScanConvertClipped = 0x49F73F;  // (x0, y0, x1, y1, EdgeRecord) -> 0 when visible
constexpr uint32_t kRasterDrawEdge = 0x4A0048;      // (EdgeRecord), colour at +28; also given eax colour, ebx record
constexpr uint32_t kRasterFillSpans = 0x4A0290;     // (left*, right*, first row, rows, colour)
constexpr uint32_t kFxLerp = 0x49F380;              // (a, b, t 16.16) -> a + (b - a) t rounded half up
constexpr uint32_t kRasterAbs = 0x49F522;               // eax = |eax|, nothing else changed
constexpr uint32_t kRasterPutPixel = 0x49F3A0;          // (x, y, pixel), clipped
constexpr uint32_t kRasterBuildTexelOffsets = 0x49F580; // (table, u0, v0, du, dv, pitch, count)
constexpr uint32_t kColumnOffsetTable = 0x52D3A8;       // int32 source column per destination pixel

// Span routines and pixel drawing of the graphics library (not built yet).
constexpr uint32_t kBmpSpanSetSource = 0x48C878;        // (source base, column-offset table)
constexpr uint32_t kBmpSpanOpaque = 0x48CC49;           // (destination offset, source offset, count)
constexpr uint32_t kGfxGetPixel = 0x48F5F0;             // (x, y) -> pixel
