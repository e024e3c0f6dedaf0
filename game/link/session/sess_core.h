#pragma once
// The session library's core: session messages, the state machine that acts on them, the session
// operations (entries in sess_op_entries.h) and the default channel descriptor, which carries a
// channel's frames inside session messages. None of these routines has an entry address in the
// program image: they live in the session core's placed-code block, and the library's words, the
// default descriptor and the texts in its stand-in area.
#include <cstdint>

#include "game/link/session/sess_op_entries.h"
#include "game/link/session/sess_records.h"
#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"

// ---- session message kinds: 0xEA and three lower-case letters ----
constexpr uint32_t kSessKindSrv = 0xEA737276;  // is a session with this key here?
constexpr uint32_t kSessKindDec = 0xEA646563;  // description of a hosted session
constexpr uint32_t kSessKindReq = 0xEA726571;  // send me your description
constexpr uint32_t kSessKindAdd = 0xEA616464;  // let me join
constexpr uint32_t kSessKindRsp = 0xEA727370;  // answer to add
constexpr uint32_t kSessKindGet = 0xEA676574;  // send me one player
constexpr uint32_t kSessKindPly = 0xEA706C79;  // one player's record
constexpr uint32_t kSessKindBad = 0xEA626164;  // no such player
constexpr uint32_t kSessKindAck = 0xEA61636B;  // sign of life
constexpr uint32_t kSessKindBye = 0xEA627965;  // leaving
constexpr uint32_t kSessKindOut = 0xEA6F7574;  // you have been removed
constexpr uint32_t kSessKindDat = 0xEA646174;  // data of a session channel

// Body sizes; the library's receive buffer holds the largest (add).
constexpr uint32_t kSessBodyMost = 112;
constexpr uint32_t kSessDecBytes = 76;
constexpr uint32_t kSessReqBytes = 76;
constexpr uint32_t kSessAddBytes = 112;
constexpr uint32_t kSessRspBytes = 12;
constexpr uint32_t kSessGetBytes = 8;
constexpr uint32_t kSessPlyBytes = 100;
constexpr uint32_t kSessBadBytes = 8;
// Body offsets.
constexpr uint32_t kDecId = 0, kDecMask = 4, kDecName = 8, kDecText = 40, kDecUser = 56, kDecMaximum = 72;
constexpr uint32_t kAddId = 0, kAddPassword = 4, kAddPlayer = 20;
constexpr uint32_t kRspId = 0, kRspStatus = 4, kRspSlot = 8;
constexpr uint32_t kGetId = 0, kGetIndex = 4;
constexpr uint32_t kPlyId = 0, kPlyIndex = 4, kPlyRecord = 8;
// Join answers.
constexpr int32_t kSessJoined = 1, kSessWrongPassword = -1, kSessFull = -2, kSessRefused = -3;

// SessionDescription, 68 bytes: what a host tells about its session.
constexpr uint32_t kDescName = 0;       // 32-character text
constexpr uint32_t kDescNameBytes = 32;
constexpr uint32_t kDescText = 32;      // 16-character text
constexpr uint32_t kDescTextBytes = 16;
constexpr uint32_t kDescUser = 48;      // four user words
constexpr uint32_t kDescMaximum = 64;   // players the session holds, host included (2 to 32)
constexpr uint32_t kDescBytes = 68;
constexpr uint32_t kSessMostPlayers = 32;

// SessionRequest, 24 bytes: one request waiting for its answer.
constexpr uint32_t kReqId = 0;          // 0 = none or already answered
constexpr uint32_t kReqStatus = 4;      // 0 until the answer is in
constexpr uint32_t kReqValue = 8;       // the player mask of an answering dec
constexpr uint32_t kReqSession = 12;    // the LinkSession it belongs to
constexpr uint32_t kReqFound = 16;      // session-found routine, 0 = no search
constexpr uint32_t kReqPlayer = 20;     // player routine, 0 = none
constexpr uint32_t kReqBytes = 24;

// HostedSession: 48 + 100 x maximum bytes while this machine hosts.
constexpr uint32_t kHsOwner = 4;        // the LinkSession
constexpr uint32_t kHsClosed = 8;       // 1 = closed to joins
constexpr uint32_t kHsKey = 12;         // 48-byte session key text
constexpr uint32_t kHsKeyBytes = 48;
constexpr uint32_t kHsPassword = 60;    // 16-character text; first byte NUL = none
constexpr uint32_t kHsPasswordBytes = 16;
constexpr uint32_t kHsMask = 76;        // bit i set while slot i is in use
constexpr uint32_t kHsDescription = 80; // SessionDescription
constexpr uint32_t kHsSlots = 148;      // maximum - 1 PlayerSlots
constexpr uint32_t kHsFixedBytes = 48;
// PlayerSlot, 100 bytes.
constexpr uint32_t kSlotRecord = 0;
constexpr uint32_t kSlotCountdown = 92;
constexpr uint32_t kSlotIndex = 96;
constexpr uint32_t kSlotBytes = 100;
constexpr uint32_t kSessMostSlots = 31;
static_assert(kHsSlots == kHsFixedBytes + kSlotBytes);

// The session key: the application identifier as text.
constexpr uint32_t kSessKeyBytes = 48;
constexpr uint32_t kSessKeyCompared = 32;

// ---- routines of the core (placed after the operations' fourteen) ----
constexpr uint32_t kSessCheckCaller = placed_routine(kPlacedCodeSessCore, 16);      // eax = operation name
constexpr uint32_t kSessIdsEqual = placed_routine(kPlacedCodeSessCore, 17);         // eax a, edx b; 1 or 0
// eax HostedSession, edx destination address, ebx request id
constexpr uint32_t kSessSendDescription = placed_routine(kPlacedCodeSessCore, 18);
// eax LinkSession, edx SessionRequest, ebx kind, ecx body; stack: body length, time-out in ticks
constexpr uint32_t kSessRequest = placed_routine(kPlacedCodeSessCore, 19);
constexpr uint32_t kSessSetDeadline = placed_routine(kPlacedCodeSessCore, 20);      // eax = ticks
constexpr uint32_t kSessDeadlinePassed = placed_routine(kPlacedCodeSessCore, 21);   // eax = 1 when passed
constexpr uint32_t kSessService = placed_routine(kPlacedCodeSessCore, 22);          // background routine
constexpr uint32_t kSessServiceSession = placed_routine(kPlacedCodeSessCore, 23);   // stack (LinkSession, arg); 1
constexpr uint32_t kSessPoll = placed_routine(kPlacedCodeSessCore, 24);             // eax LinkSession, edx request
// eax SessionRequest, edx sender address, ebx kind, ecx body; stack: body length
constexpr uint32_t kSessionStateMachine = placed_routine(kPlacedCodeSessCore, 25);
constexpr uint32_t kSessFindPlayer = placed_routine(kPlacedCodeSessCore, 26);       // eax hosted, edx address; slot
constexpr uint32_t kSessAddPlayer = placed_routine(kPlacedCodeSessCore, 27);        // eax hosted, edx record; index
constexpr uint32_t kSessBitCount = placed_routine(kPlacedCodeSessCore, 28);         // eax = word
constexpr uint32_t kSessShutdown = placed_routine(kPlacedCodeSessCore, 29);         // exit routine
// The default descriptor's routines: stack (endpoint[, bytes, length]).
constexpr uint32_t kSessDfltOpen = placed_routine(kPlacedCodeSessCore, 30);
constexpr uint32_t kSessDfltClose = placed_routine(kPlacedCodeSessCore, 31);
constexpr uint32_t kSessDfltAlive = placed_routine(kPlacedCodeSessCore, 32);
constexpr uint32_t kSessDfltRoom = placed_routine(kPlacedCodeSessCore, 33);
constexpr uint32_t kSessDfltPending = placed_routine(kPlacedCodeSessCore, 34);
constexpr uint32_t kSessDfltRead = placed_routine(kPlacedCodeSessCore, 35);
constexpr uint32_t kSessDfltWrite = placed_routine(kPlacedCodeSessCore, 36);
// Visitor of the open channels (channel, {session, endpoint found}); used by the close.
constexpr uint32_t kSessCloseFindChannel = placed_routine(kPlacedCodeSessCore, 37);

// ---- library words and records (the service table is at offset 0) ----
constexpr uint32_t kSessMutex = stand_in_at(kStandInSessCore, 0x100, 4);           // made by the first init
constexpr uint32_t kSessLogLevel = stand_in_at(kStandInSessCore, 0x104, 4);        // network log verbosity
constexpr uint32_t kSessPlayerTimeout = stand_in_at(kStandInSessCore, 0x108, 4);   // service passes
constexpr uint32_t kSessPingInterval = stand_in_at(kStandInSessCore, 0x10C, 4);    // service passes
constexpr uint32_t kSessResendTicks = stand_in_at(kStandInSessCore, 0x110, 4);     // 0: set from the tick rate
constexpr uint32_t kSessMemoryFlags = stand_in_at(kStandInSessCore, 0x114, 4);     // HostedSession block flags
constexpr uint32_t kSessStarted = stand_in_at(kStandInSessCore, 0x118, 4);
constexpr uint32_t kSessDeadline = stand_in_at(kStandInSessCore, 0x11C, 4);
constexpr uint32_t kSessNextRequestId = stand_in_at(kStandInSessCore, 0x120, 4);
constexpr uint32_t kSessOpenSessions = stand_in_at(kStandInSessCore, 0x140, 28);   // PacketList of LinkSessions
constexpr uint32_t kSessDefaultDescriptor = stand_in_at(kStandInSessCore, 0x180, 40);  // TransportDescriptor
constexpr uint32_t kSessRequestConstant = stand_in_at(kStandInSessCore, 0x1C0, kReqBytes);  // read's prepared request

// The library settings the stand-in starts with (the link layer's set-up writes its own).
constexpr uint32_t kSessDefaultPlayerTimeout = 1100;
constexpr uint32_t kSessDefaultPingInterval = 50;
constexpr uint32_t kSessDefaultMemoryFlags = 32;
// The default descriptor's numbers: a packet holds a 250-byte message with its frame (258) and no
// more than the IPX transport sends in one datagram (280); whole packets, checksum on.
constexpr uint32_t kSessDfltPacketSize = 280;
constexpr uint32_t kSessDfltLeastMessage = 6;
constexpr uint32_t kSessDfltFlags = 4;

// Bounds the library keeps where a peer could keep it busy without end.
constexpr uint32_t kSessPollMostMessages = 64;   // messages one poll hands to the state machine
constexpr uint32_t kSessReadMostRounds = 64;     // other kinds one channel read passes on before giving up
constexpr uint32_t kSessCloseWaitTicks = 100;    // close's wait for the channels, at least, in ticks

// Texts (game data with no address), 64 bytes each.
constexpr uint32_t kSessTextBytes = 64;
constexpr uint32_t sess_text(uint32_t index) { return kStandInSessCore + 0x400 + kSessTextBytes * index; }

void sess_check_caller(GuestCpuState& c);
void sess_ids_equal(GuestCpuState& c);
void sess_send_description(GuestCpuState& c);
void sess_request(GuestCpuState& c);
void sess_set_deadline(GuestCpuState& c);
void sess_deadline_passed(GuestCpuState& c);
void sess_service(GuestCpuState& c);
void sess_service_session(GuestCpuState& c);
void sess_poll(GuestCpuState& c);
void session_state_machine(GuestCpuState& c);
void sess_find_player(GuestCpuState& c);
void sess_add_player(GuestCpuState& c);
void sess_bit_count(GuestCpuState& c);
void sess_shutdown(GuestCpuState& c);

void sess_op_slot0(GuestCpuState& c);
void sess_op_remove_player(GuestCpuState& c);
void sess_op_host(GuestCpuState& c);
void sess_op_join(GuestCpuState& c);
void sess_op_enum_sessions(GuestCpuState& c);
void sess_op_open_channel(GuestCpuState& c);
void sess_op_reopen(GuestCpuState& c);
void sess_op_close_joins(GuestCpuState& c);
void sess_op_enum_players(GuestCpuState& c);
void sess_same_address(GuestCpuState& c);
void sess_op_close(GuestCpuState& c);
void sess_op_leave(GuestCpuState& c);
void sess_op_init(GuestCpuState& c);
void sess_op_enum_types(GuestCpuState& c);

void sess_dflt_open(GuestCpuState& c);
void sess_dflt_close(GuestCpuState& c);
void sess_dflt_alive(GuestCpuState& c);
void sess_dflt_room(GuestCpuState& c);
void sess_dflt_pending(GuestCpuState& c);
void sess_dflt_read(GuestCpuState& c);
void sess_dflt_write(GuestCpuState& c);
void sess_close_find_channel(GuestCpuState& c);

// Fills the stand-in area: the default descriptor, the library's starting settings and texts.
void sess_core_stand_in_write();
