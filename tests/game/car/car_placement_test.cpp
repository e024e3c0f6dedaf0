#include <cmath>
#include <cstdint>

#include "game/car/car_neighbours.h"
#include "game/car/car_placement.h"
#include "game/car/car_record.h"
#include "game/lib/crt/crt_text.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/race_replay_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

constexpr uint32_t kPlacementCar = 0x3100000, kNodes = 0x3300000;

class CarPlacementTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t i = 0; i <= 256; ++i) guest_w32(kSineTable + 4 * i, x86_u32(double_to_fx(std::sin(kPi / 2 * i / 256))));
    contract_fake(kFxAtan2_10bitContract, fx_atan2_10bit_answer);
    highlight_ = &contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    sound_ = &contract_fake(kSfxPlayCarEffectContract);
    dispatch_table_set(kRtStrcmp, rt_strcmp);
    for (uint32_t a = kPlacementCar; a < kPlacementCar + car::kBytes; a += 4) guest_w32(a, 0);
    guest_w32(kTrackNodeTable, kNodes);
    guest_w32(kTsNodeMask, 15);
    slope(0.0);
    guest_w32(kPlacementCar + car::kBodyLength, 5 << 16);
    guest_w32(kPlacementCar + car::kBodyWidth, 0x28000);
    guest_w32(kPlacementCar + car::kTimeStep, 0x888);
    guest_w32(kPlacementCar + car::kCarIndex, 0);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kPlacementCar + car::kGear, 0);
    guest_w8(kRaceFlags, 0);
  }
  // Straight nodes 6.0 apart along z, each `rise` higher than the one before, 1.0 wide halves.
  void slope(double rise) {
    for (uint32_t n = 0; n < 16; ++n) {
      const uint32_t node = kNodes + 36 * n;
      for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
      put_vec(node + 8, 0, rise * n, 6.0 * n);
      guest_w16(node + 28, 0x8000);  // half of the 1.0 to the edge point, along x
    }
  }
  void place(double x, double y, double z, uint32_t node) {
    put_vec(kPlacementCar + car::kPosition, x, y, z);
    guest_w32(kPlacementCar + car::kNode, node);
  }
  FakeRoutine* highlight_ = nullptr;
  FakeRoutine* sound_ = nullptr;
};

TEST_F(CarPlacementTest, BodyVectorsAndTheRoadPlane) {
  guest_w32(kPlacementCar + car::kAngles + 4, 0x400000);  // a quarter turn
  place(0.3, 9.0, 9.0, 1);
  slope(1.0);  // rising 1.0 over 6.0
  reg_call(kCarPlaceOnTrack, kPlacementCar, 0, 0x11, 0x22);
  EXPECT_EQ(cpu.ebx, 0x11u);
  const CarVec3 f = car_read_vec3(kPlacementCar + car::kPlacedForward), s = car_read_vec3(kPlacementCar + car::kPlacedSide);
  EXPECT_NEAR(fx_to_double(f.v[0]), 5.0, 1e-3);  // L sin h
  EXPECT_NEAR(fx_to_double(f.v[2]), 0.0, 1e-3);
  EXPECT_NEAR(fx_to_double(s.v[2]), 2.5, 1e-3);  // W sin h
  // The plane rises 1/6 along z: the point half way between nodes 1 and 2 lies at 1.5, and
  // a body vector along x has no rise.
  EXPECT_NEAR(fx_to_double(guest_rs32(kPlacementCar + car::kPlacedRoadPoint + 4)), 1.5, 0.01);
  EXPECT_NEAR(fx_to_double(f.v[1]), 0.0, 0.01);
  EXPECT_NEAR(fx_to_double(s.v[1]), 2.5 / 6, 0.01);
  // A vertical plane (edge straight above the centre) gives no heights: the point keeps the
  // car's own height and the body vectors stay level.
  guest_w16(kNodes + 36 + 28, 0);
  guest_w16(kNodes + 36 + 30, 0x8000);
  guest_w16(kNodes + 36 + 32, 0);
  put_vec(kNodes + 36 * 2 + 8, 0, 1.0, 6.0);  // and the next node straight above too
  reg_call(kCarPlaceOnTrack, kPlacementCar, 0);
  EXPECT_EQ(guest_rs32(kPlacementCar + car::kPlacedRoadPoint + 4), 9 << 16);
  EXPECT_EQ(guest_rs32(kPlacementCar + car::kPlacedSide + 4), 0);
}

TEST_F(CarPlacementTest, GravityGroundSkimmingAndFlight) {
  struct Case {
    double height;
    uint8_t flags;
    int32_t vy_before;
    bool flying;
  };
  const Case cases[] = {{0.0, 0x00, 0, false}, {0.1, 0x00, 0, false}, {1.0, 0x00, 0, true}, {1.0, 0x20, 0, true}};
  for (const Case& k : cases) {
    place(0.0, k.height, 9.0, 1);
    guest_w8(kRaceFlags, k.flags);
    guest_w32(kPlacementCar + 88, x86_u32(k.vy_before));
    guest_w32(kPlacementCar + car::kOnGround, 1);
    guest_w32(kPlacementCar + car::kAirTime, 0);
    guest_w32(kPlacementCar + car::kClutch, 1);
    reg_call(kCarVerticalStep, kPlacementCar, 1);
    const int32_t g = 21425, vy = k.flags & 0x20 ? -g : -g - 10712;
    if (k.flying) {
      EXPECT_EQ(guest_r32(kPlacementCar + car::kOnGround), 0u);
      EXPECT_EQ(guest_r32(kPlacementCar + car::kClutch), 0u);
      EXPECT_EQ(guest_r32(kPlacementCar + car::kAirTime), 1u);
      EXPECT_EQ(guest_rs32(kPlacementCar + 88), vy) << int{k.flags};
      EXPECT_EQ(guest_rs32(kPlacementCar + car::kPosition + 4),
                double_to_fx(k.height) + ((vy + vy / 4) >> 12) * (0x888 >> 4));
    } else {
      EXPECT_EQ(guest_r32(kPlacementCar + car::kOnGround), 1u);
      // Within 64 of the road: the road height and the road's vertical speed (flat: 0); above
      // that but below 0x3FFF: the height kept.
      const int32_t expected = k.height == 0.0 ? 0 : double_to_fx(0.1) + ((vy + vy / 4) >> 12) * (0x888 >> 4);
      EXPECT_EQ(guest_rs32(kPlacementCar + car::kPosition + 4), expected) << k.height;
    }
  }
  // The rigid-body model only holds the car on the road.
  place(0.0, 3.0, 9.0, 1);
  guest_w32(kPlacementCar + 88, 0x50000);
  reg_call(kCarVerticalStep, kPlacementCar, 0);
  EXPECT_EQ(guest_r32(kPlacementCar + car::kPosition + 4), 0u);
  EXPECT_EQ(guest_r32(kPlacementCar + 88), 0u);
}

TEST_F(CarPlacementTest, LandingAfterAJumpScoresShakesAndBounces) {
  struct Case {
    int32_t air;
    bool scores, bounces;
  };
  const Case cases[] = {{5, false, false}, {15, true, false}, {25, true, true}};
  for (const Case& k : cases) {
    highlight_->calls.clear();
    place(0.0, 0.0, 9.0, 1);
    guest_w32(kPlacementCar + car::kOnGround, 0);
    guest_w32(kPlacementCar + car::kAirTime, x86_u32(k.air));
    guest_w32(kPlacementCar + 88, 0);
    guest_w32(kPlacementCar + car::kAngles, 0x80000);
    reg_call(kCarVerticalStep, kPlacementCar, 1);
    EXPECT_EQ(highlight_->calls.size(), k.scores ? 1u : 0u) << k.air;
    EXPECT_EQ(guest_r32(kPlacementCar + car::kOnGround), 1u);
    EXPECT_EQ(guest_r32(kPlacementCar + car::kClutch), 1u);  // in gear: the clutch closes
    if (k.scores) {
      EXPECT_EQ(guest_r32(kPlacementCar + car::kAngles), 0u);  // snapped to the flat road
      EXPECT_EQ(guest_rs32(kPlacementCar + car::kShakeAmplitudeB), -(std::min(k.air - 7, 7) << 16));
      EXPECT_EQ(guest_r8(kPlacementCar + car::kShakeTimers + 1), 29u);
      EXPECT_EQ(guest_rs32(kPlacementCar + car::kAirTime), -1);
      EXPECT_EQ(guest_r32(kHudDashShakeTrigger), 4u);  // set to 5, counted down once
      EXPECT_EQ(sound_->calls.size(), k.bounces ? 2u : 1u);
    }
    // The bounce: air / 4 times a step's gravity, upwards.
    EXPECT_EQ(guest_rs32(kPlacementCar + 88), k.bounces ? (k.air / 4) * 21425 : 0) << k.air;
  }
  // The car the camera follows that is not the local player's: scored, no dashboard shake and no
  // landing sound.
  guest_w32(kLocalPlayerIndex, 4);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kHudDashShakeTrigger, 0);
  highlight_->calls.clear();
  const size_t sounds = sound_->calls.size();
  place(0.0, 0.0, 9.0, 1);
  guest_w32(kPlacementCar + car::kOnGround, 0);
  guest_w32(kPlacementCar + car::kAirTime, 15);
  guest_w32(kPlacementCar + 88, 0);
  guest_w32(kPlacementCar + car::kAngles, 0x80000);
  reg_call(kCarVerticalStep, kPlacementCar, 1);
  EXPECT_EQ(highlight_->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kHudDashShakeTrigger), 0u);
  EXPECT_EQ(sound_->calls.size(), sounds);
}

}  // namespace
