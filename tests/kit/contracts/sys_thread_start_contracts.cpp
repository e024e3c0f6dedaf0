/*
 * Stands in for a repeat call of the thread module's start: the answer checks that the ready word
 * is set and writes nothing, and the one case gives the three module words known values so that a
 * change to them would show.
 */
#include "tests/kit/contracts/sys_thread_start_contracts.h"

#include <gtest/gtest.h>

#include "game/lib/sys/sys_thread.h"
#include "host/runtime/guest_memory.h"

void thread_module_init_answer(GuestCpuState&) {
  EXPECT_NE(guest_r32(kThreadModuleReady), 0u) << "thread_module_init's stand-in covers a module already started";
}

namespace {
const ContractCase kModuleInitCases[] = {
    {"the module already started",
     [](GuestCpuState&) {
       // Must not be 0, or the answer fails the test.
       guest_w32(kThreadModuleReady, 1);
       guest_w32(kThreadMainId, 0x77);
       guest_w32(kThreadMainHandle, 0x88);
     },
     thread_module_init_answer, {{kThreadModuleReady}, {kThreadMainId}, {kThreadMainHandle}}},
};
}  // namespace

const RoutineContract kThreadModuleInitContract = {kThreadModuleInit, "thread_module_init", kCtCalleeSaved, 0, 0,
                                                   kModuleInitCases,
                                                   sizeof kModuleInitCases / sizeof kModuleInitCases[0]};
