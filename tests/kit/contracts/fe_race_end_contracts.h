#pragma once
// Contracts of the front end's mouse confinement and memory figure around a race that race
// control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_mouse_confine_race: no arguments; mouse_set_area (32, 479, 288, 480) and mouse_move_cursor
// (160, 479) at the high resolution, (32, 199, 288, 200) and (160, 200) at the low one; every
// register but eax kept. The answer makes the same calls.
extern const RoutineContract kFeMouseConfineRaceContract;
void fe_mouse_confine_race_answer(GuestCpuState& c);

// fe_memory_movable_total: no arguments; mem_largest_free_main (for its packing), then eax =
// mem_fixed_total's answer; ecx and edx kept, and what the two queries keep. The answer makes
// the same calls.
extern const RoutineContract kFeMemoryMovableTotalContract;
void fe_memory_movable_total_answer(GuestCpuState& c);
// The same where the test gives the fixed total its memory manager stand-in answers.
void fe_memory_movable_total_answer(GuestCpuState& c, uint32_t fixed_total);

// fe_pointer_free_race: no arguments; with the race pointer's file loaded, mem_free (it) and its
// word 0; every register kept. The answer makes the same call.
extern const RoutineContract kFePointerFreeRaceContract;
void fe_pointer_free_race_answer(GuestCpuState& c);
