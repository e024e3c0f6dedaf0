#pragma once
// Entry addresses outside the textured rasterizers that they call.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"         // Bitmap and ShapeHeader fields
#include "game/lib/gfx/gfx_colour_tables.h"  // the active remap table
#include "game/lib/gfx/gfx_context.h"        // the drawing context, PixelFormatBits
#include "game/lib/gfx/gfx_present.h"        // gfx_set_bank
#include "game/lib/gfx/gfx_shape.h"          // shape_get_texture
#include "game/lib/r3d/r3d.h"                // ObjectDrawState
#include "game/lib/gfx/gfx_span.h"           // the scaled span routines
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "game/lib/r3d/r3d_texmap.h"         // the textured triangles, quadrilaterals and mappers of the other modes
#include "game/lib/sys/sys_diag.h"           // diag_fatal
#include "game/lib/sys/sys_mem.h"            // mem_free
#include "game/lib/sys/sys_util.h"           // mem_put_le
