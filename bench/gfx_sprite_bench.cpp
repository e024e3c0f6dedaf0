// Scaled sprites and spans: a 64x64 8-bit image (a third of its pixels transparent) stretched over
// a whole 640x480 8-bit screen, keyed and translucent, and the keyed span alone over one 640-pixel
// row, in destination pixels per second. The two rasterizer helpers the sprite calls (row bytes,
// column offsets) stand here as plain routines of their rules until their component lands.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/gfx/gfx_sprite.h"
#include "game/lib/gfx/gfx_sprite_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// The areas must not overlap: the target takes 307,200 bytes, and the blend area takes 1024 bytes
// of row addresses plus 65,536 of results. setup links them through the draw context; the sprite
// benchmarks then share full_screen, while the span benchmark prepares its own column table and
// source.
constexpr uint32_t kImage = 0x02400000;
constexpr uint32_t kTarget = 0x02500000;
constexpr uint32_t kRows = 0x02600000;
constexpr uint32_t kColumns = 0x02610000;
constexpr uint32_t kBlend = 0x02620000;
constexpr uint32_t kSide = 64, kWidth = 640, kHeight = 480;

// At one byte a pixel the signed 16-bit width at offset 4 is also the row's byte count, 64 here,
// with no padding added.
void row_bytes(GuestCpuState& c) {
  c.eax = static_cast<uint32_t>(guest_rs16(arg<0>(c) + 4));  // 8-bit images here
  ret(c);
}

// Steps a 16.16 position and stores its whole part. With u0 = 0 and du = 6553 (64 texels over 640
// pixels), entry 10 is 65530 >> 16 = 0 and entry 11 is 72083 >> 16 = 1. The count is rounded up to
// even, so n = 5 writes 6 entries and the table needs room for the extra one; n = 0 writes none.
void texel_offsets(GuestCpuState& c) {
  const uint32_t table = arg<0>(c), u0 = arg<1>(c), du = arg<3>(c);
  const int32_t n = arg<6, int32_t>(c);
  for (int32_t k = 0; k < 2 * ((n + 1) / 2); ++k) {
    guest_w32(table + 4 * static_cast<uint32_t>(k),
              static_cast<uint32_t>(static_cast<int32_t>(u0 + static_cast<uint32_t>(k) * du) >> 16));
  }
  ret(c);
}

// Only the guest memory is made once. The routines, image, tables and draw context are written
// again on each call, so every benchmark starts from the same inputs.
void setup() {
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    made = true;
  }
  install_routines(gfx_sprite_routines, gfx_sprite_routine_count);
  dispatch_table_set(kRasterRowBytes, row_bytes);
  dispatch_table_set(kRasterBuildTexelOffsets, texel_offsets);
  guest_w32(kImage, 0x7B);
  guest_w16(kImage + 4, kSide);
  guest_w16(kImage + 6, kSide);
  for (uint32_t i = 0; i < kSide * kSide; ++i) guest_w8(kImage + 16 + i, i % 3 == 1 ? 255 : static_cast<uint8_t>(i));
  for (uint32_t y = 0; y < kHeight; ++y) guest_w32(kRows + 4 * y, y * kWidth);
  for (uint32_t x = 0; x < kWidth; ++x) guest_w32(kColumns + 4 * x, x);
  // The table opens with 256 row addresses, one per s, and the rows follow at 1024 + 256 * s. Each
  // result is the average of the two indices rounded down: s = 100 and d = 51 give 75, and 255
  // with 255 gives 255, so it fits a byte.
  for (uint32_t s = 0; s < 256; ++s) {
    guest_w32(kBlend + 4 * s, kBlend + 1024 + 256 * s);
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kBlend + 1024 + 256 * s + d, static_cast<uint8_t>((s + d) / 2));
  }
  guest_w32(kSpanBlendTable, kBlend);
  // Zeroes the whole header first, so fields not set below read as 0; moved after the writes, it
  // would wipe them.
  for (uint32_t i = 0; i < kBmpHeaderBytes; i += 4) guest_w32(kDrawContext + i, 0);
  guest_w32(kDrawContext + kBmpWidth, kWidth);
  guest_w32(kDrawContext + kBmpHeight, kHeight);
  guest_w32(kDrawContext + kBmpClipRight, kWidth);
  guest_w32(kDrawContext + kBmpClipBottom, kHeight);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, 0x7B);
  guest_w32(kDrawContext + kBmpRowLength, kWidth);
  guest_w32(kDrawContext + kBmpRowTable, kRows);
  guest_w32(kDrawContext + kBmpImage, kTarget);
  guest_w32(kDrawContext + kBmpColumnTable, kColumns);
}

// core is the guest address of the draw routine, the one thing that differs between the keyed and
// blended runs. Stretching 64x64 to 640x480 scales by 10 across and 7.5 down.
void full_screen(benchmark::State& state, uint32_t core) {
  setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    call_args(c, core, 0x401000, {kWidth, kHeight, kImage, 0, 0});
  }
  benchmark::DoNotOptimize(guest_r32(kTarget + 240 * kWidth + 320));
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void BM_sprite_scaled_keyed_full_screen(benchmark::State& state) { full_screen(state, kBmpDrawScaledKeyed); }
BENCHMARK(BM_sprite_scaled_keyed_full_screen);

void BM_sprite_scaled_blend_full_screen(benchmark::State& state) { full_screen(state, kBmpDrawScaledBlend); }
BENCHMARK(BM_sprite_scaled_blend_full_screen);

void BM_span_keyed_row(benchmark::State& state) {
  setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  // A 10x stretch of the image's first row: column k reads source column k / 10.
  for (uint32_t k = 0; k < kWidth; ++k) guest_w32(kColumnOffsetTable + 4 * k, k / 10);
  // The source pixels and column table are set once, outside the timing; the span calls below pass
  // only the destination and length, so this must come before them.
  call_args(c, kBmpSpanSetSource, 0x401000, {kImage + 16, kColumnOffsetTable});
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // Starts at offset 64000, column 0 of row 100, and covers 640 pixels; the value read after the
    // loop lies in the middle of that row.
    call_args(c, kBmpSpanKeyed, 0x401000, {kWidth * 100, 0, kWidth});
  }
  benchmark::DoNotOptimize(guest_r32(kTarget + 100 * kWidth + 320));
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kWidth / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_span_keyed_row);

}  // namespace
