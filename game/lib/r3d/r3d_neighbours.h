#pragma once
// Entry addresses outside the 3D library that it calls.
#include <cstdint>

#include "game/lib/crt/crt_text.h"       // rt_strncpy
#include "game/lib/file/file_load.h"     // file_try_load
#include "game/lib/r3d/r3d.h"
#include "game/lib/r3d/r3d_raster.h"    // raster_draw_line, raster_fill_polygon, raster_shade_polygon_list
#include "game/lib/sys/sys_int64.h"      // i64_from_i32_shl, i64_div_u32
#include "game/lib/sys/sys_mem.h"        // mem_alloc, mem_alloc_handle, mem_free, mem_free_handle
#include "game/lib/gfx/gfx_context.h"   // gfx_rgb_to_pixel
#include "game/lib/gfx/gfx_palette.h"   // pal_get_entries
#include "game/lib/gfx/gfx_pixel_read.h"  // gfx_tri_signed_area
#include "game/lib/gfx/gfx_shape.h"     // shape_find_or_null


