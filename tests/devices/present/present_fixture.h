#pragma once
// The presenter on the CPU reference pipeline, with a driven clock, a recorded sleep, a captured
// log, and helpers to make frames and read back the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"
#include "tests/kit/captured_log.h"

struct Bgra {
  uint8_t b, g, r, a;
  bool operator==(const Bgra& o) const { return b == o.b && g == o.g && r == o.r && a == o.a; }
};

inline double g_present_test_now = 0;
inline std::vector<uint32_t> g_present_test_sleeps;

class PresentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    present_reset();
    gpu_ref_reset();
    present_set_gpu(present_gpu_reference());
    g_present_test_now = 0;
    g_present_test_sleeps.clear();
    present_set_clock([] { return g_present_test_now; });
    present_set_sleep([](uint32_t ms) { g_present_test_sleeps.push_back(ms); });
  }
  void TearDown() override {
    present_reset();
    gpu_ref_reset();
  }

  void* window() { return &window_token_; }

  void start(int32_t width, int32_t height) {
    gpu_ref_set_window_size(width, height);
    ASSERT_EQ(present_init(window()), 1);
  }

  // A palette of 256 distinct colours.
  static std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> p(768);
    for (uint32_t i = 0; i < 256; ++i) {
      p[3 * i] = static_cast<uint8_t>(i);
      p[3 * i + 1] = static_cast<uint8_t>(255 - i);
      p[3 * i + 2] = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
    }
    return p;
  }
  static Bgra palette_colour(const std::vector<uint8_t>& p, uint32_t i) {
    return Bgra{p[3 * i + 2], p[3 * i + 1], p[3 * i], 255};
  }
  // A frame whose index changes with every column and row.
  static std::vector<uint8_t> test_frame(uint32_t width, uint32_t height, uint32_t pitch) {
    std::vector<uint8_t> f(static_cast<size_t>(pitch) * height, 0xEE);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) f[y * pitch + x] = static_cast<uint8_t>(x * 7 + y * 13);
    }
    return f;
  }

  std::vector<Bgra> back() {
    int32_t w = 0, h = 0;
    gpu_ref_back_buffer_size(&w, &h);
    std::vector<Bgra> out(static_cast<size_t>(w) * static_cast<size_t>(h));
    EXPECT_TRUE(gpu_ref_read_back_buffer(reinterpret_cast<uint8_t*>(out.data()), out.size() * 4, &w, &h));
    width_ = w;
    return out;
  }
  Bgra at(const std::vector<Bgra>& b, int32_t x, int32_t y) const { return b[static_cast<size_t>(y) * width_ + x]; }

  CapturedLog log_;

 private:
  int window_token_ = 0;
  int32_t width_ = 0;
};

inline bool same_rect(const GpuRect& a, const GpuRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// floor(n / d) for the texel a pixel centre falls in, and whether it lies exactly on a texel
// boundary (where single-precision shading may land on either side).
struct TexelHit {
  int64_t index;
  bool on_boundary;
};
inline TexelHit texel_hit(int64_t n, int64_t d) {
  return TexelHit{n / d, n % d == 0};
}
