#include <algorithm>
#include <cstdint>
#include <utility>

#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_road_edges.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/race_replay_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/controls_contracts.h"

namespace {

constexpr uint32_t kCar = 0x3100000, kNodes = 0x3300000;

class CarRoadEdgesTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t a = kCar; a < kCar + car::kBytes; a += 4) guest_w32(a, 0);
    guest_w32(kCar + car::kSelf, kCar);
    guest_w32(kCar + 120, 0x48000);  // 4.5 long
    guest_w32(kCar + 124, 0x20000);  // 2.0 wide
    guest_w32(kTrackNodeTable, kNodes);
    guest_w32(kTsNodeMask, 15);
    node(5, 32, 32, 48, 48, 0x00, 0x12);  // road 4.0 each side, walls 6.0 from the centre
    guest_w32(kCar + car::kNode, 5);
    guest_w32(kOnRoadSurface, 0);
    guest_w32(kCar + car::kCarIndex, 0);
    guest_w32(kWatchedCarIndex, 0);
    guest_w16(kFfFlag, 1);
    guest_w32(kMainCamera, 0);
    jolt_ = &contract_fake(kFfJoltRoadEdgeContract);
    sound_ = &contract_fake(kSfxPlayContactContract);
    highlight_ = &contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    push_ = &fake_routine(kCarCrashPush);
    contract_fake(kSfxSourceAngleDistanceContract, sfx_source_angle_distance_answer);
  }
  void node(uint32_t n, uint8_t left, uint8_t right, uint8_t wall_left, uint8_t wall_right, uint8_t kinds, uint8_t verges) {
    const uint32_t a = kNodes + 36 * n;
    for (uint32_t i = 0; i < 36; i += 4) guest_w32(a + i, 0);
    guest_w8(a + 0, left);
    guest_w8(a + 1, right);
    guest_w8(a + 2, wall_left);
    guest_w8(a + 3, wall_right);
    guest_w8(a + 5, kinds);
    guest_w8(a + 6, verges);
    put_vec(a + 8, 0, 0, 30);
  }
  void car_at(double x, double vx, double vz) {
    put_vec(kCar + car::kPosition, x, 0, 30);
    put_vec(kCar + car::kVelocity, vx, 0, vz);
  }
  FakeRoutine *jolt_, *sound_, *highlight_, *push_;
};

TEST_F(CarRoadEdgesTest, SurfaceByTheSideOfTheRoad) {
  struct Case {
    double x;
    uint32_t surface;
  };
  for (const Case& k : {Case{0.0, 0}, Case{3.9, 0}, Case{-4.2, 1}, Case{4.2, 2}}) {
    car_at(k.x, 0, 10);
    reg_call(kRoadRelativePosition, kCar, 0x11);
    EXPECT_EQ(cpu.edx, 0x11u);
    EXPECT_EQ(guest_r32(kCar + 1186), k.surface) << k.x;
  }
  EXPECT_TRUE(jolt_->calls.empty());  // the body (half width 1.0) does not reach the walls at 6.0
}

TEST_F(CarRoadEdgesTest, AWallMeasuredFromTheCentreLinePushesDampsShakesAndTurns) {
  // Left verge, the body's side beyond the wall at 6.0: pushed back to the right.
  car_at(-5.5, 30.0, 20.0);  // +84 runs against x: this car moves towards -x, into the wall
  guest_w32(kCar + 104, 0x140000);
  reg_call(kRoadRelativePosition, kCar);
  ASSERT_EQ(jolt_->calls.size(), 1u);
  EXPECT_EQ(jolt_->calls[0].regs.ecx, x86_u32(-256));
  EXPECT_EQ(jolt_->calls[0].regs.edx, 0u);
  EXPECT_GT(guest_rs32(kCar + car::kPosition), double_to_fx(-5.5));
  // 30.0 across: a quarter of it stays; the shake and its timers; sound and highlight (kind 0).
  EXPECT_EQ(guest_r8(kCar + car::kShakeTimers), 30u);
  EXPECT_EQ(guest_rs32(kCar + car::kShakeAmplitudeA), -(30 << 16) / 4);  // a quarter of the impact
  EXPECT_EQ(sound_->calls.size(), 1u);
  EXPECT_EQ(highlight_->calls.size(), 1u);
  EXPECT_EQ(highlight_->calls[0].regs.eax, 50u);
  // A car the camera does not follow, even the local player's own: no sound, no jolt, still the
  // highlight. The car the camera follows, not the local player's: sound and jolt.
  guest_w32(kCar + car::kCarIndex, 3);
  guest_w32(kLocalPlayerIndex, 3);
  car_at(-5.5, 30.0, 20.0);
  reg_call(kRoadRelativePosition, kCar);
  EXPECT_EQ(sound_->calls.size(), 1u);
  EXPECT_EQ(jolt_->calls.size(), 1u);
  EXPECT_EQ(highlight_->calls.size(), 2u);
  guest_w32(kWatchedCarIndex, 3);
  guest_w32(kLocalPlayerIndex, 0);
  car_at(-5.5, 30.0, 20.0);
  reg_call(kRoadRelativePosition, kCar);
  EXPECT_EQ(sound_->calls.size(), 2u);
  EXPECT_EQ(jolt_->calls.size(), 2u);
  EXPECT_EQ(highlight_->calls.size(), 3u);
  guest_w32(kWatchedCarIndex, 0);
  // A wall of another kind: the same push and damping, no sound and no score.
  guest_w32(kCar + car::kCarIndex, 0);
  node(5, 32, 32, 48, 48, 0x10, 0x12);
  car_at(-5.5, 10.0, 20.0);
  reg_call(kRoadRelativePosition, kCar);
  EXPECT_EQ(sound_->calls.size(), 2u);
  EXPECT_EQ(highlight_->calls.size(), 3u);
  EXPECT_EQ(jolt_->calls.size(), 3u);
}

// (x, y) turned by a 24-bit angle as the rotation routine's rules give it.
std::pair<int32_t, int32_t> edges_ref_rotate(int32_t x, int32_t y, int32_t angle) {
  const int32_t co = ref_cos24(angle), si = ref_sin24(angle);
  return {ref_rmul(x, co) - ref_rmul(y, si), ref_rmul(x, si) + ref_rmul(y, co)};
}

TEST_F(CarRoadEdgesTest, TheVelocityAfterTheWallIsDampedAcrossAndAlongIt) {
  struct Case {
    const char* label;
    int16_t node_heading;  // node +24: the road's heading is this << 10
    double vx, vz, vy;
    bool rally;
  };
  const Case cases[] = {
      {"24.0 across keeps a quarter, along stops at 0", 0, -24.0, 20.0, 0.0, false},
      {"30.0 across, heading turned", 0x40, 30.0, 20.0, 2.5, false},
      {"just below 24.0 is held to -2.0", 0, 23.99, 10.0, -1.0, false},
      {"10.0 across held to 2.0, along loses 12.5", -0x30, -10.0, 20.0, 0.0, false},
      {"1.5 across stays, backwards along gains 1.875", 0, 1.5, -10.0, 0.0, false},
      {"along within 3.0 untouched", 0x20, 8.0, 2.5, 0.0, false},
      {"rally: along loses X/2 + X/8", 0, 10.0, 20.0, 0.0, true},
      {"rally: backwards along gains X/2", 0x10, -10.0, -20.0, 0.0, true},
      {"rally: backwards along stops at 0", 0, 40.0, -10.0, 0.0, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    guest_w32(kRaceRallyFlag, k.rally ? 1 : 0);
    guest_w16(kNodes + 36 * 5 + 24, static_cast<uint16_t>(k.node_heading));
    car_at(-5.5, k.vx, k.vz);  // on the left verge, the body past the wall at 6.0
    guest_w32(kCar + 88, x86_u32(double_to_fx(k.vy)));
    const size_t jolts = jolt_->calls.size();
    reg_call(kRoadRelativePosition, kCar);
    ASSERT_EQ(jolt_->calls.size(), jolts + 1) << "a contact with the left wall";
    // The rules: across and along the road, then damped, then turned by the wall's direction.
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(k.node_heading)) << 16) >> 6;
    auto [across, along] = edges_ref_rotate(double_to_fx(k.vx), double_to_fx(k.vz), -h);
    const int32_t x = across < 0 ? -across : across;
    if (x > 0x17FFFF)
      across /= 4;
    else
      across = std::clamp(across, -0x20000, 0x20000);
    if (along < -0x30000) along = std::min(along + (k.rally ? x / 2 : x + x / 4), 0);
    if (along > 0x30000) along = std::max(along - (k.rally ? x / 2 + x / 8 : x + x / 4), 0);
    const auto want = edges_ref_rotate(across, along, h + 0x20000);
    EXPECT_EQ(guest_rs32(kCar + car::kVelocity), want.first);
    EXPECT_EQ(guest_rs32(kCar + car::kVelocity + 8), want.second);
    EXPECT_EQ(guest_rs32(kCar + 88), k.vy > 0 ? 0 : double_to_fx(k.vy)) << "rising stops, falling stays";
  }
}

TEST_F(CarRoadEdgesTest, AWallMeasuredFromTheRoadsEdge) {
  // Wall distance 0.5 (below the road's half-width): a contact whenever the half extent across
  // the road (1.0 here) passes it, wherever on the verge.
  node(5, 32, 32, 4, 4, 0x00, 0x12);
  car_at(4.5, -1.0, 20.0);
  reg_call(kRoadRelativePosition, kCar);
  EXPECT_EQ(jolt_->calls.size(), 1u);
  EXPECT_EQ(jolt_->calls[0].regs.edx, 1u);
  EXPECT_LT(guest_rs32(kCar + car::kPosition), double_to_fx(4.5));  // pushed back to the left
  node(5, 32, 32, 16, 16, 0x00, 0x12);  // 2.0 > the half extent 1.0: no contact
  car_at(4.5, -1.0, 20.0);
  reg_call(kRoadRelativePosition, kCar);
  EXPECT_EQ(jolt_->calls.size(), 1u);
}

TEST_F(CarRoadEdgesTest, HalfExtentAcrossTheRoad) {
  guest_w32(kCar + car::kAngles + 4, 0);
  EXPECT_EQ(reg_call(kCarHalfExtentAcrossRoad, kCar, 0), 0x10000u);           // along: half the width
  EXPECT_EQ(reg_call(kCarHalfExtentAcrossRoad, kCar, 0x400000), 0x24000u);    // across: half the length
  EXPECT_EQ(reg_call(kCarHalfExtentAcrossRoad, kCar, 0x800000), 0x10000u);    // backwards
  EXPECT_EQ(reg_call(kCarHalfExtentAcrossRoad, kCar, 0x200000), (0x20000 + (32 * 0x28000 >> 6)) >> 1u);
}

TEST_F(CarRoadEdgesTest, WallTurnSoftAndHard) {
  // Soft: a car a little off the wall's direction is turned parallel to it.
  guest_w32(kCar + car::kAngles + 4, 0x10000);
  guest_w32(kCar + 104, 0x100000);
  guest_w32(kCar + car::kSpeedShown, 0x100000);
  reg_call(kCarWallTurn, kCar, 0x20000, 0x50000, x86_u32(-256), {0, 0x30000});
  EXPECT_EQ(guest_rs32(kCar + car::kAngles + 4), 0x20000 + 0x30000);
  EXPECT_TRUE(push_->calls.empty());
  // Hard: 24.0 across at more than 35.0: into the crash model through the crash push.
  guest_w32(kCar + car::kSpeedShown, 0x240000);
  reg_call(kCarWallTurn, kCar, 0x20000, 0x180000, x86_u32(-256), {0, 0x30000});
  ASSERT_EQ(push_->calls.size(), 1u);
  EXPECT_EQ(push_->calls[0].regs.eax, kCar);
  // Rally mode needs 34.0 and 45.0.
  guest_w32(kRaceRallyFlag, 1);
  reg_call(kCarWallTurn, kCar, 0x20000, 0x180000, x86_u32(-256), {0, 0x30000});
  EXPECT_EQ(push_->calls.size(), 1u);
}

TEST_F(CarRoadEdgesTest, ViewedCarEnvironmentByNodeClass) {
  struct Case {
    uint8_t k;
    int32_t f1194, f1198, f1222, f1226, f1230;
  };
  const Case cases[] = {{4, 1, 1, 0, 0, 0},  {8, 0, 1, 0, 0, 0},  {18, 0, 0, 1, 0, 1}, {5, 0, 0, 1, 0, 0},
                        {14, 0, 0, 0, 1, 0}, {15, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0}};
  for (const Case& k : cases) {
    guest_w8(kNodes + 36 * 5 + 7, k.k);
    reg_call(kCarViewedEnvironment, kCar);
    EXPECT_EQ(guest_rs32(kCar + 1194), k.f1194) << int{k.k};
    EXPECT_EQ(guest_rs32(kCar + 1198), k.f1198) << int{k.k};
    EXPECT_EQ(guest_rs32(kCar + 1222), k.f1222) << int{k.k};
    EXPECT_EQ(guest_rs32(kCar + 1226), k.f1226) << int{k.k};
    EXPECT_EQ(guest_rs32(kCar + 1230), k.f1230) << int{k.k};
  }
}

}  // namespace
