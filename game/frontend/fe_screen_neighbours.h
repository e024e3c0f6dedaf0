#pragma once
// Routines and words of other components that the screen services and the front-end text call or
// read.
#include <cstdint>

#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/frontend/fe_cursor.h"  // fe_mouse_note_position
#include "game/pending/frontend.h"

