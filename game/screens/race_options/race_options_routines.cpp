/*
 * Pairs the race options screen's program address with its host routine and counts the table's
 * rows.
 */
#include "game/screens/race_options/race_options.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow race_options_routines[] = {
    {kScrRaceOptions, scr_race_options, "scr_race_options"},
};
extern const size_t race_options_routine_count = sizeof race_options_routines / sizeof race_options_routines[0];
