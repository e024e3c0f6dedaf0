#pragma once
// Contracts of the race's pacing switches that the race launcher's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// race_start_pacing: no arguments; the pacing's countdown and phase start at 3, the speed level's
// short and long step counts are set (levels 0 to 5; a higher level leaves them), the timer tick
// is 0 and the pacing on; eax = the speed level; every other register kept.
extern const RoutineContract kRaceStartPacingContract;
void race_start_pacing_answer(GuestCpuState& c);
// race_set_step_pacing: no arguments; the speed level's step counts set again; eax = the level's
// pacing result (0, 1, 2, 3, 2, 5 for levels 0 to 5; a higher level itself); every other register
// kept.
extern const RoutineContract kRaceSetStepPacingContract;
void race_set_step_pacing_answer(GuestCpuState& c);
// race_stop_pacing: no arguments; the pacing off; every register kept.
extern const RoutineContract kRaceStopPacingContract;
void race_stop_pacing_answer(GuestCpuState& c);
