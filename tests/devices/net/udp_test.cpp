// The host UDP layer, checked against itself over this machine's loopback: what one socket sends
// another reads whole, with the sender's address.
#include <gtest/gtest.h>

#include <vector>

#include "tests/devices/net/net_fixture.h"

namespace {
// Sends real datagrams between RawPeer sockets, which bind to port 0 so that the system picks a
// free one for each. The platform layer is started before each test, ahead of the first socket.
// The peers do not block, so most receives poll through wait_real and a datagram still on its way
// is not taken for a missing one.
class Udp : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(platform_udp_startup()); }
};

TEST_F(Udp, DatagramArrivesWholeWithTheSendersPort) {
  RawPeer a;
  RawPeer b;
  ASSERT_NE(a.port, 0);
  ASSERT_NE(b.port, 0);
  ASSERT_NE(a.port, b.port);
  for (uint32_t n : {1u, 24u, 1048u}) {
    SCOPED_TRACE(n);
    // The seed is the low byte of the size: 1048 gives 24, so the last two payloads begin alike
    // and differ in length.
    std::vector<uint8_t> sent = pattern(n, static_cast<uint8_t>(n));
    ASSERT_TRUE(a.send(b.port, sent));
    PlatformUdpReceive info{};
    std::vector<uint8_t> got = b.receive(&info);
    EXPECT_EQ(got, sent);
    EXPECT_EQ(info.port, a.port);
    EXPECT_EQ(info.ipv4, kPlatformUdpLoopback);
  }
}

TEST_F(Udp, EmptySocketAnswersAtOnce) {
  RawPeer a;
  uint8_t buf[16];
  EXPECT_EQ(platform_udp_receive(a.udp, buf, sizeof buf).status, kPlatformUdpEmpty);
}

TEST_F(Udp, DatagramLargerThanTheBufferIsReportedCut) {
  RawPeer a;
  RawPeer b;
  std::vector<uint8_t> sent = pattern(1049, 3);
  ASSERT_TRUE(a.send(b.port, sent));
  // Sixteen guard bytes follow the 1048 offered. An overrun would show, as the pattern's byte 1048
  // is (3 + 1048 x 7) mod 256 = 0xAB, not 0xCC.
  std::vector<uint8_t> buf(1048 + 16, 0xCC);
  PlatformUdpReceive r{};
  ASSERT_TRUE(wait_real([&] {
    r = platform_udp_receive(b.udp, buf.data(), 1048);
    // RawPeer::receive waits for a whole datagram and would run into its timeout here.
    return r.status != kPlatformUdpEmpty;
  }));
  EXPECT_EQ(r.status, kPlatformUdpTruncated);
  EXPECT_EQ(r.bytes, 1048u);
  EXPECT_EQ(buf[1048], 0xCC);  // nothing written beyond the buffer
  EXPECT_EQ(platform_udp_receive(b.udp, buf.data(), 1048).status, kPlatformUdpEmpty);  // the rest is gone
}

TEST_F(Udp, BroadcastReachesASocketOnThisMachine) {
  SKIP_UNLESS_BROADCAST();
  RawPeer a;
  RawPeer b;
  std::vector<uint8_t> sent = pattern(40, 9);
  ASSERT_EQ(platform_udp_send(a.udp, kPlatformUdpBroadcast, b.port, sent.data(), 40), 40);
  PlatformUdpReceive info{};
  EXPECT_EQ(b.receive(&info), sent);
  EXPECT_EQ(info.port, a.port);
}

TEST_F(Udp, SecondBindToATakenPortFails) {
  RawPeer a;
  PlatformUdp* other = platform_udp_create();
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(platform_udp_bind(other, a.port));
  EXPECT_EQ(platform_udp_local_port(other), 0);
  platform_udp_close(other);
}

TEST_F(Udp, OptionsOfTheTransportAreAccepted) {
  PlatformUdp* u = platform_udp_create();
  ASSERT_NE(u, nullptr);
  EXPECT_TRUE(platform_udp_set_broadcast(u, true));
  EXPECT_TRUE(platform_udp_set_receive_buffer(u, kLanSocketReceiveBytes));
  EXPECT_TRUE(platform_udp_set_nonblocking(u));
  EXPECT_TRUE(platform_udp_disable_connection_reset(u));
  platform_udp_close(u);
  // Closing null must be harmless: RawPeer's destructor does it when the socket could not be
  // created.
  platform_udp_close(nullptr);
}
}  // namespace
