#pragma once
// What the reference pipeline's files share: one triangle set up for rasterisation, the target it
// draws into, and the pieces of the shaders that the fast paths (gpu_reference_fast.cpp) compute
// with, so that both paths run the same arithmetic.
#include <cstdint>

#include "platform/reference/gpu_reference.h"

// The back buffer a draw goes to and the state it draws with.
struct GpuRefTarget {
  uint8_t* back;  // width x 4 bytes a row (blue, green, red, alpha), rows top first
  int32_t width, height;
  GpuRect viewport;
  GpuConstants constants;
};

// Pixels x0 <= x < x1, y0 <= y < y1 that a draw may touch (viewport, scissor and back buffer).
struct GpuRefClip {
  int32_t x0, y0, x1, y1;
};

constexpr int kGpuRefAttributes = 6;  // u, v, p[0..3]

// A triangle after the viewport transform and snapping, wound to a positive area, with its edge
// functions at the first pixel centre of its clipped box and its attributes as planes over the
// pixel grid: attribute a at (px, py) is base[a] + dx[a] x (px - px0) + dy[a] x (py - py0).
struct GpuRefTriangle {
  int64_t px0, px1, py0, py1;  // the clipped box, inclusive
  int64_t bias[3], step_x[3], step_y[3], row_start[3];
  double base[kGpuRefAttributes], dx[kGpuRefAttributes], dy[kGpuRefAttributes];
  int64_t max_fixed;  // the largest snapped coordinate's magnitude, in 1/256 pixel
};

// A triangle reaching far off screen is cut into up to five pieces (see kGuardBand in gpu_reference.cpp).
constexpr int kGpuRefPieceCapacity = 5;

// Sets up a triangle as the pieces that may cover pixels inside the clip; returns their count (0
// when it covers nothing there).
int gpu_ref_triangle_setup(const GpuRefTarget& target, const GpuVertex* const vertices[3], const GpuRefClip& clip,
                           GpuRefTriangle out[kGpuRefPieceCapacity]);
// The attribute as the general path interpolates it (in double, stored as float).
inline float gpu_ref_attribute(const GpuRefTriangle& t, int a, double rx, double ry) {
  return static_cast<float>(t.base[a] + t.dx[a] * rx + t.dy[a] * ry);
}

// Stores a shader's colour at a back-buffer pixel under the blend.
void gpu_ref_blend_store(uint8_t* pixel, const GpuRefColor& c, GpuBlend blend);

// ---- pieces of the shaders ----

// ps_soft: the index texel a coordinate falls in (the same for columns and rows), and the colour
// an index (0..1) gives through the palette.
int32_t gpu_ref_soft_texel(float coordinate, float size);
GpuRefColor gpu_ref_soft_colour(const GpuRefTexture* palette, float index);
// b / 255, as the texture reads give it.
float gpu_ref_unorm_value(uint8_t b);
// Point sampling's texel index along one axis, clamped.
uint32_t gpu_ref_point_index(float coordinate, uint32_t size);

// ps_crt: the row weight at a pixel centre's y, a channel made linear, the divisor its pixel's
// brightest channel gives, a channel scaled into 0..1, and that value made non-linear again.
float gpu_ref_crt_weight(const GpuConstants& constants, float y);
float gpu_ref_crt_linear(float channel);
float gpu_ref_crt_divisor(float weight, float brightest);
float gpu_ref_crt_scaled(float linear, float weight, float divisor);
float gpu_ref_crt_gamma(float scaled);
// The fast paths' form of gpu_ref_unorm8(gpu_ref_crt_gamma(scaled)) for a scaled value in [0, 1].
uint32_t gpu_ref_crt_gamma_byte(float scaled);

// ---- the fast paths ----

// What a draw needs that does not change from triangle to triangle.
struct GpuRefFastDraw {
  enum Kind { kNone, kSoft, kCrt, kRgba } kind;
  const GpuRefDraw* draw;
  const GpuRefTarget* target;
  uint32_t soft_colours[256];  // ps_soft: the stored pixel of each index byte
};

// Prepares the fast path of a draw; false when the draw takes the general path.
bool gpu_ref_fast_prepare(const GpuRefDraw& draw, const GpuRefTarget& target, const GpuRefClip& clip,
                          GpuRefFastDraw* out);
// Draws one triangle on the fast path; false when this one takes the general path after all.
bool gpu_ref_fast_triangle(const GpuRefFastDraw& fast, const GpuRefTriangle& triangle);
