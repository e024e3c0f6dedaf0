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

// mem_alloc_checked: eax = size; answers eax = the data address of a guarded block (front guard,
// size, data, back guard, taken from mem_alloc), or 0 after a fatal error that returned (while a
// stop is under way); ebx, esi, edi and ebp kept. mem_alloc_checked_answer lays the guards out in
// `block`, the size + 12 bytes mem_alloc gave, and answers its data address;
// mem_alloc_checked_failed_answer answers the 0 of a fatal report that returned.
extern const RoutineContract kMemAllocCheckedContract;
void mem_alloc_checked_answer(GuestCpuState& c, uint32_t block);
void mem_alloc_checked_failed_answer(GuestCpuState& c);

// mem_free_checked: eax = data address of a guarded block; an intact block gets the freed mark over
// its front guard and is freed (mem_free); a damaged or twice-freed one ends in diag_fatal. ebx,
// esi, edi and ebp kept, no register answered. The answer marks an intact block and tells whether
// it was; the freeing itself is the test's.
extern const RoutineContract kMemFreeCheckedContract;
bool mem_free_checked_answer(GuestCpuState& c);

// crc16 (address, length): eax = the table-driven 16-bit checksum of the bytes (0xFBEA for none).
// ebx, esi, edi and ebp kept.
extern const RoutineContract kCrc16Contract;
void crc16_answer(GuestCpuState& c);

// sys_empty_stub1 and sys_empty_stub2: no arguments; return at once, every register kept.
extern const RoutineContract kSysEmptyStub1Contract;
extern const RoutineContract kSysEmptyStub2Contract;

// sys_compare_u16: eax, edx = two records; eax = the 16-bit word at eax less the one at edx, both
// unsigned; every other register kept.
extern const RoutineContract kSysCompareU16Contract;
void sys_compare_u16_answer(GuestCpuState& c);
