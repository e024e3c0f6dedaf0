// The allocator and its entry points.
#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_record.h"

namespace {

// The result of a gap search: the data address for the new block and the two records it must be
// linked between. The other fields mean something only when found is true.
struct Placement {
  bool found = false;
  uint32_t position = 0;
  uint32_t prev = 0;
  uint32_t next = 0;
};

// First fit from the bottom of the heap.
Placement mem_search_bottom(uint32_t head, uint32_t tail, uint32_t span, bool aligned, uint32_t mask2) {
  Placement p;
  uint32_t position = mem_rec(head, kBlockData);
  if (aligned) position = mem_round_up(position, mask2);
  uint32_t r = mem_rec(head, kBlockNext);
  for (;;) {
    const uint32_t r_data = mem_rec(r, kBlockData);
    // The first test keeps the subtraction from wrapping when rounding has pushed position past r.
    // An exact fit counts: position 0x1000, r at 0x1400 and span 0x400 match.
    if (position < r_data && mem_signed_ge(r_data - position, span)) {
      p.found = true;
      p.position = position;
      p.prev = mem_rec(r, kBlockPrev);
      p.next = r;
      return p;
    }
    // The tail is tested after the gap below it, so the last gap of the heap is tried too.
    if (r == tail || r == 0) return p;
    position = r_data + mem_rec(r, kBlockSpan);
    if (aligned) position = mem_round_up(position, mask2);
    r = mem_rec(r, kBlockNext);
    guest_loop_tick();
  }
}

// Highest fit from the top of the heap.
Placement mem_search_top(uint32_t head, uint32_t tail, uint32_t span, bool aligned, uint32_t mask2) {
  Placement p;
  uint32_t top = mem_rec(tail, kBlockData);
  if (aligned) top = mem_round_down(top, mask2);
  uint32_t r = mem_rec(tail, kBlockPrev);
  for (;;) {
    uint32_t end = mem_rec(r, kBlockData) + mem_rec(r, kBlockSpan);
    if (aligned) end = mem_round_up(end, mask2);
    if (end < top && mem_signed_ge(top - end, span)) {
      p.found = true;
      // The block sits at the upper end of the gap. In an aligned request the span is a multiple
      // of the same alignment, so top - span stays aligned.
      p.position = top - span;
      p.prev = r;
      p.next = mem_rec(r, kBlockNext);
      return p;
    }
    if (r == head || r == 0) return p;
    top = mem_rec(r, kBlockData);
    if (aligned) top = mem_round_down(top, mask2);
    r = mem_rec(r, kBlockPrev);
    guest_loop_tick();
  }
}

}  // namespace

// Runs with the heap mutex held by the caller. It checks the request, may pack the heap, then
// searches, purging one cached block after each failed pass until a gap fits or nothing is left to
// purge. With fatal set, a bad request or a full heap is reported before 0 is answered.
void mem_alloc_core(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t name = arg<0>(c);
  const uint32_t size = arg<1>(c);
  const uint32_t flags = arg<2>(c);
  const uint32_t fatal = arg<3>(c);
  constexpr uint32_t kRet = kMemAllocCore;

  if (guest_r32(kMemArenaBase) == 0) {
    if (fatal) mem_fatal(c, kRet, {kMemMsgNotInitialised, size});
    ret_eax(c, 0);
    return;
  }
  // The signed test refuses 0 and sizes from 0x80000000 up.
  if (static_cast<int32_t>(size) <= 0) {
    if (fatal) {
      const uint32_t largest = call_args(c, kMemLargestFree, kRet, {0});
      mem_fatal(c, kRet, {kMemMsgBadSize, size, largest});
    }
    ret_eax(c, 0);
    return;
  }
  if (name == 0) name = kMemDefaultName;
  if (guest_r8(name) == 0) {
    if (fatal) mem_fatal(c, kRet, {kMemMsgEmptyName, size});
    ret_eax(c, 0);
    return;
  }
  const uint32_t entry = mem_heap_entry(flags);
  const uint32_t base_name = call_args(c, kMemBaseName, kRet, {name});

  const bool aligned = (flags & kMemFlagAligned) != 0;
  const bool top_request = (flags & kMemFlagTop) != 0;
  const uint32_t mask2 = guest_r32(entry + kHeapAlignMask2);
  const uint32_t mask = aligned ? mask2 : guest_r32(entry + kHeapAlignMask1);
  const uint32_t guard = guest_r32(entry + kHeapGuardSize);
  // The guard is added before rounding, so the tag always lies inside the span: size 13, guard 4
  // and mask 15 give 32, while size 12 gives 16.
  const uint32_t span = (size + guard + mask) & ~mask;

  const uint32_t head = guest_r32(entry + kHeapHead);
  if (head == 0) {
    if (fatal) mem_fatal(c, kRet, {kMemMsgNoHeap, flags});
    ret_eax(c, 0);
    return;
  }
  const uint32_t head_kind = mem_rec(head, kBlockFlags) & ~kMemFlagHeap;
  if (head_kind != kMemFlagSentinel) {
    if (fatal) mem_fatal(c, kRet, {kMemMsgBadHead, size, head_kind});
    ret_eax(c, 0);
    return;
  }
  const uint32_t tail = guest_r32(entry + kHeapTail);

  auto pack = [&]() {
    // Blocks are pushed away from the end where the search starts, so free space collects there.
    if (top_request) {
      call_args(c, kHeapPackDown, kRet, {head, tail});
    } else {
      call_args(c, kHeapPackUp, kRet, {tail, head});
    }
  };
  // A movable request skips this first packing; the packing after a purge does not depend on the
  // flag or on the automatic setting.
  if (guest_r32(kMemAutoCompact) != 0 && (flags & kMemFlagMovable) == 0) pack();

  // A span beyond the signed range (a size near 2 GB) fits nowhere; purging could not help.
  const bool possible = static_cast<int32_t>(span) >= 0;
  for (;;) {
    Placement p;
    if (possible) {
      p = top_request ? mem_search_top(head, tail, span, aligned, mask2)
                      : mem_search_bottom(head, tail, span, aligned, mask2);
    }
    if (p.found) {
      const uint32_t record = call_args(c, kMemTakeRecord, kRet, {});
      // With no free record the request ends here, before any link has been changed.
      if (record == 0) {
        ret_eax(c, 0);
        return;
      }
      mem_rec_set(record, kBlockFlags, flags);
      mem_rec_set(record, kBlockSize, size);
      const uint32_t serial = guest_r32(kMemSerial);
      mem_rec_set(record, kBlockSerial, serial);
      guest_w32(kMemSerial, serial + 1);
      mem_rec_set(record, kBlockSpan, span);
      mem_strncpy_name(c, record, base_name, kRet);
      mem_rec_set(record, kBlockData, p.position);
      mem_rec_set(record, kBlockPrev, p.prev);
      mem_rec_set(record, kBlockNext, p.next);
      mem_rec_set(p.prev, kBlockNext, record);
      mem_rec_set(p.next, kBlockPrev, record);
      // The guard writer gets only the record, so the data address and size must be in place by
      // now.
      if (guard != 0) call_args(c, kMemWriteGuard, kRet, {record});
      if (guest_r32(kMemAutoCompact) != 0) {
        // This query always concerns heap 0, whichever heap served the request, and it may itself
        // pack that heap.
        const uint32_t g = call_args(c, kHeapLargestFree, kRet, {0});
        if (mem_signed_lt(g, guest_r32(kMemLowWater))) guest_w32(kMemLowWater, g);
      }
      ret_eax(c, record);
      return;
    }
    // The purge level in flags limits the purge to cached blocks of that level or higher.
    if (possible && call_args(c, kMemMakeRoom, kRet, {flags}) != 0) {
      pack();
      guest_loop_tick();
      continue;
    }
    if (fatal) {
      const uint32_t largest = call_args(c, kHeapLargestFree, kRet, {flags});
      mem_fatal(c, kRet, {top_request ? kMemMsgNoRoomTop : kMemMsgNoRoomBottom, base_name, size, largest});
    }
    ret_eax(c, 0);
    return;
  }
}

namespace {

// The entry points: the allocator under the heap mutex; `data` answers the data address.
void mem_alloc_entry(GuestCpuState& c, uint32_t self, uint32_t fatal, bool data) {
  KeepRegisters keep(c);
  const uint32_t name = arg<0>(c);
  const uint32_t size = arg<1>(c);
  const uint32_t flags = arg<2>(c);
  const uint32_t lock = mem_lock(c, self);
  const uint32_t record = call_args(c, kMemAllocCore, self, {name, size, flags, fatal});
  mem_unlock(c, lock, self);
  // The address is read from the record after the allocator is done, since its closing low-water
  // query can already have moved a movable or cached block.
  ret_eax(c, data ? (record != 0 ? mem_rec(record, kBlockData) : 0) : record);
}

}  // namespace

void mem_alloc_handle(GuestCpuState& c) { mem_alloc_entry(c, kMemAllocHandle, 1, false); }
void mem_try_alloc_handle(GuestCpuState& c) { mem_alloc_entry(c, kMemTryAllocHandle, 0, false); }
void mem_alloc(GuestCpuState& c) { mem_alloc_entry(c, kMemAlloc, 1, true); }
void mem_try_alloc(GuestCpuState& c) { mem_alloc_entry(c, kMemTryAlloc, 0, true); }
void mem_alloc_ex(GuestCpuState& c) { mem_alloc_entry(c, kMemAllocEx, arg<3>(c), true); }
void mem_alloc_handle_ex(GuestCpuState& c) { mem_alloc_entry(c, kMemAllocHandleEx, arg<3>(c), false); }
