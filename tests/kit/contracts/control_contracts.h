#pragma once
// Contracts of the routines Control Central runs that its tests stand in for, besides the screens
// (screens_contracts.h) and the link routines (link_contracts.h) it opens: the race event.
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/screens_contracts.h"

// game_run_race_event: runs the event; keeps ebx, esi, edi and ebp and answers nothing. The case is
// an event whose track is out of range, which ends it at once with the event-running flag clear.
extern const RoutineContract kGameRunRaceEventContract;

// mouse_set_area (x min, y min, x max, y max), stack arguments the caller removes: the mouse's
// area set and its position brought inside; every register kept.
extern const RoutineContract kMouseSetAreaContract;
