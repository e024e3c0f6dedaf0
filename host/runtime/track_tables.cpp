/*
 * Expands compact descriptions into the lookup tables in guest memory. Byte tables come from runs
 * of equal values, and the kind table from three values per row that are spread over its columns.
 * Both loops write straight to fixed guest addresses, so guest memory has to be set up before the
 * call.
 */
#include "host/runtime/track_tables.h"

#include "host/runtime/guest_memory.h"

namespace {
// In each list the runs follow one another without a gap up to the last entry of the table, so
// every byte gets written.
constexpr TrackByteRun kRunsA[] = {{0, 3, 3}, {4, 5, 0}, {6, 99, 1}, {100, 511, 3}};
constexpr TrackByteRun kRunsB[] = {{0, 7, 0}, {8, 13, 1}, {14, 21, 2}, {22, 255, 3}};
constexpr TrackByteRun kRunsC[] = {{0, 3, 3}, {4, 7, 0}, {8, 13, 1}, {14, 28, 2}, {29, 255, 3}};
constexpr TrackByteRun kRunsD[] = {{0, 3, 2}, {4, 28, 0}, {29, 54, 1}, {55, 511, 2}};

template <typename T, uint32_t N>
constexpr uint32_t count_of(const T (&)[N]) {
  return N;
}
}  // namespace

const TrackByteTable track_byte_tables[kTrackByteTableCount] = {
    {kTrackByteTableA, 512, kRunsA, count_of(kRunsA)},
    {kTrackByteTableB, 256, kRunsB, count_of(kRunsB)},
    {kTrackByteTableC, 256, kRunsC, count_of(kRunsC)},
    {kTrackByteTableD, 512, kRunsD, count_of(kRunsD)},
};

const TrackKindRow track_kind_rows[kTrackKindRows] = {
    {5, 6, 7},    {13, 14, 15}, {8, 9, 10},   {0, 1, 2},    {4, 11, 12},  {4, 11, 12},  {0, 1, 2},
    {16, 17, 18}, {0, 22, 2},   {19, 20, 21}, {0, 1, 2},    {4, 4, 2},    {23, 24, 25}, {26, 27, 28},
    {13, 14, 15}, {13, 14, 15}, {29, 29, 15}, {29, 29, 15}, {29, 29, 15}, {0, 1, 2},
};

void track_tables_write() {
  for (const TrackByteTable& table : track_byte_tables) {
    for (uint32_t r = 0; r < table.run_count; ++r) {
      const TrackByteRun& run = table.runs[r];
      // The bounds are inclusive, so {4, 5, 0} writes two bytes; the size test cuts off a run that
      // would reach into the next table.
      for (uint32_t i = run.first; i <= run.last && i < table.size; ++i) guest_w8(table.address + i, run.value);
    }
  }
  for (uint32_t row = 0; row < kTrackKindRows; ++row) {
    const TrackKindRow& k = track_kind_rows[row];
    // Rows are 4 * 64 = 256 bytes apart: row 1 starts at 0x5C0500, and its column 9, holding 14,
    // is at 0x5C0524.
    uint32_t base = kTrackKindTable + 4 * kTrackKindColumns * row;
    for (uint32_t col = 0; col < kTrackKindColumns; ++col) {
      guest_w32(base + 4 * col, col < 9 ? k.a : col == 9 ? k.b : k.c);
    }
  }
}
