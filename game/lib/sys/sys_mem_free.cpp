// Freeing, packing, free-space queries and purging.
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_record.h"

namespace {

// Packing moves cached and movable blocks; sentinels never move.
bool mem_is_packable(uint32_t record) {
  const uint32_t flags = mem_rec(record, kBlockFlags);
  return (flags & (kMemFlagCached | kMemFlagMovable)) != 0 && (flags & kMemFlagSentinel) == 0;
}

// The whole span is copied, so guard tag and padding travel with the data. Source and destination
// overlap when a block slides by less than its span. The links are left alone; a caller that
// carries the block past others must relink it.
void mem_move_block(GuestCpuState& c, uint32_t record, uint32_t destination, uint32_t return_address) {
  call_args(c, kMemMove, return_address, {mem_rec(record, kBlockData), destination, mem_rec(record, kBlockSpan)});
  mem_rec_set(record, kBlockData, destination);
}

// Both neighbours are written without a null test, so the record must stand between two others, as
// a block between the sentinels does. Its own links keep their old values.
void mem_unlink(uint32_t record) {
  const uint32_t prev = mem_rec(record, kBlockPrev);
  const uint32_t next = mem_rec(record, kBlockNext);
  mem_rec_set(prev, kBlockNext, next);
  mem_rec_set(next, kBlockPrev, prev);
}

void mem_link_between(uint32_t record, uint32_t prev, uint32_t next) {
  mem_rec_set(record, kBlockPrev, prev);
  mem_rec_set(record, kBlockNext, next);
  mem_rec_set(prev, kBlockNext, record);
  mem_rec_set(next, kBlockPrev, record);
}

}  // namespace

void mem_free(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemFree);
  // Lookup and release share one lock, so the chain cannot change between them. The address must
  // be the first byte of a block; mem_find_block reports anything else as fatal.
  const uint32_t record = call_args(c, kMemFindBlock, kMemFree, {address});
  if (record != 0) call_args(c, kMemFreeRecord, kMemFree, {record});
  mem_unlock(c, lock, kMemFree);
  ret(c);
}

void mem_free_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemFreeHandle);
  call_args(c, kMemFreeRecord, kMemFreeHandle, {record});
  mem_unlock(c, lock, kMemFreeHandle);
  ret(c);
}

void mem_free_record(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  if (mem_release_checks(c, record, kMemMsgFreeNull, kMemMsgFreeSentinel, kMemMsgFreeGuard, kMemFreeRecord)) {
    // The record leaves the chain while its links still hold, and only then goes back to the pool
    // for reuse.
    mem_unlink(record);
    call_args(c, kMemPutRecord, kMemFreeRecord, {record});
  }
  ret(c);
}

namespace {

// Frees the blocks above record up to the first one flagged top, or the end of the chain; record
// itself stays. In a chain A, B, C, D with D flagged top, a call for A frees B and C.
void mem_free_following(GuestCpuState& c, uint32_t record, uint32_t self) {
  for (;;) {
    const uint32_t next = mem_rec(record, kBlockNext);
    if (next == 0 || (mem_rec(next, kBlockFlags) & kMemFlagTop) != 0) return;
    call_args(c, kMemFreeRecord, self, {next});
    if (mem_rec(record, kBlockNext) == next) return;  // not freed: stop rather than loop
    guest_loop_tick();
  }
}

}  // namespace

void mem_free_after(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemFreeAfter);
  const uint32_t record = call_args(c, kMemFindBlock, kMemFreeAfter, {address});
  if (record != 0) mem_free_following(c, record, kMemFreeAfter);
  mem_unlock(c, lock, kMemFreeAfter);
  ret(c);
}

void mem_free_after_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemFreeAfterHandle);
  if (record != 0) mem_free_following(c, record, kMemFreeAfterHandle);
  mem_unlock(c, lock, kMemFreeAfterHandle);
  ret(c);
}

uint32_t mem_block_record_containing(uint32_t address) {
  for (uint32_t n = 0; n < kHeapCapacity; ++n) {
    const uint32_t entry = kHeapTable + kHeapEntryBytes * n;
    const uint32_t tail = guest_r32(entry + kHeapTail);
    const uint32_t head = guest_r32(entry + kHeapHead);
    if (tail == 0 || head == 0 || head >= kGuestMemorySize - kBlockRecordBytes) continue;
    uint32_t r = mem_rec(head, kBlockNext);
    for (uint32_t steps = 0; r != 0 && steps < kMemWalkLimit; ++steps) {
      if (r >= kGuestMemorySize - kBlockRecordBytes) break;
      const uint32_t data = mem_rec(r, kBlockData), size = mem_rec(r, kBlockSize);
      // The unsigned difference checks both ends at once: with data 0x2000 and size 0x10, 0x200F
      // matches, 0x2010 does not, and 0x1FFF wraps to a huge value. The equality test is there for
      // blocks of size 0.
      if ((mem_rec(r, kBlockFlags) & kMemFlagSentinel) == 0 && (address == data || address - data < size)) return r;
      if (r == tail) break;
      r = mem_rec(r, kBlockNext);
      guest_loop_tick();
    }
  }
  return 0;
}

uint32_t mem_block_record_of(uint32_t address) {
  const uint32_t r = mem_block_record_containing(address);
  return r != 0 && mem_rec(r, kBlockData) == address ? r : 0;
}

void mem_find_block(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = arg<0>(c);
  const uint32_t record = mem_block_record_of(address);
  if (record == 0) mem_fatal(c, kMemFindBlock, {kMemMsgNoBlock, address});
  ret_eax(c, record);
}

void mem_block_size(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemBlockSize);
  const uint32_t record = call_args(c, kMemFindBlock, kMemBlockSize, {address});
  mem_unlock(c, lock, kMemBlockSize);
  ret_eax(c, record != 0 ? mem_rec(record, kBlockSize) : 0);
}

// The handle is the record address itself, used with no lookup or lock, so it must name a live
// record.
void mem_handle_data(GuestCpuState& c) { ret_eax(c, mem_rec(arg<0>(c), kBlockData)); }
void mem_handle_size(GuestCpuState& c) { ret_eax(c, mem_rec(arg<0>(c), kBlockSize)); }

// From here on packing may change the block's data address, so a holder must fetch it again
// through mem_handle_data instead of keeping it.
void mem_set_movable(GuestCpuState& c) {
  const uint32_t record = arg<0>(c);
  mem_rec_set(record, kBlockFlags, mem_rec(record, kBlockFlags) | kMemFlagMovable);
  ret_eax(c, record);
}

// A block that is also cached can still be moved, because packing accepts either flag.
void mem_clear_movable(GuestCpuState& c) {
  const uint32_t record = arg<0>(c);
  mem_rec_set(record, kBlockFlags, mem_rec(record, kBlockFlags) & ~kMemFlagMovable);
  ret_eax(c, record);
}

// Walks from the tail t down to h and tries to fill each gap with the nearest packable block below
// it. Everything from limit up is settled; r is the next record to look at. With the tail at
// 0x1000 and a movable block of span 0x200 at 0x800, the block moves to 0xE00 and limit follows
// it.
void heap_pack_up(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t t = arg<0>(c);
  const uint32_t h = arg<1>(c);
  constexpr uint32_t kRet = kHeapPackUp;
  uint32_t moved = 0;
  uint32_t r = mem_rec(t, kBlockPrev);
  uint32_t limit = mem_rec(t, kBlockData);
  while (r != 0) {
    guest_loop_tick();
    const uint32_t r_end = mem_rec(r, kBlockData) + mem_rec(r, kBlockSpan);
    if (!(r_end < limit)) {
      if (r == h) break;
      limit = mem_rec(r, kBlockData);
      r = mem_rec(r, kBlockPrev);
      continue;
    }
    // A gap between l and limit.
    const uint32_t l = r;
    const uint32_t gap = limit - r_end;
    const uint32_t top = limit;
    if (l == h) break;
    uint32_t i = l;
    bool none = false;
    while (!mem_is_packable(i)) {
      i = mem_rec(i, kBlockPrev);
      if (i == h || i == 0) {
        none = true;
        break;
      }
      guest_loop_tick();
    }
    // With no packable block below this gap, the lower gaps cannot be filled either.
    if (none) break;
    const uint32_t span = mem_rec(i, kBlockSpan);
    // The block touching the gap slides up whatever its size; the order of the chain stays the
    // same, so no relinking is needed.
    if (i == l) {
      mem_move_block(c, i, top - span, kRet);
      moved = 1;
      r = l;
      limit = mem_rec(i, kBlockData);
      continue;
    }
    if (mem_signed_lt(gap, span)) {  // too small for the nearest movable block: look lower
      limit = mem_rec(l, kBlockData);
      r = mem_rec(l, kBlockPrev);
      continue;
    }
    mem_move_block(c, i, top - span, kRet);
    // The block has jumped over l and whatever lay between, so its place in the chain changes.
    // Unlinking must come first, as linking overwrites the old links.
    mem_unlink(i);
    mem_link_between(i, l, mem_rec(l, kBlockNext));
    moved = 1;
    // Staying at l lets the rest of the gap be tried again: a gap of 0x300 that took a span of
    // 0x100 has 0x200 left.
    r = l;
    limit = mem_rec(i, kBlockData);
  }
  ret_eax(c, moved);
}

// The mirror of heap_pack_up: it climbs from h to t, and bottom is the first address above the
// blocks already settled. With bottom at 0x1000 and a fixed block at 0x1400, a movable block of
// span 0x100 from above lands at 0x1000 and bottom becomes 0x1100.
void heap_pack_down(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = arg<0>(c);
  const uint32_t t = arg<1>(c);
  constexpr uint32_t kRet = kHeapPackDown;
  uint32_t moved = 0;
  uint32_t bottom = mem_rec(h, kBlockData) + mem_rec(h, kBlockSpan);
  uint32_t r = mem_rec(h, kBlockNext);
  while (r != 0) {
    guest_loop_tick();
    const uint32_t r_data = mem_rec(r, kBlockData);
    if (!(bottom < r_data)) {
      if (r == t) break;
      bottom = r_data + mem_rec(r, kBlockSpan);
      r = mem_rec(r, kBlockNext);
      continue;
    }
    // A gap between bottom and u.
    const uint32_t u = r;
    const uint32_t gap = r_data - bottom;
    if (u == t) break;
    uint32_t i = u;
    bool none = false;
    while (!mem_is_packable(i)) {
      i = mem_rec(i, kBlockNext);
      if (i == t || i == 0) {
        none = true;
        break;
      }
      guest_loop_tick();
    }
    if (none) break;
    const uint32_t span = mem_rec(i, kBlockSpan);
    if (i == u) {
      mem_move_block(c, i, bottom, kRet);
      moved = 1;
      bottom = bottom + span;
      r = i;
      continue;
    }
    if (mem_signed_lt(gap, span)) {  // too small for the nearest movable block: look higher
      bottom = mem_rec(u, kBlockData) + mem_rec(u, kBlockSpan);
      r = mem_rec(u, kBlockNext);
      continue;
    }
    mem_move_block(c, i, bottom, kRet);
    mem_unlink(i);
    mem_link_between(i, mem_rec(u, kBlockPrev), u);
    moved = 1;
    bottom = bottom + span;
    r = u;
  }
  ret_eax(c, moved);
}

namespace {

void mem_compact(GuestCpuState& c, uint32_t self, bool up) {
  KeepRegisters keep(c);
  const uint32_t lock = mem_lock(c, self);
  const uint32_t entry = guest_r32(kMemCurrentHeap);
  const uint32_t head = guest_r32(entry + kHeapHead);
  const uint32_t tail = guest_r32(entry + kHeapTail);
  if (head != 0 && tail != 0) {
    if (up) {
      call_args(c, kHeapPackUp, self, {tail, head});
    } else {
      call_args(c, kHeapPackDown, self, {head, tail});
    }
  }
  mem_unlock(c, lock, self);
  ret(c);
}

}  // namespace

void mem_compact_up(GuestCpuState& c) { mem_compact(c, kMemCompactUp, true); }
void mem_compact_down(GuestCpuState& c) { mem_compact(c, kMemCompactDown, false); }

// With automatic packing on, this query packs the heap before it measures, so addresses of movable
// and cached blocks taken earlier may be out of date afterwards.
void heap_largest_free(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t entry = mem_heap_entry(arg<0>(c));
  const uint32_t head = guest_r32(entry + kHeapHead);
  const uint32_t tail = guest_r32(entry + kHeapTail);
  if (head == 0 || tail == 0) {
    ret_eax(c, 0);
    return;
  }
  if (guest_r32(kMemAutoCompact) != 0) call_args(c, kHeapPackUp, kHeapLargestFree, {tail, head});
  const uint32_t guard = guest_r32(entry + kHeapGuardSize);
  uint32_t best = 0;
  for (uint32_t a = head; a != tail && a != 0;) {
    const uint32_t b = mem_rec(a, kBlockNext);
    if (b == 0) break;
    // The guard is taken off, as a new block would need it: a hole of 0x100 with a guard of 4
    // counts as 0xFC. Touching blocks give -4, which the signed comparison ignores.
    const uint32_t gap = mem_rec(b, kBlockData) - (mem_rec(a, kBlockData) + mem_rec(a, kBlockSpan) + guard);
    if (static_cast<int32_t>(gap) > static_cast<int32_t>(best)) best = gap;
    a = b;
    guest_loop_tick();
  }
  ret_eax(c, best);
}

void mem_largest_free(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t flags = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemLargestFree);
  const uint32_t best = call_args(c, kHeapLargestFree, kMemLargestFree, {flags});
  mem_unlock(c, lock, kMemLargestFree);
  ret_eax(c, best);
}

void mem_largest_free_main(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t lock = mem_lock(c, kMemLargestFreeMain);
  const uint32_t best = call_args(c, kHeapLargestFree, kMemLargestFreeMain, {0});
  mem_unlock(c, lock, kMemLargestFreeMain);
  ret_eax(c, best);
}

void mem_note_largest_free(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t best = call_args(c, kHeapLargestFree, kMemNoteLargestFree, {0});
  // The mark can only fall here; the answer is the mark, not the current gap.
  if (mem_signed_lt(best, guest_r32(kMemLowWater))) guest_w32(kMemLowWater, best);
  ret_eax(c, guest_r32(kMemLowWater));
}

void mem_fixed_total(GuestCpuState& c) {
  const uint32_t entry = guest_r32(kMemCurrentHeap);
  const uint32_t tail = guest_r32(entry + kHeapTail);
  uint32_t total = 0;
  for (uint32_t r = guest_r32(entry + kHeapHead); r != 0;) {
    if ((mem_rec(r, kBlockFlags) & (kMemFlagCached | kMemFlagMovable)) == 0) total += mem_rec(r, kBlockSpan);
    if (r == tail) break;
    r = mem_rec(r, kBlockNext);
    guest_loop_tick();
  }
  ret_eax(c, total);
}

void heap_purge_one(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t flags = arg<0>(c);
  const uint32_t entry = mem_heap_entry(flags);
  const uint32_t head = guest_r32(entry + kHeapHead);
  const uint32_t tail = guest_r32(entry + kHeapTail);
  // Starting from the requested level rules out blocks below it. A higher level beats any age: for
  // a request of level 2, a block of level 3 and age 1 wins over one of level 2 and age 9.
  uint32_t level = flags & kMemFlagPurgeLevel;
  uint32_t best = 0;
  int32_t best_age = 0;
  const uint32_t serial = guest_r32(kMemSerial);
  if (head != 0 && tail != 0) {
    for (uint32_t r = mem_rec(head, kBlockNext); r != tail && r != 0; r = mem_rec(r, kBlockNext)) {
      const uint32_t f = mem_rec(r, kBlockFlags);
      if ((f & kMemFlagCached) != 0 && (f & kMemFlagSentinel) == 0) {
        const uint32_t l = f & kMemFlagPurgeLevel;
        // The subtraction survives a wrap of the serial counter: serial 2 and block serial
        // 0xFFFFFFFE give age 4.
        const int32_t age = static_cast<int32_t>(serial - mem_rec(r, kBlockSerial));
        if (l > level || (l == level && age >= best_age)) {
          best = r;
          level = l;
          best_age = age;
        }
      }
      guest_loop_tick();
    }
  }
  if (best != 0) call_args(c, kMemFreeRecord, kHeapPurgeOne, {best});
  ret_eax(c, best != 0 ? 1 : 0);
}

void mem_purge_one(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t flags = arg<0>(c);
  const uint32_t lock = mem_lock(c, kMemPurgeOne);
  const uint32_t freed = call_args(c, kHeapPurgeOne, kMemPurgeOne, {flags});
  mem_unlock(c, lock, kMemPurgeOne);
  ret_eax(c, freed);
}

void mem_make_room(GuestCpuState& c) {
  KeepRegisters keep(c);
  // A chained heap (next-heap field set) is purged the same way: no heap is created chained.
  ret_eax(c, call_args(c, kHeapPurgeOne, kMemMakeRoom, {arg<0>(c)}));
}
