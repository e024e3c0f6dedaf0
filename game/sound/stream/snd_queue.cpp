// The sound request queue and the direct start of a sample on a voice.
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "game/sound/stream/snd_queue.h"

namespace {

// Each entry is two dwords: the header address, then the remaining-frame threshold at +4. Entry 3
// starts 24 bytes in.
uint32_t entry_at(uint32_t k) { return kSndQueueEntries + 8 * k; }

bool sound_on(GuestCpuState& c, uint32_t return_address) { return snd_call(c, kSndIsOn, return_address, 0) != 0; }

// Zeroes only the header words; a threshold stays until snd_queue_add overwrites it. Setting the
// last voice to voice 1 makes the next step pick voice 2.
void clear_entries() {
  for (uint32_t k = 0; k < kSndQueueEntryCount; ++k) guest_w32(entry_at(k), 0);
  guest_w32(kSndQueueWrite, 0);
  guest_w32(kSndQueueRead, 0);
  guest_w32(kSndQueueLastVoice, guest_r32(kSndQueueVoice1));
}

}  // namespace

// Answers -1 and leaves the queue untouched when sound is off or either voice is above 15. The
// volume keeps its low 7 bits, so 200 is stored as 72.
void snd_queue_start(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t v1 = c.eax;
  const uint32_t v2 = c.edx;
  const uint32_t volume = c.ebx;
  if (!sound_on(c, kSndQueueStart) || v1 >= 16 || v2 >= 16) {
    ret_eax(c, as_word(-1));
    return;
  }
  guest_w32(kSndQueuePlay, 0);
  for (uint32_t k = 0; k < kSndQueueEntryCount; ++k) guest_w32(entry_at(k), 0);
  guest_w32(kSndQueueVoice1, v1);
  guest_w32(kSndQueueVoice2, v2);
  guest_w32(kSndQueueLastVoice, v1);
  guest_w32(kSndQueueWrite, 0);
  guest_w32(kSndQueueRead, 0);
  guest_w32(kSndQueueVolume, volume & 0x7F);
  guest_w32(kSndQueueSetUp, 1);
  ret_eax(c, 0);
}

void snd_queue_add(GuestCpuState& c) {
  uint32_t answer = as_word(-1);
  {
    SndKeep keep(c);
    const uint32_t h = c.eax;
    const uint32_t overlap = c.edx;
    if (sound_on(c, kSndQueueAdd) && guest_r32(kSndQueueSetUp) != 0 && h != 0) {
      // The sample data lies directly behind its header, so the pointer is rebuilt from wherever
      // the header now sits.
      guest_w32(h + kSampleData, h + kSampleHeaderBytes);
      const uint32_t w = guest_r32(kSndQueueWrite) % kSndQueueEntryCount;
      guest_w32(entry_at(w), h);
      // Hundredths of a second become frames: an overlap of 50 at 22050 Hz gives 11025.
      guest_w32(entry_at(w) + 4, overlap * guest_r32(h + kSampleRate) / 100);
      guest_w32(kSndQueueWrite, w + 1 == kSndQueueEntryCount ? 0 : w + 1);
      answer = 0;
    }
  }
  // Has to come after the inner block, because SndKeep would put the caller's edx back over the
  // zero.
  c.edx = 0;  // not kept
  ret_eax(c, answer);
}

// Starts at most one sample per call, once the last one has no more frames left than the waiting
// entry's threshold. With a threshold of 11025, 12000 frames left means wait and 11025 means
// start.
void snd_queue_step(GuestCpuState& c) {
  SndKeep keep(c);
  if (guest_r32(kSndQueuePlay) == 0) {
    ret(c);
    return;
  }
  const uint32_t r = guest_r32(kSndQueueRead) % kSndQueueEntryCount;
  const uint32_t e = entry_at(r);
  const uint32_t last_id = guest_r32(kSndQueueLastId);
  const int32_t left = as_signed(snd_call(c, kSndGetRemaining, kSndQueueStep, last_id));
  if (left > guest_rs32(e + 4)) {
    ret(c);
    return;
  }
  // Equal indices mean nothing is waiting; the play flag then drops only if kSndCheckPlaying
  // answers nonzero.
  if (r == guest_r32(kSndQueueWrite)) {
    if (snd_call(c, kSndCheckPlaying, kSndQueueStep, last_id) != 0) guest_w32(kSndQueuePlay, 0);
    ret(c);
    return;
  }
  guest_w32(kSndQueueRead, r + 1 == kSndQueueEntryCount ? 0 : r + 1);
  const uint32_t v1 = guest_r32(kSndQueueVoice1);
  // Alternates the two voices so that the new sample can overlap the old one. With voices 3 and 5,
  // 3 is followed by 5 and 5 by 3; if both are the same, snd_play_on_voice stops the earlier
  // sample first.
  const uint32_t voice = guest_r32(kSndQueueLastVoice) == v1 ? guest_r32(kSndQueueVoice2) : v1;
  guest_w32(kSndQueueLastVoice, voice);
  // Saved before the last id is replaced, since stopping the queue has to reach both overlapping
  // samples.
  guest_w32(kSndQueuePrevId, last_id);
  guest_w32(kSndQueueLastId,
            snd_call(c, kSndPlayOnVoice, kSndQueueStep, guest_r32(e), voice, 64, guest_r32(kSndQueueVolume)));
  ret(c);
}

// Drops the waiting entries but does not stop samples already started, and leaves the set-up flag
// alone.
void snd_queue_clear(GuestCpuState& c) {
  guest_w32(kSndQueuePlay, 0);
  clear_entries();
  ret(c);
}

// The stored volume applies to samples started later; of those already started, only the latest is
// changed.
void snd_queue_set_volume(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t volume = c.eax & 0x7F;
  if (sound_on(c, kSndQueueSetVolume)) {
    guest_w32(kSndQueueVolume, volume);
    if (guest_r32(kSndQueueSetUp) == 1) snd_call(c, kSndSetVolume, kSndQueueSetVolume, guest_r32(kSndQueueLastId), volume);
  }
  ret(c);
}

// The set-up flag stays 1, so snd_queue_add still accepts samples without a new snd_queue_start.
void snd_queue_stop(GuestCpuState& c) {
  SndKeep keep(c);
  if (sound_on(c, kSndQueueStop) && guest_r32(kSndQueueSetUp) == 1) {
    guest_w32(kSndQueuePlay, 0);
    snd_call(c, kSndStop, kSndQueueStop, guest_r32(kSndQueuePrevId));
    snd_call(c, kSndStop, kSndQueueStop, guest_r32(kSndQueueLastId));
    clear_entries();
  }
  ret(c);
}

// Leaves the return to its caller and may change eax. Once the flag is cleared, snd_queue_add
// refuses samples until the next snd_queue_start.
void snd_queue_close_body(GuestCpuState& c, uint32_t return_address) {
  if (!sound_on(c, return_address) || guest_r32(kSndQueueSetUp) != 1) return;
  guest_w32(kSndQueuePlay, 0);
  snd_call(c, kSndStop, return_address, guest_r32(kSndQueuePrevId));
  snd_call(c, kSndStop, return_address, guest_r32(kSndQueueLastId));
  snd_call(c, kSndQueueClear, return_address, 0);
  guest_w32(kSndQueueSetUp, 0);
}

void snd_play_on_voice(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t h = c.eax;
  const uint32_t v = c.edx;
  const uint32_t pan = c.ebx;
  const uint32_t volume = c.ecx;
  if (guest_r32(h) != kSampleMagic) {
    ret_eax(c, as_word(kSndErrNoMagic));
    return;
  }
  const uint32_t r = snd_call(c, kSndVoiceAddress, kSndPlayOnVoice, v);
  if (r == 0) {
    ret_eax(c, as_word(-1));
    return;
  }
  // The voice's current sound is stopped before its fields are overwritten for the new one.
  if (guest_r8(r + kVoiceActive) == 1) {
    snd_call(c, kSndStop, kSndPlayOnVoice, snd_call(c, kSndIdOfVoice, kSndPlayOnVoice, v));
  }
  guest_w32(r + kVoiceEntry, 0);
  guest_w8(r + kVoiceEffect, 255);
  guest_w32(r + kVoiceLife, 0xFFFFFFFFu);
  guest_w8(r + kVoicePitch, 64);
  guest_w8(r + kVoiceRange, 0);
  guest_w32(r + kVoiceBaseCents, 0);
  guest_w8(r + kVoiceActive, 1);
  guest_w8(r + kVoicePriority, 101);
  guest_w32(r + kVoiceFadeStep, 0);
  guest_w8(r + kVoiceScale, 127);
  guest_w8(r + kVoiceKind, kVoiceKindDirect);
  guest_w8(r + kVoiceVolume, static_cast<uint8_t>(volume));
  guest_w8(r + kVoicePan, static_cast<uint8_t>(pan));
  // The header carries the voice number, because kMixStartChannel below is handed the header and
  // no voice.
  guest_w8(h + kSampleVoice, static_cast<uint8_t>(v));
  const uint32_t id = snd_call(c, kSndAssignId, kSndPlayOnVoice, v);
  if (as_signed(id) < 0) {
    ret_eax(c, as_word(-1));
    return;
  }
  snd_call(c, kMixStartChannel, kSndPlayOnVoice, h);
  ret_eax(c, id);
}

void snd_store_zero(GuestCpuState& c) {
  guest_w32(c.eax, 0);
  ret(c);
}
