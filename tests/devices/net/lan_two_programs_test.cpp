// Two programs on this machine: each finds the other through its broadcasts, and the answer goes
// straight to the peer it learnt. The second program is a forked child with its own transport.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/devices/net/net_fixture.h"

namespace {
// Forks a child before either side has opened the LAN transport, so each process builds its own,
// and lets the two meet over real UDP on one host. A pipe holds the child back until the parent's
// lan_open has taken the first port. The child then broadcasts hellos and polls for an answer,
// while the parent polls for hellos, replies to the node each came from and watches for the
// child's exit. The child's verdict returns as its exit status; the parent checks ports, nodes and
// the peer table once the child has ended.
constexpr uint16_t kGameSocket = 0x5000;
const char kHello[] = "hello from the second program";
const char kReply[] = "reply from the first program";

std::vector<uint8_t> text_bytes(const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t)); }

enum ChildResult : int {
  kChildOk = 0,
  kChildNoTransport = 10,
  kChildWrongPort = 11,
  kChildNoReply = 12,
  kChildWrongSender = 13,
  kChildPeerNotLearnt = 14,
};

class TwoPrograms : public NetTest {
 protected:
  std::vector<uint8_t> receive_text(uint32_t s, uint8_t from_node[kIpxNodeBytes]) {
    uint32_t n = receive_from(s, 256);
    // from_node stays unwritten on an error, so callers read it only when the vector is not empty.
    if (n == kIpxSocketError) return {};
    guest_read(kAddr + 6, from_node, kIpxNodeBytes);
    return guest_bytes(kBuffer, n);
  }

  // The second program: announces itself by broadcast until the first one answers it.
  int child_main(int start_fd) {
    char go = 0;
    if (read(start_fd, &go, 1) != 1) return kChildNoTransport;
    wsock_call(ipx_wsa_startup, {0x0101, kData});
    uint32_t s = open_socket();
    bind_to(s, kGameSocket);
    guest_w32(kWord, 1);
    wsock_call(ipx_call_ioctlsocket, {s, kFionbio, kWord});
    if (lan_open() != 0) return kChildNoTransport;
    if (lan_state.port.load() != kLanPortFirst + 1) return kChildWrongPort;
    std::vector<uint8_t> hello = text_bytes(kHello);
    // At most 400 rounds of 25 one-millisecond sleeps, about 10 seconds, which fits in the
    // parent's 20-second wait. Repeating the hello covers those sent before the parent has bound
    // its socket.
    for (int round = 0; round < 400; ++round) {
      send_to(s, kIpxBroadcastNode, kGameSocket, hello);
      for (int i = 0; i < 25; ++i) {
        uint8_t from[kIpxNodeBytes];
        std::vector<uint8_t> got = receive_text(s, from);
        if (got.empty()) {
          platform_sleep_ms(1);
          continue;
        }
        if (got != text_bytes(kReply)) return kChildWrongSender;
        const IpxPeer* p = ipx_peer_find(from);
        if (!p || p->port != kLanPortFirst) return kChildPeerNotLearnt;
        return kChildOk;
      }
    }
    return kChildNoReply;
  }
};

TEST_F(TwoPrograms, FindEachOtherByBroadcastAndAnswerDirectly) {
  SKIP_UNLESS_BROADCAST();
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without this the child's read could not see end of file if the parent died before writing.
    close(start[1]);
    // _exit skips static destructors and atexit handlers, which belong to the parent's test run.
    _exit(child_main(start[0]));
  }
  close(start[0]);

  ASSERT_EQ(wsock_call(ipx_wsa_startup, {0x0101, kData}), 0u);
  ASSERT_EQ(lan_open(), 0);
  EXPECT_EQ(lan_state.port.load(), kLanPortFirst);
  ASSERT_EQ(write(start[1], "g", 1), 1);  // the child opens only now, so it takes the next port
  close(start[1]);

  uint32_t s = open_socket();
  ASSERT_EQ(bind_to(s, kGameSocket), 0u);
  guest_w32(kWord, 1);
  ASSERT_EQ(wsock_call(ipx_call_ioctlsocket, {s, kFionbio, kWord}), 0u);

  uint8_t child_node[kIpxNodeBytes] = {};
  int hellos = 0;
  int status = -1;
  bool ended = wait_real([&] {
    uint8_t from[kIpxNodeBytes];
    std::vector<uint8_t> got = receive_text(s, from);
    if (!got.empty()) {
      EXPECT_EQ(got, text_bytes(kHello));
      std::memcpy(child_node, from, sizeof child_node);
      ++hellos;
      EXPECT_EQ(send_to(s, from, kGameSocket, text_bytes(kReply)), std::strlen(kReply));
    }
    // WNOHANG gives 0 while the child still runs, which keeps the polling going.
    return waitpid(child, &status, WNOHANG) == child;
  }, 20.0);
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the second program did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kChildOk);
  EXPECT_GE(hellos, 1);

  const IpxPeer* p = ipx_peer_find(child_node);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->port, kLanPortFirst + 1);
  EXPECT_EQ(child_node[0], 2);
  EXPECT_EQ(lan_state.node[0], 2);
  // The first byte is the same in both nodes, so the rest must tell the two programs apart.
  EXPECT_NE(std::memcmp(child_node + 1, lan_state.node + 1, kIpxNodeBytes - 1), 0);
  EXPECT_EQ(lan_state.drops.own, 0u);  // the answers went out directly, never by broadcast
}
}  // namespace
#endif
