// The service tick: on the main thread and at most once per tick, runs the periodic routines whose
// due tick has come, with the drawing ended around them; and the list of those routines.
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_tick_neighbours.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kMainThread = 0;

uint32_t record_address(uint32_t i) { return kServiceCallbacks + kServiceCallbackBytes * i; }

// The list mutex is made on first use and never closed.
uint32_t list_mutex(GuestCpuState& c, uint32_t from) {
  if (guest_r32(kServiceListMutex) == 0) guest_w32(kServiceListMutex, call_args(c, kThreadCreateMutex, from, {}));
  return guest_r32(kServiceListMutex);
}

}  // namespace

void tick_service(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t word = arg<0>(c);
  uint32_t result = guest_r32(kServiceResultStart);
  if (call_args(c, kThreadIsCurrent, kTickService, {kMainThread}) == 0) {
    call_args(c, kDiagFatal, kTickService, {kMsgServiceNotMainThread});
  }
  if (guest_r32(kServiceBusy) != 0) {  // called from inside a pass
    ret_eax(c, result);
    return;
  }
  const uint32_t now = call_args(c, kTickNow, kTickService, {});
  if (static_cast<int32_t>(now) <= static_cast<int32_t>(guest_r32(kServiceLastTick))) {
    ret_eax(c, result);
    return;
  }
  guest_w32(kServiceBusy, 1);
  const uint32_t pass = call_args(c, kTickNow, kTickService, {});
  guest_w32(kServiceLastTick, pass);

  {
    GuestFrame context(c, kServiceContextBytes);
    call_args(c, kGfxSaveContext, kTickService, {context.at(0)});
    call_args(c, kGfxEnd, kTickService, {});
    list_mutex(c, kTickService);

    // Read without the mutex: it guards only the due-tick update against a routine removed or
    // replaced meanwhile.
    for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
      const uint32_t record = record_address(i);
      const uint32_t routine = guest_r32(record);
      if (routine == 0) break;
      const uint32_t due = guest_r32(record + kServiceCallbackDue);
      if (static_cast<int32_t>(pass) >= static_cast<int32_t>(due)) {
        const uint32_t lateness = pass - due;
        c.eax = lateness;
        result |= call_args(c, routine, kTickService, {word, lateness});
        const uint32_t mutex = guest_r32(kServiceListMutex);
        call_args(c, kThreadLockMutex, kTickService, {mutex});
        if (guest_r32(record) == routine) {
          guest_w32(record + kServiceCallbackDue, pass + guest_r32(record + kServiceCallbackInterval));
        }
        call_args(c, kThreadUnlockMutex, kTickService, {mutex});
      }
      guest_loop_tick();
    }
    call_args(c, kGfxRestoreContext, kTickService, {context.at(0)});
  }
  guest_w32(kServiceBusy, 0);
  ret_eax(c, result);
}

void tick_add_service_callback(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  const uint32_t interval = arg<1>(c);
  const uint32_t mutex = list_mutex(c, kTickAddServiceCallback);
  call_args(c, kThreadLockMutex, kTickAddServiceCallback, {mutex});
  int32_t free_record = -1;
  bool listed = false;
  for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
    const uint32_t v = guest_r32(record_address(i));
    if (v == routine) {  // keeps its interval and due tick; a free record matches 0
      listed = true;
      break;
    }
    if (v == 0 && free_record < 0) free_record = static_cast<int32_t>(i);
    guest_loop_tick();
  }
  if (!listed) {
    if (free_record < 0) {
      call_args(c, kDiagFatal, kTickAddServiceCallback, {kMsgServiceListFull});
    } else {
      const uint32_t record = record_address(static_cast<uint32_t>(free_record));
      guest_w32(record, routine);
      guest_w32(record + kServiceCallbackInterval, interval);
      guest_w32(record + kServiceCallbackDue, call_args(c, kTickNow, kTickAddServiceCallback, {}) + interval);
    }
  }
  call_args(c, kThreadUnlockMutex, kTickAddServiceCallback, {mutex});
  ret(c);
}

void tick_remove_service_callback(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  const uint32_t mutex = list_mutex(c, kTickRemoveServiceCallback);
  call_args(c, kThreadLockMutex, kTickRemoveServiceCallback, {mutex});
  for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
    if (guest_r32(record_address(i)) == routine) {
      for (uint32_t j = i; j + 1 < kServiceCallbackSlots; ++j) {
        uint8_t moved[kServiceCallbackBytes];
        guest_read(record_address(j + 1), moved, kServiceCallbackBytes);
        guest_write(record_address(j), moved, kServiceCallbackBytes);
        guest_loop_tick();
      }
      // The last record's interval and due tick stay as they were.
      guest_w32(record_address(kServiceCallbackSlots - 1), 0);
      break;
    }
    guest_loop_tick();
  }
  call_args(c, kThreadUnlockMutex, kTickRemoveServiceCallback, {mutex});
  ret(c);
}
