#pragma once
// The kit for writing game routines: stack arguments, results, calls, frames, time slices.
//
// A game routine has the shape `void name(GuestCpuState& c)`. On entry c.esp points at the guest
// return address its caller pushed; stack arguments start at c.esp + 4. The routine leaves its
// results in the registers and returns with `ret(c)` (or `ret(c, bytes)` where its convention
// removes its own arguments).
#include <cstdint>
#include <initializer_list>
#include <type_traits>

#include "host/runtime/cpu_state.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/scheduler.h"

// Stack argument N (0 = the first, at esp + 4), read as T (a 32-bit integer type by default).
template <int N, typename T = uint32_t>
inline T arg(const GuestCpuState& c) {
  static_assert(sizeof(T) <= 4, "stack arguments are 32-bit words");
  uint32_t w = guest_r32(c.esp + 4 + 4 * N);
  if constexpr (std::is_same_v<T, bool>) {
    return w != 0;
  } else {
    return static_cast<T>(w);
  }
}

// Returns to the caller: pops the return address and `arg_bytes` of arguments removed by the callee.
inline void ret(GuestCpuState& c, uint32_t arg_bytes = 0) { c.esp += 4 + arg_bytes; }

// Leaves `value` in eax and returns.
inline void ret_eax(GuestCpuState& c, uint32_t value, uint32_t arg_bytes = 0) {
  c.eax = value;
  ret(c, arg_bytes);
}

inline void push(GuestCpuState& c, uint32_t value) {
  c.esp -= 4;
  guest_w32(c.esp, value);
}

inline uint32_t pop(GuestCpuState& c) {
  uint32_t v = guest_r32(c.esp);
  c.esp += 4;
  return v;
}

// The return address of a guest call. Every call helper below pushes exactly the `return_address`
// it is given, so the callee, or a hook in its place, finds that word at its esp
// (guest_return_address). Where a hook tells one call site from the others by that word, the call
// site passes the address the machine code's call instruction pushed, named once in
// game/call_sites.h and shared by the caller and the hook; every other call passes the calling
// routine's own entry address.
inline uint32_t guest_return_address(const GuestCpuState& c) { return guest_r32(c.esp); }

// Calls the routine at `target` through the dispatch table, as a call instruction at
// `return_address` - 5 would: the return address is pushed, the callee pops it.
inline void call(GuestCpuState& c, uint32_t target, uint32_t return_address) {
  push(c, return_address);
  guest_dispatch(c, target);
}

// Calls a routine of the caller-removes convention with stack arguments (pushed right to left),
// removes them afterwards and returns eax.
inline uint32_t call_args(GuestCpuState& c, uint32_t target, uint32_t return_address,
                          std::initializer_list<uint32_t> args) {
  const uint32_t* first = args.begin();
  for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
  call(c, target, return_address);
  c.esp += 4 * static_cast<uint32_t>(args.size());
  return c.eax;
}

// Calls a routine that removes its own stack arguments (stdcall): esp is not adjusted afterwards.
inline uint32_t call_stdcall(GuestCpuState& c, uint32_t target, uint32_t return_address,
                             std::initializer_list<uint32_t> args) {
  const uint32_t* first = args.begin();
  for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
  call(c, target, return_address);
  return c.eax;
}

// Calls method `slot` of the guest COM object `object` (its first word points at the method table)
// as the game does: the arguments pushed right to left, then the object, then the return address;
// the method removes the object and its arguments (stdcall). Returns eax.
inline uint32_t call_method(GuestCpuState& c, uint32_t object, uint32_t slot, uint32_t return_address,
                            std::initializer_list<uint32_t> args) {
  const uint32_t* first = args.begin();
  for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
  push(c, object);
  push(c, return_address);
  guest_dispatch(c, guest_r32(guest_r32(object) + 4 * slot));
  return c.eax;
}

// A frame of locals on the guest stack, for locals whose address leaves the routine. esp is
// lowered by `bytes` on construction and raised by as much on destruction, so the frame may end
// before or after the routine's ret.
class GuestFrame {
 public:
  GuestFrame(GuestCpuState& c, uint32_t bytes) : c_(c), bytes_(bytes) { c.esp -= bytes; base_ = c.esp; }
  ~GuestFrame() { c_.esp += bytes_; }
  GuestFrame(const GuestFrame&) = delete;
  GuestFrame& operator=(const GuestFrame&) = delete;
  // Guest address of the local at `offset` from the frame's lowest byte.
  uint32_t at(uint32_t offset) const { return base_ + offset; }

 private:
  GuestCpuState& c_;
  uint32_t bytes_;
  uint32_t base_;
};

// Saves registers that the routine must keep (ebx, esi, edi, ebp by default) and puts them back
// when it returns, also when it leaves by unwinding.
class KeepRegisters {
 public:
  explicit KeepRegisters(GuestCpuState& c) : c_(c), ebx_(c.ebx), esi_(c.esi), edi_(c.edi), ebp_(c.ebp) {}
  ~KeepRegisters() {
    c_.ebx = ebx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  KeepRegisters(const KeepRegisters&) = delete;
  KeepRegisters& operator=(const KeepRegisters&) = delete;

 private:
  GuestCpuState& c_;
  uint32_t ebx_, esi_, edi_, ebp_;
};

// Keeps every general register, eax too unless the routine answers in it (keep_eax false).
class KeepAllRegisters {
 public:
  explicit KeepAllRegisters(GuestCpuState& c, bool keep_eax = true)
      : c_(c), keep_eax_(keep_eax), eax_(c.eax), ebx_(c.ebx), ecx_(c.ecx), edx_(c.edx), esi_(c.esi),
        edi_(c.edi), ebp_(c.ebp) {}
  ~KeepAllRegisters() {
    if (keep_eax_) c_.eax = eax_;
    c_.ebx = ebx_;
    c_.ecx = ecx_;
    c_.edx = edx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  KeepAllRegisters(const KeepAllRegisters&) = delete;
  KeepAllRegisters& operator=(const KeepAllRegisters&) = delete;

 private:
  GuestCpuState& c_;
  bool keep_eax_;
  uint32_t eax_, ebx_, ecx_, edx_, esi_, edi_, ebp_;
};

// Keeps every general register but eax, for routines whose only result is eax (and edx too unless
// told not to, for the few that also return in edx).
class KeepAllButEax {
 public:
  explicit KeepAllButEax(GuestCpuState& c, bool keep_edx = true)
      : c_(c), keep_edx_(keep_edx), ebx_(c.ebx), ecx_(c.ecx), edx_(c.edx), esi_(c.esi), edi_(c.edi),
        ebp_(c.ebp) {}
  ~KeepAllButEax() {
    c_.ebx = ebx_;
    c_.ecx = ecx_;
    if (keep_edx_) c_.edx = edx_;
    c_.esi = esi_;
    c_.edi = edi_;
    c_.ebp = ebp_;
  }
  KeepAllButEax(const KeepAllButEax&) = delete;
  KeepAllButEax& operator=(const KeepAllButEax&) = delete;

 private:
  GuestCpuState& c_;
  bool keep_edx_;
  uint32_t ebx_, ecx_, edx_, esi_, edi_, ebp_;
};
