// The default channel descriptor: a channel's frames travel as the bodies of dat session messages
// of the session's own connection type. Stack arguments, the endpoint first.
#include <cstdint>

#include "game/link/session/sess_core_calls.h"

namespace {

// The endpoint carries a pointer to its LinkSession, through which every routine below reaches the
// connection type and its handle.
uint32_t dflt_session(uint32_t endpoint) { return guest_r32(endpoint + kEpDfltSession); }

// mark current (handle, address or 0, dat, word).
void dflt_mark_current(GuestCpuState& c, uint32_t session, uint32_t address, uint32_t word, uint32_t from) {
  sess_type_call(c, session, kTransportMarkCurrent, from, {sess_handle(session), address, kSessKindDat, word});
}

}  // namespace

// Answers 1 once the channel is counted in its session, or 0 when the session has no transport
// handle; in that case the channel count stays as it was.
void sess_dflt_open(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t session = dflt_session(endpoint);
  const uint32_t handle = sess_handle(session);
  if (handle == 0) {
    guest_w32(endpoint + kEpDfltOpened, 0);
    ret_eax(c, 0);
    return;
  }
  const uint32_t type = guest_r32(session + kLsTransportType);
  // The connect slot is optional: a connection type that leaves it 0 goes straight on to the
  // marking.
  if (const uint32_t connect = guest_r32(type + kTransportConnect); connect != 0) {
    sess_reg_call(c, connect, kSessDfltOpen, {handle, endpoint + kEpDfltPeer});
  }
  dflt_mark_current(c, session, endpoint + kEpDfltPeer, 0, kSessDfltOpen);
  sess_log(c, 2, kTxChannelOpened, kSessDfltOpen, 0, endpoint + kEpDfltPeer, kSessAddressBytes);
  // The count is read, changed and written back, so open and close both do it under the session
  // mutex; otherwise two changes at once could lose one.
  sess_mutex_lock(c, kSessDfltOpen);
  guest_w32(session + kLsChannelCount, guest_r32(session + kLsChannelCount) + 1);
  sess_mutex_unlock(c, kSessDfltOpen);
  guest_w32(endpoint + kEpDfltOpened, 1);
  ret_eax(c, 1);
}

// Undoes the open's count and mark, and answers 1 even when there was nothing to undo.
void sess_dflt_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t session = dflt_session(endpoint);
  // The count is unsigned, so taking 1 from 0 would wrap to 0xFFFFFFFF and the read would go on
  // seeing open channels.
  if (sess_handle(session) != 0 && guest_r32(session + kLsChannelCount) != 0) {
    sess_mutex_lock(c, kSessDfltClose);
    guest_w32(session + kLsChannelCount, guest_r32(session + kLsChannelCount) - 1);
    sess_mutex_unlock(c, kSessDfltClose);
    dflt_mark_current(c, session, endpoint + kEpDfltPeer, 1, kSessDfltClose);
    sess_log(c, 2, kTxChannelClosed, kSessDfltClose, 0, endpoint + kEpDfltPeer, kSessAddressBytes);
  }
  guest_w32(endpoint + kEpDfltOpened, 0);
  ret_eax(c, 1);
}

void sess_dflt_alive(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  // Both must hold: the endpoint was opened and its session is still connected. The session is
  // looked up only for an opened endpoint.
  const bool alive =
      guest_r32(endpoint + kEpDfltOpened) != 0 && guest_r32(dflt_session(endpoint) + kLsConnected) != 0;
  ret_eax(c, alive ? 1 : 0);
}

// Room is all or nothing: the descriptor's packet size (280 at the start) when the transport can
// send, otherwise 0, with no byte count in between.
void sess_dflt_room(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = dflt_session(arg<0>(c));
  const uint32_t can = sess_type_call(c, session, kTransportCanSend, kSessDfltRoom, {sess_handle(session)});
  ret_eax(c, can != 0 ? guest_r32(kSessDefaultDescriptor + kDescriptorPacketSize) : 0);
}

void sess_dflt_pending(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t session = dflt_session(arg<0>(c));
  // The transport's answer is passed on unchanged; it concerns the whole session handle, not this
  // endpoint's peer alone.
  ret_eax(c, sess_type_call(c, session, kTransportPending, kSessDfltPending, {sess_handle(session)}));
}

// Stack (endpoint, bytes, length): one frame as one dat message to the peer.
void sess_dflt_write(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t bytes = arg<1>(c);
  const uint32_t length = arg<2>(c);
  const uint32_t session = dflt_session(endpoint);
  sess_log_kind(c, 4, kTxChannelWrite, kSessKindDat, kSessDfltWrite, bytes, length);
  const uint32_t sent =
      sess_send_message(c, session, endpoint + kEpDfltPeer, kSessKindDat, bytes, length, kSessDfltWrite);
  // The send's answer is used only as yes or no, so a 258-byte frame gives 258 or 0, never a part.
  // A length of 0 answers 0 either way.
  ret_eax(c, sent != 0 ? length : 0);
}

// Stack (endpoint, buffer, size): the body of a dat message from the peer, or 0. Messages of
// other kinds met on the way go to the state machine; after kSessReadMostRounds of them the read
// gives up for this pass, so a peer that keeps sending them cannot hold the channel's pump.
void sess_dflt_read(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t buffer = arg<1>(c);
  const uint32_t size = arg<2>(c);
  const uint32_t session = dflt_session(endpoint);
  GuestFrame frame(c, kReqBytes + kSessAddressBytes + 4);
  const uint32_t prepared = frame.at(0);
  const uint32_t address = frame.at(kReqBytes);
  const uint32_t kind_word = frame.at(kReqBytes + kSessAddressBytes);
  for (uint32_t round = 0;; ++round) {
    // Rounds 0 to 63 each receive once; round 64 stops before a 65th receive.
    if (round == kSessReadMostRounds) {
      sess_log(c, 1, kTxReadBound, kSessDfltRead, 0, 0, 0, 1);
      ret_eax(c, 0);
      return;
    }
    // The request, address and kind word are set afresh every round, because the receive and the
    // state machine work on them and may leave the last message's values there.
    guest_copy_forward(prepared, kSessRequestConstant, kReqBytes);
    guest_w32(prepared + kReqSession, session);
    sess_copy_address(address, endpoint + kEpDfltPeer);
    guest_w32(kind_word, kSessKindDat);
    uint32_t n = sess_type_call(c, session, kTransportReceive, kSessDfltRead,
                                {sess_handle(session), address, kind_word, buffer}, true, size);
    // The kind word works both ways: it goes in as dat and comes back as the kind of the message
    // received, with 0 meaning none.
    const uint32_t kind = guest_r32(kind_word);
    if (kind == 0) {
      // With no channel counted, the mark is made with address 0 instead of a peer; with channels
      // open, an empty read is normal and only logged.
      if (guest_r32(session + kLsChannelCount) == 0) {
        dflt_mark_current(c, session, 0, 0, kSessDfltRead);
        sess_log(c, 4, kTxChannelNone, kSessDfltRead);
      } else {
        sess_log(c, 5, kTxChannelQuiet, kSessDfltRead);
      }
      ret_eax(c, 0);
      return;
    }
    // Keeps the length within the caller's buffer: 300 reported for a 280-byte buffer becomes 280,
    // for the state machine and the caller alike.
    if (n > size) n = size;
    sess_log_kind(c, 4, kTxChannelRead, kind, kSessDfltRead, buffer, n);
    // A request already waiting on the session stays in place, so an answer met during a channel
    // read still reaches it. The prepared one only fills an empty slot.
    if (guest_r32(session + kLsPendingRequest) == 0) guest_w32(session + kLsPendingRequest, prepared);
    sess_reg_call(c, kSessionStateMachine, kSessDfltRead,
                  {guest_r32(session + kLsPendingRequest), address, kind, buffer}, true, n);
    // The prepared request lives in this routine's stack frame, so the session must not point to
    // it after the return. The comparison leaves any other request alone.
    if (guest_r32(session + kLsPendingRequest) == prepared) guest_w32(session + kLsPendingRequest, 0);
    if (kind == kSessKindDat) {
      // sess_dflt_write sends to this field, so the next frame goes to the address that came with
      // this message.
      sess_copy_address(endpoint + kEpDfltPeer, address);
      ret_eax(c, n);
      return;
    }
    guest_loop_tick();
  }
}
