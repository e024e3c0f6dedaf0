// The pixel converters between the six shape formats and their copy routines. Each turns a run
// of ebx pixels at eax into the destination format at edx; a count below 1 converts nothing,
// except for the three converters from and to colour words that always convert one pixel.
#include <cstring>

#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_shape_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// Row routines that read source, destination and pixel count from guest registers and work
// directly on guest memory. Copies between equal formats move whole bytes, while most converters
// hand a per-pixel lambda to a shared loop that also performs the return. The 16-to-8 converter
// has its own loop because it may call another guest routine for each pixel. Palettes, the inverse
// colour cube, and the 16-bit key and black values come from shared guest globals, which must be
// set up before a row is converted.
int32_t count_of(const GuestCpuState& c) { return static_cast<int32_t>(c.ebx); }

void copy_bytes(GuestCpuState& c, uint32_t bytes_per_pixel) {
  const int32_t n = count_of(c);
  // The sign test must come before the cast, since a negative count would become a huge size_t.
  // memmove allows the two runs to overlap.
  if (n > 0) std::memmove(guest_ptr(c.edx), guest_ptr(c.eax), static_cast<size_t>(n) * bytes_per_pixel);
  ret(c);
}

// These split a 5-6-5 pixel with red in the top bits: 0xF81F gives red 31, green 0, blue 31.
uint32_t r5(uint32_t p) { return (p >> 11) & 0x1F; }
uint32_t g6(uint32_t p) { return (p >> 5) & 0x3F; }
uint32_t b5(uint32_t p) { return p & 0x1F; }

// Per-pixel loop over `n` pixels (at least one when `at_least_one`).
template <typename F>
void each_pixel(GuestCpuState& c, bool at_least_one, F f) {
  int32_t n = count_of(c);
  if (n < 1 && at_least_one) n = 1;
  // The lambda must not return to the guest itself, because the return follows once after the
  // loop.
  for (int32_t i = 0; i < n; ++i) f(static_cast<uint32_t>(i));
  ret(c);
}

}  // namespace

void shape_row_copy_4(GuestCpuState& c) {
  const int32_t n = count_of(c);
  if (n > 0) {
    const uint32_t ecx = c.ecx;
    // Two pixels share a byte, so an odd count rounds up: 5 pixels move 3 bytes, and the last byte
    // brings both of its nibbles.
    call_args(c, kMemMove, kShapeRowCopy4, {c.eax, c.edx, (static_cast<uint32_t>(n) + 1) / 2});
    c.ecx = ecx;
  }
  ret(c);
}
void shape_row_copy_8(GuestCpuState& c) { copy_bytes(c, 1); }
void shape_row_copy_16(GuestCpuState& c) { copy_bytes(c, 2); }
void shape_row_copy_16b(GuestCpuState& c) { copy_bytes(c, 2); }
void shape_row_copy_24(GuestCpuState& c) { copy_bytes(c, 3); }
void shape_row_copy_32(GuestCpuState& c) { copy_bytes(c, 4); }

void shape_conv_4_to_8(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    const uint8_t b = guest_r8(s + i / 2);
    // The even pixel sits in the low nibble: byte 0xB3 yields 3, then 11.
    guest_w8(d + i, (i & 1) ? b >> 4 : b & 0x0F);
  });
}

void shape_conv_8_to_4(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    const uint8_t v = guest_r8(s + i) & 0x0F, old = guest_r8(d + i / 2);
    // Only one nibble changes, so an odd count leaves the neighbouring pixel intact. Writing 0x0A
    // at an odd pixel over 0x35 gives 0xA5.
    guest_w8(d + i / 2, (i & 1) ? static_cast<uint8_t>((old & 0x0F) | (v << 4)) : static_cast<uint8_t>((old & 0xF0) | v));
  });
}

void shape_conv_8_to_24(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx, colours = guest_r32(kConvertPalette);
  each_pixel(c, false, [&](uint32_t i) {
    // The global holds the palette's address, and entries are 4 bytes. Entry 0x00112233 is stored
    // as 33, 22, 11, and its top byte is dropped.
    const uint32_t v = guest_r32(colours + 4 * guest_r8(s + i));
    guest_w8(d + 3 * i, static_cast<uint8_t>(v));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(v >> 8));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>(v >> 16));
  });
}

void shape_conv_16_to_8(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx, n = c.ebx;
  const uint32_t cube = guest_r32(kInverseCubePointer);
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  for (int32_t i = 0; i < static_cast<int32_t>(n); ++i) {
    const uint32_t p = guest_r16(s + 2 * static_cast<uint32_t>(i));
    uint8_t v;
    if (cube != 0) {
      // The cube has one byte per 5-5-5 colour, so green loses its lowest bit: 0xFFFF looks up
      // index 0x7FFF.
      v = guest_r8(cube + ((r5(p) << 10) | ((g6(p) >> 1) << 5) | b5(p)));
    } else {
      // Without a cube, the colour is widened to an opaque 8-8-8 word and only the low byte of the
      // result is kept.
      v = static_cast<uint8_t>(call_args(c, kGfxRgbToPixel, kShapeConv16To8,
                                         {0xFF000000u | r5(p) << 19 | g6(p) << 10 | b5(p) << 3}));
    }
    guest_w8(d + static_cast<uint32_t>(i), v);
  }
  c.ecx = ecx;
  ret(c);
}

void shape_conv_16_to_24(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    const uint32_t p = guest_r16(s + 2 * i);
    // The vacated low bits stay zero, so 0xFFFF becomes F8, FC, F8 rather than full white.
    guest_w8(d + 3 * i, static_cast<uint8_t>(b5(p) << 3));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(g6(p) << 2));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>(r5(p) << 3));
  });
}

void shape_conv_16_to_32(GuestCpuState& c) {
  // The key is masked to 16 bits so that it can match a pixel read as a 16-bit value.
  const uint32_t s = c.eax, d = c.edx, key = guest_r32(kPixelKey16) & 0xFFFF;
  each_pixel(c, false, [&](uint32_t i) {
    const uint32_t p = guest_r16(s + 2 * i);
    // The key turns into word 0, while black that is not the key becomes 0xFF000000 and stays
    // distinct from it.
    guest_w32(d + 4 * i, p == key ? 0 : 0xFF000000u | r5(p) << 19 | g6(p) << 10 | b5(p) << 3);
  });
}

void shape_conv_24_to_32(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    guest_w32(d + 4 * i, 0xFF000000u | uint32_t{guest_r8(s + 3 * i + 2)} << 16 | uint32_t{guest_r8(s + 3 * i + 1)} << 8 |
                             guest_r8(s + 3 * i));
  });
}

void shape_conv_32_to_24(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    const uint32_t v = guest_r32(s + 4 * i);
    guest_w8(d + 3 * i, static_cast<uint8_t>(v));
    guest_w8(d + 3 * i + 1, static_cast<uint8_t>(v >> 8));
    guest_w8(d + 3 * i + 2, static_cast<uint8_t>(v >> 16));
  });
}

void shape_conv_16_to_15(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    const uint32_t p = guest_r16(s + 2 * i);
    // Mask 0xFFC0 drops green's lowest bit before red and green move down one: 0xFFFF becomes
    // 0x7FFF.
    guest_w16(d + 2 * i, static_cast<uint16_t>((p & 0x1F) | ((p & 0xFFC0) >> 1)));
  });
}

void shape_conv_15_to_16(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, false, [&](uint32_t i) {
    const uint32_t p = guest_r16(s + 2 * i);
    // Green's new lowest bit is always 0, so 0x7FFF becomes 0xFFDF.
    guest_w16(d + 2 * i, static_cast<uint16_t>((p & 0x1F) | ((p & 0x7FE0) << 1)));
  });
}

void shape_conv_8_to_32(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx, colours = guest_r32(kConvertPalette);
  each_pixel(c, true, [&](uint32_t i) { guest_w32(d + 4 * i, guest_r32(colours + 4 * guest_r8(s + i))); });
}

void shape_conv_32_to_16(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  const uint16_t key = static_cast<uint16_t>(guest_r32(kPixelKey16)), black = static_cast<uint16_t>(guest_r32(kPixelBlack16));
  each_pixel(c, true, [&](uint32_t i) {
    const uint32_t w = guest_r32(s + 4 * i);
    uint16_t v = key;
    // A top byte below 0x40 counts as transparent and yields the key.
    if (w >= 0x40000000u) {
      v = static_cast<uint16_t>((((w >> 16) & 0xFF) >> 3) << 11 | (((w >> 8) & 0xFF) >> 2) << 5 | ((w & 0xFF) >> 3));
      // Very dark colours such as 0xFF070307 pack to 0 and take the configured black instead.
      if (v == 0) v = black;
    }
    guest_w16(d + 2 * i, v);
  });
}

void shape_conv_32_to_15(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  each_pixel(c, true, [&](uint32_t i) {
    const uint32_t w = guest_r32(s + 4 * i);
    uint16_t v = 0;
    if (w >= 0x40000000u) {
      v = static_cast<uint16_t>((((w >> 16) & 0xFF) >> 3) << 10 | (((w >> 8) & 0xFF) >> 3) << 5 | ((w & 0xFF) >> 3));
      // Zero marks transparency here, so an opaque colour that packs to 0 becomes 1, the darkest
      // blue.
      if (v == 0) v = 1;
    }
    guest_w16(d + 2 * i, v);
  });
}

void shape_conv_8_to_16(GuestCpuState& c) {
  const uint32_t s = c.eax, d = c.edx;
  // Here the constant is itself the table's address, with 2-byte entries, not a pointer to load
  // first.
  each_pixel(c, false, [&](uint32_t i) { guest_w16(d + 2 * i, guest_r16(kConversionPalette + 2 * guest_r8(s + i))); });
}
