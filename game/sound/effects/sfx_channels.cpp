// The race's effect channels: starting or retuning an effect on a channel, stopping, muting and
// restoring, the looping effects, and the bounded random number.
#include "game/sound/effects/sfx_channels.h"

#include "game/sound/effects/sfx_local.h"

// Manages a table of 16 channels, each remembering the sound id and effect id last started on it.
// A play request compares its effect with the recorded one to choose between retuning the sound,
// leaving a short effect to finish, and starting a new sound whose id replaces the record. Stop
// routines differ in whether they silence the sound, clear the record or do both, and the mute
// flag makes later requests compute a level of 0. The looping effects are started silent here and
// depend on later volume updates to be heard. A bounded random number helper is also provided.
int32_t sfx_effects_volume() { return guest_rs32(player_setup(sfx_viewed_player()) + kPsVolume31); }
int32_t sfx_music_volume() { return guest_rs32(player_setup(sfx_viewed_player()) + kPsVolume35); }
// The index is read afresh on each use, so the effects and music volumes follow a change of viewed
// player.
uint32_t sfx_viewed_player() { return guest_r32(kLocalPlayerIndex); }
bool sfx_muted() { return guest_rs32(kSfxMuted) != 0; }
int32_t sfx_loop_channel() { return guest_rs16(kSfxLoopChannelWord); }

bool sfx_channel_valid(int32_t n) { return n >= 0 && n < static_cast<int32_t>(kSfxChannelCount); }
// An out-of-range channel reads as -1, the same as a free one, and sfx_channel_record ignores it,
// so callers can pass an unchecked number to either.
int32_t sfx_channel_sound(int32_t n) {
  return sfx_channel_valid(n) ? guest_rs32(sfx_channel_at(static_cast<uint32_t>(n)) + kSfxChannelSound) : -1;
}
int32_t sfx_channel_effect(int32_t n) {
  return sfx_channel_valid(n) ? guest_rs32(sfx_channel_at(static_cast<uint32_t>(n)) + kSfxChannelEffect) : -1;
}
void sfx_channel_record(int32_t n, int32_t sound, int32_t effect) {
  if (!sfx_channel_valid(n)) return;
  guest_w32(sfx_channel_at(static_cast<uint32_t>(n)) + kSfxChannelSound, as_word(sound));
  guest_w32(sfx_channel_at(static_cast<uint32_t>(n)) + kSfxChannelEffect, as_word(effect));
}

int32_t sfx_play_effect_raw(GuestCpuState& c, int32_t effect, int32_t pan, int32_t volume, int32_t pitch,
                            uint32_t self) {
  // snd_play_effect: eax effect, edx pan, ebx volume, ecx pitch.
  return as_signed(snd_call(c, kSndPlayEffect, self, as_word(effect), as_word(pan), as_word(volume), as_word(pitch)));
}
void sfx_voice_call(GuestCpuState& c, uint32_t routine, int32_t sound, int32_t value, uint32_t self) {
  snd_call(c, routine, self, as_word(sound), as_word(value));
}

int32_t sfx_play_on(GuestCpuState& c, int32_t channel, int32_t volume, int32_t effect, int32_t pitch, int32_t pan,
                    uint32_t self) {
  // sfx_play_on_channel removes the pan itself.
  return as_signed(snd_call_callee_pops(c, kSfxPlayOnChannel, self, as_word(channel), as_word(volume),
                                        as_word(effect), as_word(pitch), {as_word(pan)}));
}

void sfx_stop_on(GuestCpuState& c, int32_t channel, uint32_t self) {
  KeepAllRegisters keep(c);
  snd_call(c, kSfxStopChannel, self, as_word(channel));
}

namespace {

// The special samples: a new sound on every request.
bool sfx_always_new(int32_t effect) { return (effect >= 32 && effect <= 37) || effect == 80; }

int32_t sfx_start_recorded(GuestCpuState& c, int32_t channel, int32_t effect, int32_t pan, int32_t level,
                           int32_t pitch) {
  const int32_t id = sfx_play_effect_raw(c, effect, pan, level, pitch, kSfxPlayOnChannel);
  // A failed start leaves the old record in place; writing the negative answer would lose the id
  // of a sound that may still be running.
  if (id >= 0) sfx_channel_record(channel, id, effect);
  return id;
}

// The loop starters record the answer whatever it is.
void sfx_start_loop(GuestCpuState& c, int32_t channel, int32_t effect, uint32_t self) {
  // Loops begin centred at pan 64, pitch 64 and volume 0, so they stay silent until an update sets
  // their volume.
  const int32_t id = sfx_play_effect_raw(c, effect, 64, 0, 64, self);
  sfx_channel_record(channel, id, effect);
}

void sfx_volume_of_all(GuestCpuState& c, uint32_t self) {
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) {
    // Only the volumes change. The records stay, so later requests can bring the same sounds back
    // by retuning them.
    sfx_voice_call(c, kSndSetVolume, sfx_channel_sound(n), 0, self);
  }
  snd_call(c, kFeMusicSetVolume, self, 0);
}

}  // namespace

// The arguments are read before any guest call can disturb the registers. The answer is the new
// sound id, or a negative value if the start failed, or 0 when a short effect is left to finish.
// When effects volume is zero or a sound is merely retuned, eax comes back as the channel number
// passed in.
void sfx_play_on_channel(GuestCpuState& c) {
  const int32_t channel = as_signed(c.eax);
  int32_t volume = as_signed(c.ecx);
  const int32_t effect = as_signed(c.edx);
  int32_t pitch = as_signed(c.ebx);
  int32_t pan = arg<0, int32_t>(c);
  SndKeep keep(c);
  const int32_t e = sfx_effects_volume();
  int32_t answer = as_signed(c.eax);
  if (e != 0) {
    // Volume, pitch and pan are limited from above only; negative values pass through.
    if (volume > 127) volume = 127;
    if (sfx_muted()) volume = 0;
    if (pitch > 127) pitch = 127;
    if (pan > 127) pan = 127;
    // The player's setting scales the request: setting 100 and volume 64 give 6400 / 127 = 50.
    const int32_t level = sfx_muted() ? 0 : static_cast<int32_t>(static_cast<uint32_t>(e) * static_cast<uint32_t>(volume)) / 127;
    // The order of the tests matters. The special samples start anew even over themselves, a
    // matching effect is retuned, and only recorded effects up to 37 are asked whether they still
    // sound; higher ones are replaced at once.
    const int32_t recorded = sfx_channel_effect(channel);
    if (sfx_always_new(effect)) {
      answer = sfx_start_recorded(c, channel, effect, pan, level, pitch);
    } else if (recorded == effect) {
      const int32_t id = sfx_channel_sound(channel);
      // Level, pitch and pan go to the recorded id, so a continuous effect changes smoothly
      // instead of restarting on each request.
      sfx_voice_call(c, kSndSetVolume, id, level, kSfxPlayOnChannel);
      sfx_voice_call(c, kSndSetPitch, id, pitch, kSfxPlayOnChannel);
      sfx_voice_call(c, kSndSetPan, id, pan, kSfxPlayOnChannel);
    } else if (recorded <= 37 &&
               as_signed(snd_call(c, kSndCheckPlaying, kSfxPlayOnChannel, as_word(sfx_channel_sound(channel)))) == 0) {
      answer = 0;  // a short effect still sounds there: it is not cut off
    } else {
      answer = sfx_start_recorded(c, channel, effect, pan, level, pitch);
    }
  }
  c.eax = as_word(answer);
  // The four bytes removed are the pan on the stack, which is why sfx_play_on uses the callee-pops
  // form of the call.
  ret(c, 4);
}

void sfx_stop_channel(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t n = as_signed(c.eax);
  const int32_t id = sfx_channel_sound(n);
  if (id >= 0) snd_call(c, kSndStop, kSfxStopChannel, as_word(id));
  // The record is cleared even when there was no sound to stop, so the next request on this
  // channel cannot match an old effect.
  sfx_channel_record(n, -1, -1);
  ret(c);
}

void sfx_stop_all_channels(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sfx_stop_on(c, n, kSfxStopAllChannels);
  ret(c);
}

// Silences the sounds but keeps the records, unlike sfx_stop_all_channels, which also frees the
// channels.
void sfx_stop_channel_sounds(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) {
    snd_call(c, kSndStop, kSfxStopChannelSounds, as_word(sfx_channel_sound(n)));
  }
  ret(c);
}

// Frees the records without stopping anything, so a sound still running can no longer be reached
// through its channel.
void sfx_clear_channels(GuestCpuState& c) {
  for (int32_t n = 0; n < static_cast<int32_t>(kSfxChannelCount); ++n) sfx_channel_record(n, -1, -1);
  ret(c);
}

void sfx_mute_all(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  sfx_volume_of_all(c, kSfxMuteAll);
  // The flag is what makes muting last: later requests and engine updates see it and use level 0.
  guest_w32(kSfxMuted, 1);
  ret(c);
}

// Without the flag the silence is temporary, as the next retune raises an effect again.
void sfx_silence_all(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  sfx_volume_of_all(c, kSfxSilenceAll);
  ret(c);
}

void sfx_unmute_all(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  guest_w32(kSfxMuted, 0);
  // Only the music is brought back here, by a fade. Effects return when their next request or
  // update sets a level.
  snd_call(c, kFeMusicFadeTo, kSfxUnmuteAll, as_word(sfx_music_volume()));
  ret(c);
}

void sfx_restore_music(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  if (!sfx_muted()) snd_call(c, kFeMusicFadeTo, kSfxRestoreMusic, as_word(sfx_music_volume()));
  ret(c);
}

void sfx_start_loops(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const bool allowed = guest_rs16(kRemoteFlag) == 0 || guest_rs16(kSoundFlagWord) != 0;
  const int32_t loop = sfx_loop_channel();
  // The loop channel stands for all three loops: if it already holds a sound, none is started
  // again. A failed start records a negative id, so a later call may retry.
  if (allowed && sfx_channel_valid(loop) && sfx_channel_sound(loop) < 0) {
    sfx_start_loop(c, loop, kSfxEffectEngineLow, kSfxStartLoops);
    sfx_start_loop(c, static_cast<int32_t>(kSfxEngineHighChannel), kSfxEffectEngineHigh, kSfxStartLoops);
    sfx_start_loop(c, static_cast<int32_t>(kSfxSurfaceChannel), kSfxEffectSurface, kSfxStartLoops);
  }
  ret(c);
}

void sfx_stop_loops(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  for (int32_t n : {sfx_loop_channel(), 5, 4, 3}) sfx_stop_on(c, n, kSfxStopLoops);
  // With this at 0, update_engine_sounds leaves the loop channel alone and does not restart its
  // sound.
  guest_w32(kSfxLoopsRunning, 0);
  ret(c);
}

void sfx_resume_loops(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t loop = sfx_loop_channel();
  // The low engine loop is started only if the channel does not already record it; the surface
  // loop is started unconditionally.
  if (sfx_channel_valid(loop) && sfx_channel_effect(loop) != kSfxEffectEngineLow) {
    sfx_start_loop(c, loop, kSfxEffectEngineLow, kSfxResumeLoops);
  }
  sfx_start_loop(c, static_cast<int32_t>(kSfxSurfaceChannel), kSfxEffectSurface, kSfxResumeLoops);
  guest_w32(kSfxLoopsRunning, 1);
  if (guest_rs16(kFfSwitch) != 0) snd_call(c, kFfSetBuffeting, kSfxResumeLoops, 0);
  ret(c);
}

// Scales 16 random bits to the range: n = 10 with low half 0x8000 gives 327680 >> 16 = 5, and n =
// 0 gives 0. Keep n at or below 0x8000, since a larger product can reach the sign bit and turn the
// answer negative.
void rand_below(GuestCpuState& c) {
  const uint32_t n = c.eax;
  uint32_t r = 0;
  {
    SndKeep keep(c);
    r = snd_call(c, kSysRandom, kRandBelow, 0);
  }
  // A 32-bit product of the low half of the random word and n, then an arithmetic shift.
  const int32_t product = static_cast<int32_t>((r & 0xFFFFu) * n);
  c.eax = as_word(product >> 16);
  ret(c);
}

void sfx_empty(GuestCpuState& c) { ret(c); }
