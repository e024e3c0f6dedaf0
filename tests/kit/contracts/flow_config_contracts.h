#pragma once
// Contracts of the flow's race configuration routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// game_map_car_entry: eax = an index 0..15; its low half becomes entry eax of the car entry table
// (16 halfwords in the game image); every other register kept. The answer reads the table as the
// routine does (a test writes its stand-in entries there) and fails the test on an index past 15.
extern const RoutineContract kGameMapCarEntryContract;
void game_map_car_entry_answer(GuestCpuState& c);
