#pragma once
// Entry addresses of the race sounds that more than one component calls, named here until the
// race sound component defines them (then they move there).
#include <cstdint>

constexpr uint32_t kSfxResumeLoops = 0x444394;
constexpr uint32_t kRandBelow = 0x443730;  // eax = n: eax = a random number in 0 .. n - 1
