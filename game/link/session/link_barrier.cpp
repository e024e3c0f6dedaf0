// The numbered barrier: the host announces it and waits for every connected machine's answer; a
// guest waits for the host's announcement and answers it.
#include "game/link/session/link_calls.h"

namespace {
constexpr uint32_t kBarrierMessageBytes = 4;
// The message is two 16-bit words, kind 5 and the barrier number; link_on_barrier reads the number
// back at offset 2.
void barrier_send(GuestCpuState& c, uint32_t barrier) {
  GuestFrame frame(c, kBarrierMessageBytes);
  guest_w16(frame.at(0), 5);
  guest_w16(frame.at(2), static_cast<uint16_t>(barrier));
  link_call_send(c, kLinkWaitAllPlayers, 0, frame.at(0), kBarrierMessageBytes);
}
// One 16-bit word per player number, so player 3's answer lies 6 bytes into the table.
uint32_t barrier_answer(uint32_t p) { return kLinkBarrierAnswers + 2 * p; }
}  // namespace

void link_wait_all_players(GuestCpuState& c) {
  KeepRegisters keep(c);
  const auto barrier = static_cast<uint16_t>(c.eax);
  if (link_mode() == 0) {
    ret_eax(c, 1);
    return;
  }
  if (link_race_host()) {
    barrier_send(c, barrier);
    link_call_tick(c, kLinkWaitAllPlayers);
    const int32_t machines = link_listed_machines();
    // The host is machine 0, so the wait starts at 1. Players are awaited in turn, but
    // link_on_barrier files their answers in whatever order they come.
    for (int32_t n = 1; n < machines && n < static_cast<int32_t>(kLinkMaxMachines); ++n) {
      const auto p = static_cast<uint32_t>(n);
      while (link_endpoint_live(link_player_endpoint(p)) && guest_r16(barrier_answer(p)) != barrier) {
        // An expired wait drops this player only; the host goes on to the next one unless the link
        // is aborted.
        if (link_poll_wait_expired(c, kLinkWaitAllPlayers)) {
          link_call_regs(c, kLinkDropPlayer, kLinkWaitAllPlayers, p);
          break;
        }
        if (barrier == 1 && guest_r16(kLinkRaceEventFlag) == 0) call(c, kLinkSyncRaceSettings, kLinkWaitAllPlayers);
        guest_loop_tick();
      }
      // Cleared so that a later barrier with the same number is not passed on this old answer.
      guest_w16(barrier_answer(p), 0);
      if (link_aborted()) {
        ret_eax(c, 0);
        return;
      }
    }
    ret_eax(c, 1);
    return;
  }
  while (guest_r16(kLinkHostBarrier) != barrier) {
    if (link_poll_wait_expired(c, kLinkWaitAllPlayers)) {
      link_set_abort();
      ret_eax(c, 0);
      return;
    }
    guest_loop_tick();
  }
  // Cleared before the answer goes out, so an announcement that follows the answer is not wiped.
  guest_w16(kLinkHostBarrier, 0);
  barrier_send(c, barrier);
  link_call_tick(c, kLinkWaitAllPlayers);
  ret_eax(c, 1);
}

// Kind 5: eax = the sending endpoint, edx = the message, ebx = its length.
void link_on_barrier(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t sender = c.eax, message = c.edx, length = c.ebx;
  if (length != kBarrierMessageBytes) {  // a barrier message is 4 bytes; anything else is ignored
    ret(c);
    return;
  }
  const uint16_t number = guest_r16(message + 2);
  if (link_hosting_flag()) {
    const int32_t p = link_player_of_channel(sender);
    // A sender without a player number gives -1, and its answer is dropped.
    if (p > 0) guest_w16(barrier_answer(static_cast<uint32_t>(p)), number);
  } else {
    guest_w16(kLinkHostBarrier, number);
  }
  ret(c);
}
