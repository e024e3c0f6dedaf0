#pragma once
// Routines and words of other components that the fonts and text output call or read.
#include <cstdint>

#include "game/lib/crt/crt_format.h"             // the run-time's formatter
#include "game/lib/gfx/gfx_context.h"            // DrawContext, gfx_rgb_to_pixel, PixelFormatBits
#include "game/lib/gfx/gfx_display.h"            // ScreenInfo's screen width
#include "game/lib/gfx/gfx_palette.h"            // gfx_pixel_to_rgb, ShadowPalette
#include "game/lib/r3d/r3d_raster.h"             // raster_fill_rect
#include "game/lib/r3d/r3d_raster_neighbours.h"  // raster_put_pixel, gfx_get_pixel (not built yet)
#include "game/lib/sys/sys_diag.h"               // diag_fatal
#include "game/lib/sys/sys_mem.h"                // the heap table and block records
#include "game/lib/sys/sys_start.h"              // the default font
#include "game/lib/sys/sys_util.h"               // mem_clear, mem_alloc_checked, the u16 compare
