// The lockstep control exchange: the race timer puts the local control word into its ring (and on
// the link), the race step takes every player's word of its step out of the rings, waiting for
// words that have not arrived. Without a link the same path runs on the local player's ring.
#include "game/controls/controls_car_fields.h"  // the step control words
#include "game/frontend/fe_sound.h"
#include "game/link/session/link_calls.h"
#include "game/race/hud/hud_state.h"             // the waiting indication

namespace {
// Both control messages open with the 16-bit kind 2: one control word after it makes 4 bytes,
// eight make 18.
constexpr uint32_t kControlMessageBytes = 4, kControlsAllBytes = 18;
constexpr uint32_t kControlsAheadLimit = 15;
constexpr uint32_t kControlsHoldDistance = 42;  // slot i + 42: the writer is 22 slots ahead
constexpr uint32_t kControlsShownTicks = 900;
constexpr uint32_t kBothFlagBits = 0x3000;

// A ring counter grows by 2 for each word, so half of it, wrapped, is the slot: counter 10 gives
// slot 5.
uint32_t controls_slot(uint32_t counter) { return (counter / 2) % kInputRingSlots; }
uint32_t controls_word(uint32_t ring, uint32_t i) { return ring + kRingWords + 2 * i; }
uint32_t controls_fresh(uint32_t ring, uint32_t i) { return ring + kRingFresh + 2 * i; }
uint32_t controls_received(uint32_t ring, uint32_t i) { return ring + kRingReceived + 2 * i; }
// The race's players, never more than the eight rings.
uint32_t controls_players() {
  const int32_t n = link_race_players();
  return n <= 0 ? 0 : n > static_cast<int32_t>(kLinkMaxRacers) ? kLinkMaxRacers : static_cast<uint32_t>(n);
}
bool controls_network_host() { return link_race_host() && link_mode() == 1; }
void controls_put(GuestCpuState& c, uint32_t from, uint32_t ring, uint32_t word) {
  link_call_regs(c, kLinkRingPut, from, ring, word);
}
}  // namespace

// The race host in mode 0 or 1 puts its word straight into its ring; otherwise the word is sent
// first. A mode 1 guest does not fill its own ring here: its word comes back among the host's
// eight, which link_on_control_words puts into the rings.
void link_tick_controls(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (link_watch_only()) {
    ret(c);
    return;
  }
  call(c, kCtlReadDrivingControls, kLinkTickControls);
  const uint32_t word = c.eax & 0xFFFFu;
  const uint16_t mode = link_mode();
  const uint32_t local = guest_r32(kLocalPlayerIndex);
  if (link_race_host() && (mode == 0 || mode == 1)) {
    if (local < kLinkMaxRacers) controls_put(c, kLinkTickControls, link_ring(local), word);
    if (mode == 1) call(c, kLinkExchangeControls, kLinkTickControls);
    ret(c);
    return;
  }
  {
    GuestFrame frame(c, kControlMessageBytes);
    guest_w16(frame.at(0), 2);
    guest_w16(frame.at(2), static_cast<uint16_t>(word));
    link_call_send(c, kLinkTickControls, 0, frame.at(0), kControlMessageBytes);
  }
  if ((mode == 2 || mode == 3) && local < kLinkMaxRacers) controls_put(c, kLinkTickControls, link_ring(local), word);
  if (mode == 1) {
    // Counts the words sent since the host's last message, whose arrival sets it back to 0. The
    // 16th unanswered word exceeds 15 and raises the hold.
    const uint32_t ahead = guest_r32(kLinkWordsAhead) + 1;
    guest_w32(kLinkWordsAhead, ahead);
    if (ahead > kControlsAheadLimit) guest_w32(kLinkControlHold, 1);
  }
  ret(c);
}

// eax = ring, edx = word. The word goes into the slot of the ring's counter, which then moves on
// by 2; a ring not in use ignores the word and keeps its counter.
void link_ring_put(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ring = c.eax;
  const auto word = static_cast<uint16_t>(c.edx);
  if (guest_r32(ring + kRingInUse) == 0) {
    ret(c);
    return;
  }
  const uint32_t counter = guest_r32(ring + kRingCounter);
  const uint32_t i = controls_slot(counter);
  if (link_mode() == 1) {
    // A slot still marked fresh holds a word the race step has not taken; on the host a received
    // mark means it has not been broadcast yet. Overwriting either would break the lockstep, so
    // the link is aborted.
    const bool overrun = guest_r16(controls_fresh(ring, i)) != 0 ||
                         (link_race_host() && guest_r16(controls_received(ring, i)) != 0);
    if (overrun && !link_aborted()) {
      link_set_abort();
      guest_w32(kLinkRacePauseFlag, 1);
      guest_w32(kLinkControlHold, 1);
    }
  } else if (guest_r16(controls_fresh(ring, (i + kControlsHoldDistance) % kInputRingSlots)) != 0) {
    guest_w32(kLinkControlHold, 1);
  }
  guest_w16(controls_fresh(ring, i), 1);
  guest_w16(controls_received(ring, i), 1);
  guest_w16(controls_word(ring, i), word);
  guest_w32(ring + kRingCounter, counter + 2);
  ret(c);
}

// Takes the broadcast counter's slot from every player's ring and sends the words to all machines.
// It does not wait for a late guest but fills in a word for it.
void link_exchange_controls(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kControlsAllBytes + 2);  // the message, kept word-aligned
  const uint32_t m = frame.at(0);
  for (uint32_t k = 0; k < kControlsAllBytes; k += 2) guest_w16(m + k, 0);
  const uint32_t g = controls_slot(guest_r32(kLinkBroadcastCounter));
  const uint32_t players = controls_players();
  for (uint32_t j = 0; j < players; ++j) {
    const uint32_t ring = link_ring(j);
    if (guest_r32(ring + kRingLost) != 0) {
      guest_w16(controls_word(ring, g), kControlLost);
      // The counter is advanced here in place of link_ring_put, so this ring keeps step with the
      // others.
      guest_w32(ring + kRingCounter, guest_r32(ring + kRingCounter) + 2);
    } else if (guest_r16(controls_received(ring, g)) == 0) {
      // A late player repeats the word of the slot before, slot 0 looking back to the last slot; a
      // player flagged out gets kControlAbsent instead.
      const uint16_t previous = guest_r16(controls_word(ring, (g + kInputRingSlots - 1) % kInputRingSlots));
      guest_w16(controls_word(ring, g), guest_r16(kLinkOutFlags + 2 * j) != 0 ? kControlAbsent : previous);
      guest_w32(ring + kRingCounter, guest_r32(ring + kRingCounter) + 2);
    }
    guest_w16(m + 2 + 2 * j, guest_r16(controls_word(ring, g)));
    // With received cleared, a missing word can be noticed when the ring comes round again; fresh
    // lets the host's own race step take the word.
    guest_w16(controls_received(ring, g), 0);
    guest_w16(controls_fresh(ring, g), 1);
    guest_loop_tick();
  }
  guest_w16(m, 2);
  guest_w32(kLinkBroadcastCounter, guest_r32(kLinkBroadcastCounter) + 2);
  link_call_send(c, kLinkExchangeControls, 0, m, kControlsAllBytes);
  ret(c);
}

// eax = race tick. Asks each player's ring until it answers and leaves the words in
// kStepControlWords, 4 bytes apart. An aborted link can end it before all players are served.
void link_wait_tick_controls(GuestCpuState& c) {
  KeepRegisters keep(c);
  const auto tick = static_cast<int32_t>(c.eax);
  if (guest_r32(kLinkWaitingShown) != 0 && guest_rs32(kLinkWaitingShownUntil) < guest_rs32(kLinkTimerTicks)) {
    guest_w32(kLinkWaitingShown, 0);
    call(c, kHudHideExtraTime, kLinkWaitTickControls);
  }
  const uint32_t s = static_cast<uint32_t>(tick / 2) % kInputRingSlots;
  const uint32_t players = controls_players();
  const bool linked = guest_r32(rc(kRcLinked)) == 1;
  for (uint32_t j = 0; j < players; ++j) {
    const uint32_t ring = link_ring(j);
    const uint32_t slot = kStepControlWords + 4 * j;
    guest_w32(kLinkStallTicks, 0);
    // The player's number stands in the slot until the word arrives: link_ring_take compares it
    // with the local player's to decide on the hold, and leaves it there when it answers 0.
    guest_w32(slot, j);
    for (;;) {
      if (link_call_regs(c, kLinkRingTake, kLinkWaitTickControls, ring, slot, s) != 0) break;
      const uint16_t mode = link_mode();
      if (guest_r16(kLinkOutFlags + 2 * j) != 0 && (mode == 2 || mode == 3)) {
        guest_w32(slot, kControlAbsent);
        break;
      }
      if (guest_r16(rs(kRsMusicOn)) != 0) {
        call(c, kFeMusicPumpRace, kLinkWaitTickControls);
      } else {
        link_call_tick(c, kLinkWaitTickControls);
      }
      // Before tick kLinkStartPulses the stall count is held at 0, so a slow start gives no player
      // up.
      if (guest_rs32(kLinkRaceTick) < static_cast<int32_t>(kLinkStartPulses)) {
        guest_w32(kLinkStallTicks, 0);
      } else {
        const int32_t stall = guest_rs32(kLinkStallTicks);
        if (stall > static_cast<int32_t>(kLinkStallShow) && linked) call(c, kHudHoldTimeReadout, kLinkWaitTickControls);
        if (stall > static_cast<int32_t>(kLinkStallGiveUp) && linked) {
          if (guest_r32(kLinkWaitingShown) == 0) {
            guest_w32(kLinkWaitingShownUntil, guest_r32(kLinkTimerTicks) + kControlsShownTicks);
            guest_w32(kLinkWaitingShown, 1);
            call(c, kHudShowExtraTime, kLinkWaitTickControls);
          }
          guest_w32(ring + kRingLost, 1);
          guest_w32(link_race_time(j), static_cast<uint32_t>(kLinkOutRaceTime));
          if (controls_network_host() && j != guest_r32(kLocalPlayerIndex)) {
            link_call_regs(c, kLinkDropPlayer, kLinkWaitTickControls, j);
          } else {
            link_set_abort();
            guest_w32(kLinkControlHold, 1);
            ret(c);
            return;
          }
        }
      }
      if (link_aborted()) {
        guest_w32(kLinkControlHold, 1);
        ret(c);
        return;
      }
      guest_loop_tick();
    }
    const uint32_t word = guest_r32(slot);
    // Only both bits together are taken out and passed on as a flag: 0x3005 becomes 0x0005 with
    // flag 1, while 0x1005 stays whole with flag 0.
    const bool both = (word & kBothFlagBits) == kBothFlagBits;
    if (both) guest_w32(slot, word & ~kBothFlagBits);
    guest_w32(kLinkBothFlags + 4 * j, both ? 1 : 0);
    guest_loop_tick();
  }
  ret(c);
}

// eax = ring, edx = where the word goes, ebx = step slot. An answer of 1 ends the caller's wait, 0
// makes it ask again.
void link_ring_take(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ring = c.eax, slot = c.edx, s = c.ebx % kInputRingSlots;
  if (guest_r32(ring + kRingInUse) == 0) {
    ret_eax(c, 1);
    return;
  }
  const uint16_t mode = link_mode();
  if (mode != 0 && link_aborted()) {
    guest_w32(slot, kControlAbsent);
    guest_w16(controls_fresh(ring, s), 0);
    guest_w16(controls_received(ring, s), 1);
    ret_eax(c, 1);
    return;
  }
  // The ring's 16-bit word is sign-extended for the step slot: 0x8001 becomes 0xFFFF8001.
  const auto word = static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(controls_word(ring, s))));
  if (guest_r16(controls_fresh(ring, s)) != 0) {
    guest_w32(kLinkControlHold, 0);
    guest_w32(slot, word);
    guest_w16(controls_fresh(ring, s), 0);
    ret_eax(c, 1);
    return;
  }
  // The network host does not wait: without a fresh mark it goes on with what the slot holds.
  if (controls_network_host()) {
    guest_w32(slot, word);
    ret_eax(c, 1);
    return;
  }
  // Here the slot still holds the player number the caller stored, so a missing word of the local
  // player raises no hold.
  if (mode != 1 && guest_r32(slot) != guest_r32(kLocalPlayerIndex)) guest_w32(kLinkControlHold, 1);
  ret_eax(c, 0);
}
