// Session channels: starting and stopping the machinery, opening a channel (its checks, its block
// and the wait for the peer), closing one, and the visit of every open channel.
#include <cstdint>

#include "game/link/session/sess_chan_neighbours.h"


namespace {

// These lists take no key routine, because channels are added at the front and removed by address,
// not looked up by key.
void chan_open_lists(GuestCpuState& c) {
  chan_list_op(c, kXportListInit, {kOpenChannels, 0, 0}, kSessChannelsInit);
  chan_list_op(c, kXportListInit, {kLostChannels, 0, 0}, kSessChannelsInit);
}

// Closes the channel of every block of `list`, the head first, until the list is empty. A close
// that does not take the head off (its endpoint no longer names the block) unlinks it here, so the
// loop always ends.
void chan_close_all(GuestCpuState& c, uint32_t list) {
  // The head is read anew on each round because the close may have freed the block, after which
  // its link must not be followed.
  for (uint32_t head = guest_r32(list + kPacketListHead); head != 0; head = guest_r32(list + kPacketListHead)) {
    call_args(c, kSessCloseChannel, kSessChannelsShutdown, {chan_endpoint(head)});
    if (guest_r32(list + kPacketListHead) == head) chan_list_op(c, kXportListRemove, {list, head}, kSessChannelsShutdown);
    guest_loop_tick();
  }
}

// Rounds up to a multiple of four, 13 to 16 for example, so that the words of each following slot
// stay aligned.
uint32_t chan_round4(uint32_t n) { return (n + 3) & ~3u; }

// Fills the header, lays out the slots and the frame buffer of a new block.
void chan_lay_out(GuestCpuState& c, uint32_t ch, uint32_t endpoint, uint32_t descriptor, uint32_t checksum,
                  uint32_t size, uint32_t exponent, uint32_t buffer_size, uint32_t slot_bytes) {
  // The endpoint's poll divider and acknowledgement delay are read here, so sess_open_channel must
  // have put in their defaults first.
  chan_set(ch, kChChecksumSize, checksum);
  chan_set(ch, kChMessageSize, size);
  chan_set(ch, kChSlotCount, 1u << exponent);
  chan_set(ch, kChPollCountdown, guest_r32(endpoint + kEpPollDivider));
  chan_set(ch, kChAckTimer, guest_r32(endpoint + kEpAckDelay));
  chan_set(ch, kChChecksumRoutine, checksum != 0 ? kCrc16 : 0);
  chan_set(ch, kChLink, 0);
  chan_set(ch, kChDescriptor, descriptor);
  chan_set(ch, kChEndpoint, endpoint);
  chan_set(ch, kChNumber, guest_r32(kNextChannelNumber));
  guest_w32(kNextChannelNumber, guest_r32(kNextChannelNumber) + 1);
  chan_set(ch, kChFramesReceived, 0);
  call(c, kThreadCreateMutex, kSessOpenChannel);
  chan_set(ch, kChMutex, c.eax);
  chan_set(ch, kChBusy, 0);
  // Keys start at 1, which lets an acknowledged key of 0 stand for nothing acknowledged yet.
  chan_set(ch, kChNextSendKey, 1);
  chan_set(ch, kChHighestAcked, 0);
  // Free send slots are interchangeable and need no key. The other three lists are searched or
  // kept in order by packet key.
  chan_list_op(c, kXportListInit, {ch + kChFreeSend, 0, 0}, kSessOpenChannel);
  chan_list_op(c, kXportListInit, {ch + kChSent, kChanPacketKey, ch}, kSessOpenChannel);
  chan_list_op(c, kXportListInit, {ch + kChFreeReceive, kChanPacketKey, ch}, kSessOpenChannel);
  chan_list_op(c, kXportListInit, {ch + kChReceived, kChanPacketKey, ch}, kSessOpenChannel);
  chan_set(ch, kChNextDeliverKey, 1);
  chan_set(ch, kChNextSlotKey, 1);

  // The slots are split evenly, with one over. An exponent of 4 gives 7 send slots, 7 receive
  // slots and the control slot, the 15 that sess_open_channel allocates, while kChSlotCount holds
  // 16.
  const uint32_t half = (1u << (exponent - 1)) - 1;
  uint32_t slot = ch + kChHeaderBytes;
  auto clear_slot = [&](uint32_t s) {
    guest_w32(s + kCpLink, 0);
    guest_w32(s + kCpKey, 0);
    guest_w32(s + kCpCountdown, 0);
  };
  for (uint32_t i = 0; i < half; ++i, slot += slot_bytes) {
    clear_slot(slot);
    chan_list_op(c, kXportListPushFront, {ch + kChFreeSend, slot}, kSessOpenChannel);
    guest_loop_tick();
  }
  // Each receive slot is given its key in advance, from 1 up to half, and kChNextSlotKey ends one
  // higher. These keys are the receive window: a data frame whose key has no free slot is not
  // stored.
  for (uint32_t i = 0; i < half; ++i, slot += slot_bytes) {
    clear_slot(slot);
    const uint32_t key = chan_word(ch, kChNextSlotKey);
    guest_w32(slot + kCpKey, key);
    chan_set(ch, kChNextSlotKey, key + 1);
    chan_list_op(c, kXportListInsertSorted, {ch + kChFreeReceive, slot}, kSessOpenChannel);
    guest_loop_tick();
  }
  // The last slot is on no list, so the disconnect frame can be sent even when no send slot is
  // free.
  clear_slot(slot);
  chan_set(ch, kChControlSlot, slot);
  // The frame buffer follows the control slot directly. A change to this layout must be matched in
  // the block size worked out in sess_open_channel.
  chan_set(ch, kChFrameBuffer, slot + slot_bytes);
  chan_set(ch, kChFrameBufferSize, buffer_size);
  chan_set(ch, kChFrameBufferFill, 0);
}

// Waits until no pump pass runs on the channel and keeps new ones out. A pass on another thread
// (the background thread or a transport's receive thread) may be suspended inside a descriptor
// routine; freeing the block under it would let it go on in freed memory. Closing runs on the main
// thread, where no pass runs, so a pass found running belongs to another thread; a flag that
// never clears is given up on after a bounded wait.
void chan_claim_pump(GuestCpuState& c, uint32_t ch) {
  for (uint32_t waited = 0;; ++waited) {
    chan_lock(c, ch, kSessCloseChannel);
    // The flag is read and set under one hold of the mutex, so no other holder can come between
    // the two. It is left set on return.
    const bool busy = chan_word(ch, kChBusy) != 0;
    chan_set(ch, kChBusy, 1);
    chan_unlock(c, ch, kSessCloseChannel);
    if (!busy || waited == kChanCloseWaitTicks) return;
    // The delay comes after the mutex is released, so that the running pass can take it and
    // finish.
    call_args(c, kTickDelay, kSessCloseChannel, {1});
    guest_loop_tick();
  }
}

// Zero counts as not given, so a caller cannot choose 0 for any of these fields.
void chan_default(uint32_t endpoint, uint32_t field, uint32_t value) {
  if (guest_r32(endpoint + field) == 0) guest_w32(endpoint + field, value);
}

}  // namespace

// Repeated calls do nothing while the machinery is started. The lists are set up before the tick
// routine is registered, because that routine walks the open list.
void sess_channels_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kChannelsStarted) == 0) {
    chan_open_lists(c);
    call_args(c, kThreadBackgroundAdd, kSessChannelsInit, {kSessChannelsTick});
    call_args(c, kSysOnExit, kSessChannelsInit, {kSessChannelsShutdown});
    guest_w32(kChannelsStarted, 1);
  }
  ret(c);
}

// The order matters: the channels are closed first, and the lists are destroyed only after the
// tick routine that walks one of them has been removed.
void sess_channels_shutdown(GuestCpuState& c) {
  KeepRegisters keep(c);
  if (guest_r32(kChannelsStarted) != 0) {
    chan_close_all(c, kOpenChannels);
    chan_close_all(c, kLostChannels);
    call_args(c, kThreadBackgroundRemove, kSessChannelsShutdown, {kSessChannelsTick});
    chan_list_op(c, kXportListDestroy, {kOpenChannels}, kSessChannelsShutdown);
    chan_list_op(c, kXportListDestroy, {kLostChannels}, kSessChannelsShutdown);
    call_args(c, kTickService, kSessChannelsShutdown, {0});
    guest_w32(kChannelsStarted, 0);
  }
  ret(c);
}

// Opens a channel on the endpoint and does not return until the peer's first frame has arrived,
// the wait routine gives up or the endpoint is lost. Answers 1 for an open channel, and 0 if
// memory, the descriptor or the wait fails.
void sess_open_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t descriptor = arg<1>(c);
  const uint32_t mem_flags = arg<2>(c);
  const uint32_t checksum_option = arg<3>(c);
  int32_t size = arg<4, int32_t>(c);
  int32_t exponent = arg<5, int32_t>(c);

  // The checks.
  if (size < static_cast<int32_t>(kChanLeastMessage)) size = kChanLeastMessage;
  if (size > static_cast<int32_t>(kChanMostMessage)) {
    call_args(c, kDiagFatal, kSessOpenChannel, {kChanMsgSizeAbove});
  } else {
    const uint32_t packet = guest_r32(descriptor + kDescriptorPacketSize);
    // A descriptor with a packet size of 0 sets no limit. Otherwise the whole message and its
    // overhead have to fit into one packet.
    if (packet != 0 && packet < static_cast<uint32_t>(size) + kChanPacketOverhead) {
      call_args(c, kDiagFatal, kSessOpenChannel, {kChanMsgPacketTooSmall, static_cast<uint32_t>(size), packet});
    }
  }
  if (chan_life(endpoint) != 0) call_args(c, kDiagFatal, kSessOpenChannel, {kChanMsgStillLive});
  if (call_args(c, kThreadIsCurrent, kSessOpenChannel, {kThreadMain}) == 0) {
    call_args(c, kDiagFatal, kSessOpenChannel, {kChanMsgNotMainThread});
  }
  if (guest_r32(kDispLockCount) != 0) call_args(c, kDiagFatal, kSessOpenChannel, {kChanMsgDisplayLocked});
  // An endpoint that is no longer live may still hold the block of its last channel; it is closed
  // here before the pointer is replaced.
  if (guest_r32(endpoint + kEpChannel) != 0) call_args(c, kSessCloseChannel, kSessOpenChannel, {endpoint});

  // The shape of the channel.
  if (exponent < kChanLeastExponent) exponent = kChanLeastExponent;
  if (exponent > kChanMostExponent) exponent = kChanMostExponent;
  uint32_t message_size = static_cast<uint32_t>(size);
  const uint32_t least = guest_r32(descriptor + kDescriptorLeastMessage);
  // The descriptor's least message can raise the size but not lower it, so the slots have room for
  // whichever is larger.
  if (least > message_size) message_size = least;
  const uint32_t flags = guest_r8(descriptor + kDescriptorFlags);
  uint32_t checksum = 0;
  // A descriptor that delivers data intact needs no checksum, and its frames and slots are shorter
  // by those bytes.
  if ((flags & kDescriptorIntact) == 0) {
    if (checksum_option != 0) call_args(c, kDiagFatal, kSessOpenChannel, {kChanMsgChecksumOption});
    checksum = kChanChecksumBytes;
  }
  uint32_t buffer_size = checksum + kChanFrameBufferBase;
  // A byte stream gets twice the room, since part of a frame may stay in the buffer while the next
  // bytes are read.
  if ((flags & kDescriptorPackets) == 0) buffer_size *= 2;
  const uint32_t slot_bytes = chan_round4(kCpFixedBytes + checksum + message_size);
  const uint32_t slots = (1u << exponent) - 1;
  const uint32_t block_bytes = kChHeaderBytes + buffer_size + slots * slot_bytes;

  const uint32_t ch = call_args(c, kMemTryAlloc, kSessOpenChannel, {kChanBlockName, block_bytes, mem_flags});
  if (ch == 0) {
    ret_eax(c, 0);
    return;
  }

  // The endpoint: its channel, the open's own lost routine, and the defaults.
  guest_w32(endpoint + kEpChannel, ch);
  // The caller's lost routine is set aside during the wait, so a peer lost while opening is
  // reported by the return value alone.
  const uint32_t caller_lost = guest_r32(endpoint + kEpLostRoutine);
  guest_w32(endpoint + kEpLostRoutine, kChanNoOp);
  chan_default(endpoint, kEpWaitRoutine, kChanNoOp);
  chan_default(endpoint, kEpReceiveRoutine, kChanNoOp);
  chan_default(endpoint, kEpPollDivider, kEpDefaultPollDivider);
  chan_default(endpoint, kEpAckDelay, kEpDefaultAckDelay);
  chan_default(endpoint, kEpNakRepeat, kEpDefaultNakRepeat);
  chan_default(endpoint, kEpResendInterval, kEpDefaultResendInterval);
  chan_lay_out(c, ch, endpoint, descriptor, checksum, message_size, static_cast<uint32_t>(exponent), buffer_size,
               slot_bytes);

  bool opened = false;
  if (chan_desc_call(c, ch, kDescriptorOpen, kSessOpenChannel) != 0) {
    // From here on the tick routine finds the channel in the open list and pumps it, so the block
    // must be complete by now.
    chan_list_op(c, kXportListPushFront, {kOpenChannels, ch}, kSessOpenChannel);
    guest_w32(endpoint + kEpLife, static_cast<uint32_t>(kEpOpening));
    chan_log(c, 1, ch, kChanLogOpen, ch + kChNumber, kSessOpenChannel);
    // Wait for the peer's first frame; the background passes send ours and take in theirs.
    uint32_t abandoned = 0;
    for (;;) {
      call_args(c, kTickService, kSessOpenChannel, {0});
      abandoned = chan_ep_call(c, endpoint, kEpWaitRoutine, {endpoint}, kSessOpenChannel);
      call_args(c, kTickService, kSessOpenChannel, {0});
      chan_lock(c, ch, kSessOpenChannel);
      // The life is renewed on every round so that it does not run out during a long wait. A life
      // already at 0 is kept, as it is what tells the loop that the peer was lost.
      if (chan_life(endpoint) != 0) guest_w32(endpoint + kEpLife, static_cast<uint32_t>(kEpOpening));
      chan_unlock(c, ch, kSessOpenChannel);
      if (chan_life(endpoint) == 0 || chan_word(ch, kChFramesReceived) != 0 || abandoned != 0) break;
      guest_loop_tick();
    }
    // Giving up takes precedence: if the wait routine says so in the round in which the first
    // frame arrives, the open still fails.
    if (chan_life(endpoint) == 0 || abandoned != 0) {
      guest_w32(endpoint + kEpLife, 0);
      chan_desc_call(c, ch, kDescriptorClose, kSessOpenChannel);
    } else {
      opened = true;
    }
  }
  if (!opened) {
    chan_log(c, 1, ch, kChanLogOpenFailed, ch + kChNumber, kSessOpenChannel, 0, 0, 1);
    // Any running pass has to be over before the block is unlisted and freed.
    chan_claim_pump(c, ch);
    chan_list_op(c, kXportListRemove, {kOpenChannels, ch}, kSessOpenChannel);
    // A peer declared lost during the wait moved the block to the lost list: it must not stay
    // listed there once freed.
    chan_list_op(c, kXportListRemove, {kLostChannels, ch}, kSessOpenChannel);
    call_args(c, kMemFree, kSessOpenChannel, {ch});
    guest_w32(endpoint + kEpChannel, 0);
    ret_eax(c, 0);
    return;
  }
  // The opening value gives way to the normal keepalive time, which each good frame then renews.
  guest_w32(endpoint + kEpLife, guest_r32(kSessKeepaliveTicks));
  // If the caller gave no lost routine the no-op stays, so the pointer can be called without a
  // test.
  if (caller_lost != 0) guest_w32(endpoint + kEpLostRoutine, caller_lost);
  ret_eax(c, 1);
}

// Answers 0 if the endpoint is null or has no channel, otherwise 1. A channel that is open and
// live tells its peer first; a lost one is only taken down.
void sess_close_channel(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t endpoint = arg<0>(c);
  const uint32_t ch = endpoint != 0 ? guest_r32(endpoint + kEpChannel) : 0;
  if (ch == 0) {
    ret_eax(c, 0);
    return;
  }
  chan_log(c, 1, ch, kChanLogClose, ch + kChNumber, kSessCloseChannel);
  chan_claim_pump(c, ch);
  // The removal also answers whether the block was on the open list, which decides between telling
  // the peer and plain clean-up.
  const bool was_open = chan_list_op(c, kXportListRemove, {kOpenChannels, ch}, kSessCloseChannel) != 0;
  if (was_open && chan_life(endpoint) != 0) {
    // The life is ended before the disconnect goes out, so frames that still arrive cannot renew
    // it.
    guest_w32(endpoint + kEpLife, 0);
    const uint32_t control = chan_word(ch, kChControlSlot);
    // Sending is tried up to kChanCloseAttempts times with a tick between tries, and stops at the
    // first success. The peer's input_take_frame treats this code as the loss of the channel.
    for (uint32_t attempt = 1; attempt <= kChanCloseAttempts; ++attempt) {
      if (chan_reg_call(c, kChanSendControl, kSessCloseChannel, control, ch, kFrameCodeDisconnect) != 0) break;
      if (attempt < kChanCloseAttempts) call_args(c, kTickDelay, kSessCloseChannel, {1});
      guest_loop_tick();
    }
    call_args(c, kTickDelay, kSessCloseChannel, {1});
    chan_desc_call(c, ch, kDescriptorClose, kSessCloseChannel);
  } else if (!was_open && chan_life(endpoint) != 0) {
    call_args(c, kDiagTextPrintf, kSessCloseChannel, {kChanTextCloseNotOpen, chan_word(ch, kChNumber)});
  }
  const bool was_lost = chan_list_op(c, kXportListRemove, {kLostChannels, ch}, kSessCloseChannel) != 0;
  // Only a block found on one of the two lists is freed. One on neither list is reported, and the
  // endpoint goes on naming it.
  if (!was_open && !was_lost) {
    call_args(c, kDiagTextPrintf, kSessCloseChannel, {kChanTextCloseNowhere, chan_word(ch, kChNumber)});
  } else {
    // The list heads and the mutex handle lie inside the block, so both are dealt with before it
    // is freed.
    for (uint32_t list : {kChFreeSend, kChSent, kChFreeReceive, kChReceived}) {
      chan_list_op(c, kXportListDestroy, {ch + list}, kSessCloseChannel);
    }
    call_args(c, kThreadCloseHandle, kSessCloseChannel, {chan_word(ch, kChMutex)});
    call_args(c, kMemFree, kSessCloseChannel, {ch});
    guest_w32(endpoint + kEpChannel, 0);
  }
  call_args(c, kTickService, kSessCloseChannel, {0});
  ret_eax(c, 1);
}

// Hands the caller's routine and value to the walk over the open channels and returns the walk's
// answer. Lost channels are not visited.
void sess_channels_visit(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, chan_list_op(c, kXportListForEach, {kOpenChannels, arg<0>(c), arg<1>(c)}, kSessChannelsVisit));
}

// The background routine that sess_channels_init registers: each call runs one pump pass over the
// open channels, so a channel moved to the lost list is no longer pumped.
void sess_channels_tick(GuestCpuState& c) {
  KeepRegisters keep(c);
  ret_eax(c, chan_list_op(c, kXportListForEach, {kOpenChannels, kChanPump, 1}, kSessChannelsTick));
}

// Stands in for endpoint routines that were not given. Its 0 matters as the wait routine's answer,
// where it means to go on waiting for the peer.
void chan_no_op(GuestCpuState& c) { ret_eax(c, 0); }
