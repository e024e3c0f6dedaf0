// Blt and BltFast: colour fills, nearest-neighbour scaled copies and unscaled block copies, with
// the source colour key. Every rectangle is clipped to both surfaces: a pixel is written only when
// it lies inside the destination and the source pixel it maps to lies inside the source, so a
// rectangle reaching outside a surface never touches memory beyond its pixels, and the pixels
// inside are exactly those of the unclipped mapping.
#include <algorithm>
#include <cstring>
#include <vector>

#include "devices/ddraw/ddraw_internal.h"
#include "devices/ddraw/frame_handoff.h"

namespace {

struct Rect {
  int64_t left;
  int64_t top;
  int64_t right;
  int64_t bottom;
};

Rect rect_or_whole(uint32_t rect, const EmuSurface& s) {
  if (rect == 0) return Rect{0, 0, s.width, s.height};
  return Rect{guest_rs32(rect), guest_rs32(rect + 4), guest_rs32(rect + 8), guest_rs32(rect + 12)};
}

uint8_t* pixel_at(const EmuSurface& s, int64_t x, int64_t y) {
  return guest_ptr(s.pixels) + static_cast<size_t>(y) * s.pitch + static_cast<size_t>(x);
}

void fill(const EmuSurface& d, const Rect& r, uint8_t colour) {
  int64_t left = std::max<int64_t>(r.left, 0);
  int64_t right = std::min<int64_t>(r.right, d.width);
  int64_t top = std::max<int64_t>(r.top, 0);
  int64_t bottom = std::min<int64_t>(r.bottom, d.height);
  if (left >= right) return;
  for (int64_t y = top; y < bottom; ++y) std::memset(pixel_at(d, left, y), colour, static_cast<size_t>(right - left));
}

// offset * size / span truncated toward zero, for 0 <= offset < span < 2^32 and |size| < 2^32:
// the product's magnitude is formed unsigned, where it cannot overflow.
int64_t scale(int64_t offset, int64_t size, int64_t span) {
  uint64_t magnitude = static_cast<uint64_t>(offset) * static_cast<uint64_t>(size < 0 ? -size : size);
  int64_t q = static_cast<int64_t>(magnitude / static_cast<uint64_t>(span));
  return size < 0 ? -q : q;
}

// Copies `n` pixels, leaving those equal to `key` out when keyed.
void row_copy(uint8_t* dst, const uint8_t* src, size_t n, bool keyed, uint8_t key) {
  if (!keyed) {
    std::memmove(dst, src, n);
    return;
  }
  for (size_t k = 0; k < n; ++k) {
    if (src[k] != key) dst[k] = src[k];
  }
}

// Destination pixel (dr.left + j, dr.top + i) reads source pixel
// (sr.left + j * sw / dw, sr.top + i * sh / dh), divisions truncating toward zero.
void scaled_copy(const EmuSurface& d, const Rect& dr, const EmuSurface& s, const Rect& sr, bool keyed, uint8_t key) {
  int64_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  int64_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  if (dw <= 0 || dh <= 0) return;
  int64_t i0 = std::max<int64_t>(0, -dr.top), i1 = std::min<int64_t>(dh, int64_t{d.height} - dr.top);
  int64_t j0 = std::max<int64_t>(0, -dr.left), j1 = std::min<int64_t>(dw, int64_t{d.width} - dr.left);
  if (i0 >= i1 || j0 >= j1) return;

  if (!keyed && sw == dw) {
    // Columns map one to one: each row is one plain copy of the part inside both surfaces.
    j0 = std::max<int64_t>(j0, -sr.left);
    j1 = std::min<int64_t>(j1, int64_t{s.width} - sr.left);
    if (j0 >= j1) return;
    for (int64_t i = i0; i < i1; ++i) {
      int64_t row = sr.top + scale(i, sh, dh);
      if (row < 0 || row >= s.height) continue;
      std::memmove(pixel_at(d, dr.left + j0, dr.top + i), pixel_at(s, sr.left + j0, row), static_cast<size_t>(j1 - j0));
    }
    return;
  }

  std::vector<int64_t> columns(static_cast<size_t>(j1 - j0));
  for (int64_t j = j0; j < j1; ++j) columns[static_cast<size_t>(j - j0)] = sr.left + scale(j, sw, dw);
  for (int64_t i = i0; i < i1; ++i) {
    int64_t row = sr.top + scale(i, sh, dh);
    if (row < 0 || row >= s.height) continue;
    const uint8_t* src = pixel_at(s, 0, row);
    uint8_t* dst = pixel_at(d, 0, dr.top + i);
    for (int64_t j = j0; j < j1; ++j) {
      int64_t col = columns[static_cast<size_t>(j - j0)];
      if (col < 0 || col >= s.width) continue;
      uint8_t v = src[col];
      if (!keyed || v != key) dst[dr.left + j] = v;
    }
  }
}

bool is_primary(const EmuSurface* e) {
  int32_t p = g_ddraw.state.primary;
  return p >= 0 && e == &g_ddraw.surfaces[p];
}

}  // namespace

uint32_t ddraw_surface_blt(uint32_t args) {
  EmuSurface* d = ddraw_surface_entry(ddraw_arg(args, 0));
  if (!d) return kDdErrGeneric;
  Rect dr = rect_or_whole(ddraw_arg(args, 1), *d);
  uint32_t source = ddraw_arg(args, 2);
  uint32_t flags = ddraw_arg(args, 4);
  if (flags & kDdBltColorFill) {
    uint32_t fx = ddraw_arg(args, 5);
    // Without an effects record there is no fill colour: nothing is filled.
    if (fx != 0) fill(*d, dr, guest_r8(fx + 80));
  } else if (source != 0) {
    const EmuSurface* s = ddraw_surface_entry(source);
    if (!s) return kDdErrGeneric;
    Rect sr = rect_or_whole(ddraw_arg(args, 3), *s);
    bool keyed = (flags & kDdBltKeySrc) != 0 && s->has_color_key != 0;
    scaled_copy(*d, dr, *s, sr, keyed, static_cast<uint8_t>(s->color_key));
  }
  if (is_primary(d)) ddraw_present(*d, kPresentBlt);
  return kDdOk;
}

uint32_t ddraw_surface_blt_fast(uint32_t args) {
  EmuSurface* d = ddraw_surface_entry(ddraw_arg(args, 0));
  const EmuSurface* s = ddraw_surface_entry(ddraw_arg(args, 3));
  if (!d || !s) return kDdErrGeneric;
  int64_t x = static_cast<int32_t>(ddraw_arg(args, 1));
  int64_t y = static_cast<int32_t>(ddraw_arg(args, 2));
  Rect sr = rect_or_whole(ddraw_arg(args, 4), *s);
  bool keyed = (ddraw_arg(args, 5) & kDdBltFastSrcColorKey) != 0 && s->has_color_key != 0;
  uint8_t key = static_cast<uint8_t>(s->color_key);

  // Offsets k (columns) and r (rows) inside the source rectangle that land inside both surfaces.
  int64_t k0 = std::max({int64_t{0}, -sr.left, -x});
  int64_t k1 = std::min({sr.right - sr.left, int64_t{s->width} - sr.left, int64_t{d->width} - x});
  int64_t r0 = std::max({int64_t{0}, -sr.top, -y});
  int64_t r1 = std::min({sr.bottom - sr.top, int64_t{s->height} - sr.top, int64_t{d->height} - y});
  if (k0 < k1 && r0 < r1) {
    size_t n = static_cast<size_t>(k1 - k0);
    // Within one surface, a block moved downwards is copied from its last row up, as a move.
    bool upwards = d == s && y > sr.top;
    for (int64_t step = 0; step < r1 - r0; ++step) {
      int64_t r = upwards ? r1 - 1 - step : r0 + step;
      row_copy(pixel_at(*d, x + k0, y + r), pixel_at(*s, sr.left + k0, sr.top + r), n, keyed, key);
    }
  }
  if (is_primary(d)) ddraw_present(*d, kPresentBltFast);
  return kDdOk;
}
