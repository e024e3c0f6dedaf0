// libFuzzer targets for the audio library's readers of outside data, one per KVRPV_FUZZ_SOUND:
//   1 a sound bank file: registered (a damaged file must end in the logged stop), then every
//     effect played and mixed; a channel reading outside the file is a finding;
//   2 a CRDF song file: loaded, played and run for 300 service ticks with mixing;
//   3, 4 the mono and stereo decoders on the input's codes from its first 8 bytes as state words,
//     into a fenced output; a write outside it or a state outside its range is a finding.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/sys/sys_diag.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_seq.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Drives the library's guest routines on fuzzer bytes placed in emulated guest memory. The entry
// point calls setup, which works once per process, then reset_sound and the mixer's init, and
// hands the input to bank, song or decoder as chosen at build time. Guest memory outlives an
// input, so reset_sound has to rewrite the tables and flags before each run. Findings end in
// abort, while the library's fatal stop is thrown as Stop and caught at the entry point.
constexpr uint32_t kFile = 0x03000000;
constexpr uint32_t kRecord = 0x02F00000;
constexpr uint32_t kChannels = 0x02F10000;
constexpr uint32_t kOut = 0x02E00000;
constexpr uint32_t kFence = 4096;
constexpr uint8_t kFenceByte = 0xA5;
constexpr uint32_t kReturn = 0x401000;

struct Stop {};
// Throwing keeps control from returning to the code that reported the fatal error; the stack
// unwinds to the catch in the entry point. fatal_routine does the same for calls made through the
// dispatch table.
void fatal_hook(const char*) { throw Stop{}; }
void fatal_routine(GuestCpuState&) { throw Stop{}; }
// Knows a single block: the address kFile yields the record that place_file fills, and any other
// address yields 0.
void find_block(GuestCpuState& c) {
  c.eax = arg<0>(c) == kFile ? kRecord : 0;
  ret(c);
}
// Answers each request by zeroing the two words whose addresses the caller passed, so no stream
// data is supplied.
void stream_end(GuestCpuState& c) {
  guest_w32(arg<0>(c), 0);
  guest_w32(arg<1>(c), 0);
  ret(c);
}
void nothing(GuestCpuState& c) { ret(c); }

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  struct Table {
    const RoutineRow* rows;
    size_t count;
  };
  const Table tables[] = {{snd_mixer_routines, snd_mixer_routine_count}, {snd_bank_routines, snd_bank_routine_count},
                          {snd_output_routines, snd_output_routine_count}, {snd_queue_routines, snd_queue_routine_count},
                          {snd_seq_routines, snd_seq_routine_count},     {crt_text_routines, crt_text_routine_count},
                          {sys_fill_routines, sys_fill_routine_count}};
  for (const Table& t : tables) {
    for (size_t i = 0; i < t.count; ++i) dispatch_table_set(t.rows[i].address, t.rows[i].routine);
  }
  dispatch_table_set(kMemFindBlock, find_block);
  dispatch_table_set(kSndStreamNextBlock, stream_end);
  dispatch_table_set(kSndStreamFlush, nothing);
  dispatch_table_set(kDiagFatal, fatal_routine);
  host_fatal_set_hook(fatal_hook);
  made = true;
}

// The game data the library reads, and a fresh sound system with nothing playing.
void reset_sound() {
  for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w32(kMixChannelTable + 4 * n, kChannels + kChanRecordBytes * n);
  for (uint32_t k = 0; k < kMixCentsEntries; ++k) {
    // A pitch ratio with 65536 as 1.0: 0 cents give 65536 and 600 cents give 92682.
    guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
  }
  static const int32_t steps[89] = {
      7,    8,    9,    10,   11,   12,   13,   14,   16,   17,    19,    21,    23,    25,    28,    31,    34,    37,
      41,   45,   50,   55,   60,   66,   73,   80,   88,   97,   107,   118,   130,   143,   157,   173,   190,   209,
      230,  253,  279,  307,  337,  371,  408,  449,  494,  544,  598,   658,   724,   796,   876,   963,   1060,  1166,
      1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499, 2749, 3024, 3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,
      7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
  for (uint32_t s = 0; s < 89; ++s) {
    for (uint32_t n = 0; n < 16; ++n) {
      // An eighth of the step is always counted; bits 4, 2 and 1 add the whole, half and quarter
      // step, and bit 8 negates the sum. For step 16, code 5 gives 2 + 16 + 4 = 22 and code 13
      // gives -22. Each step's row takes 64 bytes, 16 codes of 4 bytes.
      int32_t d = steps[s] >> 3;
      if (n & 4) d += steps[s];
      if (n & 2) d += steps[s] >> 1;
      if (n & 1) d += steps[s] >> 2;
      guest_w32(kAdpcmDiffTable + 64 * s + 4 * n, static_cast<uint32_t>((n & 8) ? -d : d));
    }
  }
  const int32_t changes[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  // Changes are scaled by 64, the byte length of one row in the difference table, so a change of 2
  // is stored as 128.
  for (uint32_t i = 0; i < 8; ++i) guest_w32(kAdpcmIndexTable + 4 * i, static_cast<uint32_t>(changes[i] * 64));
  for (uint32_t v = 0; v < kSndVoiceCount; ++v) guest_w8(snd_voice_at(v) + kVoiceActive, 0);
  // This table resets to all ones, unlike the zeroed ones after it, so one common zero fill would
  // not do.
  for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
  for (uint32_t k = 0; k < kSndEffectCount; ++k) guest_w32(kSndEffectTable + 4 * k, 0);
  for (uint32_t s = 0; s < kSndBankSlotCount; ++s) guest_w32(kSndBankSlots + 4 * s, 0);
  for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w8(kChannels + kChanRecordBytes * n, 0);
  guest_w32(kSndOnFlag, 1);
  guest_w32(kSndOutputKind, 0);
  guest_w32(0x4C7B60, 0);  // the request queue not set up
  guest_w32(kSeqState, 0);
}

// Must run before a load call, because find_block hands out this record and its size field is the
// input's real length.
void place_file(const uint8_t* data, size_t size) {
  guest_write(kFile, data, static_cast<uint32_t>(size));
  std::memset(guest_ptr(kRecord), 0, 40);
  guest_w32(kRecord + kBlockData, kFile);
  std::memcpy(guest_ptr(kRecord + kBlockName), "FUZZ.BIN", 8);
  guest_w32(kRecord + kBlockSize, static_cast<uint32_t>(size));
}

// Mixes blocks into a fenced output; every plain playing channel must read inside the file.
void mix_and_check(GuestCpuState& c, size_t size, uint32_t blocks) {
  // One block is 1024 frames of 16-bit stereo, 4096 bytes, with a fence on each side. The fences
  // are filled once and checked after the last block, so a stray write in an earlier block still
  // shows.
  std::memset(guest_ptr(kOut - kFence), kFenceByte, 4096 + 2 * kFence);
  for (uint32_t b = 0; b < blocks; ++b) {
    for (uint32_t n = 0; n < kMixChannelCount; ++n) {
      const uint32_t ch = kChannels + kChanRecordBytes * n;
      if (guest_r8(ch + kChanPlaying) == 0 || guest_r8(ch + kChanCompression) == 2) continue;
      // Positions count in units of 1 << shift bytes: 0x01800000 with shift 1 is byte address
      // 0x03000000, the file's start. The 64-bit type keeps high bits that a 32-bit shift would
      // drop. A position exactly at the file's end is accepted.
      const uint64_t at = uint64_t{guest_r32(ch + kChanPos)} << guest_r32(ch + kChanShift);
      if (at < kFile || at > kFile + size) std::abort();
    }
    call_args(c, kMixVoices, kReturn, {kOut, 1024});
  }
  for (uint32_t i = 0; i < kFence; ++i) {
    if (guest_r8(kOut - kFence + i) != kFenceByte || guest_r8(kOut + 4096 + i) != kFenceByte) std::abort();
  }
}

void bank(GuestCpuState& c, const uint8_t* data, size_t size) {
  place_file(data, size);
  c.eax = kFile;
  call(c, kSndBankRegister, kReturn);
  // A negative result means the bank was refused, which is a normal ending.
  if (static_cast<int32_t>(c.eax) < 0) return;
  for (uint32_t id = 0; id < kSndEffectCount; ++id) {
    c.eax = id;
    call(c, kSndPlayEffectFull, kReturn);
    // Mixing after ids 15, 31, 47 and so on lets each group of sixteen sound before later ones are
    // started.
    if ((id & 15) == 15) mix_and_check(c, size, 2);
  }
  mix_and_check(c, size, 8);
}

void song(GuestCpuState& c, const uint8_t* data, size_t size) {
  place_file(data, size);
  c.eax = kFile;
  call(c, kSndSeqLoad, kReturn);
  if (static_cast<int32_t>(c.eax) < 0) return;
  c.eax = 127;
  call(c, kSndSeqPlay, kReturn);
  for (uint32_t t = 0; t < 300; ++t) {
    call(c, kSndTickService, kReturn);
    // Mixes on ticks 0, 10, up to 290, thirty blocks in all.
    if (t % 10 == 0) mix_and_check(c, size, 1);
  }
}

void decoder(GuestCpuState& c, const uint8_t* data, size_t size, bool stereo) {
  // Eight bytes of state and at least one byte of codes are needed; with no codes the mono count
  // below would wrap around.
  if (size < 9) return;
  // The state words lie 8192 bytes below the output, under the lower fence, so filling the fence
  // leaves them intact.
  const uint32_t words = kOut - 2 * kFence;
  std::memcpy(guest_ptr(words), data, 8);
  const size_t codes = size - 8;
  guest_write(kFile, data + 8, static_cast<uint32_t>(codes));
  // A mono byte holds two codes, and decoding may start at the second, so one is held back: 5
  // bytes give a count of 9. Stereo uses one byte per frame. Both limits come to 32768 output
  // bytes.
  const uint32_t count = static_cast<uint32_t>(stereo ? std::min<size_t>(codes, 8192) : std::min<size_t>(2 * codes - 1, 16384));
  const uint32_t bytes = count * (stereo ? 4 : 2);
  std::memset(guest_ptr(kOut - kFence), kFenceByte, bytes + 2 * kFence);
  call_args(c, stereo ? kMixDecodeAdpcmStereo : kMixDecodeAdpcmMono, kReturn,
            {stereo ? 0u : data[0] & 1u, kFile, kOut, count, words, words + 4});
  for (uint32_t i = 0; i < kFence; ++i) {
    if (guest_r8(kOut - kFence + i) != kFenceByte || guest_r8(kOut + bytes + i) != kFenceByte) std::abort();
  }
  const uint32_t index = guest_r32(words + 4);
  if (stereo) {
    // Stereo packs two indexes into one word, so each half is checked by itself. The starting
    // values come straight from the input and may be out of range.
    if ((index & 0xFFFF) > kAdpcmIndexMax || (index >> 16) > kAdpcmIndexMax) std::abort();
  } else if (index > kAdpcmIndexMax) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size > (1u << 20)) return 0;
  reset_sound();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  try {
    // Runs inside the try so that a fatal stop during init is caught too. The 16-bit stereo output
    // chosen here is what makes a frame four bytes in mix_and_check.
    call_args(c, kMixInit, kReturn, {kMixOut16 | kMixOutStereo, kSndOutputRate, kSndVoiceFinished});
    switch (KVRPV_FUZZ_SOUND) {
      case 1: bank(c, data, size); break;
      case 2: song(c, data, size); break;
      case 3: decoder(c, data, size, false); break;
      default: decoder(c, data, size, true); break;
    }
  } catch (const Stop&) {
    // a damaged file refused with the logged stop: the ending it should have
  }
  return 0;
}
