// The session state machine: the background pass over every open session (its messages, the
// host's pings and the players' time-outs) and the handling of one session message by kind and
// by the role this machine plays in the session that received it.
#include <cstdint>

#include "game/link/session/sess_core_calls.h"

namespace {

bool sm_is_host(uint32_t session) { return guest_r32(session + kLsHostedSession) != 0; }
// A srv or an add asks this test, so a closed session gives them no answer. A req or a get asks
// sm_is_host instead and is still answered after the session has closed.
bool sm_hosts_open(uint32_t session) {
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  return hosted != 0 && guest_r32(hosted + kHsClosed) == 0;
}
uint32_t sm_slot(uint32_t hosted, uint32_t index) { return hosted + kHsSlots + kSlotBytes * index; }
uint32_t sm_maximum(uint32_t hosted) { return guest_r32(hosted + kHsDescription + kDescMaximum); }
// Clearing the bit is what frees a slot. The old record stays in memory until sess_add_player
// writes over it, and the lookup and the service pass skip any slot whose bit is 0.
void sm_clear_bit(uint32_t hosted, uint32_t index) {
  guest_w32(hosted + kHsMask, guest_r32(hosted + kHsMask) & ~(1u << index));
}
// Each step removes the lowest set bit, so the loop runs once per set bit: 22 (binary 10110)
// becomes 20, then 16, then 0, and gives 3.
uint32_t sm_bits(uint32_t word) {
  uint32_t n = 0;
  for (; word != 0; word &= word - 1) ++n;
  return n;
}

// Refresh membership: a live ping countdown starts again.
void sm_refresh(uint32_t session) {
  // A zero stays zero. A member has 0 here until its join succeeds and again after sm_leaving, and
  // a late message from the host must not bring the membership back.
  if (guest_r32(session + kLsPingCountdown) != 0) guest_w32(session + kLsPingCountdown, guest_r32(kSessPingInterval));
}

bool sm_from_host(GuestCpuState& c, uint32_t session, uint32_t sender) {
  return sess_same(c, session, sender, session + kLsHostAddress, kSessionStateMachine);
}

// The least body each kind's handling reads; shorter bodies are dropped.
uint32_t sm_least_body(uint32_t kind) {
  // session_state_machine compares the length with this before a handler runs, so the handlers
  // read their fixed offsets without tests of their own. A srv gives 0 because sm_key_matches is
  // told the length and bounds its own reads; kinds whose handling reads no body give 0 as well.
  switch (kind) {
    case kSessKindDec: return kSessDecBytes;
    case kSessKindReq: return 4;
    case kSessKindAdd: return kSessAddBytes;
    case kSessKindRsp: return kSessRspBytes;
    case kSessKindGet: return kSessGetBytes;
    case kSessKindPly: return kSessPlyBytes;
    case kSessKindBad: return kSessBadBytes;
    default: return 0;
  }
}

// The srv body against the host's key over its first 32 characters; the body's text ends at
// its NUL or at the end of the body, whichever comes first.
bool sm_key_matches(uint32_t body, uint32_t length, uint32_t key) {
  for (uint32_t i = 0; i < kSessKeyCompared; ++i) {
    // Reading past the body counts as a NUL, so a 3-byte body "abc" matches the key "abc" at i = 3
    // and fails against "abcd". The difference is tested before the end, so both texts have to end
    // at the same place.
    const uint8_t a = i < length ? guest_r8(body + i) : 0;
    const uint8_t b = guest_r8(key + i);
    if (a != b) return false;
    if (a == 0) return true;
  }
  return true;
}

// A dec body into a SessionDescription: texts within their fields, numbers to machine order.
void sm_unpack_description(GuestCpuState& c, uint32_t body, uint32_t description) {
  sess_strncpy(c, description + kDescName, body + kDecName, kDescNameBytes, kSessionStateMachine);
  sess_strncpy(c, description + kDescText, body + kDecText, kDescTextBytes, kSessionStateMachine);
  for (uint32_t i = 0; i < 4; ++i) guest_w32(description + kDescUser + 4 * i, sess_be32(body + kDecUser + 4 * i));
  guest_w32(description + kDescMaximum, sess_be32(body + kDecMaximum));
}

// The description lives in this call's guest frame, so the found routine has to copy whatever it
// wants to keep before it returns.
void sm_found_session(GuestCpuState& c, uint32_t request, uint32_t session, uint32_t sender, uint32_t body) {
  GuestFrame frame(c, kDescBytes);
  const uint32_t description = frame.at(0);
  sm_unpack_description(c, body, description);
  const uint32_t mask = sess_be32(body + kDecMask);
  guest_w32(request + kReqValue, mask);
  guest_w32(request + kReqStatus, 1);
  sess_log_kind(c, 2, kTxSessionFound, kSessKindDec, kSessionStateMachine, body, kSessDecBytes);
  const uint32_t players = sess_reg_call(c, kSessBitCount, kSessionStateMachine, {mask});
  const uint32_t found = guest_r32(request + kReqFound);
  c.eax = description;
  // An answer of 0 ends the search: with kReqFound cleared, the id-0 branch of the dec case no
  // longer matches and later descriptions are dropped without a call.
  if (call_args(c, found, kSessionStateMachine, {session, description, players, sender}) == 0) {
    guest_w32(request + kReqFound, 0);
  }
}

void sm_description_answer(GuestCpuState& c, uint32_t request, uint32_t session, uint32_t body) {
  sm_refresh(session);
  GuestFrame frame(c, kDescBytes);
  sm_unpack_description(c, body, frame.at(0));
  guest_w32(request + kReqValue, sess_be32(body + kDecMask));
  guest_w32(request + kReqStatus, 1);
  sess_log_kind(c, 2, kTxDescriptionAnswer, kSessKindDec, kSessionStateMachine, body, kSessDecBytes);
}

// The tests run in a fixed order: a sender that already holds a slot, then room, then password,
// then the accept routine. The first one that applies sets the status, and an rsp is sent in each
// case, so a refused joiner learns the reason.
void sm_join(GuestCpuState& c, uint32_t session, uint32_t sender, uint32_t body) {
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  GuestFrame frame(c, kSessRspBytes);
  const uint32_t answer = frame.at(0);
  // The id goes back in the byte order it arrived in. It is not converted here because
  // sm_join_answer converts it when it compares.
  guest_w32(answer + kRspId, guest_r32(body + kAddId));
  guest_w32(answer + kRspSlot, 0);
  int32_t status;
  uint32_t slot_index = 0;
  const uint32_t slot = sess_reg_call(c, kSessFindPlayer, kSessionStateMachine, {hosted, sender});
  if (slot != 0) {
    // A repeated add, for example after a lost answer, gets the slot the player already has
    // instead of a second one. Neither the password nor the accept routine is asked again, and the
    // lookup has already restarted the player's countdown.
    status = kSessJoined;
    slot_index = guest_r32(slot + kSlotIndex);
    sess_log(c, 3, kTxJoinAgain, kSessionStateMachine);
  } else if (sess_reg_call(c, kSessBitCount, kSessionStateMachine, {guest_r32(hosted + kHsMask)}) >=
             sm_maximum(hosted) - 1) {
    // The maximum includes the host, which has no slot and no mask bit. With a maximum of 8, a
    // joiner that finds 6 bits set is let through because 6 < 7, and the next one finds 7 and is
    // told the session is full.
    status = kSessFull;
    sess_log(c, 2, kTxJoinFull, kSessionStateMachine, 0, 0, 0, 1);
  } else if (guest_r8(hosted + kHsPassword) != 0 &&
             crt_strncmp(body + kAddPassword, hosted + kHsPassword, kHsPasswordBytes) != 0) {
    status = kSessWrongPassword;
    sess_log(c, 2, kTxJoinPassword, kSessionStateMachine, 0, 0, 0, 1);
  } else {
    const uint32_t record = body + kAddPlayer;
    // The address the message came from replaces the one in the body before the accept routine
    // sees the record and before it is stored. sess_find_player compares stored addresses with
    // senders, so a differing address would leave the player unfound and timed out.
    sess_copy_address(record + kPlayerAddress, sender);
    const uint32_t accept = guest_r32(session + kLsAcceptRoutine);
    // With no accept routine, whoever passed the earlier tests is taken. The routine gets the
    // record inside the received body, and that same memory is stored afterwards, so changes it
    // makes there reach the slot.
    if (accept != 0 && call_args(c, accept, kSessionStateMachine, {session, record, 0}) == 0) {
      status = kSessRefused;
      sess_log(c, 2, kTxJoinRefused, kSessionStateMachine, 0, 0, 0, 1);
    } else {
      status = kSessJoined;
      slot_index = sess_reg_call(c, kSessAddPlayer, kSessionStateMachine, {hosted, record});
      sess_log(c, 2, kTxPlayerJoined, kSessionStateMachine);
    }
  }
  sess_put_be(c, answer + kRspStatus, static_cast<uint32_t>(status), kSessionStateMachine);
  // The slot word stays 0 for a refusal, but 0 is also a real index, so a reader has to look at
  // the status first.
  if (status == kSessJoined) sess_put_be(c, answer + kRspSlot, slot_index, kSessionStateMachine);
  if (sess_send_message(c, session, sender, kSessKindRsp, answer, kSessRspBytes, kSessionStateMachine) == 0) {
    sess_log(c, 2, kTxAnswerNotSent, kSessionStateMachine, 0, 0, 0, 1);
  }
}

void sm_join_answer(GuestCpuState& c, uint32_t request, uint32_t session, uint32_t sender, uint32_t body) {
  if (!sm_from_host(c, session, sender)) {
    sess_log(c, 2, kTxStranger, kSessionStateMachine);
    return;
  }
  if (sess_be32(body + kRspId) != guest_r32(request + kReqId)) {
    sess_log(c, 2, kTxOtherRequest, kSessionStateMachine);
    return;
  }
  const uint32_t status = sess_be32(body + kRspStatus);
  guest_w32(request + kReqStatus, status);
  // Clearing the id closes the request: a repeated rsp still carries the old id, no longer matches
  // and cannot change the status again.
  guest_w32(request + kReqId, 0);
  if (status == static_cast<uint32_t>(kSessJoined)) {
    // Both countdowns start on success alone. Together they mark this machine as a member, and
    // sm_ack answers the host's pings while both are non-zero; after a refusal this code leaves
    // them as they were.
    guest_w32(session + kLsHostCountdown, guest_r32(kSessPlayerTimeout));
    guest_w32(session + kLsPingCountdown, guest_r32(kSessPingInterval));
  }
  sess_log(c, 2, kTxJoinAnswer, kSessionStateMachine);
}

void sm_player_answer_in(GuestCpuState& c, uint32_t request, uint32_t session, uint32_t sender, uint32_t kind,
                         uint32_t body) {
  if (!sm_from_host(c, session, sender)) {
    sess_log(c, 2, kTxStranger, kSessionStateMachine);
    return;
  }
  sm_refresh(session);
  const uint32_t player = guest_r32(request + kReqPlayer);
  if (player == 0 || sess_be32(body + kPlyId) != guest_r32(request + kReqId)) {
    sess_log(c, 2, kTxPlayerUnmatched, kSessionStateMachine);
    return;
  }
  sess_log_kind(c, 2, kTxPlayerAnswer, kind, kSessionStateMachine);
  if (kind == kSessKindPly) {
    const uint32_t record = body + kPlyRecord;
    // sm_player_answer_out echoes the index it was asked for, and there -1 means the host's own
    // record, so 0xFFFFFFFF tells the player routine that this record is the host's.
    const uint32_t host_flag = sess_be32(body + kPlyIndex) == 0xFFFFFFFFu ? 1 : 0;
    c.eax = record;
    if (call_args(c, player, kSessionStateMachine, {session, record, host_flag}) == 0) {
      guest_w32(request + kReqPlayer, 0);
    }
  }
  // Both kinds finish the request, so a bad also ends the wait. The caller can tell it from a ply
  // because the player routine was not called.
  guest_w32(request + kReqId, 0);
  guest_w32(request + kReqStatus, 1);
}

// get at the host: index -1 is the host's own record, a slot in use its record, else bad.
void sm_player_answer_out(GuestCpuState& c, uint32_t session, uint32_t sender, uint32_t body) {
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  const int32_t index = static_cast<int32_t>(sess_be32(body + kGetIndex));
  GuestFrame frame(c, kSessPlyBytes);
  const uint32_t answer = frame.at(0);
  guest_w32(answer + kPlyId, guest_r32(body + kGetId));
  sess_put_be(c, answer + kPlyIndex, static_cast<uint32_t>(index), kSessionStateMachine);
  // A record of 0 means nothing to send. The range tests come before the shift because shifting by
  // a negative or too large count is undefined; an index outside the table and a free slot both
  // end in a bad.
  uint32_t record = 0;
  if (index == -1) {
    record = session + kLsOwnPlayer;
  } else if (index >= 0 && index < static_cast<int32_t>(kSessMostSlots) &&
             (guest_r32(hosted + kHsMask) & (1u << index)) != 0) {
    record = sm_slot(hosted, static_cast<uint32_t>(index)) + kSlotRecord;
  }
  sess_log(c, 2, kTxGetAnswered, kSessionStateMachine);
  if (record != 0) {
    guest_copy_forward(answer + kPlyRecord, record, kPlayerRecordBytes);
    sess_send_message(c, session, sender, kSessKindPly, answer, kSessPlyBytes, kSessionStateMachine);
  } else {
    // The bad body is the start of the same answer frame, so the asker finds the id at kPlyId for
    // either kind.
    sess_send_message(c, session, sender, kSessKindBad, answer, kSessBadBytes, kSessionStateMachine);
  }
}

void sm_ack(GuestCpuState& c, uint32_t session, uint32_t sender) {
  if (sm_is_host(session)) {
    // The lookup is made for its side effect: sess_find_player restarts the countdown of the
    // player it finds. The host sends nothing back, which keeps the two sides from acknowledging
    // each other without end.
    if (sess_reg_call(c, kSessFindPlayer, kSessionStateMachine, {guest_r32(session + kLsHostedSession), sender}) != 0) {
      sess_log(c, 3, kTxAckPlayer, kSessionStateMachine);
    }
    return;
  }
  // A member answers only while both countdowns run, so an ack arriving before the join succeeded
  // or after the host was lost gets no reply and does not revive the membership.
  if (guest_r32(session + kLsHostCountdown) != 0 && guest_r32(session + kLsPingCountdown) != 0 &&
      sm_from_host(c, session, sender)) {
    guest_w32(session + kLsHostCountdown, guest_r32(kSessPlayerTimeout));
    sess_send_message(c, session, session + kLsHostAddress, kSessKindAck, 0, 0, kSessionStateMachine);
    sess_log(c, 3, kTxAckHost, kSessionStateMachine);
  }
}

void sm_leaving(GuestCpuState& c, uint32_t session, uint32_t sender, uint32_t kind) {
  sess_log_kind(c, 1, kTxLeaving, kind, kSessionStateMachine);
  if (sm_is_host(session)) {
    const uint32_t hosted = guest_r32(session + kLsHostedSession);
    const uint32_t slot = sess_reg_call(c, kSessFindPlayer, kSessionStateMachine, {hosted, sender});
    if (slot != 0) {
      // The index comes from the slot itself. The lookup has just restarted this player's
      // countdown, so it is set to 0 afterwards, along with the mask bit.
      sm_clear_bit(hosted, guest_r32(slot + kSlotIndex));
      guest_w32(slot + kSlotCountdown, 0);
    }
  } else if (sm_from_host(c, session, sender)) {
    // Zero in both words ends the membership: sm_ack stops answering, sm_refresh leaves the ping
    // countdown alone and the service pass has nothing left to count down.
    guest_w32(session + kLsHostCountdown, 0);
    guest_w32(session + kLsPingCountdown, 0);
  }
}

}  // namespace

// eax request, edx sender, ebx kind, ecx body; stack: body length.
void session_state_machine(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t request = c.eax;
  const uint32_t sender = c.edx;
  const uint32_t kind = c.ebx;
  const uint32_t body = c.ecx;
  const uint32_t length = arg<0>(c);
  const uint32_t session = guest_r32(request + kReqSession);

  if (length < sm_least_body(kind)) {
    sess_log_kind(c, 1, kTxShortDropped, kind, kSessionStateMachine, body, length, 1);
    ret(c);
    return;
  }
  switch (kind) {
    case kSessKindSrv:
      if (sm_hosts_open(session)) {
        const uint32_t hosted = guest_r32(session + kLsHostedSession);
        if (sm_key_matches(body, length, hosted + kHsKey)) {
          sess_reg_call(c, kSessSendDescription, kSessionStateMachine, {hosted, sender, 0});
        }
      }
      break;
    case kSessKindReq:
      if (sm_is_host(session)) {
        sess_reg_call(c, kSessSendDescription, kSessionStateMachine,
                      {guest_r32(session + kLsHostedSession), sender, sess_be32(body + kDecId)});
      }
      break;
    case kSessKindDec: {
      const uint32_t id = sess_be32(body + kDecId);
      // The id tells two kinds of description apart. Id 0 belongs to a search and needs a request
      // with no id and a found routine; any other id must equal the request's own and come from
      // the joined host. What fits neither is dropped without a log line.
      if (id == 0 && guest_r32(request + kReqId) == 0 && guest_r32(request + kReqFound) != 0) {
        sm_found_session(c, request, session, sender, body);
      } else if (id != 0 && id == guest_r32(request + kReqId) && guest_r32(request + kReqFound) == 0 &&
                 sm_from_host(c, session, sender)) {
        sm_description_answer(c, request, session, body);
      }
      break;
    }
    case kSessKindAdd:
      if (sm_hosts_open(session)) sm_join(c, session, sender, body);
      break;
    case kSessKindRsp:
      sm_join_answer(c, request, session, sender, body);
      break;
    case kSessKindPly:
    case kSessKindBad:
      sm_player_answer_in(c, request, session, sender, kind, body);
      break;
    case kSessKindGet:
      if (sm_is_host(session)) sm_player_answer_out(c, session, sender, body);
      break;
    case kSessKindAck:
      sm_ack(c, session, sender);
      break;
    case kSessKindDat:
      if (sm_is_host(session)) {
        // The result is not used: channel data counts as a sign of life, and the lookup restarts
        // the sender's countdown.
        sess_reg_call(c, kSessFindPlayer, kSessionStateMachine, {guest_r32(session + kLsHostedSession), sender});
      } else if (sm_from_host(c, session, sender)) {
        sm_refresh(session);
      }
      break;
    case kSessKindBye:
    case kSessKindOut:
      sm_leaving(c, session, sender, kind);
      break;
    default:
      sess_log_kind(c, 2, kTxUnknownKind, kind, kSessionStateMachine, body, length, 1);
      break;
  }
  ret(c);
}

// eax session, edx request: hands every waiting message but fresh channel data to the state
// machine (at most kSessPollMostMessages in one poll, so a flood cannot hold the pass).
void sess_poll(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax;
  const uint32_t request = c.edx;
  GuestFrame frame(c, kSessAddressBytes + 4 + kSessBodyMost);
  const uint32_t address = frame.at(0);
  const uint32_t kind_word = frame.at(kSessAddressBytes);
  const uint32_t body = frame.at(kSessAddressBytes + 4);
  for (uint32_t n = 0;; ++n) {
    if (n == kSessPollMostMessages) {
      sess_log(c, 1, kTxPollBound, kSessPoll);
      break;
    }
    // Address and kind are set again for each receive because the round before may have left its
    // own message's values in them.
    sess_copy_address(address, session + kLsOwnPlayer + kPlayerAddress);
    guest_w32(kind_word, kSessKindDat);
    const uint32_t length = sess_type_call(c, session, kTransportReceive, kSessPoll,
                                           {sess_handle(session), address, kind_word, body}, true, kSessBodyMost);
    const uint32_t kind = guest_r32(kind_word);
    if (kind == 0) break;
    // The length passed on never exceeds the body buffer, so the state machine's length tests
    // cannot let a handler read past the frame.
    const uint32_t taken = length <= kSessBodyMost ? length : kSessBodyMost;
    sess_log_kind(c, 4, kTxReceived, kind, kSessPoll, body, taken);
    sess_reg_call(c, kSessionStateMachine, kSessPoll, {request, address, kind, body}, true, taken);
    guest_loop_tick();
  }
  ret(c);
}

// Stack (session, argument); answers 1 so the walk goes on.
void sess_service_session(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  // A delegated session gets no polling, pings or time-outs from this pass.
  if (sess_delegated(session)) {
    ret_eax(c, 1);
    return;
  }
  if (guest_r32(session + kLsChannelCount) == 0) {
    GuestFrame frame(c, kReqBytes);
    uint32_t request = guest_r32(session + kLsPendingRequest);
    // Without a pending request the messages still need one to name the session. The zeroed
    // stand-by has no id and no routines, so a dec matches neither branch and a ply or bad is
    // dropped, while joins, acks and leaves are handled as usual. It lasts for this block only.
    if (request == 0) {
      request = frame.at(0);
      for (uint32_t i = 0; i < kReqBytes; i += 4) guest_w32(request + i, 0);
      guest_w32(request + kReqSession, session);
    }
    sess_reg_call(c, kSessPoll, kSessServiceSession, {session, request});
    // The countdown is read after the poll, so an ack handled just now has already restarted it.
    // It stops at 0, which means the host is lost.
    const uint32_t countdown = guest_r32(session + kLsHostCountdown);
    if (countdown != 0 && !sm_is_host(session)) guest_w32(session + kLsHostCountdown, countdown - 1);
  }
  const uint32_t hosted = guest_r32(session + kLsHostedSession);
  if (hosted != 0 && guest_r32(hosted + kHsClosed) == 0 && guest_r32(hosted + kHsMask) != 0) {
    bool ping = false;
    const int32_t ping_countdown = guest_rs32(session + kLsPingCountdown);
    // With an interval of 5, a ping sets 5, the next four passes count down to 1, and the fifth
    // finds 1 and pings again. A fresh 0 pings at once.
    if (ping_countdown < 2) {
      guest_w32(session + kLsPingCountdown, guest_r32(kSessPingInterval));
      sess_log(c, 2, kTxPing, kSessServiceSession);
      ping = true;
    } else {
      guest_w32(session + kLsPingCountdown, static_cast<uint32_t>(ping_countdown - 1));
    }
    const uint32_t maximum = sm_maximum(hosted);
    for (uint32_t i = 0; i < maximum && i < kSessMostSlots; ++i) {
      if ((guest_r32(hosted + kHsMask) & (1u << i)) == 0) continue;
      const uint32_t slot = sm_slot(hosted, i);
      // The value before the decrement decides. With a time-out of 3, silent passes see 3, 2, 1
      // and 0, and the fourth drops the player. The wrapped countdown left behind does no harm,
      // since sess_add_player sets it again when the slot is reused.
      const uint32_t left = guest_r32(slot + kSlotCountdown);
      guest_w32(slot + kSlotCountdown, left - 1);
      if (left == 0) {
        sess_log(c, 1, kTxPlayerTimedOut, kSessServiceSession, 0, slot, kSessAddressBytes, 1);
        sm_clear_bit(hosted, i);
      } else if (ping) {
        sess_send_message(c, session, slot + kSlotRecord, kSessKindAck, 0, 0, kSessServiceSession);
      }
      guest_loop_tick();
    }
  }
  ret_eax(c, 1);
}

// The background routine: one pass over every open session.
void sess_service(GuestCpuState& c) {
  KeepRegisters keep(c);
  call_args(c, kXportListForEach, kSessService, {kSessOpenSessions, kSessServiceSession, 1});
  ret(c);
}

// eax hosted, edx address: the first slot in use whose address is the same; its countdown
// starts again. eax = slot or 0.
void sess_find_player(GuestCpuState& c) {
  // Callers use this both as a lookup and as a note that the player was heard from, so a call that
  // should not prolong a player's life must not go through here. The owner session supplies the
  // connection type that compares the addresses.
  KeepAllButEax keep(c);
  const uint32_t hosted = c.eax;
  const uint32_t address = c.edx;
  const uint32_t session = guest_r32(hosted + kHsOwner);
  uint32_t found = 0;
  for (uint32_t i = 0; i < kSessMostSlots && found == 0; ++i) {
    if ((guest_r32(hosted + kHsMask) & (1u << i)) == 0) continue;
    const uint32_t slot = sm_slot(hosted, i);
    if (sess_same(c, session, slot + kSlotRecord, address, kSessFindPlayer)) {
      guest_w32(slot + kSlotCountdown, guest_r32(kSessPlayerTimeout));
      found = slot;
    }
    guest_loop_tick();
  }
  c.eax = found;
  ret(c);
}

// eax hosted, edx PlayerRecord: the lowest free slot takes it; eax = its index.
void sess_add_player(GuestCpuState& c) {
  // The caller must have made sure there is room, as sm_join does: the search stops at the last
  // index without testing its bit. A mask of 11 (binary 1011) gives index 2 and becomes 15.
  KeepAllButEax keep(c);
  const uint32_t hosted = c.eax;
  const uint32_t record = c.edx;
  const uint32_t mask = guest_r32(hosted + kHsMask);
  uint32_t index = 0;
  while (index < kSessMostSlots - 1 && (mask & (1u << index)) != 0) ++index;
  const uint32_t slot = sm_slot(hosted, index);
  guest_w32(hosted + kHsMask, mask | (1u << index));
  guest_copy_forward(slot + kSlotRecord, record, kPlayerRecordBytes);
  guest_w32(slot + kSlotCountdown, guest_r32(kSessPlayerTimeout));
  guest_w32(slot + kSlotIndex, index);
  c.eax = index;
  ret(c);
}

// eax = word; eax = its number of set bits.
void sess_bit_count(GuestCpuState& c) {
  KeepAllButEax keep(c);
  c.eax = sm_bits(c.eax);
  ret(c);
}
