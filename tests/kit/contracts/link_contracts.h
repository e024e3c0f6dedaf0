#pragma once
// Contracts of the link routines that the screens' tests stand in for: the linked settings
// exchange, the in-chat query and the race-start waits.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_sync_race_settings: no arguments; outside linked play (link mode word 0) it returns at once
// and changes nothing; every register but eax kept.
extern const RoutineContract kLinkSyncRaceSettingsContract;
// link_any_player_in_chat: no arguments; eax = 1 in linked play when an in-chat word is set, else
// 0; every other register kept.
extern const RoutineContract kLinkAnyPlayerInChatContract;
void link_any_player_in_chat_answer(GuestCpuState& c);
// link_start_wait: eax = ticks or -1; one service tick, then the wait deadline is -1 or the link
// timer plus eax; every register but eax kept. The fake answers for -1.
extern const RoutineContract kLinkStartWaitContract;
void link_start_wait_answer(GuestCpuState& c);
// link_wait_all_players: eax = barrier code; eax = 1 at once outside linked play; ebx, esi, edi and
// ebp kept. In linked play the fake's answer is the test's (1 passed, 0 failed).
extern const RoutineContract kLinkWaitAllPlayersContract;
// link_begin_race_guest: eax = 1 once the host has started the race, else 0; ebx, esi, edi and ebp
// kept. The case: the settings are not settled (refresh counter raised), eax = 0.
extern const RoutineContract kLinkBeginRaceGuestContract;
// link_begin_race_host: ebx, esi, edi and ebp kept; outside linked play it does nothing.
extern const RoutineContract kLinkBeginRaceHostContract;
// link_send: eax = destination channel record or 0 for every channel, edx = message, ebx = its
// length; sends nothing while the link abort flag is set; no result; ebx, esi, edi and ebp kept.
extern const RoutineContract kLinkSendContract;

// The race's link routines, each called without a link in a single-machine race as in a linked one
// (register arguments; ebx, esi, edi and ebp kept, unless said).
// link_tick_controls: no arguments, no result; a watcher's machine reads and sends nothing.
extern const RoutineContract kLinkTickControlsContract;
// link_wait_tick_controls: eax = the step's tick; fills each race player's step control word and
// both-flags word (a word with flag bits 12 and 13 both set loses them, its both-flags word 1).
extern const RoutineContract kLinkWaitTickControlsContract;
// The answer for rings that give `words[j]` to player j (j below `count`).
void link_wait_tick_controls_answer(GuestCpuState& c, const uint32_t* words, size_t count);
// link_post_timed_event: eax = due tick, edx = slot, ebx = value; every register but eax kept.
// Outside linked play the slot below 2 holds the due tick and the value; a slot of 2 or more is
// ignored.
extern const RoutineContract kLinkPostTimedEventContract;
void link_post_timed_event_answer(GuestCpuState& c);
// link_retire_player: eax = player; nothing happens in a race of race type 0 (practice) or on a
// watcher's machine.
extern const RoutineContract kLinkRetirePlayerContract;
// link_mark_absent_players: no arguments; nothing happens unless this machine is the race host;
// the host without a link clears player 0's race time and out flag.
extern const RoutineContract kLinkMarkAbsentPlayersContract;
void link_mark_absent_players_answer(GuestCpuState& c);
// The race start's link routines (register arguments; ebx, esi, edi and ebp kept).
// link_clear_timed_events: no arguments; both timed-event slots emptied; every register kept.
extern const RoutineContract kLinkClearTimedEventsContract;
void link_clear_timed_events_answer(GuestCpuState& c);
// link_sync_race_start: no arguments; eax = 1 when the handshake ran to its end, 0 when a given-up
// link ended it. A guest whose handshake has already reached it answers 1 and clears the mark (its
// start wait runs one service tick).
extern const RoutineContract kLinkSyncRaceStartContract;
void link_sync_race_start_answer(GuestCpuState& c);
// link_copy_player_setup: eax = RaceConfig, edx = PlayerSetup; the total car count set, the set-up
// copied into players 0 and 1.
extern const RoutineContract kLinkCopyPlayerSetupContract;
void link_copy_player_setup_answer(GuestCpuState& c);
// link_send_player_setup: eax = PlayerSetup; without a link nothing is sent and the set-up stays.
extern const RoutineContract kLinkSendPlayerSetupContract;
// link_receive_race_setup: eax = RaceConfig; without a link nothing happens.
extern const RoutineContract kLinkReceiveRaceSetupContract;
// link_collect_player_setups: eax = RaceConfig, edx = local set-up, ebx = second set-up or 0; one
// service tick; the total car count set and the local set-up copied into player 0; outside a
// linked race the second set-up (when given) into player 1.
extern const RoutineContract kLinkCollectPlayerSetupsContract;
void link_collect_player_setups_answer(GuestCpuState& c);
// link_send_race_setup: eax = RaceConfig; outside a linked race nothing happens.
extern const RoutineContract kLinkSendRaceSetupContract;
// link_drop_player: eax = player number; nothing happens unless this machine is the race host and
// the number is one of its listed machines (1 to racers + watchers - 1).
extern const RoutineContract kLinkDropPlayerContract;
// link_reset_connections: no arguments; an open session closed, the connection-type list built when
// there is none (a popup when none is available); eax = the list with the first type selected, or 0
// when there is none; ebx, esi, edi and ebp kept.
extern const RoutineContract kLinkResetConnectionsContract;
void link_reset_connections_answer(GuestCpuState& c);  // from the list word as the routine leaves it
// The find, host and join page's session routines (register arguments; ebx, esi, edi and ebp kept).
// link_find_games: eax = the search's ticks; eax = the found-games list (its count and entries)
// once a search ran on the selected connection type, 0 when no type is selected or the search
// failed.
extern const RoutineContract kLinkFindGamesContract;
void link_find_games_answer(GuestCpuState& c, bool searched);
// link_host_game: eax = the session's name; this machine becomes the race host with one racer
// listed and the link abort flag clear; eax = 1 when the session is hosted (joins admitted, the
// link mode word 1), 0 when hosting failed.
extern const RoutineContract kLinkHostGameContract;
void link_host_game_answer(GuestCpuState& c, bool hosted);
// link_join_game: eax = the found game's host address; not the race host, the link abort flag
// clear; eax = 1 once joined (the host's first player list taken, this machine's number from it,
// the link mode word 1, a watcher's switch set for number 0), 0 when the join failed.
extern const RoutineContract kLinkJoinGameContract;
void link_join_game_answer(GuestCpuState& c, bool joined);
