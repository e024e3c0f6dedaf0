#pragma once
// Entry addresses of rasterizer helpers not built yet that more than one component calls, named
// here until the rasterizer component defines them (then they move there).
#include <cstdint>

