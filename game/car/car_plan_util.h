#pragma once
// The small pieces the planning routines share: reads of the car and node fields, the lane rule,
// the lane width, the chunk speeds, the game's random generator, and calls by address.
#include <cstdint>

#include "game/car/car_keep.h"
#include "game/car/car_plan.h"
#include "game/car/car_plan_fields.h"
#include "game/car/car_plan_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

inline int32_t plan_i32(uint32_t carp, uint32_t field) { return guest_rs32(carp + field); }
inline void plan_w32(uint32_t carp, uint32_t field, int32_t v) { guest_w32(carp + field, x86_u32(v)); }
// The AI flags: the three bytes +372..+374 as one word (the fourth byte is the pursuit counter's
// top, left alone).
inline uint32_t plan_flags(uint32_t carp) { return guest_r32(carp + car::kFlags372) & 0xFFFFFFu; }
inline void plan_set_flags(uint32_t carp, uint32_t set, uint32_t clear) {
  const uint32_t w = guest_r32(carp + car::kFlags372);
  guest_w32(carp + car::kFlags372, (w & ~clear) | set);
}
inline bool plan_is_racer(uint32_t carp) { return (plan_flags(carp) & plan_car::kRacer) != 0; }
inline bool plan_is_police(uint32_t carp) { return (plan_flags(carp) & plan_car::kPolice) != 0; }
inline bool plan_is_oncoming(uint32_t carp) { return (plan_flags(carp) & plan_car::kOncoming) != 0; }
inline uint32_t plan_body(uint32_t carp) { return guest_r32(carp + car::kBodyPointer); }

// The car table holds nine cars; a car count from the race configuration is held to it.
constexpr int32_t kPlanCarTableSize = 9;
inline int32_t plan_cars_in_race() {
  const int32_t n = guest_rs32(kCarsInRace);
  return n < 0 ? 0 : (n > kPlanCarTableSize ? kPlanCarTableSize : n);
}
// The car of road-order position p (the order's entries are car table indices).
inline uint32_t plan_road_order_car(int32_t p) { return race_car_at(guest_r32(kRoadOrder + 4 * static_cast<uint32_t>(p))); }
inline int32_t plan_players() { return guest_rs32(kPlayerCount); }
inline bool plan_is_computer(uint32_t carp) {
  const int32_t n = plan_i32(carp, car::kCarNumber);
  return n < 0 || n >= plan_players();
}

// Track nodes.
inline uint32_t plan_node_mask() { return guest_r32(kTsNodeMask); }
inline uint32_t plan_node(int32_t n) { return guest_r32(kTrackNodeTable) + 36 * (x86_u32(n) & plan_node_mask()); }
inline uint32_t plan_node_of(uint32_t carp) { return plan_node(plan_i32(carp, car::kNode)); }
inline int32_t plan_lanes_lo(uint32_t node) { return guest_r8(node + lane_node::kLaneCounts) & 0xF; }
inline int32_t plan_lanes_hi(uint32_t node) { return guest_r8(node + lane_node::kLaneCounts) >> 4; }
inline int32_t plan_byte_fx(uint32_t node, uint32_t field) { return static_cast<int32_t>(guest_r8(node + field)) * 8192; }
// The lane width of a node (16.16), kept as the last one looked up.
inline int32_t plan_lane_width(uint32_t node) {
  const int32_t w = ai_lane_width(node);
  guest_w32(kAiLastLaneWidth, x86_u32(w));
  return w;
}
// The lane of a lateral offset with lane width w.
inline int32_t plan_lane_of(int32_t x, int32_t w) {
  const int64_t v = x, ww = w;
  if (x >= 0) return v < ww ? 4 : v < 2 * ww ? 5 : v < 3 * ww ? 6 : 7;
  return v > -ww ? 3 : v > -2 * ww ? 2 : v > -3 * ww ? 1 : 0;
}
inline int32_t plan_lane_of_car(uint32_t carp) {
  return plan_lane_of(plan_i32(carp, car::kLateralOffset), plan_lane_width(plan_node_of(carp)));
}

// The chunk speeds of a node (bytes 0 racing, 1 pursuit, 2 traffic), in whole m/s; the chunk
// index is held to the road's chunks.
inline int32_t plan_chunk_speed(int32_t node, uint32_t which) {
  int32_t chunk = node / 4;
  const int32_t count = guest_rs32(kTsChunkCount);
  if (chunk >= count) chunk = count - 1;
  if (chunk < 0) chunk = 0;
  return guest_r8(guest_r32(kTrackChunkSpeedsPtr) + 3 * static_cast<uint32_t>(chunk) + which);
}

inline uint32_t plan_r16(uint32_t p) { return (p >> 8) & 0xFFFFu; }

// The profile of a racing opponent by car index or number (held to the car table's size).
inline uint32_t plan_profile(int32_t index) {
  const uint32_t i = static_cast<uint32_t>(index) < static_cast<uint32_t>(kPlanCarTableSize) ? static_cast<uint32_t>(index) : 0u;
  return guest_r32(kAiCarProfiles + 4 * i);
}
inline int32_t plan_param(uint32_t field) { return guest_rs32(kAiParams + field); }

// Calls by address with register arguments; eax back.
inline uint32_t plan_call(GuestCpuState& c, uint32_t target, uint32_t from, uint32_t eax, uint32_t edx = 0,
                          uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, from);
  return c.eax;
}
