// The shadow palette and the display record's entries: setters, getters, the rule that hands a
// change to the display, fades, pixel values back to colours, and the image colour map.
#include "game/lib/gfx/gfx_palette.h"

#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_fatal.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Keeps two copies of the colours: the shadow words, which the getters and gfx_pixel_to_rgb read,
// and the display record's bytes, which are handed to the display. The setters write both through
// set_entries and end in apply_rule; when the screen cannot take a palette, the changed flag stays
// set until pal_apply_pending succeeds. pal_copy_to_display refills a record from the shadow and
// only marks it, so pal_apply_pending has to follow.
void write_display_entry(uint32_t record, uint32_t index, uint32_t r, uint32_t g, uint32_t b) {
  uint32_t e = record + kDisplayPaletteEntries + 4 * index;
  // Red goes in the lowest byte, the reverse of a colour word, so 0xFF102030 is stored as
  // 0x00302010. The masks are needed because callers pass shifted words with higher bits still in
  // them.
  guest_w32(e, (r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16);
}

bool palette_reaches_display() {
  return (guest_r32(kScreenState) & 1u) != 0 && guest_r32(kScreenDepth) <= 8;
}

// The end of every setter: the change is marked, and handed to the display at once when a display
// of 8 bits or less is up.
void apply_rule(GuestCpuState& c, uint32_t return_address) {
  guest_w8(kDisplayObject + kDisplayPaletteChanged, 1);
  if (palette_reaches_display()) {
    call_args(c, kDispApplyPalette, return_address, {kDisplayObject});
    guest_w8(kDisplayObject + kDisplayPaletteChanged, 0);
  }
}

// colour_of turns source entry i, counted from 0, into the word for palette entry first + i. The
// index is not clipped, so the caller keeps the range within 256 entries. A count of zero or less
// changes no colour but still runs apply_rule.
template <typename Fn>
void set_entries(GuestCpuState& c, uint32_t return_address, Fn colour_of) {
  KeepRegisters keep(c);
  const int32_t first = arg<0, int32_t>(c);
  const int32_t count = arg<1, int32_t>(c);
  const uint32_t source = arg<2>(c);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t word = colour_of(source, static_cast<uint32_t>(i));
    uint32_t index = static_cast<uint32_t>(first + i);
    write_display_entry(kDisplayObject, index, word >> 16, word >> 8, word);
    guest_w32(kShadowPalette + 4 * index, word);
    guest_loop_tick();
  }
  apply_rule(c, return_address);
  ret(c);
}

// Reads the shadow words alone, so a getter returns what was last set even if the display has not
// received it yet.
template <typename Fn>
void get_entries(GuestCpuState& c, Fn put) {
  KeepRegisters keep(c);
  const int32_t first = arg<0, int32_t>(c);
  const int32_t count = arg<1, int32_t>(c);
  const uint32_t dest = arg<2>(c);
  for (int32_t i = 0; i < count; ++i) {
    put(dest, static_cast<uint32_t>(i), guest_r32(kShadowPalette + 4 * static_cast<uint32_t>(first + i)));
    guest_loop_tick();
  }
  ret(c);
}

}  // namespace

void pal_set_entries(GuestCpuState& c) {
  set_entries(c, kPalSetEntries, [](uint32_t s, uint32_t i) {
    return 0xFF000000u | uint32_t{guest_r8(s + 3 * i)} << 16 | uint32_t{guest_r8(s + 3 * i + 1)} << 8 |
           guest_r8(s + 3 * i + 2);
  });
}

// This widening differs from pal_6_to_8: 11 becomes 44 here but 45 in the run conversions, while
// 63 becomes 255 in both.
void pal_set_entries_6bit(GuestCpuState& c) {
  set_entries(c, kPalSetEntries6bit, [](uint32_t s, uint32_t i) {
    return 0xFF000000u | pal_6_to_8_setter(guest_r8(s + 3 * i)) << 16 |
           pal_6_to_8_setter(guest_r8(s + 3 * i + 1)) << 8 | pal_6_to_8_setter(guest_r8(s + 3 * i + 2));
  });
}

// Alpha comes from the caller here; the other two setters force it to 0xFF.
void pal_set_entries_argb(GuestCpuState& c) {
  set_entries(c, kPalSetEntriesArgb, [](uint32_t s, uint32_t i) { return guest_r32(s + 4 * i); });
}

void pal_get_entries(GuestCpuState& c) {
  get_entries(c, [](uint32_t d, uint32_t i, uint32_t w) {
    guest_w8(d + 3 * i, static_cast<uint8_t>(w >> 16));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(w >> 8));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>(w));
  });
}

void pal_get_entries_argb(GuestCpuState& c) {
  get_entries(c, [](uint32_t d, uint32_t i, uint32_t w) { guest_w32(d + 4 * i, w); });
}

// Dropping the two low bits exactly undoes pal_6_to_8_setter: 44 gives 11 again, and 255 gives 63.
void pal_get_entries_6bit(GuestCpuState& c) {
  get_entries(c, [](uint32_t d, uint32_t i, uint32_t w) {
    guest_w8(d + 3 * i, static_cast<uint8_t>(((w >> 16) & 0xFF) >> 2));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(((w >> 8) & 0xFF) >> 2));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>((w & 0xFF) >> 2));
  });
}

void pal_copy_to_display(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = disp_record(arg<0>(c));
  for (uint32_t i = 0; i < kPalEntryCount; ++i) {
    uint32_t w = guest_r32(kShadowPalette + 4 * i);
    write_display_entry(record, i, w >> 16, w >> 8, w);
  }
  guest_w8(record + kDisplayPaletteChanged, 1);
  ret(c);
}

void pal_apply_pending(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = disp_record(arg<0>(c));
  if (guest_r8(record + kDisplayPaletteChanged) != 0 && palette_reaches_display()) {
    call_args(c, kDispApplyPalette, kPalApplyPending, {record});
    guest_w8(record + kDisplayPaletteChanged, 0);
  }
  ret(c);
}

// factor counts in 32nds: 32 keeps a component, 16 turns 200 into 100. bytes counts components,
// three per entry, and first skips entries in the source only. Just the low byte is stored, so a
// factor above 32 can wrap.
void pal_scale_entries(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t source = arg<0>(c);
  const uint32_t dest = arg<1>(c);
  const uint32_t factor = arg<2>(c);
  const int32_t bytes = arg<3, int32_t>(c);
  const uint32_t first = arg<4>(c);
  for (int32_t i = 0; i < bytes; ++i) {
    uint32_t v = guest_r8(source + first * 3 + static_cast<uint32_t>(i));
    guest_w8(dest + static_cast<uint32_t>(i), static_cast<uint8_t>((factor * v) >> 5));
    guest_loop_tick();
  }
  ret(c);
}

void gfx_pixel_to_rgb(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t p = arg<0>(c);
  const uint32_t bits = gfx_context_bits();
  uint32_t result;
  if (bits == 15 || bits == 16) {
    if (p > 0xFFFF) gfx_fatal(c, kGfxPixelToRgb, "pixel value above 0xFFFF at 15 or 16 bits:", {p});
    // Each field moves to the top of its byte and the low bits stay 0, so 0x7FFF gives 0xF8F8F8 at
    // 15 bits and 0xFFFF gives 0xF8FCF8 at 16.
    result = bits == 15 ? (((p << 9) & 0xF80000) | ((p << 6) & 0xF800) | ((p & 0x1F) << 3))
                        : (((p << 8) & 0xF80000) | ((p << 5) & 0xFC00) | ((p & 0x1F) << 3));
  } else if (bits == 24 || bits == 32) {
    result = p;
  } else {
    if (p > 0xFF) gfx_fatal(c, kGfxPixelToRgb, "palette pixel value above 255:", {p});
    result = guest_r32(kShadowPalette + 4 * (p & 0xFF));
  }
  c.eax = result;
  ret(c);
}

namespace {

void build_colour_map(GuestCpuState& c, uint32_t routine, uint32_t converter) {
  KeepRegisters keep(c);
  const uint32_t first = arg<0>(c);
  const uint32_t count = arg<1>(c);
  const uint32_t palette = arg<2>(c);
  GuestFrame frame(c, 3 * kPalEntryCount);
  const uint32_t triplets = frame.at(0);
  // All 256 entries are converted whatever first and count say, so the caller supplies a full
  // palette. The result fills the 768-byte frame.
  call_args(c, converter, routine, {kPalEntryCount, palette, triplets});
  call_args(c, kPalFillColourMap, routine, {first, count, triplets});
}

}  // namespace

void pal_build_colour_map_6bit(GuestCpuState& c) {
  build_colour_map(c, kPalBuildColourMap6bit, kPalTripletsFrom6bit);
  ret(c);
}

void pal_build_colour_map_argb(GuestCpuState& c) {
  build_colour_map(c, kPalBuildColourMapArgb, kPalColoursToTriplets);
  ret(c);
}

// The table is indexed by pixel value, so it needs 256 bytes however small the count is. Pixels
// are replaced in place, so a second call maps the already mapped values.
void pal_remap_pixels(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t pixels = arg<0>(c);
  const uint32_t table = arg<1>(c);
  const int32_t count = arg<2, int32_t>(c);
  for (int32_t i = 0; i < count; ++i) {
    uint32_t a = pixels + static_cast<uint32_t>(i);
    guest_w8(a, guest_r8(table + guest_r8(a)));
    guest_loop_tick();
  }
  ret(c);
}
