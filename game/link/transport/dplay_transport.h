#pragma once
// The DirectPlay transport: the session service table's routines that run a whole session on a
// DirectPlay service provider, its own messages between machines, its receive thread and its
// channel descriptor. None of these routines has an entry address in the program image: they are
// placed in the DirectPlay block (host/runtime/placement.h).
//
// Slot routines and DirectPlay's callbacks take stack arguments (caller removes); the answer is
// the result. Register routines say so.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"

// ---- the service table's routines, in slot order ----
constexpr uint32_t kDplaySlot0 = placed_routine(kPlacedCodeLinkDplay, 0);         // session, a, b; 0
constexpr uint32_t kDplayRemovePlayer = placed_routine(kPlacedCodeLinkDplay, 1);  // session, address
// session, SessionDescription, password, accept routine
constexpr uint32_t kDplayHost = placed_routine(kPlacedCodeLinkDplay, 2);
constexpr uint32_t kDplayJoin = placed_routine(kPlacedCodeLinkDplay, 3);          // session, host address, password
// session, session-found routine, duration in ticks
constexpr uint32_t kDplayEnumSessions = placed_routine(kPlacedCodeLinkDplay, 4);
// endpoint, memory flags, checksum option, message size, window exponent
constexpr uint32_t kDplayOpenChannel = placed_routine(kPlacedCodeLinkDplay, 5);
constexpr uint32_t kDplayReopen = placed_routine(kPlacedCodeLinkDplay, 6);        // session
constexpr uint32_t kDplayCloseJoins = placed_routine(kPlacedCodeLinkDplay, 7);    // session, flag (not read)
// session, host address or 0, player routine
constexpr uint32_t kDplayEnumPlayers = placed_routine(kPlacedCodeLinkDplay, 8);
constexpr uint32_t kDplaySameAddress = placed_routine(kPlacedCodeLinkDplay, 9);   // session, a, b
constexpr uint32_t kDplayClose = placed_routine(kPlacedCodeLinkDplay, 10);        // session
constexpr uint32_t kDplayLeave = placed_routine(kPlacedCodeLinkDplay, 11);        // session
// session, application identifier, connection type identifier, player data, player name
constexpr uint32_t kDplayInit = placed_routine(kPlacedCodeLinkDplay, 12);
// routine, minimum speed, maximum latency, players
constexpr uint32_t kDplayEnumTypes = placed_routine(kPlacedCodeLinkDplay, 13);

// ---- set-up and DirectPlay's callbacks ----
constexpr uint32_t kXportInstallDirectplay = placed_routine(kPlacedCodeLinkDplay, 16);  // none
// identifier, name, major version, minor version, context; non-zero goes on
constexpr uint32_t kDplayProviderFound = placed_routine(kPlacedCodeLinkDplay, 17);
// description, context, time-out address, flags
constexpr uint32_t kDplaySessionFound = placed_routine(kPlacedCodeLinkDplay, 18);
// group id, friendly name, formal name, flags, context
constexpr uint32_t kDplayGroupFound = placed_routine(kPlacedCodeLinkDplay, 19);
// player id, friendly name, formal name, flags, context
constexpr uint32_t kDplayPlayerFound = placed_routine(kPlacedCodeLinkDplay, 20);
// registers: eax session, ebx output address; eax = the provider's maximum players - 1
constexpr uint32_t kDplayMaxPlayers = placed_routine(kPlacedCodeLinkDplay, 21);

// ---- messages, receive thread, channels ----
// registers: eax session, edx sender id, ebx receiver id, ecx message; stack: length (removed by
// the routine); eax = DirectPlay's Send result
constexpr uint32_t kDplaySend = placed_routine(kPlacedCodeLinkDplay, 32);
constexpr uint32_t kDplayReceiveThread = placed_routine(kPlacedCodeLinkDplay, 33);   // thread routine
constexpr uint32_t kDplayFindEndpoint = placed_routine(kPlacedCodeLinkDplay, 34);    // eax = peer id; eax = endpoint or 0
constexpr uint32_t kDplayEndpointCompare = placed_routine(kPlacedCodeLinkDplay, 35);  // eax, edx = entry addresses
constexpr uint32_t kDplayIsMember = placed_routine(kPlacedCodeLinkDplay, 36);        // eax session, edx id; 1 or 0
// player id, friendly name, formal name, flags, context
constexpr uint32_t kDplayMemberFound = placed_routine(kPlacedCodeLinkDplay, 37);
constexpr uint32_t kDplayAnswerJoin = placed_routine(kPlacedCodeLinkDplay, 38);      // eax session, edx joiner, ebx answer
constexpr uint32_t kDplaySystemMessage = placed_routine(kPlacedCodeLinkDplay, 39);   // eax session, edx message
// the channel descriptor's seven routines, endpoint first on the stack
constexpr uint32_t kDplayChanOpen = placed_routine(kPlacedCodeLinkDplay, 40);
constexpr uint32_t kDplayChanClose = placed_routine(kPlacedCodeLinkDplay, 41);
constexpr uint32_t kDplayChanAlive = placed_routine(kPlacedCodeLinkDplay, 42);
constexpr uint32_t kDplayChanRoom = placed_routine(kPlacedCodeLinkDplay, 43);
constexpr uint32_t kDplayChanPending = placed_routine(kPlacedCodeLinkDplay, 44);
constexpr uint32_t kDplayChanRead = placed_routine(kPlacedCodeLinkDplay, 45);   // endpoint, buffer, size
constexpr uint32_t kDplayChanWrite = placed_routine(kPlacedCodeLinkDplay, 46);  // endpoint, bytes, length

// DirectPlay's results the transport treats by value.
constexpr uint32_t kDpOk = 0;
constexpr uint32_t kDpErrNoSessions = 0x887700DC;
constexpr uint32_t kDpErrNoMessages = 0x887700BE;
constexpr uint32_t kDpErrNoConnection = 0x887700AA;
constexpr uint32_t kDpErrBusy = 0x8877010E;

// DirectPlay 1 interface methods by method-table slot.
constexpr uint32_t kDpRelease = 2, kDpAddPlayerToGroup = 3, kDpClose = 4, kDpCreatePlayer = 5;
constexpr uint32_t kDpCreateGroup = 6, kDpDeletePlayerFromGroup = 7, kDpDestroyPlayer = 8;
constexpr uint32_t kDpEnableNewPlayers = 10, kDpEnumGroupPlayers = 11, kDpEnumGroups = 12;
constexpr uint32_t kDpEnumPlayers = 13, kDpEnumSessions = 14, kDpGetCaps = 15, kDpGetPlayerName = 18;
constexpr uint32_t kDpOpen = 20, kDpReceive = 21, kDpSend = 23;

// DPCAPS, 28 bytes.
constexpr uint32_t kDpCapsSize = 0, kDpCapsMaxPlayers = 16, kDpCapsSpeed = 20, kDpCapsLatency = 24;
constexpr uint32_t kDpCapsBytes = 28;
// DPSESSIONDESC, 124 bytes.
constexpr uint32_t kDpDescSize = 0, kDpDescGuid = 4, kDpDescSessionId = 20, kDpDescMaxPlayers = 24;
constexpr uint32_t kDpDescCurrentPlayers = 28, kDpDescFlags = 32, kDpDescName = 36, kDpDescUserField = 68;
constexpr uint32_t kDpDescUserWords = 108;  // four words
constexpr uint32_t kDpDescBytes = 124;
constexpr uint32_t kDpDescNameBytes = 32, kDpDescUserFieldBytes = 16;
constexpr uint32_t kDpOpenJoin = 1, kDpOpenCreate = 2;
constexpr uint32_t kDpSendGuaranteed = 4;
constexpr uint32_t kDpEnumUnjoined = 0x80;
constexpr uint32_t kDpGroupFlagsWanted = 0x20;

// DirectPlayState, 592 bytes, one for the program.
constexpr uint32_t kDpsUsers = 0;
constexpr uint32_t kDpsEndpointCount = 4;
constexpr uint32_t kDpsSearchDeadline = 8;
constexpr uint32_t kDpsReceiveSize = 12;
constexpr uint32_t kDpsLastReceive = 16;
constexpr uint32_t kDpsSender = 20;
constexpr uint32_t kDpsReceiver = 24;
constexpr uint32_t kDpsEndpoints = 28;  // 64 endpoint addresses sorted by peer id
constexpr uint32_t kDpsStartSession = 284;
constexpr uint32_t kDpsStartText = 288;
constexpr uint32_t kDpsBuffer = 292;  // code word, then the rest of the message
constexpr uint32_t kDpsStateBytes = 592;
constexpr uint32_t kDpsEndpointCapacity = 64;
constexpr uint32_t kDpsBufferBytes = 300;

// LinkSession fields while this transport runs it (beside the session library's own).
constexpr uint32_t kDlsInterface = 4;
constexpr uint32_t kDlsNoType = 8;
constexpr uint32_t kDlsHostId = 20;
constexpr uint32_t kDlsOwnId = 40;
constexpr uint32_t kDlsPlayerData = 60;   // formal name, 52 bytes
constexpr uint32_t kDlsPlayerName = 112;  // friendly name, 20 bytes
constexpr uint32_t kDlsAppId = 132;
constexpr uint32_t kDlsReceiveEvent = 148;
constexpr uint32_t kDlsGroup = 152;       // host: the group id; joiner: the join answer, then the group id
constexpr uint32_t kDlsState = 156;       // 0 not running, 1 accepting joins, -1 closed to joins
constexpr uint32_t kDlsChannels = 164;
constexpr uint32_t kDlsAccept = 168;
constexpr uint32_t kDlsThread = 172;      // ThreadRecord, 20 bytes

// The transport's message codes (first word, least significant byte first).
constexpr uint32_t kDpMsgJoin = 0x4A6F696E;
constexpr uint32_t kDpMsgOkay = 0x4F6B6179;
constexpr uint32_t kDpMsgDeny = 0x44656E79;
constexpr uint32_t kDpMsgPass = 0x50617373;
constexpr uint32_t kDpMsgData = 0x44415441;
constexpr uint32_t kDpSysDeletePlayer = 5, kDpSysSessionLost = 0x31;
constexpr uint32_t kDpSendBufferBytes = 320;
constexpr uint32_t kDpPasswordBytes = 16;

void xport_install_directplay(GuestCpuState& c);
void dplay_slot0(GuestCpuState& c);
void dplay_remove_player(GuestCpuState& c);
void dplay_host(GuestCpuState& c);
void dplay_join(GuestCpuState& c);
void dplay_enum_sessions(GuestCpuState& c);
void dplay_open_channel(GuestCpuState& c);
void dplay_reopen(GuestCpuState& c);
void dplay_close_joins(GuestCpuState& c);
void dplay_enum_players(GuestCpuState& c);
void dplay_same_address(GuestCpuState& c);
void dplay_close(GuestCpuState& c);
void dplay_leave(GuestCpuState& c);
void dplay_init(GuestCpuState& c);
void dplay_enum_types(GuestCpuState& c);
void dplay_provider_found(GuestCpuState& c);
void dplay_session_found(GuestCpuState& c);
void dplay_group_found(GuestCpuState& c);
void dplay_player_found(GuestCpuState& c);
void dplay_max_players(GuestCpuState& c);
void dplay_send(GuestCpuState& c);
void dplay_receive_thread(GuestCpuState& c);
void dplay_find_endpoint(GuestCpuState& c);
void dplay_endpoint_compare(GuestCpuState& c);
void dplay_is_member(GuestCpuState& c);
void dplay_member_found(GuestCpuState& c);
void dplay_answer_join(GuestCpuState& c);
void dplay_system_message(GuestCpuState& c);
void dplay_chan_open(GuestCpuState& c);
void dplay_chan_close(GuestCpuState& c);
void dplay_chan_alive(GuestCpuState& c);
void dplay_chan_room(GuestCpuState& c);
void dplay_chan_pending(GuestCpuState& c);
void dplay_chan_read(GuestCpuState& c);
void dplay_chan_write(GuestCpuState& c);
