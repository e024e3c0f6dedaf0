// A third program on this machine that does not play by the rules: the first program hosts, a
// well-behaved second one (a forked child) joins, and a hostile third one (another forked child,
// plain UDP) throws raw datagrams at the host in the LAN transport's wire format: short, kind 0,
// oversized and unknown messages, answers and farewells claiming to come from the host or the
// member, floods of joins, player requests for every number around the valid ones, unread channel
// data, and odd service-advertising replies. Afterwards the host still has its session and its
// member, its receive queue still takes messages (a fresh search finds the session, a channel
// carries messages both ways), and its log grew by a bounded number of lines.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "tests/game/link/net/net_program_fixture.h"
#include "tests/kit/captured_log.h"

namespace net_test {
namespace hostile_third {
namespace {

constexpr uint8_t kHostSide = 3;
constexpr uint8_t kMemberSide = 4;

// The host's orders to the member and the member's reports, one byte each.
constexpr char kGo = 'g', kCheckAlive = 'p', kSearchAgain = 's', kOpen = 'o', kLeave = 'l';
constexpr char kJoined = 'J', kAlive = 'A', kFound = 'F', kExchanged = 'M', kLeft = 'L';

enum MemberResult : int {
  kMemberOk = 0,
  kMemberNoOrder = 10,
  kMemberStartFailed = 11,
  kMemberNotFound = 12,
  kMemberJoinRefused = 13,
  kMemberPlayersWrong = 14,
  kMemberLostTheHost = 15,
  kMemberSearchFailed = 16,
  kMemberChannelRefused = 17,
  kMemberExchangeWrong = 18,
  kMemberLeaveRefused = 19,
  kMemberCloseRefused = 20,
  kMemberStopped = 99,
};

enum HostileResult : int {
  kHostileOk = 0,
  kHostileNoTargets = 30,
  kHostileNoSocket = 31,
  kHostileSendsFailed = 32,
};

// Where the hostile program aims: the host's and the member's node, IPX socket and UDP port.
struct Targets {
  uint8_t host_node[kIpxNodeBytes];
  uint16_t host_socket;
  uint16_t host_port;
  uint8_t member_node[kIpxNodeBytes];
  uint16_t member_socket;
  uint16_t member_port;
};

std::vector<uint8_t> session_message(uint32_t kind, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> m = {static_cast<uint8_t>(kind >> 24), static_cast<uint8_t>(kind >> 16),
                            static_cast<uint8_t>(kind >> 8), static_cast<uint8_t>(kind)};
  m.insert(m.end(), body.begin(), body.end());
  return m;
}
std::vector<uint8_t> garbage(uint32_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (uint32_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed * 41 + i * 29 + 0x5A);  // no NUL runs
  for (uint8_t& b : v) b = b ? b : 0x7F;
  return v;
}
void put_be32(std::vector<uint8_t>& v, size_t at, uint32_t w) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
}
void put_be16(std::vector<uint8_t>& v, size_t at, uint32_t w) {
  v[at] = static_cast<uint8_t>(w >> 8);
  v[at + 1] = static_cast<uint8_t>(w);
}

// A service-advertising response: its type word and `entries` 64-byte entries naming `node`.
std::vector<uint8_t> sap_reply(uint32_t type, uint32_t entries, const uint8_t* node, uint32_t hops) {
  std::vector<uint8_t> v(2 + kSapEntryBytes * entries, 0);
  put_be16(v, 0, type);
  for (uint32_t e = 0; e < entries; ++e) {
    const size_t at = 2 + kSapEntryBytes * e;
    put_be16(v, at, e % 2 ? kSapAnyService : kSapServiceType);
    for (uint32_t i = 0; i < kSapKeyBytes; ++i) v[at + 2 + i] = static_cast<uint8_t>('A' + (i + e) % 26);  // no end
    std::memcpy(&v[at + kSapEntryAddress + 4], node, kIpxNodeBytes);
    put_be16(v, at + kSapEntryAddress + 10, 0x4000 + e);
    put_be16(v, at + kSapEntryHops, hops);
  }
  return v;
}

// The hostile program: every datagram once (floods many times), paced so the host's socket keeps
// up, then ends. Sends that cannot go out whole (a datagram larger than UDP allows) do not count.
int hostile_main(int targets_fd) {
  Targets t{};
  if (read(targets_fd, &t, sizeof t) != static_cast<ssize_t>(sizeof t)) return kHostileNoTargets;
  RawPeer raw;
  if (raw.port == 0) return kHostileNoSocket;
  uint32_t sent = 0, tried = 0;
  auto udp = [&](uint16_t port, const std::vector<uint8_t>& bytes) {
    ++tried;
    if (raw.send(port, bytes)) ++sent;
    usleep(300);
  };
  uint8_t own[kIpxNodeBytes] = {0x02, 0xBA, 0xD0, 0x00, 0x00, 0x01};
  const uint8_t* host = t.host_node;
  const uint8_t* member = t.member_node;
  auto to_host = [&](const uint8_t* from, const std::vector<uint8_t>& payload) {
    udp(t.host_port, wire_datagram(host, t.host_socket, from, 0x4444, payload));
  };
  auto to_member = [&](const uint8_t* from, const std::vector<uint8_t>& payload) {
    udp(t.member_port, wire_datagram(member, t.member_socket, from, t.host_socket, payload));
  };

  // Not the wire format at all.
  for (uint32_t n : {1u, 3u, 23u, 24u, 200u, 1500u}) udp(t.host_port, garbage(n, static_cast<uint8_t>(n)));
  // Shorter than a kind, a kind 0, bodies past the largest datagram, unknown kinds.
  for (uint32_t n : {0u, 1u, 2u, 3u}) to_host(own, garbage(n, 1));
  for (uint32_t n : {0u, 4u, 8u, 112u, 280u}) to_host(own, session_message(0, garbage(n, 2)));
  for (uint32_t n : {281u, 400u, 1020u}) to_host(own, session_message(kSessKindAdd, garbage(n, 3)));
  for (uint32_t kind : {0xEA000000u, 0xEA7A7A7Au, 0xFFFFFFFFu, 0x12345678u, 0x00EA6164u}) {
    for (uint32_t n : {0u, 8u, 112u}) to_host(own, session_message(kind, garbage(n, 4)));
  }
  // Every kind with each body too short for it and with a full body of garbage.
  const uint32_t kinds[] = {kSessKindSrv, kSessKindDec, kSessKindReq, kSessKindAdd, kSessKindRsp, kSessKindGet,
                            kSessKindPly, kSessKindBad, kSessKindAck, kSessKindBye, kSessKindOut, kSessKindDat};
  for (uint32_t kind : kinds) {
    for (uint32_t n : {0u, 3u, 7u, 11u, 75u, 99u, 111u, 280u}) to_host(own, session_message(kind, garbage(n, 5)));
  }
  // Answers and farewells claiming the host (to the host and to its member) or the member.
  for (uint32_t kind : {kSessKindRsp, kSessKindBye, kSessKindOut}) {
    std::vector<uint8_t> body = garbage(kind == kSessKindRsp ? kSessRspBytes : 8, 6);
    if (kind == kSessKindRsp) put_be32(body, kRspStatus, static_cast<uint32_t>(kSessJoined));
    for (int i = 0; i < 3; ++i) {
      to_host(host, session_message(kind, body));
      to_member(host, session_message(kind, body));
      to_host(member, session_message(kind, body));
      to_host(own, session_message(kind, body));
    }
  }
  // A flood of joins from one node, then one from each of a dozen more: the session fills up.
  std::vector<uint8_t> add = garbage(kSessAddBytes, 7);
  for (uint32_t i = 0; i < kAddPlayer; ++i) add[i] = 0;  // no password
  for (int i = 0; i < 400; ++i) to_host(own, session_message(kSessKindAdd, add));
  for (uint8_t n = 2; n < 14; ++n) {
    uint8_t other[kIpxNodeBytes] = {0x02, 0xBA, 0xD0, 0x00, 0x01, n};
    to_host(other, session_message(kSessKindAdd, add));
  }
  // Player requests for every number around the valid ones.
  for (int32_t index = -2; index <= 40; ++index) {
    std::vector<uint8_t> get(kSessGetBytes, 0);
    put_be32(get, kGetIndex, static_cast<uint32_t>(index));
    to_host(own, session_message(kSessKindGet, get));
  }
  // Channel data nobody reads: more than the host's receive buffers.
  for (int i = 0; i < 300; ++i) to_host(own, session_message(kSessKindDat, garbage(40 + i % 200, 8)));
  // Odd replies to the host's advertising socket.
  auto to_sap = [&](const std::vector<uint8_t>& payload) {
    udp(t.host_port, wire_datagram(host, kSapPort, own, kSapPort, payload));
  };
  const uint8_t elsewhere[kIpxNodeBytes] = {0x02, 0x0E, 0x15, 0xE0, 0x00, 0x09};
  for (uint32_t n : {0u, 1u, 2u, 3u, 40u}) to_sap(garbage(n, 9));
  to_sap(sap_reply(2, 0, own, 1));
  to_sap(sap_reply(2, 1, elsewhere, 1));
  to_sap(sap_reply(2, 7, own, 1));
  to_sap(sap_reply(2, 15, host, 16));
  std::vector<uint8_t> cut = sap_reply(2, 2, own, 1);
  cut.resize(2 + kSapEntryBytes + 30);
  to_sap(cut);
  for (uint32_t type : {1u, 3u, 0u, 0xFFFFu}) {
    std::vector<uint8_t> q(2, 0);
    put_be16(q, 0, type);
    to_sap(q);
    to_sap(sap_reply(type, 1, own, 1));
  }
  return sent * 2 >= tried ? kHostileOk : kHostileSendsFailed;
}

// Waits up to `seconds` for a child to end; kills it past that. True when it ended by itself.
bool reap(pid_t child, int& status, bool& ended, double seconds) {
  for (int i = 0; i < seconds * 10 && !ended; ++i) {
    ended = waitpid(child, &status, WNOHANG) == child;
    if (!ended) usleep(100000);
  }
  if (ended) return true;
  kill(child, SIGKILL);
  waitpid(child, &status, 0);
  return false;
}

class NetHostileThirdProgram : public NetProgramTest {
 protected:
  char next_order(int fd, double seconds = 120.0) {
    char order = 0;
    serve_until([&] { return read(fd, &order, 1) >= 0; }, seconds);
    return order;
  }

  // The well-behaved member.
  int member_main(int orders, int reports) {
    char go = 0;
    if (read(orders, &go, 1) != 1 || go != kGo) return kMemberNoOrder;
    fcntl(orders, F_SETFL, O_NONBLOCK);
    int result = kMemberOk;
    auto report = [&](char r) { return write(reports, &r, 1) == 1; };
    try {
      run_guest([&](GuestCpuState&) {
        result = [&]() -> int {
          if (start("Member") != 1) return kMemberStartFailed;
          if (!search(20)) return kMemberNotFound;
          if (static_cast<int32_t>(op(kSessOpJoin, {kSession, kFoundAddress, text(3, "")})) != kSessJoined) {
            return kMemberJoinRefused;
          }
          if (players() != 2) return kMemberPlayersWrong;
          report(kJoined);

          // The hostile program runs while this one waits for the next order.
          if (next_order(orders, 300.0) != kCheckAlive) return kMemberNoOrder;
          if (!member()) return kMemberLostTheHost;
          report(kAlive);

          if (next_order(orders) != kSearchAgain) return kMemberNoOrder;
          if (!search(20)) return kMemberSearchFailed;
          if (!member()) return kMemberLostTheHost;
          report(kFound);

          if (next_order(orders) != kOpen) return kMemberNoOrder;
          if (open_channel(kSession + kLsHostAddress) != 1) return kMemberChannelRefused;
          if (!exchange(kMemberSide, kHostSide) || losts_ != 0) return kMemberExchangeWrong;
          report(kExchanged);

          if (next_order(orders) != kLeave) return kMemberNoOrder;
          op(kSessCloseChannel, {kEndpoint});
          if (op(kSessOpLeave, {kSession}) != 1) return kMemberLeaveRefused;
          if (op(kSessOpClose, {kSession}) != 1) return kMemberCloseRefused;
          report(kLeft);
          return kMemberOk;
        }();
      });
    } catch (const FatalStop& stop) {
      std::fprintf(stderr, "member stopped: %s\n", stop.message.c_str());
      return kMemberStopped;
    } catch (...) {
      return kMemberStopped;
    }
    return result;
  }
};

// Lines the host's log may gain from the whole attack (the attack sends about 1,100 datagrams).
constexpr size_t kHostileLogLinesMost = 64;

TEST_F(NetHostileThirdProgram, HostKeepsSessionMemberAndQueueUnderRawDatagrams) {
  SKIP_UNLESS_BROADCAST();  // the search's query is a broadcast
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  int orders[2], reports[2], targets[2];
  ASSERT_EQ(pipe(orders), 0);
  ASSERT_EQ(pipe(reports), 0);
  ASSERT_EQ(pipe(targets), 0);
  const pid_t member_child = fork();
  ASSERT_GE(member_child, 0);
  if (member_child == 0) {
    close(orders[1]);
    close(reports[0]);
    close(targets[0]);
    close(targets[1]);
    _exit(member_main(orders[0], reports[1]));
  }
  const pid_t hostile_child = fork();
  ASSERT_GE(hostile_child, 0);
  if (hostile_child == 0) {
    close(orders[0]);
    close(orders[1]);
    close(reports[0]);
    close(reports[1]);
    close(targets[1]);
    _exit(hostile_main(targets[0]));
  }
  close(orders[0]);
  close(reports[1]);
  close(targets[0]);
  fcntl(reports[0], F_SETFL, O_NONBLOCK);
  auto order = [&](char o) { ASSERT_EQ(write(orders[1], &o, 1), 1); };
  int member_status = -1, hostile_status = -1;
  bool member_ended = false, hostile_ended = false;
  auto next_report = [&](double seconds = 120.0) {
    char r = 0;
    serve_until(
        [&] {
          if (read(reports[0], &r, 1) == 1) return true;
          if (!member_ended) member_ended = waitpid(member_child, &member_status, WNOHANG) == member_child;
          return member_ended;
        },
        seconds);
    return r;
  };
  CapturedLog log;

  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(start("Host"), 1u);
    ASSERT_EQ(host(4), 1u);
    order(kGo);
    ASSERT_EQ(next_report(), kJoined);
    ASSERT_EQ(mask(), 1u);
    const uint32_t slot = hosted() + kHsSlots;
    guest_write(kPeerAddress, net_bytes(slot + kSlotRecord + kPlayerAddress, kSessAddressBytes).data(),
                kSessAddressBytes);

    Targets t{};
    std::memcpy(t.host_node, lan_state.node, kIpxNodeBytes);
    const uint32_t own = kSession + kLsHostAddress;
    t.host_socket = static_cast<uint16_t>(guest_r8(own + kIpxAddrPort) << 8 | guest_r8(own + kIpxAddrPort + 1));
    t.host_port = lan_state.port.load();
    guest_read(kPeerAddress + kIpxAddrNode, t.member_node, kIpxNodeBytes);
    t.member_socket =
        static_cast<uint16_t>(guest_r8(kPeerAddress + kIpxAddrPort) << 8 | guest_r8(kPeerAddress + kIpxAddrPort + 1));
    const IpxPeer* member_peer = ipx_peer_find(t.member_node);
    ASSERT_NE(member_peer, nullptr) << "the host has heard the member";
    t.member_port = member_peer->port;
    const size_t lines_before = log.lines().size();

    const LanDropCounts drops_before = lan_state.drops;

    ASSERT_EQ(write(targets[1], &t, sizeof t), static_cast<ssize_t>(sizeof t));
    uint32_t most_slots = 0;  // the join flood reaches the session: its slots fill up
    EXPECT_TRUE(serve_until(
        [&] {
          most_slots = std::max(most_slots, static_cast<uint32_t>(__builtin_popcount(mask())));
          return hostile_ended = waitpid(hostile_child, &hostile_status, WNOHANG) == hostile_child;
        },
        180.0))
        << "the hostile program did not finish";
    serve_for(0.5);
    most_slots = std::max(most_slots, static_cast<uint32_t>(__builtin_popcount(mask())));
    EXPECT_EQ(most_slots, 3u) << "the joins the hostile program sent filled the session";
    EXPECT_GT(lan_state.drops.own, drops_before.own) << "datagrams claiming the host's own node";
    EXPECT_GT(lan_state.drops.moved_node, drops_before.moved_node) << "datagrams claiming the member's node";
    EXPECT_GT(lan_state.drops.short_header, drops_before.short_header);
    // Two player time-outs: joins the hostile program made without ever answering run out.
    serve_for(2.0 * guest_r32(kSessPlayerTimeout) / kTicksPerSecond);

    ASSERT_NE(hosted(), 0u) << "the host still has its session";
    EXPECT_EQ(mask(), 1u) << "only the member holds a slot";
    EXPECT_EQ(net_text(slot + kSlotRecord + kPlayerRecordName, kPlayerRecordNameBytes), "Member");
    EXPECT_EQ(players(), 2u);
    ASSERT_EQ(players_.size(), 2u);
    EXPECT_EQ(players_[0].name, "Host");
    EXPECT_EQ(players_[1].name, "Member");
    order(kCheckAlive);
    EXPECT_EQ(next_report(), kAlive) << "the member still counts the host";
    order(kSearchAgain);
    EXPECT_EQ(next_report(), kFound) << "the host still answers a fresh search";

    order(kOpen);
    ASSERT_EQ(open_channel(kPeerAddress), 1u);
    EXPECT_TRUE(exchange(kHostSide, kMemberSide)) << "the member's messages, byte for byte, in order, once";
    EXPECT_EQ(next_report(), kExchanged);
    EXPECT_EQ(losts_, 0u);
    order(kLeave);
    EXPECT_EQ(next_report(), kLeft);
    EXPECT_TRUE(serve_until([&] { return mask() == 0; }, 30.0)) << "the member's bye frees its slot";
    op(kSessCloseChannel, {kEndpoint});
    EXPECT_EQ(op(kSessOpClose, {kSession}), 1u);
    EXPECT_TRUE(kept_);

    const size_t grown = log.lines().size() - lines_before;
    std::fprintf(stderr, "host log lines during the attack and after: %zu\n", grown);
    EXPECT_LE(grown, kHostileLogLinesMost) << "the host's log stays bounded";
  });
  close(orders[1]);
  close(targets[1]);
  const bool member_done = reap(member_child, member_status, member_ended, 30.0);
  const bool hostile_done = reap(hostile_child, hostile_status, hostile_ended, 30.0);
  close(reports[0]);
  sigaction(SIGPIPE, &kept, nullptr);
  ASSERT_TRUE(member_done) << "the member did not finish";
  ASSERT_TRUE(hostile_done) << "the hostile program did not finish";
  ASSERT_TRUE(WIFEXITED(member_status));
  EXPECT_EQ(WEXITSTATUS(member_status), kMemberOk);
  ASSERT_TRUE(WIFEXITED(hostile_status));
  EXPECT_EQ(WEXITSTATUS(hostile_status), kHostileOk);
}

}  // namespace
}  // namespace hostile_third
}  // namespace net_test
#endif
