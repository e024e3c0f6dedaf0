// The racing opponents' own planning: pulling over after the finish, the engine speed through
// the gear table, blocking a close human player, the horns, and the shove into a spin.
#include "game/car/car_plan_util.h"

namespace {

void racer_add_score(uint32_t scores, uint32_t j, int32_t delta) {
  guest_w32(scores + 4 * j, x86_u32(car_wrap_add(guest_rs32(scores + 4 * j), delta)));
}

void racer_hear(GuestCpuState& c, uint32_t carp, uint32_t from) {
  plan_call(c, kSfxHearCar, from, guest_r32(carp + car::kCarNumber), 0);
}

// Starts the hard crash first, then adds the spin to the angular velocity the body holds after
// that call, and kicks the body last. The three spin amounts are turned by the rows at the start
// of the body record, the middle one with its sign reversed.
void racer_shove(GuestCpuState& c, uint32_t carp, int32_t ax, int32_t ay, int32_t az, uint32_t from) {
  plan_call(c, kCarStartHardCrash, from, carp);
  const uint32_t body = plan_body(carp);
  for (uint32_t j = 0; j < 3; ++j) {
    const int32_t spin = car_wrap_add(car_wrap_sub(x86_fxmul_round(ax, guest_rs32(body + 4 * j)), x86_fxmul_round(ay, guest_rs32(body + 12 + 4 * j))),
                                      x86_fxmul_round(az, guest_rs32(body + 24 + 4 * j)));
    const uint32_t w = body + body::kAngularVelocity + 4 * j;
    guest_w32(w, x86_u32(car_wrap_add(guest_rs32(w), spin)));
  }
  if (plan_is_racer(carp)) plan_call(c, kAiEndPursuit, from, 0);
  plan_call(c, kCarBodyKick, from, carp);
}

}  // namespace

// Takes the car in eax, its lane in edx and the candidate scores in ebx, and adds to those scores
// before tick_plan_car makes its choice. The engine speed is updated here as well.
void ai_racer_step(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, scores = c.ebx;
  const int32_t lane = x86_i32(c.edx);
  const uint32_t node = plan_node_of(carp);
  const int32_t hi = plan_lanes_hi(node), lo = plan_lanes_lo(node);

  // Pulling over to the grid slot's side after the finish.
  if (plan_call(c, kRaceGetCarStage, kAiRacerStep, carp) == 2 && lane != 3 - hi && lane != lo + 4) {
    const int32_t grid = guest_rs32(kRaceGridSlots + 4 * (guest_r32(carp + car::kCarIndex) % 9));
    const int32_t past = x86_i32(plan_call(c, kRaceDistancePastFinish, kAiRacerStep, carp));
    // Halving and doubling rounds the slot down to an even number, so slots 4 and 5 share the
    // distance 4. The pull starts 10 units before ai_target_speed sets the speed to 0. Odd slots
    // go to lane + 1, even ones to lane - 1, until a shoulder is reached.
    if (car_wrap_add(past, 10) >= grid / 2 * 2) racer_add_score(scores, (grid & 1) != 0 ? 2 : 0, 100 * 0x10000);
  }

  // The gear and the engine speed.
  const int32_t v = plan_i32(carp, car::kRoadSpeed);
  const uint32_t body = plan_body(carp);
  uint32_t model = guest_r32(carp + car::kCarModel);
  if (model > 7) model = 7;  // the gear change time table has eight entries
  // Gear 5 stands when the speed is below none of the five gear speeds, so the reciprocal table is
  // read at indices 0 to 5.
  uint32_t gear = 5;
  for (uint32_t g = 0; g < 5; ++g) {
    const int32_t speed_g = plan_i32(carp, car::kGearSpeeds + 4 * g);
    const int32_t over = car_wrap_sub(v, speed_g);
    // A gear change starts while the speed is less than half a unit above a gear speed: 20.25
    // against 20.0 gives 0x4000 and passes. The zero test keeps a running countdown from being
    // loaded again.
    if (over >= 1 && over <= 0x7FFF && x86_u32(v) >= 0x10000u && guest_r32(body + body::kGearCountdown) == 0)
      guest_w32(body + body::kGearCountdown, guest_r32(kAiGearChangeTimes + 4 * model));
    if (v < speed_g) {
      gear = g;
      break;
    }
  }
  // While the gear countdown runs, the engine heads for 3000 instead of the speed that matches the
  // road.
  int32_t aim = 3000;
  if (guest_rs32(body + body::kGearCountdown) <= 0) {
    const int32_t d = x86_fxmul_round(x86_fxmul_round(v, plan_i32(carp, car::kGearSpeedReciprocals + 4 * gear)), plan_i32(carp, car::kDriveFactor));
    // The two shifts add up to three quarters of d with the fraction dropped: d of 8000.0 gives
    // 4000 + 2000 = 6000.
    aim = car_wrap_add(d >> 17, d >> 18);
  }
  int32_t engine = plan_i32(carp, car::kEngineSpeed);
  // Closes an eighth of the gap per step, so 3000 aiming for 7000 becomes 3500. The division
  // truncates, which leaves the engine up to 7 short of its aim.
  engine = car_wrap_add(engine, car_wrap_sub(aim, engine) / 8);
  const int32_t top = guest_rs16(carp + car::kRevLimit);
  if (engine > top - 200) engine = top;
  plan_w32(carp, car::kEngineSpeed, engine);

  c.eax = carp;
  c.ecx = guest_r32(carp + car::kNode);
  c.edx = x86_u32(lane);
  c.ebx = scores;
  // The track position is the one argument passed on the stack, and the caller must drop its 4
  // bytes after the call.
  push(c, guest_r32(carp + car::kTrackPosition));
  call(c, kAiRacerPlayerCues, kAiRacerStep);
  c.esp += 4;
  ret(c);
}

// Goes through the human players and tests three cues against each one: blocking, the horn when
// held up, and the passing horn. Blocking changes the lane scores; the horns just make sound
// calls.
void ai_racer_player_cues(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, scores = c.ebx;
  const int32_t node = x86_i32(c.ecx), lane = x86_i32(c.edx);
  const int32_t position = x86_i32(arg<0>(c));
  const uint32_t profile = plan_profile(plan_i32(carp, car::kCarNumber));
  const uint32_t body = plan_body(carp);
  const int32_t players = plan_players();
  for (int32_t i = 0; i < players && i < kPlanCarTableSize; ++i) {
    guest_loop_tick();
    const uint32_t player = race_car_at(static_cast<uint32_t>(i));
    const int32_t pn = plan_i32(player, car::kNode);
    const int32_t w = plan_lane_of_car(player);

    // Blocking a player close behind.
    if (node >= pn - 1 && node < car_wrap_add(pn, guest_rs32(profile + ai_profile::kBlockReach)) && position > 134) {
      const int32_t dx = car_wrap_sub(plan_i32(player, car::kPosition), plan_i32(carp, car::kPosition));
      const int32_t dz = car_wrap_sub(plan_i32(player, car::kPosition + 8), plan_i32(carp, car::kPosition + 8));
      // Projects the car-to-player distance onto the road's forward vector using x and z alone, so
      // height is ignored. The sign is turned so that a player to the rear gives a positive value.
      const int32_t behind = car_wrap_neg(car_wrap_add(car_coarse_mul(dz, plan_i32(carp, car::kRoadForward + 8)),
                                                       car_coarse_mul(plan_i32(carp, car::kRoadForward), dx)));
      if (behind >= guest_rs32(profile + ai_profile::kBlockBehind))
        racer_add_score(scores, w < lane ? 0 : (w == lane ? 1 : 2), 7 * 0x10000);
    }

    // The horn when held up behind a player in its lane.
    if (node < pn && w == lane && guest_r32(kTsCircuit) == 0) {
      c.eax = 0x35555;
      // The limit is worked out from the gap in nodes, 6.0 for each node. The multiply takes its
      // operands in eax and edx and returns in eax.
      c.edx = x86_u32(car_wrap_mul(pn - node, 0x60000));
      call(c, kFxMulHalved, kAiRacerPlayerCues);
      const int32_t limit = x86_i32(c.eax);
      if (x86_abs32(plan_i32(guest_r32(rstate(kRsRivalCar)), car::kRoadSpeed)) > limit) {
        const uint32_t p = game_random_step();
        const int32_t count = car_wrap_add(guest_rs32(body + body::kDriverCountdown), 1);
        guest_w32(body + body::kDriverCountdown, x86_u32(count));
        // The draw is scaled to 0 to 9 and the count grows by one per step, so the horn gets
        // likelier: 1 in 10 at a count of 1, 3 in 10 at 3, and certain at 10.
        if (static_cast<int32_t>((plan_r16(p) * 10) >> 16) < count) {
          racer_hear(c, carp, kAiRacerPlayerCues);
          guest_w32(body + body::kDriverCountdown, 0);
        }
      }
    } else {
      // Without a player ahead in the same lane the waiting count starts over. ai_police_step uses
      // the same field on car 0's body for the length of a stop.
      guest_w32(body + body::kDriverCountdown, 0);
    }

    // The passing horn at a player held on the shoulder.
    if ((pn - node == 5 || plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kNode) - node == 2) && plan_i32(carp, car::kRoadSpeed) >= 0xF0001 &&
        plan_i32(player, car::kMotionKind) == 1)
      racer_hear(c, carp, kAiRacerPlayerCues);
  }
  ret(c);
}

// Register form of racer_shove: the car in eax and the three spin amounts in ecx, edx and ebx, in
// 16.16.
void ai_shove_car(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  racer_shove(c, c.eax, x86_i32(c.ecx), x86_i32(c.edx), x86_i32(c.ebx), kAiShoveCar);
  ret(c);
}

// Shoves the car with 25.0 on all three spin amounts when car 0's control flag is 1 and the two
// are less than 10 track positions apart. The distance comes back in eax whether or not the shove
// happened.
void ai_shove_near_player(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, car0 = race_car_at(static_cast<uint32_t>(0));
  const int32_t d = x86_abs32(car_wrap_sub(plan_i32(carp, car::kTrackPosition), plan_i32(car0, car::kTrackPosition)));
  if (plan_i32(car0, car::kControlFlag) == 1 && d < 10) {
    c.eax = carp;
    c.ecx = c.edx = c.ebx = 25 * 0x10000;
    call(c, kAiShoveCar, kAiShoveNearPlayer);
  }
  c.eax = x86_u32(d);
  ret(c);
}
