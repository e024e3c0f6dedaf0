// What the program's start-up connects: the frame hand-off asks the capture and the extra frames,
// and hands captured frames to the presenter's drawing of them; Enhanced 3D is in force only with
// the setting on, a working presenter and that drawing connected.
#include <gtest/gtest.h>

#include "devices/ddraw/frame_handoff.h"
#include "devices/present/presenter.h"
#include "platform/reference/gpu_reference.h"
#include "tests/kit/captured_log.h"
#include "enhance/render3d/capture.h"
#include "enhance/render3d/extra_frames.h"
#include "host/config/host_switches.h"
#include "host/shell/device_services.h"
#include "tests/kit/guest_test.h"

namespace {

class Render3dWiringTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    options_ = host_options();
    enh_capture_reset();
    extra_frames_reset();
    frame_handoff_reset();
  }
  void TearDown() override {
    host_options() = options_;
    enh_capture_reset();
    extra_frames_reset();
    frame_handoff_reset();
    GuestTest::TearDown();
  }
  HostRunOptions options_{};
};

TEST_F(Render3dWiringTest, InForceOnlyOnceStartUpConnectedTheDrawing) {
  present_reset();
  gpu_ref_reset();
  present_set_gpu(present_gpu_reference());
  host_options().gpu_capture = true;
  EXPECT_FALSE(enh_in_force()) << "no presenter drawing of captured frames connected";
  host_device_services_install();
  EXPECT_FALSE(enh_in_force()) << "the presenter is not started";
  int window = 0;
  ASSERT_EQ(present_init(&window), 1);
  EXPECT_TRUE(enh_in_force());
  host_options().gpu_capture = false;
  EXPECT_FALSE(enh_in_force());
  // A GPU whose compiler refused one of the five shaders keeps the capture off.
  present_reset();
  PresentGpu missing = present_gpu_reference();
  missing.pixel_shader_ready = [](GpuPixelShader s) { return s != kGpuPsMask; };
  present_set_gpu(missing);
  ASSERT_EQ(present_init(&window), 1);
  host_options().gpu_capture = true;
  CapturedLog log;
  EXPECT_FALSE(enh_in_force());
  EXPECT_NE(log.text().find("GPU renderer: shader ps_mask could not be built; Enhanced 3D stays off"), std::string::npos);
  present_reset();
  gpu_ref_reset();
}

TEST_F(Render3dWiringTest, AnExtraFrameWithoutThePlayersCarIsNotPublished) {
  host_device_services_install();
  host_options().enhanced = false;  // the hand-off publishes 8-bit frames as without Enhanced 3D
  constexpr uint32_t kWiredCar = 0x4100000, kWiredPixels = 0x3000000;
  uint8_t palette[768] = {};
  ExtraFrameState& s = extra_frame_state();
  s.player_car_drawn = true;
  s.stamped_car = kWiredCar;
  guest_w32(kWiredCar + 921, 0x7FFFFFF1);
  enh_set_in_extra_frame(true);
  FrameHandoff taken{};
  host_frame_submit(guest_ptr(kWiredPixels), 640, 480, 640, palette, false);
  EXPECT_FALSE(frame_handoff_take(&taken)) << "the frame lacks the player's car";
  guest_w32(kWiredCar + 921, 5);  // the car was drawn
  host_frame_submit(guest_ptr(kWiredPixels), 640, 480, 640, palette, false);
  EXPECT_TRUE(frame_handoff_take(&taken));
  enh_set_in_extra_frame(false);
}

}  // namespace
