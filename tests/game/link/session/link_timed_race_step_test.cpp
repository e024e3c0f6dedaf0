// Timed events through the race's own call path: Esc read by the race step's menu keys posts the
// menu's event for the next step, and that step runs the routine the game's table gives slot 0.
#include "game/controls/controls_drive.h"
#include "game/controls/controls_keys.h"
#include "game/race/race_main.h"
#include "game/race/replay/replay.h"
#include "tests/game/link/session/link_session_fixture.h"
#include "tests/kit/contracts/race_step_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace link_session_test {

constexpr uint32_t kTimedStepMenuRoutine = 0x4A2000;

class LinkTimedRaceStepTest : public LinkSessionFixture {
 protected:
  void SetUp() override {
    LinkSessionFixture::SetUp();
    install_routines(race_main_routines, race_main_routine_count);
    // The music held off; the draw depth clamped as the scene does. Beyond its contract (a given-up
    // link), the world's step moves nothing here: the timed event's path is what the test reads.
    contract_fake(kFeMusicPumpRaceContract);
    contract_fake(kRaceUpdateWorldContract);
    contract_fake(kTrackClampDrawDepthContract, track_clamp_draw_depth_answer);
    // No race key held, the key latches at rest.
    contract_fake(kCtlRaceCommandKeysContract);
    guest_w32(kViewLatch, 1);
    guest_w32(kFunctionLatch, 0);
    guest_w32(kCommandKeys, 0);
    menu_ = &fake_routine(kTimedStepMenuRoutine);
    guest_w32(kLinkTimedEventRoutines, kTimedStepMenuRoutine);
    guest_w32(kRacePhase, 1);
    guest_w32(kRaceStarted, 0);
    guest_w32(kRaceClock, 500);
    guest_w16(kLinkModeWord, 0);
    guest_w32(rc(kRcLinked), 0);
  }
  FakeRoutine* menu_ = nullptr;
};

TEST_F(LinkTimedRaceStepTest, EscPostsTheMenuEventThatTheNextStepRuns) {
  guest_w8(kKeyStateTable + 1, 1);  // Esc held
  run(kRaceStep, 7);
  EXPECT_TRUE(menu_->calls.empty());
  EXPECT_EQ(guest_rs16(kLinkTimedEvents), 8);
  EXPECT_EQ(guest_rs16(kLinkTimedEvents + 2), 1);
  guest_w8(kKeyStateTable + 1, 0);
  run(kRaceStep, 8);
  ASSERT_EQ(menu_->calls.size(), 1u);
  EXPECT_EQ(menu_->calls[0].regs.eax, 0u);
  EXPECT_EQ(menu_->calls[0].regs.edx, 8u);
  EXPECT_EQ(menu_->calls[0].return_address, kLinkRunTimedEvents);
  EXPECT_EQ(guest_r16(kLinkTimedEvents), 0u);
  run(kRaceStep, 9);
  EXPECT_EQ(menu_->calls.size(), 1u);
}

}  // namespace link_session_test
