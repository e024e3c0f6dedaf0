// The filler's helpers: one clipped segment drawn through the edge drawer, and the trivial reject
// test of a polygon by the outcodes its points share.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

void raster_draw_line(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t x0 = arg<0>(c), y0 = arg<1>(c), x1 = arg<2>(c), y1 = arg<3>(c), colour = arg<4>(c);
  GuestFrame frame(c, kEdgeRecordBytes);
  const uint32_t record = frame.at(0);
  const uint32_t outside = call_args(c, kScanConvertClipped, kRasterDrawLine, {x0, y0, x1, y1, record});
  if (outside == 0 && guest_rs32(record + kEdgeCount) >= 1) {
    guest_w32(record + kEdgeColour, colour);
    c.eax = colour;
    c.ebx = record;
    call_args(c, kRasterDrawEdge, kRasterDrawLine, {record});
  }
  c.eax = outside;
  ret(c);
}

// Outcodes compare unsigned values, so x = -1 (x + 1 = 0) lies beyond neither side and x <= -2
// counts as beyond the right edge; the same for y.
void raster_poly_outside_clip(GuestCpuState& c) {
  const int32_t count = arg<0, int32_t>(c);
  const uint32_t points = arg<1>(c);
  const uint32_t left = guest_r32(kDrawContext + kBmpClipLeft), top = guest_r32(kDrawContext + kBmpClipTop);
  const uint32_t right = guest_r32(kDrawContext + kBmpClipRight), bottom = guest_r32(kDrawContext + kBmpClipBottom);
  uint32_t shared = 15;
  for (int32_t i = 0; i < count && shared != 0; ++i) {
    const uint32_t x = guest_r32(points + 8 * static_cast<uint32_t>(i));
    const uint32_t y = guest_r32(points + 8 * static_cast<uint32_t>(i) + 4);
    uint32_t code = 0;
    if (x < left) code |= 1;
    if (right < x + 1) code |= 2;
    if (y < top) code |= 4;
    if (bottom < y + 1) code |= 8;
    shared &= code;
    guest_loop_tick();
  }
  ret_eax(c, shared);
}
