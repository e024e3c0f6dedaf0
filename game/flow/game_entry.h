#pragma once
#include <cstdint>

#include "host/runtime/cpu_state.h"

// The game program's run-time start-up: the first guest thread starts here.
constexpr uint32_t kGameEntry = 0x48C802;
// The game's main routine (eax = argument count, edx = argument vector), which it calls.
constexpr uint32_t kGameMain = 0x437540;

// Sets up the run-time and the argument vector (its address at kRtArgumentVector), calls
// game_main and ends through the run-time's exit with game_main's result.
void game_entry(GuestCpuState& c);
