/*
 * Maps the entry addresses of the four options screens to their host functions and names; the
 * count follows the table by itself.
 */
#include "game/screens/options/options.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow options_routines[] = {
    {kScrAudioSettings, scr_audio_settings, "scr_audio_settings"},
    {kScrSessionOptions, scr_session_options, "scr_session_options"},
    {kScrCredits, scr_credits, "scr_credits"},
    {kScrOptions, scr_options, "scr_options"},
};
extern const size_t options_routine_count = sizeof options_routines / sizeof options_routines[0];
