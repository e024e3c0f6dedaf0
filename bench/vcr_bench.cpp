// The highlight choice over a full 8-minute table (thirty passes over 480 seconds, the worst case
// a highlights replay start costs), and one VCR panel frame with an unchanged clock (the cost of
// the panel on most frames of a replay). The neighbours are native stand-ins that do nothing.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/race/replay/vcr.h"
#include "game/race/replay/vcr_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace vcr_bench {

GuestCpuState g_vcr_cpu{};

void vcr_bench_nop(GuestCpuState& c) { ret(c); }

void vcr_bench_setup() {
  static bool made = false;
  if (made) return;
  made = true;
  if (!guest_memory_make()) std::abort();
  g_vcr_cpu.esp = 0x10FFFF0;
}

// Puts this component's routines and stand-ins in the dispatch table (other benchmarks share it).
void vcr_bench_install() {
  for (uint32_t a : {kFeCursorEraseRace, kFeCursorDrawRace, 0x402300u, kGfxSetClip, kHudDrawTime, kRasterFillRect,
                     kShapeDraw, kShapeDrawPlaced, kFeMouseInRect}) {
    dispatch_table_set(a, vcr_bench_nop);
  }
  for (size_t i = 0; i < race_vcr_routine_count; ++i) {
    dispatch_table_set(race_vcr_routines[i].address, race_vcr_routines[i].routine);
  }
  guest_running = &g_vcr_cpu;
}

void BM_VcrSelectHighlightsFullTable(benchmark::State& state) {
  vcr_bench_setup();
  vcr_bench_install();
  const int32_t end = 28800 + 6000;  // a race longer than the ring
  guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(end));
  for (uint32_t i = 0; i < kHighlightEntries; ++i) {
    const uint32_t second = static_cast<uint32_t>(end / 60) - (kHighlightEntries - 1 - i);
    guest_w32(kReplayHighlights + 4 * i, (second << 8) | (129 + (i * 37) % 120));
  }
  for (auto _ : state) {
    call(g_vcr_cpu, kReplaySelectHighlights, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kReplayClipCount));
  }
}
BENCHMARK(BM_VcrSelectHighlightsFullTable);

void BM_VcrPanelFrameUnchangedClock(benchmark::State& state) {
  vcr_bench_setup();
  vcr_bench_install();
  guest_w32(kMouseSlotPoll, 0x402300);
  guest_w32(kRaceHighResolution, 1);
  guest_w32(kVcrRedrawRequest, 0);
  guest_w32(kVcrPressedButton, 0);
  guest_w32(kRaceClock, 1200);
  guest_w32(kVcrLastDrawnClock, 1200);
  for (auto _ : state) {
    call(g_vcr_cpu, kReplayPanelDraw, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kVcrLastDrawnClock));
  }
}
BENCHMARK(BM_VcrPanelFrameUnchangedClock);

}  // namespace vcr_bench
