#pragma once
// Walks over a heap's record chain for the heap browser's pages. The walks hold the memory
// manager's heap mutex, so that another thread's allocation cannot change the chain under them,
// and every record they step to must lie in the record pool: a chain that leaves the pool or runs
// longer than the pool holds records is damage, which ends in the memory manager's fatal message
// instead of a read anywhere or a walk that never ends.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// The heap mutex variable taken by hb_walk_lock (0 when the manager has none yet).
struct HbWalkLock {
  uint32_t variable = 0;
};
HbWalkLock hb_walk_lock(GuestCpuState& c, uint32_t return_address);
void hb_walk_unlock(GuestCpuState& c, HbWalkLock& lock, uint32_t return_address);

// The most records a chain can hold: the record pool's size, which lies between the arena base and
// the start of heap 0.
uint32_t hb_walk_capacity();
// True when `record` is a record of the pool.
bool hb_walk_record_ok(uint32_t record);

// The next record of `record` (which must be valid), 0 at the chain's end. A next link outside the
// pool is reported through the memory manager's fatal message and answers 0.
uint32_t hb_walk_next(GuestCpuState& c, uint32_t record, uint32_t return_address);

// Records of heap `heap`'s chain from its first record: 0 when it has none. Damage (a record
// outside the pool, more links than the pool holds) is reported and counts what was walked so far.
uint32_t hb_walk_count(GuestCpuState& c, uint32_t heap, uint32_t return_address);

// Reports a chain that leaves the pool or loops (the memory manager's message of a block no heap
// holds, with the offending address).
void hb_walk_damaged(GuestCpuState& c, uint32_t address, uint32_t return_address);
