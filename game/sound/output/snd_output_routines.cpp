/*
 * Gathers the sound service, DirectSound and wave-out entry points into one table of address,
 * function and name, with a row count.
 */
#include "game/sound/output/snd_output.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow snd_output_routines[] = {
    {kSoundInit, sound_init, "sound_init"},
    {kSoundShutdown, sound_shutdown, "sound_shutdown"},
    {kSndIsOn, snd_is_on, "snd_is_on"},
    {kSndOnActivate, snd_on_activate, "snd_on_activate"},
    {kSndTickService, snd_tick_service, "snd_tick_service"},
    {kSndDsProbe, snd_ds_probe, "snd_ds_probe"},
    {kSndDsStart, snd_ds_start, "snd_ds_start"},
    {kSndDsStop, snd_ds_stop, "snd_ds_stop"},
    {kSndDsFill, snd_ds_fill, "snd_ds_fill"},
    {kSndWaveProbe, snd_wave_probe, "snd_wave_probe"},
    {kSndWaveStart, snd_wave_start, "snd_wave_start"},
    {kSndWaveStop, snd_wave_stop, "snd_wave_stop"},
    {kSndWaveDone, snd_wave_done, "snd_wave_done"},
};
// The count comes from the array's own size, so it follows each row added or removed; extern gives
// the const external linkage.
extern const size_t snd_output_routine_count = sizeof snd_output_routines / sizeof snd_output_routines[0];
