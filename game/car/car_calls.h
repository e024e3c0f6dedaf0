#pragma once
// Calls from the car simulation to other game routines through the dispatch table, with the
// arguments in the registers each routine takes. The routines called may change eax..edx; the
// callers keep what they need in locals.
#include <cstdint>

#include "game/car/car_neighbours.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine.h"

// fx_sqrt at precision 8 with the value itself as the first estimate.
inline int32_t car_call_sqrt8(GuestCpuState& c, int32_t value, uint32_t from) {
  c.eax = x86_u32(value);
  c.edx = 8;
  c.ebx = x86_u32(value);
  call(c, kFxSqrt, from);
  return x86_i32(c.eax);
}
inline int32_t car_call_reciprocal(GuestCpuState& c, int32_t value, uint32_t from) {
  c.eax = x86_u32(value);
  call(c, kFxReciprocal, from);
  return x86_i32(c.eax);
}
inline int32_t car_call_atan2_24(GuestCpuState& c, int32_t x, int32_t y, uint32_t from) {
  c.eax = x86_u32(x);
  c.edx = x86_u32(y);
  call(c, kFxAtan2_24bit, from);
  return x86_i32(c.eax);
}
// fx_sin / fx_cos of a 24-bit angle (the 16-bit table angle is the angle shifted right by 8).
inline int32_t car_call_sin(GuestCpuState& c, int32_t angle, uint32_t from) {
  return x86_i32(call_args(c, kFxSin, from, {x86_u32(angle >> 8)}));
}
inline int32_t car_call_cos(GuestCpuState& c, int32_t angle, uint32_t from) {
  return x86_i32(call_args(c, kFxCos, from, {x86_u32(angle >> 8)}));
}
// A routine taking one address in eax and answering eax.
inline int32_t car_call_eax(GuestCpuState& c, uint32_t target, uint32_t address, uint32_t from) {
  c.eax = address;
  call(c, target, from);
  return x86_i32(c.eax);
}
// A routine taking eax, edx, ebx (destination and two operands, or a destination and an angle).
inline void car_call_3(GuestCpuState& c, uint32_t target, uint32_t eax, uint32_t edx, uint32_t ebx, uint32_t from) {
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  call(c, target, from);
}
