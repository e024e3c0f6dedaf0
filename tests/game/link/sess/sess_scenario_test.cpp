// Machines of one process on the loopback connection type: host, search, join, list players,
// pings and time-outs, closing and reopening joins, leaving and closing.
#include <algorithm>

#include "tests/game/link/sess/sess_fixture.h"

namespace sess_test {
namespace {

// The tests drive a host, kSession[0], and its joiners through op(), join() and ticks(), then
// compare guest memory with the messages recorded in loop_net(). Sessions go through init before
// they host or join. Time moves in passes: a message sent now shows its effect on the other
// machine after a later pass, which is why many checks follow ticks(1). A failed ASSERT inside a
// run_guest lambda leaves just that lambda.
class SessScenarioTest : public SessTest {};

TEST_F(SessScenarioTest, HostIsFoundJoinedAndListsItsPlayers) {
  run_guest([&](GuestCpuState&) {
    // The shift binds tighter than the mask, so the digit comes from bits 8 and 9 of the session
    // address. The checks below rely on kSession[0] being "p0" and kSession[2] being "p2".
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p" + std::to_string(s >> 8 & 3)), 1u);
    // Three set-ups enter the service once, while each machine starts its own connection.
    EXPECT_EQ(background(), std::vector<uint32_t>{kSessService});
    EXPECT_EQ(loop_net().starts, 3u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    EXPECT_TRUE(loop_net().machines[0].advertising);

    EXPECT_EQ(op(kSessOpEnumSessions, {kSession[1], kFoundRoutine, 5}), 1u);
    // Stops here when nothing was found, since the next line would read past the end of an empty
    // vector.
    ASSERT_FALSE(found_calls_.empty());
    const FoundCall& f = found_calls_[0];
    EXPECT_EQ(f.session, kSession[1]);
    EXPECT_EQ(f.name, "Race night");
    EXPECT_EQ(f.text, "desc");
    EXPECT_EQ(f.user[0], 1u);
    EXPECT_EQ(f.user[3], 4u);
    EXPECT_EQ(f.maximum, 4u);
    // Nobody has joined yet and the host is not counted here, although it appears as an entry in
    // the player list further down.
    EXPECT_EQ(f.players, 0u);
    EXPECT_EQ(f.sender, machine_of(kSession[0]));
    EXPECT_TRUE(f.eax_is_description);
    EXPECT_EQ(loop_net().stop_searches, 1u);
    EXPECT_EQ(guest_r32(kSession[1] + kLsPendingRequest), 0u);

    EXPECT_EQ(join(kSession[1], kSession[0]), 1);
    EXPECT_TRUE(member(kSession[1]));
    EXPECT_EQ(guest_r32(kSession[1] + kLsPingCountdown), kSessDefaultPingInterval);
    EXPECT_EQ(join(kSession[2], kSession[0]), 1);
    // One bit for each taken slot: the joiners hold slots 0 and 1, so 1 + 2 = 3. The host takes no
    // slot.
    EXPECT_EQ(mask(kSession[0]), 3u);
    EXPECT_EQ(loop_machine_at(slot(kSession[0], 0)), machine_of(kSession[1]));
    EXPECT_EQ(guest_text(slot(kSession[0], 1) + kPlayerRecordName), "p2");

    // A member lists the players through its host.
    EXPECT_EQ(op(kSessOpEnumPlayers, {kSession[1], 0, kPlayerRoutine}), 3u);
    // The host comes first, then the joiners in slot order, so two taken slots give three calls.
    ASSERT_EQ(player_calls_.size(), 3u);
    EXPECT_EQ(player_calls_[0].machine, machine_of(kSession[0]));
    EXPECT_EQ(player_calls_[0].host_flag, 1u);
    EXPECT_EQ(player_calls_[0].name, "p0");
    EXPECT_EQ(player_calls_[0].data, "dp0");
    EXPECT_EQ(player_calls_[1].machine, machine_of(kSession[1]));
    EXPECT_EQ(player_calls_[1].host_flag, 0u);
    EXPECT_EQ(player_calls_[2].machine, machine_of(kSession[2]));
    EXPECT_TRUE(player_calls_[2].eax_is_record);

    // The host lists its own players without a message.
    player_calls_.clear();
    // Taken just before the call, so that an unchanged count proves the host answered from its own
    // memory.
    const size_t sent = loop_net().sent.size();
    EXPECT_EQ(op(kSessOpEnumPlayers, {kSession[0], 0, kPlayerRoutine}), 3u);
    EXPECT_EQ(loop_net().sent.size(), sent);
    ASSERT_EQ(player_calls_.size(), 3u);
    EXPECT_EQ(player_calls_[0].host_flag, 1u);
    EXPECT_EQ(player_calls_[2].machine, machine_of(kSession[2]));
  });
}

// The maximum of 2 includes the host, which leaves room for a single joiner. kSession[1] takes it
// and kSession[2] is turned away.
TEST_F(SessScenarioTest, OneJoinerTooManyGetsMinusTwoAndARepeatedJoinKeepsItsSlot) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p"), 1u);
    ASSERT_EQ(host(kSession[0], 2), 1u);
    // The first answer is lost: the joiner sends add again and gets the same slot.
    bool lost_one = false;
    loop_net().lose = [&](const LoopMessage& m) {
      // The assignment is also the return value: the first answer sets the flag and is dropped,
      // later ones pass.
      if (m.kind == kSessKindRsp && !lost_one) return lost_one = true;
      return false;
    };
    EXPECT_EQ(join(kSession[1], kSession[0]), 1);
    EXPECT_TRUE(lost_one);
    EXPECT_EQ(loop_sent(kSessKindAdd, machine_of(kSession[1])).size(), 2u);
    // A repeated add treated as a new player would have taken slot 1 as well and made this 3.
    EXPECT_EQ(mask(kSession[0]), 1u);
    const std::vector<LoopMessage> answers = loop_sent(kSessKindRsp);
    // A lost message is still recorded as sent, so both answers are counted, the dropped one
    // included.
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(loop_be(answers[1].body, kRspStatus), 1u);
    EXPECT_EQ(loop_be(answers[1].body, kRspSlot), 0u);

    EXPECT_EQ(join(kSession[2], kSession[0]), kSessFull);
    EXPECT_FALSE(member(kSession[2]));
    EXPECT_EQ(mask(kSession[0]), 1u);
    // Already a member of that host: 1 at once, nothing sent.
    const size_t sent = loop_net().sent.size();
    EXPECT_EQ(join(kSession[1], kSession[0]), 1);
    EXPECT_EQ(loop_net().sent.size(), sent);
  });
}

// One join attempt: what the host asks for, what the joiner offers, what the host's accept routine
// answers, and the resulting join status. Status 1 is a join, -1 a password mismatch and -3 a
// refusal by the accept routine.
struct JoinCase {
  const char* name;
  const char* host_password;
  const char* join_password;
  uint32_t accept_answer;
  int32_t expected;
};

class SessJoinCases : public SessTest, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(SessJoinCases, AnswerStatus) {
  const JoinCase& k = GetParam();
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(init(kSession[1], "j"), 1u);
    // Set before the join, because the accept routine is called while the join is being handled.
    accept_answer_ = k.accept_answer;
    ASSERT_EQ(host(kSession[0], 8, k.host_password, kAcceptRoutine), 1u);
    EXPECT_EQ(join(kSession[1], kSession[0], k.join_password), k.expected) << k.name;
    EXPECT_EQ(mask(kSession[0]), k.expected == 1 ? 1u : 0u) << k.name;
    EXPECT_EQ(member(kSession[1]), k.expected == 1) << k.name;
    // The password is compared before the accept routine is asked. A mismatch therefore leaves no
    // call at all, while a refusal with -3 still shows exactly one.
    if (k.expected != -1) {
      ASSERT_EQ(accept_->calls.size(), 1u) << k.name;
      EXPECT_EQ(accept_->calls[0].stack[0], kSession[0]);
      EXPECT_EQ(loop_machine_at(accept_->calls[0].stack[1]), machine_of(kSession[1])) << "address filled in";
      EXPECT_EQ(accept_->calls[0].stack[2], 0u);
    } else {
      EXPECT_TRUE(accept_->calls.empty()) << k.name;
    }
  });
}

// "secreT" shows that the comparison heeds case. The joiner's seventeen letters match the host's
// sixteen because the extra "q" lies beyond the compared part.
INSTANTIATE_TEST_SUITE_P(Cases, SessJoinCases,
                         ::testing::Values(JoinCase{"no password", "", "anything", 1, 1},
                                           JoinCase{"right password", "secret", "secret", 1, 1},
                                           JoinCase{"wrong password", "secret", "secreT", 1, -1},
                                           JoinCase{"sixteen characters compared", "abcdefghijklmnop",
                                                    "abcdefghijklmnopq", 1, 1},
                                           JoinCase{"refused by the host", "", "", 0, -3}),
                         [](const auto& param_info) {
                           std::string s = param_info.param.name;
                           // GoogleTest does not accept spaces in the name of a parameterised
                           // test, so "no password" becomes "no_password".
                           for (char& ch : s) if (ch == ' ') ch = '_';
                           return s;
                         });

TEST_F(SessScenarioTest, PingsKeepAMemberAndASilentPlayerIsDroppedAfterItsTimeout) {
  run_guest([&](GuestCpuState&) {
    // Small values keep the run short: a player may be silent for about 20 passes, and a ping
    // every 5 passes renews the countdown well before that.
    guest_w32(kSessPlayerTimeout, 20);
    guest_w32(kSessPingInterval, 5);
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(init(kSession[1], "j"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    // Pings and their answers share one message kind, so the sending machine tells them apart. The
    // count so far is subtracted below to leave just the pings of the 100 passes, 100 / 5 = 20.
    const size_t pings_before = loop_sent(kSessKindAck, machine_of(kSession[0])).size();
    ticks(100);
    const size_t pings = loop_sent(kSessKindAck, machine_of(kSession[0])).size() - pings_before;
    EXPECT_EQ(pings, 20u) << "one ping every 5 passes";
    // One fewer than the pings is allowed, because a ping is answered in the following pass and
    // the last answer may still be due when the ticks end.
    EXPECT_GE(loop_sent(kSessKindAck, machine_of(kSession[1])).size(), 19u) << "each answered";
    EXPECT_EQ(mask(kSession[0]), 1u);
    EXPECT_TRUE(member(kSession[1]));

    // From now on nothing of the member reaches the host.
    uint32_t last_heard = 0;
    after_pass_ = nullptr;
    loop_net().lose = [&](const LoopMessage& m) { return m.from == machine_of(kSession[1]); };
    // The host's last pass with a message of the member: the member answers the ping sent in the
    // pass before; count from the pass in which its countdown was last set again.
    const uint32_t countdown_start = guest_r32(slot(kSession[0], 0) + kSlotCountdown);
    last_heard = passes_;
    uint32_t dropped_at = 0;
    after_pass_ = [&] {
      // Keeps the first pass in which the slot is empty. The hosted session is checked before its
      // mask is read.
      if (dropped_at == 0 && hosted(kSession[0]) != 0 && mask(kSession[0]) == 0) dropped_at = passes_;
    };
    // Forty passes are enough: even a full countdown of 20 drops the player in pass 21.
    ticks(40);
    ASSERT_NE(dropped_at, 0u);
    // The drop comes one pass after the countdown has run out: with 20 left, in the 21st pass.
    EXPECT_EQ(dropped_at - last_heard, countdown_start + 1) << "countdown + 1 passes after the last message";
  });
}

TEST_F(SessScenarioTest, AMemberWithoutPingsStopsBeingAMemberAfterItsTimeout) {
  run_guest([&](GuestCpuState&) {
    guest_w32(kSessPlayerTimeout, 20);
    guest_w32(kSessPingInterval, 5);
    ASSERT_EQ(init(kSession[0], "h"), 1u);
    ASSERT_EQ(init(kSession[1], "j"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    // The reverse of the test above: now the host's messages vanish, and the member has to notice
    // by itself.
    loop_net().lose = [&](const LoopMessage& m) { return m.from == machine_of(kSession[0]); };
    const uint32_t left = guest_r32(kSession[1] + kLsHostCountdown);
    // Guards the subtraction below: left is unsigned, so 0 - 1 would wrap to over four billion
    // passes.
    ASSERT_GT(left, 1u);
    // The edge is checked from both sides. With 20 left, the session is still a member after 19
    // passes and no longer after 20, one pass sooner than the host's rule of countdown + 1.
    ticks(left - 1);
    EXPECT_TRUE(member(kSession[1]));
    ticks(1);
    EXPECT_FALSE(member(kSession[1]));
    // A late ping no longer counts: the member neither answers nor becomes a member again.
    loop_net().lose = nullptr;
    const size_t answers = loop_sent(kSessKindAck, machine_of(kSession[1])).size();
    loop_inject(machine_of(kSession[1]), machine_of(kSession[0]), kSessKindAck, {});
    ticks(1);
    EXPECT_FALSE(member(kSession[1]));
    EXPECT_EQ(loop_sent(kSessKindAck, machine_of(kSession[1])).size(), answers);
  });
}

// Closing stops adverts, answers to joiners, pings and countdowns, but the player already in keeps
// its slot. Reopening turns them on again.
TEST_F(SessScenarioTest, ClosedSessionIgnoresSearchAndJoinAndReopensWithFreshCountdowns) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    EXPECT_EQ(op(kSessOpCloseJoins, {kSession[0], 0}), 1u);
    EXPECT_EQ(guest_r32(hosted(kSession[0]) + kHsClosed), 1u);
    EXPECT_EQ(guest_r8(hosted(kSession[0]) + kHsKey), 0u);
    EXPECT_FALSE(loop_net().machines[0].advertising);
    EXPECT_EQ(loop_net().stop_adverts, 1u);

    const uint32_t start = passes_;
    // Silence gives 0, which differs from the negative statuses of a host that answers with a
    // refusal.
    EXPECT_EQ(join(kSession[2], kSession[0]), 0) << "no answer at all";
    // At 60 passes a second, two seconds are 120 passes.
    EXPECT_EQ(passes_ - start, 2 * 60u) << "the join waits out its two seconds";
    EXPECT_TRUE(loop_sent(kSessKindRsp, 0, machine_of(kSession[2])).empty());
    // No pings and no countdown while closed.
    const uint32_t countdown = guest_r32(slot(kSession[0], 0) + kSlotCountdown);
    const size_t pings = loop_sent(kSessKindAck, machine_of(kSession[0])).size();
    ticks(10);
    // A frozen countdown matters because no pings go out while closed: the member has nothing to
    // answer and would otherwise be dropped for its silence.
    EXPECT_EQ(guest_r32(slot(kSession[0], 0) + kSlotCountdown), countdown);
    EXPECT_EQ(loop_sent(kSessKindAck, machine_of(kSession[0])).size(), pings);

    EXPECT_EQ(op(kSessOpReopen, {kSession[0]}), 1u);
    EXPECT_EQ(op(kSessOpReopen, {kSession[0]}), 0u) << "already open";
    // A countdown of 1 runs out in the very next pass, so the member hears from the host at once.
    EXPECT_EQ(guest_r32(kSession[0] + kLsPingCountdown), 1u);
    EXPECT_EQ(guest_r32(slot(kSession[0], 0) + kSlotCountdown), kSessDefaultPlayerTimeout);
    EXPECT_TRUE(loop_net().machines[0].advertising);
    ticks(1);
    EXPECT_EQ(loop_sent(kSessKindAck, machine_of(kSession[0])).size(), pings + 1) << "the next pass pings";
    EXPECT_EQ(join(kSession[2], kSession[0]), 1);
    // The first member kept slot 0 through the closing, so the newcomer gets slot 1 and the mask
    // is 1 + 2 = 3.
    EXPECT_EQ(mask(kSession[0]), 3u);
  });
}

TEST_F(SessScenarioTest, LeavingFreesTheSlotAndAnEndingHostReleasesItsMembers) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    ASSERT_EQ(join(kSession[2], kSession[0]), 1);
    EXPECT_EQ(op(kSessOpLeave, {kSession[1]}), 1u);
    EXPECT_FALSE(member(kSession[1]));
    EXPECT_EQ(guest_r32(kSession[1] + kLsPingCountdown), 0u);
    // The leaver stops being a member at once, but the host frees the slot when it handles the bye
    // in its next pass.
    ticks(1);
    // Bit 1 alone is left: kSession[2] stays in slot 1 and is not moved down.
    EXPECT_EQ(mask(kSession[0]), 2u) << "the bye freed slot 0";

    // Read before the leave, which sets the pointer to 0; the address is needed to look for the
    // block among the live allocations.
    const uint32_t block = hosted(kSession[0]);
    EXPECT_EQ(op(kSessOpLeave, {kSession[0]}), 1u);
    EXPECT_EQ(hosted(kSession[0]), 0u);
    EXPECT_EQ(std::count(live_.begin(), live_.end(), block), 0) << "the hosted session was freed";
    // Slot 0 was freed above, so the former member gets no second goodbye.
    ASSERT_EQ(loop_sent(kSessKindBye, machine_of(kSession[0])).size(), 1u) << "bye to the one player left";
    EXPECT_EQ(loop_sent(kSessKindBye, machine_of(kSession[0]))[0].to, machine_of(kSession[2]));
    ticks(1);
    EXPECT_FALSE(member(kSession[2]));
    // A session never set up leaves at once and sends nothing.
    const size_t sent = loop_net().sent.size();
    EXPECT_EQ(op(kSessOpLeave, {kSession[3]}), 1u);
    EXPECT_EQ(loop_net().sent.size(), sent);
  });
}

TEST_F(SessScenarioTest, RemovedPlayerIsToldAndTheHostCannotRemoveItself) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1]}) ASSERT_EQ(init(s, "p"), 1u);
    // Before host() there is no hosted session to remove anyone from, and the call ends in a fatal
    // error instead of an answer.
    EXPECT_NE(fatal_message_of([&] { op(kSessOpRemovePlayer, {kSession[0], kSession[1] + kLsOwnPlayer}); }), "");
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    // The answer is 0 even though the removal works, as the emptied mask shows. The slot is free
    // at once; the removed machine learns of it in the next pass.
    EXPECT_EQ(op(kSessOpRemovePlayer, {kSession[0], kSession[1] + kLsOwnPlayer}), 0u);
    EXPECT_EQ(mask(kSession[0]), 0u);
    ASSERT_EQ(loop_sent(kSessKindOut).size(), 1u);
    ticks(1);
    EXPECT_FALSE(member(kSession[1]));
    EXPECT_EQ(fatal_message_of([&] { op(kSessOpRemovePlayer, {kSession[0], kSession[0] + kLsOwnPlayer}); }),
              "sess_op_remove_player: the host cannot remove itself");
  });
}

TEST_F(SessScenarioTest, CloseTakesTheSessionOffTheListAndTheLastStopsTheService) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1]}) ASSERT_EQ(init(s, "p"), 1u);
    ASSERT_EQ(host(kSession[0], 4), 1u);
    ASSERT_EQ(join(kSession[1], kSession[0]), 1);
    // Closing a member does the leave first, so its host gets a bye, and then closes the
    // connection.
    EXPECT_EQ(op(kSessOpClose, {kSession[1]}), 1u);
    EXPECT_EQ(guest_r32(kSession[1] + kLsConnected), 0u);
    EXPECT_EQ(loop_sent(kSessKindBye, machine_of(kSession[1])).size(), 1u) << "a member leaves first";
    EXPECT_EQ(loop_net().closes, 1u);
    EXPECT_EQ(loop_net().stops, 1u);
    EXPECT_EQ(op(kSessOpClose, {kSession[1]}), 0u) << "not open any more";
    // The service stays in the background list as long as one session is open, here the host's.
    EXPECT_EQ(background(), std::vector<uint32_t>{kSessService});
    EXPECT_EQ(op(kSessOpClose, {kSession[0]}), 1u);
    EXPECT_TRUE(background().empty());
    EXPECT_EQ(guest_r32(kSessOpenSessions + kPacketListCount), 0u);
    EXPECT_TRUE(live_.empty()) << "the hosted session was freed by the leave";
    // A set-up after the end starts the service again.
    ASSERT_EQ(init(kSession[0], "p"), 1u);
    EXPECT_EQ(background(), std::vector<uint32_t>{kSessService});
  });
}

TEST_F(SessScenarioTest, ShutdownClosesEveryOpenSession) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p"), 1u);
    // Three set-ups register the shutdown routine for exit once, so it has to walk the whole list
    // of open sessions by itself.
    ASSERT_EQ(on_exit_->calls.size(), 1u);
    EXPECT_EQ(on_exit_->calls[0].stack[0], kSessShutdown);
    op(kSessShutdown, {});
    EXPECT_EQ(guest_r32(kSessOpenSessions + kPacketListCount), 0u);
    EXPECT_EQ(loop_net().closes, 3u);
    EXPECT_TRUE(background().empty());
  });
}

TEST_F(SessScenarioTest, ReinitialisingAnOpenSessionClosesItFirst) {
  run_guest([&](GuestCpuState&) {
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    ASSERT_EQ(init(kSession[1], "b"), 1u);
    ASSERT_EQ(init(kSession[0], "a"), 1u);
    // Three set-ups leave two entries, because the second init of kSession[0] takes the old entry
    // out before adding the session again. The single close belongs to that old connection.
    EXPECT_EQ(guest_r32(kSessOpenSessions + kPacketListCount), 2u);
    EXPECT_EQ(loop_net().closes, 1u);
    EXPECT_EQ(op(kXportListIndexOf, {kSessOpenSessions, kSession[1]}), 1u) << "the list kept its links";
  });
}

}  // namespace
}  // namespace sess_test

namespace sess_test {
namespace {

// The same exchanges with the state machine on the real background thread, woken once a tick.
class SessThreadedTest : public SessTest {
 protected:
  void SetUp() override {
    SessTest::SetUp();
    // Switched after the base set-up and before a test calls init, so the service starts on the
    // real thread from the beginning.
    use_real_background();
  }
};

TEST_F(SessThreadedTest, JoinAndListWithTheStateMachineOnTheBackgroundThread) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t s : {kSession[0], kSession[1], kSession[2]}) ASSERT_EQ(init(s, "p"), 1u);
    EXPECT_EQ(guest_r32(kBackgroundSlots), kSessService);
    EXPECT_NE(guest_r32(kBackgroundLock), 0u) << "the background thread runs";
    // Room for the host and one joiner, so the second join below is refused and the player list
    // has two entries.
    ASSERT_EQ(host(kSession[0], 2), 1u);
    EXPECT_EQ(op(kSessOpEnumSessions, {kSession[1], kFoundRoutine, 4}), 1u);
    EXPECT_FALSE(found_calls_.empty());
    EXPECT_EQ(join(kSession[1], kSession[0]), 1);
    EXPECT_EQ(join(kSession[2], kSession[0]), kSessFull);
    EXPECT_EQ(op(kSessOpEnumPlayers, {kSession[1], 0, kPlayerRoutine}), 2u);
    EXPECT_EQ(player_calls_.size(), 2u);
    // The host closes last. The service's slot is emptied by the last close, not by the first two.
    for (uint32_t s : {kSession[2], kSession[1], kSession[0]}) EXPECT_EQ(op(kSessOpClose, {s}), 1u);
    EXPECT_EQ(guest_r32(kBackgroundSlots), 0u) << "the last close took the service out";
  });
}

}  // namespace
}  // namespace sess_test
