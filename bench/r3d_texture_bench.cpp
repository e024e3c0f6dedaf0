// The shadow-keyed textured rasterizers on an 8-bit 640 x 480 target: triangles through their
// whole-pixel entry (the graphics library's shadow-keyed span stood in for by a plain loop of its
// contract) and quadrilaterals with their own span, in pixels drawn per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "game/lib/r3d/r3d_tex_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// The shape records fill 256 * 64 = 0x4000 bytes from kArgs, far below the texture.
constexpr uint32_t kPixels = 0x03000000, kRowTable = 0x02F00000, kTexture = 0x02E00000, kArgs = 0x02D00000;
constexpr uint32_t kSpanSourceBase = 0x4C7964, kSpanOffsetTable = 0x4C7960;
// Serves both as the texture's type byte and as the index of its entry in the pixel format table,
// which cpu() sets to 8 bits.
constexpr uint8_t kFormat8 = 0x7B;
constexpr int32_t kWidth = 640, kHeight = 480, kTex = 64, kShapes = 256;
uint64_t g_pixels = 0;

void span_set_source(GuestCpuState& c) {
  guest_w32(kSpanSourceBase, arg<0>(c));
  guest_w32(kSpanOffsetTable, arg<1>(c));
  ret(c);
}
// Three cases by texel value: below kTexelShadow it is copied, equal to it the pixel already on
// the target goes through the remap table, and above it the target is left alone. Shadows
// therefore depend on what was drawn before.
void span_keyed_shadow(GuestCpuState& c) {
  uint8_t* d = guest_ptr(guest_r32(kDrawContext + kBmpImage) + arg<0>(c));
  const uint8_t* s = guest_ptr(guest_r32(kSpanSourceBase) + arg<1>(c));
  const uint8_t* remap = guest_ptr(kRemapTable);
  const uint32_t table = guest_r32(kSpanOffsetTable);
  const int32_t n = arg<2, int32_t>(c);
  for (int32_t k = 0; k < n; ++k) {
    // The offset is read as signed, so a run may walk backwards from its first texel.
    const uint8_t t = s[guest_rs32(table + 4 * static_cast<uint32_t>(k))];
    if (t < kTexelShadow) d[k] = t;
    else if (t == kTexelShadow) d[k] = remap[d[k]];
  }
  g_pixels += static_cast<uint64_t>(n);
  ret(c);
}

GuestCpuState& cpu() {
  static GuestCpuState c{};
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    install_routines(r3d_texture_routines, r3d_texture_routine_count);
    dispatch_table_set(kBmpSpanSetSource, span_set_source);
    dispatch_table_set(kBmpSpanKeyedShadow, span_keyed_shadow);
    guest_w8(kPixelFormatBits + kFormat8, 8);
    // The remap halves a pixel value, so repeated shadows add up: 200 becomes 100, then 50.
    for (uint32_t d = 0; d < 256; ++d) guest_w8(kRemapTable + d, d / 2);
    guest_w8(kTexture + kShapeType, kFormat8);
    guest_w16(kTexture + kShapeWidth, kTex);
    guest_w16(kTexture + kShapeHeight, kTex);
    // Mixes all the span's cases: every seventh texel is 255, every eleventh of the others 254,
    // the rest the low byte of i. The test for 7 comes first, so texel 77 is 255.
    for (int32_t i = 0; i < kTex * kTex; ++i)
      guest_w8(kTexture + 16 + static_cast<uint32_t>(i), static_cast<uint8_t>(i % 7 == 0 ? 255 : i % 11 == 0 ? 254 : i));
    for (uint32_t y = 0; y < kHeight; ++y) guest_w32(kRowTable + 4 * y, y * kWidth);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kWidth);
    guest_w32(kDrawContext + kBmpClipBottom, kHeight);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w32(kDrawContext + kBmpRowTable, kRowTable);
    guest_w32(kDrawContext + kBmpImage, kPixels);
    std::mt19937 rng(4);
    // Centres fall anywhere on the target and corners up to 60 pixels away, so x ranges from -60
    // to 699 and some shapes need clipping.
    std::uniform_int_distribution<int32_t> x(0, kWidth - 1), y(0, kHeight - 1), d(-60, 60), t(0, kTex - 1);
    for (uint32_t s = 0; s < kShapes; ++s) {
      const int32_t cx = x(rng), cy = y(rng);
      // A record is 64 bytes: four texel coordinate pairs, then four screen points from byte 32.
      // Triangles are passed both halves, quadrilaterals only the points.
      const uint32_t at = kArgs + 64 * s;
      for (uint32_t i = 0; i < 4; ++i) {
        guest_w32(at + 8 * i, static_cast<uint32_t>(t(rng)));
        guest_w32(at + 8 * i + 4, static_cast<uint32_t>(t(rng)));
        guest_w32(at + 32 + 8 * i, static_cast<uint32_t>(cx + d(rng)));
        guest_w32(at + 32 + 8 * i + 4, static_cast<uint32_t>(cy + d(rng)));
      }
    }
    c.esp = 0x10FFFF0;
    guest_running = &c;
    made = true;
  }
  guest_slice_budget = 0x7FFFFFFF;
  return c;
}

void BM_ShadowTriangles(benchmark::State& state) {
  GuestCpuState& c = cpu();
  // The library may call this function several times while it settles the iteration count, so the
  // total has to restart with each call.
  g_pixels = 0;
  uint32_t s = 0;
  for (auto _ : state) {
    // Cycles through the 256 prepared shapes, so no random numbers are drawn inside the timed
    // loop.
    const uint32_t at = kArgs + 64 * (s++ % kShapes);
    call_args(c, kRasterTexTriangleShadowInt, 0x401000, {kTexture, at, at + 32});
    guest_slice_budget = 0x7FFFFFFF;
  }
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(g_pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadowTriangles);

// The quadrilateral's own span, counting the pixels it is asked for.
void counted_span(GuestCpuState& c) {
  // The count is read before the real span runs. There is no ret() here because the real routine
  // does its own return.
  g_pixels += arg<8>(c);
  raster_span_tex_shadow(c);
}

void BM_ShadowQuads(benchmark::State& state) {
  GuestCpuState& c = cpu();
  // Puts the counting wrapper in the span's dispatch slot for this benchmark only; the plain
  // routine goes back after the loop, since the table outlives this call.
  dispatch_table_set(kRasterSpanTexShadow, counted_span);
  g_pixels = 0;
  uint32_t s = 0;
  for (auto _ : state) {
    call_args(c, kRasterDrawShapeQuadShadow, 0x401000, {kTexture, kArgs + 64 * (s++ % kShapes) + 32});
    guest_slice_budget = 0x7FFFFFFF;
  }
  dispatch_table_set(kRasterSpanTexShadow, raster_span_tex_shadow);
  // g_pixels is already the total over all iterations, so a plain rate is right here and the
  // iteration-invariant kind would multiply it again.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(g_pixels) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShadowQuads);

}  // namespace
