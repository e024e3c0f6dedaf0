#pragma once
// Entries of the screens the options screens open that other components build (the race options
// and key assignment screens, the load and save screen and its twin of a series). Until their
// components define them, their constants stand here.
#include <cstdint>

#include "game/screens/control/load_save.h"  // the load and save screens

constexpr uint32_t kScrRaceOptions = 0x423D28;      // eax = 0 from the menus, 1 from the pause menu
constexpr uint32_t kScrKeyAssignment = 0x413CB0;    // eax = 0 from the hub, 1 from the session menu
