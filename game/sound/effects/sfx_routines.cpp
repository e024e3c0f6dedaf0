/*
 * Lists the sound effect routines as data, each row tying a routine's constant to the C++ function
 * that carries it out and to that function's name as text. It runs nothing itself.
 */
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_engine.h"
#include "host/runtime/routine_table.h"

// The constant and the function of a row must belong together, as nothing here checks one against
// the other. The extern is needed because a const object at namespace scope would otherwise be
// private to this source file.
extern const RoutineRow snd_effects_routines[] = {
    {kSfxPlayOnChannel, sfx_play_on_channel, "sfx_play_on_channel"},
    {kSfxStopChannel, sfx_stop_channel, "sfx_stop_channel"},
    {kSfxStopAllChannels, sfx_stop_all_channels, "sfx_stop_all_channels"},
    {kSfxStopChannelSounds, sfx_stop_channel_sounds, "sfx_stop_channel_sounds"},
    {kSfxClearChannels, sfx_clear_channels, "sfx_clear_channels"},
    {kSfxMuteAll, sfx_mute_all, "sfx_mute_all"},
    {kSfxSilenceAll, sfx_silence_all, "sfx_silence_all"},
    {kSfxUnmuteAll, sfx_unmute_all, "sfx_unmute_all"},
    {kSfxRestoreMusic, sfx_restore_music, "sfx_restore_music"},
    {kSfxStartLoops, sfx_start_loops, "sfx_start_loops"},
    {kSfxStopLoops, sfx_stop_loops, "sfx_stop_loops"},
    {kSfxResumeLoops, sfx_resume_loops, "sfx_resume_loops"},
    {kSfxInitChannels, sfx_init_channels, "sfx_init_channels"},
    {kSfxLoadRaceBanks, sfx_load_race_banks, "sfx_load_race_banks"},
    {kSfxLoadBank, sfx_load_bank, "sfx_load_bank"},
    {kSfxFreeRaceBanks, sfx_free_race_banks, "sfx_free_race_banks"},
    {kRandBelow, rand_below, "rand_below"},
    {kSfxEmpty, sfx_empty, "sfx_empty"},
    {kSfxUpdatePlayerEngine, sfx_update_player_engine, "sfx_update_player_engine"},
    {kUpdateEngineSounds, update_engine_sounds, "update_engine_sounds"},
    {kSfxWarningBeep, sfx_warning_beep, "sfx_warning_beep"},
    {kSfxEngineChannelOn, sfx_engine_channel_on, "sfx_engine_channel_on"},
    {kSfxEngineChannelOff, sfx_engine_channel_off, "sfx_engine_channel_off"},
};
// Derived from the array, so a row added or removed above changes the count with it.
extern const size_t snd_effects_routine_count = sizeof snd_effects_routines / sizeof snd_effects_routines[0];
