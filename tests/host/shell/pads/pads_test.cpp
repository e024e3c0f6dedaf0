/*
 * Drives scripted pads through the input pass and checks what comes out: held keys, key events,
 * steering, option toggles and log lines. A test sets pad states with plug(), then calls step(),
 * which moves both clocks by 4 ms and runs one pass; a new state has no effect before that pass.
 * Races are timed on the host clock, which can be paused, while the search for absent pads runs on
 * the pump clock, which goes on. A test that needs a race calls race() before the step, and the
 * race lasts 500 ms from there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/host/shell/pads/pads_fixture.h"

namespace {

// Key codes as Windows numbers its virtual keys; letters equal their ASCII codes. They are the
// same twelve codes that pad_keys() in the fixture looks through, so a key added here has to be
// added there too, or the checks will not see it.
enum : uint32_t {
  kPadsTab = 9,
  kPadsEnter = 13,
  kPadsEscape = 27,
  kPadsSpace = 32,
  kPadsLeft = 37,
  kPadsUp = 38,
  kPadsRight = 39,
  kPadsDown = 40,
  kPadsA = 65,
  kPadsC = 67,
  kPadsH = 72,
  kPadsZ = 90,
};

struct MappingCase {
  const char* name;
  PlatformPadState state;
  // When set, race() is called before the pass, so the stick steers and its left and right no
  // longer hold arrow keys.
  bool in_race;
  std::vector<uint32_t> keys;  // in ascending order
};

PlatformPadState triggers(uint8_t left, uint8_t right) {
  PlatformPadState s{};
  s.left_trigger = left;
  s.right_trigger = right;
  return s;
}

// Takes raw thumb values. Positive y is the stick pushed forward, which holds the up key.
PlatformPadState with_stick(int16_t x, int16_t y, uint16_t b = 0) {
  PlatformPadState s{};
  s.left_x = x;
  s.left_y = y;
  s.buttons = b;
  return s;
}

// Thumb values are divided by 256 toward zero before they are compared. Sideways the stick must
// pass 64, forward and back 80, and a trigger must pass 40. So -65 * 256 + 1 = -16639 becomes -64
// and holds nothing, while -65 * 256 holds Left. Expected keys are in ascending order because
// pad_keys() collects them that way.
TEST_F(PadsTest, PadButtonsSticksAndTriggersHoldTheirKeys) {
  const MappingCase cases[] = {
      {"A", with_stick(0, 0, kPadButtonA), false, {kPadsEnter}},
      {"B", with_stick(0, 0, kPadButtonB), false, {kPadsEscape}},
      {"X", with_stick(0, 0, kPadButtonX), false, {kPadsSpace}},
      {"Y", with_stick(0, 0, kPadButtonY), false, {kPadsC}},
      {"left stick button", with_stick(0, 0, kPadButtonLeftStick), false, {kPadsH}},
      {"right stick button", with_stick(0, 0, kPadButtonRightStick), false, {}},
      {"Back", with_stick(0, 0, kPadButtonBack), false, {kPadsTab}},
      {"left shoulder", with_stick(0, 0, kPadButtonLeftShoulder), false, {kPadsZ}},
      {"right shoulder", with_stick(0, 0, kPadButtonRightShoulder), false, {kPadsA}},
      {"direction up", with_stick(0, 0, kPadButtonUp), false, {kPadsUp}},
      {"direction down", with_stick(0, 0, kPadButtonDown), false, {kPadsDown}},
      {"direction left", with_stick(0, 0, kPadButtonLeft), false, {kPadsLeft}},
      {"direction right", with_stick(0, 0, kPadButtonRight), false, {kPadsRight}},
      {"all face buttons", with_stick(0, 0, kPadButtonA | kPadButtonB | kPadButtonX | kPadButtonY), false,
       {kPadsEnter, kPadsEscape, kPadsSpace, kPadsC}},
      {"stick x -65", with_stick(-65 * 256, 0), false, {kPadsLeft}},
      {"stick x -64", with_stick(-64 * 256, 0), false, {}},
      {"stick x just short of -65 (thumb / 256 toward zero)", with_stick(-65 * 256 + 1, 0), false, {}},
      {"stick x full left", with_stick(-32768, 0), false, {kPadsLeft}},
      {"stick x 65", with_stick(65 * 256, 0), false, {kPadsRight}},
      {"stick x 64", with_stick(64 * 256 + 255, 0), false, {}},
      {"stick pushed forward 81", with_stick(0, 81 * 256), false, {kPadsUp}},
      {"stick pushed forward 80", with_stick(0, 80 * 256 + 255), false, {}},
      {"stick pulled back 81", with_stick(0, -81 * 256), false, {kPadsDown}},
      {"stick pulled back 80", with_stick(0, -80 * 256 - 255), false, {}},
      {"stick full back", with_stick(0, -32768), false, {kPadsDown}},
      {"diagonal", with_stick(-100 * 256, 100 * 256), false, {kPadsLeft, kPadsUp}},
      {"right trigger 41", triggers(0, 41), false, {kPadsUp}},
      {"right trigger 40", triggers(0, 40), false, {}},
      {"left trigger 41", triggers(41, 0), false, {kPadsDown}},
      {"left trigger 40", triggers(40, 0), false, {}},
      {"both triggers", triggers(255, 255), false, {kPadsUp, kPadsDown}},
      {"race: the stick steers instead of the arrow keys", with_stick(-32768, 0), true, {}},
      {"race: stick right holds no key", with_stick(32767, 0), true, {}},
      {"race: direction buttons still hold their keys", with_stick(0, 0, kPadButtonLeft | kPadButtonRight), true,
       {kPadsLeft, kPadsRight}},
      {"race: the stick still accelerates and brakes", with_stick(0, 100 * 256), true, {kPadsUp}},
      {"race: triggers", triggers(200, 0), true, {kPadsDown}},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the keys that the case before left held.
    host_keys_reset();
    plug(0, c.state);
    if (c.in_race) race();
    step();
    EXPECT_EQ(pad_keys(), c.keys);
    host_clock_advance(kHostRaceStepMs);  // no race for the next case
  }
}

TEST_F(PadsTest, KeysAreHeldForAsLongAsTheButtonIs) {
  plug(0, buttons(kPadButtonA));
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"13+"});
  // 200 ms with the button down. The ring gets changes, not states, so it must stay empty.
  for (int i = 0; i < 50; ++i) step();
  EXPECT_TRUE(events().empty());  // one press, no repeats
  EXPECT_TRUE(pad_holds(kPadsEnter));
  plug(0, buttons(0));
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"13-"});
  EXPECT_EQ(host_key_sources(kPadsEnter), 0);
}

// Raw thumb position and buttons in, steering out, from -1000 (full left) to 1000 (full right).
struct SteerCase {
  int16_t thumb_x;
  uint16_t buttons;
  int32_t steer;
};

// Up to 26 (after the division by 256) the stick is dead, and from 120 on it steers fully. Between
// them the curve is gentle near the centre: 73 is halfway from 26 to 120, yet gives 350 and not
// 500. A direction button against the stick brings the steering to 0, while the up button leaves
// it alone.
TEST_F(PadsTest, StickSteersInRacesAlongItsCurve) {
  const SteerCase cases[] = {
      {0, 0, 0},
      {26 * 256, 0, 0},
      {26 * 256 + 255, 0, 0},
      {-26 * 256, 0, 0},
      {27 * 256, 0, 5},
      {-27 * 256, 0, -5},
      {28 * 256, 0, 9},
      {50 * 256, 0, 142},
      {73 * 256, 0, 350},
      {-73 * 256, 0, -350},
      {100 * 256, 0, 687},
      {119 * 256, 0, 983},
      {120 * 256, 0, 1000},
      {32767, 0, 1000},
      {-32768, 0, -1000},
      {32767, kPadButtonLeft, 0},
      {-32768, kPadButtonRight, 0},
      {32767, kPadButtonUp, 1000},
  };
  for (const SteerCase& c : cases) {
    SCOPED_TRACE("thumb x " + std::to_string(c.thumb_x) + " buttons " + std::to_string(c.buttons));
    plug(0, with_stick(c.thumb_x, 0, c.buttons));
    race();
    step();
    EXPECT_EQ(analog_steer(), c.steer);
  }
}

TEST_F(PadsTest, StickGivesNoSteeringOutsideRaces) {
  plug(0, with_stick(32767, 0));
  step();
  EXPECT_EQ(analog_steer(), 0);
  race();
  step();
  EXPECT_EQ(analog_steer(), 1000);
  // The race step was noted at 4 ms and the last pass ran at 8, so adding 492 brings the clock to
  // 500 and the step's age to 496. The limit is exclusive: at an age of exactly 500 the race is
  // over and the stick goes back to holding the arrow key.
  advance(kHostRaceStepMs - 8);
  pass();  // the race step is 496 ms old
  EXPECT_EQ(analog_steer(), 1000);
  step();  // 500 ms: the race is over
  EXPECT_EQ(analog_steer(), 0);
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsRight});
}

// Distance from the centre decides between the sticks, whichever way they point: 100 beats -40.
// They are not added up. Buttons and triggers of all the pads are joined, so the Down key here
// comes from the trigger of the pad in slot 3.
TEST_F(PadsTest, TwoPadsTheFurthestStickSteersAndAllButtonsCount) {
  plug(0, with_stick(-40 * 256, 0, kPadButtonA));
  plug(1, with_stick(100 * 256, -10 * 256, kPadButtonB));
  PlatformPadState third = with_stick(0, 0);
  third.left_trigger = 90;
  plug(3, third);
  race();
  step();
  EXPECT_EQ(analog_steer(), 687);
  EXPECT_EQ(pad_keys(), (std::vector<uint32_t>{kPadsEnter, kPadsEscape, kPadsDown}));

  // Outside a race the furthest stick holds the arrow keys; the nearer one's direction is lost.
  plug(0, with_stick(-120 * 256, 0));
  plug(1, with_stick(70 * 256, 0));
  host_clock_advance(kHostRaceStepMs);
  step();
  EXPECT_EQ(pad_keys(), (std::vector<uint32_t>{kPadsLeft, kPadsDown}));
  EXPECT_EQ(analog_steer(), 0);
}

TEST_F(PadsTest, PadsFoundAtTheFirstPassAreLoggedOnce) {
  plug(2, buttons(0));
  for (int i = 0; i < 5; ++i) step();
  // The full log is compared, so this also shows that the empty slots log nothing.
  EXPECT_EQ(log.lines(), std::vector<std::string>{"pad: controller 2 connected"});
}

TEST_F(PadsTest, UnpluggedPadReleasesAtOnceAndIsFoundAgainWithinTwoSeconds) {
  plug(0, buttons(kPadButtonA | kPadButtonX));
  step();
  events();
  unplug(0);
  step();
  EXPECT_EQ(events(), (std::vector<std::string>{"13-", "32-"}));
  EXPECT_TRUE(pad_keys().empty());
  // Taken after the pass that found the pad gone, so that read is already counted.
  uint32_t reads = platform_pad_script_record(0).reads;
  double gone_at = pump_ms;

  // Plugged back in at once, but not yet noticed. The pad went at 8 ms, so the loop stops after
  // the pass at 2004, the last one before the retry is due at 2008.
  plug(0, buttons(kPadButtonA));
  while (pump_ms + kHostInputPassMs < gone_at + kHostPadRetryMs) step();
  EXPECT_EQ(platform_pad_script_record(0).reads, reads);  // not asked before its retry time
  EXPECT_TRUE(pad_keys().empty());
  step();  // 2000 ms after it went
  EXPECT_EQ(platform_pad_script_record(0).reads, reads + 1);
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsEnter});
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"pad: controller 0 connected", "pad: controller 0 gone",
                                                   "pad: controller 0 connected"}));
}

// Reading an empty slot is held back to one try in two seconds, while a connected pad is read in
// each pass, also while the host clock is paused: 1 + 1000 = 1001 reads.
TEST_F(PadsTest, MissingPadIsAskedEveryTwoSecondsOfPumpClock) {
  plug(0, buttons(0));
  step();
  uint32_t absent = platform_pad_script_record(1).reads;
  EXPECT_EQ(absent, 1u);
  host_clock_pause(1);  // the host clock stands; the pump clock goes on
  for (int i = 0; i < 1000; ++i) step();
  EXPECT_EQ(platform_pad_script_record(1).reads, 3u);  // at 4, 2004 and 4004 ms
  EXPECT_EQ(platform_pad_script_record(0).reads, 1001u);
}

TEST_F(PadsTest, OnePadGoingLeavesTheOthersKeys) {
  plug(0, buttons(kPadButtonA));
  plug(1, buttons(kPadButtonB));
  step();
  events();
  unplug(1);
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"27-"});
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsEnter});
  EXPECT_EQ(log.count_containing("pad: controller 1 gone"), 1u);
  // A second pass with the pad still out must not log its going again.
  step();
  EXPECT_EQ(log.count_containing("pad: controller 1 gone"), 1u);
}

// The table keeps a set of sources for each key, and the ring gets an event just when the first
// source presses or the last one lets go. The pad joins and leaves while the keyboard holds Enter,
// so one "13+" is all there is.
TEST_F(PadsTest, KeyHeldOnKeyboardAndPadStaysDownWhenThePadLetsGo) {
  host_key_event_push(kPadsEnter, kKeySourceKeyboard, true);
  plug(0, buttons(kPadButtonA));
  step();
  plug(0, buttons(0));
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"13+"});
  EXPECT_EQ(host_key_sources(kPadsEnter), kKeySourceKeyboard);
}

// The meaning of Start is picked at the moment it is pressed and kept until it is let go.
// Otherwise a race that starts or ends meanwhile would release one key and press the other under
// the player's thumb.
TEST_F(PadsTest, StartActsAsEnterInMenusAndAsEscapeInRacesWhileHeld) {
  plug(0, buttons(kPadButtonStart));
  step();
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsEnter});
  race();  // a race begins while Start is still held: it stays Enter
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsEnter});

  // The release makes the next press a new one, which picks its key again.
  plug(0, buttons(0));
  race();
  step();
  EXPECT_TRUE(pad_keys().empty());
  plug(0, buttons(kPadButtonStart));
  race();
  step();
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsEscape});
  host_clock_advance(kHostRaceStepMs);  // the race ends while Start is held: it stays Escape
  step();
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kPadsEscape});

  // Start has not been let go, so it is still Escape; the Enter comes from A.
  plug(0, buttons(kPadButtonStart | kPadButtonA));
  step();
  EXPECT_EQ(pad_keys(), (std::vector<uint32_t>{kPadsEnter, kPadsEscape}));
}

TEST_F(PadsTest, RightStickHeldAloneHalfASecondTogglesEnhancedOncePerPress) {
  plug(0, buttons(kPadButtonRightStick));
  step();  // pressed at pump 4
  while (pump_ms < 4 + 496) step();
  EXPECT_FALSE(host_options().enhanced);
  step();  // 504: held for 500 ms
  EXPECT_TRUE(host_options().enhanced);
  for (int i = 0; i < 500; ++i) step();
  EXPECT_TRUE(host_options().enhanced);  // once per press

  plug(0, buttons(0));
  step();
  plug(0, buttons(kPadButtonRightStick));
  // The first of these passes sees the press, so after 125 of them the hold has lasted 124 * 4 =
  // 496 ms, one pass short of the toggle.
  for (int i = 0; i < 125; ++i) step();
  EXPECT_TRUE(host_options().enhanced);
  step();  // a new press toggles again
  EXPECT_FALSE(host_options().enhanced);
  EXPECT_EQ(log.count_containing("Enhanced "), 2u);
}

// Time spent with both buttons down counts for neither. The 2400 ms here are longer than both hold
// times.
TEST_F(PadsTest, StickButtonsHeldTogetherToggleNothing) {
  plug(0, buttons(kPadButtonRightStick | kPadButtonLeftStick));
  for (int i = 0; i < 600; ++i) step();
  EXPECT_FALSE(host_options().enhanced);
  EXPECT_FALSE(host_options().widescreen);

  // Let go of the left one: the right one counts from now on.
  plug(0, buttons(kPadButtonRightStick));
  for (int i = 0; i < 125; ++i) step();
  EXPECT_FALSE(host_options().enhanced);
  step();
  EXPECT_TRUE(host_options().enhanced);
}

TEST_F(PadsTest, LeftStickHeldAloneOneSecondTogglesWidescreenWhenTheSettingIsOn) {
  plug(0, buttons(kPadButtonLeftStick));
  step();
  // With the press seen in the pass before, 249 more make 996 ms; the next pass reaches the full
  // second. The button holds its H key all the while.
  for (int i = 0; i < 249; ++i) step();
  EXPECT_FALSE(host_options().widescreen);
  EXPECT_TRUE(pad_holds(kPadsH));
  step();
  EXPECT_TRUE(host_options().widescreen);
  for (int i = 0; i < 300; ++i) step();
  EXPECT_TRUE(host_options().widescreen);

  // Turns the gesture off. Widescreen is on by now and must stay on through a new hold of 2400 ms.
  host_settings().stick_widescreen = 0;
  plug(0, buttons(0));
  step();
  plug(0, buttons(kPadButtonLeftStick));
  for (int i = 0; i < 600; ++i) step();
  EXPECT_TRUE(host_options().widescreen);
  EXPECT_FALSE(host_options().enhanced);
}

TEST_F(PadsTest, PausedClockReleasesPadKeysAndSteering) {
  plug(0, with_stick(32767, 0, kPadButtonA));
  race();
  step();
  EXPECT_EQ(analog_steer(), 1000);
  events();
  host_clock_pause(1);
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"13-"});
  EXPECT_EQ(analog_steer(), 0);
  // The button was down all along, but its key was released for the pause, so resuming gives a
  // fresh press event.
  host_clock_pause(0);
  step();
  EXPECT_EQ(events(), std::vector<std::string>{"13+"});
}

// 396 ms of holding are behind us when the pause comes. If they still counted, the toggle would
// come early in the 125 passes after it; instead the first pass after the pause starts a new
// count.
TEST_F(PadsTest, PausingRestartsTheStickButtonHold) {
  plug(0, buttons(kPadButtonRightStick));
  for (int i = 0; i < 100; ++i) step();
  host_clock_pause(1);
  step();
  host_clock_pause(0);
  for (int i = 0; i < 125; ++i) step();
  EXPECT_FALSE(host_options().enhanced);
  step();
  EXPECT_TRUE(host_options().enhanced);
}

TEST_F(PadsTest, WithoutThePadLibraryThereAreNoPadsAndNothingIsLogged) {
  // Replaces the library that SetUp made available. It has to come before the first pass, since
  // the library is looked for once and the result is kept, also when there is none.
  platform_pad_script_begin(PlatformPadLibrary{false, false});
  plug(0, with_stick(32767, 0, kPadButtonA));
  for (int i = 0; i < 10; ++i) step();
  EXPECT_TRUE(pad_keys().empty());
  EXPECT_EQ(analog_steer(), 0);
  EXPECT_EQ(platform_pad_script_record(0).reads, 0u);
  EXPECT_EQ(platform_pad_script_record(0).opens, 1u);  // looked for once
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(PadsTest, PadLibraryIsLookedForOnce) {
  plug(0, buttons(0));
  for (int i = 0; i < 20; ++i) step();
  EXPECT_EQ(platform_pad_script_record(0).opens, 1u);
}

}  // namespace
