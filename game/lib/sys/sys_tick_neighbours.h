#pragma once
// Entry addresses of the routines outside the tick component that it calls.
#include <cstdint>

// Library threads, mutexes and events.
constexpr uint32_t kThreadCreate = 0x476820;       // thread_create(routine, stack size, level, -1, record) -> 1/0
constexpr uint32_t kThreadSleepMs = 0x476914;      // thread_sleep_ms(ms)
constexpr uint32_t kThreadIsCurrent = 0x476968;    // thread_is_current(thread; 0 = main) -> 1/0
constexpr uint32_t kThreadCreateEvent = 0x476BA8;  // thread_create_event() -> auto-reset event
constexpr uint32_t kThreadSetEvent = 0x476BB8;     // thread_set_event(record, event)
constexpr uint32_t kThreadWaitEvent = 0x476BE8;    // thread_wait_event(event)
constexpr uint32_t kThreadCloseHandle = 0x476C58;  // thread_close_handle(handle)
constexpr uint32_t kThreadCreateMutex = 0x476C68;  // thread_create_mutex() -> mutex
constexpr uint32_t kThreadLockMutex = 0x476C78;    // thread_lock_mutex(mutex) -> 1/0
constexpr uint32_t kThreadUnlockMutex = 0x476CFC;  // thread_unlock_mutex(mutex)

// Background callback thread and the library's millisecond clock.
constexpr uint32_t kSysClockMs = 0x49CEB0;              // sys_clock_ms() -> GetTickCount
constexpr uint32_t kThreadBackgroundSignal = 0x49D13C;  // thread_background_signal()

// Start-up and fatal errors.
constexpr uint32_t kSysOnExit = 0x487B78;  // sys_on_exit(routine)
constexpr uint32_t kDiagFatal = 0x477A40;  // diag_fatal(format, ...)

// Graphics library: the drawing context around the service tick's routines.
constexpr uint32_t kGfxEnd = 0x473614;             // gfx_end()
constexpr uint32_t kGfxSaveContext = 0x49B220;     // gfx_save_context(112-byte buffer)
constexpr uint32_t kGfxRestoreContext = 0x49B248;  // gfx_restore_context(buffer)
