// The IPX connection type through its TransportType slots, as the session library calls them:
// two or three handles of one program on the emulated sockets (datagrams to this machine's own
// node go straight into the bound socket's queue), plain UDP sockets standing in for other
// programs, and the tick counter driven by the test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/game/link/ipx/ipx_fixture.h"

namespace ipx_test {
namespace {

// Adds nothing to IpxTest but a suite name of its own. Each test starts from a fresh SetUp: the
// IPX record written anew, an empty heap and the tick counter at 1000.
class IpxTransport : public IpxTest {};

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The expected words are read in steps of four bytes from the first slot. The zeros at indexes 10
// and 13 are slots this type leaves empty, so a caller must test a slot before calling it; the
// fixture's slot() fails the test on a zero one.
TEST_F(IpxTransport, RecordHoldsTheSlotsInOrderAndNoConnectOrSlotZero) {
  const uint32_t expected[kTransportSlotCount] = {
      kIpxAvailable, kIpxStart,      kIpxStop,   kIpxOpen,    kIpxClose,   kIpxPort,        kIpxAdvertise,
      kIpxStopAdvertising, kIpxSearch, kIpxStopSearch, 0,     kIpxSameAddress, kIpxOwnAddress, 0,
      kIpxCanSend,   kIpxPending,    kIpxSend,   kIpxReceive, kIpxMarkCurrent,
  };
  for (uint32_t i = 0; i < kTransportSlotCount; ++i) {
    EXPECT_EQ(guest_r32(kIpxTransportType + kTransportAvailable + 4 * i), expected[i]) << "slot " << i;
  }
  EXPECT_EQ(guest_text(guest_r32(kIpxTransportType + kTransportName)), "IPX");
  std::vector<uint8_t> id(kTransportIdBytes);
  guest_read(kIpxTransportType + kTransportId, id.data(), kTransportIdBytes);
  // The id only has to be something other than zeros; its value is not fixed here.
  EXPECT_NE(id, std::vector<uint8_t>(kTransportIdBytes, 0));
  EXPECT_EQ(guest_r32(kSapSocket), 0xFFFFFFFFu) << "no advertising socket at program start";
}

TEST_F(IpxTransport, AvailableStartOpenPortOwnAddressAndClose) {
  // Both words start at 7, which is neither answer, so the 1 and the 0 read afterwards must have
  // been written by the routine.
  guest_w32(kTWords, 7);
  guest_w32(kTWords + 4, 7);
  EXPECT_EQ(slot(kTransportAvailable, kTWords, kTWords + 4), 1u);
  EXPECT_EQ(guest_r32(kTWords), 1u);
  EXPECT_EQ(guest_r32(kTWords + 4), 0u);

  start();
  const uint32_t a = open_handle();
  const uint32_t b = open_handle();
  const uint32_t fixed = open_handle(0x5123);
  // Handles opened on port 0 get numbers counted up from 0x4000 in the order they were opened,
  // while a named port is used as given. The slot answers a plain number, but the handle keeps its
  // port high byte first, which is why handle_port reads it with be16.
  EXPECT_EQ(slot(kTransportPort, a), 0x4000u);
  EXPECT_EQ(slot(kTransportPort, b), 0x4001u);
  EXPECT_EQ(slot(kTransportPort, fixed), 0x5123u);
  EXPECT_EQ(handle_port(a), 0x4000);

  // The own address: network 0, this machine's node, the port in network order.
  guest_write(kTAddress, std::vector<uint8_t>(20, 0xEE).data(), 20);
  EXPECT_EQ(slot(kTransportOwnAddress, a, kTAddress, kIpxTransportType), 1u);
  std::vector<uint8_t> expected = {0, 0, 0, 0};
  expected.insert(expected.end(), lan_state.node, lan_state.node + kIpxNodeBytes);
  expected.push_back(0x40);
  expected.push_back(0x00);
  std::vector<uint8_t> got(20);
  guest_read(kTAddress, got.data(), 20);
  EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 12), expected);
  EXPECT_EQ(got[12], 0xEE) << "only 12 bytes of the session address are written";
  EXPECT_EQ(slot(kTransportCanSend, a), 1u);
  EXPECT_EQ(slot(kTransportPending, a), 0u);

  // The handle's block: the free list holds the 64 buffers, the queue none.
  EXPECT_EQ(guest_r32(a + kIpxHandleFreeList + kPacketListCount), kIpxBufferCount);
  EXPECT_EQ(guest_r32(a + kIpxHandleQueue + kPacketListCount), 0u);
  // One live block for each of the three open handles: a handle's packet buffers are not allocated
  // separately.
  EXPECT_EQ(live_blocks_.size(), 3u);
  EXPECT_EQ(live_blocks_[a], kIpxHandleBytes);
  // The allocator's third argument is the flags word, which must be the value SetUp stored at
  // kSessMemoryFlags.
  EXPECT_EQ(alloc_->calls[0].stack[2], kSessionMemoryFlags);
  EXPECT_EQ(guest_r32(block_record(a) + kBlockFlags) & kMemFlagTop, kMemFlagTop) << "the session library's flags";

  // Each close must give back both the handle's block and its socket. The watched free also fails
  // the test when it is given a block that was not handed out, so a double free shows here as
  // well.
  for (uint32_t h : {a, b, fixed}) EXPECT_EQ(slot(kTransportClose, h, 0, 0), 1u);
  EXPECT_TRUE(live_blocks_.empty());
  for (const IpxSocket& s : ipx_sockets) EXPECT_EQ(s.in_use, 0);
  EXPECT_EQ(slot(kTransportStop, kIpxTransportType), 1u);
}

// By the time the port is refused the handle has a block and a socket, so the failing open must
// undo both. What remains is one live block and one socket in use, those of the first handle, and
// the socket error is left in the diagnostic error word.
TEST_F(IpxTransport, OpenOnATakenPortFailsAndFreesEverything) {
  start();
  const uint32_t a = open_handle(0x5123);
  // Called through slot() because open_handle expects a handle other than 0.
  EXPECT_EQ(slot(kTransportOpen, 0x5123, 0, kIpxTransportType), 0u);
  EXPECT_EQ(guest_r32(kDiagErrorWord), kWsaEaddrinuse);
  EXPECT_EQ(live_blocks_.size(), 1u);
  uint32_t in_use = 0;
  for (const IpxSocket& s : ipx_sockets) in_use += s.in_use ? 1 : 0;
  EXPECT_EQ(in_use, 1u) << "the refused socket is closed";
  slot(kTransportClose, a);
}

// Follows a message from the sender into the receiver's socket queue, through one of the
// receiver's buffers and out to the caller. Pending goes from 1 to 0, and the buffer must return
// to the free list or the handle would run dry after 64 messages.
TEST_F(IpxTransport, MessagesGoFromOneHandleToAnother) {
  start();
  const uint32_t a = open_handle();
  const uint32_t b = open_handle();
  EXPECT_EQ(send(a, b, kKindDat, bytes_of("hello there")), 1u);
  EXPECT_EQ(slot(kTransportPending, b), 1u) << "waiting in the socket";
  Received r = receive(b, kKindDat, a);
  EXPECT_EQ(r.kind, kKindDat);
  EXPECT_EQ(r.length, 11u);
  EXPECT_EQ(r.body, bytes_of("hello there"));
  EXPECT_EQ(r.sender, own_address(a));
  EXPECT_EQ(slot(kTransportPending, b), 0u);
  // Nothing more: kind 0 and no body.
  r = receive(b, kKindDat, a);
  EXPECT_EQ(r.kind, 0u);
  EXPECT_EQ(r.length, 0u);
  EXPECT_EQ(guest_r32(b + kIpxHandleFreeList + kPacketListCount), kIpxBufferCount) << "every buffer went back";

  // A message without a body answers 0 with its kind.
  EXPECT_EQ(send(a, b, kKindAck, {}), 1u);
  // An empty message and no message both answer length 0, so a caller has to tell them apart by
  // the kind word: the message's kind here, 0 when nothing came.
  r = receive(b, kKindDat, a);
  EXPECT_EQ(r.kind, kKindAck);
  EXPECT_EQ(r.length, 0u);
  slot(kTransportClose, a);
  slot(kTransportClose, b);
}

TEST_F(IpxTransport, LongBodiesAreCutAt280AndShortBuffersLoseTheRest) {
  start();
  const uint32_t a = open_handle();
  const uint32_t b = open_handle();
  std::vector<uint8_t> body = pattern(300, 3);
  // The send answers 1 although the last 20 of the 300 bytes are dropped, so a caller is not told
  // of the cut.
  EXPECT_EQ(send(a, b, kKindDat, body), 1u);
  // Looks into the emulated socket's queue before the receive, to show that the cut is made while
  // sending: 4 bytes of kind and 280 of body make 284.
  IpxSocket* s = ipx_socket_of(guest_r32(b + kIpxHandleSocket));
  ASSERT_EQ(s->queue_count, 1);
  EXPECT_EQ(s->queue[s->queue_head].length, 284) << "the kind and 280 body bytes";
  Received r = receive(b, kKindDat, a);
  EXPECT_EQ(r.length, 280u);
  EXPECT_EQ(r.body, std::vector<uint8_t>(body.begin(), body.begin() + 280));

  EXPECT_EQ(send(a, b, kKindDat, pattern(100, 9)), 1u);
  // Guard bytes right behind the ten the receive may fill; a copy that ignored the capacity would
  // overwrite them with the message's eleventh byte.
  guest_write(kTBuffer + 10, std::vector<uint8_t>(8, 0xAB).data(), 8);
  r = receive(b, kKindDat, a, 10);
  EXPECT_EQ(r.length, 10u);
  EXPECT_EQ(r.body, pattern(10, 9));
  EXPECT_EQ(guest_r8(kTBuffer + 10), 0xAB) << "nothing past the capacity";
  EXPECT_EQ(receive(b, kKindDat, a).kind, 0u) << "the rest is lost";
  slot(kTransportClose, a);
  slot(kTransportClose, b);
}

// The address only filters messages of the kind asked for; other kinds are delivered whoever sent
// them. With q's data, q's ack and p's data queued, asking for p's data first skips q's data and
// yields q's ack, then yields p's data, then nothing. The tick stays the same, so nothing ages out
// meanwhile.
TEST_F(IpxTransport, AReceiveForOnePeerTakesOtherKindsButLeavesOtherPeersData) {
  start();
  const uint32_t p = open_handle();
  const uint32_t q = open_handle();
  const uint32_t r = open_handle();
  send(q, r, kKindDat, bytes_of("q data"));
  send(q, r, kKindAck, bytes_of("q ack"));
  send(p, r, kKindDat, bytes_of("p data"));
  Received got = receive(r, kKindDat, p);
  EXPECT_EQ(got.kind, kKindAck);
  EXPECT_EQ(got.sender, own_address(q));
  got = receive(r, kKindDat, p);
  EXPECT_EQ(got.kind, kKindDat);
  EXPECT_EQ(got.body, bytes_of("p data"));
  EXPECT_EQ(receive(r, kKindDat, p).kind, 0u);
  EXPECT_EQ(slot(kTransportPending, r), 1u) << "q's data is still queued";
  got = receive(r, kKindDat, q);
  EXPECT_EQ(got.body, bytes_of("q data"));
  for (uint32_t h : {p, q, r}) slot(kTransportClose, h);
}

// In an address, bytes 0 to 3 are the network, 4 to 9 the node and 10 to 11 the port; only the
// last two parts count. Each case changes one byte of a copy, and offset 20 lies past the end and
// so changes nothing.
TEST_F(IpxTransport, SameAddressComparesNodeAndPortOnly) {
  struct Case {
    const char* what;
    uint32_t offset;  // byte changed in the second address
    uint32_t same;
  } cases[] = {
      {"identical", 20, 1}, {"network differs", 0, 1}, {"network's last byte", 3, 1},
      {"node's first byte", 4, 0}, {"node's last byte", 9, 0}, {"port's high byte", 10, 0},
      {"port's low byte", 11, 0}, {"past the 12 bytes", 12, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint8_t> a = pattern(20, 1);
    std::vector<uint8_t> b = a;
    if (k.offset < 20) b[k.offset] ^= 0x5A;
    guest_write(kTAddress, a.data(), 20);
    guest_write(kTAddress + 0x20, b.data(), 20);
    EXPECT_EQ(slot(kTransportSameAddress, 0, kTAddress, kTAddress + 0x20, kIpxTransportType), k.same);
  }
}

TEST_F(IpxTransport, ShortKindZeroAndOversizedDatagramsAreDroppedAndEndTheDrain) {
  start();
  const uint32_t r = open_handle();
  const uint32_t a = open_handle();
  const uint32_t raw = raw_socket(0x4444);
  const uint8_t* node = lan_state.node;
  const uint16_t to = handle_port(r);
  send_to(raw, node, to, {0xEA, 0x64, 0x61});            // 3 bytes
  send_to(raw, node, to, {0xEA, 0x64, 0x61, 0x74, 1});   // a message
  send_to(raw, node, to, {0, 0, 0, 0, 1, 2, 3});         // kind 0
  send_to(raw, node, to, {0xEA, 0x64, 0x61, 0x74, 2});   // a message
  std::vector<uint8_t> big = pattern(600, 0);
  // A first byte other than 0 keeps the kind from being 0, so this datagram is dropped for its
  // size alone.
  big[0] = 0xEA;
  send_to(raw, node, to, big);                           // more than a message can be
  send_to(raw, node, to, {0xEA, 0x64, 0x61, 0x74, 3});   // a message
  send_to(raw, node, to, {});                            // empty

  std::vector<uint8_t> bodies;
  // A receive that stops at a dropped datagram can answer kind 0 while good messages still wait
  // behind it, so one empty answer does not end the loop. Twelve calls are enough for the seven
  // datagrams even at one per call.
  for (int i = 0; i < 12; ++i) {
    Received got = receive(r, kKindAck, a);  // data from anyone else is another kind than asked
    if (got.kind != 0) {
      EXPECT_EQ(got.kind, kKindDat);
      ASSERT_EQ(got.length, 1u);
      bodies.push_back(got.body[0]);
      EXPECT_EQ(be16(got.sender.data() + 10), 0x4444);
    }
  }
  EXPECT_EQ(bodies, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ipx_socket_of(guest_r32(r + kIpxHandleSocket))->queue_count, 0);
  // Dropped datagrams must give their buffers back too; a leak of one for each bad datagram would
  // show as a short free list.
  EXPECT_EQ(guest_r32(r + kIpxHandleFreeList + kPacketListCount), kIpxBufferCount);
  slot(kTransportClose, r);
  slot(kTransportClose, a);
}

// Data from a peer nobody reads would hold all 64 buffers and leave none to take p's message out
// of the socket. Queued messages more than ten ticks old are therefore discarded: those taken in
// at 5000 are kept at 5010 and dropped at 5011.
TEST_F(IpxTransport, UnreadDataOfAnotherPeerAgesOutInsteadOfFillingEveryBuffer) {
  start();
  const uint32_t p = open_handle();
  const uint32_t q = open_handle();
  const uint32_t r = open_handle();
  set_tick(5000);
  for (uint32_t i = 0; i < kIpxBufferCount; ++i) send(q, r, kKindDat, {static_cast<uint8_t>(i)});
  EXPECT_EQ(receive(r, kKindDat, p).kind, 0u);
  EXPECT_EQ(guest_r32(r + kIpxHandleQueue + kPacketListCount), kIpxBufferCount) << "every buffer holds q's data";
  send(p, r, kKindDat, bytes_of("p"));

  set_tick(5010);  // ten ticks old: still kept
  EXPECT_EQ(receive(r, kKindDat, p).kind, 0u);
  EXPECT_EQ(guest_r32(r + kIpxHandleQueue + kPacketListCount), kIpxBufferCount);

  set_tick(5011);  // older than ten ticks: discarded, and p's message comes through
  Received got{};
  // Dropping the old messages and fetching the new one need not happen in the same call, so a few
  // receives are allowed.
  for (int i = 0; i < 3 && got.kind == 0; ++i) got = receive(r, kKindDat, p);
  EXPECT_EQ(got.kind, kKindDat);
  EXPECT_EQ(got.body, bytes_of("p"));
  EXPECT_EQ(guest_r32(r + kIpxHandleQueue + kPacketListCount), 0u);
  EXPECT_EQ(guest_r32(r + kIpxHandleFreeList + kPacketListCount), kIpxBufferCount);

  // The tick counter wrapping does not make fresh messages look old.
  set_tick(0xFFFFFFFC);
  send(q, r, kKindDat, bytes_of("q"));
  EXPECT_EQ(receive(r, kKindDat, p).kind, 0u);
  // The age is the difference modulo 2^32: from 0xFFFFFFFC to 3 is 7 ticks, within the ten
  // allowed. Comparing the two tick values directly would go wrong across the wrap.
  set_tick(3);
  EXPECT_EQ(receive(r, kKindDat, q).body, bytes_of("q"));
  for (uint32_t h : {p, q, r}) slot(kTransportClose, h);
}

TEST_F(IpxTransport, MessagesMarkedCurrentAreNeverDiscarded) {
  start();
  const uint32_t p = open_handle();
  const uint32_t q = open_handle();
  const uint32_t r = open_handle();
  set_tick(100);
  send(q, r, kKindDat, bytes_of("q1"));
  send(p, r, kKindDat, bytes_of("p1"));
  send(q, r, kKindAck, bytes_of("qa"));
  // This receive also moves q's two messages into the handle's queue at tick 100, so that they can
  // be marked and aged below.
  EXPECT_EQ(receive(r, kKindDat, p).body, bytes_of("p1"));  // drains all three; q's two stay
  // Mark q's data current: the other kind from q is not marked.
  std::vector<uint8_t> qa = own_address(q);
  qa[0] ^= 0x11;  // the network number is not compared
  guest_write(kTAddress + 0x40, qa.data(), kIpxAddressBytes);
  EXPECT_EQ(slot(kTransportMarkCurrent, r, kTAddress + 0x40, kKindDat, 1), 1u);

  set_tick(500);
  // The ack is another kind than asked and would be handed over if it were still queued. Kind 0
  // therefore shows that stale messages are dropped before the queue is searched.
  EXPECT_EQ(receive(r, kKindDat, p).kind, 0u) << "q's ack was stale and is dropped; q's data stays";
  EXPECT_EQ(guest_r32(r + kIpxHandleQueue + kPacketListCount), 1u);
  EXPECT_EQ(receive(r, kKindDat, q).body, bytes_of("q1"));

  // Address 0 marks the kind from anyone.
  send(q, r, kKindDat, bytes_of("q2"));
  send(p, r, kKindDat, bytes_of("p2"));
  EXPECT_EQ(receive(r, kKindAck, p).kind, kKindDat);  // another kind than asked: q2 comes first
  EXPECT_EQ(slot(kTransportMarkCurrent, r, 0, kKindDat), 1u);
  // p2 is now 400 ticks old and would be dropped but for the mark, which exempts it rather than
  // giving it ten more ticks.
  set_tick(900);
  Received got = receive(r, kKindDat, p);
  EXPECT_EQ(got.body, bytes_of("p2"));
  for (uint32_t h : {p, q, r}) slot(kTransportClose, h);
}

TEST_F(IpxTransport, PendingAsksTheSocketWhenTheQueueIsEmpty) {
  start();
  const uint32_t a = open_handle();
  const uint32_t b = open_handle();
  EXPECT_EQ(slot(kTransportPending, b), 0u);
  send(a, b, kKindDat, bytes_of("x"));
  send(a, b, kKindAck, bytes_of("y"));
  EXPECT_EQ(slot(kTransportPending, b), 1u);
  EXPECT_EQ(receive(b, kKindAck, a).kind, kKindDat);  // drains both, delivers the first
  EXPECT_EQ(ipx_socket_of(guest_r32(b + kIpxHandleSocket))->queue_count, 0);
  EXPECT_EQ(slot(kTransportPending, b), 1u) << "the queue holds the second";
  // A handle whose socket is gone reports nothing and logs the failure.
  guest_w32(kSessLogLevel, 4);
  const uint32_t socket = guest_r32(a + kIpxHandleSocket);
  guest_w32(a + kIpxHandleSocket, 0x1234);
  EXPECT_EQ(slot(kTransportPending, a), 0u);
  // The real socket goes back in before the close, which has to release the socket that this
  // handle opened.
  guest_w32(a + kIpxHandleSocket, socket);
  slot(kTransportClose, a);
  slot(kTransportClose, b);
}

TEST_F(IpxTransport, BroadcastGoesToEveryMachineOnTheHandlesOwnPort) {
  SKIP_UNLESS_BROADCAST();
  RawPeer other(kLanPortFirst + 1);
  ASSERT_EQ(other.port, kLanPortFirst + 1);
  start();
  const uint32_t a = open_handle();
  // Without a destination address the message goes to the broadcast node, on the sender's own port
  // number. A broadcast thus reaches only programs that use the same port.
  EXPECT_EQ(send(a, 0, kKindDat, bytes_of("all")), 1u);
  std::vector<Heard> heard = listen(other, 5.0, 1);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_TRUE(ipx_node_is_broadcast(heard[0].header.destination_node));
  EXPECT_EQ(heard[0].destination_socket(), 0x4000);
  EXPECT_EQ(heard[0].source_socket(), 0x4000);
  // The kind travels high byte first: 0xEA646174 becomes EA, d, a, t, followed directly by the
  // body.
  EXPECT_EQ(heard[0].payload, (std::vector<uint8_t>{0xEA, 'd', 'a', 't', 'a', 'l', 'l'}));
  slot(kTransportClose, a);
}

TEST_F(IpxTransport, FloodOfHostileDatagramsNeverWedgesTheQueue) {
  start();
  const uint32_t r = open_handle();
  const uint32_t a = open_handle();
  RawPeer hostile;
  const uint8_t node[kIpxNodeBytes] = {2, 0x66, 0x66, 0x66, 0x66, 0x66};
  set_tick(2000);
  EXPECT_EQ(receive(r, kKindDat, a).kind, 0u);  // the first receive opens the LAN transport
  ASSERT_NE(lan_state.port.load(), 0);
  // Far more data than there are buffers, of every shape, all for the handle's port.
  for (uint32_t i = 0; i < 400; ++i) {
    std::vector<uint8_t> payload;
    switch (i % 5) {
      case 0: payload = {0xEA, 'd', 'a', 't', static_cast<uint8_t>(i)}; break;
      case 1: payload = {1}; break;
      case 2: payload = pattern(700, static_cast<uint8_t>(i)); break;
      case 3: payload = {0, 0, 0, 0, 9}; break;
      default: payload = {0xEA, 'x', 'y', 'z'}; break;
    }
    ASSERT_TRUE(hostile.send(lan_state.port.load(), wire_datagram(lan_state.node, handle_port(r), node, 0x1111, payload)));
  }
  // The poll brings in more datagrams from the LAN transport between receives, so the queue is
  // filled and drained in turns.
  for (int i = 0; i < 200; ++i) {
    receive(r, kKindDat, a);
    ipx_receive_poll();
  }
  // The flood's data is of the kind asked for but not from a, so receives pass over it. Moving on
  // 1000 ticks makes it stale and frees its buffers.
  set_tick(3000);
  for (int i = 0; i < 200; ++i) receive(r, kKindDat, a);
  EXPECT_LE(guest_r32(r + kIpxHandleQueue + kPacketListCount), kIpxBufferCount);
  // The handle still works.
  send(a, r, kKindDat, bytes_of("still here"));
  Received got{};
  // Remains of the flood may still come first, either as an empty answer or as a message of
  // another kind, so the loop goes on until data arrives.
  for (int i = 0; i < 200 && got.kind != kKindDat; ++i) got = receive(r, kKindDat, a);
  EXPECT_EQ(got.body, bytes_of("still here"));
  slot(kTransportClose, r);
  slot(kTransportClose, a);
}

// Registration tries the type out by starting the socket library and opening and closing a handle,
// and enters the record only if that works. The record keeps the pointer to the name, not a copy,
// so the text must stay in place. A second call changes nothing, not even the name.
TEST_F(IpxTransport, RegistrationProbesOnceAndNamesTheType) {
  guest_string_write(kTName, "IPX network");
  reg(kXportRegisterIpx, kTName);
  EXPECT_EQ(guest_r32(kXportRegistryCount), 1u);
  EXPECT_EQ(guest_r32(kXportRegistry), kIpxTransportType);
  EXPECT_EQ(guest_r32(kIpxTransportType + kTransportName), kTName);
  EXPECT_TRUE(live_blocks_.empty()) << "the probe's handle is closed again";
  for (const IpxSocket& s : ipx_sockets) EXPECT_EQ(s.in_use, 0);
  reg(kXportRegisterIpx, kTName + 0x20);
  EXPECT_EQ(guest_r32(kXportRegistryCount), 1u);
  EXPECT_EQ(guest_r32(kIpxTransportType + kTransportName), kTName);
  EXPECT_EQ(alloc_->calls.size(), 1u) << "no second probe";
  EXPECT_EQ(startups_->calls.size(), 1u);
}

// Taking every socket slot makes the probe's open fail after its block was allocated, and that
// block must be freed. The registered flag is set even so, which is what stops later calls from
// probing again.
TEST_F(IpxTransport, RegistrationWhoseProbeFailsLeavesTheRegistryEmptyForGood) {
  std::vector<uint32_t> taken;
  for (uint32_t i = 0; i < kIpxSocketSlots; ++i) taken.push_back(open_socket());
  reg(kXportRegisterIpx, 0);
  EXPECT_EQ(guest_r32(kXportRegistryCount), 0u);
  EXPECT_EQ(guest_r32(kIpxRegistered), 1u);
  EXPECT_TRUE(live_blocks_.empty());
  // With the sockets free again a new probe could succeed, so the registry staying empty shows
  // that none was made.
  for (uint32_t s : taken) wsock_call(ipx_call_closesocket, {s});
  reg(kXportRegisterIpx, 0);
  EXPECT_EQ(guest_r32(kXportRegistryCount), 0u);
  EXPECT_EQ(alloc_->calls.size(), 1u);
  EXPECT_EQ(startups_->calls.size(), 1u) << "the probe is never repeated";
}

}  // namespace
}  // namespace ipx_test
