#pragma once
// The background callback thread: up to eight routines run on a thread of their own once per
// wake-up, which the tick service gives on every tick; and the library's millisecond clock.
//
// The lock word doubles as the running flag: non-zero (the thread's mutex) while the thread exists.
// Routines take stack arguments (removed by the caller) and keep ebx, esi, edi and ebp.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// BackgroundThreadState.
constexpr uint32_t kBackgroundSlots = 0x530080;         // 8 routine words, compact, ending at the first 0
constexpr uint32_t kBackgroundSlotCount = 8;
constexpr uint32_t kBackgroundThreadRecord = 0x5300A0;  // the thread's ThreadRecord
constexpr uint32_t kBackgroundLock = 0x5300B4;          // mutex handle while the thread exists, else 0
constexpr uint32_t kBackgroundWakeEvent = 0x4F39AC;     // auto-reset event made by the thread; 0 without it

constexpr int32_t kBackgroundThreadLevel = 2;

// Message (printf format in the game's data).
constexpr uint32_t kMsgBackgroundThreadFailed = 0x4B5F48;

constexpr uint32_t kSysClockMs = 0x49CEB0;              // () eax = GetTickCount
constexpr uint32_t kThreadBackgroundBody = 0x49CEB8;    // thread routine
constexpr uint32_t kThreadBackgroundStop = 0x49CF44;    // () keeps every register but eax
constexpr uint32_t kThreadBackgroundStart = 0x49CFB4;   // ()
constexpr uint32_t kThreadBackgroundAdd = 0x49D028;     // (routine)
constexpr uint32_t kThreadBackgroundRemove = 0x49D0A0;  // (routine)
constexpr uint32_t kThreadBackgroundSignal = 0x49D13C;  // ()

void sys_clock_ms(GuestCpuState& c);
void thread_background_body(GuestCpuState& c);
void thread_background_stop(GuestCpuState& c);
void thread_background_start(GuestCpuState& c);
void thread_background_add(GuestCpuState& c);
void thread_background_remove(GuestCpuState& c);
void thread_background_signal(GuestCpuState& c);
