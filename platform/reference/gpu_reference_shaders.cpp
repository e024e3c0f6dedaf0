// The reference pipeline's shaders and texture reads, in single precision as the GPU runs them.
// Index textures hold palette indices as 0..1; an index becomes a palette column by v x 255 + 0.5,
// truncated.
#include <algorithm>
#include <cmath>

#include "platform/reference/gpu_reference.h"
#include "platform/reference/gpu_reference_internal.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;

// floor for the shaders' ranges without a library call; values beyond 2^23 are whole already.
float ffloor(float x) {
  if (!(std::fabs(x) < 8388608.0f)) return x;
  float t = static_cast<float>(static_cast<int32_t>(x));
  return t > x ? t - 1.0f : t;
}

// b / 255 for every byte, computed once (the same values as dividing each time).
struct UnormTable {
  float v[256];
  UnormTable() {
    for (int i = 0; i < 256; ++i) v[i] = static_cast<float>(i) / 255.0f;
  }
};
const UnormTable kUnorm;

GpuRefColor texel(const GpuRefTexture* t, uint32_t x, uint32_t y) {
  const uint8_t* p = t->texels + (static_cast<size_t>(y) * t->width + x) * t->bytes_per_texel;
  auto unorm = [](uint8_t b) { return kUnorm.v[b]; };
  switch (t->format) {
    case kGpuFormatBgra8: return GpuRefColor{unorm(p[2]), unorm(p[1]), unorm(p[0]), unorm(p[3])};
    case kGpuFormatR8: return GpuRefColor{unorm(p[0]), 0.0f, 0.0f, 1.0f};
    case kGpuFormatRg8: return GpuRefColor{unorm(p[0]), unorm(p[1]), 0.0f, 1.0f};
  }
  return GpuRefColor{};
}

// The texel column of a coordinate under point sampling with clamping.
uint32_t point_index(float u, uint32_t size) {
  float a = ffloor(u * static_cast<float>(size));
  if (!(a >= 0.0f)) return 0;  // NaN too
  if (a >= static_cast<float>(size)) return size - 1;
  return static_cast<uint32_t>(a);
}

uint32_t clamp_index(float a, uint32_t size) {
  if (!(a >= 0.0f)) return 0;
  if (a >= static_cast<float>(size - 1)) return size - 1;
  return static_cast<uint32_t>(a);
}

// A float truncated to an integer texel address; out of range (NaN too) becomes -1, which loads 0.
int32_t to_int(float x) {
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return -1;
  return static_cast<int32_t>(x);
}

GpuRefColor pal_at(const GpuRefTexture* pal, float v) { return gpu_ref_load(pal, to_int(v * 255.0f + 0.5f), 0); }

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

float crt_s(float t) { return 0.5f + 0.5f * std::cos(kTwoPi * std::min(t, 0.5f)); }

GpuRefColor pal_opaque(const GpuRefTexture* pal, float v) {
  GpuRefColor c = pal_at(pal, v);
  return GpuRefColor{c.r, c.g, c.b, 1.0f};
}

// The Enhanced 3D shaders return premultiplied colour; where a pixel is to be left alone they
// return 0 with alpha 0, which the premultiplied blend leaves as it was.
constexpr GpuRefColor kLeaveAlone{0.0f, 0.0f, 0.0f, 0.0f};

// Repeats the texture; dividing by p1 finishes the perspective correction. p0 > 0.5: index 255 is
// transparent.
GpuRefColor ps_tex(GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  float cu = in.u / in.p[1], cv = in.v / in.p[1];
  float v = gpu_ref_sample_point(t[0], cu - ffloor(cu), cv - ffloor(cv)).r;
  if (in.p[0] > 0.5f && v > 254.5f / 255.0f) return kLeaveAlone;
  return pal_opaque(t[1], v);
}

GpuRefColor ps_shade(const GpuRefPixelInput& in) { return GpuRefColor{in.p[1], in.p[2], in.p[3], in.p[0]}; }

// The mask rows lie p2 below the colour rows; a mask of 0 leaves the pixel alone.
GpuRefColor ps_mask(GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  float m = gpu_ref_sample_point(t[0], in.u, in.v + in.p[2]).r;
  float v = gpu_ref_sample_point(t[0], in.u, in.v).r;
  if (m < 0.5f / 255.0f) return kLeaveAlone;
  return pal_opaque(t[1], v);
}

GpuRefColor ps_blend(GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  return pal_at(t[1], gpu_ref_sample_point(t[0], in.u, in.v).r);
}

// Only where the final frame differs from the scene reference at t2.
GpuRefColor ps_over(GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  float v = gpu_ref_sample_point(t[0], in.u, in.v).r;
  float a = gpu_ref_sample_point(t[2], in.u, in.v).r;
  if (std::fabs(v - a) < 0.5f / 255.0f) return kLeaveAlone;
  return pal_opaque(t[1], v);
}

// The 8-bit frame: the index texel under the coordinate, looked up in the palette.
GpuRefColor ps_soft(const GpuConstants& k, GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  float index = gpu_ref_load(t[0], gpu_ref_soft_texel(in.u, k.tsize[0]), gpu_ref_soft_texel(in.v, k.tsize[1])).r;
  return gpu_ref_soft_colour(t[1], index);
}

GpuRefColor ps_rgba(GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  return gpu_ref_sample_point(t[3], in.u, in.v);
}

// Scanlines over a copy of the picture: darker between lines, brighter at their centres, so that
// mid-grey keeps its average.
GpuRefColor ps_crt(const GpuConstants& k, GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  GpuRefColor c = gpu_ref_load(t[3], to_int(in.x), to_int(in.y));
  float w = gpu_ref_crt_weight(k, in.y);
  float l[3] = {gpu_ref_crt_linear(c.r), gpu_ref_crt_linear(c.g), gpu_ref_crt_linear(c.b)};
  float d = gpu_ref_crt_divisor(w, std::max({l[0], l[1], l[2]}));
  for (float& x : l) x = gpu_ref_crt_gamma(gpu_ref_crt_scaled(x, w, d));
  return GpuRefColor{l[0], l[1], l[2], 1.0f};
}

// The tone curve's constants.
constexpr float kCrtMo = 0.18f / (1.5f - 0.65f);
constexpr float kCrtTy = (kCrtMo - 0.18f) / ((1.0f - 0.18f) * kCrtMo);
constexpr float kCrtTz = (0.18f - 0.18f * kCrtMo) / (kCrtMo - 0.18f * kCrtMo);

// NV12 to RGB, BT.709 when tsize.x is above 0.5, else BT.601, video range.
GpuRefColor ps_yuv(const GpuConstants& k, GpuRefTexture* const* t, const GpuRefPixelInput& in) {
  float y = (gpu_ref_sample_linear(t[4], in.u, in.v).r - 16.0f / 255.0f) * (255.0f / 219.0f);
  GpuRefColor uv = gpu_ref_sample_linear(t[5], in.u, in.v);
  float cb = (uv.r - 128.0f / 255.0f) * (255.0f / 224.0f);
  float cr = (uv.g - 128.0f / 255.0f) * (255.0f / 224.0f);
  float r, g, b;
  if (k.tsize[0] > 0.5f) {
    r = y + 1.5748f * cr;
    g = y - 0.1873f * cb - 0.4681f * cr;
    b = y + 1.8556f * cb;
  } else {
    r = y + 1.402f * cr;
    g = y - 0.344136f * cb - 0.714136f * cr;
    b = y + 1.772f * cb;
  }
  return GpuRefColor{clamp01(r), clamp01(g), clamp01(b), 1.0f};
}

}  // namespace

void gpu_ref_vs(const GpuConstants& k, const GpuVertex& vertex, float* clip_x, float* clip_y) {
  *clip_x = (vertex.x - k.scale[2]) * k.scale[0] - 1.0f;
  *clip_y = 1.0f - vertex.y * k.scale[1];
}

bool gpu_ref_shade(GpuPixelShader shader, const GpuConstants& constants, GpuRefTexture* const* textures,
                   const GpuRefPixelInput& in, GpuRefColor* out) {
  switch (shader) {
    case kGpuPsSoft: *out = ps_soft(constants, textures, in); return true;
    case kGpuPsRgba: *out = ps_rgba(textures, in); return true;
    case kGpuPsCrt: *out = ps_crt(constants, textures, in); return true;
    case kGpuPsYuv: *out = ps_yuv(constants, textures, in); return true;
    case kGpuPsTex: *out = ps_tex(textures, in); return true;
    case kGpuPsShade: *out = ps_shade(in); return true;
    case kGpuPsMask: *out = ps_mask(textures, in); return true;
    case kGpuPsBlend: *out = ps_blend(textures, in); return true;
    case kGpuPsOver: *out = ps_over(textures, in); return true;
    default: return false;
  }
}

GpuRefColor gpu_ref_load(const GpuRefTexture* texture, int32_t x, int32_t y) {
  if (!texture || x < 0 || y < 0 || static_cast<uint32_t>(x) >= texture->width ||
      static_cast<uint32_t>(y) >= texture->height) {
    return GpuRefColor{};
  }
  return texel(texture, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
}

GpuRefColor gpu_ref_sample_point(const GpuRefTexture* texture, float u, float v) {
  if (!texture) return GpuRefColor{};
  return texel(texture, point_index(u, texture->width), point_index(v, texture->height));
}

GpuRefColor gpu_ref_sample_linear(const GpuRefTexture* texture, float u, float v) {
  if (!texture) return GpuRefColor{};
  float ax = u * static_cast<float>(texture->width) - 0.5f;
  float ay = v * static_cast<float>(texture->height) - 0.5f;
  float fx0 = ffloor(ax), fy0 = ffloor(ay);
  float fx = std::isfinite(ax) ? ax - fx0 : 0.0f;
  float fy = std::isfinite(ay) ? ay - fy0 : 0.0f;
  uint32_t x0 = clamp_index(fx0, texture->width), x1 = clamp_index(fx0 + 1.0f, texture->width);
  uint32_t y0 = clamp_index(fy0, texture->height), y1 = clamp_index(fy0 + 1.0f, texture->height);
  GpuRefColor c00 = texel(texture, x0, y0), c10 = texel(texture, x1, y0);
  GpuRefColor c01 = texel(texture, x0, y1), c11 = texel(texture, x1, y1);
  auto mix = [&](float a, float b, float c, float d) {
    float top = a + (b - a) * fx;
    float bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
  };
  return GpuRefColor{mix(c00.r, c10.r, c01.r, c11.r), mix(c00.g, c10.g, c01.g, c11.g), mix(c00.b, c10.b, c01.b, c11.b),
                     mix(c00.a, c10.a, c01.a, c11.a)};
}

int32_t gpu_ref_soft_texel(float coordinate, float size) {
  return to_int(std::min(std::max(ffloor(coordinate * size), 0.0f), size - 1.0f));
}

GpuRefColor gpu_ref_soft_colour(const GpuRefTexture* palette, float index) {
  GpuRefColor c = pal_at(palette, index);
  return GpuRefColor{c.r, c.g, c.b, 1.0f};
}

float gpu_ref_unorm_value(uint8_t b) { return kUnorm.v[b]; }

uint32_t gpu_ref_point_index(float coordinate, uint32_t size) { return point_index(coordinate, size); }

float gpu_ref_crt_weight(const GpuConstants& k, float y) {
  float e = ffloor(y) - k.tsize[0];
  float a;
  if (k.tsize[3] > 0.5f) {
    a = std::fmod(e, 2.0f) >= 1.0f ? 0.5f : 0.0f;
  } else {
    float py = (e + 0.5f) * k.tsize[1] / k.tsize[2];
    a = std::fabs(py - (ffloor(py) + 0.5f));
  }
  return std::min(1.0f, crt_s(0.65f * a) + crt_s(0.65f * (1.0f - a)));
}

float gpu_ref_crt_linear(float channel) { return std::pow((channel + 0.055f) / 1.055f, 2.4f); }

float gpu_ref_crt_divisor(float weight, float brightest) {
  float p = std::max(weight * brightest, 1.0f / (256.0f * 65536.0f));
  return p * kCrtTy + kCrtTz;
}

float gpu_ref_crt_scaled(float linear, float weight, float divisor) { return clamp01(linear * weight / divisor); }

float gpu_ref_crt_gamma(float scaled) { return clamp01(1.055f * std::pow(scaled, 1.0f / 2.4f) - 0.055f); }

uint8_t gpu_ref_unorm8(float value) {
  if (!(value > 0.0f)) return 0;  // NaN becomes 0, as Direct3D converts it
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(value * 255.0f + 0.5f);  // positive: truncation is the floor
}
