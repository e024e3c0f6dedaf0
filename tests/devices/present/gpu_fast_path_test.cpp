// The reference pipeline's fast paths against its general path: whole presenter pictures and
// random draws must store the same bytes either way, and the scanline pass's gamma by thresholds
// must store what the curve itself stores.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/reference/gpu_reference_internal.h"
#include "tests/devices/present/present_fixture.h"

namespace {

// The first pixel where two back buffers differ, and how many do.
std::string difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int32_t width) {
  // An empty result means equal, so tests compare it with "" and a failure prints the details. The
  // sizes come first because the loop reads b by a's length.
  if (a.size() != b.size()) return "sizes differ";
  size_t first = a.size(), count = 0;
  for (size_t i = 0; i < a.size(); i += 4) {
    if (std::memcmp(&a[i], &b[i], 4) == 0) continue;
    if (first == a.size()) first = i;
    ++count;
  }
  if (count == 0) return "";
  // first is a byte offset: at width 97, offset 400 is pixel 100, reported as 3,1.
  size_t pixel = first / 4;
  char text[160];
  std::snprintf(text, sizeof text, "%zu pixels differ, first at %zu,%zu: general %02x%02x%02x%02x fast %02x%02x%02x%02x",
                count, pixel % static_cast<size_t>(width), pixel / static_cast<size_t>(width), a[first + 3],
                a[first + 2], a[first + 1], a[first], b[first + 3], b[first + 2], b[first + 1], b[first]);
  return text;
}

std::vector<uint8_t> back_bytes() {
  int32_t w = 0, h = 0;
  // The size is asked for first because the read needs a buffer large enough for the whole picture
  // and refuses a smaller one.
  gpu_ref_back_buffer_size(&w, &h);
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  gpu_ref_read_back_buffer(out.data(), out.size(), &w, &h);
  return out;
}

// ---- whole pictures through the presenter ----

struct PictureCase {
  // Shown in failure messages only; the test's own name is built from its index, since gtest does
  // not take spaces or punctuation there.
  const char* name;
  int32_t back_w, back_h, frame_w, frame_h;
  bool scanlines;
  const char* notice;  // nullptr: none
};

class GpuFastPictureTest : public PresentTest, public ::testing::WithParamInterface<PictureCase> {
 protected:
  std::vector<uint8_t> picture(bool general_only) {
    const PictureCase& c = GetParam();
    // Both calls start from a reset presenter and pipeline, so the general-only switch is all that
    // differs between the two pictures.
    present_reset();
    gpu_ref_reset();
    present_set_gpu(present_gpu_reference());
    gpu_ref_set_general_only(general_only);
    start(c.back_w, c.back_h);
    present_scanlines_set(c.scanlines ? 1 : 0);
    if (c.notice) present_notice_set(c.notice);
    std::vector<uint8_t> pal = test_palette();
    // Three spare bytes end each row: a 640-wide frame has its rows 643 bytes apart, so width and
    // pitch cannot be mistaken for each other unnoticed.
    uint32_t pitch = static_cast<uint32_t>(c.frame_w) + 3;
    std::vector<uint8_t> frame = test_frame(static_cast<uint32_t>(c.frame_w), static_cast<uint32_t>(c.frame_h), pitch);
    present_indexed_frame(frame.data(), c.frame_w, c.frame_h, pitch, pal.data());
    present_frame_end();
    // Each call overwrites this, so the test has to read it between its two pictures.
    fast_triangles_ = gpu_ref_counts().fast_triangles;
    return back_bytes();
  }
  uint32_t fast_triangles_ = 0;
};

TEST_P(GpuFastPictureTest, StoresWhatTheGeneralPathStores) {
  const PictureCase& c = GetParam();
  std::vector<uint8_t> general = picture(true);
  // Shows that the switch took hold; otherwise both pictures could come from the fast paths and
  // agree without proving anything.
  EXPECT_EQ(fast_triangles_, 0u);
  std::vector<uint8_t> fast = picture(false);
  EXPECT_EQ(difference(general, fast, c.back_w), "") << c.name;
  // The frame's two triangles, the notice's and the scanline pass's.
  EXPECT_EQ(fast_triangles_, 2u + (c.notice ? 2u : 0u) + (c.scanlines && c.back_h >= 2 ? 2u : 0u)) << c.name;
}

// The first case expects 2 + 2 + 2 = 6 fast triangles. The last has a back buffer 2 rows high, the
// least that still counts the scanline pass, and expects 2 + 0 + 2 = 4.
INSTANTIATE_TEST_SUITE_P(
    Pictures, GpuFastPictureTest,
    ::testing::Values(
        PictureCase{"640x480 on 1920x1080, scanlines in turn, notice", 1920, 1080, 640, 480, true, "Enhanced 3D"},
        PictureCase{"640x480 on 1920x1080 plain", 1920, 1080, 640, 480, false, nullptr},
        PictureCase{"320x200 on 1280x1024, smooth scanlines", 1280, 1024, 320, 200, true, "ODE"},
        PictureCase{"smooth with many row weights", 1383, 1037, 320, 200, true, nullptr},
        PictureCase{"odd sizes", 1023, 767, 512, 384, true, "Wo"},
        PictureCase{"wide frame", 1366, 768, 848, 480, true, "ODE"},
        PictureCase{"smaller than the frame", 401, 301, 640, 480, true, "Enhanced 3D"},
        PictureCase{"tiny", 3, 2, 640, 480, true, nullptr}),
    [](const ::testing::TestParamInfo<PictureCase>& i) { return "case" + std::to_string(i.index); });

// ---- random draws straight to the pipeline ----

class GpuFastDrawTest : public ::testing::Test {
 protected:
  // Neither side is a power of two, so the scale to clip space, such as 2 / 97, is rounded in
  // float as it is for most window sizes.
  static constexpr int32_t kW = 97, kH = 61;
  void TearDown() override { gpu_ref_reset(); }

  // Holds all the input of one draw, so both paths get the same bytes. The texture and vertex
  // pointers in draw stay null here; run sets them in a copy of its own, because textures are
  // created after each start and the vertex vector belongs to the scene.
  struct Scene {
    std::vector<uint8_t> index, palette, rgba, copy;
    GpuRect viewport, scissor;
    GpuConstants constants;
    GpuRefDraw draw;
    std::vector<GpuVertex> vertices;
  };

  // A coordinate on a grid of eighths, so that edges often run through pixel centres.
  static float coordinate(std::mt19937& rng, float lo, float hi) {
    // The bounds are scaled to whole eighths: -0.5 to 1.5 becomes -4 to 12. A drawn 36 gives 4.5,
    // the centre of a pixel.
    std::uniform_int_distribution<int> d(static_cast<int>(lo * 8), static_cast<int>(hi * 8));
    return static_cast<float>(d(rng)) / 8.0f;
  }

  static Scene scene(uint32_t seed) {
    // One generator feeds the whole scene, so a draw added or moved changes everything after it,
    // and a seed noted from a failure then gives another scene.
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    Scene s;
    s.index.resize(37 * 23);
    for (uint8_t& b : s.index) b = byte();
    s.palette.resize(256 * 4);
    for (uint8_t& b : s.palette) b = byte();
    s.rgba.resize(13 * 9 * 4);
    for (uint8_t& b : s.rgba) b = byte();
    s.copy.resize(kW * kH * 4);
    for (uint8_t& b : s.copy) b = byte();
    auto rect = [&](int32_t spread) {
      // With a spread of 20, x runs from -10 to 106 and y from -10 to 70, so a rectangle can hang
      // over an edge or miss the back buffer altogether. Width and height are at least 1.
      int32_t x = static_cast<int32_t>(rng() % (kW + spread)) - spread / 2;
      int32_t y = static_cast<int32_t>(rng() % (kH + spread)) - spread / 2;
      return GpuRect{x, y, 1 + static_cast<int32_t>(rng() % kW), 1 + static_cast<int32_t>(rng() % kH)};
    };
    bool whole = rng() % 3 == 0;
    s.viewport = whole ? GpuRect{0, 0, kW, kH} : rect(20);
    s.scissor = rng() % 2 ? GpuRect{0, 0, kW, kH} : rect(20);
    const GpuPixelShader shaders[3] = {kGpuPsSoft, kGpuPsRgba, kGpuPsCrt};
    GpuPixelShader shader = shaders[rng() % 3];
    float vw = static_cast<float>(s.viewport.width), vh = static_cast<float>(s.viewport.height);
    // Vertices are in pixels from the viewport's corner. For a viewport 40 wide the scale is 0.05,
    // and x = 40 lands at 40 x 0.05 - 1 = 1, the right edge.
    s.constants = GpuConstants{{2.0f / vw, 2.0f / vh, 0, 0}, {0, 0, 0, 0}};
    if (shader == kGpuPsSoft) {
      s.constants.tsize[0] = coordinate(rng, 1, 40);
      s.constants.tsize[1] = coordinate(rng, 1, 25);
    } else if (shader == kGpuPsCrt) {
      // For this shader tsize carries the viewport's top, a number from 2 to 101, the viewport's
      // height and a 0 or 1, so it must follow the viewport chosen above.
      s.constants.tsize[0] = static_cast<float>(s.viewport.y);
      s.constants.tsize[1] = static_cast<float>(2 + rng() % 100);
      s.constants.tsize[2] = static_cast<float>(s.viewport.height);
      s.constants.tsize[3] = rng() % 2 ? 1.0f : 0.0f;
    }
    s.draw = GpuRefDraw{shader, {}, rng() % 2 ? kGpuBlendOpaque : kGpuBlendPremultiplied, nullptr, 0};
    // Axis-aligned rectangles as the presenter draws them, or any triangles.
    uint32_t shapes = 1 + rng() % 3;
    for (uint32_t n = 0; n < shapes; ++n) {
      float far = rng() % 10 == 0 ? 5e6f : 0.0f;  // now and then far beyond any back buffer
      if (rng() % 2) {
        // x1 may fall left of x0 and y1 above y0, so mirrored rectangles and ones without area
        // occur too.
        float x0 = coordinate(rng, -10, vw + 10) - far, x1 = coordinate(rng, -10, vw + 10);
        float y0 = coordinate(rng, -10, vh + 10), y1 = coordinate(rng, -10, vh + 10);
        float u1 = coordinate(rng, -0.5f, 1.5f), v1 = coordinate(rng, -0.5f, 1.5f);
        const float cx[6] = {0, 1, 1, 0, 1, 0};
        const float cy[6] = {0, 0, 1, 0, 1, 1};
        for (int i = 0; i < 6; ++i) {
          // u changes only with x and v only with y, unlike in the free triangles below, whose
          // corners each draw their own u and v.
          s.vertices.push_back(
              GpuVertex{x0 + (x1 - x0) * cx[i], y0 + (y1 - y0) * cy[i], cx[i] * u1, cy[i] * v1, {0, 1, 0, 0}});
        }
      } else {
        for (int i = 0; i < 3; ++i) {
          // Braced initialisers are evaluated left to right, so x, y, u and v take their random
          // numbers in a fixed order; a plain function call would not promise that.
          s.vertices.push_back(GpuVertex{coordinate(rng, -10, vw + 10) - (i == 0 ? far : 0.0f),
                                         coordinate(rng, -10, vh + 10), coordinate(rng, -0.5f, 1.5f),
                                         coordinate(rng, -0.5f, 1.5f), {0, 1, 0, 0}});
        }
      }
    }
    return s;
  }

  // Draws the scene over a background of its own and returns the back buffer.
  static std::vector<uint8_t> run(const Scene& s, bool general_only) {
    gpu_ref_reset();
    gpu_ref_set_general_only(general_only);
    // Set before the start, since the back buffer takes its size from the window.
    gpu_ref_set_window_size(kW, kH);
    EXPECT_TRUE(gpu_ref_start(nullptr));
    GpuRefTexture* index = gpu_ref_texture_create(37, 23, kGpuFormatR8, true);
    GpuRefTexture* palette = gpu_ref_texture_create(256, 1, kGpuFormatBgra8, true);
    GpuRefTexture* rgba = gpu_ref_texture_create(13, 9, kGpuFormatBgra8, true);
    GpuRefTexture* copy = gpu_ref_texture_create(kW, kH, kGpuFormatBgra8, true);
    gpu_ref_texture_upload(index, s.index.data(), 37, 23, 37, 1);
    gpu_ref_texture_upload(palette, s.palette.data(), 256, 1, 1024, 4);
    gpu_ref_texture_upload(rgba, s.rgba.data(), 13, 9, 52, 4);
    gpu_ref_texture_upload(copy, s.copy.data(), kW, kH, kW * 4, 4);
    gpu_ref_target_begin(s.viewport, s.constants);
    // Has to follow gpu_ref_target_begin, which drops any earlier scissor; the other way round the
    // scene's scissor would have no effect.
    gpu_ref_set_scissor(s.scissor);
    GpuRefDraw d = s.draw;
    d.textures[0] = index;
    d.textures[1] = palette;
    d.textures[3] = d.shader == kGpuPsCrt ? copy : rgba;
    d.vertices = s.vertices.data();
    d.count = static_cast<uint32_t>(s.vertices.size());
    gpu_ref_draw(d);
    // Both runs add to the total, but the general-only run has no fast triangles to add, so it
    // compares with a count that takes each scene once.
    fast_triangles += gpu_ref_counts().fast_triangles;
    return back_bytes();
  }
  // Shared by all tests of the fixture and never cleared by run, so a test that reads it sets it
  // to 0 first.
  static inline uint32_t fast_triangles = 0;
};

TEST_F(GpuFastDrawTest, RandomDrawsStoreWhatTheGeneralPathStores) {
  fast_triangles = 0;
  uint32_t triangles = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    Scene s = scene(seed);
    std::vector<uint8_t> general = run(s, true);
    std::vector<uint8_t> fast = run(s, false);
    ASSERT_EQ(difference(general, fast, kW), "") << "seed " << seed << " shader " << s.draw.shader;
    triangles += static_cast<uint32_t>(s.vertices.size() / 3);
  }
  // Enough triangles went the fast way for the comparison to mean something; the others (slanted
  // texture coordinates, far vertices, nothing covered) the general one.
  EXPECT_GT(fast_triangles, 100u);
  EXPECT_LT(fast_triangles, triangles);
}

TEST_F(GpuFastDrawTest, DrawsWithoutTexturesStoreAlike) {
  // Missing textures read as zero: the fast paths leave such draws to the general path.
  for (GpuPixelShader shader : {kGpuPsSoft, kGpuPsRgba, kGpuPsCrt}) {
    std::vector<uint8_t> out[2];
    // Index 0 holds the fast picture and 1 the general one, hence the swapped order in the
    // comparison, where difference names its first argument general.
    for (int general = 0; general < 2; ++general) {
      gpu_ref_reset();
      gpu_ref_set_general_only(general == 1);
      gpu_ref_set_window_size(kW, kH);
      ASSERT_TRUE(gpu_ref_start(nullptr));
      gpu_ref_target_begin(GpuRect{0, 0, kW, kH}, GpuConstants{{2.0f / kW, 2.0f / kH, 0, 0}, {8, 8, 30, 0}});
      std::vector<GpuVertex> v = {{0, 0, 0, 0, {}}, {kW, 0, 1, 0, {}}, {kW, kH, 1, 1, {}}};
      gpu_ref_draw(GpuRefDraw{shader, {}, kGpuBlendOpaque, v.data(), 3});
      out[general] = back_bytes();
    }
    EXPECT_EQ(difference(out[1], out[0], kW), "") << "shader " << shader;
  }
}

// ---- the scanline pass's gamma by thresholds ----

TEST(GpuFastGamma, ThresholdsStoreWhatTheCurveStores) {
  // Takes the bits of a float rather than its value, so the loops below can step through
  // neighbouring floats as integers.
  auto exact = [](uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, 4);
    return gpu_ref_unorm8(gpu_ref_crt_gamma(x));
  };
  auto fast = [](uint32_t bits) {
    float x;
    std::memcpy(&x, &bits, 4);
    return gpu_ref_crt_gamma_byte(x);
  };
  // The bits of 1.0f. Non-negative floats sort like their bit patterns, so 0 to kOne covers each
  // float from 0 to 1 in rising order.
  constexpr uint32_t kOne = 0x3F800000u;
  // A sweep over every value in [0, 1] at a prime stride, both ends included.
  for (uint32_t bits = 0; bits < kOne; bits += 4099) ASSERT_EQ(fast(bits), exact(bits)) << std::hex << bits;
  // The sweep stops below kOne, so the upper end needs a check of its own.
  ASSERT_EQ(fast(kOne), exact(kOne));
  // Its pattern lies above kOne, out of the sweep's reach, though the value equals 0.
  ASSERT_EQ(fast(0x80000000u), exact(0)) << "negative zero";
  // Around every step of the stored byte: find it by bisection and look at its neighbours.
  for (uint32_t k = 1; k <= exact(kOne); ++k) {
    // Narrows to the smallest pattern that stores at least k. The outer loop's bound ensures that
    // kOne qualifies, and the search relies on the curve never falling.
    uint32_t lo = 0, hi = kOne;
    while (lo < hi) {
      uint32_t mid = lo + (hi - lo) / 2;
      if (exact(mid) >= k) hi = mid;
      else lo = mid + 1;
    }
    // Up to seven patterns, three on each side of the step. The test on lo keeps the unsigned
    // subtraction from wrapping, and the upper bound stays at 1.0.
    for (uint32_t bits = lo > 3 ? lo - 3 : 0; bits <= std::min(lo + 3, kOne); ++bits) {
      ASSERT_EQ(fast(bits), exact(bits)) << "byte " << k << " bits " << std::hex << bits;
    }
  }
}

}  // namespace
