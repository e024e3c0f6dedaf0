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

// Answers of the bookkeeping for the fakes that stand in for it: the eight racer slots in
// finishing order (sort_race_results), and one record entry written as the record routines write
// it (the racer's name, the event's car, option and race type from the settings copy, the entry
// flag, the time and the speed), so a page after the fake reads what the real routine leaves.
void sort_race_results_answer(const uint32_t (&order)[8]);
void record_entry_answer(uint32_t entry, uint32_t slot, int32_t time, int32_t speed);
// race_record_top_ten's entry at `row` of `table`: the rows below moved down one place (the old
// row 9 lost), the row written for the viewed racer with its event total and top speed, and on the
// open-road tracks the segment splits copied into the track's block; eax = the row.
void record_top_ten_answer(GuestCpuState& c, uint32_t table, uint32_t row);
