// Esc in a race reaches the menu the way the game does: the race step's menu keys post timed
// link event 0, and the next step's timed events run the handler that the game's table holds,
// the menu itself. The race step, its menu keys, the timed events and the drawing depth's clamp are
// the real routines; the world update, the race's command keys and the race's music pump are
// recorded.
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"
#include "game/scene/scene_draw.h"
#include "tests/kit/contracts/race_step_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace pause_menu_test {
namespace {

class PauseMenuRaceTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    contract_fake(kTickServiceContract);
    contract_fake(kFeMusicPumpRaceContract);
    contract_fake(kCtlRaceCommandKeysContract);
    dispatch_table_set(kTrackClampDrawDepth, track_clamp_draw_depth);
    // The world update, counted; beyond its contract (a given-up link), the world stands still.
    contract_fake(kRaceUpdateWorldContract, [this](GuestCpuState&) { ++world_updates; });
    fake(kFeClearScreens).body = [this](GuestCpuState&) {
      log.push_back("clear screens");
      ticks.push_back(now());
      clock_at_close = guest_r32(kRaceClock);
    };
    guest_w32(kLinkTimedEventRoutines, kScrPauseMenu);
    guest_w32(kRaceStarted, 1);
    guest_w32(kRaceClock, 500);
    guest_w32(kMenuKeyTime, 0);
    guest_w32(kMenuRequest, 0);
    guest_w16(kLinkModeWord, 0);
    guest_w32(kLinkedPlay, 0);
  }
  void step(uint32_t tick) {
    const uint32_t esp = cpu.esp;
    cpu.eax = tick;
    cpu.ebx = 0xB0B0B0B0;
    cpu.esi = 0x51515151;
    call_routine(kRaceStep, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
  }
  uint32_t world_updates = 0;
  uint32_t clock_at_close = 0xFFFFFFFF;
};

TEST_F(PauseMenuRaceTest, EscOpensTheMenuInTheNextStepAndIsIgnoredRightAfterIt) {
  keys[0] = kMenuKeyEsc;  // held in the race step, and still when the menu opens
  sync_esc();
  step(7);
  EXPECT_EQ(count("hud release"), 0u) << "posted, not yet run";
  EXPECT_EQ(guest_rs16(kLinkTimedEvents), 8);
  EXPECT_EQ(guest_r32(kMenuRequest), 1u);

  keys[3] = 0;      // released in the menu,
  enter_at(6);      // then continue
  step(8);
  EXPECT_EQ(count("hud release"), 1u);
  EXPECT_EQ(first_tick("clear screens"), 6) << "the Esc held from the race did not close the menu";
  EXPECT_EQ(guest_r16(kLinkTimedEvents), 0u) << "the event is cleared after its handler";
  EXPECT_EQ(guest_r32(kMenuRequest), 0u);
  EXPECT_EQ(guest_r32(kTimerHold), 0u);
  EXPECT_EQ(guest_r32(kMenuKeyTime), clock_at_close) << "the race clock when the menu closed is the new stamp";

  // Esc held again: nothing is posted until the race clock has passed the stamp by 180.
  keys.clear();
  keys[0] = kMenuKeyEsc;
  guest_w32(kTickCounter, 0);
  sync_esc();
  uint32_t tick = 9;
  while (guest_r16(kLinkTimedEvents) == 0 && tick < 400) step(tick++);
  EXPECT_EQ(guest_r32(kMenuKeyTime), clock_at_close + 180) << "posted once the clock reached the stamp + 180";
  EXPECT_EQ(count("hud release"), 1u);
  EXPECT_EQ(world_updates, tick - 7) << "every step went on with the world";
}

}  // namespace
}  // namespace pause_menu_test
