#include "enhance/extra_track/extra_track_hooks.h"
#include "game/scene/scene_track.h"
#include "game/screens/control/control_words.h"
#include "host/runtime/routine_table.h"

// Hooks of the extra track: each takes the place of the game routine at its address.
extern const RoutineRow extra_track_routines[] = {
    {kScrControlTrackNext, extra_track_next, "extra_track_next"},
    {kScrControlTrackPrev, extra_track_prev, "extra_track_prev"},
    {kScrControlCodeStep, extra_track_code_step, "extra_track_code_step"},
    {kTrackSetName, extra_track_race_start, "extra_track_race_start"},
};
extern const size_t extra_track_routine_count = sizeof extra_track_routines / sizeof extra_track_routines[0];
