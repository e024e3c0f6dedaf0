#pragma once
// Contracts of the race results' routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// race_noop_stub: an empty routine; every register kept.
extern const RoutineContract kRaceNoopStubContract;

// race_fill_racer_names: eax = n; for each racer k from n + 1 to 7 copies computer driver name k
// (with its NUL, within the name's 9 bytes) to racer k's result record; n of 7 or above
// (unsigned) fills nothing; every register but eax kept.
extern const RoutineContract kRaceFillRacerNamesContract;
void race_fill_racer_names_answer(GuestCpuState& c);
