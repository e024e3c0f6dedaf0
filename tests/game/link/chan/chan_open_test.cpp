// Opening and closing channels: the fatal checks as a table, the channel's shape (message size,
// window, checksum, slot and buffer sizes) and its block layout, the endpoint's defaults, and the
// opens that fail.
#include <functional>
#include <string>
#include <vector>

#include "tests/kit/chan_link_fixture.h"

using namespace chan_test;

namespace {

// The tests run the channel library's routines inside run_guest, where start() comes before any
// open, and judge them by what they leave in guest memory, in the transport's counters and on the
// debug screen. A channel that is still being opened can be seen just from inside the open's wait,
// so several tests hang a lambda on on_wait, copy what they need there and compare it after the
// open has given up. Others use connect to get a working pair of endpoints, A and B, and then
// break one side to follow the channel onto the lost list or through a close.
class ChanOpenTest : public ChanTest {};

struct OpenCheckCase {
  const char* name;
  // Runs after the loop has put the healthy state back, so a row spoils just the one condition it
  // is named for; rows whose fault lies in the arguments leave it empty.
  std::function<void()> arrange;
  uint32_t descriptor, size, checksum_option;
  uint32_t message;  // the fatal message expected
};

TEST_F(ChanOpenTest, OpenChecksStopTheProgramWithTheirMessages) {
  // The size rows sit right at the limits: 251 is one above the largest message of 250, and
  // packets of 257 are one byte short of 250 + 8 = 258.
  const OpenCheckCase cases[] = {
      {"message size above 250", [] {}, kPacketDescriptor, 251, 0, kChanMsgSizeAbove},
      {"packets too small for size + 8",
       [] { write_descriptor(kPacketDescriptor, kDescriptorPackets, 257); }, kPacketDescriptor, 250, 0,
       kChanMsgPacketTooSmall},
      {"endpoint still live", [] { guest_w32(kEndpointA + kEpLife, 5); }, kPacketDescriptor, 100, 0,
       kChanMsgStillLive},
      {"off the main thread", [] { guest_w32(kThreadMainId, 0xDEAD); }, kPacketDescriptor, 100, 0,
       kChanMsgNotMainThread},
      {"display locked", [] { guest_w32(kDispLockCount, 1); }, kPacketDescriptor, 100, 0, kChanMsgDisplayLocked},
      {"checksum option on a transport that needs the checksum", [] {}, kStreamDescriptor, 100, 1,
       kChanMsgChecksumOption},
  };
  run_guest([&](GuestCpuState&) {
    start();
    // Kept because one row overwrites the main thread's identifier with 0xDEAD, and the rows after
    // it need the real one to get past the thread check.
    const uint32_t main_id = guest_r32(kThreadMainId);
    for (const OpenCheckCase& k : cases) {
      SCOPED_TRACE(k.name);
      // A fatal stop leaves guest memory as the row arranged it, so what the rows change is set
      // back here. Without this a later row could stop on an earlier row's fault and report the
      // wrong message.
      guest_w32(kDispLockCount, 0);
      guest_w32(kThreadMainId, main_id);
      guest_w32(kEndpointA + kEpLife, 0);
      write_descriptor(kPacketDescriptor, kDescriptorPackets);
      // Emptied for each row so that the last recorded call, looked at below, can only come from
      // this row's open.
      fatal->calls.clear();
      k.arrange();
      const std::string m = fatal_message_of([&] { open(kEndpointA, k.descriptor, k.size, 6, k.checksum_option); });
      EXPECT_EQ(m, text(k.message));
      // Has to stop the test here, since back() on an empty list is undefined.
      ASSERT_FALSE(fatal->calls.empty());
      // Compares the message's guest address as well as its text, so another message with the same
      // wording would not pass.
      EXPECT_EQ(fatal->calls.back().stack[0], k.message);
      EXPECT_EQ(channel(kEndpointA), 0u) << "nothing allocated";
    }
  });
}

TEST_F(ChanOpenTest, SendChecksItsLengthAndAPacketSizeOfSizePlusEightIsEnough) {
  run_guest([&](GuestCpuState&) {
    start();
    // 258 is exactly 250 + 8, the smallest packet size that may carry a 250 byte message; the
    // table above shows 257 refused.
    write_descriptor(kPacketDescriptor, kDescriptorPackets, 258);
    connect(kPacketDescriptor);
    EXPECT_EQ(send(kEndpointA, std::vector<uint8_t>(250, 1)), 1u);
    std::vector<uint8_t> big(251, 1);
    EXPECT_EQ(fatal_message_of([&] { send(kEndpointA, big); }), text(kChanMsgSendLength));
    // A length of 0 stops the program just as 251 does, so the lengths a send takes here run from
    // 1 to 250.
    EXPECT_EQ(fatal_message_of([&] { op(kSessSend, {kEndpointA, kMessage, 0}); }), text(kChanMsgSendLength));
    // A null endpoint is answered with 0 and no fatal stop, even though the other arguments are
    // valid.
    EXPECT_EQ(op(kSessSend, {0, kMessage, 4}), 0u);
    EXPECT_EQ(op(kSessReceivePacket, {0}), 0u);
    EXPECT_EQ(op(kSessCloseChannel, {0}), 0u);
    EXPECT_EQ(op(kSessCloseChannel, {0x05000300}), 0u) << "an endpoint without a channel";
  });
}

// What an open laid out, seen from the wait's first pass.
struct Shape {
  uint32_t message_size = 0, checksum = 0, slot_count = 0, buffer_size = 0, block_bytes = 0;
  uint32_t free_send = 0, free_receive = 0, next_slot_key = 0, routine = 0;
  uint32_t slot_bytes = 0;  // control slot - first slot, divided by the slots before it
  // Starts false and turns true only inside the wait, so an open that never reaches its wait fails
  // the test instead of passing unexamined.
  bool layout_ok = false;
};

struct ShapeCase {
  const char* name;
  uint32_t descriptor_flags, least, size, exponent;
  // The values expected. The window is the number of slots in each direction, half the slot count
  // less one: 64 / 2 - 1 = 31, and 4 / 2 - 1 = 1 for the smallest.
  uint32_t message_size, checksum, slot_count, buffer_size, window;
};

TEST_F(ChanOpenTest, TheChannelsShapeAndBlockLayout) {
  // The exponent is held between 2 and 7 and gives a slot count of 2 to that power, so 1 gives 4
  // and 9 gives 128. The buffer is the checksum size plus 254, doubled without the packets flag: 2
  // + 254 = 256 for packets, 2 * (0 + 254) = 508 for an intact byte stream.
  const ShapeCase cases[] = {
      {"size 0 becomes 6", kDescriptorPackets, 0, 0, 6, 6, 2, 64, 256, 31},
      {"size 5 becomes 6", kDescriptorPackets, 0, 5, 6, 6, 2, 64, 256, 31},
      {"250 accepted", kDescriptorPackets, 0, 250, 6, 250, 2, 64, 256, 31},
      {"least message size 32 over 16", kDescriptorPackets, 32, 16, 6, 32, 2, 64, 256, 31},
      {"exponent 1 behaves as 2", kDescriptorPackets, 0, 100, 1, 100, 2, 4, 256, 1},
      {"exponent 9 behaves as 7", kDescriptorPackets, 0, 100, 9, 100, 2, 128, 256, 63},
      {"byte stream doubles the buffer", 0, 0, 250, 6, 250, 2, 64, 512, 31},
      {"intact transport: no checksum", kDescriptorPackets | kDescriptorIntact, 0, 250, 6, 250, 0, 64, 254, 31},
      {"intact byte stream", kDescriptorIntact, 0, 250, 3, 250, 0, 8, 508, 3},
  };
  run_guest([&](GuestCpuState&) {
    start();
    for (const ShapeCase& k : cases) {
      SCOPED_TRACE(k.name);
      Shape got;
      write_descriptor(kPacketDescriptor, k.descriptor_flags, 0, k.least);
      prepare_endpoint(kEndpointA, kWaitInspect);
      // Read before the open, which gives this number to the channel and moves the counter on.
      const uint32_t number = guest_r32(kNextChannelNumber);
      on_wait = [&] {
        const uint32_t ch = channel(kEndpointA);
        got.message_size = word(ch, kChMessageSize);
        got.checksum = word(ch, kChChecksumSize);
        got.slot_count = word(ch, kChSlotCount);
        got.buffer_size = word(ch, kChFrameBufferSize);
        got.free_send = count(ch + kChFreeSend);
        got.free_receive = count(ch + kChFreeReceive);
        got.next_slot_key = word(ch, kChNextSlotKey);
        got.routine = word(ch, kChChecksumRoutine);
        got.block_bytes = op(kMemBlockSize, {ch});
        // One less than the slot count, the control slot included: 64 gives 63, made of 31 send
        // slots, 31 receive slots and the control slot. The 62 slots ahead of the control slot are
        // what the distance is divided by; the smallest count, 4, still leaves 2, so the divisor
        // is never zero.
        const uint32_t slots = got.slot_count - 1;
        got.slot_bytes = (word(ch, kChControlSlot) - (ch + kChHeaderBytes)) / (slots - 1);
        const uint32_t slot = got.slot_bytes;
        // Free send slots first (pushed to the front, so the last one leads), then the receive
        // slots keyed 1.., then the control slot and the buffer; every key and timer set up.
        const uint32_t half = k.window;
        std::vector<uint32_t> want_send, want_receive, want_keys;
        // Counts down from half - 1 to 0; the test comes before the decrement, so the unsigned
        // index ends the loop properly at 0. For a window of 31 the list must lead with slot 30.
        for (uint32_t i = half; i-- > 0;) want_send.push_back(ch + kChHeaderBytes + i * slot);
        // Receive slots lie behind the send slots in the block, at places 31 to 61 for a window of
        // 31, and are listed in rising order.
        for (uint32_t i = 0; i < half; ++i) want_receive.push_back(ch + kChHeaderBytes + (half + i) * slot);
        for (uint32_t i = 1; i <= half; ++i) want_keys.push_back(i);
        // Each check carries a name so that a failure tells which part of the layout is off, and
        // the loop below goes on to report the others too.
        const std::pair<const char*, bool> checks[] = {
            {"free send slots", items(ch + kChFreeSend) == want_send},
            {"free receive slots", items(ch + kChFreeReceive) == want_receive},
            {"receive keys", keys(ch + kChFreeReceive) == want_keys},
            {"frame buffer after the control slot", word(ch, kChFrameBuffer) == word(ch, kChControlSlot) + slot},
            {"number", word(ch, kChNumber) == number},
            {"endpoint", word(ch, kChEndpoint) == kEndpointA},
            {"descriptor", word(ch, kChDescriptor) == kPacketDescriptor},
            {"keys start", word(ch, kChNextSendKey) == 1 && word(ch, kChHighestAcked) == 0 &&
                               word(ch, kChNextDeliverKey) == 1},
            {"poll countdown", word(ch, kChPollCountdown) == 1},
            {"buffer empty", word(ch, kChFrameBufferFill) == 0},
            {"nothing sent or received", count(ch + kChSent) == 0 && count(ch + kChReceived) == 0},
            {"keyed lists", guest_r32(ch + kChSent + kPacketListKeyRoutine) == kChanPacketKey &&
                                guest_r32(ch + kChSent + kPacketListKeyContext) == ch},
            {"keyless list", guest_r32(ch + kChFreeSend + kPacketListKeyRoutine) == kSysKeyIdentity},
            {"opening life (one pass ran)", life(kEndpointA) == kEpOpening - 1},
        };
        got.layout_ok = true;
        for (const auto& [what, ok] : checks) {
          if (!ok) ADD_FAILURE() << what;
          got.layout_ok = got.layout_ok && ok;
        }
      };
      EXPECT_EQ(open(kEndpointA, kPacketDescriptor, k.size, k.exponent), 0u) << "the wait abandoned";
      // An abandoned open still uses up its channel number.
      EXPECT_EQ(guest_r32(kNextChannelNumber), number + 1);
    EXPECT_EQ(got.message_size, k.message_size);
    EXPECT_EQ(got.checksum, k.checksum);
    EXPECT_EQ(got.routine, k.checksum != 0 ? kCrc16 : 0u);
    EXPECT_EQ(got.slot_count, k.slot_count);
    EXPECT_EQ(got.buffer_size, k.buffer_size);
    EXPECT_EQ(got.free_send, k.window);
    EXPECT_EQ(got.free_receive, k.window);
    // The receive slots took keys 1 up to the window, so the next one to hand out is 32 for a
    // window of 31.
    EXPECT_EQ(got.next_slot_key, k.window + 1);
    // Rounded up to a multiple of 4. Size 6 with a checksum is exactly 24; size 250 without one is
    // 266 and becomes 268, the same as with the checksum.
    const uint32_t slot_bytes = (16 + k.checksum + k.message_size + 3) & ~3u;
    EXPECT_EQ(got.slot_bytes, slot_bytes);
    // Header, buffer and all slots with the control slot. For size 250 with checksum: 200 + 256 +
    // 63 * 268 = 17340.
    EXPECT_EQ(got.block_bytes, 200 + k.buffer_size + (k.slot_count - 1) * slot_bytes);
    EXPECT_TRUE(got.layout_ok);
    }
  });
}

TEST_F(ChanOpenTest, ChecksumAndSize250GiveSlotsOf268AndBuffersOf256Or512) {
  // The worked numbers: 16 + 2 + 250 = 268, 2 + 254 = 256, doubled for a byte stream.
  EXPECT_EQ((16u + kChanChecksumBytes + kChanMostMessage + 3) & ~3u, 268u);
  EXPECT_EQ(kChanChecksumBytes + kChanFrameBufferBase, 256u);
}

TEST_F(ChanOpenTest, ZeroParametersGetTheLibrarysDefaultsAndTheOpenHoldsItsOwnLostRoutine) {
  uint32_t lost_during_open = 0;
  run_guest([&](GuestCpuState&) {
    start();
    // Clears the whole endpoint, so each parameter reads 0 and its life is 0 too, which the open
    // insists on.
    for (uint32_t w = 0; w < kEpGameEntryBytes; w += 4) guest_w32(kEndpointA + w, 0);
    guest_w32(kEndpointA + kEpLostRoutine, kLost);
    // A wait of 0 becomes chan_no_op, which never abandons: let the peer answer from the
    // descriptor's open by putting an acknowledgement-only frame in the queue.
    const uint8_t ack[6] = {0xFE, 0, 0xFB, 0, 0, 0};
    std::vector<uint8_t> frame(ack, ack + 6);
    // Taken over all six bytes while the last two are still 0, and only then stored there, high
    // byte first. Storing anything in them earlier would change the sum.
    const uint16_t sum = crc16_bitwise(frame.data(), frame.size());
    frame[4] = static_cast<uint8_t>(sum >> 8);
    frame[5] = static_cast<uint8_t>(sum);
    a.datagrams.push_back(frame);
    // The descriptor's alive routine is called while the open waits, which makes it a way to see
    // the endpoint in mid-open; it must still answer 1 so that the peer counts as alive.
    FakeRoutine& noting = fake_routine(kDescAlive);
    noting.body = [&](GuestCpuState& c) {
      lost_during_open = guest_r32(kEndpointA + kEpLostRoutine);
      c.eax = 1;
    };
    EXPECT_EQ(open(kEndpointA, kPacketDescriptor, 100, 6), 1u);
    EXPECT_EQ(guest_r32(kEndpointA + kEpPollDivider), 1u);
    EXPECT_EQ(guest_r32(kEndpointA + kEpAckDelay), 10u);
    EXPECT_EQ(guest_r32(kEndpointA + kEpNakRepeat), 25u);
    EXPECT_EQ(guest_r32(kEndpointA + kEpResendInterval), 50u);
    EXPECT_EQ(guest_r32(kEndpointA + kEpWaitRoutine), kChanNoOp);
    EXPECT_EQ(guest_r32(kEndpointA + kEpReceiveRoutine), kChanNoOp);
    EXPECT_EQ(guest_r32(kEndpointA + kEpLostRoutine), kLost) << "the caller's lost routine is back";
    EXPECT_EQ(life(kEndpointA), 3000);
  });
  EXPECT_EQ(lost_during_open, kChanNoOp);
}

TEST_F(ChanOpenTest, AnAbandonedWaitOrARefusedTransportFreesTheBlockAndAnswers0) {
  run_guest([&](GuestCpuState&) {
    start();
    prepare_endpoint(kEndpointA, kWaitAbandon);
    EXPECT_EQ(open(kEndpointA, kPacketDescriptor), 0u);
    EXPECT_EQ(a.opens, 1u);
    EXPECT_EQ(a.closes, 1u) << "the abandoned open closed the descriptor";
    EXPECT_EQ(life(kEndpointA), 0);
    EXPECT_EQ(channel(kEndpointA), 0u);
    EXPECT_EQ(count(kOpenChannels), 0u);
    EXPECT_EQ(guest_r32(kEndpointA + kEpLostRoutine), kChanNoOp) << "the saved lost routine is not put back";

    prepare_endpoint(kEndpointA, kWaitAbandon);
    // Now the transport itself refuses, so the open fails before there is anything to wait for or
    // to close.
    a.open_answer = 0;
    EXPECT_EQ(open(kEndpointA, kPacketDescriptor), 0u);
    EXPECT_EQ(a.opens, 2u);
    EXPECT_EQ(a.closes, 1u) << "a refused open is not closed";
    EXPECT_EQ(channel(kEndpointA), 0u);
    // Both blocks went back to the heap: a third open gets the first one's address.
    a.open_answer = 1;
    uint32_t third = 0;
    prepare_endpoint(kEndpointA, kWaitInspect);
    on_wait = [&] { third = channel(kEndpointA); };
    open(kEndpointA, kPacketDescriptor);
    prepare_endpoint(kEndpointA, kWaitInspect);
    uint32_t fourth = 0;
    on_wait = [&] { fourth = channel(kEndpointA); };
    open(kEndpointA, kPacketDescriptor);
    // Two live blocks can't share an address, so equal ones mean the third open's block was free
    // again when the fourth was allocated.
    EXPECT_EQ(third, fourth);
  });
}

TEST_F(ChanOpenTest, OpeningAnEndpointThatStillNamesAChannelClosesThatOneFirst) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    // With the peer gone, the tick moves A's channel to the lost list, where it stays allocated
    // until someone closes it.
    a.alive = 0;
    tick();
    ASSERT_EQ(count(kLostChannels), 1u);
    prepare_endpoint(kEndpointA, kWaitAbandon);
    // Points the endpoint at the lost block by hand, after prepare_endpoint so that nothing set
    // there can overwrite it.
    guest_w32(kEndpointA + kEpChannel, guest_r32(kLostChannels + kPacketListHead));
    a.alive = 1;
    // The 0 comes from the abandoned wait and says nothing of the old channel; the empty lost list
    // below is the proof that it was closed.
    EXPECT_EQ(open(kEndpointA, kPacketDescriptor), 0u);
    EXPECT_EQ(count(kLostChannels), 0u) << "the lost channel was closed and freed";
  });
}

TEST_F(ChanOpenTest, APeerLostDuringTheWaitFailsTheOpenAndLeavesTheBlockInNoList) {
  run_guest([&](GuestCpuState&) {
    start();
    prepare_endpoint(kEndpointA, kWaitInspect);
    // Dead before the open begins, so the loss is found during the open's own wait, not by a later
    // tick.
    a.alive = 0;
    EXPECT_EQ(open(kEndpointA, kPacketDescriptor), 0u);
    EXPECT_EQ(a.losts, 0u) << "the open's own lost routine stood in";
    EXPECT_EQ(life(kEndpointA), 0);
    EXPECT_EQ(channel(kEndpointA), 0u);
    EXPECT_EQ(count(kOpenChannels), 0u);
    EXPECT_EQ(count(kLostChannels), 0u) << "the freed block is not left on the lost list";
    // A shutdown straight after the failed open must still run through and clear the started flag.
    op(kSessChannelsShutdown, {});
    EXPECT_EQ(guest_r32(kChannelsStarted), 0u);
  });
}

TEST_F(ChanOpenTest, ClosingABlockInNoListLeavesItAndSaysSoOnTheDebugScreen) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    const uint32_t chb = channel(kEndpointB);
    // Taken out of the open list by hand, so the close finds the block neither there nor on the
    // lost list and reports each miss in its own line.
    op(kXportListRemove, {kOpenChannels, chb});
    EXPECT_EQ(op(kSessCloseChannel, {kEndpointB}), 1u);
    EXPECT_EQ(channel(kEndpointB), chb) << "the endpoint keeps its channel";
    ASSERT_EQ(debug_lines.size(), 2u);
    EXPECT_EQ(debug_lines[0], "channel 1 closed while not open");
    EXPECT_EQ(debug_lines[1], "channel 1 is in no list");
  });
}

}  // namespace

namespace {

TEST_F(ChanOpenTest, VisitCallsTheVisitorForEveryOpenChannelFromTheHead) {
  std::vector<uint32_t> visited;
  FakeRoutine& visitor = fake_routine(kVisitor);
  visitor.body = [&](GuestCpuState& c) {
    visited.push_back(arg<0>(c));
    EXPECT_EQ(arg<1>(c), 0x5EEDu);
    // An answer of 1 lets the walk go on to the next channel.
    c.eax = 1;
  };
  run_guest([&](GuestCpuState&) {
    start();
    EXPECT_EQ(op(kSessChannelsVisit, {kVisitor, 0x5EED}), 0xFFFFFFFFu) << "no channel: no visit";
    connect(kPacketDescriptor);
    EXPECT_EQ(op(kSessChannelsVisit, {kVisitor, 0x5EED}), 0xFFFFFFFFu) << "a walk no visitor stopped";
    // Compares the whole record, so it also proves that the first walk, made with no channel open,
    // called nobody.
    EXPECT_EQ(visited, (std::vector<uint32_t>{channel(kEndpointB), channel(kEndpointA)})) << "the last opened first";
  });
}

}  // namespace
