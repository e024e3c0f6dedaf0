#pragma once
// Entry addresses of rasterizer helpers not built yet that more than one component calls, named
// here until the rasterizer component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kRasterRowBytes = 0x49F530;  // bytes of one target row
