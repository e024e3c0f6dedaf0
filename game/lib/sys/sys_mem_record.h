#pragma once
// Field access and call helpers shared by the memory manager's routines.
#include <cstdint>
#include <initializer_list>

#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_neighbours.h"
#include "game/lib/crt/crt_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

inline uint32_t mem_rec(uint32_t record, uint32_t field) { return guest_r32(record + field); }
inline int32_t mem_rec_s(uint32_t record, uint32_t field) { return guest_rs32(record + field); }
inline void mem_rec_set(uint32_t record, uint32_t field, uint32_t value) { guest_w32(record + field, value); }

inline uint32_t mem_heap_entry(uint32_t flags) { return kHeapTable + kHeapEntryBytes * ((flags >> 8) & 0xF); }
inline uint32_t mem_heap(uint32_t flags, uint32_t field) { return guest_r32(mem_heap_entry(flags) + field); }

inline uint32_t mem_round_up(uint32_t value, uint32_t mask) { return (value + mask) & ~mask; }
inline uint32_t mem_round_down(uint32_t value, uint32_t mask) { return value & ~mask; }
inline bool mem_signed_ge(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) >= static_cast<int32_t>(b); }
inline bool mem_signed_lt(uint32_t a, uint32_t b) { return static_cast<int32_t>(a) < static_cast<int32_t>(b); }

// Takes the heap mutex when the manager has one; answers the variable to release later (0: none).
inline uint32_t mem_lock(GuestCpuState& c, uint32_t return_address) {
  uint32_t p = guest_r32(kMemHeapMutexPtr);
  if (p != 0) call_args(c, kMemLockHeap, return_address, {p});
  return p;
}
inline void mem_unlock(GuestCpuState& c, uint32_t lock, uint32_t return_address) {
  if (lock != 0) call_args(c, kMemUnlockHeap, return_address, {lock});
}

inline void mem_fatal(GuestCpuState& c, uint32_t return_address, std::initializer_list<uint32_t> args) {
  call_args(c, kDiagFatal, return_address, args);
}

// Calls the notify hook with a record; a hook slot of 0 means no observer.
inline void mem_call_notify(GuestCpuState& c, uint32_t record, uint32_t return_address) {
  uint32_t hook = guest_r32(kMemNotifyHook);
  if (hook == 0) return;
  push(c, record);
  push(c, return_address);
  guest_dispatch(c, hook);
  c.esp += 4;
}

// The checks every release of a block runs before it touches the block: a null record and a
// sentinel stop the release (answers false); a damaged guard tag is reported and the release goes on.
inline bool mem_release_checks(GuestCpuState& c, uint32_t record, uint32_t msg_null, uint32_t msg_sentinel,
                               uint32_t msg_guard, uint32_t return_address) {
  if (record == 0) {
    mem_fatal(c, return_address, {msg_null});
    return false;
  }
  uint32_t flags = mem_rec(record, kBlockFlags);
  if (flags & kMemFlagNotify) mem_call_notify(c, record, return_address);
  flags = mem_rec(record, kBlockFlags);
  if (flags & kMemFlagSentinel) {
    mem_fatal(c, return_address, {msg_sentinel});
    return false;
  }
  if ((flags & kMemFlagGuarded) && call_args(c, kMemCheckGuard, return_address, {record}) == 0) {
    mem_fatal(c, return_address,
              {msg_guard, record + kBlockName, mem_rec(record, kBlockData), mem_rec(record, kBlockSize)});
  }
  return true;
}

// Copies a name into a record's 12-byte name field through the run-time's bounded copy.
inline void mem_strncpy_name(GuestCpuState& c, uint32_t record, uint32_t name, uint32_t return_address) {
  const uint32_t eax = c.eax, edx = c.edx, ebx = c.ebx;
  c.eax = record + kBlockName;
  c.edx = name;
  c.ebx = kBlockNameBytes;
  call(c, kRtStrncpy, return_address);
  c.eax = eax;
  c.edx = edx;
  c.ebx = ebx;
}
