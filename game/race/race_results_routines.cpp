// The routine table of race timing and results.
#include "game/race/race_results.h"
#include "game/race/race_timing.h"
#include "host/runtime/routine_table.h"

// Pairs the guest addresses of the timing, result and series routines with their host functions
// and names, as constant data. The functions come from two headers, race_timing.h and
// race_results.h, but share this one table.
extern const RoutineRow race_results_routines[] = {
    {kRaceNoopStub, race_noop_stub, "race_noop_stub"},
    {kRaceInitTiming, race_init_timing, "race_init_timing"},
    {kRaceUpdateSplitDifference, race_update_split_difference, "race_update_split_difference"},
    {kRaceCaptureSplits, race_capture_splits, "race_capture_splits"},
    {kRaceIsSeriesLeader, race_is_series_leader, "race_is_series_leader"},
    {kRaceAwardSeriesPoints, race_award_series_points, "race_award_series_points"},
    {kRaceFinaliseResults, race_finalise_results, "race_finalise_results"},
    {kRaceBuildResults, race_build_results, "race_build_results"},
    {kRaceClearResultRecords, race_clear_result_records, "race_clear_result_records"},
    {kRaceResetSeries, race_reset_series, "race_reset_series"},
    {kRaceFillRacerNames, race_fill_racer_names, "race_fill_racer_names"},
};
// Derived from the array, so it follows added rows; extern gives the constant external linkage,
// which a namespace-scope const otherwise lacks.
extern const size_t race_results_routine_count = sizeof race_results_routines / sizeof race_results_routines[0];
