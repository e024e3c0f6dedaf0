/*
 * Sends and receives IPv4 datagrams over POSIX sockets. Addresses and ports are in host byte order
 * for the caller and are swapped just before or after the socket calls. Receiving and sending both
 * pass MSG_DONTWAIT, so they return at once even if platform_udp_set_nonblocking was not called.
 */
#include "platform/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

struct PlatformUdp {
  int fd;
};

namespace {
// Holds the null check for the option setters, which therefore pass their handle on unchecked.
bool set_int_option(PlatformUdp* udp, int level, int option, int value) {
  return udp && setsockopt(udp->fd, level, option, &value, sizeof value) == 0;
}
}  // namespace

bool platform_udp_startup() { return true; }

PlatformUdp* platform_udp_create() {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
  if (fd < 0) return nullptr;
  auto* udp = new (std::nothrow) PlatformUdp{fd};
  // close ignores the missing handle, so the descriptor is not leaked when the allocation fails;
  // the caller gets null.
  if (!udp) close(fd);
  return udp;
}

void platform_udp_close(PlatformUdp* udp) {
  if (!udp) return;
  close(udp->fd);
  delete udp;
}

bool platform_udp_set_broadcast(PlatformUdp* udp, bool on) {
  return set_int_option(udp, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

bool platform_udp_set_receive_buffer(PlatformUdp* udp, uint32_t bytes) {
  // The socket option is an int, and a larger value would turn negative in the cast.
  if (bytes > 0x7FFFFFFFu) return false;
  return set_int_option(udp, SOL_SOCKET, SO_RCVBUF, static_cast<int>(bytes));
}

bool platform_udp_set_nonblocking(PlatformUdp* udp) {
  if (!udp) return false;
  int flags = fcntl(udp->fd, F_GETFL, 0);
  // Adds the flag to those already set, since F_SETFL replaces the whole set.
  return flags >= 0 && fcntl(udp->fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Unconnected datagram sockets here never report ICMP errors on receive.
bool platform_udp_disable_connection_reset(PlatformUdp* udp) { return udp != nullptr; }

bool platform_udp_bind(PlatformUdp* udp, uint16_t port) {
  if (!udp) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 lets the system pick a free port, which platform_udp_local_port then reports.
  a.sin_port = htons(port);
  return bind(udp->fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

uint16_t platform_udp_local_port(PlatformUdp* udp) {
  if (!udp) return 0;
  sockaddr_in a{};
  socklen_t n = sizeof a;
  if (getsockname(udp->fd, reinterpret_cast<sockaddr*>(&a), &n) != 0 || a.sin_family != AF_INET) return 0;
  return ntohs(a.sin_port);
}

PlatformUdpReceive platform_udp_receive(PlatformUdp* udp, void* buffer, uint32_t size) {
  PlatformUdpReceive r{kPlatformUdpFailed, 0, 0, 0};
  if (!udp) return r;
  sockaddr_in from{};
  // recvmsg is used because its msg_flags tell whether the datagram was cut to fit the buffer.
  iovec io{buffer, size};
  msghdr m{};
  m.msg_name = &from;
  m.msg_namelen = sizeof from;
  m.msg_iov = &io;
  m.msg_iovlen = 1;
  ssize_t n;
  do {
    n = recvmsg(udp->fd, &m, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  // Only a negative result is a failure: an empty datagram gives 0 and counts as received.
  if (n < 0) {
    // Errors other than those named here leave the status at kPlatformUdpFailed.
    if (errno == EAGAIN || errno == EWOULDBLOCK) r.status = kPlatformUdpEmpty;
    if (errno == ECONNREFUSED) r.status = kPlatformUdpConnectionReset;
    return r;
  }
  r.bytes = static_cast<uint32_t>(n) < size ? static_cast<uint32_t>(n) : size;
  // A 1500-byte datagram read into 1000 bytes gives 1000 bytes and kPlatformUdpTruncated; the
  // other 500 are dropped.
  r.status = (m.msg_flags & MSG_TRUNC) ? kPlatformUdpTruncated : kPlatformUdpReceived;
  // Without a full IPv4 sender address, ipv4 and port stay 0.
  if (m.msg_namelen >= sizeof from && from.sin_family == AF_INET) {
    r.ipv4 = ntohl(from.sin_addr.s_addr);
    r.port = ntohs(from.sin_port);
  }
  return r;
}

int32_t platform_udp_send(PlatformUdp* udp, uint32_t ipv4, uint16_t port, const void* data, uint32_t length) {
  // The upper limit keeps the byte count within the int32_t result.
  if (!udp || length > 0x7FFFFFFFu) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(ipv4);
  to.sin_port = htons(port);
  ssize_t n;
  do {
    n = sendto(udp->fd, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (n < 0 && errno == EINTR);
  // A full send buffer also ends here as -1, since the call does not wait.
  return n < 0 ? -1 : static_cast<int32_t>(n);
}
