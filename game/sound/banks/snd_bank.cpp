// Sound bank registration and effect playing.
#include <algorithm>

#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"
#include "host/runtime/log.h"

namespace {

uint32_t effect_slot(uint32_t k) { return kSndEffectTable + 4 * k; }
uint32_t bank_slot(uint32_t s) { return kSndBankSlots + 4 * s; }

// Refuses a damaged bank file with a logged stop naming it.
void check_bank_file(GuestCpuState& c, uint32_t image) {
  SndFileBlock block;
  // An image that the memory manager does not know as a block has no size to check against, so it
  // goes on to registration unchecked.
  if (!snd_file_block(c, image, kSndBankRegister, &block)) return;
  const std::string why = snd_bank_check(image, block.size);
  if (!why.empty()) host_fatal("sound: bank file %s is damaged: %s", block.name.c_str(), why.c_str());
}

}  // namespace

void snd_bank_register(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t b = c.eax;
  if (b == 0) {
    ret_eax(c, as_word(kSndErrNoBank));
    return;
  }
  // The slot count itself stands for no free slot; a real slot is 0 to 4.
  uint32_t slot = kSndBankSlotCount;
  for (uint32_t s = 0; s < kSndBankSlotCount; ++s) {
    if (guest_r32(bank_slot(s)) == 0) {
      slot = s;
      break;
    }
  }
  if (slot == kSndBankSlotCount) {
    ret_eax(c, as_word(kSndErrBankFull));
    return;
  }
  // This must come before the loop below: the check reads header and data fields as offsets from
  // the image start, and the loop overwrites them with addresses.
  check_bank_file(c, b);
  for (uint32_t k = 0; k < kSndEffectCount; ++k) {
    const uint32_t o = guest_r32(b + 4 * k);
    // A zero offset means the bank has no sound for this effect id.
    if (o == 0) continue;
    if (guest_r32(effect_slot(k)) != 0) {
      // Another bank owns the id: the ids this bank entered are taken out again, so that none
      // is left pointing into an image that has no slot and will be freed.
      for (uint32_t j = 0; j < k; ++j) {
        // The loop stops short of k, because that slot belongs to the other bank and must stay as
        // it is.
        if (guest_r32(b + 4 * j) != 0) guest_w32(effect_slot(j), 0);
      }
      ret_eax(c, as_word(kSndErrBankFull));
      return;
    }
    const uint32_t entry = b + o;
    guest_w32(effect_slot(k), entry);
    // Offsets count from the image start, not from the entry: in an image at 0x10000 a header
    // offset of 0x240 becomes 0x10240. The sample data offset in the header is turned the same
    // way. The offset table at the head of the image keeps its offsets; unregistering only tests
    // them for zero.
    const uint32_t header = guest_r32(entry + kEntryHeader) + b;
    guest_w32(entry + kEntryHeader, header);
    guest_w32(header + kSampleData, guest_r32(header + kSampleData) + b);
    guest_loop_tick();
  }
  // The slot is taken only once all ids are entered, so a bank refused for a clash leaves it free.
  guest_w32(bank_slot(slot), b);
  ret_eax(c, slot);
}

void snd_bank_unregister(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t slot = c.eax;
  auto unregister = [](uint32_t s) -> int32_t {
    if (s >= kSndBankSlotCount) return kSndErrBadSlot;
    const uint32_t image = guest_r32(bank_slot(s));
    if (image == 0) return kSndErrBadSlot;
    for (uint32_t k = 0; k < kSndEffectCount; ++k) {
      // The image's own offset table tells which ids to clear, so the image must still be in
      // memory here; free it only after unregistering.
      if (guest_r32(image + 4 * k) != 0) guest_w32(effect_slot(k), 0);
    }
    guest_w32(bank_slot(s), 0);
    return 0;
  };
  // Slot -1 releases all banks. Empty slots answer an error inside the loop, which is dropped, and
  // the caller gets 0.
  if (slot == 0xFFFFFFFFu) {
    for (uint32_t s = 0; s < kSndBankSlotCount; ++s) unregister(s);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, as_word(unregister(slot)));
}

void snd_play_effect(GuestCpuState& c) {
  const uint32_t id = c.eax;
  const uint32_t pan = c.edx;
  const uint32_t volume = c.ebx;
  const uint32_t pitch = c.ecx;
  // An id of 128 or more is treated like an id without an entry, which keeps the read inside the
  // effect table.
  const uint32_t entry = id < kSndEffectCount ? guest_r32(effect_slot(id)) : 0;
  if (entry == 0) {
    ret_eax(c, as_word(kSndErrBadEffect));
    return;
  }
  // kSndStartVoice wants its arguments in other registers: volume moves from ebx to ecx and pan
  // from edx to ebx. The incoming values were copied to locals first, so no assignment here
  // destroys one still needed.
  c.eax = entry;
  c.edx = id;
  c.ecx = volume;
  c.ebx = pan;
  push(c, pitch);
  call(c, kSndStartVoice, kSndPlayEffect);  // removes the pitch itself
  ret(c);
}

void snd_play_effect_full(GuestCpuState& c) {
  SndKeep keep(c);
  // A pan of 0xFFFFFFFF makes snd_start_voice take the pan from the entry, spread included.
  ret_eax(c, snd_call(c, kSndPlayEffect, kSndPlayEffectFull, c.eax, 0xFFFFFFFFu, 127, 64));
}

void snd_start_voice(GuestCpuState& c) {
  const uint32_t e = c.eax;
  const uint32_t effect = c.edx;
  const uint32_t volume = c.ecx;
  const uint32_t pan = c.ebx;
  const uint32_t pitch = arg<0>(c);
  const uint32_t esi = c.esi, edi = c.edi, ebp = c.ebp;
  auto finish = [&](uint32_t answer, uint32_t ebx, uint32_t edx) {
    c.esi = esi;
    c.edi = edi;
    c.ebp = ebp;
    c.ebx = ebx;
    c.edx = edx;
    // Every exit goes through here, so the 4 bytes of the stacked pitch are removed on failure as
    // well as on success.
    ret_eax(c, answer, 4);
  };
  const uint32_t v = snd_call(c, kSndAllocVoice, kSndStartVoice, guest_r32(e + kEntryMask), guest_r8(e + kEntryPriority));
  if (as_signed(v) < 0) {
    finish(as_word(kSndErrNoVoice), pan, effect);
    return;
  }
  const uint32_t r = snd_call(c, kSndVoiceAddress, kSndStartVoice, v);
  const uint32_t h = guest_r32(e + kEntryHeader);
  // Tested before the first write to the voice record, so a sample without the magic word leaves
  // the fields as the allocation left them.
  if (guest_r32(h) != kSampleMagic) {
    finish(as_word(kSndErrNoMagic), pan, effect);
    return;
  }
  guest_w32(r + kVoiceEntry, e);
  guest_w32(r + kVoiceLife, guest_r32(e + kEntryDuration) - 1);
  guest_w8(r + kVoicePitch, static_cast<uint8_t>(pitch));
  guest_w8(r + kVoiceRange, guest_r8(e + kEntryRange));
  guest_w8(r + kVoicePriority, guest_r8(e + kEntryPriority));
  guest_w8(r + kVoiceEffect, static_cast<uint8_t>(effect));
  guest_w8(r + kVoiceKind, kVoiceKindEffect);
  guest_w8(r + kVoiceEntryByte, guest_r8(e + kEntryVoiceByte));
  const uint32_t base = guest_r32(e + kEntryBaseCents);
  const uint32_t pitch_spread = guest_r32(e + kEntryPitchSpread);
  uint32_t cents = 0;
  // With both values zero the random routine is not called at all, so such an entry does not use
  // up a random number.
  if (base != 0 || pitch_spread != 0) cents = base + snd_call(c, kSndRandomSpread, kSndStartVoice, pitch_spread);
  guest_w32(r + kVoiceBaseCents, cents);
  const uint8_t volume_spread = guest_r8(e + kEntryVolumeSpread);
  int32_t scale = guest_r8(e + kEntryVolume);
  if (volume_spread != 0) {
    // Clamped before it is stored as a byte: a volume of 120 with a drawn spread of +15 gives 127,
    // not 135.
    scale = std::clamp(scale + as_signed(snd_call(c, kSndRandomSpread, kSndStartVoice, volume_spread)), 0, 127);
  }
  guest_w8(r + kVoiceScale, static_cast<uint8_t>(scale));
  uint8_t p;
  if (pan != 0xFFFFFFFFu) {
    p = static_cast<uint8_t>(pan);
  } else if (guest_r8(e + kEntryPanSpread) != 0) {
    // The spread is taken around the centre 64, and the entry's fixed pan is ignored: a spread of
    // 30 gives 34 to 93.
    const int32_t centred = 64 + as_signed(snd_call(c, kSndRandomSpread, kSndStartVoice, guest_r8(e + kEntryPanSpread)));
    p = centred > 127 ? 127 : static_cast<uint8_t>(centred);
  } else {
    p = guest_r8(e + kEntryPan);
  }
  guest_w8(r + kVoicePan, p);
  guest_w8(r + kVoiceVolume, static_cast<uint8_t>(volume));
  guest_w32(r + kVoiceFadeStep, 0);
  snd_call(c, kSndUpdateEffectiveVolume, kSndStartVoice, v);
  guest_w8(h + kSampleVoice, static_cast<uint8_t>(v));
  const uint32_t id = snd_call(c, kSndAssignId, kSndStartVoice, v);
  // The voice is marked active only after its fields are filled and its id assigned, and before
  // the mixer channel is started.
  guest_w8(r + kVoiceActive, 1);
  snd_call(c, kMixStartChannel, kSndStartVoice, h);
  finish(id, id, r);
}

void snd_random_spread(GuestCpuState& c) {
  SndKeep keep(c);
  // A negative spread counts as 0 and so answers 0.
  const int64_t m = std::clamp<int64_t>(as_signed(c.eax), 0, 65536);
  const uint32_t r = snd_call(c, kRtRand, kSndRandomSpread, 0);
  // Moves the draw to -16384..16383, which the division scales to the spread. For a spread of 100,
  // a draw of 0 gives -100, 16384 gives 0 and 32767 gives 99, so the positive end is not quite
  // reached.
  const int64_t centred = static_cast<int64_t>(r % 32768u) - 16384;
  ret_eax(c, as_word(static_cast<int32_t>(m * centred / 16384)));
}
