// The plain link wait: one deadline on the race timer's tick count, armed by link_start_wait and
// polled by link_wait_expired, which keeps the music, the screen and the message pump running.
#include "game/frontend/fe_sound.h"
#include "game/link/session/link_calls.h"

void link_start_wait(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ticks = c.eax;
  link_call_tick(c, kLinkStartWait);
  guest_w32(kLinkWaitDeadline, ticks == 0xFFFFFFFFu ? ticks : guest_r32(kLinkTimerTicks) + ticks);
  ret(c);
}

void link_wait_expired(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkWaitExpired;
  call(c, kFeMusicPump, from);
  const int32_t deadline = guest_rs32(kLinkWaitDeadline);
  if (link_aborted() || (deadline != -1 && deadline < guest_rs32(kLinkTimerTicks))) {
    ret_eax(c, 1);
    return;
  }
  link_call_tick(c, from);
  ret_eax(c, 0);
}

bool link_poll_wait_expired(GuestCpuState& c, uint32_t from) {
  call(c, kLinkWaitExpired, from);
  return c.eax != 0;
}
