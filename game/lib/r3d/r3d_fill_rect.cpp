// Solid rectangles: the colour replicated into the solid fill word and the rectangle handed to the
// shape drawer as an image of the target's format, drawn with the solid draw mode, whose row
// fills store the fill word and never read the image.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

void raster_fill_rect(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t x = arg<0>(c), y = arg<1>(c), width = arg<2>(c), height = arg<3>(c), colour = arg<4>(c);
  const uint8_t bits = guest_r8(kDrawContext + kBmpBits);
  uint32_t word = colour;
  if (bits == 16) word = (colour & 0xFFFF) * 0x10001u;
  if (bits == 8) word = (colour & 0xFF) * 0x01010101u;
  guest_w32(kSolidFillWord, word);
  GuestFrame frame(c, kBmpImageHeaderBytes);
  const uint32_t header = frame.at(0);
  guest_w32(header + kShapeType, guest_r8(kDrawContext + kBmpFormat));  // next block offset 0
  guest_w16(header + kShapeWidth, static_cast<uint16_t>(width));
  guest_w16(header + kShapeHeight, static_cast<uint16_t>(height));
  c.eax = header;
  c.edx = x;
  c.ebx = y;
  c.ecx = kSolidDrawMode;
  call(c, kShapeDrawImage, kRasterFillRect);
  ret(c);
}

void raster_fill_clip_rect(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t left = guest_r32(kDrawContext + kBmpClipLeft), top = guest_r32(kDrawContext + kBmpClipTop);
  const uint32_t right = guest_r32(kDrawContext + kBmpClipRight), bottom = guest_r32(kDrawContext + kBmpClipBottom);
  call_args(c, kRasterFillRect, kRasterFillClipRect, {left, top, right - left, bottom - top, arg<0>(c)});
  ret(c);
}

void raster_draw_rect_outline(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t x0 = arg<0, int32_t>(c), y0 = arg<1, int32_t>(c), x1 = arg<2, int32_t>(c), y1 = arg<3, int32_t>(c);
  const uint32_t colour = arg<4>(c);
  const uint32_t xmin = static_cast<uint32_t>(x0 < x1 ? x0 : x1), xmax = static_cast<uint32_t>(x0 < x1 ? x1 : x0);
  const uint32_t ymin = static_cast<uint32_t>(y0 < y1 ? y0 : y1), ymax = static_cast<uint32_t>(y0 < y1 ? y1 : y0);
  const uint32_t w = xmax - xmin + 1;
  const uint32_t h = ymax - ymin - 1;  // the rows strictly between top and bottom
  call_args(c, kRasterFillRect, kRasterDrawRectOutline, {xmin, ymin, w, 1, colour});
  call_args(c, kRasterFillRect, kRasterDrawRectOutline, {xmax, ymin + 1, 1, h, colour});
  call_args(c, kRasterFillRect, kRasterDrawRectOutline, {xmin, ymin + 1, 1, h, colour});
  call_args(c, kRasterFillRect, kRasterDrawRectOutline, {xmin, ymax, w, 1, colour});
  ret(c);
}

// Row fills: edx the first pixel, ebx the count; the fill word holds the pixel replicated, so the
// unaligned head store and the tail store that ends at the last pixel may overlap what the
// aligned stores wrote.
void raster_solid_row8(GuestCpuState& c) {
  const uint32_t w = guest_r32(kSolidFillWord);
  uint32_t at = c.edx;
  int32_t count = static_cast<int32_t>(c.ebx);
  if (count < 8) {
    for (int32_t i = 0; i < count; ++i) guest_w8(at + static_cast<uint32_t>(i), static_cast<uint8_t>(w));
    ret(c);
    return;
  }
  const uint32_t end = at + static_cast<uint32_t>(count);
  if ((at & 3) != 0) {
    guest_w32(at, w);
    const uint32_t skip = 4 - (at & 3);
    at += skip;
    count -= static_cast<int32_t>(skip);
  }
  for (int32_t i = 0; i < count / 4; ++i, at += 4) guest_w32(at, w);
  guest_w32(end - 4, w);
  ret(c);
}

void raster_solid_row16(GuestCpuState& c) {
  const uint32_t w = guest_r32(kSolidFillWord);
  uint32_t at = c.edx;
  int32_t count = static_cast<int32_t>(c.ebx);
  if (count < 4) {
    for (int32_t i = 0; i < count; ++i) guest_w16(at + 2 * static_cast<uint32_t>(i), static_cast<uint16_t>(w));
    ret(c);
    return;
  }
  const uint32_t end = at + 2 * static_cast<uint32_t>(count);
  if ((at & 2) != 0) {
    guest_w16(at, static_cast<uint16_t>(w));
    at += 2;
    --count;
  }
  for (int32_t i = 0; i < count / 2; ++i, at += 4) guest_w32(at, w);
  guest_w32(end - 4, w);
  ret(c);
}

// A count of 0 writes nothing.
void raster_solid_row24(GuestCpuState& c) {
  const uint32_t w = guest_r32(kSolidFillWord);
  const int32_t count = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t at = c.edx + 3 * static_cast<uint32_t>(i);
    guest_w16(at, static_cast<uint16_t>(w));
    guest_w8(at + 2, static_cast<uint8_t>(w >> 16));
  }
  ret(c);
}

void raster_solid_row32(GuestCpuState& c) {
  const uint32_t w = guest_r32(kSolidFillWord);
  const int32_t count = static_cast<int32_t>(c.ebx);
  for (int32_t i = 0; i < count; ++i) guest_w32(c.edx + 4 * static_cast<uint32_t>(i), w);
  ret(c);
}
