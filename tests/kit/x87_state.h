#pragma once
// The x87 part of a register record as tests set it up and read it back: ST(i), pushes and pops
// as the unit does them, a known stack, and the state after FINIT.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/x87.h"

// ST(i): the register i places below the top.
inline double& x87_st(GuestCpuState& c, uint32_t i) { return c.st[(c.fpu_top + i) & 7]; }

// What FLD does to the stack: the top moves down one register, which then holds `v`.
inline void x87_push(GuestCpuState& c, double v) {
  c.fpu_top = (c.fpu_top + 7) & 7;
  c.st[c.fpu_top] = v;
}

// What FSTP does to the stack: the value of ST(0), and the top moves up one register.
inline double x87_pop(GuestCpuState& c) {
  double v = c.st[c.fpu_top & 7];
  c.fpu_top = (c.fpu_top + 1) & 7;
  return v;
}

// A stack with its top at `top` and ST(i) = first + i, so a test sees which register an
// instruction read or wrote.
inline void x87_fill_stack(GuestCpuState& c, uint32_t top, double first = 10.0) {
  c.fpu_top = top & 7;
  for (uint32_t i = 0; i < 8; ++i) x87_st(c, i) = first + i;
}

// The state FINIT leaves: round to nearest, every exception masked, no condition bits, top 0.
inline void x87_init(GuestCpuState& c) {
  c.fpu_control = kX87ControlInit;
  c.fpu_status = 0;
  c.fpu_top = 0;
}
