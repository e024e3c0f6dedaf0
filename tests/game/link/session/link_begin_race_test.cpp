// Starting a linked race from Control Central: the host closes its game to joiners, the settings
// settle, then barrier 1; a guest starts only once the host has begun.
#include "tests/game/link/session/link_layer_fixture.h"

namespace link_session_test {

class LinkBeginRaceTest : public LinkLayerFixture {
 protected:
  void SetUp() override {
    LinkLayerFixture::SetUp();
    closes_ = &contract_fake(kSessOpCloseJoinsContract, sess_op_close_joins_answer);
    sync_ = &fake_routine(kLinkSyncRaceSettings);
    sync_->body = [this](GuestCpuState&) {
      guest_w16(kLinkSettingsRefresh, refresh_steps_ > 0 ? 1 : 0);
      if (refresh_steps_ > 0) --refresh_steps_;
    };
    barrier_ = &fake_routine(kLinkWaitAllPlayers);
    barrier_->eax = 1;
    start_wait_ = &fake_routine(kLinkStartWait);
  }
  FakeRoutine* closes_ = nullptr;
  FakeRoutine* sync_ = nullptr;
  FakeRoutine* barrier_ = nullptr;
  FakeRoutine* start_wait_ = nullptr;
  int refresh_steps_ = 0;
};

TEST_F(LinkBeginRaceTest, TheHostStopsAdmittingSettlesTheSettingsAndWaitsAtBarrierOne) {
  host_game(3, 0, true);
  refresh_steps_ = 3;
  EXPECT_EQ(run(kLinkBeginRaceHost), 1u);
  ASSERT_EQ(closes_->calls.size(), 1u);
  EXPECT_EQ(closes_->calls[0].stack[0], kLinkSession);
  EXPECT_EQ(closes_->calls[0].stack[1], 0u);
  EXPECT_EQ(w16s(kLinkAccepting), 0);
  EXPECT_EQ(sync_->calls.size(), 4u);
  ASSERT_EQ(start_wait_->calls.size(), 1u);
  EXPECT_EQ(start_wait_->calls[0].regs.eax, 0xFFFFFFFFu);
  ASSERT_EQ(barrier_->calls.size(), 1u);
  EXPECT_EQ(barrier_->calls[0].regs.eax, 1u);
  ASSERT_EQ(popup_->calls.size(), 1u);
  EXPECT_EQ(popup_->calls[0].regs.edx, 0xFFFFFFFFu);
  EXPECT_EQ(w16s(kLinkAbort), 0);
}

TEST_F(LinkBeginRaceTest, AFailedBarrierShowsThePopupAndGivesTheLinkUp) {
  host_game(2, 0, false);
  guest_w16(kLinkRaceEventFlag, 1);  // during an event the settings are not settled again
  barrier_->eax = 0;
  EXPECT_EQ(run(kLinkBeginRaceHost), 0u);
  EXPECT_TRUE(sync_->calls.empty());
  EXPECT_TRUE(closes_->calls.empty());  // no longer admitting: nothing to close
  ASSERT_EQ(popup_->calls.size(), 2u);
  EXPECT_EQ(popup_->calls[1].regs.edx, 300u);
  EXPECT_EQ(w16s(kLinkAbort), 1);
}

TEST_F(LinkBeginRaceTest, AGuestStartsOnlyWhenTheHostHasBegunAndNothingIsPending) {
  guest_game(2, 1);
  EXPECT_EQ(run(kLinkBeginRaceGuest), 0u);  // the host has not begun
  EXPECT_TRUE(barrier_->calls.empty());
  guest_w16(kLinkHostBarrier, 1);
  guest_w16(kLinkSettingsPending, 1);
  EXPECT_EQ(run(kLinkBeginRaceGuest), 0u);
  EXPECT_TRUE(barrier_->calls.empty());
  guest_w16(kLinkSettingsPending, 0);
  EXPECT_EQ(run(kLinkBeginRaceGuest), 1u);
  EXPECT_EQ(barrier_->calls.size(), 1u);
  barrier_->eax = 0;
  EXPECT_EQ(run(kLinkBeginRaceGuest), 0u);
}

}  // namespace link_session_test
