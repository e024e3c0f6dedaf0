#pragma once
// Contracts of the race rules' range tests that the camera's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// race_pursuer_in_range and race_rival_in_range: eax = lower, edx = upper bound of a node
// distance; answer 1 in eax when the pursuit is on and its car (car 2) is chasing, or when there
// is a second player car (car 1 - the local player), and the local player's node less that car's
// lies in (lower, upper]; else 0. Every other register kept.
extern const RoutineContract kRacePursuerInRangeContract;
extern const RoutineContract kRaceRivalInRangeContract;
void race_in_range_answer(GuestCpuState& c, bool in_range);
