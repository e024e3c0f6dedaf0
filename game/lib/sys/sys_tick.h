#pragma once
// The game library's clock: the tick service (a counter advanced by a worker thread that a
// self-re-arming one-shot multimedia timer wakes, and up to eight routines run on every tick),
// the counter routines and deadlines built on it, and the service tick that wait loops call to
// run periodic routines on the main thread at most once per tick.
//
// Stack arguments are removed by the caller unless noted; ebx, esi, edi and ebp are kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// ---- tick service ----
constexpr uint32_t kTickThread = 0x48C290;           // worker thread routine
constexpr uint32_t kTickSetPriorityHook = 0x48C3A0;  // (routine) -> eax = routine
constexpr uint32_t kTickTimerCallback = 0x48C3AC;    // five timer callback words, removed by itself
constexpr uint32_t kTickAddCallback = 0x48C42C;      // (routine)
constexpr uint32_t kTickRemoveCallback = 0x48C4B0;   // (routine)
constexpr uint32_t kTickCallbackCount = 0x48C52C;    // eax = edx = leading non-zero slots
constexpr uint32_t kTickStop = 0x48C59C;             // keeps every register but eax
constexpr uint32_t kTickStart = 0x48C60C;            // (rate in ticks a second)

// The service's words.
constexpr uint32_t kTickRoutines = 0x52EE60;  // 8 routine addresses, compact
constexpr uint32_t kTickRoutineSlots = 8;
constexpr uint32_t kTickClearedWord = 0x52EE80;
constexpr uint32_t kTickPeriod = 0x52EE84;        // ms per tick, 16.16 fixed point
constexpr uint32_t kTickPriorityHook = 0x52EE88;  // called before the tick routines; 0 = none
constexpr uint32_t kTickRunning = 0x52EE8C;
constexpr uint32_t kTickFraction = 0x52EE90;  // carried 1/65536 ms of the timer delays
constexpr uint32_t kTickMutex = 0x52EE94;
constexpr uint32_t kTickResolution = 0x52EE98;  // timer resolution, ms
constexpr uint32_t kTickWakeEvent = 0x52EE9C;
constexpr uint32_t kTickWorker = 0x52EEA0;        // ThreadRecord, 20 bytes
constexpr uint32_t kTickPendingTimer = 0x52EEB4;  // id of the armed timer; 0 = none
constexpr uint32_t kTickPcTimerCount = 0x52EEB8;  // 18.2 counts a second
constexpr uint32_t kTickCounter = 0x52EEBC;
constexpr uint32_t kTickRate = 0x4C6170;  // int32 ticks a second

// Import slots of the multimedia timer calls.
constexpr uint32_t kImportTimeBeginPeriod = 0x531418;
constexpr uint32_t kImportTimeEndPeriod = 0x53141C;
constexpr uint32_t kImportTimeGetDevCaps = 0x531420;
constexpr uint32_t kImportTimeSetEvent = 0x531424;

// Messages (guest data).
constexpr uint32_t kMsgTickSetEventFailed = 0x4B462C;
constexpr uint32_t kMsgTickTableFull = 0x4B4660;
constexpr uint32_t kMsgTickBadRate = 0x4B4678;  // one argument: the rate
constexpr uint32_t kMsgTickDevCapsFailed = 0x4B46A8;
constexpr uint32_t kMsgTickPeriodTooShort = 0x4B46D4;
constexpr uint32_t kMsgTickNoWorker = 0x4B4714;
constexpr uint32_t kMsgTickBeginPeriodFailed = 0x4B4740;

constexpr int32_t kTickRateFallback = 100;     // used when the fatal report of a bad rate returns
constexpr int32_t kTickWorkerLevel = 3;        // time-critical
constexpr uint32_t kTickPcTimerPerMs = 1193;   // 1/65536 counts per millisecond

void tick_start(GuestCpuState& c);
void tick_stop(GuestCpuState& c);
void tick_timer_callback(GuestCpuState& c);
void tick_thread(GuestCpuState& c);
void tick_set_priority_hook(GuestCpuState& c);
void tick_add_callback(GuestCpuState& c);
void tick_remove_callback(GuestCpuState& c);
void tick_callback_count(GuestCpuState& c);

// ---- counter routines and deadlines ----
constexpr uint32_t kSysReturnZero = 0x473320;
constexpr uint32_t kTickNow = 0x473324;            // eax = counter
constexpr uint32_t kTickSince = 0x47332A;          // (t) -> eax = counter - t
constexpr uint32_t kTickLap = 0x473334;            // eax = counter - lap start, edx = previous lap start
constexpr uint32_t kTickSetDeadline = 0x47334F;    // (n) -> eax = deadline = counter + n
constexpr uint32_t kTickWaitDeadline = 0x47335F;   // busy-waits; eax = counter - deadline
constexpr uint32_t kTickDeadlinePassed = 0x47336D; // eax = counter >= deadline (unsigned), edx = difference
constexpr uint32_t kTickDelay = 0x47337D;          // (n) runs the service tick until n ticks passed
constexpr uint32_t kSysPrePresentNop = 0x4733B0;
constexpr uint32_t kSysReturnOne = 0x4733E4;

constexpr uint32_t kTickDeadline = 0x4C61AC;
constexpr uint32_t kTickLapStart = 0x4C61B0;

void sys_return_zero(GuestCpuState& c);
void tick_now(GuestCpuState& c);
void tick_since(GuestCpuState& c);
void tick_lap(GuestCpuState& c);
void tick_set_deadline(GuestCpuState& c);
void tick_wait_deadline(GuestCpuState& c);
void tick_deadline_passed(GuestCpuState& c);
void tick_delay(GuestCpuState& c);
void sys_pre_present_nop(GuestCpuState& c);
void sys_return_one(GuestCpuState& c);

// ---- service tick ----
constexpr uint32_t kTickAddServiceCallback = 0x475AC0;     // (routine, interval in ticks)
constexpr uint32_t kTickRemoveServiceCallback = 0x475B74;  // (routine)
constexpr uint32_t kTickService = 0x475C14;                // (word) -> eax = OR of the results

constexpr uint32_t kServiceListMutex = 0x4C6210;
constexpr uint32_t kServiceResultStart = 0x4C6214;
constexpr uint32_t kServiceLastTick = 0x4C6218;
constexpr uint32_t kServiceBusy = 0x4C621C;
// ServiceCallback records: routine, interval, due tick.
constexpr uint32_t kServiceCallbacks = 0x52BD28;
constexpr uint32_t kServiceCallbackBytes = 12;
constexpr uint32_t kServiceCallbackSlots = 8;
constexpr uint32_t kServiceCallbackInterval = 4;  // field offsets
constexpr uint32_t kServiceCallbackDue = 8;
constexpr uint32_t kServiceContextBytes = 112;  // saved drawing context and screen bitmap header

constexpr uint32_t kMsgServiceListFull = 0x4B23D0;
constexpr uint32_t kMsgServiceNotMainThread = 0x4B23EC;

void tick_service(GuestCpuState& c);
void tick_add_service_callback(GuestCpuState& c);
void tick_remove_service_callback(GuestCpuState& c);
