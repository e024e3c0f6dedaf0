#include <array>
#include <cmath>
#include <cstdint>

#include "game/car/car_body.h"
#include "game/car/car_record.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/controls_contracts.h"

namespace {

constexpr uint32_t kCarA = 0x3100000, kCarB = 0x3200000;
constexpr uint32_t kCollideBodyA = kCarA + car::kBody, kCollideBodyB = kCarB + car::kBody;
constexpr uint32_t kCollideNormal = 0x3300000, kCollidePoint = 0x3300010;

using D3 = std::array<double, 3>;
D3 d3(const CarVec3& v) { return {fx_to_double(v.v[0]), fx_to_double(v.v[1]), fx_to_double(v.v[2])}; }
double collide_dot(const D3& a, const D3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
D3 cross(const D3& a, const D3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
D3 minus(const D3& a, const D3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

class CarCollideTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t car_address : {kCarA, kCarB}) {
      for (uint32_t a = car_address; a < car_address + car::kBytes; a += 4) guest_w32(a, 0);
      guest_w32(car_address + car::kBodyPointer, car_address + car::kBody);
    }
    guest_w32(kCarA + car::kCarNumber, 0);
    guest_w32(kCarB + car::kCarNumber, 5);
    guest_w32(kWatchedCarIndex, 3);
    guest_w16(kFfFlag, 0);
    guest_w32(kPairImpulseFactor, 0x10000);
    guest_w32(kPairImpactStrength, 0x4444);
    guest_w32(kBodyTestOnly, 0);
    guest_w32(kPushAlongMotion, 0);
    guest_w32(kPushByVelocityOnly, 0);
    guest_w32(kBackoffMinSpeed, 0x7FFFFFFF);  // the back-off off unless a test asks
    guest_w32(kBoxFaceOrder, 0);
    guest_w32(kCornerNormalByMotion, 0);
    guest_w32(kCornerNormalSpeedSwitch, 0);
    jolt_ = &contract_fake(kFfJoltImpactContract, ff_jolt_impact_answer);
  }

  // A body with an inverse mass and inertia that 16.16 holds exactly (1024 and 2048).
  void put_body(uint32_t b, double x, double y, double z) {
    const CarMat3 identity = {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}};
    car_write_mat3(b + body::kOrientation, identity);
    put_vec(b + body::kPosition, x, y, z);
    guest_w32(b + body::kMass, 1024 << 16);
    guest_w32(b + body::kInverseMass, 64);
    guest_w32(b + body::kInertia, 2048 << 16);
    guest_w32(b + body::kInverseInertia, 32);
    put_vec(b + body::kHalfExtents, 1.0, 0.6, 2.2);
  }
  FakeRoutine* jolt_ = nullptr;
};

TEST_F(CarCollideTest, ImpulseConservesMomentumAndMatchesTheElasticFormula) {
  int applied = 0;
  for (int i = 0; i < 2000; ++i) {
    put_body(kCollideBodyA, uniform(-2, 2), uniform(0, 1), uniform(-2, 2));
    put_body(kCollideBodyB, uniform(-2, 2), uniform(0, 1), uniform(-2, 2));
    if (i % 2) guest_w32(kCollideBodyB + body::kInverseMass, 128);  // B half as heavy: 512
    const double mass_b = i % 2 ? 512 : 1024;
    for (uint32_t b : {kCollideBodyA, kCollideBodyB}) {
      put_vec(b + body::kVelocity, uniform(-12, 12), uniform(-3, 3), uniform(-12, 12));
      put_vec(b + body::kAngularVelocity, uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
    }
    const double nx = uniform(-1, 1), ny = uniform(-0.3, 0.3), nz = uniform(-1, 1);
    const double nl = std::sqrt(nx * nx + ny * ny + nz * nz);
    put_vec(kCollideNormal, nx / nl, ny / nl, nz / nl);
    put_vec(kCollidePoint, uniform(-2, 2), uniform(0, 1), uniform(-2, 2));
    const D3 va = d3(car_read_vec3(kCollideBodyA + body::kVelocity)), vb = d3(car_read_vec3(kCollideBodyB + body::kVelocity));
    const D3 wa = d3(car_read_vec3(kCollideBodyA + body::kAngularVelocity)), wb = d3(car_read_vec3(kCollideBodyB + body::kAngularVelocity));
    const D3 n = d3(car_read_vec3(kCollideNormal)), q = d3(car_read_vec3(kCollidePoint));
    const D3 ra = minus(q, d3(car_read_vec3(kCollideBodyA + body::kPosition)));
    const D3 rb = minus(q, d3(car_read_vec3(kCollideBodyB + body::kPosition)));
    const D3 ca = cross(ra, n), cb = cross(rb, n);
    const double closing = collide_dot(vb, n) - collide_dot(va, n) - collide_dot(wa, ca) + collide_dot(wb, cb);
    const double inv_ia = 32 / 65536.0, inv_ib = 32 / 65536.0;
    const double j = 2 * closing / (1 / 1024.0 + 1 / mass_b + collide_dot(ca, ca) * inv_ia + collide_dot(cb, cb) * inv_ib);
    guest_w32(kPairImpactStrength, 0x4444);
    const uint32_t got = reg_call(kBodyPairImpulse, kCarA, kCarB, kCollidePoint, kCollideNormal);
    if (std::fabs(closing) < 0.05) continue;  // the sign of a near-zero closing speed may fall either way
    ASSERT_EQ(got, closing > 0 ? 1u : 0u) << i;
    if (got == 0) {
      EXPECT_EQ(guest_r32(kPairImpactStrength), 0x4444u);
      EXPECT_EQ(car_read_vec3(kCollideBodyA + body::kVelocity).v[0], double_to_fx(va[0]));
      continue;
    }
    if (j >= 32767.0) {
      // Beyond 16.16 (the game's divide error) the quotient takes the limit.
      EXPECT_EQ(guest_r32(kPairImpactStrength), 0x7FFFFFFFu) << i;
      continue;
    }
    ++applied;
    // The exact inverse masses and the rounded products leave |m dv| within m / 2 units.
    const D3 va2 = d3(car_read_vec3(kCollideBodyA + body::kVelocity)), vb2 = d3(car_read_vec3(kCollideBodyB + body::kVelocity));
    for (int k = 0; k < 3; ++k) {
      const double momentum = 1024 * (va2[k] - va[k]) + mass_b * (vb2[k] - vb[k]);
      ASSERT_LE(std::fabs(momentum), (1024 + mass_b) * 0.5 / 65536 + 1e-9) << i << " axis " << k;
    }
    // Coarse rounding of the 16.16 inverse inertia (32 units) halved: within a few percent.
    const double strength = fx_to_double(guest_rs32(kPairImpactStrength));
    ASSERT_NEAR(strength, j, 0.04 * j + 2) << i;
  }
  EXPECT_GT(applied, 500);
}

TEST_F(CarCollideTest, ImpulseEdgeCasesAndTheForceFeedbackJolt) {
  put_body(kCollideBodyA, 0, 0, 0);
  put_body(kCollideBodyB, 3, 0, 0);
  put_vec(kCollideNormal, -1, 0, 0);  // from B towards A
  put_vec(kCollidePoint, 1.5, 0, 0);  // on the centre line: no turning
  put_vec(kCollideBodyA + body::kVelocity, 0, 0, 0);
  put_vec(kCollideBodyB + body::kVelocity, -4, 0, 0);  // B closes on A at 4 m/s
  guest_w16(kFfFlag, 1);
  guest_w32(kWatchedCarIndex, 5);  // car B's number
  EXPECT_EQ(reg_call(kBodyPairImpulse, kCarA, kCarB, kCollidePoint, kCollideNormal), 1u);
  // Equal masses, elastic: the velocities swap.
  EXPECT_NEAR(fx_to_double(car_read_vec3(kCollideBodyA + body::kVelocity).v[0]), -4.0, 1e-3);
  EXPECT_NEAR(fx_to_double(car_read_vec3(kCollideBodyB + body::kVelocity).v[0]), 0.0, 1e-3);
  for (uint32_t b : {kCollideBodyA, kCollideBodyB})
    for (int k = 0; k < 3; ++k) EXPECT_EQ(car_read_vec3(b + body::kAngularVelocity).v[k], 0);
  ASSERT_EQ(jolt_->calls.size(), 1u);
  EXPECT_EQ(jolt_->calls[0].regs.eax, kCarA);
  EXPECT_EQ(jolt_->calls[0].regs.edx, kCarB);
  const int32_t j = guest_rs32(kPairImpactStrength);
  EXPECT_EQ(jolt_->calls[0].stack[0], x86_u32(ref_rmul(-0x10000, j)));  // J.x
  EXPECT_EQ(jolt_->calls[0].stack[3], x86_u32(j));
  // Neither car the one the camera follows: no jolt. A contact that neither closes nor opens: impulse
  // 0, strength 0, result 1.
  guest_w32(kWatchedCarIndex, 2);
  put_vec(kCollideBodyA + body::kVelocity, 1, 0, 0);
  put_vec(kCollideBodyB + body::kVelocity, 1, 0, 0);
  EXPECT_EQ(reg_call(kBodyPairImpulse, kCarA, kCarB, kCollidePoint, kCollideNormal), 1u);
  EXPECT_EQ(guest_r32(kPairImpactStrength), 0u);
  EXPECT_EQ(jolt_->calls.size(), 1u);
  // Bodies without inverse mass or inertia: the denominator is 0 and nothing happens.
  for (uint32_t b : {kCollideBodyA, kCollideBodyB}) {
    guest_w32(b + body::kInverseMass, 0);
    guest_w32(b + body::kInverseInertia, 0);
  }
  put_vec(kCollideBodyB + body::kVelocity, -4, 0, 0);
  EXPECT_EQ(reg_call(kBodyPairImpulse, kCarA, kCarB, kCollidePoint, kCollideNormal), 0u);
  EXPECT_EQ(car_read_vec3(kCollideBodyB + body::kVelocity).v[0], -4 << 16);
}

TEST_F(CarCollideTest, SeparationByMassAndItsLimits) {
  // Apart: 0, nothing written or moved.
  put_body(kCollideBodyA, 0, 0, 0);
  put_body(kCollideBodyB, 5, 0, 0);
  car_write_vec3(kCollideNormal, {{7, 7, 7}});
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 0u);
  EXPECT_EQ(car_read_vec3(kCollideNormal).v[0], 7);
  EXPECT_EQ(car_read_vec3(kCollideBodyB + body::kPosition).v[0], 5 << 16);

  // Overlapping by 0.1 along x, equal masses: each moves 1/64 per pass, apart along x.
  put_body(kCollideBodyB, 1.9, 0, 0);
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 1u);
  const int32_t ax = car_read_vec3(kCollideBodyA + body::kPosition).v[0];
  const int32_t bx = car_read_vec3(kCollideBodyB + body::kPosition).v[0];
  EXPECT_LT(ax, 0);
  EXPECT_EQ(ax % 0x400, 0);
  EXPECT_EQ(bx - double_to_fx(1.9), -ax);
  EXPECT_GE(bx - ax, 2 << 16);  // apart now
  EXPECT_LT(bx - ax, (2 << 16) + 0x800);
  // The normal of the last overlapping test points from B towards A.
  EXPECT_LT(car_read_vec3(kCollideNormal).v[0], 0);

  // Only testing: the result, and no move.
  guest_w32(kBodyTestOnly, 1);
  put_body(kCollideBodyA, 0, 0, 0);
  put_body(kCollideBodyB, 1.9, 0, 0);
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 1u);
  EXPECT_EQ(car_read_vec3(kCollideBodyB + body::kPosition).v[0], double_to_fx(1.9));
  EXPECT_EQ(car_read_vec3(kCollideBodyA + body::kPosition).v[0], 0);

  // Velocity-only pushes with a slow contact are zero: 32 passes, still overlapping, result 1.
  guest_w32(kBodyTestOnly, 0);
  guest_w32(kPushByVelocityOnly, 1);
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 1u);
  EXPECT_EQ(car_read_vec3(kCollideBodyB + body::kPosition).v[0], double_to_fx(1.9));

  // Masses that add up to 0 give no push either (the game would stop on the division).
  guest_w32(kPushByVelocityOnly, 0);
  guest_w32(kCollideBodyA + body::kMass, 0);
  guest_w32(kCollideBodyB + body::kMass, 0);
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 1u);
  EXPECT_EQ(car_read_vec3(kCollideBodyB + body::kPosition).v[0], double_to_fx(1.9));
}

TEST_F(CarCollideTest, PushAlongMotionRepeatsAndTheVelocityBackOff) {
  // Along motion: B moving in +z at any speed is pushed 1/16 m along +z, (k >> 1) + 1 times.
  guest_w32(kPushAlongMotion, 1);
  put_body(kCollideBodyA, 0, 0, 0);
  put_body(kCollideBodyB, 0, 0, 4.3);  // 0.1 deep along z
  put_vec(kCollideBodyA + body::kVelocity, 0, 0, 0);
  put_vec(kCollideBodyB + body::kVelocity, 0, 0, 9);
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 1u);
  const int32_t moved = car_read_vec3(kCollideBodyB + body::kPosition).v[2] - double_to_fx(4.3);
  // Passes 0 and 1 move once each: two sixteenths pass 0.1.
  EXPECT_EQ(moved, 2 * (0x10000 >> 4));
  EXPECT_EQ(car_read_vec3(kCollideBodyA + body::kPosition).v[2], 0);  // a still body has no direction

  // The back-off: a fast head-on approach moves both bodies back along their own velocities,
  // 1/32 m of gap a pass.
  guest_w32(kPushAlongMotion, 0);
  guest_w32(kBackoffMinSpeed, 0x50000);
  guest_w32(kBackoffNearDistance, 0);
  guest_w32(kBackoffAimWhenNear, 0);
  guest_w32(kBackoffHeadOnCos, 0xC000);
  guest_w32(kBackoffHeadOnOff, 0);
  guest_w32(kBackoffGlancingOn, 0);
  put_body(kCollideBodyB, 0, 0, 4.3);
  put_vec(kCollideBodyA + body::kVelocity, 0, 0, 10);
  put_vec(kCollideBodyB + body::kVelocity, 0, 0, -10);
  EXPECT_EQ(reg_call(kCollideBodies, kCollideBodyA, kCollideBodyB, kCollidePoint, kCollideNormal), 1u);
  const double a_z = fx_to_double(car_read_vec3(kCollideBodyA + body::kPosition).v[2]);
  const double b_z = fx_to_double(car_read_vec3(kCollideBodyB + body::kPosition).v[2]);
  EXPECT_LT(a_z, 0);
  EXPECT_GT(b_z, 4.3);
  EXPECT_NEAR(a_z, 4.3 - b_z, 1e-3);
  EXPECT_GE(b_z - a_z, 4.4);
  EXPECT_LT(b_z - a_z, 4.4 + 1 / 32.0 + 1e-3);
}

}  // namespace
