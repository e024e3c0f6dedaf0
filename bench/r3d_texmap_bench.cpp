// The textured triangles: a large triangle on an 8-bit 320 x 240 target, opaque and keyed, in
// pixels a second, and triangles of about 20 pixels in triangles a second. The routines come from
// the routine table; a span routine or helper it does not hold yet is stood in for by a plain
// loop of its rules.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/r3d/r3d_texmap_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_table.h"
#include "host/runtime/scheduler.h"

namespace {

// The image takes 16 header bytes plus 64 x 64 texels, 0x1010 in all. The texel and point arrays
// are six words each, so 0x100 between them is ample.
constexpr uint32_t kPixels = 0x02000000, kRowTable = 0x02100000, kImage = 0x02200000;
constexpr uint32_t kTexels = 0x02300000, kPoints = 0x02300100;
constexpr uint32_t kSpanSource = 0x4C7964, kSpanTable = 0x4C7960;
constexpr int32_t kWidth = 320, kHeight = 240, kSide = 64;
// Sum of the run lengths handed to span(). Each benchmark clears it before its timed loop.
uint64_t g_pixels = 0;

// Pixel k takes the texel at source base + arg 1 + table[k]. The table holds offsets relative to
// the run's first texel, so one table can serve many runs that differ only in where they start.
void span(GuestCpuState& c, bool keyed) {
  const GuestView m = guest_view();
  const uint32_t out = m.r32(kDrawContext + kBmpImage) + arg<0>(c);
  const uint32_t in = m.r32(kSpanSource) + arg<1>(c), table = m.r32(kSpanTable);
  const int32_t n = arg<2, int32_t>(c);
  for (int32_t k = 0; k < n; ++k) {
    const uint8_t s = m.r8(in + m.r32(table + 4 * static_cast<uint32_t>(k)));
    if (!keyed || s != 255) m.w8(out + static_cast<uint32_t>(k), s);
  }
  // Counts the pixels asked for, so keyed texels that are skipped still count. A run of zero or
  // negative length adds nothing.
  if (n > 0) g_pixels += static_cast<uint32_t>(n);
  ret(c);
}
void span_opaque(GuestCpuState& c) { span(c, false); }
void span_keyed(GuestCpuState& c) { span(c, true); }
// Leaves the source base and offset table in the two guest words that span() reads, so it has to
// run before the first span of a texture.
void span_set_source(GuestCpuState& c) {
  guest_w32(kSpanSource, arg<0>(c));
  guest_w32(kSpanTable, arg<1>(c));
  ret_eax(c, arg<1>(c));
}
// Steps column and row in 16.16 fixed point and stores row * arg 5 + column. With a column start
// and step of 0x8000, a fixed row of 0x20000 and a width of 64, entry 1 is 64 * 2 + 1 = 129.
void build_offsets(GuestCpuState& c) {
  const GuestView m = guest_view();
  const int32_t n = arg<6, int32_t>(c);
  // The count is rounded up to even, so n = 5 writes six entries and the table needs room for the
  // extra one.
  for (int32_t k = 0; k < 2 * ((n + 1) / 2); ++k) {
    const uint32_t kk = static_cast<uint32_t>(k);
    // The sum wraps as unsigned and is shifted as signed, so backward steps work: 0x8000 plus one
    // step of 0xFFFF0000 gives column -1.
    const int32_t col = static_cast<int32_t>(arg<1>(c) + kk * arg<3>(c)) >> 16;
    const int32_t row = static_cast<int32_t>(arg<2>(c) + kk * arg<4>(c)) >> 16;
    m.w32(arg<0>(c) + 4 * kk, arg<5>(c) * static_cast<uint32_t>(row) + static_cast<uint32_t>(col));
  }
  ret(c);
}

// Fills an empty slot only, so a routine already registered at the address wins. The routine table
// must therefore be loaded before the first call.
void stand_in(uint32_t address, GuestRoutine routine) {
  if (dispatch_table_get(address) == nullptr) dispatch_table_set(address, routine);
}

GuestCpuState& cpu() {
  static GuestCpuState c{};
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    stand_in(kBmpSpanSetSource, span_set_source);
    stand_in(kBmpSpanOpaque, span_opaque);
    stand_in(kBmpSpanKeyed, span_keyed);
    stand_in(kRasterBuildTexelOffsets, build_offsets);
    // Entry 2 is the format number that both the draw context and the image header carry below;
    // all three have to agree.
    guest_w8(kPixelFormatBits + 2, 8);
    // Row offsets are in bytes from the image start: row 3 begins at 960.
    for (int32_t y = 0; y < kHeight; ++y) guest_w32(kRowTable + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y * kWidth));
    guest_w32(kDrawContext + kBmpWidth, kWidth);
    guest_w32(kDrawContext + kBmpHeight, kHeight);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kWidth);
    guest_w32(kDrawContext + kBmpClipBottom, kHeight);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, 2);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, kPixels);
    guest_w8(kImage, 2);
    guest_w16(kImage + 4, kSide);
    guest_w16(kImage + 6, kSide);
    // A checkerboard with every other square transparent for the keyed body.
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        guest_w8(kImage + 16 + static_cast<uint32_t>(y * kSide + x), ((x >> 3) ^ (y >> 3)) & 1 ? 255 : static_cast<uint8_t>(x + y));
    c.esp = 0x10FFFF0;
    guest_running = &c;
    made = true;
  }
  guest_slice_budget = 0x7FFFFFFF;
  return c;
}

// Turns whole coordinates into 16.16 at the pixel centre: 10 becomes 0xA8000, which is 10.5. The
// cast to unsigned comes before the shift so that a negative coordinate is shifted as a plain bit
// pattern.
void set_triangle(const int32_t (&xy)[6], const int32_t (&uv)[6]) {
  for (uint32_t i = 0; i < 6; ++i) {
    guest_w32(kPoints + 4 * i, (static_cast<uint32_t>(xy[i]) << 16) + 0x8000);
    guest_w32(kTexels + 4 * i, (static_cast<uint32_t>(uv[i]) << 16) + 0x8000);
  }
}

void large(benchmark::State& state, uint32_t routine) {
  GuestCpuState& c = cpu();
  // Lies wholly inside the 320 x 240 target, so clipping removes nothing; its area is (290 * 225 -
  // 50 * 55) / 2 = 31,250 pixels.
  set_triangle({10, 5, 300, 60, 60, 230}, {0, 0, 63, 10, 5, 63});
  g_pixels = 0;
  for (auto _ : state) call_args(c, routine, 0x401000, {kImage, kTexels, kPoints});
  state.SetItemsProcessed(static_cast<int64_t>(g_pixels));
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(g_pixels) / 1e6, benchmark::Counter::kIsRate);
}

// Triangles of about 20 pixels (legs of 6 and 7 pixels) spread over the target.
void small(benchmark::State& state, uint32_t routine) {
  GuestCpuState& c = cpu();
  int32_t x = 0, y = 0;
  g_pixels = 0;
  int64_t polygons = 0;
  for (auto _ : state) {
    set_triangle({x, y, x + 6, y, x, y + 7}, {0, 0, 20, 2, 3, 25});
    call_args(c, routine, 0x401000, {kImage, kTexels, kPoints});
    // Both coordinates wrap before the triangle can leave the target: x runs in steps of 13 up to
    // 299 and y in steps of 7 up to 231, so the furthest corners are x = 305 and y = 238. The 24
    // columns and 34 rows repeat together after 408 triangles.
    x = x + 13 >= kWidth - 8 ? 0 : x + 13;
    y = y + 7 >= kHeight - 8 ? 0 : y + 7;
    ++polygons;
  }
  state.SetItemsProcessed(polygons);
  // The geometric area is 6 * 7 / 2 = 21, a figure to hold this average against.
  state.counters["pixels/polygon"] = static_cast<double>(g_pixels) / static_cast<double>(polygons);
}

// The opaque and keyed runs share geometry and image and differ only in the routine called, so
// their gap is the cost or gain of the key test.
void BM_TexTriangleOpaque(benchmark::State& state) { large(state, kRasterTexTriangle); }
void BM_TexTriangleKeyed(benchmark::State& state) { large(state, kRasterTexTriangleKeyed); }
void BM_TexTriangle20Opaque(benchmark::State& state) { small(state, kRasterTexTriangle); }
void BM_TexTriangle20Keyed(benchmark::State& state) { small(state, kRasterTexTriangleKeyed); }
BENCHMARK(BM_TexTriangleOpaque);
BENCHMARK(BM_TexTriangleKeyed);
BENCHMARK(BM_TexTriangle20Opaque);
BENCHMARK(BM_TexTriangle20Keyed);

}  // namespace
