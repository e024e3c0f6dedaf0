// The voice side of the mixer: the choice of a voice by mask and priority, the round-robin sound
// ids, and the small queries that map ids to voices and records.
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"

namespace {

uint8_t voice_byte(uint32_t v, uint32_t field) { return guest_r8(snd_voice_at(v) + field); }

// An entry holds the number of the voice that has this id, or 0xFFFFFFFF while the id is free.
uint32_t id_entry(uint32_t id) { return guest_r32(kSndIdTable + 4 * id); }

}  // namespace

// Takes a mask of allowed voices in eax (bit v for voice v) and a priority in edx. Both passes
// start at kSndNextVoice, which is left just past the voice chosen, so voices are used in turn:
// from 14 the search tries 14, 15, 0, 1. The voice is not marked active here.
void snd_alloc_voice(GuestCpuState& c) {
  const uint32_t mask = c.eax;
  const uint32_t priority = c.edx;
  const uint32_t start = guest_r32(kSndNextVoice);
  // Free pass, then the steal pass over voices of no higher priority.
  for (uint32_t i = 0; i < kSndVoiceCount; ++i) {
    const uint32_t v = (start + i) & 15u;
    if ((mask >> v & 1u) != 0 && voice_byte(v, kVoiceActive) == 0) {
      guest_w32(kSndNextVoice, (v + 1) & 15u);
      ret_eax(c, v);
      return;
    }
    guest_loop_tick();
  }
  for (uint32_t i = 0; i < kSndVoiceCount; ++i) {
    const uint32_t v = (start + i) & 15u;
    if ((mask >> v & 1u) != 0 && voice_byte(v, kVoicePriority) <= priority) {
      guest_w32(kSndNextVoice, (v + 1) & 15u);
      // kSndStop works by id, so the voice is first turned back into its id. An equal priority is
      // enough to take a voice over.
      const uint32_t id = snd_call(c, kSndIdOfVoice, kSndAllocVoice, v);
      snd_call(c, kSndStop, kSndAllocVoice, id);
      ret_eax(c, v);
      return;
    }
    guest_loop_tick();
  }
  ret_eax(c, as_word(kSndErrNoVoice));
}

// A pitch of 64 gives the base itself, and a range of 64 makes each step 100 cents: pitch 76 gives
// (7600 - 6400) * 64 / 64 = 1200 above the base.
void snd_pitch_to_cents(GuestCpuState& c) {
  const int32_t pitch = as_signed(c.eax);
  const int32_t range = as_signed(c.edx);
  const int32_t base = as_signed(c.ebx);
  const int64_t offset = (int64_t{pitch} * 100 - 6400) * range / 64;
  ret_eax(c, static_cast<uint32_t>(base) + static_cast<uint32_t>(offset));
}

// A scale of 127 leaves the volume as it is; volume 100 with scale 64 gives 6400 / 127 = 50,
// rounded down.
void snd_update_effective_volume(GuestCpuState& c) {
  const uint32_t r = snd_voice_at(c.eax);
  const uint32_t e = uint32_t{guest_r8(r + kVoiceVolume)} * guest_r8(r + kVoiceScale) / 127u;
  guest_w8(r + kVoiceEffective, static_cast<uint8_t>(e));
  ret_eax(c, e & 0xFF);
}

void snd_voice_finished(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t id = snd_call(c, kSndIdOfVoice, kSndVoiceFinished, c.eax);
  snd_call(c, kSndReleaseId, kSndVoiceFinished, id);
  ret(c);
}

void snd_assign_id(GuestCpuState& c) {
  const uint32_t v = c.eax;
  if (v > 15) {
    ret_eax(c, as_word(-1));
    return;
  }
  // The search goes on from the id after the last one given out, so a released id is not reused at
  // once and an old copy of it tends to stay invalid for a while.
  const uint32_t start = guest_r32(kSndNextId);
  for (uint32_t i = 0; i < kSndIdCount; ++i) {
    const uint32_t id = (start + i) % kSndIdCount;
    if (id_entry(id) == 0xFFFFFFFFu) {
      guest_w32(kSndIdTable + 4 * id, v);
      guest_w8(snd_voice_at(v) + kVoiceId, static_cast<uint8_t>(id));
      guest_w32(kSndNextId, id + 1 == kSndIdCount ? 0 : id + 1);
      ret_eax(c, id);
      return;
    }
    guest_loop_tick();
  }
  ret_eax(c, as_word(-1));
}

void snd_release_id(GuestCpuState& c) {
  const uint32_t id = c.eax;
  if (id >= kSndIdCount) {
    ret_eax(c, as_word(-1));
    return;
  }
  const uint32_t v = id_entry(id);
  // The free mark 0xFFFFFFFF is also above 15, so this one test refuses an id that is released
  // twice.
  if (v > 15) {
    ret_eax(c, as_word(-1));
    return;
  }
  guest_w8(snd_voice_at(v) + kVoiceActive, 0);
  guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
  ret_eax(c, 0);
}

void snd_id_of_voice(GuestCpuState& c) {
  ret_eax(c, c.eax > 15 ? as_word(-1) : voice_byte(c.eax, kVoiceId));
}

void snd_voice_of_id(GuestCpuState& c) {
  ret_eax(c, c.eax >= kSndIdCount ? as_word(-1) : id_entry(c.eax));
}

// Zero is the good answer: the sound is on, the id is in range and its voice is active.
void snd_check_id(GuestCpuState& c) {
  const uint32_t id = c.eax;
  uint32_t answer = as_word(-1);
  if (snd_call(c, kSndIsOn, kSndCheckId, id) != 0 && id < kSndIdCount) {
    const uint32_t v = id_entry(id);
    if (v <= 15 && voice_byte(v, kVoiceActive) != 0) answer = 0;
  }
  ret_eax(c, answer);
}

void snd_voice_valid(GuestCpuState& c) { ret_eax(c, c.eax <= 15 ? 0 : as_word(-1)); }

void snd_voice_address(GuestCpuState& c) { ret_eax(c, c.eax <= 15 ? snd_voice_at(c.eax) : 0); }

void snd_voice_record(GuestCpuState& c) {
  const uint32_t id = c.eax;
  uint32_t answer = 0;
  if (snd_call(c, kSndCheckId, kSndVoiceRecord, id) == 0) answer = snd_voice_at(id_entry(id));
  ret_eax(c, answer);
}

void snd_reset_voices(GuestCpuState& c) {
  SndKeep keep(c);
  for (uint32_t v = 0; v < kSndVoiceCount; ++v) guest_w8(snd_voice_at(v) + kVoiceActive, 0);
  // The fill takes its destination, count and value in eax, ecx and edx. It writes the free mark
  // that snd_assign_id looks for; kSndNextId is left alone, so numbering carries on.
  c.eax = kSndIdTable;
  c.ecx = kSndIdCount;
  c.edx = 0xFFFFFFFFu;
  call(c, kMemFillWords, kSndResetVoices);
  ret(c);
}
