// Start-up, the heap mutex, the record pool and heap set-up.
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_record.h"

// Allocates one arena, links a pool of records at its bottom and creates a first heap above it. A
// heap is a chain of records in address order between a head and a tail sentinel, both reached
// through its table entry. Free space has no record of its own: it is the distance from one
// record's end to the next record's data. Creating, extending, merging and trimming heaps takes
// records from the pool or puts them back, so the pool must be linked before the first heap is
// created.
void mem_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t count = arg<0>(c);
  const uint32_t budget = arg<1>(c);
  const uint32_t reserve = arg<2>(c);
  // The answer is the address of the variable that holds the handle. Once it is stored in
  // kMemHeapMutexPtr, mem_lock starts to take the mutex; while that slot is 0 it skips the
  // locking.
  const uint32_t lock = call_args(c, kMemCreateHeapMutex, kMemInit, {});
  guest_w32(kMemHeapMutexPtr, lock);
  call_args(c, kMemLockHeap, kMemInit, {lock});

  const uint32_t available = call_args(c, kSysMemoryReport, kMemInit, {});
  const uint32_t x = (available - reserve) & ~15u;
  uint32_t size = x;
  // A budget of 0 sets no limit. With 1000 bytes available and a reserve of 100, x is 896; a
  // budget of 500 then lowers the size to 496.
  if (budget != 0 && !mem_signed_ge(budget, x)) size = budget & ~15u;

  const uint32_t base = crt_malloc(size);
  if (base == 0) {
    mem_fatal(c, kMemInit, {kMemMsgArenaFailed});
    // Release the mutex so that no other thread waits for it for ever.
    call_args(c, kMemUnlockHeap, kMemInit, {lock});
    ret_eax(c, 0);
    return;
  }
  guest_w32(kMemArenaBase, base);
  guest_w32(kMemArenaEnd, base + size);
  call_args(c, kMemInitRecordPool, kMemInit, {base, count});
  call_args(c, kHeapCreate, kMemInit,
            {kMemHeapName, 0, base + kBlockRecordBytes * count, base + size, 16, 16, 0, 1});
  call_args(c, kMemUnlockHeap, kMemInit, {lock});
  ret_eax(c, guest_r32(kMemArenaEnd) - guest_r32(kMemArenaBase));
}

void mem_create_heap_mutex(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t handle = call_args(c, kThreadCreateMutex, kMemCreateHeapMutex, {});
  guest_w32(kMemHeapMutex, handle);
  ret_eax(c, kMemHeapMutex);
}

void mem_lock_heap(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t variable = arg<0>(c);
  call_args(c, kThreadLockMutex, kMemLockHeap, {guest_r32(variable)});
  ret(c);
}

void mem_unlock_heap(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t variable = arg<0>(c);
  call_args(c, kThreadUnlockMutex, kMemUnlockHeap, {guest_r32(variable)});
  ret(c);
}

// Chains the records in address order: with a count of 3, the first points to the second, the
// second to the third and the third to 0. The result is the last record's address.
void mem_init_record_pool(GuestCpuState& c) {
  const uint32_t base = arg<0>(c);
  const int32_t count = arg<1, int32_t>(c);
  uint32_t last = base;
  for (int32_t i = 1; i < count; ++i) {
    mem_rec_set(last, kBlockNext, last + kBlockRecordBytes);
    last += kBlockRecordBytes;
    guest_loop_tick();
  }
  mem_rec_set(last, kBlockNext, 0);
  guest_w32(kMemPoolHead, base);
  ret_eax(c, last);
}

// Pops the record at the front of the pool. Its old fields are not cleared, so the caller must set
// each one it relies on.
void mem_take_record(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t head = guest_r32(kMemPoolHead);
  if (head == 0) {
    mem_fatal(c, kMemTakeRecord, {kMemMsgPoolEmpty});
    ret_eax(c, 0);  // callers stop on a null record
    return;
  }
  guest_w32(kMemPoolHead, mem_rec(head, kBlockNext));
  ret_eax(c, head);
}

// Pushes the record on the front of the pool and overwrites its next link, so a caller that still
// needs that link must read it first.
void mem_put_record(GuestCpuState& c) {
  const uint32_t record = arg<0>(c);
  mem_rec_set(record, kBlockNext, guest_r32(kMemPoolHead));
  guest_w32(kMemPoolHead, record);
  ret(c);
}

namespace {

// Builds a sentinel record: name from a format and the heap name, data, zero span and size.
void mem_make_sentinel(GuestCpuState& c, uint32_t record, uint32_t format, uint32_t heap_name, uint32_t data,
                       uint32_t flags, uint32_t return_address) {
  call_args(c, kRtSprintf, return_address, {record + kBlockName, format, heap_name});
  mem_rec_set(record, kBlockData, data);
  mem_rec_set(record, kBlockSpan, 0);
  mem_rec_set(record, kBlockSize, 0);
  mem_rec_set(record, kBlockFlags, flags);
}

}  // namespace

void heap_create(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c);
  const uint32_t flags = arg<1>(c);
  const uint32_t start = arg<2>(c);
  const uint32_t end = arg<3>(c);
  const uint32_t align1 = arg<4>(c);
  const uint32_t align2 = arg<5>(c);
  const uint32_t next_heap = arg<6>(c);
  const uint32_t guarded = arg<7>(c);
  const uint32_t entry = mem_heap_entry(flags);
  // Alignments are stored as masks, so they must be powers of two: 16 becomes 15.
  guest_w32(entry + kHeapAlignMask1, align1 - 1);
  guest_w32(entry + kHeapAlignMask2, align2 - 1);
  guest_w32(entry + kHeapNextHeap, next_heap);
  guest_w32(entry + kHeapGuardSize, guarded != 0 ? kMemGuardBytes : 0);

  const uint32_t head = call_args(c, kMemTakeRecord, kHeapCreate, {});
  if (head == 0) {
    ret_eax(c, entry);
    return;
  }
  mem_make_sentinel(c, head, kMemHeadNameFormat, name, start, flags | kMemFlagSentinel, kHeapCreate);
  mem_rec_set(head, kBlockPrev, 0);
  guest_w32(entry + kHeapHead, head);

  const uint32_t tail = call_args(c, kMemTakeRecord, kHeapCreate, {});
  if (tail == 0) {
    ret_eax(c, entry);
    return;
  }
  mem_make_sentinel(c, tail, kMemTailNameFormat, name, end, flags | kMemFlagSentinel | kMemFlagTop, kHeapCreate);
  mem_rec_set(tail, kBlockNext, 0);
  mem_rec_set(tail, kBlockPrev, head);
  mem_rec_set(head, kBlockNext, tail);
  guest_w32(entry + kHeapTail, tail);
  ret_eax(c, entry);
}

// Creates a heap and appends its chain to the heap that argument 1 selects. The joined entry then
// covers both chains, while the new entry still covers only its own part.
void heap_create_joined(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t join_flags = arg<1>(c);
  const uint32_t entry = call_args(c, kHeapCreate, kHeapCreateJoined,
                                   {arg<0>(c), arg<2>(c), arg<3>(c), arg<4>(c), arg<5>(c), arg<6>(c), arg<7>(c),
                                    arg<8>(c)});
  const uint32_t joined = mem_heap_entry(join_flags);
  const uint32_t n_head = guest_r32(entry + kHeapHead);
  const uint32_t j_head = guest_r32(joined + kHeapHead);
  const uint32_t j_tail = guest_r32(joined + kHeapTail);
  if (j_head == 0 || j_tail == 0 || mem_rec(j_head, kBlockData) == mem_rec(j_tail, kBlockData)) {
    // The joined heap holds nothing: it takes over the new chain, and its own sentinels go back.
    guest_w32(joined + kHeapHead, n_head);
    // A record that is both head and tail must go back once only, or the pool would link to
    // itself.
    if (j_tail != 0 && j_tail != j_head) call_args(c, kMemPutRecord, kHeapCreateJoined, {j_tail});
    if (j_head != 0) call_args(c, kMemPutRecord, kHeapCreateJoined, {j_head});
  } else {
    mem_rec_set(j_tail, kBlockNext, n_head);
    mem_rec_set(n_head, kBlockPrev, j_tail);
    // The old tail stays in the chain as a filler between the two ranges. With the tail at 0x2000
    // and the new head at 0x3000 its span becomes 0x1000, so the hole does not count as free
    // space.
    const uint32_t hole = mem_rec(n_head, kBlockData) - mem_rec(j_tail, kBlockData);
    mem_rec_set(j_tail, kBlockSpan, hole);
    mem_rec_set(j_tail, kBlockSize, hole);
  }
  guest_w32(joined + kHeapTail, guest_r32(entry + kHeapTail));
  ret_eax(c, entry);
}

// Adds a range above a heap without moving a block: the old tail turns into a gap record and a new
// tail marks the new end. The start must not lie below the old end, or the hole length would wrap.
void heap_extend(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c);
  const uint32_t flags = arg<1>(c);
  const uint32_t start = arg<2>(c);
  const uint32_t end = arg<3>(c);
  const uint32_t entry = mem_heap_entry(flags);
  const uint32_t old_tail = guest_r32(entry + kHeapTail);
  if (old_tail == 0) {  // no heap to extend
    ret(c);
    return;
  }
  const uint32_t tail = call_args(c, kMemTakeRecord, kHeapExtend, {});
  if (tail == 0) {
    ret(c);
    return;
  }
  mem_make_sentinel(c, tail, kMemTailNameFormat, name, end, flags | kMemFlagSentinel | kMemFlagTop, kHeapExtend);
  mem_rec_set(tail, kBlockNext, 0);
  mem_rec_set(tail, kBlockPrev, old_tail);
  mem_rec_set(old_tail, kBlockNext, tail);
  mem_strncpy_name(c, old_tail, kMemGapName, kHeapExtend);
  const uint32_t hole = start - mem_rec(old_tail, kBlockData);
  mem_rec_set(old_tail, kBlockSpan, hole);
  mem_rec_set(old_tail, kBlockSize, hole);
  guest_w32(entry + kHeapTail, tail);
  ret(c);
}

// Removes the range that starts at the address, such as one added by heap_extend. The record that
// ends exactly there is m, and the record after it is taken as the range's upper boundary without
// a check, so the range must hold no blocks by then.
void heap_merge_at(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t flags = arg<0>(c);
  const uint32_t address = arg<1>(c);
  const uint32_t entry = mem_heap_entry(flags);
  const uint32_t head = guest_r32(entry + kHeapHead);
  const uint32_t tail = guest_r32(entry + kHeapTail);
  uint32_t m = 0;
  for (uint32_t r = head; r != 0 && r != tail; r = mem_rec(r, kBlockNext)) {
    if (mem_rec(r, kBlockData) + mem_rec(r, kBlockSpan) == address) {
      m = r;
      break;
    }
    guest_loop_tick();
  }
  if (m == 0) {
    mem_fatal(c, kHeapMergeAt, {kMemMsgMergeNoRecord});
    ret_eax(c, 0);
    return;
  }
  const uint32_t s = mem_rec(m, kBlockNext);
  const uint32_t old_end = mem_rec(m, kBlockData) + mem_rec(m, kBlockSpan);
  const uint32_t s_data = mem_rec(s, kBlockData);
  // For the topmost range, m becomes the tail, and the heap now ends at m's data address, below
  // the former gap.
  if (s == tail) {
    mem_rec_set(m, kBlockSpan, 0);
    mem_rec_set(m, kBlockSize, 0);
    mem_rec_set(m, kBlockNext, 0);
    guest_w32(entry + kHeapTail, m);
  } else {
    // With m at 0x1000, and s at 0x1800 with a span of 0x200, the new span is 0xA00: it covers m,
    // the range and s.
    const uint32_t span = s_data + mem_rec(s, kBlockSpan) - mem_rec(m, kBlockData);
    mem_rec_set(m, kBlockSpan, span);
    mem_rec_set(m, kBlockSize, span);
    const uint32_t after = mem_rec(s, kBlockNext);
    mem_rec_set(m, kBlockNext, after);
    mem_rec_set(after, kBlockPrev, m);
  }
  call_args(c, kMemPutRecord, kHeapMergeAt, {s});
  // A head must stay a boundary without length, so a span it has just taken over is dropped again.
  // If it is now the tail as well, the heap is gone and the entry is cleared.
  if (m == head) {
    mem_rec_set(m, kBlockSpan, 0);
    mem_rec_set(m, kBlockSize, 0);
    if (guest_r32(entry + kHeapTail) == m) {
      call_args(c, kMemPutRecord, kHeapMergeAt, {m});
      guest_w32(entry + kHeapHead, 0);
      guest_w32(entry + kHeapTail, 0);
    }
  }
  ret_eax(c, s_data - old_end);
}

// Removes the tail and makes the record below it the new tail. The result is the free space
// between the two; 0 is an ordinary answer, so a missing heap is reported as 0xFFFFFFFF.
void heap_trim(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t entry = mem_heap_entry(arg<0>(c));
  const uint32_t tail = guest_r32(entry + kHeapTail);
  if (tail == 0) {
    ret_eax(c, 0xFFFFFFFFu);
    return;
  }
  const uint32_t p = mem_rec(tail, kBlockPrev);
  const uint32_t tail_data = mem_rec(tail, kBlockData);
  if (p == 0) {  // a tail without a head below it: only the tail goes
    call_args(c, kMemPutRecord, kHeapTrim, {tail});
    guest_w32(entry + kHeapHead, 0);
    guest_w32(entry + kHeapTail, 0);
    ret_eax(c, 0);
    return;
  }
  // The end is read before the span is cleared, or the record's own bytes would be counted as
  // free.
  const uint32_t p_end = mem_rec(p, kBlockData) + mem_rec(p, kBlockSpan);
  mem_rec_set(p, kBlockNext, 0);
  mem_rec_set(p, kBlockSpan, 0);
  mem_rec_set(p, kBlockSize, 0);
  guest_w32(entry + kHeapTail, p);
  call_args(c, kMemPutRecord, kHeapTrim, {tail});
  if (p == guest_r32(entry + kHeapHead)) {
    call_args(c, kMemPutRecord, kHeapTrim, {p});
    guest_w32(entry + kHeapHead, 0);
    guest_w32(entry + kHeapTail, 0);
  }
  ret_eax(c, tail_data - p_end);
}

// Each trim removes at least one record, so the loop ends when no tail is left. Blocks still in
// the heap lose their records without the release checks or the notify hook.
void heap_destroy(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t flags = arg<0>(c);
  while (call_args(c, kHeapTrim, kHeapDestroy, {flags}) != 0xFFFFFFFFu) guest_loop_tick();
  ret(c);
}
