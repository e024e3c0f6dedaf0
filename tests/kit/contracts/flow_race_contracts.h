#pragma once
// Contracts of the race configuration's readers that the scene's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// game_get_race_mode: no arguments; answers the race configuration's race type in eax; every
// other register kept.
extern const RoutineContract kGameGetRaceModeContract;
void game_get_race_mode_answer(GuestCpuState& c, uint32_t race_type);

// game_get_track_and_segment: eax and edx the addresses of two int32; writes the configured
// track at eax and its segment at edx (0 for a track above 2); every register kept.
extern const RoutineContract kGameGetTrackAndSegmentContract;
void game_get_track_and_segment_answer(GuestCpuState& c, uint32_t track, uint32_t segment);
