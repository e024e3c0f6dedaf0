// The shape drawer: a keyed draw of a 64x64 8-bit image (a third of its pixels transparent) onto
// an 8-bit target, through the wrapper, the drawer and the keyed row, in pixels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_shape.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// The image, the target and the two lookup tables have separate guest areas, which ensure_setup
// fills and links through the draw context. The benchmark then draws the same image at the same
// place on every pass, so the work per pass is constant.
constexpr uint32_t kImage = 0x02000000;
constexpr uint32_t kTarget = 0x02100000;
constexpr uint32_t kRows = 0x02200000;
constexpr uint32_t kColumns = 0x02210000;
constexpr uint32_t kSide = 64, kPitch = 640, kTargetRows = 480;

void ensure_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(gfx_routines, gfx_routine_count);
  install_routines(gfx_shape_routines, gfx_shape_routine_count);
  // Gives format 0x7B a depth of 8 bits. The image's first word and the draw context's format byte
  // both carry this code and must agree with it.
  guest_w8(kPixelFormatBits + 0x7B, 8);
  // Row routines in order of depth, four bytes apart, so slot 1 holds the 8-bit one.
  const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
  guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
  guest_w32(kImage, 0x7B);
  guest_w16(kImage + 4, kSide);
  guest_w16(kImage + 6, kSide);
  // Pixels follow a 16-byte header. Value 255 is the transparent one: i % 3 == 1 gives 1365 of
  // them, and 11 more come from other positions whose low byte is 255, so 1376 of 4096.
  for (uint32_t i = 0; i < kSide * kSide; ++i) guest_w8(kImage + 16 + i, i % 3 == 1 ? 255 : static_cast<uint8_t>(i));
  // Each entry is a row's byte offset from the target's start: pixel (100, 50) lies at 50 * 640 +
  // 100 = 32100, the place read after the loop.
  for (uint32_t y = 0; y < kTargetRows; ++y) guest_w32(kRows + 4 * y, y * kPitch);
  for (uint32_t x = 0; x < kPitch; ++x) guest_w32(kColumns + 4 * x, x);
  guest_w32(kDrawContext + 16, kPitch);      // clip right
  guest_w32(kDrawContext + 20, kTargetRows);  // clip bottom
  guest_w8(kDrawContext + 24, 8);
  guest_w8(kDrawContext + 25, 0x7B);
  guest_w32(kDrawContext + 32, kPitch);
  guest_w32(kDrawContext + 40, kRows);
  guest_w32(kDrawContext + 44, kTarget);
  guest_w32(kDrawContext + 48, kColumns);
  made = true;
}

void BM_shape_draw_keyed_64(benchmark::State& state) {
  ensure_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // The image covers columns 100 to 163 and rows 50 to 113, well inside the clip limits, so no
    // pixel is cut off and the rate may count all 4096, transparent ones included.
    call_args(c, kShapeDrawKeyed, 0x401000, {kImage, 100, 50});
  }
  benchmark::DoNotOptimize(guest_r32(kTarget + 50 * kPitch + 100));
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSide * kSide / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_shape_draw_keyed_64);

}  // namespace
