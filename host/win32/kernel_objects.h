#pragma once
// The emulated thread, TLS, event, mutex, wait and handle calls, and the host operations they
// share: the wait on a set of handles, the list of threads made by CreateThread.
#include <cstdint>

#include "host/win32/handles.h"

constexpr int kWaitHandlesMax = 64;
constexpr uint32_t kWaitTimeout = 258;  // WAIT_TIMEOUT
constexpr uint32_t kWaitInfinite = 0xFFFFFFFF;
constexpr int kThreadListCapacity = 64;
constexpr uint32_t kTlsSlots = 64;

// One wait call's request; lives on the waiting thread's stack while it is parked.
struct WaitRequest {
  uint32_t handles[kWaitHandlesMax];
  int32_t count;
  int32_t wait_all;
  GuestThread* waiter;  // nullptr: the current guest thread
};

// Waits until the request is satisfied (acquiring what it takes) or the timeout (ms, kWaitInfinite
// for none) ends: returns the index of the handle that satisfied a wait-any, 0 for a wait-all, or
// kWaitTimeout.
uint32_t emu_wait_objects(WaitRequest* request, uint32_t timeout_ms);
// The scheduler's predicate for a parked wait (data: the WaitRequest).
bool emu_wait_predicate(void* request);
// True when `handle` would let `waiter` through now (a handle that names nothing always does).
bool emu_handle_signalled(uint32_t handle, GuestThread* waiter);
// True when a guest thread that has not ended is parked in a wait that includes `handle`.
bool emu_wait_includes(uint32_t handle);

// The thread that CreateThread listed under `handle`, or nullptr.
GuestThread* emu_thread_listed(uint32_t handle);

// Internal to the family: resets of the parts kept in other files, and the freeing of closed
// entries once no thread waits on them.
void emu_threads_reset();
void emu_waits_reset();
void emu_handles_sweep_closed();

// The emulated calls (the argument words start at `args`).
uint32_t GetCurrentThread(uint32_t args);
uint32_t GetCurrentThreadId(uint32_t args);
uint32_t DuplicateHandle(uint32_t args);
uint32_t TlsAlloc(uint32_t args);
uint32_t TlsFree(uint32_t args);
uint32_t TlsGetValue(uint32_t args);
uint32_t TlsSetValue(uint32_t args);
[[noreturn]] uint32_t ExitThread(uint32_t args);
uint32_t SetThreadPriority(uint32_t args);
uint32_t GetThreadPriority(uint32_t args);
uint32_t CreateThread(uint32_t args);
uint32_t ResumeThread(uint32_t args);
uint32_t TerminateThread(uint32_t args);
uint32_t SleepEx(uint32_t args);
uint32_t CreateEventA(uint32_t args);
uint32_t SetEvent(uint32_t args);
uint32_t CreateMutexA(uint32_t args);
uint32_t ReleaseMutex(uint32_t args);
uint32_t WaitForSingleObject(uint32_t args);
uint32_t WaitForMultipleObjectsEx(uint32_t args);
uint32_t CloseHandle(uint32_t args);
