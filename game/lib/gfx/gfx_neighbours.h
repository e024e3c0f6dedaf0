#pragma once
// Routines and words of other components that the graphics library calls or reads. Each constant
// is the guest entry (or data) address of the routine or word named beside it.
#include <cstdint>

#include "game/lib/crt/crt_io.h"
#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"

// Shape drawing.
constexpr uint32_t kShapeDrawImage = 0x496510;      // shape_draw_image(image, x, y, draw mode)
constexpr uint32_t kShapeDrawPlacedCopy = 0x473780;  // shape_draw_placed(image), the second copy
constexpr uint32_t kDefaultDrawMode = 0x4C61B8;     // ShapeDrawMode record that draws every pixel
constexpr uint32_t kXorDrawMode = 0x4F6D6C;         // ShapeDrawMode record of the XOR rows

// Rectangles.
#include "game/lib/r3d/r3d_raster.h"  // raster_fill_clip_rect
