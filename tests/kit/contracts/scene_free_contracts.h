#pragma once
// Contracts of the scene's releases of the track art buffer and the particle art that race
// control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// track_free_art_buffer: no arguments; with the art buffer made, mem_free (it) and its word 0;
// ebx, esi, edi and ebp kept. (The host side's note of the art file it came from is not covered:
// the cases free a buffer of no art file.)
extern const RoutineContract kTrackFreeArtBufferContract;
void track_free_art_buffer_answer(GuestCpuState& c);

// fxp_free_art: no arguments; mem_free of the particle art and of the particle blend table where
// each is made, both words then 0; every register but eax kept.
extern const RoutineContract kFxpFreeArtContract;
void fxp_free_art_answer(GuestCpuState& c);
