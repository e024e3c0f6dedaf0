/*
 * Pairs the entry addresses of the two track screens with their functions and names, for lookup by
 * address.
 */
#include "game/screens/track_select/track_select.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow track_select_routines[] = {
    {kScrTrackFacts, scr_track_facts, "scr_track_facts"},
    {kScrTrackSelect, scr_track_select, "scr_track_select"},
};
extern const size_t track_select_routine_count = sizeof track_select_routines / sizeof track_select_routines[0];
