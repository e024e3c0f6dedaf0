// Text output: a 40-character string of 7x9 glyphs drawn onto an 8-bit target with each of the
// three glyph drawers (one-bit, 4-bit ramp, 4-bit blended), and its width measured, in strings
// per second. The pixel writer and the pixel read stand in as plain clipped host routines.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/lib/gfx/gfx_text.h"
#include "game/lib/gfx/gfx_text_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Each region is spaced far wider than it needs: the 4-bit font, the larger of the two, ends after
// 1080 + 16 + 9 * 380 = 4516 bytes, and the 640x480 target takes 0x4B000 bytes from 0x02200000,
// short of the row table.
constexpr uint32_t kFont1 = 0x02000000, kFont4 = 0x02100000;
constexpr uint32_t kTarget = 0x02200000, kRows = 0x02300000, kText = 0x02310000, kTable = 0x02320000;
constexpr uint32_t kPitch = 640, kTargetRows = 480;
constexpr uint32_t kGlyphs = 95, kGW = 7, kGH = 9, kChars = 40;

// Bounds come from the target's fixed size, not from the clip fields of the draw context, so the
// pixel routines below can never touch memory past the target.
bool inside(int32_t x, int32_t y) { return x >= 0 && x < int32_t{kPitch} && y >= 0 && y < int32_t{kTargetRows}; }
// Takes x, y and colour from the guest's argument words; a point outside is dropped without any
// sign to the caller.
void put_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  if (inside(x, y))
    guest_w8(kTarget + static_cast<uint32_t>(y) * kPitch + static_cast<uint32_t>(x), static_cast<uint8_t>(arg<2>(c)));
  ret(c);
}
// Answers in eax, with 0 for a point outside, which a caller can't tell from a stored index 0.
void get_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  c.eax = inside(x, y) ? guest_r8(kTarget + static_cast<uint32_t>(y) * kPitch + static_cast<uint32_t>(x)) : 0;
  ret(c);
}
// Hands out the same block for every request, whatever its size, so two blocks held at once would
// share their bytes.
void alloc_checked(GuestCpuState& c) {
  c.eax = kTable;
  ret(c);
}

// A gap-free font of codes 32..126 at `depth` bits, glyphs side by side 8 pixels apart.
void write_font(uint32_t at, uint32_t depth) {
  // The image offset is rounded up to a multiple of 4: 32 + 11 * 95 = 1077 becomes 1080.
  const uint32_t table = 32, image = (32 + 11 * kGlyphs + 3) & ~3u, width = 8 * kGlyphs;
  // Bytes per image row, rounded up: 760 pixels take 95 bytes at one bit and 380 at four.
  const uint32_t row = (depth * width + 7) / 8;
  // Clearing must come first, because the pixel loop only ORs bits in and would otherwise keep old
  // ones.
  for (uint32_t i = 0; i < image + 16 + row * kGH; ++i) guest_w8(at + i, 0);
  guest_write(at, "FNTA", 4);
  guest_w16(at + 10, kGlyphs);
  guest_w8(at + 18, kGH);
  guest_w8(at + 19, 1);
  guest_w32(at + 20, table);
  guest_w32(at + 28, image);
  // These two codes are the ones ensure_setup gives 1 and 4 bits in the pixel format table, so
  // font and table must change together.
  guest_w8(at + image, depth == 1 ? 0x79 : 0x7A);
  guest_w16(at + image + 4, width);
  guest_w16(at + image + 6, kGH);
  for (uint32_t g = 0; g < kGlyphs; ++g) {
    const uint32_t e = at + table + 11 * g;
    guest_w16(e, 32 + g);
    guest_w8(e + 2, kGW);
    guest_w8(e + 3, kGH);
    guest_w16(e + 4, 8 * g);
    guest_w8(e + 8, kGW + 1);
    for (uint32_t y = 0; y < kGH; ++y) {
      for (uint32_t x = 0; x < kGW; ++x) {
        // A pattern of levels 0 to 15 that shifts from glyph to glyph; for g 0, x 1, y 1 it gives
        // 8.
        const uint32_t level = (x * 3 + y * 5 + g) % 16, px = 8 * g + x;
        // Glyph 1 at x 3 is pixel 11: byte 1 of its row at one bit, byte 5 at four bits.
        const uint32_t byte = at + image + 16 + y * row + px * depth / 8;
        if (depth == 1) {
          // Levels 7 to 15 become set bits, with the leftmost pixel in the highest bit.
          if (level > 6) guest_w8(byte, guest_r8(byte) | (0x80 >> (px % 8)));
        } else {
          // Two pixels share a byte, the even one in the high half, so pixel 11 goes into the low
          // half of byte 5.
          guest_w8(byte, guest_r8(byte) | (level << (px % 2 ? 0 : 4)));
        }
      }
    }
  }
}

// Runs its body once however often the benchmark is entered; guest memory has to exist before
// anything below writes to it.
void ensure_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(gfx_routines, gfx_routine_count);
  install_routines(gfx_text_routines, gfx_text_routine_count);
  dispatch_table_set(kRasterPutPixel, put_pixel);
  dispatch_table_set(kGfxGetPixel, get_pixel);
  dispatch_table_set(kMemAllocChecked, alloc_checked);
  dispatch_table_set(kSysCompareU16, sys_compare_u16);
  guest_write(kFontTags[0], "FNTA", 4);
  guest_w8(kPixelFormatBits + 0x79, 1);
  guest_w8(kPixelFormatBits + 0x7A, 4);
  guest_w8(kPixelFormatBits + 0x7B, 8);
  for (uint32_t i = 0; i < 256; ++i) {
    // An opaque grey ramp: entry 0x80 becomes 0xFF808080.
    guest_w32(kShadowPalette + 4 * i, 0xFF000000u | i * 0x010101u);
    guest_w8(kUsableEntries + i, 1);
  }
  for (uint32_t y = 0; y < kTargetRows; ++y) guest_w32(kRows + 4 * y, y * kPitch);
  guest_w32(kDrawContext + kBmpClipRight, kPitch);
  guest_w32(kDrawContext + kBmpClipBottom, kTargetRows);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, 0x7B);
  guest_w32(kDrawContext + kBmpRowLength, kPitch);
  guest_w32(kDrawContext + kBmpRowTable, kRows);
  guest_w32(kDrawContext + kBmpImage, kTarget);
  write_font(kFont1, 1);
  write_font(kFont4, 4);
  // Every ninth character is a space (i 8, 17, 26 and 35); the rest are capitals, all within the
  // font's codes 32 to 126.
  for (uint32_t i = 0; i < kChars; ++i) guest_w8(kText + i, static_cast<uint8_t>(i % 9 == 8 ? ' ' : 'A' + i % 26));
  guest_w8(kText + kChars, 0);
  made = true;
}

// kind 0: one-bit drawer; 1: ramp drawer; 2: blended drawer; 3: width only.
void BM_text(benchmark::State& state) {
  ensure_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  const int kind = static_cast<int>(state.range(0));
  call_args(c, kFontSet, 0x401000, {kind == 0 ? kFont1 : kFont4});
  call_args(c, kFontSetColours, 0x401000, {250, 5});
  // Kinds 1 and 2 share the 4-bit font and differ only in this flag.
  call_args(c, kFontSetBlending, 0x401000, {kind == 2 ? 1u : 0u});
  for (auto _ : state) {
    // Reset before each call, so no pass starts with what earlier ones left.
    guest_slice_budget = 0x7FFFFFFF;
    if (kind == 3) {
      benchmark::DoNotOptimize(call_args(c, kFontTextWidth, 0x401000, {kText}));
    } else {
      call_args(c, kFontDrawStringAt, 0x401000, {kText, 20, 100});
    }
  }
  benchmark::DoNotOptimize(guest_r32(kTarget + 100 * kPitch + 20));
  state.counters["strings/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  // A nominal figure: each character counts as a full 7x9 box, 2520 pixels a string, spaces and
  // unset bits included.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChars * kGW * kGH / 1e6,
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_text)->ArgName("mono_ramp_blend_width")->DenseRange(0, 3);

}  // namespace
