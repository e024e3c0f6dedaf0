// The in-race menu opened and closed in the middle of a whole race leaves the race as it would
// have been without it: the same race, once straight through and once with Esc held at a given
// race clock, ends in the same state. Esc goes the game's way: the real race step's menu keys post
// timed link event 0, the next step's timed events run the handler the game's table holds, the
// real menu, which is continued with Enter. While the menu runs, the tick service keeps firing at
// every pass of the menu (the real time of the menu passes); the race timer must stand still and
// the race must make nothing up after.
#include <map>
#include <utility>

#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/screens/pause_menu/pause_menu.h"
#include "game/screens/pause_menu/pause_menu_neighbours.h"
#include "host/runtime/routine_components.h"
#include "tests/game/race/race_end_to_end_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"

namespace race_main_test {

namespace {

constexpr uint32_t kMenuHashArt = 0x6800000;     // what the shape file loader hands out
constexpr uint32_t kMenuHashCube = 0x6810000;    // what the file loader hands out
constexpr uint32_t kMenuHashBitmap = 0x6820000;  // a bitmap made by bmp_create
constexpr uint32_t kMenuHashPoll = 0x4A0F10;     // the pointer layer's poll routine

// The contract the kit declares for the routine at `address`, or nullptr.
const RoutineContract* menu_hash_contract(uint32_t address) {
  const ContractList all = kit_contracts();
  for (size_t i = 0; i < all.count; ++i) {
    if (all.items[i]->address == address) return all.items[i];
  }
  return nullptr;
}

class RaceMenuHashTest : public RaceEndToEndTest {
 protected:
  void SetUp() override {
    RaceEndToEndTest::SetUp();
    // The menu keys and the menu are real: the player's control words come from the race's
    // command keys instead (the same script).
    install_routines(pause_menu_routines, pause_menu_routine_count);
    dispatch_table_set(kRaceMenuKeys, race_menu_keys);
    menu_fakes();
    // The menu's cheap neighbours are real where the race's set-up stands in for nothing: the
    // front end's screen routines (hit test, palette clear, pointer), the tick routines, the
    // formatter, the replay commands.
    const std::pair<const RoutineRow*, size_t> tables[] = {{fe_screen_routines, fe_screen_routine_count},
                                                           {sys_tick_routines, sys_tick_routine_count},
                                                           {crt_io_routines, crt_io_routine_count},
                                                           {race_replay_routines, race_replay_routine_count}};
    for (const auto& [rows, count] : tables) {
      for (size_t i = 0; i < count; ++i) {
        if (dispatch_table_get(rows[i].address) == nullptr) dispatch_table_set(rows[i].address, rows[i].routine);
      }
    }
    logged(kCtlRaceCommandKeys, "keys", [this](GuestCpuState&) {
      const uint32_t clock = guest_r32(kRaceClock);
      guest_w32(kStepControlWords, (clock / 50) % 5 == 3 ? 0x07B0 : 0x0FA0);
      // Esc held from the given clock until the menu has opened.
      if (esc_at_ != 0 && clock >= esc_at_ && menus_ == 0) guest_w8(kKeyStateTable + 1, 1);
    });
    logged(kTrackClampDrawDepth, "depth");
    guest_w32(kLinkTimedEventRoutines, kScrPauseMenu);
  }

  // The menu's other callees (those the race's set-up does not stand in for already): quiet, the
  // ones whose answers the menu uses answering as their routines do.
  void menu_fakes() {
    const uint32_t quiet[] = {
        kKeyNumLockOff, kFontSet, kFfDisableForces, kFfEnableForces, kHudRelease, kViewGetState, kPalGetEntries6bit,
        kFeMusicStopNow, kFeMusicClose, kSfxStopAllChannels, kFeFadeOut, kPalFreeInverseCube, kGfxVblankWait,
        kPalSetEntries6bit, kFeBlankScreen, kDispSetMode, kMouseSetArea, kBmpDestroy, kBmpCreate, kFeSoundsLoad,
        kFeMusicStart, kFeMusicPrebuffer, kFeCursorLoad, kFeMouseNotePosition, kFeMemoryMovableTotal, kMemFree,
        kFeClearScreens, kFeMusicFadeOut, kFeSoundsFree, kHudRequestFullRedraw, kViewSetupLayouts, kSfxStopLoops,
        kSndPlayRaceMusic, kHudSetPanelFlag, kHudReload, kHudClearPanelFlag, kPalBuildInverseCube, kFeDimTableBuild,
        kFeMouseConfineRace, kFeSoundMuteToggle, kFeClickFeedback, kFePointerHide, kFeCursorDraw, kTextInitColours,
        kFeFadeIn, kFePlaySound, kFeMouseSetPosition, kFePaletteLoad, kFeLoadShapeFile, kFeLoadFile, kShapeFind,
        kShapeDrawPlaced, kShapeDrawKeyedCentred, kGfxBegin, kGfxBeginBack, kGfxPresent, kFePointerPoll,
        kMenuReadKey, kFeMusicPump};
    for (uint32_t a : quiet) {
      // What the race's fakes already stand in for stays as it is.
      if (dispatch_table_get(a) != nullptr) continue;
      auto answer = [this, a](GuestCpuState& c) {
        ++menu_calls_[a];
        menu_answer(a, c);
      };
      if (const RoutineContract* contract = menu_hash_contract(a)) {
        contract_fake(*contract, answer);
      } else {
        FakeRoutine& f = fake_routine(a);
        f.body = answer;
        if (a == kFePaletteLoad) f.pop_bytes = 4;
      }
    }
    fake_routine(kMenuHashPoll);
    guest_w32(kMouseSlotPoll, kMenuHashPoll);
  }

  void menu_answer(uint32_t address, GuestCpuState& c) {
    switch (address) {
      case kKeyNumLockOff:  // the first call of the menu
        ++menus_;
        menu_opened_at_ = guest_rs32(kRaceClock);
        menu_ticks_ = 0;
        timer_at_open_ = guest_r32(kRaceTimerTick);
        services_at_open_ = calls_;
        break;
      case kFeClearScreens:  // the close
        timer_at_close_ = guest_r32(kRaceTimerTick);
        services_at_close_ = calls_;
        break;
      case kFeMusicPump: {
        // A pass of the menu: one tick of real time, and the tick service fires.
        guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
        guest_w32(kMusicNumberCounter, guest_r32(kMusicNumberCounter) + 1);
        ++menu_ticks_;
        if (menu_ticks_ == 3) guest_w8(kKeyStateTable + 1, 0);  // Esc let go in the menu
        const uint32_t eax = c.eax, edx = c.edx;
        call(c, kTickService, kFeMusicPump);
        c.eax = eax;
        c.edx = edx;
        break;
      }
      case kMenuReadKey:
        c.eax = menu_ticks_ >= 40 && menu_ticks_ < 42 ? kMenuKeyEnter : 0;  // continue
        break;
      case kViewGetState:
        guest_w32(c.eax, guest_r8(kRaceLayoutByte));
        guest_w32(c.edx, guest_r8(kRaceViewSetByte));
        break;
      case kFeLoadShapeFile:
        c.eax = kMenuHashArt;
        break;
      case kFeLoadFile:
        c.eax = kMenuHashCube;
        break;
      case kBmpCreate:
        c.eax = kMenuHashBitmap;
        break;
      case kShapeFind:
        c.eax = guest_r32(c.esp + 8);  // the name stands for the shape
        break;
      case kFeCursorDraw:
        fe_cursor_draw_answer(c);
        break;
      case kFePointerPoll:
        c.eax = 0;  // no button
        break;
      case kFeMouseSetPosition:
        fe_mouse_set_position_answer(c);
        break;
      default:
        break;
    }
  }

  // The race with Esc held from race clock `esc_at` (0: never).
  uint64_t race_with_menu_at(uint32_t esc_at) {
    esc_at_ = esc_at;
    menus_ = 0;
    menu_calls_.clear();
    guest_w8(kKeyStateTable + 1, 0);
    guest_w32(kTickCounter, 0);
    run_race();
    EXPECT_EQ(guest_r32(kRaceEndWord), kRaceOverTimed);
    return state_hash(false);
  }

  uint32_t esc_at_ = 0;
  uint32_t menus_ = 0;
  int32_t menu_opened_at_ = 0;
  uint32_t menu_ticks_ = 0;
  uint32_t timer_at_open_ = 0, timer_at_close_ = 0, services_at_open_ = 0, services_at_close_ = 0;
  std::map<uint32_t, uint32_t> menu_calls_;
};

TEST_F(RaceMenuHashTest, TheMenuOpenedAndClosedMidRaceLeavesTheRaceAsItWasWithoutIt) {
  ai_speed_ = 0x1E000;
  const uint64_t straight = race_with_menu_at(0);
  const uint32_t steps = guest_r32(kSimulatedTick);
  const std::vector<RaceEndSample> straight_samples = samples_;
  ASSERT_EQ(menus_, 0u);
  EXPECT_EQ(guest_r32(kMenuKeyTime), 0u);

  for (uint32_t esc_at : {400u, 1001u}) {
    SCOPED_TRACE(testing::Message() << "Esc at race clock " << esc_at);
    const uint64_t with_menu = race_with_menu_at(esc_at);
    ASSERT_EQ(menus_, 1u) << "the menu opened once";
    EXPECT_GE(menu_ticks_, 40u) << "the menu ran its passes, the tick service firing at each";
    EXPECT_EQ(menu_calls_[kFeClearScreens], 1u) << "the menu closed";
    // Esc is seen by the step after the one whose clock reached `esc_at` (the race clock goes on
    // by 2 a step), and the event it posts runs at the start of the step after that.
    EXPECT_EQ(menu_opened_at_, static_cast<int32_t>(esc_at + (esc_at & 1) + 4));
    EXPECT_GE(services_at_close_ - services_at_open_, 40u) << "the tick service fired all through the menu";
    EXPECT_EQ(timer_at_close_, timer_at_open_) << "the race timer stood still";
    EXPECT_EQ(guest_rs32(kMenuKeyTime), menu_opened_at_) << "the menu's close stamps the race clock";
    EXPECT_EQ(guest_r32(kMenuRequest), 0u);
    EXPECT_EQ(guest_r32(kSimulatedTick), steps) << "no step made up after the menu";
    EXPECT_EQ(samples_.size(), straight_samples.size());
    for (size_t k = 0; k < samples_.size() && k < straight_samples.size(); ++k) {
      ASSERT_EQ(samples_[k].clock, straight_samples[k].clock) << "update " << k;
      ASSERT_EQ(samples_[k].distance[0], straight_samples[k].distance[0]) << "update " << k;
      ASSERT_EQ(samples_[k].distance[1], straight_samples[k].distance[1]) << "update " << k;
    }
    EXPECT_EQ(with_menu, straight) << "the race's state at its end";
  }
}

}  // namespace
}  // namespace race_main_test
