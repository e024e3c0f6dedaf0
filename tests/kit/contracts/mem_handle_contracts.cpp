/*
 * Describes mem_free_handle with two cases, one without a heap mutex and one with, where the
 * routines it reaches are faked so that no real block is freed.
 */
#include "tests/kit/contracts/mem_handle_contracts.h"

#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "host/runtime/guest_memory.h"

namespace {
constexpr uint32_t kMhCtRecord = 0x2420000;
constexpr uint32_t kMhCtMutex = 0x2421000;  // the heap mutex handle's word
const ContractCase kMemFreeHandleCases[] = {
    {"a record freed, no heap mutex",
     [](GuestCpuState& c) {
       guest_w32(kMemHeapMutexPtr, 0);
       // The record's memory is never filled, since the faked free only receives its address.
       fake_routine(kMemFreeRecord);
       push(c, kMhCtRecord);
     },
     nullptr,
     {}},
    {"a record freed with the heap locked",
     [](GuestCpuState& c) {
       // Two steps lead to the handle: the pointer word holds 0x2421000, and the word there holds
       // 0x77.
       guest_w32(kMhCtMutex, 0x77);
       guest_w32(kMemHeapMutexPtr, kMhCtMutex);
       for (uint32_t a : {kMemFreeRecord, kThreadLockMutex, kThreadUnlockMutex}) fake_routine(a);
       push(c, kMhCtRecord);
     },
     nullptr,
     {}},
};
}  // namespace

const RoutineContract kMemFreeHandleContract = {kMemFreeHandle, "mem_free_handle", kCtCalleeSaved, 0, 0,
                                                kMemFreeHandleCases,
                                                sizeof kMemFreeHandleCases / sizeof kMemFreeHandleCases[0]};
