// The either-side point-list entries and the edge-list entries of the flat polygon filler, the
// shade wrappers, the edge drawer (the line routine of the edge lists) and the solid span routine.
//
// The edge-list body shares the filler's frame (kFill*) with the point-list body: the edge walkers
// reach both through ebp.
#include <algorithm>
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_scan.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

int32_t fill_wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// The edge-list body: `list` holds `count` record pointers in order around the polygon.
void fill_edges(GuestCpuState& c, uint32_t entry, uint8_t either_side) {
  KeepRegisters keep(c);
  const uint32_t colour = arg<0>(c);
  const int32_t count = arg<1, int32_t>(c);
  const uint32_t list = c.esp + 12;
  guest_w32(kPolyFillSpanRoutine, kRasterFillSpans);
  guest_w32(kPolyFillLineRoutine, kRasterDrawEdge);
  if (count < 1) return;  // no edges at all: nothing to draw
  const uint32_t n = static_cast<uint32_t>(count);
  const int32_t clip_left = guest_rs32(kDrawContext + kBmpClipLeft), clip_top = guest_rs32(kDrawContext + kBmpClipTop);
  const int32_t clip_right = guest_rs32(kDrawContext + kBmpClipRight);
  const int32_t clip_bottom = guest_rs32(kDrawContext + kBmpClipBottom);
  const int32_t clip_right_last = fill_wrap(int64_t{clip_right} - 1);
  auto record = [list](uint32_t i) { return guest_r32(list + 4 * i); };
  // A record's rows: its visible part and the rows it left beside the clip rectangle. The visible
  // part starts at the rounded row (a shallow edge cut at the side starts between rows); its whole
  // part alone would put the top one row above every row an edge writes.
  auto top_of = [](uint32_t r) {
    const int64_t first = int64_t{guest_rs32(r + kEdgeFirstRow)} + (guest_r32(r + kEdgeRowFraction) >> 31);
    return fill_wrap(first - guest_rs32(r + kEdgeAboveLeft) - guest_rs32(r + kEdgeAboveRight));
  };
  auto bottom_of = [](uint32_t r) {
    return fill_wrap(int64_t{guest_rs32(r + kEdgeLastRow)} + guest_rs32(r + kEdgeBelowLeft) + guest_rs32(r + kEdgeBelowRight));
  };

  uint32_t top_index = 0, bottom_index = 0;
  int32_t top = top_of(record(0)), bottom = bottom_of(record(0));
  int32_t min_x = std::min(guest_rs32(record(0) + kEdgeX), guest_rs32(record(0) + kEdgeEndX));
  int32_t max_x = std::max(guest_rs32(record(0) + kEdgeX), guest_rs32(record(0) + kEdgeEndX));
  bool top_tie = true, bottom_tie = true;
  // Rows a record left beside the clip rectangle: the clipped walkers must write them, or they
  // would keep what an earlier edge, or an earlier polygon, left in the tables.
  auto beside = [](uint32_t r) {
    return (guest_r32(r + kEdgeAboveLeft) | guest_r32(r + kEdgeBelowLeft) | guest_r32(r + kEdgeAboveRight) |
            guest_r32(r + kEdgeBelowRight)) != 0;
  };
  bool any_beside = beside(record(0));
  for (uint32_t i = 1; i < n; ++i) {
    const uint32_t r = record(i);
    any_beside = any_beside || beside(r);
    const int32_t t = top_of(r), b = bottom_of(r);
    if (t < top) {
      top = t, top_index = i, top_tie = true;
    } else if (t == top) {
      if (top_tie) top_index = i;
    } else {
      top_tie = false;
    }
    if (b > bottom) {
      bottom = b, bottom_index = i, bottom_tie = true;
    } else if (b == bottom) {
      if (!bottom_tie) bottom_index = i, bottom_tie = true;
    } else {
      bottom_tie = false;
    }
    const int32_t x = guest_rs32(r + kEdgeX), end_x = guest_rs32(r + kEdgeEndX);
    min_x = std::min({min_x, x, end_x});
    max_x = std::max({max_x, x, end_x});
    guest_loop_tick();
  }
  const uint32_t line = guest_r32(kPolyFillLineRoutine);
  if (n == 1) {
    guest_w32(record(0) + kEdgeColour, colour);
    call_args(c, line, entry, {record(0)});
    return;
  }
  if (max_x < clip_left || min_x >= clip_right_last || bottom < clip_top || top >= clip_bottom) return;
  const bool needs_clip =
      max_x > clip_right_last || min_x < clip_left || bottom >= clip_bottom || top < clip_top || any_beside;
  if (top == bottom || min_x == max_x) {
    call_args(c, line, entry, {record(0)});
    return;
  }

  GuestFrame frame(c, kFillFrameBytes);
  const uint32_t base = frame.at(0);
  guest_w8(base + kFillMergeMode, either_side);
  guest_w8(base + kFillNeedsClip, needs_clip ? 1 : 0);
  guest_w32(base + kFillClipLeft, u(clip_left));
  guest_w32(base + kFillClipRightLast, u(clip_right_last));
  int32_t first_row = std::max(top, clip_top);
  int32_t last_row = std::min(bottom, fill_wrap(int64_t{clip_bottom} - 1));
  // Rows beyond the frame's tables are left out rather than read from past the frame.
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, static_cast<int32_t>(kFillRows) - 1);
  // The records come from the caller: rows that none of them covers are empty rather than what an
  // earlier polygon left in the tables.
  for (int32_t row = first_row; row <= last_row; ++row) {
    guest_w32(base + kFillLeft + 4 * static_cast<uint32_t>(row), u(clip_left));
    guest_w32(base + kFillRight + 4 * static_cast<uint32_t>(row), u(fill_wrap(int64_t{clip_left} - 1)));
  }
  auto walk = [&](uint32_t i, uint32_t walker) {
    const uint32_t r = record(i);
    if (guest_r8(r + kEdgeKind) <= 1) return;  // horizontal edges add no rows
    c.esi = r;
    c.ebp = base;
    call(c, walker, entry);
  };
  // First chain: forward from the top record up to and including the bottom record.
  for (uint32_t i = top_index;; i = i + 1 == n ? 0 : i + 1) {
    walk(i, needs_clip ? kRasterEdgeFillOutside : kRasterEdgeStoreBoth);
    if (i == bottom_index) break;
    guest_loop_tick();
  }
  // Second chain: backward from the record before the top one, stopping before the bottom record.
  for (uint32_t i = top_index == 0 ? n - 1 : top_index - 1; i != bottom_index; i = i == 0 ? n - 1 : i - 1) {
    walk(i, kRasterEdgeMerge);
    guest_loop_tick();
  }

  if (int64_t{std::min(bottom, fill_wrap(int64_t{clip_bottom} - 1))} - std::max(top, clip_top) <= 0) return;
  if (last_row < first_row) return;
  const uint32_t row_offset = 4 * static_cast<uint32_t>(first_row);
  call_args(c, guest_r32(kPolyFillSpanRoutine), entry,
            {base + kFillLeft + row_offset, base + kFillRight + row_offset, u(first_row), u(last_row - first_row + 1),
             colour});
}

void shade_any(GuestCpuState& c, uint32_t entry, uint32_t count, uint32_t points) {
  KeepRegisters keep(c);
  guest_set_low8(c.eax, 1);
  call_args(c, kRasterShadePolygon, entry, {0, count, points});
}

}  // namespace

void raster_fill_polygon_any(GuestCpuState& c) {
  raster_fill_body(c, kRasterFillPolygonAny, kRasterFillSpans, 1, arg<0>(c), arg<1, int32_t>(c), arg<2>(c));
  ret(c);
}

void raster_fill_polygon_args_any(GuestCpuState& c) {
  raster_fill_body(c, kRasterFillPolygonArgsAny, kRasterFillSpans, 1, arg<0>(c), arg<1, int32_t>(c), c.esp + 12);
  ret(c);
}

void raster_fill_edges_any(GuestCpuState& c) {
  fill_edges(c, kRasterFillEdgesAny, 1);
  ret(c);
}

void raster_fill_edges(GuestCpuState& c) {
  fill_edges(c, kRasterFillEdges, 0);
  ret(c);
}

void raster_shade_polygon_list_any(GuestCpuState& c) {
  shade_any(c, kRasterShadePolygonListAny, arg<0>(c), arg<1>(c));
  ret(c);
}

void raster_shade_polygon_args_any(GuestCpuState& c) {
  shade_any(c, kRasterShadePolygonArgsAny, arg<0>(c), c.esp + 8);
  ret(c);
}

// Draws an edge record's pixels with 16-bit accumulators: the start rounded to a whole pixel, the
// fraction's upper 16 bits carried by the slope's upper 16 bits.
void raster_draw_edge(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t r = arg<0>(c);
  const uint32_t colour = guest_r32(r + kEdgeColour);
  const int32_t count = guest_rs32(r + kEdgeCount);
  const int32_t y_whole = guest_rs32(r + kEdgeFirstRow);
  const uint32_t vx = (guest_r32(r + kEdgeX) << 16) + (guest_r32(r + kEdgeXFraction) >> 16) + 0x8000;
  const uint32_t vy = (guest_r32(r + kEdgeFirstRow) << 16) + (guest_r32(r + kEdgeRowFraction) >> 16) + 0x8000;
  int32_t x = static_cast<int32_t>(vx) >> 16, y = static_cast<int32_t>(vy) >> 16;
  uint32_t x_acc = vx & 0xFFFF, y_acc = vy & 0xFFFF;
  const uint32_t s = guest_r16(r + kEdgeStep + 2);
  const uint8_t mode = guest_r8(r + kEdgeKind);
  auto pixel = [&](int32_t px, int32_t py) { call_args(c, kRasterPutPixel, kRasterDrawEdge, {u(px), u(py), colour}); };
  switch (mode) {
    case 0:
    case 1:
      if (count != 0) call_args(c, kRasterFillRect, kRasterDrawEdge, {u(x), u(y), u(count), 1, colour});
      break;
    case kEdgeVertical:
      if (count != 0) call_args(c, kRasterFillRect, kRasterDrawEdge, {u(x), u(y_whole), 1, u(count), colour});
      break;
    case kEdgeDiagonalLeft:
    case kEdgeDiagonalRight:
    case kEdgeSteepLeft:
    case kEdgeSteepRight: {
      const int32_t dx = mode == kEdgeDiagonalLeft || mode == kEdgeSteepLeft ? -1 : 1;
      const bool diagonal = mode <= kEdgeDiagonalRight;
      y = y_whole;
      for (int32_t i = 0; i < count; ++i) {
        pixel(x, y);
        y = fill_wrap(int64_t{y} + 1);
        if (diagonal) {
          x = fill_wrap(int64_t{x} + dx);
        } else {
          x_acc += s;
          if (x_acc > 0xFFFF) {
            x_acc &= 0xFFFF;
            x = fill_wrap(int64_t{x} + dx);
          }
        }
        guest_loop_tick();
      }
      break;
    }
    case kEdgeFlatLeft:
    case kEdgeFlatRight: {
      const int32_t dx = mode == kEdgeFlatLeft ? -1 : 1;
      for (int32_t i = 0; i < count; ++i) {
        pixel(x, y);
        x = fill_wrap(int64_t{x} + dx);
        y_acc += s;
        if (y_acc > 0xFFFF) {
          y_acc &= 0xFFFF;
          y = fill_wrap(int64_t{y} + 1);
        }
        guest_loop_tick();
      }
      break;
    }
    case kEdgePoint:
      pixel(x, y);
      break;
    default:  // never classified, or not a mode at all
      break;
  }
  ret(c);
}

// Fills each row's span as a one-row rectangle; the width is passed as computed.
void raster_span_fill(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t left = arg<0>(c), right = arg<1>(c);
  const int32_t first = arg<2, int32_t>(c), rows = arg<3, int32_t>(c);
  const uint32_t colour = arg<4>(c);
  for (int32_t i = 0; i < rows; ++i) {
    const uint32_t at = 4 * static_cast<uint32_t>(i);
    const int32_t l = guest_rs32(left + at), r = guest_rs32(right + at);
    call_args(c, kRasterFillRect, kRasterFillSpans,
              {u(l), u(fill_wrap(int64_t{first} + i)), u(fill_wrap(int64_t{r} - l + 1)), 1, colour});
    guest_loop_tick();
  }
  ret(c);
}
