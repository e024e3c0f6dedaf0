#pragma once
// Contracts of the system library's thread, event and mutex wrappers that other components' tests
// stand in for. Each passes its arguments to the system call it wraps and answers that call's
// result in eax; ebx, esi, edi and ebp are kept; the caller removes the stack arguments.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// thread_create_mutex (no arguments) and thread_create_event (no arguments): eax = the new
// unnamed, unowned mutex's or auto-reset, unsignalled event's handle (0 when the system gives
// none).
extern const RoutineContract kThreadCreateMutexContract;
extern const RoutineContract kThreadCreateEventContract;

// thread_set_event (owner, event): eax = the system's answer to signalling the event (nonzero on
// success); thread_close_handle (handle): eax = the system's answer to closing it; thread_sleep_ms
// (milliseconds): an alertable sleep, eax = the sleep's answer (0 once the time has passed).
extern const RoutineContract kThreadSetEventContract;
extern const RoutineContract kThreadCloseHandleContract;
extern const RoutineContract kThreadSleepMsContract;

// thread_wait_event (event): waits without a time-out; eax = the event once it is signalled.
extern const RoutineContract kThreadWaitEventContract;

// thread_lock_mutex_ticks (mutex, ticks): waits for the mutex at most the ticks (at the tick
// rate); eax = 1 when it was taken, 0 when the time ran out. ecx and edx are not kept.
extern const RoutineContract kThreadLockMutexTicksContract;

// thread_is_current (thread): eax = 1 when the calling thread is the one named (the calling
// thread's own pseudo name, the main thread's 0, or a thread record), else 0.
extern const RoutineContract kThreadIsCurrentContract;

// thread_create (routine, stack size, level, unused, record): starts the routine on a new thread
// (made suspended, its record filled with the handle, stack size, level, 0 and the thread's id,
// its priority set, then resumed and a zero sleep taken); eax = 1, or 0 when the system makes no
// thread (the record untouched). A stand-in that starts a guest thread of its own answers for
// the system's thread and fills the record as the routine does.
extern const RoutineContract kThreadCreateContract;
void thread_create_answer(GuestCpuState& c, uint32_t handle, uint32_t id);

// Answer helpers of the cases above, for fakes whose system always succeeds.
void thread_set_event_answer(GuestCpuState& c);     // eax = 1
void thread_close_handle_answer(GuestCpuState& c);  // eax = 1
void thread_sleep_ms_answer(GuestCpuState& c);      // eax = 0
void thread_wait_event_answer(GuestCpuState& c);    // eax = the event
void thread_lock_taken_answer(GuestCpuState& c);    // eax = 1

// thread_terminate (thread): ends the thread named (a thread record, or the calling thread's own
// pseudo name) with exit code 0 and closes its handle; eax = the system's answer to the closing.
// Thread 0, the main thread, is a fatal error. A stand-in that ends a guest thread of its own
// answers for a system that closes the handle.
extern const RoutineContract kThreadTerminateContract;
void thread_terminate_answer(GuestCpuState& c);  // eax = 1
