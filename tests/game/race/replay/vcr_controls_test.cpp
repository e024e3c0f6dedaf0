// The VCR buttons: mouse and keys into VCR codes against the button rectangles, the positioning
// steps while a button is held, the speed buttons, and the panel entry's camera face.
#include <deque>
#include <string>
#include <vector>

#include "tests/game/race/replay/vcr_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/control_contracts.h"
#include "tests/kit/contracts/fe_keys_contracts.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/race_replay_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

constexpr uint32_t kVcrTestPoll = 0x402000;   // a stand-in mouse poll routine
// Button k's picture record sits 32 bytes apart from its neighbour; only its 16-bit width at +4
// and height at +6 are filled in, and they match the 40 by 20 rectangles.
constexpr uint32_t kVcrTestShapes = 0x05100000;  // selected picture of button k at + 32 k

// Buttons 1..8 laid out 40 wide and 20 high from x = 100, 50 apart, at y 450.
constexpr int32_t vcr_left(uint32_t k) { return 100 + 50 * static_cast<int32_t>(k - 1); }

// Lays out a known button strip in guest memory and fakes the mouse and key routines, so that each
// test sets a pointer, a button state or a key and calls the real panel input. Tests that loop
// over cases must restore the guest words themselves, since SetUp runs once per test and the
// routines leave state behind.
class VcrControlsTest : public VcrFixture {
 protected:
  void SetUp() override {
    VcrFixture::SetUp();
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the real inclusive hit test
    // Both tables are indexed from 1, so slot 0 is not written. A rectangle is left, top, right,
    // bottom in 16 bytes: button 3 covers x 200 to 240 and y 450 to 470, and because the hit test
    // includes its bounds, x 240 still hits while 241 misses.
    for (uint32_t k = 1; k <= 8; ++k) {
      const uint32_t r = kMiscVcrRects + 16 * k;
      guest_w32(r, static_cast<uint32_t>(vcr_left(k)));
      guest_w32(r + 4, 450);
      guest_w32(r + 8, static_cast<uint32_t>(vcr_left(k) + 40));
      guest_w32(r + 12, 470);
      const uint32_t s = kVcrTestShapes + 32 * k;
      guest_w16(s + 4, 40);
      guest_w16(s + 6, 20);
      guest_w32(kMiscVcrSelected + 4 * k, s);
    }
    // Entry i holds 6 + i, so a code read back tells which table entry was used: 7 means entry 1.
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kVcrPlayCodes + 4 * i, 6 + i);  // stand-in play codes
    guest_w32(kRaceHighResolution, 1);
    area = &contract_fake(kMouseSetAreaContract);
    move = &contract_fake(kFeMouseMoveContract, fe_mouse_move_answer);
    // Each read takes one key from the front of the script. An exhausted script answers 0, which
    // stands for no key, so tests without keys need no setup.
    keys = &contract_fake(kMenuReadKeyRaceContract, [this](GuestCpuState& c) {
      uint32_t key = 0;
      if (!key_script.empty()) {
        key = key_script.front();
        key_script.pop_front();
      }
      menu_read_key_race_answer(c, key);
    });
    poll = &fake_routine(kVcrTestPoll);
    // The upper half is filled with a marker so that a routine storing more than the low 16 bits
    // of the answer would be noticed.
    poll->body = [this](GuestCpuState& c) { c.eax = 0xABCD0000u | poll_buttons; };
    guest_w32(kMouseSlotPoll, kVcrTestPoll);
    // Phase 2 is playback, the state in which play presses step through the speeds. Tests that
    // need the live race (1), phase 3 or a position hold (4) overwrite it.
    guest_w32(kRacePhase, 2);
    guest_w32(kRaceTimerTick, 1000);
    // Lit button 6 means playing; a lit button of 5 means paused, which takes button 8 out of use.
    guest_w32(kReplayLitButton, 6);
  }
  // The button word set here only lasts while the pointer is hidden; with a visible pointer the
  // poll's answer replaces it during the input call.
  void mouse(int32_t x, int32_t y, uint16_t buttons) {
    guest_w32(kCursorX, static_cast<uint32_t>(x));
    guest_w32(kCursorY, static_cast<uint32_t>(y));
    guest_w16(kMenuMouseButtons, buttons);
  }
  // Runs one input step and returns the number of the button that fired, or 0. The VCR code is a
  // separate result, left in kReplayVcrCode.
  uint32_t input() { return reg_call(kReplayPanelInput); }
  FakeRoutine *area, *move, *keys, *poll;
  std::deque<uint32_t> key_script;
  uint16_t poll_buttons = 0;
};

TEST_F(VcrControlsTest, MouseAgainstTheButtonRectanglesWithBoundsIncluded) {
  // Fields ending in 0 are the state before the step, the later ones the state expected after it.
  // Fired is a button number and code is what that button sends, and the two differ: button 2
  // sends code 1 and button 5 sends code 2.
  struct Case {
    const char* name;
    int32_t x, y;
    uint16_t buttons;
    uint32_t lit;
    uint32_t pressed0, selected0;
    uint32_t pressed, selected, redraw, fired, code;
  };
  // A press moves a button from selected to pressed, and a release moves it back, even with the
  // pointer off the strip: pressed 4 becomes selected 4. Redraw is requested only when one of the
  // two changes, so a held or already selected button leaves it at 0 although the held one still
  // fires.
  const Case cases[] = {
      {"hover button 3 left edge", vcr_left(3), 450, 0, 6, 0, 0, 0, 3, 1, 0, 0},
      {"hover button 3 right edge", vcr_left(3) + 40, 470, 0, 6, 0, 0, 0, 3, 1, 0, 0},
      {"one right of button 3", vcr_left(3) + 41, 460, 0, 6, 0, 0, 0, 0, 0, 0, 0},
      {"one above button 3", vcr_left(3) + 5, 449, 0, 6, 0, 0, 0, 0, 0, 0, 0},
      {"one below button 3", vcr_left(3) + 5, 471, 0, 6, 0, 0, 0, 0, 0, 0, 0},
      {"press rewind", vcr_left(3) + 5, 460, 1, 6, 0, 3, 3, 0, 1, 3, 3},
      {"press to start", vcr_left(2), 460, 1, 6, 0, 0, 2, 0, 1, 2, 1},
      {"press forward", vcr_left(4), 460, 1, 6, 0, 0, 4, 0, 1, 4, 4},
      {"press to end", vcr_left(5), 460, 1, 6, 0, 0, 5, 0, 1, 5, 2},
      {"press pause", vcr_left(7), 460, 1, 6, 0, 0, 7, 0, 1, 7, 5},
      {"press next car", vcr_left(8), 460, 1, 6, 0, 0, 8, 0, 1, 8, 10},
      {"next car while paused", vcr_left(8), 460, 1, 5, 0, 0, 0, 0, 0, 0, 0},
      {"already pressed, held", vcr_left(3), 460, 1, 6, 3, 0, 3, 0, 0, 3, 3},
      {"release off the buttons", 20, 460, 0, 6, 4, 0, 0, 4, 1, 0, 0},
      {"already selected", vcr_left(6), 460, 0, 6, 0, 6, 0, 6, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w32(kReplayLitButton, k.lit);
    guest_w32(kVcrPressedButton, k.pressed0);
    guest_w32(kVcrSelectedButton, k.selected0);
    guest_w32(kVcrRedrawRequest, 0);
    guest_w32(kReplayVcrCode, 0);
    guest_w32(kReplayPendingCommand, 0);
    // Buttons 7 and 8 send their code only when they were not the last button fired, so a value
    // left by the previous row could suppress it.
    guest_w32(kVcrPreviousFired, 0);
    guest_w32(kVcrMouseX, 0);  // the pointer moved
    guest_w32(kVcrMouseY, 0);
    mouse(k.x, k.y, k.buttons);
    EXPECT_EQ(input(), k.fired);
    EXPECT_EQ(guest_r32(kVcrPressedButton), k.pressed);
    EXPECT_EQ(guest_r32(kVcrSelectedButton), k.selected);
    EXPECT_EQ(guest_r32(kVcrRedrawRequest), k.redraw);
    EXPECT_EQ(guest_r32(kReplayVcrCode), k.code);
    // The fired button is remembered even when it is 0; that is how a release arms the
    // once-per-press buttons again.
    EXPECT_EQ(guest_r32(kVcrPreviousFired), k.fired);
    EXPECT_EQ(guest_r32(kVcrMouseX), static_cast<uint32_t>(k.x));
    EXPECT_EQ(guest_r32(kVcrMouseY), static_cast<uint32_t>(k.y));
  }
}

TEST_F(VcrControlsTest, TheStripConfinesThePointerAndTheVisiblePointerIsPolled) {
  // Only the confining area follows the resolution here. The rectangles stay at y 450 in both
  // rounds, so the same pointer position hits button 2 each time.
  for (uint32_t tall : {1u, 0u}) {
    area->calls.clear();
    poll->calls.clear();
    guest_w32(kRaceHighResolution, tall);
    guest_w16(kMenuPointerVisible, 1);
    poll_buttons = 1;
    // The button word starts at 0 while the poll reports 1, so a press of button 2 shows that the
    // poll runs before the hit test.
    mouse(vcr_left(2) + 1, 455, 0);
    input();
    ASSERT_EQ(area->calls.size(), 1u);
    const std::vector<uint32_t> expected = tall ? std::vector<uint32_t>{0, 450, 640, 480}
                                                : std::vector<uint32_t>{0, 180, 320, 200};
    EXPECT_EQ(area->calls[0].stack, expected);
    EXPECT_EQ(poll->calls.size(), 1u);
    EXPECT_EQ(guest_r16(kMenuMouseButtons), 1u);  // the low half of the poll's answer
    EXPECT_EQ(guest_r32(kVcrPressedButton), 2u);
  }
  poll->calls.clear();
  guest_w16(kMenuPointerVisible, 0);
  input();
  EXPECT_TRUE(poll->calls.empty());
}

TEST_F(VcrControlsTest, AStillPointerWithNoButtonIsNotTestedUnlessPlayIsSelected) {
  // The pointer lies over button 4 but equals the remembered position, so selection 2 survives.
  // With button 6 selected the same still pointer is tested after all, and the selection moves to
  // 4.
  mouse(vcr_left(4) + 1, 455, 0);
  guest_w32(kVcrMouseX, static_cast<uint32_t>(vcr_left(4) + 1));
  guest_w32(kVcrMouseY, 455);
  guest_w32(kVcrSelectedButton, 2);
  input();
  EXPECT_EQ(guest_r32(kVcrSelectedButton), 2u);
  guest_w32(kVcrSelectedButton, 6);
  input();
  EXPECT_EQ(guest_r32(kVcrSelectedButton), 4u);
}

TEST_F(VcrControlsTest, ArrowKeysMoveTheSelectionAndThePointer) {
  struct Case {
    const char* name;
    uint32_t key, previous, lit, selected0, selected;
    bool moved;
  };
  // The selection wraps around, and button 8 is skipped while paused: left from 1 gives 8 when
  // playing but 7 when lit is 5, and right from 7 gives 1 instead of 8. With nothing selected,
  // left starts at 8.
  const Case cases[] = {
      {"left", 0x4B00, 0, 6, 3, 2, true},          {"left from 1", 0x4B00, 0, 6, 1, 8, true},
      {"left from none", 0x4B00, 0, 6, 0, 8, true}, {"left from 1 paused", 0x4B00, 0, 5, 1, 7, true},
      {"right", 0x4D00, 0, 6, 3, 4, true},          {"right from 8", 0x4D00, 0, 6, 8, 1, true},
      {"right from 7 paused", 0x4D00, 0, 5, 7, 1, true}, {"right from 7", 0x4D00, 0, 6, 7, 8, true},
      {"held left", 0x4B00, 0x4B00, 6, 3, 3, false}, {"other key", 0x4800, 0, 6, 3, 3, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    move->calls.clear();
    // Pointer and remembered position are both 0, so the mouse test is skipped and cannot
    // overwrite the selection made by the key.
    mouse(0, 0, 0);
    guest_w32(kVcrMouseX, 0);
    guest_w32(kVcrMouseY, 0);
    guest_w32(kReplayLitButton, k.lit);
    guest_w32(kVcrSelectedButton, k.selected0);
    // A key equal to the previous one counts as held and does not move the selection again.
    guest_w32(kVcrPreviousKey, k.previous);
    key_script = {k.key};
    input();
    EXPECT_EQ(guest_r32(kVcrSelectedButton), k.selected);
    EXPECT_EQ(guest_r32(kVcrPreviousKey), k.key);
    ASSERT_EQ(move->calls.size(), k.moved ? 1u : 0u);
    if (k.moved) {
      // The pointer goes to the middle of the new button, so that it agrees with the selection:
      // for button 2 that is 150 + 20 = 170 across and 450 + 10 = 460 down.
      EXPECT_EQ(move->calls[0].regs.eax, static_cast<uint32_t>(vcr_left(k.selected) + 20));
      EXPECT_EQ(move->calls[0].regs.edx, 460u);
    }
  }
}

TEST_F(VcrControlsTest, EnterPressesTheSelectedButtonAndEscLeavesAfterTheFirstTicks) {
  guest_w32(kVcrSelectedButton, 5);
  key_script = {0x0D};
  EXPECT_EQ(input(), 5u);
  EXPECT_EQ(guest_r32(kVcrPressedButton), 5u);
  EXPECT_EQ(guest_r32(kReplayVcrCode), 2u);

  // These ticks straddle the limit: Esc is ignored up to tick 15 and accepted from 16 on.
  // Accepted, it acts as button 1, asks for command 7 and puts the speed step back to 0.
  for (int32_t tick : {15, 16}) {
    guest_w32(kVcrPressedButton, 0);
    guest_w32(kReplayPendingCommand, 0);
    guest_w32(kVcrSpeedStep, 2);
    // Esc comes from its own scan flag, not from the key reader, whose script is empty by now.
    guest_w8(kVcrEscScan, 1);
    guest_w32(kRaceTimerTick, static_cast<uint32_t>(tick));
    const uint32_t fired = input();
    EXPECT_EQ(fired, tick > 15 ? 1u : 0u) << tick;
    EXPECT_EQ(guest_r32(kReplayPendingCommand), tick > 15 ? 7u : 0u) << tick;
    EXPECT_EQ(guest_r32(kVcrSpeedStep), tick > 15 ? 0u : 2u) << tick;
  }
}

TEST_F(VcrControlsTest, HeldButtonsFireByTheirRules) {
  // Buttons 1..5 fire on every step while held, 6..8 once per press.
  struct Case {
    uint32_t button;
    std::vector<uint32_t> codes;  // code of each of three held steps
  };
  for (const Case& k : {Case{3, {3, 3, 3}}, Case{2, {1, 1, 1}}, Case{7, {5, 0, 0}}, Case{8, {10, 0, 0}}}) {
    guest_w32(kVcrPreviousFired, 0);
    mouse(vcr_left(k.button) + 2, 460, 1);
    for (size_t step = 0; step < 3; ++step) {
      guest_w32(kReplayVcrCode, 0);
      // The button is reported as fired on every held step, even where its code is held back after
      // the first one.
      EXPECT_EQ(input(), k.button);
      EXPECT_EQ(guest_r32(kReplayVcrCode), k.codes[step]) << "button " << k.button << " step " << step;
    }
    // The release step clears the pressed button before the next case starts.
    mouse(vcr_left(k.button) + 2, 460, 0);
    input();
    EXPECT_EQ(guest_r32(kVcrPressedButton), 0u);
  }
  // Button 1 asks to leave on every step it is held.
  guest_w32(kVcrPreviousFired, 1);
  // The previous fired button is already 1, so this counts as a held step and not as a new press.
  mouse(vcr_left(1), 460, 1);
  input();
  EXPECT_EQ(guest_r32(kReplayPendingCommand), 7u);
}

TEST_F(VcrControlsTest, PlayPressesCycleTheTableInPlaybackAndStartAgainAfterAnotherButton) {
  // One full click. The code must be read before the release step, and the release is needed so
  // that the next press of button 6 counts as new.
  auto press = [&](uint32_t button) {
    mouse(vcr_left(button) + 2, 460, 1);
    guest_w32(kReplayVcrCode, 0);
    input();
    const uint32_t code = guest_r32(kReplayVcrCode);
    mouse(vcr_left(button) + 2, 460, 0);
    input();
    return code;
  };
  guest_w32(kVcrSpeedStep, 0);
  std::vector<uint32_t> codes;
  for (int i = 0; i < 4; ++i) codes.push_back(press(6));
  EXPECT_EQ(codes, (std::vector<uint32_t>{7, 8, 9, 7}));  // table entries 1, 2, 3, 1
  EXPECT_EQ(guest_r32(kVcrWord5138A0), 1u);
  // Another button puts the speed step back to 0, so the next play press advances to entry 1 and
  // gives 7 rather than continuing the cycle.
  press(3);
  EXPECT_EQ(press(6), 7u);
  guest_w32(kRacePhase, 3);  // not in playback: the step stays
  // Button 3 resets the step to 0 and, outside playback, the play press does not advance it, so
  // entry 0 answers with 6.
  press(3);
  EXPECT_EQ(press(6), 6u);
}

// Reference of a held positioning button: the clock after each step, from the rules.
std::vector<int32_t> vcr_reference_hold(uint32_t code, int32_t clock, int32_t end, int steps) {
  // Code 3 rewinds and any other code goes forward. Each step starts from the clock the step
  // before it produced, so rounding and limits carry over.
  std::vector<int32_t> out;
  for (int b = 0; b < steps; ++b) {
    // The distance is 4 on the first step, then 0 for steps 1 to 15 because b / 16 is 0, then 4
    // for steps 16 to 31, 8 for 32 to 47, and so on.
    const int32_t d = b == 0 ? 4 : 4 * (b / 16);
    // The last 300 units of the recording are out of reach, for rewinding too.
    int32_t l = std::min(clock, end - 300);
    if (code == 3) {
      // A move that would reach 0 or pass it is dropped whole, not shortened: clock 4 with
      // distance 4 stays at 4. The floor then keeps the clock within 27900 units of the end.
      if (l > d) l -= d;
      l = std::max(l, end - 27900);
    } else {
      // Forward also drops a step that would reach the limit: with end 40000, clock 39698 is not
      // below 39696, so it does not advance.
      if (l < end - 300 - d) l += d;
      l = std::max(l, 0);
    }
    // The clock is kept on multiples of 4, rounding down, so 39698 becomes 39696.
    clock = l - l % 4;
    out.push_back(clock);
  }
  return out;
}

TEST_F(VcrControlsTest, HoldingRewindOrForwardThroughTheDispatcherAccelerates) {
  FakeRoutine& mute = contract_fake(kSfxMuteAllContract, sfx_mute_all_answer);
  FakeRoutine& save = contract_fake(kReplaySaveObjectFlagsContract, replay_save_object_flags_answer);
  // The panel input is replaced so that the dispatcher receives the same code on each step, as if
  // the button were held.
  FakeRoutine& panel = fake_routine(kReplayPanelInput);
  struct Case {
    uint32_t code;
    int32_t clock, end;
  };
  // Over 70 steps the distances add up to 484. From 30000 the rewind runs freely, but from 12500
  // it would pass the floor of 40000 - 27900 = 12100, which it meets at step 64 and then keeps.
  for (const Case& k : {Case{3, 30000, 40000}, Case{3, 12500, 40000}, Case{4, 2000, 4000}, Case{4, 39000, 40000}}) {
    SCOPED_TRACE("code " + std::to_string(k.code) + " clock " + std::to_string(k.clock));
    panel.body = [&](GuestCpuState&) { guest_w32(kReplayVcrCode, k.code); };
    guest_w32(kRacePhase, 2);
    // Without a last code the first call counts as a new press, matching step 0 of the reference.
    guest_w32(kReplayLastVcrCode, 0);
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.end));
    const std::vector<int32_t> expected = vcr_reference_hold(k.code, k.clock, k.end, 70);
    for (size_t step = 0; step < expected.size(); ++step) {
      reg_call(kReplayCommand);
      // Later steps build on this clock, so the test stops at the first difference.
      ASSERT_EQ(guest_rs32(kRaceClock), expected[step]) << "step " << step;
    }
    EXPECT_EQ(guest_r32(kRacePhase), 4u);
    EXPECT_EQ(guest_r32(kReplayLitButton), k.code == 3 ? 4u : 3u);
  }
  EXPECT_TRUE(save.calls.empty());  // never from the live race here
  EXPECT_FALSE(mute.calls.empty());
  // The first steps of a held rewind: 4 units, then 15 still steps, then 4 a step.
  const std::vector<int32_t> r = vcr_reference_hold(3, 20000, 40000, 18);
  EXPECT_EQ(r[0], 19996);
  EXPECT_EQ(r[15], 19996);
  EXPECT_EQ(r[16], 19992);
  EXPECT_EQ(r[17], 19988);
}

TEST_F(VcrControlsTest, PositionButtonsKeepToTheRecording) {
  FakeRoutine& mute = contract_fake(kSfxMuteAllContract, sfx_mute_all_answer);
  FakeRoutine& save = contract_fake(kReplaySaveObjectFlagsContract, replay_save_object_flags_answer);
  struct Case {
    const char* name;
    uint32_t code;
    int32_t clock, end;
    uint32_t state;
    int32_t result;
    uint32_t lit;
  };
  // To start goes to the end less 27900, but not below 0: 40000 gives 12100 and 5000 gives 0. To
  // end goes to the end less 300, rounded down to a multiple of 4: 40002 gives 39702, then 39700.
  // Codes 1 and 3 light button 4, codes 2 and 4 light button 3.
  const Case cases[] = {
      {"to start, long race", 1, 30000, 40000, 2, 12100, 4}, {"to start, short race", 1, 300, 5000, 2, 0, 4},
      {"to end", 2, 100, 40002, 2, 39700, 3},             {"to end, tiny race", 2, 0, 200, 2, 0, 3},
      {"rewind floor", 3, 12102, 40000, 2, 12100, 4},     {"rewind at 4", 3, 4, 5000, 2, 4, 4},
      {"forward stops short", 4, 39698, 40000, 2, 39696, 3}, {"forward", 4, 1000, 40000, 1, 1004, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    save.calls.clear();
    guest_w32(kRacePhase, k.state);
    guest_w32(kRaceClock, static_cast<uint32_t>(k.clock));
    guest_w32(kReplayRecordingEnd, static_cast<uint32_t>(k.end));
    // These words start at values other than the expected ones, so that each reset by the position
    // routine is visible.
    guest_w32(kReplayModeWord, 1);
    guest_w32(kReplayPlayRate, 0);
    guest_w32(kReplaySlowFactor, 8);
    guest_w32(kVcrHudWord, 3);
    // The second argument is the hold count; 0 is the first step, which moves by 4.
    reg_call(kReplayVcrPosition, k.code, 0);
    EXPECT_EQ(guest_rs32(kRaceClock), k.result);
    EXPECT_EQ(guest_r32(kReplayLitButton), k.lit);
    EXPECT_EQ(guest_r32(kRacePhase), 4u);
    EXPECT_EQ(guest_r32(kReplayModeWord), 0u);
    EXPECT_EQ(guest_r32(kReplayPlayRate), 4u);
    EXPECT_EQ(guest_r32(kReplaySlowFactor), 0u);
    EXPECT_EQ(guest_r32(kVcrHudWord), 0u);
    EXPECT_EQ(guest_rs32(kReplayCurrentClip), -2);
    // Object flags are saved only when the move leaves the live race, state 1.
    EXPECT_EQ(save.calls.size(), k.state == 1 ? 1u : 0u);
  }
  // The mute calls are not cleared between cases, so the total shows one mute for each.
  EXPECT_EQ(mute.calls.size(), sizeof cases / sizeof cases[0]);
}

TEST_F(VcrControlsTest, SpeedButtonsSetRateAndFacesAndResumeFromAPosition) {
  FakeRoutine& mute = contract_fake(kSfxMuteAllContract, sfx_mute_all_answer);
  FakeRoutine& unmute = contract_fake(kSfxUnmuteAllContract, sfx_unmute_all_answer);
  FakeRoutine& playback = fake_routine(kReplayStartPlayback);
  struct Case {
    uint32_t code, repeat, state;
    int32_t single;
    uint32_t rate, slow, lit, face, pressed;
    int32_t single_after;
    size_t mutes, unmutes, playbacks;
  };
  // Codes 6 to 9 set rates 4, 3, 2, 1 with slow factors 0, 2, 4, 8, and code 9 alone does not
  // unmute. Pause, code 5, sets rate 0 and leaves slow factor and face alone. It is ignored on a
  // repeat, in state 3 and while a single step is pending; code 6 is ignored in the live race.
  const Case cases[] = {
      {6, 0, 2, 0, 4, 0, 6, 0, 6, 0, 0, 1, 0},   {7, 0, 2, 0, 3, 2, 8, 1, 6, 0, 0, 1, 0},
      {8, 3, 2, 0, 2, 4, 9, 2, 6, 0, 0, 1, 0},   {9, 0, 2, 0, 1, 8, 10, 3, 6, 0, 0, 0, 0},
      {5, 0, 2, 0, 0, 7, 5, 9, 0, 2, 1, 0, 0},   {5, 1, 2, 0, 4, 7, 1, 9, 0, 0, 0, 0, 0},
      {5, 0, 3, 0, 4, 7, 1, 9, 0, 0, 0, 0, 0},   {5, 0, 2, 1, 4, 7, 1, 9, 0, 1, 0, 0, 0},
      {7, 0, 4, 0, 3, 2, 8, 1, 6, 0, 0, 1, 1},   {6, 0, 1, 0, 4, 7, 1, 9, 0, 0, 0, 0, 0},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    mute.calls.clear();
    unmute.calls.clear();
    playback.calls.clear();
    guest_w32(kRacePhase, k.state);
    guest_w32(kReplayPlayRate, 4);
    // The values 7, 1 and 9 match no result of a speed code, so a row that shows them again proves
    // the word was left untouched.
    guest_w32(kReplaySlowFactor, 7);
    guest_w32(kReplayLitButton, 1);
    guest_w32(kVcrSpeedFace, 9);
    guest_w32(kVcrPressedButton, 0);
    guest_w32(kReplaySingleSteps, static_cast<uint32_t>(k.single));
    guest_w32(kRaceClock, 1234);
    guest_w32(kReplayRecordingEnd, 5000);
    guest_w32(kReplayModeWord, 1);
    reg_call(kReplayVcrSpeed, k.code, k.repeat);
    EXPECT_EQ(guest_r32(kReplayPlayRate), k.rate);
    EXPECT_EQ(guest_r32(kReplaySlowFactor), k.slow);
    EXPECT_EQ(guest_r32(kReplayLitButton), k.lit);
    EXPECT_EQ(guest_r32(kVcrSpeedFace), k.face);
    EXPECT_EQ(guest_r32(kVcrPressedButton), k.pressed);
    EXPECT_EQ(guest_rs32(kReplaySingleSteps), k.single_after);
    EXPECT_EQ(mute.calls.size(), k.mutes);
    EXPECT_EQ(unmute.calls.size(), k.unmutes);
    ASSERT_EQ(playback.calls.size(), k.playbacks);
    if (k.playbacks != 0) {
      // Resuming from state 4 starts playback at the clock rounded down to a multiple of 4, so
      // 1234 becomes 1232, and passes the recording's end as the second argument.
      EXPECT_EQ(playback.calls[0].regs.eax, 1232u);
      EXPECT_EQ(playback.calls[0].regs.edx, 5000u);
      EXPECT_EQ(guest_r32(kReplayReturnState), 4u);
      EXPECT_EQ(guest_r32(kReplayLoopPointRequest), 1u);
      EXPECT_EQ(guest_r32(kReplayModeWord), 0u);
    }
  }
}

TEST_F(VcrControlsTest, ThePanelEntryKeepsTheCameraFaceAndDrawsTheRightPanel) {
  FakeRoutine& vcr_draw = fake_routine(kReplayPanelDraw);
  FakeRoutine& overlay_draw = fake_routine(kOverlayPanelDraw);
  struct Case {
    const char* name;
    uint32_t state, watched, mode, face0;
    uint32_t face, redraw;
    size_t vcr, overlay;
  };
  // The face follows the camera mode and a change asks for a redraw. Mode 13 keeps the face but
  // still asks for one; mode 9 in a replay and mode 6 in the live race keep it and ask for none.
  // In the live race nothing is drawn for the player's own car, and mode 0 with no face yet gives
  // face 1.
  const Case cases[] = {
      {"replay, new mode", 2, 0, 7, 1, 7, 1, 1, 0},   {"replay, same mode", 3, 0, 7, 7, 7, 0, 1, 0},
      {"replay, mode 13", 4, 0, 13, 3, 3, 1, 1, 0},   {"replay, mode 9", 2, 0, 9, 4, 4, 0, 1, 0},
      {"live, own car", 1, 0, 4, 1, 1, 0, 0, 0},     {"live, watching", 1, 1, 4, 1, 4, 1, 0, 1},
      {"live, mode 6", 1, 1, 6, 2, 2, 0, 0, 1},      {"live, mode 0, no face", 1, 1, 0, 0, 1, 1, 0, 1},
      {"live, mode 13", 1, 1, 13, 3, 3, 1, 0, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    vcr_draw.calls.clear();
    overlay_draw.calls.clear();
    // Live race and replay each have their own face and redraw words, so the case must prepare and
    // check the pair that its state uses.
    const bool live = k.state == 1;
    const uint32_t face = live ? kOverlayCameraFace : kVcrCameraFace;
    const uint32_t redraw = live ? kOverlayRedrawRequest : kVcrRedrawRequest;
    guest_w32(kRacePhase, k.state);
    // The local player is car 0, so a watched index of 0 means the own car and 1 means watching
    // another.
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kWatchedCarIndex, k.watched);
    guest_w32(kMainCamera, k.mode);
    guest_w32(face, k.face0);
    guest_w32(redraw, 0);
    reg_call(kReplayPanelUpdate);
    EXPECT_EQ(guest_r32(face), k.face);
    EXPECT_EQ(guest_r32(redraw), k.redraw);
    EXPECT_EQ(vcr_draw.calls.size(), k.vcr);
    EXPECT_EQ(overlay_draw.calls.size(), k.overlay);
  }
}

TEST_F(VcrControlsTest, ResetModeStopsTheAutomaticCarSwitching) {
  guest_w32(kReplayModeWord, 1);
  reg_call(kReplayResetMode);
  EXPECT_EQ(guest_r32(kReplayModeWord), 0u);
}

}  // namespace
