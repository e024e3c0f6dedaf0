#include "devices/net/lan_transport.h"

#include <cstring>
#include <ctime>
#include <exception>
#include <random>

#include "devices/net/ipx_socket.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "platform/udp.h"

LanState lan_state{};

namespace {
LanReceiveFn g_receive = platform_udp_receive;
LanSendFn g_send = platform_udp_send;

uint64_t xorshift64(uint64_t s) {
  s ^= s << 13;
  s ^= s >> 7;
  s ^= s << 17;
  return s;
}

// The sender is learnt or refreshed; a full table gives its last entry to a new node. Only the
// first kLanLearnLogLines new nodes are logged: a flood of datagrams from made-up nodes must not
// grow the log without bound.
void peer_learn(const uint8_t node[kIpxNodeBytes], uint32_t ipv4, uint16_t port) {
  IpxPeerTable& t = lan_state.peers;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (ipx_node_equal(t.entries[i].node, node)) {
      t.entries[i].ipv4 = ipv4;
      t.entries[i].port = port;
      return;
    }
  }
  uint32_t i = t.count < kIpxPeerCapacity ? t.count++ : kIpxPeerCapacity - 1;
  std::memcpy(t.entries[i].node, node, kIpxNodeBytes);
  t.entries[i].ipv4 = ipv4;
  t.entries[i].port = port;
  uint32_t logged = lan_state.learn_lines++;
  if (logged < kLanLearnLogLines) {
    host_log("ipx: node %02x:%02x:%02x:%02x:%02x:%02x at %u.%u.%u.%u:%u", node[0], node[1], node[2], node[3], node[4],
             node[5], ipv4 >> 24, (ipv4 >> 16) & 0xFFu, (ipv4 >> 8) & 0xFFu, ipv4 & 0xFFu, port);
  } else if (logged == kLanLearnLogLines) {
    host_log("ipx: more new nodes; no further lines for them");
  }
}

// One received datagram: checked, its sender learnt, and its payload queued when it is for us.
void datagram_sort(const uint8_t* data, uint32_t size, uint32_t ipv4, uint16_t port) {
  LanDropCounts& drops = lan_state.drops;
  IpxHeader h;
  uint32_t length = 0;
  switch (ipx_datagram_parse(data, size, &h, &length)) {
    case kIpxDatagramValid:
      break;
    case kIpxDatagramShort:
      ++drops.short_header;
      return;
    case kIpxDatagramBadMagic:
      ++drops.bad_magic;
      return;
    case kIpxDatagramBadVersion:
      ++drops.bad_version;
      return;
    case kIpxDatagramOversized:
      ++drops.truncated;
      return;
  }
  if (ipx_node_equal(h.source_node, lan_state.node)) {
    ++drops.own;
    return;
  }
  // No machine sends from the broadcast node; learning it would waste a peer entry.
  if (ipx_node_is_broadcast(h.source_node)) {
    ++drops.bad_source;
    return;
  }
  // A datagram for another machine teaches nothing: learning from it would let anyone re-point a
  // known peer.
  if (!ipx_node_equal(h.destination_node, lan_state.node) && !ipx_node_is_broadcast(h.destination_node)) {
    ++drops.not_for_us;
    return;
  }
  // A node keeps the address it was first heard from: a datagram that claims a known node from
  // elsewhere would otherwise re-point that peer, and every later datagram meant for it would go
  // to whoever sent this one.
  if (const IpxPeer* known = ipx_peer_find(h.source_node); known && (known->ipv4 != ipv4 || known->port != port)) {
    ++drops.moved_node;
    return;
  }
  peer_learn(h.source_node, ipv4, port);
  if (ipx_trace_on()) {
    host_log("ipx: in  %d bytes to %02x%02x from %02x:%02x %02x%02x", static_cast<int>(length),
             h.destination_socket[0], h.destination_socket[1], h.source_node[4], h.source_node[5], h.source_socket[0],
             h.source_socket[1]);
  }
  ipx_datagram_queue(h.destination_socket, h.source_node, h.source_socket, data + kIpxHeaderBytes, length);
}
}  // namespace

int32_t lan_open() {
  if (lan_state.open) return 0;
  if (lan_state.failed) return -1;
  PlatformUdp* udp = platform_udp_startup() ? platform_udp_create() : nullptr;
  if (!udp) {
    host_log("lan: no network");
    lan_state.failed = 1;
    return -1;
  }
  // Each of these only makes the transport work better; none is a reason to give up.
  platform_udp_set_broadcast(udp, true);
  platform_udp_set_receive_buffer(udp, kLanSocketReceiveBytes);
  platform_udp_set_nonblocking(udp);
  platform_udp_disable_connection_reset(udp);
  uint16_t port = 0;
  for (uint32_t p = kLanPortFirst; p <= kLanPortLast && port == 0; ++p) {
    if (platform_udp_bind(udp, static_cast<uint16_t>(p))) port = static_cast<uint16_t>(p);
  }
  if (port == 0) {
    platform_udp_close(udp);
    host_log("lan: ports %d-%d in use", static_cast<int>(kLanPortFirst), static_cast<int>(kLanPortLast));
    lan_state.failed = 1;
    return -1;
  }
  lan_state.udp = udp;
  lan_state.open = 1;
  lan_state.port.store(port);
  host_log("lan: UDP port %u", static_cast<unsigned>(port));
  return 0;
}

void ipx_node_init() {
  uint8_t* node = lan_state.node;
  if (node[0] != 0) return;
  double ms = host_clock_ms();
  uint64_t s = ms > 0 ? static_cast<uint64_t>(ms * 1000.0) : 0;
  // Differs between runs: a stack address (moved by address-space randomisation) mixed with the
  // host's random source, so that two programs started together still get different nodes.
  int marker = 0;
  uint64_t run = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&marker));
  try {
    std::random_device random;
    run ^= static_cast<uint64_t>(random()) << 32 | random();
  } catch (const std::exception&) {
  }
  s ^= run << 16;
  s ^= static_cast<uint64_t>(lan_state.port.load()) << 40;
  s ^= static_cast<uint64_t>(std::time(nullptr)) << 20;
  if (s == 0) s = 0x9E3779B97F4A7C15ull;  // xorshift never leaves 0
  for (int i = 0; i < 8; ++i) s = xorshift64(s);
  node[0] = 2;
  for (uint32_t i = 1; i < kIpxNodeBytes; ++i) {
    s = xorshift64(s);
    node[i] = static_cast<uint8_t>(s >> 24);
  }
  host_log("ipx: node %02x:%02x:%02x:%02x:%02x:%02x", node[0], node[1], node[2], node[3], node[4], node[5]);
}

int32_t lan_receive(uint8_t* buffer, uint32_t size, uint32_t* ipv4, uint16_t* port) {
  if (!lan_state.open || !lan_state.udp) return -1;
  PlatformUdpReceive r = g_receive(lan_state.udp, buffer, size);
  if (r.status == kPlatformUdpConnectionReset) return kLanReceiveSkipped;
  if (r.status == kPlatformUdpTruncated) {
    ++lan_state.drops.truncated;
    return kLanReceiveSkipped;
  }
  if (r.status != kPlatformUdpReceived) return -1;
  *ipv4 = r.ipv4;
  *port = r.port;
  return static_cast<int32_t>(r.bytes);
}

void lan_set_send(LanSendFn send) { g_send = send ? send : platform_udp_send; }

void lan_set_receive(LanReceiveFn receive) { g_receive = receive ? receive : platform_udp_receive; }

int32_t ipx_receive_poll() {
  int32_t result = -1;
  uint8_t buffer[kIpxDatagramMax];
  // Every receive counts toward the limit, also the skipped ones: a flood of oversized datagrams
  // must not keep one poll (and the guest lock) for as long as it lasts.
  for (uint32_t n = 0; n < kLanPollLimit; ++n) {
    uint32_t ipv4 = 0;
    uint16_t port = 0;
    result = lan_receive(buffer, sizeof buffer, &ipv4, &port);
    if (result == kLanReceiveSkipped) continue;
    if (result < 0) break;
    datagram_sort(buffer, static_cast<uint32_t>(result), ipv4, port);
  }
  return result == kLanReceiveSkipped ? 0 : result;
}

void ipx_datagram_queue(const uint8_t destination_socket[2], const uint8_t source_node[kIpxNodeBytes],
                        const uint8_t source_socket[2], const uint8_t* payload, uint32_t length) {
  if (length > kIpxPayloadMax) return;
  IpxSocket* s = ipx_socket_bound_to(destination_socket);
  if (!s) {
    ++lan_state.drops.no_socket;
    return;
  }
  if (s->queue_count >= static_cast<int32_t>(kIpxQueueEntries)) {
    ++lan_state.drops.queue_full;
    if (ipx_trace_on()) host_log("ipx: queue full, packet dropped");
    return;
  }
  IpxQueueEntry& e = s->queue[static_cast<uint32_t>(s->queue_head + s->queue_count) % kIpxQueueEntries];
  std::memcpy(e.source_node, source_node, kIpxNodeBytes);
  std::memcpy(e.source_socket, source_socket, 2);
  e.length = static_cast<uint16_t>(length);
  if (length) std::memcpy(e.payload, payload, length);
  ++s->queue_count;
}

int32_t lan_send(const IpxPeer* peer, const uint8_t* datagram, uint32_t length) {
  if (!lan_state.open || !lan_state.udp || length > kIpxDatagramMax) return -1;
  const auto whole = static_cast<int32_t>(length);
  if (peer) return g_send(lan_state.udp, peer->ipv4, peer->port, datagram, length) == whole ? whole : -1;
  // Where the network gives no broadcast route (the broadcast send fails), a copy goes to that port
  // on this machine instead, so that programs on one machine still find each other.
  bool sent = false;
  const uint16_t own = lan_state.port.load();
  for (uint32_t p = kLanPortFirst; p <= kLanPortLast; ++p) {
    const auto port = static_cast<uint16_t>(p);
    if (g_send(lan_state.udp, kPlatformUdpBroadcast, port, datagram, length) == whole) {
      sent = true;
    } else if (p != own && g_send(lan_state.udp, kPlatformUdpLoopback, port, datagram, length) == whole) {
      sent = true;
    }
  }
  return sent ? whole : -1;
}

const IpxPeer* ipx_peer_find(const uint8_t node[kIpxNodeBytes]) {
  const IpxPeerTable& t = lan_state.peers;
  for (uint32_t i = 0; i < t.count; ++i) {
    if (ipx_node_equal(t.entries[i].node, node)) return &t.entries[i];
  }
  return nullptr;
}

bool ipx_game_active() { return lan_state.port.load() != 0 && ipx_sockets_bound_mask() != 0; }

void lan_reset() {
  platform_udp_close(lan_state.udp);
  lan_state.udp = nullptr;
  lan_state.port.store(0);
  lan_state.open = 0;
  lan_state.failed = 0;
  std::memset(lan_state.node, 0, sizeof lan_state.node);
  lan_state.peers = IpxPeerTable{};
  lan_state.drops = LanDropCounts{};
  lan_state.learn_lines = 0;
  g_receive = platform_udp_receive;
  g_send = platform_udp_send;
}
