#pragma once
// The game library's threads, mutexes and events over the Windows calls of its import table.
//
// A thread argument is the guest address of a ThreadRecord, or 0 for the main thread (the one that
// ran thread_module_init) or -1 for the calling thread. Priority levels -3..3 map onto the Windows
// priorities -15, -2, -1, 0, 1, 2, 15. Every routine takes stack arguments (removed by the caller)
// and keeps ebx, esi, edi and ebp, except thread_wait_handles, which takes registers.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ThreadRecord, 20 bytes in the caller's memory.
constexpr uint32_t kThreadRecordHandle = 0x0;
constexpr uint32_t kThreadRecordStackSize = 0x4;
constexpr uint32_t kThreadRecordLevel = 0x8;
constexpr uint32_t kThreadRecordSpare = 0xC;  // zeroed at creation
constexpr uint32_t kThreadRecordId = 0x10;
constexpr uint32_t kThreadRecordBytes = 20;

constexpr uint32_t kThreadMain = 0;            // thread argument: the main thread
constexpr uint32_t kThreadSelf = 0xFFFFFFFF;   // thread argument: the calling thread

// Thread module words.
constexpr uint32_t kThreadModuleReady = 0x4C6254;     // 1 once thread_module_init has run
constexpr uint32_t kThreadMainHandle = 0x52CD90;      // real handle of the main thread
constexpr uint32_t kThreadMainId = 0x52CD94;          // thread id of the main thread
constexpr uint32_t kThreadCriticalMutex = 0x4C6258;   // the global section's mutex; 0 until first used
constexpr uint32_t kThreadCriticalLevel = 0x4C625C;   // level saved by the global section

// Messages (printf formats in the game's data).
constexpr uint32_t kMsgThreadTerminateMain = 0x4B2510;
constexpr uint32_t kMsgThreadUnsupported = 0x4B24C8;
constexpr uint32_t kMsgThreadLeaveCritical = 0x4B2540;

// Import slots of the Windows calls.
constexpr uint32_t kImportSlotCloseHandle = 0x5312E0;
constexpr uint32_t kImportSlotCreateEventA = 0x5312E4;
constexpr uint32_t kImportSlotCreateMutexA = 0x5312EC;
constexpr uint32_t kImportSlotCreateThread = 0x5312F0;
constexpr uint32_t kImportSlotDuplicateHandle = 0x5312F8;
constexpr uint32_t kImportSlotGetCurrentProcess = 0x531320;
constexpr uint32_t kImportSlotGetCurrentThreadId = 0x531324;
constexpr uint32_t kImportSlotGetCurrentThread = 0x531328;
constexpr uint32_t kImportSlotGetLastError = 0x53133C;
constexpr uint32_t kImportSlotGetThreadPriority = 0x531348;
constexpr uint32_t kImportSlotGetTickCount = 0x53134C;
constexpr uint32_t kImportSlotReleaseMutex = 0x531370;
constexpr uint32_t kImportSlotResumeThread = 0x531374;
constexpr uint32_t kImportSlotSetEvent = 0x531384;
constexpr uint32_t kImportSlotSetThreadPriority = 0x531390;
constexpr uint32_t kImportSlotSleepEx = 0x531394;
constexpr uint32_t kImportSlotTerminateThread = 0x531398;
constexpr uint32_t kImportSlotWaitForMultipleObjectsEx = 0x53139C;

// Threads.
constexpr uint32_t kThreadStartTrampoline = 0x4767B8;  // Windows start routine; stdcall (routine)
constexpr uint32_t kThreadModuleInit = 0x4767D0;       // (unused word)
constexpr uint32_t kThreadCreate = 0x476820;           // (routine, stack size, level, unused, record)
constexpr uint32_t kThreadUnsupported = 0x4768B4;      // ()
constexpr uint32_t kThreadTerminate = 0x4768C4;        // (thread)
constexpr uint32_t kThreadSleepMs = 0x476914;          // (ms)
constexpr uint32_t kThreadSleepTicks = 0x476924;       // (ticks)
constexpr uint32_t kThreadIsCurrent = 0x476968;        // (thread)
constexpr uint32_t kThreadGetPriority = 0x4769B4;      // (thread)
constexpr uint32_t kThreadSetPriority = 0x476A64;      // (thread, level)
constexpr uint32_t kThreadEnterCritical = 0x476AE8;    // ()
constexpr uint32_t kThreadLeaveCritical = 0x476B64;    // ()

// Waits, mutexes and events.
constexpr uint32_t kThreadWaitHandles = 0x476720;      // eax = count, edx = handle array, ebx = ms
constexpr uint32_t kThreadCreateEvent = 0x476BA8;      // ()
constexpr uint32_t kThreadSetEvent = 0x476BB8;         // (unused word, event)
constexpr uint32_t kThreadTestEvent = 0x476BC8;        // (event)
constexpr uint32_t kThreadWaitEvent = 0x476BE8;        // (event)
constexpr uint32_t kThreadWaitEventTicks = 0x476C00;   // (event, ticks)
constexpr uint32_t kThreadWaitAny = 0x476C40;          // (count, handle array)
constexpr uint32_t kThreadCloseHandle = 0x476C58;      // (handle)
constexpr uint32_t kThreadCreateMutex = 0x476C68;      // ()
constexpr uint32_t kThreadLockMutex = 0x476C78;        // (mutex)
constexpr uint32_t kThreadTryLockMutex = 0x476C9C;     // (mutex)
constexpr uint32_t kThreadLockMutexTicks = 0x476CBC;   // (mutex, ticks)
constexpr uint32_t kThreadUnlockMutex = 0x476CFC;      // (mutex)

void thread_start_trampoline(GuestCpuState& c);
void thread_module_init(GuestCpuState& c);
void thread_create(GuestCpuState& c);
void thread_unsupported(GuestCpuState& c);
void thread_terminate(GuestCpuState& c);
void thread_sleep_ms(GuestCpuState& c);
void thread_sleep_ticks(GuestCpuState& c);
void thread_is_current(GuestCpuState& c);
void thread_get_priority(GuestCpuState& c);
void thread_set_priority(GuestCpuState& c);
void thread_enter_critical(GuestCpuState& c);
void thread_leave_critical(GuestCpuState& c);

// eax = the handle that let the wait through, edx = its index; 0 in eax on a time-out or failure,
// with the wait's raw result in edx. Keeps ebx, ecx, esi, edi and ebp.
void thread_wait_handles(GuestCpuState& c);
void thread_create_event(GuestCpuState& c);
void thread_set_event(GuestCpuState& c);
void thread_test_event(GuestCpuState& c);
void thread_wait_event(GuestCpuState& c);
void thread_wait_event_ticks(GuestCpuState& c);
void thread_wait_any(GuestCpuState& c);
void thread_close_handle(GuestCpuState& c);
void thread_create_mutex(GuestCpuState& c);
void thread_lock_mutex(GuestCpuState& c);
void thread_try_lock_mutex(GuestCpuState& c);
void thread_lock_mutex_ticks(GuestCpuState& c);
void thread_unlock_mutex(GuestCpuState& c);
