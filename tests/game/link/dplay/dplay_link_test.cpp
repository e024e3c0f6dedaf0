// Two machines on the tests' DirectPlay, each with its own receive thread on the guest scheduler:
// hosting, the join request and its answers, leaving; then the receive thread's messages and the
// channel descriptor one by one.
#include <string>

#include "tests/game/link/dplay/dplay_fixture.h"

namespace dplay_test {
namespace {

// This address lies just above the word at kScratch + 0x3FC, which holds the answer the accept
// routine is to give, so the copied record cannot overwrite that answer.
constexpr uint32_t kAcceptedRecord = kScratch + 0x400;  // what the accept routine was given

// One row of the join table. accept_answer is what the host's accept routine returns when it is
// asked, and joined is the expected result of the join call: 1 for joined, -1 for a wrong
// password, -3 for a refusal by the accept routine.
struct JoinCase {
  const char* what;
  const char* host_password;
  const char* join_password;
  uint32_t accept_answer;
  int32_t joined;
};

class DplayLinkTest : public DplayTest {
 protected:
  // The host and the joining machine set up, the host's session opened; then `steps` on the
  // first guest thread, which the kit counts as the game's main thread.
  void two_machines(const char* host_password, const std::function<void(GuestCpuState&)>& steps) {
    bind_fake_directplay();
    // The body copies the joining player's record out word by word, so a test can still read it
    // after the guest run. The answer is fetched from kScratch + 0x3FC at the moment of the call,
    // which lets `steps` choose it after this body is installed but before the join.
    accept_->body = [](GuestCpuState& c) {
      for (uint32_t i = 0; i < kPlayerRecordBytes; i += 4) guest_w32(kAcceptedRecord + i, guest_r32(arg<1>(c) + i));
      c.eax = guest_r32(kScratch + 0x3FC);
    };
    // An ASSERT that fails in this lambda leaves only the lambda. Hosting, `steps` and both closes
    // are then skipped while two_machines returns normally, so the caller's variables keep their
    // starting values and its own checks must notice that.
    run_guest([&](GuestCpuState& c) {
      // The thread module is set up before any session is, because hosting and joining start
      // receive threads.
      call(c, kThreadModuleInit, kKitEntryAddress);
      ASSERT_EQ(init_session(kHostSession, "Cedric"), 1u);
      ASSERT_EQ(init_session(kGuestSession, "Mara"), 1u);
      text(kDescription, "Cedric's race");
      guest_w32(kDescription + 64, 8);
      text(kPassword, host_password);
      host_result_ = call_routine(kDplayHost, {kHostSession, kDescription, kPassword, kAcceptRoutine});
      steps(c);
      // Both sessions are closed before the guest run ends, the joining machine first. Whatever
      // describes a running session must therefore be read inside `steps`; a read after
      // two_machines sees the state after leaving.
      call_routine(kDplayClose, {kGuestSession});
      call_routine(kDplayClose, {kHostSession});
    });
  }
  // Kept as a member because hosting happens inside the guest run, while the result is checked on
  // the test's thread afterwards.
  uint32_t host_result_ = 0;
};

TEST_F(DplayLinkTest, AJoinIsAnsweredByTheHostsReceiveThread) {
  // Each failing row has one cause. The wrong password differs only in the case of its first
  // letter and comes with an accept answer of 1, so -1 can only come from the password. The
  // refused row has matching empty passwords, so -3 can only come from the accept routine.
  const JoinCase cases[] = {
      {"the right password", "secret", "secret", 1, 1},
      {"a host without a password takes any", "", "anything", 1, 1},
      {"a wrong password", "secret", "Secret", 1, -1},
      {"refused by the accept routine", "", "", 0, -3},
  };
  bool first = true;
  for (const JoinCase& k : cases) {
    SCOPED_TRACE(k.what);
    // The framework has already run SetUp for the first case and will run TearDown after the last,
    // so the pair is called by hand only between cases.
    if (!first) {
      // Each case on a fresh guest memory and scheduler.
      TearDown();
      SetUp();
    }
    first = false;
    // 99 is none of the expected results, so a run that never reaches the join fails the
    // comparison below.
    int32_t joined = 99;
    uint32_t host_id = 0, guest_id = 0, host_address = 0, host_state = 0, guest_state = 0;
    std::vector<uint32_t> group;
    accept_->calls.clear();
    two_machines(k.host_password, [&](GuestCpuState&) {
      guest_w32(kScratch + 0x3FC, k.accept_answer);
      host_state = guest_r32(kHostSession + kDlsState);
      text(kOtherText, k.join_password);
      // This word goes both ways: it names the session to join on the way in, and after a
      // successful join it holds the host's player id. It is therefore read again after the call.
      guest_w32(kHostAddress, kFakeSessionId);
      joined = static_cast<int32_t>(call_routine(kDplayJoin, {kGuestSession, kHostAddress, kOtherText}));
      host_id = guest_r32(kHostSession + kDlsOwnId);
      guest_id = guest_r32(kGuestSession + kDlsHostId);
      host_address = guest_r32(kHostAddress);
      guest_state = guest_r32(kGuestSession + kDlsState);
      // The group is copied before the closes, so it shows who was a member straight after the
      // join: two players on success, the host alone on failure.
      group = dp_net().group;
    });
    EXPECT_EQ(host_result_, 1u);
    EXPECT_EQ(host_state, 1u) << "the host's receive thread runs";
    EXPECT_EQ(joined, k.joined);
    if (k.joined == 1) {
      EXPECT_EQ(guest_id, host_id) << "the answer's sender is the host";
      EXPECT_EQ(host_address, host_id) << "the caller's host address names the host";
      EXPECT_EQ(guest_state, 1u);
      EXPECT_EQ(group.size(), 2u);
      ASSERT_EQ(accept_->calls.size(), 1u);
      char name[24];
      guest_string_read(kAcceptedRecord + kPlayerRecordName, name, sizeof name);
      EXPECT_STREQ(name, "Mara");
      // The first argument is the host's session, although the join was called on the other one:
      // the request was put to the accept routine on the hosting side.
      EXPECT_EQ(accept_->calls[0].stack[0], kHostSession);
      EXPECT_EQ(accept_->calls[0].stack[2], 0u);
    } else {
      EXPECT_EQ(guest_state, 0u) << "a failed join stops its receive thread";
      EXPECT_EQ(group.size(), 1u);
    }
    // Read after two_machines has closed both sessions, unlike host_state above, which was taken
    // while the host was still running.
    EXPECT_EQ(guest_r32(kHostSession + kDlsState), 0u) << "leaving stopped the host's thread";
    // Both users of the shared state record have closed by now, so it is freed and its pointer is
    // zero again, after a failed join as well.
    EXPECT_EQ(state(), 0u);
  }
}

TEST_F(DplayLinkTest, TheJoinRequestGoesToEveryoneAsJoinThenThePasswordWithItsEnd) {
  two_machines("pw", [&](GuestCpuState&) {
    guest_w32(kScratch + 0x3FC, 1);
    text(kOtherText, "pw");
    call_routine(kDplayJoin, {kGuestSession, kHostAddress, kOtherText});
  });
  ASSERT_FALSE(dp_net().sent.empty());
  const DpMessage& request = dp_net().sent[0];
  EXPECT_EQ(request.to, 0u);
  // Four code bytes come first, then the password with its terminating zero, so "pw" makes a
  // message of 4 + 2 + 1 = 7 bytes. The zero belongs to the message.
  EXPECT_EQ(request.bytes, (std::vector<uint8_t>{0x6E, 0x69, 0x6F, 0x4A, 'p', 'w', 0}));
  const DpMessage& answer = dp_net().sent[1];
  // The answer is the bare four-byte code with nothing behind it, which is what lets the next test
  // recognise such answers by their size.
  EXPECT_EQ(answer.bytes, (std::vector<uint8_t>{0x79, 0x61, 0x6B, 0x4F}));
}

TEST_F(DplayLinkTest, AMemberAskingAgainIsAnsweredOkayWithoutTheAcceptRoutine) {
  uint32_t okays = 0;
  two_machines("", [&](GuestCpuState&) {
    guest_w32(kScratch + 0x3FC, 1);
    text(kOtherText, "");
    ASSERT_EQ(call_routine(kDplayJoin, {kGuestSession, kHostAddress, kOtherText}), 1u);
    const uint32_t guest_player = guest_r32(kGuestSession + kDlsOwnId);
    // A second join request with an empty password is put on the wire in the name of the player
    // that has just joined.
    dp_deliver({guest_player, 0, {0x6E, 0x69, 0x6F, 0x4A, 0}});
    // Sleeping through the guest's own routine lets the scheduler run the host's receive thread.
    // Without it the answers would be counted before the repeated request was handled.
    call_args(*guest_running, kThreadSleepMs, kKitEntryAddress, {10});
    // Only four-byte messages addressed to the joined player count. The first comes from the real
    // join and the second from the repeated request, which makes the two expected below.
    for (const DpMessage& m : dp_net().sent) okays += m.to == guest_player && m.bytes.size() == 4 ? 1 : 0;
  });
  EXPECT_EQ(accept_->calls.size(), 1u);
  EXPECT_EQ(okays, 2u);
}

TEST_F(DplayLinkTest, ALostSessionEndsTheReceiveThread) {
  uint32_t before = 0, after = 0;
  two_machines("", [&](GuestCpuState&) {
    before = guest_r32(kHostSession + kDlsState);
    const uint32_t lost[] = {kDpSysSessionLost};
    // System messages carry sender 0 in DirectPlay. The type word is then appended low byte first,
    // as it would lie in guest memory.
    DpMessage m{0, guest_r32(kHostSession + kDlsOwnId), {}};
    for (uint32_t w : lost)
      for (int i = 0; i < 4; ++i) m.bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    // The message goes straight into the inbox of machine 0, the host, because its session was set
    // up first. The event has to be signalled as well, since that is what wakes the thread waiting
    // for messages.
    dp_net().machines[0].inbox.push_back(m);
    dp_signal(dp_net().machines[0].event);
    call_args(*guest_running, kThreadSleepMs, kKitEntryAddress, {10});
    // Read before two_machines closes the session, because closing would clear the state too and
    // hide whether the lost session had done so.
    after = guest_r32(kHostSession + kDlsState);
  });
  EXPECT_EQ(before, 1u);
  EXPECT_EQ(after, 0u);
}

// ---- the receive thread's pieces and the channel descriptor, on the test's own thread ----

class DplayPartsTest : public DplayTest {
 protected:
  // The session is made to look like a running host by writing its fields: own id and host id are
  // both 0x111 and the state is 1. No receive thread is started, so the tests call its routines
  // directly and nothing else changes the state record.
  void SetUp() override {
    DplayTest::SetUp();
    bind_fake_directplay();
    init_session(kHostSession, "Cedric");
    guest_w32(kHostSession + kDlsOwnId, 0x111);
    guest_w32(kHostSession + kDlsHostId, 0x111);
    guest_w32(kHostSession + kDlsState, 1);
  }
  // Fills in only the session and the peer. The endpoint is neither entered in the table nor
  // marked open; tests that need either do it themselves.
  uint32_t endpoint(uint32_t i, uint32_t peer) {
    const uint32_t e = endpoint_at(i);
    guest_w32(e + kEpDfltSession, kHostSession);
    guest_w32(e + kEpDfltPeer, peer);
    return e;
  }
  // Leaves a message in the shared state record as if it had just been received: sender, receiver,
  // size and bytes. The channel descriptor's pending and read routines work on this one held
  // message.
  void held(uint32_t from, uint32_t to, std::vector<uint8_t> bytes) {
    const uint32_t s = state();
    guest_w32(s + kDpsSender, from);
    guest_w32(s + kDpsReceiver, to);
    guest_w32(s + kDpsReceiveSize, static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) guest_w8(s + kDpsBuffer + static_cast<uint32_t>(i), bytes[i]);
  }
  // The routine takes its arguments in registers: the session in eax and the message in edx. The
  // message is the type word followed by the player id.
  uint32_t system_message(uint32_t type, uint32_t player) {
    guest_w32(kScratch, type);
    guest_w32(kScratch + 4, player);
    cpu.eax = kHostSession;
    cpu.edx = kScratch;
    return call_routine(kDplaySystemMessage);
  }
};

TEST_F(DplayPartsTest, SystemMessagesEndTheSessionOnlyForTheOwnPlayerOrALostSession) {
  // Three messages that name a player are tried: another player deleted, a different type naming
  // the own player, and the own player deleted. Only the last clears the state, so both the type
  // and the id have to match.
  EXPECT_EQ(system_message(kDpSysDeletePlayer, 0x222), 0u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsState), 1u);
  EXPECT_EQ(system_message(0x21, 0x111), 0u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsState), 1u);
  EXPECT_EQ(system_message(kDpSysDeletePlayer, 0x111), 0u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsState), 0u);
  // The deletion above has already cleared the state, so it is set again to show that the lost
  // session clears it by itself. This is also the one case that answers with an error.
  guest_w32(kHostSession + kDlsState, 1);
  EXPECT_EQ(system_message(kDpSysSessionLost, 0), kDpErrNoConnection);
  EXPECT_EQ(guest_r32(kHostSession + kDlsState), 0u);
}

TEST_F(DplayPartsTest, EndpointsAreFoundByPeerIdInAnyOpeningOrder) {
  // The ids are deliberately out of order. Sorted, the table reads 0x120, 0x300, 0x500,
  // 0x7FFFFFF0, so the endpoints end up in an order other than that of their opening.
  const uint32_t peers[] = {0x500, 0x120, 0x7FFFFFF0, 0x300};
  guest_w32(kEndpoints + 2000, 0);
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t e = endpoint(i, peers[i]);
    const uint32_t s = state();
    // As the open does, up to the channel library: appended, then sorted.
    guest_w32(s + kDpsEndpoints + 4 * i, e);
    guest_w32(s + kDpsEndpointCount, i + 1);
    crt_qsort(cpu, s + kDpsEndpoints, i + 1, 4, kDplayEndpointCompare);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    cpu.eax = peers[i];
    EXPECT_EQ(call_routine(kDplayFindEndpoint), endpoint_at(i)) << std::hex << peers[i];
  }
  // 0x121 is one more than an id in the table, so a lookup that settled for the nearest entry
  // would be caught here.
  cpu.eax = 0x121;
  EXPECT_EQ(call_routine(kDplayFindEndpoint), 0u);
  uint32_t last = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint32_t peer = guest_r32(guest_r32(state() + kDpsEndpoints + 4 * i) + kEpDfltPeer);
    // The comparison is strict and starts from 0, so it rules out a zero or repeated id as well as
    // a wrong order.
    EXPECT_GT(peer, last);
    last = peer;
  }
}

TEST_F(DplayPartsTest, OpeningAChannelToOneselfOrToNobodyIsAStopAndAFullTableRefuses) {
  // 0x111 is the session's own id, so this endpoint's peer is the machine itself.
  const uint32_t self = endpoint(0, 0x111);
  EXPECT_NE(fatal_message_of([&] { call_routine(kDplayOpenChannel, {self, 32, 0, 250, 6}); }).find("oneself"),
            std::string::npos);
  const uint32_t nobody = endpoint(1, 0);
  EXPECT_NE(fatal_message_of([&] { call_routine(kDplayOpenChannel, {nobody, 32, 0, 250, 6}); }).find("a player"),
            std::string::npos);
  // Only the count is set to the capacity; no entries are needed. The third endpoint has a proper
  // peer, 0x222, so the full table is the only ground for refusing it.
  guest_w32(state() + kDpsEndpointCount, kDpsEndpointCapacity);
  const uint32_t start_words = guest_r32(state() + kDpsStartSession);
  EXPECT_EQ(call_routine(kDplayOpenChannel, {endpoint(2, 0x222), 32, 0, 250, 6}), 0u);
  EXPECT_EQ(guest_r32(state() + kDpsEndpointCount), kDpsEndpointCapacity);
  EXPECT_EQ(guest_r32(state() + kDpsStartSession), start_words) << "nothing written past the table";
}

TEST_F(DplayPartsTest, TheDescriptorReadsOnlyDataFromItsPeerToThisMachine) {
  const uint32_t e = endpoint(0, 0x222);
  guest_w32(e + kEpDfltOpened, 1);
  EXPECT_EQ(call_routine(kDplayChanRoom, {e}), 300u);
  const std::vector<uint8_t> frame = {0x41, 0x54, 0x41, 0x44, 9, 8, 7};
  // from and to are the ids on the held message, size is the room the caller offers, and answer is
  // the byte count the read should return, 0 when it takes nothing.
  struct ReadCase {
    const char* what;
    uint32_t from, to, size;
    std::vector<uint8_t> bytes;
    uint32_t answer;
  };
  const ReadCase cases[] = {
      {"a frame from the peer", 0x222, 0x111, 3, frame, 3},
      {"a caller buffer smaller than the payload", 0x222, 0x111, 2, frame, 0},
      {"from another player", 0x333, 0x111, 3, frame, 0},
      {"to another player", 0x222, 0x444, 3, frame, 0},
      {"not DATA", 0x222, 0x111, 3, {0x79, 0x61, 0x6B, 0x4F, 1}, 0},
      {"only the code", 0x222, 0x111, 3, {0x41, 0x54, 0x41, 0x44}, 0},
  };
  for (const ReadCase& k : cases) {
    SCOPED_TRACE(k.what);
    // Pending is asked before the read, because a successful read empties the buffer. It subtracts
    // the four code bytes from the held size whoever sent the message, so the 7-byte frame gives 3
    // and the bare code gives 0. The read is what checks peer, receiver, code and room.
    held(k.from, k.to, k.bytes);
    EXPECT_EQ(call_routine(kDplayChanPending, {e}), static_cast<uint32_t>(k.bytes.size() - 4));
    // The fill value shows how far the read wrote: after a 3-byte payload, the fourth byte must
    // still be 0xEE.
    for (uint32_t i = 0; i < 8; ++i) guest_w8(kScratch + i, 0xEE);
    EXPECT_EQ(call_routine(kDplayChanRead, {e, kScratch, k.size}), k.answer);
    if (k.answer != 0) {
      EXPECT_EQ(guest_r8(kScratch), 9u);
      EXPECT_EQ(guest_r8(kScratch + 2), 7u);
      EXPECT_EQ(guest_r8(kScratch + 3), 0xEEu);
      EXPECT_EQ(guest_rs32(state() + kDpsReceiveSize), 0);
      // With the size back at 0, the same subtraction gives 0 - 4 = -4, so callers must take the
      // result as signed.
      EXPECT_EQ(static_cast<int32_t>(call_routine(kDplayChanPending, {e})), -4) << "nothing buffered";
    }
  }
}

TEST_F(DplayPartsTest, WritesSendDataAndABusyLinkKeepsTheChannelWhileAFailureClosesIt) {
  const uint32_t e = endpoint(0, 0x222);
  EXPECT_EQ(call_routine(kDplayChanOpen, {e}), 1u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsChannels), 1u);
  EXPECT_EQ(call_routine(kDplayChanAlive, {e}), 1u);
  guest_w8(kScratch, 5);
  guest_w8(kScratch + 1, 6);
  // The result counts the caller's 2 bytes, though 6 go out with the code in front.
  EXPECT_EQ(call_routine(kDplayChanWrite, {e, kScratch, 2}), 2u);
  ASSERT_EQ(dp_net().sent.size(), 1u);
  EXPECT_EQ(dp_net().sent[0].from, 0x111u);
  EXPECT_EQ(dp_net().sent[0].to, 0x222u);
  EXPECT_EQ(dp_net().sent[0].bytes, (std::vector<uint8_t>{0x41, 0x54, 0x41, 0x44, 5, 6}));
  // Both failures make the write return 0, so the caller can tell them apart only by asking
  // whether the channel is still alive: yes after busy, no after the other error.
  dp_net().results[kDpSend] = kDpErrBusy;
  EXPECT_EQ(call_routine(kDplayChanWrite, {e, kScratch, 2}), 0u);
  EXPECT_EQ(call_routine(kDplayChanAlive, {e}), 1u);
  dp_net().results[kDpSend] = 0x88770064;
  EXPECT_EQ(call_routine(kDplayChanWrite, {e, kScratch, 2}), 0u);
  EXPECT_EQ(call_routine(kDplayChanAlive, {e}), 0u) << "the channel layer then counts the peer lost";
  // The failed write closed the channel, so it is marked open again by hand. The ended session is
  // then the only thing that can make the next check answer 0.
  guest_w32(e + kEpDfltOpened, 1);
  guest_w32(kHostSession + kDlsState, 0);
  EXPECT_EQ(call_routine(kDplayChanAlive, {e}), 0u) << "a session that ended";
}

TEST_F(DplayPartsTest, ClosingTakesTheEndpointOutOfTheTable) {
  // The peers ascend, so the table written by hand below is already in the sorted order that
  // lookups depend on.
  const uint32_t a = endpoint(0, 0x200), b = endpoint(1, 0x300), d = endpoint(2, 0x400);
  const uint32_t s = state();
  const uint32_t list[] = {a, b, d};
  for (uint32_t i = 0; i < 3; ++i) guest_w32(s + kDpsEndpoints + 4 * i, list[i]);
  guest_w32(s + kDpsEndpointCount, 3);
  for (uint32_t e : list) call_routine(kDplayChanOpen, {e});
  // Closing the middle entry shows that the gap is filled: d moves from the third place to the
  // second, and a stays where it is.
  EXPECT_EQ(call_routine(kDplayChanClose, {b}), 1u);
  EXPECT_EQ(guest_r32(s + kDpsEndpointCount), 2u);
  EXPECT_EQ(guest_r32(s + kDpsEndpoints), a);
  EXPECT_EQ(guest_r32(s + kDpsEndpoints + 4), d);
  EXPECT_EQ(guest_r32(b + kEpDfltOpened), 0u);
  EXPECT_EQ(guest_r32(kHostSession + kDlsChannels), 2u);
  // The first close took the session's channel count from 3 to 2. A second close that counted
  // again would leave 1, although two channels are still open.
  EXPECT_EQ(call_routine(kDplayChanClose, {b}), 1u) << "closing again changes nothing";
  EXPECT_EQ(guest_r32(kHostSession + kDlsChannels), 2u);
}

TEST_F(DplayPartsTest, ASendWithASurfaceLockedUnlocksItAndSaysSo) {
  call_routine(kThreadModuleInit);
  guest_w32(kDispLockCount, 1);
  guest_w8(kScratch, 1);
  // The send routine takes the session, two player ids and the data pointer in registers, and one
  // more argument on the stack.
  cpu.eax = kHostSession;
  cpu.edx = 0x111;
  cpu.ebx = 0x222;
  cpu.ecx = kScratch;
  const uint32_t esp = cpu.esp;
  // The send still succeeds and the message still goes out; the locked surface only adds the two
  // debug calls checked below.
  EXPECT_EQ(call_routine(kDplaySend, {1}), 0u);
  EXPECT_EQ(cpu.esp, esp + 4) << "the routine removes its stack argument";
  EXPECT_EQ(debug_calls_[1]->calls.size(), 1u);
  EXPECT_EQ(debug_calls_[2]->calls.size(), 1u);
  EXPECT_EQ(dp_net().sent.size(), 1u);
}

}  // namespace
}  // namespace dplay_test
