#pragma once
// Contract of the game's main routine that the run-time start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// game_main (eax = argument count, edx = argument vector): runs the start-up, the outer loop and
// the orderly shut-down, then ends the program through the exit routine whose address is the data
// word at 0x4C6F88, called with eax = 0. It comes back only when that routine does, with eax as the
// routine left it; ebx, esi, edi and ebp kept. The answer calls the exit routine as game_main does
// (a stand-in runs none of the rest).
extern const RoutineContract kGameMainContract;
void game_main_answer(GuestCpuState& c);
