// The race settings exchange: one step per front-end frame in linked play. The host's settings
// block is authoritative; a guest adopts it whole and sends only its own car choice and in-chat
// word. The host also sends the list of machines when it changed.
#include "game/lib/sys/sys_thread.h"
#include "game/link/session/link_calls.h"
#include "game/race/race_results.h"  // race_reset_series
#include "host/runtime/log.h"

namespace {
// Three words: kind, car choice and in-chat word. The host's receive routine accepts a message of
// exactly this length.
constexpr uint32_t kSettingsChoiceBytes = 6;
constexpr uint32_t kRsPlayerCars = 148;  // RaceSettings: eight per-player car choices
constexpr int16_t kSettingsLastCar = 15, kSettingsDefaultCar = 6;  // as the car choice's check

uint32_t sb(uint32_t offset) { return kLinkSettingsBlock + offset; }
// The same mutex is taken by link_on_race_settings, so a step never works on a block that is half
// received.
void settings_lock(GuestCpuState& c) { call_args(c, kThreadLockMutex, kLinkSyncRaceSettings, {guest_r32(kLinkMutex)}); }
void settings_unlock(GuestCpuState& c) {
  call_args(c, kThreadUnlockMutex, kLinkSyncRaceSettings, {guest_r32(kLinkMutex)});
}
// A counter rather than a flag: each change adds one, and a step with nothing to send or adopt
// sets it back to 0.
void settings_raise_refresh() { guest_w16(kLinkSettingsRefresh, static_cast<uint16_t>(guest_r16(kLinkSettingsRefresh) + 1)); }
bool settings_event_running() { return guest_r16(kLinkRaceEventFlag) != 0; }
// Copies the received list over the current one only when it passes the check. A damaged list
// leaves the current one in place and gives up the link. The changed word is cleared either way,
// so one list is not handled twice.
void settings_guest_adopt_list(GuestCpuState& c) {
  settings_lock(c);
  if (link_player_list_sound(kLinkPlayerListIn)) {
    for (uint32_t i = 0; i < kLinkPlayerListBytes; ++i) guest_w8(kLinkPlayerList + i, guest_r8(kLinkPlayerListIn + i));
    // The player number is 16 bits in the list and 32 bits here, hence the sign extension.
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLinkLocalPlayer))));
  } else {
    host_log("link: the host's player list is damaged (%d racers, %d watchers, number %d): the link is given up",
             guest_rs16(kLinkPlayerListIn + kPlRacers), guest_rs16(kLinkPlayerListIn + kPlWatchers),
             guest_rs16(kLinkPlayerListIn + kPlReceiver));
    link_set_abort();
  }
  guest_w16(kLinkPlayersChanged, 0);
  settings_unlock(c);
  settings_raise_refresh();
}

void settings_guest_adopt_block(GuestCpuState& c) {
  settings_lock(c);
  if (guest_r16(sb(kSbRaceType)) != guest_r16(rs(kRsRaceType))) {
    // The reset comes before the new race type and the host's series points are written, so the
    // points copied below are the ones that remain.
    if (guest_r16(kLinkEventFlag) != 0) call(c, kRaceResetSeries, kLinkSyncRaceSettings);
    guest_w16(rs(kRsRaceType), guest_r16(sb(kSbRaceType)));
  }
  guest_w16(rs(kRsTrack), guest_r16(sb(kSbTrack)));
  guest_w16(rs(kRsLaps), guest_r16(sb(kSbLaps)));
  guest_w16(rs(kRsSegmentChoice), guest_r16(sb(kSbSegmentChoice)));
  guest_w16(rs(kRsSetting164), guest_r16(sb(kSbOption)));
  guest_w16(kLinkSetupWord, guest_r16(sb(kSbSetupWord)));
  guest_w32(rc(kRcWord796), guest_r32(sb(kSbMirrored)));
  guest_w32(rc(kRcWord800), guest_r32(sb(kSbSecondOption)));
  for (uint32_t p = 0; p < kLinkMaxRacers; ++p) {
    guest_w16(rs(kRsPlayerCars) + 2 * p, guest_r16(sb(kSbCars) + 2 * p));
    guest_w16(kLinkSeriesPoints + 2 * p, guest_r16(sb(kSbSeriesPoints) + 2 * p));
  }
  // What the host sent becomes table indexes here: the same checks as a loaded configuration, and
  // the per-player cars the range of the car choice.
  cfg_check_race_settings(kRaceSettings, "the host's race settings");
  // Cars 0 to 15 pass; -1 or 16, for example, is logged and replaced by car 6.
  for (uint32_t p = 0; p < kLinkMaxRacers; ++p) {
    const int16_t car = guest_rs16(rs(kRsPlayerCars) + 2 * p);
    if (car < 0 || car > kSettingsLastCar) {
      host_log("link: the host's race settings give player %u car %d: car %d used", p, car, kSettingsDefaultCar);
      guest_w16(rs(kRsPlayerCars) + 2 * p, kSettingsDefaultCar);
    }
  }
  // Cleared while the lock is held: a block that arrives after the unlock sets the word again and
  // is adopted in a later step.
  guest_w16(kLinkSettingsPending, 0);
  settings_unlock(c);
  settings_raise_refresh();
}

// The guest's own slot in its copy of the block serves as the record of what the host knows. A
// message goes out only when the car choice or in-chat word differs from that slot. A watcher, or
// a player number outside 0 to 7, sends nothing.
void settings_guest_send_choices(GuestCpuState& c) {
  const int16_t n = guest_rs16(kLinkLocalPlayer);
  if (link_watch_only() || n < 0 || n >= static_cast<int16_t>(kLinkMaxRacers)) {
    guest_w16(kLinkSettingsRefresh, 0);
    return;
  }
  const uint32_t car = sb(kSbCars) + 2 * static_cast<uint32_t>(n);
  const uint32_t chat = sb(kSbInChat) + 2 * static_cast<uint32_t>(n);
  const uint16_t my_car = guest_r16(rs(kRsCarChoice)), my_chat = guest_r16(kLinkLocalInChat);
  if (guest_r16(car) == my_car && guest_r16(chat) == my_chat) {
    guest_w16(kLinkSettingsRefresh, 0);
    return;
  }
  // The slot is updated before the send, so the next step finds no difference and stays quiet. If
  // a later block from the host still holds the old values, the difference returns and the choice
  // is sent again.
  settings_lock(c);
  guest_w16(car, my_car);
  guest_w16(chat, my_chat);
  settings_unlock(c);
  GuestFrame frame(c, kSettingsChoiceBytes + 2);
  guest_w16(frame.at(0), 7);
  guest_w16(frame.at(2), my_car);
  guest_w16(frame.at(4), my_chat);
  link_call_send(c, kLinkSyncRaceSettings, 0, frame.at(0), kSettingsChoiceBytes);
}

// Compares the block last sent with the live settings. The car and in-chat words compared are
// those of slot 0, the host's own. Series points are not compared; they travel with whichever
// block goes out next.
bool settings_host_differs() {
  return guest_r16(sb(kSbRaceType)) != guest_r16(rs(kRsRaceType)) || guest_r16(sb(kSbTrack)) != guest_r16(rs(kRsTrack)) ||
         guest_r16(sb(kSbLaps)) != guest_r16(rs(kRsLaps)) ||
         guest_r16(sb(kSbSegmentChoice)) != guest_r16(rs(kRsSegmentChoice)) ||
         guest_r16(sb(kSbOption)) != guest_r16(rs(kRsSetting164)) ||
         guest_r16(sb(kSbCars)) != guest_r16(rs(kRsCarChoice)) ||
         guest_r16(sb(kSbSetupWord)) != guest_r16(kLinkSetupWord) ||
         guest_r32(sb(kSbMirrored)) != guest_r32(rc(kRcWord796)) ||
         guest_r32(sb(kSbSecondOption)) != guest_r32(rc(kRcWord800)) ||
         guest_r16(sb(kSbInChat)) != guest_r16(kLinkLocalInChat);
}

// Copies the live settings into the block and sends it whole, after which settings_host_differs
// finds nothing until a setting changes. The guests' car and in-chat slots are not written here:
// link_on_race_settings put them there.
void settings_host_send_block(GuestCpuState& c) {
  guest_w16(sb(0), 7);
  guest_w16(sb(kSbRaceType), guest_r16(rs(kRsRaceType)));
  guest_w16(sb(kSbTrack), guest_r16(rs(kRsTrack)));
  guest_w16(sb(kSbLaps), guest_r16(rs(kRsLaps)));
  guest_w16(sb(kSbSegmentChoice), guest_r16(rs(kRsSegmentChoice)));
  guest_w16(sb(kSbOption), guest_r16(rs(kRsSetting164)));
  guest_w16(sb(kSbSetupWord), guest_r16(kLinkSetupWord));
  guest_w32(sb(kSbMirrored), guest_r32(rc(kRcWord796)));
  guest_w32(sb(kSbSecondOption), guest_r32(rc(kRcWord800)));
  guest_w16(sb(kSbInChat), guest_r16(kLinkLocalInChat));
  guest_w16(sb(kSbCars), guest_r16(rs(kRsCarChoice)));
  settings_lock(c);
  for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w16(sb(kSbSeriesPoints) + 2 * p, guest_r16(kLinkSeriesPoints + 2 * p));
  const int16_t racers = guest_rs16(kLinkPlayerCount);
  // The host takes the players' cars from the block too, for the listed racers and at most eight
  // of them.
  for (int16_t p = 0; p < racers && p < static_cast<int16_t>(kLinkMaxRacers); ++p) {
    const auto q = static_cast<uint32_t>(p);
    guest_w16(rs(kRsPlayerCars) + 2 * q, guest_r16(sb(kSbCars) + 2 * q));
  }
  // Cleared under the lock and before the send: whatever set it is already in this block, and a
  // choice that arrives later sets it again for another send.
  if (guest_r16(kLinkSettingsPending) != 0) {
    guest_w16(kLinkSettingsPending, 0);
    settings_raise_refresh();
  }
  link_call_send(c, kLinkSyncRaceSettings, 0, kLinkSettingsBlock, kLinkSettingsBytes);
  settings_unlock(c);
  settings_raise_refresh();
}
}  // namespace

// One step does at most one thing, in a fixed order: a changed player list first, then a waiting
// block, then the guest's own choices. The list comes first because it gives the guest its player
// number, which selects the slot for its choices. Without a link the step does nothing.
void link_sync_race_settings(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (link_mode() == 0) {
    ret(c);
    return;
  }
  link_call_tick(c, kLinkSyncRaceSettings);
  // Lists are exchanged in network mode only, and not while a race event is running; until then
  // the changed word stays set.
  const bool changed = guest_r16(kLinkPlayersChanged) != 0 && !settings_event_running() && link_mode() == 1;
  if (!link_hosting_flag()) {
    if (changed) {
      settings_guest_adopt_list(c);
    } else if (guest_r16(kLinkSettingsPending) != 0 && !settings_event_running()) {
      settings_guest_adopt_block(c);
    } else {
      settings_guest_send_choices(c);
    }
  } else if (changed) {
    call(c, kLinkSendPlayerList, kLinkSyncRaceSettings);
    for (uint32_t p = 0; p < kLinkMaxMachines; ++p) guest_w16(kLinkInChat + 2 * p, 0);
    // Makes a later step send the block even if no setting of the host differs, so the guests also
    // get the cleared in-chat words.
    guest_w16(kLinkSettingsPending, 1);
    settings_raise_refresh();
  } else if (guest_r16(kLinkSettingsPending) != 0 || settings_host_differs()) {
    settings_host_send_block(c);
  } else {
    guest_w16(kLinkSettingsRefresh, 0);
  }
  link_call_tick(c, kLinkSyncRaceSettings);
  ret(c);
}

// Kind 7: eax = the sending endpoint, edx = the message, ebx = its length. On the host a guest's
// car choice and in-chat word (6 bytes); on a guest the host's whole block (78 bytes). The next
// settings step sends or adopts what arrived.
void link_on_race_settings(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t sender = c.eax, message = c.edx, length = c.ebx;
  const bool host = link_hosting_flag();
  if (length != (host ? kSettingsChoiceBytes : kLinkSettingsBytes)) {  // each side takes only the other's kind
    ret(c);
    return;
  }
  call_args(c, kThreadLockMutex, kLinkOnRaceSettings, {guest_r32(kLinkMutex)});
  if (host) {
    const int32_t p = link_player_of_channel(sender);
    // The lookup gives -1 for an unknown sender and never 0, so a message cannot change the host's
    // own slot.
    if (p > 0) {
      const auto q = static_cast<uint32_t>(p);
      // Car choices and the choices heard are kept for racers only.
      if (p < guest_rs16(kLinkPlayerCount) && q < kLinkMaxRacers) {
        guest_w16(sb(kSbCars) + 2 * q, guest_r16(message + 2));
        guest_w32(kLinkChoicesHeard + 4 * q, 1);
      }
      // In-chat words exist for all twelve machines, car words for eight. Player 9 has its in-chat
      // word at 28 + 18 = 46; a car word for it would fall at 12 + 18 = 30, inside the in-chat
      // words.
      guest_w16(sb(kSbInChat) + 2 * q, guest_r16(message + 4));
    }
  } else {
    // Starts at 2 to leave the block's kind word alone. The live settings are not touched here;
    // they change when a settings step adopts the block.
    for (uint32_t i = 2; i < kLinkSettingsBytes; ++i) guest_w8(kLinkSettingsBlock + i, guest_r8(message + i));
  }
  guest_w16(kLinkSettingsPending, 1);
  call_args(c, kThreadUnlockMutex, kLinkOnRaceSettings, {guest_r32(kLinkMutex)});
  ret(c);
}
