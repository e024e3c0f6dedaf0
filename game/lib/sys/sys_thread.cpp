/*
 * Carries out the game's thread, mutex and event routines by calling Windows through guest import
 * slots, with arguments and results held in the guest CPU state and guest memory. Waits on handles
 * go through thread_wait_handles, reached by core_wait, and most single-handle routines add
 * wait_own_handle to turn the outcome into 1 or 0. Thread routines resolve their argument to a
 * handle or an id, which for the main thread comes from words that thread_module_init fills.
 * Routines that need those words run that set-up first if it has not happened yet.
 */
#include "game/lib/sys/sys_thread.h"

#include <initializer_list>

#include "game/lib/sys/sys_thread_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
constexpr uint32_t kNoTimeout = 0xFFFFFFFF;
constexpr uint32_t kWaitTimeoutResult = 258;  // WAIT_TIMEOUT
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kCreateSuspended = 4;
constexpr uint32_t kDuplicateSameAccess = 2;
constexpr uint32_t kAlertable = 1;

// A Windows call through its import slot (the callee removes its arguments).
uint32_t win_call(GuestCpuState& c, uint32_t slot, uint32_t return_address, std::initializer_list<uint32_t> args) {
  return call_stdcall(c, guest_r32(slot), return_address, args);
}

// The core wait on `count` handles at `handles`; returns its eax (edx holds the index).
uint32_t core_wait(GuestCpuState& c, uint32_t count, uint32_t handles, uint32_t ms, uint32_t return_address) {
  // The wait takes its arguments in registers, so this overwrites ebx; callers hold a
  // KeepRegisters to give their own caller's value back.
  c.eax = count;
  c.edx = handles;
  c.ebx = ms;
  call(c, kThreadWaitHandles, return_address);
  return c.eax;
}

void module_init_once(GuestCpuState& c, uint32_t return_address) {
  if (guest_r32(kThreadModuleReady) == 0) call_args(c, kThreadModuleInit, return_address, {0});
}

// The handle a thread argument names: the calling thread's pseudo handle, the main thread's real
// handle, or the record's handle.
uint32_t thread_handle_of(GuestCpuState& c, uint32_t thread, uint32_t return_address) {
  // The pseudo handle means whichever thread uses it, so it is fetched for each call and not
  // stored.
  if (thread == kThreadSelf) return win_call(c, kImportSlotGetCurrentThread, return_address, {});
  if (thread == kThreadMain) return guest_r32(kThreadMainHandle);
  return guest_r32(thread + kThreadRecordHandle);
}

// Levels -2 to 2 equal their Windows values, and only the ends are stretched: -3 becomes -15
// (idle) and 3 becomes 15 (time critical). A level outside the range, such as 5, gives normal
// priority, 0.
uint32_t level_to_priority(int32_t level) {
  switch (level) {
    case -3:
      return static_cast<uint32_t>(-15);
    case -2:
    case -1:
    case 0:
    case 1:
    case 2:
      return static_cast<uint32_t>(level);
    case 3:
      return 15;
    default:
      return 0;
  }
}

// Inverse of level_to_priority. A value outside the seven known ones reads as level 0, and that
// includes the error value 0x7FFFFFFF of GetThreadPriority.
int32_t priority_to_level(int32_t priority) {
  if (priority == -15) return -3;
  if (priority == 15) return 3;
  if (priority >= -2 && priority <= 2) return priority;
  return 0;
}

// ticks * 1000 / rate as the game computes it: a 32-bit product and a signed division, which
// faults on a rate of 0.
uint32_t ticks_to_ms(GuestCpuState& c, uint32_t ticks, uint32_t address) {
  // With a rate of 50, 20 ticks give 20000 / 50 = 400 ms. The division takes edx:eax as its
  // dividend, so edx must carry the sign of the product.
  const uint32_t product = ticks * 1000u;
  c.eax = product;
  c.edx = static_cast<int32_t>(product) < 0 ? 0xFFFFFFFFu : 0u;
  x86_idiv32(c, guest_r32(kTickRate), address);
  return c.eax;
}

// Waits on the one handle that is the routine's first stack argument; eax = 1 when that handle let
// the wait through.
void wait_own_handle(GuestCpuState& c, uint32_t ms, uint32_t self) {
  // The argument's own stack slot, at esp + 4 above the return address, serves as the one-entry
  // handle array. The core wait answers with the handle itself or 0, so comparing it with the
  // argument gives the 1 or 0.
  KeepRegisters keep(c);
  const uint32_t handle = arg<0>(c);
  const uint32_t r = core_wait(c, 1, c.esp + 4, ms, self);
  c.eax = r == handle ? 1u : 0u;
  ret(c);
}
}  // namespace

// ---- threads ----

void thread_start_trampoline(GuestCpuState& c) {
  // Windows passes one word to a new thread, and thread_create uses it for the routine's address.
  // The routine receives that same address as its argument, its own result is dropped, and the
  // thread's exit code is 0. As a stdcall entry, this removes its 4 argument bytes itself.
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  c.eax = routine;
  call_args(c, routine, kThreadStartTrampoline, {routine});
  c.eax = 0;
  ret(c, 4);
}

void thread_module_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kThreadModuleReady) == 0) {
    // The thread that gets here first becomes the main thread for the rest of the run.
    guest_w32(kThreadMainId, win_call(c, kImportSlotGetCurrentThreadId, kThreadModuleInit, {}));
    const uint32_t process = win_call(c, kImportSlotGetCurrentProcess, kThreadModuleInit, {});
    const uint32_t pseudo = win_call(c, kImportSlotGetCurrentThread, kThreadModuleInit, {});
    // Duplicating the pseudo handle yields a real one that still names this thread when another
    // thread uses it. Windows writes it straight into the kThreadMainHandle word.
    win_call(c, kImportSlotDuplicateHandle, kThreadModuleInit,
             {process, pseudo, process, kThreadMainHandle, 0, 0, kDuplicateSameAccess});
    guest_w32(kThreadModuleReady, 1);
  }
  ret(c);
}

void thread_create(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  const uint32_t stack_size = arg<1>(c);
  const uint32_t level = arg<2>(c);
  const uint32_t record = arg<4>(c);
  GuestFrame frame(c, 4);
  const uint32_t id = frame.at(0);
  const uint32_t handle = win_call(c, kImportSlotCreateThread, kThreadCreate,
                                   {0, stack_size, kThreadStartTrampoline, routine, kCreateSuspended, id});
  // On failure the caller's record is left untouched and the answer is 0.
  if (handle == 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  module_init_once(c, kThreadCreate);
  // The thread was created suspended, so the record is complete and the priority set before its
  // routine can run. The handle must be stored before thread_set_priority, which reads it from the
  // record.
  guest_w32(record + kThreadRecordHandle, handle);
  guest_w32(record + kThreadRecordStackSize, stack_size);
  guest_w32(record + kThreadRecordLevel, level);
  guest_w32(record + kThreadRecordSpare, 0);
  guest_w32(record + kThreadRecordId, guest_r32(id));
  call_args(c, kThreadSetPriority, kThreadCreate, {record, level});
  win_call(c, kImportSlotResumeThread, kThreadCreate, {handle});
  // A sleep of 0 ms gives up the rest of the time slice, which lets a ready thread of equal
  // priority run.
  win_call(c, kImportSlotSleepEx, kThreadCreate, {0, kAlertable});
  c.eax = 1;
  ret(c);
}

void thread_unsupported(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kDiagFatal, kThreadUnsupported, {kMsgThreadUnsupported});
  c.eax = 0;
  ret(c);
}

void thread_terminate(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t thread = arg<0>(c);
  if (thread == kThreadMain) {
    call_args(c, kDiagFatal, kThreadTerminate, {kMsgThreadTerminateMain});
    // Back only while an earlier fatal stop is reported: there is no thread to end.
    c.eax = 0;
    ret(c);
    return;
  }
  const uint32_t handle = thread == kThreadSelf ? win_call(c, kImportSlotGetCurrentThread, kThreadTerminate, {})
                                                : guest_r32(thread + kThreadRecordHandle);
  // For the calling thread, execution ends here and the close below is not reached. For another
  // thread the handle is closed after the termination that needs it.
  win_call(c, kImportSlotTerminateThread, kThreadTerminate, {handle, 0});
  c.eax = win_call(c, kImportSlotCloseHandle, kThreadTerminate, {handle});
  ret(c);
}

void thread_sleep_ms(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The sleep is alertable, so a queued asynchronous call can end it early; eax is then non-zero,
  // and 0 after the full time.
  c.eax = win_call(c, kImportSlotSleepEx, kThreadSleepMs, {arg<0>(c), kAlertable});
  ret(c);
}

void thread_sleep_ticks(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ticks = arg<0>(c);
  // With no tick rate set, a tick counts as 10 ms, which also avoids dividing by 0: 5 ticks sleep
  // 50 ms.
  const uint32_t ms = guest_r32(kTickRate) == 0 ? ticks * 10u : ticks_to_ms(c, ticks, kThreadSleepTicks);
  c.eax = win_call(c, kImportSlotSleepEx, kThreadSleepTicks, {ms, kAlertable});
  ret(c);
}

void thread_is_current(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t thread = arg<0>(c);
  // The main thread's id must be in place before the comparison below. If this call does the
  // set-up, the caller itself becomes the main thread.
  module_init_once(c, kThreadIsCurrent);
  const uint32_t id = win_call(c, kImportSlotGetCurrentThreadId, kThreadIsCurrent, {});
  if (thread == kThreadSelf) {
    c.eax = 1;
  } else if (thread == kThreadMain) {
    c.eax = id == guest_r32(kThreadMainId) ? 1u : 0u;
  } else {
    c.eax = id == guest_r32(thread + kThreadRecordId) ? 1u : 0u;
  }
  ret(c);
}

void thread_get_priority(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t thread = arg<0>(c);
  module_init_once(c, kThreadGetPriority);
  const uint32_t handle = thread_handle_of(c, thread, kThreadGetPriority);
  const uint32_t priority = win_call(c, kImportSlotGetThreadPriority, kThreadGetPriority, {handle});
  c.eax = static_cast<uint32_t>(priority_to_level(static_cast<int32_t>(priority)));
  ret(c);
}

void thread_set_priority(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t thread = arg<0>(c);
  const auto level = arg<1, int32_t>(c);
  module_init_once(c, kThreadSetPriority);
  const uint32_t handle = thread_handle_of(c, thread, kThreadSetPriority);
  // The answer is Windows' own, non-zero on success. The level word in the record keeps what
  // thread_create stored.
  c.eax = win_call(c, kImportSlotSetThreadPriority, kThreadSetPriority, {handle, level_to_priority(level)});
  ret(c);
}

void thread_enter_critical(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The mutex is created without an owner, so even the thread that creates it has to acquire it
  // through the wait below.
  if (guest_r32(kThreadCriticalMutex) == 0) {
    guest_w32(kThreadCriticalMutex, win_call(c, kImportSlotCreateMutexA, kThreadEnterCritical, {0, 0, 0}));
  }
  const uint32_t r = core_wait(c, 1, kThreadCriticalMutex, 0, kThreadEnterCritical);
  if (r != 0 && r == guest_r32(kThreadCriticalMutex)) {
    ret(c);
    return;
  }
  core_wait(c, 1, kThreadCriticalMutex, kNoTimeout, kThreadEnterCritical);
  guest_w32(kThreadCriticalLevel, call_args(c, kThreadGetPriority, kThreadEnterCritical, {kThreadSelf}));
  call_args(c, kThreadSetPriority, kThreadEnterCritical, {kThreadSelf, 3});
  ret(c);
}

void thread_leave_critical(GuestCpuState& c) {
  KeepRegisters keep(c);
  // A mutex word of 0 means the section has never been entered, so there is nothing to release.
  if (guest_r32(kThreadCriticalMutex) == 0) {
    call_args(c, kDiagFatal, kThreadLeaveCritical, {kMsgThreadLeaveCritical});
    c.eax = 0;
    ret(c);
    return;
  }
  // The saved level is a single shared word, so it is read before the release lets another thread
  // in to overwrite it.
  call_args(c, kThreadSetPriority, kThreadLeaveCritical, {kThreadSelf, guest_r32(kThreadCriticalLevel)});
  c.eax = win_call(c, kImportSlotReleaseMutex, kThreadLeaveCritical, {guest_r32(kThreadCriticalMutex)});
  ret(c);
}

// ---- waits, mutexes and events ----

void thread_wait_handles(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t count = c.eax;
  const uint32_t handles = c.edx;
  const uint32_t timeout = c.ebx;
  const bool forever = timeout == kNoTimeout;
  // The time left: the deadline less the tick count (read twice, the second value counts). A
  // finite wait whose deadline has passed waits no longer, where the difference would wrap.
  uint32_t start = 0;
  auto time_left = [&]() -> uint32_t {
    win_call(c, kImportSlotGetTickCount, kThreadWaitHandles, {});
    const uint32_t now = win_call(c, kImportSlotGetTickCount, kThreadWaitHandles, {});
    if (forever) return kNoTimeout - now;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms. With a timeout of 500 begun at 1000, a count of 1200 leaves 300 and one of 1600 leaves
    // 0.
    const uint32_t elapsed = now - start;
    return elapsed > timeout ? 0u : timeout - elapsed;
  };
  if (!forever) start = win_call(c, kImportSlotGetTickCount, kThreadWaitHandles, {});
  uint32_t wait_ms = time_left();
  uint32_t eax = 0;
  uint32_t r = 0;
  for (;;) {
    r = win_call(c, kImportSlotWaitForMultipleObjectsEx, kThreadWaitHandles, {count, handles, 0, wait_ms, 0});
    // Windows reports a signalled handle as its index from 0, so with three handles a result of 2
    // picks the word at handles + 8.
    if (r < count) {
      eax = guest_r32(handles + 4 * r);
      break;
    }
    // Only a single-handle wait that failed with the I/O pending error is tried again. The time
    // left is worked out anew, so retries do not stretch a finite wait.
    if (r == kWaitTimeoutResult || count != 1) break;
    if (win_call(c, kImportSlotGetLastError, kThreadWaitHandles, {}) != kErrorIoPending) break;
    wait_ms = time_left();
    if (wait_ms == 0) break;
    guest_loop_tick();
  }
  c.eax = eax;
  c.edx = r;
  // The calls above may change ecx, which this routine promises to keep.
  c.ecx = ecx;
  ret(c);
}

void thread_create_event(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The zeros ask for an unnamed auto-reset event that starts unsignalled, so each signal releases
  // one wait and is used up by it.
  c.eax = win_call(c, kImportSlotCreateEventA, kThreadCreateEvent, {0, 0, 0, 0});
  ret(c);
}

void thread_set_event(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = win_call(c, kImportSlotSetEvent, kThreadSetEvent, {arg<1>(c)});
  ret(c);
}

// A time of 0 polls without blocking. Finding an auto-reset event signalled also clears it, so a
// second test answers 0 until it is set again.
void thread_test_event(GuestCpuState& c) { wait_own_handle(c, 0, kThreadTestEvent); }

void thread_wait_event(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The answer stays as the core wait left it: the event handle in eax, not 1.
  core_wait(c, 1, c.esp + 4, kNoTimeout, kThreadWaitEvent);
  ret(c);
}

void thread_wait_event_ticks(GuestCpuState& c) {
  // The tick rate must not be 0 here, as there is no fallback like the one in thread_sleep_ticks.
  wait_own_handle(c, ticks_to_ms(c, arg<1>(c), kThreadWaitEventTicks), kThreadWaitEventTicks);
}

void thread_wait_any(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The caller learns which handle ended the wait from eax and its index from edx.
  core_wait(c, arg<0>(c), arg<1>(c), kNoTimeout, kThreadWaitAny);
  ret(c);
}

void thread_close_handle(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = win_call(c, kImportSlotCloseHandle, kThreadCloseHandle, {arg<0>(c)});
  ret(c);
}

void thread_create_mutex(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = win_call(c, kImportSlotCreateMutexA, kThreadCreateMutex, {0, 0, 0});
  ret(c);
}

// A Windows mutex may be locked again by the thread that owns it, and each successful lock needs
// its own unlock.
void thread_lock_mutex(GuestCpuState& c) { wait_own_handle(c, kNoTimeout, kThreadLockMutex); }

void thread_try_lock_mutex(GuestCpuState& c) { wait_own_handle(c, 0, kThreadTryLockMutex); }

void thread_lock_mutex_ticks(GuestCpuState& c) {
  wait_own_handle(c, ticks_to_ms(c, arg<1>(c), kThreadLockMutexTicks), kThreadLockMutexTicks);
}

void thread_unlock_mutex(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Windows lets only the owning thread release a mutex; for another thread the call fails and eax
  // is 0.
  c.eax = win_call(c, kImportSlotReleaseMutex, kThreadUnlockMutex, {arg<0>(c)});
  ret(c);
}
