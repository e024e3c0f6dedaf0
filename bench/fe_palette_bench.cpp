// Costs of the race palette's colour searches: one nearest-colour search, a full match table
// (255 colours over 247 entries) and the colour filter over a whole palette.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/frontend/fe_palette.h"
#include "game/lib/gfx/gfx_palette.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// Two palettes of 768 bytes (256 colours of three bytes) lie 0x1000 apart in guest memory. The
// fake reader serves colours from the first, while the match table and filter benchmarks pass the
// second as their source. Each benchmark calls set_up before its loop and then calls its routine
// through the dispatch table with arguments in registers.
constexpr uint32_t kDisplay = 0x3100000;  // the display palette the fake hands out
constexpr uint32_t kSource = 0x3101000;

// Colours are three bytes each, so first = 10 and count = 2 copies bytes 30 to 35; a count of 0
// copies nothing.
void fe_palette_bench_get_entries(GuestCpuState& c) {
  const uint32_t first = arg<0>(c), count = arg<1>(c), out = arg<2>(c);
  for (uint32_t i = 0; i < 3 * count; ++i) guest_w8(out + i, guest_r8(kDisplay + 3 * first + i));
  ret(c);
}

// Refills both palettes on every call, so each benchmark starts from the same colours whatever an
// earlier one left in kSource.
void set_up() {
  static bool made = false;
  if (!made) {
    made = guest_memory_make();
    if (!made) std::abort();
  }
  dispatch_table_set(kPalGetEntries6bit, fe_palette_bench_get_entries);
  dispatch_table_set(kFePaletteNearest, fe_palette_nearest);
  dispatch_table_set(kFeMatchTableBuild, fe_match_table_build);
  dispatch_table_set(kFeColourFilterApply, fe_colour_filter_apply);
  // A fixed seed gives the same palettes on every run. One generator step feeds both, from bits 16
  // to 21 and bits 8 to 13, and the mask keeps components within 0 to 63.
  uint32_t x = 12345;
  for (uint32_t i = 0; i < 768; ++i) {
    x = x * 1103515245 + 12345;
    guest_w8(kDisplay + i, static_cast<uint8_t>((x >> 16) & 63));
    guest_w8(kSource + i, static_cast<uint8_t>((x >> 8) & 63));
  }
}

void BM_FePaletteNearest(benchmark::State& state) {
  set_up();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  uint32_t k = 0;
  for (auto _ : state) {
    // The low 18 bits of k split into three 6-bit components: k = 4161 asks for (1, 1, 1). All
    // 262,144 colours come up before one repeats.
    c.eax = k & 63;
    c.edx = (k >> 6) & 63;
    c.ebx = (k >> 12) & 63;
    ++k;
    call(c, kFePaletteNearest, 0x401005);
    benchmark::DoNotOptimize(c.eax);
  }
}
BENCHMARK(BM_FePaletteNearest);

void BM_FeMatchTableFull(benchmark::State& state) {
  set_up();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  for (auto _ : state) {
    c.eax = 0;
    c.edx = 249;
    c.ebx = kSource;
    call(c, kFeMatchTableBuild, 0x401005);
    benchmark::DoNotOptimize(guest_r8(kFeMatchTable + 100));
  }
}
BENCHMARK(BM_FeMatchTableFull);

void BM_FeColourFilterPalette(benchmark::State& state) {
  set_up();
  guest_w32(kFeFilterRed, 300);
  guest_w32(kFeFilterGreen, 250);
  guest_w32(kFeFilterBlue, 200);
  guest_w32(kFeFilterPull, 0x4000);
  guest_w32(kFeFilterLevel, 0xE000);
  guest_w32(kFeFilterSet, 1);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  for (auto _ : state) {
    // Covers all 256 colours, the whole of kSource. The buffer is not refilled between passes, so
    // anything a pass writes there is input to the next.
    c.eax = 0;
    c.edx = 256;
    c.ebx = kSource;
    call(c, kFeColourFilterApply, 0x401005);
    benchmark::DoNotOptimize(guest_r8(kSource + 30));
  }
}
BENCHMARK(BM_FeColourFilterPalette);

}  // namespace
