#pragma once
// Calls of register-argument routines from the session flow.
#include <cstdint>

#include "host/runtime/routine.h"

// Calls `target` with eax (and edx, ebx, ecx as given); returns eax.
inline uint32_t call_eax(GuestCpuState& c, uint32_t target, uint32_t caller, uint32_t eax) {
  c.eax = eax;
  call(c, target, caller);
  return c.eax;
}
inline uint32_t call_regs(GuestCpuState& c, uint32_t target, uint32_t caller, uint32_t eax, uint32_t edx,
                          uint32_t ebx = 0, uint32_t ecx = 0) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, caller);
  return c.eax;
}
// The run-time's exit routine, whose address the game keeps in a data word; it does not return.
void flow_call_exit(GuestCpuState& c, uint32_t caller);
