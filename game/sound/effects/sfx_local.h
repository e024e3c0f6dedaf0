#pragma once
// Helpers shared by the files of the race effect channels and the engine sounds.
#include <cstdint>

#include "game/sound/effects/sfx_neighbours.h"
#include "game/sound/sound_call.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The viewed player and its sound settings.
uint32_t sfx_viewed_player();
int32_t sfx_effects_volume();
int32_t sfx_music_volume();
bool sfx_muted();
int32_t sfx_loop_channel();

// The channel table. A channel number outside 0..15 has no entry: it reads as free and is never
// written.
bool sfx_channel_valid(int32_t n);
int32_t sfx_channel_sound(int32_t n);
int32_t sfx_channel_effect(int32_t n);
void sfx_channel_record(int32_t n, int32_t sound, int32_t effect);

// snd_play_effect (effect, pan, volume, pitch): the sound id or a negative error.
int32_t sfx_play_effect_raw(GuestCpuState& c, int32_t effect, int32_t pan, int32_t volume, int32_t pitch,
                            uint32_t self);
// A voice call (eax sound id, edx value), its answer ignored.
void sfx_voice_call(GuestCpuState& c, uint32_t routine, int32_t sound, int32_t value, uint32_t self);
// sfx_play_on_channel through the dispatch table; the caller's registers are kept.
int32_t sfx_play_on(GuestCpuState& c, int32_t channel, int32_t volume, int32_t effect, int32_t pitch, int32_t pan,
                    uint32_t self);
// sfx_stop_channel through the dispatch table.
void sfx_stop_on(GuestCpuState& c, int32_t channel, uint32_t self);
