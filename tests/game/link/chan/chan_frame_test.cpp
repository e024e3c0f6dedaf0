// The frame format: the sequence-key rule, crc16 and the frame checksum against a bitwise
// reference, the parser's steps over damaged input, and the acknowledgements that change nothing.
#include <vector>

#include "tests/kit/chan_link_fixture.h"

using namespace chan_test;

namespace {

// Builds frames independently of the channel's own writer and calls the parser directly, so each
// side of the format is checked against a separate reference.
class ChanFrameTest : public ChanTest {
 protected:
  // A frame as the channel writes it, checksum filled bit by bit.
  static std::vector<uint8_t> frame(uint8_t code, uint8_t ack, const std::vector<uint8_t>& payload,
                                    bool checksum = true) {
    std::vector<uint8_t> f = {0xFE, static_cast<uint8_t>(payload.size()), code, ack};
    // The checksum covers the whole frame with its own two bytes at zero, so they are put in as
    // zeros before it is computed. The length byte counts the payload alone.
    if (checksum) f.insert(f.end(), {0, 0});
    f.insert(f.end(), payload.begin(), payload.end());
    if (checksum) {
      const uint16_t v = crc16_bitwise(f.data(), f.size());
      f[4] = static_cast<uint8_t>(v >> 8);
      f[5] = static_cast<uint8_t>(v);
    }
    return f;
  }
  // chan_parse_frame on `bytes` placed in guest memory; answers the bytes used.
  uint32_t parse(uint32_t ch, const std::vector<uint8_t>& bytes, uint32_t stored_counter) {
    constexpr uint32_t kInput = 0x05003000;
    // Empty input has nothing to copy, and the parser is still called with a length of 0.
    if (!bytes.empty()) guest_write(kInput, bytes.data(), static_cast<uint32_t>(bytes.size()));
    GuestCpuState& c = *guest_running;
    const uint32_t keep_ecx = 0xC1C1C1C1;
    // The routine takes its arguments in registers: channel in EAX, address of the stored counter
    // in EDX, input in EBX and its length in ECX. ESI carries no argument, only a known value that
    // must come back unchanged.
    c.eax = ch;
    c.edx = stored_counter;
    c.ebx = kInput;
    c.ecx = static_cast<uint32_t>(bytes.size());
    c.esi = keep_ecx;
    call(c, kChanParseFrame, kKitEntryAddress);
    EXPECT_EQ(c.edx, stored_counter) << "register routines keep every register but eax";
    EXPECT_EQ(c.esi, keep_ecx);
    return c.eax;
  }
  // The first vector is taken by value, so a frame shared by several cases is not altered by
  // joining.
  static std::vector<uint8_t> cat(std::vector<uint8_t> x, const std::vector<uint8_t>& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  }
};

struct SeqCase {
  uint32_t reference, low, mask, key;
};

TEST_F(ChanFrameTest, TheSequenceRuleGivesTheSmallestKeyNotBelowTheReference) {
  // With reference 0x1234, low 3 and mask 0xF, the candidate 0x1233 is below the reference, so one
  // step of 0x10 gives 0x1243. With reference 0xFFFFFFF0 and low 0x10, 0xFFFFFF90 is too small and
  // adding 0x80 wraps around to 0x10.
  const SeqCase cases[] = {
      {0x7F, 0x01, 0x7F, 0x81},  {0x7F, 0x7F, 0x7F, 0x7F},   {0x100, 0x05, 0x7F, 0x105},
      {0x100, 0x7F, 0x7F, 0x17F}, {1, 0, 0x7F, 0x80},        {0, 0, 0x7F, 0},
      {0x1234, 0x3, 0xF, 0x1243}, {0xFFFFFFF0, 0x10, 0x7F, 0x10}, {0x80, 0x00, 0x7F, 0x80},
  };
  run_guest([&](GuestCpuState&) {
    for (const SeqCase& k : cases) {
      EXPECT_EQ(op(kSeqExtend, {k.reference, k.low, k.mask}), k.key) << std::hex << k.reference << " " << k.low;
      // The host function is held to the same table as the guest routine, so the two cannot drift
      // apart on these cases.
      EXPECT_EQ(seq_extend_value(k.reference, k.low, k.mask), k.key);
    }
  });
}

TEST_F(ChanFrameTest, Crc16MatchesTheBitwiseReferenceAndTheFrameCarriesItMostSignificantByteFirst) {
  std::mt19937 r(31);
  run_guest([&](GuestCpuState&) {
    start();
    for (uint32_t n : {0u, 1u, 2u, 6u, 17u, 255u, 256u, 300u}) {
      std::vector<uint8_t> data(n);
      for (auto& x : data) x = static_cast<uint8_t>(r());
      if (n != 0) guest_write(kMessage, data.data(), n);
      EXPECT_EQ(op(kCrc16, {kMessage, n}) & 0xFFFF, crc16_bitwise(data.data(), n)) << n;
    }
    // With no bytes to work on, the routine must hand back its initial value.
    EXPECT_EQ(op(kCrc16, {kMessage, 0}), kCrc16Initial);
    connect(kPacketDescriptor);
    a.written.clear();
    // The payload contains the marker value 0xFE. The size check below, 4 + 2 + 5 = 11 bytes,
    // shows that it is sent as it is, without escaping.
    const std::vector<uint8_t> payload = {1, 2, 3, 0xFE, 0xFF};
    ASSERT_EQ(send(kEndpointA, payload), 1u);
    ASSERT_EQ(a.written.size(), 1u);
    std::vector<uint8_t> f = a.written[0];
    ASSERT_EQ(f.size(), 4u + 2 + payload.size());
    EXPECT_EQ(f[0], 0xFE);
    EXPECT_EQ(f[1], payload.size());
    EXPECT_EQ(f[2], 1) << "key 1";
    EXPECT_EQ(f[3], 0) << "nothing received in order yet";
    // The two checksum bytes are saved and then zeroed, because the sum was taken over the frame
    // in that state.
    const uint8_t hi = f[4], lo = f[5];
    f[4] = f[5] = 0;
    const uint16_t v = crc16_bitwise(f.data(), f.size());
    EXPECT_EQ(hi, v >> 8);
    EXPECT_EQ(lo, v & 0xFF);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 6, f.end()), payload);
  });
}

struct ParseCase {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t used;
  uint32_t ack_now;        // the rise of acknowledge-now
  uint32_t frames;         // the rise of frames received
  uint32_t stored;         // data frames stored
};

TEST_F(ChanFrameTest, TheParserStepsOverDamagedInputAsSpecified) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kStreamDescriptor);
    const uint32_t ch = channel(kEndpointA);
    const auto ack_only = frame(0xFB, 0, {});
    auto bad_sum = ack_only;
    // Byte 5 is the low half of the checksum, so everything else in this frame remains valid.
    bad_sum[5] ^= 1;
    const auto data1 = frame(1, 0, {9, 8, 7});
    // The order of the cases matters, since all of them run on one channel: the good data frame
    // leaves key 1 stored, which makes the next case a duplicate. A use of 0 means the parser
    // waits for more bytes. After a length of 0xFE it steps over one byte only, because the second
    // 0xFE may be the marker of a real frame. Key 0x40 is 64, beyond the 31 slots from key 1.
    const ParseCase cases[] = {
        {"no marker drops every byte", {1, 2, 3}, 3, 0, 0, 0},
        {"nothing at all", {}, 0, 0, 0, 0},
        {"header cut short waits", {0xFE, 0, 0xFB}, 0, 0, 0, 0},
        {"bytes before a short header are skipped", {7, 0xFE, 0}, 1, 1, 0, 0},
        {"bytes before a good frame", cat({9, 9}, ack_only), 8, 1, 1, 0},
        {"good acknowledgement-only frame", ack_only, 6, 0, 1, 0},
        {"length 0xFE steps over the marker only", cat({0xFE}, ack_only), 1, 1, 0, 0},
        {"length above the message size steps over two", {0xFE, 251, 0, 0, 0, 0}, 2, 1, 0, 0},
        {"payload cut short waits", {0xFE, 10, 1, 0, 0, 0, 1, 2, 3}, 0, 0, 0, 0},
        {"bad checksum skips three", bad_sum, 3, 1, 0, 0},
        {"good data frame is stored", data1, 9, 0, 1, 1},
        {"the same frame again is dropped", data1, 9, 0, 1, 0},
        {"beyond the window is dropped", frame(0x40, 0, {1}), 7, 0, 1, 0},
    };
    constexpr uint32_t kStored = 0x05004000;
    for (const ParseCase& k : cases) {
      SCOPED_TRACE(k.name);
      guest_w32(kStored, 0);
      guest_w32(ch + kChAckNow, 0);
      // This counter is not reset between cases, so its rise is measured. The other two are set to
      // 0 before each call and can be compared directly.
      const uint32_t frames = word(ch, kChFramesReceived);
      EXPECT_EQ(parse(ch, k.bytes, kStored), k.used);
      EXPECT_EQ(word(ch, kChAckNow), k.ack_now);
      EXPECT_EQ(word(ch, kChFramesReceived) - frames, k.frames);
      EXPECT_EQ(guest_r32(kStored), k.stored);
    }
    EXPECT_EQ(keys(ch + kChReceived), std::vector<uint32_t>{1});
    // A packet descriptor does not search: a datagram that does not start with the marker is
    // dropped whole.
    guest_w32(ch + kChDescriptor, kPacketDescriptor);
    guest_w32(ch + kChAckNow, 0);
    // All 7 bytes, the stray one and the 6 of the good frame, are used up without asking for an
    // acknowledgement, whereas a stream would have found the frame behind the stray byte.
    EXPECT_EQ(parse(ch, cat({1}, ack_only), kStored), 7u);
    EXPECT_EQ(word(ch, kChAckNow), 0u);
    guest_w32(ch + kChDescriptor, kStreamDescriptor);
  });
}

TEST_F(ChanFrameTest, OnAByteStreamABadFrameIsSkippedAndTheLowestMissingKeyIsAskedFor) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kStreamDescriptor);
    const uint32_t ch = channel(kEndpointA);
    auto damaged = frame(1, 0, {5, 5});
    // Byte 6 is the first payload byte, after four header bytes and two of checksum. The header
    // still reads as key 1, and only the checksum gives the damage away.
    damaged[6] ^= 0x10;
    // The damaged key 1, then key 2 whole: 2 waits, a negative acknowledgement for 1 goes out.
    const auto two = frame(2, 0, {6});
    // The bytes go straight into A's incoming stream, so B's channel takes no part and never
    // resends key 1.
    for (uint8_t x : cat(damaged, two)) a.stream.push_back(x);
    a.written.clear();
    // One read takes whatever chunk the stream gives; run passes until both frames were parsed.
    for (int i = 0; i < 20 && a.stream.size() != 0; ++i) op(kSessReceivePacket, {kEndpointA});
    EXPECT_EQ(keys(ch + kChReceived), std::vector<uint32_t>{2});
    ASSERT_FALSE(a.written.empty());
    const auto& nak = a.written.front();
    EXPECT_EQ(nak[1], 0);
    EXPECT_EQ(nak[2], 1) << "asks for key 1";
    EXPECT_TRUE(a.received.empty());
  });
}

TEST_F(ChanFrameTest, AcknowledgementsNotAboveTheHighestOrNotBelowTheNextSendKeyChangeNothing) {
  run_guest([&](GuestCpuState&) {
    start();
    connect(kPacketDescriptor);
    b.killed = true;  // nothing reaches B, so nothing is acknowledged by it
    const uint32_t ch = channel(kEndpointA);
    for (uint8_t i = 1; i <= 3; ++i) send(kEndpointA, {i});
    auto ack = [&](uint32_t byte) {
      GuestCpuState& c = *guest_running;
      c.eax = ch;
      c.edx = byte;
      call(c, kChanHandleAck, kKitEntryAddress);
    };
    // Keys 1 to 3 were sent, so the next send key is 4 and an acknowledgement of 5 names a frame
    // that does not exist yet.
    ack(5);
    EXPECT_EQ(word(ch, kChHighestAcked), 0u) << "not below the next send key";
    EXPECT_EQ(keys(ch + kChSent), (std::vector<uint32_t>{1, 2, 3}));
    // Acknowledgements are cumulative: 2 releases keys 1 and 2 together. Key 3 still holds one of
    // the 31 slots, which leaves 30 free.
    ack(2);
    EXPECT_EQ(word(ch, kChHighestAcked), 2u);
    EXPECT_EQ(keys(ch + kChSent), std::vector<uint32_t>{3});
    EXPECT_EQ(count(ch + kChFreeSend), 30u);
    ack(1);
    EXPECT_EQ(word(ch, kChHighestAcked), 2u) << "not above the highest";
    ack(0x7F);
    EXPECT_EQ(word(ch, kChHighestAcked), 2u) << "0x7F means key 0x7F, beyond what was sent";
    // A valid acknowledgement still works after the ignored ones and empties the sent list.
    ack(3);
    EXPECT_TRUE(keys(ch + kChSent).empty());
  });
}

}  // namespace
