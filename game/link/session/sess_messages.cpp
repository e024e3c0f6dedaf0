// Session messages: comparing identifiers and addresses, the host's description, and a request
// sent to the host and repeated until its answer comes or its time runs out.
#include <cstdint>

#include "game/link/session/sess_core_calls.h"

// eax = operation name. Off the main thread, or with a display surface locked, the operation
// ends the program; then the name goes to the network log.
void sess_check_caller(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t name = c.eax;
  if (call_args(c, kThreadIsCurrent, kSessCheckCaller, {kThreadMain}) == 0) {
    call_args(c, kDiagFatal, kSessCheckCaller, {sess_tx(kTxFatalNotMain), name});
  }
  if (guest_r32(kDispLockCount) != 0) call_args(c, kDiagFatal, kSessCheckCaller, {sess_tx(kTxFatalLocked), name});
  if (sess_log_level() > 0) call_args(c, kXportLog, kSessCheckCaller, {name, 0, 0, 0, 0, 0});
  ret(c);
}

// eax, edx = identifiers; eax = 1 when every field is equal.
void sess_ids_equal(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t a = c.eax;
  const uint32_t b = c.edx;
  bool equal = guest_r32(a) == guest_r32(b) && guest_r16(a + 4) == guest_r16(b + 4) &&
               guest_r16(a + 6) == guest_r16(b + 6);
  for (uint32_t i = 8; equal && i < 16; ++i) equal = guest_r8(a + i) == guest_r8(b + i);
  c.eax = equal ? 1 : 0;
  ret(c);
}

// Stack (session, address a, address b): the connection type's comparison, or the service
// table's for a delegated session.
void sess_same_address(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = arg<0>(c);
  const uint32_t a = arg<1>(c);
  const uint32_t b = arg<2>(c);
  if (sess_delegated(session)) {
    c.eax = sess_table_call(c, 9, kSessSameAddress, {session, a, b});
  } else {
    const uint32_t type = guest_r32(session + kLsTransportType);
    c.eax = sess_type_call(c, session, kTransportSameAddress, kSessSameAddress, {sess_handle(session), a, b, type});
  }
  ret(c);
}

// eax HostedSession, edx destination, ebx request id: sends dec, unless it is unasked (id 0) and
// the session is closed.
void sess_send_description(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t hosted = c.eax;
  const uint32_t destination = c.edx;
  const uint32_t id = c.ebx;
  if (id == 0 && guest_r32(hosted + kHsClosed) != 0) {
    ret(c);
    return;
  }
  const uint32_t session = guest_r32(hosted + kHsOwner);
  GuestFrame frame(c, kSessDecBytes);
  const uint32_t body = frame.at(0);
  const uint32_t description = hosted + kHsDescription;
  sess_put_be(c, body + kDecId, id, kSessSendDescription);
  sess_put_be(c, body + kDecMask, guest_r32(hosted + kHsMask), kSessSendDescription);
  sess_strncpy(c, body + kDecName, description + kDescName, kDescNameBytes, kSessSendDescription);
  sess_strncpy(c, body + kDecText, description + kDescText, kDescTextBytes, kSessSendDescription);
  for (uint32_t i = 0; i < 4; ++i) {
    sess_put_be(c, body + kDecUser + 4 * i, guest_r32(description + kDescUser + 4 * i), kSessSendDescription);
  }
  sess_put_be(c, body + kDecMaximum, guest_r32(description + kDescMaximum), kSessSendDescription);
  sess_log_kind(c, 2, kTxDescriptionSent, kSessKindDec, kSessSendDescription, body, kSessDecBytes);
  sess_send_message(c, session, destination, kSessKindDec, body, kSessDecBytes, kSessSendDescription);
  ret(c);
}

// eax session, edx request, ebx kind, ecx body; stack: body length, time-out in ticks. Sends the
// request to the host address every sess_resend_ticks ticks (every tick while the send fails)
// until the state machine has put an answer status in the request or the time is up.
void sess_request(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax;
  const uint32_t request = c.edx;
  const uint32_t kind = c.ebx;
  const uint32_t body = c.ecx;
  const uint32_t length = arg<0>(c);
  const uint32_t timeout = arg<1>(c);

  // Id 0 means "no request": the counter passes over it when it wraps.
  uint32_t id = guest_r32(kSessNextRequestId);
  if (id == 0) id = 1;
  guest_w32(kSessNextRequestId, id + 1);
  guest_w32(request + kReqId, id);
  guest_w32(request + kReqStatus, 0);
  guest_w32(request + kReqSession, session);
  sess_put_be(c, body, id, kSessRequest);
  sess_log_kind(c, 2, kTxRequestSent, kind, kSessRequest, body, length);

  const uint32_t host = session + kLsHostAddress;
  const uint32_t type = guest_r32(session + kLsTransportType);
  if (const uint32_t connect = guest_r32(type + kTransportConnect); connect != 0) {
    sess_reg_call(c, connect, kSessRequest, {sess_handle(session), host});
  }
  guest_w32(session + kLsPendingRequest, request);
  sess_reg_call(c, kSessSetDeadline, kSessRequest, {timeout});
  for (;;) {
    if (sess_reg_call(c, kSessDeadlinePassed, kSessRequest, {}) != 0) break;
    const uint32_t sent = sess_send_message(c, session, host, kind, body, length, kSessRequest);
    call_args(c, kTickDelay, kSessRequest, {sent != 0 ? guest_r32(kSessResendTicks) : 1});
    if (guest_r32(request + kReqStatus) != 0) break;
    guest_loop_tick();
  }
  guest_w32(session + kLsPendingRequest, 0);
  ret(c);
}

// eax = ticks: the library's one deadline is now + ticks.
void sess_set_deadline(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t ticks = c.eax;
  const uint32_t now = call_args(c, kTickNow, kSessSetDeadline, {});
  guest_w32(kSessDeadline, now + ticks);
  ret(c);
}

// eax = 1 when the deadline has passed (signed difference, so the wrap of the count is no matter).
void sess_deadline_passed(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t now = call_args(c, kTickNow, kSessDeadlinePassed, {});
  c.eax = static_cast<int32_t>(now - guest_r32(kSessDeadline)) >= 0 ? 1 : 0;
  ret(c);
}
