#include "tests/kit/contracts/sys_mem_start_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/sys/sys_mem.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void mem_largest_free_answer(GuestCpuState& c, uint32_t largest_gap) { c.eax = largest_gap; }

void block_trailer_install_answer(GuestCpuState&) { guest_w32(kBlockReloadHookSlot, kBlockTrailerHook); }

namespace {
constexpr uint32_t kSmCtGap = 0x8A0000, kSmCtMutex = 0x2A70000;
constexpr uint32_t kSmCtLocks = 0x2A70100;  // locks taken less locks given back

// The heap's own gap search stands in and answers kSmCtGap for the flags pushed; with `mutex`,
// the heap's mutex is taken and given back around it.
void sm_ct_heap(GuestCpuState& c, bool mutex) {
  guest_w32(kMemHeapMutexPtr, mutex ? kSmCtMutex : 0);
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
    {"no mutex yet", [](GuestCpuState& c) { sm_ct_heap(c, false); },
     [](GuestCpuState& c) { mem_largest_free_answer(c, kSmCtGap); }, {{kSmCtLocks}}},
    {"the heap's mutex held around it", [](GuestCpuState& c) { sm_ct_heap(c, true); },
     [](GuestCpuState& c) { mem_largest_free_answer(c, kSmCtGap); }, {{kSmCtLocks}}},
};

const ContractCase kTrailerCases[] = {
    {"an empty slot", [](GuestCpuState&) { guest_w32(kBlockReloadHookSlot, 0); }, block_trailer_install_answer,
     {{kBlockReloadHookSlot}}},
};
}  // namespace

#define SM_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kMemLargestFreeContract = {kMemLargestFree, "mem_largest_free", kCtCalleeSaved, kCtEax, 0,
                                                 SM_CT_CASES(kLargestFreeCases)};
const RoutineContract kBlockTrailerInstallContract = {kBlockTrailerInstall, "block_trailer_install", kCtAll, 0, 0,
                                                      SM_CT_CASES(kTrailerCases)};
#undef SM_CT_CASES
