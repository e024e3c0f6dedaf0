#pragma once
// Entry addresses outside the textured rasterizers that they call.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"         // the drawing target's and images' header fields
#include "game/lib/gfx/gfx_context.h"        // the drawing context, PixelFormatBits
#include "game/lib/gfx/gfx_shape.h"          // shape_get_texture
#include "game/lib/gfx/gfx_span.h"           // the scaled span routines
#include "game/lib/r3d/r3d_raster_neighbours.h"  // span source, opaque span, texel offsets, column-offset table
#include "game/lib/sys/sys_mem.h"            // mem_free
#include "game/lib/r3d/r3d_tex_raster.h"     // edge rows, quadrilateral spans, row bytes, texel offsets
