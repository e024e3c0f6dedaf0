// The DirectPlay transport's message half: the send routine, the receive thread with its join
// answers and channel data, the endpoint table and the channel descriptor.
#include "game/link/transport/dplay_calls.h"
#include "game/link/transport/dplay_neighbours.h"
#include "game/link/transport/dplay_stand_in.h"
#include "game/link/transport/dplay_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/log.h"
#include "host/runtime/routine.h"

namespace {

uint32_t dplay_state() { return guest_r32(kDplayState); }

// dplay_send as the transport's routines call it.
uint32_t dplay_send_message(GuestCpuState& c, uint32_t session, uint32_t sender, uint32_t receiver, uint32_t message,
                            uint32_t length, uint32_t return_address) {
  c.eax = session;
  c.edx = sender;
  c.ebx = receiver;
  c.ecx = message;
  push(c, length);
  call(c, kDplaySend, return_address);
  return c.eax;
}

uint32_t dplay_find(GuestCpuState& c, uint32_t peer, uint32_t return_address) {
  c.eax = peer;
  call(c, kDplayFindEndpoint, return_address);
  return c.eax;
}

// The text of a join request: true when it ends inside the message.
bool dplay_join_text_ends(uint32_t text, uint32_t bytes) {
  // The bytes after a message in the receive buffer may be left from an earlier one, so the search
  // for the NUL stays within the message's own length.
  for (uint32_t i = 0; i < bytes; ++i) {
    if (guest_r8(text + i) == 0) return true;
  }
  return false;
}

// A player's message, by its code and length.
void dplay_dispatch(GuestCpuState& c, uint32_t session, uint32_t password) {
  const uint32_t state = dplay_state();
  const uint32_t length = guest_r32(state + kDpsReceiveSize);
  const uint32_t sender = guest_r32(state + kDpsSender);
  const uint32_t code = guest_r32(state + kDpsBuffer);
  if (length == 4) {
    uint32_t text = 0, host = 0;
    int32_t answer = 0;
    if (code == kDpMsgOkay) {
      text = kDplayLogOkay, host = sender, answer = 1;
    } else if (code == kDpMsgDeny) {
      text = kDplayLogDeny, answer = -3;
    } else if (code == kDpMsgPass) {
      text = kDplayLogPass, answer = -1;
    } else {
      return;
    }
    if (dplay_log_level() >= 2) dplay_log(c, text, 0, kDplayReceiveThread);
    // An okay makes its sender the host; a deny or pass writes 0 here.
    guest_w32(session + kDlsHostId, host);
    // The group word carries the answer to whoever waits for the join: 1, -1 or -3. It is written
    // only while it is 0, so the first answer stands and a value already there is not overwritten.
    if (guest_r32(session + kDlsGroup) == 0) guest_w32(session + kDlsGroup, static_cast<uint32_t>(answer));
    return;
  }
  if (length >= 5 && code == kDpMsgData) {
    const uint32_t endpoint = dplay_find(c, sender, kDplayReceiveThread);
    if (endpoint == 0) {
      if (dplay_log_level() >= 3) dplay_log(c, kDplayLogNoEndpoint, 1, kDplayReceiveThread);
      return;
    }
    // The opened word is more than a flag: dplay_chan_open sets it to 1, data from the peer sets
    // it to the player time-out, and a close or failed send sets it to 0. dplay_chan_alive tests
    // only for non-zero.
    guest_w32(endpoint + kEpDfltOpened, guest_r32(kDplaySessPlayerTimeout));
    if (dplay_log_level() >= 5) dplay_log(c, kDplayLogData, 0, kDplayReceiveThread);
    // Only the endpoint is passed on. The payload stays in the shared receive buffer, from which
    // dplay_chan_read takes it, so this call has to finish before the thread receives the next
    // message.
    call_args(c, kSessReceivePacket, kDplayReceiveThread, {endpoint});
    return;
  }
  // A join request carries at least the end of its password text.
  if (length > 4 && code == kDpMsgJoin) {
    // Only the host answers join requests, and the host is the machine whose own id equals the
    // host id.
    if (guest_r32(session + kDlsOwnId) != guest_r32(session + kDlsHostId)) return;
    int32_t answer;
    c.eax = session;
    c.edx = sender;
    call(c, kDplayIsMember, kDplayReceiveThread);
    const uint32_t text = state + kDpsBuffer + 4;
    if (c.eax != 0) {
      // A sender already in the group gets its okay again without being asked for the password or
      // put to the accept routine.
      answer = 1;
    } else if (guest_r8(password) != 0 &&
               (!dplay_join_text_ends(text, length - 4) || crt_strcmp(password, text) != 0)) {
      answer = -1;
    } else {
      GuestFrame frame(c, kPlayerRecordBytes + 8);
      const uint32_t record = frame.at(0);
      const uint32_t lengths = frame.at(kPlayerRecordBytes);
      for (uint32_t i = 0; i < kPlayerRecordBytes; i += 4) guest_w32(record + i, 0);
      // The player id fills the first word of the address; the remaining words stay 0 from the
      // clearing above.
      guest_w32(record + kPlayerAddress, sender);
      // DirectPlay takes the two sizes by address: they hold the room on entry and the used length
      // on return, so they need guest memory of their own.
      guest_w32(lengths + 0, kPlayerRecordNameBytes);
      guest_w32(lengths + 4, kPlayerDataBytes);
      const uint32_t named =
          call_method(c, guest_r32(session + kDlsInterface), kDpGetPlayerName, kDplayReceiveThread,
                       {sender, record + kPlayerRecordName, lengths + 0, record + kPlayerData, lengths + 4});
      // A failed name query is recorded but does not stop the join; the accept routine is still
      // asked. The last byte of each text is then set to 0, so both end inside their fields
      // whatever the call wrote.
      call_args(c, kDiagSetError, kDplayReceiveThread, {named});
      guest_w8(record + kPlayerRecordName + kPlayerRecordNameBytes - 1, 0);
      guest_w8(record + kPlayerData + kPlayerDataBytes - 1, 0);
      const uint32_t accepted = call_args(c, guest_r32(session + kDlsAccept), kDplayReceiveThread, {session, record, 0});
      answer = accepted != 0 ? 1 : -3;
    }
    c.eax = session;
    c.edx = sender;
    c.ebx = static_cast<uint32_t>(answer);
    call(c, kDplayAnswerJoin, kDplayReceiveThread);
  }
}

}  // namespace

// Registers: eax session, edx sender, ebx receiver, ecx message; stack: length.
void dplay_send(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax, sender = c.edx, receiver = c.ebx, message = c.ecx;
  const uint32_t length = arg<0>(c);
  // When both tests hold, the dispatch lock is given up once, the debug text is written and the
  // debugger is called. If execution continues after that, the send is still made.
  if (call_args(c, kThreadIsCurrent, kDplaySend, {0}) != 0 && guest_r32(kDispLockCount) != 0) {
    call_args(c, kDispUnlock, kDplaySend, {0});
    guest_import_call(c, "OutputDebugStringA", kDplaySend, {kDplayDebugLocked});
    guest_import_call(c, "DebugBreak", kDplaySend, {});
  }
  const uint32_t mutex = guest_r32(kDispLockMutex);
  call_args(c, kThreadLockMutex, kDplaySend, {mutex});
  // The mutex is held for the DirectPlay call alone. The result is returned as it came, and the
  // callers decide what a busy or failed send means.
  const uint32_t result = call_method(c, guest_r32(session + kDlsInterface), kDpSend, kDplaySend,
                                       {sender, receiver, kDpSendGuaranteed, message, length});
  call_args(c, kThreadUnlockMutex, kDplaySend, {mutex});
  // The 4 removes the length from the stack, so dplay_send_message pushes it and does not pop it.
  ret_eax(c, result, 4);
}

// The receive thread: stack (its own routine address, from the thread start).
void dplay_receive_thread(GuestCpuState& c) {
  KeepRegisters keep(c);
  uint32_t last = 0;
  {
    GuestFrame frame(c, kDpPasswordBytes);
    const uint32_t password = frame.at(0);
    uint32_t state = dplay_state();
    const uint32_t session = guest_r32(state + kDpsStartSession);
    // The text is copied before the start slot is cleared. Once dplay_start_receive_thread sees 0
    // it returns, and the caller's text or the slot may then be used for something else.
    dplay_copy_text(password, guest_r32(state + kDpsStartText), kDpPasswordBytes);
    guest_w32(state + kDpsStartSession, 0);
    guest_w32(session + kDlsState, 1);
    // The handle is kept in a local because dplay_stop_receive_thread clears the session's word
    // before it signals; the loop waits on this copy and rereads the word only to learn whether to
    // stop.
    const uint32_t event = guest_r32(session + kDlsReceiveEvent);
    while (event != 0) {
      call_args(c, kThreadWaitEvent, kDplayReceiveThread, {event});
      state = dplay_state();
      // The size is both input and output: Receive needs the room on entry and leaves the message
      // length. It has to be set each time, as the last message or dplay_chan_read has changed it.
      guest_w32(state + kDpsReceiveSize, kDpsBufferBytes);
      guest_w32(state + kDpsSender, 0);
      guest_w32(state + kDpsReceiver, 0);
      const uint32_t result =
          call_method(c, guest_r32(session + kDlsInterface), kDpReceive, kDplayReceiveThread,
                       {state + kDpsSender, state + kDpsReceiver, 0, state + kDpsBuffer, state + kDpsReceiveSize});
      last = result;
      guest_w32(state + kDpsLastReceive, result);
      // A wake-up with nothing to receive is normal, for example when the stop routine signals the
      // event, so it is not kept as an error. Any other failure ends the thread and becomes its
      // exit value.
      if (result == kDpErrNoMessages) {
        last = 0;
        guest_w32(state + kDpsLastReceive, 0);
      } else if (result != kDpOk) {
        break;
      } else if (guest_r32(state + kDpsSender) == 0) {
        c.eax = session;
        c.edx = state + kDpsBuffer;
        call(c, kDplaySystemMessage, kDplayReceiveThread);
        last = c.eax;
        guest_w32(state + kDpsLastReceive, last);
      } else {
        dplay_dispatch(c, session, password);
      }
      // This comes after the message is handled, so a stop request, a lost session or the removal
      // of the own player ends the loop before the next wait, which might not return.
      if (guest_r32(session + kDlsReceiveEvent) == 0 || guest_r32(session + kDlsState) == 0) break;
      guest_loop_tick();
    }
    // This releases dplay_stop_receive_thread, which then closes the event, so nothing after this
    // line may use the event.
    guest_w32(session + kDlsState, 0);
  }
  ret_eax(c, last);
}

// Registers: eax session, edx message.
void dplay_system_message(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax, message = c.edx;
  const uint32_t type = guest_r32(message);
  uint32_t answer = 0;
  if (type == kDpSysDeletePlayer) {
    // Only the removal of this machine's own player matters here. State 0 makes the receive loop
    // end at its next test; removals of others change nothing.
    if (guest_r32(message + 4) == guest_r32(session + kDlsOwnId)) guest_w32(session + kDlsState, 0);
  } else if (type == kDpSysSessionLost) {
    guest_w32(session + kDlsState, 0);
    // The error is kept as the last receive result and becomes the thread's exit value, so a lost
    // session differs from an ordinary stop.
    answer = kDpErrNoConnection;
  }
  ret_eax(c, answer);
}

// Registers: eax session, edx joiner, ebx answer (1, -1 or -3).
void dplay_answer_join(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax, joiner = c.edx;
  const int32_t answer = static_cast<int32_t>(c.ebx);
  uint32_t code;
  if (answer == 1) {
    // The joiner enters the group before the okay is sent, so by the time it hears the answer it
    // is a member, and dplay_is_member recognises a repeated request.
    call_method(c, guest_r32(session + kDlsInterface), kDpAddPlayerToGroup, kDplayAnswerJoin,
                 {guest_r32(session + kDlsGroup), joiner});
    code = kDpMsgOkay;
  } else {
    // Only -1 is reported as a password failure; any other refusal, such as -3, goes out as a
    // deny. The joiner's dplay_dispatch turns the codes back into the same numbers.
    code = answer == -1 ? kDpMsgPass : kDpMsgDeny;
  }
  if (dplay_log_level() > 1) dplay_log(c, kDplayLogAnswer, 0, kDplayAnswerJoin);
  uint32_t result;
  {
    GuestFrame frame(c, 4);
    guest_w32(frame.at(0), code);
    result = dplay_send_message(c, session, guest_r32(session + kDlsHostId), joiner, frame.at(0), 4, kDplayAnswerJoin);
  }
  ret_eax(c, result);
}

// Registers: eax peer id; eax = its endpoint or 0.
void dplay_find_endpoint(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t peer = c.eax;
  const uint32_t state = dplay_state();
  uint32_t endpoint = 0;
  if (state != 0) {
    // The key is a table entry of its own: a word naming a record whose peer word is the id.
    GuestFrame frame(c, 4 + kEpDfltPeer + 4);
    // The frame holds 48 bytes: the key word at 0, then a partial endpoint from 4 whose peer word
    // lies at 4 + 40 = 44. The comparison can so treat the key like any table entry.
    const uint32_t key = frame.at(0);
    const uint32_t record = frame.at(4);
    guest_w32(key, record);
    guest_w32(record + kEpDfltPeer, peer);
    const uint32_t count = guest_r32(state + kDpsEndpointCount);
    // The search relies on the table being ordered by peer id. dplay_open_channel sorts after each
    // addition and dplay_chan_close moves entries down without changing their order. The result is
    // the address of an entry, hence the further read.
    const uint32_t found = crt_bsearch(c, key, state + kDpsEndpoints, count, 4, kDplayEndpointCompare);
    if (found != 0) endpoint = guest_r32(found);
  }
  ret_eax(c, endpoint);
}

// Registers: eax, edx the addresses of two table entries; the signed difference of their peer ids.
void dplay_endpoint_compare(GuestCpuState& c) {
  const uint32_t a = guest_r32(guest_r32(c.eax) + kEpDfltPeer);
  const uint32_t b = guest_r32(guest_r32(c.edx) + kEpDfltPeer);
  ret_eax(c, a - b);
}

// Registers: eax session, edx player id; eax = 1 when the session group lists the id.
void dplay_is_member(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t session = c.eax, id = c.edx;
  uint32_t answer = 0;
  {
    GuestFrame frame(c, 4);
    const uint32_t searched = frame.at(0);
    guest_w32(searched, id);
    const uint32_t result = call_method(c, guest_r32(session + kDlsInterface), kDpEnumGroupPlayers, kDplayIsMember,
                                         {guest_r32(session + kDlsGroup), kDplayMemberFound, searched, 0});
    // dplay_member_found writes 0 over the searched id when it meets it, so 0 here means found. A
    // failed enumeration counts as not a member.
    answer = dplay_record_ok(c, result, kDplayIsMember) && guest_r32(searched) == 0 ? 1 : 0;
  }
  ret_eax(c, answer);
}

// DirectPlay's player routine for the membership test (stdcall): player id, friendly name,
// formal name, flags, context (the searched id).
void dplay_member_found(GuestCpuState& c) {
  const uint32_t id = arg<0>(c), searched = arg<4>(c);
  uint32_t answer = 1;
  if (guest_r32(searched) == id) {
    guest_w32(searched, 0);
    // Returning 0 ends DirectPlay's enumeration, as nothing more needs to be looked at. The
    // routine removes its five arguments, 20 bytes, itself.
    answer = 0;
  }
  ret_eax(c, answer, 20);
}

// Stack (endpoint, memory flags, checksum option, message size, window exponent).
void dplay_open_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  const uint32_t peer = guest_r32(endpoint + kEpDfltPeer);
  if (peer == guest_r32(session + kDlsOwnId)) {
    call_args(c, kDiagFatal, kDplayOpenChannel, {kDplayMsgChannelToSelf});
    ret_eax(c, 0);
    return;
  }
  if (peer == 0) {
    call_args(c, kDiagFatal, kDplayOpenChannel, {kDplayMsgChannelToZero});
    ret_eax(c, 0);
    return;
  }
  const uint32_t state = dplay_state();
  const uint32_t count = guest_r32(state + kDpsEndpointCount);
  if (count >= kDpsEndpointCapacity) {
    // The table holds 64 endpoints; one more would be written over the thread's start words.
    host_log("link: DirectPlay endpoint table full, channel to %08x not opened", peer);
    ret_eax(c, 0);
    return;
  }
  // The endpoint is appended and the table sorted before the channel opens, so data from this peer
  // can already be matched to it while the open is still waiting.
  guest_w32(state + kDpsEndpoints + 4 * count, endpoint);
  guest_w32(state + kDpsEndpointCount, count + 1);
  crt_qsort(c, state + kDpsEndpoints, count + 1, 4, kDplayEndpointCompare);
  const uint32_t answer = call_args(c, kSessOpenChannel, kDplayOpenChannel,
                                    {endpoint, kDplayDescriptor, arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c)});
  ret_eax(c, answer);
}

void dplay_chan_open(GuestCpuState& c) {
  const uint32_t endpoint = arg<0>(c);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  guest_w32(session + kDlsChannels, guest_r32(session + kDlsChannels) + 1);
  guest_w32(endpoint + kEpDfltOpened, 1);
  ret_eax(c, 1);
}

void dplay_chan_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  const uint32_t found = dplay_find(c, guest_r32(endpoint + kEpDfltPeer), kDplayChanClose);
  const uint32_t state = dplay_state();
  // An endpoint whose peer is not in the table changes nothing, so a repeated close does not lower
  // the channel count again; the test for a non-zero count keeps it from wrapping below 0.
  if (found != 0 && state != 0 && guest_r32(session + kDlsChannels) != 0) {
    const uint32_t count = guest_r32(state + kDpsEndpointCount);
    uint32_t at = 0;
    while (at < count && guest_r32(state + kDpsEndpoints + 4 * at) != found) ++at;
    // Later entries move down by one, which keeps the order the search needs: removing entry 1 of
    // 4 moves 2 and 3 to 1 and 2, and the count becomes 3.
    for (uint32_t i = at; i + 1 < count; ++i) {
      guest_w32(state + kDpsEndpoints + 4 * i, guest_r32(state + kDpsEndpoints + 4 * (i + 1)));
    }
    if (at < count) guest_w32(state + kDpsEndpointCount, count - 1);
    guest_w32(endpoint + kEpDfltOpened, 0);
    guest_w32(session + kDlsChannels, guest_r32(session + kDlsChannels) - 1);
  }
  ret_eax(c, 1);
}

void dplay_chan_alive(GuestCpuState& c) {
  const uint32_t endpoint = arg<0>(c);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  // The channel is alive only while its own word, the receive thread's state and the local player
  // id are all non-zero, so the end of the thread ends every channel of the session.
  const bool alive = guest_r32(endpoint + kEpDfltOpened) != 0 && guest_r32(session + kDlsState) != 0 &&
                     guest_r32(session + kDlsOwnId) != 0;
  ret_eax(c, alive ? 1 : 0);
}

void dplay_chan_room(GuestCpuState& c) { ret_eax(c, kDpsBufferBytes); }

void dplay_chan_pending(GuestCpuState& c) { ret_eax(c, guest_r32(dplay_state() + kDpsReceiveSize) - 4); }

// Stack (endpoint, buffer, size).
void dplay_chan_read(GuestCpuState& c) {
  const uint32_t endpoint = arg<0>(c), buffer = arg<1>(c);
  const int32_t size = arg<2, int32_t>(c);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  const uint32_t state = dplay_state();
  const int32_t held = guest_rs32(state + kDpsReceiveSize);
  uint32_t answer = 0;
  // The message is taken only if it is data from this endpoint's peer to this machine and the
  // payload fits whole: 20 bytes held need room for 16. Otherwise the answer is 0 and the message
  // stays.
  if (held >= 5 && size >= held - 4 && guest_r32(state + kDpsBuffer) == kDpMsgData &&
      guest_r32(state + kDpsSender) == guest_r32(endpoint + kEpDfltPeer) &&
      guest_r32(state + kDpsReceiver) == guest_r32(session + kDlsOwnId)) {
    const uint32_t n = static_cast<uint32_t>(held - 4);
    for (uint32_t i = 0; i < n; ++i) guest_w8(buffer + i, guest_r8(state + kDpsBuffer + 4 + i));
    // Zero marks the message as taken, so a second read finds fewer than 5 bytes and gives 0.
    guest_w32(state + kDpsReceiveSize, 0);
    answer = n;
  }
  ret_eax(c, answer);
}

// Stack (endpoint, bytes, length).
void dplay_chan_write(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c), bytes = arg<1>(c), length = arg<2>(c);
  const uint32_t session = guest_r32(endpoint + kEpDfltSession);
  uint32_t answer = 0;
  // Four bytes of the send buffer go to the code word. A longer payload is not sent in part: the
  // answer is 0 and the channel stays open.
  if (length <= kDpSendBufferBytes - 4) {
    GuestFrame frame(c, kDpSendBufferBytes);
    const uint32_t message = frame.at(0);
    guest_w32(message, kDpMsgData);
    for (uint32_t i = 0; i < length; ++i) guest_w8(message + 4 + i, guest_r8(bytes + i));
    const uint32_t result = dplay_send_message(c, session, guest_r32(session + kDlsOwnId),
                                               guest_r32(endpoint + kEpDfltPeer), message, length + 4, kDplayChanWrite);
    if (result == kDpOk) {
      if (dplay_log_level() >= 5) dplay_log(c, kDplayLogSent, 0, kDplayChanWrite);
      answer = length;
    } else if (result == kDpErrBusy) {
      if (dplay_log_level() >= 5) dplay_log(c, kDplayLogBusy, 1, kDplayChanWrite);
    } else {
      if (dplay_log_level() > 2) dplay_log(c, kDplayLogSendFailed, 1, kDplayChanWrite);
      // Any other error gives the channel up; from here on dplay_chan_alive answers 0 unless the
      // word is set again.
      guest_w32(endpoint + kEpDfltOpened, 0);
    }
  }
  ret_eax(c, answer);
}
