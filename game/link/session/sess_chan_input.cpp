// Session channels, the receiving side: reading the descriptor into the frame buffer, parsing
// frames (marker search on a byte stream, length and checksum checks), storing data frames in their
// receive slots, and the acknowledgements and negative acknowledgements the peer sends.
#include <cstdint>
#include <cstring>

#include "game/link/session/sess_chan_neighbours.h"


namespace {
// The descriptor's read into [buffer, buffer + capacity); an answer outside 0..capacity counts as
// what can be true of it (nothing, or the capacity).
uint32_t input_read(GuestCpuState& c, uint32_t ch, uint32_t buffer, uint32_t capacity) {
  const int32_t n = static_cast<int32_t>(chan_desc_call3(c, ch, kDescriptorRead, buffer, capacity, kChanReadInput));
  if (n <= 0) return 0;
  return static_cast<uint32_t>(n) > capacity ? capacity : static_cast<uint32_t>(n);
}

// Handles a good frame at `frame` of payload length `length`.
void input_take_frame(GuestCpuState& c, uint32_t ch, uint32_t stored_counter, uint32_t frame, uint32_t length,
                      uint32_t frame_bytes) {
  const uint32_t endpoint = chan_endpoint(ch);
  // Each good frame, even one without data, renews the endpoint's life. A life of 0 is left alone
  // so that a late frame cannot revive a closed endpoint.
  if (chan_life(endpoint) != 0) guest_w32(endpoint + kEpLife, guest_r32(kSessKeepaliveTicks));
  chan_set(ch, kChFramesReceived, chan_word(ch, kChFramesReceived) + 1);
  const uint32_t ack = guest_r8(frame + kFrameAck);
  // Every kind of good frame can carry an acknowledgement; a byte of 0x80 or more means that it
  // has none.
  if (ack < 0x80) chan_reg_call(c, kChanHandleAck, kChanParseFrame, ch, ack);
  const uint32_t code = guest_r8(frame + kFrameSequence);
  // Frames without payload or with a code from 0x80 up are control frames. Among them a code below
  // 0x80 is the sequence of a packet the peer misses, and a higher one other than the disconnect
  // code is ignored.
  if (length == 0 || code >= 0x80) {
    if (code == kFrameCodeDisconnect) {
      chan_log(c, 2, ch, kChanLogDisconnect, ch + kChNumber, kChanParseFrame, 0, 0, 1);
      chan_reg_call(c, kChanPeerLost, kChanParseFrame, ch);
    } else if (code < 0x80) {
      chan_reg_call(c, kChanHandleNak, kChanParseFrame, ch, code);
    }
    return;
  }
  const uint32_t key = seq_extend_value(chan_word(ch, kChNextDeliverKey), code, kSeqMask);
  // Each free receive slot already bears the key it waits for, so taking the slot by key is the
  // test for duplicates and for the window in one step.
  const uint32_t slot = chan_list_op(c, kXportListTakeKey, {ch + kChFreeReceive, key}, kChanParseFrame);
  if (slot == 0) return;  // already received, or beyond the window
  std::memmove(guest_ptr(slot + kCpFrame), guest_ptr(frame), frame_bytes);
  chan_list_op(c, kXportListInsertSorted, {ch + kChReceived, slot}, kChanParseFrame);
  // Only newly stored data frames are counted; chan_read_input bases its answer on this.
  guest_w32(stored_counter, guest_r32(stored_counter) + 1);
  chan_log(c, 3, ch, kChanLogStored, slot + kCpKey, kChanParseFrame, frame, frame_bytes);
}
}  // namespace

// Tries to take one frame from the ecx bytes at ebx and returns in eax how many bytes the caller
// may discard. An answer of 0 means that more bytes are needed. Only a byte stream is searched for
// the marker; a packet must begin with it.
void chan_parse_frame(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax, stored_counter = c.edx, p = c.ebx;
  const int32_t avail_signed = static_cast<int32_t>(c.ecx);
  const uint32_t avail = avail_signed > 0 ? static_cast<uint32_t>(avail_signed) : 0;
  const uint32_t checksum = chan_checksum_size(ch);
  uint32_t skip = 0;
  if (!chan_packets(ch)) {
    while (skip < avail && guest_r8(p + skip) != kFrameMarker) ++skip;
  }
  if (skip >= avail || guest_r8(p + skip) != kFrameMarker) {
    c.eax = avail;  // no marker: every byte is dropped
    ret(c);
    return;
  }
  const uint32_t frame = p + skip;
  const uint32_t head_bytes = kFrameHeaderBytes + checksum;
  uint32_t used;
  uint32_t good_bytes = 0;
  if (skip + head_bytes > avail) {
    // The header is still incomplete, so only the bytes ahead of the marker are given up and the
    // frame is tried again when more have arrived.
    used = skip;
  } else {
    const uint32_t length = guest_r8(frame + kFrameLength);
    // The length is checked before its payload is waited for, since a damaged length could
    // otherwise hold up the stream. If the length byte equals the marker, only one byte is
    // dropped, because that byte may begin the real frame.
    if (length > chan_word(ch, kChMessageSize)) {
      used = skip + (length == kFrameMarker ? 1 : 2);
    } else if (skip + head_bytes + length > avail) {
      used = skip;
    } else if (chan_reg_call(c, kChanCheckSum, kChanParseFrame, ch, frame, frame + kFrameChecksum, head_bytes + length) ==
               0) {
      // A bad checksum puts the length in doubt too, so only three bytes are dropped and the
      // search resumes inside the supposed frame, where a good one may start.
      used = skip + 3;
    } else {
      good_bytes = head_bytes + length;
      used = skip + good_bytes;
      input_take_frame(c, ch, stored_counter, frame, length, good_bytes);
    }
  }
  // True when bytes were thrown away: with 5 stray bytes ahead of a 12-byte good frame, 17 were
  // used and 12 were good.
  if (used > good_bytes) chan_set(ch, kChAckNow, chan_word(ch, kChAckNow) + 1);
  c.eax = used;
  ret(c);
}

// Returns 1 in eax if at least one new data frame was stored, otherwise 0.
void chan_read_input(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax;
  const uint32_t endpoint = chan_endpoint(ch);
  // Input is read only on every kEpPollDivider-th call: with a divider of 3, two calls return 0
  // and the third reads. The countdown must not start at 0, as the subtraction would wrap.
  const uint32_t poll = chan_word(ch, kChPollCountdown) - 1;
  chan_set(ch, kChPollCountdown, poll);
  if (poll != 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  chan_set(ch, kChPollCountdown, guest_r32(endpoint + kEpPollDivider));
  const bool packets = chan_packets(ch);
  const uint32_t buffer = chan_word(ch, kChFrameBuffer);
  const uint32_t size = chan_word(ch, kChFrameBufferSize);
  // A packet starts an empty buffer, while a stream keeps the partial frame left from the last
  // read.
  if (packets) chan_set(ch, kChFrameBufferFill, 0);
  uint32_t fill = chan_word(ch, kChFrameBufferFill);
  if (fill < size && chan_desc_call(c, ch, kDescriptorPending, kChanReadInput) != 0) {
    fill += input_read(c, ch, buffer + fill, size - fill);
    chan_set(ch, kChFrameBufferFill, fill);
  }
  GuestFrame local(c, 4);
  const uint32_t stored = local.at(0);
  guest_w32(stored, 0);
  uint32_t used = 0;
  uint32_t remaining = fill;
  for (;;) {
    const uint32_t n = chan_reg_call(c, kChanParseFrame, kChanReadInput, ch, stored, buffer + used, remaining);
    if (!packets) {
      if (n == 0) break;
      used += n;
      remaining -= n;
    } else {
      // The next packet replaces the current one at the start of the buffer, so used stays 0 and
      // one frame is taken from each packet.
      remaining = chan_desc_call(c, ch, kDescriptorPending, kChanReadInput) != 0 ? input_read(c, ch, buffer, size) : 0;
      if (n == 0) break;
    }
    if (chan_life(endpoint) == 0) break;
    guest_loop_tick();
  }
  if (!packets && used > 0) {
    // The unparsed tail moves to the front, where the next read continues it: with 40 bytes filled
    // and 32 used, 8 are moved. The ranges may overlap, hence memmove.
    std::memmove(guest_ptr(buffer), guest_ptr(buffer + used), remaining);
    chan_set(ch, kChFrameBufferFill, remaining);
  }
  c.eax = guest_r32(stored) != 0 ? 1 : 0;
  ret(c);
}

// An acknowledgement covers all keys up to its own, so one frame can free several sent packets and
// a lost acknowledgement is made good by a later one.
void chan_handle_ack(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax, b = c.edx;
  const uint32_t highest = chan_word(ch, kChHighestAcked);
  const uint32_t k = seq_extend_value(highest, b, kSeqMask);
  // Only keys that were sent and not yet acknowledged count. With 10 acknowledged and 15 next to
  // send, 11 to 14 are accepted; 10 and 15 are ignored.
  if (k < chan_word(ch, kChNextSendKey) && k > highest) {
    chan_set(ch, kChHighestAcked, k);
    chan_log(c, 3, ch, kChanLogAck, ch + kChHighestAcked, kChanHandleAck);
  } else if (guest_rs32(kChannelLogLevel) >= 3) {
    GuestFrame local(c, 4);
    guest_w32(local.at(0), k);
    chan_log(c, 3, ch, kChanLogAckIgnored, local.at(0), kChanHandleAck);
  }
  for (;;) {
    const uint32_t first = chan_list_op(c, kXportListFirstKey, {ch + kChSent}, kChanHandleAck);
    // The sent list is ordered by key, so the first key above the acknowledged one ends the loop.
    // An empty list must also answer with a higher key, or the loop would go on to pop from it.
    if (first > chan_word(ch, kChHighestAcked)) break;
    const uint32_t slot = chan_list_op(c, kXportListPopFront, {ch + kChSent}, kChanHandleAck);
    chan_list_op(c, kXportListPushFront, {ch + kChFreeSend, slot}, kChanHandleAck);
    guest_loop_tick();
  }
  ret(c);
}

// The one-byte sequence is extended from the oldest sent key. The packet found stays on the sent
// list with its countdown at zero; a key no longer there changes nothing, and eax returns 0.
void chan_handle_nak(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax, b = c.edx;
  const uint32_t first = chan_list_op(c, kXportListFirstKey, {ch + kChSent}, kChanHandleNak);
  const uint32_t k = seq_extend_value(first, b, kSeqMask);
  const uint32_t slot = chan_list_op(c, kXportListFindKey, {ch + kChSent, k}, kChanHandleNak);
  if (slot != 0) {
    guest_w32(slot + kCpCountdown, 0);
    chan_log(c, 3, ch, kChanLogNakReceived, slot + kCpKey, kChanHandleNak);
  }
  c.eax = slot;
  ret(c);
}
