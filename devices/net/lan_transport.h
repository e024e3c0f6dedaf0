#pragma once
// The LAN transport under the IPX sockets: one UDP socket on the first free port of 25310..25313,
// this machine's 6-byte IPX node, the peers heard so far, and the receive side that checks every
// incoming datagram and sorts it into the socket queues.
//
// Used by guest threads under the guest lock; ipx_game_active may also be asked on the main thread.
#include <atomic>
#include <cstdint>

#include "devices/net/ipx_datagram.h"
#include "platform/udp.h"

struct PlatformUdp;

constexpr uint16_t kLanPortFirst = 25310;
constexpr uint16_t kLanPortLast = 25313;
constexpr uint32_t kLanSocketReceiveBytes = 262144;
constexpr uint32_t kIpxPeerCapacity = 16;
// Datagrams read by one poll at most, so a flood cannot hold the guest lock for ever.
constexpr uint32_t kLanPollLimit = 4096;      // receives per poll, skipped ones included
constexpr uint32_t kLanLearnLogLines = 32;     // new nodes logged per run
constexpr int32_t kLanReceiveSkipped = -2;     // lan_receive: a datagram read and dropped

struct IpxPeer {
  uint8_t node[kIpxNodeBytes];
  uint32_t ipv4;  // host byte order
  uint16_t port;
};

struct IpxPeerTable {
  IpxPeer entries[kIpxPeerCapacity];
  uint32_t count;
};

// Datagrams the receive side threw away, by reason (diagnostics and tests).
struct LanDropCounts {
  uint32_t truncated;     // larger than header and the largest payload
  uint32_t short_header;  // fewer than 24 bytes
  uint32_t bad_magic;
  uint32_t bad_version;
  uint32_t own;           // our own node as the source: our broadcasts coming back
  uint32_t bad_source;    // the broadcast node claimed as a source
  uint32_t not_for_us;    // addressed to another machine's node
  uint32_t no_socket;     // no local socket bound to the destination number
  uint32_t queue_full;
  uint32_t moved_node;    // a known node claimed from another address than the one it was learnt at
};

struct LanState {
  PlatformUdp* udp;
  std::atomic<uint16_t> port;  // 0 while closed
  int32_t open;
  int32_t failed;  // a failed open is not tried again
  uint8_t node[kIpxNodeBytes];  // all zero until made; byte 0 is then 2
  IpxPeerTable peers;
  LanDropCounts drops;
  uint32_t learn_lines;  // new nodes learnt so far (the log names the first kLanLearnLogLines)
};

extern LanState lan_state;

// Opens the transport once: 0 when open, -1 when it cannot be (and never will be this run).
int32_t lan_open();
// Makes this machine's node once.
void ipx_node_init();
// Reads and sorts every waiting datagram; returns the last receive result (-1 once the socket is
// empty or failed).
int32_t ipx_receive_poll();
// Appends a payload of at most 1024 bytes to the queue of the socket bound to `destination_socket`;
// dropped when none is bound or its queue is full.
void ipx_datagram_queue(const uint8_t destination_socket[2], const uint8_t source_node[kIpxNodeBytes],
                        const uint8_t source_socket[2], const uint8_t* payload, uint32_t length);
// One non-blocking receive of a whole datagram of at most `size` bytes: the bytes read, -1 when
// nothing is waiting (or the socket failed), kLanReceiveSkipped for a report of a connection
// reset or a datagram too large for the buffer (read and dropped).
int32_t lan_receive(uint8_t* buffer, uint32_t size, uint32_t* ipv4, uint16_t* port);
// Tests put a receive of their own in the socket's place (nullptr: the socket's).
using LanReceiveFn = PlatformUdpReceive (*)(PlatformUdp* udp, void* buffer, uint32_t size);
void lan_set_receive(LanReceiveFn receive);
// Tests put a send of their own in the socket's place (nullptr: the socket's).
using LanSendFn = int32_t (*)(PlatformUdp* udp, uint32_t ipv4, uint16_t port, const void* data, uint32_t length);
void lan_set_send(LanSendFn send);
// To a peer: one datagram to its address and port. Without one: a broadcast to 255.255.255.255
// on every port of the range; where a broadcast send fails (no broadcast route), a copy to
// 127.0.0.1 on that port unless it is its own. Returns `length` when the send, or at least one of
// the broadcast sends or copies, went out whole; else -1.
int32_t lan_send(const IpxPeer* peer, const uint8_t* datagram, uint32_t length);
// The peer of a node, or nullptr.
const IpxPeer* ipx_peer_find(const uint8_t node[kIpxNodeBytes]);
// A network game is on: the transport is open and an IPX socket is in use and bound.
bool ipx_game_active();

// Tests: closes the socket and forgets the node, the peers and the counts.
void lan_reset();
