// libFuzzer target for the font reader: the input is a font resource, placed so that it ends at
// the top of committed guest memory (a read past its end faults) and held by a block of a
// memory-manager heap chain, selected with font_set, then used as the game uses a font: colours
// set, a text of every byte value drawn and measured, and the first glyphs of its table drawn
// directly by the glyph drawers of both depths. A fault or a write outside the target's clip is a
// finding; a damaged font must end in the logged stop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/lib/gfx/gfx_text.h"
#include "game/lib/gfx/gfx_text_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kTarget = 0x02000000;  // 64 x 48 pixels of 8 bits
constexpr uint32_t kRows = 0x02100000;
constexpr uint32_t kText = 0x02200000;
constexpr uint32_t kTable = 0x02300000;  // the blend table
constexpr uint32_t kRecords = 0x02400000;
constexpr int32_t kW = 64, kH = 48;
constexpr const char* kTags[5] = {"FNTA", "FNTB", "FNTC", "FNTD", "FNTE"};

struct Stop {};

void fatal_hook(const char*) { throw Stop{}; }
void fatal_routine(GuestCpuState&) { throw Stop{}; }
void alloc_checked(GuestCpuState& c) {
  c.eax = kTable;
  ret(c);
}
void nothing(GuestCpuState& c) { ret(c); }
void clear(GuestCpuState& c) {
  std::memset(guest_ptr(arg<0>(c)), 0, arg<1>(c));
  ret(c);
}
bool clipped(int32_t x, int32_t y) { return x >= 0 && x < kW && y >= 0 && y < kH; }
void put_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  if (clipped(x, y)) guest_w8(kTarget + static_cast<uint32_t>(y * kW + x), static_cast<uint8_t>(arg<2>(c)));
  ret(c);
}
void get_pixel(GuestCpuState& c) {
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  c.eax = clipped(x, y) ? guest_r8(kTarget + static_cast<uint32_t>(y * kW + x)) : 0;
  ret(c);
}

void setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(gfx_routines, gfx_routine_count);
  install_routines(gfx_text_routines, gfx_text_routine_count);
  dispatch_table_set(kDiagFatal, fatal_routine);
  dispatch_table_set(kMemAllocChecked, alloc_checked);
  dispatch_table_set(kMemClear, clear);
  dispatch_table_set(kRasterPutPixel, put_pixel);
  dispatch_table_set(kGfxGetPixel, get_pixel);
  dispatch_table_set(kRasterFillRect, nothing);
  dispatch_table_set(kSysCompareU16, sys_compare_u16);
  host_fatal_set_hook(fatal_hook);
  for (uint32_t i = 0; i < 5; ++i) guest_write(kFontTags[i], kTags[i], 4);
  const uint8_t bits[][2] = {{0x79, 1}, {0x7A, 4}, {0x7B, 8}, {0x7D, 32}};
  for (const auto& b : bits) guest_w8(kPixelFormatBits + b[0], b[1]);
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w32(kShadowPalette + 4 * i, 0xFF000000u | i * 0x010101u);
    guest_w8(kUsableEntries + i, 1);
    guest_w16(kDoubleCodeTable + 2 * i, static_cast<uint16_t>(i < 128 ? i : 0x8000 + i));
  }
  // An 8-bit target with its clip rectangle.
  for (int32_t y = 0; y < kH; ++y) guest_w32(kRows + 4 * static_cast<uint32_t>(y), static_cast<uint32_t>(y * kW));
  guest_w32(kDrawContext + kBmpWidth, kW);
  guest_w32(kDrawContext + kBmpHeight, kH);
  guest_w32(kDrawContext + kBmpClipRight, kW);
  guest_w32(kDrawContext + kBmpClipBottom, kH);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w32(kDrawContext + kBmpRowLength, kW);
  guest_w32(kDrawContext + kBmpRowTable, kRows);
  guest_w32(kDrawContext + kBmpImage, kTarget);
  guest_w32(kScreenWidth, kW);
  // A text of every byte value, line feeds between.
  uint32_t n = 0;
  for (uint32_t b = 1; b < 256; ++b) {
    guest_w8(kText + n++, static_cast<uint8_t>(b));
    if (b % 32 == 0) guest_w8(kText + n++, 10);
  }
  guest_w8(kText + n, 0);
  made = true;
}

// The heap chain: a head sentinel, the font's block, a tail sentinel.
void hold_in_block(uint32_t data, uint32_t size) {
  const uint32_t head = kRecords, block = head + kBlockRecordBytes, tail = block + kBlockRecordBytes;
  std::memset(guest_ptr(head), 0, 3 * kBlockRecordBytes);
  guest_w32(head + kBlockFlags, kMemFlagSentinel);
  guest_w32(tail + kBlockFlags, kMemFlagSentinel);
  guest_w32(head + kBlockNext, block);
  guest_w32(block + kBlockNext, tail);
  guest_w32(block + kBlockData, data);
  guest_w32(block + kBlockSize, size);
  guest_write(block + kBlockName, "FUZZ.FNT", 8);
  guest_w32(kHeapTable + kHeapHead, head);
  guest_w32(kHeapTable + kHeapTail, tail);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup();
  if (size < 4 || size > (1u << 16)) return 0;
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_slice_budget = 0x7FFFFFFF;
  const uint32_t font = kGuestMemorySize - static_cast<uint32_t>(size);
  guest_write(font, data, static_cast<uint32_t>(size));
  hold_in_block(font, static_cast<uint32_t>(size));
  std::memset(guest_ptr(kTextState), 0, kTextStateBytes);
  try {
    call_args(c, kFontSet, 0x401000, {font});
    call_args(c, kFontSetColours, 0x401000, {255, 0});
    for (uint32_t blend : {1u, 0u}) {
      call_args(c, kFontSetBlending, 0x401000, {blend});
      call_args(c, kFontDrawStringAt, 0x401000, {kText, 2, 3});
      call_args(c, kFontTextWidth, 0x401000, {kText});
    }
    // The first glyphs of the table drawn directly, as the string drawer hands them on.
    const uint32_t table = guest_r32(kTextState + kTsGlyphTable), count = guest_r32(kTextState + kTsGlyphCount);
    for (uint32_t i = 0; i < count && i < 48; ++i) {
      const uint32_t g = table + kGlyphEntryBytes * i;
      push(c, guest_r32(kTextState + kTsRowBytes));
      push(c, guest_r8(g + kGlyphHeight));
      push(c, guest_r8(g + kGlyphWidth));
      push(c, guest_r16(g + kGlyphImageY));
      c.eax = i % kW;
      c.edx = i % kH;
      c.ebx = guest_r32(kTextState + kTsGlyphImage);
      c.ecx = guest_r16(g + kGlyphImageX);
      call(c, guest_r32(kTextState + kTsGlyphDrawer), 0x401000);
    }
  } catch (const Stop&) {
    return 0;
  }
  return 0;
}
