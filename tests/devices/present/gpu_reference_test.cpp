// The reference pipeline itself: coverage under the top-left rule, scissor and viewport
// clipping, blending, sampling, the 8-bit store and the Enhanced 3D shaders.
#include "platform/reference/gpu_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

class GpuReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gpu_ref_reset();
    gpu_ref_set_window_size(kW, kH);
    ASSERT_TRUE(gpu_ref_start(nullptr));
    // Pixel coordinates straight through: x_clip = x x 2 / W - 1, y_clip = 1 - y x 2 / H.
    gpu_ref_target_begin(GpuRect{0, 0, kW, kH}, GpuConstants{{2.0f / kW, 2.0f / kH, 0, 0}, {0, 0, 0, 0}});
    // One texel adding 10 to each channel under the premultiplied blend (alpha 0).
    add_ = gpu_ref_texture_create(1, 1, kGpuFormatBgra8, true);
    const uint8_t texel[4] = {10, 10, 10, 0};
    ASSERT_TRUE(gpu_ref_texture_upload(add_, texel, 1, 1, 4, 4));
  }
  void TearDown() override { gpu_ref_reset(); }

  static GpuVertex vertex(float x, float y) { return GpuVertex{x, y, 0.5f, 0.5f, {0, 1, 0, 0}}; }

  void draw(const std::vector<GpuVertex>& v, GpuBlend blend = kGpuBlendPremultiplied) {
    GpuRefDraw d{kGpuPsRgba, {nullptr, nullptr, nullptr, add_}, blend, v.data(), static_cast<uint32_t>(v.size())};
    gpu_ref_draw(d);
  }
  // How many times each pixel was covered (blue channel / 10).
  std::vector<int> coverage() const {
    const uint8_t* b = gpu_ref_back_buffer();
    std::vector<int> c(kW * kH);
    for (int i = 0; i < kW * kH; ++i) c[i] = b[4 * i] / 10;
    return c;
  }

  static constexpr int kW = 40, kH = 30;
  GpuRefTexture* add_ = nullptr;
};

// A convex quad of four corners (clockwise or not), drawn as two triangles split on one diagonal.
struct QuadCase {
  const char* name;
  float x[4], y[4];
};

class GpuFillRuleTest : public GpuReferenceTest, public ::testing::WithParamInterface<QuadCase> {};

// Inside a convex polygon: every edge function strictly positive (the centre is not on an edge).
int side(const QuadCase& q, double px, double py) {
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    double ax = q.x[i], ay = q.y[i], bx = q.x[(i + 1) % 4], by = q.y[(i + 1) % 4];
    double e = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    if (e > 0) ++positive;
    if (e < 0) ++negative;
  }
  if (positive == 4 || negative == 4) return 1;  // strictly inside
  if (positive > 0 && negative > 0) return -1;   // outside
  return 0;                                      // on an edge
}

TEST_P(GpuFillRuleTest, TwoTrianglesCoverEachPixelOnce) {
  const QuadCase& q = GetParam();
  for (int diagonal = 0; diagonal < 2; ++diagonal) {
    gpu_ref_target_begin(GpuRect{0, 0, kW, kH}, GpuConstants{{2.0f / kW, 2.0f / kH, 0, 0}, {0, 0, 0, 0}});
    int a = diagonal, b = diagonal + 1, c = diagonal + 2, d = (diagonal + 3) % 4;
    draw({vertex(q.x[a], q.y[a]), vertex(q.x[b], q.y[b]), vertex(q.x[c], q.y[c]), vertex(q.x[a], q.y[a]),
          vertex(q.x[c], q.y[c]), vertex(q.x[d], q.y[d])});
    std::vector<int> cov = coverage();
    for (int py = 0; py < kH; ++py) {
      for (int px = 0; px < kW; ++px) {
        int n = cov[py * kW + px];
        ASSERT_LE(n, 1) << q.name << " diagonal " << diagonal << " pixel " << px << "," << py;
        int s = side(q, px + 0.5, py + 0.5);
        if (s != 0) {
          ASSERT_EQ(n, s > 0 ? 1 : 0) << q.name << " pixel " << px << "," << py;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Quads, GpuFillRuleTest,
    ::testing::Values(QuadCase{"whole pixels", {2, 12, 12, 2}, {3, 3, 9, 9}},
                      QuadCase{"on pixel centres", {2.5f, 12.5f, 12.5f, 2.5f}, {3.5f, 3.5f, 9.5f, 9.5f}},
                      QuadCase{"counter-clockwise", {2.5f, 2.5f, 12.5f, 12.5f}, {3.5f, 9.5f, 9.5f, 3.5f}},
                      QuadCase{"diamond through centres", {20.5f, 30.5f, 20.5f, 10.5f}, {2.5f, 12.5f, 22.5f, 12.5f}},
                      QuadCase{"skewed", {3.2f, 31.7f, 36.1f, 1.3f}, {1.1f, 4.9f, 27.3f, 22.6f}}));

TEST_F(GpuReferenceTest, TopLeftRuleOnExactEdges) {
  // A rectangle whose edges run through pixel centres: its left and top centres are in, its right
  // and bottom centres out.
  draw({vertex(2.5f, 3.5f), vertex(6.5f, 3.5f), vertex(6.5f, 5.5f), vertex(2.5f, 3.5f), vertex(6.5f, 5.5f),
        vertex(2.5f, 5.5f)});
  std::vector<int> cov = coverage();
  int total = 0;
  for (int n : cov) total += n;
  EXPECT_EQ(total, 8);  // columns 2..5, rows 3..4
  EXPECT_EQ(cov[3 * kW + 2], 1);
  EXPECT_EQ(cov[4 * kW + 5], 1);
  EXPECT_EQ(cov[3 * kW + 6], 0);
  EXPECT_EQ(cov[5 * kW + 2], 0);
}

TEST_F(GpuReferenceTest, ScissorAndViewportClip) {
  std::vector<GpuVertex> all = {vertex(-100, -100), vertex(200, -100), vertex(200, 200),
                                vertex(-100, -100), vertex(200, 200),  vertex(-100, 200)};
  gpu_ref_set_scissor(GpuRect{5, 6, 10, 4});
  draw(all);
  std::vector<int> cov = coverage();
  for (int py = 0; py < kH; ++py) {
    for (int px = 0; px < kW; ++px) {
      bool in = px >= 5 && px < 15 && py >= 6 && py < 10;
      ASSERT_EQ(cov[py * kW + px], in ? 1 : 0) << px << "," << py;
    }
  }
  // A viewport clips as well: geometry beyond it is cut at its edges.
  gpu_ref_target_begin(GpuRect{10, 10, 8, 8}, GpuConstants{{2.0f / 8, 2.0f / 8, 0, 0}, {0, 0, 0, 0}});
  draw(all);
  cov = coverage();
  for (int py = 0; py < kH; ++py) {
    for (int px = 0; px < kW; ++px) {
      bool in = px >= 10 && px < 18 && py >= 10 && py < 18;
      ASSERT_EQ(cov[py * kW + px], in ? 1 : 0) << px << "," << py;
    }
  }
}

TEST_F(GpuReferenceTest, DegenerateAndUnbuiltDrawNothing) {
  draw({vertex(1, 1), vertex(10, 10), vertex(20, 20)});
  GpuRefDraw tex{kGpuPsTex, {add_}, kGpuBlendPremultiplied, nullptr, 0};
  std::vector<GpuVertex> quad = {vertex(0, 0), vertex(40, 0), vertex(40, 30)};
  tex.vertices = quad.data();
  tex.count = 3;
  for (GpuPixelShader s : {kGpuPsTex, kGpuPsShade, kGpuPsMask, kGpuPsBlend, kGpuPsOver}) {
    tex.shader = s;
    gpu_ref_draw(tex);
  }
  for (int n : coverage()) ASSERT_EQ(n, 0);
}

// Triangles with corners far outside the back buffer. The oracle rasterises the corners as given,
// in double precision, with pixel centres at (x + 0.5, y + 0.5); each case's near corners lie on
// the rasteriser's 1/256 grid and the test checks that no pixel centre lies within 1/1000 pixel
// of an edge, so the snapped rasteriser and the exact one must agree on every pixel.
struct FarCornerCase {
  const char* name;
  double x[3], y[3];
};

class GpuFarCornerTest : public ::testing::TestWithParam<FarCornerCase> {
 protected:
  static constexpr int kW = 64, kH = 64;  // a power of two: the vertex transform is exact
  void SetUp() override {
    gpu_ref_reset();
    gpu_ref_set_window_size(kW, kH);
    ASSERT_TRUE(gpu_ref_start(nullptr));
  }
  void TearDown() override { gpu_ref_reset(); }
  static void begin() {
    gpu_ref_target_begin(GpuRect{0, 0, kW, kH}, GpuConstants{{2.0f / kW, 2.0f / kH, 0, 0}, {0, 0, 0, 0}});
  }
};

// The exact test: +1 inside, -1 outside, 0 within 1/1000 pixel of an edge line. Each edge's
// distance is taken from its end nearer the screen along its unit direction, so a far end costs
// no precision.
int far_corner_side(const FarCornerCase& q, double px, double py) {
  int positive = 0, negative = 0;
  for (int i = 0; i < 3; ++i) {
    double ax = q.x[i], ay = q.y[i], bx = q.x[(i + 1) % 3], by = q.y[(i + 1) % 3];
    double length = std::hypot(bx - ax, by - ay);
    double ux = (bx - ax) / length, uy = (by - ay) / length;
    bool a_nearer = std::fabs(ax) + std::fabs(ay) <= std::fabs(bx) + std::fabs(by);
    double ox = a_nearer ? ax : bx, oy = a_nearer ? ay : by;
    double distance = ux * (py - oy) - uy * (px - ox);
    if (std::fabs(distance) < 1e-3) return 0;
    if (distance > 0) ++positive;
    else ++negative;
  }
  return positive == 3 || negative == 3 ? 1 : -1;
}

// The red channel's plane over the screen; every corner carries its value, however far off it lies.
double far_corner_red(double x, double y) { return 0.25 + x / 256.0 + y / 512.0; }

TEST_P(GpuFarCornerTest, ACornerFarOffScreenKeepsTheVisiblePart) {
  const FarCornerCase& q = GetParam();
  // Coverage: each covered pixel adds 10 to blue; a pixel covered twice would show 20.
  GpuRefTexture* add = gpu_ref_texture_create(1, 1, kGpuFormatBgra8, true);
  const uint8_t texel[4] = {10, 10, 10, 0};
  ASSERT_TRUE(gpu_ref_texture_upload(add, texel, 1, 1, 4, 4));
  // Shading: red follows far_corner_red, given at each corner.
  std::vector<GpuVertex> v(3);
  for (int i = 0; i < 3; ++i) {
    v[i] = GpuVertex{static_cast<float>(q.x[i]), static_cast<float>(q.y[i]), 0.5f, 0.5f,
                     {1.0f, static_cast<float>(far_corner_red(q.x[i], q.y[i])), 0.0f, 1.0f}};
    ASSERT_EQ(static_cast<double>(v[i].x), q.x[i]) << q.name << ": corner " << i << " is not a float";
    ASSERT_EQ(static_cast<double>(v[i].y), q.y[i]) << q.name << ": corner " << i << " is not a float";
  }
  for (bool general : {false, true}) {
    gpu_ref_set_general_only(general);
    begin();
    gpu_ref_draw(GpuRefDraw{kGpuPsRgba, {nullptr, nullptr, nullptr, add}, kGpuBlendPremultiplied, v.data(), 3});
    std::vector<uint8_t> covered(gpu_ref_back_buffer(), gpu_ref_back_buffer() + kW * kH * 4);
    begin();
    gpu_ref_draw(GpuRefDraw{kGpuPsShade, {}, kGpuBlendOpaque, v.data(), 3});
    const uint8_t* shaded = gpu_ref_back_buffer();
    int inside = 0, mismatches = 0, off_plane = 0;
    for (int py = 0; py < kH; ++py) {
      for (int px = 0; px < kW; ++px) {
        int s = far_corner_side(q, px + 0.5, py + 0.5);
        ASSERT_NE(s, 0) << q.name << ": pixel " << px << "," << py << " lies on an edge; move the case";
        int n = covered[(py * kW + px) * 4] / 10;
        if (s > 0) ++inside;
        if (n != (s > 0 ? 1 : 0)) {
          if (++mismatches <= 5) ADD_FAILURE() << q.name << " (general " << general << "): pixel " << px << ","
                                               << py << " covered " << n << " times, exact " << (s > 0);
          continue;
        }
        if (s > 0) {
          double expect = std::clamp(far_corner_red(px + 0.5, py + 0.5), 0.0, 1.0) * 255.0;
          int got = shaded[(py * kW + px) * 4 + 2];
          if (std::fabs(got - expect) > 0.6 && ++off_plane <= 5) {
            ADD_FAILURE() << q.name << " (general " << general << "): pixel " << px << "," << py << " red " << got
                          << ", the plane gives " << expect;
          }
        }
      }
    }
    EXPECT_GT(inside, 0) << q.name;
    EXPECT_EQ(mismatches, 0) << q.name << " (general " << general << ")";
    EXPECT_EQ(off_plane, 0) << q.name << " (general " << general << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corners, GpuFarCornerTest,
    ::testing::Values(
        FarCornerCase{"one corner 5 million pixels right", {3.25, 5000000, 10.5}, {4.75, 1200000.5, 60.125}},
        // Products of this corner's uncut edge functions would need 65 bits.
        FarCornerCase{"one corner 16 million pixels right and down", {5.375, 16000000, 40.125},
                      {3.625, 15000000, 61.75}},
        FarCornerCase{"one corner 3 million pixels up", {2.5, 61.75, 2000000}, {50.25, 55.5, -3000000}},
        FarCornerCase{"one corner beyond 2^24", {-40000000, 60.25, 8.125}, {-9000000, 12.75, 58.625}},
        FarCornerCase{"two corners far apart", {-1e9, 1e9, 30.5}, {1.5e8, 2e8, 3.375}},
        FarCornerCase{"a corner near the float range", {4.5, 0x1p100, 4.25}, {2.25, -0x1p100, 62.5}}),
    [](const ::testing::TestParamInfo<FarCornerCase>& row) { return "case" + std::to_string(row.index); });

struct BlendCase {
  uint8_t src[4];  // blue, green, red, alpha
  uint8_t dst;     // every channel of the destination before
  GpuBlend blend;
};

class GpuBlendTest : public GpuReferenceTest, public ::testing::WithParamInterface<BlendCase> {};

TEST_P(GpuBlendTest, StoresTheBlendRoundedToNearest) {
  const BlendCase& c = GetParam();
  GpuRefTexture* t = gpu_ref_texture_create(1, 1, kGpuFormatBgra8, true);
  ASSERT_TRUE(gpu_ref_texture_upload(t, c.src, 1, 1, 4, 4));
  // Destination: a first opaque draw of the grey.
  GpuRefTexture* grey = gpu_ref_texture_create(1, 1, kGpuFormatBgra8, true);
  const uint8_t g[4] = {c.dst, c.dst, c.dst, c.dst};
  ASSERT_TRUE(gpu_ref_texture_upload(grey, g, 1, 1, 4, 4));
  std::vector<GpuVertex> quad = {vertex(0, 0), vertex(4, 0), vertex(4, 4), vertex(0, 0), vertex(4, 4), vertex(0, 4)};
  gpu_ref_draw(GpuRefDraw{kGpuPsRgba, {nullptr, nullptr, nullptr, grey}, kGpuBlendOpaque, quad.data(), 6});
  gpu_ref_draw(GpuRefDraw{kGpuPsRgba, {nullptr, nullptr, nullptr, t}, c.blend, quad.data(), 6});
  const uint8_t* p = gpu_ref_back_buffer() + (1 * kW + 1) * 4;
  for (int ch = 0; ch < 3; ++ch) {
    double expected = c.blend == kGpuBlendOpaque
                          ? c.src[ch]
                          : std::min(255.0, c.src[ch] + c.dst * (1.0 - c.src[3] / 255.0));
    EXPECT_EQ(p[ch], static_cast<uint8_t>(std::floor(expected + 0.5))) << "channel " << ch;
  }
  EXPECT_EQ(p[3], c.blend == kGpuBlendOpaque ? c.src[3] : c.dst);  // premultiplied keeps alpha
}

INSTANTIATE_TEST_SUITE_P(Blends, GpuBlendTest,
                         ::testing::Values(BlendCase{{10, 20, 30, 40}, 200, kGpuBlendOpaque},
                                           BlendCase{{64, 0, 255, 128}, 200, kGpuBlendPremultiplied},
                                           BlendCase{{0, 0, 0, 255}, 90, kGpuBlendPremultiplied},
                                           BlendCase{{0, 0, 0, 0}, 77, kGpuBlendPremultiplied},
                                           BlendCase{{200, 100, 50, 51}, 250, kGpuBlendPremultiplied}));

TEST(GpuReferenceSampling, PointAndLinearClamp) {
  gpu_ref_reset();
  ASSERT_TRUE(gpu_ref_start(nullptr));
  GpuRefTexture* t = gpu_ref_texture_create(4, 2, kGpuFormatR8, true);
  const uint8_t texels[8] = {0, 255, 51, 102, 10, 20, 30, 40};
  ASSERT_TRUE(gpu_ref_texture_upload(t, texels, 4, 2, 4, 1));
  struct {
    float u, v;
    float point, linear;  // expected red, in units of 1/255
  } cases[] = {
      {0.125f, 0.25f, 0, 0},           // texel 0's centre
      {0.25f, 0.25f, 255, 127.5f},     // between texels 0 and 1
      {0.3125f, 0.25f, 255, 191.25f},  // three quarters of the way from texel 0 to 1
      {-3.0f, 0.25f, 0, 0},            // clamped left
      {5.0f, 0.25f, 102, 102},         // clamped right
      {0.125f, 0.5f, 10, 5},           // between rows
      {0.125f, 9.0f, 10, 10},          // clamped below
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(gpu_ref_sample_point(t, c.u, c.v).r * 255.0f, c.point) << c.u << "," << c.v;
    EXPECT_NEAR(gpu_ref_sample_linear(t, c.u, c.v).r * 255.0f, c.linear, 1e-3) << c.u << "," << c.v;
  }
  // Missing channels read 0 with alpha 1; loads outside the texture and without one read 0.
  GpuRefColor c = gpu_ref_load(t, 1, 0);
  EXPECT_FLOAT_EQ(c.g, 0);
  EXPECT_FLOAT_EQ(c.a, 1);
  EXPECT_FLOAT_EQ(gpu_ref_load(t, 4, 0).a, 0);
  EXPECT_FLOAT_EQ(gpu_ref_load(nullptr, 0, 0).a, 0);
  gpu_ref_reset();
}

TEST(GpuReferenceSampling, Unorm8RoundsToNearest) {
  struct {
    float in;
    uint8_t out;
  } cases[] = {{-1.0f, 0},  {0.0f, 0},           {0.4f / 255, 0}, {0.6f / 255, 1},
               {0.5f, 128}, {127.4f / 255, 127}, {1.0f, 255},     {3.0f, 255},
               {std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(gpu_ref_unorm8(c.in), c.out) << c.in;
}

// The Enhanced 3D shaders against their definitions, worked out here in single precision: an index
// texel v (0..1) becomes palette column v x 255 + 0.5 truncated; ps_tex samples at
// frac(coordinate / p1) and leaves index 255 alone when p0 is above 0.5; ps_mask leaves a pixel
// alone where the mask p2 below reads under 0.5/255; ps_over where the frame and the reference
// read within 0.5/255 of each other; ps_blend gives the palette's colour and alpha; ps_shade gives
// (p1, p2, p3) with alpha p0. A pixel left alone answers colour 0 with alpha 0.
struct EnhancedShaderCase {
  const char* name;
  GpuPixelShader shader;
  float u, v;
  float p[4];
};

class GpuEnhancedShaderTest : public ::testing::TestWithParam<EnhancedShaderCase> {
 protected:
  static constexpr uint32_t kTw = 4, kTh = 8;  // rows 0..3 colour, 4..7 the mask (ps_mask)
  void SetUp() override {
    gpu_ref_reset();
    ASSERT_TRUE(gpu_ref_start(nullptr));
    for (uint32_t y = 0; y < kTh; ++y)
      for (uint32_t x = 0; x < kTw; ++x)
        tex_[y * kTw + x] = static_cast<uint8_t>(y < 4 ? x * 60 + y * 3 + 1 : (x + y) % 2 * 200);
    tex_[1 * kTw + 1] = 255;
    std::copy(tex_, tex_ + sizeof tex_, aux_);
    aux_[0 * kTw + 2] = static_cast<uint8_t>(tex_[0 * kTw + 2] + 1);  // differs by one step: drawn
    for (uint32_t i = 0; i < 256; ++i) {
      pal_[4 * i] = static_cast<uint8_t>(i * 7);
      pal_[4 * i + 1] = static_cast<uint8_t>(255 - i);
      pal_[4 * i + 2] = static_cast<uint8_t>(i);
      pal_[4 * i + 3] = static_cast<uint8_t>(i * 3 + 5);
    }
    t_[0] = gpu_ref_texture_create(kTw, kTh, kGpuFormatR8, true);
    t_[1] = gpu_ref_texture_create(256, 1, kGpuFormatBgra8, true);
    t_[2] = gpu_ref_texture_create(kTw, kTh, kGpuFormatR8, true);
    ASSERT_TRUE(gpu_ref_texture_upload(t_[0], tex_, kTw, kTh, kTw, 1));
    ASSERT_TRUE(gpu_ref_texture_upload(t_[1], pal_, 256, 1, 1024, 4));
    ASSERT_TRUE(gpu_ref_texture_upload(t_[2], aux_, kTw, kTh, kTw, 1));
  }
  void TearDown() override { gpu_ref_reset(); }

  // Point sampling with clamping, in float.
  static float sample(const uint8_t* texels, float u, float v) {
    float x = std::floor(u * static_cast<float>(kTw)), y = std::floor(v * static_cast<float>(kTh));
    x = std::min(std::max(x, 0.0f), static_cast<float>(kTw - 1));
    y = std::min(std::max(y, 0.0f), static_cast<float>(kTh - 1));
    return static_cast<float>(texels[static_cast<uint32_t>(y) * kTw + static_cast<uint32_t>(x)]) / 255.0f;
  }
  GpuRefColor palette(float v, bool opaque) const {
    const uint32_t i = static_cast<uint32_t>(v * 255.0f + 0.5f);
    const uint8_t* e = &pal_[4 * i];
    return GpuRefColor{e[2] / 255.0f, e[1] / 255.0f, e[0] / 255.0f, opaque ? 1.0f : e[3] / 255.0f};
  }
  // The definition's answer; nullopt-like `alone` where the pixel is left as it was.
  GpuRefColor expected(const EnhancedShaderCase& c, bool* alone) const {
    *alone = false;
    switch (c.shader) {
      case kGpuPsTex: {
        const float cu = c.u / c.p[1], cv = c.v / c.p[1];
        const float v = sample(tex_, cu - std::floor(cu), cv - std::floor(cv));
        *alone = c.p[0] > 0.5f && v > 254.5f / 255.0f;
        return palette(v, true);
      }
      case kGpuPsShade: return GpuRefColor{c.p[1], c.p[2], c.p[3], c.p[0]};
      case kGpuPsMask:
        *alone = sample(tex_, c.u, c.v + c.p[2]) < 0.5f / 255.0f;
        return palette(sample(tex_, c.u, c.v), true);
      case kGpuPsBlend: return palette(sample(tex_, c.u, c.v), false);
      case kGpuPsOver: {
        const float v = sample(tex_, c.u, c.v);
        *alone = std::fabs(v - sample(aux_, c.u, c.v)) < 0.5f / 255.0f;
        return palette(v, true);
      }
      default: return GpuRefColor{};
    }
  }

  uint8_t tex_[kTw * kTh], aux_[kTw * kTh], pal_[1024];
  GpuRefTexture* t_[kGpuTextureSlots] = {};
};

TEST_P(GpuEnhancedShaderTest, AnswersAsTheShaderReads) {
  const EnhancedShaderCase& c = GetParam();
  GpuRefPixelInput in{};
  in.x = in.y = 0.5f;
  in.u = c.u;
  in.v = c.v;
  std::copy(c.p, c.p + 4, in.p);
  GpuRefColor got{};
  ASSERT_TRUE(gpu_ref_shade(c.shader, GpuConstants{}, t_, in, &got));
  bool alone = false;
  GpuRefColor want = expected(c, &alone);
  if (alone) want = GpuRefColor{0, 0, 0, 0};
  EXPECT_EQ(got.r, want.r) << c.name;
  EXPECT_EQ(got.g, want.g) << c.name;
  EXPECT_EQ(got.b, want.b) << c.name;
  EXPECT_EQ(got.a, want.a) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Shaders, GpuEnhancedShaderTest,
    ::testing::Values(
        EnhancedShaderCase{"ps_tex inside", kGpuPsTex, 0.3f, 0.3f, {0, 1, 0, 0}},
        EnhancedShaderCase{"ps_tex repeats below 0 and beyond 1", kGpuPsTex, -0.3f, 2.1f, {0, 1, 0, 0}},
        EnhancedShaderCase{"ps_tex divides by p1", kGpuPsTex, 0.9f, 0.45f, {0, 1.5f, 0, 0}},
        // 0.524999976 / 0.699999988 is 0.75 in single precision (texel 3), 0.74999998 in double (texel 2).
        EnhancedShaderCase{"ps_tex on a texel edge in single precision", kGpuPsTex, 0.524999976f, 0.1f, {0, 0.699999988f, 0, 0}},
        EnhancedShaderCase{"ps_tex index 255 left alone", kGpuPsTex, 0.3f, 0.2f, {1, 1, 0, 0}},
        EnhancedShaderCase{"ps_tex index 255 drawn without the switch", kGpuPsTex, 0.3f, 0.2f, {0, 1, 0, 0}},
        EnhancedShaderCase{"ps_tex switch at exactly 0.5 is off", kGpuPsTex, 0.3f, 0.2f, {0.5f, 1, 0, 0}},
        EnhancedShaderCase{"ps_tex switch on, another index", kGpuPsTex, 0.6f, 0.2f, {1, 1, 0, 0}},
        EnhancedShaderCase{"ps_shade", kGpuPsShade, 0.7f, 0.2f, {0.25f, 0.5f, 0.75f, 0.125f}},
        EnhancedShaderCase{"ps_mask drawn", kGpuPsMask, 0.3f, 0.1f, {0, 1, 0.5f, 0}},
        EnhancedShaderCase{"ps_mask left alone", kGpuPsMask, 0.1f, 0.1f, {0, 1, 0.5f, 0}},
        EnhancedShaderCase{"ps_mask clamps below the texture", kGpuPsMask, 0.6f, 0.45f, {0, 1, 0.9f, 0}},
        EnhancedShaderCase{"ps_blend keeps the palette's alpha", kGpuPsBlend, 0.8f, 0.4f, {0, 1, 0, 0}},
        EnhancedShaderCase{"ps_over equal texels left alone", kGpuPsOver, 0.3f, 0.4f, {0, 1, 0, 0}},
        EnhancedShaderCase{"ps_over one step apart drawn", kGpuPsOver, 0.6f, 0.05f, {0, 1, 0, 0}}),
    [](const ::testing::TestParamInfo<EnhancedShaderCase>& row) { return "case" + std::to_string(row.index); });

TEST(GpuEnhancedShaderEdge, SingleAndDoublePrecisionLandOnDifferentTexels) {
  // The edge case above only tells single from double precision because the two land apart.
  const float u = 0.524999976f, p1 = 0.699999988f;
  const double in_double = static_cast<double>(u) / static_cast<double>(p1);
  const float in_single = u / p1;
  EXPECT_EQ(std::floor(in_double * 4.0), 2.0);
  EXPECT_EQ(std::floor(in_single * 4.0f), 3.0f);
}

std::vector<std::string> g_sink_lines;

TEST(GpuReferenceDevice, ControlsAndLimits) {
  gpu_ref_reset();
  g_sink_lines.clear();
  gpu_ref_set_log_sink([](const char* line) { g_sink_lines.emplace_back(line); });
  gpu_ref_fail_start(true);
  EXPECT_FALSE(gpu_ref_start(nullptr));
  gpu_ref_set_log_sink(nullptr);
  ASSERT_EQ(g_sink_lines.size(), 1u);
  EXPECT_EQ(g_sink_lines[0], "GPU reference: cannot start on a 640x480 window");
  gpu_ref_fail_start(false);
  ASSERT_TRUE(gpu_ref_start(nullptr));
  int32_t w = 0, h = 0;
  gpu_ref_back_buffer_size(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(gpu_ref_texture_create(kGpuRefMaxSide + 1, 1, kGpuFormatR8, true), nullptr);
  EXPECT_EQ(gpu_ref_texture_create(0, 1, kGpuFormatR8, true), nullptr);
  GpuRefTexture* copy = gpu_ref_texture_create(640, 480, kGpuFormatBgra8, false);
  GpuRefTexture* small = gpu_ref_texture_create(64, 48, kGpuFormatBgra8, false);
  EXPECT_TRUE(gpu_ref_copy_back_buffer(copy));
  EXPECT_FALSE(gpu_ref_copy_back_buffer(small));
  const uint8_t px[4] = {};
  EXPECT_FALSE(gpu_ref_texture_upload(copy, px, 1, 1, 4, 4));  // not CPU-writable
  uint8_t out[16];
  EXPECT_FALSE(gpu_ref_read_back_buffer(out, sizeof out, &w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(gpu_ref_counts().live_textures, 2u);
  gpu_ref_lose_device();
  EXPECT_EQ(gpu_ref_present(), kGpuPresentLost);
  EXPECT_EQ(gpu_ref_present(), kGpuPresentOk);
  gpu_ref_set_occluded(true);
  EXPECT_EQ(gpu_ref_present(), kGpuPresentOccluded);
  EXPECT_EQ(gpu_ref_counts().presents, 1u);
  gpu_ref_release();
  EXPECT_EQ(gpu_ref_counts().live_textures, 0u);
  EXPECT_FALSE(gpu_ref_started());
  gpu_ref_reset();
}

}  // namespace
