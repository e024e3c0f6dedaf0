#pragma once
// Contracts of the system library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// sys_on_exit: stack (routine), caller removes; the routine joins the run-time's exit list and
// eax = 0 (-1 only when the list of 32 is full); ebx, esi, edi and ebp are kept. The fake answers
// for a list with room.
extern const RoutineContract kSysOnExitContract;
void sys_on_exit_answer(GuestCpuState& c);

// diag_text_printf: stack (format, values...), caller removes; writes a line on the debug text
// screen only while the debug level is above 1, else does nothing; ebx, esi, edi and ebp are
// kept. The contract covers the quiet screen; a fake that records the formatted line goes beyond
// it and says so.
extern const RoutineContract kDiagTextPrintfContract;
