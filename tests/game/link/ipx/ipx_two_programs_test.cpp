// Two programs on this machine, each with its own IPX connection type over its own LAN transport:
// the first hosts and advertises a session, the second (a forked child) searches for it. The
// search's query, the host's answer, the searcher's `srv` message to the host and the host's reply
// all travel over real UDP on loopback, through the advertising threads of both programs.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/game/link/ipx/ipx_fixture.h"

namespace ipx_test {
namespace {

const char kSessionKey[] = "KVRPV two programs";
const char kWelcome[] = "welcome";

enum SearcherResult : int {
  kSearcherOk = 0,
  kSearcherNoGo = 20,
  kSearcherSearchRefused = 21,
  kSearcherNoReply = 22,
  kSearcherStopped = 23,
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

class IpxTwoPrograms : public IpxTest {
 protected:
  // The second program: searches until the host's reply to its `srv` message arrives.
  int searcher_main(int go_fd) {
    char go = 0;
    if (read(go_fd, &go, 1) != 1) return kSearcherNoGo;
    int result = kSearcherNoReply;
    try {
      run_guest([&](GuestCpuState&) {
        start();
        const uint32_t h = open_handle();
        guest_string_write(kTKey, kSessionKey);
        if (slot(kTransportSearch, h, kTKey, 0) != 1) {
          result = kSearcherSearchRefused;
          return;
        }
        const auto begun = std::chrono::steady_clock::now();
        while (result == kSearcherNoReply && seconds_since(begun) < 20.0) {
          // Data from anyone is another kind than the one asked for, so it is handed out.
          Received r = receive(h, kKindAck, 0);
          if (r.kind == kKindDat && r.body == std::vector<uint8_t>(kWelcome, kWelcome + sizeof kWelcome - 1)) {
            result = kSearcherOk;
          } else {
            call_routine(kThreadSleepMs, {1});
          }
        }
        if (slot(kTransportStopSearch, h, kIpxTransportType, 0) != 1) result = kSearcherStopped;
        slot(kTransportClose, h);
      });
    } catch (...) {
      return 99;
    }
    return result;
  }
};

TEST_F(IpxTwoPrograms, ASearchFindsTheAdvertisedSessionAndTheHostAnswersTheSearcher) {
  SKIP_UNLESS_BROADCAST();  // the search's query is a broadcast
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(go[1]);
    _exit(searcher_main(go[0]));
  }
  close(go[0]);

  int status = -1;
  bool ended = false;
  std::vector<std::vector<uint8_t>> reports;
  run_guest([&](GuestCpuState&) {
    start();
    const uint32_t h = open_handle();
    guest_string_write(kTKey, kSessionKey);
    ASSERT_EQ(slot(kTransportAdvertise, h, kTKey), 1u);
    ASSERT_EQ(lan_state.port.load(), kLanPortFirst);
    ASSERT_EQ(write(go[1], "g", 1), 1);  // the searcher opens only now, so it takes the next port
    close(go[1]);
    const auto begun = std::chrono::steady_clock::now();
    while (!ended && seconds_since(begun) < 30.0) {
      Received r = receive(h, kKindAck, 0);
      if (r.kind == kIpxKindSrv) {
        reports.push_back(r.sender);
        EXPECT_EQ(std::string(r.body.begin(), r.body.end()), std::string(kSessionKey, sizeof kSessionKey));
        // Answer the searcher at the address its message came from.
        guest_write(kTAddress + 0x60, r.sender.data(), kIpxAddressBytes);
        guest_write(kTBody, kWelcome, sizeof kWelcome - 1);
        EXPECT_EQ(slot(kTransportSend, h, kTAddress + 0x60, kKindDat, kTBody, {sizeof kWelcome - 1}), 1u);
      } else {
        call_routine(kThreadSleepMs, {1});
      }
      ended = waitpid(child, &status, WNOHANG) == child;
    }
    EXPECT_EQ(slot(kTransportStopAdvertising, h, kTKey), 1u);
    slot(kTransportClose, h);
  });
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  ASSERT_TRUE(ended) << "the searching program did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kSearcherOk);
  ASSERT_FALSE(reports.empty());
  // The searcher's transport: another node, its own first dynamic port.
  EXPECT_NE(std::vector<uint8_t>(reports[0].begin() + 4, reports[0].begin() + 10),
            std::vector<uint8_t>(lan_state.node, lan_state.node + kIpxNodeBytes));
  EXPECT_EQ(be16(reports[0].data() + 10), 0x4000);
  const IpxPeer* searcher = ipx_peer_find(reports[0].data() + 4);
  ASSERT_NE(searcher, nullptr);
  EXPECT_EQ(searcher->port, kLanPortFirst + 1);
}

}  // namespace
}  // namespace ipx_test
#endif
