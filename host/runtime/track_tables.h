#pragma once
// The lookup tables that the game's track routines read above the program image. The host writes
// them at load time; they are built from runs of equal values.
#include <cstdint>

constexpr uint32_t kTrackByteTableA = 0x5C0000;  // 512 bytes
constexpr uint32_t kTrackByteTableB = 0x5C0200;  // 256 bytes
constexpr uint32_t kTrackByteTableC = 0x5C0300;  // 256 bytes
constexpr uint32_t kTrackByteTableD = 0x5C1C00;  // 512 bytes
constexpr uint32_t kTrackKindTable = 0x5C0400;   // 20 rows of 64 words: chunk-kind record indexes
constexpr uint32_t kTrackKindRows = 20;
constexpr uint32_t kTrackKindColumns = 64;

// A run of equal byte values, entry indexes inclusive.
struct TrackByteRun {
  uint16_t first;
  uint16_t last;
  uint8_t value;
};

struct TrackByteTable {
  uint32_t address;
  uint32_t size;
  const TrackByteRun* runs;
  uint32_t run_count;
};

// One row of the chunk-kind table: columns 0-8 hold a, column 9 holds b, columns 10-63 hold c.
struct TrackKindRow {
  uint32_t a;
  uint32_t b;
  uint32_t c;
};

constexpr uint32_t kTrackByteTableCount = 4;
extern const TrackByteTable track_byte_tables[kTrackByteTableCount];
extern const TrackKindRow track_kind_rows[kTrackKindRows];

// Writes all five tables into guest memory.
void track_tables_write();
