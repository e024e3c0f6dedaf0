// Police placement at the police points of the road ahead of car 0, and putting a computer car on
// the road: node, lap progress, grip, lateral bias, first speeds, lane and orientation, and the
// reserve wait.
#include "game/car/car_plan_util.h"

namespace {

// Puts a police car at a police point ahead of car 0, and sets any computer car down on the road
// with fresh driving state. The placement scan picks node, side and direction and hands them to
// the general routine, which clears flags, sets first speeds and lays the car on its lane. That
// order matters: the speed step decides the oncoming flag, and the lane step reads it to turn the
// car round. Cars placed with the reserve flag may be held back behind a random countdown.
void place_draw_grip(uint32_t carp) {
  // Bits 8 and 9 of the draw become a byte offset of 0, 4, 8 or 12, picking one of four 32-bit
  // factors.
  const uint32_t pick = (game_random_step() >> 6) & 0xC;
  guest_w32(plan_body(carp) + body::kGripFactor, guest_r32(kAiParams + ai_params::kGripFactors + pick));
}

// The node count of the loaded road, rounded down to a multiple of 4.
int32_t place_loaded_nodes() {
  // Read as 16.16, this is the whole part times four: 6.25 (0x64000) shifts to 25 and masks to 24.
  return (guest_rs32(guest_r32(kTsHeader) + 4) >> 14) & ~3;
}

}  // namespace

void ai_place_police(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  if (plan_param(ai_params::kTrafficOnRoad) == 0 || guest_r32(kLinkedPlay) == 1) {
    ret(c);
    return;
  }
  const int32_t u = plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kNode);
  if (guest_rs32(rstate(kRsLapNodes)) < u) plan_call(c, kAiEndPursuit, kAiPlacePolice, 1);
  const int32_t last = guest_rs32(kAiLastPoliceScanNode);
  // Runs when car 0 has passed the last scanned node, so driving back over old road draws nothing.
  if (last < u) {
    const uint32_t police = guest_r32(rstate(kRsPoliceCar));
    if ((guest_r8(police + car::kActiveFlags) & 4) == 0) {
      const int32_t loaded = place_loaded_nodes();
      // The window moves with car 0 and doesn't overlap the previous one: with last 100 and u 103
      // it covers 150 to 152, and the next starts at 153.
      for (int32_t a = car_wrap_add(last, 50); a <= car_wrap_add(u, 49); ++a) {
        guest_loop_tick();
        if (a >= loaded) continue;
        const uint32_t node = plan_node(a);
        const uint32_t flags = guest_r16(node + lane_node::kFlags);
        if ((flags & 1) == 0) continue;
        const uint32_t chance = guest_r32(kAiPoliceChances + 4 * ((flags >> 3) & 3));
        // Compares seven random bits, 0 to 127, with the chance, equality included: a chance of 31
        // passes 32 draws out of 128.
        if ((game_random_step() & 0x7F0000u) <= chance * 0x10000u) {
          guest_w8(police + car::kFlags374, static_cast<uint8_t>(guest_r8(police + car::kFlags374) & ~0x08u));
          const bool negative = (flags & 2) != 0;
          const int32_t half = guest_rs32(plan_body(police) + body::kHalfExtents);
          // Sets the car's outer side on the road edge: with an edge of 8.0 and a half width of
          // 1.0, x is -7.0 or 7.0.
          const int32_t x = negative ? car_wrap_sub(half, plan_byte_fx(node, lane_node::kEdgeNeg))
                                     : car_wrap_sub(plan_byte_fx(node, lane_node::kEdgePos), half);
          int32_t d = 1;
          // A byte of 16 or more has a nonzero high nibble, meaning lanes on the negative side.
          // Then a car on that side gets direction 0, which ai_initial_speed treats as oncoming.
          if (guest_r8(plan_node(0) + lane_node::kLaneCounts) >= 16) d = negative ? 0 : 1;
          guest_w8(police + car::kFlags374, static_cast<uint8_t>(guest_r8(police + car::kFlags374) & ~0x70u));
          // ai_initial_speed finds its reference car through this slot, so it must be set before
          // the placement call.
          plan_w32(police, car::kZoneSlot, plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kZoneSlot));
          plan_set_flags(police, 0, plan_car::kPursuing | plan_car::kEngagedAhead | plan_car::kBeenBehind);
          guest_w32(kAiPursuitEngaged, 0);
          c.eax = police;
          c.ecx = x86_u32(x);
          c.edx = x86_u32(a);
          c.ebx = x86_u32(d);
          push(c, 0);
          call(c, kAiPutCarOnRoad, kAiPlacePolice);  // removes its argument
          // The placement cleared this bit, because ai_reset_placed_flags switches off a police
          // car that isn't pursuing. It also clears kParked, so both are set after the call.
          guest_w8(police + car::kActiveFlags, static_cast<uint8_t>(guest_r8(police + car::kActiveFlags) | 4));
          if ((flags & 4) == 0) plan_set_flags(police, plan_car::kParked, 0);
        }
        // The first police point in the window ends the walk, whether or not its draw succeeded.
        break;
      }
    }
    // Stored even while the police car is already active, so points passed in that time aren't
    // drawn for later.
    guest_w32(kAiLastPoliceScanNode, x86_u32(u));
  }
  ret(c);
}

void ai_put_car_on_road(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const int32_t x = x86_i32(c.ecx), n = x86_i32(c.edx), d = x86_i32(c.ebx);
  const uint32_t reserve = arg<0>(c);
  const int32_t node = n < 0 ? 0 : n;
  plan_w32(carp, car::kNode, node);
  // Nodes of the completed laps plus the node: on lap 2 with 250 chunks of 4 nodes, node 30
  // becomes 1030.
  plan_w32(carp, car::kTrackPosition,
           car_wrap_add(car_wrap_mul(car_wrap_sub(car_wrap_mul(plan_i32(carp, car::kLap), 4), 4), guest_rs32(kTsChunkCount)), node));
  place_draw_grip(carp);
  plan_call(c, kAiDrawLateralBias, kAiPutCarOnRoad, carp);
  const uint32_t body = plan_body(carp);
  guest_w32(body + body::kGearCountdown, 0);
  guest_w32(body + body::kDriverCountdown, 0);
  guest_w32(body + body::kDriverWord, plan_is_racer(carp) ? 100u : 160u);
  plan_w32(carp, car::kTargetYaw, 0);
  plan_w32(carp, car::kSteering, 0);
  guest_w32(body + body::kCrashTimer, 0);
  plan_w32(carp, car::kYawRate, 0);
  if (plan_is_police(carp) && guest_r32(kRacePhase) != 1 && guest_r32((kMainCamera + kCamRequestedMode)) == 7) {
    guest_w32((kMainCamera + kCamRequestedMode), 5);
    plan_call(c, kCamSetPlacement, kAiPutCarOnRoad, kMainCamera, race_car_at(static_cast<uint32_t>(guest_rs32(kLocalPlayerIndex))), guest_r32(kMainCamera));
  }
  // The flag reset must come first, as the speed step tests kPursuing, which the reset may set
  // from kEngagedAhead.
  plan_call(c, kAiResetPlacedFlags, kAiPutCarOnRoad, carp);
  plan_call(c, kAiInitialSpeed, kAiPutCarOnRoad, carp, x86_u32(d));
  plan_w32(carp, car::kTargetLateral, x);
  plan_call(c, kAiSetCarOnLane, kAiPutCarOnRoad, carp);
  // Replaces the factor drawn above. Both draws advance the random sequence, so dropping one would
  // shift the draws that follow.
  place_draw_grip(carp);
  const uint32_t flags = plan_flags(carp);
  const bool traffic = (flags & (plan_car::kRacer | plan_car::kPolice)) == 0;
  const bool lone_racer = (flags & plan_car::kRacer) != 0 && guest_rs32(kSecondPlayerModel) == 9;
  if (reserve != 0 && (traffic || lone_racer)) {
    const uint32_t self = guest_r32(carp + car::kSelf);
    if (plan_is_computer(self)) {
      // The longest wait is held to 0 or more, so every reserve car waits at least one step and
      // its countdown reaches the release test.
      int32_t longest = plan_param(ai_params::kReserveWait);
      if (longest < 0) longest = 0;
      const uint32_t r16 = plan_r16(game_random_step());
      // Scales the draw to 1 up to longest: with longest 100, a draw of 0 gives 1 and 0x8000 gives
      // 51.
      guest_w32(plan_body(self) + body::kDriverCountdown, ((r16 * static_cast<uint32_t>(longest)) >> 16) + 1);
      // Kind 6 marks a car waiting in reserve; ai_scan_cars_ahead passes over it, so it blocks no
      // lane.
      plan_w32(self, car::kMotionKind, 6);
      if ((plan_flags(self) & plan_car::kRacer) == 0) guest_w32(kAiReserveCount, guest_r32(kAiReserveCount) + 1);
    }
  }
  ret(c, 4);
}

void ai_reset_placed_flags(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  plan_set_flags(carp, 0, plan_car::kLookOut | plan_car::kParked);
  if ((plan_flags(carp) & plan_car::kEngagedAhead) != 0)
    plan_set_flags(carp, plan_car::kPursuing, plan_car::kEngagedAhead);
  else if (plan_is_police(carp))
    guest_w32(kAiPursuitEngaged, 0);
  if (plan_is_police(carp) && (plan_flags(carp) & plan_car::kPursuing) == 0) {
    const uint32_t self = guest_r32(carp + car::kSelf);
    guest_w8(self + car::kActiveFlags, static_cast<uint8_t>(guest_r8(self + car::kActiveFlags) & ~4u));
  }
  ret(c);
}

void ai_initial_speed(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const int32_t d = x86_i32(c.edx);
  uint32_t slot = guest_r32(carp + car::kZoneSlot);
  // The compare is unsigned, so a negative slot also falls back to 0.
  if (slot > 1) slot = 0;
  const uint32_t zone_car = race_car_at(static_cast<uint32_t>(guest_rs16(kTrafficZones + kTrafficZoneBytes * slot + zone::kCar)));
  const int32_t s = plan_i32(zone_car, car::kSpeedShown);
  int32_t u;
  if (d != 0 || plan_is_racer(carp)) {
    // Halving before adding gives the mean of the two speeds without overflowing the sum.
    const int32_t v = car_wrap_add(s / 2, plan_param(ai_params::kTrafficSpeed) / 2);
    plan_w32(carp, car::kTargetSpeed, v);
    u = x86_i32(plan_call(c, kAiScaleByGrip, kAiInitialSpeed, carp, x86_u32(v)));
    plan_w32(carp, car::kTargetSpeed, u);
    // A racer starts from standstill with its target set, while a pursuing car takes over the road
    // speed of car 0 so that it isn't left behind at once.
    if (plan_is_racer(carp)) {
      plan_w32(carp, car::kRoadSpeed, 0);
    } else if ((guest_r16(carp + car::kFlags372) & 0x404) != 0) {
      const int32_t v0 = plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kRoadSpeed);
      plan_w32(carp, car::kRoadSpeed, v0);
      plan_w32(carp, car::kTargetSpeed, v0);
    } else {
      plan_w32(carp, car::kRoadSpeed, u);
    }
    plan_set_flags(carp, 0, (1u << 4) | plan_car::kOncoming);
  } else {
    u = x86_i32(plan_call(c, kAiOncomingSpeed, kAiInitialSpeed, carp));
    // Road speed is signed along the track, so an oncoming car stores the negated value while eax
    // returns the magnitude.
    plan_w32(carp, car::kRoadSpeed, car_wrap_neg(u));
    plan_w32(carp, car::kTargetSpeed, car_wrap_neg(u));
    plan_set_flags(carp, plan_car::kOncoming, 1u << 4);
  }
  c.eax = x86_u32(u);
  ret(c);
}

void ai_set_car_on_lane(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  plan_call(c, kPlaceCarOnRoad, kAiSetCarOnLane, carp);
  const uint32_t r16 = plan_r16(game_random_step());
  CarVec3 p = car_read_vec3(carp + car::kRoadPoint);
  // Adds a random z offset from 0 to just under 1.0 to the road point.
  p.v[2] = car_wrap_add(p.v[2], static_cast<int32_t>(r16));
  const int32_t target = plan_i32(carp, car::kTargetLateral);
  for (uint32_t j = 0; j < 3; ++j)
    p.v[j] = car_wrap_add(p.v[j], car_coarse_mul(plan_i32(carp, car::kRoadLateral + 4 * j), target));
  car_write_vec3(carp + car::kPosition, p);
  if (plan_call(c, kRaceUpdateLapProgress, kAiSetCarOnLane, carp) != 0) plan_call(c, kPlaceCarOnRoad, kAiSetCarOnLane, carp);
  for (uint32_t row = 0; row < 3; ++row) {
    // Negating rows 0 and 2 together is a half turn about the row 1 axis; negating one alone would
    // mirror the car.
    const bool turned = plan_is_oncoming(carp) && row != 1;
    for (uint32_t j = 0; j < 3; ++j) {
      const int32_t v = plan_i32(carp, car::kRoadLateral + 12 * row + 4 * j);
      plan_w32(carp, car::kOrientation + 12 * row + 4 * j, turned ? car_wrap_neg(v) : v);
    }
  }
  ret(c);
}
