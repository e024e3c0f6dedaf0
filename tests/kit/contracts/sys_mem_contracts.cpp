#include "tests/kit/contracts/sys_mem_contracts.h"

#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_mem_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// The test chooses the record, as no search is made here. A miss has its own answer below, so that
// a 0 passed by mistake fails the test.
void mem_find_block_answer(GuestCpuState& c, uint32_t record) {
  EXPECT_NE(record, 0u) << "mem_find_block answers 0 only after a fatal report";
  c.eax = record;
}
void mem_find_block_none_answer(GuestCpuState& c) { c.eax = 0; }

void mem_largest_free_main_answer(GuestCpuState& c, uint32_t largest_gap) { c.eax = largest_gap; }
void mem_fixed_total_answer(GuestCpuState& c, uint32_t total) { c.eax = total; }

// Changes the record only and leaves the data where it is: the span becomes the rounded size, the
// size field the exact one, and eax answers the exact size. The third stack argument is not read.
void mem_resize_handle_answer(GuestCpuState& c) {
  const uint32_t record = arg<0>(c), size = arg<1>(c);
  // The owning heap's number sits in bits 8 to 11 of the block's flags and selects its entry in
  // the table, so alignment and guard come from that heap and not from the current one.
  const uint32_t entry = kHeapTable + kHeapEntryBytes * ((guest_r32(record + kBlockFlags) >> 8) & 0xF);
  const uint32_t mask = guest_r32(entry + kHeapAlignMask1);
  EXPECT_EQ(guest_r32(entry + kHeapGuardSize), 0u) << "mem_resize_handle's stand-in covers a heap with no guard";
  // Must come before the size field is overwritten, since it compares against the old size. An
  // equal size passes.
  EXPECT_LE(size, guest_r32(record + kBlockSize)) << "mem_resize_handle's stand-in covers a shrink";
  // Rounds up to the alignment, which works only for a mask of one less than a power of two. With
  // mask 3, 0x31 becomes 0x34 and 0x30 stays 0x30.
  guest_w32(record + kBlockSpan, (size + mask) & ~mask);
  guest_w32(record + kBlockSize, size);
  c.eax = size;
}

// The record comes from the test, not from the name on the stack. A 0 means none cached and
// touches no memory; otherwise only the cached bit is cleared and the other flags stay.
void mem_reclaim_named_answer(GuestCpuState& c, uint32_t record) {
  if (record != 0) {
    const uint32_t flags = guest_r32(record + kBlockFlags);
    EXPECT_NE(flags & kMemFlagCached, 0u) << "mem_reclaim_named takes only a cached block";
    EXPECT_NE(flags & kMemFlagMovable, 0u) << "mem_reclaim_named's stand-in covers a movable block";
    guest_w32(record + kBlockFlags, flags & ~kMemFlagCached);
  }
  c.eax = record;
}
// Uses the reclaim for its checks and flag change, then replaces its eax, the record, with the
// block's data address. A record of 0 must not be read, so it answers 0 directly.
void mem_take_cached_answer(GuestCpuState& c, uint32_t record) {
  mem_reclaim_named_answer(c, record);
  c.eax = record != 0 ? guest_r32(record + kBlockData) : 0;
}

namespace {
// The four records lie one after another, but it is the prev and next links that join them, not
// their position.
constexpr uint32_t kSmCtHead = 0x2430000;  // heap 0's records: head sentinel, blocks, tail sentinel
constexpr uint32_t kSmCtA = kSmCtHead + kBlockRecordBytes;
constexpr uint32_t kSmCtB = kSmCtA + kBlockRecordBytes;
constexpr uint32_t kSmCtTail = kSmCtB + kBlockRecordBytes;
constexpr uint32_t kSmCtData = 0x2440000;  // heap 0's memory
constexpr uint32_t kSmCtName = 0x2450000;

// Span and size are set alike, so a fresh block has no rounding slack.
void sm_ct_record(uint32_t r, uint32_t data, uint32_t span, uint32_t flags, uint32_t prev, uint32_t next) {
  guest_w32(r + kBlockData, data);
  guest_w32(r + kBlockSpan, span);
  guest_w32(r + kBlockSize, span);
  guest_w32(r + kBlockFlags, flags);
  guest_w32(r + kBlockPrev, prev);
  guest_w32(r + kBlockNext, next);
}
// Heap 0, current, with no mutex: head at +0, block A at +0x100 (span 0x40, `a_flags`), block B at
// +0x200 (span 0x80, `b_flags`), tail at +0x600; alignment mask 3, no guard.
void sm_ct_heap(uint32_t a_flags, uint32_t b_flags) {
  // The tail's data address, +0x600, marks the end of the usable memory. The free gaps are
  // therefore 0x100 before A, 0xC0 between A and B (0x140 to 0x200) and 0x380 after B (0x280 to
  // 0x600).
  guest_w32(kMemHeapMutexPtr, 0);
  guest_w32(kMemAutoCompact, 0);
  guest_w32(kHeapTable + kHeapHead, kSmCtHead);
  guest_w32(kHeapTable + kHeapTail, kSmCtTail);
  guest_w32(kHeapTable + kHeapAlignMask1, 3);
  guest_w32(kHeapTable + kHeapGuardSize, 0);
  guest_w32(kMemCurrentHeap, kHeapTable);
  sm_ct_record(kSmCtHead, kSmCtData, 0, kMemFlagSentinel, 0, kSmCtA);
  sm_ct_record(kSmCtA, kSmCtData + 0x100, 0x40, a_flags, kSmCtHead, kSmCtB);
  sm_ct_record(kSmCtB, kSmCtData + 0x200, 0x80, b_flags, kSmCtA, kSmCtTail);
  sm_ct_record(kSmCtTail, kSmCtData + 0x600, 0, kMemFlagSentinel, kSmCtB, 0);
}

const ContractCase kMemFindBlockCases[] = {
    {"the second block",
     [](GuestCpuState& c) {
       sm_ct_heap(0, 0);
       push(c, kSmCtData + 0x200);
     },
     [](GuestCpuState& c) { mem_find_block_answer(c, kSmCtB); }, {}},
    {"an address no block starts at, a fatal stop under way: 0",
     [](GuestCpuState& c) {
       sm_ct_heap(0, 0);
       // Lets the failed look-up come back with 0. The address 0x204 lies inside block B but is
       // not its start, so it must not match.
       guest_w32(kDiagFatalUnderWay, 1);
       push(c, kSmCtData + 0x204);
     },
     mem_find_block_none_answer, {}},
};

// B ends at 0x200 + 0x80 = 0x280, so the gap up to the tail is 0x380, larger than the 0x100 and
// 0xC0 before it.
const ContractCase kMemLargestFreeMainCases[] = {
    {"the gap after the second block", [](GuestCpuState&) { sm_ct_heap(0, 0); },
     [](GuestCpuState& c) { mem_largest_free_main_answer(c, 0x600 - 0x280); }, {}},
};

// Only blocks that are neither movable nor cached count: first A's 0x40 without the movable B,
// then B's 0x80 without the cached A.
const ContractCase kMemFixedTotalCases[] = {
    {"one fixed block, one movable", [](GuestCpuState&) { sm_ct_heap(0, kMemFlagMovable); },
     [](GuestCpuState& c) { mem_fixed_total_answer(c, 0x40); }, {}},
    {"one cached, one fixed", [](GuestCpuState&) { sm_ct_heap(kMemFlagCached, 0); },
     [](GuestCpuState& c) { mem_fixed_total_answer(c, 0x80); }, {}},
};

#define SM_CT_HEAP_WORDS \
  {{kSmCtA + kBlockData}, {kSmCtB + kBlockData}, {kSmCtA + kBlockNext}, {kSmCtB + kBlockNext}}
// Shared by the upward and the downward compaction. That works because nothing moves in either
// case, so the direction makes no difference and no answer is needed.
const ContractCase kMemCompactCases[] = {
    {"no current heap", [](GuestCpuState&) { guest_w32(kMemCurrentHeap, kHeapTable + kHeapEntryBytes * 3); }, nullptr,
     SM_CT_HEAP_WORDS},
    {"fixed blocks only: nothing moves", [](GuestCpuState&) { sm_ct_heap(0, 0); }, nullptr, SM_CT_HEAP_WORDS},
};
#undef SM_CT_HEAP_WORDS

// Block A starts with span and size 0x40, so the three sizes tried are at most the old one, as the
// answer requires. Pushed in reverse, the record becomes the first argument and the size the
// second.
void sm_ct_resize(GuestCpuState& c, uint32_t size) {
  sm_ct_heap(kMemFlagMovable, 0);
  push(c, 1);
  push(c, size);
  push(c, kSmCtA);
}
#define SM_CT_RESIZE_WORDS {{kSmCtA + kBlockSpan}, {kSmCtA + kBlockSize}, {kSmCtA + kBlockData}}
const ContractCase kMemResizeHandleCases[] = {
    {"shrunk to 0x30", [](GuestCpuState& c) { sm_ct_resize(c, 0x30); }, mem_resize_handle_answer, SM_CT_RESIZE_WORDS},
    {"shrunk to 0x31: the span rounded up", [](GuestCpuState& c) { sm_ct_resize(c, 0x31); }, mem_resize_handle_answer,
     SM_CT_RESIZE_WORDS},
    {"to its own size", [](GuestCpuState& c) { sm_ct_resize(c, 0x40); }, mem_resize_handle_answer, SM_CT_RESIZE_WORDS},
};
#undef SM_CT_RESIZE_WORDS

// A cached movable block A named "block" (the name look-up stood in for), or none cached.
void sm_ct_cached(GuestCpuState& c, bool cached) {
  // The extra bit 2 shows that clearing the cached bit leaves the other flags alone.
  sm_ct_heap(kMemFlagMovable | kMemFlagCached | 2, 0);
  guest_string_write(kSmCtName, "block");
  // Only the look-up's result differs. With none cached, A still carries its cached flag, so the
  // listed flag word shows that the routine leaves it untouched.
  fake_routine(kMemFindNamed).eax = cached ? kSmCtA : 0;
  push(c, kSmCtName);
}
const ContractCase kMemReclaimNamedCases[] = {
    {"a movable cached block: out of the cache, in place", [](GuestCpuState& c) { sm_ct_cached(c, true); },
     [](GuestCpuState& c) { mem_reclaim_named_answer(c, kSmCtA); }, {{kSmCtA + kBlockFlags}, {kSmCtA + kBlockData}}},
    {"none cached: 0", [](GuestCpuState& c) { sm_ct_cached(c, false); },
     [](GuestCpuState& c) { mem_reclaim_named_answer(c, 0); }, {{kSmCtA + kBlockFlags}}},
};
// Same setup as the reclaim, but a hit answers A's data address, 0x2440100, instead of its record.
const ContractCase kMemTakeCachedCases[] = {
    {"a movable cached block: its data", [](GuestCpuState& c) { sm_ct_cached(c, true); },
     [](GuestCpuState& c) { mem_take_cached_answer(c, kSmCtA); }, {{kSmCtA + kBlockFlags}}},
    {"none cached: 0", [](GuestCpuState& c) { sm_ct_cached(c, false); },
     [](GuestCpuState& c) { mem_take_cached_answer(c, 0); }, {{kSmCtA + kBlockFlags}}},
};
}  // namespace

// Supplies both the table and its length, so a case added to a table is counted without further
// change.
#define SM_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemFindBlockContract = {kMemFindBlock, "mem_find_block", kCtCalleeSaved, kCtEax, 0,
                                               SM_CT_CASES(kMemFindBlockCases)};
const RoutineContract kMemLargestFreeMainContract = {kMemLargestFreeMain, "mem_largest_free_main", kCtCalleeSaved,
                                                     kCtEax, 0, SM_CT_CASES(kMemLargestFreeMainCases)};
const RoutineContract kMemFixedTotalContract = {kMemFixedTotal, "mem_fixed_total", kCtCalleeSaved, kCtEax, 0,
                                                SM_CT_CASES(kMemFixedTotalCases)};
// The two compaction contracts differ only in routine and name. A case in which a block moves
// would need separate tables, as the resulting addresses would depend on the direction.
const RoutineContract kMemCompactUpContract = {kMemCompactUp, "mem_compact_up", kCtCalleeSaved, 0, 0,
                                               SM_CT_CASES(kMemCompactCases)};
const RoutineContract kMemCompactDownContract = {kMemCompactDown, "mem_compact_down", kCtCalleeSaved, 0, 0,
                                                 SM_CT_CASES(kMemCompactCases)};
const RoutineContract kMemResizeHandleContract = {kMemResizeHandle, "mem_resize_handle", kCtCalleeSaved, kCtEax, 0,
                                                  SM_CT_CASES(kMemResizeHandleCases)};
const RoutineContract kMemReclaimNamedContract = {kMemReclaimNamed, "mem_reclaim_named", kCtCalleeSaved, kCtEax, 0,
                                                  SM_CT_CASES(kMemReclaimNamedCases)};
const RoutineContract kMemTakeCachedContract = {kMemTakeCached, "mem_take_cached", kCtCalleeSaved, kCtEax, 0,
                                                SM_CT_CASES(kMemTakeCachedCases)};
#undef SM_CT_CASES
