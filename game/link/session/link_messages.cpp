// The link message layer: sending to one machine or to all, handing every received message to
// the receive routine of its kind, the host's table of player endpoints, and what a lost channel
// or a failed send means for the linked game.
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_op_entries.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kMessagesOtherEntry = 11;  // the logged bit of an endpoint outside the channel area

bool messages_accepting() { return guest_r16(kLinkAccepting) != 0; }
void messages_players_changed() { guest_w16(kLinkPlayersChanged, 1); }
void messages_count_down() {
  guest_w32(kLinkConnectionCount, guest_r32(kLinkConnectionCount) - 1);
  messages_players_changed();
}
// One bit per entry, set once its connection has left the counts; an endpoint without an entry has
// no bit and answers false.
bool messages_counted(int32_t entry) {
  return entry >= 0 && (guest_r16(kLinkCountedEntries) & (1u << static_cast<uint32_t>(entry))) != 0;
}
void messages_set_counted(int32_t entry) {
  if (entry >= 0) guest_w16(kLinkCountedEntries, static_cast<uint16_t>(guest_r16(kLinkCountedEntries) | (1u << static_cast<uint32_t>(entry))));
}
bool messages_is_racer_entry(int32_t entry) { return entry >= 0 && entry < static_cast<int32_t>(kLinkRacerEndpoints); }

uint32_t messages_sess_send(GuestCpuState& c, uint32_t endpoint, uint32_t message, uint32_t length) {
  return call_args(c, kSessSend, kLinkSend, {endpoint, message, length});
}
void messages_drop(GuestCpuState& c, uint32_t from, int32_t player) {
  link_call_regs(c, kLinkDropPlayer, from, static_cast<uint32_t>(player));
}
void messages_count_closed(GuestCpuState& c, uint32_t from, bool racer) {
  link_call_regs(c, kLinkCountClosed, from, racer ? 1 : 0);
}
void messages_forget(GuestCpuState& c, uint32_t from, uint32_t endpoint) { link_call_regs(c, kLinkForgetPlayer, from, endpoint); }
void messages_close(GuestCpuState& c, uint32_t from, uint32_t endpoint) {
  call_args(c, kSessCloseChannel, from, {endpoint});
}
void messages_retire(GuestCpuState& c, uint32_t from, int32_t player) {
  link_call_regs(c, kLinkRetirePlayer, from, static_cast<uint32_t>(player));
}

// What a message of each kind may be, from the table of kinds: its lengths, and on the host of a
// network game only the kinds a guest machine sends.
bool messages_length_ok(uint16_t kind, uint32_t length) {
  // Receive routines such as link_on_player_setup copy a fixed size without looking at the length,
  // so a kind must have its exact length here. Unlisted kinds are refused.
  switch (kind) {
    case kKindPlayerSetup: return length == kPlayerSetupBytes;
    // 2 bytes are the bare end marker; a chunk is a 3-byte header with 1 to 247 bytes of data,
    // hence 4 to 250.
    case kKindRaceConfig: return length == 2 || (length >= 4 && length <= 250);
    case kKindControls: {
      if (link_mode() != 1) return length == 4;
      // In mode 1 the host hears one word from a guest (2 + 2 bytes), a guest hears the host's
      // eight (2 + 16 bytes).
      return length == (link_hosting_flag() ? 4u : 18u);
    }
    case kKindTimedEvent: return length == 8;
    case kKindStartHandshake:
    case kKindBarrier: return length == 4;
    case kKindChat: return length == 223;
    case kKindRaceSettings: return length == 6 || length == kLinkSettingsBytes;
    case kKindPlayerList: return length == kLinkPlayerListBytes;
    case kKindNames: return length == 13;
    case kKindOutFlags: return length == kLinkOutFlagsBytes;
    default: return false;
  }
}
// On the host in mode 1 this refuses the race configuration, the player list and the full
// settings, which the host itself hands out. The 6-byte settings message still passes.
bool messages_from_guest_ok(uint16_t kind, uint32_t length) {
  if (!link_hosting_flag() || link_mode() != 1) return true;
  if (kind == kKindRaceConfig || kind == kKindPlayerList) return false;
  if (kind == kKindRaceSettings && length == kLinkSettingsBytes) return false;
  return true;
}
// One log line per channel for what a peer sends that no machine of the game sends.
void messages_reject(uint32_t endpoint, int32_t kind, uint32_t length, const char* why) {
  // Each area entry has its own bit and endpoints outside the area share bit 11. The bits last
  // until link_reset_messages clears them.
  const int32_t entry = link_area_entry(endpoint);
  const uint32_t bit = 1u << (entry >= 0 ? static_cast<uint32_t>(entry) : kMessagesOtherEntry);
  const uint16_t logged = guest_r16(kLinkBadKindLogged);
  if ((logged & bit) != 0) return;
  guest_w16(kLinkBadKindLogged, static_cast<uint16_t>(logged | bit));
  host_log("link: a message of kind %d and %u bytes from channel %d is dropped (%s); further ones are dropped silently",
           kind, length, entry, why);
}
}  // namespace

// eax = destination, edx = message, ebx = length. Destination 0 means everyone: for the host all
// live endpoints, for a guest the host alone. After an abort nothing is sent.
void link_send(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t destination = c.eax, message = c.edx, length = c.ebx;
  if (link_aborted()) {
    ret(c);
    return;
  }
  if (destination != 0) {
    if (link_endpoint_live(destination) && messages_sess_send(c, destination, message, length) != 0) {
      ret(c);
      return;
    }
    // Only the race host in mode 1 can lose one machine and go on; anywhere else a failed send, or
    // a destination that is not live, ends the link.
    if (!link_race_host() || link_mode() != 1) {
      link_set_abort();
    } else {
      messages_drop(c, kLinkSend, link_player_of_channel(destination));
    }
    ret(c);
    return;
  }
  if (link_hosting_flag()) {
    // k runs through the racers' endpoints, then the watchers'. A failed send drops that player
    // and the loop goes on to the rest.
    for (uint32_t k = 0; k < kLinkRacerEndpoints + kLinkWatcherEndpoints; ++k) {
      const uint32_t e = k < kLinkRacerEndpoints ? link_racer_endpoint(k) : link_watcher_endpoint(k - kLinkRacerEndpoints);
      if (link_endpoint_live(e) && messages_sess_send(c, e, message, length) == 0) {
        messages_drop(c, kLinkSend, link_player_of_channel(e));
      }
      guest_loop_tick();
    }
    ret(c);
    return;
  }
  const uint32_t host = link_racer_endpoint(0);
  if (link_endpoint_live(host) && messages_sess_send(c, host, message, length) == 0) link_set_abort();
  ret(c);
}

// Stack: endpoint, message, length; answers 1 (every message is taken when offered).
void link_receive(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c), message = arg<1>(c), length = arg<2>(c);
  if (!link_aborted()) {
    // A message under 2 bytes has no kind word and becomes -1. Words from 0x8000 up are negative
    // too, so one range test keeps the index into the handler table within bounds.
    const int16_t kind = length >= 2 ? guest_rs16(message) : -1;
    if (kind < 0 || kind >= static_cast<int16_t>(kLinkKindCount)) {
      messages_reject(endpoint, kind, length, "no such kind");
    } else if (!messages_length_ok(static_cast<uint16_t>(kind), length)) {
      messages_reject(endpoint, kind, length, "wrong length for its kind");
    } else if (!messages_from_guest_ok(static_cast<uint16_t>(kind), length)) {
      messages_reject(endpoint, kind, length, "only the host sends it");
    } else {
      const auto k = static_cast<uint32_t>(kind);
      c.eax = endpoint;
      c.edx = message;
      c.ebx = length;
      c.ecx = 4 * k;
      // The pushed word serves as the handler's return address; its arguments are already in the
      // registers.
      push(c, kLinkReceive);
      guest_dispatch(c, guest_r32(kLinkKindHandlers + 4 * k));
    }
  }
  ret_eax(c, 1);
}

// Stack: endpoint; answers 0.
void link_channel_lost(GuestCpuState& c) {
  // A guest that loses its channel aborts and marks player 0, the host, as lost. The host counts
  // the connection down and goes on while others remain.
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  if (!link_hosting_flag()) {
    link_set_abort();
    link_mark_lost(0);
    ret_eax(c, 0);
    return;
  }
  link_lock(c, kLinkChannelLost);
  const int32_t entry = link_area_entry(endpoint);
  // A connection is counted down once: a racer dropped after a failed send and then lost, or lost
  // twice, leaves the count of the others as it was.
  const bool counted = messages_counted(entry);
  if (!counted) messages_count_down();
  if (!messages_accepting()) {
    const int32_t p = link_player_of_channel(endpoint);
    // p > 0 leaves out the host and the -1 of an unknown endpoint; the upper limits keep p among
    // the players that have a ring.
    if (!counted && p > 0 && p < guest_rs16(kLinkPlayerCount) && p < static_cast<int32_t>(kLinkMaxRacers)) {
      link_mark_lost(static_cast<uint32_t>(p));
      messages_retire(c, kLinkChannelLost, p);
    }
    // Tested only once joiners are no longer accepted, so a host still waiting for players may
    // stand at 0 connections without aborting.
    if (guest_rs32(kLinkConnectionCount) == 0) link_set_abort();
  }
  if (!counted) {
    if (entry >= 0) messages_count_closed(c, kLinkChannelLost, messages_is_racer_entry(entry));
    messages_set_counted(entry);
  }
  link_unlock(c, kLinkChannelLost);
  ret_eax(c, 0);
}

// eax = player number.
void link_drop_player(GuestCpuState& c) {
  // While joiners are accepted, the channel is closed and the player forgotten. Later a watcher
  // only leaves the counts, and a racer is also marked lost and retired, with its channel not
  // closed here.
  KeepRegisters keep(c);
  const auto player = static_cast<int32_t>(c.eax);
  // Refuses player 0, the host itself, and the -1 that callers pass on from link_player_of_channel
  // for an unknown endpoint.
  if (!link_race_host() || player < 1 || player >= link_listed_machines() || player >= static_cast<int32_t>(kLinkMaxMachines)) {
    ret(c);
    return;
  }
  const uint32_t endpoint = link_player_endpoint(static_cast<uint32_t>(player));
  const int32_t entry = link_area_entry(endpoint);
  if (entry < 0) {
    ret(c);
    return;
  }
  const bool racer = messages_is_racer_entry(entry);
  const bool accepting = messages_accepting();
  const bool counted = messages_counted(entry);
  if (accepting || !racer) {
    if (!counted) messages_count_down();
    if (accepting) {
      messages_close(c, kLinkDropPlayer, endpoint);
      messages_forget(c, kLinkDropPlayer, endpoint);
    }
  } else {
    // A ring already marked lost means this racer was dealt with before, so a second failed send
    // changes nothing.
    if (player >= static_cast<int32_t>(kLinkMaxRacers) || guest_r32(link_ring(static_cast<uint32_t>(player)) + kRingLost) != 0) {
      ret(c);
      return;
    }
    if (!counted) messages_count_down();
  }
  // counted was read before anything changed, so the connection count and the places taken go down
  // together or not at all.
  if (!counted) {
    messages_count_closed(c, kLinkDropPlayer, racer);
    messages_set_counted(entry);
  }
  if (accepting) {
    ret(c);
    return;
  }
  if (racer) {
    link_mark_lost(static_cast<uint32_t>(player));
    messages_retire(c, kLinkDropPlayer, player);
  }
  if (guest_rs32(kLinkConnectionCount) == 0) link_set_abort();
  ret(c);
}

// eax = endpoint; eax = its player number, or -1.
void link_player_of_channel_routine(GuestCpuState& c) {
  KeepAllButEax keep(c);
  ret_eax(c, static_cast<uint32_t>(link_player_of_channel(c.eax)));
}

// eax = 1 for a racer's place, 0 for a watcher's.
void link_count_closed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t word = c.eax != 0 ? kLinkRacerSlotsTaken : kLinkWatcherSlotsTaken;
  // Must run just once for each closed connection; the callers' counted bits see to that.
  guest_w16(word, static_cast<uint16_t>(guest_r16(word) - 1));
  ret(c);
}

// eax = endpoint.
void link_forget_player(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = c.eax;
  if (link_mode() == 1) call_args(c, kSessOpRemovePlayer, kLinkForgetPlayer, {kLinkSession, endpoint + kEpDfltPeer});
  ret(c);
}

void link_reset_messages(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kLinkClearFlags, kLinkResetMessages);
  call(c, kSessChannelsInit, kLinkResetMessages);
  guest_w32(kLinkMessagesActive, 1);
  for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w32(kLinkChoicesHeard + 4 * p, 0);
  for (uint32_t i = 0; i < kLinkChannelAreaBytes; ++i) guest_w8(kLinkChannelArea + i, 0);
  // New connections use the same entries again. A counted bit left set would keep such a
  // connection from being counted down, and a logged bit would silence its first log line.
  guest_w16(kLinkBadKindLogged, 0);
  guest_w16(kLinkCountedEntries, 0);
  ret(c);
}

// The event words of the link layer this code knows, and the barrier answers.
void link_clear_flags(GuestCpuState& c) {
  for (uint32_t word : {kLinkHostBarrier, kLinkSettingsPending, kLinkPlayersChanged,
                        kLinkPlacedWords + kLinkPlacedStartReached, kLinkPlacedWords + kLinkPlacedConfigReceived}) {
    guest_w16(word, 0);
  }
  for (uint32_t p = 0; p < kLinkMaxMachines; ++p) guest_w16(kLinkBarrierAnswers + 2 * p, 0);
  ret(c);
}

namespace {
// Copies up to 8 characters and fills the 9-byte field with zeros, so the name is ended and
// nothing of a longer old one stays: "ABC" gives three letters and six zeros.
void rebuild_copy_name(uint32_t to, uint32_t from) {
  uint32_t i = 0;
  for (; i < 8 && guest_r8(from + i) != 0; ++i) guest_w8(to + i, guest_r8(from + i));
  for (; i < 9; ++i) guest_w8(to + i, 0);
}
void rebuild_swap16(uint32_t base, int32_t a, int32_t b) {
  const uint32_t x = base + 2 * static_cast<uint32_t>(a), y = base + 2 * static_cast<uint32_t>(b);
  const uint16_t t = guest_r16(x);
  guest_w16(x, guest_r16(y));
  guest_w16(y, t);
}
void rebuild_set_endpoint(uint32_t p, uint32_t endpoint) {
  guest_w32(kLinkPlacedWords + kLinkPlacedEndpoints + 4 * p, endpoint);
}
}  // namespace

// Host only: player numbers for the live endpoints, racers first, and the list from them.
void link_rebuild_player_table(GuestCpuState& c) {
  // link_send_player_list runs this under the link lock. The numbers have no gaps: with 3 racers,
  // host included, they are 0 to 2 and the first watcher is 3.
  KeepRegisters keep(c);
  if (!link_hosting_flag() || link_mode() == 0) {
    ret(c);
    return;
  }
  constexpr uint32_t from = kLinkRebuildPlayerTable;
  const bool event = guest_r16(kLinkEventFlag) != 0;
  // The old numbers are read before the loops below write the new endpoints. Without the event
  // flag they stay -1 and no points move.
  int32_t old_number[kLinkRacerEndpoints], new_number[kLinkRacerEndpoints];
  for (uint32_t i = 0; i < kLinkRacerEndpoints; ++i) {
    old_number[i] = event ? link_player_of_channel(link_racer_endpoint(i)) : -1;
    new_number[i] = -1;
  }
  guest_w16(kLinkPlayerList + kPlReceiver, 0);
  rebuild_copy_name(kLinkPlayerList + kPlRacerNames, kGameConfig);
  // Number 0 is the host's own, so guests start at 1: live endpoints 0 and 2 become racers 1 and
  // 2.
  uint32_t racers = 1;
  for (uint32_t i = 0; i < kLinkRacerEndpoints; ++i) {
    const uint32_t e = link_racer_endpoint(i);
    if (link_endpoint_live(e)) {
      rebuild_set_endpoint(racers, e);
      rebuild_copy_name(kLinkPlayerList + kPlRacerNames + 9 * racers, link_peer_name(i));
      new_number[i] = static_cast<int32_t>(racers);
      ++racers;
    } else if (guest_r32(e + kEpChannel) != 0) {
      // This endpoint is no longer live but still holds a channel, so it is released and gets no
      // number.
      messages_close(c, from, e);
      messages_forget(c, from, e);
    }
    guest_loop_tick();
  }
  guest_w16(kLinkPlayerList + kPlRacers, static_cast<uint16_t>(racers));
  if (event) {
    for (uint32_t i = 0; i < kLinkRacerEndpoints; ++i) {
      const int32_t a = old_number[i], b = new_number[i];
      // Points follow their racer to the new number. If racer 1 of A, B, C leaves, B goes from 2
      // to 1 and C from 3 to 2: the swaps turn A B C into B A C, then B C A. The racers who stayed
      // keep their points and the leaver's end up behind them.
      if (a >= 0 && b >= 0 && a != b && a < static_cast<int32_t>(kLinkMaxRacers)) {
        rebuild_swap16(kLinkSeriesPoints, a, b);
        rebuild_swap16(rs(148), a, b);
      }
    }
  }
  uint32_t watchers = 0;
  for (uint32_t i = 0; i < kLinkWatcherEndpoints; ++i) {
    const uint32_t e = link_watcher_endpoint(i);
    if (link_endpoint_live(e)) {
      rebuild_set_endpoint(racers + watchers, e);
      // Watchers' numbers follow the racers', but their names have a list of their own from 0, and
      // their peer names come after those of all racer endpoints.
      rebuild_copy_name(kLinkPlayerList + kPlWatcherNames + 9 * watchers, link_peer_name(kLinkRacerEndpoints + i));
      ++watchers;
    } else if (guest_r32(e + kEpChannel) != 0) {
      messages_close(c, from, e);
      messages_forget(c, from, e);
    }
    guest_loop_tick();
  }
  guest_w16(kLinkPlayerList + kPlWatchers, static_cast<uint16_t>(watchers));
  // Numbers past the last machine get endpoint 0, which link_send_player_list skips because
  // link_send would take it as a broadcast.
  for (uint32_t p = racers + watchers; p < kLinkMaxMachines; ++p) rebuild_set_endpoint(p, 0);
  ret(c);
}
