#pragma once
// Contract of the series standings' leader test that the event driver's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// race_is_series_leader (eax = racer): eax = 1 when no racer of the eight has more series points
// than the racer (ties lead too), 0 otherwise and for a racer past the eighth; every other
// register kept. The answer reads the test's series points.
extern const RoutineContract kRaceIsSeriesLeaderContract;
void race_is_series_leader_answer(GuestCpuState& c);
// Writes racer `racer`'s series points as the event's saved state holds them.
void race_series_points_set(uint32_t racer, int16_t points);
