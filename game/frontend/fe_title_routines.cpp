/*
 * Ties the guest addresses of the title routines to the host functions that carry them out.
 */
#include "game/frontend/fe_title.h"
#include "host/runtime/routine_table.h"

// Marked extern because a const at namespace scope otherwise defaults to internal linkage.
extern const RoutineRow fe_title_routines[] = {
    {kFePlayMovie, fe_play_movie, "fe_play_movie"},
    {kFeTitleSequence, fe_title_sequence, "fe_title_sequence"},
    {kFeShowPicture, fe_show_picture, "fe_show_picture"},
    {kFeSpeedTest, fe_present_speed_test, "fe_present_speed_test"},
};
extern const size_t fe_title_routine_count = sizeof fe_title_routines / sizeof fe_title_routines[0];
