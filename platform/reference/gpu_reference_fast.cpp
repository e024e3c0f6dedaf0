// Fast paths of the reference pipeline for the presenter's common draws: the index texture through
// the palette (ps_soft), the notice (ps_rgba) and the scanline pass (ps_crt). Each stores exactly
// the pixels the general path stores: the same triangle set-up, the covered pixels of a row found
// from the same edge functions at once instead of one by one, and the shaders' arithmetic done once
// per column, row or byte value instead of once per pixel, with the same single-precision steps.
// A draw or triangle outside what a fast path handles takes the general path.
#include <algorithm>
#include <cstring>

#include "platform/reference/gpu_reference_internal.h"

namespace {

// Snapped coordinates below this keep every edge value far inside 64 bits.
constexpr int64_t kFastFixedLimit = int64_t{1} << 28;

int64_t floor_div(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceil_div(int64_t a, int64_t b) {  // b > 0
  int64_t q = a / b;
  return (a % b != 0 && a > 0) ? q + 1 : q;
}

// The covered pixels of one row, as offsets from px0 (empty when first > last), from the edge
// functions at the row's first pixel centre: pixel i is inside while e + bias + step_x x i >= 0
// for all three edges, which is what the general path tests pixel by pixel.
struct Span {
  int64_t first, last;
};
Span row_span(const GpuRefTriangle& t, const int64_t e[3]) {
  int64_t first = 0, last = t.px1 - t.px0;
  for (int k = 0; k < 3; ++k) {
    int64_t v = e[k] + t.bias[k];
    int64_t s = t.step_x[k];
    if (s > 0) first = std::max(first, ceil_div(-v, s));
    else if (s < 0) last = std::min(last, floor_div(v, -s));
    else if (v < 0) return Span{1, 0};
  }
  return Span{first, last};
}

// Calls row(py, first_px, last_px) for each row with covered pixels.
template <typename Row>
void for_each_span(const GpuRefTriangle& t, Row&& row) {
  int64_t e[3] = {t.row_start[0], t.row_start[1], t.row_start[2]};
  for (int64_t py = t.py0; py <= t.py1; ++py) {
    Span s = row_span(t, e);
    if (s.first <= s.last) row(py, t.px0 + s.first, t.px0 + s.last);
    for (int k = 0; k < 3; ++k) e[k] += t.step_y[k];
  }
}

uint32_t* pixel_row(const GpuRefTarget& target, int64_t py) {
  return reinterpret_cast<uint32_t*>(target.back + static_cast<size_t>(py) * static_cast<size_t>(target.width) * 4u);
}

uint32_t stored(const GpuRefColor& c, GpuBlend blend, uint32_t under) {
  uint8_t p[4];
  std::memcpy(p, &under, 4);
  gpu_ref_blend_store(p, c, blend);
  uint32_t out;
  std::memcpy(&out, p, 4);
  return out;
}

// Per-column and per-row texel indices of a draw (the back buffer is at most this wide and high).
uint32_t g_columns[kGpuRefMaxSide];
uint32_t g_rows[kGpuRefMaxSide];

// Attributes that do not change along a row (u) or a column (v): the general path's value at
// (rx, ry) is then its value at (rx, 0) or (0, ry), since the other term adds a zero of fixed sign.
bool separable(const GpuRefTriangle& t) { return t.dy[0] == 0.0 && t.dx[1] == 0.0; }

// ---- ps_soft ----

// The byte a texel's red channel is read from.
uint32_t red_offset(GpuFormat format) { return format == kGpuFormatBgra8 ? 2 : 0; }

bool soft_triangle(const GpuRefFastDraw& fast, const GpuRefTriangle& t) {
  const GpuRefTexture* index = fast.draw->textures[0];
  const GpuConstants& k = fast.target->constants;
  if (!separable(t)) return false;
  const uint32_t bpt = index->bytes_per_texel;
  for (int64_t px = t.px0; px <= t.px1; ++px) {
    int32_t tx = gpu_ref_soft_texel(gpu_ref_attribute(t, 0, static_cast<double>(px - t.px0), 0.0), k.tsize[0]);
    if (tx < 0 || static_cast<uint32_t>(tx) >= index->width) return false;  // would read outside
    g_columns[px - t.px0] = static_cast<uint32_t>(tx) * bpt + red_offset(index->format);
  }
  for (int64_t py = t.py0; py <= t.py1; ++py) {
    int32_t ty = gpu_ref_soft_texel(gpu_ref_attribute(t, 1, 0.0, static_cast<double>(py - t.py0)), k.tsize[1]);
    if (ty < 0 || static_cast<uint32_t>(ty) >= index->height) return false;
    g_rows[py - t.py0] = static_cast<uint32_t>(ty);
  }
  const uint32_t* colours = fast.soft_colours;
  const size_t pitch = static_cast<size_t>(index->width) * bpt;
  for_each_span(t, [&](int64_t py, int64_t x0, int64_t x1) {
    const uint8_t* src = index->texels + pitch * g_rows[py - t.py0];
    uint32_t* dst = pixel_row(*fast.target, py);
    const uint32_t* column = g_columns - t.px0;
    for (int64_t px = x0; px <= x1; ++px) dst[px] = colours[src[column[px]]];
  });
  return true;
}

// ---- ps_rgba ----

bool rgba_triangle(const GpuRefFastDraw& fast, const GpuRefTriangle& t) {
  const GpuRefTexture* tex = fast.draw->textures[3];
  if (!separable(t)) return false;
  for (int64_t px = t.px0; px <= t.px1; ++px) {
    g_columns[px - t.px0] = gpu_ref_point_index(gpu_ref_attribute(t, 0, static_cast<double>(px - t.px0), 0.0), tex->width);
  }
  for (int64_t py = t.py0; py <= t.py1; ++py) {
    g_rows[py - t.py0] = gpu_ref_point_index(gpu_ref_attribute(t, 1, 0.0, static_cast<double>(py - t.py0)), tex->height);
  }
  const GpuBlend blend = fast.draw->blend;
  for_each_span(t, [&](int64_t py, int64_t x0, int64_t x1) {
    uint8_t* dst = fast.target->back + static_cast<size_t>(py) * static_cast<size_t>(fast.target->width) * 4u;
    const int32_t ty = static_cast<int32_t>(g_rows[py - t.py0]);
    for (int64_t px = x0; px <= x1; ++px) {
      GpuRefColor c = gpu_ref_load(tex, static_cast<int32_t>(g_columns[px - t.px0]), ty);
      gpu_ref_blend_store(dst + static_cast<size_t>(px) * 4u, c, blend);
    }
  });
  return true;
}

// ---- ps_crt ----

// The tone curve's last step, gamma and the 8-bit store, by thresholds: byte k is reached from the
// smallest value whose stored byte is k. The step rises with its input, so for a value in [0, 1]
// the byte is the number of thresholds at or below it. Buckets of 2^15 consecutive float bit
// patterns hold their first value's byte and the next threshold; a bucket crossing two is marked.
struct GammaTable {
  uint32_t threshold[257];  // bit patterns; threshold[k] for k = 1..255, [0] = 0, [256] = none
  struct Bucket {
    uint32_t next;  // the next threshold's bits (0xFFFFFFFF: none)
    uint8_t byte;
    uint8_t crowded;  // more than one threshold inside: search instead
  };
  static constexpr uint32_t kShift = 15;
  static constexpr uint32_t kOne = 0x3F800000u;  // 1.0f
  Bucket bucket[(kOne >> kShift) + 1];

  static float value(uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, 4);
    return x;
  }
  static uint32_t exact(uint32_t bits) { return gpu_ref_unorm8(gpu_ref_crt_gamma(value(bits))); }

  GammaTable() {
    threshold[0] = 0;
    threshold[256] = 0xFFFFFFFFu;
    uint32_t top = exact(kOne);
    for (uint32_t k = 1; k < 256; ++k) {
      if (k > top) {
        threshold[k] = 0xFFFFFFFFu;
        continue;
      }
      uint32_t lo = threshold[k - 1], hi = kOne;  // exact(hi) >= k
      while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (exact(mid) >= k) hi = mid;
        else lo = mid + 1;
      }
      threshold[k] = lo;
    }
    uint32_t k = 0;  // thresholds at or below the bucket's first value
    for (uint32_t b = 0; b <= (kOne >> kShift); ++b) {
      uint32_t first = b << kShift, last = first + ((1u << kShift) - 1);
      while (k < 255 && threshold[k + 1] <= first) ++k;
      bucket[b].byte = static_cast<uint8_t>(k);
      bucket[b].next = threshold[k + 1];
      uint32_t after = k + 2 <= 256 ? threshold[k + 2] : 0xFFFFFFFFu;
      bucket[b].crowded = after <= last ? 1 : 0;
    }
  }

  uint32_t byte_of(float x) const {
    uint32_t bits;
    std::memcpy(&bits, &x, 4);
    bits &= 0x7FFFFFFFu;  // the scaled value is never negative; +0 and -0 store alike
    if (bits > kOne) bits = kOne;
    const Bucket& e = bucket[bits >> kShift];
    if (!e.crowded) return e.byte + (bits >= e.next ? 1u : 0u);
    uint32_t n = e.byte;
    while (n < 255 && threshold[n + 1] <= bits) ++n;
    return n;
  }
};

const GammaTable& gamma_table() {
  static const GammaTable table;
  return table;
}

// Each channel byte made linear; whether that rises with the byte, so that the brightest channel
// of a pixel is its largest byte.
struct LinearTable {
  float v[256];
  bool rising = true;
  LinearTable() {
    for (int i = 0; i < 256; ++i) {
      v[i] = gpu_ref_crt_linear(gpu_ref_unorm_value(static_cast<uint8_t>(i)));
      if (i > 0 && v[i] < v[i - 1]) rising = false;
    }
  }
};

const LinearTable& linear_table() {
  static const LinearTable table;
  return table;
}

// The stored channel for every (brightest byte m, channel byte c <= m) under one row weight, at
// m x (m + 1) / 2 + c. A few weights recur on every row of a picture, so tables are kept from
// draw to draw by weight.
constexpr uint32_t kPairCount = 256 * 257 / 2;
constexpr uint32_t kCrtTableCapacity = 24;

struct CrtTables {
  uint32_t weight_bits[kCrtTableCapacity];
  uint32_t used_in_draw[kCrtTableCapacity];  // the draw number that last used it
  uint32_t count = 0;
  uint32_t draw = 0;
  uint8_t table[kCrtTableCapacity][kPairCount];
};
CrtTables g_crt;
uint32_t g_pair_start[256];  // m x (m + 1) / 2

void crt_table_fill(uint8_t* table, float w) {
  const LinearTable& lin = linear_table();
  const GammaTable& gamma = gamma_table();
  for (uint32_t m = 0; m < 256; ++m) {
    float d = gpu_ref_crt_divisor(w, lin.v[m]);
    uint8_t* row = table + g_pair_start[m];
    for (uint32_t c = 0; c <= m; ++c) row[c] = static_cast<uint8_t>(gamma.byte_of(gpu_ref_crt_scaled(lin.v[c], w, d)));
  }
}

// The table for a weight, made when missing by taking the place of one this draw has not used;
// nullptr when every place is in use by this draw.
const uint8_t* crt_table_for(float w) {
  uint32_t bits;
  std::memcpy(&bits, &w, 4);
  for (uint32_t i = 0; i < g_crt.count; ++i) {
    if (g_crt.weight_bits[i] == bits) {
      g_crt.used_in_draw[i] = g_crt.draw;
      return g_crt.table[i];
    }
  }
  uint32_t slot = g_crt.count;
  if (slot == kCrtTableCapacity) {
    slot = kCrtTableCapacity;
    for (uint32_t i = 0; i < kCrtTableCapacity; ++i) {
      if (g_crt.used_in_draw[i] != g_crt.draw) {
        slot = i;
        break;
      }
    }
    if (slot == kCrtTableCapacity) return nullptr;
  } else {
    ++g_crt.count;
  }
  g_crt.weight_bits[slot] = bits;
  g_crt.used_in_draw[slot] = g_crt.draw;
  crt_table_fill(g_crt.table[slot], w);
  return g_crt.table[slot];
}

// Per row of the draw's clip: its weight and, when every weight of the draw has a table, the
// table.
float g_row_weight[kGpuRefMaxSide];
const uint8_t* g_row_table[kGpuRefMaxSide];

constexpr uint32_t kOpaqueAlpha = 0xFF000000u;  // the store of alpha 1

bool crt_prepare(const GpuRefFastDraw& fast, const GpuRefClip& clip) {
  const GpuRefTexture* copy = fast.draw->textures[3];
  if (copy->format != kGpuFormatBgra8) return false;
  if (gpu_ref_unorm8(1.0f) != 0xFF) return false;
  if (g_pair_start[255] == 0) {
    for (uint32_t m = 0; m < 256; ++m) g_pair_start[m] = m * (m + 1) / 2;
  }
  ++g_crt.draw;
  // Count the distinct weights first: tables only pay when a few recur.
  uint32_t distinct[kCrtTableCapacity];
  uint32_t n = 0;
  bool few = linear_table().rising;
  for (int32_t py = clip.y0; py < clip.y1; ++py) {
    float w = gpu_ref_crt_weight(fast.target->constants, static_cast<float>(py) + 0.5f);
    g_row_weight[py] = w;
    if (!few) continue;
    uint32_t bits;
    std::memcpy(&bits, &w, 4);
    bool seen = false;
    for (uint32_t i = 0; i < n && !seen; ++i) seen = distinct[i] == bits;
    if (seen) continue;
    if (n == kCrtTableCapacity) {
      few = false;
      continue;
    }
    distinct[n++] = bits;
  }
  for (int32_t py = clip.y0; py < clip.y1; ++py) g_row_table[py] = few ? crt_table_for(g_row_weight[py]) : nullptr;
  return true;
}

bool crt_triangle(const GpuRefFastDraw& fast, const GpuRefTriangle& t) {
  const GpuRefTexture* copy = fast.draw->textures[3];
  // The pixel's own texel of the copy: it must exist for every covered pixel.
  if (t.px1 >= static_cast<int64_t>(copy->width) || t.py1 >= static_cast<int64_t>(copy->height)) return false;
  const LinearTable& lin = linear_table();
  const GammaTable& gamma = gamma_table();
  for_each_span(t, [&](int64_t py, int64_t x0, int64_t x1) {
    const uint8_t* src = copy->texels + static_cast<size_t>(py) * copy->width * 4u;
    uint32_t* dst = pixel_row(*fast.target, py);
    if (const uint8_t* table = g_row_table[py]) {
      // Scaled pictures repeat each colour along a row: look up only where it changes.
      uint32_t last_in = 0, last_out = 0;
      bool have = false;
      for (int64_t px = x0; px <= x1; ++px) {
        uint32_t in;
        std::memcpy(&in, src + px * 4, 4);
        in &= 0x00FFFFFFu;
        if (!have || in != last_in) {
          uint32_t b = in & 0xFF, g = (in >> 8) & 0xFF, r = in >> 16;
          const uint8_t* pairs = table + g_pair_start[std::max({b, g, r})];
          last_out = pairs[b] | (uint32_t{pairs[g]} << 8) | (uint32_t{pairs[r]} << 16) | kOpaqueAlpha;
          last_in = in;
          have = true;
        }
        dst[px] = last_out;
      }
      return;
    }
    const float w = g_row_weight[py];
    for (int64_t px = x0; px <= x1; ++px) {
      const uint8_t* s = src + px * 4;
      float lb = lin.v[s[0]], lg = lin.v[s[1]], lr = lin.v[s[2]];
      float d = gpu_ref_crt_divisor(w, std::max({lr, lg, lb}));
      dst[px] = gamma.byte_of(gpu_ref_crt_scaled(lb, w, d)) | (gamma.byte_of(gpu_ref_crt_scaled(lg, w, d)) << 8) |
                (gamma.byte_of(gpu_ref_crt_scaled(lr, w, d)) << 16) | kOpaqueAlpha;
    }
  });
  return true;
}

}  // namespace

uint32_t gpu_ref_crt_gamma_byte(float scaled) { return gamma_table().byte_of(scaled); }

bool gpu_ref_fast_prepare(const GpuRefDraw& draw, const GpuRefTarget& target, const GpuRefClip& clip,
                          GpuRefFastDraw* out) {
  *out = GpuRefFastDraw{};
  out->draw = &draw;
  out->target = &target;
  switch (draw.shader) {
    case kGpuPsSoft: {
      const GpuRefTexture* index = draw.textures[0];
      if (!index || draw.blend != kGpuBlendOpaque) return false;
      for (uint32_t b = 0; b < 256; ++b) {
        GpuRefColor c = gpu_ref_soft_colour(draw.textures[1], gpu_ref_unorm_value(static_cast<uint8_t>(b)));
        out->soft_colours[b] = stored(c, kGpuBlendOpaque, 0);
      }
      out->kind = GpuRefFastDraw::kSoft;
      return true;
    }
    case kGpuPsRgba:
      if (!draw.textures[3]) return false;
      out->kind = GpuRefFastDraw::kRgba;
      return true;
    case kGpuPsCrt:
      if (!draw.textures[3] || draw.blend != kGpuBlendOpaque || !crt_prepare(*out, clip)) return false;
      out->kind = GpuRefFastDraw::kCrt;
      return true;
    default: return false;
  }
}

bool gpu_ref_fast_triangle(const GpuRefFastDraw& fast, const GpuRefTriangle& triangle) {
  if (triangle.max_fixed >= kFastFixedLimit) return false;
  switch (fast.kind) {
    case GpuRefFastDraw::kSoft: return soft_triangle(fast, triangle);
    case GpuRefFastDraw::kRgba: return rgba_triangle(fast, triangle);
    case GpuRefFastDraw::kCrt: return crt_triangle(fast, triangle);
    case GpuRefFastDraw::kNone: break;
  }
  return false;
}
