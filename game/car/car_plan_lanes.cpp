// Lane allowances from the cars ahead: the nearest car ahead in the car's lane and its two
// neighbours, the speeds they allow, the lane scores they lower, the cap of a lane change, and the
// sideways rate these decisions use.
#include "game/car/car_plan_util.h"

namespace {

// Works out how fast the cars ahead let a computer car go in its own lane and the two beside it,
// then lowers lane scores and the target speed to match. The scan fills three-entry arrays with
// lenient and strict allowances and the blocking cars, indexed 0, 1, 2 for lane - 1, lane and lane
// + 1. Scoring and the lane-change cap read those entries, so the scan has to come first, and both
// store their limit in the car's target speed. Oncoming cars have negative road speeds, so their
// comparisons and clamps are mirrored.
constexpr int32_t kLanesLenientGain = 0x50000;  // per node
constexpr int32_t kLanesStrictGain = 0x1B6DB;   // per node
constexpr int32_t kLanesLookAhead = 27;
constexpr int32_t kLanesNearSeparation = 0x50000;
constexpr int32_t kLanesChangeMargin = 0x13333;
constexpr int32_t kLanesFloor = static_cast<int32_t>(0xFFFEB334u);  // -1.3
constexpr int32_t kLanesCeiling = 0x14CCC;                           // 1.3

bool lanes_is_racing_number(int32_t number) { return number >= 0 && number < guest_rs32(kRacingCars); }

// The shift is arithmetic, so a negative allowance of an oncoming car also moves towards zero:
// -8.0 becomes -4.0.
void lanes_halve(uint32_t lenient, uint32_t strict, uint32_t j) {
  guest_w32(lenient + 4 * j, x86_u32(guest_rs32(lenient + 4 * j) >> 1));
  guest_w32(strict + 4 * j, x86_u32(guest_rs32(strict + 4 * j) >> 1));
}
void lanes_set_both(uint32_t lenient, uint32_t strict, uint32_t j, int32_t v) {
  guest_w32(lenient + 4 * j, x86_u32(v));
  guest_w32(strict + 4 * j, x86_u32(v));
}

int32_t lanes_rate(int32_t b, uint32_t carp) {
  // Defaults for a car that is no racer: gain 0.25 and cap 3.2, so 8.0 gives 2.0 and 20.0 gives
  // 3.2 rather than 5.0. The cap binds upwards; a negative product passes through.
  int32_t gain = 0x4000, cap = 0x33333;
  if (plan_is_racer(carp)) {
    const uint32_t profile = plan_profile(plan_i32(carp, car::kCarIndex));
    gain = guest_rs32(profile + ai_profile::kLateralRateGain);
    cap = guest_rs32(profile + ai_profile::kLateralRateCap);
  }
  const int32_t g = x86_fxmul_round(b, gain);
  return g >= cap ? cap : g;
}

}  // namespace

void ai_lateral_rate(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const int32_t r = lanes_rate(x86_i32(c.ebx), c.eax);
  // edx contributes its sign alone, and zero counts as negative. The scan and the lane-change cap
  // pass 1 and take the absolute value.
  c.eax = x86_u32(x86_i32(c.edx) <= 0 ? car_wrap_neg(r) : r);
  ret(c);
}

void ai_scan_cars_ahead(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, true, false);
  const uint32_t carp = c.eax, claimed = c.ecx, masks = c.edx;
  const int32_t lane = x86_i32(c.ebx);
  const uint32_t lenient = arg<0>(c), strict = arg<1>(c), ahead = arg<2>(c);
  const int32_t cars = plan_cars_in_race();
  if (cars <= 0) {  // no road order to walk
    ret(c);
    return;
  }
  int32_t q = 0;
  // The walk below starts from this position, and the masks are indexed by the same road order. A
  // car missing from the order counts as position 0.
  for (int32_t j = 0; j < cars; ++j)
    if (plan_road_order_car(j) == carp) q = j;

  const uint32_t bits[3] = {1u << ((lane - 1) & 31), 1u << (lane & 31), 1u << ((lane + 1) & 31)};
  const bool oncoming = plan_is_oncoming(carp);
  const bool racer = plan_is_racer(carp);
  const bool at_least_one = racer || (guest_r16(carp + car::kFlags372) & 0x404) != 0;
  const int32_t node = plan_i32(carp, car::kNode);
  const int32_t position = plan_i32(carp, car::kTrackPosition);
  int found = 0;
  uint32_t last = 0;
  for (int32_t n = 1; n < cars && found < 3; ++n) {
    guest_loop_tick();
    // Adding cars before the second remainder keeps the index from going negative: with 8 cars, q
    // = 1 and n = 3, -2 becomes 6.
    const int32_t j = oncoming ? ((q - n) % cars + cars) % cars : (q + n) % cars;
    const uint32_t other = plan_road_order_car(j);
    last = other;
    if (other == carp || (guest_r8(other + car::kActiveFlags) & 4) == 0 || plan_i32(other, car::kMotionKind) == 6) continue;
    const int32_t dn = car_wrap_sub(plan_i32(other, car::kNode), node);
    const int32_t dp = car_wrap_sub(plan_i32(other, car::kTrackPosition), position);
    int32_t dist;
    if (!oncoming) {
      // Within one node the node numbers can't settle which car is in front, so the x and z offset
      // is projected on the road direction, and a car less than 5.0 ahead is left out.
      if (dn < 2 && dn > -2) {
        const int32_t sep = car_wrap_add(
            car_coarse_mul(car_wrap_sub(plan_i32(other, car::kPosition), plan_i32(carp, car::kPosition)),
                           plan_i32(carp, car::kRoadForward)),
            car_coarse_mul(car_wrap_sub(plan_i32(other, car::kPosition + 8), plan_i32(carp, car::kPosition + 8)),
                           plan_i32(carp, car::kRoadForward + 8)));
        if (sep < kLanesNearSeparation) continue;
      }
      const int32_t d = dn < 0 && dp >= 1 ? car_wrap_neg(dn) : dn;
      int32_t limit = kLanesLookAhead;
      if (racer && plan_is_oncoming(other))
        limit = guest_rs32(plan_profile(plan_i32(carp, car::kCarNumber)) + ai_profile::kOncomingLookAhead);
      if (!(d > 0 && d < limit)) continue;
      // Two nodes come off the gap before the gains apply. A gap of 5 leaves 3, so behind a car at
      // 10.0 the lenient allowance is 25.0 and the strict one about 15.1.
      dist = d - 2;
      // At a gap of one node dist would be -1 and the allowance would fall below the other car's
      // speed. Racers and pursuing cars (0x404) are held above it instead.
      if (at_least_one && dist < 1) dist = 1;
    } else {
      const int32_t d = dn < 0 && dp >= 1 ? car_wrap_neg(dn) : dn;
      if (!(d > -kLanesLookAhead && d <= 0)) continue;
      // Mirrored for negative speeds: d = -6 leaves -4, so a car at -10.0 gives a lenient
      // allowance of -30.0.
      dist = d + 2;
    }
    const uint32_t mask = guest_r32(masks + 4 * static_cast<uint32_t>(j));
    const int32_t speed = plan_i32(other, car::kRoadSpeed);
    for (uint32_t k : {1u, 0u, 2u}) {
      if (k == 0 && lane <= 0) continue;
      if (k == 2 && lane > 6) continue;
      const uint32_t have = guest_r32(claimed);
      // The walk goes outwards from the car, so the first car covering a lane claims it and later
      // ones can't overwrite it. Unclaimed lanes keep what the caller stored.
      if ((mask & bits[k]) == 0 || (have & bits[k]) != 0) continue;
      guest_w32(strict + 4 * k, x86_u32(car_wrap_add(speed, car_wrap_mul(dist, kLanesStrictGain))));
      guest_w32(lenient + 4 * k, x86_u32(car_wrap_add(speed, car_wrap_mul(dist, kLanesLenientGain))));
      guest_w32(ahead + 4 * k, other);
      guest_w32(claimed, have | bits[k]);
      ++found;
    }
  }

  const uint32_t own = guest_r32(ahead + 4);
  const int32_t number = plan_i32(carp, car::kCarNumber);
  // Car numbers run racing, police, traffic: with 2 racing cars, 1 police car and 6 traffic cars,
  // traffic has the numbers 3 to 8.
  const int32_t traffic_first = car_wrap_add(guest_rs32(kRacingCars), guest_rs32(kRacePoliceCars));
  const int32_t traffic_end = car_wrap_add(traffic_first, guest_rs32(kRaceTrafficCars));
  if (number >= traffic_first && number < traffic_end && own != 0) {
    const int32_t gap = oncoming ? car_wrap_sub(node, plan_i32(own, car::kNode)) : car_wrap_sub(plan_i32(own, car::kNode), node);
    if (gap <= 2) {
      lanes_halve(lenient, strict, 1);
      if (plan_i32(carp, car::kTargetSpeed) >= plan_i32(own, car::kRoadSpeed)) {
        lanes_halve(lenient, strict, 0);
        lanes_halve(lenient, strict, 2);
      }
    }
  }
  if (!oncoming) {
    if (lanes_is_racing_number(number) && own != 0 && car_wrap_sub(plan_i32(own, car::kNode), node) < 2 && last != 0) {
      const int32_t s = plan_i32(last, car::kRoadSpeed);
      // Above 20.0, both own-lane allowances become seven eighths of that speed: 24.0 gives 21.0.
      if (s >= 0x140001) lanes_set_both(lenient, strict, 1, car_wrap_sub(s, s >> 3));
    }
    const uint32_t nodep = plan_node(node);
    // Positive-side lanes start at 4 and negative-side lanes count down from 3. With plan_lanes_lo
    // at 2 the outermost lane is 5, and a car there has its entry for lane 6 halved.
    if (lane + 1 == plan_lanes_lo(nodep) + 4)
      lanes_halve(lenient, strict, 2);
    else if (lane - 1 == 3 - plan_lanes_hi(nodep))
      lanes_halve(lenient, strict, 0);
  }
  const int32_t speed = plan_i32(carp, car::kRoadSpeed);
  if (speed >= 0xA0001 && own != 0 && lanes_is_racing_number(plan_i32(own, car::kCarNumber)) &&
      guest_rs32(lenient + 4) < guest_rs32(lenient) && guest_rs32(lenient + 4) < guest_rs32(lenient + 8)) {
    const int32_t gap = x86_abs32(car_wrap_sub(node, plan_i32(own, car::kNode)));
    const int32_t closing = car_wrap_sub(speed, plan_i32(own, car::kRoadSpeed));
    if (gap >= 3 && gap <= 14 && closing > 0) {
      c.eax = carp;
      c.edx = 1;
      c.ebx = x86_u32(speed);
      call(c, kAiLateralRate, kAiScanCarsAhead);
      const int32_t r = x86_abs32(x86_i32(c.eax));
      // Compares twice the time to move 5.0 sideways at rate r with the time to close the gap at
      // 6.0 per node, cross-multiplied to avoid dividing. With closing 10.0 and r 3.0, a gap of 5
      // nodes gives 100 against 90, so the allowances drop to zero; 6 nodes gives 108 and they
      // stand.
      if (car_wrap_mul(2, x86_fxmul_round(0x50000, closing)) > x86_fxmul_round(r, car_wrap_mul(gap, 0x60000)))
        lanes_set_both(lenient, strict, 1, 0);
    }
  }
  ret(c);
}

void ai_score_lane_speeds(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t carp = c.eax, scores = c.ecx, lenient = c.edx, strict = c.ebx;
  int32_t t = plan_i32(carp, car::kTargetSpeed);
  const int32_t v = plan_i32(carp, car::kRoadSpeed);
  const bool oncoming = plan_is_oncoming(carp);
  for (uint32_t i = 0; i < 3; ++i) {
    const int32_t l = guest_rs32(lenient + 4 * i), s = guest_rs32(strict + 4 * i);
    int32_t score = guest_rs32(scores + 4 * i);
    // The four excesses weigh about 0.8, 0.5, 1.0 and 0.1. Shifting by 8 before multiplying keeps
    // the product within 32 bits. With target 20.0, speed 15.0, lenient 12.0 and strict 10.0, the
    // score loses about 14.9.
    if (!oncoming) {
      if (t > l) score = car_wrap_sub(score, car_wrap_mul(car_wrap_sub(t, l) >> 8, 205));
      if (t > s) score = car_wrap_sub(score, car_wrap_mul(car_wrap_sub(t, s) >> 8, 128));
      if (v > l) score = car_wrap_sub(score, x86_i32(x86_u32(car_wrap_sub(v, l)) & ~0xFFu));
      if (v > s) score = car_wrap_sub(score, car_wrap_mul(car_wrap_sub(v, s) >> 8, 26));
    } else {
      if (t < l) score = car_wrap_sub(score, car_wrap_mul(car_wrap_sub(l, t) >> 8, 205));
      if (t < s) score = car_wrap_sub(score, car_wrap_mul(car_wrap_sub(s, t) >> 8, 128));
      if (v < l) score = car_wrap_sub(score, x86_i32(x86_u32(car_wrap_sub(l, v)) & ~0xFFu));
      if (v < s) score = car_wrap_sub(score, car_wrap_mul(car_wrap_sub(s, v) >> 8, 26));
    }
    guest_w32(scores + 4 * i, x86_u32(score));
  }
  // The target is lowered after the loop, so the three lanes are scored against the same incoming
  // target.
  const int32_t own = guest_rs32(lenient + 4);
  if (!oncoming) {
    if (own < t) t = own;
    if (t < kLanesFloor) t = kLanesFloor;
  } else {
    if (t < own) t = own;
    if (t > kLanesCeiling) t = kLanesCeiling;
  }
  plan_w32(carp, car::kTargetSpeed, t);
  ret(c);
}

void ai_lane_change_speed(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, ahead = c.edx;
  const int32_t chosen = x86_i32(c.ecx), lane = x86_i32(c.ebx);
  const uint32_t lenient = arg<0>(c);
  int32_t h = guest_rs32(lenient + 4);
  if (chosen != lane) {
    const uint32_t f = guest_r32(ahead + 4);
    if (f != 0 && plan_i32(f, car::kMotionKind) != 4) {
      int32_t gap = car_wrap_sub(plan_i32(carp, car::kTrackPosition), plan_i32(f, car::kTrackPosition));
      if (gap < 0) gap = car_wrap_add(gap, car_wrap_mul(4, guest_rs32(kTsChunkCount)));
      const int32_t d = car_wrap_mul(x86_abs32(gap), 0x60000);
      const int32_t dv = x86_abs32(car_wrap_sub(plan_i32(carp, car::kRoadSpeed), plan_i32(f, car::kRoadSpeed)));
      const int32_t dy = x86_abs32(car_wrap_sub(plan_i32(carp, car::kTargetLateral), plan_i32(carp, car::kLateralOffset)));
      c.eax = carp;
      c.edx = 1;
      c.ebx = x86_u32(plan_i32(carp, car::kRoadSpeed));
      call(c, kAiLateralRate, kAiLaneChangeSpeed);
      const int32_t r = x86_abs32(x86_i32(c.eax));
      // The change counts as possible when 1.2 times the time to shift dy at rate r is shorter
      // than the time to cover d at dv, again cross-multiplied. With dv 10.0, dy 4.0 and r 2.5,
      // the left side is 48; d = 24.0 gives 60 and passes, d = 18.0 gives 45 and fails.
      if (x86_fxmul_round(x86_fxmul_round(dv, dy), kLanesChangeMargin) < x86_fxmul_round(d, r))
        h = guest_rs32(lenient + (lane < chosen ? 8 : 0));
    }
  }
  int32_t t = plan_i32(carp, car::kTargetSpeed);
  if (!plan_is_oncoming(carp)) {
    // The limit can lower a forward target but not raise it, so moving to a faster lane brings no
    // speed-up here; the -1.3 floor is the exception.
    if (h < t) t = h;
    if (t < kLanesFloor) t = kLanesFloor;
  } else {
    if (t < h) t = h;
    if (t > kLanesCeiling) t = kLanesCeiling;
  }
  plan_w32(carp, car::kTargetSpeed, t);
  ret(c);
}
