#include <cstdint>
#include <cstdio>

#include "tests/game/car/car_crash_fixture.h"

namespace {

class CarCrashStepTest : public CarCrashFixture {};

// The body's up axis times the road's normal and the body's axis 2 times the road's forward
// vector, in the body's frame (z negated), decide how a resting crashed car ends its crash.
TEST_F(CarCrashStepTest, RestingHumanCarAlignedWithTheRoadIsReleasedWhereItLies) {
  const uint32_t carp = make_car(0, 1.0, 0.7, 30.0, 5);
  guest_w32(carp + car::kCrashed, 1);
  guest_w32(body(carp) + body::kCrashTimer, 60);
  guest_w32(carp + car::kGearSelector, 3);
  step(carp);
  // Axis 2 of the body against the road forward (0, 0, -1 in the body's frame): -1.0, at most
  // -0.7 with the car upright: the crash ends at once.
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), 2u);
  EXPECT_EQ(guest_r32(carp + car::kCrashed), 0u);
  EXPECT_EQ(guest_r32(kCrashViewTimer), 0u);
  EXPECT_EQ(guest_r32(carp + car::kGearSelector), 2u);
  EXPECT_NEAR(fx_to_double(guest_rs32(carp + car::kPosition + 8)), 30.0, 0.01);
}

TEST_F(CarCrashStepTest, RestingHumanCarTurnedRoundCountsDownByThreeAndIsPutBackOnTheFirstLane) {
  const uint32_t carp = make_car(0, 1.7, 0.7, 30.0, 5);
  car_write_mat3(body(carp), {{-0x10000, 0, 0, 0, 0x10000, 0, 0, 0, -0x10000}});
  guest_w32(carp + car::kCrashed, 1);
  guest_w32(body(carp) + body::kCrashTimer, 60);
  step(carp);
  EXPECT_EQ(guest_r32(body(carp) + body::kCrashTimer), 57u);
  EXPECT_EQ(guest_r32(kCrashViewTimer), 60u);
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionKindBody);
  int steps = 1;
  while (guest_r32(carp + car::kMotionKind) == kMotionKindBody && steps < 100) {
    step(carp);
    ++steps;
  }
  EXPECT_EQ(steps, 21);  // 60 / 3 steps, then the re-placement in the next
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), 2u);
  EXPECT_EQ(guest_r32(carp + car::kEngineSpeed), 700u);
  EXPECT_EQ(guest_rs32(carp + car::kGear), -1);
  EXPECT_EQ(guest_r32(kReplayCrashFlag), 1u);
  EXPECT_EQ(guest_r32(kHudImageWordsA), 30u);
  EXPECT_EQ(guest_r32(kCarTimingRecords + kCarTimingCrashCount), 1u);
  // Half a lane right of the node centre: the lane width of two lanes at width class 5 is
  // 256 * 5 / 2 in 8.8, half of it 1.25.
  EXPECT_NEAR(fx_to_double(guest_rs32(carp + car::kPosition)), 1.25, 0.02);
}

TEST_F(CarCrashStepTest, AFasterCarCloseBehindHoldsTheCrash) {
  const uint32_t carp = make_car(0, 1.7, 0.7, 30.0, 5);
  car_write_mat3(body(carp), {{-0x10000, 0, 0, 0, 0x10000, 0, 0, 0, -0x10000}});
  guest_w32(carp + car::kCrashed, 1);
  const uint32_t other = make_car(1, -2.0, 0.7, 27.0, 4);
  guest_w32(other + car::kMotionKind, 2);
  guest_w32(other + car::kRoadSpeed, 0xA0000);  // 10.0, one node behind: 0.6 s away
  guest_w32(kRacingCars, 2);
  step(carp);
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(guest_r32(body(carp) + body::kCrashTimer), 0u);  // 1, then down by one
  guest_w32(other + car::kRoadSpeed, 0x80000);  // slower than 9.0: no hold
  step(carp);
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), 2u);
}

TEST_F(CarCrashStepTest, ComputerCarsAreStoodUpOrKeptWhileInView) {
  const uint32_t carp = make_car(3, 0.0, 0.7, 30.0, 5);
  guest_w32(kPlayerCount, 1);
  // Upright, timer 0: stood on the road and handed to the computer driving.
  step(carp);
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), 5u);
  EXPECT_EQ(upright_->calls.size(), 1u);
  EXPECT_TRUE(visible_->calls.empty());
  // On its roof and in view of a human player: kept.
  make_car(3, 0.0, 0.7, 30.0, 5);
  car_write_mat3(body(carp), {{0x10000, 0, 0, 0, -0x10000, 0, 0, 0, -0x10000}});
  visible_->eax = 1;
  step(carp);
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionKindBody);
  visible_->eax = 0;
  step(carp);
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), 5u);
  // Moving fast: the timer is set to 60..63.
  make_car(3, 0.0, 3.0, 30.0, 5);
  put_vec(body(carp) + body::kVelocity, 0, 0, 15);
  guest_w32(body(carp) + body::kCrashTimer, 9);
  step(carp);
  EXPECT_EQ(guest_r32(body(carp) + body::kCrashTimer), (8u & 3u) | 0x3Cu);
}

TEST_F(CarCrashStepTest, WallsRoofAndGroundPushTheBodyBack) {
  struct Case {
    uint8_t kinds;
    double x;
    bool reaches;  // the wall: 5.0 plus a margin of 1.0 (plain edge) or 3.25
  };
  const Case cases[] = {{0x00, -5.5, true}, {0x10, -5.5, false}, {0x10, -7.8, true}, {0x00, 5.5, true},
                        {0x01, 5.5, false}, {0x01, 7.8, true}};
  for (const Case& k : cases) {
    guest_w8(kCrashNodes + 36 * 5 + 5, k.kinds);
    const uint32_t carp = make_car(3, k.x, 0.7, 30.0, 5);
    guest_w32(body(carp) + body::kCrashTimer, 60);
    put_vec(body(carp) + body::kVelocity, k.x < 0 ? -10 : 10, 0, 0);
    step(carp);
    const int32_t vx = car_read_vec3(body(carp) + body::kVelocity).v[0];
    // Pushed and turned back, or flying on outwards.
    EXPECT_EQ(k.x < 0 ? vx > double_to_fx(-9.0) : vx < double_to_fx(9.0), k.reaches) << k.x << " " << int{k.kinds};
  }
  guest_w8(kCrashNodes + 36 * 5 + 5, 0);
  // A roofed node: a body thrown upwards meets the plane 7.0 above the road, at a corner, which
  // takes speed and gives spin.
  guest_w8(kCrashNodes + 36 * 5 + 7, 4);
  const uint32_t carp = make_car(3, 0.0, 6.4, 30.0, 5);
  guest_w32(body(carp) + body::kCrashTimer, 60);
  put_vec(body(carp) + body::kVelocity, 0, 8, 0);
  step(carp);
  const int32_t under_roof = car_read_vec3(body(carp) + body::kVelocity).v[1];
  const CarVec3 spin = car_read_vec3(body(carp) + body::kAngularVelocity);
  EXPECT_TRUE(spin.v[0] != 0 || spin.v[2] != 0);
  // Without the roof it goes on upwards at the speed gravity leaves.
  guest_w8(kCrashNodes + 36 * 5 + 7, 0);
  make_car(3, 0.0, 6.4, 30.0, 5);
  guest_w32(body(carp) + body::kCrashTimer, 60);
  put_vec(body(carp) + body::kVelocity, 0, 8, 0);
  step(carp);
  const int32_t free_flight = car_read_vec3(body(carp) + body::kVelocity).v[1];
  EXPECT_EQ(free_flight, (8 << 16) - ((8 << 16) >> 6) - 0x53B6);
  EXPECT_LT(under_roof, free_flight - double_to_fx(1.0));
}

TEST_F(CarCrashStepTest, AirborneTimeAndSpinForAJump) {
  const uint32_t carp = make_car(3, 0.0, 5.0, 30.0, 5);
  put_vec(body(carp) + body::kVelocity, 0, 4.905, 0);
  EXPECT_NEAR(fx_to_double(x86_i32(reg_call(kBodyAirborneTime, carp))), 1.0, 1e-3);
  put_vec(body(carp) + body::kAngularVelocity, 0, 0, 2);
  EXPECT_NE(reg_call(kBodySpinForJump, carp), 0u);
  // One turn in the air time: 2 pi rad/s about z.
  EXPECT_NEAR(fx_to_double(car_read_vec3(body(carp) + body::kAngularVelocity).v[2]), 2 * kPi, 0.05);
  // No vertical speed: no time in the air and no spin (rather than the divide error).
  put_vec(body(carp) + body::kVelocity, 0, 0, 0);
  put_vec(body(carp) + body::kAngularVelocity, 0, 0, 2);
  EXPECT_EQ(reg_call(kBodySpinForJump, carp), 0u);
  EXPECT_EQ(car_read_vec3(body(carp) + body::kAngularVelocity).v[2], 2 << 16);
}

// 10,000 steps of eight crashed cars thrown about a synthetic road, twice from the same start:
// the same state, byte for byte.
uint64_t state_hash() {
  uint64_t h = 1469598103934665603ull;
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t a = crash_car(i); a < crash_car(i) + car::kBytes; ++a) h = (h ^ guest_r8(a)) * 1099511628211ull;
  return h;
}

class CarCrashDeterminismTest : public CarCrashFixture {
 protected:
  uint64_t run() {
    std::mt19937 r(99);
    auto u = [&r](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(r); };
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t carp = make_car(i, u(-3, 3), u(1, 4), 30.0, 5);
      guest_w32(carp + car::kCarIndex, i + 1);  // computer cars
      guest_w32(body(carp) + body::kCrashTimer, 300);
      put_vec(body(carp) + body::kVelocity, u(-8, 8), u(0, 6), u(-8, 8));
      put_vec(body(carp) + body::kAngularVelocity, u(-3, 3), u(-3, 3), u(-3, 3));
    }
    visible_->eax = 1;  // keep them all in the crash model
    for (int s = 0; s < 10000; ++s)
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t carp = crash_car(i);
        if (guest_r32(carp + car::kMotionKind) == kMotionKindBody) step(carp);
      }
    return state_hash();
  }
};

TEST_F(CarCrashDeterminismTest, TenThousandStepsTwiceGiveTheSameState) {
  const uint64_t first = run();
  const uint64_t second = run();
  EXPECT_EQ(first, second);
  // Printed so that the native and the Windows builds can be compared.
  std::printf("crash model state after 10000 steps: %016llx\n", static_cast<unsigned long long>(first));
  // The bodies came to rest on the road.
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t carp = crash_car(i);
    const CarVec3 p = car_read_vec3(body(carp) + body::kPosition);
    // Within the walls (6.0 from the centre line) by the body's radius; lying on the road.
    EXPECT_LT(std::abs(fx_to_double(p.v[0])), 6.0 + 2.6) << i;
    EXPECT_GT(fx_to_double(p.v[1]), 0.0) << i;
    EXPECT_LT(fx_to_double(p.v[1]), 2.6) << i;
    EXPECT_LT(std::abs(car_read_vec3(body(carp) + body::kVelocity).v[1]), 0x8000) << i;
  }
}

}  // namespace
