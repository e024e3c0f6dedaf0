#include <cstdlib>
#include <cmath>
#include <array>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/game/car/car_plan_kit.h"
#include "tests/kit/contracts/race_contracts.h"

namespace {

// The test's own forms of the rules.
int32_t speed_ref_grip(int32_t b, int32_t g) {
  const int32_t m = ref_rmul(b, g);
  if (b <= 0) return m;
  const int32_t r = std::max(m, b - 0xD6666);
  return r < 0x8E667 ? 0x8E666 : r;
}
int32_t speed_ref_coarse(int32_t a, int32_t b) { return (a >> 8) * (b >> 8); }

class DriverPlanSpeedTest : public CarPlanKit {
 protected:
  void SetUp() override {
    CarPlanKit::SetUp();
    stage_ = &contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
    past_ = &contract_fake(kRaceDistancePastFinishContract, race_distance_past_finish_answer);
    body_speed_ = &fake_routine(kCarBodyForwardSpeed);
    leader_ = make_car(0, 1.25, 30, 0);
    guest_w32(kAiLeadingHumanCar, leader_);
    guest_w32(rstate(kRsPlayerCar), leader_);
    guest_w32(leader_ + car::kMotionKind, 2);
    speed(leader_, 20);
    guest_w32(leader_ + car::kSpeedShown, x86_u32(fx(21)));
    guest_w32(leader_ + car::kCarModel, 9);  // no model factor
  }
  int32_t measure(uint32_t carp) {
    reg_call(kAiCarRoadMeasures, carp, 0x11, 0x22, 0x33);
    EXPECT_EQ(cpu.edx, 0x11u);
    EXPECT_EQ(cpu.ecx, 0x33u);
    return i32(carp, car::kTargetSpeed);
  }
  FakeRoutine *stage_, *past_, *body_speed_;
  uint32_t leader_ = 0;
};

TEST_F(DriverPlanSpeedTest, GripScalingAndTheOncomingSpeedLadder) {
  const uint32_t carp = make_car(1, 0, 20, 5);
  struct Row {
    double b, g;
  } rows[] = {{20, 0.5}, {20, 0.3}, {40, 0.5}, {-11.11, 0.7}, {0, 0.9}, {9.0, 0.98}, {8.9, 1.0}, {100, 1.0}};
  for (const Row& r : rows) {
    guest_w32(carp + car::kBody + body::kGripFactor, x86_u32(fx(r.g)));
    EXPECT_EQ(x86_i32(reg_call(kAiScaleByGrip, carp, x86_u32(fx(r.b)), 0x22, 0x33)), speed_ref_grip(fx(r.b), fx(r.g)))
        << r.b << " x " << r.g;
    EXPECT_EQ(cpu.edx, x86_u32(fx(r.b)));
  }
  guest_w32(carp + car::kBody + body::kGripFactor, 0x8000);
  EXPECT_EQ(reg_call(kAiScaleByGrip, carp, 0x140000), 0xA0000u);  // 20 x 0.5 = 10
  guest_w32(carp + car::kBody + body::kGripFactor, x86_u32(fx(0.3)));
  EXPECT_EQ(reg_call(kAiScaleByGrip, carp, 0x140000), 0x8E666u);  // the 8.9 floor
  guest_w32(carp + car::kBody + body::kGripFactor, 0x8000);
  EXPECT_EQ(reg_call(kAiScaleByGrip, carp, 0x280000), 0x280000u - 0xD6666u);  // at most 13.4 below

  // The oncoming speed from the zone car's speed (slot 1 holds car 2).
  const uint32_t zone_car = make_car(2, 0, 40, 1);
  guest_w16(kTrafficZones + kTrafficZoneBytes + zone::kCar, 2);
  guest_w32(carp + car::kZoneSlot, 1);
  struct Ladder {
    int32_t s;
    uint32_t want;
  } ladder[] = {{-0x100000, 0x136666}, {0xDCCCB, 0x136666}, {0xDCCCC, 0xDE666}, {0x1BCCCC, 0xB1C28},
                {0x29B333, 0x6E666}, {0x377FFF, 0x6E666}, {0x378000, 0x428F5}, {0x456666, 0x2C51E}};
  for (const Ladder& l : ladder) {
    guest_w32(zone_car + car::kRoadSpeed, x86_u32(l.s));
    EXPECT_EQ(reg_call(kAiOncomingSpeed, carp, 0x22, 0x33, 0x44), l.want) << std::hex << l.s;
    EXPECT_EQ(cpu.ebx, 0x33u);
  }
  // A slot number outside the two slots reads slot 0 (car 0 here, at 20).
  guest_w32(carp + car::kZoneSlot, 7);
  EXPECT_EQ(reg_call(kAiOncomingSpeed, carp), 0xDE666u);
}

TEST_F(DriverPlanSpeedTest, OffsetExtentAndSpeedAlongTheRoad) {
  const uint32_t carp = make_car(1, 0, 20, 0);  // a human player's car: no target speed
  guest_w32(kPlayerCount, 2);
  // A road turned: lateral (0.8, 0, -0.6), forward (0.6, 0, 0.8); the car 1.5 to the side, its
  // body turned by 45 degrees against the road frame.
  put_vec(carp + car::kRoadLateral, 0.8, 0, -0.6);
  put_vec(carp + car::kRoadForward, 0.6, 0, 0.8);
  put_vec(carp + car::kPosition, 1.2 + 0.3, 0.2, 120 - 0.9 + 0.4);
  const double c45 = std::sqrt(0.5);
  car_write_mat3(carp + car::kOrientation, {{fx(c45), 0, fx(-c45), 0, 0x10000, 0, fx(c45), 0, fx(c45)}});
  guest_w32(carp + car::kTargetSpeed, 0x12345);
  put_vec(carp + car::kVelocity, -3, 0.5, 4);
  guest_w32(carp + car::kMotionKind, 2);
  guest_w16(carp + car::kFlags372, 0xFFFF);
  measure(carp);
  std::array<int32_t, 3> d{};
  for (uint32_t j = 0; j < 3; ++j) d[j] = guest_rs32(carp + 4 * j) - guest_rs32(plan_test_node(20) + 8 + 4 * j);
  int32_t want_lat = 0;
  for (uint32_t j = 0; j < 3; ++j) want_lat += speed_ref_coarse(guest_rs32(carp + car::kRoadLateral + 4 * j), d[j]);
  EXPECT_EQ(i32(carp, car::kLateralOffset), want_lat);
  EXPECT_NEAR(fx_to_double(want_lat), 0.8 * 1.5 - 0.6 * -0.5 + 0, 0.01);
  int32_t want_half = 0;
  const double half[3] = {1.0, 0.7, 2.3};
  for (uint32_t r = 0; r < 3; ++r) {
    int32_t dot = 0;
    for (uint32_t j = 0; j < 3; ++j)
      dot += speed_ref_coarse(guest_rs32(carp + car::kRoadLateral + 4 * j), guest_rs32(carp + car::kOrientation + 12 * r + 4 * j));
    want_half += speed_ref_coarse(std::abs(dot), fx(half[r]));
  }
  EXPECT_EQ(i32(carp, car::kHalfAcross), want_half);
  // Speed along the road with x stored against the world axis: 3 x 0.6 + 4 x 0.8.
  const int32_t want_speed = -speed_ref_coarse(fx(-3), fx(0.6)) + speed_ref_coarse(fx(0.5), 0) + speed_ref_coarse(fx(4), fx(0.8));
  EXPECT_EQ(i32(carp, car::kRoadSpeed), want_speed);
  EXPECT_NEAR(fx_to_double(want_speed), 5.0, 0.03);  // the coarse products lose the low bits
  EXPECT_EQ(guest_r32(carp + car::kTargetSpeed), 0x12345u);  // a human player's car keeps it
  EXPECT_EQ(guest_r16(carp + car::kFlags372), (0xFFFF & 0xBE1C) + 0x1E0);
  // Kind 3 keeps its speed; kind 4 takes the body's.
  guest_w32(carp + car::kMotionKind, 3);
  guest_w32(carp + car::kRoadSpeed, 0x7777);
  measure(carp);
  EXPECT_EQ(i32(carp, car::kRoadSpeed), 0x7777);
  guest_w32(carp + car::kMotionKind, 4);
  body_speed_->eax = 0x55555;
  measure(carp);
  EXPECT_EQ(i32(carp, car::kRoadSpeed), 0x55555);
  ASSERT_EQ(body_speed_->calls.size(), 1u);
  EXPECT_EQ(body_speed_->calls[0].regs.eax, carp);
  // Without a valid orientation: the road frame first, then the matrix from pitch, roll, heading.
  FakeRoutine& matrix = fake_routine(kMatFromAnglesXzy);
  guest_w32(carp + car::kOrientationValid, 0);
  guest_w32(carp + car::kAngles, 0x111);
  guest_w32(carp + car::kAngles + 4, 0x222);
  guest_w32(carp + car::kAngles + 8, 0x333);
  measure(carp);
  ASSERT_EQ(on_road_->calls.size(), 1u);
  ASSERT_EQ(matrix.calls.size(), 1u);
  EXPECT_EQ(matrix.calls[0].regs.eax, carp + car::kOrientation);
  EXPECT_EQ(matrix.calls[0].regs.edx, 0x111u);
  EXPECT_EQ(matrix.calls[0].regs.ebx, 0x333u);
  EXPECT_EQ(matrix.calls[0].regs.ecx, 0x222u);
}

TEST_F(DriverPlanSpeedTest, TargetSpeedsByKindOfCar) {
  const int32_t l = fx(20);  // the leader's speed
  const int32_t base = 0x29AA68;
  // Traffic: half the base speed and half the leader's, scaled by grip, capped by the chunk's
  // traffic speed (25) scaled by grip, and by the chunk's racing speed (40).
  struct Row {
    double grip;
    uint8_t traffic_speed;
  } rows[] = {{1.0, 25}, {0.7, 25}, {1.0, 35}, {0.7, 60}};
  const uint32_t carp = make_car(1, 1.25, 20, 5);
  for (const Row& r : rows) {
    guest_w32(carp + car::kBody + body::kGripFactor, x86_u32(fx(r.grip)));
    chunk_speeds(5, 40, 30, r.traffic_speed);
    const int32_t g = fx(r.grip);
    const int32_t want = std::min({speed_ref_grip((base >> 1) + (l >> 1), g), speed_ref_grip(r.traffic_speed << 16, g), 40 << 16});
    EXPECT_EQ(measure(carp), want) << r.grip << " " << int{r.traffic_speed};
  }
  // A model factor of car 0's model scales the racing speed.
  guest_w32(leader_ + car::kCarModel, 3);
  guest_w32(kAiModelSpeedFactors + 12, 0x8000);  // 40 x 0.5 = 20 below every other cap
  EXPECT_EQ(measure(carp), 20 << 16);
  guest_w32(leader_ + car::kCarModel, 9);
  // While car 0 crashes, traffic and police stop.
  guest_w32(leader_ + car::kCrashed, 1);
  EXPECT_EQ(measure(carp), 0);
  guest_w32(leader_ + car::kCrashed, 0);
  // Oncoming traffic in the zone of a racing car doing 30: -11.11 x grip.
  guest_w16(kTrafficZones + zone::kCar, 0);
  speed(leader_, 30);
  set_flags(carp, plan_car::kOncoming);
  guest_w32(carp + car::kBody + body::kGripFactor, x86_u32(fx(0.9)));
  EXPECT_EQ(measure(carp), ref_rmul(-0xB1C28, fx(0.9)));
  speed(leader_, 20);
  // Parked: 0 whatever else.
  set_flags(carp, plan_car::kParked);
  EXPECT_EQ(measure(carp), 0);

  // A pursuing police car: at least the leader's speed plus the margin; more than 3 positions
  // ahead of the player, the player's speed magnitude; close with the player above the chunk's
  // traffic speed, the same; then the lower of that and the racing speed's 40.
  const uint32_t police = make_car(2, 1.25, 20, 2);
  set_flags(police, plan_car::kPolice | plan_car::kPursuing);
  guest_w32(leader_ + car::kSpeedShown, x86_u32(fx(33)));
  guest_w32(leader_ + car::kTrackPosition, 16);
  chunk_speeds(5, 40, 30, 25);
  EXPECT_EQ(measure(police), fx(33));  // 4 ahead
  guest_w32(leader_ + car::kTrackPosition, 22);  // 2 behind, the player at 20 < 25
  EXPECT_EQ(measure(police), l + 0x140000);
  speed(leader_, 26);
  EXPECT_EQ(measure(police), fx(33));
  guest_w32(kAiPursuitCounter, 900);
  EXPECT_EQ(measure(police), fx(40));  // 26 + 20 above the racing speed
  guest_w32(kAiPursuitCounter, 0);
  guest_w32(leader_ + car::kSpeedShown, x86_u32(fx(45)));
  EXPECT_EQ(measure(police), fx(40));  // the racing speed caps it
  speed(leader_, 20);
  // A police car not pursuing is traffic.
  set_flags(police, plan_car::kPolice);
  guest_w32(police + car::kBody + body::kGripFactor, 0x10000);
  EXPECT_EQ(measure(police), fx(25));
}

TEST_F(DriverPlanSpeedTest, RacingOpponentsCatchUpLadder) {
  guest_w8(kRaceFlags, 4);  // fixed factors: the profile stays out
  guest_w32(kRaceType, 3);
  for (uint32_t k = 0; k < 21; ++k) guest_w32(kAiParams + ai_params::kLadderSpeedOther + 4 * k, 0x8000 + 0x1000 * k);
  const uint32_t carp = make_car(1, 1.25, 20, 1);
  set_flags(carp, plan_car::kRacer);
  make_profile(1);
  guest_w32(carp + car::kBaseSpeedFactor, 0x10000);
  guest_w32(carp + car::kCurvatureReference, 0x8000);   // 0.5
  guest_w32(carp + car::kCurvatureReciprocal, 0x20000);  // 2.0
  guest_w16(plan_test_node(20) + 24, 100);  // heading change 100 x 1024 into node 20
  const int32_t e = 100 * 1024;
  const int32_t g = ref_rmul(0x20000, 0x8000 - e);
  const int32_t k_term = (g >> 4) + (g >> 3) + (g >> 6);
  struct Row {
    int32_t p, q;
    uint32_t index;
  } rows[] = {{300, 300, 10}, {300, 400, 0}, {300, 399, 1}, {300, 500, 0}, {400, 300, 20}, {309, 300, 10}, {290, 300, 9}};
  for (const Row& r : rows) {
    guest_w32(carp + car::kTrackPosition, x86_u32(r.p));
    guest_w32(leader_ + car::kTrackPosition, x86_u32(r.q));
    const int32_t z = x86_i32(reg_call(kAiTargetSpeed, carp, 0x22, 0x33, 0x44));
    EXPECT_EQ(cpu.edx, 0x22u);
    EXPECT_EQ(guest_r32(kAiLastLadderIndex), r.index) << r.p << " " << r.q;
    EXPECT_EQ(guest_rs32(kAiLastHeadingChange), e);
    EXPECT_EQ(guest_rs32(kAiLastCurvatureTerm), k_term);
    const int32_t u = ref_rmul(0x10000, 0x8000 + 0x1000 * static_cast<int32_t>(r.index));
    const int32_t y = ref_rmul(0x10000, ref_rmul(k_term + 0xCCCC, u));
    EXPECT_EQ(z, ref_rmul(y, 40 << 16)) << r.p << " " << r.q;
  }
  // The measures give a racing opponent exactly that target.
  guest_w32(carp + car::kTrackPosition, 300);
  guest_w32(leader_ + car::kTrackPosition, 300);
  const int32_t at_ten = x86_i32(reg_call(kAiTargetSpeed, carp));
  EXPECT_EQ(measure(carp), at_ten);
  // The leader nearly stopped on the road: factor 1.
  guest_w32(leader_ + car::kSpeedShown, 0x1FFFF);
  guest_w32(leader_ + car::kTrackPosition, 400);
  const int32_t y1 = ref_rmul(0x10000, ref_rmul(k_term + 0xCCCC, 0x10000));
  EXPECT_EQ(x86_i32(reg_call(kAiTargetSpeed, carp)), ref_rmul(y1, 40 << 16));
  guest_w32(leader_ + car::kSpeedShown, x86_u32(fx(21)));
  // A straight node: G = 2.0 x 0.5 = 1.0 and the curvature term 1/16 + 1/8 + 1/64.
  guest_w16(plan_test_node(20) + 24, 0);
  const int32_t k2 = 0x1000 + 0x2000 + 0x400;
  // Above 1.2 near a human player: held to 1.2; far away it stays.
  guest_w32(leader_ + car::kTrackPosition, 500);  // index 0: 0.5
  for (uint32_t k = 0; k < 21; ++k) guest_w32(kAiParams + ai_params::kLadderSpeedOther + 4 * k, 0x20000);
  visible_->eax = 1;
  EXPECT_EQ(x86_i32(reg_call(kAiTargetSpeed, carp)), ref_rmul(0x13333, 40 << 16));
  visible_->eax = 0;
  const int32_t y2 = ref_rmul(0x10000, ref_rmul(k2 + 0xCCCC, 0x20000));
  EXPECT_EQ(x86_i32(reg_call(kAiTargetSpeed, carp)), ref_rmul(y2, 40 << 16));
  // The start ramp: 2.0 at position 0.
  guest_w32(carp + car::kTrackPosition, 0);
  guest_w32(leader_ + car::kTrackPosition, 0);
  EXPECT_EQ(x86_i32(reg_call(kAiTargetSpeed, carp)), ref_rmul(ref_rmul(y2, 65 * 1008 + 65536), 40 << 16));
  // Finished: the target stands until (grid / 2) x 2 nodes past the finish.
  guest_w32(carp + car::kTrackPosition, 300);
  guest_w32(leader_ + car::kTrackPosition, 300);
  contract_answer(*stage_, kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); });
  guest_w32(kRaceGridSlots + 4, 5);
  finish_behind(carp, 3);
  EXPECT_EQ(x86_i32(reg_call(kAiTargetSpeed, carp)), ref_rmul(y2, 40 << 16));
  finish_behind(carp, 4);
  EXPECT_EQ(reg_call(kAiTargetSpeed, carp), 0u);
  guest_w32(kRaceGridSlots + 4, 1);
  finish_behind(carp, 0);
  EXPECT_EQ(reg_call(kAiTargetSpeed, carp), 0u);  // slots 0 and 1 stop at the finish itself
  contract_answer(*stage_, kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
  // With the profile: its speed factor, curvature factor and ladder.
  guest_w8(kRaceFlags, 0);
  const uint32_t profile = guest_r32(kAiCarProfiles + 4);
  guest_w32(profile + ai_profile::kSpeedFactor, 0x18000);
  guest_w32(profile + ai_profile::kCurvatureFactor, 0x8000);
  guest_w32(profile + ai_profile::kSpeedLadder + 40, 0xC000);
  const int32_t k_profile = ref_rmul(k2, 0x8000);
  const int32_t y3 = ref_rmul(0x18000, ref_rmul(k_profile + 0xCCCC, ref_rmul(0xC000, 0x20000)));
  EXPECT_EQ(x86_i32(reg_call(kAiTargetSpeed, carp)), ref_rmul(y3, 40 << 16));  // not visible: no hold
  EXPECT_EQ(guest_rs32(kAiLastCurvatureTerm), k_profile);
}

}  // namespace
