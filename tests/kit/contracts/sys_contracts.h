#pragma once
// Contracts of the system library's routines that other components' tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// The service tick at its address (the program's hook enh_tick_service, which outside a race runs
// the game's tick_service and answers as it does): one stack argument (the caller removes it); ebx, esi, edi and ebp kept; answers in
// eax the OR of the due periodic routines' results over the service's start word. With no periodic
// routine listed it answers the start word, whether or not a tick passed since the last pass.
extern const RoutineContract kTickServiceContract;
void tick_service_answer(GuestCpuState& c);

// tick_deadline_passed: no arguments; eax 1 when the tick counter has reached the deadline word
// (unsigned), edx the counter less the deadline; ebx, ecx, esi, edi and ebp kept.
extern const RoutineContract kTickDeadlinePassedContract;
void tick_deadline_passed_answer(GuestCpuState& c);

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

// mem_free (data pointer): frees the block that holds the pointer, nothing when none does; stack
// argument the caller removes; ebx, esi, edi and ebp kept.
extern const RoutineContract kMemFreeContract;

// The input mutex around the key ring: thread_lock_mutex and thread_unlock_mutex (handle), stack
// argument the caller removes; the callee-saved registers kept.
extern const RoutineContract kThreadLockMutexContract;
extern const RoutineContract kThreadUnlockMutexContract;

// mem_alloc (block name, size, flags): answers the new block's data address in eax (a failure
// ends the game inside it); mem_block_size (data address): answers the block's requested size in
// eax, 0 for a pointer no block holds. Stack arguments the caller removes; ebx, esi, edi and ebp
// kept.
extern const RoutineContract kMemAllocContract;
extern const RoutineContract kMemBlockSizeContract;
// sys_pre_present_nop: no arguments; does nothing; every register kept.
extern const RoutineContract kSysPrePresentNopContract;

// wnd_read_key: no arguments; answers in eax the oldest key of the key ring (its code
// sign-extended from 16 bits, or its scan code translated when the code is 0), 0 when the ring is
// empty, and takes it off the ring; ebx, esi, edi and ebp kept. A fake that answers from the
// test's own queue stands for a ring that holds it.
extern const RoutineContract kWndReadKeyContract;
void wnd_read_key_answer(GuestCpuState& c, uint32_t key);
void wnd_read_key_none_answer(GuestCpuState& c);

// mem_fill: eax = destination, ecx = byte count, edx = the pattern (its bytes in turn); answers
// eax = where the last 0..3 bytes went (the address after the whole words), ecx = 0 and edx = the
// pattern as rotated by the leading bytes; ebx, esi, edi and ebp kept. mem_fill_words: eax =
// destination, ecx = word count, edx = the word; answers eax = the address after the last word
// and ecx = 0; edx and the callee-saved registers kept. The answers fill as the routines do with a
// pattern whose four bytes are alike, as every caller's is.
extern const RoutineContract kMemFillContract;
extern const RoutineContract kMemFillWordsContract;
void mem_fill_answer(GuestCpuState& c);
void mem_fill_words_answer(GuestCpuState& c);

// Memory helpers, stack arguments the caller removes: mem_clear (address, count) zeroes count
// bytes (ebx, esi, edi and ebp kept); mem_put_le and mem_put_be (address, value, count) write
// the value's bytes low first or high first, zeros for bytes beyond its four, nothing for a count
// of 0 or less (every register kept).
extern const RoutineContract kMemClearContract;
extern const RoutineContract kMemPutLeContract;
extern const RoutineContract kMemPutBeContract;
void mem_clear_answer(GuestCpuState& c);
void mem_put_le_answer(GuestCpuState& c);
void mem_put_be_answer(GuestCpuState& c);
// The error word: diag_set_error (code) stores the code and answers it in eax; diag_last_error
// (text buffer) answers the word's low half in eax (and with a buffer formats it there; the
// answer covers no buffer). Stack argument the caller removes; ebx, esi, edi and ebp kept.
extern const RoutineContract kDiagSetErrorContract;
extern const RoutineContract kDiagLastErrorContract;
void diag_set_error_answer(GuestCpuState& c);
void diag_last_error_answer(GuestCpuState& c);
// tick_now answers the tick counter in eax; tick_since (count), stack argument the caller
// removes, answers the counter less the count (wrapping); every other register kept.
extern const RoutineContract kTickNowContract;
extern const RoutineContract kTickSinceContract;
void tick_now_answer(GuestCpuState& c);
void tick_since_answer(GuestCpuState& c);
