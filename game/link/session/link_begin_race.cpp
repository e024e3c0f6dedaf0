// Starting a race of the linked game from Control Central (and, for the host, the in-race
// menus): the host stops admitting players, the machines agree on the settings, then barrier 1.
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_op_entries.h"

namespace {
constexpr int32_t kBeginFailedTicks = 300;
bool begin_event_running() { return guest_r16(kLinkRaceEventFlag) != 0; }
// Does nothing while an event is running. Otherwise it runs at least one round and repeats until
// the refresh word is zero.
void begin_settle_settings(GuestCpuState& c, uint32_t from) {
  if (begin_event_running()) return;
  do {
    call(c, kLinkSyncRaceSettings, from);
    link_call_tick(c, from);
    guest_loop_tick();
  } while (guest_r16(kLinkSettingsRefresh) != 0);
}
// Starts a fresh wait, then passes on the barrier's result: 1 when it was passed, 0 when it was
// not.
uint32_t begin_barrier_one(GuestCpuState& c, uint32_t from) {
  link_call_regs(c, kLinkStartWait, from, 0xFFFFFFFFu);
  return link_call_regs(c, kLinkWaitAllPlayers, from, 1);
}
}  // namespace

void link_stop_accepting(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (link_race_host() && link_mode() == 1 && guest_r16(kLinkAccepting) != 0) {
    call_args(c, kSessOpCloseJoins, kLinkStopAccepting, {kLinkSession, 0});
    // With the flag down, a second call, such as the one link_leave_game makes, does not close the
    // joins again.
    guest_w16(kLinkAccepting, 0);
  }
  ret(c);
}

void link_begin_race_host(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkBeginRaceHost;
  if (link_mode() == 0 || !link_race_host()) {
    ret(c);
    return;
  }
  link_popup(c, from, kLinkPopupRaceStartWait, -1);
  // Joins close first, so no machine is admitted while the settings are agreed and the barrier
  // goes through the list.
  call(c, kLinkStopAccepting, from);
  begin_settle_settings(c, from);
  const uint32_t ok = begin_barrier_one(c, from);
  if (ok == 0) {
    link_popup(c, from, kLinkPopupRaceStartFailed, kBeginFailedTicks);
    link_set_abort();
  }
  ret_eax(c, ok);
}

// eax = 1 when every machine is ready, else 0.
void link_begin_race_guest(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkBeginRaceGuest;
  call(c, kLinkSyncRaceSettings, from);
  // The host's announcement is only looked at here. link_wait_all_players finds it still set,
  // clears it and answers it.
  const bool ready = guest_r16(kLinkSettingsRefresh) == 0 && guest_r16(kLinkPlayersChanged) == 0 &&
                     guest_r16(kLinkSettingsPending) == 0 && guest_r16(kLinkHostBarrier) == 1;
  if (!ready) {
    ret_eax(c, 0);
    return;
  }
  link_popup(c, from, kLinkPopupRaceStartWait, -1);
  if (begin_barrier_one(c, from) == 0) {
    ret_eax(c, 0);
    return;
  }
  // The guest settles after the barrier, the host before it.
  begin_settle_settings(c, from);
  ret_eax(c, 1);
}
