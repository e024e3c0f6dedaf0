#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/game/car/car_plan_kit.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/race_results_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

constexpr uint32_t kPoliceScores = 0x3C00000;

class PoliceFixture : public CarPlanKit {
 protected:
  void SetUp() override {
    CarPlanKit::SetUp();
    install_routines(sys_fill_routines, sys_fill_routine_count);
    notice_a_ = &contract_fake(kHudRequestStopNoticeAContract, hud_request_stop_notice_a_answer);
    notice_b_ = &contract_fake(kHudRequestStopNoticeBContract, hud_request_stop_notice_b_answer);
    noop_ = &contract_fake(kRaceNoopStubContract);
    resume_ = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    object_ = &fake_routine(kCollFindObjectAtNode);
    contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
    contract_fake(kRaceDistancePastFinishContract, race_distance_past_finish_answer);
    guest_w32(rstate(kRsLapNodes), 1000);
    // Car 0 the player, car 1 an opponent taking no part, car 2 the police car.
    player_ = make_car(0, 1.25, 20, 0);
    guest_w32(player_ + car::kMotionKind, 2);
    guest_w32(rstate(kRsPlayerCar), player_);
    guest_w32(kAiLeadingHumanCar, player_);
    opponent_ = make_car(1, 1.25, 60, 1);
    set_flags(opponent_, plan_car::kRacer);
    guest_w8(opponent_ + car::kActiveFlags, 0x03);
    police_ = make_car(2, -1.25, 18, 2);
    set_flags(police_, plan_car::kPolice);
    order({2, 0, 1});
    guest_w32(kCarsInRace, 3);
  }
  // The player's speed, along the road (its velocity) and as its magnitude.
  void player_speed(double v) {
    put_vec(player_ + car::kVelocity, 0, 0, v);
    guest_w32(player_ + car::kRoadSpeed, x86_u32(fx(v)));
    guest_w32(player_ + car::kSpeedShown, x86_u32(fx(v)));
  }
  void police_step(uint32_t lane = 3) { reg_call(kAiPoliceStep, police_, lane, kPoliceScores, 0x44); }
  uint32_t timing(uint32_t field) const { return guest_r32(kCarTimingRecords + field); }

  FakeRoutine *notice_a_, *notice_b_, *noop_, *resume_, *object_;
  uint32_t player_ = 0, opponent_ = 0, police_ = 0;
};

class PolicePursuitTest : public PoliceFixture {};
class PolicePlaceTest : public PoliceFixture {};

TEST_F(PolicePursuitTest, ASpeedingPlayerIsPursuedStoppedHeldAndTheSecondLongStopEndsTheRace) {
  // Through the planning tick: the player at 35 above the chunk's pursuit speed 30, the police
  // car 2 nodes behind.
  player_speed(35);
  speed(police_, 30);
  guest_w32(police_ + car::kTrackPosition, 18);
  reg_call(kPlanAiDrivers, 0);
  EXPECT_EQ(guest_r32(kAiPursuitEngaged), 1u);
  EXPECT_NE(plan_flags_of(police_) & plan_car::kPursuing, 0u);  // behind: pursuing
  EXPECT_NE(plan_flags_of(player_) & plan_car::kPoliceNear, 0u);
  EXPECT_EQ(guest_r32(kAiPursuitCounter), 0u);  // restarted at the start of the pursuit
  // The police car passes and is 3 nodes ahead: the stop is demanded.
  guest_w32(police_ + car::kNode, 23);
  put_vec(police_, -1.25, 0, 138);
  reg_call(kPlanAiDrivers, 0);
  EXPECT_NE(plan_flags_of(player_) & plan_car::kStopRequired, 0u);
  EXPECT_NE(plan_flags_of(player_) & plan_car::kPursuing, 0u);  // marked as pursued
  // Both stand: a short stop (the counter below 400).
  player_speed(0.5);
  speed(police_, 0.5);
  reg_call(kPlanAiDrivers, 0);
  EXPECT_EQ(timing(kCtPoliceCount), 1u);
  EXPECT_EQ(timing(kCtPoliceStops), 0u);
  EXPECT_EQ(notice_b_->calls.size(), 1u);
  EXPECT_EQ(notice_a_->calls.size(), 0u);
  EXPECT_EQ(i32(player_, car::kMotionKind), 1);  // held
  EXPECT_EQ(i32(player_, car::kBody + body::kDriverCountdown), 60);
  EXPECT_EQ(plan_flags_of(player_) & plan_car::kStopRequired, 0u);
  EXPECT_EQ(plan_flags_of(police_) & (plan_car::kPursuing | plan_car::kBeenBehind), 0u);
  EXPECT_EQ(guest_r32(kAiPursuitEngaged), 0u);
  // The player stands on the positive-side shoulder: 6.0 - 1.0 (inside the road edge).
  EXPECT_NEAR(fx_to_double(i32(player_, car::kPosition)), 5.0, 0.01);
  EXPECT_EQ(i32(player_, car::kVelocity + 8), 0);
  // The police car was put back on the road by the reset and, not pursuing, left inactive.
  EXPECT_EQ(guest_r8(police_ + car::kActiveFlags) & 4, 0);
  EXPECT_EQ(noop_->calls.size(), 0u);

  // Two long stops: the second ends the race.
  for (int stop = 1; stop <= 2; ++stop) {
    guest_w32(player_ + car::kMotionKind, 2);
    guest_w8(police_ + car::kActiveFlags, 0x07);
    guest_w32(police_ + car::kMotionKind, 3);
    guest_w32(police_ + car::kNode, 23);
    put_vec(police_, -1.25, 0, 138);
    set_flags(police_, plan_car::kPolice | plan_car::kPursuing);
    set_flags(player_, plan_car::kStopRequired);
    guest_w32(kAiPursuitEngaged, 1);
    guest_w32(kAiPursuitCounter, 500);
    speed(police_, 0.5);
    player_speed(0.5);
    reg_call(kPlanAiDrivers, 0);
    EXPECT_EQ(timing(kCtPoliceStops), static_cast<uint32_t>(stop));
    EXPECT_EQ(notice_a_->calls.size(), static_cast<size_t>(stop));
    EXPECT_EQ(i32(player_, car::kMotionKind), 1);
    EXPECT_EQ(noop_->calls.size(), stop == 2 ? 1u : 0u);
  }
  EXPECT_EQ(guest_r32(kRaceEndWord), 4u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 4u);
  EXPECT_EQ(timing(kCtRaceTime), 0u);
}

TEST_F(PolicePursuitTest, WhoDrawsAPursuitAndWhichState) {
  struct Row {
    const char* name;
    double player;      // speed along the road
    int32_t police_node;
    uint32_t flags;     // the police car's
    uint32_t want;      // its pursuit bits after the step
    uint32_t engaged;
  } rows[] = {
      {"speeding, police behind", 35, 17, plan_car::kPolice, plan_car::kPursuing, 1},
      {"speeding, police ahead", 35, 23, plan_car::kPolice, plan_car::kEngagedAhead, 1},
      {"speeding, police oncoming behind", 35, 17, plan_car::kPolice | plan_car::kOncoming, plan_car::kEngagedAhead, 1},
      {"at the pursuit speed", 30, 17, plan_car::kPolice, 0, 0},
      {"speeding, 5 nodes away", 35, 25, plan_car::kPolice, 0, 0},
      {"on the look-out", 35, 17, plan_car::kPolice | plan_car::kLookOut, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    guest_w32(kAiPursuitEngaged, 0);
    set_flags(player_, 0);
    set_flags(police_, r.flags);
    guest_w32(police_ + car::kNode, x86_u32(r.police_node));
    guest_w32(player_ + car::kRoadSpeed, x86_u32(fx(r.player)));
    police_step();
    EXPECT_EQ(plan_flags_of(police_) & (plan_car::kPursuing | plan_car::kEngagedAhead), r.want);
    EXPECT_EQ(guest_r32(kAiPursuitEngaged), r.engaged);
    const bool near = (r.flags & plan_car::kLookOut) == 0 && std::abs(r.police_node - 20) <= 9;
    EXPECT_EQ((plan_flags_of(player_) & plan_car::kPoliceNear) != 0, near);
  }
  // Still engaged and within 9 nodes: a parked police car that falls behind drives off, and an
  // engaged-ahead car behind the player adds pursuing.
  guest_w32(kAiPursuitEngaged, 1);
  set_flags(police_, plan_car::kPolice | plan_car::kEngagedAhead | plan_car::kParked);
  guest_w32(police_ + car::kNode, 12);
  guest_w32(player_ + car::kRoadSpeed, 0);
  police_step();
  EXPECT_EQ(plan_flags_of(police_), plan_car::kPolice | plan_car::kEngagedAhead | plan_car::kPursuing | plan_car::kBeenBehind);
  // Pursuits reaching the threshold while racing are counted once.
  guest_w32(kAiPursuitsReached, 0);
  for (int32_t k : {396, 400, 403, 404}) {
    guest_w32(kAiPursuitCounter, x86_u32(k));
    police_step();
  }
  EXPECT_EQ(guest_r32(kAiPursuitsReached), 2u);
}

TEST_F(PolicePursuitTest, TheKindOfStopByThePursuitTime) {
  guest_w32(kAiParams + ai_params::kHoldStepsA, 45);
  guest_w32(kAiParams + ai_params::kHoldStepsB, 90);
  FakeRoutine& reset = fake_routine(kAiResetComputerCars);
  FakeRoutine& pull = fake_routine(kAiPullOverCar);
  struct Row {
    int32_t counter;
    bool long_stop;
    int32_t kind;   // the player's motion kind before the stop
    bool racing;
  } rows[] = {{0, false, 2, true}, {399, false, 2, true}, {400, true, 4, true}, {5000, true, 2, false}};
  uint32_t shorts = 0, longs = 0;
  for (const Row& r : rows) {
    guest_w32(kRacePhase, r.racing ? 1 : 3);
    guest_w32(player_ + car::kMotionKind, x86_u32(r.kind));
    guest_w32(kWatchedCarIndex, 7);
    set_flags(police_, plan_car::kPolice | plan_car::kPursuing | plan_car::kBeenBehind);
    set_flags(player_, plan_car::kStopRequired);
    guest_w32(kAiPursuitCounter, x86_u32(r.counter));
    guest_w32(kAiPursuitEngaged, 1);
    speed(police_, 0.9);
    guest_w32(player_ + car::kSpeedShown, 0xFFFF);
    const size_t resumes = resume_->calls.size();
    police_step();
    if (r.racing) (r.long_stop ? longs : shorts) += 1;
    EXPECT_EQ(timing(kCtPoliceCount), shorts) << r.counter;
    EXPECT_EQ(timing(kCtPoliceStops), longs) << r.counter;
    EXPECT_EQ(i32(player_, car::kBody + body::kDriverCountdown), r.long_stop ? 90 : 45) << r.counter;
    EXPECT_EQ(i32(player_, car::kMotionKind), 1);
    EXPECT_EQ(guest_r32(kAiPursuitCounter), 0u);
    EXPECT_EQ(plan_flags_of(police_), plan_car::kPolice);
    // The viewed car held out of its crash gets its engine loops back.
    ASSERT_EQ(resume_->calls.size(), resumes + (r.kind == 4 ? 1u : 0u));
    if (r.kind == 4) {
      EXPECT_EQ(resume_->calls.back().regs.eax, player_);
      EXPECT_EQ(resume_->calls.back().regs.edx, 7u);
    }
    ASSERT_FALSE(pull.calls.empty());
    EXPECT_EQ(pull.calls.back().regs.eax, player_);
    EXPECT_EQ(pull.calls.back().regs.edx, 1u);
  }
  EXPECT_EQ(notice_b_->calls.size(), 2u);
  EXPECT_EQ(notice_a_->calls.size(), 2u);
  EXPECT_EQ(reset.calls.size(), 4u);
  EXPECT_EQ(noop_->calls.size(), 0u);  // one long stop while racing: the race goes on
  // Not at a stop: one of the two above walking pace, or the player crashing.
  set_flags(police_, plan_car::kPolice | plan_car::kPursuing);
  set_flags(player_, plan_car::kStopRequired);
  speed(police_, 1.0);
  police_step();
  EXPECT_EQ(reset.calls.size(), 4u);
  speed(police_, 0.5);
  guest_w32(player_ + car::kCrashed, 1);
  police_step();
  EXPECT_EQ(reset.calls.size(), 4u);
  // Close behind at walking pace demands the stop; 3 nodes behind does not.
  guest_w32(player_ + car::kCrashed, 0);
  guest_w32(player_ + car::kSpeedShown, 0x2FFFF);
  set_flags(player_, 0);
  guest_w32(police_ + car::kNode, 22);
  speed(police_, 2.5);
  police_step();
  EXPECT_NE(plan_flags_of(player_) & plan_car::kStopRequired, 0u);
  set_flags(player_, 0);
  guest_w32(player_ + car::kSpeedShown, 0x30000);
  police_step();
  EXPECT_EQ(plan_flags_of(player_) & plan_car::kStopRequired, 0u);
  guest_w32(police_ + car::kNode, 17);
  guest_w32(player_ + car::kSpeedShown, 0);
  police_step();
  EXPECT_EQ(plan_flags_of(player_) & plan_car::kStopRequired, 0u);
}

TEST_F(PolicePursuitTest, TheShoulderApproachScores) {
  struct Row {
    uint8_t lanes;
    uint32_t lane;
    bool object;
    std::array<double, 3> want;
  } rows[] = {{0x22, 3, false, {{-46, 0, 46}}}, {0x22, 3, true, {{0, 0, 0}}}, {0x03, 1, false, {{46, 0, 46}}},
              {0x04, 1, false, {{46, 0, -46}}}, {0x02, 1, false, {{-46, 0, 46}}}, {0x04, 1, true, {{0, 0, 0}}}};
  set_flags(police_, plan_car::kPolice | plan_car::kLookOut);
  for (const Row& r : rows) {
    road(18, 40, 40, 48, 48, r.lanes);
    object_->eax = r.object ? 1 : 0;
    for (uint32_t j = 0; j < 3; ++j) guest_w32(kPoliceScores + 4 * j, 0);
    const size_t searches = object_->calls.size();
    police_step(r.lane);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(guest_rs32(kPoliceScores + 4 * j), fx(r.want[j])) << int{r.lanes} << " " << j;
    // The object search stops at the first node with an object: nodes 18, 19, 20.
    EXPECT_EQ(object_->calls.size() - searches, r.object ? 1u : 3u);
    EXPECT_EQ(object_->calls.back().regs.eax, police_);
  }
}

TEST_F(PolicePursuitTest, ResetOfTheComputerCarsAndPullingOver) {
  FakeRoutine& leave = fake_routine(kCarLeaveBodyModel);
  FakeRoutine& place = fake_routine(kAiPlaceCar);
  // Car 1 an opponent recovering on the road, car 3 an opponent crashed off it, car 4 traffic
  // in the reserve, car 5 traffic out of every zone, car 6 traffic in a zone.
  guest_w32(kRacingCars, 4);
  guest_w32(kRacePoliceCars, 0);
  guest_w32(kCarsInRace, 7);
  guest_w8(opponent_ + car::kActiveFlags, 0x07);
  guest_w32(opponent_ + car::kMotionKind, 5);
  put_vec(opponent_ + car::kVelocity, 1, 2, 3);
  const uint32_t off = make_car(3, 0, 30, 3);
  set_flags(off, plan_car::kRacer);
  guest_w32(off + car::kMotionKind, 4);
  guest_w32(off + car::kLateralOffset, x86_u32(fx(6.5)));
  const uint32_t reserve = make_car(4, 0, 40, 4);  // waiting, its node out of the zones
  guest_w32(reserve + car::kMotionKind, 6);
  const uint32_t out = make_car(5, 0, 40, 5), in = make_car(6, 0, 41, 6);
  zone_of_->body = [](GuestCpuState& c) { c.eax = c.eax == 40 ? 0u : 1u; };
  guest_w32(kAiReserveCount, 3);
  guest_w32(kAiPursuitEngaged, 1);
  set_flags(in, plan_car::kPursuing | plan_car::kEngagedAhead | plan_car::kOncoming);
  reg_call(kAiResetComputerCars, 0);
  EXPECT_EQ(i32(opponent_, car::kMotionKind), 3);
  EXPECT_EQ(i32(opponent_, car::kVelocity + 4), 0);
  EXPECT_EQ(i32(opponent_, car::kOnGround), 1);
  EXPECT_EQ(i32(off, car::kMotionKind), 4);  // off the road: left as it is
  EXPECT_EQ(leave.calls.size(), 0u);
  EXPECT_EQ(i32(reserve, car::kMotionKind), 3);
  EXPECT_EQ(guest_rs32(kAiReserveCount), 2);
  ASSERT_EQ(place.calls.size(), 2u);  // the reserve car and the car out of the zones
  EXPECT_EQ(place.calls[0].regs.eax, reserve);
  EXPECT_EQ(place.calls[1].regs.eax, out);
  EXPECT_EQ(place.calls[1].regs.edx, 1u);
  EXPECT_EQ(plan_flags_of(in), plan_car::kOncoming);
  EXPECT_EQ(guest_r32(kAiPursuitEngaged), 0u);
  // A crashed opponent on the road leaves its body model into motion kind 3.
  guest_w32(off + car::kLateralOffset, x86_u32(fx(5.5)));
  reg_call(kAiResetComputerCars, 0);
  ASSERT_EQ(leave.calls.size(), 1u);
  EXPECT_EQ(leave.calls[0].regs.edx, 3u);
  EXPECT_EQ(place.calls.size(), 4u);  // the two cars out of the zones again
  // On a circuit only the racing opponents are touched.
  guest_w32(kTsCircuit, 1);
  guest_w32(reserve + car::kMotionKind, 6);
  reg_call(kAiResetComputerCars, 0);
  EXPECT_EQ(place.calls.size(), 4u);  // cars 1 .. 3 only: the reserve car is not placed
  EXPECT_EQ(leave.calls.size(), 2u);
  EXPECT_EQ(i32(reserve, car::kMotionKind), 6);
}

TEST_F(PolicePursuitTest, PullingOverOntoEitherShoulder) {
  struct Row {
    uint8_t lanes, b2, b3;
    uint32_t side;
    double want;
  } rows[] = {{0x22, 48, 48, 1, 5.0}, {0x22, 48, 60, 1, 6.25}, {0x22, 48, 48, 0, -5.0}, {0x22, 60, 48, 0, -6.25},
              {0x11, 48, 48, 1, 1.0 * 5.0 + 2.5}, {0x11, 48, 48, 0, -7.5}};
  for (const Row& r : rows) {
    road(20, 40, 40, r.b2, r.b3, r.lanes);
    guest_w16(plan_test_node(20) + 20, 8200);    // pitch folded by a whole turn
    guest_w16(plan_test_node(20) + 22, 100);     // roll
    guest_w16(plan_test_node(20) + 24, 0x1000);  // heading
    make_car(0, -0.6, 20, 0);
    put_vec(player_ + car::kVelocity, 3, 1, 20);
    guest_w32(player_ + car::kForwardVelocity, 0x123456);
    reg_call(kAiPullOverCar, player_, r.side, 0x33, 0x44);
    EXPECT_EQ(cpu.ebx, 0x33u);
    // The lane width 2.5 (two lanes) or 5.0 (one lane); the shoulder's centre held inside the edge.
    EXPECT_NEAR(fx_to_double(i32(player_, car::kPosition)), std::max(std::min(r.want, r.b3 / 8.0 - 1.0), 1.0 - r.b2 / 8.0),
                0.01)
        << int{r.lanes} << " " << r.side;
    EXPECT_EQ(i32(player_, car::kAngles + 4), 0x1000 * 1024);
    EXPECT_EQ(i32(player_, car::kAngles), -(8200 - 16384) * 1024);
    EXPECT_EQ(i32(player_, car::kAngles + 8), 100 * 1024);
    EXPECT_EQ(i32(player_, car::kVelocity + 8), 0);
    EXPECT_EQ(i32(player_, car::kForwardVelocity), 0);
  }
}

TEST_F(PolicePlaceTest, ThePoliceComeInAtAPolicePointByChance) {
  FakeRoutine& put = fake_routine(kAiPutCarOnRoad);
  put.pop_bytes = 4;
  guest_w8(police_ + car::kActiveFlags, 0x03);  // not on the road
  // A police point at node 55 on the negative side, chance index 2, drive-off clear (parked).
  guest_w16(plan_test_node(55) + lane_node::kFlags, 0x1 | 0x2 | (2 << 3));
  for (uint32_t k = 0; k < 4; ++k) guest_w32(kAiPoliceChances + 4 * k, 0);
  int placed = 0;
  for (uint32_t seed = 1; seed < 400; ++seed) {
    guest_w32(kAiLastPoliceScanNode, 0);
    guest_w8(police_ + car::kActiveFlags, 0x03);
    guest_w32(kRandomState, seed);
    const uint32_t p = ref_random();
    guest_w32(kRandomState, seed);
    const size_t before = put.calls.size();
    reg_call(kAiPlacePolice, 0);
    const bool in = (p & 0x7F0000) == 0;  // chance 0: 1 in 128
    EXPECT_EQ(put.calls.size(), before + (in ? 1 : 0)) << seed;
    EXPECT_EQ(guest_r32(kAiLastPoliceScanNode), 20u);
    placed += in;
  }
  EXPECT_GT(placed, 0);
  // Chance 127 always comes in; the car is on the negative side, against the race on a two-way
  // road, parked, active.
  guest_w32(kAiPoliceChances + 8, 127);
  guest_w32(kAiLastPoliceScanNode, 0);
  guest_w8(police_ + car::kActiveFlags, 0x03);
  set_flags(police_, plan_car::kPolice | plan_car::kPursuing | plan_car::kEngagedAhead | plan_car::kBeenBehind);
  guest_w32(kAiPursuitEngaged, 1);
  reg_call(kAiPlacePolice, 0);
  ASSERT_FALSE(put.calls.empty());
  const FakeCall& call = put.calls.back();
  EXPECT_EQ(call.regs.eax, police_);
  EXPECT_EQ(call.regs.edx, 55u);
  EXPECT_EQ(x86_i32(call.regs.ecx), fx(1.0) - fx(6.0));  // half width - left edge
  EXPECT_EQ(call.regs.ebx, 0u);
  EXPECT_EQ(call.stack[0], 0u);  // never into the reserve
  EXPECT_NE(guest_r8(police_ + car::kActiveFlags) & 4, 0);
  EXPECT_EQ(plan_flags_of(police_), plan_car::kPolice | plan_car::kParked);
  EXPECT_EQ(guest_r32(kAiPursuitEngaged), 0u);
  // Positive side, driving off: with the race, not parked.
  guest_w16(plan_test_node(55) + lane_node::kFlags, 0x1 | 0x4 | (2 << 3));
  guest_w32(kAiLastPoliceScanNode, 0);
  guest_w8(police_ + car::kActiveFlags, 0x03);
  set_flags(police_, plan_car::kPolice);
  reg_call(kAiPlacePolice, 0);
  EXPECT_EQ(put.calls.back().regs.ebx, 1u);
  EXPECT_EQ(x86_i32(put.calls.back().regs.ecx), fx(6.0) - fx(1.0));
  EXPECT_EQ(plan_flags_of(police_), plan_car::kPolice);
  // A point that failed is not tried again: the scan resumes beyond car 0's node + 49.
  guest_w32(kAiPoliceChances + 8, 0);
  guest_w32(kRandomState, 1);  // p & 0x7F0000 nonzero for this seed
  ASSERT_NE(ref_random() & 0x7F0000, 0u);
  guest_w32(kRandomState, 1);
  guest_w32(kAiLastPoliceScanNode, 0);
  guest_w8(police_ + car::kActiveFlags, 0x03);
  const size_t calls = put.calls.size();
  reg_call(kAiPlacePolice, 0);
  guest_w32(kAiPoliceChances + 8, 127);
  guest_w32(player_ + car::kNode, 21);
  reg_call(kAiPlacePolice, 0);  // scans 70 .. 70 only
  EXPECT_EQ(put.calls.size(), calls);
  EXPECT_EQ(guest_r32(kAiLastPoliceScanNode), 21u);
  // Nothing without traffic on the road, in linked play, or while the police car is active.
  guest_w32(kAiLastPoliceScanNode, 0);
  guest_w32(player_ + car::kNode, 20);
  guest_w32(kAiParams + ai_params::kTrafficOnRoad, 0);
  reg_call(kAiPlacePolice, 0);
  EXPECT_EQ(guest_r32(kAiLastPoliceScanNode), 0u);
  guest_w32(kAiParams + ai_params::kTrafficOnRoad, 4);
  guest_w32(kLinkedPlay, 1);
  reg_call(kAiPlacePolice, 0);
  EXPECT_EQ(guest_r32(kAiLastPoliceScanNode), 0u);
  guest_w32(kLinkedPlay, 0);
  guest_w8(police_ + car::kActiveFlags, 0x07);
  reg_call(kAiPlacePolice, 0);
  EXPECT_EQ(put.calls.size(), calls);
  EXPECT_EQ(guest_r32(kAiLastPoliceScanNode), 20u);
  // Past the finish the pursuit is called off.
  FakeRoutine& end = fake_routine(kAiEndPursuit);
  guest_w32(rstate(kRsLapNodes), 19);
  reg_call(kAiPlacePolice, 0);
  ASSERT_EQ(end.calls.size(), 1u);
  EXPECT_EQ(end.calls[0].regs.eax, 1u);
}

}  // namespace
