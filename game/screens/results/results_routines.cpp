/*
 * Ties each routine key of the results screens to the host function that does its work and to that
 * function's name as text.
 */
#include "game/screens/results/results_entries.h"
#include "host/runtime/routine_table.h"

// A const object at namespace scope has internal linkage by default; extern makes the table
// linkable from other sources.
extern const RoutineRow results_routines[] = {
    {kScrCheckpointMenu, scr_checkpoint_menu, "scr_checkpoint_menu"},
    {kScrFinishMenu, scr_finish_menu, "scr_finish_menu"},
    {kSortRaceResults, sort_race_results, "sort_race_results"},
    {kRaceViewedIsSeriesLeader, race_viewed_is_series_leader, "race_viewed_is_series_leader"},
    {kRaceRecordBestLap, race_record_best_lap, "race_record_best_lap"},
    {kRaceRecordSegmentBests, race_record_segment_bests, "race_record_segment_bests"},
    {kRaceRecordTopTen, race_record_top_ten, "race_record_top_ten"},
    {kRaceRecordTopSpeed, race_record_top_speed, "race_record_top_speed"},
    {kScrRaceResults, scr_race_results, "scr_race_results"},
};
extern const size_t results_routine_count = sizeof results_routines / sizeof results_routines[0];
