/*
 * Describes the allocation, block record and fill routines with cases that build a small block
 * record or byte area in guest memory and push the arguments on the guest stack. The allocation
 * cases fake the allocator core, so whether there is room is decided by the case and no real heap
 * is needed. The record and fill answers read their arguments back from the stack and do the work
 * on guest memory, so tests elsewhere can use them as fakes.
 */
#include "tests/kit/contracts/mem_contracts.h"

#include <cstring>

#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_util.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kMemCtRecord = 0x2009000;  // a block record of the cases
constexpr uint32_t kMemCtData = 0x200A000;    // its data
constexpr uint32_t kMemCtName = 0x200B000;
constexpr uint32_t kMemCtBytes = 0x200C000;   // bytes the fill cases write

// An allocation of 40 bytes whose core answers `record` (0: no room); no heap mutex.
void mem_ct_alloc(GuestCpuState& c, uint32_t record, bool with_fatal) {
  // With no mutex pointer the allocation has nothing to lock, so only the core needs a fake.
  guest_w32(kMemHeapMutexPtr, 0);
  guest_string_write(kMemCtName, "block");
  guest_w32(kMemCtRecord + kBlockData, kMemCtData);
  guest_w32(kMemCtRecord + kBlockSize, 40);
  fake_routine(kMemAllocCore).eax = record;
  // Arguments go on last to first, so the fatal argument, when there is one, is pushed before the
  // flags, size and name. It is 0, which keeps the no-room case from ending the game.
  if (with_fatal) push(c, 0);
  push(c, 0);
  push(c, 40);
  push(c, kMemCtName);
}

// The answers are fixed per case because the arguments are the same in both; only the faked core's
// result tells room from no room.
const ContractCase kTryAllocCases[] = {
    {"a block made", [](GuestCpuState& c) { mem_ct_alloc(c, kMemCtRecord, false); },
     [](GuestCpuState& c) { c.eax = kMemCtData; }, {}},
    {"no room", [](GuestCpuState& c) { mem_ct_alloc(c, 0, false); }, [](GuestCpuState& c) { c.eax = 0; }, {}},
};
// The same set-up as for mem_try_alloc, but the result is the record itself, 0x2009000, and not
// its data address, 0x200A000.
const ContractCase kTryAllocHandleCases[] = {
    {"a block made", [](GuestCpuState& c) { mem_ct_alloc(c, kMemCtRecord, false); },
     [](GuestCpuState& c) { c.eax = kMemCtRecord; }, {}},
    {"no room", [](GuestCpuState& c) { mem_ct_alloc(c, 0, false); }, [](GuestCpuState& c) { c.eax = 0; }, {}},
};
const ContractCase kAllocHandleExCases[] = {
    {"a block made", [](GuestCpuState& c) { mem_ct_alloc(c, kMemCtRecord, true); },
     [](GuestCpuState& c) { c.eax = kMemCtRecord; }, {}},
    {"no room, no stop asked", [](GuestCpuState& c) { mem_ct_alloc(c, 0, true); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
};

// A record with data, size and flags (movable or not).
void mem_ct_record(GuestCpuState& c, uint32_t flags) {
  guest_w32(kMemCtRecord + kBlockData, kMemCtData);
  guest_w32(kMemCtRecord + kBlockSize, 40);
  guest_w32(kMemCtRecord + kBlockFlags, flags);
  push(c, kMemCtRecord);
}
const ContractCase kHandleDataCases[] = {
    {"the data address", [](GuestCpuState& c) { mem_ct_record(c, 0); }, mem_handle_data_answer, {}}};
const ContractCase kHandleSizeCases[] = {
    {"the requested size", [](GuestCpuState& c) { mem_ct_record(c, 0); }, mem_handle_size_answer, {}}};
// 0x21 and 0x31 differ only in bit 0x10, so the cases show the flag being set, a flag already set
// staying set, and the other bits coming through unchanged.
const ContractCase kSetMovableCases[] = {
    {"a fixed block", [](GuestCpuState& c) { mem_ct_record(c, 0x21); }, mem_set_movable_answer,
     {{kMemCtRecord + kBlockFlags, 4}}},
    {"a movable block", [](GuestCpuState& c) { mem_ct_record(c, 0x31); }, mem_set_movable_answer,
     {{kMemCtRecord + kBlockFlags, 4}}},
};
const ContractCase kClearMovableCases[] = {
    {"a movable block", [](GuestCpuState& c) { mem_ct_record(c, 0x31); }, mem_clear_movable_answer,
     {{kMemCtRecord + kBlockFlags, 4}}},
    {"a fixed block", [](GuestCpuState& c) { mem_ct_record(c, 0x21); }, mem_clear_movable_answer,
     {{kMemCtRecord + kBlockFlags, 4}}},
};

// 32 bytes 0x11 at the case's bytes, then a fill of `count` bytes from +`at` with `value`.
void mem_ct_set(GuestCpuState& c, uint32_t at, uint32_t count, uint32_t value) {
  // The 0x11 background shows any byte written outside the range; a case must keep its offset plus
  // count within these 32 bytes.
  for (uint32_t i = 0; i < 32; ++i) guest_w8(kMemCtBytes + i, 0x11);
  push(c, value);
  push(c, count);
  push(c, kMemCtBytes + at);
}
// Eight 4-byte words cover all 32 bytes, so the bytes before and after the fill are compared as
// well.
#define MEM_CT_BYTES                                                                                \
  {                                                                                                 \
    {kMemCtBytes, 4}, {kMemCtBytes + 4, 4}, {kMemCtBytes + 8, 4}, {kMemCtBytes + 12, 4},            \
        {kMemCtBytes + 16, 4}, {kMemCtBytes + 20, 4}, {kMemCtBytes + 24, 4}, { kMemCtBytes + 28, 4 } \
  }
// The first case fills bytes 3 to 25 with 0xA7, the low byte of 0x1A7, and leaves 0 to 2 and 26 to
// 31 at 0x11. The odd start and length give it partial words at both ends. The last case must
// leave the whole area at 0x11.
const ContractCase kMemSetCases[] = {
    {"23 bytes from an odd place", [](GuestCpuState& c) { mem_ct_set(c, 3, 23, 0x1A7); }, mem_set_answer,
     MEM_CT_BYTES},
    {"3 bytes", [](GuestCpuState& c) { mem_ct_set(c, 1, 3, 0xEE); }, mem_set_answer, MEM_CT_BYTES},
    {"nothing", [](GuestCpuState& c) { mem_ct_set(c, 1, 0, 0xEE); }, mem_set_answer, MEM_CT_BYTES},
};
#undef MEM_CT_BYTES
}  // namespace

// The record is read as given, with no check for 0, so a test must pass the address of a filled
// record.
void mem_handle_data_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + kBlockData); }
void mem_handle_size_answer(GuestCpuState& c) { c.eax = guest_r32(arg<0>(c) + kBlockSize); }
// The record goes back in eax, so a caller can chain on it; setting a flag that is already set
// changes nothing.
void mem_set_movable_answer(GuestCpuState& c) {
  const uint32_t r = arg<0>(c);
  guest_w32(r + kBlockFlags, guest_r32(r + kBlockFlags) | kMemFlagMovable);
  c.eax = r;
}
void mem_clear_movable_answer(GuestCpuState& c) {
  const uint32_t r = arg<0>(c);
  guest_w32(r + kBlockFlags, guest_r32(r + kBlockFlags) & ~kMemFlagMovable);
  c.eax = r;
}
void mem_set_answer(GuestCpuState& c) {
  // Read as signed so that a negative count writes nothing here; converted straight to size_t, -1
  // would become a huge length.
  const int32_t count = arg<1, int32_t>(c);
  if (count > 0) std::memset(guest_ptr(arg<0>(c)), static_cast<int>(arg<2>(c) & 0xFF), static_cast<size_t>(count));
}

// Counts the elements with sizeof, so it needs the array itself; a pointer would give a wrong
// count.
#define MEM_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemTryAllocContract = {kMemTryAlloc, "mem_try_alloc", kCtCalleeSaved, kCtEax, 0,
                                              MEM_CT_CASES(kTryAllocCases)};
const RoutineContract kMemTryAllocHandleContract = {kMemTryAllocHandle, "mem_try_alloc_handle", kCtCalleeSaved, kCtEax,
                                                    0, MEM_CT_CASES(kTryAllocHandleCases)};
const RoutineContract kMemAllocHandleExContract = {kMemAllocHandleEx, "mem_alloc_handle_ex", kCtCalleeSaved, kCtEax, 0,
                                                   MEM_CT_CASES(kAllocHandleExCases)};
// The record routines promise more than the allocations do: ecx and edx are kept too, so a fake of
// them may change eax alone.
const RoutineContract kMemHandleDataContract = {kMemHandleData, "mem_handle_data", kCtAllButEax, kCtEax, 0,
                                                MEM_CT_CASES(kHandleDataCases)};
const RoutineContract kMemHandleSizeContract = {kMemHandleSize, "mem_handle_size", kCtAllButEax, kCtEax, 0,
                                                MEM_CT_CASES(kHandleSizeCases)};
const RoutineContract kMemSetMovableContract = {kMemSetMovable, "mem_set_movable", kCtAllButEax, kCtEax, 0,
                                                MEM_CT_CASES(kSetMovableCases)};
const RoutineContract kMemClearMovableContract = {kMemClearMovable, "mem_clear_movable", kCtAllButEax, kCtEax, 0,
                                                  MEM_CT_CASES(kClearMovableCases)};
const RoutineContract kMemSetContract = {kMemSet, "mem_set", kCtCalleeSaved, 0, 0, MEM_CT_CASES(kMemSetCases)};
#undef MEM_CT_CASES
