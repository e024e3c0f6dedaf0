#pragma once
// Entry addresses of rasterizer helpers not built yet that more than one component calls, named
// here until the rasterizer component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kRasterRowBytes = 0x49F530;  // (image header) -> bytes of one pixel row, rounded up
