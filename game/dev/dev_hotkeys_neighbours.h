#pragma once
// Routines and words of other components that the developer hotkeys, the shared screen routines,
// the capture and the help pages call or read.
#include <cstdint>

#include "game/controls/controls_keys.h"   // hotkeys, key_get, the mouse slots, the quit-key flag
#include "game/flow/flow_main.h"           // the game's exit routine word
#include "game/lib/file/file_layer.h"      // file_save
#include "game/lib/gfx/gfx_bitmap.h"       // bitmaps, the screen header
#include "game/lib/gfx/gfx_context.h"      // drawing context, clips, colours
#include "game/lib/gfx/gfx_display.h"      // disp_set_mode, the screen words
#include "game/lib/gfx/gfx_palette.h"      // pal_get_entries, gfx_pixel_to_rgb
#include "game/lib/gfx/gfx_pixel_read.h"   // gfx_get_pixel
#include "game/lib/gfx/gfx_present.h"      // gfx_delay_clock: the wait in clock counts
#include "game/lib/gfx/gfx_shape.h"        // shape_draw, shape_draw_and_place
#include "game/lib/gfx/gfx_text.h"         // fonts and the text state
#include "game/lib/r3d/r3d_raster.h"       // flat fills and frames
#include "game/lib/sys/sys_debug_text.h"   // the debug text screen
#include "game/lib/sys/sys_tick.h"         // sys_pre_present_nop
#include "game/lib/sys/sys_util.h"         // checked blocks, mem_put_le
