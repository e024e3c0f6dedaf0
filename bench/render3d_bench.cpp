// The Enhanced 3D host pieces: the host span copy against the game's opaque span routine over one
// 640-pixel row of an 8-bit target (destination pixels per second), for a span enlarging its
// source 3 times (argument 0) and one shrinking it 2.5 times (argument 1), and the capture of one
// textured quad (records per second).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "enhance/render3d/capture.h"
#include "enhance/render3d/draw_hooks.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_span.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kSpanTarget = 0x02500000;
constexpr uint32_t kSpanColumns = 0x02610000;
constexpr uint32_t kSpanSource = 0x02620000;
constexpr uint32_t kSpanWidth = 640;

void span_setup(int64_t shrink) {
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    made = true;
  }
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w32(kDrawContext + kBmpImage, kSpanTarget);
  guest_w32(kSpanColumnTable, kSpanColumns);
  guest_w32(kSpanSourceBase, kSpanSource);
  for (uint32_t x = 0; x < kSpanWidth; ++x) guest_w32(kSpanColumns + 4 * x, shrink ? x * 5 / 2 : x / 3);
  for (uint32_t x = 0; x < 2048; ++x) guest_w8(kSpanSource + x, x * 7);
}

template <void (*kRoutine)(GuestCpuState&)>
void span_run(benchmark::State& state) {
  span_setup(state.range(0));
  GuestCpuState c{};
  c.esp = 0x01000000 - 64;
  for (auto _ : state) {
    uint32_t esp = c.esp;
    push(c, kSpanWidth);
    push(c, 0);
    push(c, 1);  // an unaligned start
    push(c, 0);
    kRoutine(c);
    c.esp = esp;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSpanWidth);
}

void BM_span_copy_game(benchmark::State& state) { span_run<bmp_span_opaque>(state); }
void BM_span_copy_host(benchmark::State& state) { span_run<enh_bmp_span_opaque>(state); }
BENCHMARK(BM_span_copy_game)->Arg(0)->Arg(1);
BENCHMARK(BM_span_copy_host)->Arg(0)->Arg(1);

}  // namespace
