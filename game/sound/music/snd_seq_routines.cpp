/*
 * Ties each sequencer address to its C++ function and name in one constant table with a row count.
 */
#include "game/sound/music/snd_seq.h"
#include "host/runtime/routine_table.h"

// Without extern, a const array at namespace scope stays private to its file and no other file
// could link to it.
extern const RoutineRow snd_seq_routines[] = {
    {kSndSeqLoad, snd_seq_load, "snd_seq_load"},
    {kSndSeqPlay, snd_seq_play, "snd_seq_play"},
    {kSndSeqStop, snd_seq_stop, "snd_seq_stop"},
    {kSndSeqUnload, snd_seq_unload, "snd_seq_unload"},
    {kSndSeqSetVolume, snd_seq_set_volume, "snd_seq_set_volume"},
    {kSndSeqSetIntensity, snd_seq_set_intensity, "snd_seq_set_intensity"},
    {kSndSeqTick, snd_seq_tick, "snd_seq_tick"},
    {kSndSeqUpdateTracks, snd_seq_update_tracks, "snd_seq_update_tracks"},
    {kSndSeqNextTarget, snd_seq_next_target, "snd_seq_next_target"},
    {kSndSeqPlaySection, snd_seq_play_section, "snd_seq_play_section"},
};
extern const size_t snd_seq_routine_count = sizeof snd_seq_routines / sizeof snd_seq_routines[0];
