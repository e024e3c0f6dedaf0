// Session channels, the sending side: sess_send, numbering and transmitting data frames, control
// frames, the acknowledgement byte, checksums, negative acknowledgements and resends.
#include <cstdint>
#include <cstring>

#include "game/link/session/sess_chan_neighbours.h"


namespace {
// Whole size on the link, not just the payload: with a 2-byte checksum and 10 payload bytes it is
// 4 + 2 + 10 = 16.
uint32_t send_frame_bytes(uint32_t ch, uint32_t frame) {
  return kFrameHeaderBytes + chan_checksum_size(ch) + guest_r8(frame + kFrameLength);
}

// chan_put_sum with the channel's routine and size over `length` bytes of `frame`.
void send_put_sum(GuestCpuState& c, uint32_t ch, uint32_t frame, uint32_t length, uint32_t from) {
  c.eax = chan_word(ch, kChChecksumRoutine);
  c.edx = frame;
  c.ebx = frame + kFrameChecksum;
  c.ecx = length;
  call_args(c, kChanPutSum, from, {chan_checksum_size(ch)});
}
}  // namespace

// Answers 1 once the message is numbered and queued, even if the link could not take it yet; 0
// means no live channel or no free send slot, and nothing was queued.
void sess_send(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t message = arg<1>(c);
  const uint32_t length = arg<2>(c);
  const uint32_t ch = endpoint != 0 ? guest_r32(endpoint + kEpChannel) : 0;
  if (endpoint == 0 || chan_life(endpoint) == 0 || ch == 0) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t slot = chan_list_op(c, kXportListPopFront, {ch + kChFreeSend}, kSessSend);
  // A frame of length 0 would read as a control frame at the peer, so 0 is as wrong as too long.
  if (length == 0 || length > chan_word(ch, kChMessageSize)) {
    call_args(c, kDiagFatal, kSessSend, {kChanMsgSendLength, length, chan_word(ch, kChMessageSize)});
  }
  if (slot == 0) {
    chan_log(c, 2, ch, kChanLogWindowFull, ch + kChNextSendKey, kSessSend);
    ret_eax(c, 0);
    return;
  }
  chan_reg_call(c, kChanFillPacket, kSessSend, slot, ch, message, length);
  chan_reg_call(c, kChanTransmit, kSessSend, slot, ch);
  // The slot is listed whatever chan_transmit answered, since the resend walk over kChSent is what
  // retries a failed write and repeats an unacknowledged frame.
  chan_list_op(c, kXportListInsertSorted, {ch + kChSent, slot}, kSessSend);
  // Zero here means the counter has just passed 0xFFFFFFFF. Later keys would then sort below older
  // ones and break the order of the keyed lists.
  if (chan_word(ch, kChNextSendKey) == 0) call_args(c, kDiagFatal, kSessSend, {kChanMsgKeyWrapped});
  ret_eax(c, 1);
}

void sess_receive_packet(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t ch = endpoint != 0 ? guest_r32(endpoint + kEpChannel) : 0;
  if (endpoint == 0 || chan_life(endpoint) == 0 || ch == 0) {
    ret_eax(c, 0);
    return;
  }
  // Timer flag 0 delivers and reads input without counting down life, resends or the
  // acknowledgement timer, so callers may poll at any rate without shortening those waits.
  call_args(c, kChanPump, kSessReceivePacket, {ch, 0});
  ret_eax(c, 1);
}

void chan_fill_packet(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t slot = c.eax, ch = c.edx, message = c.ebx, length = c.ecx;
  // Reading and advancing the key under the lock keeps two senders from numbering their frames
  // alike.
  chan_lock(c, ch, kChanFillPacket);
  const uint32_t key = chan_word(ch, kChNextSendKey);
  guest_w32(slot + kCpKey, key);
  chan_set(ch, kChNextSendKey, key + 1);
  chan_unlock(c, ch, kChanFillPacket);
  guest_w32(slot + kCpCountdown, 0);
  const uint32_t frame = slot + kCpFrame;
  guest_w8(frame, kFrameMarker);
  guest_w8(frame + kFrameLength, length);
  // Only the low seven bits travel: key 130 is sent as 2. The slot keeps the full key for sorting.
  guest_w8(frame + kFrameSequence, key & kSeqMask);
  std::memmove(guest_ptr(frame + kFrameHeaderBytes + chan_checksum_size(ch)), guest_ptr(message), length);
  ret(c);
}

void chan_transmit(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t slot = c.eax, ch = c.edx;
  const uint32_t frame = slot + kCpFrame;
  const uint32_t length = send_frame_bytes(ch, frame);
  const int32_t room = static_cast<int32_t>(chan_desc_call(c, ch, kDescriptorRoom, kChanTransmit));
  bool sent = false;
  // The comparison is signed, so a negative answer from the descriptor counts as no room rather
  // than as a huge amount.
  if (room < static_cast<int32_t>(length)) {
    if (guest_rs32(kChannelLogLevel) >= 3) {
      GuestFrame local(c, 4);
      guest_w32(local.at(0), chan_list_op(c, kXportListIndexOf, {ch + kChSent, slot}, kChanTransmit));
      chan_log(c, 3, ch, kChanLogNoRoom, local.at(0), kChanTransmit);
    }
  } else {
    // The acknowledgement is refreshed on each attempt, so a resend carries the current one. It
    // must be written before the checksum, which covers the whole frame.
    guest_w8(frame + kFrameAck, chan_reg_call(c, kChanAckByte, kChanTransmit, ch));
    send_put_sum(c, ch, frame, length, kChanTransmit);
    const uint32_t n = chan_desc_call3(c, ch, kDescriptorWrite, frame, length, kChanTransmit);
    sent = n == length;
    if (sent) {
      // A new slot has countdown 0. On a resend chan_resend_due has already taken the countdown
      // below zero, which is how the log tells the two apart.
      const bool first = guest_r32(slot + kCpCountdown) == 0;
      chan_log(c, 3, ch, first ? kChanLogSent : kChanLogResent, slot + kCpKey, kChanTransmit, frame, length);
    } else {
      chan_log(c, 1, ch, kChanLogWriteShort, slot + kCpKey, kChanTransmit, frame, length, 1);
    }
  }
  // The wait is counted in timer passes and the old value is tested, so an interval of 5 resends
  // on the sixth pass. A failed attempt gets 1 and is retried on the second pass.
  guest_w32(slot + kCpCountdown,
            sent ? guest_r32(chan_endpoint(ch) + kEpResendInterval) : 1u);
  c.eax = sent ? 1 : 0;
  ret(c);
}

// Acknowledges everything below the first receive key still free, so frames stored beyond a gap
// are not covered. A first free key of 130 gives 129, sent as 1; with no free slot kChNextSlotKey
// takes its place. Reloading the timer here lets any outgoing frame put off the separate
// acknowledgement frame.
void chan_ack_byte(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax;
  uint32_t k = chan_list_op(c, kXportListFirstKey, {ch + kChFreeReceive}, kChanAckByte);
  if (k == 0xFFFFFFFF) k = chan_word(ch, kChNextSlotKey);
  chan_set(ch, kChAckTimer, guest_r32(chan_endpoint(ch) + kEpAckDelay));
  if (guest_rs32(kChannelLogLevel) >= 3) {
    GuestFrame local(c, 4);
    guest_w32(local.at(0), k - 1);
    chan_log(c, 3, ch, kChanLogAckByte, local.at(0), kChanAckByte);
  }
  c.eax = (k - 1) & kSeqMask;
  ret(c);
}

void chan_put_sum(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t routine = c.eax, frame = c.edx, field = c.ebx, length = c.ecx;
  const uint32_t size = arg<0>(c);
  if (size != 0) {
    // The field lies inside the summed range, so it is zeroed first to give sender and receiver
    // the same input. The result is stored high byte first: 0x1234 becomes 0x12, 0x34. Size 0
    // never calls the routine.
    for (uint32_t i = 0; i < size; ++i) guest_w8(field + i, 0);
    uint32_t v = call_args(c, routine, kChanPutSum, {frame, length});
    for (uint32_t i = size; i-- > 0;) {
      guest_w8(field + i, v & 0xFF);
      v >>= 8;
    }
  }
  ret(c);
}

// Recomputes the sum in place through chan_put_sum and compares it with a saved copy of the
// received bytes. On a mismatch those bytes are put back, so the frame is left as it arrived
// either way. Without a checksum the answer is 1.
void chan_check_sum(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax, frame = c.edx, field = c.ebx, length = c.ecx;
  const uint32_t size = chan_checksum_size(ch);
  uint32_t match = 1;
  if (size != 0) {
    uint8_t received[kChanChecksumBytes * 2] = {};
    const uint32_t kept = size < sizeof received ? size : static_cast<uint32_t>(sizeof received);
    guest_read(field, received, kept);
    c.eax = chan_word(ch, kChChecksumRoutine);
    c.edx = frame;
    c.ebx = field;
    c.ecx = length;
    call_args(c, kChanPutSum, kChanCheckSum, {kept});
    if (std::memcmp(received, guest_ptr(field), kept) != 0) {
      guest_write(field, received, kept);
      match = 0;
    }
  }
  c.eax = match;
  ret(c);
}

// Length 0 marks a control frame and the sequence byte holds its code. Codes up to 0x7F name a
// missing key, as chan_nak_missing sends them; the kFrameCode values lie above that range. The
// frame is not put in kChSent, so a failed one is repeated only if the caller tries again.
void chan_send_control(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t slot = c.eax, ch = c.edx, code = c.ebx;
  const uint32_t length = kFrameHeaderBytes + chan_checksum_size(ch);
  uint32_t sent = 0;
  if (static_cast<int32_t>(chan_desc_call(c, ch, kDescriptorRoom, kChanSendControl)) >= static_cast<int32_t>(length)) {
    const uint32_t frame = slot + kCpFrame;
    guest_w8(frame, kFrameMarker);
    guest_w8(frame + kFrameLength, 0);
    guest_w8(frame + kFrameSequence, code);
    guest_w8(frame + kFrameAck, chan_reg_call(c, kChanAckByte, kChanSendControl, ch));
    send_put_sum(c, ch, frame, length, kChanSendControl);
    sent = chan_desc_call3(c, ch, kDescriptorWrite, frame, length, kChanSendControl) == length ? 1 : 0;
  }
  c.eax = sent;
  ret(c);
}

void chan_nak_missing(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t slot = c.eax, ch = c.edx;
  uint32_t answer = 1;
  if (slot != 0) {
    const int32_t count = guest_rs32(slot + kCpCountdown);
    guest_w32(slot + kCpCountdown, guest_r32(slot + kCpCountdown) - 1);
    if (count < 1) {
      chan_log(c, 3, ch, kChanLogNakSent, slot + kCpKey, kChanNakMissing);
      // A countdown of 1 stands unless the send succeeds, so a failed request skips one pass and
      // is tried on the next. After success with a repeat of 3, passes read 3, 2 and 1, and the
      // fourth asks again.
      guest_w32(slot + kCpCountdown, 1);
      answer = chan_reg_call(c, kChanSendControl, kChanNakMissing, chan_word(ch, kChControlSlot), ch,
                        guest_r32(slot + kCpKey) & kSeqMask);
      if (answer == 1) guest_w32(slot + kCpCountdown, guest_r32(chan_endpoint(ch) + kEpNakRepeat));
    }
  }
  c.eax = answer;
  ret(c);
}

// Visitor for the kChSent walk. A slot that is not yet due answers 1, the same as a successful
// send; only a failed chan_transmit answers 0.
void chan_resend_due(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t slot = arg<0>(c), ch = arg<1>(c);
  const int32_t count = guest_rs32(slot + kCpCountdown);
  guest_w32(slot + kCpCountdown, guest_r32(slot + kCpCountdown) - 1);
  uint32_t answer = 1;
  if (count < 1) answer = chan_reg_call(c, kChanTransmit, kChanResendDue, slot, ch);
  ret_eax(c, answer);
}
