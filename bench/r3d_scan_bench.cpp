// The flat polygon fill through the either-side filler entry (scan converter, edge walkers, span
// routine): large polygons in megapixels per second against a memset of the same rows, and small
// 20-pixel triangles in polygons per second. The rectangle fill under the span routine is a native
// clipped row fill registered at its address (the shape drawer behind it is not what is measured).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_scan.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kPixels = 0x02000000, kRowTable = 0x01F00000, kPoints = 0x01F10000;
constexpr int32_t kWidth = 640, kHeight = 480;

void row_fill(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  const int32_t w = static_cast<int16_t>(arg<2>(c)), h = static_cast<int16_t>(arg<3>(c));
  const int32_t x0 = std::max(x, guest_rs32(kDrawContext + kBmpClipLeft));
  const int32_t x1 = std::min(x + w, guest_rs32(kDrawContext + kBmpClipRight));
  const int32_t y0 = std::max(y, guest_rs32(kDrawContext + kBmpClipTop));
  const int32_t y1 = std::min(y + h, guest_rs32(kDrawContext + kBmpClipBottom));
  for (int32_t row = y0; row < y1 && x1 > x0; ++row)
    std::memset(guest_ptr(kPixels + static_cast<uint32_t>(row * kWidth + x0)), static_cast<int>(arg<4>(c)),
                static_cast<size_t>(x1 - x0));
  ret(c);
}

GuestCpuState& cpu() {
  static GuestCpuState c{};
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    install_routines(r3d_scan_routines, r3d_scan_routine_count);
    dispatch_table_set(kRasterFillRect, row_fill);
    for (int32_t y = 0; y < kHeight; ++y) guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y * kWidth));
    guest_w32(kDrawContext + kBmpWidth, kWidth);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, kPixels);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kWidth);
    guest_w32(kDrawContext + kBmpClipBottom, kHeight);
    guest_w32(kSlopeTableCount, 0);
    c.esp = 0x10FFFF0;
    guest_running = &c;
    made = true;
  }
  guest_slice_budget = 0x7FFFFFFF;
  return c;
}

void place(const std::vector<int32_t>& xy) {
  for (size_t i = 0; i < xy.size(); ++i) guest_w32(kPoints + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(xy[i]));
}

// A quadrilateral covering most of the screen, partly beyond its left and bottom edges (clipped).
void BM_FillLargePolygon(benchmark::State& state) {
  GuestCpuState& c = cpu();
  const bool clipped = state.range(0) != 0;
  place(clipped ? std::vector<int32_t>{-40, 10, 600, 0, 630, 520, 20, 470} : std::vector<int32_t>{5, 10, 600, 0, 630, 470, 20, 460});
  // Pixels filled, counted once.
  call_args(c, kRasterFillPolygonAny, 0x401000, {0x00, 4, kPoints});
  call_args(c, kRasterFillPolygonAny, 0x401000, {0x01, 4, kPoints});
  int64_t area = 0;
  for (int32_t i = 0; i < kWidth * kHeight; ++i) area += guest_r8(kPixels + static_cast<uint32_t>(i)) == 0x01;
  for (auto _ : state) {
    call_args(c, kRasterFillPolygonAny, 0x401000, {0x37, 4, kPoints});
    guest_slice_budget = 0x7FFFFFFF;
    benchmark::DoNotOptimize(guest_r8(kPixels + 1000));
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(area) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillLargePolygon)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same number of pixels written by memset, row by row.
void BM_MemsetSameArea(benchmark::State& state) {
  cpu();
  const int32_t rows = 440, width = 570;  // about the large polygon's area
  for (auto _ : state) {
    for (int32_t y = 0; y < rows; ++y) std::memset(guest_ptr(kPixels + static_cast<uint32_t>(y * kWidth + 20)), 0x37, width);
    benchmark::ClobberMemory();
  }
  state.counters["Mpixel/s"] = benchmark::Counter(rows * width / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MemsetSameArea)->Unit(benchmark::kMicrosecond);

// Triangles of about 20 pixels (legs of 6 pixels), anywhere on the screen.
void BM_FillSmallTriangles(benchmark::State& state) {
  GuestCpuState& c = cpu();
  std::mt19937 rng(20);
  std::vector<std::vector<int32_t>> tris;
  for (int i = 0; i < 1024; ++i) {
    const int32_t x = static_cast<int32_t>(rng() % (kWidth - 8)), y = static_cast<int32_t>(rng() % (kHeight - 8));
    tris.push_back({x, y, x + 6, y + 1, x + 1, y + 6});
  }
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<int32_t>& t = tris[i++ & 1023];
    call_args(c, kRasterFillPolygonArgsAny, 0x401000,
              {0x37, 3, static_cast<uint32_t>(t[0]), static_cast<uint32_t>(t[1]), static_cast<uint32_t>(t[2]),
               static_cast<uint32_t>(t[3]), static_cast<uint32_t>(t[4]), static_cast<uint32_t>(t[5])});
    guest_slice_budget = 0x7FFFFFFF;
  }
  state.counters["polygons/s"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FillSmallTriangles);

}  // namespace
