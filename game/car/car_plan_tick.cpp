// The computer drivers' planning tick: the leading player, the police placement, the lanes each
// car covers, and for every computer-driven car the choice among its own lane and its two
// neighbours, its target lateral position and its target speed.
#include "game/car/car_plan_util.h"

namespace {

constexpr int32_t kTickOne = 0x10000;

inline int32_t tick_fx(int32_t whole) { return whole * kTickOne; }

// Lanes below 4 lie on the negative side and lanes from 4 up on the positive side. With hi 2 and
// lo 2 the driving lanes are 2 to 5, so the shoulders are 1 and 6.
bool tick_is_shoulder(int32_t lane, int32_t hi, int32_t lo) { return lane == 3 - hi || lane == lo + 4; }

// Index j of the three candidate lanes I - 1, I, I + 1.
void tick_add_score(uint32_t scores, int32_t j, int32_t delta) {
  const uint32_t a = scores + 4 * static_cast<uint32_t>(j);
  guest_w32(a, x86_u32(car_wrap_add(guest_rs32(a), delta)));
}

// The occupancy of one car: which lanes its extent across the road covers.
void tick_occupancy(uint32_t plan, int32_t p, uint32_t carp) {
  const int32_t w = plan_lane_width(plan_node_of(carp));
  const int32_t x = plan_i32(carp, car::kLateralOffset);
  const int32_t h = plan_i32(carp, car::kHalfAcross);
  // Half a unit is taken off both sides, so a car that overlaps a neighbouring lane by less than
  // 0.5 does not occupy it.
  const int32_t x1 = car_wrap_sub(car_wrap_add(x, 0x8000), h);
  const int32_t x2 = car_wrap_sub(car_wrap_add(x, h), 0x8000);
  const int32_t l1 = plan_lane_of(x1, w);
  const int32_t l2 = plan_lane_of(x2, w);
  auto count = [plan](int32_t lane) {
    const uint32_t a = plan + lane_plan::kCounts + 4 * static_cast<uint32_t>(lane);
    guest_w32(a, guest_r32(a) + 1);
  };
  uint32_t mask;
  if (l1 == l2) {
    mask = 1u << l1;
    count(l1);
  } else if (l2 == l1 + 1) {
    // The mask has one bit per lane: a car across lanes 3 and 4 stores 0x18 and raises both
    // counts.
    mask = 3u << l1;
    count(l1);
    count(l2);
  } else {
    mask = 7u << l1;
    count(l1);
    count(l1 + 1);
    count(l2);
  }
  // Masks are indexed by place in the road order, not by car number, so they match the order in
  // which plan_ai_drivers walks the cars.
  guest_w32(plan + lane_plan::kMasks + 4 * static_cast<uint32_t>(p), mask);
}

// The planning of one computer-driven car.
void tick_plan_car(GuestCpuState& c, uint32_t plan, uint32_t carp) {
  const uint32_t scores = plan + lane_plan::kScores;
  const uint32_t node = plan_node_of(carp);
  const int32_t n = plan_i32(carp, car::kNode);
  const int32_t w = plan_lane_width(node);
  const int32_t hi = plan_lanes_hi(node), lo = plan_lanes_lo(node);
  guest_w8(plan + lane_plan::kWidthRow, static_cast<uint8_t>(lo));
  const int32_t lane = plan_lane_of(plan_i32(carp, car::kLateralOffset), w);
  const bool oncoming = plan_is_oncoming(carp);
  const bool racer = plan_is_racer(carp);
  const int32_t position = plan_i32(carp, car::kTrackPosition);
  const int32_t race_type = guest_rs32(kRaceType);
  const bool shoulder = tick_is_shoulder(lane, hi, lo);

  // Initial scores.
  guest_w32(scores + 0, x86_u32(oncoming ? tick_fx(1) : tick_fx(-1)));
  guest_w32(scores + 4, 0);
  guest_w32(scores + 8, x86_u32(oncoming ? tick_fx(-1) : 0));

  // Grid phase, else the head-to-head start.
  bool grid = false;
  if (!oncoming && race_type > 1) {
    const int32_t slot = guest_rs32(kRaceGridSlots + 4 * (static_cast<uint32_t>(plan_i32(carp, car::kCarIndex)) % 9));
    // 7000 on the own lane outweighs even the 1000 taken off for leaving the road, so a starting
    // car holds its lane. Slot 3 holds it up to position 114, since 5 * 3 + 100 = 115.
    if (position < 200 && position < car_wrap_add(car_wrap_mul(5, slot), 100) && !shoulder) {
      guest_w32(scores + 4, x86_u32(tick_fx(7000)));
      grid = true;
    }
  }
  if (!grid && race_type == 1 && racer) {
    const int32_t d = car_wrap_sub(n, plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kNode));
    if (n <= 59 && d <= 4 && d >= -4 && !shoulder) guest_w32(scores + 4, x86_u32(tick_fx(70)));
  }

  // Cars ahead cleared; the police and the racing opponents' own planning.
  for (uint32_t j = 0; j < 3; ++j) guest_w32(plan + lane_plan::kAhead + 4 * j, 0);
  // These steps add to the scores, so they must follow the initial values above, which would
  // otherwise wipe their work.
  if (plan_is_police(carp)) plan_call(c, kAiPoliceStep, kPlanAiDrivers, carp, x86_u32(lane), scores);
  if (plan_is_racer(carp)) plan_call(c, kAiRacerStep, kPlanAiDrivers, carp, x86_u32(lane), scores);

  // Keep-lane shortcut.
  const uint32_t node11 = plan_node(car_wrap_add(n, 11));
  const int32_t lo11 = plan_lanes_lo(node11);
  const bool alone = guest_r32(plan + lane_plan::kCounts + 4 * static_cast<uint32_t>(lane)) == 1;
  // A count of 1 is the car itself, so the lane is otherwise empty. The car must also be on its
  // proper side, off the shoulders, with the same number of positive lanes 11 nodes on.
  const bool keep = lo11 == lo && alone && (lane < 4) == oncoming && 3 - hi < lane && lane < lo + 4 &&
                    (guest_r16(carp + car::kFlags372) & 0x404) == 0;
  if (keep || (plan_flags(carp) & plan_car::kParked) != 0) {
    // The centre of the lane: lane 5 at width 4.0 gives 4.0 + 2.0 = 6.0. Returning here skips the
    // scan and the scoring, so the target speed stays as ai_car_road_measures left it.
    plan_w32(carp, car::kTargetLateral, car_wrap_add(car_wrap_mul(lane - 4, w), w / 2));
    return;
  }

  // Side of the road in head-to-head races.
  if (race_type == 1) {
    for (int32_t j = 0; j < 3; ++j) {
      const int32_t k = lane - 1 + j;
      if (oncoming && k >= 4) tick_add_score(scores, j, tick_fx(-5));
      if (!oncoming && k <= 3) tick_add_score(scores, j, tick_fx(-3));
    }
  }

  // Lanes ending or starting on the positive side.
  if (!oncoming) {
    // Fewer lanes lie 11 nodes ahead. A car in the outermost lane is pushed to lane - 1, and one
    // in the next lane in is rewarded for staying, so it does not move into the lane that ends.
    if (lo > lo11) {
      if (tick_is_shoulder(lane + 1, hi, lo))
        tick_add_score(scores, 0, tick_fx(40));
      else if (tick_is_shoulder(lane + 2, hi, lo))
        tick_add_score(scores, 1, tick_fx(40));
    } else if (n >= 12 && guest_rs32(plan_body(carp) + body::kGripFactor) <= kTickOne &&
               plan_lanes_lo(plan_node(car_wrap_sub(n, 11))) < lo) {
      // Lanes were added within the last 11 nodes. A car whose grip factor is 1.0 or less moves
      // outwards into them, or stays if it is already outermost.
      tick_add_score(scores, tick_is_shoulder(lane + 1, hi, lo) ? 1 : 2, tick_fx(40));
    }
  }

  // Shoulders, and shoulders too narrow for the car.
  const int32_t half_width = guest_rs32(plan_body(carp) + body::kHalfExtents);
  const int32_t b0 = guest_r8(node + lane_node::kLaneExtentNeg), b1 = guest_r8(node + lane_node::kLaneExtentPos);
  const int32_t b2 = guest_r8(node + lane_node::kEdgeNeg), b3 = guest_r8(node + lane_node::kEdgePos);
  // Edge bytes count eighths of a unit, so multiplying by 8192 gives 16.16. An edge of 60 and a
  // lane extent of 44 leave a shoulder of 2.0.
  const int32_t room_neg = (b2 - b0) * 8192, room_pos = (b3 - b1) * 8192;
  // Racers lose less for a shoulder than other cars, so they use one sooner to get past.
  const int32_t e = racer ? tick_fx(-15) : tick_fx(-38);
  for (int32_t j = 0; j < 3; ++j) {
    const int32_t k = lane - 1 + j;
    if (!tick_is_shoulder(k, hi, lo)) continue;
    tick_add_score(scores, j, e);
    // The outer candidates take the side they lie on; the car's own lane takes the side of the
    // road it is in.
    const int32_t room = j == 0 ? room_neg : j == 2 ? room_pos : (lane <= 3 ? room_neg : room_pos);
    if (room < half_width) tick_add_score(scores, j, tick_fx(-100));
  }
  // Off the road.
  for (int32_t j = 0; j < 3; ++j) {
    const int32_t k = lane - 1 + j;
    if (k < 3 - hi || k > lo + 4) tick_add_score(scores, j, tick_fx(-1000));
  }

  // Allowances from the cars ahead.
  const int32_t target = plan_i32(carp, car::kTargetSpeed);
  // Both allowances start at the car's target speed in the three candidate lanes, and the scan
  // gets pointers to both rows along with the cars-ahead row.
  for (uint32_t j = 0; j < 3; ++j) {
    guest_w32(plan + lane_plan::kLenient + 4 * j, x86_u32(target));
    guest_w32(plan + lane_plan::kStrict + 4 * j, x86_u32(target));
  }
  c.eax = carp;
  c.ecx = plan + lane_plan::kClaimed;
  c.edx = plan + lane_plan::kMasks;
  c.ebx = x86_u32(lane);
  // Three arguments go on the stack, the last one pushed first, and their 12 bytes are dropped
  // after the call.
  push(c, plan + lane_plan::kAhead);
  push(c, plan + lane_plan::kStrict);
  push(c, plan + lane_plan::kLenient);
  call(c, kAiScanCarsAhead, kPlanAiDrivers);
  c.esp += 12;

  // The player's shove.
  if (plan_players() == 1 && guest_r32(kShoveEnable) != 0) {
    const uint32_t car0 = race_car_at(static_cast<uint32_t>(0));
    const int32_t d = car_wrap_sub(position, plan_i32(car0, car::kTrackPosition));
    if (plan_i32(car0, car::kControlFlag) == 1 && d <= 9 && d >= -9)
      plan_call(c, kAiShoveCar, kPlanAiDrivers, carp, tick_fx(25), tick_fx(25), tick_fx(25));
  }

  plan_call(c, kAiScoreLaneSpeeds, kPlanAiDrivers, carp, plan + lane_plan::kLenient, plan + lane_plan::kStrict, scores);

  const uint32_t ahead_own = guest_r32(plan + lane_plan::kAhead + 4);
  // The car ahead in the own lane is moving the road's way at more than 10.0, towards this
  // oncoming car, so lane + 1 is marked down.
  if (oncoming && ahead_own != 0 && plan_i32(ahead_own, car::kRoadSpeed) > tick_fx(10))
    tick_add_score(scores, 2, tick_fx(-30));

  // Horn of oncoming traffic.
  if ((guest_r16(carp + car::kFlags372) & 0x40C) == 0 && oncoming && guest_r32(plan + lane_plan::kInZone) != 0 &&
      guest_rs32(plan + lane_plan::kLenient + 4) >= -0x2FFFF) {
    const uint32_t p = game_random_step();
    // The byte passes for 35 of its 256 values, about one tick in seven.
    if (((p >> 8) & 0xFF) <= 0x22 && plan_i32(carp, car::kRoadSpeed) != 0 && guest_r32(kSfxWarningLevel) == 0)
      plan_call(c, kSfxHearCar, kPlanAiDrivers, guest_r32(carp + car::kCarNumber), guest_r32(carp + car::kSoundVariant));
  }

  // The choice.
  const int32_t s0 = guest_rs32(scores), s1 = guest_rs32(scores + 4), s2 = guest_rs32(scores + 8);
  // Lane + 1 must beat both others and lane - 1 must beat the own lane, so equal scores mean no
  // change. Scores of 5, 2 and 5 choose lane - 1.
  const int32_t delta = s2 > (s1 > s0 ? s1 : s0) ? 1 : (s0 > s1 ? -1 : 0);
  const int32_t chosen = lane + delta;

  // Target lateral: the centre of the chosen lane within the road edges, with the lateral bias.
  int32_t lateral = car_wrap_add(car_wrap_mul(chosen - 4, w), w / 2);
  const int32_t right = car_wrap_sub(b3 * 8192, half_width);
  if (lateral > right) lateral = right;
  const int32_t left = car_wrap_sub(half_width, b2 * 8192);
  if (lateral < left) lateral = left;
  const int32_t bias = plan_i32(carp, car::kLateralBias);
  // The bias is applied after the edge limits and is not itself held to them. It works in opposite
  // directions for oncoming cars and the rest.
  lateral = oncoming ? car_wrap_add(lateral, bias) : car_wrap_sub(lateral, bias);
  plan_w32(carp, car::kTargetLateral, lateral);

  if (guest_r32(kAiLaneChangeCap) != 0 && delta != 0) {
    c.eax = carp;
    c.ecx = x86_u32(chosen);
    c.edx = plan + lane_plan::kAhead;
    c.ebx = x86_u32(lane);
    push(c, plan + lane_plan::kLenient);
    call(c, kAiLaneChangeSpeed, kPlanAiDrivers);
    c.esp += 4;
  }

  // Start boost of the racing opponents.
  if (racer && position <= 64) {
    // At position 0 the factor is about 9.0 and at 64 about 1.12. It multiplies the target speed
    // that already holds the smaller start boost from ai_target_speed.
    const int32_t factor = (65 - position) * 8064 + 65536;
    plan_w32(carp, car::kTargetSpeed, x86_fxmul_round(plan_i32(carp, car::kTargetSpeed), factor));
  }
}

}  // namespace

// Runs in two passes: the first measures the cars and records their lanes, the second plans. They
// cannot be merged, because planning reads the lane counts and masks of cars that come later in
// the order. Suspended planning returns before the pursuit counter moves.
void plan_ai_drivers(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  if (guest_r32(kAiPlanningSuspended) != 0) {
    ret(c);
    return;
  }
  // Counting in fours, the 900 tested in ai_car_road_measures is reached after 225 ticks.
  guest_w32(kAiPursuitCounter, guest_r32(kAiPursuitCounter) + 4);
  call(c, kAiUpdateTrafficZones, kPlanAiDrivers);

  // The leading human player.
  int32_t best = 0;
  for (int32_t i = 0; i < plan_players() && i < kPlanCarTableSize; ++i) {
    const uint32_t carp = race_car_at(static_cast<uint32_t>(i));
    const int32_t p = plan_i32(carp, car::kTrackPosition);
    // The test is strict and starts from 0, so equal players leave the lower index in front. While
    // no player is past position 0, the previous leader stays in place.
    if (p > best) {
      guest_w32(kAiLeadingHumanCar, carp);
      guest_w32(kAiLeadingHumanIndex, x86_u32(i));
      best = p;
    }
    guest_loop_tick();
  }

  if ((guest_r8(kRaceFlags) & 4) == 0) call(c, kAiPlacePolice, kPlanAiDrivers);

  GuestFrame frame(c, lane_plan::kBytes);
  const uint32_t plan = frame.at(0);
  // Clears the eight lane counts, which tick_occupancy builds up by adding; left alone, they would
  // start from whatever the frame held.
  c.eax = plan + lane_plan::kCounts;
  c.ecx = 8;
  c.edx = 0;
  call(c, kMemFillWords, kPlanAiDrivers);

  const int32_t cars = plan_cars_in_race();
  for (int32_t p = 0; p < cars; ++p) {
    const uint32_t carp = plan_road_order_car(p);
    // Kind 6 cars are skipped in both passes, so they occupy no lane and get no plan.
    if (plan_i32(carp, car::kMotionKind) != 6) {
      plan_call(c, kAiCarRoadMeasures, kPlanAiDrivers, carp);
      tick_occupancy(plan, p, carp);
    }
    guest_loop_tick();
  }

  // Cleared between the passes so that ai_police_step, run in the second one, can raise these
  // flags again for this tick.
  plan_set_flags(guest_r32(rstate(kRsPlayerCar)), 0, plan_car::kPursuing | plan_car::kPoliceNear);

  for (int32_t p = 0; p < cars; ++p) {
    const uint32_t carp = plan_road_order_car(p);
    if (plan_i32(carp, car::kMotionKind) != 6) {
      // The zone result is kept for the oncoming horn test in tick_plan_car, and the claimed word
      // starts at 0 for each planned car.
      guest_w32(plan + lane_plan::kInZone, plan_call(c, kAiTrafficZoneOfNode, kPlanAiDrivers, guest_r32(carp + car::kNode)));
      guest_w32(plan + lane_plan::kClaimed, 0);
      // A car of kind 4 is measured and occupies its lanes like the others, but no lane or target
      // position is chosen for it.
      if ((guest_r8(carp + car::kActiveFlags) & 4) != 0 && plan_is_computer(carp) &&
          plan_i32(carp, car::kMotionKind) != 4)
        tick_plan_car(c, plan, carp);
    }
    guest_loop_tick();
  }
  ret(c);
}
