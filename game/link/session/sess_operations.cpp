// The session operations the game's link code calls: set a session up on a connection type, list
// the types, search, host, join, list players, close to joins and open again, remove a player,
// leave, close, open a channel. A session the service table runs (delegated) is handed to its
// slot; any other runs over its connection type with session messages.
#include <cstdint>

#include "game/link/session/sess_chan_routines.h"  // the channel block's descriptor and endpoint words
#include "game/link/session/sess_core_calls.h"

namespace {

void op_check(GuestCpuState& c, SessText name, uint32_t from) { sess_reg_call(c, kSessCheckCaller, from, {sess_tx(name)}); }

// Whether the session is in the list of open sessions. The list's position routine stops at the
// first larger key, and this list is kept in the order of set-up, not of its keys: so the links are
// walked here (at most as many as the list counts).
bool op_listed(GuestCpuState& c, uint32_t session, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {guest_r32(kSessOpenSessions + kPacketListMutex)});
  const uint32_t count = guest_r32(kSessOpenSessions + kPacketListCount);
  bool listed = false;
  uint32_t item = guest_r32(kSessOpenSessions + kPacketListHead);
  for (uint32_t n = 0; item != 0 && n < count && !listed; ++n) {
    listed = item == session;
    item = guest_r32(item + kLsListLink);
  }
  call_args(c, kThreadUnlockMutex, from, {guest_r32(kSessOpenSessions + kPacketListMutex)});
  return listed;
}

void op_fill(uint32_t a, uint32_t bytes, uint8_t value) {
  for (uint32_t i = 0; i < bytes; ++i) guest_w8(a + i, value);
}

// The application identifier as text into a 48-byte key field.
void op_write_key(GuestCpuState& c, uint32_t session, uint32_t key, uint32_t from) {
  sess_reg_call(c, kSysFormatGuid, from, {session + kLsAppId, key});
}

uint32_t op_slot(uint32_t hosted, uint32_t index) { return hosted + kHsSlots + kSlotBytes * index; }

// sess_request (session, request, kind, body; length, time-out of two seconds).
void op_request(GuestCpuState& c, uint32_t session, uint32_t request, uint32_t kind, uint32_t body, uint32_t length,
                uint32_t from) {
  push(c, sess_request_timeout());
  sess_reg_call(c, kSessRequest, from, {session, request, kind, body}, true, length);
  c.esp += 4;
}

}  // namespace

// Stack (session, a, b): the connection type's slot-0 routine or the service table's; 0 when none.
void sess_op_slot0(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t a = arg<1>(c);
  const uint32_t b = arg<2>(c);
  op_check(c, kTxOpSlot0, kSessOpSlot0);
  uint32_t answer = 0;
  if (sess_delegated(session)) {
    answer = sess_table_call(c, 0, kSessOpSlot0, {session, a, b});
  } else if (const uint32_t routine = guest_r32(guest_r32(session + kLsTransportType) + kTransportSlot0);
             routine != 0) {
    answer = sess_reg_call(c, routine, kSessOpSlot0, {sess_handle(session), a, b});
  }
  ret_eax(c, answer);
}

// Stack (session, application id, connection type id, player data, player name); 1 set up.
void sess_op_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t app_id = arg<1>(c);
  const uint32_t type_id = arg<2>(c);
  const uint32_t data = arg<3>(c);
  const uint32_t name = arg<4>(c);
  op_check(c, kTxOpInit, kSessOpInit);
  if (guest_r32(kSessStarted) == 0) {
    guest_w32(kSessMutex, call_args(c, kThreadCreateMutex, kSessOpInit, {}));
    call_args(c, kXportListInit, kSessOpInit, {kSessOpenSessions, 0, 0});
    call_args(c, kSysOnExit, kSessOpInit, {kSessShutdown});
    guest_w32(kSessStarted, 1);
  }
  if (guest_r32(kSessResendTicks) == 0) guest_w32(kSessResendTicks, (guest_r32(kTickRate) + 9) / 10);
  // A session set up again while it is still open is closed first, so the list of open sessions
  // keeps its links and the connection type its handles.
  if (op_listed(c, session, kSessOpInit)) call_args(c, kSessOpClose, kSessOpInit, {session});
  op_fill(session, kLinkSessionBytes, 0);

  bool taken = false;
  if (guest_r32(kSessTransportTable + 4 * 12) != 0) {
    taken = sess_table_call(c, 12, kSessOpInit, {session, app_id, type_id, data, name}) != 0;
  }
  if (!taken) {
    const int32_t count = guest_rs32(kXportRegistryCount);
    uint32_t type = 0;
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(kXportRegistryCapacity); ++i) {
      const uint32_t candidate = guest_r32(kXportRegistry + 4 * static_cast<uint32_t>(i));
      if (sess_reg_call(c, kSessIdsEqual, kSessOpInit, {candidate + kTransportId, type_id}) != 0) {
        type = candidate;
        break;
      }
      guest_loop_tick();
    }
    if (type == 0) {
      ret_eax(c, 0);
      return;
    }
    guest_w32(session + kLsDelegated, 0);
    guest_w32(session + kLsTransportType, type);
    if (sess_reg_call(c, guest_r32(type + kTransportStart), kSessOpInit, {type}) == 0) {
      ret_eax(c, 0);
      return;
    }
    const uint32_t handle = sess_reg_call(c, guest_r32(type + kTransportOpen), kSessOpInit, {0, 0, type});
    guest_w32(session + kLsTransportHandle, handle);
    if (handle == 0) {
      sess_reg_call(c, guest_r32(type + kTransportStop), kSessOpInit, {type});
      ret_eax(c, 0);
      return;
    }
    sess_reg_call(c, guest_r32(type + kTransportOwnAddress), kSessOpInit,
                  {handle, session + kLsOwnPlayer + kPlayerAddress, type});
    guest_w32(session + kLsConnected, 1);
  }
  guest_copy_forward(session + kLsAppId, app_id, kLsAppIdBytes);
  sess_strncpy(c, session + kLsOwnPlayer + kPlayerData, data, kPlayerDataBytes, kSessOpInit);
  sess_strncpy(c, session + kLsOwnPlayer + kPlayerRecordName, name, kPlayerRecordNameBytes, kSessOpInit);
  if (call_args(c, kXportListCount, kSessOpInit, {kSessOpenSessions}) == 0) {
    call_args(c, kThreadBackgroundAdd, kSessOpInit, {kSessService});
  }
  call_args(c, kXportListPushFront, kSessOpInit, {kSessOpenSessions, session});
  ret_eax(c, 1);
}

// Stack (routine, minimum speed, maximum latency, number of players).
void sess_op_enum_types(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t routine = arg<0>(c);
  const uint32_t speed = arg<1>(c);
  const uint32_t latency = arg<2>(c);
  const uint32_t players = arg<3>(c);
  op_check(c, kTxOpEnumTypes, kSessOpEnumTypes);
  if (players <= kSessMostPlayers) {
    GuestFrame frame(c, 8);
    const int32_t count = guest_rs32(kXportRegistryCount);
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(kXportRegistryCapacity); ++i) {
      const uint32_t type = guest_r32(kXportRegistry + 4 * static_cast<uint32_t>(i));
      if (sess_reg_call(c, guest_r32(type + kTransportAvailable), kSessOpEnumTypes, {frame.at(0), frame.at(4)}) != 0) {
        if (call_args(c, routine, kSessOpEnumTypes,
                      {type + kTransportId, guest_r32(type + kTransportName), guest_r32(frame.at(0)),
                       guest_r32(frame.at(4))}) == 0) {
          ret_eax(c, 0);
          return;
        }
      }
      guest_loop_tick();
    }
  }
  uint32_t answer = 1;
  if (guest_r32(kSessTransportTable + 4 * 13) != 0) {
    answer = sess_table_call(c, 13, kSessOpEnumTypes, {routine, speed, latency, players});
  }
  ret_eax(c, answer);
}

// Stack (session, session-found routine, time in ticks): searches until the time is up or the
// routine answers 0; non-zero when a search ran.
void sess_op_enum_sessions(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t found = arg<1>(c);
  const uint32_t ticks = arg<2>(c);
  op_check(c, kTxOpEnumSessions, kSessOpEnumSessions);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 4, kSessOpEnumSessions, {session, found, ticks}));
    return;
  }
  GuestFrame frame(c, kSessKeyBytes + kReqBytes);
  const uint32_t key = frame.at(0);
  const uint32_t request = frame.at(kSessKeyBytes);
  op_write_key(c, session, key, kSessOpEnumSessions);
  op_fill(request, kReqBytes, 0);
  guest_w32(request + kReqSession, session);
  guest_w32(request + kReqFound, found);
  guest_w32(session + kLsPendingRequest, request);
  sess_reg_call(c, kSessSetDeadline, kSessOpEnumSessions, {ticks});
  bool searching = false;
  for (;;) {
    if (!searching) {
      searching = sess_type_call(c, session, kTransportSearch, kSessOpEnumSessions,
                                 {sess_handle(session), key, session}) != 0;
    }
    call_args(c, kTickDelay, kSessOpEnumSessions, {1});
    if (sess_reg_call(c, kSessDeadlinePassed, kSessOpEnumSessions, {}) != 0) break;
    if (guest_r32(request + kReqFound) == 0) break;
    guest_loop_tick();
  }
  if (searching) {
    sess_type_call(c, session, kTransportStopSearch, kSessOpEnumSessions,
                   {sess_handle(session), guest_r32(session + kLsTransportType), session});
  }
  guest_w32(session + kLsPendingRequest, 0);
  ret_eax(c, searching ? 1 : 0);
}

// Stack (session, SessionDescription, password, accept routine); 1 hosting.
void sess_op_host(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t description = arg<1>(c);
  const uint32_t password = arg<2>(c);
  const uint32_t accept = arg<3>(c);
  op_check(c, kTxOpHost, kSessOpHost);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 2, kSessOpHost, {session, description, password, accept}));
    return;
  }
  if (guest_r32(description + kDescMaximum) == 0) guest_w32(description + kDescMaximum, kSessMostPlayers);
  if (guest_r32(session + kLsHostCountdown) != 0) {
    call_args(c, kSessOpLeave, kSessOpHost, {session});
    guest_w32(session + kLsHostCountdown, 0);
  }
  const uint32_t maximum = guest_r32(description + kDescMaximum);
  if (maximum < 2 || maximum > kSessMostPlayers) {
    if (maximum < 2) {
      call_args(c, kDiagFatal, kSessOpHost, {sess_tx(kTxFatalFewPlayers)});
    } else {
      call_args(c, kDiagFatal, kSessOpHost, {sess_tx(kTxFatalManyPlayers), kSessMostPlayers});
    }
    ret_eax(c, 0);
    return;
  }
  const uint32_t bytes = kHsFixedBytes + kSlotBytes * maximum;
  const uint32_t hosted =
      call_args(c, kMemTryAlloc, kSessOpHost, {sess_tx(kTxHostedBlock), bytes, guest_r32(kSessMemoryFlags)});
  if (hosted == 0) {
    ret_eax(c, 0);
    return;
  }
  op_fill(hosted, bytes, 0);
  guest_w32(session + kLsHostedSession, hosted);
  guest_w32(hosted + kHsOwner, session);
  guest_copy_forward(hosted + kHsDescription, description, kDescBytes);
  guest_w32(hosted + kHsClosed, 0);
  guest_w32(hosted + kHsMask, 0);
  guest_w32(session + kLsHostCountdown, guest_r32(kSessPlayerTimeout));
  guest_w32(session + kLsAcceptRoutine, accept);
  guest_w32(session + kLsPingCountdown, guest_r32(kSessPingInterval));
  sess_copy_address(session + kLsHostAddress, session + kLsOwnPlayer + kPlayerAddress);
  sess_strncpy(c, hosted + kHsPassword, password, kHsPasswordBytes, kSessOpHost);
  op_write_key(c, session, hosted + kHsKey, kSessOpHost);
  if (sess_type_call(c, session, kTransportAdvertise, kSessOpHost, {sess_handle(session), hosted + kHsKey}) == 0) {
    call_args(c, kMemFree, kSessOpHost, {hosted});
    guest_w32(session + kLsHostedSession, 0);
    // Not hosting after all: nor a member of a session of its own.
    guest_w32(session + kLsHostCountdown, 0);
    guest_w32(session + kLsPingCountdown, 0);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, 1);
}

// Stack (session, host address, password): the join's answer status.
void sess_op_join(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t host = arg<1>(c);
  const uint32_t password = arg<2>(c);
  op_check(c, kTxOpJoin, kSessOpJoin);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 3, kSessOpJoin, {session, host, password}));
    return;
  }
  GuestFrame frame(c, kReqBytes + kSessAddBytes);
  const uint32_t request = frame.at(0);
  const uint32_t body = frame.at(kReqBytes);
  op_fill(request, kReqBytes, 0);
  if (guest_r32(session + kLsHostCountdown) != 0) {
    if (sess_same(c, session, host, session + kLsHostAddress, kSessOpJoin)) {
      ret_eax(c, 1);
      return;
    }
    call_args(c, kSessOpLeave, kSessOpJoin, {session});
    guest_w32(session + kLsHostCountdown, 0);
  }
  op_fill(body, kSessAddBytes, 0);
  guest_copy_forward(body + kAddPlayer, session + kLsOwnPlayer, kPlayerRecordBytes);
  sess_strncpy(c, body + kAddPassword, password, kHsPasswordBytes, kSessOpJoin);
  sess_copy_address(session + kLsHostAddress, host);
  op_request(c, session, request, kSessKindAdd, body, kSessAddBytes, kSessOpJoin);
  ret_eax(c, guest_r32(request + kReqStatus));
}

// Stack (session, host address or 0, player routine): the number of players asked for.
void sess_op_enum_players(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t given = arg<1>(c);
  const uint32_t routine = arg<2>(c);
  op_check(c, kTxOpEnumPlayers, kSessOpEnumPlayers);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 8, kSessOpEnumPlayers, {session, given, routine}));
    return;
  }
  const bool member = guest_r32(session + kLsHostCountdown) != 0;
  uint32_t address = given;
  if (address == 0) {
    if (!member) {
      ret_eax(c, 0);
      return;
    }
    address = session + kLsHostAddress;
  } else if (!member) {
    sess_copy_address(session + kLsHostAddress, given);
  }
  uint32_t count = 0;
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  if (hosted != 0 && sess_same(c, session, address, session + kLsHostAddress, kSessOpEnumPlayers)) {
    const uint32_t own = session + kLsOwnPlayer;
    c.eax = own;
    if (call_args(c, routine, kSessOpEnumPlayers, {session, own, 1}) == 0) {
      ret_eax(c, count);
      return;
    }
    ++count;
    for (uint32_t i = 0; i < kSessMostSlots; ++i) {
      if ((guest_r32(hosted + kHsMask) & (1u << i)) == 0) continue;
      const uint32_t record = op_slot(hosted, i) + kSlotRecord;
      c.eax = record;
      if (call_args(c, routine, kSessOpEnumPlayers, {session, record, 0}) == 0) break;
      ++count;
      guest_loop_tick();
    }
    ret_eax(c, count);
    return;
  }
  GuestFrame frame(c, kReqBytes + kSessReqBytes);
  const uint32_t request = frame.at(0);
  const uint32_t body = frame.at(kReqBytes);
  op_fill(request, kReqBytes, 0);
  op_fill(body, kSessReqBytes, 0);
  op_request(c, session, request, kSessKindReq, body, kSessReqBytes, kSessOpEnumPlayers);
  if (guest_r32(request + kReqStatus) == 0) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t mask = guest_r32(request + kReqValue);
  guest_w32(request + kReqPlayer, routine);
  guest_w32(request + kReqStatus, 1);
  for (int32_t index = -1; index < 32; ++index) {
    if (guest_r32(request + kReqStatus) == 0) break;
    if (index == -1 || (mask & (1u << index)) != 0) {
      op_fill(body, kSessGetBytes, 0);
      sess_put_be(c, body + kGetIndex, static_cast<uint32_t>(index), kSessOpEnumPlayers);
      op_request(c, session, request, kSessKindGet, body, kSessGetBytes, kSessOpEnumPlayers);
      if (guest_rs32(request + kReqStatus) == kSessRefused) {
        guest_w32(request + kReqStatus, 0);
      } else {
        ++count;
      }
    }
    guest_loop_tick();
  }
  ret_eax(c, count);
}

// Stack (session, discard flag): 1, or 0 when not hosting.
void sess_op_close_joins(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t discard = arg<1>(c);
  op_check(c, kTxOpCloseJoins, kSessOpCloseJoins);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 7, kSessOpCloseJoins, {session, discard}));
    return;
  }
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  if (hosted == 0) {
    ret_eax(c, 0);
    return;
  }
  if (guest_r32(hosted + kHsClosed) == 0) {
    sess_type_call(c, session, kTransportStopAdvertising, kSessOpCloseJoins, {sess_handle(session), hosted + kHsKey});
    guest_w8(hosted + kHsKey, 0);
    guest_w32(hosted + kHsClosed, 1);
  }
  if (discard != 0) {
    call_args(c, kMemFree, kSessOpCloseJoins, {hosted});
    guest_w32(session + kLsHostedSession, 0);
  }
  ret_eax(c, 1);
}

// Stack (session): a closed hosted session advertised and open to joins again; 1, else 0.
void sess_op_reopen(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  op_check(c, kTxOpReopen, kSessOpReopen);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 6, kSessOpReopen, {session}));
    return;
  }
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  if (hosted == 0 || guest_r32(hosted + kHsClosed) == 0) {
    ret_eax(c, 0);
    return;
  }
  op_write_key(c, session, hosted + kHsKey, kSessOpReopen);
  if (sess_type_call(c, session, kTransportAdvertise, kSessOpReopen, {sess_handle(session), hosted + kHsKey}) == 0) {
    ret_eax(c, 0);
    return;
  }
  guest_w32(hosted + kHsClosed, 0);
  guest_w32(session + kLsPingCountdown, 1);
  const uint32_t maximum = guest_r32(hosted + kHsDescription + kDescMaximum);
  for (uint32_t i = 0; i + 1 < maximum && i < kSessMostSlots; ++i) {
    guest_w32(op_slot(hosted, i) + kSlotCountdown, guest_r32(kSessPlayerTimeout));
  }
  ret_eax(c, 1);
}

// Stack (session, player address): sends the player out; 0.
void sess_op_remove_player(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t address = arg<1>(c);
  op_check(c, kTxOpRemovePlayer, kSessOpRemovePlayer);
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 1, kSessOpRemovePlayer, {session, address}));
    return;
  }
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  if (hosted == 0) {
    call_args(c, kDiagFatal, kSessOpRemovePlayer, {sess_tx(kTxFatalNotHosting)});
    ret_eax(c, 0);
    return;
  }
  const uint32_t slot = sess_reg_call(c, kSessFindPlayer, kSessOpRemovePlayer, {hosted, address});
  if (slot != 0) {
    sess_send_message(c, session, slot + kSlotRecord, kSessKindOut, 0, 0, kSessOpRemovePlayer);
    guest_w32(hosted + kHsMask, guest_r32(hosted + kHsMask) & ~(1u << guest_r32(slot + kSlotIndex)));
  } else if (sess_same(c, session, address, session + kLsOwnPlayer + kPlayerAddress, kSessOpRemovePlayer)) {
    call_args(c, kDiagFatal, kSessOpRemovePlayer, {sess_tx(kTxFatalRemoveSelf)});
  }
  ret_eax(c, 0);
}

// Stack (session): leaves the joined or hosted session; 1.
void sess_op_leave(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  op_check(c, kTxOpLeave, kSessOpLeave);
  if (!op_listed(c, session, kSessOpLeave)) {
    ret_eax(c, 1);
    return;
  }
  if (sess_delegated(session)) {
    ret_eax(c, sess_table_call(c, 11, kSessOpLeave, {session}));
    return;
  }
  if (guest_r32(session + kLsHostCountdown) != 0) {
    const uint32_t hosted = guest_r32(session + kLsHostedSession);
    if (hosted == 0) {
      sess_log(c, 1, kTxLeaveMember, kSessOpLeave);
      sess_send_message(c, session, session + kLsHostAddress, kSessKindBye, 0, 0, kSessOpLeave);
    } else if (guest_r32(hosted + kHsClosed) == 0) {
      sess_type_call(c, session, kTransportStopAdvertising, kSessOpLeave, {sess_handle(session), hosted + kHsKey});
      guest_w8(hosted + kHsKey, 0);
      sess_log(c, 1, kTxLeaveHost, kSessOpLeave);
      for (uint32_t i = 0; i < kSessMostSlots && guest_r32(hosted + kHsMask) != 0; ++i) {
        if ((guest_r32(hosted + kHsMask) & (1u << i)) == 0) continue;
        guest_w32(hosted + kHsMask, guest_r32(hosted + kHsMask) & ~(1u << i));
        sess_send_message(c, session, op_slot(hosted, i) + kSlotRecord, kSessKindBye, 0, 0, kSessOpLeave);
        guest_loop_tick();
      }
      call_args(c, kMemFree, kSessOpLeave, {hosted});
      guest_w32(session + kLsHostedSession, 0);
    }
  }
  guest_w32(session + kLsHostCountdown, 0);
  guest_w32(session + kLsPingCountdown, 0);
  ret_eax(c, 1);
}

// Visitor (channel, {session, endpoint}): finds the first open channel that rides on the
// session's messages; answers 0 to end the walk there.
void sess_close_find_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t channel = arg<0>(c);
  const uint32_t search = arg<1>(c);
  const uint32_t endpoint = guest_r32(channel + kChEndpoint);
  if (guest_r32(channel + kChDescriptor) == kSessDefaultDescriptor && endpoint != 0 &&
      guest_r32(endpoint + kEpDfltSession) == guest_r32(search)) {
    guest_w32(search + 4, endpoint);
    ret_eax(c, 0);
    return;
  }
  ret_eax(c, 1);
}

// Stack (session): leaves, waits for the channels on the session's messages to close, closes the
// connection type and takes the session off the list.
void sess_op_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  op_check(c, kTxOpClose, kSessOpClose);
  if (!op_listed(c, session, kSessOpClose)) {
    ret_eax(c, 0);
    return;
  }
  uint32_t answer = 1;
  if (sess_delegated(session)) {
    answer = sess_table_call(c, 10, kSessOpClose, {session});
  } else {
    if (guest_r32(session + kLsHostedSession) != 0 || guest_r32(session + kLsPingCountdown) != 0) {
      call_args(c, kSessOpLeave, kSessOpClose, {session});
    }
    guest_w32(session + kLsConnected, 0);
    // With the session disconnected the channels find their peer lost at their next pass; a wait
    // bounded in ticks (and in passes, should the ticks stand still) and then the channels still
    // open on this session are closed here.
    const uint32_t limit = sess_request_timeout() > kSessCloseWaitTicks ? sess_request_timeout() : kSessCloseWaitTicks;
    const uint32_t start = call_args(c, kTickNow, kSessOpClose, {});
    for (uint32_t pass = 0; guest_r32(session + kLsChannelCount) != 0; ++pass) {
      const uint32_t now = call_args(c, kTickNow, kSessOpClose, {});
      if (now - start >= limit || pass >= 1000 * limit) {
        sess_log(c, 0, kTxChannelsForced, kSessOpClose, 0, 0, 0, 1);
        GuestFrame frame(c, 8);
        for (uint32_t n = 0; n < 256 && guest_r32(session + kLsChannelCount) != 0; ++n) {
          guest_w32(frame.at(0), session);
          guest_w32(frame.at(4), 0);
          call_args(c, kSessChannelsVisit, kSessOpClose, {kSessCloseFindChannel, frame.at(0)});
          const uint32_t endpoint = guest_r32(frame.at(4));
          if (endpoint == 0) break;
          call_args(c, kSessCloseChannel, kSessOpClose, {endpoint});
          guest_loop_tick();
        }
        // No channel is left to lower the count: nothing rides on the session any more.
        guest_w32(session + kLsChannelCount, 0);
        break;
      }
      call_args(c, kTickService, kSessOpClose, {0});
      guest_loop_tick();
    }
    const uint32_t type = guest_r32(session + kLsTransportType);
    sess_reg_call(c, guest_r32(type + kTransportClose), kSessOpClose, {sess_handle(session), 0, session});
    sess_reg_call(c, guest_r32(type + kTransportStop), kSessOpClose, {type});
  }
  call_args(c, kXportListRemove, kSessOpClose, {kSessOpenSessions, session});
  if (call_args(c, kXportListCount, kSessOpClose, {kSessOpenSessions}) == 0) {
    call_args(c, kThreadBackgroundRemove, kSessOpClose, {kSessService});
  }
  ret_eax(c, answer);
}

// Stack (endpoint, memory flags, checksum option, message size, window exponent): the channel
// open on the default descriptor, or the service table's for a delegated session.
void sess_op_open_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t flags = arg<1>(c);
  const uint32_t checksum = arg<2>(c);
  const uint32_t size = arg<3>(c);
  const uint32_t exponent = arg<4>(c);
  op_check(c, kTxOpOpenChannel, kSessOpOpenChannel);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  uint32_t answer;
  if (session != 0 && sess_delegated(session)) {
    answer = sess_table_call(c, 5, kSessOpOpenChannel, {endpoint, flags, checksum, size, exponent});
  } else {
    answer = call_args(c, kSessOpenChannel, kSessOpOpenChannel,
                       {endpoint, kSessDefaultDescriptor, flags, checksum, size, exponent});
  }
  ret_eax(c, answer);
}

// At program exit: closes every open session, then the list and the mutex.
void sess_shutdown(GuestCpuState& c) {
  KeepRegisters keep(c);
  for (uint32_t n = call_args(c, kXportListCount, kSessShutdown, {kSessOpenSessions}); n > 0; --n) {
    const uint32_t head = guest_r32(kSessOpenSessions + kPacketListHead);
    if (head == 0) break;
    call_args(c, kSessOpClose, kSessShutdown, {head});
    guest_loop_tick();
  }
  call_args(c, kXportListDestroy, kSessShutdown, {kSessOpenSessions});
  call_args(c, kThreadCloseHandle, kSessShutdown, {guest_r32(kSessMutex)});
  ret(c);
}
