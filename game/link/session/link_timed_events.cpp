// Timed events: two slots of {due tick, value} that the race step posts and runs, so that a key's
// effect (the in-race menus) takes place at the same step on every machine of a linked race.
#include "game/link/session/link_calls.h"

namespace {
constexpr uint32_t kTimedDue = 0, kTimedValue = 2, kTimedBytes = 4;
constexpr uint32_t kTimedMessageBytes = 8;
constexpr uint16_t kTimedRelayLead = 8, kTimedGuestWait = 600;
uint32_t timed_slot(uint32_t slot) { return kLinkTimedEvents + kTimedBytes * slot; }
}  // namespace

void link_post_timed_event(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const auto due = static_cast<uint16_t>(c.eax);
  const uint32_t slot = c.edx;
  const auto value = static_cast<uint16_t>(c.ebx);
  if (slot >= kLinkTimedSlots) {
    ret(c);
    return;
  }
  guest_w16(timed_slot(slot) + kTimedDue, due);
  guest_w16(timed_slot(slot) + kTimedValue, value);
  if (guest_r32(rc(kRcLinked)) == 1) {
    GuestFrame frame(c, kTimedMessageBytes);
    const uint32_t m = frame.at(0);
    guest_w16(m, 3);
    guest_w16(m + 2, static_cast<uint16_t>(slot));
    guest_w16(m + 4, value);
    guest_w16(m + 6, static_cast<uint16_t>(due + kTimedRelayLead));
    link_call_send(c, kLinkPostTimedEvent, 0, m, kTimedMessageBytes);
    // A guest of a network game keeps its own copy far off: the host's relay replaces it.
    const bool own_lead = link_race_host() || link_mode() != 1;
    guest_w16(timed_slot(slot) + kTimedDue, static_cast<uint16_t>(due + (own_lead ? kTimedRelayLead : kTimedGuestWait)));
  }
  ret(c);
}

void link_run_timed_events(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t tick = c.eax;
  if ((tick & 0xFFFFu) != 0) {
    for (uint32_t slot = 0; slot < kLinkTimedSlots; ++slot) {
      const int16_t due = guest_rs16(timed_slot(slot) + kTimedDue);
      if (due != 0 && static_cast<int16_t>(tick) >= due) {
        c.eax = slot;
        c.edx = tick;
        c.ebx = 0;
        push(c, kLinkRunTimedEvents);
        guest_dispatch(c, guest_r32(kLinkTimedEventRoutines + 4 * slot));
        guest_w16(timed_slot(slot) + kTimedDue, 0);
      }
      guest_loop_tick();
    }
  }
  ret(c);
}

void link_clear_timed_events(GuestCpuState& c) {
  for (uint32_t slot = 0; slot < kLinkTimedSlots; ++slot) guest_w32(timed_slot(slot), 0);
  ret(c);
}
