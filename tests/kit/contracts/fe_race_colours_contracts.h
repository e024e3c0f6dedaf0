#pragma once
// Contract of the front end's race colours that race control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// fe_race_colours_build: no arguments; reads the palette into the front end's copy and takes, for
// each of the race's named colours, the index of the nearest entry of the copy (0..254, the sum of
// the three channel distances, the first of equals); then builds the dim table from the copy and
// makes it the remap table, and writes the road's colour list (245, 248, 240, 250, the white's
// index, 249, 252, 251). Every register kept. The answer matches the colours in the copy as it
// stands and writes the same words; the library's palette read, table and remap are left out, as
// the cases' stand-ins of them change nothing.
extern const RoutineContract kFeRaceColoursBuildContract;
void fe_race_colours_build_answer(GuestCpuState& c);
