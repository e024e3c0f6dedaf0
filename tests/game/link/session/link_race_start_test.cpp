// The race-start handshake: the host's measurement of the slowest machine, dropping the silent
// ones, and the guest's wait for the handshake to reach it.
#include "tests/game/link/session/link_layer_fixture.h"

namespace link_session_test {

// Drives the race-start wait against a scripted clock and checks the delay that comes from the
// slowest answer, the dropping of a silent machine and the guest's wait for its start word. SetUp
// replaces the service tick, so polling it moves the guest timer and posts the answers that fall
// due. The host tests set the timer to start_ before calling sync, because answers_ holds ticks
// counted from there.
class LinkRaceStartTest : public LinkLayerFixture {
 protected:
  void SetUp() override {
    LinkLayerFixture::SetUp();
    link_session_stand_in_write();
    advance_timer_ = true;
    drops_ = &fake_routine(kLinkDropPlayer);
    // Machines answer step 3 at given ticks after the start.
    contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) {
      ++ticks_;
      const uint32_t now = guest_r32(kLinkTimerTicks) + 1;
      guest_w32(kLinkTimerTicks, now);
      for (auto& [p, at] : answers_) {
        // The match is exact, so an answer is written on one tick only: with start_ 1000 and at
        // 12, the word becomes 1012.
        if (now == start_ + at) guest_w32(kLinkPlacedWords + kLinkPlacedAnswerTimes + 4 * p, now);
      }
      tick_service_answer(c);
    });
  }
  uint32_t sync() { return run(kLinkSyncRaceStart); }
  FakeRoutine* drops_ = nullptr;
  uint32_t start_ = 1000;
  std::vector<std::pair<uint32_t, uint32_t>> answers_;
};

TEST_F(LinkRaceStartTest, TheSlowestMachineSetsTheLinkDelay) {
  host_game(3, 0, false);
  guest_w32(kLinkTimerTicks, start_);
  answers_ = {{1, 12}, {2, 31}};
  EXPECT_EQ(sync(), 1u);
  ASSERT_EQ(channel_sends_.size(), 2u);
  EXPECT_EQ(word_at(channel_sends_[0], 0), 4u);
  EXPECT_EQ(word_at(channel_sends_[0], 2), 0u);
  EXPECT_EQ(guest_r32(rc(780)), 15u + 4);  // h = 31 / 2, the table's entry 15
  EXPECT_TRUE(drops_->calls.empty());
  EXPECT_LT(guest_r32(kLinkTimerTicks), start_ + 400);  // ended once both had answered
}

TEST_F(LinkRaceStartTest, ASilentMachineIsDroppedAfterFourHundredTicks) {
  host_game(3, 0, false);
  guest_w32(kLinkTimerTicks, start_);
  // Player 1 has no entry and so never answers; the drop call must name it in eax.
  answers_ = {{2, 200}};
  sync();
  EXPECT_GE(guest_r32(kLinkTimerTicks), start_ + 400);
  ASSERT_EQ(drops_->calls.size(), 1u);
  EXPECT_EQ(drops_->calls[0].regs.eax, 1u);
  EXPECT_EQ(guest_r32(rc(780)), 50u + 4);  // h = 100 counts as 50
}

TEST_F(LinkRaceStartTest, TheHostAloneWaitsTheWholeTimeAndKeepsTheDelay) {
  host_game(1, 0, false);
  guest_w32(kLinkTimerTicks, start_);
  guest_w32(rc(780), 9);
  EXPECT_EQ(sync(), 1u);
  EXPECT_GE(guest_r32(kLinkTimerTicks), start_ + 400);
  EXPECT_EQ(guest_r32(rc(780)), 9u);
  EXPECT_TRUE(drops_->calls.empty());
}

TEST_F(LinkRaceStartTest, AGuestWaitsUntilTheHandshakeReachesIt) {
  guest_game(2, 1);
  // Takes the place of SetUp's answer: the timer stands still here, and the start word comes up on
  // the fifth tick.
  contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) {
    if (++ticks_ == 5) guest_w16(kLinkPlacedWords + kLinkPlacedStartReached, 1);
    tick_service_answer(c);
  });
  EXPECT_EQ(sync(), 1u);
  EXPECT_EQ(w16s(kLinkPlacedWords + kLinkPlacedStartReached), 0);
  // ticks_ is already past 5, so the start word cannot come up again.
  guest_w16(kLinkAbort, 1);  // only a given-up link ends the wait
  EXPECT_EQ(sync(), 0u);
  EXPECT_EQ(w16s(kLinkAbort), 1);
}

TEST_F(LinkRaceStartTest, TheRoundTripTableIsClampedAtBothEnds) {
  // Read as signed, 0xFFFFFFF0 is -16 and gives the low end, 0 + 4; 7 gives 7 + 4, and 999 is held
  // at 50 + 4.
  EXPECT_EQ(run(kLinkDelayForRoundTrip, 0xFFFFFFF0u), 4u);
  EXPECT_EQ(run(kLinkDelayForRoundTrip, 7), 11u);
  EXPECT_EQ(run(kLinkDelayForRoundTrip, 999), 54u);
}

}  // namespace link_session_test
