// The receive routines of the link message kinds this code owns (the barrier's and the race
// settings' live beside their senders). Each takes eax = the sending endpoint, edx = the message,
// ebx = its length; the message layer has checked the length against the kind before.
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kHandlerChunk = 247, kHandlerChunkHeader = 3;
constexpr uint32_t kHandlerLocalNumber = 784;
constexpr uint16_t kHandlerSetupArrived = 4;
constexpr uint16_t kHandlerRelayLead = 8;

void handler_copy(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(to + i, guest_r8(from + i));
}
void handler_send(GuestCpuState& c, uint32_t from, uint32_t destination, uint16_t kind, uint16_t word) {
  GuestFrame frame(c, 4);
  guest_w16(frame.at(0), kind);
  guest_w16(frame.at(2), word);
  link_call_send(c, from, destination, frame.at(0), 4);
}
bool handler_name_ends(uint32_t name) {
  for (uint32_t i = 0; i < 9; ++i) {
    if (guest_r8(name + i) == 0) return true;
  }
  return false;
}
// The host's RaceConfig as it arrived: its players and cars within the race's records, every
// player's name ended. A configuration that fails gives the link up.
bool handler_race_config_sound() {
  const int32_t players = guest_rs32(rc(kRcPlayers)), cars = guest_rs32(rc(kRcRacingCars));
  if (players < 1 || players > static_cast<int32_t>(kLinkMaxRacers)) return false;
  if (cars < 0 || cars > static_cast<int32_t>(kCarTimingCount)) return false;
  for (int32_t p = 0; p < players; ++p) {
    if (!handler_name_ends(player_setup(static_cast<uint32_t>(p)) + kPsName)) return false;
  }
  return guest_rs16(kLinkLocalPlayer) < players;
}
}  // namespace

// Kind 0: a racing guest's PlayerSetup, kept as that racer's set-up of the RaceConfig.
void link_on_player_setup(GuestCpuState& c) {
  KeepRegisters keep(c);
  const int32_t p = link_player_of_channel(c.eax);
  if (p > 0 && link_racer_in_race(p)) {
    const auto q = static_cast<uint32_t>(p);
    handler_copy(player_setup(q), c.edx, kPlayerSetupBytes);
    guest_w16(kLinkBarrierAnswers + 2 * q, kHandlerSetupArrived);
  }
  ret(c);
}

// Kind 1: a chunk of the host's RaceConfig, or the end marker (the kind alone).
void link_on_race_config(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t message = c.edx, length = c.ebx;
  if (length == 2) {
    if (handler_race_config_sound()) {
      guest_w16(kLinkPlacedWords + kLinkPlacedConfigReceived, 1);
      guest_w32(rc(kHandlerLocalNumber), static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLinkLocalPlayer))));
    } else {
      host_log("link: the host's race configuration is damaged (%d players, %d cars): the link is given up",
               guest_rs32(rc(kRcPlayers)), guest_rs32(rc(kRcRacingCars)));
      link_set_abort();
    }
  } else if (length > kHandlerChunkHeader) {
    const uint32_t at = kHandlerChunk * guest_r8(message + 2), n = length - kHandlerChunkHeader;
    if (at + n <= kRaceConfigBytes) handler_copy(kRaceConfig + at, message + kHandlerChunkHeader, n);
  }
  ret(c);
}

// Kind 2: control words. On a guest of a network game the host's eight, on the host one guest's
// word, in a two-machine link the other machine's word.
void link_on_control_words(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkReceive;  // runs for the message layer
  const uint32_t sender = c.eax, message = c.edx;
  const uint16_t mode = link_mode();
  call_args(c, kThreadLockMutex, from, {guest_r32(kLinkControlMutex)});
  if (mode == 1 && !link_race_host()) {
    guest_w32(kLinkWordsAhead, 0);
    if (guest_r32(kLinkRacePauseFlag) == 0) guest_w32(kLinkControlHold, 0);
    guest_w32(kLinkPacingTarget, guest_r32(link_ring(0) + kRingCounter));
    const int16_t racers = guest_rs16(kLinkPlayerCount);
    for (int16_t p = 0; p < racers && p < static_cast<int16_t>(kLinkMaxRacers); ++p) {
      const auto q = static_cast<uint32_t>(p);
      link_call_regs(c, kLinkRingPut, from, link_ring(q), guest_r16(message + 2 + 2 * q));
      guest_loop_tick();
    }
  } else if (mode == 1) {
    const int32_t p = link_player_of_channel(sender);
    if (p > 0 && link_racer_in_race(p)) {
      const uint32_t ring = link_ring(static_cast<uint32_t>(p));
      const uint32_t counter = guest_r32(ring + kRingCounter);
      if (counter > guest_r32(link_ring(0) + kRingCounter) + 2) {
        const uint32_t slot = ((counter - 2) / 2) % kInputRingSlots;
        guest_w16(ring + kRingWords + 2 * slot, guest_r16(message + 2));
      } else {
        link_call_regs(c, kLinkRingPut, from, ring, guest_r16(message + 2));
      }
    }
  } else if (mode == 2 || mode == 3) {
    const uint32_t ring = link_ring(link_race_host() ? 1 : 0);
    guest_w32(kLinkPacingTarget, guest_r32(ring + kRingCounter));
    link_call_regs(c, kLinkRingPut, from, ring, guest_r16(message + 2));
  }
  call_args(c, kThreadUnlockMutex, from, {guest_r32(kLinkControlMutex)});
  ret(c);
}

// Kind 3: a timed event {slot, value, due tick}. The host of a network game relays it to every
// machine due at once and runs its own copy 8 race ticks on.
void link_on_timed_event(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t message = c.edx;
  const uint32_t slot = guest_r16(message + 2);
  if (slot >= kLinkTimedSlots) {
    ret(c);
    return;
  }
  GuestFrame frame(c, 8);
  const uint32_t m = frame.at(0);
  handler_copy(m, message, 8);
  const bool network_host = link_mode() == 1 && link_race_host();
  if (network_host) guest_w16(m + 6, 1);
  const uint32_t event = kLinkTimedEvents + 4 * slot;
  guest_w16(event, guest_r16(m + 6));
  guest_w16(event + 2, guest_r16(m + 4));
  if (network_host) {
    link_call_send(c, kLinkReceive, 0, m, 8);
    guest_w16(event, static_cast<uint16_t>(guest_r32(kLinkRaceTick) + kHandlerRelayLead));
  }
  ret(c);
}

// Kind 4: a step of the race-start handshake.
void link_on_start_handshake(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t sender = c.eax;
  const uint16_t step = guest_r16(c.edx + 2);
  if (step == 0 || step == 1) {
    handler_send(c, kLinkReceive, sender, kKindStartHandshake, static_cast<uint16_t>(step + 1));
  } else if (step == 2) {
    guest_w16(kLinkPlacedWords + kLinkPlacedStartReached, 1);
    handler_send(c, kLinkReceive, sender, kKindStartHandshake, 3);
  } else if (step == 3) {
    const int32_t p = link_player_of_channel(sender);
    if (p >= 0) guest_w32(kLinkPlacedWords + kLinkPlacedAnswerTimes + 4 * static_cast<uint32_t>(p), guest_r32(kLinkTimerTicks));
  }
  ret(c);
}

// Kind 8: the host's list of machines, kept until the next settings step adopts it.
void link_on_player_list(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t message = c.edx;
  link_lock(c, kLinkReceive);
  handler_copy(kLinkPlayerListIn, message, kLinkPlayerListBytes);
  guest_w16(kLinkPlayersChanged, 1);
  link_unlock(c, kLinkReceive);
  ret(c);
}

// Kind 10: out flags. The host retires the sender; a guest takes the host's flags whole.
void link_on_out_flags(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t sender = c.eax, message = c.edx;
  if (link_race_host()) {
    const int32_t p = link_player_of_channel(sender);
    if (p >= 0) link_call_regs(c, kLinkRetirePlayer, kLinkReceive, static_cast<uint32_t>(p));
  } else {
    handler_copy(kLinkOutFlagsMessage, message, kLinkOutFlagsBytes);
  }
  const int32_t cars = link_racing_cars();
  for (int32_t j = 0; j < cars && j < static_cast<int32_t>(kLinkMaxRacers); ++j) {
    const auto q = static_cast<uint32_t>(j);
    if (guest_r16(kLinkOutFlags + 2 * q) != 0) guest_w32(link_race_time(q), static_cast<uint32_t>(kLinkOutRaceTime));
    guest_loop_tick();
  }
  ret(c);
}

// Host: admits the waiting joiners, rebuilds the table and the list, and sends every machine the
// list with its own number in it (every watcher gets 0).
void link_send_player_list(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkSendPlayerList;
  if (!link_hosting_flag()) {
    ret(c);
    return;
  }
  call(c, kLinkAcceptJoins, from);
  link_lock(c, from);
  call(c, kLinkRebuildPlayerTable, from);
  link_unlock(c, from);
  link_call_tick(c, from);
  guest_w16(kLinkPlayerList, kKindPlayerList);
  const int16_t racers = guest_rs16(kLinkPlayerList + kPlRacers);
  const int16_t machines = static_cast<int16_t>(racers + guest_rs16(kLinkPlayerList + kPlWatchers));
  for (int16_t p = 1; p < racers && p < static_cast<int16_t>(kLinkMaxMachines); ++p) {
    guest_w16(kLinkPlayerList + kPlReceiver, static_cast<uint16_t>(p));
    const uint32_t e = link_player_endpoint(static_cast<uint32_t>(p));
    if (e != 0) link_call_send(c, from, e, kLinkPlayerList, kLinkPlayerListBytes);  // never a broadcast
    link_call_tick(c, from);
    guest_loop_tick();
  }
  guest_w16(kLinkPlayerList + kPlReceiver, 0);
  for (int16_t p = racers; p < machines && p < static_cast<int16_t>(kLinkMaxMachines); ++p) {
    const uint32_t e = link_player_endpoint(static_cast<uint32_t>(p));
    if (e != 0) link_call_send(c, from, e, kLinkPlayerList, kLinkPlayerListBytes);
    link_call_tick(c, from);
    guest_loop_tick();
  }
  ret(c);
}
