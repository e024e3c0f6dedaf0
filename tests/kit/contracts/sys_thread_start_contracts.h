#pragma once
// Contract of the thread module's start that the system start-up's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// thread_module_init (one word it does not read): the first call takes the main thread's id and a
// real handle of it from the system and marks the module ready; later calls do nothing. ebx, esi,
// edi and ebp kept, nothing answered. The answer covers a module already started and fails the
// test on a first start, whose figures are the system's.
extern const RoutineContract kThreadModuleInitContract;
void thread_module_init_answer(GuestCpuState& c);
