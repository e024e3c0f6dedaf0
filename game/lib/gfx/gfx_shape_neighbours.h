#pragma once
// Routines of other components that the shape archives, converter and drawer call.
#include <cstdint>

#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"  // raster_row_bytes
