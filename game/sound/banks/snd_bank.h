#pragma once
// Sound banks: registration of a loaded bank image (its effect ids entered, its offsets turned
// into addresses), playing an effect by id on a voice chosen by priority, with the entry's random
// spreads of pitch, volume and pan; and the checks that keep a damaged bank file out.
#include <cstdint>
#include <string>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSndBankRegister = 0x48ED30;     // eax image; slot or -6, -17
constexpr uint32_t kSndBankUnregister = 0x48EDFC;   // eax slot or -1
constexpr uint32_t kSndPlayEffectFull = 0x48EE84;   // eax effect id
constexpr uint32_t kSndPlayEffect = 0x48EEA0;       // eax id, edx pan, ebx volume, ecx pitch
constexpr uint32_t kSndStartVoice = 0x48EED8;       // eax entry, edx id, ecx volume, ebx pan; stack pitch
constexpr uint32_t kSndRandomSpread = 0x497B64;     // eax spread

constexpr uint32_t kSndEffectTable = 0x52EED4;  // 128 BankEntry addresses
constexpr uint32_t kSndEffectCount = 128;
constexpr uint32_t kSndBankSlots = 0x4C79A0;    // 5 image addresses
constexpr uint32_t kSndBankSlotCount = 5;

// SoundBank: 128 dword offsets of entries, then entries, headers and data.
constexpr uint32_t kBankHeadBytes = 512;

// BankEntry fields.
constexpr uint32_t kEntryMask = 0;
constexpr uint32_t kEntryHeader = 4;
constexpr uint32_t kEntryDuration = 8;
constexpr uint32_t kEntryPitchSpread = 12;
constexpr uint32_t kEntryBaseCents = 16;
constexpr uint32_t kEntryPriority = 20;
constexpr uint32_t kEntryRange = 23;
constexpr uint32_t kEntryPan = 24;
constexpr uint32_t kEntryVolume = 25;
constexpr uint32_t kEntryVolumeSpread = 26;
constexpr uint32_t kEntryVoiceByte = 28;
constexpr uint32_t kEntryPanSpread = 29;
constexpr uint32_t kEntryBytes = 30;

// SampleHeader fields.
constexpr uint32_t kSampleMagic = 0x53435851;  // "QXCS"
constexpr uint32_t kSampleRate = 4;
constexpr uint32_t kSampleSize = 8;
constexpr uint32_t kSampleChannels = 9;
constexpr uint32_t kSampleCompression = 10;
constexpr uint32_t kSampleStreamVoice = 11;
constexpr uint32_t kSampleFrames = 12;
constexpr uint32_t kSampleLoopStart = 16;
constexpr uint32_t kSampleLoopLength = 20;
constexpr uint32_t kSampleData = 24;
constexpr uint32_t kSampleVoice = 28;
constexpr uint32_t kSampleVolume = 29;
constexpr uint32_t kSampleHeaderBytes = 32;

void snd_bank_register(GuestCpuState& c);
void snd_bank_unregister(GuestCpuState& c);
void snd_play_effect(GuestCpuState& c);
void snd_play_effect_full(GuestCpuState& c);
void snd_start_voice(GuestCpuState& c);
void snd_random_spread(GuestCpuState& c);

// Bytes of sample data a header's frames take.
uint64_t snd_sample_bytes(uint32_t header);

// Checks the sample header at `header` whose data lies at image offset `data_offset` against an
// image of `size` bytes; answers why it is damaged, or an empty string.
std::string snd_sample_check(uint32_t header, uint64_t data_offset, uint32_t size);

// Checks a bank image at `base` of `size` bytes before registration: every entry, header and
// sample inside the image, no header shared, bank samples not marked as streamed. Answers why it
// is damaged, or an empty string.
std::string snd_bank_check(uint32_t base, uint32_t size);

// The extent and name of the memory-manager block whose data starts at `data`, as the loader left
// it: false when the memory manager knows no such block.
struct SndFileBlock {
  uint32_t size;
  std::string name;
};
bool snd_file_block(GuestCpuState& c, uint32_t data, uint32_t return_address, SndFileBlock* out);
