/*
 * Binds the guest entry addresses of Control Central, its settings routines and the play mode
 * screen to the functions that implement them. A row holds the address, the function and its name
 * as text, so the first two must stay a matching pair.
 */
#include "game/screens/control/control_central.h"
#include "game/screens/control/control_settings.h"
#include "game/screens/control/control_words.h"
#include "game/screens/control/play_mode.h"
#include "host/runtime/routine_table.h"

// A const at namespace scope is local to its file by default; extern gives the table external
// linkage.
extern const RoutineRow control_routines[] = {
    {kScrControlRaceTypeStep, scr_control_race_type_step, "scr_control_race_type_step"},
    {kScrControlRelease, scr_control_release, "scr_control_release"},
    {kScrControlRaceType, scr_control_race_type, "scr_control_race_type"},
    {kScrControlOpponentNext, scr_control_opponent_next, "scr_control_opponent_next"},
    {kScrControlOpponentPrev, scr_control_opponent_prev, "scr_control_opponent_prev"},
    {kScrControlTrackNext, scr_control_track_next, "scr_control_track_next"},
    {kScrControlTrackAdvance, scr_control_track_advance, "scr_control_track_advance"},
    {kScrControlTrackPrev, scr_control_track_prev, "scr_control_track_prev"},
    {kScrControlUnlocks, scr_control_unlocks, "scr_control_unlocks"},
    {kScrControlDropPlayer, scr_control_drop_player, "scr_control_drop_player"},
    {kScrControlCodeStep, scr_control_code_step, "scr_control_code_step"},
    {kScrPlayMode, scr_play_mode, "scr_play_mode"},
    {kScrControlCentral, scr_control_central, "scr_control_central"},
};
// Taken from the array itself, so an added row is counted without another edit.
extern const size_t control_routine_count = sizeof control_routines / sizeof control_routines[0];
