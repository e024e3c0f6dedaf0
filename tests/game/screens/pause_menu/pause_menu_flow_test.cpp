// The in-race menu from its entry to its return: the race held and put back, the settings block,
// the items' outcomes, the sub-screens' changes reaching the race, the display mode of a
// 320x200 race, the F5 mute.
#include "tests/game/screens/pause_menu/pause_menu_fixture.h"

namespace pause_menu_test {
namespace {

class PauseMenuFlowTest : public PauseMenuTest {
 protected:
  void SetUp() override {
    PauseMenuTest::SetUp();
    // Player 1 instead of 0, so that code which ignored the index would write the volumes to the
    // wrong set-up and fail.
    guest_w32(kLocalPlayerIndex, 1);
    // Must be nonzero for the race music to start again at the close.
    guest_w16(kEsRaceSettings + kRsMusicOn, 3);
    guest_w16(kEsRaceSettings + kRsVolume112, 25);
    guest_w16(kEsRaceSettings + kRsVolume108, 20);
    guest_w32(kRaceClock, 900);
    guest_w32(kMenuRequest, 1);
    guest_w32(rstate(kRsBestLap), 4321);
    guest_w32(car(1) + car::kMotionKind, 1);
    // Replacing the answer bypasses the fixture's answer(), so the name has to be logged here for
    // the order checks to see it.
    contract_answer(fake(kHudRelease), kHudReleaseContract, [this](GuestCpuState& c) {
      log.push_back("hud release");
      // Sampled in the middle of the run, because the hold is already back to 0 when the menu
      // returns.
      hold_at_release = guest_r32(kTimerHold);
      hud_release_answer(c);
    });
    fake(kHudReload).body = [this](GuestCpuState&) {
      log.push_back("hud reload");
      // Overwrites the best lap on purpose: 4321 can be there at the end only if the menu saved it
      // before the reload and wrote it back after.
      guest_w32(rstate(kRsBestLap), 9999);
    };
  }
  uint32_t hold_at_release = 0;
};

TEST_F(PauseMenuFlowTest, ContinueHoldsTheRaceAndPutsItBack) {
  guest_w16(rs(kRsTrack), 7);  // replaced by the event save block's copy
  // Four different values, so a byte that lands in another setting's word is noticed.
  guest_w8(kRaceViewSetByte, 3);
  guest_w8(kRaceDetailByte, 5);
  guest_w8(kRaceOptionByte787, 6);
  guest_w8(kRacePlainSkyByte, 7);
  enter_at(5);
  // The multiplier is odd, so no two addresses give the same 32-bit word, and a moved or
  // overwritten word in the nine records is found.
  for (uint32_t a = kCars; a < car(9); a += 4) guest_w32(a, a * 2654435761u);
  // The fill has just overwritten the motion kind from SetUp; it is put back before the snapshot,
  // as the expected loop resume depends on it.
  guest_w32(car(1) + car::kMotionKind, 1);
  std::vector<uint8_t> cars_before(car(9) - kCars);
  guest_read(kCars, cars_before.data(), car(9) - kCars);
  EXPECT_EQ(run(), 0u);
  std::vector<uint8_t> cars_after(cars_before.size());
  guest_read(kCars, cars_after.data(), car(9) - kCars);
  EXPECT_TRUE(cars_after == cars_before) << "the menu leaves the car records as they were";
  EXPECT_EQ(hold_at_release, 1u) << "the race timer is held while the menu is open";
  EXPECT_EQ(guest_r32(kTimerHold), 0u);
  EXPECT_EQ(guest_r16(rs(kRsTrack)), 4u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  EXPECT_EQ(guest_r32(kMenuRequest), 0u);
  EXPECT_EQ(guest_r32(kMenuKeyTime), 900u) << "the race clock is the new menu stamp";
  EXPECT_EQ(guest_r32(rstate(kRsBestLap)), 4321u) << "kept across the HUD reload";
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume31), 25u);
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume35), 20u);
  // The view bytes went into the settings and back, the layout from the live view.
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsLayout), 2u);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsViewSet), 3u);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsDetail), 5u);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsOption126), 6u);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsPlainSky), 7u);
  EXPECT_EQ(guest_r8(kRaceLayoutByte), 2u);
  EXPECT_EQ(guest_r8(kRaceViewSetByte), 3u);
  ASSERT_EQ(calls(kViewSetupLayouts).size(), 1u);
  EXPECT_EQ(calls(kViewSetupLayouts)[0].regs.edx, 2u) << "view set 3 is applied as 2";
  // Only the choice sound: the pointer was on item 0 from the start, so Enter moved no highlight.
  EXPECT_EQ(sounds, (std::vector<uint32_t>{kPauseSoundChoose}));
  EXPECT_EQ(count("loops start"), 1u);
  EXPECT_EQ(count("loops resume"), 1u) << "motion state 1";
  EXPECT_EQ(count("race music"), 1u);
  EXPECT_EQ(guest_r16(kMusicSmallBuffers), 1u);
  EXPECT_EQ(count("fade in"), 1u);
  EXPECT_EQ(count("free"), 2u);
  EXPECT_EQ(count("mode"), 0u) << "a 640x480 race keeps its display mode";
  EXPECT_EQ(guest_r32(kMenuScreenBitmap), kRaceBitmap);
  EXPECT_EQ(guest_r32(kReplayPendingCommand), 0u) << "racing: no command 7";
  EXPECT_EQ(paths, (std::vector<std::string>{"C14.SHP"}));
  // The set-up's order, and the closing's first and last steps.
  const std::vector<std::string> start(log.begin(), log.begin() + 5);
  EXPECT_EQ(start, (std::vector<std::string>{"num lock off", "forces off", "hud release", "font", "view state"}));
  EXPECT_EQ(log.back(), "forces on");
}

TEST_F(PauseMenuFlowTest, LeaveTheRaceByTheRightButtonAfterYesAbandonsIt) {
  buttons[5] = 2;
  // The release matters as much as the press, since the script would otherwise report the button
  // as held for the rest of the run.
  buttons[6] = 0;
  question_answer = 1;
  // Selects the first of the two question texts; the next test sets 1 and expects the second.
  guest_w16(kLanguageFlag, 0);
  guest_w32(kRacePhase, 0);
  run();
  EXPECT_EQ(questions, (std::vector<uint32_t>{kPauseLeaveQuestionFirst}));
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
  EXPECT_EQ(guest_r16(kLinkAbort), 0u) << "not linked";
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume31), 0u);
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume35), 0u);
  EXPECT_EQ(count("loops start"), 0u);
  EXPECT_EQ(count("race music"), 0u);
  EXPECT_EQ(guest_r16(kMusicSmallBuffers), 0u);
  EXPECT_EQ(guest_r32(kReplayPendingCommand), kPauseReplayStopped) << "the race was not running";
  EXPECT_EQ(count("click"), 1u);
  EXPECT_EQ(sounds, (std::vector<uint32_t>{kPauseSoundChoose})) << "item 5 taken without a highlight move";
  // Two frees for the question and two at the close make 4, and a plain continue makes 2.
  EXPECT_EQ(count("free"), 4u) << "both shape files freed for the question and at the close";
  EXPECT_EQ(count("load shapes"), 4u);
}

TEST_F(PauseMenuFlowTest, LeaveAnsweredNoStaysInTheMenu) {
  buttons[5] = 2;
  buttons[6] = 0;
  guest_w16(kLanguageFlag, 1);
  // The script places the pointer on the leave item, but the menu is not left until Esc comes up
  // at tick 42, which shows that the answer no returned to the loop.
  pointer_y[1] = 400;  // over item 5
  keys[40] = kMenuKeyEsc;
  keys[42] = 0;
  run();
  EXPECT_EQ(questions, (std::vector<uint32_t>{kPauseLeaveQuestionSecond}));
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  EXPECT_GE(first_tick("clear screens"), 42) << "Esc closed the menu";
  // The volumes reach the player's set-up here, as in any close that keeps the race.
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume31), 25u);
}

TEST_F(PauseMenuFlowTest, InstantReplayGivesCommandOneAndClearsTheForces) {
  pointer_y[1] = 171;  // item 1
  // In this phase a close on its own would leave the stopped command, so finding the instant
  // replay command proves that it was not overwritten.
  guest_w32(kRacePhase, 0);
  enter_at(5);
  run();
  EXPECT_EQ(guest_r32(kReplayPendingCommand), kPauseReplayInstant) << "and no command 7 after it";
  EXPECT_EQ(count("forces cleared"), 1u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
}

TEST_F(PauseMenuFlowTest, TheLinkAbortFlagEndsTheMenuAndTheRace) {
  // Set before entry, so the first pass already finds it; no key or button is scripted, and the
  // flag alone has to end the loop.
  guest_w16(kLinkAbort, 1);
  run();
  EXPECT_EQ(guest_r32(kRaceStateWord), kPauseRaceAbandoned);
  EXPECT_EQ(count("read key"), 1u) << "one pass";
  EXPECT_EQ(count("message"), 0u) << "not a linked race";
  EXPECT_EQ(count("race music"), 0u);
}

TEST_F(PauseMenuFlowTest, AudioSettingsReachThePlayerSetupAtTheClose) {
  pointer_y[1] = 216;  // item 2
  enter_at(5);
  keys[30] = kMenuKeyEsc;
  keys[32] = 0;
  effects_volume = 41;
  music_volume = 33;
  run();
  ASSERT_EQ(audio_->calls.size(), 1u);
  // The argument is a 16-bit value, so the upper half of eax is masked off.
  EXPECT_EQ(audio_->calls[0].regs.eax & 0xFFFF, kPauseOpenedFromMenuAudio);
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume31), 41u);
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume35), 33u);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsVolume112), 41u);
  EXPECT_EQ(count("fade in"), 2u) << "the menu fades in again after the sub-screen";
  EXPECT_EQ(count("load file"), 2u) << "the cube file loaded again";
  EXPECT_EQ(moves.back(), kItemY[2]) << "the pointer is back on the chosen item";
  EXPECT_EQ(guest_r32(kInverseCubePointer), kCube);
}

TEST_F(PauseMenuFlowTest, RaceOptionsLayoutAppliesAtTheClose) {
  pointer_y[1] = 265;  // item 3
  enter_at(5);
  keys[30] = kMenuKeyEsc;
  keys[32] = 0;
  options_layout = 1;
  options_view_set = 0;
  run();
  ASSERT_EQ(options_->calls.size(), 1u);
  EXPECT_EQ(options_->calls[0].regs.eax & 0xFFFF, kPauseOpenedFromMenuOptions);
  EXPECT_EQ(guest_r8(kRaceLayoutByte), 1u);
  EXPECT_EQ(guest_r8(kRaceViewSetByte), 0u);
  ASSERT_EQ(calls(kViewSetupLayouts).size(), 1u);
  EXPECT_EQ(calls(kViewSetupLayouts)[0].regs.eax, 1u);
  // View set 0 is passed on as it is, whereas the first test's 3 becomes 2.
  EXPECT_EQ(calls(kViewSetupLayouts)[0].regs.edx, 0u);
}

TEST_F(PauseMenuFlowTest, A320x200RaceGoesTo640x480AndBackWithAFreshFrameBitmap) {
  guest_w32(kRaceHighResolution, 0);
  guest_w8(kRaceViewSetByte, 2);
  enter_at(5);
  run();
  EXPECT_EQ(modes, (std::vector<std::pair<uint32_t, uint32_t>>{{640, 480}, {320, 200}}));
  EXPECT_EQ(created, (std::vector<std::pair<uint32_t, uint32_t>>{{640, 480}, {320, 200}}));
  ASSERT_EQ(calls(kBmpDestroy).size(), 2u);
  // The order tells the two apart: the race's bitmap goes before the menu's is made, and the
  // menu's goes on the way back to 320x200.
  EXPECT_EQ(calls(kBmpDestroy)[0].stack[0], kRaceBitmap);
  EXPECT_EQ(calls(kBmpDestroy)[1].stack[0], kNewBitmap) << "the menu's own bitmap";
  EXPECT_EQ(guest_r32(kRaceViewBitmap), kNewBitmap);
  EXPECT_EQ(guest_r8(kRaceViewSetByte), 1u) << "view set 2 is clamped in a 320x200 race";
  EXPECT_EQ(count("blank"), 4u);
  EXPECT_EQ(count("hud reload"), 1u);
}

TEST_F(PauseMenuFlowTest, ARaceMutedWithF5IsMutedAgain) {
  // Stands for a race that was already muted when the menu opened. The toggle is the last call of
  // the run, so its eax is what run() returns.
  guest_w32(kSoundSwitch, 1);
  enter_at(5);
  EXPECT_EQ(run(), 12345u) << "the mute toggle's eax";
  EXPECT_EQ(log.back(), "mute toggle");
}

TEST_F(PauseMenuFlowTest, MutedVolumesArePutBackBeforeThePlayerSetup) {
  guest_w16(kMuteFlag, 1);
  // Three different values show where each one goes: 11 to the set-up's kPsVolume35, 12 to the
  // music volume setting and 13 to kPsVolume31. Had the set-up been written before the volumes
  // were put back, it would hold SetUp's 25 and 20.
  guest_w16(kMutedVolume, 11);
  guest_w16(kMutedMusicVolume, 12);
  guest_w16(kMutedMusicVolume + 2, 13);
  enter_at(5);
  run();
  EXPECT_EQ(guest_r16(kMuteFlag), 0u);
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume31), 13u);
  EXPECT_EQ(guest_r32(player_setup(1) + kPsVolume35), 11u);
  EXPECT_EQ(guest_r16(kEsRaceSettings + kRsMusicVolume), 12u);
}

// The local player index names a PlayerSetup and a car slot: an index beyond them writes no
// volumes and places no marker.
TEST_F(PauseMenuFlowTest, ALocalPlayerIndexBeyondThePlayersWritesNoSetup) {
  // 9 lies past the eight player set-ups and also past the nine car slots, 0 to 8, so both limits
  // are tested at once.
  guest_w32(kLocalPlayerIndex, 9);
  enter_at(5);
  run();
  EXPECT_EQ(guest_r32(player_setup(9) + kPsVolume31), 0u) << "nothing written past the eight set-ups";
  EXPECT_EQ(guest_r32(player_setup(9) + kPsVolume35), 0u);
  for (const Draw& d : draws) EXPECT_NE(d.what, "keyed") << d;
  // Shows that the menu still ran its course and silenced the loops, so the checks above do not
  // pass merely because it returned early.
  EXPECT_EQ(count("loops stop"), 1u);
}

}  // namespace
}  // namespace pause_menu_test
