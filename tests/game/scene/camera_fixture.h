#pragma once
// Fixture for the race camera and the race views: the track fixture (a synthetic track opened by
// the track module's own routines), the camera's and views' routines, the 3D library's matrix
// routines and the fixed-point helpers, trigonometry from libm, cars laid out in guest memory, and
// fakes of the race rules and of the projection and backdrop routines.
#include <cmath>
#include <cstdint>
#include <numbers>

#include "game/scene/scene_camera.h"
#include "game/scene/scene_camera_neighbours.h"
#include "game/scene/scene_view.h"
#include "host/runtime/arith.h"
#include "tests/game/scene/scene_track_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/car_contracts.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/race_contracts.h"

namespace camera_test {
constexpr uint32_t kCars = 0x05500000;     // car i at kCars + 0x1000 i
constexpr uint32_t kCarBytes = 0x1000;
constexpr uint32_t kSpecs = 0x05580000;    // car i's CarSpec
constexpr uint32_t kScratch = 0x05600000;
constexpr double kPi = std::numbers::pi;

inline uint32_t car_at(uint32_t i) { return kCars + kCarBytes * i; }
inline int32_t fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
inline double unfx(int32_t v) { return v / 65536.0; }

// The trigonometry the fakes answer: 16.16 of each 16-bit angle from libm.
inline int32_t sin16(uint32_t a) { return fx(std::sin(2 * kPi * (a & 0xFFFF) / 65536.0)); }
inline int32_t cos16(uint32_t a) { return fx(std::cos(2 * kPi * (a & 0xFFFF) / 65536.0)); }
// fx_atan2_24bit(eax, edx): the angle whose tangent is edx / eax, in 65536ths shifted to 24 bits.
inline int32_t atan24(int32_t eax, int32_t edx) {
  const double a = std::atan2(static_cast<double>(edx), static_cast<double>(eax)) / (2 * kPi) * 65536.0;
  return static_cast<int32_t>(static_cast<uint32_t>(std::lround(a)) << 8);
}
// A 24-bit angle as radians.
inline double radians24(int32_t a) { return a * 2 * kPi / 16777216.0; }
inline int32_t angle24(double radians) { return static_cast<int32_t>(std::lround(radians / (2 * kPi) * 16777216.0)); }
}  // namespace camera_test

class CameraTest : public SceneTrackTest {
 protected:
  void SetUp() override {
    SceneTrackTest::SetUp();
    using namespace camera_test;
    install_routines(r3d_routines, r3d_routine_count);
    install_routines(flow_fixed_routines, flow_fixed_routine_count);
    install_routines(scene_camera_routines, scene_camera_routine_count);
    listed_fake(kFxSin, fx_sin_answer);
    listed_fake(kFxCos, fx_cos_answer);
    contract_fake(kFxAtan2_24bitContract, fx_atan2_24bit_answer);
    contract_fake(kVecNormalizeContract, vec_normalize_answer);
    pursuer = &contract_fake_eax(kRacePursuerInRangeContract, 0);
    rival = &contract_fake_eax(kRaceRivalInRangeContract, 0);
    backdrop = &fake_routine(kSceneSetupBackdropColumns);
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w32(kCarTable + 4 * i, car_at(i));
      guest_w32(car_at(i) + car::kSelf, car_at(i));
      guest_w32(car_at(i) + car::kSpec, kSpecs + 0x1000 * i);
    }
  }

  // Opens a circuit of `chunks` chunks whose nodes the test then lays out itself.
  void open_circuit(uint32_t chunks) { open_writer(TrackFileWriter::closed(chunks, 300)); }
  uint32_t node(uint32_t k) const { return guest_r32(kTrackNodeTable) + kTrackNodeBytes * (k & guest_r32(kTsNodeMask)); }
  // Lays every node on a straight road along the heading `heading14` (14-bit), 8 units apart,
  // node 0 at (x0, 0, z0), with the given side distances.
  void lay_straight(int16_t heading14, int32_t x0 = 0, int32_t z0 = 0, uint8_t left = 40, uint8_t right = 40) {
    using namespace camera_test;
    const uint32_t count = guest_r32(kTsNodeMask) + 1;
    const double a = heading14 * 2 * kPi / 16384.0;
    for (uint32_t k = 0; k < count; ++k) {
      const uint32_t n = node(k);
      guest_w32(n + kTnX, x86_u32(x0 + fx(8.0 * k * std::sin(a))));
      guest_w32(n + kTnY, 0);
      guest_w32(n + kTnZ, x86_u32(z0 + fx(8.0 * k * std::cos(a))));
      guest_w16(n + kTnHeading, static_cast<uint16_t>(heading14));
      guest_w16(n + kTnAngleA, 0);
      guest_w16(n + kTnAngleB, 0);
      guest_w8(n + kTnLeftSide, left);
      guest_w8(n + kTnRightSide, right);
      guest_w8(n + kTnCameraByte0, 0);
      guest_w8(n + kTnCameraByte1, 0);
    }
  }
  // Puts car i on node k of the road (at the node's position) with the given angles.
  void put_car(uint32_t i, uint32_t k, int32_t pitch = 0, int32_t heading = 0, int32_t roll = 0) {
    const uint32_t a = camera_test::car_at(i);
    const uint32_t n = node(k);
    guest_w32(a + 0, guest_r32(n + kTnX));
    guest_w32(a + 4, guest_r32(n + kTnY));
    guest_w32(a + 8, guest_r32(n + kTnZ));
    guest_w32(a + 12, x86_u32(pitch));
    guest_w32(a + 16, x86_u32(heading));
    guest_w32(a + 20, x86_u32(roll));
    guest_w32(a + car::kNode, k);
  }
  uint32_t row(int32_t mode) const { return camera_mode_row(x86_u32(mode)); }
  void set_row(int32_t mode, uint32_t offset, int32_t value) { guest_w32(row(mode) + offset, x86_u32(value)); }
  void set_row_vec(int32_t mode, uint32_t offset, int32_t x, int32_t y, int32_t z) {
    set_row(mode, offset, x);
    set_row(mode, offset + 4, y);
    set_row(mode, offset + 8, z);
  }
  int32_t cam(uint32_t offset) const { return guest_rs32(kMainCamera + offset); }
  void set_cam(uint32_t offset, int32_t v) { guest_w32(kMainCamera + offset, x86_u32(v)); }

  FakeRoutine *pursuer = nullptr, *rival = nullptr, *backdrop = nullptr;
};
