// The message layer: sends to one machine or to all and what a failed send means, the receive
// routine's checks of what a peer sends, lost channels and dropped players counted once, the
// host's player table.
#include "tests/game/link/session/link_layer_fixture.h"
#include "tests/kit/captured_log.h"

namespace link_session_test {

// Runs the real send, receive, drop and table routines over a faked session library. SetUp puts a
// fake behind each kind, so a test sees whether a received message got past the layer's checks and
// with which registers. host_game or guest_game sets the machine's role, the live endpoints and
// the counts; a test then kills an endpoint by zeroing its first word or makes its sends fail
// through failing_. What follows is read from the connection and slot counts, the abort word, and
// the recorded closes, removals and retirements.
class LinkMessagesTest : public LinkLayerFixture {
 protected:
  void SetUp() override {
    LinkLayerFixture::SetUp();
    for (uint32_t k = 0; k < kLinkKindCount; ++k) {
      // The routines lie 16 bytes apart, so kind 3 is at 0x4AC030. The table entry must hold the
      // same address as the fake, or the message layer would call something else.
      handlers_[k] = &fake_routine(0x4AC000 + 0x10 * k);
      guest_w32(kLinkKindHandlers + 4 * k, 0x4AC000 + 0x10 * k);
    }
  }
  // Adds up the calls over all kinds, so a zero shows that a message reached no routine, not even
  // one of another kind.
  uint32_t handler_calls() const {
    uint32_t n = 0;
    for (FakeRoutine* h : handlers_) n += static_cast<uint32_t>(h->calls.size());
    return n;
  }
  // Destination 0 means all machines on the host, and the host on a guest.
  void send(uint32_t destination, uint32_t length = 4) {
    guest_w16(0x2E00000, 5);
    run(kLinkSend, destination, 0x2E00000, length);
  }
  FakeRoutine* handlers_[kLinkKindCount] = {};
};

TEST_F(LinkMessagesTest, NothingIsSentWhileTheLinkIsGivenUp) {
  host_game(3, 1, false);
  guest_w16(kLinkAbort, 1);
  send(link_racer_endpoint(0));
  // Both forms are tried, to one machine and to all: neither gets as far as the session library.
  send(0);
  EXPECT_TRUE(sess_send_->calls.empty());
}

TEST_F(LinkMessagesTest, TheHostsBroadcastSkipsDeadEndpointsAndGoesOnAfterAFailure) {
  host_game(4, 1, true);
  guest_w32(link_racer_endpoint(1), 0);  // racer 2's channel lost, not yet closed
  // The failing endpoint is the first in the broadcast, so the two later sends prove that the loop
  // goes on after dropping a player.
  failing_.insert(link_racer_endpoint(0));
  send(0);
  ASSERT_EQ(channel_sends_.size(), 2u);
  EXPECT_EQ(channel_sends_[0].destination, link_racer_endpoint(2));
  EXPECT_EQ(channel_sends_[1].destination, link_watcher_endpoint(0));
  // The failed racer was dropped: while players are admitted its channel is closed and the
  // session forgets it.
  ASSERT_EQ(close_->calls.size(), 1u);
  EXPECT_EQ(close_->calls[0].stack[0], link_racer_endpoint(0));
  ASSERT_EQ(remove_->calls.size(), 1u);
  EXPECT_EQ(remove_->calls[0].stack[1], link_racer_endpoint(0) + kEpDfltPeer);
  // Four connections were counted, and only the failed send takes one off. The dead endpoint is
  // skipped without being counted down here.
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 3);
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), 3);
  EXPECT_EQ(w16s(kLinkPlayersChanged), 1);
  EXPECT_EQ(w16s(kLinkAbort), 0);
}

TEST_F(LinkMessagesTest, AGuestSendsToTheHostOnlyAndGivesUpWhenThatSendFails) {
  guest_game(2, 1);
  send(0);
  ASSERT_EQ(channel_sends_.size(), 1u);
  EXPECT_EQ(channel_sends_[0].destination, link_racer_endpoint(0));
  // A dead endpoint is skipped quietly: nothing is sent and the link is not given up. Only a send
  // that is tried and fails ends the game for a guest.
  guest_w32(link_racer_endpoint(0), 0);
  send(0);
  EXPECT_EQ(channel_sends_.size(), 1u);
  EXPECT_EQ(w16s(kLinkAbort), 0);
  open_endpoint(link_racer_endpoint(0));
  failing_.insert(link_racer_endpoint(0));
  send(0);
  EXPECT_EQ(w16s(kLinkAbort), 1);
}

TEST_F(LinkMessagesTest, AFailedSendAfterTheSetUpMarksOnlyThatRacerOut) {
  host_game(3, 0, false);
  // Racer endpoint 1 is player 2, so ring 2, race time 2 and the retirement must all name that
  // number while player 1 stays untouched.
  failing_.insert(link_racer_endpoint(1));
  send(link_racer_endpoint(1));
  EXPECT_EQ(guest_r32(link_ring(2) + kRingLost), 1u);
  EXPECT_EQ(race_time(2), 999999u);
  EXPECT_EQ(guest_r32(link_ring(1) + kRingLost), 0u);
  ASSERT_EQ(retire_->calls.size(), 1u);
  EXPECT_EQ(retire_->calls[0].regs.eax, 2u);
  EXPECT_TRUE(close_->calls.empty());  // player numbers stay for the race
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 1);
  EXPECT_EQ(w16s(kLinkAbort), 0);
  // This is the last other machine. The connection count falls from 1 to 0, and with nobody left
  // the link is given up.
  failing_.insert(link_racer_endpoint(0));
  send(link_racer_endpoint(0));
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 0);
  EXPECT_EQ(w16s(kLinkAbort), 1);
}

TEST_F(LinkMessagesTest, AFailedSendOutsideTheHostsNetworkGameGivesTheLinkUp) {
  host_game(2, 0, false);
  // The machine still hosts, but dropping a single player belongs to mode 1. In this mode a failed
  // send ends the link and nobody is retired.
  guest_w16(kLinkModeWord, 2);  // a two-machine link
  failing_.insert(link_racer_endpoint(0));
  send(link_racer_endpoint(0));
  EXPECT_EQ(w16s(kLinkAbort), 1);
  EXPECT_TRUE(retire_->calls.empty());
}

TEST_F(LinkMessagesTest, ARacerDroppedAfterTheSetUpAndThenLostIsCountedOnce) {
  host_game(3, 0, false);
  // Of the two connections one remains, and the racer slots go from 3 to 2. The loss and the
  // second drop below must leave both numbers alone, or the game would end while player 2 is still
  // there.
  run(kLinkDropPlayer, 1);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 1);
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), 2);
  // Its channel is declared lost later: the count of the others stays.
  call_routine(kLinkChannelLost, {link_racer_endpoint(0)});
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 1);
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), 2);
  EXPECT_EQ(w16s(kLinkAbort), 0);
  EXPECT_EQ(retire_->calls.size(), 1u);
  // A second drop of the same player changes nothing either.
  run(kLinkDropPlayer, 1);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 1);
  // The last one lost ends the game.
  call_routine(kLinkChannelLost, {link_racer_endpoint(1)});
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 0);
  EXPECT_EQ(w16s(kLinkAbort), 1);
}

TEST_F(LinkMessagesTest, AWatcherDroppedTwiceAfterTheSetUpIsCountedOnce) {
  host_game(2, 1, false);
  // With two racers the first watcher is player 2. It has no car in the race, so nobody is
  // retired, and the second drop finds it already counted.
  run(kLinkDropPlayer, 2);
  run(kLinkDropPlayer, 2);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 1);
  EXPECT_EQ(w16s(kLinkWatcherSlotsTaken), 0);
  EXPECT_TRUE(retire_->calls.empty());
  EXPECT_EQ(w16s(kLinkAbort), 0);
}

TEST_F(LinkMessagesTest, DropIgnoresNumbersThatAreNoPlayerAndMachinesThatAreNotTheHost) {
  host_game(3, 1, false);
  // Valid numbers here are 1 to 3. Number 0 is the host itself, 4 is the first past the end, and
  // the last value is -1 as a signed number.
  for (uint32_t p : {0u, 4u, 12u, 40u, 0xFFFFFFFFu}) run(kLinkDropPlayer, p);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 3);
  // Without the hosting word even a valid number is ignored.
  guest_w32(kRaceHosting, 0);
  run(kLinkDropPlayer, 1);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 3);
}

TEST_F(LinkMessagesTest, AGuestThatLosesTheHostGivesUpAndMarksTheHostOut) {
  guest_game(3, 2);
  // A guest's one channel leads to the host, so it is player 0 whose ring is marked lost and whose
  // time becomes 999999.
  EXPECT_EQ(call_routine(kLinkChannelLost, {link_racer_endpoint(0)}), 0u);
  EXPECT_EQ(w16s(kLinkAbort), 1);
  EXPECT_EQ(guest_r32(link_ring(0) + kRingLost), 1u);
  EXPECT_EQ(race_time(0), 999999u);
}

TEST_F(LinkMessagesTest, TheHostLosingAMachineInTheLobbyOnlyCountsItDown) {
  host_game(3, 1, true);
  // While players are still admitted there is no race to retire anybody from: the counts drop and
  // the change is flagged for the others.
  call_routine(kLinkChannelLost, {link_watcher_endpoint(0)});
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 2);
  EXPECT_EQ(w16s(kLinkWatcherSlotsTaken), 0);
  EXPECT_EQ(w16s(kLinkPlayersChanged), 1);
  EXPECT_TRUE(retire_->calls.empty());
  // Each lock must be matched by an unlock, or the next user of the mutex would wait forever.
  EXPECT_EQ(lock_->calls.size(), unlock_->calls.size());
  EXPECT_EQ(lock_->calls.size(), 1u);
}

TEST_F(LinkMessagesTest, PlayerOfChannelAnswersMinusOneForNoPlayer) {
  host_game(3, 1, false);
  EXPECT_EQ(run(kLinkPlayerOfChannel, link_racer_endpoint(1)), 2u);
  EXPECT_EQ(run(kLinkPlayerOfChannel, link_watcher_endpoint(0)), 3u);
  // Entry 0 holds no endpoint, so a plain search for 0 would find the host there.
  EXPECT_EQ(static_cast<int32_t>(run(kLinkPlayerOfChannel, 0)), -1);  // entry 0, the host itself
  EXPECT_EQ(static_cast<int32_t>(run(kLinkPlayerOfChannel, link_racer_endpoint(5))), -1);
  // The endpoint is still in the table, but the counts now allow player 0 alone, so the search
  // must stop before it.
  list_counts(1, 0);
  EXPECT_EQ(static_cast<int32_t>(run(kLinkPlayerOfChannel, link_racer_endpoint(0))), -1);
}

TEST_F(LinkMessagesTest, ReceivedKindsReachTheirRoutineWithTheSenderMessageAndLength) {
  guest_game(2, 1);
  EXPECT_EQ(receive(link_racer_endpoint(0), message(kKindTimedEvent, 8)), 1u);
  ASSERT_EQ(handlers_[3]->calls.size(), 1u);
  // The routine gets the sender in eax, the message's address in edx and its length in ebx. The 12
  // in ecx is four times the kind, 3.
  EXPECT_EQ(handlers_[3]->calls[0].regs.eax, link_racer_endpoint(0));
  EXPECT_EQ(handlers_[3]->calls[0].regs.edx, 0x2F00000u);
  EXPECT_EQ(handlers_[3]->calls[0].regs.ebx, 8u);
  EXPECT_EQ(handlers_[3]->calls[0].regs.ecx, 12u);
  guest_w16(kLinkAbort, 1);
  // With the link given up the message still counts as taken, but its routine is not called.
  EXPECT_EQ(receive(link_racer_endpoint(0), message(kKindTimedEvent, 8)), 1u);
  EXPECT_EQ(handlers_[3]->calls.size(), 1u);
}

// What a lying member may send: every message is taken (answer 1) and none reaches a routine.
struct RejectCase {
  const char* what;
  // Which side receives matters, because some lengths are right in one direction only: 4 bytes of
  // control words suit a host and 18 suit a guest.
  bool on_host;
  uint16_t kind;
  uint32_t length;
};
// Most cases break the length, some at the very edge, such as a configuration chunk of 251 bytes
// where 250 is the longest. Others have a proper length but come from a machine that may not send
// that kind.
const RejectCase kRejectCases[] = {
    {"kind 11", true, 11, 4},
    {"kind -1", true, 0xFFFF, 4},
    {"a one-byte message", true, 0, 1},
    {"a set-up of 74 bytes", true, kKindPlayerSetup, 74},
    {"a configuration chunk of 3 bytes", false, kKindRaceConfig, 3},
    {"a configuration chunk of 251 bytes", false, kKindRaceConfig, 251},
    {"control words of 6 bytes", true, kKindControls, 6},
    {"the host's 18 control words from a guest", true, kKindControls, 18},
    {"a guest's 4-byte control word at a guest", false, kKindControls, 4},
    {"a timed event of 6 bytes", true, kKindTimedEvent, 6},
    {"a handshake of 2 bytes", true, kKindStartHandshake, 2},
    {"a barrier of 250 bytes", true, kKindBarrier, 250},
    {"a chat line of 100 bytes", true, kKindChat, 100},
    {"race settings of 20 bytes", true, kKindRaceSettings, 20},
    {"the host's 78-byte settings from a guest", true, kKindRaceSettings, 78},
    {"a player list of 2 bytes", false, kKindPlayerList, 2},
    {"a player list from a guest", true, kKindPlayerList, 116},
    {"a race configuration from a guest", true, kKindRaceConfig, 250},
    {"a name message of 250 bytes", true, kKindNames, 250},
    {"out flags of 4 bytes", true, kKindOutFlags, 4},
};

TEST_F(LinkMessagesTest, WhatNoMachineSendsIsDroppedWithOneLogLinePerChannel) {
  for (const RejectCase& r : kRejectCases) {
    SCOPED_TRACE(r.what);
    if (r.on_host) {
      host_game(3, 1, false);
    } else {
      guest_game(3, 1);
    }
    // Each case uses the same channel, and the mark left by the case before would suppress the log
    // line expected here.
    guest_w16(kLinkBadKindLogged, 0);
    CapturedLog log;
    EXPECT_EQ(receive(link_racer_endpoint(0), message(r.kind, r.length)), 1u);
    // The second, equal message is dropped as well but must not add a line, so a peer cannot fill
    // the log.
    EXPECT_EQ(receive(link_racer_endpoint(0), message(r.kind, r.length)), 1u);
    EXPECT_EQ(handler_calls(), 0u);
    EXPECT_EQ(log.count_containing("is dropped"), 1u);
    EXPECT_EQ(w16s(kLinkAbort), 0);
  }
  // Another channel gets its own line.
  host_game(3, 1, false);
  CapturedLog log;
  // The mark of racer endpoint 0 is still set from the loop, so this line shows that the marks are
  // kept per channel.
  receive(link_racer_endpoint(1), message(11, 4));
  EXPECT_EQ(log.count_containing("is dropped"), 1u);
}

TEST_F(LinkMessagesTest, ResetClearsTheChannelAreaTheChoicesAndTheEventWords) {
  host_game(3, 1, false);
  guest_w32(kLinkChoicesHeard + 8, 1);
  guest_w16(kLinkHostBarrier, 3);
  // Byte 22 is the last of the twelve answer words, so this shows that the clearing reaches the
  // end.
  guest_w16(kLinkBarrierAnswers + 22, 5);
  guest_w16(kLinkPlacedWords + kLinkPlacedStartReached, 1);
  run(kLinkResetMessages);
  EXPECT_EQ(init_->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kLinkMessagesActive), 1u);
  EXPECT_EQ(guest_r32(kLinkChoicesHeard + 8), 0u);
  // Both words of an endpoint must go: the first tells whether it is alive, the second names its
  // channel.
  EXPECT_EQ(guest_r32(link_watcher_endpoint(0)), 0u);
  EXPECT_EQ(guest_r32(link_racer_endpoint(0) + kEpChannel), 0u);
  EXPECT_EQ(w16s(kLinkHostBarrier), 0);
  EXPECT_EQ(w16s(kLinkBarrierAnswers + 22), 0);
  EXPECT_EQ(w16s(kLinkPlacedWords + kLinkPlacedStartReached), 0);
}

TEST_F(LinkMessagesTest, RebuildNumbersLiveMachinesAndClosesLostOnes) {
  host_game(4, 2, true);
  // Names are kept by endpoint, racer endpoints first and watchers from index 7, so watcher 1 has
  // index 8. Distinct letters show which name moved where.
  for (uint32_t k = 0; k < 11; ++k) guest_w8(link_peer_name(k), static_cast<uint8_t>('a' + k));
  guest_w8(kGameConfig, 'H');
  guest_w32(link_racer_endpoint(0), 0);    // racer 1 lost
  guest_w32(link_watcher_endpoint(0), 0);  // watcher 0 lost
  run(kLinkRebuildPlayerTable);
  EXPECT_EQ(w16s(kLinkPlayerList + kPlRacers), 3);
  EXPECT_EQ(w16s(kLinkPlayerList + kPlWatchers), 1);
  // The living racers close up to numbers 1 and 2 and the remaining watcher follows as 3. Entry 4
  // held a watcher before and must be emptied.
  EXPECT_EQ(link_player_endpoint(1), link_racer_endpoint(1));
  EXPECT_EQ(link_player_endpoint(2), link_racer_endpoint(2));
  EXPECT_EQ(link_player_endpoint(3), link_watcher_endpoint(1));
  EXPECT_EQ(link_player_endpoint(4), 0u);
  EXPECT_EQ(guest_r8(kLinkPlayerList + kPlRacerNames), 'H');
  // Names in the list are nine bytes apart and follow the new numbers: the host, then racer
  // endpoints 1 and 2.
  EXPECT_EQ(guest_r8(kLinkPlayerList + kPlRacerNames + 9), 'b');
  EXPECT_EQ(guest_r8(kLinkPlayerList + kPlRacerNames + 18), 'c');
  EXPECT_EQ(guest_r8(kLinkPlayerList + kPlWatcherNames), 'a' + 8);
  EXPECT_EQ(close_->calls.size(), 2u);
  EXPECT_EQ(remove_->calls.size(), 2u);
}

TEST_F(LinkMessagesTest, AfterARacerLeftDuringAnEventTheSeriesPointsFollowTheRenumberedRacers) {
  host_game(4, 0, false);
  guest_w16(kLinkEventFlag, 1);
  for (uint32_t p = 0; p < 4; ++p) {
    // Player p starts with 10 * (p + 1) points, giving 10, 20, 30 and 40. When player 1 leaves,
    // the 20 must vanish and 30 and 40 move down one place.
    guest_w16(kLinkSeriesPoints + 2 * p, static_cast<uint16_t>(10 * (p + 1)));
    guest_w16(rs(148) + 2 * p, static_cast<uint16_t>(p + 1));
  }
  guest_w32(link_racer_endpoint(0), 0);  // racer 1 left
  run(kLinkRebuildPlayerTable);
  EXPECT_EQ(w16s(kLinkSeriesPoints + 0), 10);
  EXPECT_EQ(w16s(kLinkSeriesPoints + 2), 30);  // racer 2 is now number 1
  EXPECT_EQ(w16s(kLinkSeriesPoints + 4), 40);  // racer 3 is now number 2
  // The words at rs(148) are kept per player as well and have to move together with the points.
  EXPECT_EQ(w16s(rs(148) + 2), 3);
  EXPECT_EQ(w16s(rs(148) + 4), 4);
}

TEST_F(LinkMessagesTest, RebuildRunsOnlyOnTheHostInLinkedPlay) {
  guest_game(3, 1);
  list_counts(3, 0, 1);
  run(kLinkRebuildPlayerTable);
  // A host's list carries receiver 0, so the unchanged 1 shows that the guest's list was left
  // alone.
  EXPECT_EQ(w16s(kLinkPlayerList + kPlReceiver), 1);
}

}  // namespace link_session_test
