// Pixel read and triangle area.
#include "game/lib/gfx/gfx_pixel_read.h"

#include "game/lib/gfx/gfx_sprite_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Reads one pixel through the current drawing context and measures which way a triangle winds.
// gfx_get_pixel rejects points outside the clip, finds the byte offset from the row table, fetches
// four bytes directly or through a 64 KB window, and keeps those the depth needs.
// gfx_get_pixel_copy only forwards to it.
void gfx_get_pixel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x = arg<0, int32_t>(c), y = arg<1, int32_t>(c);
  auto ctx = [](uint32_t field) { return guest_rs32(kDrawContext + field); };
  if (x < ctx(kBmpClipLeft) || x >= ctx(kBmpClipRight) || y < ctx(kBmpClipTop) || y >= ctx(kBmpClipBottom)) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t bits = guest_r8(kDrawContext + kBmpBits);
  // At 4 bits, x 5 gives 20 >> 3 = byte 2, and being odd it takes the high half of that byte
  // below.
  const uint32_t offset = guest_r32(guest_r32(kDrawContext + kBmpRowTable) + 4 * static_cast<uint32_t>(y)) +
                          static_cast<uint32_t>(static_cast<int32_t>(static_cast<uint32_t>(x) * bits) >> 3);
  const uint32_t base = guest_r32(kDrawContext + kBmpImage);
  uint8_t b[4];
  if (guest_r32(kDrawContext + kBmpBanked) == 0) {
    guest_read(base + offset, b, 4);
  } else {
    const uint32_t bank = offset >> 16, o = offset & 0xFFFF;
    c.eax = bank;
    call(c, kGfxSetBank, kGfxGetPixel);
    // Offset 0x2FFFE is bank 2 at 0xFFFE: two bytes come from there and two from the start of bank
    // 3.
    const uint32_t remaining = 0x10000 - o;
    if (remaining >= 4) {
      guest_read(base + o, b, 4);
    } else {
      // The pixel runs past the end of the window: the rest comes from the start of the next one.
      guest_read(base + o, b, remaining);
      c.eax = bank + 1;
      call(c, kGfxSetBank, kGfxGetPixel);
      guest_read(base, b + remaining, 4 - remaining);
    }
  }
  uint32_t v = 0;
  switch (bits) {
    case 8: v = b[0]; break;
    case 4: v = (x & 1) ? b[0] >> 4 : b[0] & 0x0F; break;
    case 16: v = b[0] | uint32_t{b[1]} << 8; break;
    case 24: v = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16; break;
    case 32: v = b[0] | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24; break;
    default: v = 0; break;
  }
  ret_eax(c, v);
}

void gfx_get_pixel_copy(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, call_args(c, kGfxGetPixel, kGfxGetPixelCopy, {arg<0>(c), arg<1>(c)}));
}

void gfx_tri_signed_area(GuestCpuState& c) {
  const uint32_t points = arg<0>(c), indices = arg<1>(c);
  auto point = [points](uint32_t n, uint32_t& px, uint32_t& py) {
    px = guest_r32(points + 8 * n);
    py = guest_r32(points + 8 * n + 4);
  };
  uint32_t x0, y0, x1, y1, x2, y2;
  point(guest_r32(indices), x0, y0);
  point(guest_r32(indices + 4), x1, y1);
  point(guest_r32(indices + 8), x2, y2);
  // Points (0,0), (4,0), (0,3) give -4 * 3 - 0 * -4 = -12, twice the area of 6. Swapping two
  // indices flips the sign, and points on one line give 0. The unsigned arithmetic wraps to the
  // same 32 bits as signed.
  c.ecx = x0 - x1;
  c.edx = y0 - y1;
  ret_eax(c, c.ecx * (y2 - y1) - c.edx * (x2 - x1));
}
