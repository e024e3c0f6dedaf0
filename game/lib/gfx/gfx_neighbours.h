#pragma once
// Routines and words of other components that the graphics library calls or reads. Each constant
// is the guest entry (or data) address of the routine or word named beside it.
#include <cstdint>

#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"


// Rectangles.
#include "game/lib/r3d/r3d_raster.h"  // raster_fill_clip_rect
