#pragma once
// Fixtures for the IPX sockets and the LAN transport. Tests that use the LAN port range hold a
// machine-wide lock first (a UDP socket bound to the port just below the range), so test programs
// run side by side never share the range; the socket calls are called with their argument words
// in guest memory as the game pushes them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "devices/net/ipx_datagram.h"
#include "devices/net/ipx_socket.h"
#include "devices/net/lan_transport.h"
#include "platform/thread.h"
#include "platform/udp.h"
#include "tests/kit/guest_test.h"

constexpr uint16_t kLanTestLockPort = kLanPortFirst - 1;

// Guest addresses the tests use (heap area, clear of the kit).
constexpr uint32_t kArgs = 0x04100000;     // argument words of a call
constexpr uint32_t kBuffer = 0x04110000;   // payloads
constexpr uint32_t kAddr = 0x04120000;     // a SOCKADDR_IPX
constexpr uint32_t kLength = 0x04120100;   // a length word
constexpr uint32_t kWord = 0x04120200;     // an ioctl argument
constexpr uint32_t kData = 0x04130000;     // WSADATA
constexpr uint32_t kReadSet = 0x04140000;  // fd_sets and a timeval
constexpr uint32_t kWriteSet = 0x04141000;
constexpr uint32_t kExceptSet = 0x04142000;
constexpr uint32_t kTimeout = 0x04143000;

// Calls an emulated socket call with `words` as its arguments.
inline uint32_t wsock_call(StubFunction fn, std::initializer_list<uint32_t> words) {
  uint32_t a = kArgs;
  for (uint32_t w : words) {
    guest_w32(a, w);
    a += 4;
  }
  return fn(kArgs);
}

inline std::vector<uint8_t> guest_bytes(uint32_t address, uint32_t n) {
  std::vector<uint8_t> v(n);
  if (n) guest_read(address, v.data(), n);
  return v;
}

inline std::vector<uint8_t> pattern(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7);
  return v;
}

// Writes a SOCKADDR_IPX {6, network 0, node, socket number (host value, stored big-endian)}.
inline void write_ipx_address(uint32_t at, const uint8_t* node, uint16_t number, uint16_t family = kAfIpx) {
  guest_w16(at, family);
  guest_w32(at + 2, 0);
  guest_write(at + 6, node, kIpxNodeBytes);
  guest_w8(at + 12, number >> 8);
  guest_w8(at + 13, number & 0xFF);
}

// Polls `ready` until it holds or `seconds` of real time pass; true when it held.
template <typename Ready>
bool wait_real(Ready ready, double seconds = 10.0) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform_sleep_ms(1);
  }
  return true;
}

// Holds the machine-wide lock on the LAN port range while it lives.
class LanRangeLock {
 public:
  LanRangeLock() {
    EXPECT_TRUE(platform_udp_startup());
    udp_ = platform_udp_create();
    EXPECT_NE(udp_, nullptr);
    bool held = wait_real([this] { return platform_udp_bind(udp_, kLanTestLockPort); }, 300.0);
    EXPECT_TRUE(held) << "another test held the LAN port range for five minutes";
  }
  ~LanRangeLock() { platform_udp_close(udp_); }
  LanRangeLock(const LanRangeLock&) = delete;
  LanRangeLock& operator=(const LanRangeLock&) = delete;

 private:
  PlatformUdp* udp_ = nullptr;
};

// Fresh sockets and a closed transport, with the port range to itself.
class NetTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    lan_reset();
    ipx_sockets_reset();
  }
  void TearDown() override {
    lan_reset();
    ipx_sockets_reset();
    GuestTest::TearDown();
  }

  uint32_t open_socket() { return wsock_call(ipx_call_socket, {kAfIpx, kSockDgram, 0}); }
  // Binds `s` to `number` (0: a dynamic one); returns bind's result.
  uint32_t bind_to(uint32_t s, uint16_t number) {
    uint8_t zero[kIpxNodeBytes] = {};
    write_ipx_address(kAddr, zero, number);
    return wsock_call(ipx_call_bind, {s, kAddr, kIpxSockaddrBytes});
  }
  uint32_t send_to(uint32_t s, const uint8_t* node, uint16_t number, const std::vector<uint8_t>& payload) {
    if (!payload.empty()) guest_write(kBuffer, payload.data(), static_cast<uint32_t>(payload.size()));
    write_ipx_address(kAddr, node, number);
    return wsock_call(ipx_call_sendto, {s, kBuffer, static_cast<uint32_t>(payload.size()), 0, kAddr, kIpxSockaddrBytes});
  }
  // A receive into kBuffer with the sender's address at kAddr.
  uint32_t receive_from(uint32_t s, uint32_t capacity) {
    guest_w32(kLength, kIpxSockaddrBytes);
    return wsock_call(ipx_call_recvfrom, {s, kBuffer, capacity, 0, kAddr, kLength});
  }
  uint16_t sockaddr_number(uint32_t at) {
    return static_cast<uint16_t>(guest_r8(at + 12) << 8 | guest_r8(at + 13));
  }

  LanRangeLock range_lock_;
};

// A plain UDP socket on this machine that stands in for another program.
struct RawPeer {
  PlatformUdp* udp = nullptr;
  uint16_t port = 0;

  explicit RawPeer(uint16_t bind_port = 0) {
    udp = platform_udp_create();
    if (udp && platform_udp_bind(udp, bind_port)) port = platform_udp_local_port(udp);
    platform_udp_set_nonblocking(udp);
    platform_udp_set_broadcast(udp, true);
  }
  ~RawPeer() { platform_udp_close(udp); }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;

  bool send(uint16_t to_port, const std::vector<uint8_t>& bytes) {
    return platform_udp_send(udp, kPlatformUdpLoopback, to_port, bytes.data(), static_cast<uint32_t>(bytes.size())) ==
           static_cast<int32_t>(bytes.size());
  }
  // The next datagram within a few seconds, or an empty vector.
  std::vector<uint8_t> receive(PlatformUdpReceive* info = nullptr, double seconds = 5.0) {
    std::vector<uint8_t> buf(2048);
    PlatformUdpReceive r{};
    bool got = wait_real(
        [&] {
          r = platform_udp_receive(udp, buf.data(), static_cast<uint32_t>(buf.size()));
          return r.status == kPlatformUdpReceived;
        },
        seconds);
    if (info) *info = r;
    if (!got) return {};
    buf.resize(r.bytes);
    return buf;
  }
};

// Whether a broadcast to 255.255.255.255 from this machine comes back to its own sockets (a host
// without a route for it, such as a container with only loopback, cannot broadcast at all).
inline bool host_can_broadcast() {
  static const bool can = [] {
    RawPeer a;
    RawPeer b;
    const uint8_t probe[4] = {1, 2, 3, 4};
    if (platform_udp_send(a.udp, kPlatformUdpBroadcast, b.port, probe, 4) != 4) return false;
    return b.receive(nullptr, 2.0).size() == 4;
  }();
  return can;
}

#define SKIP_UNLESS_BROADCAST() \
  if (!host_can_broadcast()) GTEST_SKIP() << "this machine cannot broadcast to 255.255.255.255"

// The wire bytes of a datagram.
inline std::vector<uint8_t> wire_datagram(const uint8_t* to_node, uint16_t to_socket, const uint8_t* from_node,
                                          uint16_t from_socket, const std::vector<uint8_t>& payload) {
  IpxHeader h{};
  std::memcpy(h.destination_node, to_node, kIpxNodeBytes);
  h.destination_socket[0] = static_cast<uint8_t>(to_socket >> 8);
  h.destination_socket[1] = static_cast<uint8_t>(to_socket);
  std::memcpy(h.source_node, from_node, kIpxNodeBytes);
  h.source_socket[0] = static_cast<uint8_t>(from_socket >> 8);
  h.source_socket[1] = static_cast<uint8_t>(from_socket);
  std::vector<uint8_t> out(kIpxDatagramMax);
  uint32_t n = ipx_datagram_build(h, payload.data(), static_cast<uint32_t>(payload.size()), out.data(),
                                  static_cast<uint32_t>(out.size()));
  out.resize(n);
  return out;
}
