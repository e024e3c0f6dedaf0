#pragma once
// The session options screen the race-break menus open (built with the options screens).
#include <cstdint>

constexpr uint32_t kScrSessionOptions = 0x403760;  // eax = 0 from the checkpoint menu, 1 from the finish menu
