// Session channels: one pass of the machinery (life and link checks, in-order delivery, input,
// negative acknowledgements, resends and the acknowledgement timer), the loss of a peer, and the
// key routine and sequence rule of the slot lists.
#include <cstdint>

#include "game/link/session/sess_chan_neighbours.h"


namespace {
// Hands the slots that are next in order to the endpoint's receive routine; false when the
// routine refused one (which then stays first in the received list).
bool pump_deliver(GuestCpuState& c, uint32_t ch, uint32_t endpoint) {
  const uint32_t checksum = chan_checksum_size(ch);
  uint32_t slot = chan_list_op(c, kXportListTakeKey, {ch + kChReceived, chan_word(ch, kChNextDeliverKey)}, kChanPump);
  while (slot != 0) {
    chan_log(c, 3, ch, kChanLogDeliver, slot + kCpKey, kChanPump);
    const uint32_t frame = slot + kCpFrame;
    const uint32_t taken = chan_ep_call(c, endpoint, kEpReceiveRoutine,
                                   {endpoint, frame + kFrameHeaderBytes + checksum, guest_r8(frame + kFrameLength)},
                                   kChanPump);
    if (taken == 0) {
      chan_log(c, 3, ch, kChanLogRefused, slot + kCpKey, kChanPump);
      // The slot goes back under its old key and kChNextDeliverKey has not moved, so the next pass
      // offers the same frame again and order holds.
      chan_list_op(c, kXportListInsertSorted, {ch + kChReceived, slot}, kChanPump);
      return false;
    }
    chan_lock(c, ch, kChanPump);
    // The emptied slot takes the next unused receive key, and both counters step by one, so their
    // distance stays constant. With kChNextDeliverKey 4 and kChNextSlotKey 8, the slot of key 4
    // becomes 8 and the counters go to 5 and 9.
    const uint32_t next_slot = chan_word(ch, kChNextSlotKey);
    guest_w32(slot + kCpKey, next_slot);
    chan_set(ch, kChNextSlotKey, next_slot + 1);
    chan_set(ch, kChNextDeliverKey, chan_word(ch, kChNextDeliverKey) + 1);
    chan_unlock(c, ch, kChanPump);
    guest_w32(slot + kCpCountdown, 0);
    chan_list_op(c, kXportListInsertSorted, {ch + kChFreeReceive, slot}, kChanPump);
    slot = chan_list_op(c, kXportListTakeKey, {ch + kChReceived, chan_word(ch, kChNextDeliverKey)}, kChanPump);
    guest_loop_tick();
  }
  return true;
}
}  // namespace

void chan_pump(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ch = arg<0>(c);
  const uint32_t timer = arg<1>(c);
  const uint32_t endpoint = chan_endpoint(ch);
  // Busy is tested and set under the lock, so two callers cannot both start a pass. A receive
  // routine that calls sess_receive_packet on the same channel gets its answer at once, without a
  // nested pass.
  chan_lock(c, ch, kChanPump);
  const bool busy = chan_word(ch, kChBusy) != 0;
  if (!busy) chan_set(ch, kChBusy, 1);
  chan_unlock(c, ch, kChanPump);
  if (busy) {
    ret_eax(c, 1);
    return;
  }

  if (timer != 0 && chan_life(endpoint) != 0) {
    bool lost = chan_desc_call(c, ch, kDescriptorAlive, kChanPump) == 0;
    if (!lost) {
      const uint32_t life = guest_r32(endpoint + kEpLife) - 1;
      guest_w32(endpoint + kEpLife, life);
      lost = life == 0;
    }
    if (lost) {
      chan_log(c, 2, ch, kChanLogLinkDown, ch + kChNumber, kChanPump, 0, 0, 1);
      chan_reg_call(c, kChanPeerLost, kChanPump, ch);
    }
  }

  if (chan_life(endpoint) != 0) {
    chan_set(ch, kChAckNow, 0);
    bool deliverable = true;
    // Delivery comes before reading, so slots are free for new frames. After a refusal input is
    // still read once, then the loop stops.
    for (;;) {
      deliverable = pump_deliver(c, ch, endpoint);
      if (chan_desc_call(c, ch, kDescriptorPending, kChanPump) == 0) break;
      const uint32_t stored = chan_reg_call(c, kChanReadInput, kChanPump, ch);
      if (!deliverable || stored == 0 || chan_life(endpoint) == 0) break;
      guest_loop_tick();
    }
  }

  if (chan_life(endpoint) != 0) {
    // 0xFFFFFFFF means an empty list. With kChNextDeliverKey 5 and a first received key of 7,
    // frames 5 and 6 are missing; a first key of 5 is a frame still awaiting delivery, not a gap.
    const uint32_t first = chan_list_op(c, kXportListFirstKey, {ch + kChReceived}, kChanPump);
    if (chan_word(ch, kChAckNow) != 0 || (first != 0xFFFFFFFF && first != chan_word(ch, kChNextDeliverKey))) {
      chan_log(c, 4, ch, kChanLogGap, ch + kChNextDeliverKey, kChanPump);
      chan_reg_call(c, kChanNakMissing, kChanPump, guest_r32(ch + kChFreeReceive + kPacketListHead), ch);
    }
    if (timer != 0) {
      chan_list_op(c, kXportListForEach, {ch + kChSent, kChanResendDue, ch}, kChanPump);
      // The old value is tested but the decrement is stored first, because chan_ack_byte reloads
      // the timer while the frame is built. Starting from 2, passes read 2, 1 and 0, and the third
      // sends.
      const int32_t t = guest_rs32(ch + kChAckTimer);
      chan_set(ch, kChAckTimer, chan_word(ch, kChAckTimer) - 1);
      if (t < 1) chan_reg_call(c, kChanSendControl, kChanPump, chan_word(ch, kChControlSlot), ch, kFrameCodeAckOnly);
    }
  }
  chan_set(ch, kChBusy, 0);
  ret_eax(c, 1);
}

void chan_peer_lost(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t ch = c.eax;
  const uint32_t endpoint = chan_endpoint(ch);
  chan_log(c, 2, ch, kChanLogLosing, ch + kChNumber, kChanPeerLost, 0, 0, 1);
  uint32_t answer = 0;
  // Removal from kOpenChannels is the gate: a repeated call finds nothing to remove, answers 0 and
  // does not run the close and lost routines again.
  if (chan_list_op(c, kXportListRemove, {kOpenChannels, ch}, kChanPeerLost) == 0) {
    chan_log(c, 1, ch, kChanLogLostNotOpen, ch + kChNumber, kChanPeerLost, 0, 0, 1);
  } else {
    chan_log(c, 1, ch, kChanLogLost, ch + kChNumber, kChanPeerLost, 0, 0, 1);
    guest_w32(endpoint + kEpLife, 0);
    chan_desc_call(c, ch, kDescriptorClose, kChanPeerLost);
    chan_ep_call(c, endpoint, kEpLostRoutine, {endpoint}, kChanPeerLost);
    // One link word serves both lists, so the channel may join this one only after leaving
    // kOpenChannels.
    chan_list_op(c, kXportListPushFront, {kLostChannels, ch}, kChanPeerLost);
    chan_log(c, 2, ch, kChanLogLostListed, ch + kChNumber, kChanPeerLost);
    answer = 1;
  }
  c.eax = answer;
  ret(c);
}

void chan_packet_key(GuestCpuState& c) { ret_eax(c, guest_r32(arg<0>(c) + kCpKey)); }

// With mask 0x7F and reference 130, low bits 3 give 131; low bits 1 give 129, which is below the
// reference and so becomes 257.
void seq_extend(GuestCpuState& c) { ret_eax(c, seq_extend_value(arg<0>(c), arg<1>(c), arg<2>(c))); }
