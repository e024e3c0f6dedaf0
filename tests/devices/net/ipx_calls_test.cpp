// The socket calls as the game makes them: argument words in guest memory, results in eax and the
// last error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "host/win32/api_binding.h"
#include "tests/devices/net/net_fixture.h"
#include "tests/kit/captured_log.h"

namespace {
// Calls the emulated IPX socket functions through wsock_call, passing argument words that are
// plain values or guest memory addresses, then checks the returned word, the last error and the
// bytes left in guest memory. The tests share the socket slots, the dynamic number counter, the
// last error and the transport in lan_state, so a call can depend on what an earlier one opened or
// bound. Datagrams are either queued directly by deliver or sent as UDP packets by a RawPeer,
// which first needs a call that opens the transport. Blocking calls run inside run_guest, where a
// second guest thread can supply the event that ends the wait.
const uint8_t kOtherNode[kIpxNodeBytes] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
constexpr uint32_t kWorker = 0x401000;

// Adds shorthand for the calls that need a guest word for their argument or result. fionread and
// set_nonblocking both overwrite kWord, so a test cannot keep a value there across them.
class IpxCalls : public NetTest {
 protected:
  uint32_t last_error() { return wsock_call(ipx_wsa_get_last_error, {}); }
  uint32_t fionread(uint32_t s) {
    // The filler makes a call that returns 0 without writing its result show up as 0xDEADBEEF
    // instead of a believable count.
    guest_w32(kWord, 0xDEADBEEF);
    EXPECT_EQ(wsock_call(ipx_call_ioctlsocket, {s, kFionread, kWord}), 0u);
    return guest_r32(kWord);
  }
  void set_nonblocking(uint32_t s, uint32_t on) {
    guest_w32(kWord, on);
    // ASSERT_EQ leaves only this helper when it fails; the calling test carries on.
    ASSERT_EQ(wsock_call(ipx_call_ioctlsocket, {s, kFionbio, kWord}), 0u);
  }
  // Queues a datagram for socket `number` as if another machine had sent it.
  void deliver(uint16_t number, const std::vector<uint8_t>& payload, uint16_t from_socket = 0x0777) {
    // Socket numbers travel high byte first, so 0x5000 becomes 0x50, 0x00 whatever the host's byte
    // order.
    uint8_t to[2] = {static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(number)};
    uint8_t from[2] = {static_cast<uint8_t>(from_socket >> 8), static_cast<uint8_t>(from_socket)};
    // Goes straight to the queueing routine instead of through a UDP socket, so tests of the queue
    // need no peer and no waiting.
    ipx_datagram_queue(to, kOtherNode, from, payload.data(), static_cast<uint32_t>(payload.size()));
  }
  // Reads 0 until the transport has been opened, which lets a test check whether a call opened it.
  uint16_t lan_port() { return lan_state.port.load(); }
};

TEST_F(IpxCalls, StartupFillsTheVersionRecordAndMakesTheNode) {
  // 404 bytes are the 400 of the record and one guard word. The nonzero fill proves both that
  // unused record bytes are cleared and that the word at offset 400 is not touched.
  std::memset(guest_ptr(kData), 0xCC, 404);
  EXPECT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  EXPECT_EQ(guest_r16(kData), 0x0101);
  EXPECT_EQ(guest_r16(kData + 2), 0x0101);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kData + 4))), "KVRPV IPX over UDP");
  // The description field takes 257 bytes after the two version words, so the status text starts
  // at 4 + 257 = 261, and its 129 bytes end where the limits begin, at 390.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kData + 261))), "Running");
  EXPECT_EQ(guest_r16(kData + 390), 32);
  EXPECT_EQ(guest_r16(kData + 392), 1024);
  EXPECT_EQ(guest_r32(kData + 396), 0u);
  // The description has 18 characters, so its terminator is at offset 22 and this is the first
  // byte after it. Offset 260 below is the field's last byte.
  EXPECT_EQ(guest_r8(kData + 4 + 19), 0);  // the rest of the description is zero
  EXPECT_EQ(guest_r8(kData + 260), 0);
  EXPECT_EQ(guest_r32(kData + 400), 0xCCCCCCCCu);  // nothing beyond the 400 bytes
  EXPECT_EQ(lan_state.node[0], 2);
  EXPECT_EQ(lan_port(), 0);  // the transport waits for the first call that needs it

  // A null record address still counts as success, and so does a record that starts 399 bytes
  // before the end of guest memory, one byte short of fitting.
  EXPECT_EQ(wsock_call(ipx_wsa_startup, {0x0101, 0}), 0u);
  EXPECT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kGuestMemorySize - 399}), 0u);  // does not fit: left alone
  EXPECT_EQ(wsock_call(ipx_wsa_cleanup, {}), 0u);
}

TEST_F(IpxCalls, SocketHandlesSlotsAndErrors) {
  // A wrong address family and a wrong socket type give the same error.
  EXPECT_EQ(wsock_call(ipx_call_socket, {2, kSockDgram, 0}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEafnosupport);
  EXPECT_EQ(wsock_call(ipx_call_socket, {kAfIpx, 1, 0}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEafnosupport);
  // A handle is 512 plus four times its slot index, so slot 1 is 516. Other tests rely on this
  // when they name handles outright.
  for (uint32_t i = 0; i < kIpxSocketSlots; ++i) EXPECT_EQ(open_socket(), 512 + 4 * i);
  EXPECT_EQ(open_socket(), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEmfile);
  // With every slot taken, closing 516 leaves slot 1 as the only free one, so the next socket must
  // get the same handle back.
  EXPECT_EQ(wsock_call(ipx_call_closesocket, {516}), 0u);
  EXPECT_EQ(open_socket(), 516u);
}

TEST_F(IpxCalls, NewSocketStartsClean) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  set_nonblocking(s, 1);
  // The datagram is left unread on purpose: closing has to drop it along with the binding and the
  // non-blocking flag.
  deliver(0x5000, pattern(5, 0));
  ASSERT_EQ(wsock_call(ipx_call_closesocket, {s}), 0u);
  // The check means something only if the same slot is reused, hence the comparison with the old
  // handle.
  ASSERT_EQ(open_socket(), s);
  const IpxSocket* slot = ipx_socket_of(s);
  EXPECT_EQ(slot->bound, 0);
  EXPECT_EQ(slot->non_blocking, 0);
  EXPECT_EQ(slot->queue_count, 0);
}

TEST_F(IpxCalls, HandlesThatNameNoSocketFailWithNotASocket) {
  open_socket();  // 512
  struct Call {
    const char* name;
    StubFunction fn;
  };
  const Call calls[] = {{"closesocket", ipx_call_closesocket}, {"setsockopt", ipx_call_setsockopt}, {"bind", ipx_call_bind},
                        {"getsockname", ipx_call_getsockname}, {"ioctlsocket", ipx_call_ioctlsocket}, {"sendto", ipx_call_sendto},
                        {"recvfrom", ipx_call_recvfrom}};
  // Only 512 is open. 511 and 513 sit right beside it, 516 is the next slot's handle but was not
  // opened, and 0x80000200 is 512 with the top bit set, which a lookup that drops high bits would
  // accept.
  for (uint32_t handle : {0u, 4u, 511u, 513u, 516u, 544u, 0xFFFFFFFFu, 0x80000200u}) {
    for (const Call& c : calls) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(handle));
      // Cleared each time so that an error left by the previous call cannot satisfy the check.
      ipx_last_error = 0;
      // One argument list serves all seven functions, which take between one and six words. The
      // handle comes first in each.
      EXPECT_EQ(wsock_call(c.fn, {handle, kAddr, kIpxSockaddrBytes, 0, kAddr, kIpxSockaddrBytes}), kIpxSocketError);
      EXPECT_EQ(last_error(), kWsaEnotsock);
    }
  }
  // The same call on the open handle succeeds, so the failures above come from the handle.
  EXPECT_EQ(wsock_call(ipx_call_setsockopt, {512, 0xFFFF, 0x20, kWord, 4}), 0u);
}

TEST_F(IpxCalls, DynamicNumbersCountUpFrom4000AndSkipTakenOnes) {
  uint32_t a = open_socket();
  uint32_t b = open_socket();
  uint32_t c = open_socket();
  ASSERT_EQ(bind_to(a, 0), 0u);
  ASSERT_EQ(bind_to(b, 0), 0u);
  // The length word is the room available on entry and the size written on return. Success leaves
  // 14 in it, so the later getsockname calls can reuse it.
  guest_w32(kLength, 14);
  ASSERT_EQ(wsock_call(ipx_call_getsockname, {a, kAddr, kLength}), 0u);
  EXPECT_EQ(guest_r8(kAddr + 12), 0x40);
  EXPECT_EQ(guest_r8(kAddr + 13), 0x00);
  ASSERT_EQ(wsock_call(ipx_call_getsockname, {b, kAddr, kLength}), 0u);
  EXPECT_EQ(sockaddr_number(kAddr), 0x4001);
  // 0x4001 went to b through the counter, and an explicit bind to it is refused just as if b had
  // asked for it by number.
  EXPECT_EQ(bind_to(c, 0x4001), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEaddrinuse);

  ASSERT_EQ(bind_to(c, 0x4002), 0u);  // taken explicitly: the counter steps over it
  uint32_t d = open_socket();
  ASSERT_EQ(bind_to(d, 0), 0u);
  EXPECT_EQ(sockaddr_number(kAddr), 0);  // bind does not write the address back
  ASSERT_EQ(wsock_call(ipx_call_getsockname, {d, kAddr, kLength}), 0u);
  EXPECT_EQ(sockaddr_number(kAddr), 0x4003);
  // The counter ends one past the number handed out: 0x4002 was taken, 0x4003 went to d, 0x4004
  // comes next.
  EXPECT_EQ(ipx_dynamic_counter, 0x4004);
}

// Sets the counter by hand to the last dynamic number. The first bind takes 0x7FFF and wraps the
// counter to 0x4000. The second finds 0x7FFF in use, wraps during its search, takes 0x4000 and
// leaves 0x4001.
TEST_F(IpxCalls, DynamicNumbersWrapFrom7FFFTo4000) {
  ipx_dynamic_counter = 0x7FFF;
  uint32_t a = open_socket();
  uint32_t b = open_socket();
  ASSERT_EQ(bind_to(a, 0), 0u);
  EXPECT_EQ(ipx_socket_of(a)->socket_number[0], 0x7F);
  EXPECT_EQ(ipx_socket_of(a)->socket_number[1], 0xFF);
  EXPECT_EQ(ipx_dynamic_counter, 0x4000);
  ipx_dynamic_counter = 0x7FFF;  // taken by a: steps on to 0x4000
  ASSERT_EQ(bind_to(b, 0), 0u);
  EXPECT_EQ(ipx_socket_of(b)->socket_number[0], 0x40);
  EXPECT_EQ(ipx_socket_of(b)->socket_number[1], 0x00);
  EXPECT_EQ(ipx_dynamic_counter, 0x4001);
}

TEST_F(IpxCalls, BindRefusesBadAddresses) {
  uint32_t s = open_socket();
  uint8_t zero[kIpxNodeBytes] = {};
  // The last argument replaces the address family, so this address is wrong in its family alone.
  write_ipx_address(kAddr, zero, 0x5000, 2);
  EXPECT_EQ(wsock_call(ipx_call_bind, {s, kAddr, 14}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEinval);
  write_ipx_address(kAddr, zero, 0x5000);
  EXPECT_EQ(wsock_call(ipx_call_bind, {s, kAddr, 13}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEinval);
  EXPECT_EQ(wsock_call(ipx_call_bind, {s, 0, 14}), kIpxSocketError);
  // Only 13 bytes remain from this address, so the last byte of a 14-byte address would lie
  // outside guest memory.
  EXPECT_EQ(wsock_call(ipx_call_bind, {s, kGuestMemorySize - 13, 14}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEinval);
  EXPECT_EQ(ipx_socket_of(s)->bound, 0);
  // Fourteen is the least length accepted, not the only one. The earlier refusals left the socket
  // unbound, so it can still be bound here.
  EXPECT_EQ(wsock_call(ipx_call_bind, {s, kAddr, 16}), 0u);
  EXPECT_EQ(ipx_socket_of(s)->bound, 1);
}

TEST_F(IpxCalls, GetsocknameWritesNodeAndNumber) {
  uint32_t s = open_socket();
  guest_w32(kLength, 14);
  // The buffer and length are good here, so the error comes from the socket having no number yet.
  EXPECT_EQ(wsock_call(ipx_call_getsockname, {s, kAddr, kLength}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEinval);
  ASSERT_EQ(bind_to(s, 0x1234), 0u);
  guest_w32(kLength, 13);
  EXPECT_EQ(wsock_call(ipx_call_getsockname, {s, kAddr, kLength}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  guest_w32(kLength, 14);
  EXPECT_EQ(wsock_call(ipx_call_getsockname, {s, 0, kLength}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  // Here the length word itself is out of reach: two of its four bytes lie beyond guest memory.
  EXPECT_EQ(wsock_call(ipx_call_getsockname, {s, kAddr, kGuestMemorySize - 2}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);

  // Sixteen filled bytes cover the 14-byte address and two guard bytes, which must keep 0xAA even
  // though the caller claims room for 100.
  std::memset(guest_ptr(kAddr), 0xAA, 16);
  guest_w32(kLength, 100);
  ASSERT_EQ(wsock_call(ipx_call_getsockname, {s, kAddr, kLength}), 0u);
  EXPECT_EQ(guest_r32(kLength), 14u);
  EXPECT_EQ(guest_r16(kAddr), kAfIpx);
  EXPECT_EQ(guest_r32(kAddr + 2), 0u);
  EXPECT_EQ(guest_bytes(kAddr + 6, 6), std::vector<uint8_t>(lan_state.node, lan_state.node + 6));
  EXPECT_EQ(lan_state.node[0], 2);
  EXPECT_EQ(sockaddr_number(kAddr), 0x1234);
  EXPECT_EQ(guest_r16(kAddr + 14), 0xAAAA);
}

TEST_F(IpxCalls, IoctlCommands) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  EXPECT_EQ(wsock_call(ipx_call_ioctlsocket, {s, kFionbio, 0}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  EXPECT_EQ(wsock_call(ipx_call_ioctlsocket, {s, 0x8004667C, kWord}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEinval);
  // Any nonzero argument turns the mode on, and it is stored as 1 rather than as the value given.
  set_nonblocking(s, 7);
  EXPECT_EQ(ipx_socket_of(s)->non_blocking, 1);
  set_nonblocking(s, 0);
  EXPECT_EQ(ipx_socket_of(s)->non_blocking, 0);

  EXPECT_EQ(fionread(s), 0u);
  EXPECT_EQ(lan_port(), kLanPortFirst);  // FIONREAD opened the transport
  deliver(0x5000, pattern(40, 0));
  deliver(0x5000, pattern(3, 0));
  // The answer is the size of the datagram the next receive would return, 40, and not the 43 bytes
  // queued in total.
  EXPECT_EQ(fionread(s), 40u);  // the oldest one
}

TEST_F(IpxCalls, SendtoChecksLengthAndAddresses) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  guest_w32(kLength, 0);
  // One byte over the largest payload; the send of 1024 at the end of this test is the largest
  // that passes.
  EXPECT_EQ(send_to(s, kOtherNode, 0x5000, pattern(1025, 0)), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEmsgsize);
  // The size is checked as an unsigned value and before the buffer range, so this gives the
  // message size error rather than a fault.
  EXPECT_EQ(wsock_call(ipx_call_sendto, {s, kBuffer, 0xFFFFFFFF, 0, kAddr, 14}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEmsgsize);
  EXPECT_EQ(wsock_call(ipx_call_sendto, {s, kBuffer, 10, 0, kAddr, 13}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  EXPECT_EQ(wsock_call(ipx_call_sendto, {s, kBuffer, 10, 0, 0, 14}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  // Ten bytes starting five before the end of guest memory: the buffer's start is valid but its
  // end is not.
  EXPECT_EQ(wsock_call(ipx_call_sendto, {s, kGuestMemorySize - 5, 10, 0, kAddr, 14}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  EXPECT_EQ(lan_port(), 0);  // refused before the transport was opened

  RawPeer peer;
  ASSERT_EQ(lan_open(), 0);
  ipx_node_init();
  // Filling in the peer entry by hand lets the send go to this RawPeer's port without the peer
  // having been heard from first.
  lan_state.peers.entries[0] = IpxPeer{{2, 1, 1, 1, 1, 1}, kPlatformUdpLoopback, peer.port};
  lan_state.peers.count = 1;
  EXPECT_EQ(send_to(s, lan_state.peers.entries[0].node, 0x5000, pattern(1024, 0)), 1024u);
  // The header, spelled out in the broadcast test, is 24 bytes, so a payload of 1024 travels as
  // 1048.
  EXPECT_EQ(peer.receive().size(), kIpxDatagramMax);
}

TEST_F(IpxCalls, SendtoOwnNodeIsQueuedLocallyWithoutTraffic) {
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  // Listens on a port that broadcasts reach, so a datagram for the own node that also went out on
  // the network would be noticed.
  RawPeer watcher(kLanPortFirst + 3);
  ASSERT_NE(watcher.port, 0);
  uint32_t from = open_socket();
  uint32_t to = open_socket();
  ASSERT_EQ(bind_to(from, 0x4444), 0u);
  ASSERT_EQ(bind_to(to, 0x5000), 0u);
  std::vector<uint8_t> payload = pattern(40, 9);
  EXPECT_EQ(send_to(from, lan_state.node, 0x5000, payload), 40u);
  ASSERT_EQ(ipx_socket_of(to)->queue_count, 1);
  // Both sockets belong to the same node, so only the socket number decides which queue gets the
  // datagram.
  EXPECT_EQ(ipx_socket_of(from)->queue_count, 0);
  std::memset(guest_ptr(kBuffer), 0, 64);
  EXPECT_EQ(receive_from(to, 64), 40u);
  EXPECT_EQ(guest_bytes(kBuffer, 40), payload);
  EXPECT_EQ(guest_bytes(kAddr + 6, 6), std::vector<uint8_t>(lan_state.node, lan_state.node + 6));
  EXPECT_EQ(sockaddr_number(kAddr), 0x4444);
  EXPECT_TRUE(watcher.receive(nullptr, 0.2).empty());
}

TEST_F(IpxCalls, SendtoBindsAnUnboundSocketToTheCounter) {
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint32_t s = open_socket();
  uint32_t t = open_socket();
  ASSERT_EQ(bind_to(t, 0x5000), 0u);
  // Sending is enough to bind a socket. The number has to be assigned before the datagram is
  // built, because the receiver sees it as the source.
  EXPECT_EQ(send_to(s, lan_state.node, 0x5000, pattern(4, 0)), 4u);
  EXPECT_EQ(ipx_socket_of(s)->bound, 1);
  EXPECT_EQ(ipx_socket_of(s)->socket_number[0], 0x40);
  EXPECT_EQ(ipx_socket_of(s)->socket_number[1], 0x00);
  EXPECT_EQ(ipx_dynamic_counter, 0x4001);
  ASSERT_EQ(ipx_socket_of(t)->queue_count, 1);
  EXPECT_EQ(ipx_socket_of(t)->queue[0].source_socket[0], 0x40);  // sent from the new number
}

TEST_F(IpxCalls, BroadcastGoesOutInTheWireFormat) {
  SKIP_UNLESS_BROADCAST();
  CapturedLog log;
  ipx_trace_set(true);
  // Takes the second port of the range and leaves the first for the transport, which the send
  // opens and the port checks below expect.
  RawPeer other(kLanPortFirst + 1);
  ASSERT_EQ(other.port, kLanPortFirst + 1);
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x4A0B), 0u);
  std::vector<uint8_t> payload = pattern(30, 1);
  EXPECT_EQ(send_to(s, kIpxBroadcastNode, 0x0C0D, payload), 30u);
  EXPECT_EQ(lan_port(), kLanPortFirst);

  PlatformUdpReceive info{};
  std::vector<uint8_t> got = other.receive(&info);
  // Eight fixed bytes come first, then the destination node and number, then the source node and
  // number, then the payload. Both numbers are high byte first: 0x0C0D is sent as 0C, 0D.
  std::vector<uint8_t> expected = {'K', 'V', 'R', 'X', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x0D};
  expected.insert(expected.end(), lan_state.node, lan_state.node + 6);
  expected.push_back(0x4A);
  expected.push_back(0x0B);
  expected.insert(expected.end(), payload.begin(), payload.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(info.port, kLanPortFirst);
  EXPECT_TRUE(log.has("ipx: out 30 bytes to ff:ff 0c0d from 4a0b"));
}

TEST_F(IpxCalls, KnownPeerIsSentToDirectlyAndUnknownNodesAreBroadcast) {
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  set_nonblocking(s, 1);
  ASSERT_EQ(fionread(s), 0u);  // opens the transport
  RawPeer peer;          // outside the range: reached only directly
  RawPeer listener(kLanPortFirst + 2);  // in the range: hears broadcasts
  std::vector<uint8_t> hello = pattern(12, 3);
  // The datagram is addressed to everyone but comes from kOtherNode. Receiving it is what records
  // that node with the UDP address and port it came from.
  ASSERT_TRUE(peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5000, kOtherNode, 0x6000, hello)));
  // Each poll through fionread also takes in network traffic; 12 is the size of hello.
  ASSERT_TRUE(wait_real([&] { return fionread(s) == 12; }));
  ASSERT_NE(ipx_peer_find(kOtherNode), nullptr);

  std::vector<uint8_t> reply = pattern(20, 4);
  EXPECT_EQ(send_to(s, kOtherNode, 0x6000, reply), 20u);
  // This peer's port is outside the broadcast range, so the reply can arrive only by being sent to
  // the recorded port.
  EXPECT_EQ(peer.receive(), wire_datagram(kOtherNode, 0x6000, lan_state.node, 0x5000, reply));

  SKIP_UNLESS_BROADCAST();
  const uint8_t unknown[kIpxNodeBytes] = {2, 9, 9, 9, 9, 9};
  EXPECT_EQ(send_to(s, unknown, 0x6000, reply), 20u);
  // Only the UDP delivery falls back to broadcast. The header still names the unknown node as
  // destination, not the broadcast node.
  EXPECT_EQ(listener.receive(), wire_datagram(unknown, 0x6000, lan_state.node, 0x5000, reply));
}

TEST_F(IpxCalls, NetworkCallsFailWhenTheTransportCannotOpen) {
  {
    // Occupies all four ports the transport may use, so lan_open finds none and returns -1. The
    // peers end with this block, yet the calls below must still report the network as down: the
    // failed open is remembered rather than tried again.
    RawPeer p0(25310), p1(25311), p2(25312), p3(25313);
    ASSERT_NE(p3.port, 0);
    ASSERT_EQ(lan_open(), -1);
  }
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  EXPECT_EQ(send_to(s, kIpxBroadcastNode, 0x5000, pattern(4, 0)), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEnetdown);
  ipx_last_error = 0;
  EXPECT_EQ(receive_from(s, 64), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEnetdown);
  ipx_last_error = 0;
  // Even a select with no sets at all needs the transport and fails without it.
  EXPECT_EQ(wsock_call(ipx_call_select, {0, 0, 0, 0, 0}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEnetdown);
  EXPECT_EQ(fionread(s), 0u);  // FIONREAD still answers
}

TEST_F(IpxCalls, RecvfromWithoutDataOrBinding) {
  uint32_t s = open_socket();
  // An unbound socket is refused at once, even though it is still in blocking mode.
  EXPECT_EQ(receive_from(s, 64), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEinval);
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  // Without this the receive below would wait, since nothing is queued and nothing will arrive.
  set_nonblocking(s, 1);
  EXPECT_EQ(receive_from(s, 64), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEwouldblock);
  EXPECT_EQ(fionread(s), 0u);
}

TEST_F(IpxCalls, RecvfromShortBufferCopiesWhatFitsAndConsumes) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  std::vector<uint8_t> big = pattern(40, 1);
  deliver(0x5000, big);
  deliver(0x5000, pattern(5, 2));
  std::memset(guest_ptr(kBuffer), 0xEE, 64);
  // The call reports an error and still copies the first 10 bytes and removes the datagram, so the
  // other 30 bytes are lost. The byte after the buffer must keep its fill.
  EXPECT_EQ(receive_from(s, 10), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEmsgsize);
  EXPECT_EQ(guest_bytes(kBuffer, 10), std::vector<uint8_t>(big.begin(), big.begin() + 10));
  EXPECT_EQ(guest_r8(kBuffer + 10), 0xEE);
  EXPECT_EQ(ipx_socket_of(s)->queue_count, 1);
  EXPECT_EQ(receive_from(s, 64), 5u);  // the next one, whole
  EXPECT_EQ(guest_bytes(kBuffer, 5), pattern(5, 2));
}

TEST_F(IpxCalls, RecvfromReportsTheSenderOnlyWhenThereIsRoom) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  // One datagram for each of the four receives below. The seeds run from 0 to 3, so finding
  // pattern 3 at the end proves the order.
  for (int i = 0; i < 4; ++i) deliver(0x5000, pattern(8, static_cast<uint8_t>(i)), 0x0A0B);

  std::memset(guest_ptr(kAddr), 0x77, 16);
  guest_w32(kLength, 13);
  // Room for 13 bytes is one too few for the address. The data is still delivered, and neither the
  // address nor the length word is changed.
  EXPECT_EQ(wsock_call(ipx_call_recvfrom, {s, kBuffer, 64, 0, kAddr, kLength}), 8u);
  EXPECT_EQ(guest_r32(kLength), 13u);
  EXPECT_EQ(guest_r16(kAddr), 0x7777);

  EXPECT_EQ(wsock_call(ipx_call_recvfrom, {s, kBuffer, 64, 0, 0, kLength}), 8u);
  // A null buffer does not stop the receive either: the datagram is consumed and its size
  // returned.
  EXPECT_EQ(wsock_call(ipx_call_recvfrom, {s, 0, 64, 0, kAddr, kGuestMemorySize - 1}), 8u);  // nothing to write to
  EXPECT_EQ(guest_r16(kAddr), 0x7777);

  guest_w32(kLength, 20);
  EXPECT_EQ(wsock_call(ipx_call_recvfrom, {s, kBuffer, 64, 0, kAddr, kLength}), 8u);
  EXPECT_EQ(guest_r32(kLength), 14u);
  EXPECT_EQ(guest_r16(kAddr), kAfIpx);
  EXPECT_EQ(guest_r32(kAddr + 2), 0u);
  EXPECT_EQ(guest_bytes(kAddr + 6, 6), std::vector<uint8_t>(kOtherNode, kOtherNode + 6));
  EXPECT_EQ(sockaddr_number(kAddr), 0x0A0B);
  EXPECT_EQ(guest_r16(kAddr + 14), 0x7777);
  EXPECT_EQ(guest_bytes(kBuffer, 8), pattern(8, 3));  // in the order they came
}

TEST_F(IpxCalls, BlockingRecvfromWaitsForTheNetwork) {
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  // Opens the transport now, because the worker needs its port number to send to.
  ASSERT_EQ(fionread(s), 0u);
  RawPeer peer;
  std::vector<uint8_t> payload = pattern(33, 8);
  bool sent = false;
  fake_routine(kWorker).body = [&](GuestCpuState&) {
    sent = peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5000, kOtherNode, 0x6000, payload));
  };
  uint32_t result = 0;
  bool sent_before_return = false;
  run_guest([&](GuestCpuState&) {
    // Creating the worker does not run it. It gets its turn only when receive_from waits, so a
    // receive that returned without yielding would leave sent false.
    guest_thread_create(kWorker, 0, nullptr, false, false);
    result = receive_from(s, 64);
    // Recorded inside the guest thread, since after run_guest the worker may have run anyway and
    // sent would prove nothing.
    sent_before_return = sent;
  });
  EXPECT_TRUE(sent_before_return);
  ASSERT_EQ(result, 33u);
  EXPECT_EQ(guest_bytes(kBuffer, 33), payload);
  EXPECT_EQ(guest_bytes(kAddr + 6, 6), std::vector<uint8_t>(kOtherNode, kOtherNode + 6));
}

TEST_F(IpxCalls, ClosesocketWakesABlockedReceiver) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  fake_routine(kWorker).body = [&](GuestCpuState&) {
    EXPECT_EQ(wsock_call(ipx_call_closesocket, {s}), 0u);
    // The slot is closed, reopened under the same handle, bound to the same number and given a
    // datagram before the receiver runs again. Looking only at the handle or the queue, the
    // receiver would take the new socket's data, so it has to recognise that its own socket is
    // gone.
    EXPECT_EQ(open_socket(), s);  // taken again at once: the receiver must still see the close
    EXPECT_EQ(bind_to(s, 0x5000), 0u);
    deliver(0x5000, pattern(4, 0));
  };
  uint32_t result = 0;
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kWorker, 0, nullptr, false, false);
    result = receive_from(s, 64);
  });
  EXPECT_EQ(result, kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEintr);
  EXPECT_EQ(ipx_socket_of(s)->queue_count, 1);  // the new socket's datagram is still there
}

// select's sets: a count word and the handles.
void write_set(uint32_t at, std::initializer_list<uint32_t> handles) {
  guest_w32(at, static_cast<uint32_t>(handles.size()));
  uint32_t a = at + 4;
  for (uint32_t h : handles) {
    guest_w32(a, h);
    a += 4;
  }
}

// Reads as many handles as the count word says now, because select shortens the read and except
// sets in place.
std::vector<uint32_t> read_set(uint32_t at) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < guest_r32(at); ++i) v.push_back(guest_r32(at + 4 + 4 * i));
  return v;
}

TEST_F(IpxCalls, SelectReportsReadySocketsAndCountsWritableOnes) {
  uint32_t a = open_socket();
  uint32_t b = open_socket();
  uint32_t c = open_socket();
  ASSERT_EQ(bind_to(a, 0x5000), 0u);
  ASSERT_EQ(bind_to(b, 0x5001), 0u);
  ASSERT_EQ(bind_to(c, 0x5002), 0u);
  deliver(0x5001, pattern(4, 0));
  guest_w32(kTimeout, 0);
  guest_w32(kTimeout + 4, 0);

  write_set(kReadSet, {a, b, 999, c});
  write_set(kWriteSet, {a, b, c});
  write_set(kExceptSet, {a, b});
  // Five is two readable entries, b and 999, plus three writable sockets. The except set adds
  // nothing and comes back empty.
  EXPECT_EQ(wsock_call(ipx_call_select, {0, kReadSet, kWriteSet, kExceptSet, kTimeout}), 5u);
  EXPECT_EQ(read_set(kReadSet), (std::vector<uint32_t>{b, 999}));  // not a socket counts as ready
  EXPECT_EQ(guest_r32(kExceptSet), 0u);
  EXPECT_EQ(guest_r32(kWriteSet), 3u);

  write_set(kReadSet, {a, c});
  EXPECT_EQ(wsock_call(ipx_call_select, {0, kReadSet, 0, 0, kTimeout}), 0u);
  EXPECT_TRUE(read_set(kReadSet).empty());
  // A null timeout would allow an endless wait, but sockets that can be written to are an answer
  // at once.
  EXPECT_EQ(wsock_call(ipx_call_select, {0, 0, kWriteSet, 0, 0}), 3u);  // write count alone, no wait

  guest_w32(kReadSet, 1000);  // more than a set holds: only 64 are looked at
  // Entries 0 to 62 hold the idle socket a and entry 63 holds b, which has data. The 999 stored
  // after them would count as ready if it were looked at, so a result of 1 shows that the scan
  // stops after 64.
  for (uint32_t i = 0; i < 64; ++i) guest_w32(kReadSet + 4 + 4 * i, i < 63 ? a : b);
  guest_w32(kReadSet + 4 + 4 * 64, 999);
  EXPECT_EQ(wsock_call(ipx_call_select, {0, kReadSet, 0, 0, kTimeout}), 1u);
  EXPECT_EQ(read_set(kReadSet), (std::vector<uint32_t>{b}));

  guest_w32(kGuestMemorySize - 4, 0);  // an empty set fits in its count word
  EXPECT_EQ(wsock_call(ipx_call_select, {0, kGuestMemorySize - 4, 0, 0, kTimeout}), 0u);
  guest_w32(kGuestMemorySize - 4, 1);  // one handle would lie beyond guest memory
  EXPECT_EQ(wsock_call(ipx_call_select, {0, kGuestMemorySize - 4, 0, 0, kTimeout}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
  // The timeout is two words, and only the first fits in the last four bytes of guest memory.
  EXPECT_EQ(wsock_call(ipx_call_select, {0, kReadSet, 0, 0, kGuestMemorySize - 4}), kIpxSocketError);
  EXPECT_EQ(last_error(), kWsaEfault);
}

TEST_F(IpxCalls, SelectWithAZeroTimeoutNeverWaits) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  bool worker_ran = false;
  fake_routine(kWorker).body = [&](GuestCpuState&) { worker_ran = true; };
  // These starting values are the wrong answers, so the checks fail if the guest body does not
  // run.
  uint32_t result = 99;
  bool ran_before_return = true;
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kWorker, 0, nullptr, false, false);
    guest_w32(kTimeout, 0);
    guest_w32(kTimeout + 4, 0);
    write_set(kReadSet, {s});
    result = wsock_call(ipx_call_select, {1, kReadSet, 0, 0, kTimeout});
    // The worker gets to run only when the calling thread waits, so finding it not yet run shows
    // that select returned without yielding.
    ran_before_return = worker_ran;
  });
  EXPECT_EQ(result, 0u);
  EXPECT_FALSE(ran_before_return);
}

TEST_F(IpxCalls, SelectWithATimeoutWaitsUntilItRunsOut) {
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  uint32_t result = 99;
  double waited = 0;
  run_guest([&](GuestCpuState&) {
    // The timeout is seconds, then microseconds: 1 s and 250000 us make the 1250 ms expected
    // below.
    guest_w32(kTimeout, 1);
    guest_w32(kTimeout + 4, 250000);
    write_set(kReadSet, {s});
    double start = host_clock_ms();
    result = wsock_call(ipx_call_select, {1, kReadSet, 0, 0, kTimeout});
    waited = host_clock_ms() - start;
  });
  EXPECT_EQ(result, 0u);
  EXPECT_TRUE(read_set(kReadSet).empty());
  // Only the lower bound is checked, as a loaded machine may wake the thread later.
  EXPECT_GE(waited, 1250.0);
}

TEST_F(IpxCalls, SelectWithoutATimeoutReturnsWhenADatagramArrives) {
  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  uint32_t idle = open_socket();
  uint32_t s = open_socket();
  // Listed first in the set and given no data, so it must be dropped while s, the second entry,
  // moves to the front.
  ASSERT_EQ(bind_to(idle, 0x4FFF), 0u);
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  ASSERT_EQ(fionread(s), 0u);
  RawPeer peer;
  bool sent = false;
  fake_routine(kWorker).body = [&](GuestCpuState&) {
    sent = peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5000, kOtherNode, 0x6000, pattern(6, 0)));
  };
  uint32_t result = 99;
  bool sent_before_return = false;
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kWorker, 0, nullptr, false, false);
    write_set(kReadSet, {idle, s});
    // The last word is a null timeout, so only the worker's datagram can end this wait.
    result = wsock_call(ipx_call_select, {2, kReadSet, 0, 0, 0});
    sent_before_return = sent;
  });
  EXPECT_TRUE(sent_before_return);
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(read_set(kReadSet), (std::vector<uint32_t>{s}));
}

TEST_F(IpxCalls, LookupRowsAndTheBinding) {
  struct Row {
    const char* name;
    int32_t args;
    StubFunction fn;
  };
  const Row rows[] = {{"WSAStartup", 2, ipx_wsa_startup}, {"WSACleanup", 0, ipx_wsa_cleanup},
                      {"WSAGetLastError", 0, ipx_wsa_get_last_error}, {"socket", 3, ipx_call_socket},
                      {"closesocket", 1, ipx_call_closesocket}, {"setsockopt", 5, ipx_call_setsockopt},
                      {"bind", 3, ipx_call_bind}, {"getsockname", 3, ipx_call_getsockname},
                      {"ioctlsocket", 3, ipx_call_ioctlsocket}, {"sendto", 6, ipx_call_sendto},
                      {"recvfrom", 6, ipx_call_recvfrom}, {"select", 5, ipx_call_select}};
  // The argument count is checked along with the function, so a wrong entry for either is caught.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const EmuExport* row = ipx_api_lookup(r.name);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->name, r.name);
    EXPECT_EQ(row->arg_count, r.args);
    EXPECT_EQ(row->function, r.fn);
  }
  EXPECT_EQ(ipx_api_lookup("gethostbyname"), nullptr);
  EXPECT_EQ(ipx_api_lookup(nullptr), nullptr);

  emu_api_binding_reset();
  emu_api_set_ipx_lookup(ipx_api_lookup);
  // The import is named by ordinal here. The binding has to turn 23 into socket before the IPX
  // lookup can answer, and the library name matches in either case.
  const EmuExport* by_ordinal = emu_api_lookup("WSOCK32.dll", "ordinal_23");
  ASSERT_NE(by_ordinal, nullptr);
  EXPECT_EQ(by_ordinal->function, ipx_call_socket);
  EXPECT_EQ(by_ordinal->arg_count, 3);
  StubFunction select_call = ipx_call_select;
  EXPECT_EQ(emu_api_lookup("wsock32.dll", "ordinal_18")->function, select_call);
  const EmuExport* swap = emu_api_lookup("wsock32.dll", "ordinal_9");
  ASSERT_NE(swap, nullptr);
  EXPECT_STREQ(swap->name, "htons");
  // Removes the lookup installed above, so that it does not stay in place for later tests.
  emu_api_binding_reset();
}

#ifndef _WIN32
TEST_F(IpxCalls, TraceSwitchIsReadWhenTheSocketImportsAreBound) {
  ipx_trace_set(false);
  // Starts from off, so the first lookup itself must turn tracing on. The second lookup runs with
  // the variable gone and must turn it off, which shows that the environment is read again each
  // time.
  setenv("KVR_IPXTRACE", "", 1);
  ipx_api_lookup("socket");
  EXPECT_TRUE(ipx_trace_on());
  unsetenv("KVR_IPXTRACE");
  ipx_api_lookup("socket");
  EXPECT_FALSE(ipx_trace_on());
}
#endif
}  // namespace
