/*
 * Pairs the addresses of game routines with the menu key, movie and game fixes that take their
 * place, one row for each hook with its function and that function's name as text; every handler
 * takes the CPU state alone, so arguments and results pass through it.
 */
#include "enhance/fixes/fix_game.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "enhance/fixes/fix_movies.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_session.h"
#include "game/frontend/fe_entry.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/scene/scene_track.h"
#include "game/sound/movie/snd_movie.h"
#include "game/sound/stream/snd_stream.h"
#include "game/frontend/fe_keys.h"
#include "host/runtime/routine_table.h"

// Hooks of the game fixes: each takes the place of the game routine at its address.
extern const RoutineRow fixes_routines[] = {
    {kMenuReadKey, fix_menu_read_key, "fix_menu_read_key"},
    {kTgvPlayMovie, fix_play_movie, "fix_play_movie"},
    {kFeMusicStart, fix_music_start, "fix_music_start"},
    {kGameRunRace, fix_game_run_race, "fix_game_run_race"},
    {kCtlReadDrivingControls, fix_read_driving_controls, "fix_read_driving_controls"},
    {kCtlSteerTowardInput, fix_steer_toward_input, "fix_steer_toward_input"},
    {kSndStreamFeedBlock, fix_stream_block_feed, "fix_stream_block_feed"},
    {kTrackStreamWindow, fix_track_stream_window, "fix_track_stream_window"},
    {kTrackWaitChunk, fix_track_wait_chunk, "fix_track_wait_chunk"},
    {kTextEntryRun, fix_text_entry_edit, "fix_text_entry_edit"},
    {kShapeLoad, fix_shape_load, "fix_shape_load"},
};
// Derived from the table, so a new row needs no second edit. Without extern, a const at namespace
// scope would be private to this file.
extern const size_t fixes_routine_count = sizeof fixes_routines / sizeof fixes_routines[0];
