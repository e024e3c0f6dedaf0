#pragma once
// Run lists drawn from the widescreen race bitmap. The game's run lists address their source as
// 640 columns wide; for the wide bitmap the draw hook hands the game's run-list routine a copy
// re-cut for the 848-wide layout (the game's 640 columns start at column 104), keeps up to 48 such
// copies in the guest heap, and copies the bitmap's spare columns itself, since no run covers them.
#include <cstdint>
#include <vector>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kWideRunListCacheSize = 48;
constexpr uint32_t kWideRunListHeader = 20;
// A re-cut list larger than this is not made (the game's list is drawn as built).
constexpr uint32_t kWideRunListMaxBytes = 0x100000;

struct WideRunListCache {
  uint32_t owner;                            // the wide bitmap the copies were made for
  uint32_t count;
  uint32_t game[kWideRunListCacheSize];      // the game's list
  uint32_t recut[kWideRunListCacheSize];     // its copy; 0: the list could not be re-cut
};
WideRunListCache& wide_run_list_cache();
// The empty cache of a program start (tests; the copies are not given back: a fresh guest memory
// holds none).
void wide_run_list_cache_reset();

// One piece of a re-cut run.
struct WideRunPiece {
  uint32_t offset;  // in the 848-wide layout
  uint16_t x;
  uint16_t length;
};
// The pieces of one run {u, x, n} of row `row` with the list's step (16.16).
std::vector<WideRunPiece> wide_cut_run(uint32_t row, uint32_t u, uint16_t x, uint16_t n, uint32_t step);

// The size of the re-cut copy of the list at `list`, or 0 when the list cannot be re-cut: its rows
// leave the list's own size (+4) or its memory block, or the copy would exceed
// kWideRunListMaxBytes or 65535 pieces in a row.
uint32_t wide_run_list_measure(uint32_t list);
// Writes the re-cut copy of `list` (measured as `bytes`) at `to`.
void wide_run_list_write(uint32_t list, uint32_t to, uint32_t bytes);

// The draw hook's steps around the game's routine.
struct WideRunListCall {
  bool applied;      // the list argument was looked at for the wide bitmap
  uint32_t list;     // the game's list
  uint32_t arg_at;   // the list argument's stack word
};
WideRunListCall wide_run_list_begin(GuestCpuState& c);
void wide_run_list_spare_columns(const WideRunListCall& w);
void wide_run_list_end(const WideRunListCall& w);
