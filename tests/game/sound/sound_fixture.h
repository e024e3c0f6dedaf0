#pragma once
// Fixture for the audio library: every routine of its tables at its address, the C run-time's
// rand and the memory fill at theirs, the game data the library reads (channel records, cents
// table, decoder tables) written into guest memory, fakes for the stream and display neighbours,
// and a stand-in for the memory manager's block look-up that knows the files a test placed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/lib/crt/crt_text.h"
#include "game/sound/banks/snd_bank.h"
#include "game/sound/mixer/mixer.h"
#include "game/sound/music/snd_seq.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_neighbours.h"
#include "game/sound/stream/snd_queue.h"
#include "tests/kit/contracts/audio_contracts.h"
#include "tests/kit/data/sound_bank_writer.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/contracts/sys_mem_contracts.h"

// The standard IMA ADPCM step sizes; the tests give the game's decoder tables these values.
inline constexpr int32_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
inline constexpr int32_t kImaIndexChanges[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

class SoundTest : public GuestTest {
 protected:
  static constexpr uint32_t kReturn = 0x401FF0;
  static constexpr uint32_t kChannelRecords = 0x5D0000;  // 16 records of 108 bytes
  static constexpr uint32_t kFiles = 0x3600000;          // where the test places files
  static constexpr uint32_t kScratch = 0x3400000;        // output blocks and records

  void SetUp() override {
    GuestTest::SetUp();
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
    crt_random_reset();
    for (uint32_t n = 0; n < kMixChannelCount; ++n) {
      guest_w32(kMixChannelTable + 4 * n, kChannelRecords + kChanRecordBytes * n);
    }
    for (uint32_t k = 0; k < kMixCentsEntries; ++k) {
      guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
    }
    for (uint32_t s = 0; s < 89; ++s) {
      const int32_t step = kImaSteps[s];
      for (uint32_t n = 0; n < 16; ++n) {
        int32_t d = step >> 3;
        if (n & 4) d += step;
        if (n & 2) d += step >> 1;
        if (n & 1) d += step >> 2;
        guest_w32(kAdpcmDiffTable + 64 * s + 4 * n, static_cast<uint32_t>((n & 8) ? -d : d));
      }
    }
    for (uint32_t i = 0; i < 8; ++i) guest_w32(kAdpcmIndexTable + 4 * i, static_cast<uint32_t>(kImaIndexChanges[i] * 64));
    guest_w32(kSndOnFlag, 1);
    guest_w32(kMix16BitMode, 0);
    for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
    stream_flush = &contract_fake(kSndStreamFlushContract, snd_stream_flush_answer);
    stream_next = &contract_fake(kSndStreamNextBlockContract, snd_stream_next_block_empty_answer);
    find_block = &contract_fake(kMemFindBlockContract, [this](GuestCpuState& c) {
      for (const PlacedFile& f : files_) {
        if (f.address == arg<0>(c)) {
          mem_find_block_answer(c, f.record);
          return;
        }
      }
      ADD_FAILURE() << "mem_find_block of " << std::hex << arg<0>(c) << ", which is no block";
      mem_find_block_none_answer(c);
    });
    next_file_ = kFiles;
  }

  // ---- calls ----

  // Calls a register-argument routine; checks the stack came back; answers eax.
  uint32_t reg(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    cpu.eax = eax;
    cpu.edx = edx;
    cpu.ebx = ebx;
    cpu.ecx = ecx;
    const uint32_t esp = cpu.esp;
    call(cpu, address, kReturn);
    EXPECT_EQ(cpu.esp, esp) << std::hex << address;
    return cpu.eax;
  }
  int32_t sreg(uint32_t address, uint32_t eax = 0, uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
    return static_cast<int32_t>(reg(address, eax, edx, ebx, ecx));
  }
  int32_t sstack(uint32_t address, std::initializer_list<uint32_t> args) {
    return static_cast<int32_t>(call_routine(address, args));
  }

  // mix_init as the sound start-up calls it.
  void mixer_init(uint32_t flags, uint32_t rate = 22050) { call_routine(kMixInit, {flags, rate, kSndVoiceFinished}); }

  // Mixes one block into scratch memory (filled with `fill` first); answers its bytes.
  std::vector<uint8_t> mix_block(uint32_t frames, uint32_t frame_bytes, uint8_t fill = 0xAA) {
    const uint32_t bytes = frames * frame_bytes;
    std::memset(guest_ptr(kScratch), fill, bytes + 64);
    call_routine(kMixVoices, {kScratch, frames});
    return std::vector<uint8_t>(guest_ptr(kScratch), guest_ptr(kScratch) + bytes);
  }
  std::vector<int16_t> mix_block16(uint32_t frames) {
    const std::vector<uint8_t> b = mix_block(frames, 4);
    std::vector<int16_t> s(2 * size_t{frames});
    std::memcpy(s.data(), b.data(), b.size());
    return s;
  }
  static int32_t acc_word(uint32_t i) { return guest_rs32(kMixAccumulator + 4 * i); }

  // ---- files ----

  struct PlacedFile {
    uint32_t address;
    uint32_t record;
  };
  // Places a file's bytes in guest memory as the loader's block named `name`; answers its address.
  uint32_t place_file(const std::vector<uint8_t>& bytes, const std::string& name) {
    const uint32_t address = next_file_;
    next_file_ += (static_cast<uint32_t>(bytes.size()) + 0x1000) & ~0xFFFu;
    guest_write(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
    const uint32_t record = kScratch + 0x100000 + 64 * static_cast<uint32_t>(files_.size());
    std::memset(guest_ptr(record), 0, 40);
    guest_w32(record + kBlockData, address);
    for (size_t i = 0; i < name.size() && i < kBlockNameBytes; ++i) guest_w8(record + kBlockName + static_cast<uint32_t>(i), name[i]);
    guest_w32(record + kBlockSize, static_cast<uint32_t>(bytes.size()));
    files_.push_back({address, record});
    return address;
  }

  // The loader's block record of the file placed at `address` (0 for none).
  uint32_t placed_record(uint32_t address) const {
    for (const PlacedFile& f : files_) {
      if (f.address == address) return f.record;
    }
    return 0;
  }

  // A sample header with its data right behind it at `address` (the data offset an address).
  static uint32_t put_sample(uint32_t address, const SampleSpec& spec) {
    const std::vector<uint8_t> h = sample_header_bytes(spec, address + 32);
    guest_write(address, h.data(), 32);
    if (!spec.data.empty()) guest_write(address + 32, spec.data.data(), static_cast<uint32_t>(spec.data.size()));
    return address;
  }
  // A relocated bank entry at `address` with its header and data behind it.
  static uint32_t put_entry(uint32_t address, const BankEffectSpec& e) {
    std::vector<uint8_t> one = sound_bank_bytes({e});
    const BankLayout l = sound_bank_layout({e}, 0);
    std::vector<uint8_t> entry(one.begin() + l.entry, one.end());
    guest_write(address, entry.data(), static_cast<uint32_t>(entry.size()));
    guest_w32(address + kEntryHeader, address + (l.header - l.entry));
    guest_w32(address + (l.header - l.entry) + kSampleData, address + (l.data - l.entry));
    return address;
  }
  // snd_start_voice on an entry with volume, pan and pitch; answers the id or error.
  int32_t start_voice(uint32_t entry, uint32_t effect, uint32_t volume, uint32_t pan, uint32_t pitch) {
    cpu.eax = entry;
    cpu.edx = effect;
    cpu.ecx = volume;
    cpu.ebx = pan;
    const uint32_t esp = cpu.esp;
    push(cpu, pitch);
    call(cpu, kSndStartVoice, kReturn);
    EXPECT_EQ(cpu.esp, esp) << "snd_start_voice removes its pitch";
    return static_cast<int32_t>(cpu.eax);
  }

  // ---- state ----

  static uint32_t voice_field(uint32_t v, uint32_t field) { return guest_r32(snd_voice_at(v) + field); }
  static uint8_t voice_byte(uint32_t v, uint32_t field) { return guest_r8(snd_voice_at(v) + field); }
  static uint32_t channel(uint32_t n) { return kChannelRecords + kChanRecordBytes * n; }
  static uint32_t chan(uint32_t n, uint32_t field) { return guest_r32(channel(n) + field); }
  static int32_t id_voice(uint32_t id) { return guest_rs32(kSndIdTable + 4 * id); }

  // The C run-time's generator as the game's rand gives it, from the seed of a fresh thread.
  struct RandOracle {
    uint32_t seed = 1;
    uint32_t next() {
      seed = seed * 1103515245u + 12345u;
      return (seed >> 16) & 0x7FFF;
    }
    int32_t spread(int32_t n) {
      const int64_t m = std::clamp<int64_t>(n, 0, 65536);
      return static_cast<int32_t>(m * (static_cast<int64_t>(next() % 32768) - 16384) / 16384);
    }
  };

  FakeRoutine* stream_flush = nullptr;
  FakeRoutine* stream_next = nullptr;
  FakeRoutine* find_block = nullptr;

 private:
  std::vector<PlacedFile> files_;
  uint32_t next_file_ = kFiles;
};
