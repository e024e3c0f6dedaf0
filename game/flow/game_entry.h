#pragma once
#include <cstdint>

// The game program's run-time start-up: the first guest thread starts here.
constexpr uint32_t kGameEntry = 0x48C802;
