// Retirements and absent players: the out flags of a linked race, sent whole whenever one
// changes, and the race time 999999 that marks a car that is out; and the chat question.
#include "game/link/session/link_calls.h"

namespace {
// Per-racer records exist for the race's players only (and never past the eight rings and flags).
bool retire_racer_ok(uint32_t player) {
  return player < kLinkMaxRacers && static_cast<int32_t>(player) < link_race_players();
}
void retire_send_out_flags(GuestCpuState& c, uint32_t from) {
  guest_w16(kLinkOutFlagsMessage, 10);
  link_call_send(c, from, 0, kLinkOutFlagsMessage, kLinkOutFlagsBytes);
}
}  // namespace

void link_retire_player(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t player = c.eax;
  if (guest_r16(rs(kRsRaceType)) == 0 || link_watch_only() || !retire_racer_ok(player)) {
    ret(c);
    return;
  }
  if (static_cast<int32_t>(player) == guest_rs32(kLocalPlayerIndex) && guest_r32(link_race_time(player)) != 0) {
    ret(c);
    return;
  }
  const uint16_t mode = link_mode();
  if (guest_r16(kLinkOutFlags + 2 * player) != 0 && mode != 2 && mode != 3) {
    ret(c);
    return;
  }
  guest_w16(kLinkOutFlagsMessage, 10);
  guest_w16(kLinkOutFlags + 2 * player, 1);
  if (mode != 0) retire_send_out_flags(c, kLinkRetirePlayer);
  if (link_race_host()) guest_w32(link_race_time(player), static_cast<uint32_t>(kLinkOutRaceTime));
  ret(c);
}

void link_mark_absent_players(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (!link_race_host()) {
    ret(c);
    return;
  }
  guest_w32(link_race_time(0), 0);
  guest_w16(kLinkOutFlags, 0);
  const uint16_t mode = link_mode();
  if (mode != 0) {
    const int32_t cars = link_racing_cars();
    const int32_t players = link_race_players();
    for (int32_t j = 1; j < cars && j < static_cast<int32_t>(kCarTimingCount); ++j) {
      const auto p = static_cast<uint32_t>(j);
      const bool absent = j < players && mode == 1 && !link_endpoint_live(link_player_endpoint(p));
      if (p < kLinkMaxRacers) guest_w16(kLinkOutFlags + 2 * p, absent ? 1 : 0);
      guest_w32(link_race_time(p), absent ? static_cast<uint32_t>(kLinkOutRaceTime) : 0);
      guest_loop_tick();
    }
    retire_send_out_flags(c, kLinkMarkAbsentPlayers);
  }
  ret(c);
}

void link_any_player_in_chat(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t answer = 0;
  if (link_mode() != 0) {
    for (uint32_t p = 0; p < kLinkMaxMachines && answer == 0; ++p) {
      if (guest_r16(kLinkInChat + 2 * p) != 0) answer = 1;
      guest_loop_tick();
    }
  }
  ret_eax(c, answer);
}
