#pragma once
// Contracts of the race results' event bookkeeping that the event driver's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// race_clear_result_records: no arguments; each of the eight racers' result records loses its race
// times and bests (+89 .. +109), police stops and statistics (+113 .. +145), exclusion and lap times,
// and the race settings' segment is 0; every register but eax kept, nothing answered.
extern const RoutineContract kRaceClearResultRecordsContract;
void race_clear_result_records_answer(GuestCpuState& c);

// race_award_series_points: no arguments; the eight racers in order of their event totals (the
// smallest first, equal totals in racer order) take the series points table's points by place:
// a racer not excluded adds them to its series points and its car timing record notes them, an
// excluded one notes 0. Every register but eax kept, nothing answered.
extern const RoutineContract kRaceAwardSeriesPointsContract;
void race_award_series_points_answer(GuestCpuState& c);
