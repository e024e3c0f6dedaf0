// The barrier: no link answers at once; a guest waits for the host's number and answers it; the
// host announces it and waits for every live machine, dropping one that stays silent.
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/frontend_contracts.h"

namespace link_session_test {

class LinkBarrierTest : public LinkSessionFixture {};

TEST_F(LinkBarrierTest, WithoutALinkEveryBarrierAnswersOneAndSendsNothing) {
  guest_w16(kLinkModeWord, 0);
  for (uint32_t host : {0u, 1u}) {
    guest_w32(kRaceHosting, host);
    for (uint32_t barrier : {1u, 2u, 6u, 7u}) EXPECT_EQ(run(kLinkWaitAllPlayers, barrier), 1u);
  }
  EXPECT_TRUE(sent_.empty());
  EXPECT_EQ(ticks_, 0u);
}

TEST_F(LinkBarrierTest, GuestWaitsForTheHostsNumberThenAnswersIt) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 0);
  guest_w32(kLinkWaitDeadline, 0xFFFFFFFFu);
  guest_w16(kLinkHostBarrier, 1);  // another barrier's number: still waiting
  uint32_t polls = 0;
  contract_answer(*music_, kFeMusicPumpContract, [&](GuestCpuState&) {
    if (++polls == 3) guest_w16(kLinkHostBarrier, 6);
  });
  EXPECT_EQ(run(kLinkWaitAllPlayers, 6), 1u);
  EXPECT_EQ(polls, 3u);
  EXPECT_EQ(guest_r16(kLinkHostBarrier), 0u);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].destination, 0u);
  ASSERT_EQ(sent_[0].bytes.size(), 4u);
  EXPECT_EQ(word_at(sent_[0], 0), 5);
  EXPECT_EQ(word_at(sent_[0], 2), 6);
  EXPECT_EQ(guest_r16(kLinkAbort), 0u);
}

TEST_F(LinkBarrierTest, GuestWhoseWaitExpiresGivesTheLinkUp) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 0);
  guest_w32(kLinkWaitDeadline, 10);
  guest_w32(kLinkTimerTicks, 5);
  advance_timer_ = true;
  EXPECT_EQ(run(kLinkWaitAllPlayers, 2), 0u);
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_TRUE(sent_.empty());
}

TEST_F(LinkBarrierTest, HostWaitsForLiveMachinesAndDropsTheSilentOne) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  list_counts(3, 1);
  live_endpoint(0, 1);  // answers after two polls
  live_endpoint(1, 2);  // never answers
  // Player 3 (a watcher) has no live endpoint: not waited for.
  guest_w32(kLinkWaitDeadline, 50);
  guest_w32(kLinkTimerTicks, 0);
  guest_w16(kLinkBarrierAnswers + 2 * 3, 9);
  uint32_t polls = 0;
  contract_answer(*music_, kFeMusicPumpContract, [&](GuestCpuState&) {
    if (++polls == 2) guest_w16(kLinkBarrierAnswers + 2, 7);
  });
  advance_timer_ = true;
  EXPECT_EQ(run(kLinkWaitAllPlayers, 7), 1u);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(word_at(sent_[0], 0), 5);
  EXPECT_EQ(word_at(sent_[0], 2), 7);
  ASSERT_EQ(drop_->calls.size(), 1u);
  EXPECT_EQ(drop_->calls[0].regs.eax, 2u);
  for (uint32_t p = 1; p <= 3; ++p) EXPECT_EQ(guest_r16(kLinkBarrierAnswers + 2 * p), 0u) << p;
}

TEST_F(LinkBarrierTest, HostFailsWhenTheDropEndedTheLink) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  list_counts(2, 0);
  live_endpoint(0, 1);
  guest_w32(kLinkWaitDeadline, 0);
  guest_w32(kLinkTimerTicks, 1);
  drop_->body = [](GuestCpuState&) { guest_w16(kLinkAbort, 1); };  // the last connection went
  EXPECT_EQ(run(kLinkWaitAllPlayers, 6), 0u);
  EXPECT_EQ(drop_->calls.size(), 1u);
}

TEST_F(LinkBarrierTest, BarrierMessageGoesToTheSendersAnswerOnTheHostElseToTheHostBarrier) {
  list_counts(3, 0);
  const uint32_t e2 = live_endpoint(1, 2);
  const uint32_t m = 0x600000;
  guest_w16(m, 5);
  guest_w16(m + 2, 6);
  guest_w16(rs(kRsNetworkGame), 1);
  run(kLinkOnBarrier, e2, m, 4);
  EXPECT_EQ(guest_r16(kLinkBarrierAnswers + 4), 6u);
  run(kLinkOnBarrier, 0x123, m, 4);  // no player's endpoint: nothing changes
  for (uint32_t p = 0; p < 12; ++p) EXPECT_EQ(guest_r16(kLinkBarrierAnswers + 2 * p), p == 2 ? 6u : 0u);
  guest_w16(m + 2, 9);
  run(kLinkOnBarrier, e2, m, 3);  // a short message is not a barrier
  EXPECT_EQ(guest_r16(kLinkBarrierAnswers + 4), 6u);
  guest_w16(rs(kRsNetworkGame), 0);
  run(kLinkOnBarrier, e2, m, 4);
  EXPECT_EQ(guest_r16(kLinkHostBarrier), 9u);
}

}  // namespace link_session_test
