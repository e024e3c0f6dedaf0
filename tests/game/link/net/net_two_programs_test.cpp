// Two programs on this machine play one network game over IPX: the first hosts, the second (a
// forked child) searches, joins and lists the players; pings keep both in the session while they
// wait; the host closes joins (the session can no longer be found) and reopens them; a channel on
// the default descriptor carries messages both ways; then the member leaves and both close. Every
// message crosses real UDP on loopback, on the real clock of each program.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "tests/game/link/net/net_program_fixture.h"

namespace net_test {
namespace {

constexpr uint8_t kHostSide = 1;
constexpr uint8_t kMemberSide = 2;

// The host's orders to the member and the member's reports, one byte each.
constexpr char kGo = 'g', kCheckAlive = 'p', kClosed = 'c', kReopened = 'r', kOpen = 'o', kLeave = 'l';
constexpr char kJoined = 'J', kAlive = 'A', kNotFound = 'C', kFoundAgain = 'R', kExchanged = 'M', kLeft = 'L';

// Exit codes of the member: 0, or the step that failed.
enum MemberResult : int {
  kMemberOk = 0,
  kMemberNoOrder = 10,
  kMemberStartFailed = 11,
  kMemberNotFound = 12,
  kMemberJoinRefused = 13,
  kMemberPlayersWrong = 14,
  kMemberLostTheHost = 15,
  kMemberFoundAClosedSession = 16,
  kMemberReopenedNotFound = 17,
  kMemberChannelRefused = 18,
  kMemberExchangeWrong = 19,
  kMemberLeaveRefused = 20,
  kMemberCloseRefused = 21,
  kMemberRegistersChanged = 22,
  kMemberNotListed = 23,
  kMemberStopped = 99,
};

class NetTwoPrograms : public NetProgramTest {
 protected:
  // Reads the next order, serving the program meanwhile; 0 when none came in time.
  char next_order(int fd, double seconds = 120.0) {
    char order = 0;
    serve_until([&] { return read(fd, &order, 1) >= 0; }, seconds);  // 0 bytes: the host has ended
    return order;
  }

  // The second program.
  int member_main(int orders, int reports) {
    char go = 0;
    // Blocks: nothing runs in this program before the host is up.
    if (read(orders, &go, 1) != 1 || go != kGo) return kMemberNoOrder;
    fcntl(orders, F_SETFL, O_NONBLOCK);
    int result = kMemberOk;
    auto report = [&](char r) { return write(reports, &r, 1) == 1; };
    try {
      run_guest([&](GuestCpuState&) {
        result = [&]() -> int {
          if (start("Member") != 1) return kMemberStartFailed;
          if (!type_listed_) return kMemberNotListed;
          if (!search(20)) return kMemberNotFound;
          if (found_[0].maximum != 4 || found_[0].players != 0) return kMemberNotFound;
          if (static_cast<int32_t>(op(kSessOpJoin, {kSession, kFoundAddress, text(3, "")})) != kSessJoined) {
            return kMemberJoinRefused;
          }
          if (players() != 2 || players_.size() != 2) return kMemberPlayersWrong;
          if (players_[0].name != "Host" || players_[0].data != "dHost" || players_[0].host_flag != 1) {
            return kMemberPlayersWrong;
          }
          if (players_[1].name != "Member" || players_[1].host_flag != 0) return kMemberPlayersWrong;
          report(kJoined);

          if (next_order(orders) != kCheckAlive) return kMemberNoOrder;
          if (!member()) return kMemberLostTheHost;
          report(kAlive);

          if (next_order(orders) != kClosed) return kMemberNoOrder;
          if (search(1)) return kMemberFoundAClosedSession;
          report(kNotFound);
          if (next_order(orders) != kReopened) return kMemberNoOrder;
          if (!search(20)) return kMemberReopenedNotFound;
          if (!member()) return kMemberLostTheHost;
          report(kFoundAgain);

          if (next_order(orders) != kOpen) return kMemberNoOrder;
          if (open_channel(kSession + kLsHostAddress) != 1) return kMemberChannelRefused;
          if (!exchange(kMemberSide, kHostSide) || losts_ != 0) return kMemberExchangeWrong;
          report(kExchanged);

          if (next_order(orders) != kLeave) return kMemberNoOrder;
          op(kSessCloseChannel, {kEndpoint});
          if (op(kSessOpLeave, {kSession}) != 1) return kMemberLeaveRefused;
          if (member()) return kMemberLeaveRefused;
          if (op(kSessOpClose, {kSession}) != 1) return kMemberCloseRefused;
          if (!kept_) return kMemberRegistersChanged;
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

TEST_F(NetTwoPrograms, HostSearchJoinListPingCloseReopenChannelLeave) {
  SKIP_UNLESS_BROADCAST();  // the search's query is a broadcast
  // An order to a member that has ended fails in place of ending this program.
  struct sigaction ignore {}, kept {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &kept);
  int orders[2], reports[2];
  ASSERT_EQ(pipe(orders), 0);
  ASSERT_EQ(pipe(reports), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(orders[1]);
    close(reports[0]);
    _exit(member_main(orders[0], reports[1]));
  }
  close(orders[0]);
  close(reports[1]);
  fcntl(reports[0], F_SETFL, O_NONBLOCK);
  auto order = [&](char o) { ASSERT_EQ(write(orders[1], &o, 1), 1); };
  int status = -1;
  bool ended = false;
  // The member's next report; 0 when none came in time or the member ended.
  auto next_report = [&](double seconds = 120.0) {
    char r = 0;
    serve_until(
        [&] {
          if (read(reports[0], &r, 1) == 1) return true;
          if (!ended) ended = waitpid(child, &status, WNOHANG) == child;
          return ended;
        },
        seconds);
    return r;
  };

  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(start("Host"), 1u);
    EXPECT_TRUE(type_listed_) << "the IPX connection type is in the registry";
    ASSERT_EQ(host(4), 1u);
    ASSERT_NE(hosted(), 0u);
    order(kGo);  // the member opens its transport only now, so it takes the next port

    ASSERT_EQ(next_report(), kJoined);
    EXPECT_EQ(mask(), 1u) << "the member holds the first slot";
    const uint32_t slot = hosted() + kHsSlots;
    EXPECT_EQ(net_text(slot + kSlotRecord + kPlayerRecordName, kPlayerRecordNameBytes), "Member");
    guest_write(kPeerAddress, net_bytes(slot + kSlotRecord + kPlayerAddress, kSessAddressBytes).data(),
                kSessAddressBytes);
    EXPECT_EQ(players(), 2u);
    ASSERT_EQ(players_.size(), 2u);
    EXPECT_EQ(players_[0].name, "Host");
    EXPECT_EQ(players_[0].host_flag, 1u);
    EXPECT_EQ(players_[1].name, "Member");
    EXPECT_EQ(players_[1].data, "dMember");
    EXPECT_EQ(players_[1].host_flag, 0u);

    // Two player time-outs of waiting: only the pings and their answers keep the two together.
    serve_for(2.0 * guest_r32(kSessPlayerTimeout) / kTicksPerSecond);
    EXPECT_EQ(mask(), 1u) << "the host still counts the member";
    order(kCheckAlive);
    EXPECT_EQ(next_report(), kAlive) << "the member still counts the host";

    EXPECT_EQ(op(kSessOpCloseJoins, {kSession, 0}), 1u);
    order(kClosed);
    EXPECT_EQ(next_report(), kNotFound) << "a closed session is not found";
    EXPECT_EQ(mask(), 1u) << "closing joins keeps the member";
    EXPECT_EQ(op(kSessOpReopen, {kSession}), 1u);
    order(kReopened);
    EXPECT_EQ(next_report(), kFoundAgain) << "the reopened session is found again";

    order(kOpen);
    ASSERT_EQ(open_channel(kPeerAddress), 1u);
    EXPECT_TRUE(exchange(kHostSide, kMemberSide)) << "the member's messages, byte for byte, in order, once";
    EXPECT_EQ(next_report(), kExchanged) << "the host's messages reached the member";
    EXPECT_EQ(losts_, 0u);

    order(kLeave);
    EXPECT_EQ(next_report(), kLeft);
    EXPECT_TRUE(serve_until([&] { return mask() == 0; }, 30.0)) << "the member's bye frees its slot";
    op(kSessCloseChannel, {kEndpoint});
    EXPECT_EQ(op(kSessOpClose, {kSession}), 1u);
    EXPECT_EQ(guest_r32(kSession + kLsHostedSession), 0u);
    EXPECT_TRUE(kept_) << "every operation kept the caller's registers";
  });
  close(orders[1]);
  if (!ended) {
    // The member ends by itself once it has closed.
    for (int i = 0; i < 300 && !ended; ++i) {
      ended = waitpid(child, &status, WNOHANG) == child;
      if (!ended) usleep(100000);
    }
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(reports[0]);
  sigaction(SIGPIPE, &kept, nullptr);
  ASSERT_TRUE(ended) << "the member did not finish";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kMemberOk);
}

}  // namespace
}  // namespace net_test
#endif
