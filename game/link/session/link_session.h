#pragma once
// The game's link code: the link state words and the link waits, the message layer and the
// receive routines of the message kinds, the connection set-up and the host's admission of
// joining machines, the timed events, the barrier, retirements, the race settings exchange, the
// race-start handshake and player set-ups and the lockstep control exchange (component
// link_session).
//
// Register arguments in the order eax, edx, ebx, ecx; result in eax; ebx, esi, edi and ebp kept
// unless a routine says more.
#include <cstddef>
#include <cstdint>

#include "game/link/session/sess_records.h"
#include "host/runtime/placement.h"

#include "host/runtime/cpu_state.h"
#include "host/runtime/routine_table.h"

// Entry addresses of this component's routines.
constexpr uint32_t kLinkInit = 0x4100EC;
// The game gives the link wait's poll no entry address: it has a placed one.
constexpr uint32_t kLinkWaitExpired = placed_routine(kPlacedCodeLinkSession, 0);  // -> eax = 1 when over
constexpr uint32_t kLinkRetirePlayer = 0x41019C;        // eax = player
constexpr uint32_t kLinkMarkAbsentPlayers = 0x410250;
constexpr uint32_t kLinkOnRaceSettings = 0x4103C4;      // kind 7: eax = sender, edx = message, ebx = length
constexpr uint32_t kLinkSyncRaceSettings = 0x4104D0;    // keeps every register but eax
constexpr uint32_t kLinkAnyPlayerInChat = 0x4109B4;     // eax = 1 or 0
constexpr uint32_t kLinkPostTimedEvent = 0x410A70;      // eax = due tick, edx = slot, ebx = value
constexpr uint32_t kLinkRunTimedEvents = 0x410B04;      // eax = tick
constexpr uint32_t kLinkClearTimedEvents = 0x410B5C;
constexpr uint32_t kLinkStartWait = 0x410B7C;           // eax = ticks or -1; keeps ebx, ecx, edx
constexpr uint32_t kLinkOnBarrier = 0x410BF0;           // kind 5: eax = sender, edx = message, ebx = length
constexpr uint32_t kLinkWaitAllPlayers = 0x410C18;      // eax = barrier; eax = 1 or 0
constexpr uint32_t kLinkSyncRaceStart = 0x410D80;       // eax = 1 ran to its end, 0 given up
constexpr uint32_t kLinkTickControls = 0x4394DC;        // eax = control tick, edx = 0, ebx = 2, esi = 1
constexpr uint32_t kLinkRingPut = 0x439738;             // eax = ring, edx = word
constexpr uint32_t kLinkWaitTickControls = 0x4397F4;    // eax = simulated tick
constexpr uint32_t kLinkRingTake = 0x439A7C;            // eax = ring, edx = word slot, ebx = slot; eax = 1 or 0
constexpr uint32_t kLinkExchangeControls = 0x439B24;
constexpr uint32_t kLinkSendPlayerSetup = 0x439C30;     // eax = PlayerSetup
constexpr uint32_t kLinkCollectPlayerSetups = 0x439C98;  // eax = RaceConfig, edx = PlayerSetup, ebx = second
constexpr uint32_t kLinkSendRaceSetup = 0x439DE0;       // eax = RaceConfig
constexpr uint32_t kLinkReceiveRaceSetup = 0x439EA0;    // eax = RaceConfig
constexpr uint32_t kLinkCopyPlayerSetup = 0x439F54;     // eax = RaceConfig, edx = PlayerSetup

// The message layer's routines the game gives no entry address: placed ones (index 0 is the link
// wait's poll).
constexpr uint32_t kLinkPlayerOfChannel = placed_routine(kPlacedCodeLinkSession, 16);  // eax = endpoint; eax = player or -1
constexpr uint32_t kLinkCountClosed = placed_routine(kPlacedCodeLinkSession, 17);      // eax = 1 racer, 0 watcher
constexpr uint32_t kLinkForgetPlayer = placed_routine(kPlacedCodeLinkSession, 18);     // eax = endpoint
constexpr uint32_t kLinkResetMessages = placed_routine(kPlacedCodeLinkSession, 19);
constexpr uint32_t kLinkClearFlags = placed_routine(kPlacedCodeLinkSession, 20);
constexpr uint32_t kLinkRebuildPlayerTable = placed_routine(kPlacedCodeLinkSession, 21);
constexpr uint32_t kLinkStopAccepting = placed_routine(kPlacedCodeLinkSession, 22);
// The host's admission of joining machines.
constexpr uint32_t kLinkAcceptPlayer = placed_routine(kPlacedCodeLinkSession, 23);  // stack: session, record, 0; 1 or 0
constexpr uint32_t kLinkAddNotice = placed_routine(kPlacedCodeLinkSession, 24);     // eax = name, edx = watcher, ebx = address
constexpr uint32_t kLinkTakeNotice = placed_routine(kPlacedCodeLinkSession, 25);    // eax = 31-byte destination
constexpr uint32_t kLinkClearNotices = placed_routine(kPlacedCodeLinkSession, 26);
constexpr uint32_t kLinkAcceptJoins = placed_routine(kPlacedCodeLinkSession, 27);   // eax = 1
// eax = session, edx = 20-byte address, ebx = slot, ecx = 1 racer / 0 watcher; eax = the endpoint
constexpr uint32_t kLinkSetupEndpoint = placed_routine(kPlacedCodeLinkSession, 28);
// The wait routine of every game endpoint while its channel opens: stack endpoint; 1 gives up.
constexpr uint32_t kLinkWaitRoutine = placed_routine(kPlacedCodeLinkSession, 29);

// The connection set-up (register arguments in order; the routines given to the session
// operations take stack arguments).
constexpr uint32_t kLinkNextConnection = placed_routine(kPlacedCodeLinkSession, 30);      // eax = entry or list
constexpr uint32_t kLinkPreviousConnection = placed_routine(kPlacedCodeLinkSession, 31);
constexpr uint32_t kLinkFindGames = placed_routine(kPlacedCodeLinkSession, 32);           // eax = ticks; eax = GameList or 0
constexpr uint32_t kLinkListPlayers = placed_routine(kPlacedCodeLinkSession, 33);         // eax = host address; eax = GameList
constexpr uint32_t kLinkHostGame = placed_routine(kPlacedCodeLinkSession, 34);            // eax = name; eax = 1 or 0
constexpr uint32_t kLinkJoinGame = placed_routine(kPlacedCodeLinkSession, 35);            // eax = host address; eax = 1 or 0
constexpr uint32_t kLinkLeaveSession = placed_routine(kPlacedCodeLinkSession, 36);
constexpr uint32_t kLinkFreeLists = placed_routine(kPlacedCodeLinkSession, 37);
constexpr uint32_t kLinkAddConnectionType = placed_routine(kPlacedCodeLinkSession, 38);   // stack: id, name, n1, n2
constexpr uint32_t kLinkAddFoundGame = placed_routine(kPlacedCodeLinkSession, 39);        // stack: session, description, players, address
constexpr uint32_t kLinkAddPlayerEntry = placed_routine(kPlacedCodeLinkSession, 40);      // stack: session, record, host
constexpr uint32_t kLinkSearchStep = placed_routine(kPlacedCodeLinkSession, 41);          // eax = 0
// The race-start handshake's helpers: eax = half round trip in ticks -> eax = link delay; and
// eax = destination, edx = step (no caller in the game).
constexpr uint32_t kLinkDelayForRoundTrip = placed_routine(kPlacedCodeLinkSession, 42);
constexpr uint32_t kLinkSendStartStep = placed_routine(kPlacedCodeLinkSession, 43);

// The game's table of the receive routines of link message kinds 0 to 10.
constexpr uint32_t kLinkKindCount = 11;
// Kinds whose receive routine belongs to this component; the routines are bound where the game's
// table points (kinds 5 and 7 also have their own entry addresses above).
constexpr uint16_t kKindPlayerSetup = 0, kKindRaceConfig = 1, kKindControls = 2, kKindTimedEvent = 3;
constexpr uint16_t kKindStartHandshake = 4, kKindBarrier = 5, kKindChat = 6, kKindRaceSettings = 7;
constexpr uint16_t kKindPlayerList = 8, kKindNames = 9, kKindOutFlags = 10;

// Link routines of the message layer and the connection set-up with entry addresses.
constexpr uint32_t kLinkResetConnections = 0x442514;    // eax = 0 when there is none
constexpr uint32_t kLinkSend = 0x445E00;                // eax = destination or 0, edx = message, ebx = length
constexpr uint32_t kLinkReceive = 0x446058;             // stack: endpoint, message, length
constexpr uint32_t kLinkChannelLost = 0x4460CC;         // stack: endpoint
constexpr uint32_t kLinkLeaveGame = 0x446220;
constexpr uint32_t kLinkBeginRaceHost = 0x446284;
constexpr uint32_t kLinkBeginRaceGuest = 0x44633C;      // eax = 1 when every machine is ready
constexpr uint32_t kLinkDropPlayer = 0x4463EC;          // eax = player
constexpr uint32_t kLinkSendPlayerList = 0x4465E4;

// Link state words (16-bit unless said).
constexpr uint32_t kLinkModeWord = 0x52B312;            // 0 no link, 1 network, 2 cable, 3 modem
constexpr uint32_t kLinkAbort = 0x52B314;
constexpr uint32_t kLinkWatchOnly = 0x52B316;           // joined as a watcher
constexpr uint32_t kLinkLocalInChat = 0x52B318;
constexpr uint32_t kLinkSettingsRefresh = 0x52B31A;
constexpr uint32_t kLinkWaitDeadline = 0x4F8158;        // i32: timer_ticks value, -1 none
constexpr uint32_t kLinkMutex = 0x4F815C;               // handle: settings block, player list
constexpr uint32_t kLinkControlMutex = 0x4F8160;        // handle: the control exchange
constexpr uint32_t kLinkChatMutex = 0x4F824C;           // handle: chat lines
constexpr uint32_t kLinkChoicesHeard = 0x4F8138;        // 8 x i32, host
constexpr uint32_t kLinkMessagesActive = 0x4BCB94;      // i32
constexpr uint32_t kLinkKindHandlers = 0x4BCB98;        // 11 routine addresses (game data)
constexpr uint32_t kLinkConnectionCount = 0x50A5A8;     // i32
constexpr uint32_t kLinkHostBarrier = 0x50A5B6;         // guest: the host's last barrier number
constexpr uint32_t kLinkSettingsPending = 0x50A5BA;
constexpr uint32_t kLinkPlayersChanged = 0x50A5BC;
constexpr uint32_t kLinkBarrierAnswers = 0x50A5C2;      // 12 x i16, host
constexpr uint32_t kLinkChannelArea = 0x50A5DC;         // LinkChannelArea, 1023 bytes
constexpr uint32_t kLinkChannelAreaBytes = 1023;

// The machine's current LinkPlayerList and the receive buffer for the host's next one.
constexpr uint32_t kLinkPlayerList = 0x4F8164;
constexpr uint32_t kLinkPlayerListIn = 0x4F81D8;
constexpr uint32_t kLinkPlayerListBytes = 116;
constexpr uint32_t kPlRacerNames = 2, kPlWatcherNames = 74;  // 9-byte names
constexpr uint32_t kPlRacers = 110, kPlWatchers = 112, kPlReceiver = 114;  // i16
constexpr uint32_t kLinkPlayerCount = kLinkPlayerList + kPlRacers;    // i16
constexpr uint32_t kLinkLocalPlayer = kLinkPlayerList + kPlReceiver;  // i16
constexpr uint32_t kLinkMaxRacers = 8, kLinkMaxMachines = 12;

// RaceSettingsMessage (78 bytes): the settings block, link message kind 7.
constexpr uint32_t kLinkSettingsBlock = 0x4F8250;
constexpr uint32_t kLinkSettingsBytes = 78;
constexpr uint32_t kSbRaceType = 2, kSbTrack = 4, kSbLaps = 6, kSbSegmentChoice = 8, kSbOption = 10;
constexpr uint32_t kSbCars = 12, kSbInChat = 28, kSbSeriesPoints = 52, kSbSetupWord = 68;
constexpr uint32_t kSbMirrored = 70, kSbSecondOption = 74;  // i32
constexpr uint32_t kLinkInChat = kLinkSettingsBlock + kSbInChat;  // 12 x i16

// OutFlagsMessage (18 bytes, kind 10): the kind, then one out flag per player.
constexpr uint32_t kLinkOutFlagsMessage = 0x4F829E;
constexpr uint32_t kLinkOutFlags = kLinkOutFlagsMessage + 2;  // 8 x i16
constexpr uint32_t kLinkOutFlagsBytes = 18;

// Timed events: two slots of {i16 due tick (0 = empty), i16 value}; the two routines that run
// them are the game's data.
constexpr uint32_t kLinkTimedEvents = 0x4F8100;
constexpr uint32_t kLinkTimedEventRoutines = 0x4B90DC;
constexpr uint32_t kLinkTimedSlots = 2;


// The control exchange's words.
constexpr uint32_t kLinkWordsAhead = 0x4FB78C;          // i32, guest: words sent since the host's
constexpr uint32_t kLinkBroadcastCounter = 0x4FB7A0;    // i32, host: +2 per broadcast
constexpr uint32_t kLinkPacingTarget = 0x4C5598;        // i32: how far the race loop may run
constexpr uint32_t kLinkWaitingShownUntil = 0x4FB7A4;   // i32 timer_ticks value
constexpr uint32_t kLinkWaitingShown = 0x4FB7A8;        // i32
constexpr uint32_t kLinkBothFlags = 0x4FAA5C;           // 8 x i32
constexpr uint16_t kControlLost = 0x803F;               // the word of a lost player
constexpr uint32_t kLinkStartPulses = 500;              // race ticks in which no waiting counts
constexpr uint32_t kLinkStallShow = 150, kLinkStallGiveUp = 4000;

constexpr int32_t kLinkOutRaceTime = 999999;

void link_init(GuestCpuState& c);
void link_retire_player(GuestCpuState& c);
void link_mark_absent_players(GuestCpuState& c);
void link_on_race_settings(GuestCpuState& c);
void link_sync_race_settings(GuestCpuState& c);
void link_any_player_in_chat(GuestCpuState& c);
void link_post_timed_event(GuestCpuState& c);
void link_run_timed_events(GuestCpuState& c);
void link_clear_timed_events(GuestCpuState& c);
void link_start_wait(GuestCpuState& c);
void link_wait_expired(GuestCpuState& c);
void link_on_barrier(GuestCpuState& c);
void link_wait_all_players(GuestCpuState& c);
void link_tick_controls(GuestCpuState& c);
void link_ring_put(GuestCpuState& c);
void link_wait_tick_controls(GuestCpuState& c);
void link_ring_take(GuestCpuState& c);
void link_exchange_controls(GuestCpuState& c);
void link_send_player_setup(GuestCpuState& c);
void link_collect_player_setups(GuestCpuState& c);
void link_send_race_setup(GuestCpuState& c);
void link_receive_race_setup(GuestCpuState& c);
void link_copy_player_setup(GuestCpuState& c);
void link_send(GuestCpuState& c);
void link_receive(GuestCpuState& c);
void link_channel_lost(GuestCpuState& c);
void link_drop_player(GuestCpuState& c);
void link_player_of_channel_routine(GuestCpuState& c);
void link_count_closed(GuestCpuState& c);
void link_forget_player(GuestCpuState& c);
void link_reset_messages(GuestCpuState& c);
void link_clear_flags(GuestCpuState& c);
void link_rebuild_player_table(GuestCpuState& c);
void link_stop_accepting(GuestCpuState& c);
void link_begin_race_host(GuestCpuState& c);
void link_begin_race_guest(GuestCpuState& c);
void link_send_player_list(GuestCpuState& c);
void link_accept_player(GuestCpuState& c);
void link_add_notice(GuestCpuState& c);
void link_take_notice(GuestCpuState& c);
void link_clear_notices(GuestCpuState& c);
void link_accept_joins(GuestCpuState& c);
void link_setup_endpoint(GuestCpuState& c);
void link_wait_routine(GuestCpuState& c);
void link_reset_connections(GuestCpuState& c);
void link_next_connection(GuestCpuState& c);
void link_previous_connection(GuestCpuState& c);
void link_find_games(GuestCpuState& c);
void link_list_players(GuestCpuState& c);
void link_host_game(GuestCpuState& c);
void link_join_game(GuestCpuState& c);
void link_leave_game(GuestCpuState& c);
void link_leave_session(GuestCpuState& c);
void link_free_lists(GuestCpuState& c);
void link_add_connection_type(GuestCpuState& c);
void link_add_found_game(GuestCpuState& c);
void link_add_player_entry(GuestCpuState& c);
void link_search_step(GuestCpuState& c);
void link_sync_race_start(GuestCpuState& c);
void link_delay_for_round_trip(GuestCpuState& c);
void link_send_start_step(GuestCpuState& c);
// Receive routines of the message kinds: eax = the sending endpoint, edx = the message, ebx = its
// length.
void link_on_player_setup(GuestCpuState& c);
void link_on_race_config(GuestCpuState& c);
void link_on_control_words(GuestCpuState& c);
void link_on_timed_event(GuestCpuState& c);
void link_on_start_handshake(GuestCpuState& c);
void link_on_player_list(GuestCpuState& c);
void link_on_out_flags(GuestCpuState& c);

extern const RoutineRow link_session_routines[];
extern const size_t link_session_routine_count;
// Fills the link code's stand-in texts and set-up values (the same bytes in every program).
void link_session_stand_in_write();

// The receive routines bound where the game's table of kinds points.
extern const ImageBoundRow link_session_image_bound[];
extern const size_t link_session_image_bound_count;
