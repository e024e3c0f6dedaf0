// The police car's planning: taking up a pursuit of car 0, its length, the approach to the
// shoulder, and the stop with its notice, count, hold and the end of the race at the second long
// stop; the reset of the computer cars and pulling a car over onto a shoulder.
#include "game/car/car_plan_util.h"

namespace {

// In 16.16 fixed point, 46.0 outweighs the shoulder penalties of 15.0 and 38.0 that tick_plan_car
// adds later, so a shoulder lane favoured here still nets 46 - 38 = 8.
constexpr int32_t kPursuitShoulderScore = 46 * 0x10000;

void pursuit_add_score(uint32_t scores, uint32_t j, int32_t delta) {
  guest_w32(scores + 4 * j, x86_u32(car_wrap_add(guest_rs32(scores + 4 * j), delta)));
}
// The remainder keeps the index inside nine records: car number 10 shares record 1. The unsigned
// read means a negative number also lands between 0 and 8.
uint32_t pursuit_timing(uint32_t carp) {
  return kCarTimingRecords + kCarTimingBytes * (guest_r32(carp + car::kCarNumber) % 9);
}
void pursuit_count(uint32_t address) { guest_w32(address, guest_r32(address) + 1); }

// A car set at rest on its road frame.
void pursuit_at_rest(uint32_t carp) {
  plan_w32(carp, car::kYawRate, 0);
  plan_w32(carp, car::kSteering, 0);
  plan_w32(carp, car::kTargetYaw, 0);
  // Nine consecutive words starting at the road's lateral vector replace the car's matrix, so the
  // car ends up lined up exactly with the road.
  for (uint32_t k = 0; k < 9; ++k) guest_w32(carp + car::kOrientation + 4 * k, guest_r32(carp + car::kRoadLateral + 4 * k));
  for (uint32_t j = 0; j < 3; ++j) guest_w32(carp + car::kVelocity + 4 * j, 0);
  plan_w32(carp, car::kRoadSpeed, 0);
  plan_w32(carp, car::kOnGround, 1);
}

}  // namespace

// Takes the police car in eax, its lane in edx and the three candidate scores in ebx.
// tick_plan_car calls it once the starting scores are set, and whatever is added here competes
// with the later lane rules.
void ai_police_step(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t police = c.eax, scores = c.ebx;
  const int32_t lane = x86_i32(c.edx);
  const uint32_t car0 = race_car_at(static_cast<uint32_t>(0));
  // Distance in road nodes, positive when the police car is ahead of car 0 and negative when it
  // trails.
  const int32_t j = car_wrap_sub(plan_i32(police, car::kNode), plan_i32(car0, car::kNode));
  const int32_t k = guest_rs32(kAiPursuitCounter);
  const int32_t h = plan_param(ai_params::kPursuitThreshold);
  const bool racing = guest_r32(kRacePhase) == 1;
  const uint32_t engaged_bits = plan_car::kPursuing | plan_car::kEngagedAhead;

  if (j < 0 && (plan_flags(police) & engaged_bits) != 0) plan_set_flags(police, plan_car::kBeenBehind, 0);
  // plan_ai_drivers adds 4 to the counter per planning tick, so a window four wide catches a
  // single tick. With h at 900, the reading 900 counts while 896 and 904 do not.
  if (k >= h && k < car_wrap_add(h, 4) && (plan_flags(police) & engaged_bits) != 0 && racing) pursuit_count(kAiPursuitsReached);

  if ((plan_flags(police) & plan_car::kPursuing) != 0 && guest_r32(car0 + car::kCrashed) == 0) {
    if (plan_i32(police, car::kRoadSpeed) <= 0xFFFF && plan_i32(car0, car::kSpeedShown) <= 0xFFFF &&
        (plan_flags(car0) & plan_car::kStopRequired) != 0) {
      // The stop.
      const uint32_t timing = pursuit_timing(car0);
      int32_t hold;
      // A chase shorter than the threshold raises one count and uses hold A; a longer one raises
      // the stop count and uses hold B. Outside race phase 1 the notice and hold still happen but
      // neither count moves.
      if (k < h) {
        if (racing) pursuit_count(timing + kCtPoliceCount);
        call(c, kHudRequestStopNoticeB, kAiPoliceStep);
        hold = plan_param(ai_params::kHoldStepsA);
      } else {
        if (racing) pursuit_count(timing + kCtPoliceStops);
        call(c, kHudRequestStopNoticeA, kAiPoliceStep);
        hold = plan_param(ai_params::kHoldStepsB);
      }
      guest_w32(plan_body(car0) + body::kDriverCountdown, x86_u32(hold));
      const uint32_t held = guest_r32(car0 + car::kSelf);
      // This test must come before the motion kind is overwritten below, because kind 4 is what
      // tells that the sound loops have to be resumed.
      if (held == race_car_at(static_cast<uint32_t>(guest_rs32(kLocalPlayerIndex))) && plan_i32(held, car::kMotionKind) == 4)
        plan_call(c, kSfxResumeLoops, kAiPoliceStep, held, guest_r32(kWatchedCarIndex));
      plan_w32(held, car::kMotionKind, 1);
      plan_set_flags(police, 0, plan_car::kPursuing | plan_car::kBeenBehind);
      plan_set_flags(car0, 0, plan_car::kStopRequired);
      // Ending the engagement and zeroing the counter together lets the next chase be timed from
      // its own start.
      guest_w32(kAiPursuitEngaged, 0);
      guest_w32(kAiPursuitCounter, 0);
      call(c, kAiResetComputerCars, kAiPoliceStep);
      plan_call(c, kAiPullOverCar, kAiPoliceStep, car0, 1);
      // The long-chase branch above raises this count, so the second such stop ends the race and
      // zeroes the recorded time and distance. The first one leaves the race running.
      if (guest_rs32(timing + kCtPoliceStops) > 1 && racing) {
        guest_w32(kRaceEndWord, 4);
        guest_w32(kRaceStateWord, 4);
        guest_w32(timing + kCtRaceTime, 0);
        guest_w32(timing + kCtDistance, 0);
        call(c, kRaceNoopStub, kAiPoliceStep);
      }
    } else if (j > 2 || (j >= 0 && plan_i32(police, car::kRoadSpeed) <= 0x2FFFF &&
                         plan_i32(guest_r32(rstate(kRsPlayerCar)), car::kSpeedShown) <= 0x2FFFF)) {
      // The flag is raised when the police car is at least 3 nodes ahead, or level or ahead with
      // both speeds below 3.0. The stop above needs it already set, so the stop comes on a later
      // step than this one.
      plan_set_flags(car0, plan_car::kStopRequired, 0);
    }
  }

  // The approach to the shoulder.
  if ((plan_flags(police) & plan_car::kLookOut) != 0 || (plan_flags(car0) & plan_car::kStopRequired) != 0) {
    bool object = false;
    const int32_t n = plan_i32(police, car::kNode);
    // Looks at the car's own node and the next two, ending at the first object found.
    for (int32_t step = 0; step < 3 && !object; ++step)
      object = plan_call(c, kCollFindObjectAtNode, kAiPoliceStep, police, x86_u32(car_wrap_add(n, step))) != 0;
    const uint32_t node = plan_node_of(police);
    const int32_t hi = plan_lanes_hi(node), lo = plan_lanes_lo(node);
    // Index 0 scores lane - 1 and index 2 scores lane + 1. With hi 0 and lo 3, lane 2 is drawn to
    // lane 3, lane 1 gets equal pulls both ways, and lane 0 is drawn downwards. An object in the
    // three nodes cancels the pull altogether.
    if (hi != 0 || 2 * lane >= lo || object) {
      if (!object) {
        pursuit_add_score(scores, 0, -kPursuitShoulderScore);
        pursuit_add_score(scores, 2, kPursuitShoulderScore);
      }
    } else if (2 * lane + 1 == lo) {
      pursuit_add_score(scores, 0, kPursuitShoulderScore);
      pursuit_add_score(scores, 2, kPursuitShoulderScore);
    } else {
      pursuit_add_score(scores, 0, kPursuitShoulderScore);
      pursuit_add_score(scores, 2, -kPursuitShoulderScore);
    }
  }

  // The pursuit flags.
  if ((plan_flags(police) & engaged_bits) != 0) plan_set_flags(car0, plan_car::kPursuing, 0);
  if (j <= 9 && j >= -9 && (plan_flags(police) & plan_car::kLookOut) == 0) {
    plan_set_flags(car0, plan_car::kPoliceNear, 0);
    bool engaged = guest_r32(kAiPursuitEngaged) != 0;
    if (!engaged && j <= 4 && j >= -4 &&
        plan_i32(car0, car::kRoadSpeed) > plan_chunk_speed(plan_i32(car0, car::kNode), 1) * 0x10000) {
      // An engagement starts within 4 nodes when car 0 is faster than the chunk speed, which is a
      // whole number and is scaled to 16.16 for the comparison. Zeroing the counter here makes it
      // measure the length of this chase.
      guest_w32(kAiPursuitCounter, 0);
      guest_w32(kAiPursuitEngaged, 1);
      engaged = true;
    }
    if (engaged) {
      const int32_t pn = plan_i32(police, car::kNode), cn = plan_i32(car0, car::kNode);
      // A parked police car waits until car 0 has passed it. Its target speed for this tick was
      // already forced to 0 in ai_car_road_measures, so the release shows from the next tick.
      if (pn < cn && (plan_flags(police) & plan_car::kParked) != 0) plan_set_flags(police, 0, plan_car::kParked);
      // A car first engaged while level or ahead is tested again on later steps, and gains
      // kPursuing once car 0 has passed it. An oncoming car stays with kEngagedAhead.
      if ((plan_flags(police) & plan_car::kPursuing) == 0)
        plan_set_flags(police, plan_is_oncoming(police) || pn >= cn ? plan_car::kEngagedAhead : plan_car::kPursuing, 0);
    }
  }
  ret(c);
}

void ai_reset_computer_cars(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  if (guest_r32(kPursuitSwitch) != 0) plan_call(c, kAiEndPursuit, kAiResetComputerCars, 1);
  int32_t last = guest_r32(kTsCircuit) != 0 ? guest_rs32(kRacingCars) : guest_rs32(kCarsInRace);
  if (last > kPlanCarTableSize) last = kPlanCarTableSize;
  // Human cars come first in the table, so the loop starts behind them; a negative player count is
  // treated as 0.
  for (int32_t i = plan_players() < 0 ? 0 : plan_players(); i < last; ++i) {
    guest_loop_tick();
    const uint32_t carp = race_car_at(static_cast<uint32_t>(i));
    const uint32_t zone = plan_call(c, kAiTrafficZoneOfNode, kAiResetComputerCars, guest_r32(carp + car::kNode));
    plan_set_flags(carp, 0, plan_car::kPursuing | plan_car::kEngagedAhead | plan_car::kBeenBehind);
    guest_w32(kAiPursuitEngaged, 0);
    const int32_t kind = plan_i32(carp, car::kMotionKind);
    // The pursuit flags are already cleared by this point. The rest of the reset is for cars of
    // kind 4 or 5, cars whose zone lookup gave 0, and police cars.
    if (!(kind == 4 || kind == 5 || zone == 0 || plan_is_police(carp))) continue;
    if (plan_is_racer(carp)) {
      const uint32_t node = plan_node_of(carp);
      const int32_t x = plan_i32(carp, car::kLateralOffset);
      // Both edges are lateral distances from the road's middle, the negative one stored without
      // its sign. A racer beyond either edge is left where it is.
      const bool on_road = x >= car_wrap_neg(plan_byte_fx(node, lane_node::kEdgeNeg)) && x <= plan_byte_fx(node, lane_node::kEdgePos);
      if (on_road && (kind == 5 || kind == 4)) {
        if (kind == 5)
          plan_w32(carp, car::kMotionKind, 3);
        else
          plan_call(c, kCarLeaveBodyModel, kAiResetComputerCars, carp, 3);
        pursuit_at_rest(carp);
      }
    } else if (!(plan_i32(carp, car::kCarNumber) >= 0 && plan_i32(carp, car::kCarNumber) < guest_rs32(kRacingCars))) {
      // The car is about to leave kind 6, so the reserve count must drop with it to stay equal to
      // the cars held there.
      if (kind == 6) guest_w32(kAiReserveCount, guest_r32(kAiReserveCount) - 1);
      plan_w32(carp, car::kMotionKind, 3);
      plan_call(c, kAiPlaceCar, kAiResetComputerCars, carp, 1);
    }
  }
  ret(c);
}

// Takes the car in eax and the side in edx, nonzero meaning the positive side. It slides the car
// sideways along the road's lateral vector, so its place along the road is kept.
void ai_pull_over_car(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const bool positive = c.edx != 0;
  const uint32_t node = plan_node_of(carp);
  const int32_t w = plan_lane_width(node);
  const int32_t hi = plan_lanes_hi(node), lo = plan_lanes_lo(node);
  const int32_t h = guest_rs32(plan_body(carp) + body::kHalfExtents);
  int32_t a;
  if (positive) {
    // Aims for the middle of the strip just past the outermost lane, but keeps the car's half
    // width inside the edge. With two lanes of 4.0 the aim is 10.0; an edge at 9.0 and a half
    // width of 1.0 pull it in to 8.0.
    a = car_wrap_add(car_wrap_mul(lo, w), w / 2);
    const int32_t edge = car_wrap_sub(plan_byte_fx(node, lane_node::kEdgePos), h);
    if (edge < a) a = edge;
  } else {
    a = car_wrap_sub(car_wrap_neg(car_wrap_mul(hi, w)), w / 2);
    const int32_t edge = car_wrap_sub(h, plan_byte_fx(node, lane_node::kEdgeNeg));
    if (edge > a) a = edge;
  }
  // The car's present sideways distance from its road point, found by projecting the difference
  // onto the lateral vector.
  int32_t o = 0;
  for (uint32_t j = 0; j < 3; ++j)
    o = car_wrap_add(o, car_coarse_mul(plan_i32(carp, car::kRoadLateral + 4 * j),
                                       car_wrap_sub(plan_i32(carp, car::kPosition + 4 * j), plan_i32(carp, car::kRoadPoint + 4 * j))));
  for (uint32_t k = 0; k < 9; ++k) guest_w32(carp + car::kOrientation + 4 * k, guest_r32(carp + car::kRoadLateral + 4 * k));
  plan_w32(carp, car::kYawRate, 0);
  plan_w32(carp, car::kAngles + 4, car_wrap_mul(guest_rs16(node + 24), 1024));
  int32_t pitch = guest_rs16(node + 20);
  // Node angles count 16384 to a full turn. Folding keeps the pitch within half a turn: 16380
  // becomes -4, which is then negated and scaled to 4096.
  if (pitch >= 8193) pitch -= 16384;
  else if (pitch < -8192) pitch += 16384;
  plan_w32(carp, car::kAngles, car_wrap_neg(pitch * 1024));
  plan_w32(carp, car::kAngles + 8, car_wrap_mul(guest_rs16(node + 22), 1024));
  plan_w32(carp, car::kForwardVelocity, 0);
  for (uint32_t j = 0; j < 3; ++j) plan_w32(carp, car::kVelocity + 4 * j, 0);
  plan_w32(carp, car::kLateralVelocity, 0);
  const int32_t move = car_wrap_sub(a, o);
  for (uint32_t j = 0; j < 3; ++j)
    plan_w32(carp, car::kPosition + 4 * j,
             car_wrap_add(plan_i32(carp, car::kPosition + 4 * j), car_coarse_mul(move, plan_i32(carp, car::kRoadLateral + 4 * j))));
  ret(c);
}
