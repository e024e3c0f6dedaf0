/*
 * Supplies answers for the memory manager's gap query and its start, with the contracts that tie
 * them to test cases. A case gives a set-up, the answer and the guest words it concerns; the
 * set-up pushes the arguments and fakes the routines called underneath. The start's answer does
 * the real sizing and takes the arena from the run-time heap, while the gap answer returns the
 * figure handed to it.
 */
#include "tests/kit/contracts/sys_mem_start_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/crt/crt_text.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void mem_largest_free_answer(GuestCpuState& c, uint32_t largest_gap) { c.eax = largest_gap; }

void mem_init_answer(GuestCpuState& c, uint32_t available) {
  const uint32_t budget = arg<1>(c), reserve = arg<2>(c);
  const uint32_t x = (available - reserve) & ~15u;
  uint32_t size = x;
  // A budget of 0 means none, and the comparison is signed. With 0x1800008 available and no
  // reserve, x is 0x1800000, so a budget of 16000001 is smaller and gives 16000000.
  if (budget != 0 && static_cast<int32_t>(budget) < static_cast<int32_t>(x)) size = budget & ~15u;
  const uint32_t base = crt_malloc(size);
  EXPECT_NE(base, 0u) << "mem_init's stand-in covers an arena the run-time heap can give";
  guest_w32(kMemArenaBase, base);
  guest_w32(kMemArenaEnd, base + size);
  c.eax = base == 0 ? 0 : size;
}

namespace {
constexpr uint32_t kSmCtGap = 0x8A0000, kSmCtMutex = 0x2A70000;
constexpr uint32_t kSmCtLocks = 0x2A70100;  // locks taken less locks given back

// The heap's own gap search stands in and answers kSmCtGap for the flags pushed; with `mutex`,
// the heap's mutex is taken and given back around it.
void sm_start_ct_heap(GuestCpuState& c, bool mutex) {
  guest_w32(kMemHeapMutexPtr, mutex ? kSmCtMutex : 0);
  // The count is kept in guest memory so that a case can list it. The answer leaves it at 0, so a
  // lock taken and not given back would show as 1.
  guest_w32(kSmCtLocks, 0);
  fake_routine(kMemLockHeap).body = [](GuestCpuState&) { guest_w32(kSmCtLocks, guest_r32(kSmCtLocks) + 1); };
  fake_routine(kMemUnlockHeap).body = [](GuestCpuState&) { guest_w32(kSmCtLocks, guest_r32(kSmCtLocks) - 1); };
  fake_routine(kHeapLargestFree).body = [](GuestCpuState& fc) {
    EXPECT_EQ(arg<0>(fc), 2u);
    fc.eax = kSmCtGap;
  };
  push(c, 2);
}
const ContractCase kLargestFreeCases[] = {
    {"no mutex yet", [](GuestCpuState& c) { sm_start_ct_heap(c, false); },
     [](GuestCpuState& c) { mem_largest_free_answer(c, kSmCtGap); }, {{kSmCtLocks}}},
    {"the heap's mutex held around it", [](GuestCpuState& c) { sm_start_ct_heap(c, true); },
     [](GuestCpuState& c) { mem_largest_free_answer(c, kSmCtGap); }, {{kSmCtLocks}}},
};

// The memory report answers `available`; the mutex, the locks, the record pool and the heap's
// creation stand in and do nothing. The arguments: 650 records, the budget, the reserve.
constexpr uint32_t kSmCtAvailable = 0x1800008;
void sm_ct_init(GuestCpuState& c, uint32_t budget, uint32_t reserve) {
  contract_fake(kSysMemoryReportContract, [](GuestCpuState& fc) { fc.eax = kSmCtAvailable; });
  for (const uint32_t a : {kMemCreateHeapMutex, kMemLockHeap, kMemUnlockHeap, kMemInitRecordPool, kHeapCreate})
    fake_routine(a);
  // Cleared first, so that a base and end found afterwards were written by the run itself.
  guest_w32(kMemArenaBase, 0);
  guest_w32(kMemArenaEnd, 0);
  // The last word pushed becomes argument 0, so this order gives 650, budget, reserve and then two
  // zero words.
  for (const uint32_t w : {0u, 0u, reserve, budget, 650u}) push(c, w);
}
// Template arguments turn each pair of figures into a function of the CPU state alone, which is
// the form the table's set-ups take.
template <uint32_t Budget, uint32_t Reserve>
void sm_ct_init_case(GuestCpuState& c) {
  sm_ct_init(c, Budget, Reserve);
}
void sm_ct_init_answer(GuestCpuState& c) { mem_init_answer(c, kSmCtAvailable); }
const ContractCase kInitCases[] = {
    {"no budget: the available figure less the reserve", sm_ct_init_case<0, 0x10003>, sm_ct_init_answer,
     {{kMemArenaBase}, {kMemArenaEnd}}},
    {"a smaller budget", sm_ct_init_case<16000001, 0>, sm_ct_init_answer, {{kMemArenaBase}, {kMemArenaEnd}}},
    {"a larger budget", sm_ct_init_case<0x2000000, 0x100>, sm_ct_init_answer, {{kMemArenaBase}, {kMemArenaEnd}}},
};

}  // namespace

#define SM_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemLargestFreeContract = {kMemLargestFree, "mem_largest_free", kCtCalleeSaved, kCtEax, 0,
                                                 SM_CT_CASES(kLargestFreeCases)};
const RoutineContract kMemInitContract = {kMemInit, "mem_init", kCtCalleeSaved, kCtEax, 0, SM_CT_CASES(kInitCases)};
#undef SM_CT_CASES
