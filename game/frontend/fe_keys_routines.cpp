/*
 * Binds the guest entry address of each key reader, random pick and popup to the host function
 * that runs for it.
 */
#include "game/frontend/fe_keys.h"
#include "host/runtime/routine_table.h"

// A namespace-scope const is internal to its file in C++, so extern lets other files link to the
// table.
extern const RoutineRow fe_keys_routines[] = {
    // Menu key readers.
    {kMenuReadKey, menu_read_key, "menu_read_key"},
    {kMenuReadKeyAudio, menu_read_key_audio, "menu_read_key_audio"},
    {kMenuReadKeyChar, menu_read_key_char, "menu_read_key_char"},
    {kMenuReadKeyRace, menu_read_key_race, "menu_read_key_race"},
    // Random picks of one in three.
    {kFeRandomThreeSys, fe_random_three_sys, "fe_random_three_sys"},
    {kFeRandomThree, fe_random_three, "fe_random_three"},
    // Popups.
    {kMenuPopupChoose, menu_popup_choose, "menu_popup_choose"},
    {kMenuPopupDraw, menu_popup_draw, "menu_popup_draw"},
    {kMenuPopupText, menu_popup_text, "menu_popup_text"},
    {kMenuPopupMessage, menu_popup_message, "menu_popup_message"},
};
// Derived from the array, so the count follows when rows are added.
extern const size_t fe_keys_routine_count = sizeof fe_keys_routines / sizeof fe_keys_routines[0];
