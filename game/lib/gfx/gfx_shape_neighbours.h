#pragma once
// Routines of other components that the shape archives, converter and drawer call.
#include <cstdint>

#include "game/lib/file/file_load.h"
#include "game/lib/gfx/gfx_neighbours.h"

// 3D library.
constexpr uint32_t kRasterRowBytes = 0x49F530;  // (image) -> bytes of one pixel row, rounded up
