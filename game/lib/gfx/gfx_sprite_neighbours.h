#pragma once
// Routines and words of other components that the spans, scaled sprites, pixel read and pointer
// layer call or read.
#include <cstdint>

#include "game/controls/controls_keys.h"       // mouse_init, mouse_poll_position, MouseRoutines, mouse copies
#include "game/lib/crt/crt_io.h"               // rt_sprintf
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"          // ScreenInfo
#include "game/lib/gfx/gfx_present.h"          // gfx_set_bank
#include "game/lib/gfx/gfx_shape.h"            // shape_get_texture, shape_draw, captures, shape_find_list_or_null
#include "game/lib/r3d/r3d_raster_neighbours.h"  // ColumnOffsetTable, raster_build_texel_offsets
#include "game/lib/sys/sys_mem.h"              // mem_free
#include "game/lib/sys/sys_tick.h"             // sys_pre_present_nop
#include "game/lib/r3d/r3d_tex_raster.h"       // raster_row_bytes, raster_build_texel_offsets
