#pragma once
// Entry addresses of the graphics library's shape drawers that more than one component calls,
// named here until the shape component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kShapeDraw = 0x4737D0;       // (bitmap or shape, x, y)
constexpr uint32_t kShapeDrawKeyed = 0x4739B0;  // the keyed shape drawer
