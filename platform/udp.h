#pragma once
// IPv4 UDP sockets for the LAN transport: one datagram socket that may broadcast, never blocks,
// and reports the sender of every datagram it reads. Addresses and ports are in host byte order.
#include <cstdint>

struct PlatformUdp;  // opaque

constexpr uint32_t kPlatformUdpAnyAddress = 0;
constexpr uint32_t kPlatformUdpLoopback = 0x7F000001;   // 127.0.0.1
constexpr uint32_t kPlatformUdpBroadcast = 0xFFFFFFFF;  // 255.255.255.255

enum PlatformUdpStatus : int32_t {
  kPlatformUdpReceived = 0,         // a whole datagram was read
  kPlatformUdpEmpty = 1,            // nothing waiting
  kPlatformUdpTruncated = 2,        // a datagram larger than the buffer was read and cut
  kPlatformUdpConnectionReset = 3,  // a port-unreachable report of an earlier send
  kPlatformUdpFailed = 4,           // any other error
};

struct PlatformUdpReceive {
  PlatformUdpStatus status;
  uint32_t bytes;   // bytes placed in the buffer
  uint32_t ipv4;    // sender's address
  uint16_t port;    // sender's port
};

// Starts the host's socket library once per process (Winsock 2.2 on Windows); false when the host
// has none. The library stays started until the process ends.
bool platform_udp_startup();

// A new IPv4 datagram socket, or nullptr.
PlatformUdp* platform_udp_create();
// Closes the socket and releases it; nullptr is ignored.
void platform_udp_close(PlatformUdp* udp);

bool platform_udp_set_broadcast(PlatformUdp* udp, bool on);
bool platform_udp_set_receive_buffer(PlatformUdp* udp, uint32_t bytes);
bool platform_udp_set_nonblocking(PlatformUdp* udp);
// Keeps ICMP port-unreachable answers to earlier sends from surfacing as connection resets on
// later receives (a Windows behaviour; elsewhere nothing to do).
bool platform_udp_disable_connection_reset(PlatformUdp* udp);

// Binds to the any-address and `port` (0: a port the host picks); false when it is taken.
bool platform_udp_bind(PlatformUdp* udp, uint16_t port);
// The port the socket is bound to, 0 when none.
uint16_t platform_udp_local_port(PlatformUdp* udp);

// Reads one datagram without waiting.
PlatformUdpReceive platform_udp_receive(PlatformUdp* udp, void* buffer, uint32_t size);
// Sends one datagram; returns the bytes sent or -1.
int32_t platform_udp_send(PlatformUdp* udp, uint32_t ipv4, uint16_t port, const void* data, uint32_t length);
