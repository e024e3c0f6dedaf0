// The shade entry's span routine: darkens each row from its left to its right x, halving the
// channels of 5-6-5 pixels in 16-bit targets and remapping bytes through the active remap table
// in the others.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

void darken_row16(uint32_t at, int32_t pixels) {
  int32_t left = pixels;
  if ((at & 2) != 0 && left > 0) {  // an odd first pixel alone, then pairs by words
    guest_w16(at, static_cast<uint16_t>((guest_r16(at) >> 1) & 0x7BEF));
    at += 2;
    --left;
  }
  for (; left >= 2; left -= 2, at += 4) guest_w32(at, (guest_r32(at) >> 1) & 0x7BEF7BEFu);
  if (left == 1) guest_w16(at, static_cast<uint16_t>((guest_r16(at) >> 1) & 0x7BEF));
}

void remap_row8(uint32_t at, int32_t pixels) {
  uint8_t* p = guest_ptr(at);
  const uint8_t* remap = guest_ptr(kRemapTable);
  for (int32_t i = 0; i < pixels; ++i) p[i] = remap[p[i]];
}

}  // namespace

void raster_shade_spans(GuestCpuState& c) {
  uint32_t left = arg<0>(c), right = arg<1>(c);
  int32_t row = arg<2, int32_t>(c);
  int32_t rows = arg<3, int32_t>(c);
  const uint32_t image = guest_r32(kDrawContext + kBmpImage);
  const uint32_t row_table = guest_r32(kDrawContext + kBmpRowTable);
  const bool wide = guest_r8(kDrawContext + kBmpBits) == 16;
  // The row count is tested after each row, as the machine loop did.
  do {
    const int32_t l = guest_rs32(left), r = guest_rs32(right);
    if (r >= l) {
      const uint32_t line = image + guest_r32(row_table + 4 * static_cast<uint32_t>(row));
      const int32_t pixels = static_cast<int32_t>(static_cast<uint32_t>(r) - static_cast<uint32_t>(l) + 1);
      if (wide) {
        darken_row16(line + 2 * static_cast<uint32_t>(l), pixels);
      } else {
        remap_row8(line + static_cast<uint32_t>(l), pixels);
      }
    }
    left += 4;
    right += 4;
    ++row;
    --rows;
    guest_loop_tick();
  } while (rows > 0);
  ret(c);
}
