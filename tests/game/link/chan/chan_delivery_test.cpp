// Reliable in-order delivery between two ends in one process: thousands of messages each way over
// a lossy packet link and over a damaging byte stream, the full window, a lost frame asked for
// again, and a transport without room.
#include <string>
#include <vector>

#include "tests/kit/chan_link_fixture.h"

using namespace chan_test;

namespace {

// Lengths run from 1 to 250 and are never 0, since a length byte of 0 marks a frame without data.
// The generator is taken by reference, so two calls in a row give different lists, while a fixed
// seed gives the same ones on every run.
std::vector<std::vector<uint8_t>> random_messages(std::mt19937& r, size_t n) {
  std::vector<std::vector<uint8_t>> out(n);
  for (auto& m : out) {
    m.resize(1 + r() % 250);
    for (auto& byte : m) byte = static_cast<uint8_t>(r());
  }
  return out;
}

// Data frames (length byte above 0) among what an end wrote, with their sequence bytes.
std::vector<uint8_t> data_sequences(const Peer& p) {
  // A frame shorter than the four header bytes is passed over before its length and code bytes are
  // read. Resent frames count again, so a sequence such as 1, 2, 3, 2 shows a resend and its
  // place.
  std::vector<uint8_t> v;
  for (const auto& f : p.written)
    if (f.size() >= 4 && f[1] != 0) v.push_back(f[2]);
  return v;
}
// A negative acknowledgement has length 0 and carries the missing key in its code byte, which is
// therefore below 0x80. The other frames without data, acknowledgement-only 0xFB and disconnect
// 0xFF, lie above that and are not counted.
size_t negative_acks(const Peer& p) {
  size_t n = 0;
  for (const auto& f : p.written) n += f.size() >= 4 && f[1] == 0 && f[2] < 0x80;
  return n;
}

class ChanDeliveryTest : public ChanTest {
 protected:
  // Sends every message of both lists as fast as the windows take them, one tick between rounds,
  // until both ends have everything (or the tick budget runs out).
  void exchange(const std::vector<std::vector<uint8_t>>& from_a, const std::vector<std::vector<uint8_t>>& from_b,
                uint32_t most_ticks) {
    size_t next_a = 0, next_b = 0;
    // The sizes are compared crosswise, because what A received came from B's list. Only counts
    // end the loop, so the caller has to compare the contents. A send that does not answer 1
    // leaves its index where it is, and the same message is tried again after the next tick.
    for (uint32_t t = 0; t < most_ticks && (a.received.size() < from_b.size() || b.received.size() < from_a.size());
         ++t) {
      while (next_a < from_a.size() && send(kEndpointA, from_a[next_a]) == 1) ++next_a;
      while (next_b < from_b.size() && send(kEndpointB, from_b[next_b]) == 1) ++next_b;
      tick();
    }
  }
};

TEST_F(ChanDeliveryTest, TenThousandMessagesEachWayOverALossyPacketLinkArriveWholeInOrderOnce) {
  std::mt19937 r(777);
  const auto from_a = random_messages(r, 10000), from_b = random_messages(r, 10000);
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    for (Peer* p : {&a, &b}) {
      p->filter = Filter{0.10, 0.05, 0.05, 0, 8};
      // Nothing in this test reads the written frames, so they are not kept over the long run.
      p->keep_written = false;
    }
    // The tick budget only bounds a run that stalls. Should it run out, the size checks after the
    // guest run fail.
    exchange(from_a, from_b, 200000);
    EXPECT_EQ(a.losts + b.losts, 0u);
    EXPECT_NE(life(kEndpointA), 0);
    EXPECT_NE(life(kEndpointB), 0);
  });
  // The sizes are asserted first so that the indexing below stays in range. Comparing by index
  // also catches a repeat: if message 5 came twice, position 6 would hold message 5 and differ.
  ASSERT_EQ(b.received.size(), from_a.size());
  ASSERT_EQ(a.received.size(), from_b.size());
  for (size_t i = 0; i < from_a.size(); ++i) ASSERT_EQ(b.received[i], from_a[i]) << "message " << i << " to B";
  for (size_t i = 0; i < from_b.size(); ++i) ASSERT_EQ(a.received[i], from_b[i]) << "message " << i << " to A";
}

TEST_F(ChanDeliveryTest, OverAByteStreamThatSplitsJoinsAndFlipsBitsEveryMessageArrivesIntactInOrder) {
  std::mt19937 r(4242);
  const auto from_a = random_messages(r, 10000), from_b = random_messages(r, 10000);
  run_guest([&](GuestCpuState&) {
    start();
    connect(kStreamDescriptor);
    for (Peer* p : {&a, &b}) {
      p->filter = Filter{0.03, 0, 0, 0.05, 8};
      p->keep_written = false;
    }
    exchange(from_a, from_b, 400000);
    EXPECT_EQ(a.losts + b.losts, 0u);
  });
  ASSERT_EQ(b.received.size(), from_a.size());
  ASSERT_EQ(a.received.size(), from_b.size());
  for (size_t i = 0; i < from_a.size(); ++i) ASSERT_EQ(b.received[i], from_a[i]) << "message " << i << " to B";
  for (size_t i = 0; i < from_b.size(); ++i) ASSERT_EQ(a.received[i], from_b[i]) << "message " << i << " to A";
}

TEST_F(ChanDeliveryTest, FullWindowRefusesSendsHoldsFramesWithoutNegativeAcksAndDrainsInOrder) {
  std::mt19937 r(5);
  const auto msgs = random_messages(r, 70);
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    // B's receiver now takes no message, so frames that arrive in order pile up in B's received
    // list instead of being delivered.
    b.refuse = true;
    size_t sent = 0;
    while (sent < msgs.size() && send(kEndpointA, msgs[sent]) == 1) ++sent;
    // Exponent 6 gives 2^5 - 1 = 31 send slots. The loop stops at the 32nd send, which finds none
    // free.
    EXPECT_EQ(sent, 31u) << "the window of exponent 6";
    EXPECT_NE(life(kEndpointA), 0) << "a full window leaves the channel open";
    const uint32_t chb = channel(kEndpointB);
    tick();
    EXPECT_EQ(count(chb + kChReceived), 31u);
    EXPECT_EQ(count(chb + kChFreeReceive), 0u);
    tick(30);
    EXPECT_EQ(negative_acks(b), 0u) << "a full receive window asks for nothing";
    // Acknowledging depends on B holding the frames and not on their delivery. A's slots become
    // free although B's receiver has taken nothing.
    EXPECT_EQ(count(channel(kEndpointA) + kChSent), 0u) << "the acknowledgement covers every frame held";
    while (sent < msgs.size() && send(kEndpointA, msgs[sent]) == 1) ++sent;
    // The 31 slots given back take messages 32 to 62, so 8 of the 70 are still unsent.
    EXPECT_EQ(sent, 62u);
    tick(30);
    // B has no free receive slot for the second windowful. It keeps its first 31 frames, and A has
    // to send the others again later.
    EXPECT_EQ(count(chb + kChReceived), 31u) << "newer frames were dropped";
    EXPECT_TRUE(b.received.empty());
    b.refuse = false;
    // The sends stay inside the loop because the last 8 messages find a slot only once B has
    // drained and acknowledged earlier ones.
    for (int t = 0; t < 200 && b.received.size() < msgs.size(); ++t) {
      while (sent < msgs.size() && send(kEndpointA, msgs[sent]) == 1) ++sent;
      tick();
    }
  });
  ASSERT_EQ(b.received.size(), msgs.size());
  for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(b.received[i], msgs[i]) << i;
}

TEST_F(ChanDeliveryTest, ALostFrameIsAskedForAtOnceResentAtTheNextTimerPassAndDeliveredOnceInOrder) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    const uint32_t chb = channel(kEndpointB);
    // Both records are emptied after connecting, so the exact sequences checked below hold only
    // this test's frames.
    a.written.clear();
    b.written.clear();
    send(kEndpointA, {1});
    // Set between the first and second send, this makes key 2 the one frame lost on the way to B.
    b.drop_next = 1;
    send(kEndpointA, {2, 2});
    send(kEndpointA, {3, 3, 3});
    tick();
    // B took 1 and 3, delivered 1 and keeps 3; it asked for 2 in the same pass.
    EXPECT_EQ(b.received, (std::vector<std::vector<uint8_t>>{{1}}));
    EXPECT_EQ(keys(chb + kChReceived), std::vector<uint32_t>{3});
    ASSERT_EQ(negative_acks(b), 1u);
    EXPECT_EQ(b.written.back()[1], 0);
    EXPECT_EQ(b.written.back()[2], 2) << "the negative acknowledgement names key 2";
    EXPECT_EQ(data_sequences(a), (std::vector<uint8_t>{1, 2, 3, 2})) << "A resent 2 in the pass that read it";
    tick();
    // The resent 2 fills the gap, and the 3 that B had kept follows in the same tick without being
    // sent again.
    EXPECT_EQ(b.received, (std::vector<std::vector<uint8_t>>{{1}, {2, 2}, {3, 3, 3}}));
    // The extra ticks give a late duplicate or a repeated request time to show up.
    tick(40);
    EXPECT_EQ(b.received.size(), 3u) << "each once";
    EXPECT_EQ(negative_acks(b), 1u);
  });
}

TEST_F(ChanDeliveryTest, WithATransportRefusingWritesSendStillTakesAWindowfulAndTheFramesGoOutLater) {
  std::mt19937 r(9);
  const auto msgs = random_messages(r, 40);
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    // With no room the transport takes no frame, yet send still answers 1, because a message
    // counts as accepted once it has a window slot.
    a.room = 0;
    a.written.clear();
    size_t sent = 0;
    while (sent < msgs.size() && send(kEndpointA, msgs[sent]) == 1) ++sent;
    EXPECT_EQ(sent, 31u);
    tick(20);
    EXPECT_TRUE(a.written.empty());
    // After 20 refused ticks each waiting frame still has a countdown of 1 or less, so a refused
    // write has not started a new long wait. The read is signed so that a value below zero passes
    // too.
    for (uint32_t slot : items(channel(kEndpointA) + kChSent)) EXPECT_LE(guest_rs32(slot + kCpCountdown), 1);
    // The largest frame is 6 bytes of header and checksum plus 250 of payload, 256 in all, so 300
    // has room for any of them.
    a.room = 300;
    for (int t = 0; t < 300 && b.received.size() < msgs.size(); ++t) {
      while (sent < msgs.size() && send(kEndpointA, msgs[sent]) == 1) ++sent;
      tick();
    }
  });
  ASSERT_EQ(b.received.size(), msgs.size());
  for (size_t i = 0; i < msgs.size(); ++i) EXPECT_EQ(b.received[i], msgs[i]) << i;
}

}  // namespace

namespace {

// The log lines of a short lossy exchange at the highest channel log level, with the network log
// started: each names its channel, and the lines of a gap, a negative acknowledgement and a resend
// are there.
TEST_F(ChanDeliveryTest, AtTheHighestLogLevelTheExchangeWritesItsLinesToTheNetworkLog) {
  std::vector<std::string> texts;
  std::vector<uint32_t> channels;
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    guest_w32(kChannelLogLevel, 6);
    // A failing ASSERT leaves only the lambda, and the test body goes on after the guest run. The
    // check there that texts is not empty covers that case.
    ASSERT_EQ(op(kXportLogStart, {4096}), 1u);
    send(kEndpointA, {1});
    b.drop_next = 1;
    send(kEndpointA, {2});
    send(kEndpointA, {3});
    tick(3);
    EXPECT_EQ(b.received.size(), 3u);
    const uint32_t ring = guest_r32(kNetLogRing);
    const uint32_t held = guest_r32(kNetLogHeld);
    for (uint32_t i = 0; i < held; ++i) {
      const uint32_t r = ring + kNetLogRecordBytes * i;
      if ((guest_r8(r + kNetLogFlags) & kNetLogFlagText) == 0) continue;
      // The text lies behind the record's data bytes: with a data length of 4 it starts 4 bytes
      // into the area. Records without the text flag are skipped above, as they have no string to
      // read.
      texts.push_back(text(r + kNetLogArea + guest_r8(r + kNetLogDataLength)));
      channels.push_back(guest_r8(r + kNetLogChannel));
    }
  });
  // The whole string must be equal, so a line counts as found only if the log holds it word for
  // word.
  auto has = [&](uint32_t address) {
    for (const std::string& t : texts)
      if (t == text(address)) return true;
    return false;
  };
  ASSERT_FALSE(texts.empty());
  for (uint32_t line : {kChanLogSent, kChanLogStored, kChanLogGap, kChanLogNakSent, kChanLogNakReceived,
                        kChanLogResent, kChanLogDeliver, kChanLogAck, kChanLogAckByte}) {
    EXPECT_TRUE(has(line)) << text(line);
  }
  bool named_b = false;
  // Channel numbers start at 0, so the second channel is number 1.
  for (uint32_t ch : channels) named_b = named_b || ch == 1;
  EXPECT_TRUE(named_b) << "the second channel's number is in its lines";
}

}  // namespace

namespace {

// The smallest and the largest window over the lossy link: one message in flight, and 63, the
// most the 7-bit sequence numbers keep apart; with a poll divider of 2 on one end.
class ChanWindowTest : public ChanDeliveryTest {
 protected:
  // The window is 2^(exponent - 1) - 1 slots: exponent 2 gives 1 and exponent 7 gives 63. The
  // exponent also goes into the seed, so the two tests use different messages.
  void run_window(uint32_t exponent) {
    std::mt19937 r(100 + exponent);
    const auto from_a = random_messages(r, 1500), from_b = random_messages(r, 1500);
    run_guest([&](GuestCpuState&) {
      start();
      guest_w32(kEndpointB + kEpPollDivider, 2);
      connect(kPacketDescriptor, 250, exponent);
      EXPECT_EQ(count(channel(kEndpointA) + kChFreeSend), (1u << (exponent - 1)) - 1);
      for (Peer* p : {&a, &b}) {
        p->filter = Filter{0.10, 0.05, 0.10, 0, 12};
        p->keep_written = false;
      }
      exchange(from_a, from_b, 200000);
    });
    ASSERT_EQ(b.received, from_a);
    ASSERT_EQ(a.received, from_b);
  }
};

TEST_F(ChanWindowTest, TheSmallestWindowDeliversInOrderOverALossyLink) { run_window(2); }
TEST_F(ChanWindowTest, TheLargestWindowDeliversInOrderOverALossyLink) { run_window(7); }

TEST_F(ChanDeliveryTest, APassFindingTheChannelBusyReturnsAtOnce) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    const uint32_t cha = channel(kEndpointA);
    send(kEndpointB, {4, 4});
    const int32_t life_before = life(kEndpointA);
    // Setting the flag by hand stands for a pass already running on this channel. The pump must
    // then leave the waiting frame unread, which the read count taken next shows.
    guest_w32(cha + kChBusy, 1);
    const uint32_t reads = a.reads;
    EXPECT_EQ(op(kChanPump, {cha, 1}), 1u);
    EXPECT_EQ(a.reads, reads) << "nothing read";
    EXPECT_EQ(life(kEndpointA), life_before) << "no timer work";
    EXPECT_TRUE(a.received.empty());
    // The flag has to be cleared first, or the receive pass would return at once as well. That
    // pass then finds B's message still waiting, so the skipped pass lost nothing.
    guest_w32(cha + kChBusy, 0);
    EXPECT_EQ(op(kSessReceivePacket, {kEndpointA}), 1u);
    EXPECT_EQ(a.received, (std::vector<std::vector<uint8_t>>{{4, 4}}));
    EXPECT_EQ(life(kEndpointA), 3000) << "a valid frame gives the life back; a receive pass does not count down";
    EXPECT_EQ(word(cha, kChBusy), 0u);
  });
}

}  // namespace
