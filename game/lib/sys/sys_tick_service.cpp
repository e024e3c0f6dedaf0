// The tick service: start and stop, the timer callback that re-arms itself and wakes the worker,
// the worker that counts ticks and runs the tick routines, and the table of tick routines.
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_tick_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kTimeCapsBytes = 8;  // minimum and maximum period
constexpr uint32_t kWorkerStackSize = 0;
constexpr uint32_t kThreadArgUnused = 0xFFFFFFFF;
// As the flags of timeSetEvent, 0 asks for a single call of the callback, which is why the
// callback has to arm each following timer itself.
constexpr uint32_t kOneShot = 0;

// Slots are 4 bytes apart: slot 7 is at 0x52EE7C, the last word before kTickClearedWord.
uint32_t tick_service_slot_address(uint32_t i) { return kTickRoutines + 4 * i; }

void lock(GuestCpuState& c, uint32_t mutex, uint32_t from) { call_args(c, kThreadLockMutex, from, {mutex}); }
void unlock(GuestCpuState& c, uint32_t mutex, uint32_t from) { call_args(c, kThreadUnlockMutex, from, {mutex}); }

void fatal(GuestCpuState& c, uint32_t message, uint32_t from) { call_args(c, kDiagFatal, from, {message}); }

void wake_worker(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadSetEvent, from, {kTickWorker, guest_r32(kTickWakeEvent)});
}

}  // namespace

// Sets the rate, zeroes the counters and, if the service is not running, sets up the timer
// resolution and the worker. A call while it runs keeps the worker and the armed timer; the new
// period counts from the next timer callback on. The table of tick routines is not touched, so
// routines added before the first start stay listed.
void tick_start(GuestCpuState& c) {
  KeepRegisters keep(c);
  int32_t rate = arg<0, int32_t>(c);
  // The unsigned subtraction checks both ends at once: 0 wraps to 0xFFFFFFFF and negative rates
  // become huge, so only 1 to 10000 passes.
  if (static_cast<uint32_t>(rate) - 1u >= 10000u) {
    call_args(c, kDiagFatal, kTickStart, {kMsgTickBadRate, static_cast<uint32_t>(rate)});
    rate = kTickRateFallback;
  }
  // tick_stop closes the mutex and zeroes this word, so a start after a stop makes a new one.
  if (guest_r32(kTickMutex) == 0) guest_w32(kTickMutex, call_args(c, kThreadCreateMutex, kTickStart, {}));
  const uint32_t mutex = guest_r32(kTickMutex);
  lock(c, mutex, kTickStart);

  guest_w32(kTickFraction, 0);
  guest_w32(kTickClearedWord, 0);
  guest_w32(kTickPcTimerCount, 0);
  guest_w32(kTickCounter, 0);
  guest_w32(kTickRate, static_cast<uint32_t>(rate));
  // 1000 ms times 65536, divided by the rate. Rate 100 gives 655360, exactly 10 ms; rate 60 gives
  // 1092266, which is 16 ms and 43690/65536.
  const uint32_t period = static_cast<uint32_t>(65536000 / rate);
  guest_w32(kTickPeriod, period);

  if (guest_r32(kTickRunning) == 0) {
    GuestFrame caps(c, kTimeCapsBytes);
    if (call_stdcall(c, guest_r32(kImportTimeGetDevCaps), kTickStart, {caps.at(0), kTimeCapsBytes}) != 0) {
      fatal(c, kMsgTickDevCapsFailed, kTickStart);
      unlock(c, mutex, kTickStart);
      ret(c);
      return;
    }
    const uint32_t period_min = guest_r32(caps.at(0));
    const uint32_t period_max = guest_r32(caps.at(4));
    // The device's minimum, but at least 1 ms and no more than its maximum.
    uint32_t resolution = period_min != 0 ? period_min : 1;
    if (period_max <= resolution) resolution = period_max;
    guest_w32(kTickResolution, resolution);

    // A tick may not be shorter than one resolution step. At 1 ms, rate 1000 gives 65536 and
    // passes, while 1001 gives 65470 and is refused, although the range check above lets it
    // through.
    if (period < resolution * 65536u) {
      fatal(c, kMsgTickPeriodTooShort, kTickStart);
      unlock(c, mutex, kTickStart);
      ret(c);
      return;
    }
    if (call_args(c, kThreadCreate, kTickStart,
                  {kTickThread, kWorkerStackSize, static_cast<uint32_t>(kTickWorkerLevel), kThreadArgUnused,
                   kTickWorker}) == 0) {
      fatal(c, kMsgTickNoWorker, kTickStart);
      unlock(c, mutex, kTickStart);
      ret(c);
      return;
    }
    if (call_stdcall(c, guest_r32(kImportTimeBeginPeriod), kTickStart, {resolution}) != 0) {
      // The worker finds the service not running and ends.
      wake_worker(c, kTickStart);
      fatal(c, kMsgTickBeginPeriodFailed, kTickStart);
      unlock(c, mutex, kTickStart);
      ret(c);
      return;
    }
    // Set only after every step has succeeded, since the worker and the timer callback both take
    // this word as the sign to carry on.
    guest_w32(kTickRunning, 1);
    call_args(c, kSysOnExit, kTickStart, {kTickStop});
  }
  unlock(c, mutex, kTickStart);

  // Arms the first timer and counts one tick at once.
  if (guest_r32(kTickRunning) != 0 && guest_r32(kTickPendingTimer) == 0) {
    // Called directly, with five zero words it does not read. Testing for a pending timer first
    // keeps a repeated start from beginning a second chain of timers beside the one already
    // running.
    call_stdcall(c, kTickTimerCallback, kTickStart, {0, 0, 0, 0, 0});
  }
  ret(c);
}

// Each call arms the next timer, so the chain lasts as long as kTickRunning is set. The part of a
// millisecond that a delay cannot express is carried over: at rate 60 the first delay is 16 ms
// with 43690 left, the next sum is 1135956, giving 17 ms with 21844 left, and the average stays
// near the true period.
void tick_timer_callback(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t sum = guest_r32(kTickPeriod) + guest_r32(kTickFraction);
  guest_w32(kTickFraction, sum & 0xFFFFu);
  if (guest_r32(kTickRunning) != 0) {
    const uint32_t delay = static_cast<uint32_t>(static_cast<int32_t>(sum) >> 16);
    const uint32_t id = call_stdcall(c, guest_r32(kImportTimeSetEvent), kTickTimerCallback,
                                     {delay, guest_r32(kTickResolution), kTickTimerCallback, 0, kOneShot});
    // timeSetEvent returns 0 on failure, which is also the mark for no armed timer, so tick_stop
    // will not wait for a timer that does not exist.
    guest_w32(kTickPendingTimer, id);
    if (id == 0) fatal(c, kMsgTickSetEventFailed, kTickTimerCallback);
  } else {
    // Lets the wait loop in tick_stop finish.
    guest_w32(kTickPendingTimer, 0);
  }
  wake_worker(c, kTickTimerCallback);
  call(c, kThreadBackgroundSignal, kTickTimerCallback);
  ret(c, 20);
}

// Sleeps on its own event; each wake either counts one tick and runs the hook and the tick
// routines, or, with the service stopped, closes the event and ends the thread.
void tick_thread(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t previous_ms = call_args(c, kSysClockMs, kTickThread, {});
  uint32_t pc_remainder = 0;  // 1/65536 counts, below 65536 between ticks
  guest_w32(kTickWakeEvent, call_args(c, kThreadCreateEvent, kTickThread, {}));
  // Waits here until the start that made this thread has finished its set-up.
  lock(c, guest_r32(kTickMutex), kTickThread);
  unlock(c, guest_r32(kTickMutex), kTickThread);

  for (;;) {
    call_args(c, kThreadWaitEvent, kTickThread, {guest_r32(kTickWakeEvent)});
    // Tested before locking because tick_stop may already have closed the mutex and zeroed its
    // word.
    if (guest_r32(kTickRunning) == 0) {
      call_args(c, kThreadCloseHandle, kTickThread, {guest_r32(kTickWakeEvent)});
      guest_w32(kTickWakeEvent, 0);
      ret(c);
      return;
    }
    lock(c, guest_r32(kTickMutex), kTickThread);
    guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);

    const uint32_t now_ms = call_args(c, kSysClockMs, kTickThread, {});
    // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps. With 10
    // ms ticks each adds 11930; the sixth reaches 71580, which adds one count and leaves 6044.
    pc_remainder += (now_ms - previous_ms) * kTickPcTimerPerMs;
    if (static_cast<int32_t>(pc_remainder) >= 65536) {
      guest_w32(kTickPcTimerCount, guest_r32(kTickPcTimerCount) + (pc_remainder >> 16));
      pc_remainder &= 0xFFFFu;
    }
    previous_ms = now_ms;

    const uint32_t hook = guest_r32(kTickPriorityHook);
    if (hook != 0) call(c, hook, kTickThread);
    // The mutex is held for the whole pass, so a routine that runs long also holds up other
    // threads in tick_add_callback and tick_remove_callback.
    for (uint32_t i = 0; i < kTickRoutineSlots; ++i) {
      const uint32_t routine = guest_r32(tick_service_slot_address(i));
      if (routine == 0) break;
      call(c, routine, kTickThread);
      guest_loop_tick();
    }
    unlock(c, guest_r32(kTickMutex), kTickThread);
    guest_loop_tick();
  }
}

// Stores without the mutex; the worker reads the word afresh on every tick, and 0 switches the
// hook off. The result is the new routine, not the previous one.
void tick_set_priority_hook(GuestCpuState& c) {
  const uint32_t routine = arg<0>(c);
  guest_w32(kTickPriorityHook, routine);
  ret_eax(c, routine);
}

// Adding a listed routine again changes nothing. As the table is compact, a new one goes behind
// the others and runs last; with all eight slots taken it is reported and not stored.
void tick_add_callback(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  const uint32_t mutex = guest_r32(kTickMutex);  // none before the first start: no locking
  if (mutex != 0) lock(c, mutex, kTickAddCallback);
  int32_t free_slot = -1;
  bool listed = false;
  for (uint32_t i = 0; i < kTickRoutineSlots; ++i) {
    const uint32_t v = guest_r32(tick_service_slot_address(i));
    if (v == routine) {  // an empty slot matches 0, so 0 is never added
      listed = true;
      break;
    }
    if (v == 0 && free_slot < 0) free_slot = static_cast<int32_t>(i);
    guest_loop_tick();
  }
  if (!listed) {
    if (free_slot < 0) {
      fatal(c, kMsgTickTableFull, kTickAddCallback);
    } else {
      guest_w32(tick_service_slot_address(static_cast<uint32_t>(free_slot)), routine);
    }
  }
  if (mutex != 0) unlock(c, mutex, kTickAddCallback);
  ret(c);
}

void tick_remove_callback(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  const uint32_t mutex = guest_r32(kTickMutex);
  if (mutex != 0) lock(c, mutex, kTickRemoveCallback);
  for (uint32_t i = 0; i < kTickRoutineSlots; ++i) {
    if (guest_r32(tick_service_slot_address(i)) == routine) {
      // Closes the gap, because the worker and tick_callback_count stop at the first zero slot: A,
      // B, C without A becomes B, C, 0.
      for (uint32_t j = i; j + 1 < kTickRoutineSlots; ++j) {
        guest_w32(tick_service_slot_address(j), guest_r32(tick_service_slot_address(j + 1)));
        guest_loop_tick();
      }
      guest_w32(tick_service_slot_address(kTickRoutineSlots - 1), 0);
      break;
    }
    guest_loop_tick();
  }
  if (mutex != 0) unlock(c, mutex, kTickRemoveCallback);
  ret(c);
}

void tick_callback_count(GuestCpuState& c) {
  uint32_t n = 0;
  while (n < kTickRoutineSlots && guest_r32(tick_service_slot_address(n)) != 0) {
    ++n;
    guest_loop_tick();
  }
  c.eax = n;
  c.edx = n;
  ret(c);
}

// Clears the running word first, then waits until no timer is pending before it gives up the
// resolution and the mutex. When the service is not running it does nothing.
void tick_stop(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t edx = c.edx;
  if (guest_r32(kTickRunning) != 0) {
    const uint32_t mutex = guest_r32(kTickMutex);
    lock(c, mutex, kTickStop);
    guest_w32(kTickRunning, 0);
    // The pending timer, when it fires, finds the service stopped, arms nothing and wakes the
    // worker, which then ends by itself.
    while (guest_r32(kTickPendingTimer) != 0) {
      call_args(c, kThreadSleepMs, kTickStop, {1});
      guest_loop_tick();
    }
    // timeEndPeriod must be given the same value as the matching timeBeginPeriod, which is why the
    // start stored it.
    call_stdcall(c, guest_r32(kImportTimeEndPeriod), kTickStop, {guest_r32(kTickResolution)});
    call_args(c, kThreadCloseHandle, kTickStop, {mutex});
    guest_w32(kTickMutex, 0);
  }
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}
