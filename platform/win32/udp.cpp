/*
 * Sends and receives IPv4 datagrams through a Winsock socket held in a small heap object.
 * platform_udp_startup has to succeed before platform_udp_create; options and the bind come next,
 * then receive and send, and platform_udp_close ends both the socket and the object. Callers give
 * and get addresses and ports in host byte order, and the conversion to network order happens
 * here. A null socket gives the failure value, or does nothing on close.
 */
#include "platform/udp.h"

#include <winsock2.h>
#include <mswsock.h>
#include <windows.h>

#include <mutex>
#include <new>

struct PlatformUdp {
  SOCKET s;
};

namespace {
std::once_flag g_startup_once;
// Written inside the call_once, so callers on other threads wait for the one attempt and then read
// its result. A failed start is not tried again.
bool g_started = false;

bool set_int_option(PlatformUdp* udp, int level, int option, int value) {
  return udp && setsockopt(udp->s, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}
}  // namespace

bool platform_udp_startup() {
  std::call_once(g_startup_once, [] {
    WSADATA data;
    g_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return g_started;
}

PlatformUdp* platform_udp_create() {
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return nullptr;
  auto* udp = new (std::nothrow) PlatformUdp{s};
  // Without the object nobody would own the socket, so it is closed and the caller gets null.
  if (!udp) closesocket(s);
  return udp;
}

void platform_udp_close(PlatformUdp* udp) {
  if (!udp) return;
  closesocket(udp->s);
  delete udp;
}

bool platform_udp_set_broadcast(PlatformUdp* udp, bool on) {
  return set_int_option(udp, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

bool platform_udp_set_receive_buffer(PlatformUdp* udp, uint32_t bytes) {
  // A larger value would turn negative in the cast to int.
  if (bytes > 0x7FFFFFFFu) return false;
  return set_int_option(udp, SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes));
}

bool platform_udp_set_nonblocking(PlatformUdp* udp) {
  if (!udp) return false;
  u_long on = 1;
  return ioctlsocket(udp->s, static_cast<long>(FIONBIO), &on) == 0;
}

// After a send to a closed port, Windows can make a later recvfrom fail with WSAECONNRESET. FALSE
// turns that report off for this socket.
bool platform_udp_disable_connection_reset(PlatformUdp* udp) {
  if (!udp) return false;
  BOOL report = FALSE;
  DWORD returned = 0;
  return WSAIoctl(udp->s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr) == 0;
}

bool platform_udp_bind(PlatformUdp* udp, uint16_t port) {
  if (!udp) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  return bind(udp->s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

// After a bind to port 0 this tells which port the system chose; 0 means that it could not be
// found.
uint16_t platform_udp_local_port(PlatformUdp* udp) {
  if (!udp) return 0;
  sockaddr_in a{};
  int n = sizeof a;
  if (getsockname(udp->s, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

PlatformUdpReceive platform_udp_receive(PlatformUdp* udp, void* buffer, uint32_t size) {
  PlatformUdpReceive r{kPlatformUdpFailed, 0, 0, 0};
  if (!udp || size > 0x7FFFFFFFu) return r;
  sockaddr_in from{};
  int from_len = sizeof from;
  int n = recvfrom(udp->s, static_cast<char*>(buffer), static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&from),
                   &from_len);
  bool truncated = false;
  if (n == SOCKET_ERROR) {
    int error = WSAGetLastError();
    if (error == WSAEWOULDBLOCK) r.status = kPlatformUdpEmpty;
    if (error == WSAECONNRESET) r.status = kPlatformUdpConnectionReset;
    // WSAEMSGSIZE is the one error that still delivers data. With size 4 and a datagram of 10
    // bytes, the result is kPlatformUdpTruncated with bytes = 4.
    if (error != WSAEMSGSIZE) return r;
    // The buffer holds the first `size` bytes; the rest of the datagram is gone.
    truncated = true;
    n = static_cast<int>(size);
  }
  // An empty datagram gives kPlatformUdpReceived with 0 bytes, which is not the same as
  // kPlatformUdpEmpty.
  r.bytes = static_cast<uint32_t>(n);
  r.status = truncated ? kPlatformUdpTruncated : kPlatformUdpReceived;
  if (from_len >= static_cast<int>(sizeof from) && from.sin_family == AF_INET) {
    r.ipv4 = ntohl(from.sin_addr.s_addr);
    r.port = ntohs(from.sin_port);
  }
  return r;
}

int32_t platform_udp_send(PlatformUdp* udp, uint32_t ipv4, uint16_t port, const void* data, uint32_t length) {
  if (!udp || length > 0x7FFFFFFFu) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(ipv4);
  to.sin_port = htons(port);
  int n = sendto(udp->s, static_cast<const char*>(data), static_cast<int>(length), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
  // 0 is a success, for an empty datagram; only -1 is a failure.
  return n == SOCKET_ERROR ? -1 : n;
}
