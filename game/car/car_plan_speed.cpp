// Road measures and target speeds of the computer-driven cars: the lateral offset, the extent
// across the road and the speed along it, and the target speed by kind of car (oncoming traffic,
// traffic, police, racing opponents with their catch-up rule).
#include "game/car/car_plan_util.h"

namespace {

// Dropping 8 bits from both operands keeps the product in 16.16: 1.0 times 1.0 is 0x100 * 0x100 =
// 0x10000. The price is the lowest 8 bits of precision.
int32_t speed_dot(uint32_t a, uint32_t b) {  // each operand >> 8 before multiplying
  return car_wrap_add(car_wrap_add(car_coarse_mul(guest_rs32(a), guest_rs32(b)),
                                   car_coarse_mul(guest_rs32(a + 4), guest_rs32(b + 4))),
                      car_coarse_mul(guest_rs32(a + 8), guest_rs32(b + 8)));
}

// The zone slot of a car, held to the two slots.
uint32_t speed_zone_slot(uint32_t carp) {
  // The read is unsigned, so a negative slot counts as out of range and falls back to slot 0.
  const uint32_t slot = guest_r32(carp + car::kZoneSlot);
  return slot < 2 ? slot : 0;
}

// For a positive speed the loss is at most 13.4 and the result never falls below 8.9. At grip 0.5,
// 30.0 gives 16.6 rather than 15.0, and 10.0 gives 8.9 rather than 5.0. A low speed is raised too:
// 2.0 at full grip returns 8.9. Zero and negative speeds get the bare product.
int32_t speed_scale_by_grip(uint32_t carp, int32_t b) {
  const int32_t g = guest_rs32(plan_body(carp) + body::kGripFactor);
  const int32_t m = x86_fxmul_round(b, g);
  if (b <= 0) return m;
  int32_t r = m;
  const int32_t floor_by_loss = car_wrap_sub(b, 0xD6666);
  if (floor_by_loss > r) r = floor_by_loss;
  if (r < 0x8E667) r = 0x8E666;
  return r;
}

}  // namespace

void ai_scale_by_grip(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = x86_u32(speed_scale_by_grip(c.eax, x86_i32(c.edx)));
  ret(c);
}

void ai_oncoming_speed(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t zone = kTrafficZones + kTrafficZoneBytes * speed_zone_slot(c.eax);
  const int32_t s = plan_i32(race_car_at(static_cast<uint32_t>(guest_rs16(zone + zone::kCar))), car::kRoadSpeed);
  const uint32_t u = x86_u32(s);
  int32_t v;
  // The signed test comes first and catches negative speeds, which would look huge in the unsigned
  // tests that follow.
  if (s < 0xDCCCC) v = 0x136666;
  else if (u < 0x1BCCCCu) v = 0xDE666;
  else if (u < 0x29B333u) v = 0xB1C28;
  else if (u < 0x378000u) v = 0x6E666;
  else if (u < 0x456666u) v = 0x428F5;
  else v = 0x2C51E;
  c.eax = x86_u32(v);
  ret(c);
}

// Returns a 16.16 speed in eax. Other cars get the chunk speed scaled by car 0's model; racers get
// it scaled by their profile, the bend, the gap to the leading player and their place near the
// start or finish.
void ai_target_speed(GuestCpuState& c) {
  CarKeepRegisters keep(c, true, true, true);
  const uint32_t carp = c.eax;
  const int32_t n = plan_i32(carp, car::kNode);
  if (!plan_is_racer(carp)) {
    const uint32_t car0 = race_car_at(static_cast<uint32_t>(0));
    const int32_t t = plan_chunk_speed(n, 0);
    const uint32_t model = guest_r32(car0 + car::kCarModel);
    int32_t r = model > 7 ? t * 0x10000 : car_wrap_mul(t, guest_rs32(kAiModelSpeedFactors + 4 * model));
    // A crash of car 0 returns 0, which ai_car_road_measures then takes as an upper limit, so
    // non-racing cars travelling the road's way are told to stop.
    if (guest_r32(car0 + car::kCrashed) != 0) r = 0;
    c.eax = x86_u32(r);
    ret(c);
    return;
  }
  // With this flag bit set the profile's speed, curvature and ladder factors are left out, so
  // racers differ through their own car values alone.
  const bool fixed = (guest_r8(kRaceFlags) & 4) != 0;
  const uint32_t profile = plan_profile(plan_i32(carp, car::kCarIndex));
  int32_t v = plan_i32(carp, car::kBaseSpeedFactor);
  if (!fixed) v = x86_fxmul_round(v, guest_rs32(profile + ai_profile::kSpeedFactor));

  // The heading change into this node and the curvature term.
  const int32_t h1 = guest_rs16(plan_node(n) + 24), h0 = guest_rs16(plan_node(car_wrap_sub(n, 1)) + 24);
  const int32_t e = car_wrap_mul(x86_abs32(h1 - h0), 1024);
  guest_w32(kAiLastHeadingChange, x86_u32(e));
  // A full turn is 0x1000000, so a change above half a turn is taken the short way round. Headings
  // 16380 and 4 differ by 16376, which folds to 8 * 1024. The stored heading change stays
  // unfolded.
  const int32_t folded = e <= 0x800000 ? e : 0x1000000 - e;
  const int32_t g = x86_fxmul_round(plan_i32(carp, car::kCurvatureReciprocal), car_wrap_sub(plan_i32(carp, car::kCurvatureReference), folded));
  // The shifts add up to 13/64 of g, about 0.2.
  int32_t k = car_wrap_add(car_wrap_add(g >> 4, g >> 3), g >> 6);
  if (!fixed) k = x86_fxmul_round(k, guest_rs32(profile + ai_profile::kCurvatureFactor));
  guest_w32(kAiLastCurvatureTerm, x86_u32(k));

  // The catch-up ladder by the gap to the leading player.
  const uint32_t leader = guest_r32(kAiLeadingHumanCar);
  const int32_t p = plan_i32(carp, car::kTrackPosition), q = plan_i32(leader, car::kTrackPosition);
  // One rung for 10 track positions, with 10 as the level point. A racer 37 ahead gets 13; one 150
  // behind works out at -5 and is held to 0. Gaps from -9 to 9 truncate to rung 10.
  int32_t index = car_wrap_sub(p, q) / 10 + 10;
  if (index < 0) index = 0;
  if (index > 20) index = 20;
  guest_w32(kAiLastLadderIndex, x86_u32(index));
  const int32_t b = fixed ? 0x10000 : guest_rs32(profile + ai_profile::kSpeedLadder + 4 * static_cast<uint32_t>(index));
  const uint32_t ladder = guest_rs32(kRaceType) == 1 ? ai_params::kLadderSpeedHeadToHead : ai_params::kLadderSpeedOther;
  const int32_t a = plan_param(ladder + 4 * static_cast<uint32_t>(index));
  int32_t u = x86_fxmul_round(b, a);
  const int32_t leader_kind = plan_i32(leader, car::kMotionKind);
  // The ladder is switched off when the leader is of kind 2 and slower than 2.0. It is also
  // switched off when it would speed up a racer that is behind a leader of kind 4.
  if ((plan_i32(leader, car::kSpeedShown) <= 0x1FFFF && leader_kind == 2) || (p < q && leader_kind == 4 && u > 0x10000))
    u = 0x10000;
  int32_t y = x86_fxmul_round(v, x86_fxmul_round(car_wrap_add(guest_rs32(kAiLastCurvatureTerm), 0xCCCC), u));
  // The factor is held between 0.8 and 1.2 when the visibility call says so; otherwise the larger
  // catch-up or slow-down stands.
  if (y > 0x13333 || y < 0xCCCC) {
    const int32_t high = y > 0x13333;
    if (plan_call(c, kAiCarVisible, kAiTargetSpeed, carp) != 0) y = high ? 0x13333 : 0xCCCC;
  }
  // A start boost that fades with distance: almost 2.0 times at position 0, about 1.015 at 64, and
  // none from 65.
  if (p <= 64) y = x86_fxmul_round(y, (65 - p) * 1008 + 65536);
  int32_t result = x86_fxmul_round(y, plan_chunk_speed(n, 0) * 0x10000);
  if (plan_call(c, kRaceGetCarStage, kAiTargetSpeed, carp) == 2) {
    const int32_t grid = guest_rs32(kRaceGridSlots + 4 * (static_cast<uint32_t>(plan_i32(carp, car::kCarIndex)) % 9));
    if (x86_i32(plan_call(c, kRaceDistancePastFinish, kAiTargetSpeed, carp)) >= grid / 2 * 2) result = 0;
  }
  c.eax = x86_u32(result);
  ret(c);
}

// The order matters: the matrix must be valid before the projections, and the parked test comes
// last so that it overrides the target speed worked out above it. tick_occupancy reads the lateral
// offset and half extent stored here.
void ai_car_road_measures(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  if (guest_r32(carp + car::kOrientationValid) == 0) {
    plan_call(c, kPlaceCarOnRoad, kAiCarRoadMeasures, carp);
    plan_call(c, kMatFromAnglesXzy, kAiCarRoadMeasures, carp + car::kOrientation, guest_r32(carp + car::kAngles),
              guest_r32(carp + car::kAngles + 8), guest_r32(carp + car::kAngles + 4));
  }
  const uint32_t node = plan_node_of(carp);
  CarVec3 d;
  for (uint32_t j = 0; j < 3; ++j)
    d.v[j] = car_wrap_sub(plan_i32(carp, car::kPosition + 4 * j), guest_rs32(node + 8 + 4 * j));
  const uint32_t s = carp + car::kRoadLateral;
  const int32_t lateral = car_wrap_add(car_wrap_add(car_coarse_mul(guest_rs32(s), d.v[0]), car_coarse_mul(guest_rs32(s + 4), d.v[1])),
                                       car_coarse_mul(guest_rs32(s + 8), d.v[2]));
  plan_w32(carp, car::kLateralOffset, lateral);
  const uint32_t body = plan_body(carp);
  // Adds up how far the car's half extents reach across the road. A car in line with the road
  // gives its half width, while one turned sideways gives mostly its half length.
  int32_t half = 0;
  for (uint32_t r = 0; r < 3; ++r)
    half = car_wrap_add(half, car_coarse_mul(x86_abs32(speed_dot(s, carp + car::kOrientation + 12 * r)),
                                             guest_rs32(body + body::kHalfExtents + 4 * r)));
  plan_w32(carp, car::kHalfAcross, half);

  if (plan_is_computer(carp)) {
    int32_t target;
    if (plan_is_oncoming(carp)) {
      // Oncoming cars run against the road's direction, so their speed is negated.
      // speed_scale_by_grip returns early for negative values, so its lower limit of 8.9 is not
      // applied to them.
      const int32_t on = x86_i32(plan_call(c, kAiOncomingSpeed, kAiCarRoadMeasures, carp));
      target = x86_i32(plan_call(c, kAiScaleByGrip, kAiCarRoadMeasures, carp, x86_u32(car_wrap_neg(on))));
    } else {
      const int32_t l = plan_i32(guest_r32(kAiLeadingHumanCar), car::kRoadSpeed);
      const bool racer = plan_is_racer(carp);
      // Traffic averages its own set speed with the leader's: 20.0 and 30.0 give 25.0 before the
      // grip scaling.
      if (!racer)
        target = x86_i32(plan_call(c, kAiScaleByGrip, kAiCarRoadMeasures, carp,
                                   x86_u32(car_wrap_add(plan_param(ai_params::kTrafficSpeed) >> 1, l >> 1))));
      else
        target = l;
      const uint32_t flags = plan_flags(carp);
      // With either of these bits set, the target is raised to at least the leader's speed plus a
      // margin. Without them it is capped by the chunk speed.
      if ((flags & 0x404) != 0) {
        const int32_t floor = car_wrap_add(l, plan_param(ai_params::kSpeedMargin));
        if (target < floor) target = floor;
        if ((flags & plan_car::kPolice) != 0 && (flags & plan_car::kPursuing) != 0) {
          const uint32_t car0 = race_car_at(static_cast<uint32_t>(0));
          const int32_t dd = car_wrap_sub(plan_i32(carp, car::kTrackPosition),
                                          plan_i32(guest_r32(rstate(kRsPlayerCar)), car::kTrackPosition));
          // More than 3 positions ahead, the police car matches car 0's shown speed. From 2 behind
          // to 3 ahead it does so while the pursuit counter is under 900 and car 0 is above the
          // chunk speed; otherwise it keeps the margin.
          if (dd > 3)
            target = plan_i32(car0, car::kSpeedShown);
          else if (dd >= -2 && guest_rs32(kAiPursuitCounter) < 900 &&
                   plan_chunk_speed(plan_i32(carp, car::kNode), 2) * 0x10000 < plan_i32(car0, car::kRoadSpeed))
            target = plan_i32(car0, car::kSpeedShown);
        }
      } else {
        const int32_t cap = x86_i32(plan_call(c, kAiScaleByGrip, kAiCarRoadMeasures, carp,
                                              x86_u32(plan_chunk_speed(plan_i32(carp, car::kNode), 2) * 0x10000)));
        if (cap < target) target = cap;
      }
      plan_w32(carp, car::kTargetSpeed, target);
      const int32_t z = x86_i32(plan_call(c, kAiTargetSpeed, kAiCarRoadMeasures, carp));
      // A racer takes the ai_target_speed result outright, replacing what was worked out above.
      // Any other car takes the lower of the two.
      if (racer || z < target) target = z;
    }
    plan_w32(carp, car::kTargetSpeed, target);
  }

  const int32_t kind = plan_i32(carp, car::kMotionKind);
  if (kind == 4) {
    plan_w32(carp, car::kRoadSpeed, x86_i32(plan_call(c, kCarBodyForwardSpeed, kAiCarRoadMeasures, carp)));
  } else if (kind != 3) {
    const uint32_t v = carp + car::kVelocity, f = carp + car::kRoadForward;
    // The x product is subtracted while y and z are added. Kind 4 asks the body model for its
    // speed instead, and kind 3 keeps the road speed it already has.
    const int32_t along = car_wrap_add(car_wrap_add(car_wrap_neg(car_coarse_mul(guest_rs32(v), guest_rs32(f))),
                                                    car_coarse_mul(guest_rs32(v + 4), guest_rs32(f + 4))),
                                       car_coarse_mul(guest_rs32(v + 8), guest_rs32(f + 8)));
    plan_w32(carp, car::kRoadSpeed, along);
  }
  if ((plan_flags(carp) & plan_car::kParked) != 0) plan_w32(carp, car::kTargetSpeed, 0);
  // The mask clears the four bits of 0x1E0 first, so the addition cannot carry and simply sets
  // them.
  guest_w16(carp + car::kFlags372, static_cast<uint16_t>((guest_r16(carp + car::kFlags372) & 0xBE1C) + 0x1E0));
  ret(c);
}
