// The flat polygon filler: one body behind the fill and shade entries. It walks the outline down
// both sides from the top corner, turns each descending edge into row values with the scan
// converter, collects every row's leftmost and rightmost x in two row arrays of its frame, and
// hands the rows to the entry's span routine.
#include <algorithm>
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kHalf = 0x80000000u;

int32_t context_word(uint32_t field) { return guest_rs32(kDrawContext + field); }

// Row arrays of the filler's frame. Rows outside the arrays are neither written nor read, so a
// clip rectangle taller than the arrays cannot reach past the frame.
bool row_in_arrays(int32_t row) { return row >= 0 && row < static_cast<int32_t>(kFillRows); }
uint32_t left_at(uint32_t frame, int32_t row) { return frame + kFillLeft + 4 * static_cast<uint32_t>(row); }
uint32_t right_at(uint32_t frame, int32_t row) { return frame + kFillRight + 4 * static_cast<uint32_t>(row); }
int32_t get_left(uint32_t frame, int32_t row) { return row_in_arrays(row) ? guest_rs32(left_at(frame, row)) : 0; }
int32_t get_right(uint32_t frame, int32_t row) { return row_in_arrays(row) ? guest_rs32(right_at(frame, row)) : 0; }
void set_left(uint32_t frame, int32_t row, int32_t x) {
  if (row_in_arrays(row)) guest_w32(left_at(frame, row), static_cast<uint32_t>(x));
}
void set_right(uint32_t frame, int32_t row, int32_t x) {
  if (row_in_arrays(row)) guest_w32(right_at(frame, row), static_cast<uint32_t>(x));
}

// The fields of an edge record that the steppers use.
struct Edge {
  uint8_t kind;
  uint32_t x_fraction, row_fraction, step;
  int32_t x, first_row, last_row, count;
  int32_t above_left, below_left, above_right, below_right;
};

Edge read_edge(uint32_t record) {
  Edge e{};
  e.kind = guest_r8(record + kEdgeKind);
  e.x_fraction = guest_r32(record + kEdgeXFraction);
  e.row_fraction = guest_r32(record + kEdgeRowFraction);
  e.step = guest_r32(record + kEdgeStep);
  e.x = guest_rs32(record + kEdgeX);
  e.first_row = guest_rs32(record + kEdgeFirstRow);
  e.last_row = guest_rs32(record + kEdgeLastRow);
  e.count = guest_rs32(record + kEdgeCount);
  e.above_left = guest_rs32(record + kEdgeAboveLeft);
  e.below_left = guest_rs32(record + kEdgeBelowLeft);
  e.above_right = guest_rs32(record + kEdgeAboveRight);
  e.below_right = guest_rs32(record + kEdgeBelowRight);
  return e;
}

// Steps an edge and hands each row to `row_fn(row, first x, last x, ended by a carry)`: one x per
// row for kinds 2 to 6 (first = last), a run of pixels for kinds 7 and 8 (its first and last
// pixel in walking order). Every x is the exact edge x rounded half up, as the converter prepared
// the fractions for.
template <class RowFn>
void step_edge(const Edge& e, RowFn&& row_fn) {
  const int32_t n = e.count;
  if (n < 1) return;
  int32_t row = e.first_row;
  switch (e.kind) {
    case kEdgeVertical:
    case kEdgeDiagonalLeft:
    case kEdgeDiagonalRight: {
      const int32_t dx = e.kind == kEdgeVertical ? 0 : e.kind == kEdgeDiagonalLeft ? -1 : 1;
      int32_t x = e.x;
      for (int32_t i = 0; i < n; ++i, ++row) {
        row_fn(row, x, x, true);
        x = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(dx));
        guest_loop_tick();
      }
      return;
    }
    case kEdgeSteepLeft:
    case kEdgeSteepRight: {
      uint32_t f = e.x_fraction;
      int32_t x = e.x + (f >= kHalf ? 1 : 0);
      f -= kHalf;
      for (int32_t i = 0; i < n; ++i, ++row) {
        row_fn(row, x, x, true);
        if (e.kind == kEdgeSteepLeft) {
          const bool borrow = f < e.step;
          f -= e.step;
          if (borrow) --x;
        } else {
          const uint32_t next = f + e.step;
          if (next < f) ++x;
          f = next;
        }
        guest_loop_tick();
      }
      return;
    }
    case kEdgeFlatLeft:
    case kEdgeFlatRight: {
      const int32_t dx = e.kind == kEdgeFlatLeft ? -1 : 1;
      uint32_t g = e.row_fraction;
      if (g >= kHalf) ++row;
      g -= kHalf;
      int32_t x = e.x;
      int32_t start = x;
      for (int32_t i = 0; i < n; ++i) {
        const uint32_t next = g + e.step;
        const bool carry = next < g;
        g = next;
        const bool last = i == n - 1;
        if (carry) {
          row_fn(row, start, x, true);
          x += dx;
          if (!last) {
            ++row;
            start = x;
          }
        } else if (last) {
          row_fn(row, start, x, false);
        } else {
          x += dx;
        }
        guest_loop_tick();
      }
      return;
    }
    default:  // horizontal edges and single points add no rows
      return;
  }
}

bool is_run_kind(uint8_t kind) { return kind == kEdgeFlatLeft || kind == kEdgeFlatRight; }

// Row numbers wrap in 32 bits, as the processor's sums of them do (records of damaged edges may
// hold any value).
int32_t row_plus(int32_t row, int64_t n) {
  return static_cast<int32_t>(static_cast<uint32_t>(row) + static_cast<uint32_t>(static_cast<uint64_t>(n)));
}

// First row of the visible part: the converter's row, one lower when the row fraction rounds up.
int32_t visible_first_row(const Edge& e) { return row_plus(e.first_row, e.row_fraction >= kHalf ? 1 : 0); }

template <class RowFn>
void for_rows(int32_t from, int32_t n, RowFn&& fn) {
  for (int32_t i = 0; i < n; ++i) {
    fn(row_plus(from, i));
    guest_loop_tick();
  }
}

void store_both(uint32_t frame, const Edge& e) {
  step_edge(e, [frame](int32_t row, int32_t first, int32_t last, bool) {
    set_left(frame, row, first < last ? first : last);
    set_right(frame, row, first < last ? last : first);
  });
}

// Merges the second side into the row arrays by the frame's merge mode.
void merge(uint32_t frame, const Edge& e) {
  const bool min_max = guest_r8(frame + kFillMergeMode) != 0;
  const bool run = is_run_kind(e.kind);
  if (min_max) {
    step_edge(e, [&](int32_t row, int32_t first, int32_t last, bool) {
      if (!run) {
        if (first > get_right(frame, row)) {
          set_right(frame, row, first);
        } else if (first < get_left(frame, row)) {
          set_left(frame, row, first);
        }
        return;
      }
      const int32_t low = first < last ? first : last, high = first < last ? last : first;
      if (high > get_right(frame, row)) set_right(frame, row, high);
      if (low < get_left(frame, row)) set_left(frame, row, low);
    });
  } else {
    // Convex merge: nothing is written while the edge stays inside the first side's span; from
    // the first row that leaves it, every row goes to that side unconditionally.
    enum Side { kUndecided, kLeftSide, kRightSide } side = kUndecided;
    step_edge(e, [&](int32_t row, int32_t first, int32_t last, bool carried) {
      const int32_t low = first < last ? first : last, high = first < last ? last : first;
      if (side == kUndecided) {
        if (!run) {
          if (first < get_left(frame, row)) {
            side = kLeftSide;
          } else if (first > get_right(frame, row)) {
            side = kRightSide;
          }
        } else if (e.kind == kEdgeFlatLeft) {
          // Every pixel against the right end (the first is the largest), the run's end against
          // the left end.
          if (first > get_right(frame, row)) {
            side = kRightSide;
          } else if (last < get_left(frame, row)) {
            side = kLeftSide;
          }
        } else {
          // Every pixel against the left end (the first is the smallest); the run's end against
          // the right end only where a carry ends the run, not at the edge's last pixel.
          if (first < get_left(frame, row)) {
            side = kLeftSide;
          } else if (carried && last > get_right(frame, row)) {
            side = kRightSide;
          }
        }
      }
      if (side == kLeftSide) set_left(frame, row, low);
      if (side == kRightSide) set_right(frame, row, high);
    });
  }
  // The clip rows count for every kind but the horizontal ones and points, also for an edge the
  // converter rejected before classifying it (kind 255), whose rows all lie beside the clip.
  const bool flat_or_point = e.kind == kEdgeHorizontalRight || e.kind == kEdgeHorizontalLeft || e.kind == kEdgePoint;
  if (guest_r8(frame + kFillNeedsClip) == 0 || flat_or_point) return;
  const int32_t clip_left = guest_rs32(frame + kFillClipLeft);
  const int32_t clip_right_last = guest_rs32(frame + kFillClipRightLast);
  const int32_t r0 = visible_first_row(e), r1 = e.last_row;
  for_rows(row_plus(r0, -int64_t{e.above_left}), e.above_left, [&](int32_t row) { set_left(frame, row, clip_left); });
  for_rows(row_plus(r1, 1), e.below_left, [&](int32_t row) { set_left(frame, row, clip_left); });
  for_rows(row_plus(r0, -int64_t{e.above_right}), e.above_right, [&](int32_t row) { set_right(frame, row, clip_right_last); });
  for_rows(row_plus(r1, 1), e.below_right, [&](int32_t row) { set_right(frame, row, clip_right_last); });
}

// Marks the first side's rows outside the clip rectangle with an empty pair at the clip edge the
// side lies beyond, so the second side's merge sets the row's other end.
void fill_outside(uint32_t frame, const Edge& e) {
  const int32_t clip_left = guest_rs32(frame + kFillClipLeft);
  const int32_t clip_right = row_plus(guest_rs32(frame + kFillClipRightLast), 1);
  const int32_t r0 = visible_first_row(e), r1 = e.last_row;
  auto mark = [frame](int32_t row, int32_t left, int32_t right) {
    set_left(frame, row, left);
    set_right(frame, row, right);
  };
  for_rows(row_plus(r0, -int64_t{e.above_left}), e.above_left, [&](int32_t row) { mark(row, clip_left, row_plus(clip_left, -1)); });
  for_rows(row_plus(r0, -int64_t{e.above_right}), e.above_right, [&](int32_t row) { mark(row, clip_right, row_plus(clip_right, -1)); });
  for_rows(row_plus(r1, 1), e.below_left, [&](int32_t row) { mark(row, clip_left, row_plus(clip_left, -1)); });
  for_rows(row_plus(r1, 1), e.below_right, [&](int32_t row) { mark(row, clip_right, row_plus(clip_right, -1)); });
}

struct Point {
  int32_t x, y;
};

Point point_at(uint32_t points, uint32_t i) { return {guest_rs32(points + 8 * i), guest_rs32(points + 8 * i + 4)}; }

}  // namespace

// The body of every entry.
void raster_fill_body(GuestCpuState& c, uint32_t entry, uint32_t span_routine, uint8_t merge_mode, uint32_t colour,
                      int32_t count, uint32_t points) {
  KeepRegisters keep(c);
  guest_w32(kPolyFillSpanRoutine, span_routine);
  guest_w32(kPolyFillLineRoutine, kRasterDrawLine);
  if (count < 1) return;  // no outline at all: nothing to draw
  const uint32_t n = static_cast<uint32_t>(count);
  const int32_t clip_left = context_word(kBmpClipLeft), clip_top = context_word(kBmpClipTop);
  const int32_t clip_right = context_word(kBmpClipRight), clip_bottom = context_word(kBmpClipBottom);
  const int32_t clip_right_last = static_cast<int32_t>(static_cast<uint32_t>(clip_right) - 1);

  const Point first = point_at(points, 0);
  uint32_t top = 0, bottom = 0;
  int32_t min_x = first.x, max_x = first.x, min_y = first.y, max_y = first.y;
  for (uint32_t i = 1; i < n; ++i) {
    const Point p = point_at(points, i);
    if (p.y <= min_y) {
      min_y = p.y;
      top = i;
    }
    if (p.y > max_y) {
      max_y = p.y;
      bottom = i;
    }
    if (p.x < min_x) min_x = p.x;
    if (p.x > max_x) max_x = p.x;
    guest_loop_tick();
  }
  const uint32_t line = guest_r32(kPolyFillLineRoutine);
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  if (n == 1) {
    call_args(c, line, entry, {u(first.x), u(first.y), u(first.x), u(first.y), colour});
    return;
  }
  if (max_y == min_y || max_x < clip_left || min_x >= clip_right_last || max_y < clip_top || min_y >= clip_bottom)
    return;
  const bool needs_clip = max_x > clip_right_last || min_x < clip_left || max_y >= clip_bottom || min_y < clip_top;
  if (min_x == max_x) {
    call_args(c, line, entry, {u(min_x), u(min_y), u(max_x), u(max_y), colour});
    return;
  }

  GuestFrame frame(c, kFillFrameBytes);
  const uint32_t base = frame.at(0);
  const uint32_t record = base + kFillEdge;
  guest_w8(base + kFillMergeMode, merge_mode);
  guest_w8(base + kFillNeedsClip, needs_clip ? 1 : 0);
  guest_w32(base + kFillClipLeft, u(clip_left));
  guest_w32(base + kFillClipRightLast, u(clip_right_last));
  const uint32_t convert = needs_clip ? kScanConvertClipped : kScanConvert;
  // The rows to be drawn start empty: an edge whose rows the converter's pre-clip of huge
  // coordinates could not all place leaves its row empty rather than what an earlier polygon left.
  const int32_t from = std::max(std::max(min_y, clip_top), 0);
  const int32_t to = std::min(std::min(max_y, clip_bottom - 1), static_cast<int32_t>(kFillRows) - 1);
  for (int32_t row = from; row <= to; ++row) {
    set_left(base, row, clip_left);
    set_right(base, row, clip_left - 1);
  }

  auto convert_edge = [&](Point p, Point q, uint32_t stepper) {
    call_args(c, convert, entry, {u(p.x), u(p.y), u(q.x), u(q.y), record});
    c.esi = record;
    c.ebp = base;
    call(c, stepper, entry);
  };
  // First side: forward from the top corner to the bottom corner.
  for (uint32_t i = top;;) {
    const uint32_t j = i + 1 == n ? 0 : i + 1;
    const Point p = point_at(points, i), q = point_at(points, j);
    if (p.y < q.y) convert_edge(p, q, needs_clip ? kRasterEdgeFillOutside : kRasterEdgeStoreBoth);
    i = j;
    if (i == bottom) break;
    guest_loop_tick();
  }
  // Second side: backward from the top corner to the bottom corner.
  for (uint32_t i = top;;) {
    const uint32_t j = i == 0 ? n - 1 : i - 1;
    const Point p = point_at(points, i), q = point_at(points, j);
    if (p.y < q.y) convert_edge(p, q, kRasterEdgeMerge);
    i = j;
    if (i == bottom) break;
    guest_loop_tick();
  }

  int32_t first_row = min_y > clip_top ? min_y : clip_top;
  int32_t last_row = max_y < clip_bottom - 1 ? max_y : clip_bottom - 1;
  if (last_row - first_row <= 0) return;
  // Rows beyond the frame's arrays are left out rather than read from past the frame.
  if (first_row < 0) first_row = 0;
  if (last_row >= static_cast<int32_t>(kFillRows)) last_row = static_cast<int32_t>(kFillRows) - 1;
  if (last_row < first_row) return;
  call_args(c, guest_r32(kPolyFillSpanRoutine), entry,
            {left_at(base, first_row), right_at(base, first_row), u(first_row), u(last_row - first_row + 1), colour});
}

void raster_shade_polygon(GuestCpuState& c) {
  raster_fill_body(c, kRasterShadePolygon, kRasterShadeSpans, static_cast<uint8_t>(c.eax), arg<0>(c),
                   arg<1, int32_t>(c), arg<2>(c));
  ret(c);
}

void raster_fill_polygon(GuestCpuState& c) {
  raster_fill_body(c, kRasterFillPolygon, kRasterFillSpans, 0, arg<0>(c), arg<1, int32_t>(c), arg<2>(c));
  ret(c);
}

void raster_fill_polygon_args(GuestCpuState& c) {
  raster_fill_body(c, kRasterFillPolygonArgs, kRasterFillSpans, 0, arg<0>(c), arg<1, int32_t>(c), c.esp + 12);
  ret(c);
}

void raster_shade_polygon_list(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_set_low8(c.eax, 0);
  call_args(c, kRasterShadePolygon, kRasterShadePolygonList, {0, arg<0>(c), arg<1>(c)});
  ret(c);
}

void raster_shade_polygon_args(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t points = c.esp + 8;
  guest_set_low8(c.eax, 0);
  call_args(c, kRasterShadePolygon, kRasterShadePolygonArgs, {0, arg<0>(c), points});
  ret(c);
}

void raster_fill_quad(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kRasterFillPolygon, kRasterFillQuad, {arg<0>(c), 4, arg<1>(c)});
  ret(c);
}

void raster_edge_fill_outside(GuestCpuState& c) {
  const Edge e = read_edge(c.esi);
  fill_outside(c.ebp, e);
  store_both(c.ebp, e);
  ret(c);
}

void raster_edge_store_both(GuestCpuState& c) {
  store_both(c.ebp, read_edge(c.esi));
  ret(c);
}

void raster_edge_merge(GuestCpuState& c) {
  merge(c.ebp, read_edge(c.esi));
  ret(c);
}
