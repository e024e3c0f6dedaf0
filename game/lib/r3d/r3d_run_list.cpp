// The run-list blit: copies the source pixels that a precomputed list of horizontal runs names
// into the drawing target, each destination pixel picking its source column through the
// column-offset table prepared once for the list's horizontal step.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "game/lib/r3d/r3d_tex_raster.h"  // kColumnOffsetEntries
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

struct Quotient {
  int32_t quotient, remainder;
};

// Signed division as the processor does it: a divisor of 0 (a source or target of width 0) or a
// quotient that does not fit is a divide error.
Quotient signed_divide(int32_t a, int32_t b) {
  if (b == 0 || (a == INT32_MIN && b == -1)) guest_trap(kRasterDrawRunList, "divide error");
  return {a / b, a % b};
}

// The column offsets to prepare: the list's count, which comes from a game file, held to the
// table's entries (a larger count would write past the table into the data after it; no run piece
// of a target up to the table's width reads further).
uint32_t prepared_offsets(uint32_t list) {
  static bool logged = false;
  const uint32_t n = guest_r16(list + kRunListPrepared);
  if (n <= kColumnOffsetEntries) return n;
  if (!logged) {
    logged = true;
    host_log("run list: %u column offsets asked for, the table holds %u; the rest are not prepared", n,
             kColumnOffsetEntries);
  }
  return kColumnOffsetEntries;
}

// A span of a run piece reads as many column offsets as it has pixels: never more than the table
// holds.
uint32_t span_pixels(int32_t count) {
  return count > static_cast<int32_t>(kColumnOffsetEntries) ? kColumnOffsetEntries : static_cast<uint32_t>(count);
}

}  // namespace

void raster_draw_run_list(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t image = arg<0>(c), list = arg<1>(c);
  if (guest_r32(kDispLockFailed) != 0) {
    ret(c);
    return;
  }
  call_args(c, kBmpSpanSetSource, kRasterDrawRunList, {image + kBmpImageHeaderBytes, kColumnOffsetTable});
  const uint32_t source_bpp = guest_r8(kPixelFormatBits + (guest_r8(image + kShapeType) & 0x7F)) / 8u;
  const uint32_t target_bpp = guest_r8(kDrawContext + kBmpBits) / 8u;
  const uint32_t source_row_bytes = call_args(c, kRasterRowBytes, kRasterDrawRunList, {image});
  call_args(c, kRasterBuildTexelOffsets, kRasterDrawRunList,
            {kColumnOffsetTable, 0, 0, guest_r32(list + kRunListStep), 0, 0, prepared_offsets(list)});

  const int32_t source_width = static_cast<int16_t>(guest_r16(image + kShapeWidth));
  const int32_t target_width = guest_rs32(kDrawContext + kBmpWidth);
  const uint32_t row_table = guest_r32(kDrawContext + kBmpRowTable);
  const uint32_t groups = guest_r16(list + kRunListGroups);
  int32_t drawn_since_lock = 0;
  uint32_t group_at = list + kRunListFirstGroup;
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t runs = guest_r16(group_at);
    uint32_t run = group_at + 2;
    for (uint32_t r = 0; r < runs; ++r, run += kRunRecordBytes) {
      const Quotient source = signed_divide(guest_rs32(run), source_width);
      int32_t source_row = source.quotient;
      uint32_t source_offset = static_cast<uint32_t>(source_row) * source_row_bytes +
                               static_cast<uint32_t>(source.remainder) * source_bpp;
      const uint32_t index = (g << 16) + guest_r16(run + 4);
      const Quotient target = signed_divide(static_cast<int32_t>(index), target_width);
      int32_t row = target.quotient, column = target.remainder;
      uint32_t target_offset = guest_r32(row_table + 4 * static_cast<uint32_t>(row)) +
                               static_cast<uint32_t>(column) * target_bpp;
      int32_t count = guest_r16(run + 6);

      drawn_since_lock += count;
      if (drawn_since_lock > guest_rs32(kRelockPixels)) {
        drawn_since_lock = 0;
        call(c, kDispRelock, kRasterDrawRunList);
        if (c.eax == 0) {
          ret(c);
          return;
        }
      }
      // A run past the end of its row goes on at column 0 of the next row, and its source at
      // column 0 of the next source row.
      while (column + count > target_width) {
        const int32_t piece = target_width - column;
        call_args(c, kBmpSpanOpaque, kRasterDrawRunList, {target_offset, source_offset, span_pixels(piece)});
        count -= piece;
        ++row;
        column = 0;
        target_offset = guest_r32(row_table + 4 * static_cast<uint32_t>(row));
        ++source_row;
        source_offset = static_cast<uint32_t>(source_row) * source_row_bytes;
        guest_loop_tick();
      }
      call_args(c, kBmpSpanOpaque, kRasterDrawRunList, {target_offset, source_offset, span_pixels(count)});
      guest_loop_tick();
    }
    group_at = run;
    guest_loop_tick();
  }
  ret(c);
}
