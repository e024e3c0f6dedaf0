// Traffic placement and the reserve: traffic and police cars put back on the road around the
// traffic zones when they fall out of them, the racing opponents' grid places, the end of a
// pursuit, the grip draw, and the reserve where cars wait out of sight.
#include "game/car/car_plan_util.h"

namespace {

// Slots other than 0 and 1 read the first zone, so a car whose slot has been counted up to 2 still
// gets a valid zone address.
uint32_t traffic_zone_slot(uint32_t slot) {
  return kTrafficZones + kTrafficZoneBytes * (slot < 2 ? slot : 0u);
}
// A lane-count byte of at most 15 has an empty high half, the half from which ai_place_car draws
// lanes on the negative side. Only node 0 is read, so it stands for the whole road.
bool traffic_one_way() { return guest_r8(plan_node(0) + lane_node::kLaneCounts) <= 15; }
int32_t traffic_road_nodes() { return car_wrap_mul(4, guest_rs32(kTsChunkCount)); }

// Measures n and the window's end forwards from its start, on a ring of four nodes per chunk. Both
// ends are outside: with 400 nodes, start 390 and end 20, the length is 30, so node 5 (offset 15)
// is in, while node 20 (offset 30) and node 390 (offset 0, raised to 400) are out. Equal start and
// end take in the whole ring except the start node.
bool traffic_in_window(int32_t n, uint32_t slot) {
  const uint32_t z = traffic_zone_slot(slot);
  const int32_t start = guest_rs16(z + zone::kOuterStart), end = guest_rs16(z + zone::kOuterEnd);
  const int32_t nodes = traffic_road_nodes();
  int32_t length = end - start;
  if (start >= end) length = car_wrap_add(length, nodes);
  int32_t offset = n - start;
  if (start >= n) offset = car_wrap_add(offset, nodes);
  return offset < length;
}

void traffic_place(GuestCpuState& c, uint32_t carp, uint32_t reserve, uint32_t from) {
  plan_call(c, kAiPlaceCar, from, carp, reserve);
}

}  // namespace

void ai_zone_window_test(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = traffic_in_window(x86_i32(c.eax), c.edx) ? 1u : 0u;
  ret(c);
}

// Returns the slot plus one, so that 0 can mean neither window. Where the windows overlap, slot 0
// wins because the loop ends at the first hit.
void ai_zone_of_node(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t n = c.eax;
  uint32_t result = 0;
  for (uint32_t k = 0; k < 2 && result == 0; ++k)
    if (plan_call(c, kAiZoneWindowTest, kAiZoneOfNode, n, k) != 0) result = k + 1;
  c.eax = result;
  ret(c);
}

// Returns 1 only for a car left alone inside a window. A 0 covers cars moved here and also races
// with more than two racing cars, where no window is tested.
void ai_traffic_check(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  uint32_t result = 0;
  if (plan_i32(carp, car::kTrackPosition) < 2) {
    if (!plan_is_racer(carp)) plan_w32(carp, car::kZoneSlot, 0);
    traffic_place(c, carp, 1, kAiTrafficCheck);
  } else if (guest_rs32(kRacingCars) > 2) {
    result = 0;
  } else if (plan_call(c, kAiZoneOfNode, kAiTrafficCheck, guest_r32(carp + car::kNode) & plan_node_mask()) == 0) {
    // The slot is raised first so that ai_replace_car passes over the zone just lost: a traffic
    // car in slot 0 goes on to try 1, and one in slot 1 gets 2, which leads to the reserve.
    plan_w32(carp, car::kZoneSlot, car_wrap_add(plan_i32(carp, car::kZoneSlot), 1));
    plan_call(c, kAiReplaceCar, kAiTrafficCheck, carp);
  } else {
    result = 1;
  }
  c.eax = result;
  ret(c);
}

void ai_replace_car(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  if (guest_rs32(kRacingCars) < 3) {
    if (plan_is_police(carp)) {
      // Bits 20 and up hold a count. At zero the police car is placed again with car 0's zone slot
      // and the count becomes 1; a call that finds it nonzero ends the pursuit instead.
      if ((guest_r32(carp + car::kFlags372) >> 20) != 0) {
        plan_call(c, kAiEndPursuit, kAiReplaceCar, 1);
      } else {
        guest_w8(carp + car::kFlags374, static_cast<uint8_t>(guest_r8(carp + car::kFlags374) & ~0x70u));
        guest_w32(carp + car::kFlags372, guest_r32(carp + car::kFlags372) + 0x100000u);
        guest_w32(guest_r32(rstate(kRsPoliceCar)) + car::kZoneSlot, guest_r32(race_car_at(static_cast<uint32_t>(0)) + car::kZoneSlot));
        traffic_place(c, carp, 0, kAiReplaceCar);
      }
    } else {
      bool stopped = false;
      // Each pass places the car for its current slot and stops if the check on its new node gives
      // 0. Entering with slot 1, one refusal makes it 2, and the car goes to the reserve with its
      // slot back at 0. A car entering above 2 is not moved.
      while (plan_i32(carp, car::kZoneSlot) < 2) {
        traffic_place(c, carp, 0, kAiReplaceCar);
        if (plan_call(c, kAiTrafficZoneOfNode, kAiReplaceCar, guest_r32(carp + car::kNode)) == 0) {
          stopped = true;
          break;
        }
        plan_w32(carp, car::kZoneSlot, plan_i32(carp, car::kZoneSlot) + 1);
        guest_loop_tick();
      }
      if (!stopped && plan_i32(carp, car::kZoneSlot) == 2) {
        plan_w32(carp, car::kZoneSlot, 0);
        traffic_place(c, carp, 1, kAiReplaceCar);
      }
    }
  }
  ret(c);
}

void ai_choose_place(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, direction_word = c.edx, node_word = c.ebx;
  const uint32_t flags = plan_flags(carp);
  const bool police = (flags & plan_car::kPolice) != 0, racer = (flags & plan_car::kRacer) != 0;
  const bool one_way = traffic_one_way();
  int32_t d, n;
  if ((flags & (plan_car::kPursuing | plan_car::kEngagedAhead)) != 0 || (police && one_way)) {
    d = 1;
    n = car_wrap_sub(plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kNode), police ? 18 : 12);
  } else {
    if (police) {
      d = 0;
    } else {
      d = static_cast<int32_t>((game_random_step() >> 23) & 1);
      // The one-way rule comes after the draw, so the generator advances equally on both kinds of
      // road.
      if (one_way) d = 1;
      if (!racer) {
        const uint32_t previous = (flags & plan_car::kOncoming) != 0 ? kAiTrafficAgainst : kAiTrafficWith;
        // The car leaves its old direction's count before the limit is tested, so it does not
        // count against itself. With 4 traffic cars the limit is 3, and a draw for a direction
        // already holding 3 is turned round.
        if (guest_rs32(previous) > 0) guest_w32(previous, guest_r32(previous) - 1);
        const int32_t limit = car_wrap_sub(guest_rs32(kRaceTrafficCars), 1);
        if (guest_rs32(d == 1 ? kAiTrafficWith : kAiTrafficAgainst) >= limit && !one_way) d = 1 - d;
        const uint32_t now = d == 1 ? kAiTrafficWith : kAiTrafficAgainst;
        guest_w32(now, guest_r32(now) + 1);
      }
    }
    const uint32_t zone = traffic_zone_slot(guest_r32(carp + car::kZoneSlot));
    const uint32_t p = game_random_step();
    const uint32_t zone_car = race_car_at(static_cast<uint32_t>(guest_rs16(zone + zone::kCar)));
    // Places lie 0 to 10 nodes past the zone's end. Only non-racers in direction 1 go 0 to 15
    // nodes before its start, and only while the zone's car shows a speed below 0x10000.
    if (plan_i32(zone_car, car::kSpeedShown) > 0xFFFF || d != 1 || racer)
      n = guest_rs16(zone + zone::kEnd) + static_cast<int32_t>((plan_r16(p) * 11) >> 16);
    else
      n = guest_rs16(zone + zone::kStart) - static_cast<int32_t>((p >> 8) & 0xF);
  }
  // The clamp must precede the mask: car 0 at node 10 gives a pursuing police car 10 - 18 = -8,
  // which the mask alone would turn into a large node number.
  if (n < 0) n = 0;
  guest_w32(direction_word, x86_u32(d));
  guest_w32(node_word, x86_u32(n) & plan_node_mask());
  ret(c);
}

// Runs after a random place has been chosen and overwrites its node and lateral target; if the
// test fails, both stand.
void ai_place_opponent_on_grid(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, node_word = c.edx;
  if (plan_is_racer(carp) && guest_rs32(kSecondPlayerModel) != 9) {
    const int32_t g = guest_rs32(kRaceGridSlots + 4 * (guest_r32(carp + car::kCarIndex) % 9));
    const int32_t w = plan_lane_width(plan_node(10));
    const int32_t one = guest_r8(plan_node(0) + lane_node::kLaneCounts) < 16 ? 1 : 0;
    // With lane width 4 and no bias, slots 0 and 1 get -2 and 2, or 2 and 6 on a one-way road.
    int32_t x = car_wrap_add(car_wrap_add(car_wrap_add(car_wrap_neg(w) >> 1, car_wrap_mul(g & 1, w)), car_wrap_mul(one, w)),
                             plan_i32(carp, car::kLateralBias));
    if (guest_r8(plan_node(20) + lane_node::kLaneCounts) == 0x21 && (g & 1) == 0) x = car_wrap_sub(x, w);
    plan_w32(carp, car::kTargetLateral, x);
    // With more than two racing cars each slot has its own row, so slot 3 gets node 26. Otherwise
    // slots pair up, and 2 and 3 both get node 28.
    const int32_t n = guest_rs32(kRacingCars) > 2 ? car_wrap_sub(32, car_wrap_mul(2, g)) : car_wrap_sub(32, car_wrap_mul(4, g / 2));
    guest_w32(node_word, x86_u32(n));
  }
  ret(c);
}

void ai_place_car(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, reserve = c.edx;
  if (guest_rs32(kRacePoliceCars) == 1 && plan_is_police(carp))
    plan_w32(carp, car::kZoneSlot, plan_i32(race_car_at(static_cast<uint32_t>(0)), car::kZoneSlot));
  plan_w32(carp, car::kFrontSkid, 0);
  plan_w32(carp, car::kRearSkid, 0);
  if (carp == race_car_at(static_cast<uint32_t>(0))) plan_set_flags(carp, 0, 0x12400);

  GuestFrame frame(c, 8);
  const uint32_t direction_word = frame.at(0), node_word = frame.at(4);
  guest_w32(direction_word, 0);
  guest_w32(node_word, 0);
  plan_call(c, kAiChoosePlace, kAiPlaceCar, carp, direction_word, node_word);
  const int32_t d = guest_rs32(direction_word);
  const uint32_t node = plan_node(guest_rs32(node_word));
  const int32_t w = plan_lane_width(node);
  const uint32_t r16 = plan_r16(game_random_step());
  int32_t target;
  if (d == 1 || plan_is_racer(carp)) {
    // The scaled draw gives u from 1 to the lane count, and the target is that lane's centre: two
    // lanes and a draw of 0xC000 give u = 2 and 1.5 widths. With no lanes here, u is still 1.
    const int32_t u = 1 + static_cast<int32_t>((static_cast<uint32_t>(plan_lanes_lo(node)) * r16) >> 16);
    target = car_wrap_sub(car_wrap_mul(u, w), w / 2);
  } else {
    const int32_t k = static_cast<int32_t>((static_cast<uint32_t>(plan_lanes_hi(node)) * r16) >> 16);
    target = car_wrap_add(car_wrap_mul(-(k + 1), w), w / 2);
  }
  plan_w32(carp, car::kTargetLateral, car_wrap_add(target, plan_i32(carp, car::kLateralBias)));
  plan_call(c, kAiPlaceOpponentOnGrid, kAiPlaceCar, carp, node_word);
  c.eax = carp;
  // Node and target are read only now because ai_place_opponent_on_grid may have replaced them.
  c.edx = guest_r32(node_word);
  c.ecx = guest_r32(carp + car::kTargetLateral);
  c.ebx = x86_u32(d);
  push(c, reserve);
  call(c, kAiPutCarOnRoad, kAiPlaceCar);  // removes its argument
  ret(c);
}

// Acts only when the race has exactly one police car. For either argument, that car ends with bits
// 10, 13 and 19 to 22 clear, so a count of 1 in ai_replace_car's test returns to 0.
void ai_end_pursuit(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  if (guest_rs32(kRacePoliceCars) == 1) {
    const uint32_t police = guest_r32(rstate(kRsPoliceCar));
    if (c.eax != 0) guest_w8(police + car::kFlags374, static_cast<uint8_t>(guest_r8(police + car::kFlags374) & ~0x08u));
    guest_w8(police + car::kFlags373, static_cast<uint8_t>(guest_r8(police + car::kFlags373) & ~0x24u));
    plan_set_flags(race_car_at(static_cast<uint32_t>(0)), 0, 0x12400);
    guest_w32(kAiPursuitEngaged, 0);
    guest_w32(police + car::kFlags372, guest_r32(police + car::kFlags372) & 0xFF87DBFFu);
  }
  ret(c);
}

void ai_draw_grip(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  // Bits 8 and 9 of the draw become a byte offset of 0, 4, 8 or 12, picking one of four words.
  const uint32_t pick = (game_random_step() >> 6) & 0xC;
  guest_w32(plan_body(c.eax) + body::kGripFactor, guest_r32(kAiParams + ai_params::kGripFactors + pick));
  ret(c);
}

// Clearing the low bit gives the first slot of the pair: for slot 3, an edx of 2 passes and 1 does
// not.
void ai_grid_row_test(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const int32_t slot = guest_rs32(kRaceGridSlots + 4 * (c.eax % 9));
  c.eax = x86_i32(c.edx) >= (slot & ~1) ? 1u : 0u;
  ret(c);
}

void ai_motion_reserve(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  int32_t lead = 0;
  const int32_t racing = guest_rs32(kRacingCars);
  for (int32_t i = 0; i < racing && i < kPlanCarTableSize; ++i) {
    const int32_t n = plan_i32(race_car_at(static_cast<uint32_t>(i)), car::kNode);
    if (n > lead) lead = n;
    guest_loop_tick();
  }
  const bool racer = plan_is_racer(carp);
  if (!racer) {
    plan_w32(carp, car::kZoneSlot, 0);
    if (lead < 120 && (game_random_step() & 0x100) != 0) plan_w32(carp, car::kZoneSlot, 1);
  }
  const int32_t number = plan_i32(carp, car::kCarNumber);
  plan_w32(carp, car::kNode, 1);
  plan_w32(carp, car::kTrackPosition, 1);
  plan_w32(carp, car::kPosition, 0x80000);
  // Spacing by car number keeps waiting cars apart: in 16.16, car 3 stands at 30 + 200 = 230.
  plan_w32(carp, car::kPosition + 4, car_wrap_add(car_wrap_mul(number, 0xA0000), 0xC80000));
  plan_w32(carp, car::kPosition + 8, 0x80000);
  const uint32_t wait = plan_body(carp) + body::kDriverCountdown;
  const int32_t was = guest_rs32(wait);
  guest_w32(wait, x86_u32(car_wrap_sub(was, 1)));
  if (was == 1) {
    // Car 2 waits until the lead reaches node 47. With 6 traffic cars and 4 wanted on the road, a
    // car leaves only while the reserve count is above 2.
    if (lead < car_wrap_add(car_wrap_mul(number, 16), 15) ||
        car_wrap_sub(guest_rs32(kRaceTrafficCars), plan_param(ai_params::kTrafficOnRoad)) >= guest_rs32(kAiReserveCount) ||
        racer || (guest_r8(kRaceFlags) & 4) != 0) {
      // Putting 1 back makes the next call test again instead of letting the countdown run past.
      guest_w32(wait, 1);
    } else {
      plan_w32(carp, car::kMotionKind, 3);
      guest_w32(kAiReserveCount, guest_r32(kAiReserveCount) - 1);
      plan_call(c, kAiReplaceCar, kAiMotionReserve, carp);
    }
  }
  ret(c);
}
