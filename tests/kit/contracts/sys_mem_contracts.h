#pragma once
// Contracts of the memory manager's look-ups, free-space queries, packing, resize and cache
// routines that other components' tests stand in for. Stack arguments are removed by the caller;
// ebx, esi, edi and ebp kept, ecx and edx not.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// mem_find_block (data address), called with the heap mutex held: eax = the record whose data
// address it is, or 0 after the fatal report of an address no block holds (a report that returns
// while a fatal stop is under way). mem_find_block_answer answers the test's record of the block;
// mem_find_block_none_answer the 0 of a report that returned.
extern const RoutineContract kMemFindBlockContract;
void mem_find_block_answer(GuestCpuState& c, uint32_t record);
void mem_find_block_none_answer(GuestCpuState& c);

// mem_largest_free_main: no arguments; eax = the largest gap of heap 0 (its records' data less the
// end of the record before, the heap's guard counted). mem_fixed_total: no arguments; eax = the
// summed spans of the current heap's blocks that are neither cached nor movable. The answers give
// the value of the test's heap.
extern const RoutineContract kMemLargestFreeMainContract;
extern const RoutineContract kMemFixedTotalContract;
void mem_largest_free_main_answer(GuestCpuState& c, uint32_t largest_gap);
void mem_fixed_total_answer(GuestCpuState& c, uint32_t total);

// mem_compact_up and mem_compact_down: no arguments; pack the current heap's movable blocks
// upward or downward; no register answered. The contract covers a heap with nothing to move.
extern const RoutineContract kMemCompactUpContract;
extern const RoutineContract kMemCompactDownContract;

// mem_resize_handle (record, new size, fatal): a block whose room reaches the new size keeps its
// place: its span becomes the size rounded up by the heap's first alignment mask (plus the heap's
// guard), its size the new size, and eax = the new size. The answer covers such a resize (every
// shrink), in a heap with no guard.
extern const RoutineContract kMemResizeHandleContract;
void mem_resize_handle_answer(GuestCpuState& c);

// mem_reclaim_named (name): takes the first cached block of that name out of the cache (its
// cached flag cleared) and answers its record in eax, 0 when none is cached; mem_take_cached
// (name) answers that block's data address instead (0 when none). A fixed block comes back
// moved into a new record; the answers cover a movable block, which keeps its record: `record`
// is the test's cached block of that name, 0 for none.
extern const RoutineContract kMemReclaimNamedContract;
extern const RoutineContract kMemTakeCachedContract;
void mem_reclaim_named_answer(GuestCpuState& c, uint32_t record);
void mem_take_cached_answer(GuestCpuState& c, uint32_t record);
