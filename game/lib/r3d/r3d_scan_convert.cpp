// The scan converter: one edge between two whole-pixel points becomes an edge record ordered top to
// bottom, classified by its slope (horizontal, vertical, diagonal, steep, shallow or a point),
// with its step count and its 0.32 slope, and, for the clipping entry, cut to the drawing
// context's clip rectangle with the rows it leaves beside the rectangle counted for the fillers.
//
// Three guards go beyond the game's own steps, each marked where it stands: the left cut of the
// steep edges and the bottom cut of the flat edges never take more steps than the edge has (a
// rounded quotient at the edge's very end could), and the run an empty clip rectangle leaves is
// held at 0 rather than going negative. On every edge the game's steps keep in range they change
// nothing.
//
// Positions along the minor axis are 32.32 values (whole part in the record's dword, fraction in
// the dword before it); the products and sums on them wrap in 64 bits as the processor's carries
// do.
#include <algorithm>
#include <cstdint>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_scan.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

struct Clip {
  int32_t left, top, right, bottom;
};

int32_t wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
void scan_add(int32_t& field, int64_t v) { field = wrap(int64_t{field} + v); }

uint64_t position(int32_t whole, uint32_t fraction) {
  return uint64_t{static_cast<uint32_t>(whole)} << 32 | fraction;
}
int32_t whole_of(uint64_t p) { return static_cast<int32_t>(static_cast<uint32_t>(p >> 32)); }
// A 32.32 value rounded half up.
int32_t rounded(uint64_t p) { return wrap(int64_t{whole_of(p)} + (static_cast<uint32_t>(p) >> 31)); }

// value / divisor, plus one when the remainder exceeds the divisor halved. A quotient too large for
// 32 bits (an edge many millions of pixels long) or a zero divisor gives the largest quotient, so
// the clip steps then treat the whole edge as cut away instead of stopping on a divide error.
uint32_t round_div(uint64_t value, uint32_t divisor) {
  if (divisor == 0) return UINT32_MAX;
  uint64_t q = value / divisor;
  if (value % divisor > (divisor >> 1)) ++q;
  return q > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(q);
}

struct Scan {
  uint32_t x_fraction = 0, y_fraction = 0;
  int32_t x = 0, y = 0, end_x = 0, end_y = 0, count = 0;
  int32_t above_left = 0, below_left = 0, above_right = 0, below_right = 0;
  uint32_t slope = 0;
  uint8_t mode = 255;
  uint8_t code = 0;

  uint64_t x_pos() const { return position(x, x_fraction); }
  uint64_t y_pos() const { return position(y, y_fraction); }
  void set_x(uint64_t p) {
    x = whole_of(p);
    x_fraction = static_cast<uint32_t>(p);
  }
  void set_y(uint64_t p) {
    y = whole_of(p);
    y_fraction = static_cast<uint32_t>(p);
  }
};

// Rows lo..hi that lie in the clip rectangle's rows.
int64_t clip_rows(int64_t lo, int64_t hi, const Clip& k) {
  lo = std::max(lo, int64_t{k.top});
  hi = std::min(hi, int64_t{k.bottom} - 1);
  return hi >= lo ? hi - lo + 1 : 0;
}

uint32_t horizontal(Scan& s, bool clipping, const Clip& k) {
  int32_t left = s.x, right = s.end_x;
  s.mode = 1;
  if (left == right) {
    s.mode = kEdgePoint;
  } else if (left > right) {
    s.mode = 0;
    std::swap(left, right);
  }
  s.count = wrap(int64_t{right} - left + 1);
  uint8_t code = 0;
  if (clipping) {
    if (s.y < k.top) {
      s.y = s.end_y = k.top;
      code = kScanAbove;
    } else if (s.y >= k.bottom) {
      s.y = s.end_y = k.bottom;
      code = kScanBelow;
    } else if (right < k.left) {
      s.end_y = wrap(int64_t{s.y} - 1);
      s.below_left = 1;
      code = kScanLeft;
    } else if (left >= k.right) {
      s.end_y = wrap(int64_t{s.y} - 1);
      s.below_right = 1;
      code = kScanRight;
    } else {
      if (left < k.left) {
        scan_add(s.count, -(int64_t{k.left} - left));
        left = k.left;
      }
      if (right > k.right - 1) {
        scan_add(s.count, -(int64_t{right} - (int64_t{k.right} - 1)));
        right = wrap(int64_t{k.right} - 1);
      }
      if (s.count < 0) s.count = 0;  // an empty clip rectangle leaves nothing, not a negative run
    }
    if (code != 0) s.count = 0;
  }
  s.x = left;
  s.end_x = right;
  s.code = code;
  return code;
}

uint32_t reject(Scan& s, uint32_t code, const Clip& k) {
  s.count = 0;
  s.code = static_cast<uint8_t>(code);
  if (code & kScanAbove) {
    s.y = k.top;
    s.y_fraction = 0;
    s.end_y = wrap(int64_t{k.top} - 1);
  } else if (code & kScanBelow) {
    s.y = k.bottom;
    s.y_fraction = 0;
  } else {
    // Every remaining row of the edge lies beside the rectangle: counted as rows after an empty
    // visible part that starts at the edge's first row in the rectangle.
    const int32_t start = std::max(k.top, rounded(s.y_pos()));
    const int64_t rows = std::max<int64_t>(0, std::min<int64_t>(s.end_y, int64_t{k.bottom} - 1) - start + 1);
    s.y = start;
    s.y_fraction = 0;
    s.end_y = wrap(int64_t{start} - 1);
    scan_add(code & kScanLeft ? s.below_left : s.below_right, rows);
  }
  return code;
}

// The pre-clip by quarter extents fixed at its start. Returns false when it has not brought the
// ends within range after a bounded number of moves: the moves are fixed, so an x that jumps over
// the range, or a zero quarter along the axis out of range, would never get there.
bool preclip_moves(Scan& s, const Clip& k) {
  const int32_t qy = ((s.end_y >> 1) - (s.y >> 1)) >> 1;
  const int32_t qx = wrap(int64_t{s.end_x >> 1} - (s.x >> 1)) >> 1;
  auto inside = [](int32_t v) { return v >= -kScanRange && v <= kScanRange; };
  for (int move = 0; move < 32; ++move) {
    bool move_start;
    if (s.y < -kScanRange) {
      move_start = true;
    } else if (s.end_y <= kScanRange && !inside(s.x)) {
      move_start = true;
    } else if (s.end_y <= kScanRange && inside(s.end_x)) {
      return true;
    } else {
      move_start = false;
    }
    if (move_start) {
      const int32_t y = wrap(int64_t{s.y} + qy);
      scan_add(s.x < k.left ? s.above_left : s.above_right, clip_rows(int64_t{y} - qy, int64_t{y} - 1, k));
      s.y = y;
      s.x = wrap(int64_t{s.x} + qx);
    } else {
      const int32_t y = wrap(int64_t{s.end_y} - qy);
      scan_add(s.end_x < k.left ? s.below_left : s.below_right, clip_rows(int64_t{y} + 1, int64_t{y} + qy, k));
      s.end_y = y;
      s.end_x = wrap(int64_t{s.end_x} - qx);
    }
  }
  return false;
}

// Clamps the ends into range directly, counting the rows cut off above or below as the moves do.
void preclip_clamp(Scan& s, const Clip& k) {
  if (s.y < -kScanRange) {
    scan_add(s.x < k.left ? s.above_left : s.above_right,
        clip_rows(s.y, std::min<int64_t>(s.end_y, -kScanRange - 1), k));
  }
  if (s.end_y > kScanRange) {
    scan_add(s.end_x < k.left ? s.below_left : s.below_right,
        clip_rows(std::max<int64_t>(s.y, kScanRange + 1), s.end_y, k));
  }
  auto clamp = [](int32_t v) { return std::clamp(v, -kScanRange, kScanRange); };
  s.x = clamp(s.x);
  s.y = clamp(s.y);
  s.end_x = clamp(s.end_x);
  s.end_y = clamp(s.end_y);
}

__extension__ typedef __int128 ScanWide;

// A fraction n/d of the edge's length, d > 0; exact in 128 bits for any 32-bit ends.
struct EdgeShare {
  ScanWide n, d;
};
bool share_less(const EdgeShare& a, const EdgeShare& b) { return a.n * b.d < b.n * a.d; }

// base + span * t rounded to the nearest whole value (halves up).
int64_t point_at(int64_t base, int64_t span, const EdgeShare& t) {
  const ScanWide num = 2 * (static_cast<ScanWide>(span) * t.n) + t.d, den = 2 * t.d;
  ScanWide q = num / den;
  if ((num % den != 0) && ((num < 0) != (den < 0))) --q;  // toward minus infinity
  return base + static_cast<int64_t>(q);
}

// Cuts the edge to the range along its own line, so that the part left keeps the edge's slope:
// each end moves on the line to where it enters the range, and the rows cut off beside the
// rectangle are counted on the side they lie. The ends then lie within one of the range, and the
// clamp takes the rest. An edge that misses the range is clamped as it stands (nothing of it can
// be seen).
void preclip_along(Scan& s, const Clip& k) {
  const int64_t x0 = s.x, y0 = s.y, x1 = s.end_x, y1 = s.end_y;
  const int64_t dx = x1 - x0, dy = y1 - y0;
  EdgeShare lo{0, 1}, hi{1, 1};
  // Each side of the range as p * t <= q.
  auto side = [&](int64_t p, int64_t q) {
    if (p == 0) return q >= 0;
    const EdgeShare t = p > 0 ? EdgeShare{q, p} : EdgeShare{-q, -p};
    if (p < 0 && share_less(lo, t)) lo = t;
    if (p > 0 && share_less(t, hi)) hi = t;
    return true;
  };
  const int64_t range = kScanRange;
  const bool meets = side(-dx, x0 + range) && side(dx, range - x0) && side(-dy, y0 + range) &&
                     side(dy, range - y0) && !share_less(hi, lo);
  if (meets && y0 <= y1) {
    if (lo.n != 0) {
      const int64_t ny = point_at(y0, dy, lo);
      scan_add(s.x < k.left ? s.above_left : s.above_right, clip_rows(y0, ny - 1, k));
      s.x = wrap(point_at(x0, dx, lo));
      s.y = wrap(ny);
    }
    if (hi.n != hi.d) {
      const int64_t ny = point_at(y0, dy, hi);
      scan_add(s.end_x < k.left ? s.below_left : s.below_right, clip_rows(ny + 1, y1, k));
      s.end_x = wrap(point_at(x0, dx, hi));
      s.end_y = wrap(ny);
    }
  }
  preclip_clamp(s, k);
}

void preclip(Scan& s, const Clip& k) {
  const Scan before = s;
  if (preclip_moves(s, k) && s.y <= s.end_y) return;
  s = before;
  preclip_along(s, k);
}

// Classification, slope and count; false when the differences or the count overflow 32 bits.
bool classify(Scan& s) {
  const int64_t dy = int64_t{s.end_y} - s.y, dx = int64_t{s.end_x} - s.x;
  if (dy >= INT32_MAX || dx >= INT32_MAX || dx <= -INT32_MAX) return false;
  uint32_t numerator = 0, major = 0;
  if (dx == 0) {
    s.mode = kEdgeVertical;
  } else if (dx < 0) {
    const int64_t a = -dx;
    if (a < dy) {
      s.mode = kEdgeSteepLeft, numerator = static_cast<uint32_t>(a), major = static_cast<uint32_t>(dy);
    } else if (a == dy) {
      s.mode = kEdgeDiagonalLeft;
    } else {
      s.mode = kEdgeFlatLeft, numerator = static_cast<uint32_t>(dy), major = static_cast<uint32_t>(a);
    }
  } else if (dx < dy) {
    s.mode = kEdgeSteepRight, numerator = static_cast<uint32_t>(dx), major = static_cast<uint32_t>(dy);
  } else if (dx == dy) {
    s.mode = kEdgeDiagonalRight;
  } else {
    s.mode = kEdgeFlatRight, numerator = static_cast<uint32_t>(dy), major = static_cast<uint32_t>(dx);
  }
  if (s.mode < kEdgeSteepLeft) {
    s.count = static_cast<int32_t>(dy + 1);
    return true;
  }
  if (static_cast<int32_t>(major) < guest_rs32(kSlopeTableCount)) {
    const uint32_t row = guest_r32(kSlopeTableRows + 4 * major);
    s.slope = uint32_t{guest_r16(row + 2 * numerator)} << 16;
  } else {
    const uint64_t wide = uint64_t{numerator} << 32;
    uint64_t q = wide / major;
    if (wide % major > (major >> 1)) ++q;
    s.slope = static_cast<uint32_t>(q);
  }
  s.count = static_cast<int32_t>(major + 1);
  return true;
}

void clip_top(Scan& s, const Clip& k) {
  const int64_t r = int64_t{k.top} - s.y;
  const uint64_t product = static_cast<uint64_t>(r) * s.slope;
  switch (s.mode) {
    case kEdgeVertical:
    case kEdgeDiagonalLeft:
    case kEdgeDiagonalRight:
      s.y = k.top;
      if (s.mode == kEdgeDiagonalLeft) scan_add(s.x, -r);
      if (s.mode == kEdgeDiagonalRight) scan_add(s.x, r);
      scan_add(s.count, -r);
      return;
    case kEdgeSteepLeft:
    case kEdgeSteepRight:
      s.y = k.top;
      s.set_x(s.mode == kEdgeSteepLeft ? s.x_pos() - product : s.x_pos() + product);
      scan_add(s.count, -r);
      return;
    default: {  // shallow: the steps that bring y to the top row
      const uint32_t n = round_div(static_cast<uint64_t>(r) << 32, s.slope);
      const int32_t old_count = s.count;
      scan_add(s.x, s.mode == kEdgeFlatLeft ? -int64_t{n} : int64_t{n});
      scan_add(s.count, -int64_t{n});
      if (int64_t{n} < old_count) {
        s.set_y(s.y_pos() + uint64_t{n} * s.slope);
      } else {
        s.count = 1;
        s.y = k.top;
        s.y_fraction = 0;
        s.x = s.end_x;
      }
      return;
    }
  }
}

void clip_bottom(Scan& s, const Clip& k) {
  const int32_t last = wrap(int64_t{k.bottom} - 1);
  const int64_t r = int64_t{s.end_y} - last;
  s.end_y = last;
  switch (s.mode) {
    case kEdgeVertical:
    case kEdgeDiagonalLeft:
    case kEdgeDiagonalRight:
      if (s.mode == kEdgeDiagonalLeft) scan_add(s.end_x, r);
      if (s.mode == kEdgeDiagonalRight) scan_add(s.end_x, -r);
      scan_add(s.count, -r);
      return;
    case kEdgeSteepLeft:
    case kEdgeSteepRight: {
      scan_add(s.count, -r);
      const uint64_t product = static_cast<uint64_t>(static_cast<int64_t>(s.count) - 1) * s.slope;
      s.end_x = rounded(s.mode == kEdgeSteepLeft ? s.x_pos() - product : s.x_pos() + product);
      return;
    }
    default: {
      const uint64_t d = position(last, 0) - s.y_pos();
      uint32_t n = whole_of(d) < 0 ? 0 : round_div(d, s.slope);
      // Never more steps than the edge has left.
      if (s.count >= 1 && n > static_cast<uint32_t>(s.count - 1)) n = static_cast<uint32_t>(s.count - 1);
      s.end_x = wrap(s.mode == kEdgeFlatLeft ? int64_t{s.x} - n : int64_t{s.x} + n);
      s.count = wrap(int64_t{n} + 1);
      return;
    }
  }
}

// Returns the rejection code, or 0.
uint32_t clip_left(Scan& s, const Clip& k) {
  const int32_t l = k.left;
  const int32_t old_count = s.count;
  switch (s.mode) {
    case kEdgeDiagonalLeft: {
      const int64_t r = int64_t{l} - s.end_x;
      s.end_x = l;
      scan_add(s.below_left, r);
      scan_add(s.count, -r);
      scan_add(s.end_y, -r);
      return 0;
    }
    case kEdgeDiagonalRight: {
      const int64_t r = int64_t{l} - s.x;
      s.x = l;
      scan_add(s.above_left, r);
      scan_add(s.y, r);
      scan_add(s.count, -r);
      return 0;
    }
    case kEdgeSteepLeft: {
      s.end_x = l;
      int32_t count = 1;
      if (s.x >= l) {
        const uint64_t d = position(wrap(int64_t{s.x} - l), s.x_fraction);
        count = wrap(int64_t{round_div(d, s.slope)} + 1);
        if (count < 1 || count > old_count) count = old_count;  // within the edge's own steps
      }
      scan_add(s.below_left, int64_t{old_count} - count);
      s.count = count;
      s.end_y = wrap(int64_t{s.y} + count - 1);
      return 0;
    }
    case kEdgeSteepRight: {
      const uint64_t d = position(l, 0) - s.x_pos();
      if (whole_of(d) < 0) return kScanLeft;
      uint32_t n = round_div(d, s.slope);
      // Rows beyond the edge's own are not counted beside it.
      if (old_count >= 0 && n > static_cast<uint32_t>(old_count)) n = static_cast<uint32_t>(old_count);
      scan_add(s.y, n);
      scan_add(s.above_left, n);
      scan_add(s.count, -int64_t{n});
      if (int64_t{n} >= old_count) return kScanLeft;
      s.set_x(s.x_pos() + uint64_t{n} * s.slope);
      return 0;
    }
    case kEdgeFlatLeft: {
      s.end_x = l;
      const int64_t steps = int64_t{s.x} - l;
      s.count = wrap(steps + 1);
      const int32_t end_y = rounded(s.y_pos() + static_cast<uint64_t>(steps) * s.slope);
      scan_add(s.below_left, int64_t{s.end_y} - end_y);
      s.end_y = end_y;
      return 0;
    }
    case kEdgeFlatRight: {
      const int64_t r = int64_t{l} - s.x;
      s.x = l;
      scan_add(s.count, -r);
      const int32_t before = rounded(s.y_pos());
      s.set_y(s.y_pos() + static_cast<uint64_t>(r) * s.slope);
      scan_add(s.above_left, int64_t{rounded(s.y_pos())} - before);
      return 0;
    }
    default:
      return 0;
  }
}

uint32_t clip_right(Scan& s, const Clip& k) {
  const int32_t rr = wrap(int64_t{k.right} - 1);
  const int32_t old_count = s.count;
  switch (s.mode) {
    case kEdgeDiagonalLeft: {
      const int64_t r = int64_t{s.x} - rr;
      s.x = rr;
      scan_add(s.y, r);
      scan_add(s.count, -r);
      scan_add(s.above_right, r);
      return 0;
    }
    case kEdgeDiagonalRight: {
      const int64_t r = int64_t{s.end_x} - rr;
      s.end_x = rr;
      scan_add(s.below_right, r);
      scan_add(s.count, -r);
      scan_add(s.end_y, -r);
      return 0;
    }
    case kEdgeSteepLeft: {
      const uint64_t d = position(wrap(int64_t{s.x} - rr), s.x_fraction);
      const uint32_t n = round_div(d, s.slope);
      scan_add(s.count, -int64_t{n});
      if (int64_t{n} >= old_count) return kScanRight;
      scan_add(s.y, n);
      scan_add(s.above_right, n);
      s.set_x(s.x_pos() - uint64_t{n} * s.slope);
      return 0;
    }
    case kEdgeSteepRight: {
      s.end_x = rr;
      const uint64_t d = position(rr, 0) - s.x_pos();
      if (whole_of(d) < 0) return kScanRight;
      int32_t count = wrap(int64_t{round_div(d, s.slope)} + 1);
      if (count < 1 || count > old_count) count = old_count;  // within the edge's own steps
      scan_add(s.below_right, int64_t{old_count} - count);
      s.count = count;
      s.end_y = wrap(int64_t{s.y} + count - 1);
      return 0;
    }
    case kEdgeFlatLeft: {
      const int64_t r = int64_t{s.x} - rr;
      s.x = rr;
      scan_add(s.count, -r);
      const int32_t before = rounded(s.y_pos());
      s.set_y(s.y_pos() + static_cast<uint64_t>(r) * s.slope);
      scan_add(s.above_right, int64_t{rounded(s.y_pos())} - before);
      return 0;
    }
    case kEdgeFlatRight: {
      s.end_x = rr;
      const int64_t steps = int64_t{rr} - s.x;
      s.count = wrap(steps + 1);
      const int32_t end_y = rounded(s.y_pos() + static_cast<uint64_t>(steps) * s.slope);
      scan_add(s.below_right, int64_t{s.end_y} - end_y);
      s.end_y = end_y;
      return 0;
    }
    default:
      return 0;
  }
}

// Clipping by the work code; returns the rejection code or 0.
uint32_t clip_edge(Scan& s, uint32_t work, const Clip& k) {
  for (int pass = 0; pass < 3; ++pass) {
    if (work == 0) return 0;
    if (work & (kScanAbove | kScanBelow)) {
      if (work & kScanAbove) clip_top(s, k);
      if (work & kScanBelow) clip_bottom(s, k);
      // The x codes afresh: the start by its whole part (left) and its rounded x (right).
      const uint32_t start = (s.x < k.left ? kScanLeft : 0u) | (rounded(s.x_pos()) >= k.right ? kScanRight : 0u);
      const uint32_t end = (s.end_x < k.left ? kScanLeft : 0u) | (s.end_x >= k.right ? kScanRight : 0u);
      if (start & end) return reject(s, start & end, k);
      work = start | end;
      continue;
    }
    uint32_t code = 0;
    if (work & kScanLeft) {
      code = clip_left(s, k);
      if (code == 0 && (work & kScanRight)) code = clip_right(s, k);
    } else {
      code = clip_right(s, k);
    }
    return code != 0 ? reject(s, code, k) : 0;
  }
  return 0;
}

uint32_t convert(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool clipping, Scan& s) {
  const Clip k{guest_rs32(kDrawContext + kBmpClipLeft), guest_rs32(kDrawContext + kBmpClipTop),
               guest_rs32(kDrawContext + kBmpClipRight), guest_rs32(kDrawContext + kBmpClipBottom)};
  if (y0 <= y1) {
    s.x = x0, s.y = y0, s.end_x = x1, s.end_y = y1;
  } else {
    s.x = x1, s.y = y1, s.end_x = x0, s.end_y = y0;
  }
  if (s.y == s.end_y) return horizontal(s, clipping, k);
  uint32_t work = 0;
  for (int pass = 0;; ++pass) {
    if (clipping) {
      if (s.y >= k.bottom) return reject(s, kScanBelow, k);
      if (s.end_y < k.top) return reject(s, kScanAbove, k);
      const uint32_t start = (s.y < k.top ? kScanAbove : 0u) | (s.x < k.left ? kScanLeft : 0u) |
                             (s.x >= k.right ? kScanRight : 0u);
      const uint32_t end = (s.end_y >= k.bottom ? kScanBelow : 0u) | (s.end_x < k.left ? kScanLeft : 0u) |
                           (s.end_x >= k.right ? kScanRight : 0u);
      if (start & end) return reject(s, start & end, k);
      work = start | end;
    }
    if (classify(s)) break;
    if (pass == 0) {
      preclip(s, k);
    } else {
      preclip_clamp(s, k);
    }
  }
  return clipping ? clip_edge(s, work, k) : 0;
}

void write_record(uint32_t record, const Scan& s) {
  guest_w32(record + kEdgeXFraction, s.x_fraction);
  guest_w32(record + kEdgeX, static_cast<uint32_t>(s.x));
  guest_w32(record + kEdgeRowFraction, s.y_fraction);
  guest_w32(record + kEdgeFirstRow, static_cast<uint32_t>(s.y));
  guest_w32(record + kEdgeEndX, static_cast<uint32_t>(s.end_x));
  guest_w32(record + kEdgeLastRow, static_cast<uint32_t>(s.end_y));
  guest_w32(record + kEdgeCount, static_cast<uint32_t>(s.count));
  guest_w32(record + kEdgeAboveLeft, static_cast<uint32_t>(s.above_left));
  guest_w32(record + kEdgeBelowLeft, static_cast<uint32_t>(s.below_left));
  guest_w32(record + kEdgeAboveRight, static_cast<uint32_t>(s.above_right));
  guest_w32(record + kEdgeBelowRight, static_cast<uint32_t>(s.below_right));
  guest_w32(record + kEdgeStep, s.slope);
  guest_w8(record + kEdgeKind, s.mode);
  guest_w8(record + kEdgeRejection, s.code);
  guest_w16(record + kEdgeRejection + 1, 0);
}

void run(GuestCpuState& c, bool clipping) {
  const uint32_t record = arg<4>(c);  // every field but the colour is written
  Scan s;
  const uint32_t code = convert(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c), arg<3, int32_t>(c),
                                clipping, s);
  write_record(record, s);
  ret_eax(c, code);
}

}  // namespace

void scan_convert(GuestCpuState& c) { run(c, false); }

void scan_convert_clip(GuestCpuState& c) { run(c, true); }
