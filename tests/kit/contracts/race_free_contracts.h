#pragma once
// Contracts of the race's block releases that race control's tests stand in for: the car
// simulation's object hit flags, the scene's art buffer and particle art, and the front end's
// mouse confinement and memory figure at the race's end.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// coll_free_object_flags: no arguments; mem_free (the object hit flags' block; 0 when there is
// none, which mem_free ignores) and the pointer 0; ebx, ecx, esi, edi and ebp kept.
extern const RoutineContract kCollFreeObjectFlagsContract;
void coll_free_object_flags_answer(GuestCpuState& c);

// track_free_art_buffer: no arguments; with the art buffer made, mem_free (it) and its word 0;
// ebx, esi, edi and ebp kept. (The host side's note of the art file it came from is not covered:
// the cases free a buffer of no art file.)
extern const RoutineContract kTrackFreeArtBufferContract;
void track_free_art_buffer_answer(GuestCpuState& c);

// fxp_free_art: no arguments; mem_free of the particle art and of the particle blend table where
// each is made, both words then 0; every register but eax kept.
extern const RoutineContract kFxpFreeArtContract;
void fxp_free_art_answer(GuestCpuState& c);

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
