/*
 * Tests the routine that fills a car's rigid body and driving fields from a body data block, with
 * both records placed in guest memory. The fixture rebuilds them before each test: the car gets a
 * marker pattern, the data known 16.16 values. A test may then change a data field, makes the call
 * through reg_call and reads the car record back, comparing it with copied values, reciprocals and
 * constants.
 */
#include <cstdint>

#include "game/car/car_body.h"
#include "game/car/car_record.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kCar = 0x3100000;   // a stand-in car record
constexpr uint32_t kData = 0x3200000;  // its CarBodyData

class CarBodySetupTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    // The marker makes the later checks for zero meaningful: they pass only if the routine stored
    // that zero itself.
    for (uint32_t a = kCar; a < kCar + car::kBytes; a += 4) guest_w32(a, 0xEEEEEEEE);
    // Must follow the fill, which would overwrite it; the body lies inside the car record.
    guest_w32(kCar + car::kBodyPointer, kCar + car::kBody);
    for (uint32_t a = kData; a < kData + 460; a += 4) guest_w32(a, 0);
    put_vec(kData + body_data::kHalfExtents, 1.0, 0.75, 2.0);
    guest_w32(kData + body_data::kInertia, 0x8000000);  // 2048.0
    guest_w32(kData + body_data::kMass, 0x4B00000);     // 1200.0
    guest_w32(kData + body_data::kCurvatureReference, 0x30000);
    guest_w32(kData + body_data::kBaseSpeedFactor, 0x12345);
    // Each slot gets its own value, so a shifted or repeated copy shows.
    for (uint32_t i = 0; i < 100; ++i) guest_w32(kData + body_data::kSpeedGains + 4 * i, 0x1000 + i);
    // 5.0, 10.0, zero, -3.0, then 7 and 1 units of 1/65536, whose reciprocals reach the limits of
    // 32 bits.
    const int32_t gears[6] = {0x50000, 0xA0000, 0, -0x30000, 0x7, 0x1};
    for (uint32_t k = 0; k < 6; ++k) guest_w32(kData + body_data::kGearSpeeds + 4 * k, x86_u32(gears[k]));
    guest_w32(kData + body_data::kDriveFactor, 0x28000);
    guest_w32(kData + body_data::kSoundVariant, 3);
  }
};

TEST_F(CarBodySetupTest, BodyAndDrivingDataFromTheBodyData) {
  reg_call(kCarInitBody, kData, kCar, kCar, 0x77);
  EXPECT_EQ(cpu.ebx, kCar);
  EXPECT_EQ(cpu.ecx, 0x77u);
  const uint32_t b = kCar + car::kBody;
  EXPECT_EQ(guest_r32(b + body::kMass), 0x4B00000u);
  EXPECT_EQ(guest_rs32(b + body::kInverseMass), ref_reciprocal(0x4B00000));
  EXPECT_EQ(guest_r32(b + body::kInertia), 0x8000000u);
  EXPECT_EQ(guest_rs32(b + body::kInverseInertia), ref_reciprocal(0x8000000));
  // Radius sqrt(1 + 0.5625 + 4) = 2.3585.
  EXPECT_NEAR(guest_rs32(b + body::kRadius), 0x25BC6, 3);
  const int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
  for (uint32_t i = 0; i < 9; ++i) {
    EXPECT_EQ(guest_rs32(b + body::kOrientation + 4 * i), identity[i]);
    EXPECT_EQ(guest_rs32(kCar + car::kOrientation + 4 * i), identity[i]);
  }
  for (uint32_t offset = body::kPosition; offset < body::kMass; offset += 4) EXPECT_EQ(guest_r32(b + offset), 0u) << offset;
  for (uint32_t offset : {body::kCrashTimer, body::kDriverCountdown, body::kDriverWord, body::kGearCountdown,
                          body::kGripFactor})
    EXPECT_EQ(guest_r32(b + offset), 0u) << offset;
  EXPECT_EQ(guest_r32(kCar + car::kCurvatureReference), 0x30000u);
  EXPECT_EQ(guest_rs32(kCar + car::kCurvatureReciprocal), 0x5555);  // 1 / 3.0
  EXPECT_EQ(guest_r32(kCar + car::kBaseSpeedFactor), 0x12345u);
  // A 16.16 reciprocal is 2^32 / value, so 0x50000 gives 0x3333; a zero speed gives zero. For 7
  // the division is done in two steps to stay within 32 bits: 9362 << 16 plus (2 << 16) / 7 =
  // 18724, together 0x24924924.
  const int32_t reciprocals[6] = {0x3333, 0x1999, 0, -0x5555, x86_i32(0x10000u / 7 << 16) + (0x10000 % 7 << 16) / 7,
                                  0};  // 1 / 1 unit: 2^32 wraps to 0
  for (uint32_t k = 0; k < 6; ++k) {
    EXPECT_EQ(guest_r32(kCar + car::kGearSpeeds + 4 * k), guest_r32(kData + body_data::kGearSpeeds + 4 * k));
    EXPECT_EQ(guest_rs32(kCar + car::kGearSpeedReciprocals + 4 * k), reciprocals[k]) << "gear " << k;
  }
  for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(guest_r32(kCar + car::kSpeedGains + 4 * i), 0x1000 + i);
  EXPECT_EQ(guest_r32(kCar + car::kDriveFactor), 0x28000u);
  EXPECT_EQ(guest_r32(kCar + car::kSoundVariant), 3u);
  // 0.75, the second half extent; the next line expects the first, 1.0.
  EXPECT_EQ(guest_r32(kCar + car::kBodyCentreHeight), 0xC000u);
  EXPECT_EQ(guest_r32(kCar + car::kHalfAcross), 0x10000u);
  EXPECT_EQ(guest_r32(kCar + car::kLateralOffset), 0u);
}

TEST_F(CarBodySetupTest, ACurvatureReferenceOfZeroGivesAZeroReciprocal) {
  guest_w32(kData + body_data::kCurvatureReference, 0);
  reg_call(kCarInitBody, kData, kCar, kCar);
  EXPECT_EQ(guest_r32(kCar + car::kCurvatureReciprocal), 0u);
}

}  // namespace
