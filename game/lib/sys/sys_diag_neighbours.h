#pragma once
// Routines and data words of other game library components that the fatal-error path, the error
// word and the debug text screen call or read.
#include <cstdint>

constexpr uint32_t kTickStop = 0x48C59C;              // tick_stop: stops the tick service
constexpr uint32_t kDispShutdown = 0x477408;          // disp_shutdown: releases the display, closes the window
constexpr uint32_t kThreadCreateMutex = 0x476C68;     // thread_create_mutex: eax = new mutex handle
constexpr uint32_t kThreadLockMutexTicks = 0x476CBC;  // thread_lock_mutex_ticks (mutex, ticks): eax = 1 when taken
constexpr uint32_t kThreadUnlockMutex = 0x476CFC;     // thread_unlock_mutex (mutex)
constexpr uint32_t kMemMove = 0x48EC60;               // mem_move (source, destination, count)
constexpr uint32_t kMemClear = 0x48F1D4;              // mem_clear (destination, count)

// The tick service's rate word (ticks per second, set by tick_start).
constexpr uint32_t kTickRate = 0x4C6170;
