// Fonts and the text state: selecting a font (with the check of its resource), the glyph look-up
// by direct probe and binary search, the one- and two-byte character fetch, the colours with
// their ramp, the glyph blend table, and saving and restoring the state.
#include <cstdio>

#include "game/lib/gfx/gfx_fatal.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/gfx/gfx_text_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Selects fonts and keeps the shared text state that the string and glyph drawers read. font_set
// checks a font resource, turns its offsets into addresses and stores its metrics; font_prepare
// then allocates the blend table and picks the glyph drawer. A change of colour or state rebuilds
// that table from the foreground. The string drawer reaches the fetch and look-up routines through
// registers. font_init clears the state and so comes first, and after font_release a new
// font_prepare is needed before drawing.
uint32_t font_ts(uint32_t field) { return guest_r32(kTextState + field); }
int32_t font_ts_s(uint32_t field) { return guest_rs32(kTextState + field); }
void font_ts_set(uint32_t field, uint32_t value) { guest_w32(kTextState + field, value); }

// Calls a routine of eax (and edx) arguments and answers eax.
uint32_t call_reg(GuestCpuState& c, uint32_t target, uint32_t return_address, uint32_t eax, uint32_t edx = 0) {
  c.eax = eax;
  c.edx = edx;
  call(c, target, return_address);
  return c.eax;
}

// Shifts right by 3 rounding down, with a defined result for negative values: -9 becomes ~(8 >>
// 3), which is -2.
uint32_t sar3(int32_t v) { return static_cast<uint32_t>(v >= 0 ? v >> 3 : ~(~v >> 3)); }

}  // namespace

// Glyph image bytes per row as font_set computes them from the depth and the image's width.
static uint32_t glyph_row_bytes(uint32_t depth, int16_t width) {
  // Multiplies unsigned so that an overflow wraps. Depth 4 and width 101 give 404 bits, and (404 +
  // 7) / 8 gives 51 bytes.
  const int32_t bits = static_cast<int32_t>(static_cast<uint32_t>(depth) * static_cast<uint32_t>(int32_t{width}));
  return sar3(static_cast<int32_t>(static_cast<uint32_t>(bits) + 7u));
}

// Answers null when the checks pass, otherwise the reason. Each check covers the bytes the next
// step reads, so their order must stay: header, glyph table, image header, then each glyph's
// pixels.
const char* font_resource_damage(uint32_t font, uint32_t size) {
  if (size < kFontHeaderBytes) return "shorter than its header";
  const uint32_t count = guest_r16(font + kFontGlyphCount);
  const uint32_t table = guest_r32(font + kFontTableOffset);
  // The sum is made in 64 bits, since a huge offset would wrap in 32 and seem to fit.
  if (uint64_t{table} + uint64_t{kGlyphEntryBytes} * count > size) return "glyph table outside the font";
  const uint32_t image = guest_r32(font + kFontImageOffset);
  if (uint64_t{image} + 16 > size) return "glyph image outside the font";
  const uint32_t depth = guest_r8(kPixelFormatBits + (guest_r8(font + image) & 0x7F));
  const int64_t row = static_cast<int32_t>(glyph_row_bytes(depth, guest_rs16(font + image + 4)));
  const int64_t pixels = int64_t{size} - image - 16;  // bytes of the image's rows in the block
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t g = font + table + kGlyphEntryBytes * i;
    const int64_t w = guest_r8(g + kGlyphWidth), h = guest_r8(g + kGlyphHeight);
    // An empty glyph reads no pixels, so its image position does not matter.
    if (w == 0 || h == 0) continue;
    const int64_t x = guest_r16(g + kGlyphImageX), y = guest_r16(g + kGlyphImageY);
    // The bytes a drawer reads of each row: whole source bytes from the glyph's first column.
    const int64_t first = depth == 1 ? x / 8 : x / 2;
    const int64_t bytes = depth == 1 ? (w + 7) / 8 : (w + 1) / 2;
    // A negative image width makes the row length negative, and the last row then lies lowest;
    // hence both ends are compared. With row 51, y 2, height 3, first 4 and 3 bytes, the range is
    // 106 to 211.
    const int64_t top = y * row + first, bottom = (y + h - 1) * row + first;
    const int64_t low = top < bottom ? top : bottom, high = (top < bottom ? bottom : top) + bytes;
    if (low < 0 || high > pixels) return "glyph pixels outside the font";
    guest_loop_tick();
  }
  return nullptr;
}

namespace {

// The block holding the font, by the memory manager's bounded walk.
bool find_block(uint32_t font, FontBlock* out) {
  const uint32_t r = mem_block_record_containing(font);
  if (r == 0) return false;
  const uint32_t data = guest_r32(r + kBlockData), size = guest_r32(r + kBlockSize);
  // The subtraction is unsigned, so a font address below the data also fails here.
  if (font - data >= size) return false;  // an empty block holds no font
  out->extent = size - (font - data);
  out->name.clear();
  for (uint32_t i = 0; i < kBlockNameBytes && guest_r8(r + kBlockName + i) != 0; ++i) {
    out->name += static_cast<char>(guest_r8(r + kBlockName + i));
  }
  return true;
}

}  // namespace

// Fills out only when it answers true. With no heap mutex yet the walk runs without a lock.
bool font_block_of(GuestCpuState& c, uint32_t font, uint32_t return_address, FontBlock* out) {
  // Under the heap mutex, as the manager's own look-ups walk the chains.
  const uint32_t lock = guest_r32(kMemHeapMutexPtr);
  if (lock != 0) call_args(c, kMemLockHeap, return_address, {lock});
  const bool found = find_block(font, out);
  if (lock != 0) call_args(c, kMemUnlockHeap, return_address, {lock});
  return found;
}

// Clearing comes first: a zero table address is what makes font_prepare, called through font_set,
// allocate one. The start colours are white on black.
void font_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kMemClear, kFontInit, {kTextState, kTextStateBytes});
  call_args(c, kFontSet, kFontInit, {kSysDefaultFont});
  const uint32_t foreground = call_args(c, kGfxRgbToPixel, kFontInit, {0xFFFFFFFFu});
  const uint32_t background = call_args(c, kGfxRgbToPixel, kFontInit, {0xFF000000u});
  call_args(c, kFontSetColours, kFontInit, {foreground, background});
  ret(c);
}

void font_register_routine(GuestCpuState& c) { ret_eax(c, 0); }

// Checks the tag and the whole resource, then fills the state. The state keeps addresses into the
// resource, so the font must stay in memory while it is selected.
void font_set(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t font = arg<0>(c);
  const uint32_t tag = guest_r32(font + kFontTag);
  bool known = false;
  for (uint32_t t : kFontTags) known = known || guest_r32(t) == tag;
  if (!known) gfx_fatal(c, kFontSet, "font resource without a font tag at", {font});

  // A damaged resource is refused before any of it is used as a count or an offset.
  FontBlock block;
  const bool in_block = font_block_of(c, font, kFontSet, &block);
  // A font outside the heap blocks is bounded only by the end of guest memory; an address beyond
  // that gets extent 0 and fails the header check.
  const uint32_t extent = in_block ? block.extent : (font < kGuestMemorySize ? kGuestMemorySize - font : 0);
  if (const char* damage = font_resource_damage(font, extent)) {
    if (in_block) host_fatal("gfx: font file \"%s\" is damaged: %s", block.name.c_str(), damage);
    host_fatal("gfx: font at 0x%X is damaged: %s", font, damage);
  }

  const int32_t pen_x = guest_rs8(font + kFontPenX), pen_y = guest_rs8(font + kFontPenY);
  const int32_t step1 = guest_rs8(font + kFontLineStep1), step2 = guest_rs8(font + kFontLineStep2);
  font_ts_set(kTsPenX, static_cast<uint32_t>(pen_x));
  font_ts_set(kTsPenY, static_cast<uint32_t>(pen_y));
  font_ts_set(kTsLineStep1, static_cast<uint32_t>(step1));
  font_ts_set(kTsLineStep2, static_cast<uint32_t>(step2));
  font_ts_set(kTsLineHeight, static_cast<uint32_t>(step1 + step2));
  font_ts_set(kTsLineHeightCopy, static_cast<uint32_t>(step1 + step2));
  font_ts_set(kTsFont, font);
  // font_find_glyph tests this marker to refuse look-ups before a font is set.
  font_ts_set(kTsMarker, kFontSetMarker);
  // Selecting a font turns blending on, so a caller that wants it off must call font_set_blending
  // afterwards.
  font_ts_set(kTsMapping, 1);
  const uint32_t count = guest_r16(font + kFontGlyphCount);
  font_ts_set(kTsGlyphCount, count);
  font_ts_set(kTsGlyphTable, font + guest_r32(font + kFontTableOffset));
  const uint32_t image = font + guest_r32(font + kFontImageOffset);
  font_ts_set(kTsGlyphImage, image);
  const uint32_t depth = guest_r8(kPixelFormatBits + (guest_r8(image) & 0x7F));
  font_ts_set(kTsDepth, depth);
  font_ts_set(kTsRowBytes, glyph_row_bytes(depth, guest_rs16(image + 4)));
  // A font of 256 glyphs or more is read as two-byte text even when its flags do not say so.
  const bool two_byte = (guest_r16(font + kFontFlags) & 3) == kFontKindDouble || count >= 256;
  font_ts_set(kTsFetch, two_byte ? kFontFetchDouble : kFontFetchByte);
  // Reads the depth and mapping stored above, so it must follow them.
  call(c, kFontPrepare, kFontSet);
  // An adjust routine does not survive a change of font; it has to be installed after this call.
  font_ts_set(kTsAdjust, 0);
  ret(c);
}

// Allocates the blend table once and keeps it until font_release. Depth 1 takes the mono drawer
// whatever the mapping; for other depths the mapping chooses between blend and ramp.
void font_prepare(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (font_ts(kTsBlendTable) == 0) {
    font_ts_set(kTsBlendBytes, kBlendTableBytes);
    font_ts_set(kTsBlendTable, call_reg(c, kMemAllocChecked, kFontPrepare, kBlendTableBytes));
  }
  if (font_ts(kTsMapping) != 0 && font_ts(kTsDepth) == 4) call_reg(c, kFontBuildBlendTable, kFontPrepare, font_ts(kTsForeground));
  uint32_t drawer = kFontDrawGlyphRamp;
  if (font_ts(kTsDepth) == 1) {
    drawer = kFontDrawGlyphMono;
  } else if (font_ts(kTsMapping) != 0) {
    drawer = kFontDrawGlyphBlend;
  }
  font_ts_set(kTsGlyphDrawer, drawer);
  ret(c);
}

void font_set_colours(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t f = arg<0>(c), g = arg<1>(c);
  const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
  if (bits == 8 && f > 255) gfx_fatal(c, kFontSetColours, "text colour above 255 on an 8-bit target:", {bits, f, g});
  // Unchanged colours skip sixteen conversions and the rebuilding of the blend table.
  if (f == font_ts(kTsForeground) && g == font_ts(kTsBackground)) {
    ret(c);
    return;
  }
  font_ts_set(kTsForeground, f);
  font_ts_set(kTsBackground, g);
  const uint32_t fc = call_args(c, kGfxPixelToRgb, kFontSetColours, {f});
  const uint32_t gc = call_args(c, kGfxPixelToRgb, kFontSetColours, {g});
  for (uint32_t k = 0; k < 16; ++k) {
    uint32_t word = (16 * k) << 24;
    for (uint32_t shift = 0; shift <= 16; shift += 8) {
      // The weights add up to 15 but the shift divides by 16, so level 15 of white on black gives
      // 3825 >> 4 = 239.
      const uint32_t mixed = ((15 - k) * ((gc >> shift) & 0xFF) + k * ((fc >> shift) & 0xFF)) >> 4;
      word |= mixed << shift;
    }
    font_ts_set(kTsRamp + 4 * k, call_args(c, kGfxRgbToPixel, kFontSetColours, {word}));
    guest_loop_tick();
  }
  call(c, kFontRefreshBlend, kFontSetColours);
  ret(c);
}

void font_set_blending(GuestCpuState& c) {
  KeepRegisters keep(c);
  font_ts_set(kTsMapping, arg<0>(c));
  call(c, kFontPrepare, kFontSetBlending);
  ret(c);
}

void font_set_cursor(GuestCpuState& c) {
  font_ts_set(kTsCursorX, arg<0>(c));
  font_ts_set(kTsCursorY, arg<1>(c));
  ret_eax(c, arg<1>(c));
}

// Copies the blend table's address, not its contents, so a saved state is usable only while that
// table stays allocated.
void font_save_state(GuestCpuState& c) {
  uint8_t state[kTextStateBytes];
  guest_read(kTextState, state, kTextStateBytes);
  guest_write(arg<0>(c), state, kTextStateBytes);
  ret(c);
}

void font_restore_state(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint8_t state[kTextStateBytes];
  guest_read(arg<0>(c), state, kTextStateBytes);
  guest_write(kTextState, state, kTextStateBytes);
  // The table may have been rebuilt for another colour since the save, so it is made again from
  // the restored foreground.
  call(c, kFontRefreshBlend, kFontRestoreState);
  ret(c);
}

// Zeroing the address makes a second call do nothing and lets font_prepare allocate again.
void font_release(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (font_ts(kTsBlendTable) != 0) {
    call_reg(c, kMemFreeChecked, kFontRelease, font_ts(kTsBlendTable));
    font_ts_set(kTsBlendTable, 0);
    font_ts_set(kTsBlendBytes, 0);
    font_ts_set(kTsGlyphDrawer, 0);
  }
  ret(c);
}

// Answers the entry's address in eax, or 0 if the font lacks the code. It first tries the place
// the code has in a table running without gaps from 32, so 65 probes entry 33, and searches only
// if that entry holds another code.
void font_find_glyph(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t code = c.eax;
  if (font_ts_s(kTsMarker) < kFontSetMarker) {
    gfx_fatal(c, kFontFindGlyph, "glyph look-up before a font was set: marker", {font_ts(kTsMarker)});
  }
  const uint32_t table = font_ts(kTsGlyphTable), count = font_ts(kTsGlyphCount);
  const int64_t index = int64_t{static_cast<int32_t>(code)} - 32;
  if (index >= 0 && index < int64_t{static_cast<int32_t>(count)}) {
    const uint32_t entry = table + kGlyphEntryBytes * static_cast<uint32_t>(index);
    if (guest_r16(entry + kGlyphCode) == code) {
      c.eax = entry;
      ret(c);
      return;
    }
  }
  GuestFrame frame(c, 4);
  // The compare routine takes addresses, so the key has to lie in guest memory.
  guest_w32(frame.at(0), code);
  c.eax = frame.at(0);
  c.edx = table;
  c.ebx = count;
  c.ecx = kGlyphEntryBytes;
  push(c, kSysCompareU16);
  call(c, kFontSearchGlyph, kFontFindGlyph);
  ret(c);
}

// Needs the entries in ascending order of code. With 7 entries it probes entry 3; a greater key
// leaves entries 4 to 6 and a smaller one 0 to 2. Removes the pushed compare address on return.
void font_search_glyph(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t key = c.eax, size = c.ecx, compare = arg<0>(c);
  uint32_t base = c.edx, lim = c.ebx, found = 0;
  while (lim != 0) {
    const uint32_t probe = base + (lim >> 1) * size;
    c.eax = key;
    c.edx = probe;
    push(c, kFontSearchGlyph);
    guest_dispatch(c, compare);
    const int32_t r = static_cast<int32_t>(c.eax);
    if (r == 0) {
      found = probe;
      break;
    }
    if (r > 0) {
      base = probe + size;
      --lim;
    }
    lim >>= 1;
    guest_loop_tick();
  }
  c.eax = found;
  ret(c, 4);
}

// Takes in eax the address of the text pointer, not the pointer itself, and advances it past the
// byte read, even a terminator.
void font_fetch_byte(GuestCpuState& c) {
  const uint32_t p = guest_r32(c.eax);
  guest_w32(c.eax, p + 1);
  c.eax = guest_r8(p);
  ret(c);
}

void font_fetch_double(GuestCpuState& c) {
  const uint32_t where = c.eax, p = guest_r32(where);
  const uint32_t b = guest_r8(p);
  uint32_t code = b, next = p + 1;
  if (b & 0x80) {
    // A lead byte takes the byte after it, unless that is the text's terminator: the terminator
    // is left for the next fetch, so the text ends there.
    const uint32_t n = guest_r8(p + 1);
    // The bytes 0x81 and 0x40 give code 0x8140.
    code = (b << 8) + n;
    if (n != 0) next = p + 2;
  } else if (b >= 32) {
    // Plain characters from 32 to 127 are mapped to two-byte codes. Codes below 32 pass unchanged,
    // so the line feed and the terminator keep their meaning.
    code = guest_r16(kDoubleCodeTable + 2 * b);
  }
  guest_w32(where, next);
  c.eax = code;
  ret(c);
}

void font_refresh_blend(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (font_ts(kTsMapping) != 0 && font_ts(kTsDepth) == 4) call_reg(c, kFontBuildBlendTable, kFontRefreshBlend, font_ts(kTsForeground));
  ret(c);
}

// Writes the foreground multiplied by k / 15 with its alpha on top: a channel of 200 at level 8
// becomes 106 with alpha 136. Level 15 is the full colour with alpha 255, which font_blend_pixel
// writes directly.
void font_build_blend_table(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t colour = call_args(c, kGfxPixelToRgb, kFontBuildBlendTable, {c.eax});
  const uint32_t table = font_ts(kTsBlendTable);
  for (uint32_t k = 0; k < 16; ++k) {
    const uint32_t b = (colour & 0xFF) * k / 15, g = ((colour >> 8) & 0xFF) * k / 15;
    const uint32_t r = ((colour >> 16) & 0xFF) * k / 15, a = 255 * k / 15;
    guest_w32(table + 4 * k, (a << 24) | (r << 16) | (g << 8) | b);
  }
  call_reg(c, kFontBuildBlendPixels, kFontBuildBlendTable, table, table + kBlendTablePixels);
  ret(c);
}

// Works out each level over each palette colour for font_blit_blend_8. The result holds for the
// shadow palette as it is now, so a palette change needs font_refresh_blend.
void font_build_blend_pixels(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ramp = c.eax, out = c.edx;
  uint32_t palette[256], levels[16];
  for (uint32_t b = 0; b < 256; ++b) palette[b] = guest_r32(kShadowPalette + 4 * b);
  for (uint32_t k = 0; k < 16; ++k) levels[k] = guest_r32(ramp + 4 * k);
  for (uint32_t b = 0; b < 256; ++b) {
    for (uint32_t k = 0; k < 16; ++k) {
      const uint32_t a = levels[k] >> 24;
      uint32_t word = a << 24;
      for (uint32_t shift = 0; shift <= 16; shift += 8) {
        // Channel 106 with alpha 136 over a palette channel of 100 gives 106 + 100 * 119 / 255 =
        // 152.
        const uint32_t v = ((levels[k] >> shift) & 0xFF) + ((palette[b] >> shift) & 0xFF) * (255 - a) / 255;
        word |= (v > 255 ? 255 : v) << shift;
      }
      guest_w8(out + k * 256 + b, static_cast<uint8_t>(call_args(c, kGfxRgbToPixel, kFontBuildBlendPixels, {word})));
      guest_loop_tick();
    }
  }
  ret(c);
}
