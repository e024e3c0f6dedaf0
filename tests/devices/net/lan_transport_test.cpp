// The LAN transport against plain UDP sockets of this machine that play the other programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/devices/net/net_fixture.h"
#include "tests/kit/captured_log.h"

namespace {
// Both begin with 2, like the nodes ipx_node_init makes, so they look like ordinary machines to
// the transport.
const uint8_t kLanTransportOtherNode[kIpxNodeBytes] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
const uint8_t kThirdNode[kIpxNodeBytes] = {0x02, 0x99, 0x88, 0x77, 0x66, 0x55};

// Must match the log's own format, lower-case hex with colons. The text takes 17 characters and a
// terminator, well within the buffer.
std::string node_text(const uint8_t* n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", n[0], n[1], n[2], n[3], n[4], n[5]);
  return buf;
}

// Lets a test wait for a drop without knowing its reason, and check that no second counter moved.
// A counter added to LanDropCounts has to be added here too, or drops counted there go unnoticed.
uint32_t drops_total() {
  const LanDropCounts& d = lan_state.drops;
  return d.truncated + d.short_header + d.bad_magic + d.bad_version + d.own + d.bad_source + d.not_for_us +
         d.no_socket + d.queue_full + d.moved_node;
}

// Adds to NetTest the usual way to start the transport and to wait for its traffic. Most tests
// send from a RawPeer, poll until a queue or drop counter changes, then inspect lan_state.
class LanTransport : public NetTest {
 protected:
  // Opens the transport with one socket bound to `number`; returns its slot.
  IpxSocket* open_with_socket(uint16_t number) {
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a pointer.
    EXPECT_EQ(lan_open(), 0);
    ipx_node_init();
    uint32_t s = open_socket();
    EXPECT_EQ(bind_to(s, number), 0u);
    return ipx_socket_of(s);
  }
  // Polls the transport until `arrived` holds.
  template <typename Arrived>
  bool poll_until(Arrived arrived) {
    // UDP delivery takes real time, so one poll after a send may find nothing. Polling inside the
    // wait also means that the condition is checked right after each receive.
    return wait_real([&] {
      ipx_receive_poll();
      return arrived();
    });
  }
  // Zero after a failed open; otherwise the port that raw peers must send to.
  uint16_t lan_port() { return lan_state.port.load(); }
};

TEST_F(LanTransport, OpensOnTheFirstFreePortOfTheRangeOnce) {
  CapturedLog log;
  EXPECT_FALSE(ipx_game_active());
  ASSERT_EQ(lan_open(), 0);
  EXPECT_EQ(lan_port(), kLanPortFirst);
  EXPECT_TRUE(log.has("lan: UDP port 25310"));
  // A second open succeeds but neither binds nor logs again, hence the single port line below.
  EXPECT_EQ(lan_open(), 0);
  EXPECT_EQ(log.count_containing("lan: UDP port"), 1u);
}

TEST_F(LanTransport, TakenPortsAreSkipped) {
  RawPeer first(kLanPortFirst);
  RawPeer second(kLanPortFirst + 1);
  // Confirms that the peers really hold the two ports; otherwise the transport's choice would
  // prove nothing.
  ASSERT_EQ(first.port, kLanPortFirst);
  ASSERT_EQ(second.port, kLanPortFirst + 1);
  ASSERT_EQ(lan_open(), 0);
  EXPECT_EQ(lan_port(), kLanPortFirst + 2);
}

TEST_F(LanTransport, AllPortsTakenFailsForTheRestOfTheRun) {
  CapturedLog log;
  {
    // The four sockets cover the whole range and close at the end of this block, so the later open
    // fails because of the remembered failure and not because of busy ports.
    RawPeer p0(25310), p1(25311), p2(25312), p3(25313);
    ASSERT_NE(p3.port, 0);
    EXPECT_EQ(lan_open(), -1);
  }
  EXPECT_TRUE(log.has("lan: ports 25310-25313 in use"));
  EXPECT_EQ(lan_port(), 0);
  EXPECT_EQ(lan_open(), -1);  // the ports are free again, but a failed open is not retried
  EXPECT_EQ(log.count_containing("lan: ports"), 1u);
  EXPECT_EQ(ipx_receive_poll(), -1);
  uint8_t datagram[kIpxHeaderBytes] = {};
  // A null peer means a broadcast, and that too fails once the open has failed.
  EXPECT_EQ(lan_send(nullptr, datagram, sizeof datagram), -1);
}

TEST_F(LanTransport, NodeIsMadeOnceWithFirstByteTwoAndLogged) {
  CapturedLog log;
  ipx_node_init();
  const uint8_t* node = lan_state.node;
  EXPECT_EQ(node[0], 2);
  EXPECT_TRUE(log.has("ipx: node " + node_text(node)));
  uint8_t first[kIpxNodeBytes];
  // Copied because node points into lan_state, whose bytes are replaced by the second start below.
  std::memcpy(first, node, sizeof first);
  ipx_node_init();
  EXPECT_TRUE(ipx_node_equal(first, lan_state.node));
  EXPECT_EQ(log.count_containing("ipx: node"), 1u);

  // Another start a microsecond of host time later makes another node.
  lan_reset();
  // The argument is in milliseconds, so 0.001 is one microsecond.
  host_clock_advance(0.001);
  ipx_node_init();
  EXPECT_EQ(lan_state.node[0], 2);
  EXPECT_FALSE(ipx_node_equal(first, lan_state.node));
}

TEST_F(LanTransport, ValidDatagramIsQueuedAndItsSenderLearnt) {
  CapturedLog log;
  IpxSocket* s = open_with_socket(0x5555);
  RawPeer peer;
  std::vector<uint8_t> payload = pattern(100, 1);
  // The header carries the sender's node and socket number but not its UDP address; the transport
  // has to take that from the receive itself.
  ASSERT_TRUE(peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5555, kLanTransportOtherNode, 0x1234, payload)));
  ASSERT_TRUE(poll_until([&] { return s->queue_count == 1; }));
  const IpxQueueEntry& e = s->queue[s->queue_head];
  EXPECT_TRUE(ipx_node_equal(e.source_node, kLanTransportOtherNode));
  // Socket numbers are kept high byte first, so 0x1234 is stored as 0x12, 0x34.
  EXPECT_EQ(e.source_socket[0], 0x12);
  EXPECT_EQ(e.source_socket[1], 0x34);
  ASSERT_EQ(e.length, 100);
  EXPECT_EQ(std::vector<uint8_t>(e.payload, e.payload + 100), payload);

  const IpxPeer* p = ipx_peer_find(kLanTransportOtherNode);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->ipv4, kPlatformUdpLoopback);
  // The learnt port is the one the datagram came from, which is where later sends to this node
  // must go.
  EXPECT_EQ(p->port, peer.port);
  EXPECT_TRUE(log.has("ipx: node " + node_text(kLanTransportOtherNode) + " at 127.0.0.1:" + std::to_string(peer.port)));

  // A datagram addressed to this node is taken too, and a known peer is not logged again.
  ASSERT_TRUE(peer.send(lan_port(), wire_datagram(lan_state.node, 0x5555, kLanTransportOtherNode, 0x1234, pattern(0, 0))));
  ASSERT_TRUE(poll_until([&] { return s->queue_count == 2; }));
  // The queue is a ring, so the second entry is one past the head, wrapped at the end. An empty
  // payload still takes an entry.
  EXPECT_EQ(s->queue[(s->queue_head + 1) % kIpxQueueEntries].length, 0);
  EXPECT_EQ(log.count_containing(" at 127.0.0.1:"), 1u);
  EXPECT_EQ(lan_state.peers.count, 1u);
}

// One datagram that must be dropped, with the counter that must record it.
struct DropCase {
  const char* what;
  // Takes this machine's node as an argument because it is made only when the test runs, after the
  // table has been set up.
  std::vector<uint8_t> (*make)(const uint8_t* own);
  // A pointer to member, so that one loop can check a different counter for each row.
  uint32_t LanDropCounts::*counter;
  // Whether the sender enters the peer table although its datagram is dropped.
  bool sender_learnt;
};

// A datagram that would be accepted: broadcast, to the socket number the test binds, from a
// foreign node. Rows damage a copy of it, so the damage is the only reason for the drop.
std::vector<uint8_t> for_us(const uint8_t*) { return wire_datagram(kIpxBroadcastNode, 0x5555, kLanTransportOtherNode, 1, pattern(8, 2)); }

// Oversized datagrams count as truncated, because the receive already reports them as cut off
// before the header is looked at. Only the last row teaches a peer: it is addressed to this
// machine, and the sender is learnt before the socket number is looked up.
const DropCase kDropCases[] = {
    {"23 bytes", [](const uint8_t* own) { auto w = for_us(own); w.resize(23); return w; }, &LanDropCounts::short_header, false},
    {"no header at all", [](const uint8_t*) { return std::vector<uint8_t>{'K', 'V'}; }, &LanDropCounts::short_header, false},
    {"version 2", [](const uint8_t* own) { auto w = for_us(own); w[4] = 2; return w; }, &LanDropCounts::bad_version, false},
    {"another magic", [](const uint8_t* own) { auto w = for_us(own); w[1] = 'W'; return w; }, &LanDropCounts::bad_magic, false},
    {"payload of 1025", [](const uint8_t* own) { auto w = for_us(own); w.resize(kIpxDatagramMax + 1, 7); return w; },
     &LanDropCounts::truncated, false},
    {"payload of 4000", [](const uint8_t* own) { auto w = for_us(own); w.resize(4024, 7); return w; },
     &LanDropCounts::truncated, false},
    {"our own node as the source",
     [](const uint8_t* own) { return wire_datagram(kIpxBroadcastNode, 0x5555, own, 1, pattern(8, 2)); }, &LanDropCounts::own,
     false},
    {"the broadcast node as the source",
     [](const uint8_t*) { return wire_datagram(kIpxBroadcastNode, 0x5555, kIpxBroadcastNode, 1, pattern(8, 2)); },
     &LanDropCounts::bad_source, false},
    {"for another machine",
     [](const uint8_t*) { return wire_datagram(kThirdNode, 0x5555, kLanTransportOtherNode, 1, pattern(8, 2)); }, &LanDropCounts::not_for_us,
     false},
    {"for a socket number nobody bound",
     [](const uint8_t*) { return wire_datagram(kIpxBroadcastNode, 0x5556, kLanTransportOtherNode, 1, pattern(8, 2)); },
     &LanDropCounts::no_socket, true},
};

TEST_F(LanTransport, BadForeignAndOwnDatagramsAreDroppedAndCounted) {
  CapturedLog log;
  // Queue-full lines are written only while tracing, so without this the check for their absence
  // after the loop would prove nothing.
  ipx_trace_set(true);
  IpxSocket* s = open_with_socket(0x5555);
  RawPeer peer;
  for (const DropCase& c : kDropCases) {
    SCOPED_TRACE(c.what);
    // Starts each row with no known peers, so the count at the end of the row shows what this
    // datagram alone taught.
    lan_state.peers = IpxPeerTable{};
    uint32_t before = lan_state.drops.*c.counter;
    uint32_t total = drops_total();
    ASSERT_TRUE(peer.send(lan_port(), c.make(lan_state.node)));
    ASSERT_TRUE(poll_until([&] { return drops_total() != total; }));
    EXPECT_EQ(lan_state.drops.*c.counter, before + 1);
    // Together with the line above, this shows that the expected counter moved and no other one
    // did.
    EXPECT_EQ(drops_total(), total + 1);
    EXPECT_EQ(s->queue_count, 0);
    EXPECT_EQ(lan_state.peers.count, c.sender_learnt ? 1u : 0u);
  }
  EXPECT_EQ(log.count_containing("queue full"), 0u);

  // After all of that, a good one still gets through.
  ASSERT_TRUE(peer.send(lan_port(), for_us(lan_state.node)));
  // The last row taught this node at the same peer's address, so the good datagram is not mistaken
  // for a node that moved.
  ASSERT_TRUE(poll_until([&] { return s->queue_count == 1; }));
}

TEST_F(LanTransport, TraceLineOfAnIncomingDatagram) {
  CapturedLog log;
  ipx_trace_set(true);
  IpxSocket* s = open_with_socket(0x4A0B);
  RawPeer peer;
  ASSERT_TRUE(peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x4A0B, kLanTransportOtherNode, 0x0C0D, pattern(37, 0))));
  ASSERT_TRUE(poll_until([&] { return s->queue_count == 1; }));
  // Names the sender by the last two bytes of its node, 40:50, followed by its socket number in
  // hex.
  EXPECT_TRUE(log.has("ipx: in  37 bytes to 4a0b from 40:50 0c0d"));
}

TEST_F(LanTransport, FullQueueDropsTheNextDatagram) {
  CapturedLog log;
  IpxSocket* s = open_with_socket(0x5555);
  ipx_trace_set(true);
  for (uint32_t i = 0; i < kIpxQueueEntries; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    // Queues directly, without UDP, so the fill is exact and no polling is needed. Each payload
    // holds its own index for the order check below.
    ipx_datagram_queue(s->socket_number, kLanTransportOtherNode, s->socket_number, &b, 1);
  }
  EXPECT_EQ(s->queue_count, 64);
  uint8_t extra = 0xEE;
  ipx_datagram_queue(s->socket_number, kLanTransportOtherNode, s->socket_number, &extra, 1);
  EXPECT_EQ(s->queue_count, 64);
  EXPECT_EQ(lan_state.drops.queue_full, 1u);
  EXPECT_TRUE(log.has("ipx: queue full, packet dropped"));
  // Nothing has been taken out, so the head is still at 0. The old entries are intact, which shows
  // that a full queue refuses the newest datagram and does not overwrite the oldest.
  for (uint32_t i = 0; i < kIpxQueueEntries; ++i) EXPECT_EQ(s->queue[i].payload[0], i);

  ipx_trace_set(false);
  ipx_datagram_queue(s->socket_number, kLanTransportOtherNode, s->socket_number, &extra, 1);
  // The drop with tracing off adds no line, so the count stays at the one from before.
  EXPECT_EQ(log.count_containing("queue full"), 1u);
}

TEST_F(LanTransport, QueueGoesToTheFirstBoundSocketWithTheNumber) {
  ASSERT_EQ(lan_open(), 0);
  // Opened first and left unbound, so a search that looked only at slots in use would stop here.
  uint32_t a = open_socket();
  uint32_t b = open_socket();
  ASSERT_EQ(bind_to(b, 0x6000), 0u);
  uint8_t number[2] = {0x60, 0x00};
  uint8_t byte = 1;
  ipx_datagram_queue(number, kLanTransportOtherNode, number, &byte, 1);
  EXPECT_EQ(ipx_socket_of(a)->queue_count, 0);  // in use but not bound
  EXPECT_EQ(ipx_socket_of(b)->queue_count, 1);
}

TEST_F(LanTransport, SeventeenthPeerTakesTheLastEntry) {
  CapturedLog log;
  IpxSocket* s = open_with_socket(0x5555);
  RawPeer peer;
  for (uint32_t i = 0; i < 17; ++i) {
    // The last byte runs from 1 to 17 and identifies the node in the table checks below.
    uint8_t node[kIpxNodeBytes] = {2, 0, 0, 0, 0, static_cast<uint8_t>(i + 1)};
    ASSERT_TRUE(peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5555, node, 1, pattern(4, 0))));
    // Waiting for each datagram before sending the next one fixes the order in which the nodes are
    // learnt.
    ASSERT_TRUE(poll_until([&] { return s->queue_count == static_cast<int32_t>(i + 1); }));
  }
  ASSERT_EQ(lan_state.peers.count, 16u);
  for (uint32_t i = 0; i < 15; ++i) EXPECT_EQ(lan_state.peers.entries[i].node[5], i + 1);
  // The table holds 16 peers. Node 17 replaced node 16 in the last entry, and the first 15 stayed
  // where they were.
  EXPECT_EQ(lan_state.peers.entries[15].node[5], 17);
  EXPECT_EQ(log.count_containing(" at 127.0.0.1:"), 17u);

  // A known node claimed from another address is dropped and keeps its address: otherwise anyone
  // could re-point a peer at themselves. The node's own address still gets through.
  RawPeer moved;
  uint8_t node3[kIpxNodeBytes] = {2, 0, 0, 0, 0, 3};
  // Two socket numbers, each sent to the broadcast node and to this node, give the four drops
  // expected below. Nothing is bound to 0x5556, so a socket lookup made before the address check
  // would show up in no_socket.
  for (uint16_t to_socket : {0x5555, 0x5556}) {
    ASSERT_TRUE(moved.send(lan_port(), wire_datagram(kIpxBroadcastNode, to_socket, node3, 1, pattern(4, 0))));
    ASSERT_TRUE(moved.send(lan_port(), wire_datagram(lan_state.node, to_socket, node3, 1, pattern(4, 0))));
  }
  ASSERT_TRUE(poll_until([&] { return lan_state.drops.moved_node == 4; }));
  EXPECT_EQ(s->queue_count, 17);
  EXPECT_EQ(ipx_peer_find(node3)->port, peer.port);
  EXPECT_EQ(lan_state.drops.no_socket, 0u) << "dropped before it is sorted";
  ASSERT_TRUE(peer.send(lan_port(), wire_datagram(lan_state.node, 0x5555, node3, 1, pattern(4, 0))));
  // The 17 datagrams from the loop plus this one.
  ASSERT_TRUE(poll_until([&] { return s->queue_count == 18; }));
  EXPECT_EQ(ipx_peer_find(node3)->port, peer.port);
  EXPECT_EQ(lan_state.peers.count, 16u);
}

// A flood that never runs dry: every receive, a skipped one too, counts toward the poll's limit.
uint32_t g_flood_receives = 0;
PlatformUdpStatus g_flood_status = kPlatformUdpTruncated;

TEST_F(LanTransport, OnePollEndsAfterItsLimitOfReceivesWhateverTheyBring) {
  open_with_socket(0x5555);
  for (PlatformUdpStatus status : {kPlatformUdpTruncated, kPlatformUdpConnectionReset}) {
    SCOPED_TRACE(status);
    g_flood_status = status;
    g_flood_receives = 0;
    // Stands in for the platform's receive and never delivers a payload, only a status that the
    // poll has to skip.
    lan_set_receive([](PlatformUdp*, void*, uint32_t) {
      ++g_flood_receives;
      PlatformUdpReceive r{};
      // Dries up only long after the limit, so a poll that ignored it would still end.
      r.status = g_flood_receives > 3 * kLanPollLimit ? kPlatformUdpEmpty : g_flood_status;
      return r;
    });
    uint32_t truncated_before = lan_state.drops.truncated;
    ipx_receive_poll();
    // An exact match: skipped receives use up the limit one by one, and the poll stops there
    // although more are waiting.
    EXPECT_EQ(g_flood_receives, kLanPollLimit);
    if (status == kPlatformUdpTruncated) {
      // The counter keeps its value between polls, so only the difference belongs to this one.
      EXPECT_EQ(lan_state.drops.truncated - truncated_before, kLanPollLimit);
    }
  }
  lan_set_receive(nullptr);
}

// Datagrams for another machine teach nothing and log nothing; new nodes are logged up to a bound.
TEST_F(LanTransport, OnlyDatagramsForUsTeachPeersAndTheirLinesAreBounded) {
  CapturedLog log;
  IpxSocket* s = open_with_socket(0x5555);
  RawPeer peer;
  // Teaches the node from peer first, so the claim from elsewhere has an address it could wrongly
  // replace.
  ASSERT_TRUE(peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5555, kLanTransportOtherNode, 1, pattern(4, 0))));
  ASSERT_TRUE(poll_until([&] { return s->queue_count == 1; }));
  // The known node claimed from elsewhere, and many made-up nodes, all in datagrams for a third machine.
  RawPeer elsewhere;
  ASSERT_TRUE(elsewhere.send(lan_port(), wire_datagram(kThirdNode, 0x5555, kLanTransportOtherNode, 1, pattern(4, 0))));
  for (uint32_t i = 0; i < 40; ++i) {
    uint8_t node[kIpxNodeBytes] = {2, 9, 0, 0, 0, static_cast<uint8_t>(i + 1)};
    ASSERT_TRUE(elsewhere.send(lan_port(), wire_datagram(kThirdNode, 0x5555, node, 1, pattern(4, 0))));
  }
  // One datagram with the known node and 40 with made-up ones. All must have been handled before
  // the table is checked, or the checks could pass too early.
  ASSERT_TRUE(poll_until([&] { return lan_state.drops.not_for_us == 41; }));
  EXPECT_EQ(ipx_peer_find(kLanTransportOtherNode)->port, peer.port) << "the peer was not re-pointed";
  EXPECT_EQ(lan_state.peers.count, 1u);
  EXPECT_EQ(log.count_containing(" at 127.0.0.1:"), 1u);

  // Broadcasts from many new nodes: the first lines name them, then one line says no more follow.
  for (uint32_t i = 0; i < kLanLearnLogLines + 20; ++i) {
    // The index is spread over two bytes, so nodes stay distinct past 255.
    uint8_t node[kIpxNodeBytes] = {2, 8, 0, 0, static_cast<uint8_t>(i >> 8), static_cast<uint8_t>(i)};
    // Nobody bound 0x5556, so these datagrams teach their senders without filling the socket's
    // queue.
    ASSERT_TRUE(peer.send(lan_port(), wire_datagram(kIpxBroadcastNode, 0x5556, node, 1, pattern(4, 0))));
  }
  ASSERT_TRUE(poll_until([&] { return lan_state.drops.no_socket == kLanLearnLogLines + 20; }));
  // The line for the first node counts toward the bound, so of the kLanLearnLogLines + 21 nodes
  // learnt in this test, 21 get no line of their own.
  EXPECT_EQ(log.count_containing(" at 127.0.0.1:"), kLanLearnLogLines);
  EXPECT_EQ(log.count_containing("ipx: more new nodes; no further lines for them"), 1u);
}

TEST_F(LanTransport, SendReachesOnePeerOrBroadcastsToTheWholeRange) {
  ASSERT_EQ(lan_open(), 0);
  ASSERT_EQ(lan_port(), kLanPortFirst);
  RawPeer direct;
  RawPeer in_range(kLanPortFirst + 2);
  ASSERT_EQ(in_range.port, kLanPortFirst + 2);
  std::vector<uint8_t> d = wire_datagram(kLanTransportOtherNode, 1, kThirdNode, 2, pattern(50, 5));

  // The node is left zero because a send to one peer goes by its IP address and port.
  IpxPeer p{{}, kPlatformUdpLoopback, direct.port};
  // Success returns the whole datagram's size, here 24 + 50 = 74 bytes.
  EXPECT_EQ(lan_send(&p, d.data(), static_cast<uint32_t>(d.size())), static_cast<int32_t>(d.size()));
  PlatformUdpReceive info{};
  EXPECT_EQ(direct.receive(&info), d);
  // Sends leave from the transport's own port, so the receiver learns an address it can answer.
  EXPECT_EQ(info.port, kLanPortFirst);

  // Placed after the direct send, so that part is still checked on machines where broadcasts do
  // not work.
  SKIP_UNLESS_BROADCAST();
  EXPECT_EQ(lan_send(nullptr, d.data(), static_cast<uint32_t>(d.size())), static_cast<int32_t>(d.size()));
  EXPECT_EQ(in_range.receive(&info), d);
  EXPECT_EQ(info.port, kLanPortFirst);
}

// Without a broadcast route (every broadcast send fails): the other ports of the range on this
// machine get a copy, its own port none.
std::vector<uint16_t> g_lan_copies;
// Fails broadcasts as a missing route would, notes the port of each loopback send, and passes
// everything else to the real send so that copies still arrive.
int32_t lan_send_without_broadcast(PlatformUdp* udp, uint32_t ipv4, uint16_t port, const void* data, uint32_t length) {
  if (ipv4 == kPlatformUdpBroadcast) return -1;
  if (ipv4 == kPlatformUdpLoopback) g_lan_copies.push_back(port);
  return platform_udp_send(udp, ipv4, port, data, length);
}

TEST_F(LanTransport, WithoutABroadcastRouteTheOtherPortsOfTheRangeOnThisMachineGetACopy) {
  ASSERT_EQ(lan_open(), 0);
  ASSERT_EQ(lan_port(), kLanPortFirst);
  RawPeer in_range(kLanPortFirst + 3);
  ASSERT_EQ(in_range.port, kLanPortFirst + 3);
  g_lan_copies.clear();
  lan_set_send(lan_send_without_broadcast);
  std::vector<uint8_t> d = wire_datagram(kIpxBroadcastNode, 1, kThirdNode, 2, pattern(40, 9));
  // The copies are enough for success: the caller gets the full size although the broadcast itself
  // failed.
  EXPECT_EQ(lan_send(nullptr, d.data(), static_cast<uint32_t>(d.size())), static_cast<int32_t>(d.size()));
  lan_set_send(nullptr);
  // Ascending order without kLanPortFirst, the transport's own port. Ports with no listener are
  // tried as well.
  EXPECT_EQ(g_lan_copies, (std::vector<uint16_t>{kLanPortFirst + 1, kLanPortFirst + 2, kLanPortFirst + 3}));
  PlatformUdpReceive info{};
  EXPECT_EQ(in_range.receive(&info), d);
  EXPECT_EQ(info.ipv4, kPlatformUdpLoopback);
  EXPECT_EQ(info.port, kLanPortFirst);
}

TEST_F(LanTransport, OwnBroadcastComesBackAndIsDropped) {
  SKIP_UNLESS_BROADCAST();
  IpxSocket* s = open_with_socket(0x5555);
  // Carries this machine's node as its source, which is how the transport recognises its own
  // broadcast when it comes back.
  std::vector<uint8_t> d = wire_datagram(kIpxBroadcastNode, 0x5555, lan_state.node, 0x5555, pattern(8, 0));
  ASSERT_EQ(lan_send(nullptr, d.data(), static_cast<uint32_t>(d.size())), static_cast<int32_t>(d.size()));
  ASSERT_TRUE(poll_until([&] { return lan_state.drops.own == 1; }));
  EXPECT_EQ(s->queue_count, 0);
  // The sender is not learnt either, or this machine would appear among its own peers.
  EXPECT_EQ(lan_state.peers.count, 0u);
}

TEST_F(LanTransport, GameIsActiveWhileOpenWithABoundSocket) {
  // Sockets can be opened and bound before the transport is open, so both conditions are checked
  // separately.
  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, 0x5000), 0u);
  EXPECT_FALSE(ipx_game_active());  // not open yet
  ASSERT_EQ(lan_open(), 0);
  EXPECT_TRUE(ipx_game_active());
  ASSERT_EQ(wsock_call(ipx_call_closesocket, {s}), 0u);
  // The transport is still open here; closing its only bound socket is enough to end the game.
  EXPECT_FALSE(ipx_game_active());
  uint32_t t = open_socket();
  EXPECT_FALSE(ipx_game_active());  // in use, not bound
  // Binding with number 0 succeeds and counts as bound like any other number.
  ASSERT_EQ(bind_to(t, 0), 0u);
  EXPECT_TRUE(ipx_game_active());
}
}  // namespace
