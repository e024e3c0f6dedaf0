// The host's admission: roles by wish and room, a ring of notices that refuses when full, and a
// channel for every notice on the first free endpoint of its role.
#include "tests/game/link/session/link_layer_fixture.h"

namespace link_session_test {

// Admission has two steps. accept() runs kLinkAcceptPlayer, which counts the joiner under a role
// and queues a notice; kLinkAcceptJoins later empties the queue and opens a channel for each
// notice. The fixture hosts a game first and replaces the opening of channels with a fake that
// records the endpoints and can be told to fail.
class LinkAdmissionTest : public LinkLayerFixture {
 protected:
  void SetUp() override {
    LinkLayerFixture::SetUp();
    guest_w32(kSessKeepaliveTicks, 3000);
    open_ = &contract_fake(kSessOpOpenChannelContract, [this](GuestCpuState& c) {
      opened_.push_back(arg<0>(c));
      // An empty list of answers means success, so a test lists answers just when it wants a
      // failure. Each call uses up one.
      sess_op_open_channel_answer(c, open_answers_.empty() || open_answers_.front(), 0x3100000);
      if (!open_answers_.empty()) open_answers_.erase(open_answers_.begin());
    });
    host_game(1, 0, true);
    // Drops whatever hosting the game recorded, so that opened_ holds the test's own channels.
    opened_.clear();
    open_answers_.clear();
  }
  // A joiner's PlayerRecord with its name, role tag and address byte.
  static uint32_t joiner(const char* name, bool watch, uint8_t address) {
    // The address also picks the record's place, so joiners with different addresses do not
    // overwrite each other: 1 gives 0x2D00100, 7 gives 0x2D00700.
    const uint32_t r = 0x2D00000 + 0x100 * address;
    bool ended = false;
    for (uint32_t i = 0; i < 20; ++i) {
      // Once the end is seen, name is not read again, so a short literal is not overrun and the
      // rest of the field is filled with zeros.
      ended = ended || name[i] == 0;
      guest_w8(r + kPlayerRecordName + i, ended ? 0 : static_cast<uint8_t>(name[i]));
    }
    guest_w8(r + kPlayerData, watch ? 'V' : 'R');
    for (uint32_t i = 0; i < 20; ++i) guest_w8(r + kPlayerAddress + i, address);
    return r;
  }
  uint32_t accept(uint32_t record) { return call_routine(kLinkAcceptPlayer, {kLinkSession, record, 0}); }
  FakeRoutine* open_ = nullptr;
  std::vector<uint32_t> opened_;
  std::vector<bool> open_answers_;
};

// Eight racers and four watchers fit. A full role passes the joiner to the other one: with 8 and 3
// a would-be racer watches, with 5 and 4 a would-be watcher races. With 8 and 4 both wishes are
// refused.
TEST_F(LinkAdmissionTest, TheRoleFollowsTheWishAndTheRoomLeft) {
  struct Case {
    int16_t racers, watchers;
    bool watch;
    uint32_t answer;
    int16_t racers_after, watchers_after;
  };
  const Case cases[] = {
      {1, 0, false, 1, 2, 0}, {1, 0, true, 1, 1, 1},  {8, 3, false, 1, 8, 4},
      {8, 4, false, 0, 8, 4}, {5, 4, true, 1, 6, 4},  {8, 4, true, 0, 8, 4},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.racers << " racers, " << k.watchers << " watchers, watch " << k.watch);
    guest_w16(kLinkRacerSlotsTaken, static_cast<uint16_t>(k.racers));
    guest_w16(kLinkWatcherSlotsTaken, static_cast<uint16_t>(k.watchers));
    // Empties the ring so that the case's notice is the first entry and the count equals the
    // answer, 1 or 0.
    run(kLinkClearNotices);
    EXPECT_EQ(accept(joiner("Joiner", k.watch, 1)), k.answer);
    EXPECT_EQ(w16s(kLinkRacerSlotsTaken), k.racers_after);
    EXPECT_EQ(w16s(kLinkWatcherSlotsTaken), k.watchers_after);
    EXPECT_EQ(guest_r32(kLinkNoticeCount), k.answer);
    if (k.answer) {
      // The notice carries the role given, not the role wished for.
      EXPECT_EQ(guest_r16(kLinkNotices + kJnWatcher), k.watchers_after > k.watchers ? 1u : 0u);
    }
  }
}

TEST_F(LinkAdmissionTest, ANoticeKeepsTheNameCutToEightCharactersAndTheAddress) {
  accept(joiner("Longername12345", false, 7));
  // Bytes 0 to 7 hold the eight letters kept and byte 8 the terminating zero.
  EXPECT_EQ(guest_r8(kLinkNotices + 7), 'a');  // "Longerna"
  EXPECT_EQ(guest_r8(kLinkNotices + 8), 0);
  EXPECT_EQ(guest_r8(kLinkNotices + kJnAddress + 19), 7);
  EXPECT_EQ(w16s(kLinkPlayersChanged), 1);
}

TEST_F(LinkAdmissionTest, AFullRingOfNoticesRefusesTheNextJoiner) {
  // Starting from no racers, the seven accepted below stay under the limit of eight. The eleventh
  // joiner could still race, so its refusal comes from the full ring alone.
  guest_w16(kLinkRacerSlotsTaken, 0);
  for (uint8_t i = 1; i <= 10; ++i) ASSERT_EQ(accept(joiner("J", i > 7, i)), 1u);
  const int16_t racers = w16s(kLinkRacerSlotsTaken), watchers = w16s(kLinkWatcherSlotsTaken);
  EXPECT_EQ(accept(joiner("Eleven", false, 11)), 0u);
  EXPECT_EQ(guest_r32(kLinkNoticeCount), 10u);
  // After ten notices the write position is back at 0, where the oldest notice lies; one more
  // write would destroy it.
  EXPECT_EQ(guest_r32(kLinkNoticeWrite), 0u);
  EXPECT_EQ(guest_r8(kLinkNotices + kJnAddress), 1);  // the oldest notice is intact
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), racers);
  EXPECT_EQ(w16s(kLinkWatcherSlotsTaken), watchers);
}

TEST_F(LinkAdmissionTest, WaitingJoinersGetChannelsInOrderOnTheFirstFreeEndpoints) {
  open_endpoint(link_racer_endpoint(0));  // racer endpoint 0 is taken
  guest_w32(kLinkConnectionCount, 1);
  accept(joiner("Alice", false, 1));
  accept(joiner("Vic", true, 2));
  accept(joiner("Bob", false, 3));
  EXPECT_EQ(run(kLinkAcceptJoins), 1u);
  // Notices are served in order of arrival across both roles, while each role has its own search
  // for a free endpoint. Bob gets racer endpoint 2 because 0 was taken and Alice has just got 1.
  ASSERT_EQ(opened_.size(), 3u);
  EXPECT_EQ(opened_[0], link_racer_endpoint(1));
  EXPECT_EQ(opened_[1], link_watcher_endpoint(0));
  EXPECT_EQ(opened_[2], link_racer_endpoint(2));
  EXPECT_EQ(open_->calls[0].stack[1], 32u);
  EXPECT_EQ(open_->calls[0].stack[2], 0u);
  EXPECT_EQ(open_->calls[0].stack[3], 250u);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 4);
  EXPECT_EQ(guest_r8(link_peer_name(1)), 'A');
  // Peer names share one index for both roles, with the first watcher at 7, after the racers.
  EXPECT_EQ(guest_r8(link_peer_name(7)), 'V');
  EXPECT_EQ(guest_r8(link_peer_name(2)), 'B');
  const uint32_t e = link_racer_endpoint(1);
  EXPECT_EQ(guest_r32(e + kEpReceiveRoutine), kLinkReceive);
  EXPECT_EQ(guest_r32(e + kEpLostRoutine), kLinkChannelLost);
  EXPECT_EQ(guest_r32(e + kEpWaitRoutine), kLinkWaitRoutine);
  EXPECT_EQ(guest_r32(e + kEpDfltSession), kLinkSession);
  EXPECT_EQ(guest_r32(e + kEpAckDelay), 25u);
  EXPECT_EQ(guest_r8(e + kEpDfltPeer), 1);
  EXPECT_EQ(w16s(kLinkPlayersChanged), 0);
  EXPECT_EQ(guest_r32(kLinkNoticeCount), 0u);
}

TEST_F(LinkAdmissionTest, AJoinerWhoseChannelDoesNotOpenLeavesNoTrace) {
  accept(joiner("Gone", false, 4));
  // The place is counted on acceptance, before a channel exists: the host's 1 becomes 2. A failed
  // opening must therefore give it back, or the game would fill up with absent players.
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), 2);
  open_answers_ = {false};
  run(kLinkAcceptJoins);
  EXPECT_EQ(w16s(kLinkRacerSlotsTaken), 1);
  EXPECT_EQ(guest_rs32(kLinkConnectionCount), 0);
  ASSERT_EQ(remove_->calls.size(), 1u);
  // The player is also removed from the session, named by the peer data stored in the endpoint
  // that failed to open.
  EXPECT_EQ(remove_->calls[0].stack[1], link_racer_endpoint(0) + kEpDfltPeer);
  EXPECT_EQ(guest_r32(link_racer_endpoint(0)), 0u);
}

}  // namespace link_session_test
