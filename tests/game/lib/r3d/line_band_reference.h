#pragma once
// The edge-walking band drawer's picture from its rules, for the tests to compare with: walked
// along the longer axis from the end with the smaller coordinate, one pixel line a step, the
// band's two edges blended by their coverage in sixteenths. `side` < 0: half the width each side
// of the centre line; 0 or 1: the whole width to the side the drawer's flag names. The ends and
// widths are 16.16; `paint(x, y, cover)` is called for every pixel, cover 0 for a whole one.
#include <cstdint>
#include <cstdlib>

template <typename Paint>
void line_band_reference(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t w1, int32_t w2, int side,
                         Paint&& paint) {
  constexpr int32_t kBandOne = 0x10000;
  const int64_t dx = int64_t{x2} - x1, dy = int64_t{y2} - y1;
  if (std::llabs(dx) < kBandOne && std::llabs(dy) < kBandOne) return;
  const bool rows = std::llabs(dy) > std::llabs(dx);
  const bool from_first = (rows ? dy : dx) >= 0;
  const int32_t pos0 = rows ? (from_first ? y1 : y2) : (from_first ? x1 : x2);
  const int32_t end = rows ? (from_first ? y2 : y1) : (from_first ? x2 : x1);
  const int32_t minor = rows ? (from_first ? x1 : x2) : (from_first ? y1 : y2);
  const int32_t width = from_first ? w1 : w2;
  const int32_t whole = static_cast<int32_t>((rows ? dy : dx) >> 16);
  const int32_t s = static_cast<int32_t>((rows ? dx : dy) / whole);
  int32_t low, high, low_step, high_step;
  if (side < 0) {
    const int32_t q = (w2 - w1) / (2 * whole);
    low = minor - width / 2, high = minor + width / 2, low_step = s - q, high_step = s + q;
  } else {
    const int32_t q = (w2 - w1) / whole;
    const bool toward_low = (rows ? from_first : !from_first) != (side != 0);
    if (toward_low) low = minor - width, high = minor, low_step = s - q, high_step = s;
    else low = minor, high = minor + width, low_step = s, high_step = s + q;
  }
  auto put = [&](int32_t line, int32_t m, int cover) {
    if (rows) {
      paint(m, line, cover);
    } else {
      paint(line, m, cover);
    }
  };
  for (int32_t i = 0; pos0 + i * kBandOne < end; ++i) {
    const int32_t line = (pos0 >> 16) + i;
    const int32_t lo = low + i * low_step, hi = high + i * high_step;
    const int32_t a = lo >> 16, b = hi >> 16, cl = (kBandOne - (lo & 0xFFFF)) >> 12, cr = (hi >> 12) & 15;
    if (a != b) {
      if (cl != 0) put(line, a, cl);
      for (int32_t m = a + 1; m < b; ++m) put(line, m, 0);
      if (cr != 0) put(line, b, cr);
    } else if (cl + cr - 16 >= 1) {
      put(line, a, cl + cr - 16);
    }
  }
}
