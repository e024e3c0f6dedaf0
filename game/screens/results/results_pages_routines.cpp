/*
 * Ties the guest address of each routine in this group to its host function and name, and exports
 * the number of rows.
 */
#include "game/screens/results/results_pages_entries.h"
#include "host/runtime/routine_table.h"

// Without extern, a const array at namespace scope would have internal linkage and other files
// could not link to it.
extern const RoutineRow results_pages_routines[] = {
    {kFeFormatSpeedTenths, fe_format_speed_tenths, "fe_format_speed_tenths"},
    {kFeFormatScaled3000, fe_format_scaled_3000, "fe_format_scaled_3000"},
    {kFeFormatScaled3857, fe_format_scaled_3857, "fe_format_scaled_3857"},
    {kScrTrackRecords, scr_track_records, "scr_track_records"},
    {kScrRaceSummary, scr_race_summary, "scr_race_summary"},
    {kScrRaceOutcome, scr_race_outcome, "scr_race_outcome"},
    {kScrLapTimes, scr_lap_times, "scr_lap_times"},
    {kScrSeriesStandings, scr_series_standings, "scr_series_standings"},
};
extern const size_t results_pages_routine_count = sizeof results_pages_routines / sizeof results_pages_routines[0];
