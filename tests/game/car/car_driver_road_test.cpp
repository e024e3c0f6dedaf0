// The road frame of a node and the lateral bias draws, the upright rebuild, the speed along the
// road, and the crash pushes and bump response.
#include <cmath>
#include <cstdint>

#include "tests/game/car/car_driver_fixture.h"

namespace {

// Runs the car motion routines through reg_call on guest memory and compares what they leave there
// with the same arithmetic redone in C++. The rf_ helpers mirror the coarse 16.16 product, the
// cross product and the random step, so many results are checked to the last bit, with a tolerance
// where a square root comes in. The road fixture lays out a bent stretch and two distinct bias
// tables. The push fixture builds on it and puts recording fakes in place of the crash start and
// the pursuit end, so a test sees both the numbers and the calls.
int32_t rf_coarse(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a >> 8) * static_cast<uint32_t>(b >> 8)); }
// Both factors of a product lose their low 8 bits before the multiplication: 0x10000 times 0x8000
// is 0x100 * 0x80 = 0x8000. The exact comparisons below depend on that loss, so a wider product
// here would break them.
CarVec3 rf_cross(const CarVec3& a, const CarVec3& b) {
  return {{rf_coarse(a.v[1], b.v[2]) - rf_coarse(b.v[1], a.v[2]), rf_coarse(a.v[2], b.v[0]) - rf_coarse(b.v[2], a.v[0]),
           rf_coarse(a.v[0], b.v[1]) - rf_coarse(a.v[1], b.v[0])}};
}
// The generator's step as the game takes it.
uint32_t rf_draw(uint32_t& seed, uint32_t multiplier) {
  // The full 32-bit product goes back to the caller, while its low 16 bits alone become the next
  // seed. Callers take their random bits from bit 8 upwards.
  const uint32_t p = multiplier * seed;
  seed = p & 0xFFFF;
  return p;
}

class DriverMotionRoadTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    for (uint32_t i = 0; i < 4; ++i) make_car(i);
    guest_w32(kCarsInRace, 4);
    // A bent, climbing stretch at nodes 40 and 41.
    car_write_vec3(drv_node(40) + 8, {{0x30000, 0x8000, 40 * kDrvNodeSpacing}});
    // The step from node 40 is 0x30000, 0xC000, 0x50000, or 3.0, 0.75 and 5.0. The frame test uses
    // these same numbers as its expected direction.
    car_write_vec3(drv_node(41) + 8, {{0x60000, 0x14000, 40 * kDrvNodeSpacing + 0x50000}});
    guest_w16(drv_node(40) + 28, 0x6A00);
    guest_w16(drv_node(40) + 30, 0x0400);
    guest_w16(drv_node(40) + 32, static_cast<uint16_t>(-0x4000));
    // Opponent profile and the other cars' biases.
    profile_ = kAiProfileTable + 141 * 3;
    // The profile's biases are multiples of 0x1000 and the shared ones multiples of 0x100000, so a
    // stored bias shows which table it came from.
    for (uint32_t k = 0; k < 4; ++k) guest_w32(profile_ + ai_profile::kLateralBiases + 4 * k, 0x1000 * (k + 1));
    for (uint32_t k = 0; k < 4; ++k) guest_w32(kAiParams + ai_params::kLateralBiases + 4 * k, 0x100000 * (k + 1));
    guest_w32(kAiCarProfiles + 4 * 2, profile_);
    // Car 2 is marked as an opponent and tied to profile 3, which makes it the car that reads its
    // chance and biases from a profile.
    guest_w8(drv_car(2) + car::kFlags372, drv::kOpponentBit);
  }
  uint32_t profile_ = 0;
};

TEST_F(DriverMotionRoadTest, TheRoadFrameComesFromTheNodeAndItsSuccessor) {
  const uint32_t carp = drv_car(3);
  // A divisor of 0 makes every chance product 0, so no new bias is drawn while the frame is under
  // test.
  guest_w32(kAiBiasChanceOthers, 0);
  w32(carp, car::kNode, 40);
  reg_call(kPlaceCarOnRoad, carp);
  EXPECT_EQ(car_read_vec3(carp + car::kRoadPoint).v[2], 40 * kDrvNodeSpacing);
  EXPECT_EQ(car_read_vec3(carp + car::kRoadPoint).v[0], 0x30000);
  const CarVec3 f = car_read_vec3(carp + car::kRoadForward);
  const double dx = 3.0, dy = 0.75, dz = 5.0, len = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The forward row is the step to the next node divided by its length, about 5.88. The
  // normalising is not bit-exact against doubles, hence the tolerance of 1/64.
  EXPECT_NEAR(fx_to_double(f.v[0]), dx / len, 1.0 / 64);
  EXPECT_NEAR(fx_to_double(f.v[1]), dy / len, 1.0 / 64);
  EXPECT_NEAR(fx_to_double(f.v[2]), dz / len, 1.0 / 64);
  const CarVec3 l = car_read_vec3(carp + car::kRoadLateral);
  // The node's lateral words are doubled to reach 16.16: 0x6A00 becomes 0xD400 and -0x4000 becomes
  // -0x8000.
  EXPECT_EQ(l.v[0], 0xD400);
  EXPECT_EQ(l.v[1], 0x0800);
  EXPECT_EQ(l.v[2], -0x8000);
  // Up is forward cross lateral, worked from the rounded forward row read back from memory, which
  // is why it can be compared exactly.
  const CarVec3 u = car_read_vec3(carp + car::kRoadUp), want = rf_cross(f, l);
  for (int j = 0; j < 3; ++j) EXPECT_EQ(u.v[j], want.v[j]) << j;
  // The worked case: a lateral vector of 0.5 in 1.15 is a lateral row of 0.5.
  guest_w16(drv_node(41) + 28, 0x4000);
  guest_w16(drv_node(41) + 30, 0);
  guest_w16(drv_node(41) + 32, 0);
  w32(carp, car::kNode, 41 + 128);  // masked to node 41
  reg_call(kPlaceCarOnRoad, carp);
  EXPECT_EQ(car_read_vec3(carp + car::kRoadLateral).v[0], 0x8000);
  EXPECT_EQ(car_read_vec3(carp + car::kRoadPoint).v[0], 0x60000);
}

TEST_F(DriverMotionRoadTest, ANewLateralBiasIsDrawnAboutOneTimeInTheChanceDivisor) {
  struct Case {
    uint32_t car;
    int32_t divisor;
  };
  for (const Case& k : {Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{3, 5}, Case{2, 2}, Case{2, 3}, Case{0, 2}}) {
    SCOPED_TRACE("car " + std::to_string(k.car) + " divisor " + std::to_string(k.divisor));
    const uint32_t carp = drv_car(k.car);
    // Both places that hold a divisor get the same value, so the expected odds do not depend on
    // which one the car uses.
    guest_w32(kAiBiasChanceOthers, x86_u32(k.divisor));
    guest_w32(profile_ + ai_profile::kBiasChance, x86_u32(k.divisor));
    uint32_t seed = 0x2345, draws = 0;
    const uint32_t mult = guest_r32(kRandomMultiplier);
    guest_w32(kRandomState, seed);
    for (int i = 0; i < 1000; ++i) {
      // 0x77 is in neither bias table, so finding it afterwards means that no bias was drawn.
      w32(carp, car::kLateralBias, 0x77);
      w32(carp, car::kNode, 10 + i % 50);
      reg_call(kPlaceCarOnRoad, carp);
      int32_t want = 0x77;
      if (k.car != 0) {
        const uint32_t p = rf_draw(seed, mult);
        const int64_t chance = int64_t{k.divisor} * ((p >> 8) & 0xFFFF);
        // A new bias is due when the divisor times a 16-bit random value lands in 0x10000 to
        // 0x1FFFF. With divisor 5, 0x4000 gives 0x14000 and draws, while 0x8000 gives 0x28000 and
        // does not. Divisor 1 reaches at most 0xFFFF, so it can't draw.
        if (chance >= 0x10000 && chance <= 0x1FFFF) {
          ++draws;
          // A second step of the generator picks the entry. Bits 8 and 9 of the product become a
          // byte offset of 0, 4, 8 or 12.
          const uint32_t pick = (rf_draw(seed, mult) >> 6) & 0xC;
          want = guest_rs32((k.car == 2 ? profile_ + ai_profile::kLateralBiases : kAiParams + ai_params::kLateralBiases) + pick);
        }
        // The seed must match after each call, which also proves that the second step is taken
        // only when a bias is due.
        EXPECT_EQ(guest_r32(kRandomState), seed);
        EXPECT_EQ(guest_r32(kRandomProduct) & 0xFFFF, seed);
      }
      ASSERT_EQ(r32(carp, car::kLateralBias), want) << i;
    }
    if (k.divisor <= 1 || k.car == 0) {
      EXPECT_EQ(draws, 0u);
    }
    if (k.divisor == 2 && k.car != 0) {
      EXPECT_NEAR(draws, 500, 80);
    }
    if (k.divisor == 5) {
      EXPECT_NEAR(draws, 200, 60);
    }
    if (k.car == 0) {
      EXPECT_EQ(guest_r32(kRandomState), 0x2345u);  // the human car draws nothing
    }
  }
}

TEST_F(DriverMotionRoadTest, UprightRebuildAndRoadSpeed) {
  const uint32_t m = 0x3B20000, up = 0x3B20100;
  car_write_mat3(m, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0x2000, 0xFE00}});
  car_write_vec3(up, {{0x1000, 0xFF00, -0x800}});
  reg_call(kCarOrientUpright, m, up);
  const CarMat3 r = car_read_mat3(m);
  EXPECT_EQ(r.m[3], 0x1000);
  EXPECT_EQ(r.m[4], 0xFF00);
  EXPECT_EQ(r.m[5], -0x800);
  // Row 0 is the new up vector cross the old row 2, then normalised. Old row 0 plays no part in
  // the result.
  const CarVec3 r0 = rf_cross({{0x1000, 0xFF00, -0x800}}, {{0, 0x2000, 0xFE00}});
  const double n0 = std::sqrt(double(r0.v[0]) * r0.v[0] + double(r0.v[1]) * r0.v[1] + double(r0.v[2]) * r0.v[2]);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.m[j] / 65536.0, r0.v[j] / n0, 1.0 / 64) << j;
  // Row 2 is rebuilt from the stored, already rounded row 0, so the expected value must start from
  // r.m and not from r0 to be exact.
  const CarVec3 r2 = rf_cross({{r.m[0], r.m[1], r.m[2]}}, {{0x1000, 0xFF00, -0x800}});
  for (int j = 0; j < 3; ++j) EXPECT_EQ(r.m[6 + j], r2.v[j]) << j;

  struct Case {
    int32_t vx, vy, vz, fx, fy, fz;
  };
  const uint32_t carp = drv_car(1);
  for (const Case& k : {Case{0x10000, 0, 0, 0x10000, 0, 0}, Case{-0x50000, 0x2000, 0x123456, 0x8000, 0x1000, 0xDDB3},
                        Case{0x7FFFFFFF, -0x7FFFFFFF, 0, 0x10000, 0x10000, 0}, Case{0, 0, -0x200000, 0, 0, 0x10000}}) {
    car_write_vec3(carp + car::kVelocity, {{k.vx, k.vy, k.vz}});
    car_write_vec3(carp + car::kRoadForward, {{k.fx, k.fy, k.fz}});
    // The speed is a dot product with the x velocity negated: 1.0 along x on a road heading 1.0
    // along x gives -0x10000. Sums are unsigned so that they wrap. In the third case both products
    // are 0x80000000 and the total is 0.
    const int32_t want = static_cast<int32_t>(static_cast<uint32_t>(rf_coarse(k.vz, k.fz)) + static_cast<uint32_t>(rf_coarse(k.vy, k.fy)) +
                                              static_cast<uint32_t>(rf_coarse(k.fx, static_cast<int32_t>(0u - static_cast<uint32_t>(k.vx)))));
    EXPECT_EQ(x86_i32(reg_call(kCarRoadSpeed, carp)), want) << k.vx;
  }
}

class DriverMotionPushTest : public DriverMotionRoadTest {
 protected:
  void SetUp() override {
    DriverMotionRoadTest::SetUp();
    crash_ = &fake_routine(kCarStartHardCrash);
    // The fake leaves motion kind 4 on the car passed in eax, so a test can tell that the crash
    // was started for the right car.
    crash_->body = [](GuestCpuState& c) { guest_w32(c.eax + car::kMotionKind, 4); };
    pursuit_ = &fake_routine(kAiEndPursuit);
  }
  FakeRoutine* crash_ = nullptr;
  FakeRoutine* pursuit_ = nullptr;
};

TEST_F(DriverMotionPushTest, ACrashPushAddsAlongTheBodyAxes) {
  const CarMat3 r = {{0xF000, 0x1000, -0x3000, -0x800, 0xFF00, 0x400, 0x3000, -0x600, 0xF100}};
  struct Case {
    uint32_t car;
    int32_t lateral, forward, up;
  };
  for (const Case& k : {Case{1, 0xA0000, 0xA0000, 0xA0000}, Case{2, -0x30000, 0x123456, -0x7777}, Case{3, 0, 0, 0}}) {
    const uint32_t carp = drv_car(k.car), b = body_of(carp);
    car_write_mat3(b + body::kOrientation, r);
    car_write_vec3(b + body::kAngularVelocity, {{0x100, -0x200, 0x300}});
    pursuit_->calls.clear();
    cpu.ecx = x86_u32(k.lateral);
    reg_call(kCarCrashPush, carp, x86_u32(k.up), x86_u32(k.forward), x86_u32(k.lateral));
    const CarVec3 w = car_read_vec3(b + body::kAngularVelocity);
    const int32_t start[3] = {0x100, -0x200, 0x300};
    // Lateral adds along matrix row 0 and forward along row 2, while up is subtracted along row 1.
    // The push is added to the spin the car already had.
    for (int j = 0; j < 3; ++j)
      EXPECT_EQ(w.v[j], start[j] + ref_rmul(k.lateral, r.m[j]) + ref_rmul(k.forward, r.m[6 + j]) - ref_rmul(k.up, r.m[3 + j]))
          << "car " << k.car << " axis " << j;
    EXPECT_EQ(guest_r32(carp + car::kMotionKind), 4u);
    // Only car 2 carries the opponent bit here, so it is the one whose push also ends a pursuit. A
    // push of zero, as for car 3, still starts the crash.
    ASSERT_EQ(pursuit_->calls.size(), k.car == 2 ? 1u : 0u);
    if (k.car == 2) {
      EXPECT_EQ(pursuit_->calls[0].regs.eax, 0u);
    }
  }
}

TEST_F(DriverMotionPushTest, PushingEveryCarWaitsForItsSwitchAndTheClock) {
  FakeRoutine& push = fake_routine(kCarCrashPush);
  struct Case {
    int32_t on, clock, cars;
    size_t pushed;
  };
  // Pushing needs the switch at exactly 4 and a clock above 300: 301 passes and 300 does not. Car
  // 0 is left out, so four cars give three pushes and a single car gives none.
  for (const Case& k : {Case{4, 301, 4, 3}, Case{4, 300, 4, 0}, Case{3, 1000, 4, 0}, Case{4, 1000, 1, 0}, Case{4, 302, 2, 1}}) {
    push.calls.clear();
    guest_w32(kCarPushAllSwitch, x86_u32(k.on));
    guest_w32(kRaceClock, x86_u32(k.clock));
    guest_w32(kCarsInRace, x86_u32(k.cars));
    reg_call(kCarPushAllCars, 0);
    ASSERT_EQ(push.calls.size(), k.pushed) << k.on << " " << k.clock << " " << k.cars;
    for (size_t i = 0; i < push.calls.size(); ++i) {
      EXPECT_EQ(push.calls[i].regs.eax, drv_car(static_cast<uint32_t>(i + 1)));
      EXPECT_EQ(push.calls[i].regs.ecx, 0xA0000u);
      EXPECT_EQ(push.calls[i].regs.ebx, 0xA0000u);
      EXPECT_EQ(push.calls[i].regs.edx, 0xA0000u);
    }
  }
}

// The bump response by the rules, written out: the folded angle, the eighth, light or hard.
struct RoadBumpWant {
  bool pushed;
  int32_t yaw, rate, lateral, forward, up;
};
RoadBumpWant road_bump_reference(int32_t a, int32_t rate, int32_t b, int32_t shown, uint32_t side) {
  const int64_t turn = 0x1000000;
  // The angle is negated into one turn of 0x1000000, then folded. e is the signed distance from
  // the nearer road direction, and m is the angle turned to face that way. For 0x900000, a1 is
  // 0x700000, e is 0x100000 and m is 0xF00000.
  int64_t a1 = a > 0 ? turn - a : -int64_t{a};
  int64_t d = a1 <= turn / 2 ? a1 : turn - a1;
  int64_t e = d <= turn / 4 ? d : turn / 2 - a1;
  int64_t m = d <= turn / 4 ? a1 : a1 + turn / 2;
  // Shrinks an angle to an eighth towards zero from either side of the turn: 0xF00000 is 0x100000
  // short of a full turn and becomes 0xFE0000.
  auto eighth = [turn](int64_t x) {
    if (x > turn) x -= turn;
    return x < turn / 2 ? x / 8 : turn - (turn - x) / 8;
  };
  int64_t q = eighth(m);
  if (q > turn / 2) q -= turn;
  RoadBumpWant w{false, a, rate, 0, 0, 0};
  // The bump stays light unless b is at least 0x100000 and the shown speed is above 0x200000. The
  // two cases with yaw 0 stand on either side of that speed limit.
  if (b < 0x100000 || shown <= 0x200000) {
    if (side == 0) {
      // The yaw kick is 8b, less e's share in 64ths of a quarter turn. With b 0x80000 and e
      // 0x100000 it is 0x400000 - 0x100000 = 0x300000. At a full quarter turn it falls to 0.
      const int64_t u = 8 * int64_t{b} - ((e >> 16) * 8 * b) / 64;
      w.rate = static_cast<int32_t>(rate + (q >= 0 ? u : -u));
      m = q;
    }
    // Yaw is nudged only when e is below 0x200000, and the sum is not wrapped: 0x100000 with side
    // 1 ends as 0x10E0000.
    if (e < 0x200000) w.yaw = static_cast<int32_t>(a + eighth(m));
    return w;
  }
  // For yaw 0x100000, b 0x140000 and side 0, v is 0xE0000 and wv 0x38000. The push is then 0x2A000
  // lateral, 0x7E000 forward and -0x38000 up. A q of 0 takes the negative branch here, though the
  // light branch counts it as positive.
  const int64_t strength = std::min<int64_t>(b, 0x140000), v = strength - 0x60000, wv = ((e >> 16) * v) / 64;
  int64_t f = q > 0 ? v - wv : -(v - wv), h = q > 0 ? v : 0x60000 - strength;
  const int64_t k = side != 0 ? -wv : wv;
  if (side == 0) f = -f;
  w.pushed = true;
  w.lateral = static_cast<int32_t>(3 * k / 4);
  w.forward = static_cast<int32_t>(3 * f / 4);
  w.up = static_cast<int32_t>(h / 4);
  return w;
}

TEST_F(DriverMotionPushTest, BumpsTurnTheCarOrThrowItIntoACrash) {
  FakeRoutine& push = fake_routine(kCarCrashPush);
  const uint32_t carp = drv_car(1);
  struct Case {
    int32_t yaw, b, shown;
    uint32_t side;
  };
  const Case cases[] = {
      {0x100000, 0x80000, 0x400000, 0},  {0x100000, 0x80000, 0x400000, 1}, {-0x100000, 0x80000, 0x400000, 0},
      {0x300000, 0x40000, 0x100000, 0},  {0x900000, 0x40000, 0x100000, 1}, {0x600000, 0x20000, 0x100000, 0},
      {0xF00000, 0x180000, 0x400000, 0}, {0x100000, 0x120000, 0x300000, 1}, {-0x500000, 0x140000, 0x300000, 0},
      {0x100000, 0x140000, 0x300000, 0}, {0x100000, 0x400000, 0x300000, 0}, {0x100000, 0x7FFFFFFF, 0x300000, 0},
      {0, 0x100000, 0x200000, 0},        {0, 0x100000, 0x200001, 0},        {0x400000, -5, 0x900000, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.yaw) + " " + std::to_string(k.b) + " side " + std::to_string(k.side));
    push.calls.clear();
    w32(carp, car::kSteering, k.yaw);
    w32(carp, car::kYawRate, 0x1234);
    w32(carp, car::kSpeedShown, k.shown);
    reg_call(kCarBumpResponse, carp, 0, x86_u32(k.b), 0, {k.side});
    const RoadBumpWant w = road_bump_reference(k.yaw, 0x1234, k.b, k.shown, k.side);
    ASSERT_EQ(push.calls.size(), w.pushed ? 1u : 0u);
    if (w.pushed) {
      EXPECT_EQ(push.calls[0].regs.eax, carp);
      EXPECT_EQ(x86_i32(push.calls[0].regs.ecx), w.lateral);
      EXPECT_EQ(x86_i32(push.calls[0].regs.ebx), w.forward);
      EXPECT_EQ(x86_i32(push.calls[0].regs.edx), w.up);
    }
    EXPECT_EQ(r32(carp, car::kSteering), w.yaw);
    EXPECT_EQ(r32(carp, car::kYawRate), w.rate);
  }
  // A hard bump of 0x140000 or more counts as 0x140000.
  std::vector<std::array<uint32_t, 3>> seen;
  // The shown speed is still the 0x900000 of the last case above, which keeps these bumps hard.
  // Steering is set again each time so that strength is the one thing that varies.
  for (int32_t b : {0x140000, 0x200000, 0x7FFFFFFF}) {
    push.calls.clear();
    w32(carp, car::kSteering, 0x180000);
    reg_call(kCarBumpResponse, carp, 0, x86_u32(b), 0, {0});
    ASSERT_EQ(push.calls.size(), 1u);
    seen.push_back({push.calls[0].regs.ecx, push.calls[0].regs.ebx, push.calls[0].regs.edx});
  }
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], seen[2]);
}

}  // namespace
