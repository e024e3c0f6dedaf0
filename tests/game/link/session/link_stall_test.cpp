// A stalled control exchange: the waiting indication after 150 ticks, the link given up after
// 4000, and no limit during the race's first 500 pulses.
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/race/hud/hud_state.h"
#include "game/race/race_timing.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/hud_contracts.h"

namespace link_session_test {

class LinkStallTest : public LinkSessionFixture {
 protected:
  void SetUp() override {
    LinkSessionFixture::SetUp();
    hold_ = &contract_fake(kHudHoldTimeReadoutContract, hud_hold_time_readout_answer);
    show_ = &contract_fake(kHudShowExtraTimeContract, hud_show_extra_time_answer);
    hide_ = &contract_fake(kHudHideExtraTimeContract, hud_hide_extra_time_answer);
    guest_w16(kLinkModeWord, 1);
    guest_w32(kRaceHosting, 0);
    guest_w32(rc(kRcLinked), 1);
    guest_w32(rc(kRcPlayers), 2);
    guest_w32(kLocalPlayerIndex, 1);
    for (uint32_t p = 0; p < 2; ++p) guest_w32(kInputRings + kInputRingBytes * p + kRingInUse, 1);
    // Each paced frame is one tick of the tick service.
    contract_answer(*tick_, kTickServiceContract, [this](GuestCpuState& c) {
      ++ticks_;
      guest_w32(kLinkStallTicks, guest_r32(kLinkStallTicks) + 1);
      guest_w32(kLinkTimerTicks, guest_r32(kLinkTimerTicks) + 1);
      if (ticks_ == deliver_at_) {
        guest_w16(kInputRings + kRingWords, 0x0777);
        guest_w16(kInputRings + kRingFresh, 1);
      }
      tick_service_answer(c);
    });
  }
  FakeRoutine *hold_ = nullptr, *show_ = nullptr, *hide_ = nullptr;
  uint32_t deliver_at_ = 0;
};

TEST_F(LinkStallTest, AGuestShowsTheWaitAfter150TicksAndGivesUpAfter4000) {
  guest_w32(kLinkRaceTick, 500);
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(ticks_, 4001u);
  EXPECT_EQ(hold_->calls.size(), 4001u - 150u);
  EXPECT_EQ(show_->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kLinkWaitingShown), 1u);
  EXPECT_EQ(guest_r32(kLinkWaitingShownUntil), 4001u + 900u);
  EXPECT_EQ(guest_r32(kInputRings + kRingLost), 1u);
  EXPECT_EQ(guest_rs32(car_timing(0) + kCtRaceTime), 999999);
  EXPECT_EQ(guest_r16(kLinkAbort), 1u);
  EXPECT_EQ(guest_r32(kLinkControlHold), 1u);
  EXPECT_TRUE(drop_->calls.empty());
  // The next step: the given-up link answers the absent word at once; the indication comes down
  // once its time has passed.
  guest_w32(kLinkTimerTicks, 4001 + 901);
  ticks_ = 0;
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(ticks_, 0u);
  EXPECT_EQ(guest_r32(kStepControlWords), kControlAbsent);
  EXPECT_EQ(hide_->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kLinkWaitingShown), 0u);
}

TEST_F(LinkStallTest, DuringTheFirst500PulsesNoWaitingCounts) {
  guest_w32(kLinkRaceTick, 499);
  guest_w32(kInputRings + kInputRingBytes + kRingInUse, 0);  // only player 0's word is awaited
  deliver_at_ = 6000;
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(ticks_, 6000u);
  EXPECT_TRUE(hold_->calls.empty());
  EXPECT_TRUE(show_->calls.empty());
  EXPECT_EQ(guest_r16(kLinkAbort), 0u);
  EXPECT_EQ(guest_r32(kStepControlWords), 0x0777u);
}

TEST_F(LinkStallTest, ATwoMachineLinkTakesAnOutPlayersWordAsAbsent) {
  guest_w16(kLinkModeWord, 2);
  guest_w16(kLinkOutFlags, 1);
  guest_w32(kLinkRaceTick, 600);
  guest_w16(kInputRings + kInputRingBytes + kRingFresh, 1);  // the local word is there
  run(kLinkWaitTickControls, 0);
  EXPECT_EQ(ticks_, 0u);
  EXPECT_EQ(guest_r32(kStepControlWords), kControlAbsent);
  EXPECT_EQ(guest_r32(kLinkControlHold), 0u);
}

}  // namespace link_session_test
