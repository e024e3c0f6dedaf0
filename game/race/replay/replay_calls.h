#pragma once
// Helpers shared by the replay's routines.
#include <cstdint>

#include "game/race/replay/replay_neighbours.h"
#include "host/runtime/routine.h"
#include "game/race/race_cars.h"

// The race clock.
inline uint32_t replay_clock() { return guest_r32(kRaceClock); }
// Car table entry i.
// Copies n bytes of guest memory.
inline void replay_copy(uint32_t to, uint32_t from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) guest_w8(to + i, guest_r8(from + i));
}
// Track-side objects with a hit flag: the count in the open track's data block (0 without one).
inline uint32_t replay_hit_flag_count() {
  const uint32_t block = guest_r32(kTsHeader);
  if (block == 0 || guest_r32(kObjectHitFlags) == 0) return 0;
  return guest_r32(block + kReplayHitFlagsCount);
}
// Players whose control words and cars the buffer keeps: the race's players, at most two.
uint32_t replay_player_slots();
// Cars of the race, at most the nine of the car table.
uint32_t replay_car_count();
// The seek test of the replay step (state 3).
void replay_seek_forward(GuestCpuState& c);
// Starts the sound loops and resumes or stops them by the motion state of the local player's car.
void replay_restart_loops(GuestCpuState& c, uint32_t from);
