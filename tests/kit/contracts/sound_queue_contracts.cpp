/*
 * Models the audio library's request queue, a ring of two-word entries with write and read
 * indexes, two voices, a volume and a set-up flag. Starting sets that flag, adding requires it,
 * and clearing empties the ring without dropping it. Start and add first ask whether the sound is
 * on, through a call that the cases fake. The set-ups fill the queue with distinct words so that
 * the cases can tell changed words from kept ones.
 */
#include "tests/kit/contracts/sound_queue_contracts.h"

#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "game/sound/stream/snd_queue.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/audio_contracts.h"

namespace {
uint32_t sq_entry(uint32_t k) { return kSndQueueEntries + 8 * k; }
// An entry is emptied by zeroing its header word alone; the overlap word beside it keeps its old
// value.
void sq_clear_entries() {
  for (uint32_t k = 0; k < kSndQueueEntryCount; ++k) guest_w32(sq_entry(k), 0);
  guest_w32(kSndQueueWrite, 0);
  guest_w32(kSndQueueRead, 0);
  guest_w32(kSndQueueLastVoice, guest_r32(kSndQueueVoice1));
}
bool sq_sound_on(GuestCpuState& c, uint32_t from) { return snd_call(c, kSndIsOn, from, 0) != 0; }
}  // namespace

// The set-up flag, volume and both voices stay, so requests can be added again without a new
// start.
void snd_queue_clear_answer(GuestCpuState&) {
  guest_w32(kSndQueuePlay, 0);
  sq_clear_entries();
}

void snd_queue_start_answer(GuestCpuState& c) {
  // The arguments are saved first because the call to snd_is_on uses the same registers.
  const uint32_t v1 = c.eax, v2 = c.edx, volume = c.ebx;
  // The comparison is unsigned, so a negative voice number is refused too.
  if (!sq_sound_on(c, kSndQueueStart) || v1 >= 16 || v2 >= 16) {
    c.eax = static_cast<uint32_t>(-1);
    return;
  }
  guest_w32(kSndQueuePlay, 0);
  for (uint32_t k = 0; k < kSndQueueEntryCount; ++k) guest_w32(sq_entry(k), 0);
  guest_w32(kSndQueueVoice1, v1);
  guest_w32(kSndQueueVoice2, v2);
  guest_w32(kSndQueueLastVoice, v1);
  guest_w32(kSndQueueWrite, 0);
  guest_w32(kSndQueueRead, 0);
  // Higher bits are dropped, not clamped: 0x1C5 becomes 0x45, that is 69.
  guest_w32(kSndQueueVolume, volume & 0x7F);
  guest_w32(kSndQueueSetUp, 1);
  c.eax = 0;
}

// The sound is asked about before the other conditions, so the call happens even for a null
// header. eax is preset to -1, which covers all refusals.
void snd_queue_add_answer(GuestCpuState& c) {
  const uint32_t h = c.eax, overlap = c.edx;
  const bool on = sq_sound_on(c, kSndQueueAdd);
  c.eax = static_cast<uint32_t>(-1);
  if (on && guest_r32(kSndQueueSetUp) != 0 && h != 0) {
    // The samples follow directly after the header.
    guest_w32(h + kSampleData, h + kSampleHeaderBytes);
    const uint32_t w = guest_r32(kSndQueueWrite) % kSndQueueEntryCount;
    guest_w32(sq_entry(w), h);
    // Multiplied before dividing, to keep the fraction of a second: 30 at 22050 Hz is 661500 / 100
    // = 6615 frames. The product is a 32-bit one.
    guest_w32(sq_entry(w) + 4, overlap * guest_r32(h + kSampleRate) / 100);
    // Stored already wrapped: after entry 19 comes 0, not 20.
    guest_w32(kSndQueueWrite, w + 1 == kSndQueueEntryCount ? 0 : w + 1);
    c.eax = 0;
  }
  // Cleared on refusal as well as on success.
  c.edx = 0;
}

namespace {
constexpr uint32_t kSqCtHeader = 0x2480000;

// The queue filled with distinct words, the sound on or off.
void sq_ct_queue(bool on, uint32_t set_up, uint32_t write) {
  // Each entry gets its own pair, such as 0x106 and 0x206 for entry 6, so a write to the wrong
  // slot shows.
  for (uint32_t k = 0; k < kSndQueueEntryCount; ++k) {
    guest_w32(sq_entry(k), 0x100 + k);
    guest_w32(sq_entry(k) + 4, 0x200 + k);
  }
  guest_w32(kSndQueueSetUp, set_up);
  guest_w32(kSndQueueWrite, write);
  guest_w32(kSndQueueRead, 3);
  guest_w32(kSndQueuePlay, 1);
  guest_w32(kSndQueueVolume, 55);
  guest_w32(kSndQueueVoice1, 4);
  guest_w32(kSndQueueVoice2, 5);
  // Differs from the first voice, 4, so that a reset of the last voice is visible.
  guest_w32(kSndQueueLastVoice, 5);
  guest_w32(kSndOnFlag, on ? 1 : 0);
  contract_fake(kSndIsOnContract, snd_is_on_answer);
}
#define SQ_CT_WORDS(k)                                                                                           \
  {{kSndQueuePlay}, {kSndQueueWrite}, {kSndQueueRead}, {kSndQueueLastVoice}, {kSndQueueVolume}, {kSndQueueSetUp}, \
   {sq_entry(k)}, {sq_entry(k) + 4}}

const ContractCase kQueueClearCases[] = {
    {"a queue playing", [](GuestCpuState&) { sq_ct_queue(true, 1, 7); }, snd_queue_clear_answer, SQ_CT_WORDS(0)},
};
// In the first case entry 6 ends as 0 and 0x206. The refused ones keep every listed word, and 16
// is the lowest voice refused.
const ContractCase kQueueStartCases[] = {
    {"voices 2 and 3 at a volume past 127",
     [](GuestCpuState& c) {
       sq_ct_queue(true, 0, 7);
       c.eax = 2;
       c.edx = 3;
       c.ebx = 0x1C5;
     },
     snd_queue_start_answer, SQ_CT_WORDS(6)},
    {"the sound off: -1",
     [](GuestCpuState& c) {
       sq_ct_queue(false, 0, 7);
       c.eax = 2;
       c.edx = 3;
       c.ebx = 90;
     },
     snd_queue_start_answer, SQ_CT_WORDS(6)},
    {"a voice past 15: -1",
     [](GuestCpuState& c) {
       sq_ct_queue(true, 0, 7);
       c.eax = 2;
       c.edx = 16;
       c.ebx = 90;
     },
     snd_queue_start_answer, SQ_CT_WORDS(6)},
};
void sq_ct_add(GuestCpuState& c, bool on, uint32_t set_up, uint32_t write, uint32_t header) {
  sq_ct_queue(on, set_up, write);
  guest_w32(kSqCtHeader + kSampleRate, 22050);
  guest_w32(kSqCtHeader + kSampleData, 0);
  c.eax = header;
  c.edx = 30;
}
// The first two cases also list the entry after the written one, 8 and, past the wrap, 0, which
// must stay untouched.
const ContractCase kQueueAddCases[] = {
    {"at the write index", [](GuestCpuState& c) { sq_ct_add(c, true, 1, 7, kSqCtHeader); }, snd_queue_add_answer,
     {{kSndQueueWrite}, {sq_entry(7)}, {sq_entry(7) + 4}, {kSqCtHeader + kSampleData}, {sq_entry(8)}}},
    {"at the last entry: the index wraps", [](GuestCpuState& c) { sq_ct_add(c, true, 1, 19, kSqCtHeader); },
     snd_queue_add_answer, {{kSndQueueWrite}, {sq_entry(19)}, {sq_entry(19) + 4}, {sq_entry(0)}}},
    {"not set up: -1", [](GuestCpuState& c) { sq_ct_add(c, true, 0, 7, kSqCtHeader); }, snd_queue_add_answer,
     {{kSndQueueWrite}, {sq_entry(7)}, {kSqCtHeader + kSampleData}}},
    {"the sound off: -1", [](GuestCpuState& c) { sq_ct_add(c, false, 1, 7, kSqCtHeader); }, snd_queue_add_answer,
     {{kSndQueueWrite}, {sq_entry(7)}}},
    {"no header: -1", [](GuestCpuState& c) { sq_ct_add(c, true, 1, 7, 0); }, snd_queue_add_answer,
     {{kSndQueueWrite}, {sq_entry(7)}}},
};
#undef SQ_CT_WORDS
// Expands to two initialisers, the case array and its length.
#define SQ_CT(name) name, sizeof name / sizeof name[0]
}  // namespace

const RoutineContract kSndQueueClearContract = {kSndQueueClear, "snd_queue_clear", kCtAll, 0, 0, SQ_CT(kQueueClearCases)};
const RoutineContract kSndQueueStartContract = {kSndQueueStart, "snd_queue_start", kCtAllButEax, kCtEax, 0,
                                                SQ_CT(kQueueStartCases)};
// edx is an answer here, being zeroed, so of the registers a call may change only ecx is promised
// kept.
const RoutineContract kSndQueueAddContract = {kSndQueueAdd, "snd_queue_add", kCtCalleeSaved | kCtEcx, kCtEax | kCtEdx, 0,
                                              SQ_CT(kQueueAddCases)};
#undef SQ_CT
