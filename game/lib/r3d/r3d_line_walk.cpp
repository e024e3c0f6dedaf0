// The edge-walking line drawer: a tapered, anti-aliased band on 8-bit targets, walked one row (steep
// lines) or one column (flat lines) at a time with its two edges in 16.16. Steps inside the clip box
// are written straight into the frame buffer; steps that cross its boundary go through the pixel
// and rectangle routines, which clip. Rows and columns share one walk over the axis fields below.
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_raster_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr int32_t kOne = 0x10000;

int32_t state(uint32_t field) { return guest_rs32(kLineWalkState + field); }
void set_state(uint32_t field, int32_t v) { guest_w32(kLineWalkState + field, static_cast<uint32_t>(v)); }
int32_t add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// The walk's fields for one major axis: rows (y major, x edges) or columns (x major, y edges).
struct Axis {
  uint32_t pos, end, low, high, low_step, high_step;
  uint32_t major_min, major_max, minor_min, minor_max;  // the clip box
  uint32_t context_min, context_max;                    // the target's clip across the walk
  bool columns;
};
constexpr Axis kRowAxis{kLwRowY,     kLwEndY,       kLwLeft,      kLwRight,      kLwLeftStep, kLwRightStep,
                        kLwClipTop,  kLwClipBottom, kLwClipLeft,  kLwClipRight,  kBmpClipLeft, kBmpClipRight, false};
constexpr Axis kColumnAxis{kLwColX,     kLwEndX,      kLwTop,       kLwBottom,      kLwTopStep,  kLwBottomStep,
                           kLwClipLeft, kLwClipRight, kLwClipTop,   kLwClipBottom,  kBmpClipTop, kBmpClipBottom, true};

// k x step in 16.16, rounded: the 64-bit product plus a half, shifted down.
int32_t fixed_mul(int32_t k, int32_t step) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>((int64_t{k} * step + 0x8000) >> 16)));
}

// num / den as a 16.16 quotient: the whole part by integer division, the fraction from the
// remainder. False when the quotient does not fit in 32 bits (an edge creeping across a long
// stretch outside the box): the walk then draws nothing.
bool fixed_quotient(int32_t num, int32_t den, int32_t& out) {
  const int64_t whole = int64_t{num} / den, rest = int64_t{num} % den;
  if (whole > 0x7FFF || whole < -0x8000) return false;
  out = static_cast<int32_t>(whole * kOne + (rest * kOne) / den);
  return true;
}

// The set-up: moves the walk's start to where the band enters the clip box; 1 when something is
// left to draw.
uint32_t clip_setup(const Axis& ax) {
  const int32_t box_min = state(ax.major_min), box_max = state(ax.major_max);
  const int32_t lo_min = state(ax.minor_min), lo_max = state(ax.minor_max);
  if (state(ax.end) < box_min || state(ax.pos) >= box_max) return 0;
  if (state(ax.pos) < box_min) {
    const int32_t k = sub(box_min, state(ax.pos));
    set_state(ax.low, add(state(ax.low), fixed_mul(k, state(ax.low_step))));
    set_state(ax.high, add(state(ax.high), fixed_mul(k, state(ax.high_step))));
    set_state(ax.pos, box_min);
  }
  if (state(ax.end) > box_max) set_state(ax.end, box_max);
  set_state(kLwClippedStart, state(ax.low) < lo_min || state(ax.high) >= lo_max ? 1 : 0);
  auto skip_to = [&](int32_t k) {
    const int32_t pos = add(state(ax.pos), k);
    set_state(ax.pos, pos);
    return pos < box_max && pos >= box_min;
  };
  if (state(ax.high) < lo_min) {  // the band starts before the box across the walk
    const int32_t step = state(ax.high_step);
    int32_t k;
    if (step <= 0 || !fixed_quotient(sub(lo_min, state(ax.high)), step, k) || !skip_to(k)) return 0;
    set_state(ax.high, lo_min);
    set_state(ax.low, add(state(ax.low), fixed_mul(k, state(ax.low_step))));
    set_state(kLwClippedStart, 1);
  }
  if (state(ax.low) < lo_max) return 1;
  // The band starts beyond the box.
  const int32_t step = state(ax.low_step);
  int32_t k;
  if (step >= 0 || !fixed_quotient(add(sub(lo_max, state(ax.low)), 1), step, k) || !skip_to(k)) return 0;
  set_state(ax.high, add(state(ax.high), fixed_mul(k, state(ax.high_step))));
  set_state(ax.low, sub(lo_max, 1));
  set_state(kLwClippedStart, 1);
  return 1;
}

struct Coverage {
  int32_t a, b, low, high;
};
Coverage coverage(int32_t low, int32_t high) {
  return {low >> 16, high >> 16, (kOne - (low & 0xFFFF)) >> 12, (high >> 12) & 15};
}

void step(const Axis& ax) {
  set_state(ax.low, add(state(ax.low), state(ax.low_step)));
  set_state(ax.high, add(state(ax.high), state(ax.high_step)));
  set_state(ax.pos, add(state(ax.pos), kOne));
}

uint8_t blend(uint32_t c, uint8_t destination) {
  return guest_r8(static_cast<uint32_t>(state(kLwBlendTable)) + (c - 1) * 256 + destination);
}

// Steps wholly inside the clip box: byte writes, no clipping per pixel.
void walk_inside(const Axis& ax) {
  const uint32_t image = guest_r32(kDrawContext + kBmpImage), rows = guest_r32(kDrawContext + kBmpRowTable);
  const uint32_t width = guest_r32(kDrawContext + kBmpWidth);
  const uint8_t pen = guest_r8(kLineWalkState + kLwColour);
  int32_t line = state(ax.pos) >> 16;
  while (state(ax.pos) < state(ax.end) && state(ax.high) < state(ax.minor_max) && state(ax.low) >= state(ax.minor_min)) {
    const Coverage cv = coverage(state(ax.low), state(ax.high));
    // Rows: pixel m of the row. Columns: down the column from its pixel on row a, a width apart.
    auto address = [&](int32_t m) {
      if (!ax.columns) return image + guest_r32(rows + 4 * static_cast<uint32_t>(line)) + static_cast<uint32_t>(m);
      return image + guest_r32(rows + 4 * static_cast<uint32_t>(cv.a)) + static_cast<uint32_t>(line) +
             static_cast<uint32_t>(m - cv.a) * width;
    };
    if (cv.a != cv.b) {
      if (cv.low != 0) guest_w8(address(cv.a), blend(static_cast<uint32_t>(cv.low), guest_r8(address(cv.a))));
      for (int32_t m = cv.a + 1; m < cv.b; ++m) guest_w8(address(m), pen);
      if (cv.high != 0) guest_w8(address(cv.b), blend(static_cast<uint32_t>(cv.high), guest_r8(address(cv.b))));
    } else {
      const int32_t both = cv.low + cv.high - 16;
      if (both >= 1) guest_w8(address(cv.a), blend(static_cast<uint32_t>(both), guest_r8(address(cv.a))));
    }
    step(ax);
    ++line;
    guest_loop_tick();
  }
}

// Steps that cross the target's clip rectangle: through get pixel, put pixel and fill rectangle.
// A step wholly outside or wholly inside ends the walker without stepping.
void walk_crossing(GuestCpuState& c, const Axis& ax, uint32_t entry) {
  const int32_t lo = static_cast<int16_t>(guest_r16(kDrawContext + ax.context_min));
  const int32_t hi = static_cast<int16_t>(guest_r16(kDrawContext + ax.context_max));
  const uint32_t pen = guest_r8(kLineWalkState + kLwColour);
  int32_t line = state(ax.pos) >> 16;
  auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
  auto blend_at = [&](int32_t m, int32_t cover) {
    const uint32_t x = u(ax.columns ? line : m), y = u(ax.columns ? m : line);
    const uint32_t pixel = call_args(c, kGfxGetPixel, entry, {x, y});
    call_args(c, kRasterPutPixel, entry, {x, y, blend(static_cast<uint32_t>(cover), static_cast<uint8_t>(pixel))});
  };
  while (state(ax.pos) < state(ax.end)) {
    const Coverage cv = coverage(state(ax.low), state(ax.high));
    const bool crosses = (cv.a < lo && lo <= cv.b) || (lo <= cv.a && cv.a < hi && hi <= cv.b);
    if (!crosses) return;
    if (cv.low != 0 && lo <= cv.a) blend_at(cv.a, cv.low);
    if (cv.a + 1 < cv.b) {
      const uint32_t run = u(cv.b - cv.a - 1);
      if (ax.columns) call_args(c, kRasterFillRect, entry, {u(line), u(cv.a + 1), 1, run, pen});
      else call_args(c, kRasterFillRect, entry, {u(cv.a + 1), u(line), run, 1, pen});
    }
    if (cv.high != 0 && cv.b < hi) blend_at(cv.b, cv.high);
    step(ax);
    ++line;
    guest_loop_tick();
  }
}

int32_t absolute(GuestCpuState& c, int32_t v, uint32_t entry) {
  c.eax = static_cast<uint32_t>(v);
  call(c, kRasterAbs, entry);
  return static_cast<int32_t>(c.eax);
}

int32_t divide(int32_t a, int32_t b, uint32_t entry) {
  if (b == 0 || (a == INT32_MIN && b == -1)) guest_trap(entry, "divide error");
  return a / b;
}

// side < 0: the centred band; 0 or 1: the one-sided band, 0 on the right-hand side of the
// direction from point 1 to point 2 as seen on the screen.
void line_walk(GuestCpuState& c, uint32_t entry, int side) {
  KeepRegisters keep(c);
  const int32_t x1 = arg<0, int32_t>(c), y1 = arg<1, int32_t>(c), x2 = arg<2, int32_t>(c), y2 = arg<3, int32_t>(c);
  const uint32_t pen = arg<4>(c);
  const int32_t w1 = arg<5, int32_t>(c), w2 = arg<6, int32_t>(c);
  const int32_t dx = sub(x2, x1), dy = sub(y2, y1);
  set_state(kLwDx, dx);
  set_state(kLwDy, dy);
  const int32_t adx = absolute(c, dx, entry), ady = absolute(c, dy, entry);
  if (adx < kOne && ady < kOne) return;
  guest_w8(kLineWalkState + kLwColour, guest_r8(pen));
  set_state(kLwBlendTable, static_cast<int32_t>(pen + kLinePenBlend));
  const bool rows = ady > adx;
  const Axis& ax = rows ? kRowAxis : kColumnAxis;
  // The walk starts at the end with the smaller major coordinate.
  const int32_t major = rows ? dy : dx;
  const bool from_first = major >= 0;
  const int32_t start_major = rows ? (from_first ? y1 : y2) : (from_first ? x1 : x2);
  const int32_t start_minor = rows ? (from_first ? x1 : x2) : (from_first ? y1 : y2);
  const int32_t end_major = rows ? (from_first ? y2 : y1) : (from_first ? x2 : x1);
  const int32_t start_width = from_first ? w1 : w2;
  const int32_t whole = major >> 16;
  const int32_t s = divide(rows ? dx : dy, whole, entry);
  set_state(rows ? kLwDx : kLwDy, s);
  set_state(rows ? kLwDy : kLwDx, kOne);
  set_state(ax.pos, start_major);
  set_state(ax.end, end_major);
  if (side < 0) {
    const int32_t q = divide(sub(w2, w1), 2 * whole, entry);
    const int32_t h = start_width / 2;
    set_state(ax.low, sub(start_minor, h));
    set_state(ax.high, add(start_minor, h));
    set_state(ax.low_step, sub(s, q));
    set_state(ax.high_step, add(s, q));
  } else {
    const int32_t q = divide(sub(w2, w1), whole, entry);
    // Walking down (rows) or right (columns) from point 1, the right-hand side lies toward smaller x
    // (rows) or larger y (columns); walking from point 2 it is the other way.
    bool toward_low = rows ? from_first : !from_first;
    if (side != 0) toward_low = !toward_low;
    if (toward_low) {
      set_state(ax.low, sub(start_minor, start_width));
      set_state(ax.high, start_minor);
      set_state(ax.low_step, sub(s, q));
      set_state(ax.high_step, s);
    } else {
      set_state(ax.low, start_minor);
      set_state(ax.high, add(start_minor, start_width));
      set_state(ax.low_step, s);
      set_state(ax.high_step, add(s, q));
    }
  }
  const uint32_t setup = rows ? kRasterLineClipRows : kRasterLineClipCols;
  const uint32_t crossing = rows ? kRasterLineRowsClipped : kRasterLineColsClipped;
  const uint32_t inside = rows ? kRasterLineRows : kRasterLineCols;
  call(c, setup, entry);
  if (c.eax == 0) return;
  if (state(kLwClippedStart) != 0) call(c, crossing, entry);
  if (state(ax.pos) < state(ax.end)) call(c, inside, entry);
  if (state(ax.pos) < state(ax.end)) call(c, crossing, entry);
}

}  // namespace

void raster_draw_line_walk(GuestCpuState& c) {
  line_walk(c, kRasterDrawLineWalk, -1);
  ret(c);
}

void raster_draw_line_walk_side(GuestCpuState& c) {
  line_walk(c, kRasterDrawLineWalkSide, arg<7>(c) != 0 ? 1 : 0);
  ret(c);
}

void raster_line_clip_rows(GuestCpuState& c) { ret_eax(c, clip_setup(kRowAxis)); }
void raster_line_clip_cols(GuestCpuState& c) { ret_eax(c, clip_setup(kColumnAxis)); }

void raster_line_rows_clipped(GuestCpuState& c) {
  KeepRegisters keep(c);
  walk_crossing(c, kRowAxis, kRasterLineRowsClipped);
  ret(c);
}
void raster_line_cols_clipped(GuestCpuState& c) {
  KeepRegisters keep(c);
  walk_crossing(c, kColumnAxis, kRasterLineColsClipped);
  ret(c);
}

void raster_line_rows(GuestCpuState& c) {
  walk_inside(kRowAxis);
  ret(c);
}
void raster_line_cols(GuestCpuState& c) {
  walk_inside(kColumnAxis);
  ret(c);
}
