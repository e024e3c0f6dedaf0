// Least-squares fit of a remap table as a blend, in single precision with the sums taken in index
// order, and the quadrilateral's projective factors from where its diagonals cross.
#include "enhance/render3d/blend_fit.h"

#include <cmath>

#include "host/runtime/guest_memory.h"

namespace {


// m is the number of entries taken in; s and t are sums for each channel before and after the
// remap. st and ss run over the three channels together, since one factor serves them all.
struct FitSums {
  float m;
  float s[3], t[3];
  float st, ss;
};

FitSums fit_sums(const uint8_t table[256], const uint8_t palette[768], bool all) {
  FitSums f{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t* before = palette + 3 * i;
    const uint8_t* after = palette + 3 * table[i];
    if (!all && (after[0] > 235 || after[1] > 235 || after[2] > 235)) continue;
    f.m += 1.0f;
    for (int c = 0; c < 3; ++c) {
      float sc = before[c], tc = after[c];
      f.s[c] += sc;
      f.t[c] += tc;
      f.st += sc * tc;
      f.ss += sc * sc;
    }
  }
  return f;
}

uint32_t fit_byte(float v) { return static_cast<uint32_t>(v + 0.5f) & 0xFF; }

}  // namespace

BlendColour enh_shade_fit(const uint8_t table[256], const uint8_t palette[768]) {
  FitSums f = fit_sums(table, palette, false);
  // With fewer than 16 entries left after the bright results are skipped, the whole table is used.
  // This also keeps m above zero for the divisions below.
  if (f.m < 16.0f) f = fit_sums(table, palette, true);
  float cov = f.st, var = f.ss;
  for (int c = 0; c < 3; ++c) {
    cov -= f.s[c] * f.t[c] / f.m;
    var -= f.s[c] * f.s[c] / f.m;
  }
  // Source colours with almost no spread give no usable slope, so K becomes 1 and the fit is a
  // pure added colour. A table that halves every channel gives K 0.5 and C 0, and the top byte is
  // 127.5 rounded to 128.
  float k = var > 1.0f ? cov / var : 1.0f;
  k = std::fmin(1.0f, std::fmax(0.0f, k));
  float colour[3];
  for (int c = 0; c < 3; ++c) {
    float v = (f.t[c] - k * f.s[c]) / f.m;
    colour[c] = std::fmin(255.0f, std::fmax(0.0f, v));
  }
  float a = (1.0f - k) * 255.0f;
  return fit_byte(colour[2]) | fit_byte(colour[1]) << 8 | fit_byte(colour[0]) << 16 | fit_byte(a) << 24;
}

void enh_blend_table_fit(uint32_t blend_table, const uint8_t palette[768], BlendColour out[256]) {
  // The sum is taken in 64 bits so that an address near the top of the 32-bit range cannot wrap
  // and pass the test; 1024 is 256 row addresses of 4 bytes.
  bool table_ok = blend_table != 0 && static_cast<uint64_t>(blend_table) + 1024 <= kGuestMemorySize;
  for (uint32_t i = 0; i < 256; ++i) {
    out[i] = 0;
    if (!table_ok) continue;
    uint32_t row = guest_r32(blend_table + 4 * i);
    if (row == 0 || static_cast<uint64_t>(row) + 256 > kGuestMemorySize) continue;
    out[i] = enh_shade_fit(guest_ptr(row), palette);
  }
}

int32_t enh_quad_factors(const CapturePrimitive& prim, float q[4]) {
  for (int k = 0; k < 4; ++k) q[k] = 1.0f;
  if (prim.vertex_count != 4) return 0;
  const CaptureVertex* p = prim.vertices;
  float d02x = p[2].x - p[0].x, d02y = p[2].y - p[0].y;
  float d13x = p[3].x - p[1].x, d13y = p[3].y - p[1].y;
  float d = d02x * d13y - d02y * d13x;
  if (std::fabs(d) < 0.001f) return 0;
  float ex = p[1].x - p[0].x, ey = p[1].y - p[0].y;
  // s and t are how far along diagonals 0-2 and 1-3 their crossing lies. In a parallelogram both
  // are 0.5, so the four factors are equal at 2 and the mapping stays affine.
  float s = (ex * d13y - ey * d13x) / d;
  float t = (ex * d02y - ey * d02x) / d;
  // Written as a negated test so that a NaN is refused too. The margin also turns away
  // quadrilaterals whose diagonals do not cross inside, and keeps each factor to about 50 at most.
  if (!(s >= 0.02f && s <= 0.98f && t >= 0.02f && t <= 0.98f)) return 0;
  q[0] = 1.0f / (1.0f - s);
  q[1] = 1.0f / (1.0f - t);
  q[2] = 1.0f / s;
  q[3] = 1.0f / t;
  return 1;
}
