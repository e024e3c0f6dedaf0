#include <cmath>
#include <cstdint>

#include "game/car/car_record.h"
#include "game/car/car_surface.h"
#include "game/car/car_tyres.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kTyresCar = 0x3100000, kTyresSpec = 0x3200000, kOut = 0x3300000;
constexpr int32_t kGrip = 0x40000;  // 4.0

class CarTyresTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t a = kTyresCar; a < kTyresCar + car::kBytes; a += 4) guest_w32(a, 0);
    for (uint32_t a = kTyresSpec; a < kTyresSpec + 1912; a += 4) guest_w32(a, 0);
    guest_w32(kTyresCar + car::kSpec, kTyresSpec);
    guest_w32(kTyresCar + car::kOnGround, 1);
    guest_w32(kTyresCar + car::kFrontGripLimit, kGrip);
    guest_w32(kTyresCar + car::kRearGripLimit, kGrip);
    guest_w32(kTyresSpec + car_tyre::kSpecLargestSlip, 0x300000);
    curve(128);
    guest_w32(kWheelspinFlag, 0);
  }
  void curve(uint8_t q) {
    for (uint32_t i = 0; i < 1024; ++i) guest_w8(kTyresSpec + car_tyre::kSpecCapacityCurves + i, q);
  }
  // Returns (lateral, longitudinal).
  std::pair<int32_t, int32_t> axle(int32_t lat, int32_t lon, int32_t steer, int32_t drive, int32_t brake, uint32_t n) {
    guest_w32(kOut, 0xDDDDDDDD);
    guest_w32(kOut + 4, 0xDDDDDDDD);
    reg_call(kTyreAxleForces, kTyresCar, kOut, kOut + 4, x86_u32(lat),
             {x86_u32(lon), x86_u32(steer), x86_u32(drive), x86_u32(brake), n});
    return {guest_rs32(kOut), guest_rs32(kOut + 4)};
  }
  static int32_t measure(std::pair<int32_t, int32_t> f) {
    const int32_t a = std::abs(f.first), b = std::abs(f.second);
    return std::max(a, b) + (std::min(a, b) >> 2);
  }
};

TEST_F(CarTyresTest, AirborneAndWithinTheGrip) {
  guest_w32(kTyresCar + car::kOnGround, 0);
  EXPECT_EQ(axle(0x10000, 0x8000, 0, 0, 0, 2), std::make_pair(0, 0));
  guest_w32(kTyresCar + car::kOnGround, 1);
  // Rear, no steering, driving: the lateral demand within the grip passes unchanged and the
  // longitudinal force is the drive.
  EXPECT_EQ(axle(0x10000, 0x8000, 0, 0x6000, 0, 2), std::make_pair(0x10000, 0x6000));
  EXPECT_EQ(guest_r8(kTyresCar + car::kRearSliding), 0u);
  // Without drive or brake there is no longitudinal force.
  EXPECT_EQ(axle(0x10000, -0x8000, 0, 0, 0, 2), std::make_pair(0x10000, 0));
  // Front, steered: the lateral demand turned into the wheel's frame, the drive along the wheel,
  // and the pair turned back.
  const int32_t steer = 0x100000;
  const int32_t co = ref_cos24(-steer), si = ref_sin24(-steer);
  const int32_t la = ref_rmul(0x10000, co) - ref_rmul(0x8000, si);
  const int32_t cb = ref_cos24(steer), sb = ref_sin24(steer);
  const auto f = axle(0x10000, 0x8000, steer, 0x7000, 0, 1);
  EXPECT_EQ(f.first, ref_rmul(la, cb) - ref_rmul(0x7000, sb));
  EXPECT_EQ(f.second, ref_rmul(la, sb) + ref_rmul(0x7000, cb));
}

TEST_F(CarTyresTest, SlipAngleCapacityAndDeepSlides) {
  curve(64);  // half the grip laterally
  const auto f = axle(0x30000, 0x1000, 0, 0, 0, 2);
  EXPECT_EQ(f.first, 0x20000);
  EXPECT_EQ(guest_r8(kTyresCar + car::kRearSliding), 1u);  // the slip angle past the largest
  guest_w32(kTyresSpec + car_tyre::kSpecLargestSlip, 0x400000);
  axle(0x30000, 0x1000, 0, 0, 0, 2);
  EXPECT_EQ(guest_r8(kTyresCar + car::kRearSliding), 0u);
  // A lateral demand past 8 times a tiny capacity at a large slip angle slides deeper.
  curve(2);
  const auto g = axle(-0x38000, 0x100, 0, 0, 0, 2);  // slip angle near a quarter turn: capped
  EXPECT_EQ(g.first, -fx_round_mul(kGrip, 2 * 512));
  EXPECT_EQ(guest_r8(kTyresCar + car::kRearSliding) & 1u, 1u);
  EXPECT_GT(guest_rs32(kTyresCar + car::kRearSkid), 0);
}

TEST_F(CarTyresTest, LockedWheelsDeliverFiveEighthsOfTheGrip) {
  guest_w32(kTyresCar + car::kBrake, 250);
  const auto f = axle(0x30000, 0x60000, 0, 0, 250, 2);  // brake above 245, no anti-lock
  EXPECT_NEAR(measure(f), kGrip * 5 / 8, kGrip / 100);  // the scale keeps 8 bits
  // In the direction of the demand.
  EXPECT_NEAR(static_cast<double>(f.first) / f.second, 0.5, 0.01);
  EXPECT_EQ(guest_r8(kTyresCar + car::kRearSliding) & 1u, 1u);
  // A grip below 1/256 with a demand above it: no force (the game would divide by 0).
  guest_w32(kTyresCar + car::kRearGripLimit, 0x80);
  EXPECT_EQ(axle(0x30, 0xC0, 0, 0, 250, 2), std::make_pair(0, 0));
}

// The lock rule reads the brake pedal (0..250), not the brake force: a light pedal with a force
// above 245/65536 rolls, a full pedal with a force below it locks.
TEST_F(CarTyresTest, WheelsLockOnTheBrakePedalNotOnTheForce) {
  struct Row {
    int32_t pedal, force;
    uint32_t anti_lock;
    bool locked;
  } rows[] = {
      {100, 0x8000, 0, false},  // force 0.5 > 245, pedal light: the wheels roll
      {250, 100, 0, true},      // pedal past 245, force tiny: locked
      {245, 0x8000, 0, false},  // 245 itself is not past it
      {246, 0x8000, 0, true},
      {250, 0x8000, 1, false},  // anti-lock brakes keep them rolling
      {0, 0x60000, 0, true},    // a force beyond 5/4 of the grip locks whatever the pedal
  };
  for (const Row& r : rows) {
    guest_w32(kTyresCar + car::kBrake, x86_u32(r.pedal));
    guest_w32(kTyresCar + car::kAntiLockFitted, r.anti_lock);
    const auto f = axle(0x30000, 0x60000, 0, 0, r.force, 2);
    if (r.locked) {
      // The slide limit: five eighths of the grip along the demand.
      EXPECT_NEAR(measure(f), kGrip * 5 / 8, kGrip / 100) << r.pedal << " " << r.force;
    } else {
      // Rolling: the lateral demand kept, the longitudinal force held to the brake force.
      EXPECT_EQ(f, std::make_pair(0x30000, r.force)) << r.pedal << " " << r.force;
    }
  }
}

TEST_F(CarTyresTest, DriveTractionControlWheelspinAndAntiLock) {
  // Drive beyond the grip with wheelspin and no traction control: the lateral force falls to 1/8.
  guest_w32(kWheelspinFlag, 1);
  guest_w32(kTyresCar + car::kThrottle, 200);
  guest_w32(kTyresCar + 104, 0x100000);  // moving forward
  const auto spin = axle(0x10000, 0, 0, 0x60000, 0, 2);
  EXPECT_EQ(guest_r8(kTyresCar + car::kRearSliding), 2u);
  EXPECT_LE(std::abs(spin.first), 0x10000 / 8);
  EXPECT_GT(guest_rs32(kTyresCar + car::kRearWheelspinExcess), 0);  // forward drive, rear axle
  // Traction control fitted and active: no fall, the longitudinal force gives way first.
  guest_w32(kTyresCar + car::kTractionControlFitted, 1);
  guest_w32(kTyresCar + car::kTractionControlActive, 1);
  const auto tc = axle(0x10000, 0, 0, 0x60000, 0, 2);
  EXPECT_EQ(tc.first, 0x10000);
  EXPECT_LE(measure(tc), kGrip);
  // Braking with anti-lock active: no skid.
  guest_w32(kTyresCar + car::kAntiLockFitted, 1);
  guest_w32(kTyresCar + car::kAntiLockActive, 1);
  guest_w32(kTyresCar + car::kRearSkid, 0x1234);
  axle(0x10000, 0x50000, 0, 0, 0x60000, 2);
  EXPECT_EQ(guest_r32(kTyresCar + car::kRearSkid), 0u);
  // The skid intensity is held to 150.0.
  guest_w32(kTyresCar + car::kTractionControlActive, 0);
  guest_w32(kTyresCar + car::kRearSkid, 0x900000);
  axle(0x10000, 0, 0, 0x7000000, 0, 2);
  EXPECT_EQ(guest_r32(kTyresCar + car::kRearSkid), 0x960000u);
}

TEST_F(CarTyresTest, FrictionCircleAndSlideLimitDirectly) {
  guest_w32(kOut, x86_u32(0x30000));
  guest_w32(kOut + 4, x86_u32(-0x40000));
  guest_w32(kOut + 8, 0);
  guest_w32(kTyresCar + car::kThrottle, 10);  // below 50: both clamped to the grip
  reg_call(kTyreFrictionCircle, kTyresCar, kOut, kOut + 4, 0x20000, {kOut + 8});
  EXPECT_EQ(guest_rs32(kOut), 0x20000);
  EXPECT_EQ(guest_rs32(kOut + 4), -0x20000);
  EXPECT_EQ(guest_rs32(kOut + 8), 0x40000 + (0x30000 >> 2) - 0x20000);
  // Slide limit: five eighths of the grip, the skid the rest of the measure.
  guest_w32(kOut, x86_u32(0x30000));
  guest_w32(kOut + 4, x86_u32(-0x40000));
  reg_call(kTyreSlideLimit, kOut, kOut + 4, 0x20000, kOut + 8);
  const int32_t k = 0x20000 - 0x20000 * 3 / 8;
  const int32_t m = 0x40000 + (0x30000 >> 2);
  const int32_t s = k / (m / 256);
  EXPECT_EQ(guest_rs32(kOut), 0x30000 * s / 256);
  EXPECT_EQ(guest_rs32(kOut + 4), s * -0x40000 / 256);
  EXPECT_EQ(guest_rs32(kOut + 8), m - k);
  // Within the grip nothing changes.
  guest_w32(kOut + 8, 77);
  reg_call(kTyreSlideLimit, kOut, kOut + 4, 0x7FFFFFFF, kOut + 8);
  EXPECT_EQ(guest_r32(kOut + 8), 77u);
}

}  // namespace
