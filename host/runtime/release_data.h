#pragma once
// What turns the European release's program file into the USA release's: the check values of
// both releases and the two patch tables.
#include <cstdint>

constexpr uint32_t kReleaseFileSize = 0x105000;   // both releases
constexpr uint32_t kReleaseCheckedBytes = 0xF7400;  // the prefix the check values cover
constexpr uint32_t kReleaseDeltaRecords = 5505;     // records of the full delta table
constexpr uint32_t kReleaseMaskRecords = 34;        // records of the full mask table

// A word to adjust: the little-endian 32-bit word at `offset` gets the sign-extended delta added.
struct ReleaseDelta {
  uint32_t offset;
  int8_t delta;
};

// A byte to flip: the byte at `offset` is exclusive-ored with `mask`.
struct ReleaseMask {
  uint32_t offset;
  uint8_t mask;
};

struct ReleaseConversionData {
  // False while the values below are not the real ones: then no file is taken as European and
  // every file loads as it stands.
  bool known;
  uint32_t european_crc;  // CRC-32 of the European file's checked prefix
  uint32_t usa_crc;       // CRC-32 of the USA file's checked prefix
  const ReleaseDelta* deltas;
  uint32_t delta_count;
  const ReleaseMask* masks;
  uint32_t mask_count;
};

// The program's own data.
const ReleaseConversionData& release_conversion_data();
