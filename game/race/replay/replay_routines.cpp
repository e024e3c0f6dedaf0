/*
 * Pairs the guest addresses of the recording, playback and replay file routines with the C++
 * functions that carry them out, and gives the number of rows beside the table.
 */
#include "game/race/replay/replay.h"
#include "host/runtime/routine_table.h"

// A row holds the guest address, the function and its name as text, and the three must agree,
// since the recorder names its targets by these addresses in call. replay_seek_forward has no row,
// as replay_step calls it directly. The extern is needed because a const array at namespace scope
// is otherwise private to its file.
extern const RoutineRow race_replay_routines[] = {
    // Recording.
    {kReplayStep, replay_step, "replay_step"},
    {kReplayBufferAlloc, replay_buffer_alloc, "replay_buffer_alloc"},
    {kReplayBufferRelease, replay_buffer_release, "replay_buffer_release"},
    {kReplayRecordStep, replay_record_step, "replay_record_step"},
    {kReplayRecordControls, replay_record_controls, "replay_record_controls"},
    {kReplaySaveCar, replay_save_car, "replay_save_car"},
    {kReplaySaveCarState, replay_save_car_state, "replay_save_car_state"},
    {kReplaySaveObjectFlags, replay_save_object_flags, "replay_save_object_flags"},
    {kReplaySetStepMask, replay_set_step_mask, "replay_set_step_mask"},
    {kReplayAddHighlightScore, replay_add_highlight_score, "replay_add_highlight_score"},
    // Playback and seek.
    {kReplaySeek, replay_seek, "replay_seek"},
    {kReplayRestoreCar, replay_restore_car, "replay_restore_car"},
    {kReplayRestoreCarState, replay_restore_car_state, "replay_restore_car_state"},
    {kReplayRestoreObjectFlags, replay_restore_object_flags, "replay_restore_object_flags"},
    {kReplayClearLaterObjectFlags, replay_clear_later_object_flags, "replay_clear_later_object_flags"},
    {kReplayStartPlayback, replay_start_playback, "replay_start_playback"},
    {kReplayPlayControls, replay_play_controls, "replay_play_controls"},
    {kReplayPlayStep, replay_play_step, "replay_play_step"},
    {kReplayViewStep, replay_view_step, "replay_view_step"},
    {kReplayRestartLoop, replay_restart_loop, "replay_restart_loop"},
    // The replay file.
    {kReplayReadRaceConfig, replay_read_race_config, "replay_read_race_config"},
    {kReplayReadFile, replay_read_file, "replay_read_file"},
    {kReplayWriteFile, replay_write_file, "replay_write_file"},
    {kReplayClearLoadedFlag, replay_clear_loaded_flag, "replay_clear_loaded_flag"},
    {kReplaySetCommand, replay_set_command, "replay_set_command"},
};
// Worked out here, where the array's full size is known, so it follows when rows are added or
// removed.
extern const size_t race_replay_routine_count = sizeof(race_replay_routines) / sizeof(race_replay_routines[0]);
