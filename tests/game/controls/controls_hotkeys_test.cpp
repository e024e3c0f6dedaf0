// Hotkeys: the handler table and the two maps, the dispatch with its gate (no nesting), the
// reduced character codes, and the joystick read as keys with confirmation and auto-repeat.
#include <cstdint>
#include <deque>
#include <vector>

#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contract_fake.h"

namespace {

// Drives the hotkey and joystick-key routines in emulated guest memory, with fakes for the key
// ring, the stick and the clock. Registering a key stores its handler in a shared table and the
// entry's number in one of two maps; dispatch looks the key up, runs the handler and returns 0, or
// returns the key for the caller to use. Reading a key goes through that dispatch, and the
// joystick read falls back to the stick when no key is typed.
constexpr uint32_t kHandlerA = 0x4A0300, kHandlerB = 0x4A0340, kHandlerC = 0x4A0380;

// Opens the hotkey gate and replaces the window's key read with a queue; an empty queue reads as
// 0, meaning no key.
class HotkeyTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    guest_w32(kHotkeyGate, 1);
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      c.eax = ring.empty() ? 0 : ring.front();
      if (!ring.empty()) ring.pop_front();
    });
  }
  void reg(uint32_t key, uint32_t handler) { call_routine(kRegisterHotkey, {key, handler}); }
  // Passes the key both in eax and on the stack. A result of 0 means a handler took it.
  uint32_t dispatch(uint32_t key) {
    cpu.eax = key;
    return call_routine(kHotkeyDispatch, {key});
  }
  uint32_t handler_at(uint32_t i) { return guest_r32(kHotkeyHandlers + 4 * i); }

  std::deque<uint32_t> ring;
};

// A map byte holds the entry number plus 1, so 0 can mean no hotkey. A key with a zero low byte,
// such as 0x3B00, is filed by its high byte in the scan map.
TEST_F(HotkeyTest, HandlersShareEntriesAndKeysMapToThem) {
  reg(4, kHandlerA);
  reg(5, kHandlerA);  // the same handler: one entry
  reg(0x3B00, kHandlerB);
  EXPECT_EQ(handler_at(0), kHandlerA);
  EXPECT_EQ(handler_at(1), kHandlerB);
  EXPECT_EQ(guest_r8(kHotkeyCharMap + 4), 1u);
  EXPECT_EQ(guest_r8(kHotkeyCharMap + 5), 1u);
  EXPECT_EQ(guest_r8(kHotkeyScanMap + 0x3B), 2u);
  // Again with another handler: remapped, the old entry stays.
  reg(5, kHandlerC);
  EXPECT_EQ(guest_r8(kHotkeyCharMap + 5), 3u);
  EXPECT_EQ(handler_at(0), kHandlerA);
  call_routine(kUnregisterHotkey, {4});
  EXPECT_EQ(guest_r8(kHotkeyCharMap + 4), 0u);
  EXPECT_EQ(handler_at(0), kHandlerA);
  // Codes the maps do not hold are not mapped.
  reg(0xE9, kHandlerA);
  reg(0x8500, kHandlerA);  // scan byte 133
  // Covers the whole character map, so 0xE9 would also be caught if it had been stored under its
  // low seven bits, 0x69.
  for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(guest_r8(kHotkeyCharMap + i), (i == 5 ? 3u : 0u)) << i;
  // Registration does not pull scan byte 133 back to the last entry, 132, as dispatch does.
  EXPECT_EQ(guest_r8(kHotkeyScanMap + 132), 0u);
}

// The table has 64 entries; with all taken, a new handler changes neither the table nor the key's
// map byte.
TEST_F(HotkeyTest, ASixtyFifthHandlerIsNotRegistered) {
  for (uint32_t i = 0; i < 64; ++i) reg(0x100 * (i + 1), 0x4A1000 + 4 * i);
  EXPECT_EQ(guest_r8(kHotkeyScanMap + 64), 64u);
  reg('z', 0x4A2000);
  EXPECT_EQ(guest_r8(kHotkeyCharMap + 'z'), 0u);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_NE(handler_at(i), 0x4A2000u);
  // An entry whose low 16 bits are 0 counts as free.
  guest_w32(kHotkeyHandlers + 4 * 10, 0x00450000);
  reg('z', 0x4A2000);
  // Entry 10 was taken over, and 10 + 1 gives 11.
  EXPECT_EQ(guest_r8(kHotkeyCharMap + 'z'), 11u);
}

TEST_F(HotkeyTest, DispatchRunsTheHandlerWithItsSlotAndTheKey) {
  FakeRoutine& a = fake_routine(kHandlerA);
  FakeRoutine& b = fake_routine(kHandlerB);
  reg(4, kHandlerA);
  reg(0x3B00, kHandlerB);
  // Scan byte 200 lies past the map, so this registers no key.
  reg(0xC800 & 0xFF00, kHandlerB);
  EXPECT_EQ(dispatch(4), 0u);
  ASSERT_EQ(a.calls.size(), 1u);
  // The handler gets its zero-based entry in edx, one less than the map byte, and the key in eax.
  EXPECT_EQ(a.calls[0].regs.edx, 0u);
  EXPECT_EQ(a.calls[0].regs.eax, 4u);
  EXPECT_EQ(dispatch(0x3B00), 0u);
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(b.calls[0].regs.edx, 1u);
  EXPECT_EQ(guest_r32(kHotkeyGate), 1u);
  EXPECT_EQ(dispatch('q'), uint32_t{'q'});     // no hotkey
  EXPECT_EQ(dispatch(0x4800), 0x4800u);
  // Scan bytes beyond the map use its last entry.
  guest_w8(kHotkeyScanMap + 132, 1);
  // Scan byte 200 is looked up at 132, where the byte 1 written above leads to handler A.
  EXPECT_EQ(dispatch(0xC800), 0u);
  EXPECT_EQ(a.calls.size(), 2u);
  // A closed gate passes everything on.
  guest_w32(kHotkeyGate, 0);
  EXPECT_EQ(dispatch(4), 4u);
  EXPECT_EQ(a.calls.size(), 2u);
}

// Characters from 0x80 up lose their top bit, so 0xE9 becomes 0x69, the letter i, but the result
// must not start the hotkey of that letter.
TEST_F(HotkeyTest, CharactersAboveTheMapGoOnReducedAndRunNoHandler) {
  FakeRoutine& d = fake_routine(kHandlerA);
  FakeRoutine& i = fake_routine(kHandlerB);
  reg(4, kHandlerA);    // as Ctrl+D
  reg('i', kHandlerB);
  EXPECT_EQ(dispatch(0xE9), 0x69u);
  EXPECT_EQ(dispatch(0x84), 4u);  // a code-page character folding onto Ctrl+D
  EXPECT_TRUE(d.calls.empty());
  EXPECT_TRUE(i.calls.empty());
  EXPECT_EQ(dispatch('i'), 0u);
  EXPECT_EQ(i.calls.size(), 1u);
}

// The gate is closed while a handler runs. The inner read therefore returns 4 as a plain key
// instead of starting the same handler again without end, and the outer read returns 0 because its
// key was used.
TEST_F(HotkeyTest, AHandlerReadingItsOwnKeyGetsTheKeyBack) {
  std::vector<uint32_t> inner;
  fake_routine(kHandlerA).body = [&](GuestCpuState& c) {
    ring.push_back(4);
    inner.push_back(call_args(c, kKeyGetAfterHotkeys, kHandlerA, {}));
  };
  reg(4, kHandlerA);
  ring = {4};
  EXPECT_EQ(call_routine(kKeyGetAfterHotkeys, {}), 0u);
  EXPECT_EQ(inner, (std::vector<uint32_t>{4}));
  EXPECT_EQ(call_routine(kKeyGetAfterHotkeys, {}), 0u);  // the ring is empty
  ring = {'x'};
  EXPECT_EQ(call_routine(kKeyGetAfterHotkeys, {}), uint32_t{'x'});
}

// Adds a stick whose position, buttons and answer each test sets, and a clock that moves only when
// a test changes now.
class JoystickKeysTest : public HotkeyTest {
 protected:
  void SetUp() override {
    HotkeyTest::SetUp();
    pos = &fake_routine(kJoyGetPos);
    pos->stack_words = 9;
    // Argument 0 is the stick number; the next three are guest addresses that receive buttons, x
    // and y.
    pos->body = [this](GuestCpuState& c) {
      if (!answer) {
        c.eax = 0;
        return;
      }
      guest_w32(arg<1>(c), buttons);
      guest_w32(arg<2>(c), x);
      guest_w32(arg<3>(c), y);
      c.eax = 1;
    };
    listed_fake(kTickNow, [this](GuestCpuState& c) { c.eax = now; });
    listed_fake(kTickSince, [this](GuestCpuState& c) { c.eax = now - arg<0>(c); });
    // Indexed by the direction bits: 1 up, 2 down, 4 right, 8 left. Sums are diagonals, so 9 gives
    // 0x4700, and impossible pairs such as 3 give 0.
    const uint16_t keys[16] = {0, 0x4800, 0x5000, 0, 0x4D00, 0x4900, 0x5100, 0, 0x4B00, 0x4700, 0x4F00};
    for (uint32_t i = 0; i < 16; ++i) guest_w16(kJoyKeyTable + 2 * i, keys[i]);
  }
  uint32_t read() { return call_routine(kKeyGetWithJoystick, {}) & 0xFFFF; }

  FakeRoutine* pos = nullptr;
  bool answer = true;
  uint32_t buttons = 0, x = 0x8000, y = 0x8000, now = 1000;
};

TEST_F(JoystickKeysTest, PositionsAndButtonsBecomeKeyBits) {
  struct Row {
    uint32_t x, y, buttons, bits;
  };
  // The centre runs from 0x6000 to 0xA000 inclusive. Buttons 1, 4 and 2 give bits 0x10, 0x20 and
  // 0x40, and other button bits are ignored.
  const Row rows[] = {
      {0x8000, 0x8000, 0, 0},    {0x8000, 0x5FFF, 0, 0x01}, {0x8000, 0x6000, 0, 0},
      {0x8000, 0xA001, 0, 0x02}, {0x8000, 0xA000, 0, 0},    {0xA001, 0x8000, 0, 0x04},
      {0x5FFF, 0x8000, 0, 0x08}, {0x0, 0x0, 0, 0x09},       {0x8000, 0x8000, 1, 0x10},
      {0x8000, 0x8000, 4, 0x20}, {0x8000, 0x8000, 2, 0x40}, {0x8000, 0x8000, 0x108, 0},
  };
  for (const Row& r : rows) {
    x = r.x;
    y = r.y;
    buttons = r.buttons;
    EXPECT_EQ(call_routine(kKeyJoystick0Bits, {}), r.bits) << std::hex << r.x << " " << r.y << " " << r.buttons;
  }
  // The three addresses are compared with themselves because their values are not fixed; the stick
  // number and the five trailing zeros are what is checked.
  EXPECT_EQ(pos->calls.back().stack, (std::vector<uint32_t>{0, pos->calls.back().stack[1], pos->calls.back().stack[2],
                                                            pos->calls.back().stack[3], 0, 0, 0, 0, 0}));
  answer = false;
  x = 0;
  // With no answer, the x of 0 must not show up as left.
  EXPECT_EQ(call_routine(kKeyJoystickBits, {2}), 0u);
  EXPECT_EQ(pos->calls.back().stack[0], 2u);
}

// A new direction is reported on the fourth equal read, counted in reads since the clock stands
// still. It repeats after 70 ticks, then every 15.
TEST_F(JoystickKeysTest, AHeldDirectionIsConfirmedThenRepeats) {
  x = 0x1000;  // left
  std::vector<uint32_t> got;
  for (uint32_t i = 0; i < 4; ++i) got.push_back(read());
  EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 0, 0x4B00}));
  now += 69;
  EXPECT_EQ(read(), 0u);
  now += 1;
  EXPECT_EQ(read(), 0x4B00u);
  now += 14;
  EXPECT_EQ(read(), 0u);
  now += 1;
  EXPECT_EQ(read(), 0x4B00u);
  now += 15;
  EXPECT_EQ(read(), 0x4B00u);
  // The release is confirmed the same way and reports nothing.
  x = 0x8000;
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(read(), 0u);
  EXPECT_EQ(guest_r16(kJoyKeyReported), 0u);
  // A button is Enter; a typed key comes first and goes through the hotkeys.
  buttons = 1;
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(read(), 0u);
  ring = {'k'};
  EXPECT_EQ(read(), uint32_t{'k'});
  // Three reads had confirmed the button before the typed key came; that read neither counted nor
  // reset them, so this is the fourth.
  EXPECT_EQ(read(), 13u);
}

TEST_F(JoystickKeysTest, AChangeOfCandidateStartsTheConfirmationAgain) {
  x = 0x1000;
  read();
  read();
  x = 0xF000;  // right before left was confirmed
  // The two reads of left count for nothing, and right needs its own four.
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(read(), 0u);
  EXPECT_EQ(read(), 0x4D00u);
}

}  // namespace
