#pragma once
// Finding and running the code behind a guest address: game routines, API stubs, host-to-guest
// calls, and the service routines for instructions with no native form.
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/runtime/cpu_state.h"

// A game routine: works on the running thread's registers and on guest memory.
using GuestRoutine = void (*)(GuestCpuState& c);

// An emulated API function: gets the guest address of its first argument word, returns eax.
using StubFunction = uint32_t (*)(uint32_t args);

struct RoutineRow {
  uint32_t address;  // guest entry address
  GuestRoutine routine;
  const char* name;
};

struct StubEntry {
  std::string name;
  int32_t arg_count;  // stack words the callee removes; 0 or less removes none
  StubFunction function;  // nullptr: not implemented
};

constexpr uint32_t kStubCapacity = 16380;
constexpr uint32_t kDispatchEntries = 0xAC000;  // one per byte address 0x401000..0x4ACFFF
// One per 4-byte step of the placed-code range (kGuestPlacedCodeStart..End).
constexpr uint32_t kDispatchPlacedEntries = 0x4000;

// Empties the dispatch table and enters every row (later rows win, so hooks listed after the
// routines they replace take their place).
void dispatch_table_build(const RoutineRow* rows, size_t count);
// Enters one routine (tests, hooks); nullptr empties the entry. The address lies in the image's
// code or is a 4-byte step of the placed-code range; any other is a fatal stop.
void dispatch_table_set(uint32_t address, GuestRoutine routine);
GuestRoutine dispatch_table_get(uint32_t address);

// Empties the stub table; the next stub is 0xE00000 again.
void guest_stubs_reset();
uint32_t guest_stub_create(const std::string& name, int32_t arg_count, StubFunction function);
const StubEntry* guest_stub_entry(uint32_t address);  // nullptr outside the handed-out stubs

// Runs whatever lives at `address` on the register record `c`.
void guest_dispatch(GuestCpuState& c, uint32_t address);

// Host-to-guest call on the running thread: pushes the words (first word lowest) and the return
// sentinel, dispatches, restores esp and returns eax.
uint32_t guest_call(uint32_t address, uint32_t count, const uint32_t* words);

[[noreturn]] void guest_trap(uint32_t address, const char* instruction);
[[noreturn]] void guest_interrupt(uint32_t address, int number);

// CPUID with the leaf in eax; answers in eax, ebx, ecx, edx.
void guest_cpuid(GuestCpuState& c);

// The processor's forward byte string move: a destination strictly inside (src, src+n) repeats
// the source pattern; any other case is an ordinary move.
void guest_copy_forward(uint32_t dst, uint32_t src, uint32_t n);
