// Reading the tick counter: intervals, the one shared deadline and lap start, waits in ticks, and
// the few constant routines that sit beside them.
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
// The worker writes the counter; these routines read it without locking (one aligned word).
uint32_t counter() { return guest_r32(kTickCounter); }
}  // namespace

void sys_return_zero(GuestCpuState& c) { ret_eax(c, 0); }

void tick_now(GuestCpuState& c) { ret_eax(c, counter()); }

void tick_since(GuestCpuState& c) { ret_eax(c, counter() - arg<0>(c)); }

void tick_lap(GuestCpuState& c) {
  const uint32_t now = counter();
  const uint32_t previous = guest_r32(kTickLapStart);
  guest_w32(kTickLapStart, now);
  c.edx = previous;
  ret_eax(c, now - previous);
}

void tick_set_deadline(GuestCpuState& c) {
  const uint32_t deadline = counter() + arg<0>(c);
  guest_w32(kTickDeadline, deadline);
  ret_eax(c, deadline);
}

void tick_wait_deadline(GuestCpuState& c) {
  uint32_t difference = counter() - guest_r32(kTickDeadline);
  while (static_cast<int32_t>(difference) < 0) {
    guest_loop_tick();
    difference = counter() - guest_r32(kTickDeadline);
  }
  ret_eax(c, difference);
}

void tick_deadline_passed(GuestCpuState& c) {
  const uint32_t now = counter();
  const uint32_t deadline = guest_r32(kTickDeadline);
  c.edx = now - deadline;
  ret_eax(c, now >= deadline ? 1u : 0u);
}

void tick_delay(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t target = counter() + arg<0>(c);
  uint32_t difference;
  for (;;) {
    call_args(c, kTickService, kTickDelay, {0});
    difference = counter() - target;
    if (static_cast<int32_t>(difference) >= 0) break;
    guest_loop_tick();
  }
  c.edx = difference;
  ret(c);
}

void sys_pre_present_nop(GuestCpuState& c) { ret(c); }

void sys_return_one(GuestCpuState& c) { ret_eax(c, 1); }
