#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host/shell/host_pause.h"
#include "tests/host/shell/pads/pads_fixture.h"

namespace {

// These are Windows virtual key codes, where letters equal their ASCII capitals. The uint32_t base
// lets them stand in the braces of a uint32_t list without narrowing.
enum : uint32_t {
  kTab = 9,
  kEnter = 13,
  kEscape = 27,
  kSpace = 32,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kA = 65,
  kC = 67,
  kH = 72,
  kZ = 90,
};

// --- Cadence ---

TEST_F(PadsTest, InputPassRunsEveryFourMillisecondsOfPumpClock) {
  // Rows build on each other. After the pass at 4, a call at 7.99 is too early and 8 is due. A
  // long gap gives one pass with no catching up: 20 runs, 21 doesn't.
  const struct {
    double pump;
    bool runs;
  } calls[] = {{0, false}, {1, false}, {3.999, false}, {4, true},   {5, false}, {7.99, false},
               {8, true},  {20, true}, {21, false},    {23.9, false}, {24, true}, {1000, true}};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.pump);
    EXPECT_EQ(host_input_pump(c.pump), c.runs);
  }
}

TEST_F(PadsTest, PumpEveryMillisecondReadsThePadsEveryFourth) {
  plug(0, buttons(0));
  // A script line holds a time in ms, d or u for down or up, and the key code, here 32 for Space.
  tree.write("keys.txt", "6 d 32\n7 u 32\n");
  key_script_load(tree.text("keys.txt").c_str());
  uint32_t passes = 0;
  std::vector<std::string> seen;
  for (int ms = 1; ms <= 100; ++ms) {
    host_clock_advance(1);
    if (host_input_pump(host_clock_ms())) ++passes;
    // At 7 ms the one pass so far was at 4, before either script entry was due.
    if (ms == 7) seen = events();
  }
  // Passes fall at 4, 8 and so on up to 100, which makes 25, and the pad is read once in each.
  EXPECT_EQ(passes, 25u);
  EXPECT_EQ(platform_pad_script_record(0).reads, 25u);
  EXPECT_TRUE(seen.empty());  // the entries at 6 and 7 wait for the pass at 8
  EXPECT_EQ(events(), (std::vector<std::string>{"32+", "32-"}));
}

// --- Rumble ---

FfRumbleLevels g_levels{0, 0};
// -1 stands for not asked yet, as no clock time is negative here.
double g_levels_asked_at = -1;

// Stands in for the force-effect mix and notes the time it was asked for.
FfRumbleLevels levels_now(double now) {
  g_levels_asked_at = now;
  return g_levels;
}

// A level that gives exactly `speed` after the conversion.
double level(uint32_t speed) { return (speed + 0.5) / 65535.0; }

class RumbleTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    g_levels = {0, 0};
    g_levels_asked_at = -1;
    host_pads_set_rumble_mix(levels_now);
    plug(0, buttons(0));
  }
  // Sets both levels and runs one pass. The values are motor speeds, turned into levels that
  // convert back to the same numbers.
  void motors(uint32_t left, uint32_t right) {
    g_levels = {level(left), level(right)};
    step();
  }
  static uint32_t sends() { return platform_pad_script_record(0).rumble_sends; }
  // The speeds the scripted pad last accepted. A refused send raises the send count but leaves
  // these as they were.
  static std::pair<uint32_t, uint32_t> taken() {
    PlatformPadScriptRecord r = platform_pad_script_record(0);
    return {r.left, r.right};
  }
};

TEST_F(RumbleTest, LevelsBecomeMotorSpeedsOfTheConnectedPads) {
  plug(2, buttons(0));
  g_levels = {0.5, 0.25};
  host_clock_advance(100);
  step();
  // The clock was moved on by 100 ms and the step adds 4.
  EXPECT_EQ(g_levels_asked_at, 104.0);  // the host clock's time, not the pump's
  // The product is cut, not rounded: 0.5 * 65535 is 32767.5 and gives 32767, and 0.25 * 65535 is
  // 16383.75 and gives 16383.
  EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{32767, 16383}));
  EXPECT_EQ(platform_pad_script_record(2).left, 32767u);
  EXPECT_EQ(platform_pad_script_record(1).rumble_sends, 0u);  // not connected: nothing sent
  EXPECT_EQ(host_pads_rumble_levels().low, 0.5);
  EXPECT_EQ(host_pads_rumble_levels().high, 0.25);
}

TEST_F(RumbleTest, OnlyChangesBeyond511OrToZeroAreSent) {
  struct Row {
    const char* name;
    uint32_t left, right;
    bool sent;
  };
  // Each row is compared with the last speeds sent, not with the row before. The right motor at
  // 489 is 511 below 1000 and stays unsent; 488 is 512 below 1000 and goes out, though it is 1
  // below the row before. A motor newly at zero is sent however small the change, so it can't keep
  // humming. One motor's change sends both speeds.
  const Row rows[] = {
      {"first speeds", 32767, 1000, true},
      {"left up by 511", 33278, 1000, false},
      {"left up by 512", 33279, 1000, true},
      {"right down by 511", 33279, 489, false},
      {"right down by 512 from the last sent", 33279, 488, true},
      {"right to zero from 488", 33279, 0, true},
      {"left to zero", 0, 0, true},
      {"both stay zero", 0, 0, false},
      {"small rise from zero", 300, 511, false},
      {"rise beyond 511 from zero", 300, 512, true},
      {"left to zero from 300", 0, 512, true},
      {"full", 65535, 65535, true},
  };
  uint32_t before = sends();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Kept from before the step, because a row that isn't sent must leave both motors at their
    // earlier speeds.
    std::pair<uint32_t, uint32_t> last = taken();
    motors(r.left, r.right);
    EXPECT_EQ(sends(), before + (r.sent ? 1 : 0));
    before = sends();
    EXPECT_EQ(taken(), (r.sent ? std::pair<uint32_t, uint32_t>{r.left, r.right} : last));
  }
}

TEST_F(RumbleTest, RefusedSpeedsAreNotRememberedAndAreSentAgain) {
  platform_pad_script_fail_rumble(0, true);
  motors(40000, 0);
  motors(40000, 0);
  // Both tries count as sends. Had the refused speeds been remembered, the second pass would have
  // seen no change and stayed quiet.
  EXPECT_EQ(sends(), 2u);
  EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{0, 0}));
  platform_pad_script_fail_rumble(0, false);
  motors(40000, 0);
  EXPECT_EQ(sends(), 3u);
  EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{40000, 0}));
  motors(40000, 0);
  EXPECT_EQ(sends(), 3u);
}

TEST_F(RumbleTest, ReturningPadGetsTheSpeedsAgain) {
  motors(40000, 20000);
  EXPECT_EQ(sends(), 1u);
  unplug(0);
  // This pass runs without the pad, so its loss is noticed before it is plugged in again.
  motors(40000, 20000);
  plug(0, buttons(0));
  // 500 passes of 4 ms make 2000 ms. The levels don't change, so the one extra send must come from
  // the pad's return and not from the 511 rule.
  for (int i = 0; i < 500; ++i) motors(40000, 20000);  // found again after 2 s
  EXPECT_EQ(sends(), 2u);
  EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{40000, 20000}));
}

TEST_F(RumbleTest, OutOfRangeLevelsAreClampedToTheMotorRange) {
  // Not-a-number must end as 0. Comparisons with it are false, so a clamp made of plain
  // comparisons could let it through to the integer conversion.
  const struct {
    double low, high;
    uint32_t left, right;
  } rows[] = {
      {1.5, -0.5, 65535, 0},
      {std::numeric_limits<double>::quiet_NaN(), 1.0, 0, 65535},
      {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(), 65535, 0},
  };
  for (const auto& r : rows) {
    g_levels = {r.low, r.high};
    step();
    EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{r.left, r.right}));
    g_levels = {0.5, 0.5};  // a change in between, so that the next row is sent
    step();
  }
}

TEST_F(RumbleTest, WithoutTheRumbleCallPadsAreStillRead) {
  // The pad library is present but lacks the rumble call, so motor output drops out while button A
  // still gives Enter.
  platform_pad_script_begin(PlatformPadLibrary{true, false});
  plug(0, buttons(kPadButtonA));
  motors(40000, 40000);
  EXPECT_EQ(sends(), 0u);
  EXPECT_EQ(pad_keys(), std::vector<uint32_t>{kEnter});
}

TEST_F(RumbleTest, WithoutTheForceEffectsTheMotorsStayStill) {
  host_pads_set_rumble_mix(nullptr);
  for (int i = 0; i < 10; ++i) step();
  EXPECT_EQ(sends(), 0u);
  EXPECT_EQ(host_pads_rumble_levels().low, 0.0);
}

TEST_F(RumbleTest, StopSetsEveryPadsMotorsToZero) {
  host_pads_rumble_stop();  // before the first pass the library is not known: nothing
  EXPECT_EQ(sends(), 0u);
  motors(40000, 30000);
  host_pads_rumble_stop();
  EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{0, 0}));
  for (uint32_t i = 0; i < kPlatformPadCount; ++i) {
    // The stop goes to all pad slots, connected or not. Slot 0 has its speeds and the stop, which
    // makes 2; the others have just the stop.
    EXPECT_EQ(platform_pad_script_record(i).rumble_sends, i == 0 ? 2u : 1u);
  }
  motors(40000, 30000);  // the stop was remembered: the speeds go out again
  EXPECT_EQ(taken(), (std::pair<uint32_t, uint32_t>{40000, 30000}));
}

// --- DirectInput ---

DinputInputRecord g_record{};
int32_t g_active = -1, g_paused = -1;
uint32_t g_polls = 0;

// Stands in for the wheel poll. It hands out g_record whatever the arguments are, so keys released
// during a pause must have been released by the pass itself.
void poll(int32_t active, int32_t paused, DinputInputRecord* record) {
  ++g_polls;
  g_active = active;
  g_paused = paused;
  *record = g_record;
}

class WheelTest : public PadsTest {
 protected:
  void SetUp() override {
    PadsTest::SetUp();
    g_record = DinputInputRecord{};
    // An input of 1 says that a device is there; the record's other values count only with it.
    g_record.input = 1;
    g_active = g_paused = -1;
    g_polls = 0;
    host_pads_set_dinput_poll(poll);
  }
  void TearDown() override {
    host_switches() = HostSwitches{};
    PadsTest::TearDown();
  }
};

// Builds a record with a device present. The order is steering, gas, brake, action bits, hat bits.
DinputInputRecord wheel(int32_t steering, float gas = 0, float brake = 0, uint32_t actions = 0, uint32_t hat = 0) {
  return DinputInputRecord{1, steering, gas, brake, actions, hat};
}

// One wheel state with the keys the wheel should hold, lowest code first, and the analogue
// steering expected from it.
struct WheelCase {
  const char* name;
  DinputInputRecord record;
  bool in_race;
  std::vector<uint32_t> keys;
  int32_t steer;
};

TEST_F(WheelTest, WheelStateHoldsItsKeysAndSteersInRaces) {
  // Outside a race, steering holds an arrow key only beyond 500 either way, and a pedal only above
  // 0.25. In a race, steering of 16 or more goes out as an analogue value in place of the arrows,
  // while 15 counts as rest. A hat pushed left or right switches back to arrows: steering 600 with
  // hat left holds both Left and Right and leaves the analogue value at 0.
  const WheelCase cases[] = {
      {"at rest", wheel(0), false, {}, 0},
      {"hat up", wheel(0, 0, 0, 0, 1), false, {kUp}, 0},
      {"hat down", wheel(0, 0, 0, 0, 2), false, {kDown}, 0},
      {"hat left", wheel(0, 0, 0, 0, 4), false, {kLeft}, 0},
      {"hat right", wheel(0, 0, 0, 0, 8), false, {kRight}, 0},
      {"steering -501", wheel(-501), false, {kLeft}, 0},
      {"steering -500", wheel(-500), false, {}, 0},
      {"steering 500", wheel(500), false, {}, 0},
      {"steering 501", wheel(501), false, {kRight}, 0},
      {"gas 0.26", wheel(0, 0.26f), false, {kUp}, 0},
      {"gas 0.25", wheel(0, 0.25f), false, {}, 0},
      {"brake 0.26", wheel(0, 0, 0.26f), false, {kDown}, 0},
      {"brake 0.25", wheel(0, 0, 0.25f), false, {}, 0},
      {"enter", wheel(0, 0, 0, 0x2), false, {kEnter}, 0},
      {"escape", wheel(0, 0, 0, 0x4), false, {kEscape}, 0},
      {"handbrake", wheel(0, 0, 0, 0x8), false, {kSpace}, 0},
      {"camera", wheel(0, 0, 0, 0x10), false, {kC}, 0},
      {"gear up", wheel(0, 0, 0, 0x20), false, {kA}, 0},
      {"gear down", wheel(0, 0, 0, 0x40), false, {kZ}, 0},
      {"tab", wheel(0, 0, 0, 0x80), false, {kTab}, 0},
      {"horn", wheel(0, 0, 0, 0x200), false, {kH}, 0},
      {"unmapped buttons", wheel(0, 0, 0, 0x1 | 0x400), false, {}, 0},
      {"race: steering 15 is rest", wheel(15), true, {}, 0},
      {"race: steering -16 steers", wheel(-16), true, {}, -16},
      {"race: steering 600 steers instead of the arrow keys", wheel(600), true, {}, 600},
      {"race: full lock", wheel(-1000), true, {}, -1000},
      {"race: hat left keeps the arrow keys", wheel(600, 0, 0, 0, 4), true, {kLeft, kRight}, 0},
      {"race: pedals", wheel(0, 1.0f, 1.0f), true, {kUp, kDown}, 0},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the keys held by the row before, so that each row starts with none.
    host_keys_reset();
    g_record = c.record;
    if (c.in_race) race();
    step();
    EXPECT_EQ(wheel_keys(), c.keys);
    EXPECT_EQ(analog_steer(), c.steer);
    host_clock_advance(kHostRaceStepMs);
  }
}

TEST_F(WheelTest, PadSteeringComesBeforeTheWheel) {
  // The stick is fully right and gives 1000, while the wheel points left. The pad takes the
  // analogue steering, and the wheel falls back to holding the Left key.
  plug(0, stick(32767, 0));
  g_record = wheel(-600);
  race();
  step();
  EXPECT_EQ(analog_steer(), 1000);
  EXPECT_EQ(wheel_keys(), std::vector<uint32_t>{kLeft});
}

TEST_F(WheelTest, ScriptedSteeringComesBeforeTheWheel) {
  // The s entry sets the steering to 250 from time 0. As with a pad, the wheel then holds its
  // arrow key instead.
  tree.write("keys.txt", "0 s 250\n");
  key_script_load(tree.text("keys.txt").c_str());
  g_record = wheel(-600);
  race();
  step();
  EXPECT_EQ(analog_steer(), 250);
  EXPECT_EQ(wheel_keys(), std::vector<uint32_t>{kLeft});
}

TEST_F(WheelTest, StartButtonIsNotedWhenPressed) {
  // Bit 0x100 means Enter outside a race and Escape in one. The choice is made on the press and
  // kept until release; otherwise a race starting or ending under a held button would release one
  // key and press the other.
  g_record = wheel(0, 0, 0, 0x100);
  step();
  EXPECT_EQ(wheel_keys(), std::vector<uint32_t>{kEnter});
  race();
  step();
  EXPECT_EQ(wheel_keys(), std::vector<uint32_t>{kEnter});
  // Released for one pass, so that the next press is a new one and is judged inside the race.
  g_record = wheel(0);
  race();
  step();
  g_record = wheel(0, 0, 0, 0x100);
  race();
  step();
  EXPECT_EQ(wheel_keys(), std::vector<uint32_t>{kEscape});
  // Time moves on without a new race mark, yet the held button must keep its Escape.
  host_clock_advance(kHostRaceStepMs);
  step();
  EXPECT_EQ(wheel_keys(), std::vector<uint32_t>{kEscape});
}

TEST_F(WheelTest, NoDeviceOrPausedReleasesTheWheelKeysOnly) {
  // Up is held by keyboard and wheel, Enter by pad and wheel, and Right by the wheel alone, so
  // dropping the wheel may release just Right.
  host_key_event_push(kUp, kKeySourceKeyboard, true);
  plug(0, buttons(kPadButtonA));
  g_record = wheel(900, 1.0f, 0, 0x2);
  step();
  EXPECT_EQ(wheel_keys(), (std::vector<uint32_t>{kEnter, kUp, kRight}));
  // Discards the press events, so the list below shows nothing but the release.
  events();

  g_record.input = 0;
  step();
  EXPECT_TRUE(wheel_keys().empty());
  EXPECT_EQ(events(), std::vector<std::string>{"39-"});  // Enter and Up are still held by others
  EXPECT_EQ(host_key_sources(kUp), kKeySourceKeyboard);
  EXPECT_EQ(host_key_sources(kEnter), kKeySourcePad);

  g_record.input = 1;
  step();
  EXPECT_EQ(wheel_keys(), (std::vector<uint32_t>{kEnter, kUp, kRight}));
  // The poll still runs while the clock is paused and is told so, but the wheel's keys are let go.
  host_clock_pause(1);
  step();
  EXPECT_EQ(g_paused, 1);
  EXPECT_TRUE(wheel_keys().empty());
}

TEST_F(WheelTest, PollIsToldWhetherTheWindowIsInTheForeground) {
  step();
  EXPECT_EQ(g_active, 1);
  EXPECT_EQ(g_paused, 0);
  host_switches().no_pause = true;  // in the background without pausing
  // The reason is ignored for pausing but stays stored, so the poll can learn of the background
  // while paused is still 0.
  host_pause_add(kPauseInactive);
  step();
  EXPECT_EQ(g_active, 0);
  EXPECT_EQ(g_paused, 0);
  host_pause_remove(kPauseInactive);
  step();
  EXPECT_EQ(g_active, 1);
  EXPECT_EQ(g_polls, 3u);
}

TEST_F(WheelTest, WithoutThePollThereIsNoWheel) {
  host_pads_set_dinput_poll(nullptr);
  // This steering would hold Right if the record were read, so an empty key list shows that it
  // wasn't.
  g_record = wheel(900);
  step();
  EXPECT_EQ(g_polls, 0u);
  EXPECT_TRUE(wheel_keys().empty());
}

}  // namespace
