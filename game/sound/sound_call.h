#pragma once
// Calling helpers of the audio library, whose routines take register arguments (eax, edx, ebx,
// ecx) and keep the registers they do not answer in.
#include <cstdint>
#include <initializer_list>

#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Saves every general register but eax and puts them back when the routine returns.
using SndKeep = KeepAllButEax;

// Calls a register-argument routine of the library; answers eax. The caller's other registers
// come back as they were (whatever the callee leaves in them).
inline uint32_t snd_call(GuestCpuState& c, uint32_t target, uint32_t return_address, uint32_t eax,
                         uint32_t edx = 0, uint32_t ebx = 0, uint32_t ecx = 0) {
  const uint32_t sedx = c.edx, sebx = c.ebx, secx = c.ecx, sesi = c.esi, sedi = c.edi, sebp = c.ebp;
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
  c.ecx = ecx;
  call(c, target, return_address);
  c.edx = sedx;
  c.ebx = sebx;
  c.ecx = secx;
  c.esi = sesi;
  c.edi = sedi;
  c.ebp = sebp;
  return c.eax;
}

// Calls a stack-argument routine (caller removes the arguments) keeping the caller's registers.
inline uint32_t snd_call_args(GuestCpuState& c, uint32_t target, uint32_t return_address,
                              std::initializer_list<uint32_t> args) {
  const uint32_t sedx = c.edx, sebx = c.ebx, secx = c.ecx, sesi = c.esi, sedi = c.edi, sebp = c.ebp;
  uint32_t r = call_args(c, target, return_address, args);
  c.edx = sedx;
  c.ebx = sebx;
  c.ecx = secx;
  c.esi = sesi;
  c.edi = sedi;
  c.ebp = sebp;
  return r;
}

// Calls a routine that takes eax, ecx, edx and ebx and `stack` words (the first nearest the return
// address) and removes the stack words itself; answers eax and keeps the caller's other registers.
inline uint32_t snd_call_callee_pops(GuestCpuState& c, uint32_t target, uint32_t return_address, uint32_t eax,
                                     uint32_t ecx, uint32_t edx, uint32_t ebx, std::initializer_list<uint32_t> stack) {
  const uint32_t sedx = c.edx, sebx = c.ebx, secx = c.ecx, sesi = c.esi, sedi = c.edi, sebp = c.ebp;
  const uint32_t* first = stack.begin();
  for (size_t i = stack.size(); i-- > 0;) push(c, first[i]);
  c.eax = eax;
  c.ecx = ecx;
  c.edx = edx;
  c.ebx = ebx;
  call(c, target, return_address);
  c.edx = sedx;
  c.ebx = sebx;
  c.ecx = secx;
  c.esi = sesi;
  c.edi = sedi;
  c.ebp = sebp;
  return c.eax;
}

inline int32_t as_signed(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t as_word(int32_t v) { return static_cast<uint32_t>(v); }
// Signed quotient rounding toward zero, computed in 64 bits (no divide error for the values the
// library forms); the low 32 bits are kept as the processor's idiv would give them.
inline int32_t sdiv_trunc(int64_t a, int64_t b) { return b == 0 ? 0 : static_cast<int32_t>(a / b); }
