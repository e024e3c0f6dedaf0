// The race-start handshake: the host measures how long a message takes to every machine and back
// and sets the link delay from the slowest; a guest waits until the handshake has reached it.
#include "game/link/session/link_calls.h"

namespace {
constexpr uint32_t kStartWaitTicks = 400;
// 0x7FFFFE6F + 400 is 0x7FFFFFFF, the largest int32_t. For a later start the host skips the wait
// and goes straight to the answers.
constexpr uint32_t kStartLatestSend = 0x7FFFFE6F;  // s + 400 must not overflow
constexpr uint32_t kRcLinkDelay = 780;
uint32_t start_answer(uint32_t p) { return kLinkPlacedWords + kLinkPlacedAnswerTimes + 4 * p; }
int32_t start_machines() {
  const int32_t n = link_listed_machines();
  return n > static_cast<int32_t>(kLinkMaxMachines) ? static_cast<int32_t>(kLinkMaxMachines) : n;
}
void start_send(GuestCpuState& c, uint32_t from, uint32_t destination, uint16_t step) {
  // The message is built in guest stack memory because the send routine takes a guest address: the
  // kind in the first word, the step in the second.
  GuestFrame frame(c, 4);
  guest_w16(frame.at(0), kKindStartHandshake);
  guest_w16(frame.at(2), step);
  link_call_send(c, from, destination, frame.at(0), 4);
}

void start_host(GuestCpuState& c) {
  constexpr uint32_t from = kLinkSyncRaceStart;
  const int32_t machines = start_machines();
  // Zero means "no answer yet", so the slots are cleared before the handshake goes out; clearing
  // them later could wipe out a quick answer.
  for (int32_t p = 0; p < machines; ++p) guest_w32(start_answer(static_cast<uint32_t>(p)), 0);
  const uint32_t s = guest_r32(kLinkTimerTicks);
  start_send(c, from, 0, 0);
  if (s <= kStartLatestSend) {
    const int32_t w = static_cast<int32_t>(s + kStartWaitTicks);
    while (guest_rs32(kLinkTimerTicks) < w) {
      bool waiting = machines < 2;  // nobody listed: the wait lasts its whole time
      for (int32_t p = 1; p < machines; ++p) {
        const auto q = static_cast<uint32_t>(p);
        link_call_tick(c, from);
        // A machine whose endpoint is no longer live does not hold up the wait. The first live one
        // without an answer ends this pass, and the next pass looks at all of them again.
        if (link_endpoint_live(link_player_endpoint(q)) && guest_r32(start_answer(q)) == 0) {
          waiting = true;
          break;
        }
      }
      link_call_tick(c, from);
      if (!waiting) break;
      guest_loop_tick();
    }
  }
  if (machines < 2) return;
  bool answered = false;
  int32_t slowest = 0;
  for (int32_t p = 1; p < machines; ++p) {
    const auto q = static_cast<uint32_t>(p);
    link_call_tick(c, from);
    const uint32_t t = guest_r32(start_answer(q));
    if (t == 0) {
      // No answer by now means the player is dropped, whether the time ran out or its endpoint
      // died.
      link_call_regs(c, kLinkDropPlayer, from, q);
    } else {
      // Half of the round trip: sent at tick 1000 and answered at 1030 gives 15.
      const int32_t h = static_cast<int32_t>(t - s) / 2;
      if (h > slowest) slowest = h;
      answered = true;
    }
  }
  // Without a single answer the link delay keeps its earlier value.
  if (answered) guest_w32(rc(kRcLinkDelay), link_call_regs(c, kLinkDelayForRoundTrip, from, static_cast<uint32_t>(slowest)));
}
}  // namespace

// eax = 1 when the handshake ran to its end, 0 when a given-up link ended it.
void link_sync_race_start(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkSyncRaceStart;
  if (link_race_host()) {
    start_host(c);
    ret_eax(c, 1);
    return;
  }
  constexpr uint32_t reached = kLinkPlacedWords + kLinkPlacedStartReached;
  // -1 sets no deadline for this wait.
  link_call_regs(c, kLinkStartWait, from, 0xFFFFFFFFu);
  while (guest_r16(reached) == 0) {
    if (link_poll_wait_expired(c, from)) {
      link_set_abort();
      ret_eax(c, 0);
      return;
    }
    link_call_tick(c, from);
    guest_loop_tick();
  }
  // Cleared after the wait and not before it: a handshake that arrived early still counts, and the
  // next race start waits for a new one.
  guest_w16(reached, 0);
  ret_eax(c, 1);
}

void link_delay_for_round_trip(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const auto n = static_cast<int32_t>(c.eax);
  // Holds the index within 0 to 50: 15 reads the word at offset 60, while 80 reads entry 50 at
  // offset 200.
  const uint32_t i = n < 1 ? 0 : n > 50 ? 50 : static_cast<uint32_t>(n);
  ret_eax(c, guest_r32(kLinkRoundTrips + 4 * i));
}

void link_send_start_step(GuestCpuState& c) {
  KeepRegisters keep(c);
  start_send(c, kLinkSendStartStep, c.eax, static_cast<uint16_t>(c.edx));
  ret(c);
}
