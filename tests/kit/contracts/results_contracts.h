#pragma once
// Contracts of the routines the race-break menus call that no family file holds: the race session
// launcher.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// game_run_race: eax = argument count (the menus pass 2), edx = argument vector (read only for a
// live race); ebx, esi, edi and ebp kept; eax = 0 for a race or a refused replay.
extern const RoutineContract kGameRunRaceContract;

// The records bookkeeping: no arguments; every register but eax kept; eax the result.
extern const RoutineContract kSortRaceResultsContract;
extern const RoutineContract kRaceViewedIsSeriesLeaderContract;
extern const RoutineContract kRaceRecordSegmentBestsContract;
extern const RoutineContract kRaceRecordTopTenContract;
extern const RoutineContract kRaceRecordTopSpeedContract;
