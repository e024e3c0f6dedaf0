/*
 * Ties the guest address of each queue routine to the host function that carries it out, with its
 * name alongside.
 */
#include "game/sound/stream/snd_queue.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow snd_queue_routines[] = {
    {kSndQueueStart, snd_queue_start, "snd_queue_start"},
    {kSndQueueAdd, snd_queue_add, "snd_queue_add"},
    {kSndQueueStep, snd_queue_step, "snd_queue_step"},
    {kSndQueueClear, snd_queue_clear, "snd_queue_clear"},
    {kSndQueueSetVolume, snd_queue_set_volume, "snd_queue_set_volume"},
    {kSndQueueStop, snd_queue_stop, "snd_queue_stop"},
    {kSndPlayOnVoice, snd_play_on_voice, "snd_play_on_voice"},
    {kSndStoreZero, snd_store_zero, "snd_store_zero"},
};
// Counted here because sizeof needs the complete array, which an extern declaration without bounds
// lacks.
extern const size_t snd_queue_routine_count = sizeof snd_queue_routines / sizeof snd_queue_routines[0];
