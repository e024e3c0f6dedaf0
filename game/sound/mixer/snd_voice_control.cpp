// The control interface through which the game changes or stops a playing sound by its id.
#include "game/sound/mixer/mixer.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"

namespace {

// The record address must be the start of a voice record, as snd_voice_record answers it. The
// voice number found this way also serves as the mixer's channel number.
uint32_t voice_of_record(uint32_t record) { return (record - kSndVoices) / kSndVoiceBytes; }

// Recomputes the voice's effective volume and sets its channel's gains from it and the pan.
void apply_gains(GuestCpuState& c, uint32_t record, uint32_t return_address) {
  const uint32_t v = voice_of_record(record);
  // This call writes kVoiceEffective, which the gains call then reads from the record, so the two
  // cannot change places.
  snd_call(c, kSndUpdateEffectiveVolume, return_address, v);
  snd_call_args(c, kMixSetGains, return_address,
                {v, guest_r8(record + kVoicePan), guest_r8(record + kVoiceEffective)});
}

}  // namespace

// Only prepares a fade: target, current value and step go into the record as 16.16 fixed-point
// numbers, and the volume itself is not moved here. From volume 100 to 40 in 30 steps, the
// difference is -60 << 16 and the step is -131072, which is -2.0.
void snd_fade_volume(GuestCpuState& c) {
  uint32_t answer = as_word(-1);
  uint32_t r = 0;
  {
    SndKeep keep(c);
    const uint32_t id = c.eax;
    const int32_t steps = as_signed(c.edx);
    const uint32_t target = c.ebx;
    r = snd_call(c, kSndVoiceRecord, kSndFadeVolume, id);
    if (r != 0) {
      const uint32_t volume = guest_r8(r + kVoiceVolume);
      // Fewer than two steps, zero and negative counts included, become one, which also keeps the
      // division below from dividing by zero.
      const int32_t n = steps >= 2 ? steps : 1;
      guest_w32(r + kVoiceFadeTarget, target << 16);
      guest_w32(r + kVoiceFadeNow, volume << 16);
      const int32_t delta = as_signed((target - volume) << 16);
      guest_w32(r + kVoiceFadeStep, as_word(delta / n));
      answer = 0;
    }
  }
  c.ebx = r;  // the record; edx is not kept
  ret_eax(c, answer);
}

void snd_set_volume(GuestCpuState& c) {
  uint32_t answer = as_word(-1);
  uint32_t r = 0;
  {
    SndKeep keep(c);
    // The volume is taken out of edx before the lookup, because a call may change the register.
    const uint32_t volume = c.edx;
    r = snd_call(c, kSndVoiceRecord, kSndSetVolume, c.eax);
    // Nothing is written to the record until every test has passed, so a refused call leaves the
    // voice as it was.
    if (r == 0) {
      answer = as_word(kSndErrNoVoiceRecord);
    } else if (volume > 127) {
      answer = as_word(kSndErrVolumeRange);
    } else if (guest_r8(r + kVoiceActive) == 0) {
      answer = as_word(kSndErrInactive);
    } else {
      guest_w8(r + kVoiceVolume, static_cast<uint8_t>(volume));
      apply_gains(c, r, kSndSetVolume);
      answer = 0;
    }
  }
  c.edx = r;
  ret_eax(c, answer);
}

// Takes a pan of 0 to 255 in edx. The gains are set from volume and pan together, so the effective
// volume is worked out again here too.
void snd_set_pan(GuestCpuState& c) {
  uint32_t answer = as_word(-1);
  uint32_t r = 0;
  {
    SndKeep keep(c);
    const uint32_t pan = c.edx;
    r = snd_call(c, kSndVoiceRecord, kSndSetPan, c.eax);
    if (r == 0) {
      answer = as_word(kSndErrNoVoiceRecord);
    } else if (pan > 255) {
      answer = as_word(kSndErrPanRange);
    } else {
      guest_w8(r + kVoicePan, static_cast<uint8_t>(pan));
      apply_gains(c, r, kSndSetPan);
      answer = 0;
    }
  }
  c.edx = r;
  ret_eax(c, answer);
}

void snd_set_pitch(GuestCpuState& c) {
  uint32_t answer = as_word(-1);
  {
    SndKeep keep(c);
    const uint32_t pitch = c.edx;
    const uint32_t r = snd_call(c, kSndVoiceRecord, kSndSetPitch, c.eax);
    if (r == 0) {
      answer = as_word(kSndErrNoVoiceRecord);
    } else if (guest_r8(r + kVoiceKind) != kVoiceKindEffect) {
      answer = as_word(kSndErrNotEffect);
    } else if (pitch > 127) {
      answer = as_word(kSndErrPitchRange);
    } else {
      // The cents start from the record's base each time and the result is not stored there, so
      // repeated calls do not add up.
      const uint32_t cents = snd_call(c, kSndPitchToCents, kSndSetPitch, pitch, guest_r8(r + kVoiceRange),
                                      guest_r32(r + kVoiceBaseCents));
      snd_call_args(c, kMixSetChannelCents, kSndSetPitch, {voice_of_record(r), cents});
      answer = 0;
    }
  }
  c.edx = 0;  // not kept
  ret_eax(c, answer);
}

// Stops the channel but does not itself free the id or clear the active byte; snd_release_id does
// that, reached through snd_voice_finished.
void snd_stop(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t r = snd_call(c, kSndVoiceRecord, kSndStop, c.eax);
  if (r == 0) {
    ret_eax(c, as_word(kSndErrNoVoiceRecord));
    return;
  }
  snd_call_args(c, kMixStopChannel, kSndStop, {voice_of_record(r)});
  if (guest_r8(r + kVoiceKind) == kVoiceKindStream) snd_call(c, kSndStreamFlush, kSndStop, 0);
  ret_eax(c, 0);
}

void snd_stop_all(GuestCpuState& c) {
  SndKeep keep(c);
  for (uint32_t v = 0; v < kSndVoiceCount; ++v) {
    const uint32_t id = snd_call(c, kSndIdOfVoice, kSndStopAll, v);
    // A voice keeps its id byte after the id is released, so a number that is not negative does
    // not prove a playing sound. The record lookup drops the ids that are no longer in use.
    if (as_signed(id) >= 0 && snd_call(c, kSndVoiceRecord, kSndStopAll, id) != 0) {
      snd_call(c, kSndStop, kSndStopAll, id);
    }
    guest_loop_tick();
  }
  ret_eax(c, 0);
}

void snd_get_remaining(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t id = c.eax;
  if (snd_call(c, kSndCheckId, kSndGetRemaining, id) != 0) {
    ret_eax(c, 0);
    return;
  }
  // The check has passed, so the entry is a voice from 0 to 15 and needs no range test. An id that
  // fails it answers 0 remaining.
  const uint32_t v = guest_r32(kSndIdTable + 4 * id);
  ret_eax(c, snd_call_args(c, kMixChannelRemaining, kSndGetRemaining, {v}));
}

void snd_check_playing(GuestCpuState& c) {
  SndKeep keep(c);
  ret_eax(c, snd_call(c, kSndCheckId, kSndCheckPlaying, c.eax) == 0 ? 0 : as_word(-1));
}
