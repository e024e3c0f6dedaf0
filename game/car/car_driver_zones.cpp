// The two traffic zones that follow the racing cars of a head-to-head race, and the node test.
#include <algorithm>

#include "game/car/car_calls.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

namespace {

uint32_t zones_slot(uint32_t k) { return kTrafficZones + kTrafficZoneBytes * k; }
int32_t zones_field(uint32_t k, uint32_t f) { return guest_rs16(zones_slot(k) + f); }
// Only the low 16 bits are kept, and zones_field reads them back signed, so a stored 0x8000 or
// more comes back negative.
void zones_set(uint32_t k, uint32_t f, int32_t v) { guest_w16(zones_slot(k) + f, static_cast<uint16_t>(v)); }
// The car table holds nine cars.
uint32_t zones_cars_in_race() { return static_cast<uint32_t>(std::clamp(guest_rs32(kCarsInRace), 0, 9)); }

}  // namespace

// Zone and car point at each other: the zone names its owner and the car names its slot. Cars 0
// and 1 own zones 0 and 1, the others start attached to zone 0. Both links must be set before the
// update, which finds positions through the owners.
void ai_init_traffic_zones(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  zones_set(0, zone::kCar, 0);
  zones_set(1, zone::kCar, 1);
  const uint32_t cars = zones_cars_in_race();
  for (uint32_t i = 0; i < cars; ++i) guest_w32(race_car_at(i) + car::kZoneSlot, i < 2 ? i : 0);
  call(c, kAiUpdateTrafficZones, kAiInitTrafficZones);
  ret(c);
}

void ai_update_traffic_zones(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const int32_t racing = guest_rs32(kRacingCars);
  // With one racing car, or with three or more, the zones stay as they were.
  if (racing < 3 && racing != 1) {
    // Puts the leading car in zone 0, which the overlap test below relies on.
    call(c, kAiOrderZoneSlots, kAiUpdateTrafficZones);
    for (uint32_t k = 0; k < 2; ++k) {
      const uint32_t owner = static_cast<uint16_t>(zones_field(k, zone::kCar));
      const int32_t p = guest_rs32(race_car_at(owner) + car::kTrackPosition);
      zones_set(k, zone::kPosition, p);
      zones_set(k, zone::kEnd, p + kZoneAhead);
      zones_set(k, zone::kStart, p - kZoneBehind);
    }
    if (zones_field(0, zone::kStart) < zones_field(1, zone::kEnd)) {
      // The zones grow outward by half the overlap each. If zone 0 starts at 100 and zone 1 ends
      // at 140, f is 40: zone 1 starts 20 earlier and zone 0 ends 20 later.
      const int32_t f = zones_field(1, zone::kEnd) - zones_field(0, zone::kStart);
      zones_set(1, zone::kStart, zones_field(1, zone::kStart) - f / 2);
      zones_set(0, zone::kEnd, zones_field(0, zone::kEnd) + f / 2);
    }
    for (uint32_t k = 0; k < 2; ++k) {
      // Measured from the edges after they were stretched, so this cannot move above the overlap
      // step.
      zones_set(k, zone::kOuterEnd, zones_field(k, zone::kEnd) + kZoneOuterAhead);
      zones_set(k, zone::kOuterStart, zones_field(k, zone::kStart) - kZoneOuterBehind);
    }
    const uint32_t mask = guest_r32(kTsNodeMask) & 0xFFFFu;
    for (uint32_t k = 0; k < 2; ++k) {
      for (uint32_t f : {zone::kPosition, zone::kEnd, zone::kStart, zone::kOuterEnd, zone::kOuterStart}) {
        // Wrapping is left to the end because the steps above compare plain positions. A start
        // before the first node becomes 0 and does not wrap to the far end: -5 gives 0, while
        // 0x805 under a mask of 0x7FF gives 5.
        const int32_t v = std::max(zones_field(k, f), 0);
        zones_set(k, f, static_cast<int32_t>(static_cast<uint32_t>(v) & mask));
      }
    }
  }
  ret(c);
}

// Counts the racing cars from the leader back in t, which is the slot each should own, and swaps
// when a car holds another. Other cars are passed over without raising t.
void ai_order_zone_slots(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const int32_t racing = guest_rs32(kRacingCars);
  uint32_t t = 0;
  // From the leader (the last entry of the cars in the race) to the last car.
  for (uint32_t e = zones_cars_in_race(); e-- > 0;) {
    const uint32_t index = guest_r32(rstate(kRsPositionOrder) + 4 * e);
    if (index >= 9) continue;
    const uint32_t carp = race_car_at(index);
    const int32_t w = guest_rs32(carp + car::kCarNumber);
    if (w >= 0 && w < racing) {
      const uint32_t slot = guest_r32(carp + car::kZoneSlot);
      if (slot != t) {
        c.eax = x86_u32(w);
        c.edx = t;
        c.ebx = slot;
        call(c, kAiSwapZoneSlots, kAiOrderZoneSlots);
        // Each swap means that the racing cars changed places, and adds 80 to the highlight score.
        car_call_eax(c, kReplayAddHighlightScore, 80, kAiOrderZoneSlots);
      }
      ++t;
    }
    guest_loop_tick();
  }
  ret(c);
}

// Moves car eax from slot ebx to slot edx and gives its old slot to the owner it displaces. That
// owner is read first, since the zone's car word is overwritten further down.
void ai_swap_zone_slots(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t a = c.eax, b = c.edx, s = c.ebx;
  const uint32_t i = static_cast<uint16_t>(zones_field(b, zone::kCar));
  guest_w32(race_car_at(i) + car::kZoneSlot, s);
  zones_set(s, zone::kCar, static_cast<int32_t>(i));
  guest_w32(race_car_at(a) + car::kZoneSlot, b);
  zones_set(b, zone::kCar, static_cast<int32_t>(a));
  const uint32_t cars = zones_cars_in_race();
  // Cars after the racing ones follow the owner they were attached to, so their slot numbers are
  // exchanged too.
  for (uint32_t k = static_cast<uint32_t>(std::max(guest_rs32(kRacingCars), 0)); k < cars; ++k) {
    const uint32_t carp = race_car_at(k);
    const uint32_t slot = guest_r32(carp + car::kZoneSlot);
    if (slot == b) {
      guest_w32(carp + car::kZoneSlot, s);
    } else if (slot == s) {
      guest_w32(carp + car::kZoneSlot, b);
    }
    guest_loop_tick();
  }
  ret(c);
}

namespace {

bool zones_node_in(int32_t n, uint32_t k) {
  const int32_t nodes = car_wrap_mul(guest_rs32(kTsChunkCount), 4);
  const int32_t s = zones_field(k, zone::kStart), e = zones_field(k, zone::kEnd);
  int32_t length = e - s;
  if (e < s) length = car_wrap_add(length, nodes);
  int32_t offset = car_wrap_sub(n, s);
  // Both edges count as outside. With 400 nodes and a zone from 390 to 10, the length is 20: node
  // 5 has offset 15 and is inside, node 10 has 20 and is outside, and node 390 gets 400 and is
  // outside.
  if (s >= n) offset = car_wrap_add(offset, nodes);
  return offset < length;
}

}  // namespace

void ai_node_in_zone(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = zones_node_in(x86_i32(c.eax), c.edx) ? 1u : 0u;
  ret(c);
}

// Returns 0 for no zone, else the zone's number plus one. Zone 0 is tried first and wins where
// both cover the node; with more than two racing cars the answer is 1 for any node.
void ai_traffic_zone_of_node(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  if (guest_rs32(kRacingCars) > 2) {
    c.eax = 1;
    ret(c);
    return;
  }
  const uint32_t n = c.eax & guest_r32(kTsNodeMask);
  uint32_t result = 0;
  for (uint32_t k = 0; k < 2; ++k) {
    c.eax = n;
    c.edx = k;
    call(c, kAiNodeInZone, kAiTrafficZoneOfNode);
    if (c.eax != 0) {
      result = k + 1;
      break;
    }
  }
  c.eax = result;
  ret(c);
}
