#pragma once
// Contracts of the system library's copy, report and stop routines that other components' tests
// stand in for. Stack arguments are removed by the caller; ebx, esi, edi and ebp are kept.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// mem_move (source, destination, count): copies count bytes as a move (overlapping blocks come
// out as the source was); answers no register. A negative count ends in diag_fatal.
extern const RoutineContract kMemMoveContract;
// mem_move_src_aligned: the same move, its word copies aligned on the source.
extern const RoutineContract kMemMoveSrcAlignedContract;
void mem_move_answer(GuestCpuState& c);

// diag_fatal (format, values...): the first call shows the formatted message and ends the
// process; a call while a fatal stop is already under way returns at once, answering nothing.
// The contract covers that return; a fake that throws to end the test stands for the process's
// end and says so.
extern const RoutineContract kDiagFatalContract;

// sys_return_zero: no arguments; eax = 0, every other register kept.
extern const RoutineContract kSysReturnZeroContract;
void sys_return_zero_answer(GuestCpuState& c);

// sys_memory_report: no arguments; asks the system for its memory status (and prints it while
// the report is on); eax = the available page file in bytes.
extern const RoutineContract kSysMemoryReportContract;

// sys_clock_ms: no arguments; eax = the system's millisecond count.
extern const RoutineContract kSysClockMsContract;

// diag_take_os_error: no arguments; takes the system's last error code into the error word and
// answers it in eax. The answer covers codes other than "I/O pending" (which also breaks into a
// debugger when one is asked for).
extern const RoutineContract kDiagTakeOsErrorContract;
void diag_take_os_error_answer(GuestCpuState& c, uint32_t error);
