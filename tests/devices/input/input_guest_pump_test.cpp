// The guest input pump: host key and mouse input becoming messages of the guest window, held-back
// key releases, the autopilot's keys, the race-start first gear, key down times and seen marks.
#include "devices/input/input_guest_pump.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "host/config/host_switches.h"
#include "host/win32/message_queue.h"
#include "tests/devices/ddraw/ddraw_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kVkLeft = 0x25;

// What the race tools would report; the sources must be plain functions.
int32_t g_autopilot_bits = 0;
uint32_t g_race_steps = 0;
int32_t autopilot_bits() { return g_autopilot_bits; }
uint32_t race_steps() { return g_race_steps; }

// A key message as the game receives it.
struct KeyMessage {
  uint32_t message;
  uint32_t key;
  uint32_t lparam;
  bool operator==(const KeyMessage&) const = default;
};

// Text for failure messages. An empty list reads "none" so that the message is not blank.
std::string describe(const std::vector<GuestMessage>& ms) {
  std::string out;
  for (const GuestMessage& m : ms) {
    char buf[64];
    // The widths are minimums. Even with eight digits in each field the text takes 29 characters,
    // well within the buffer.
    std::snprintf(buf, sizeof buf, "{%03X %02X %08X} ", m.message, m.wparam, m.lparam);
    out += buf;
  }
  return out.empty() ? "none" : out;
}

// Resets everything the pump touches and keeps the shell's switches as they were.
class PumpFixtureParts {
 protected:
  // Needs the guest memory that the base fixture sets up, because it writes the gear readout; call
  // it after the base SetUp.
  void start() {
    saved_switches_ = host_switches();
    host_switches() = HostSwitches{};
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    g_autopilot_bits = 0;
    g_race_steps = 0;
    guest_w32(kHudDrawnGear, 3);  // a gear shown: the race-start logic stays out of the way
  }
  void stop() {
    // Takes out a pump that a test may have installed before the state it works on is reset.
    emu_input_pump_set(nullptr);
    input_guest_pump_reset();
    host_keys_reset();
    emu_message_queue_reset();
    host_switches() = saved_switches_;
  }

  // Moves the driven clock to `ms` (never backwards).
  void at(double ms) {
    double now = host_clock_ms();
    if (ms > now) host_clock_advance(ms - now);
  }
  // Marks a race frame at the current time. The race then counts as on for less than 500 ms, so
  // longer scripts have to repeat this.
  void race_frame() { input_race_frame_note(host_clock_ms()); }
  void press(uint32_t key, uint8_t sources = kKeySourceKeyboard) { host_key_event_push(key, sources, true); }
  void release(uint32_t key, uint8_t sources = kKeySourceKeyboard) { host_key_event_push(key, sources, false); }

  // Runs one pump and empties the queue, so the result holds just what came since the queue was
  // last emptied.
  std::vector<GuestMessage> pump() {
    input_guest_pump();
    std::vector<GuestMessage> out;
    GuestMessage m{};
    while (emu_message_queue_take(&m)) out.push_back(m);
    return out;
  }

  // Pumps every millisecond (noting race frames when `race`) until a WM_KEYUP of `key` comes, at
  // most until `limit`; returns the clock at that pump, or -1.
  double pump_until_keyup(uint32_t key, bool race, double limit) {
    // Pumps before it looks at the limit or moves the clock, so a release that is due at once is
    // reported at the current time. Noting a race frame in each round keeps the race on, which
    // decides how long a key is held. Other messages taken on the way are dropped.
    for (;;) {
      if (race) race_frame();
      for (const GuestMessage& m : pump())
        if (m.message == kWmKeyUp && m.wparam == key) return host_clock_ms();
      if (host_clock_ms() >= limit) return -1;
      host_clock_advance(1);
    }
  }

 private:
  HostSwitches saved_switches_;
};

class InputPumpTest : public GuestTest, protected PumpFixtureParts {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    start();
    at(1000);  // down times of 0 mean "never": start the tests later
  }
  void TearDown() override {
    // Runs before the base TearDown so that the pump state goes while the guest is still set up.
    stop();
    GuestTest::TearDown();
  }
};

// Presses and releases each key once and checks the complete message both ways. The rows sit at
// the edges of the extended range (0x21 to 0x2E) and on keys that have no scan code.
TEST_F(InputPumpTest, KeyMessagesCarryTheKeyAndItsScanCode) {
  struct Row {
    const char* name;
    uint32_t key;
    uint32_t down_lparam;
  };
  // The low word is a repeat count of 1, bits 16 to 23 hold the scan code and bit 24 marks an
  // extended key. Left arrow is 0x4B with the extended bit, hence 0x014B0001.
  const Row rows[] = {
      {"Left arrow (extended)", kVkLeft, 0x014B0001}, {"Q", 'Q', 0x00100001},
      {"Enter", kVkEnter, 0x001C0001},                {"Escape", kVkEscape, 0x00010001},
      {"Backspace", 8, 0x000E0001},                   {"Page Up, first extended", 0x21, 0x01490001},
      {"Delete, last extended", 0x2E, 0x01530001},    {"Insert", 0x2D, 0x01520001},
      {"Print Screen: extended, no scan code", 0x2C, 0x01000001},
      {"Help 0x2F: neither", 0x2F, 0x00000001},       {"Space, before the extended range", kVkSpace, 0x00390001},
      {"digit 0", '0', 0x000B0001},                   {"digit 9", '9', 0x000A0001},
      {"F1", 112, 0x003B0001},                        {"F10", 121, 0x00440001},
      {"F11", 122, 0x00570001},                       {"F12", 123, 0x00580001},
      {"Num Lock: no scan code", 0x90, 0x00000001},   {"Shift", 16, 0x002A0001},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    press(row.key);
    std::vector<GuestMessage> down = pump();
    at(host_clock_ms() + 400);  // past every hold time
    release(row.key);
    std::vector<GuestMessage> up = pump();
    // Asserted and not merely expected, since the lines below index the first element.
    ASSERT_EQ(down.size(), 1u) << describe(down);
    ASSERT_EQ(up.size(), 1u) << describe(up);
    EXPECT_EQ(down[0].window, kGuestWindowHandle);
    EXPECT_EQ(down[0].message, kWmKeyDown);
    EXPECT_EQ(down[0].wparam, row.key);
    EXPECT_EQ(down[0].lparam, row.down_lparam);
    EXPECT_EQ(up[0].message, kWmKeyUp);
    EXPECT_EQ(up[0].wparam, row.key);
    // A key-up message also sets bits 30 and 31: the key was down before, and it is now going up.
    EXPECT_EQ(up[0].lparam, row.down_lparam | 0xC0000000u);
  }
}

TEST_F(InputPumpTest, LetterAndDigitScanCodesFollowTheKeyboardRows) {
  // Set-1 codes run along the rows of the US keyboard; derived here from the rows themselves.
  struct KeyRow {
    const char* keys;
    uint8_t first_code;
  };
  const KeyRow rows[] = {{"1234567890", 0x02}, {"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
  uint32_t letters_seen = 0;
  for (const KeyRow& r : rows) {
    for (uint32_t i = 0; r.keys[i]; ++i) {
      char k = r.keys[i];
      SCOPED_TRACE(std::string("key ") + k);
      // The code is the first of the row plus the position in it: E is third in the row that
      // starts at 0x10, so it gets 0x12.
      EXPECT_EQ(input_scan_code(static_cast<uint32_t>(k)), r.first_code + i);
      EXPECT_EQ(input_key_lparam(static_cast<uint32_t>(k), false), 1u | uint32_t(r.first_code + i) << 16);
      if (k >= 'A' && k <= 'Z') ++letters_seen;
    }
  }
  // Guards the strings above: a letter left out of them would otherwise go untested without
  // notice.
  EXPECT_EQ(letters_seen, 26u);
  // The scan code lookup does not reduce the key to its low 8 bits, unlike the down times and seen
  // marks tested further down.
  EXPECT_EQ(input_scan_code(0x100 + 'Q'), 0);  // beyond the table
  EXPECT_EQ(input_scan_code('a'), 0);           // 0x61 is a numeric-pad key, not a letter
}

// The release is seen at the later of two times: when the player lets go, and when the least hold
// time has passed since the press. That time is 300 ms for Enter, Escape and Space outside a race
// and 70 ms in a race, while X outside a race has none.
TEST_F(InputPumpTest, ShortReleasesAreHeldBackToTheLeastHoldTime) {
  struct Row {
    const char* name;
    uint32_t key;
    bool race;
    double held_ms;     // how long the player held the key
    double keyup_after;  // when the game sees the release, from the press
  };
  const Row rows[] = {
      {"Enter tapped for 40 ms", kVkEnter, false, 40, 300},
      {"Escape tapped for 1 ms", kVkEscape, false, 1, 300},
      {"Space held 299 ms", kVkSpace, false, 299, 300},
      {"Enter held exactly 300 ms", kVkEnter, false, 300, 300},
      {"Enter held 500 ms", kVkEnter, false, 500, 500},
      {"X tapped outside a race: at once", 'X', false, 1, 1},
      {"X released in the same pump as pressed", 'X', false, 0, 0},
      {"X tapped in a race", 'X', true, 10, 70},
      {"Enter in a race: 70 ms, not 300", kVkEnter, true, 10, 70},
      {"Up held 69 ms in a race", kVkUp, true, 69, 70},
      {"Up held 100 ms in a race", kVkUp, true, 100, 100},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows reuse the same keys, so a pending release or a held key of the previous row must not
    // remain.
    input_guest_pump_reset();
    host_keys_reset();
    double t0 = host_clock_ms() + 1000;
    at(t0);
    if (row.race) race_frame();
    press(row.key);
    std::vector<GuestMessage> first = pump();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0].message, kWmKeyDown);
    EXPECT_EQ(input_key_down_time(row.key), t0);
    at(t0 + row.held_ms);
    release(row.key);
    double seen = pump_until_keyup(row.key, row.race, t0 + 1000);
    // Escape let go after 1 ms waits until 300 ms after the press, while Enter held for 500 ms
    // goes up at 500 with no delay added.
    EXPECT_EQ(seen - t0, row.keyup_after);
    EXPECT_TRUE(pump().empty()) << "one release, one WM_KEYUP";
  }
}

TEST_F(InputPumpTest, EveryReleaseInARaceComesAtLeast70MsAfterThePress) {
  const uint32_t keys[] = {'X', kVkEnter, kVkUp, kVkSpace};
  for (uint32_t key : keys) {
    // Steps of 7 land exactly on 70, the limit itself. A hold of 63 ms is stretched to 70, and one
    // of 77 ms stays 77.
    for (double held = 0; held <= 150; held += 7) {
      SCOPED_TRACE("key " + std::to_string(key) + " held " + std::to_string(held));
      input_guest_pump_reset();
      host_keys_reset();
      double t0 = host_clock_ms() + 1000;
      at(t0);
      race_frame();
      press(key);
      pump();
      at(t0 + held);
      release(key);
      double seen = pump_until_keyup(key, true, t0 + 1000);
      EXPECT_EQ(seen - t0, held < 70 ? 70 : held);
    }
  }
}

// A release is waiting for t0 + 300 when the key is pressed again at t0 + 100. The pump delivers
// the release at once, ahead of the new press, so that the game sees two separate presses.
TEST_F(InputPumpTest, ANewPressWithinTheHoldDeliversThePendingReleaseFirst) {
  double t0 = host_clock_ms();
  press(kVkEnter);
  EXPECT_EQ(pump().size(), 1u);
  at(t0 + 40);
  release(kVkEnter);
  EXPECT_TRUE(pump().empty());
  at(t0 + 100);
  press(kVkEnter);
  std::vector<GuestMessage> m = pump();
  ASSERT_EQ(m.size(), 2u) << describe(m);
  EXPECT_EQ(m[0].message, kWmKeyUp);
  EXPECT_EQ(m[1].message, kWmKeyDown);
  EXPECT_EQ(input_key_down_time(kVkEnter), t0 + 100);
  // The time of the old release, t0 + 300, has passed by now, and the second press has been held
  // for 300 ms.
  at(t0 + 400);
  EXPECT_TRUE(pump().empty()) << "the cancelled release is not delivered again";
  EXPECT_EQ(input_pump_state().keyup_pending, 0);
  release(kVkEnter);  // 300 ms after the second press: at once
  m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].message, kWmKeyUp);
}

// Each hold counts from the key's own press. Both keys are let go at t0 + 150, but Enter is due at
// t0 + 300 and Space, pressed 100 ms later, at t0 + 400.
TEST_F(InputPumpTest, PendingReleasesOfSeveralKeysComeEachAtItsTime) {
  double t0 = host_clock_ms();
  press(kVkEnter);
  pump();
  at(t0 + 100);
  press(kVkSpace);
  pump();
  at(t0 + 150);
  release(kVkEnter);
  release(kVkSpace);
  EXPECT_TRUE(pump().empty());
  at(t0 + 300);
  std::vector<GuestMessage> m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].wparam, kVkEnter);
  EXPECT_EQ(input_pump_state().keyup_pending, 1) << "Space still waits";
  // One millisecond before Space is due, so an early release would show here.
  at(t0 + 399);
  EXPECT_TRUE(pump().empty());
  at(t0 + 400);
  m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].wparam, kVkSpace);
  EXPECT_EQ(input_pump_state().keyup_pending, 0);
}

// The host table merges the two sources, so the pump sees one press and a release only when the
// last source lets go. Z has no hold time outside a race, which is why its release arrives in the
// same pump.
TEST_F(InputPumpTest, AKeyHeldByKeyboardAndPadIsOnePress) {
  press('Z', kKeySourceKeyboard);
  press('Z', kKeySourcePad);
  std::vector<GuestMessage> m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].message, kWmKeyDown);
  at(host_clock_ms() + 50);
  release('Z', kKeySourceKeyboard);
  EXPECT_TRUE(pump().empty()) << "the pad still holds it";
  release('Z', kKeySourcePad);
  m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].message, kWmKeyUp);
}

TEST_F(InputPumpTest, MouseMovesCollapseAndAClickComesWithItsPosition) {
  // The high word is y and the low word x. The fifth position, x 50 and y 5, is the one that
  // survives.
  for (uint32_t i = 1; i <= 5; ++i) host_mouse_position_set(i << 16 | (i * 10));
  std::vector<GuestMessage> m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].message, kWmMouseMove);
  EXPECT_EQ(m[0].wparam, 0u);
  EXPECT_EQ(m[0].lparam, 5u << 16 | 50u);
  EXPECT_TRUE(pump().empty()) << "no move is waiting any more";

  // The click is at x 320, y 200. A move to that point has to come first, so that the pointer is
  // already there when the button goes down.
  host_mouse_button_push(kWmLButtonDown, 1, 200u << 16 | 320u);
  press('X');
  m = pump();
  ASSERT_EQ(m.size(), 3u) << describe(m);
  EXPECT_EQ(m[0].message, kWmMouseMove);
  EXPECT_EQ(m[0].lparam, 200u << 16 | 320u);
  EXPECT_EQ(m[1].message, kWmLButtonDown);
  EXPECT_EQ(m[1].wparam, 1u);
  EXPECT_EQ(m[1].lparam, 200u << 16 | 320u);
  EXPECT_EQ(m[2].message, kWmKeyDown);
}

// Even pushes are presses and odd ones releases. The ring keeps pushes 0 to 254, which are 128
// presses and 127 releases and end with a press, whereas the host table has followed all 300 and
// ends with X up.
TEST_F(InputPumpTest, AFullKeyRingDropsFurtherEvents) {
  for (uint32_t i = 0; i < 300; ++i) host_key_event_push('X', kKeySourceKeyboard, i % 2 == 0);
  std::vector<GuestMessage> m = pump();
  EXPECT_EQ(m.size(), 255u);
  uint32_t downs = 0;
  for (const GuestMessage& g : m) downs += g.message == kWmKeyDown;
  EXPECT_EQ(downs, 128u);
  EXPECT_EQ(m.back().message, kWmKeyDown);
  EXPECT_TRUE(pump().empty()) << "the 45 events beyond the ring are gone";
  release('X');  // the dropped events still changed the host table: X is up there already
  m = pump();
  EXPECT_TRUE(m.empty()) << "X is already up in the host table: " << describe(m);
  press('X');
  m = pump();
  ASSERT_EQ(m.size(), 1u) << describe(m);
  EXPECT_EQ(m[0].message, kWmKeyDown);
}

TEST_F(InputPumpTest, DownTimesUseTheLow8BitsOfTheKey) {
  EXPECT_EQ(input_key_down_time('K'), 0.0) << "never down";
  at(1234.5);
  press('K');
  pump();
  EXPECT_EQ(input_key_down_time('K'), 1234.5);
  EXPECT_EQ(input_key_down_time(0x100 + 'K'), 1234.5);
  // 0xFFFFFF00 + 'K' has the same low byte as 'K', so it reads the same entry and not one outside
  // the table.
  EXPECT_EQ(input_key_down_time(0xFFFFFF00u + 'K'), 1234.5);
  at(2000);
  release('K');
  pump();
  EXPECT_EQ(input_key_down_time('K'), 1234.5) << "a release leaves the down time";
}

// The pump sends a message only for bits that differ from those it last acted on, lowest bit
// first: Up, Down, gear up, gear down. Outside a race the bits count as 0. The rows build on each
// other, so their order matters.
TEST_F(InputPumpTest, AutopilotKeysBecomeMessagesOnlyInARaceWithTheSwitch) {
  input_autopilot_keys_source_set(autopilot_bits);
  host_switches().autopilot = true;
  struct Row {
    const char* name;
    bool race;
    int32_t bits;
    std::vector<KeyMessage> expect;
  };
  auto down = [](uint32_t k) { return KeyMessage{kWmKeyDown, k, input_key_lparam(k, false)}; };
  auto up = [](uint32_t k) { return KeyMessage{kWmKeyUp, k, input_key_lparam(k, true)}; };
  // From 0x5 to 0xC, bit 0 goes off and bit 3 comes on while bit 2 stays, which gives one release
  // and one press. That release comes 30 ms after Up went down, so the autopilot's keys are not
  // held back to 70 ms. When the race ends, all four go up although the source still reports 0xF.
  const Row rows[] = {
      {"outside a race the bits are ignored", false, 0xF, {}},
      {"accelerator", true, 0x1, {down(kVkUp)}},
      {"same bits: nothing", true, 0x1, {}},
      {"gear up added", true, 0x5, {down(kVkGearUp)}},
      {"Up off, Z on, in bit order", true, 0xC, {up(kVkUp), down(kVkGearDown)}},
      {"all four", true, 0xF, {down(kVkUp), down(kVkDown)}},
      {"higher bits mean nothing", true, 0x7F, {}},
      {"race over: everything released", false, 0xF, {up(kVkUp), up(kVkDown), up(kVkGearUp), up(kVkGearDown)}},
      {"race again", true, 0x2, {down(kVkDown)}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // 600 ms is beyond the 500 ms limit and ends a race, while steps of 10 ms keep it going.
    at(host_clock_ms() + (row.race ? 10 : 600));
    if (row.race) race_frame();
    // Stops the test if the clock and the row disagree about the race, since the expected messages
    // would then mean nothing.
    ASSERT_EQ(input_race_on(host_clock_ms()), row.race);
    g_autopilot_bits = row.bits;
    std::vector<KeyMessage> got;
    for (const GuestMessage& m : pump()) got.push_back(KeyMessage{m.message, m.wparam, m.lparam});
    EXPECT_EQ(got, row.expect);
  }

  SCOPED_TRACE("without KVR_AUTOPILOT");
  input_guest_pump_reset();
  // Set again after the reset, so that only the missing switch can explain why no message comes.
  input_autopilot_keys_source_set(autopilot_bits);
  host_switches().autopilot = false;
  g_autopilot_bits = 0xF;
  race_frame();
  EXPECT_TRUE(pump().empty());
}

// The range is half open: at 5499.9 a frame noted at 5000 still counts, at exactly 5500 it does
// not. The time is passed in, so the clock need not move.
TEST_F(InputPumpTest, RaceIsOnForFramesYoungerThan500Ms) {
  EXPECT_FALSE(input_race_on(host_clock_ms())) << "no race frame yet";
  input_race_frame_note(5000);
  EXPECT_EQ(input_race_frame_ms(), 5000);
  EXPECT_TRUE(input_race_on(5000));
  EXPECT_TRUE(input_race_on(5499.9));
  EXPECT_FALSE(input_race_on(5500));
}

// No test code calls the pump here: waiting for a message has to run it, both for the press and
// for the held-back release.
TEST_F(InputPumpTest, InstalledPumpFeedsTheGuestWindowsWait) {
  input_guest_pump_install();
  double got_down = -1, got_up = -1;
  GuestMessage down{}, up{};
  // The wait is called from inside a running guest, as it would be in the game.
  run_guest([&](GuestCpuState&) {
    double t0 = host_clock_ms();
    press(kVkEnter);
    emu_message_queue_get(&down);
    got_down = host_clock_ms() - t0;
    host_clock_advance(40);
    release(kVkEnter);
    emu_message_queue_get(&up);
    got_up = host_clock_ms() - t0;
  });
  EXPECT_EQ(down.message, kWmKeyDown);
  // The press was pushed before the wait began, so it is delivered without any time passing.
  EXPECT_EQ(got_down, 0);
  EXPECT_EQ(up.message, kWmKeyUp);
  EXPECT_EQ(up.wparam, kVkEnter);
  // Released after 40 ms, Enter is due 300 ms after the press. The wait can notice this up to one
  // 10 ms step late, so 310 still passes.
  EXPECT_GE(got_up, 300);
  EXPECT_LT(got_up, 311) << "the wait pumps again at least every 10 ms";
}

// The race-start first gear, scripted step by step.
struct RaceStartStep {
  double advance_ms;
  uint32_t steps_added;
  int32_t gear;       // the dashboard's readout
  bool race;          // a race frame is drawn before the pump (and the race must count as on)
  const char* keys;   // "A+" presses gear up, "A-" releases it, "U+"/"U-" the accelerator
  const char* expect;  // messages: "dA" WM_KEYDOWN of A, "uA" WM_KEYUP of A, "dU", "uU"
  // Expected race_start after the pump: 0 idle, 3 gear up held by the player and kept from the
  // game during the countdown, 1 released in neutral and waiting to press again, 2 pressed by the
  // start logic and not yet let go.
  int32_t state;
};

struct RaceStartScenario {
  const char* name;
  std::vector<RaceStartStep> steps;
  std::vector<std::string> log;
};

class RaceStartTest : public InputPumpTest {
 protected:
  void SetUp() override {
    InputPumpTest::SetUp();
    // Set after the base SetUp, which resets the pump.
    input_race_steps_source_set(race_steps);
  }
  // Reads the script two characters at a time; an empty script does nothing. "A+A-" presses and
  // releases within a single pump.
  void apply_keys(const char* keys) {
    for (const char* p = keys; p[0] && p[1]; p += 2) {
      uint32_t k = p[0] == 'A' ? kVkGearUp : kVkUp;
      if (p[1] == '+')
        press(k);
      else
        release(k);
    }
  }
  // Turns a script such as "dA uA" into the full messages in order; an empty script expects none.
  static std::vector<KeyMessage> parse(const char* expect) {
    std::vector<KeyMessage> out;
    for (const char* p = expect; *p;) {
      if (*p == ' ') {
        ++p;
        continue;
      }
      bool up = p[0] == 'u';
      uint32_t k = p[1] == 'A' ? kVkGearUp : kVkUp;
      // Written out rather than computed: A is 0x1E, Up is an extended key with 0x48.
      uint32_t lparam = k == kVkGearUp ? 0x001E0001u : 0x01480001u;
      out.push_back(KeyMessage{up ? kWmKeyUp : kWmKeyDown, k, up ? lparam | 0xC0000000u : lparam});
      p += 2;
    }
    return out;
  }
  // Plays one scenario. Within a step the clock moves first, then the step count, the readout and
  // the race frame are set, and the keys come last, so a key event carries the time of its own
  // step.
  void run(const RaceStartScenario& s) {
    CapturedLog log;
    for (size_t i = 0; i < s.steps.size(); ++i) {
      const RaceStartStep& step = s.steps[i];
      SCOPED_TRACE(std::string(s.name) + ", step " + std::to_string(i + 1));
      at(host_clock_ms() + step.advance_ms);
      // The count keeps growing from one scenario to the next, so the start logic has to work with
      // differences and not with the value itself.
      g_race_steps += step.steps_added;
      // Readouts such as -1 and -99 are stored as their 32-bit two's complement word.
      guest_w32(kHudDrawnGear, static_cast<uint32_t>(step.gear));
      if (step.race) race_frame();
      ASSERT_EQ(input_race_on(host_clock_ms()), step.race) << "the script's race flag and clock disagree";
      apply_keys(step.keys);
      std::vector<KeyMessage> got;
      for (const GuestMessage& m : pump()) got.push_back(KeyMessage{m.message, m.wparam, m.lparam});
      EXPECT_EQ(got, parse(step.expect)) << "expected " << step.expect;
      EXPECT_EQ(input_pump_state().race_start, step.state);
    }
    // Only the race start lines are compared, so other log output does not disturb the check.
    std::vector<std::string> lines;
    for (const std::string& l : log.lines())
      if (l.find("race start") != std::string::npos) lines.push_back(l);
    EXPECT_EQ(lines, s.log) << s.name;
  }
};

const std::string kLogGearUp = "race start: first gear (gear up held)";
const std::string kLogAccelerator = "race start: first gear (accelerator held)";

// In these scripts -99 is the readout during the countdown, -1 is neutral and positive values are
// gears. When the readout turns to neutral with gear up or the accelerator held, the pump presses
// gear up for the player. It keeps the key down until at least two race steps and 70 ms have
// passed, since either alone is not enough.
TEST_F(RaceStartTest, FirstGearAtTheStartOfARace) {
  // In the first scenario the press sent on reaching neutral has two steps after 20 ms, yet it
  // stays in state 2 at 69 ms and finishes at 70. In the third the two steps come last, so it
  // lasts 80 ms. The accelerator's retry needs more than 700 ms since the last press: 70 + 630
  // gives nothing, and one millisecond more presses again.
  const RaceStartScenario scenarios[] = {
      {"gear up held through the countdown",
       {{10, 0, -99, true, "A+", "dA uA", 3},
        {10, 1, -99, true, "", "", 3},
        {10, 0, -1, true, "", "dA", 2},
        {10, 1, -1, true, "", "", 2},    // one step is not enough
        {10, 1, -1, true, "", "", 2},    // two steps, 20 ms
        {49, 0, -1, true, "", "", 2},    // 69 ms
        {1, 0, -1, true, "", "", 0},     // 70 ms: done, the player still holds A
        {10, 1, 1, true, "A-", "uA", 0}},  // the player's own release again
       {kLogGearUp}},
      {"gear up released during the countdown",
       {{10, 0, -99, true, "A+", "dA uA", 3}, {10, 0, -99, true, "A-", "", 0}, {10, 0, -1, true, "", "", 0}},
       {}},
      {"gear up pressed and released while it is held back",
       {{10, 0, -99, true, "A+", "dA uA", 3},
        {10, 0, -1, true, "", "dA", 2},
        {10, 0, -1, true, "A-", "", 2},
        {10, 0, -1, true, "A+A-", "", 2},
        {60, 2, -1, true, "", "uA", 0}},
       {kLogGearUp}},
      {"the race ends in the countdown with gear up held",
       {{10, 0, -99, true, "A+", "dA uA", 3}, {600, 0, -99, false, "", "dA", 0}}, {}},
      {"the race ends in the countdown after gear up was let go",
       {{10, 0, -99, true, "A+", "dA uA", 3}, {600, 0, -99, false, "A-", "", 0}, {10, 0, -99, false, "", "", 0}},
       {}},
      {"the countdown ends on another gear",
       {{10, 0, -99, true, "A+", "dA uA", 3}, {10, 0, 1, true, "", "", 0}, {60, 0, 1, true, "A-", "uA", 0}}, {}},
      {"gear up held when the race comes on in neutral",
       {{10, 0, -1, false, "A+", "dA", 0},  // no race: the readout counts as -99
        {10, 0, -1, true, "", "uA", 1},
        {10, 1, -1, true, "", "", 1},
        {10, 1, -1, true, "", "", 1},
        {50, 0, -1, true, "", "dA", 2},  // two steps and 70 ms after the release
        {69, 2, -1, true, "", "", 2},
        {1, 0, -1, true, "", "", 0}},
       {kLogGearUp}},
      {"only the accelerator at the start, retried every 700 ms in neutral",
       {{10, 0, -99, true, "U+", "dU", 0},
        {10, 0, -1, true, "", "dA", 2},
        {70, 2, -1, true, "", "uA", 0},
        {630, 0, -1, true, "", "", 0},  // 700 ms since the press: not more
        {1, 0, -1, true, "", "dA", 2},
        {70, 2, -1, true, "", "uA", 0},
        {630, 0, -1, true, "", "", 0},
        {1, 0, -1, true, "", "dA", 2},
        {70, 2, 1, true, "", "uA", 0},
        {800, 0, 1, true, "", "", 0}},  // in gear: no more presses
       {kLogAccelerator}},
      {"no retry while gear up is held",
       {{10, 0, -99, true, "U+", "dU", 0},
        {10, 0, -1, true, "", "dA", 2},
        {70, 2, -1, true, "A+", "", 0},  // taken by the start logic, then done: A held, no release
        {800, 0, -1, true, "", "", 0}},
       {kLogAccelerator}},
      {"nothing held at the start",
       {{10, 0, -99, true, "", "", 0}, {10, 0, -1, true, "", "", 0}, {800, 0, -1, true, "", "", 0}}, {}},
      {"neutral outside a race is no start",
       {{10, 0, -1, false, "U+", "dU", 0}, {10, 0, -1, false, "", "", 0}}, {}},
  };
  for (const RaceStartScenario& s : scenarios) {
    input_guest_pump_reset();
    // Set again after each reset, so that the logic surely reads the scripted step count.
    input_race_steps_source_set(race_steps);
    host_keys_reset();
    emu_message_queue_reset();
    at(host_clock_ms() + 5000);  // every scenario starts long after the last race frame
    run(s);
  }
}

// Seen marks compare with the screen generation, which a palette change of 64 or more entries raises.
class InputSeenMarkTest : public DdrawTest, protected PumpFixtureParts {
 protected:
  void SetUp() override {
    DdrawTest::SetUp();
    start();
    at(1000);
    palette = create_palette_from(0);
  }
  void TearDown() override {
    // Stops the pump parts while the drawing fixture beneath them still exists.
    stop();
    DdrawTest::TearDown();
  }
  // Changes `count` entries of the palette to a colour they do not have yet.
  void change_entries(uint32_t count) {
    // A new shade for each call makes every written entry differ from what the previous call left,
    // so `count` is also the number of entries that change.
    ++shade_;
    // A local copy, because a lambda cannot capture a member by value under its own name.
    uint8_t shade = shade_;
    uint32_t table = entries(count, [shade](uint32_t k) { return pal_entry(shade, 2, static_cast<uint8_t>(k)); });
    // Flags 0 and first entry 0, so the change always covers the start of the palette. A failed
    // assertion leaves only this helper; the test goes on.
    ASSERT_EQ(com(palette, kPalSetEntries, {0, 0, count, table}), kDdOk);
  }
  uint32_t palette = 0;

 private:
  uint8_t shade_ = 0;
};

// Despite the name, 0 means the key is marked for the current screen and 1 that its mark is older.
// A press stores the current generation for that key, and a new generation outdates all marks at
// once.
TEST_F(InputSeenMarkTest, KeysPressedOnTheCurrentScreenAreSeen) {
  EXPECT_EQ(input_key_seen_test('M'), 0) << "never pressed, first screen";
  press('M');
  pump();
  EXPECT_EQ(input_key_seen_test('M'), 0);

  // 63 is one below the threshold and the next change is exactly on it, so together they fix the
  // limit at 64.
  change_entries(63);
  EXPECT_EQ(input_key_seen_test('M'), 0) << "63 entries are no new screen";

  change_entries(64);
  EXPECT_EQ(input_key_seen_test('M'), 1);
  EXPECT_EQ(input_key_seen_test('N'), 1) << "every key, pressed or not";
  EXPECT_EQ(input_key_seen_test(0x100 + 'M'), 1);

  release('M');
  pump();
  EXPECT_EQ(input_key_seen_test('M'), 1) << "a release does not mark";
  press('M');
  pump();
  EXPECT_EQ(input_key_seen_test('M'), 0) << "pressed again on the new screen";
  EXPECT_EQ(input_key_seen_test('N'), 1);
  // Marks N without any press. The low 8 bits of 0x200 + 'N' are N itself, so the test on the next
  // line finds the same entry.
  input_key_seen_mark(0x200 + 'N');
  EXPECT_EQ(input_key_seen_test('N'), 0) << "marked (low 8 bits)";

  // A mark set by hand ages like one set by a press: the new screen outdates both.
  change_entries(256);
  EXPECT_EQ(input_key_seen_test('M'), 1);
  EXPECT_EQ(input_key_seen_test('N'), 1);
}

}  // namespace
