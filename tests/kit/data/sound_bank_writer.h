#pragma once
// Writers of the audio library's files: the 32-byte "QXCS" sample header, sound bank files (128
// offsets of effect entries, then entries, headers and sample data) and CRDF songs (a 908-byte
// head with up to 4 tracks and 16 sections, then the tracks' sample data).
#include <cstddef>
#include <cstdint>
#include <vector>

struct SampleSpec {
  uint32_t rate = 22050;
  uint8_t size = 1;         // 2 = 16-bit
  uint8_t channels = 1;     // 2 = stereo
  uint8_t compression = 0;  // 2 = compressed
  int8_t stream_voice = -1;
  uint32_t frames = 0;      // 0: taken from the data's length
  uint32_t loop_start = 0;
  uint32_t loop_length = 0;
  uint8_t volume = 0;       // +29
  std::vector<uint8_t> data;
};

// The header's 32 bytes, with `data_offset` at +24.
std::vector<uint8_t> sample_header_bytes(const SampleSpec& s, uint32_t data_offset);
// Frames of the data by its format (what `frames` 0 stands for).
uint32_t sample_frames(const SampleSpec& s);

struct BankEffectSpec {
  uint32_t id = 0;  // 0..127
  uint32_t mask = 0xFFFF;
  int32_t duration = 0;
  int32_t pitch_spread = 0;
  int32_t base_cents = 0;
  uint8_t priority = 50;
  uint8_t range = 0;
  uint8_t pan = 64;
  uint8_t volume = 127;
  uint8_t volume_spread = 0;
  uint8_t entry_byte = 0;
  uint8_t pan_spread = 0;
  SampleSpec sample;
};

// A bank file: the offset table, then each effect's entry (30 bytes, padded to 32), its header
// and its data, in the order given.
std::vector<uint8_t> sound_bank_bytes(const std::vector<BankEffectSpec>& effects);

// Where the writer put effect `index`'s entry, header and data (offsets in the file).
struct BankLayout {
  uint32_t entry;
  uint32_t header;
  uint32_t data;
};
BankLayout sound_bank_layout(const std::vector<BankEffectSpec>& effects, size_t index);

struct CrdfTrackSpec {
  uint32_t mask = 0xFFFF;
  uint8_t pan = 64;
  uint8_t range = 2;
  int32_t threshold = 0;  // the level threshold (stored times 8)
  int32_t low = 0;
  int32_t high = 127;
  SampleSpec sample;
};

struct CrdfSectionSpec {
  int32_t enabled = 1;
  int32_t length = 0;  // whole position units
  int32_t end = 0;
  int32_t times = 0;   // time pair 0..7
  int32_t cue = 0;     // effect id, 0 none
};

struct CrdfSongSpec {
  int32_t position_weight = 0;
  int32_t intensity_weight = 0;
  int32_t intensity = 0;
  int32_t track_count = -1;    // -1: the number of tracks given
  int32_t section_count = -1;  // -1: the number of sections given
  int32_t random_range = 0;
  int32_t wander_up = 0x10000;
  int32_t wander_down = 0x10000;
  int32_t first_section = 0;
  int32_t times[8][2] = {};  // approach, settle (16.16 seconds)
  std::vector<CrdfTrackSpec> tracks;      // at most 4 are written
  std::vector<CrdfSectionSpec> sections;  // at most 16 are written
};

// A CRDF song; the tracks' sample data follows the 908-byte head.
std::vector<uint8_t> crdf_song_bytes(const CrdfSongSpec& song);
