#pragma once
// Calling helpers of the positioned race sounds: the effect channel start with its pan on the
// stack, and the positioned-effect entries with their distance and angle on the stack. Each call
// keeps the caller's registers other than eax.
#include <cstdint>

#include "game/sound/sound_call.h"
#include "game/pending/race_sound.h"

// sfx_play_on_channel(channel, volume, effect, pitch; pan), which removes its stack argument.
inline uint32_t sfx_call_play_on_channel(GuestCpuState& c, uint32_t from, int32_t channel, int32_t volume,
                                         int32_t effect, int32_t pitch, int32_t pan) {
  return snd_call_callee_pops(c, kSfxPlayOnChannel, from, as_word(channel), as_word(volume), as_word(effect),
                              as_word(pitch), {as_word(pan)});
}

// A routine of register arguments eax, ecx, edx, ebx and two stack words (first nearest the
// return address) that removes the stack words itself.
inline uint32_t sfx_call_two_stack(GuestCpuState& c, uint32_t target, uint32_t from, uint32_t eax, uint32_t ecx,
                                   uint32_t edx, uint32_t ebx, uint32_t first, uint32_t second) {
  return snd_call_callee_pops(c, target, from, eax, ecx, edx, ebx, {first, second});
}

// sfx_play_at_angle(channel, loudness, effect, pitch; angle), which removes its stack argument.
inline uint32_t sfx_call_play_at_angle(GuestCpuState& c, uint32_t target, uint32_t from, int32_t channel,
                                       int32_t loudness, int32_t effect, int32_t pitch, int32_t angle) {
  return snd_call_callee_pops(c, target, from, as_word(channel), as_word(loudness), as_word(effect), as_word(pitch),
                              {as_word(angle)});
}
