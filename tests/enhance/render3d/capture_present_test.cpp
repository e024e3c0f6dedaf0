// The capture through the frame hand-off into the presenter's drawing on the reference pipeline,
// against the game's own software rasterizer on the same frame: a textured quad drawn by the game
// with Enhanced 3D out of force, and captured and drawn by the GPU path with it in force, give the
// same picture but for a 1-pixel band at the quad's edges, texel edges included; the software
// pixels over it are exact.
#include <gtest/gtest.h>

#include "devices/present/present_enhanced.h"
#include "devices/present/presenter.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "host/config/host_switches.h"
#include "platform/reference/gpu_reference.h"
#include "tests/enhance/render3d/capture_fixture.h"

namespace render3d_test {
namespace {

class CapturePresentTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    RoutineTableView t = routine_table();
    install_routines(t.rows, t.count);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kPixelFormatBits + 0x7B, 8);
    present_reset();
    gpu_ref_reset();
    present_set_gpu(present_gpu_reference());
    gpu_ref_set_window_size(640, 480);
    ASSERT_EQ(present_init(&window_), 1);
    enhanced_before_ = host_options().enhanced;
    host_options().enhanced = true;
    for (uint32_t i = 0; i < 256; ++i) {
      palette_[3 * i] = static_cast<uint8_t>(i * 5);
      palette_[3 * i + 1] = static_cast<uint8_t>(255 - i);
      palette_[3 * i + 2] = static_cast<uint8_t>(i * 37 + 11);
    }
    FrameHandoffHooks hooks{};
    hooks.enh_enabled = [] { return true; };
    hooks.presenter_started = [] { return true; };
    hooks.enh_capture_depth = enh_capture_depth;
    hooks.present_enhanced_upload = present_enhanced_upload;
    frame_handoff_set_hooks(hooks);
    host_frame_submit(guest_ptr(surface_pixels()), kView, kHeight, kPitch, palette_, true);
  }
  void TearDown() override {
    host_options().enhanced = enhanced_before_;
    present_reset();
    gpu_ref_reset();
    CaptureTest::TearDown();
  }
  void quad(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    image(kData, 8, 8);
    for (uint32_t i = 0; i < 64; ++i) guest_w8(kData + 16 + i, static_cast<uint8_t>(20 + i * 3));
    pairs(kData + 0x100, {0, 0, 8 << 16, 0, 8 << 16, 8 << 16, 0, 8 << 16});
    pairs(kData + 0x200, {x0, y0, x1, y0, x1, y1, x0, y1});
    call_args(*guest_running, kRasterTexQuad, kKitEntryAddress, {kData, kData + 0x100, kData + 0x200});
  }
  uint8_t palette_[768];
  bool enhanced_before_ = false;
  int window_ = 0;
};

TEST_F(CapturePresentTest, ACapturedQuadLooksAsTheGameDrawsIt) {
  const int32_t x0 = 120, y0 = 100, x1 = 184, y1 = 164;
  std::vector<uint8_t> start(guest_ptr(kBack), guest_ptr(kBack) + kPitch * kHeight);
  // The game's own picture: Enhanced 3D out of force, the hook lets the game's routine draw.
  enh_capture_force_in_force(0);
  quad(x0, y0, x1, y1);
  draw_row(kBack, 300, kSpare + 10, kSpare + 50, 7);  // software pixels after the quad
  std::vector<uint8_t> software(guest_ptr(kBack), guest_ptr(kBack) + kPitch * kHeight);
  std::memcpy(guest_ptr(kBack), start.data(), start.size());
  // The same frame captured.
  enh_capture_force_in_force(1);
  enh_capture_frame_begin();
  quad(x0, y0, x1, y1);
  ASSERT_EQ(enh_capture_primitive_count(), 1);
  draw_row(kBack, 300, kSpare + 10, kSpare + 50, 7);
  enh_capture_span_end(300, 300);
  flip();
  enh_capture_frame_end(false);
  ASSERT_TRUE(frame_handoff_snapshot().gpu_race_on_screen);
  ASSERT_TRUE(present_enhanced_frame(palette_));
  std::vector<uint8_t> back(640 * 480 * 4);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(gpu_ref_read_back_buffer(back.data(), back.size(), &w, &h));
  auto shows = [&](int32_t x, int32_t y, int32_t sx, int32_t sy) {
    uint8_t index = software[static_cast<size_t>(sy) * kPitch + kSpare + sx];
    const uint8_t* px = &back[(static_cast<size_t>(y) * 640 + x) * 4];
    return px[2] == palette_[3 * index] && px[1] == palette_[3 * index + 1] && px[0] == palette_[3 * index + 2];
  };
  // The GPU samples at pixel centres and the game's rasterizer at pixel corners: the presenter
  // moves the texture so that both read the same texel, on texel edges too; only the 1-pixel band
  // along the quad's edges may differ.
  int32_t mismatches = 0, band_pixels = 0;
  for (int32_t y = 0; y < 480; ++y) {
    for (int32_t x = 0; x < 640; ++x) {
      bool band = x >= x0 - 1 && x <= x1 + 1 && y >= y0 - 1 && y <= y1 + 1 &&
                  !(x > x0 + 1 && x < x1 - 1 && y > y0 + 1 && y < y1 - 1);
      if (shows(x, y, x, y)) continue;
      if (band) {
        ++band_pixels;
        continue;
      }
      if (++mismatches <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(mismatches, 0);
  printf("[capture] %d pixels of the edge band differ\n", band_pixels);
}

}  // namespace
}  // namespace render3d_test
