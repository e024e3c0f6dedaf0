/*
 * Ties the in-race menu's entry address to its handler in a one-row table with its length.
 */
#include "game/screens/pause_menu/pause_menu.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow pause_menu_routines[] = {
    {kScrPauseMenu, scr_pause_menu, "scr_pause_menu"},
};
extern const size_t pause_menu_routine_count = sizeof pause_menu_routines / sizeof pause_menu_routines[0];
