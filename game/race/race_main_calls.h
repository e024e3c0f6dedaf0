#pragma once
// Call helpers shared by race control's routines.
#include <cstdint>
#include <initializer_list>

#include "game/race/race_main_neighbours.h"
#include "host/runtime/routine.h"

// A register routine called with eax (and edx) set; answers eax.
inline uint32_t race_call_eax(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t from) {
  c.eax = eax;
  call(c, target, from);
  return c.eax;
}
inline uint32_t race_call_eax_edx(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx, uint32_t from) {
  c.eax = eax;
  c.edx = edx;
  call(c, target, from);
  return c.eax;
}
// The service tick with its argument 0.
inline void race_call_tick(GuestCpuState& c, uint32_t from) { call_args(c, kTickService, from, {0}); }
// One pass of a race wait: the race music stream when music is on, else the service tick.
inline void race_call_wait_pass(GuestCpuState& c, uint32_t from) {
  if (guest_r16(rs(kRsMusicOn)) != 0) {
    call(c, kFeMusicPumpRace, from);
  } else {
    race_call_tick(c, from);
  }
}
