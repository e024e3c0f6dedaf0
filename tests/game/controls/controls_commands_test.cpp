// The in-race command keys: the view key's latch, Alt+Ctrl+digit, giving up, Alt+M, the function
// keys with their latch, the command-key word, and the camera adjustment it drives.
#include <cstdint>
#include <set>
#include <vector>

#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/contracts/race_vcr_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace {

// SetUp stores this scan code in the view key slot, so holding it in a step counts as pressing the
// view key.
constexpr uint32_t kViewScan = 0x2E;
constexpr uint32_t kCarRecords = 0x3100000;

// Runs the command key routine one step at a time on a scripted keyboard and checks what it leaves
// in guest memory and which faked routines it calls. Latches and switches live in guest memory and
// carry over from one step to the next within a test, so the order of the steps matters.
class CommandsTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    guest_w32(kViewKeySlot, kViewScan);
    guest_w32(kPlayerCount, 1);
    guest_w32(kRacePhase, 1);
    // The table gets eight entries because the digit test picks cars as high as 7 and compares the
    // record handed to the camera.
    for (uint32_t k = 0; k < 8; ++k) guest_w32(kCarTable + 4 * k, kCarRecords + 0x1000 * k);
    // (Beyond their contracts: the camera's pick and placement and the view's layout and set
    // changes are only recorded here.)
    pick = &contract_fake(kCamPickTargetContract);
    reset_mode = &contract_fake(kReplayResetModeContract, replay_reset_mode_answer);
    place = &contract_fake(kCamSetPlacementContract);
    resume = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    // (Beyond its contract: a linked race's retirement is only recorded here.)
    retire = &contract_fake(kLinkRetirePlayerContract);
    next_layout = &contract_fake(kViewNextLayoutContract);
    select_set = &contract_fake(kViewSelectSetContract);
    depth = &contract_fake(kTrackClampDrawDepthContract, track_clamp_draw_depth_answer);
    mute = &contract_fake(kSfxMuteAllContract, sfx_mute_all_answer);
    unmute = &contract_fake(kSfxUnmuteAllContract, sfx_unmute_all_answer);
  }
  // The set is the whole keyboard for this step: keys from the step before are let go first, so a
  // key stays down only if it is named again. An empty set is therefore how a test releases a
  // latch.
  void step(const std::set<uint32_t>& held) {
    release_all();
    for (uint32_t s : held) hold(s);
    run(kCtlRaceCommandKeys, 0x10, 0x20, 0x30, 0x40);
  }

  FakeRoutine *pick, *reset_mode, *place, *resume, *retire, *next_layout, *select_set, *depth, *mute, *unmute;
};

TEST_F(CommandsTest, TheViewKeyActsOnceUntilReleased) {
  // The latch reads 1 when the key is free to act and 0 once a press has used it.
  guest_w32(kViewLatch, 1);
  step({kViewScan});
  ASSERT_EQ(pick->calls.size(), 1u);
  EXPECT_EQ(pick->calls[0].regs.eax, kMainCamera);
  EXPECT_EQ(reset_mode->calls.size(), 1u);
  step({kViewScan});
  step({kViewScan});
  EXPECT_EQ(pick->calls.size(), 1u);
  step({kScanAlt, kScanCtrl});  // Alt+Ctrl does not release the latch
  step({kViewScan});
  EXPECT_EQ(pick->calls.size(), 1u);
  step({});
  EXPECT_EQ(guest_r32(kViewLatch), 1u);
  step({kViewScan});
  EXPECT_EQ(pick->calls.size(), 2u);
  // Joystick button 3 is the view key too.
  step({});
  // The value 4 below is bit 2, the third button counting from one. It acts only because the empty
  // step before freed the latch.
  guest_w32(kJoyInUse, 1);
  guest_w8(kJoyDrivingButtons, 4);
  step({});
  EXPECT_EQ(pick->calls.size(), 3u);
  guest_w8(kJoyDrivingButtons, 0);
  // Not while another car is watched, nor in a replay with button 5 lit.
  step({});
  guest_w32(kWatchedCarIndex, 1);
  step({kViewScan});
  // The press is refused, yet it still uses up the latch; the pick count stays at 3, which the
  // later check confirms for this case and the replay case together.
  EXPECT_EQ(guest_r32(kViewLatch), 0u);
  guest_w32(kWatchedCarIndex, 0);
  step({});
  guest_w32(kRacePhase, 2);
  guest_w32(kReplayLitButton, 5);
  step({kViewScan});
  EXPECT_EQ(pick->calls.size(), 3u);
  step({});
  guest_w32(kReplayLitButton, 4);
  step({kViewScan});
  EXPECT_EQ(pick->calls.size(), 4u);
}

TEST_F(CommandsTest, AltCtrlDigitsPickTheWatchedCar) {
  struct Row {
    std::set<uint32_t> held;
    uint32_t race_type;
    int32_t watched;  // -1: unchanged
  };
  // Scan code 0x02 + k picks car k, and with two digits held the lower one wins. Scan 0x04 does
  // nothing by itself in race types 0 and 1 but picks car 2 once right Shift is added. Alt or Ctrl
  // alone is not enough.
  const Row rows[] = {
      {{kScanAlt, kScanCtrl, 0x03}, 0, 1},
      {{kScanAlt, kScanCtrl, 0x02, 0x03}, 0, 0},
      {{kScanAlt, kScanCtrl, 0x04}, 0, -1},
      {{kScanAlt, kScanCtrl, 0x04}, 1, -1},
      {{kScanAlt, kScanCtrl, 0x04, kScanRightShift}, 0, 2},
      {{kScanAlt, kScanCtrl, 0x09}, 2, 7},
      {{kScanAlt, 0x03}, 0, -1},
      {{kScanCtrl, 0x03}, 0, -1},
  };
  for (const Row& r : rows) {
    place->calls.clear();
    resume->calls.clear();
    // 0x55 is no car of the table, so a row that must change nothing can tell an untouched index
    // from one rewritten with a valid car.
    guest_w32(kWatchedCarIndex, 0x55);
    guest_w32(kOverlayRedraw, 0);
    guest_w32(kRaceType, r.race_type);
    guest_w32(kViewLatch, 0);
    step(r.held);
    if (r.watched < 0) {
      EXPECT_EQ(guest_r32(kWatchedCarIndex), 0x55u);
      EXPECT_TRUE(place->calls.empty());
      continue;
    }
    uint32_t k = static_cast<uint32_t>(r.watched);
    EXPECT_EQ(guest_r32(kWatchedCarIndex), k);
    EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);
    ASSERT_EQ(place->calls.size(), 1u);
    EXPECT_EQ(place->calls[0].regs.eax, kMainCamera);
    EXPECT_EQ(place->calls[0].regs.edx, kCarRecords + 0x1000 * k);
    EXPECT_EQ(place->calls[0].regs.ebx, 4u);
    EXPECT_EQ(resume->calls.size(), 1u);
    // The latch was cleared before the step and must stay cleared, since a step with Alt+Ctrl held
    // does not release it.
    EXPECT_EQ(guest_r32(kViewLatch), 0u);
  }
}

TEST_F(CommandsTest, ShiftEndGivesUpAfterTheStartEveryStepWhileHeld) {
  struct Row {
    uint32_t tick;
    uint16_t link_mode, hold;
    std::set<uint32_t> held;
    bool retires;
  };
  // The tick has to be past a limit, not on it: 100 refuses and 101 retires, while with link mode
  // 1 the limit is 400. Either Shift key will do. The last row is well past both limits but is
  // stopped by the watch-only word, which is filled from the row's hold value.
  const Row rows[] = {
      {100, 0, 0, {0x4F, kScanLeftShift}, false}, {101, 0, 0, {0x4F, kScanLeftShift}, true},
      {101, 0, 0, {0x4F, kScanRightShift}, true}, {101, 0, 0, {0x4F}, false},
      {400, 1, 0, {0x4F, kScanLeftShift}, false}, {401, 1, 0, {0x4F, kScanLeftShift}, true},
      {500, 0, 1, {0x4F, kScanLeftShift}, false},
  };
  guest_w32(kLocalPlayerIndex, 3);
  for (const Row& r : rows) {
    retire->calls.clear();
    guest_w32(kRaceTimerTick, r.tick);
    guest_w16(kLinkModeWord, r.link_mode);
    guest_w16(kLinkWatchOnly, r.hold);
    // Two steps without a release between them must give two retirements, which shows that this
    // key has no latch.
    step(r.held);
    step(r.held);
    EXPECT_EQ(retire->calls.size(), r.retires ? 2u : 0u) << r.tick;
    if (r.retires) {
      EXPECT_EQ(retire->calls[0].regs.eax, 3u);
    }
  }
}

TEST_F(CommandsTest, AltMFlipsTheSwitchEveryStepUnlessDisabled) {
  step({kScanAlt, 0x32});
  EXPECT_EQ(guest_r8(kAltMByte), 1u);
  // Alt+M is still held from the step before, and the byte flips back from 1 to 0, so holding the
  // keys toggles it at each step.
  step({kScanAlt, 0x32});
  EXPECT_EQ(guest_r8(kAltMByte), 0u);
  step({0x32});
  EXPECT_EQ(guest_r8(kAltMByte), 0u);
  // A nonzero word here switches the key off: the byte stays 0 where the same step gave 1 at the
  // start.
  guest_w16(kPathsNoDefaults, 1);
  step({kScanAlt, 0x32});
  EXPECT_EQ(guest_r8(kAltMByte), 0u);
}

TEST_F(CommandsTest, FunctionKeysActOncePerPressTheFirstHeldOnly) {
  constexpr uint32_t F1 = 0x3B, F2 = 0x3C, F3 = 0x3D, F4 = 0x3E, F5 = 0x3F, F6 = 0x40;
  step({F1, F2});
  EXPECT_EQ(next_layout->calls.size(), 1u);
  EXPECT_TRUE(select_set->calls.empty());
  EXPECT_EQ(guest_r32(kOverlayRedraw), 1u);
  step({F1, F2});
  // F2 stays dead although F1 is what set the latch: the function keys share one latch, and only a
  // step without them frees it.
  step({F2});  // still latched
  EXPECT_EQ(next_layout->calls.size(), 1u);
  EXPECT_TRUE(select_set->calls.empty());
  // Draw depth cycles 14, 9, 28.
  std::vector<uint32_t> depths;
  for (int i = 0; i < 3; ++i) {
    // Without this empty step the latch would swallow the second and third presses, and the list
    // would repeat the first depth.
    step({});
    step({F3});
    depths.push_back(depth->calls.back().regs.eax);
  }
  EXPECT_EQ(depths, (std::vector<uint32_t>{14, 9, 28}));
  EXPECT_EQ(guest_r8(kRaceDetailByte), 0u);
  // View sets: two on the low-resolution layout, four on the high one.
  std::vector<uint32_t> sets, flags;
  for (int i = 0; i < 3; ++i) {
    step({});
    step({F2});
    sets.push_back(select_set->calls.back().regs.eax);
    flags.push_back(select_set->calls.back().regs.ebx);
  }
  // Starting from set 0, the choice flips between 0 and 1 and ends on 1. The high-resolution loop
  // below goes on from there, hence 2, 3, 0.
  EXPECT_EQ(sets, (std::vector<uint32_t>{1, 0, 1}));
  EXPECT_EQ(flags, (std::vector<uint32_t>{0, 0, 0}));
  guest_w32(kRaceHighResolution, 1);
  sets.clear();
  for (int i = 0; i < 3; ++i) {
    step({});
    step({F2});
    sets.push_back(guest_r8(kRaceViewSetByte));
  }
  EXPECT_EQ(sets, (std::vector<uint32_t>{2, 3, 0}));
  EXPECT_EQ(select_set->calls.back().regs.ebx, 4u);
  // Read after the cycle has passed set 3 and come back to set 0.
  EXPECT_EQ(guest_r8(kViewSetThree), 1u);
  // Switches.
  step({});
  step({F4});
  step({});
  step({F6});
  EXPECT_EQ(guest_r8(kRacePlainSkyByte), 1u);
  EXPECT_EQ(guest_r8(kRendererSwitch), 1u);
  // Sound: off, then on; not with Ctrl.
  step({});
  step({F5});
  // The switch is inverted: 1 means muted and 0 means sound on. Ctrl+F5 must leave it at 1.
  EXPECT_EQ(guest_r32(kSoundSwitch), 1u);
  EXPECT_EQ(mute->calls.size(), 1u);
  step({});
  step({kScanCtrl, F5});
  EXPECT_EQ(guest_r32(kSoundSwitch), 1u);
  step({});
  step({F5});
  EXPECT_EQ(guest_r32(kSoundSwitch), 0u);
  EXPECT_EQ(unmute->calls.size(), 1u);
}

TEST_F(CommandsTest, TheCommandWordHoldsTheCursorBlockKeys) {
  struct Row {
    std::set<uint32_t> held;
    uint32_t word;
  };
  // Each held key adds its own bit and the word is rebuilt at every step, so nothing remains from
  // the row before. The four arrow keys fill the top four bits. Ctrl and F1 add no bit, as the
  // last row shows.
  const Row rows[] = {
      {{}, 0},
      {{0x51}, 0x200000},
      {{0x49, 0x4F, 0x52}, 0x400000 | 0x800000 | 0x1000000},
      {{0x0F, 0x1C, 0x39}, 0x2000000 | 0x4000000 | 0x8000000},
      {{0x4B, 0x4D, 0x48, 0x50}, 0xF0000000},
      {{0x48, kScanCtrl, 0x3B}, 0x40000000},
  };
  for (const Row& r : rows) {
    step(r.held);
    EXPECT_EQ(guest_r32(kCommandKeys), r.word) << std::hex << r.word;
  }
}

TEST_F(CommandsTest, CameraAdjustMovesOneFieldOfTheCameraModeRecord) {
  constexpr uint32_t kMode = 3;
  // The first dword of the main camera selects the mode record, so with mode 3 the routine has to
  // edit the fourth record.
  const uint32_t record = kCameraModeRecords + kCameraModeRecordBytes * kMode;
  struct Row {
    uint32_t word;
    uint32_t field;
    int32_t change, step, camera_step;
  };
  // Steps are 8 by default, 1 with bit 0x200000 and 64 with bit 0x400000, which wins when both are
  // set; fields move by the step shifted left by 10, so 8 becomes 8192. Two movement bits from
  // different pairs, or step bits alone, move no field but still report the step.
  const Row rows[] = {
      {0x800000, 20, -8 << 10, 8 << 10, 8},          {0x1000000, 20, 8 << 10, 8 << 10, 8},
      {0x4000000, 12, -8 << 10, 8 << 10, 8},         {0x8000000 | 0x400000, 12, 64 << 10, 64 << 10, 64},
      {0x10000000 | 0x200000, 4, -1 << 10, 1 << 10, 1}, {0x20000000, 4, 8 << 10, 8 << 10, 8},
      {0x40000000, 8, 8 << 10, 8 << 10, 8},          {0x80000000, 8, -8 << 10, 8 << 10, 8},
      {0x40000000 | 0x8000000, 0, 0, 8 << 10, 8},    {0x400000 | 0x200000, 0, 0, 64 << 10, 64},
  };
  guest_w32(kMainCamera, kMode);
  for (const Row& r : rows) {
    // The same large value in each field shows stray writes and leaves room for a decrease:
    // 1000000 - 8192 = 991808.
    for (uint32_t f = 0; f < kCameraModeRecordBytes; f += 4) guest_w32(record + f, 1000000);
    guest_w32(kMainCamera + 12, 0);
    EXPECT_EQ(static_cast<int32_t>(run(kCtlCameraAdjust, r.word)), r.step) << std::hex << r.word;
    for (uint32_t f = 0; f < kCameraModeRecordBytes; f += 4) {
      int32_t want = 1000000 + (f == r.field && r.change != 0 ? r.change : 0);
      EXPECT_EQ(static_cast<int32_t>(guest_r32(record + f)), want) << std::hex << r.word << " field " << f;
    }
    EXPECT_EQ(guest_r32(kMainCamera + 12), 8u);
    EXPECT_EQ(static_cast<int32_t>(guest_r32(kCameraStep)), r.camera_step);
  }
  // A word of 0 must return before writing anything, so 77 and the cleared camera field both
  // survive.
  guest_w32(kCameraStep, 77);
  guest_w32(kMainCamera + 12, 0);
  EXPECT_EQ(run(kCtlCameraAdjust, 0), 0u);
  EXPECT_EQ(guest_r32(kCameraStep), 77u);
  EXPECT_EQ(guest_r32(kMainCamera + 12), 0u);
}

}  // namespace
