/*
 * Keeps a short list of routines in guest memory and runs them in slot order on one thread, a pass
 * per wake-up. Adding a routine starts the thread if the lock word is 0, and a removal that leaves
 * the list empty stops it. The mutex in the lock word guards the slots during a pass and during
 * changes. Stopping clears that word and sets the wake event, and the thread answers by closing
 * the event and zeroing its word, which the stopper waits for.
 */
#include "game/lib/sys/sys_background.h"

#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_thread_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
// Slots are 4-byte words: slot 7 is at 0x530080 + 28 = 0x53009C, the last word before the thread
// record.
uint32_t slot_address(uint32_t i) { return kBackgroundSlots + 4 * i; }

// Compares the caller's thread id with the one in the thread record, so that stop does not wait
// for itself.
bool running_on_background_thread(GuestCpuState& c) {
  const uint32_t id = call_stdcall(c, guest_r32(kImportSlotGetCurrentThreadId), kThreadBackgroundStop, {});
  return id == guest_r32(kBackgroundThreadRecord + kThreadRecordId);
}
}  // namespace

// The tick count is 32 bits and wraps after about 49.7 days, so intervals should be taken as
// unsigned differences.
void sys_clock_ms(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = call_stdcall(c, guest_r32(kImportSlotGetTickCount), kSysClockMs, {});
  ret(c);
}

void thread_background_body(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The event exists only from here on; a signal given earlier finds 0 and does nothing.
  guest_w32(kBackgroundWakeEvent, call_args(c, kThreadCreateEvent, kThreadBackgroundBody, {}));
  if (guest_r32(kBackgroundLock) != 0) {
    for (;;) {
      call_args(c, kThreadWaitEvent, kThreadBackgroundBody, {guest_r32(kBackgroundWakeEvent)});
      // Stop clears the lock word before it sets the event, so a wake-up with the word at 0 means
      // end, not another pass.
      if (guest_r32(kBackgroundLock) == 0) break;
      const uint32_t lock = guest_r32(kBackgroundLock);
      call_args(c, kThreadLockMutex, kThreadBackgroundBody, {lock});
      for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
        const uint32_t routine = guest_r32(slot_address(i));
        // The list is compact, so the first 0 ends the pass.
        if (routine == 0) break;
        call(c, routine, kThreadBackgroundBody);
        guest_loop_tick();
      }
      call_args(c, kThreadUnlockMutex, kThreadBackgroundBody, {lock});
      // A routine in this pass may have led to a stop; waiting again would then be wrong.
      if (guest_r32(kBackgroundLock) == 0) break;
      guest_loop_tick();
    }
  }
  call_args(c, kThreadCloseHandle, kThreadBackgroundBody, {guest_r32(kBackgroundWakeEvent)});
  // Zeroing the word comes last, as it tells a waiting stop that the thread is done with the
  // event.
  guest_w32(kBackgroundWakeEvent, 0);
  ret(c);
}

void thread_background_stop(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t edx = c.edx;
  if (guest_r32(kBackgroundLock) != 0) {
    call_args(c, kThreadLockMutex, kThreadBackgroundStop, {guest_r32(kBackgroundLock)});
    // Kept in a local because the word is cleared before the mutex is released and closed.
    const uint32_t lock = guest_r32(kBackgroundLock);
    guest_w32(kBackgroundLock, 0);
    call_args(c, kThreadSetEvent, kThreadBackgroundStop, {kBackgroundThreadRecord, guest_r32(kBackgroundWakeEvent)});
    call_args(c, kThreadUnlockMutex, kThreadBackgroundStop, {lock});
    call_args(c, kThreadCloseHandle, kThreadBackgroundStop, {lock});
    // Wait for the thread to end, unless this is the thread itself (a routine that removed the
    // last routine): it ends once the pass it is in returns.
    if (!running_on_background_thread(c)) {
      while (guest_r32(kBackgroundWakeEvent) != 0) {
        call_args(c, kThreadSleepMs, kThreadBackgroundStop, {0});
        guest_loop_tick();
      }
    }
  }
  // The calls above may change ecx and edx, which this routine promises to keep.
  c.ecx = ecx;
  c.edx = edx;
  ret(c);
}

void thread_background_start(GuestCpuState& c) {
  KeepRegisters keep(c);
  // A stop that runs when no thread exists finds the lock word at 0 and does nothing.
  call_args(c, kSysOnExit, kThreadBackgroundStart, {kThreadBackgroundStop});
  const uint32_t lock = call_args(c, kThreadCreateMutex, kThreadBackgroundStart, {});
  // Must be stored before the thread is created, since the body ends at once if it reads 0.
  guest_w32(kBackgroundLock, lock);
  // Held across the creation, so the new thread cannot begin a pass until the outcome is known.
  call_args(c, kThreadLockMutex, kThreadBackgroundStart, {lock});
  const uint32_t created =
      call_args(c, kThreadCreate, kThreadBackgroundStart,
                {kThreadBackgroundBody, 0, static_cast<uint32_t>(kBackgroundThreadLevel), 0xFFFFFFFF,
                 kBackgroundThreadRecord});
  if (created == 0) {
    call_args(c, kThreadCloseHandle, kThreadBackgroundStart, {lock});
    // Back to 0, the state in which the other routines take the thread as absent.
    guest_w32(kBackgroundLock, 0);
    call_args(c, kDiagFatal, kThreadBackgroundStart, {kMsgBackgroundThreadFailed});
  } else {
    call_args(c, kThreadUnlockMutex, kThreadBackgroundStart, {lock});
  }
  ret(c);
}

void thread_background_add(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  if (guest_r32(kBackgroundLock) == 0) call(c, kThreadBackgroundStart, kThreadBackgroundAdd);
  const uint32_t lock = guest_r32(kBackgroundLock);
  call_args(c, kThreadLockMutex, kThreadBackgroundAdd, {lock});
  // The slot count, one past the last index, stands for no free slot found.
  uint32_t free_slot = kBackgroundSlotCount;
  bool listed = false;
  for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
    const uint32_t v = guest_r32(slot_address(i));
    if (v == routine) {
      listed = true;
      break;
    }
    // Only the first 0 is taken, which keeps the list compact: with A, B, 0 the new routine goes
    // to slot 2.
    if (v == 0 && free_slot == kBackgroundSlotCount) free_slot = i;
    guest_loop_tick();
  }
  // A full table drops the routine.
  if (!listed && free_slot < kBackgroundSlotCount) guest_w32(slot_address(free_slot), routine);
  call_args(c, kThreadUnlockMutex, kThreadBackgroundAdd, {lock});
  ret(c);
}

void thread_background_remove(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  if (guest_r32(kBackgroundLock) == 0) {
    ret(c);
    return;
  }
  const uint32_t lock = guest_r32(kBackgroundLock);
  call_args(c, kThreadLockMutex, kThreadBackgroundRemove, {lock});
  for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
    if (guest_r32(slot_address(i)) == routine) {
      // Closes the gap by moving later slots down: removing B from A, B, C leaves A, C, 0. One
      // match is enough, as add refuses duplicates.
      for (uint32_t j = i; j + 1 < kBackgroundSlotCount; ++j) {
        guest_w32(slot_address(j), guest_r32(slot_address(j + 1)));
        guest_loop_tick();
      }
      guest_w32(slot_address(kBackgroundSlotCount - 1), 0);
      break;
    }
    guest_loop_tick();
  }
  call_args(c, kThreadUnlockMutex, kThreadBackgroundRemove, {lock});
  bool empty = true;
  for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) {
    if (guest_r32(slot_address(i)) != 0) empty = false;
  }
  // Called after the mutex is released, since stop takes it itself.
  if (empty) call(c, kThreadBackgroundStop, kThreadBackgroundRemove);
  ret(c);
}

void thread_background_signal(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t event = guest_r32(kBackgroundWakeEvent);
  if (event != 0) call_args(c, kThreadSetEvent, kThreadBackgroundSignal, {kBackgroundThreadRecord, event});
  ret(c);
}
