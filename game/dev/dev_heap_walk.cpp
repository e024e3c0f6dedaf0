// Checked, locked walks over the memory manager's record chains.
#include "game/dev/dev_heap_walk.h"

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// Pool bounds: [arena base, start of heap 0). Without a heap 0 (before the manager's start-up)
// only the committed guest memory bounds a record.
struct HbWalkPool {
  uint32_t base;
  uint32_t end;
  bool known;  // the manager's own pool, whose records lie end to end from its base
};

// Heap 0's first record supplies the upper bound, because its data address is where heap 0 starts.
// The check on head0 comes first and leaves room for a whole record, so reading the data field
// stays inside guest memory.
HbWalkPool hb_walk_pool() {
  const uint32_t base = guest_r32(kMemArenaBase);
  const uint32_t head0 = guest_r32(kHeapTable + kHeapHead);
  if (base != 0 && head0 >= base && head0 <= kGuestMemorySize - kBlockRecordBytes) {
    const uint32_t start0 = guest_r32(head0 + kBlockData);
    if (start0 > head0 && start0 <= kGuestMemorySize) return {base, start0, true};
  }
  // The lower bound of one record keeps address 0 from passing as a record.
  return {kBlockRecordBytes, kGuestMemorySize, false};
}

}  // namespace

HbWalkLock hb_walk_lock(GuestCpuState& c, uint32_t return_address) {
  HbWalkLock lock{guest_r32(kMemHeapMutexPtr)};
  if (lock.variable != 0) call_args(c, kMemLockHeap, return_address, {lock.variable});
  return lock;
}

void hb_walk_unlock(GuestCpuState& c, HbWalkLock& lock, uint32_t return_address) {
  if (lock.variable != 0) call_args(c, kMemUnlockHeap, return_address, {lock.variable});
  // Clearing the variable makes a second unlock with the same lock do nothing.
  lock.variable = 0;
}

uint32_t hb_walk_capacity() {
  const HbWalkPool pool = hb_walk_pool();
  return (pool.end - pool.base) / kBlockRecordBytes;
}

bool hb_walk_record_ok(uint32_t record) {
  const HbWalkPool pool = hb_walk_pool();
  // The record size is taken from the end rather than added to the record, since a damaged address
  // near the top of 32 bits would wrap round and pass.
  if (record < pool.base || record > pool.end - kBlockRecordBytes) return false;
  // Only a known pool has a base from which the spacing of records can be tested.
  return !pool.known || (record - pool.base) % kBlockRecordBytes == 0;
}

void hb_walk_damaged(GuestCpuState& c, uint32_t address, uint32_t return_address) {
  call_args(c, kDiagFatal, return_address, {kMemMsgNoBlock, address});
}

uint32_t hb_walk_next(GuestCpuState& c, uint32_t record, uint32_t return_address) {
  const uint32_t next = guest_r32(record + kBlockNext);
  // A bad link is turned into 0, so a caller's loop stops as it does at the chain's end if the
  // fatal call returns.
  if (next != 0 && !hb_walk_record_ok(next)) {
    hb_walk_damaged(c, next, return_address);
    return 0;
  }
  return next;
}

uint32_t hb_walk_count(GuestCpuState& c, uint32_t heap, uint32_t return_address) {
  // The mask keeps the index within 16 entries: heap 17 reads entry 1.
  uint32_t record = guest_r32(kHeapTable + kHeapEntryBytes * (heap & 15) + kHeapHead);
  if (record == 0) return 0;
  if (!hb_walk_record_ok(record)) {
    hb_walk_damaged(c, record, return_address);
    return 0;
  }
  const uint32_t capacity = hb_walk_capacity();
  uint32_t count = 1;
  for (;;) {
    record = hb_walk_next(c, record, return_address);
    if (record == 0) break;
    // A chain with more links than the pool has records must visit one twice. With a capacity of
    // 3, the fourth record is reported and 3 is returned.
    if (++count > capacity) {
      hb_walk_damaged(c, record, return_address);
      return capacity;
    }
    guest_loop_tick();
  }
  return count;
}
