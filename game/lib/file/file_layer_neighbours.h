#pragma once
// Routines of other components that the file layer, the archive fallback, the buffered files and
// the raw file access call (entry addresses in the game image).
#include <cstdint>

// Library threads and mutexes.
constexpr uint32_t kThreadCreateMutex = 0x476C68;  // thread_create_mutex: none; eax = handle
constexpr uint32_t kThreadLockMutex = 0x476C78;    // thread_lock_mutex: stack mutex; eax = 1 taken
constexpr uint32_t kThreadUnlockMutex = 0x476CFC;  // thread_unlock_mutex: stack mutex
constexpr uint32_t kThreadSleepMs = 0x476914;      // thread_sleep_ms: stack milliseconds

// Fatal errors, error word, debug text screen.
constexpr uint32_t kDiagFatal = 0x477A40;         // diag_fatal: stack format, values...
constexpr uint32_t kDiagLastError = 0x48F9C0;     // diag_last_error: stack text buffer or 0
constexpr uint32_t kDiagTakeOsError = 0x48F9EC;   // diag_take_os_error: none; eax = GetLastError
constexpr uint32_t kDiagSetError = 0x48FA14;      // diag_set_error: stack code
constexpr uint32_t kDiagTextPrintf = 0x48A080;    // diag_text_printf: stack format, values...

// Memory utilities and the memory manager's record accessors.
constexpr uint32_t kMemMove = 0x48EC60;          // mem_move: stack source, destination, count
constexpr uint32_t kMemSet = 0x48F158;           // mem_set: stack destination, count, byte
constexpr uint32_t kMemAllocChecked = 0x4A4C90;  // mem_alloc_checked: eax = size; eax = data or 0
constexpr uint32_t kMemFreeChecked = 0x4A4D18;   // mem_free_checked: eax = data
constexpr uint32_t kMemHandleData = 0x475980;    // mem_handle_data: stack record; eax = data
constexpr uint32_t kMemHandleSize = 0x475988;    // mem_handle_size: stack record; eax = size
