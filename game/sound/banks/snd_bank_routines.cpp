/*
 * Pairs the entry addresses of the sound bank routines with their functions and names, in a table
 * exported with its row count.
 */
#include "game/sound/banks/snd_bank.h"
#include "host/runtime/routine_table.h"

extern const RoutineRow snd_bank_routines[] = {
    {kSndBankRegister, snd_bank_register, "snd_bank_register"},
    {kSndBankUnregister, snd_bank_unregister, "snd_bank_unregister"},
    {kSndPlayEffectFull, snd_play_effect_full, "snd_play_effect_full"},
    {kSndPlayEffect, snd_play_effect, "snd_play_effect"},
    {kSndStartVoice, snd_start_voice, "snd_start_voice"},
    {kSndRandomSpread, snd_random_spread, "snd_random_spread"},
};
// Taken from the array itself, so it follows added rows.
extern const size_t snd_bank_routine_count = sizeof snd_bank_routines / sizeof snd_bank_routines[0];
