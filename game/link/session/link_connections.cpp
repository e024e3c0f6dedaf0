// The connection set-up of a network game: the list of connection types the player cycles
// through, the search for hosted games and the list of a game's racers, hosting, joining and
// leaving. The game's one LinkSession is set up on the selected connection type.
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/lib/sys/sys_mem.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_op_entries.h"
#include "host/runtime/log.h"

namespace {
constexpr uint32_t kConnFlags = 32;
constexpr int32_t kConnPopupTicks = 300, kConnDonePopupTicks = 200;
constexpr uint32_t kConnMaxPlayers = 12, kConnSearchInterval = 4;
constexpr uint32_t kConnTypesBytes = kConnTypeBytes * kConnTypeSlots;
constexpr uint32_t kFoundGamesBytes = kFoundGameBytes * kFoundGameSlots;
constexpr uint32_t kPlayerEntriesBytes = kPlayerEntryBytes * kPlayerEntrySlots;
constexpr uint8_t kConnWatcherLetter = 'V';

uint32_t conn_list() { return guest_r32(kLinkConnTypes); }
uint32_t conn_entry(uint32_t index) { return conn_list() + kConnTypeBytes * index; }
// Does nothing when no session is open, so callers need not check first.
void conn_close_session(GuestCpuState& c, uint32_t from) {
  if (guest_r16(kLinkSessionOpen) != 0) {
    guest_w16(kLinkSessionOpen, 0);
    call_args(c, kSessOpClose, from, {kLinkSession});
  }
}
// Copies a zero-terminated text into a field of `bytes`, always ended within it.
void conn_copy_text(uint32_t to, uint32_t from, uint32_t bytes) {
  uint32_t i = 0;
  // A 9-byte field takes at most 8 characters. The second loop zeroes the rest, so nothing of an
  // earlier, longer text stays behind.
  for (; i + 1 < bytes && guest_r8(from + i) != 0; ++i) guest_w8(to + i, guest_r8(from + i));
  for (; i < bytes; ++i) guest_w8(to + i, 0);
}
void conn_copy(uint32_t to, uint32_t from, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(to + i, guest_r8(from + i));
}
uint32_t conn_list_block(GuestCpuState& c, uint32_t from, uint32_t list, uint32_t name, uint32_t bytes) {
  // A GameList is a 16-bit count followed at offset 2 by the address of its entries. The block is
  // allocated on first use and kept for later searches until link_free_lists returns it. While the
  // address is 0 the add callbacks refuse entries.
  if (guest_r32(list + 2) == 0) guest_w32(list + 2, call_args(c, kMemAlloc, from, {name, bytes, kConnFlags}));
  return guest_r32(list + 2);
}
// Puts link_search_step on the tick service and forgets the key of an earlier search. Each call
// needs its conn_search_end, or the step would go on running after the search.
void conn_search_begin(GuestCpuState& c, uint32_t from) {
  call_args(c, kTickAddServiceCallback, from, {kLinkSearchStep, kConnSearchInterval, 0});
  guest_w16(kLinkSearchKey, 0);
}
void conn_search_end(GuestCpuState& c, uint32_t from) { call_args(c, kTickRemoveServiceCallback, from, {kLinkSearchStep}); }
// Zero-terminated names compared byte by byte as unsigned values, within the name field.
int conn_compare_names(uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < 32; ++i) {
    const uint8_t x = guest_r8(a + i), y = guest_r8(b + i);
    // The ending zero takes part in the comparison, so a name sorts ahead of a longer one that
    // begins with it: "CUP" comes before "CUP 2".
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
  return 0;
}
void conn_swap(uint32_t a, uint32_t b, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    const uint8_t t = guest_r8(a + i);
    guest_w8(a + i, guest_r8(b + i));
    guest_w8(b + i, t);
  }
}
// Selection sort by name: each pass finds the smallest of the remaining games and swaps the whole
// 84-byte entry into place i, so a game's address and user words move with its name. There is at
// most one swap per place.
void conn_sort_found_games() {
  const int16_t n = guest_rs16(kLinkFoundGames);
  const uint32_t games = guest_r32(kLinkFoundGames + 2);
  for (int16_t i = 0; i + 1 < n; ++i) {
    int16_t smallest = i;
    for (int16_t j = static_cast<int16_t>(i + 1); j < n; ++j) {
      if (conn_compare_names(games + kFoundGameBytes * static_cast<uint32_t>(j),
                             games + kFoundGameBytes * static_cast<uint32_t>(smallest)) < 0) {
        smallest = j;
      }
      guest_loop_tick();
    }
    if (smallest != i) {
      conn_swap(games + kFoundGameBytes * static_cast<uint32_t>(i), games + kFoundGameBytes * static_cast<uint32_t>(smallest),
                kFoundGameBytes);
    }
  }
}
// During the walk kLinkConnTypeIndex counts the entries filled so far, because
// link_add_connection_type writes at it and raises it. Afterwards the value becomes the count, and
// link_reset_connections sets the index back to 0 as the selection.
void conn_build_types(GuestCpuState& c, uint32_t from) {
  if (conn_list() != 0) call_args(c, kMemFree, from, {conn_list()});
  guest_w32(kLinkConnTypes, call_args(c, kMemAlloc, from, {kLinkConnTypesName, kConnTypesBytes, kConnFlags}));
  guest_w16(kLinkConnTypeCount, 0);
  guest_w16(kLinkConnTypeIndex, 0);
  const uint32_t walked = call_args(c, kSessOpEnumTypes, from, {kLinkAddConnectionType, 9600, 0, 12});
  // A walk the full list stopped keeps the ten types it filled.
  if (walked != 0 || guest_r16(kLinkConnTypeIndex) >= kConnTypeSlots) {
    guest_w16(kLinkConnTypeCount, guest_r16(kLinkConnTypeIndex));
    // When the walk found no type the block is given back, and the zero address tells the other
    // routines that there is nothing to choose from.
    if (guest_r16(kLinkConnTypeCount) == 0) {
      call_args(c, kMemFree, from, {conn_list()});
      guest_w32(kLinkConnTypes, 0);
    }
  }
}
void conn_step(GuestCpuState& c, uint32_t from, int delta) {
  // Without a list there is nothing to step through, so the list is built instead and the
  // selection starts at the first type.
  if (conn_list() == 0) {
    call(c, kLinkResetConnections, from);
    return;
  }
  // An open session was set up on the type selected until now; link_find_games sets up a new one
  // on the new type.
  conn_close_session(c, from);
  const int32_t count = guest_rs16(kLinkConnTypeCount);
  int32_t index = guest_rs16(kLinkConnTypeIndex) + delta;
  // The selection wraps at both ends. With 3 types, next from 2 gives 3 and goes to 0, and
  // previous from 0 gives -1 and goes to 2.
  if (index >= count) index = 0;
  if (index < 0) index = count > 0 ? count - 1 : 0;
  guest_w16(kLinkConnTypeIndex, static_cast<uint16_t>(index));
  c.eax = conn_entry(static_cast<uint32_t>(index));
}
}  // namespace

// eax = the list's address, or 0 when no connection type is available.
void link_reset_connections(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkResetConnections;
  conn_close_session(c, from);
  // The list is built once and then kept; a later call only closes the session and selects the
  // first type again.
  if (conn_list() == 0) conn_build_types(c, from);
  if (conn_list() != 0) {
    guest_w16(kLinkConnTypeIndex, 0);
    ret_eax(c, conn_list());
    return;
  }
  link_popup(c, from, kLinkPopupNoConnection, kConnPopupTicks);
  ret_eax(c, 0);
}

void link_next_connection(GuestCpuState& c) {
  KeepRegisters keep(c);
  conn_step(c, kLinkNextConnection, 1);
  ret(c);
}

void link_previous_connection(GuestCpuState& c) {
  KeepRegisters keep(c);
  conn_step(c, kLinkPreviousConnection, -1);
  ret(c);
}

// Stack: identifier, name, number 1, number 2; 1 goes on, 0 stops. Ten entries at most.
void link_add_connection_type(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t identifier = arg<0>(c), name = arg<1>(c);
  const uint32_t index = guest_r16(kLinkConnTypeIndex);
  // Ten entries of 89 bytes fill the 890-byte block, so an eleventh type is refused before it is
  // written. conn_build_types then finds the index at ten and keeps the list.
  if (conn_list() == 0 || index >= kConnTypeSlots) {
    ret_eax(c, 0);
    return;
  }
  // An entry is 73 bytes of name followed by the 16-byte identifier, which link_find_games later
  // passes to the session set-up.
  conn_copy_text(conn_entry(index), name, kConnTypeNameBytes);
  conn_copy(conn_entry(index) + kConnTypeNameBytes, identifier, 16);
  guest_w16(kLinkConnTypeIndex, static_cast<uint16_t>(index + 1));
  ret_eax(c, 1);
}

// eax = ticks to search; eax = the found games' GameList, or 0 when no search ran.
void link_find_games(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkFindGames;
  const uint32_t ticks = c.eax;
  const uint32_t watch = guest_r16(kLinkWatchOnly);
  if (conn_list() == 0 || guest_r16(kLinkConnTypeIndex) >= guest_r16(kLinkConnTypeCount)) {
    ret_eax(c, 0);  // no connection type is selected
    return;
  }
  // A session already open in the same role is used again. When kLinkWatchOnly has changed it must
  // be replaced, because the racer or watcher tag is handed over only at set-up.
  if (guest_r16(kLinkSessionOpen) == 0 || guest_r32(kLinkSessionWatchTag) != watch) {
    conn_close_session(c, from);
    const uint32_t tag = watch != 0 ? kLinkWatcherTag : kLinkRacerTag;
    const uint32_t type = conn_entry(guest_r16(kLinkConnTypeIndex)) + kConnTypeNameBytes;
    if (call_args(c, kSessOpInit, from, {kLinkSession, kLinkAppId, type, tag, kGameConfig}) == 0) {
      host_fatal("link: the session could not be set up on the chosen connection type");
    }
    guest_w16(kLinkSessionOpen, 1);
    guest_w32(kLinkSessionWatchTag, watch);
  }
  conn_list_block(c, from, kLinkFoundGames, kLinkFoundGamesName, kFoundGamesBytes);
  conn_search_begin(c, from);
  // link_add_found_game appends at this count, so it has to be zero before the enumeration starts
  // or the games of the last search would stay listed.
  guest_w16(kLinkFoundGames, 0);
  const uint32_t ran = call_args(c, kSessOpEnumSessions, from, {kLinkSession, kLinkAddFoundGame, ticks});
  // Taken off before the result is looked at, so the step is removed on the failing path as well.
  conn_search_end(c, from);
  if (ran == 0) {
    ret_eax(c, 0);
    return;
  }
  if (guest_rs16(kLinkFoundGames) >= 2) conn_sort_found_games();
  // The answer is the address of the GameList, not of its entries. An empty search also gives this
  // address, with a count of 0; only a search that did not run gives 0.
  ret_eax(c, kLinkFoundGames);
}

// Stack: session, SessionDescription, players, address; 0 stops the search.
void link_add_found_game(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c), description = arg<1>(c), address = arg<3>(c);
  const uint32_t count = guest_r16(kLinkFoundGames), games = guest_r32(kLinkFoundGames + 2);
  if (games == 0 || count >= kFoundGameSlots) {
    ret_eax(c, 0);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    // A host that is reported again is recognised by its address, not its name, so two games with
    // the same name are both listed. The answer 1 lets the search go on.
    if (call_args(c, kSessSameAddress, kLinkAddFoundGame, {session, address, games + kFoundGameBytes * i + kFgAddress}) != 0) {
      ret_eax(c, 1);
      return;
    }
    guest_loop_tick();
  }
  // Entries lie end to end, so with two games already found the third starts 168 bytes into the
  // block.
  const uint32_t g = games + kFoundGameBytes * count;
  conn_copy_text(g + kFgName, description + kSdName, 32);
  conn_copy_text(g + kFgText, description + kSdText, 16);
  conn_copy(g + kFgUserWords, description + kSdUserWords, 16);
  conn_copy(g + kFgAddress, address, kSessAddressBytes);
  guest_w16(kLinkFoundGames, static_cast<uint16_t>(count + 1));
  ret_eax(c, 1);
}

// eax = host address; eax = the players' GameList.
void link_list_players(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkListPlayers;
  const uint32_t host = c.eax;
  // Cleared before the enumeration, since link_add_player_entry appends at this count. If no
  // player is reported, the caller gets a list with a count of 0 rather than a zero address.
  guest_w16(kLinkPlayerEntries, 0);
  conn_list_block(c, from, kLinkPlayerEntries, kLinkPlayerEntriesName, kPlayerEntriesBytes);
  conn_search_begin(c, from);
  call_args(c, kSessOpEnumPlayers, from, {kLinkSession, host, kLinkAddPlayerEntry});
  conn_search_end(c, from);
  ret_eax(c, kLinkPlayerEntries);
}

// Stack: session, PlayerRecord, 1 for the host's own record; watchers are not listed; eight
// entries at most.
void link_add_player_entry(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t record = arg<1>(c), host = arg<2>(c);
  // The first byte of the player's data tells the role: the watcher tag begins with V. A skipped
  // watcher answers 1 to keep the listing going, while a full list answers 0.
  if (guest_r8(record + kPlayerData) == kConnWatcherLetter) {
    ret_eax(c, 1);
    return;
  }
  const uint32_t count = guest_r16(kLinkPlayerEntries), entries = guest_r32(kLinkPlayerEntries + 2);
  if (entries == 0 || count >= kPlayerEntrySlots) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t e = entries + kPlayerEntryBytes * count;
  conn_copy_text(e + kPeName, record + kPlayerRecordName, 20);
  conn_copy_text(e + kPeData, record + kPlayerData, 52);
  guest_w32(e + kPeHost, host != 0 ? 1 : 0);
  conn_copy(e + kPeAddress, record + kPlayerAddress, kSessAddressBytes);
  guest_w16(kLinkPlayerEntries, static_cast<uint16_t>(count + 1));
  ret_eax(c, 1);
}

// Every 4 ticks while a search or listing runs: the key the player presses goes to search_key.
void link_search_step(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkSearchStep;
  call(c, kFePointerPoll, from);
  // The polled buttons replace the stored ones only while the first menu word is non-zero;
  // otherwise the stored word is used as it stands.
  if (guest_r16(kMenuState) != 0) guest_w16(kMenuState + 2, static_cast<uint16_t>(c.eax));
  const uint16_t buttons = guest_r16(kMenuState + 2);
  // Button value 1 counts as Enter (13) and 2 as Esc (27). Any other value, such as 3 for both
  // bits, gives 0 and the keyboard is read instead.
  uint32_t key = buttons == 1 ? 13 : buttons == 2 ? 27 : 0;
  if (key == 0) {
    call(c, kMenuReadKey, from);
    key = c.eax & 0xFFFF;
  }
  // A step without a key leaves the stored one alone, so a press is still there when the search
  // returns. A later press replaces an earlier one.
  if (key != 0) guest_w16(kLinkSearchKey, static_cast<uint16_t>(key));
  // The caller is held up until the enumeration returns, so the music is served from this step.
  call(c, kFeMusicPump, from);
  ret_eax(c, 0);
}

// eax = the game's name; eax = 1 hosting, 0 failed.
void link_host_game(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkHostGame;
  const uint32_t name = c.eax;
  // This flag and kRaceHosting must agree: link_on_barrier goes by this one, link_wait_all_players
  // by the other.
  guest_w16(rs(130), 1);
  guest_w16(kLinkAbort, 0);
  // The list starts with the host alone, as number 0 and the only racer. The slot counts below say
  // the same: one racer slot taken, no watcher slot.
  guest_w16(kLinkPlayerList + kPlReceiver, 0);
  guest_w16(kLinkPlayerList + kPlRacers, 1);
  guest_w16(kLinkPlayerList + kPlWatchers, 0);
  guest_w16(kLinkRacerSlotsTaken, 1);
  guest_w16(kLinkWatcherSlotsTaken, 0);
  guest_w32(kRaceHosting, 1);
  guest_w32(kLinkConnectionCount, 0);
  call(c, kLinkClearNotices, from);
  conn_copy_text(kLinkPlayerList + kPlRacerNames, kGameConfig, 9);
  guest_w32(kLinkDescription + kSdMaxPlayers, kConnMaxPlayers);
  conn_copy_text(kLinkDescription + kSdName, name, 32);
  call(c, kLinkResetMessages, from);
  // The player list, slot counts and message state are prepared ahead of this call, because it
  // hands over kLinkAcceptPlayer and players can be admitted from here on.
  if (call_args(c, kSessOpHost, from, {kLinkSession, kLinkDescription, kLinkEmptyText, kLinkAcceptPlayer}) != 0) {
    // Joins are admitted and the link mode is set only once hosting has succeeded.
    guest_w16(kLinkAccepting, 1);
    guest_w16(kLinkModeWord, 1);
    // The found games and player entries served only the choice of a game, so their blocks are
    // returned.
    call(c, kLinkFreeLists, from);
    link_popup(c, from, kLinkPopupHosted, kConnDonePopupTicks);
    ret_eax(c, 1);
    return;
  }
  link_popup(c, from, kLinkPopupHostFailed, kConnPopupTicks);
  call(c, kSessChannelsShutdown, from);
  ret_eax(c, 0);
}

// eax = the found game's host address; eax = 1 joined, 0 not.
void link_join_game(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkJoinGame;
  const uint32_t host = c.eax;
  guest_w16(rs(130), 0);
  guest_w32(kRaceHosting, 0);
  guest_w16(kLinkAbort, 0);
  // The result is taken as signed, so both 0 and a negative value count as a failed join.
  if (static_cast<int32_t>(call_args(c, kSessOpJoin, from, {kLinkSession, host, kLinkEmptyText})) <= 0) {
    link_popup(c, from, kLinkPopupJoinFailed, kConnPopupTicks);
    ret_eax(c, 0);
    return;
  }
  link_popup(c, from, kLinkPopupJoinWait, -1);
  // This wait has no time-out of its own: it ends when the session's host countdown becomes
  // non-zero or when the player presses Esc.
  while (guest_r32(kLinkSession + kLsHostCountdown) == 0) {
    if (guest_r8(kKeyStateTable + kScanEsc) != 0) {
      // Waits for Esc to be released, so the same press is not still down when the caller goes on.
      while (guest_r8(kKeyStateTable + kScanEsc) != 0) {
        link_call_tick(c, from);
        guest_loop_tick();
      }
      link_popup(c, from, kLinkPopupJoinCancelled, kConnPopupTicks);
      ret_eax(c, 0);
      return;
    }
    link_call_tick(c, from);
    guest_loop_tick();
  }
  call(c, kLinkResetMessages, from);
  // The endpoint set-up takes a fourth value in ecx. link_call_regs sets only eax, edx and ebx, so
  // ecx is loaded by hand just before.
  c.ecx = 1;
  const uint32_t endpoint = link_call_regs(c, kLinkSetupEndpoint, from, kLinkSession, kLinkSession + kLsHostAddress, 0);
  if (call_args(c, kSessOpOpenChannel, from, {endpoint, 32, 0, 250, 6}) == 0) {
    link_popup(c, from, kLinkPopupConnectionFailed, kConnPopupTicks);
    call(c, kSessChannelsShutdown, from);
    ret_eax(c, 0);
    return;
  }
  // Starts the wait that link_poll_wait_expired checks in the loop below.
  link_call_regs(c, kLinkStartWait, from, 0xFFFFFFFFu);
  while (guest_r16(kLinkPlayersChanged) == 0) {
    if (link_poll_wait_expired(c, from)) {
      // The channel is already open at this point, so giving up goes through link_leave_game,
      // which also sets the abort flag.
      call(c, kLinkLeaveGame, from);
      link_popup(c, from, kLinkPopupJoinCancelled, kConnPopupTicks);
      ret_eax(c, 0);
      return;
    }
    guest_loop_tick();
  }
  // The lock spans both the check and the copy, so the list that is copied is the very one that
  // was checked.
  link_lock(c, from);
  // The host's first list gives this machine its number: it is checked before it is taken.
  const bool sound = link_player_list_sound(kLinkPlayerListIn);
  if (sound) {
    conn_copy(kLinkPlayerList, kLinkPlayerListIn, kLinkPlayerListBytes);
    guest_w16(kLinkPlayersChanged, 0);
    guest_w32(kLocalPlayerIndex, static_cast<uint32_t>(static_cast<int32_t>(guest_rs16(kLinkLocalPlayer))));
  }
  // The result is kept in a local so that the lock is released before the log, the leaving and the
  // popup.
  link_unlock(c, from);
  if (!sound) {
    host_log("link: the host's first player list is damaged (%d racers, %d watchers, number %d): the join is given up",
             guest_rs16(kLinkPlayerListIn + kPlRacers), guest_rs16(kLinkPlayerListIn + kPlWatchers),
             guest_rs16(kLinkPlayerListIn + kPlReceiver));
    call(c, kLinkLeaveGame, from);
    link_popup(c, from, kLinkPopupJoinCancelled, kConnPopupTicks);
    ret_eax(c, 0);
    return;
  }
  guest_w16(kLinkModeWord, 1);
  // Number 0 belongs to the host, so a guest that receives 0 is a watcher; a racing guest has a
  // number from 1 up.
  guest_w16(kLinkWatchOnly, guest_rs16(kLinkLocalPlayer) == 0 ? 1 : 0);
  call(c, kLinkFreeLists, from);
  link_popup(c, from, kLinkPopupJoined, kConnDonePopupTicks);
  ret_eax(c, 1);
}

void link_leave_game(GuestCpuState& c) {
  KeepRegisters keep(c);
  constexpr uint32_t from = kLinkLeaveGame;
  // The out flags are cleared on every call, even when no link is active.
  for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w16(kLinkOutFlags + 2 * p, 0);
  if (guest_r32(kLinkMessagesActive) != 0) {
    // Joins are closed and the session is left while the channels are still up. Both routines look
    // at the link mode, so they run ahead of the clearing of the flags.
    call(c, kLinkStopAccepting, from);
    call(c, kLinkLeaveSession, from);
    call(c, kSessChannelsShutdown, from);
    guest_w32(kLinkMessagesActive, 0);
    call(c, kLinkClearFlags, from);
    guest_w16(kLinkAccepting, 0);
    guest_w16(kLinkWatchOnly, 0);
    guest_w32(kLocalPlayerIndex, 0);
    // Waits that check the abort flag end on this: the host's barrier loop, for one, then answers
    // 0.
    link_set_abort();
  }
  ret(c);
}

void link_leave_session(GuestCpuState& c) {
  KeepRegisters keep(c);
  // The session is left only in link mode 1, which link_host_game and link_join_game set once they
  // have succeeded.
  if (link_mode() == 1) call_args(c, kSessOpLeave, kLinkLeaveSession, {kLinkSession});
  ret(c);
}

void link_free_lists(GuestCpuState& c) {
  KeepRegisters keep(c);
  for (uint32_t list : {kLinkFoundGames, kLinkPlayerEntries}) {
    // The count goes to zero before the block is freed, so the list never claims entries in a
    // freed block. The zeroed address makes conn_list_block allocate again for the next search.
    // The connection types have their own block and stay.
    guest_w16(list, 0);
    if (guest_r32(list + 2) != 0) {
      call_args(c, kMemFree, kLinkFreeLists, {guest_r32(list + 2)});
      guest_w32(list + 2, 0);
    }
  }
  ret(c);
}
