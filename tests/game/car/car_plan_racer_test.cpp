#include <cmath>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/game/car/car_plan_kit.h"
#include "tests/kit/contracts/race_contracts.h"

namespace {

constexpr uint32_t kRacerScores = 0x3C00000;

class OpponentRacerTest : public CarPlanKit {
 protected:
  void SetUp() override {
    CarPlanKit::SetUp();
    stage_ = &contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
    past_ = &contract_fake(kRaceDistancePastFinishContract, race_distance_past_finish_answer);
    crash_ = &fake_routine(kCarStartHardCrash);
    kick_ = &fake_routine(kCarBodyKick);
    guest_w32(rstate(kRsRivalCar), test_car(1));
    player_ = make_car(0, 1.25, 20, 0);
    racer_ = make_car(1, 1.25, 22, 1);
    set_flags(racer_, plan_car::kRacer);
    make_profile(1);
    make_car(2, 0, 0, 2);  // the police car of the car table, far away
    guest_w32(racer_ + car::kTrackPosition, 300);
    guest_w32(racer_ + car::kCarModel, 2);
    guest_w32(kAiGearChangeTimes + 8, 12);
    const double gears[6] = {10, 20, 30, 40, 50, 60};
    for (uint32_t g = 0; g < 6; ++g) {
      guest_w32(racer_ + car::kGearSpeeds + 4 * g, x86_u32(fx(gears[g])));
      guest_w32(racer_ + car::kGearSpeedReciprocals + 4 * g, x86_u32(fx(1.0 / gears[g])));
    }
    guest_w32(racer_ + car::kDriveFactor, x86_u32(fx(6000.5)));  // rev limit 6000
  }
  void scores(double a, double b, double c) {
    guest_w32(kRacerScores, x86_u32(fx(a)));
    guest_w32(kRacerScores + 4, x86_u32(fx(b)));
    guest_w32(kRacerScores + 8, x86_u32(fx(c)));
  }
  std::array<int32_t, 3> got() const {
    return {guest_rs32(kRacerScores), guest_rs32(kRacerScores + 4), guest_rs32(kRacerScores + 8)};
  }
  void step(uint32_t lane) { reg_call(kAiRacerStep, racer_, lane, kRacerScores, 0x44); }
  FakeRoutine *stage_, *past_, *crash_, *kick_;
  uint32_t player_ = 0, racer_ = 0;
};

TEST_F(OpponentRacerTest, FinishedOpponentsPullOverToTheirGridSide) {
  contract_answer(*stage_, kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); });
  struct Row {
    int32_t grid, past;
    uint32_t lane;
    std::array<double, 3> want;
  } rows[] = {{5, 0, 4, {{0, 0, 100}}},  {2, 0, 4, {{100, 0, 0}}}, {2, 0, 6, {{0, 0, 0}}},  // lane 6: a shoulder
              {0, 0, 4, {{100, 0, 0}}}, {23, 11, 4, {{0, 0, 0}}}, {23, 12, 4, {{0, 0, 100}}}};
  // The police car far behind keeps the player cues quiet (car 0 is 2 nodes behind the opponent
  // in its lane; the rival car is this opponent, slower than any limit).
  for (const Row& r : rows) {
    guest_w32(kRaceGridSlots + 4, x86_u32(r.grid));
    finish_behind(racer_, r.past);
    put_vec(racer_, (static_cast<int32_t>(r.lane) - 4) * 2.5 + 1.25, 0, 132);
    guest_w32(racer_ + car::kLateralOffset, x86_u32(fx((static_cast<int32_t>(r.lane) - 4) * 2.5 + 1.25)));
    guest_w32(racer_ + car::kTrackPosition, 100);  // no blocking before position 135
    scores(0, 0, 0);
    step(r.lane);
    const auto s = got();
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(s[j], fx(r.want[j])) << r.grid << " " << r.past << " " << j;
  }
  contract_answer(*stage_, kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
  scores(0, 0, 0);
  step(4);
  EXPECT_EQ(got()[2], 0);
}

TEST_F(OpponentRacerTest, EngineSpeedFollowsTheGearTable) {
  struct Row {
    double v;
    int32_t engine, countdown;
  } rows[] = {{25, 1000, 0}, {5, 4000, 0}, {55, 2000, 0}, {45, 5900, 0}, {25, 1000, 5}, {-3, 1000, 0}, {90, 5900, 0}};
  for (const Row& r : rows) {
    speed(racer_, r.v);
    guest_w32(racer_ + car::kEngineSpeed, x86_u32(r.engine));
    guest_w32(racer_ + car::kBody + body::kGearCountdown, x86_u32(r.countdown));
    step(4);
    // The reference: the gear of the first gear speed above v, else 5.
    const int32_t v = fx(r.v);
    uint32_t g = 5;
    for (uint32_t k = 0; k < 5; ++k)
      if (v < guest_rs32(racer_ + car::kGearSpeeds + 4 * k)) {
        g = k;
        break;
      }
    int32_t aim = 3000;
    if (r.countdown <= 0) {
      const int32_t d = ref_rmul(ref_rmul(v, guest_rs32(racer_ + car::kGearSpeedReciprocals + 4 * g)), fx(6000.5));
      aim = (d >> 17) + (d >> 18);
    }
    int32_t want = r.engine + (aim - r.engine) / 8;
    if (want > 5800) want = 6000;
    EXPECT_EQ(i32(racer_, car::kEngineSpeed), want) << r.v;
  }
  // Just past a gear speed (by less than 0.5, at 1.0 or more) the gear change countdown starts.
  guest_w32(racer_ + car::kBody + body::kGearCountdown, 0);
  guest_w32(racer_ + car::kRoadSpeed, x86_u32(fx(20) + 0x7FFF));
  step(4);
  EXPECT_EQ(i32(racer_, car::kBody + body::kGearCountdown), 12);
  guest_w32(racer_ + car::kBody + body::kGearCountdown, 0);
  guest_w32(racer_ + car::kRoadSpeed, x86_u32(fx(20) + 0x8000));
  step(4);
  EXPECT_EQ(i32(racer_, car::kBody + body::kGearCountdown), 0);
  // An out-of-table car model takes the last entry.
  guest_w32(racer_ + car::kCarModel, 0x7FFFFFFF);
  guest_w32(kAiGearChangeTimes + 28, 9);
  guest_w32(racer_ + car::kRoadSpeed, x86_u32(fx(10) + 1));
  step(4);
  EXPECT_EQ(i32(racer_, car::kBody + body::kGearCountdown), 9);
}

TEST_F(OpponentRacerTest, BlockingAPlayerCloseBehind) {
  // The player 12 m behind the opponent (nodes 20 and 22), the reach 10 nodes, distance 2.0.
  struct Row {
    double player_x;
    int32_t position;
    uint32_t lane_bonus;  // 3 = none
  } rows[] = {{-1.25, 300, 0}, {1.25, 300, 1}, {3.75, 300, 2}, {1.25, 134, 3}, {1.25, 135, 1}};
  for (const Row& r : rows) {
    put_vec(player_, r.player_x, 0, 120);
    guest_w32(player_ + car::kLateralOffset, x86_u32(fx(r.player_x)));
    guest_w32(racer_ + car::kTrackPosition, x86_u32(r.position));
    scores(0, 0, 0);
    step(4);
    const auto s = got();
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(s[j], j == r.lane_bonus ? fx(7) : 0) << r.player_x << " " << r.position;
  }
  // Too close behind (less than the profile's distance) or beyond the reach: nothing.
  guest_w32(guest_r32(kAiCarProfiles + 4) + ai_profile::kBlockBehind, x86_u32(fx(12.5)));
  scores(0, 0, 0);
  step(4);
  EXPECT_EQ(got()[1], 0);
  guest_w32(guest_r32(kAiCarProfiles + 4) + ai_profile::kBlockBehind, x86_u32(fx(2)));
  guest_w32(guest_r32(kAiCarProfiles + 4) + ai_profile::kBlockReach, 2);
  scores(0, 0, 0);
  step(4);
  EXPECT_EQ(got()[1], 0);
}

TEST_F(OpponentRacerTest, HornsWhenHeldUpAndWhenPassingAHeldPlayer) {
  // The opponent 1 node behind the player in its lane; the rival car (the opponent itself) at 22,
  // faster than the limit 3.3333 x 6.0 (by the halved product).
  guest_w32(racer_ + car::kNode, 19);
  put_vec(racer_, 1.25, 0, 114);
  speed(racer_, 22);
  guest_w32(racer_ + car::kTrackPosition, 100);
  uint32_t count = 0;
  size_t horns = 0;
  for (int round = 0; round < 30; ++round) {
    const uint32_t p = guest_r32(kRandomState) * guest_r32(kRandomMultiplier);
    step(4);
    ++count;
    if ((((p >> 8) & 0xFFFF) * 10) >> 16 < count) {
      ++horns;
      count = 0;
    }
    EXPECT_EQ(guest_r32(racer_ + car::kBody + body::kDriverCountdown), count) << round;
    ASSERT_EQ(hear_->calls.size(), horns) << round;
  }
  EXPECT_GT(horns, 0u);
  EXPECT_EQ(hear_->calls.back().regs.eax, 1u);
  EXPECT_EQ(hear_->calls.back().regs.edx, 0u);
  // Slower than the limit: no draw, the count stands.
  guest_w32(racer_ + car::kBody + body::kDriverCountdown, 2);
  speed(racer_, 1);
  const uint32_t state = guest_r32(kRandomState);
  step(4);
  EXPECT_EQ(guest_r32(kRandomState), state);
  EXPECT_EQ(guest_r32(racer_ + car::kBody + body::kDriverCountdown), 2u);
  // On a circuit, or in another lane, the count is cleared.
  guest_w32(kTsCircuit, 1);
  speed(racer_, 22);
  step(4);
  EXPECT_EQ(guest_r32(racer_ + car::kBody + body::kDriverCountdown), 0u);
  guest_w32(kTsCircuit, 0);
  guest_w32(racer_ + car::kBody + body::kDriverCountdown, 2);
  step(5);
  EXPECT_EQ(guest_r32(racer_ + car::kBody + body::kDriverCountdown), 0u);

  // The passing horn: 5 nodes behind a held player at 15 or more.
  hear_->calls.clear();
  guest_w32(kTsCircuit, 1);
  guest_w32(racer_ + car::kNode, 15);
  guest_w32(player_ + car::kMotionKind, 1);
  guest_w32(racer_ + car::kRoadSpeed, 0xF0001);
  step(4);
  EXPECT_EQ(hear_->calls.size(), 1u);
  guest_w32(racer_ + car::kRoadSpeed, 0xF0000);
  step(4);
  EXPECT_EQ(hear_->calls.size(), 1u);
  guest_w32(racer_ + car::kRoadSpeed, 0xF0001);
  guest_w32(player_ + car::kMotionKind, 2);
  step(4);
  EXPECT_EQ(hear_->calls.size(), 1u);
}

TEST_F(OpponentRacerTest, TheShoveSpinsTheCarAboutItsOwnAxes) {
  const uint32_t b = racer_ + car::kBody;
  const double c30 = std::sqrt(3.0) / 2;
  const int32_t m[9] = {fx(c30), 0, fx(-0.5), 0, 0x10000, 0, fx(0.5), 0, fx(c30)};
  car_write_mat3(b, {{m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]}});
  put_vec(b + body::kAngularVelocity, 0.5, -0.25, 1.0);
  guest_w32(kRacePoliceCars, 1);
  guest_w32(test_car(2) + car::kFlags372, 0xFFFFFFFFu);
  reg_call(kAiShoveCar, racer_, fx(4), fx(2), fx(3));
  for (uint32_t j = 0; j < 3; ++j) {
    const int32_t before = fx(j == 0 ? 0.5 : j == 1 ? -0.25 : 1.0);
    const int32_t want = before + ref_rmul(fx(3), m[j]) - ref_rmul(fx(4), m[3 + j]) + ref_rmul(fx(2), m[6 + j]);  // ecx, edx, ebx
    EXPECT_EQ(guest_rs32(b + body::kAngularVelocity + 4 * j), want) << j;
  }
  ASSERT_EQ(crash_->calls.size(), 1u);
  EXPECT_EQ(crash_->calls[0].regs.eax, racer_);
  EXPECT_EQ(kick_->calls.size(), 1u);
  EXPECT_EQ(guest_r32(test_car(2) + car::kFlags372), 0xFF87DBFFu);  // a racing opponent ends the pursuit
  // Near the player with its flag: 25 about every axis; 10 positions away: nothing.
  guest_w32(player_ + car::kControlFlag, 1);
  guest_w32(player_ + car::kTrackPosition, 291);
  EXPECT_EQ(reg_call(kAiShoveNearPlayer, racer_), 9u);
  EXPECT_EQ(crash_->calls.size(), 2u);
  guest_w32(player_ + car::kTrackPosition, 310);
  EXPECT_EQ(reg_call(kAiShoveNearPlayer, racer_), 10u);
  EXPECT_EQ(crash_->calls.size(), 2u);
}

}  // namespace
