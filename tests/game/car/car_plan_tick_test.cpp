#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/car/car_plan_kit.h"

namespace {

// What the tick handed its callees.
struct TickSeen {
  std::array<uint32_t, 9> masks{};
  std::array<uint32_t, 8> counts{};
  std::array<int32_t, 3> scores{};
  uint32_t scan_car = 0;
};

class DriverPlanTickTest : public CarPlanKit {
 protected:
  void SetUp() override {
    CarPlanKit::SetUp();
    install_routines(sys_fill_routines, sys_fill_routine_count);
    measures_ = &fake_routine(kAiCarRoadMeasures);
    scan_ = &fake_routine(kAiScanCarsAhead);
    scan_->body = [this](GuestCpuState& c) {
      for (uint32_t p = 0; p < 9; ++p) seen_.masks[p] = guest_r32(c.edx + 4 * p);
      for (uint32_t k = 0; k < 8; ++k) seen_.counts[k] = guest_r32(c.edx + 36 + 4 * k);
      seen_.scan_car = c.eax;
    };
    score_ = &fake_routine(kAiScoreLaneSpeeds);
    score_->body = [this](GuestCpuState& c) {
      for (uint32_t j = 0; j < 3; ++j) seen_.scores[j] = guest_rs32(c.ecx + 4 * j);
      if (script_scores_)
        for (uint32_t j = 0; j < 3; ++j) guest_w32(c.ecx + 4 * j, x86_u32(scripted_[j]));
    };
    change_ = &fake_routine(kAiLaneChangeSpeed);
    police_ = &fake_routine(kAiPoliceStep);
    racer_ = &fake_routine(kAiRacerStep);
    shove_ = &fake_routine(kAiShoveCar);
    place_police_ = &fake_routine(kAiPlacePolice);
    guest_w32(rstate(kRsPlayerCar), test_car(0));
  }
  // The human player's car 0 far ahead in the lane of lateral x, so no computer car is alone in
  // its lane; and a computer car (index 1) at node 20.
  uint32_t two_cars(double x, int32_t number = 5, uint32_t flags = 0) {
    make_car(0, x, 50, 0);
    const uint32_t carp = make_car(1, x, 20, number);
    set_flags(carp, flags);
    guest_w32(carp + car::kTrackPosition, 300);
    order({1, 0});
    return carp;
  }
  void tick() { reg_call(kPlanAiDrivers, 0x11, 0x22, 0x33, 0x44); }

  FakeRoutine *measures_, *scan_, *score_, *change_, *police_, *racer_, *shove_, *place_police_;
  TickSeen seen_;
  bool script_scores_ = false;
  std::array<int32_t, 3> scripted_{};
};

// The lane of a lateral offset, lanes 2.5 wide, by the rule's comparisons in metres.
int32_t tick_ref_lane(double x) {
  if (x >= 0) return x < 2.5 ? 4 : x < 5.0 ? 5 : x < 7.5 ? 6 : 7;
  return x > -2.5 ? 3 : x > -5.0 ? 2 : x > -7.5 ? 1 : 0;
}

TEST_F(DriverPlanTickTest, EachCarCoversTheLanesOfItsExtentShrunkByHalfAMetre) {
  struct Row {
    double x, half;
  } rows[] = {{1.25, 1.0}, {2.5, 1.0}, {-1.25, 0.4}, {0.0, 3.0}, {-6.0, 1.2}, {4.9, 0.6}, {9.0, 1.0}, {0.0, 0.5}};
  // Car 1 is the planned computer car; the others are human players' cars (players 8) so only
  // it reaches the scan, and road order position p holds car p.
  guest_w32(kPlayerCount, 8);
  std::vector<uint32_t> ord;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t carp = make_car(i, rows[i].x, 20, i == 1 ? 9 : static_cast<int32_t>(i));
    guest_w32(carp + car::kHalfAcross, x86_u32(fx(rows[i].half)));
    ord.push_back(i);
  }
  order(ord);
  tick();
  ASSERT_EQ(scan_->calls.size(), 1u);
  EXPECT_EQ(measures_->calls.size(), 8u);
  std::array<uint32_t, 8> counts{};
  for (uint32_t p = 0; p < 8; ++p) {
    const int32_t l1 = tick_ref_lane(rows[p].x + 0.5 - rows[p].half);
    const int32_t l2 = tick_ref_lane(rows[p].x + rows[p].half - 0.5);
    const uint32_t want = l1 == l2 ? 1u << l1 : l2 == l1 + 1 ? 3u << l1 : 7u << l1;
    EXPECT_EQ(seen_.masks[p], want) << p;
    ++counts[l1];
    if (l2 != l1) ++counts[l2];
    if (l2 != l1 && l2 != l1 + 1) ++counts[l1 + 1];  // the third of a wide car: L1 + 1, whatever L2 is
  }
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(seen_.counts[k], counts[k]) << k;
  EXPECT_EQ(seen_.counts[4], 3u);  // cars 0, 1 and 7: the 6.0-wide car counts in lanes 2, 3 and 5, not in 4
  // A reserve car takes no part: not measured, not counted.
  guest_w32(test_car(3) + car::kMotionKind, 6);
  tick();
  EXPECT_EQ(measures_->calls.size(), 15u);
  EXPECT_EQ(seen_.counts[3], counts[3] - 1);
}

TEST_F(DriverPlanTickTest, LeaderCounterPoliceAndSuspension) {
  guest_w32(kPlayerCount, 2);
  const uint32_t a = make_car(0, 1.25, 10, 0), b = make_car(1, 1.25, 30, 1);
  order({0, 1});
  guest_w32(kAiLeadingHumanCar, 0x1234);
  guest_w32(kAiPursuitCounter, 100);
  set_flags(a, plan_car::kPursuing | plan_car::kPoliceNear | plan_car::kOncoming);
  tick();
  EXPECT_EQ(guest_r32(kAiLeadingHumanCar), b);
  EXPECT_EQ(guest_r32(kAiLeadingHumanIndex), 1u);
  EXPECT_EQ(guest_r32(kAiPursuitCounter), 104u);
  EXPECT_EQ(plan_flags_of(a), plan_car::kOncoming);  // bits 10 and 11 cleared on the player car
  EXPECT_EQ(zones_->calls.size(), 1u);
  EXPECT_EQ(place_police_->calls.size(), 1u);
  EXPECT_EQ(cpu.ebx, 0x33u);
  EXPECT_EQ(cpu.ecx, 0x44u);
  // Equal positions keep the earlier car; players at 0 are never chosen and the leader stays.
  guest_w32(a + car::kTrackPosition, 30);
  tick();
  EXPECT_EQ(guest_r32(kAiLeadingHumanCar), a);
  guest_w32(a + car::kTrackPosition, 0);
  guest_w32(b + car::kTrackPosition, 0);
  tick();
  EXPECT_EQ(guest_r32(kAiLeadingHumanCar), a);
  EXPECT_EQ(guest_r32(kAiLeadingHumanIndex), 0u);
  // No police placement with race flag bit 2.
  guest_w8(kRaceFlags, 4);
  tick();
  EXPECT_EQ(place_police_->calls.size(), 3u);
  // Suspended: nothing at all, the counter included.
  guest_w32(kAiPlanningSuspended, 1);
  tick();
  EXPECT_EQ(guest_r32(kAiPursuitCounter), 116u);
  EXPECT_EQ(zones_->calls.size(), 4u);
}

TEST_F(DriverPlanTickTest, ScoresBeforeTheAllowancesByRoadAndKindOfCar) {
  struct Row {
    const char* name;
    int32_t race_type;
    double x;
    int32_t number;
    uint32_t flags;
    int32_t position;
    std::array<double, 3> want;
  };
  const Row rows[] = {
      {"grid phase holds the lane", 3, 1.25, 5, 0, 10, {{-1, 7000, 0}}},
      {"grid phase ends at position 100 + 5 x slot", 3, 1.25, 5, 0, 100, {{-1, 0, 0}}},
      {"a shoulder on the right", 3, 3.75, 5, 0, 300, {{-1, 0, -38}}},
      {"a shoulder on the left", 3, -3.75, 5, 0, 300, {{-39, 0, 0}}},
      {"a racing opponent's shoulder", 3, 3.75, 1, plan_car::kRacer, 300, {{-1, 0, -15}}},
      {"head-to-head: keep right", 1, 1.25, 5, 0, 300, {{-4, 0, 0}}},
      {"head-to-head oncoming: keep left", 1, -1.25, 5, plan_car::kOncoming, 300, {{1, 0, -6}}},
      {"oncoming elsewhere", 3, -1.25, 5, plan_car::kOncoming, 300, {{1, 0, -1}}},
      {"off the road", 3, 8.75, 5, 0, 300, {{-39, -1000, -1000}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    guest_w32(kRaceType, x86_u32(row.race_type));
    const uint32_t carp = two_cars(row.x, row.number, row.flags);
    guest_w32(carp + car::kTrackPosition, x86_u32(row.position));
    guest_w32(kRaceGridSlots + 4, 0);
    tick();
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(seen_.scores[j], fx(row.want[j])) << j;
  }
  // A narrow shoulder costs 100 more; a wider car than the room.
  guest_w32(kRaceType, 3);
  for (uint32_t n = 0; n < 64; ++n) road(n, 40, 40, 48, 44, 0x22);
  two_cars(3.75);
  tick();
  EXPECT_EQ(seen_.scores[2], fx(-138));
  // The head-to-head start: a racing opponent near car 0 early on the road scores 70 (after the
  // side rule's -3 on lane 3).
  for (uint32_t n = 0; n < 64; ++n) road(n, 40, 40, 48, 48, 0x22);
  guest_w32(kRaceType, 1);
  const uint32_t racer = two_cars(1.25, 1, plan_car::kRacer);
  guest_w32(racer + car::kNode, 30);
  guest_w32(test_car(0) + car::kNode, 34);
  const size_t racer_calls = racer_->calls.size();
  tick();
  EXPECT_EQ(seen_.scores[1], fx(70));
  ASSERT_EQ(racer_->calls.size(), racer_calls + 1);
  EXPECT_EQ(racer_->calls.back().regs.eax, racer);
  EXPECT_EQ(racer_->calls.back().regs.edx, 4u);
  EXPECT_EQ(police_->calls.size(), 0u);
  guest_w32(test_car(0) + car::kNode, 35);
  tick();
  EXPECT_EQ(seen_.scores[1], 0);
}

TEST_F(DriverPlanTickTest, LanesEndingAndStartingOnThePositiveSide) {
  guest_w32(kRaceType, 3);
  // One lane fewer 11 nodes ahead: lane 4 gains 40 (its right neighbour is the shoulder's
  // inner lane), lane 5 moves left.
  road(31, 40, 40, 48, 48, 0x21);
  two_cars(1.25);
  tick();
  EXPECT_EQ(seen_.scores[1], fx(40));
  two_cars(3.75);
  tick();
  EXPECT_EQ(seen_.scores[0], fx(39));
  EXPECT_EQ(seen_.scores[2], fx(-38));
  // One lane more since 11 nodes behind: the right-hand lane gains, with grip at most 1.0.
  road(31, 40, 40, 48, 48, 0x22);
  road(9, 40, 40, 48, 48, 0x21);
  const uint32_t carp = two_cars(1.25);
  tick();
  EXPECT_EQ(seen_.scores[2], fx(40));
  guest_w32(carp + car::kBody + body::kGripFactor, 0x10001);
  tick();
  EXPECT_EQ(seen_.scores[2], 0);
}

TEST_F(DriverPlanTickTest, TheChoiceAndTheTargetLateral) {
  guest_w32(kRaceType, 3);
  script_scores_ = true;
  struct Row {
    std::array<double, 3> scores;
    double x, bias;
    uint32_t flags;
    double want;
    int32_t delta;
  } rows[] = {
      {{0, 0, 0}, 1.25, 0, 0, 1.25, 0},      // equal: keep
      {{0, 0, 0.1}, 1.25, 0, 0, 3.75, 1},    // right only when above both
      {{0.2, 0, 0.1}, 1.25, 0, 0, -1.25, -1},  // left
      {{0.1, 0.1, 0}, 1.25, 0, 0, 1.25, 0},  // I - 1 equal to I: keep
      {{0, 0.1, 0.1}, 1.25, 0, 0, 1.25, 0},  // I + 1 equal to I: keep
      {{0, 0, 1}, 3.75, 0, 0, 5.0, 1},       // lane 6 at 6.25 held to 6.0 - 1.0
      {{1, 0, 0}, -3.75, 0, 0, -5.0, -1},    // lane 1 at -6.25 held to 1.0 - 6.0
      {{0, 0, 0}, 1.25, 0.5, 0, 0.75, 0},    // the bias subtracted
      {{0, 0, 0}, -1.25, 0.5, plan_car::kOncoming, -0.75, 0},  // added for oncoming cars
  };
  size_t changes = 0;
  for (const Row& row : rows) {
    const uint32_t carp = two_cars(row.x, 5, row.flags);
    guest_w32(carp + car::kLateralBias, x86_u32(fx(row.bias)));
    for (uint32_t j = 0; j < 3; ++j) scripted_[j] = fx(row.scores[j]);
    tick();
    EXPECT_EQ(i32(carp, car::kTargetLateral), fx(row.want)) << row.x << " " << row.scores[2];
    if (row.delta != 0) {
      ++changes;
      ASSERT_EQ(change_->calls.size(), changes);
      const int32_t lane = tick_ref_lane(row.x);
      EXPECT_EQ(change_->calls.back().regs.ebx, x86_u32(lane));
      EXPECT_EQ(x86_i32(change_->calls.back().regs.ecx), lane + row.delta);
    }
    EXPECT_EQ(change_->calls.size(), changes);
  }
  // The cap switched off: no lane-change call.
  guest_w32(kAiLaneChangeCap, 0);
  two_cars(1.25);
  scripted_ = {0, 0, fx(1)};
  tick();
  EXPECT_EQ(change_->calls.size(), changes);
}

TEST_F(DriverPlanTickTest, KeepLaneShortcutAndParkedCars) {
  guest_w32(kRaceType, 3);
  // Alone in lane 4 (car 0 in lane 5), the same lanes 11 ahead: the centre of lane 4, no scan.
  make_car(0, 3.75, 50, 0);
  const uint32_t carp = make_car(1, 0.3, 20, 5);
  guest_w32(carp + car::kTrackPosition, 300);
  order({1, 0});
  tick();
  EXPECT_EQ(i32(carp, car::kTargetLateral), fx(1.25));
  EXPECT_EQ(scan_->calls.size(), 0u);
  // Lane 3 (left of the centre) is not kept by a car running with the race.
  put_vec(carp, -0.3, 0, 120);
  guest_w32(carp + car::kLateralOffset, x86_u32(fx(-0.3)));
  tick();
  EXPECT_EQ(scan_->calls.size(), 1u);
  // Pursuing cars never take the shortcut; parked cars always do.
  guest_w32(carp + car::kLateralOffset, x86_u32(fx(0.3)));
  set_flags(carp, plan_car::kPursuing);
  tick();
  EXPECT_EQ(scan_->calls.size(), 2u);
  set_flags(carp, plan_car::kPursuing | plan_car::kParked);
  guest_w32(carp + car::kLateralOffset, x86_u32(fx(-3.0)));
  tick();
  EXPECT_EQ(scan_->calls.size(), 2u);
  EXPECT_EQ(i32(carp, car::kTargetLateral), fx(-3.75));
  // Cars that are not planned: human, inactive, crashed.
  set_flags(carp, 0);
  guest_w32(carp + car::kLateralOffset, x86_u32(fx(3.75)));  // shares car 0's lane
  for (auto setup : {0, 1, 2}) {
    make_car(1, 3.75, 20, setup == 0 ? 0 : 5);
    guest_w32(carp + car::kTrackPosition, 300);
    if (setup == 1) guest_w8(carp + car::kActiveFlags, 0x03);
    if (setup == 2) guest_w32(carp + car::kMotionKind, 4);
    tick();
  }
  EXPECT_EQ(scan_->calls.size(), 2u);
}

TEST_F(DriverPlanTickTest, StartBoostShoveAndHorn) {
  guest_w32(kRaceType, 3);
  // The racing opponents' start boost over the first 64 positions.
  for (int32_t p : {0, 30, 64, 65}) {
    const uint32_t carp = two_cars(1.25, 1, plan_car::kRacer);
    guest_w32(carp + car::kTrackPosition, x86_u32(p));
    guest_w32(carp + car::kTargetSpeed, x86_u32(fx(10)));
    tick();
    const int32_t want = p <= 64 ? ref_rmul(fx(10), (65 - p) * 8064 + 65536) : fx(10);
    EXPECT_EQ(i32(carp, car::kTargetSpeed), want) << p;
  }
  // The shove: one human player, enabled, car 0's flag, within 9 positions.
  guest_w32(kShoveEnable, 1);
  for (int32_t d : {-9, 9, 10}) {
    const uint32_t carp = two_cars(1.25);
    guest_w32(test_car(0) + car::kControlFlag, 1);
    guest_w32(test_car(0) + car::kTrackPosition, x86_u32(300 + d));
    const size_t before = shove_->calls.size();
    tick();
    EXPECT_EQ(shove_->calls.size(), before + (d <= 9 ? 1u : 0u)) << d;
    if (d <= 9) {
      EXPECT_EQ(shove_->calls.back().regs.eax, carp);
      EXPECT_EQ(shove_->calls.back().regs.ecx, 0x190000u);
      EXPECT_EQ(shove_->calls.back().regs.edx, 0x190000u);
      EXPECT_EQ(shove_->calls.back().regs.ebx, 0x190000u);
    }
  }
  guest_w32(kShoveEnable, 0);
  // The horn of oncoming traffic in a zone: one random step a tick, a horn for a low byte up to
  // 0x22 while moving; the generator steps by the test's own rule.
  size_t horns = 0;
  for (uint32_t seed = 1; seed < 40; ++seed) {
    const uint32_t carp = two_cars(-1.25, 5, plan_car::kOncoming);
    guest_w32(carp + car::kSoundVariant, 3);
    speed(carp, -10);
    guest_w32(kRandomState, seed * 977);
    const uint32_t state = guest_r32(kRandomState);
    const uint32_t p = state * guest_r32(kRandomMultiplier);
    tick();
    EXPECT_EQ(guest_r32(kRandomState), p & 0xFFFF);
    if (((p >> 8) & 0xFF) <= 0x22) ++horns;
    ASSERT_EQ(hear_->calls.size(), horns) << seed;
  }
  EXPECT_GT(horns, 0u);
  ASSERT_GT(hear_->calls.size(), 0u);
  EXPECT_EQ(hear_->calls.back().regs.eax, 5u);
  EXPECT_EQ(hear_->calls.back().regs.edx, 3u);
  // No draw outside a zone.
  zone_of_->eax = 0;
  const uint32_t state = guest_r32(kRandomState);
  two_cars(-1.25, 5, plan_car::kOncoming);
  tick();
  EXPECT_EQ(guest_r32(kRandomState), state);
}

TEST_F(DriverPlanTickTest, TheContactPassRunsTheTickEveryFourthStep) {
  // The program's routine table in the dispatch table, the neighbours not yet built faked.
  const RoutineTableView table = routine_table();
  bool listed = false;
  for (size_t i = 0; i < table.count; ++i) {
    dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    if (table.rows[i].address == kPlanAiDrivers) listed = std::string(table.rows[i].name) == "plan_ai_drivers";
  }
  EXPECT_TRUE(listed);
  fake_routine(kAiUpdateTrafficZones);
  fake_routine(kAiTrafficZoneOfNode);
  fake_routine(kAiPlacePolice);
  guest_w32(kCarsInRace, 0);
  guest_w32(kAiPlanCountdown, 1);
  guest_w32(kAiPursuitCounter, 0);
  guest_w32(kTsHeader, kPlanHeader);
  guest_w32(kPlanHeader + kTrackHeaderObjectCount, 0);
  guest_w32(kContactSoundCountdown, 0);
  for (int s = 0; s < 9; ++s) reg_call(kCollContactsStep, 0);
  EXPECT_EQ(guest_r32(kAiPursuitCounter), 12u);  // steps 1, 5 and 9
}

}  // namespace
