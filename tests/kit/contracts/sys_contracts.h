#pragma once
// Contracts of the system library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// sys_on_exit: stack (routine), caller removes; the routine joins the run-time's exit list and
// eax = 0 (-1 only when the list of 32 is full); ebx, esi, edi and ebp are kept. The fake answers
// for a list with room.
extern const RoutineContract kSysOnExitContract;
void sys_on_exit_answer(GuestCpuState& c);
