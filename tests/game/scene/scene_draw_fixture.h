#pragma once
// Fixture for the track drawing: the camera fixture (a synthetic track opened by the track
// module's own routines, the camera's, views' and 3D library's routines), the drawing's own
// routines, a projection of a 640x480 view, the main camera current with a view matrix of a
// given yaw, and a view descriptor with its window.
#include <cmath>
#include <cstdint>

#include "game/lib/sys/sys_util.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_draw_neighbours.h"
#include "tests/game/scene/camera_fixture.h"

namespace draw_test {
constexpr uint32_t kProjectionTable = 0x05700000;  // 1024 entries
constexpr uint32_t kWindow = 0x05701000;           // the current view's ViewWindow
constexpr int32_t kFocal = 320;                    // horizontal focal scale: 90 degrees across 640
constexpr int32_t kCentreX = 320, kCentreY = 240;

inline int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
}  // namespace draw_test

class TrackDrawTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    using namespace draw_test;
    install_routines(sys_util_routines, sys_util_routine_count);
    install_routines(scene_draw_routines, scene_draw_routine_count);
    guest_w32(kProjTable, kProjectionTable);
    guest_w32(kProjFocalX, x86_u32(kFocal));
    guest_w32(kProjFocalY, x86_u32(-kFocal));
    guest_w32(kProjCentreX, x86_u32(kCentreX));
    guest_w32(kProjCentreY, x86_u32(kCentreY));
    guest_w32(kProjectionNearLimit, 0);
    call_routine(kFxProjBuildTable);
    guest_w32(kCurrentCamera, kMainCamera);
    guest_w32(kCurrentViewMatrix, kMainCamera + kCamPrimaryMatrix);
    guest_w32(kCurrentViewDescriptor, kViewDescriptors);
    guest_w32(kViewDescriptors + kVdWindowPtr, kWindow);
    guest_w32(kWindow + kVwLeft, 0);
    guest_w32(kWindow + kVwTop, 0);
    guest_w32(kWindow + kVwDrawnWidth, 640);
    guest_w32(kWindow + kVwDrawnHeight, 480);
    set_yaw(0.0);
    guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  }

  // A view matrix turning the world by `radians` about y (row vectors: v' = v x M).
  void set_yaw(double radians) {
    yaw = radians;
    const double cs = std::cos(radians), sn = std::sin(radians);
    const double m[9] = {cs, 0, sn, 0, 1, 0, -sn, 0, cs};
    for (uint32_t i = 0; i < 9; ++i)
      guest_w32(kMainCamera + kCamPrimaryMatrix + 4 * i, x86_u32(camera_test::fx(m[i])));
  }
  void set_eye(int32_t x, int32_t y, int32_t z) {
    guest_w32(kMainCamera + kCamViewPosition, x86_u32(x));
    guest_w32(kMainCamera + kCamViewPosition + 4, x86_u32(y));
    guest_w32(kMainCamera + kCamViewPosition + 8, x86_u32(z));
  }
  // The matrix as the guest holds it, as doubles.
  double matrix(uint32_t i) const { return guest_rs32(kMainCamera + kCamPrimaryMatrix + 4 * i) / 65536.0; }
  // Row vector times the guest's matrix, in double.
  void rotate(const double in[3], double out[3]) const {
    for (uint32_t j = 0; j < 3; ++j) out[j] = in[0] * matrix(j) + in[1] * matrix(3 + j) + in[2] * matrix(6 + j);
  }
  // The projection the view's table approximates: x = centre + X f / Z, y = centre - Y f / Z.
  static void project(const double v[3], double& x, double& y) {
    using namespace draw_test;
    x = kCentreX + v[0] * kFocal / v[2];
    y = kCentreY - v[1] * kFocal / v[2];
  }

  static scene_test::Point read_point(uint32_t a) { return {guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)}; }
  static void write_point(uint32_t a, const scene_test::Point& p) {
    guest_w32(a, x86_u32(p.x));
    guest_w32(a + 4, x86_u32(p.y));
    guest_w32(a + 8, x86_u32(p.z));
  }

  double yaw = 0;
};
