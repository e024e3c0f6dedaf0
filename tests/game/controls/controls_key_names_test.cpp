// Key names in both language sets, the capture of a binding (reserved keys, Shift, cancelling,
// the second set's character mode and letters) and the conflict check of the control settings.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/controls/controls_neighbours.h"
#include "game/frontend/fe_keys.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/contracts/sys_tick_contracts.h"

namespace {

// These tests check how key codes become names, how a new binding is captured and when two control
// settings clash. The fixture fills the image's name strings with short tags, so a test can tell
// which string address a routine picked. BindingTest adds scripted queues for the key ring and the
// menu keys plus a fake mouse poll; a capture drains them until a key is accepted or the capture
// is cancelled. The language flag selects between the two name sets throughout. The constant is
// the buffer that receives a name.
constexpr uint32_t kKeyNamesBuffer = 0x3000000;

// Every name string address of the image, with a short text of its own.
constexpr uint32_t kNameStrings[] = {
    0x4B16D0, 0x4B16DC, 0x4B16E4, 0x4B16FC, 0x4B1704, 0x4B170C, 0x4B1714, 0x4B1720, 0x4B1728, 0x4B1730,
    0x4B1738, 0x4B1740, 0x4B174C, 0x4B1750, 0x4B175C, 0x4B1764, 0x4B176C, 0x4B1774, 0x4B177C, 0x4B1780,
    0x4B1788, 0x4B1790, 0x4B1794, 0x4B179C, 0x4B17A4, 0x4B17AC, 0x4B17B4, 0x4B17BC, 0x4B17C4, 0x4B17CC,
    0x4B17D4, 0x4B17D8, 0x4B17E0, 0x4B17E8, 0x4B17EC, 0x4B17F4, 0x4B17FC, 0x4B1804, 0x4B180C, 0x4B1810,
};
// Turns the two low hex digits into letters: 0x4B16D0 ends in D and 0, giving "nNA". With its
// terminator a tag takes four bytes, which just fits the closest strings, such as 0x4B174C and
// 0x4B1750.
std::string tag(uint32_t address) {
  char t[4] = {'n', static_cast<char>('A' + ((address >> 4) & 15)), static_cast<char>('A' + (address & 15)), 0};
  return t;
}

class KeyNamesTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    // The real formatter is needed, because characters and the second set's Delete are named
    // through the two format strings below.
    dispatch_table_set(kRtSprintf, rt_sprintf);
    for (uint32_t a : kNameStrings) write_string(a, tag(a));
    write_string(kKeyNameDeleteFormat, "D%c");
    write_string(kKeyNameCharFormat, "%c");
  }
  void second_set(bool on) { guest_w16(kLanguageFlag, on ? 1 : 0); }
  // The buffer is filled beforehand, so a code without a name shows up as "unchanged".
  std::string name_of(uint32_t code) {
    write_string(kKeyNamesBuffer, "unchanged");
    run(kKeyName, code, kKeyNamesBuffer);
    return read_string(kKeyNamesBuffer);
  }
};

TEST_F(KeyNamesTest, SpecialKeysHaveTheNamesOfTheirSet) {
  struct Row {
    uint32_t code, first, second;
  };
  // The code, then its string address in the first and in the second set. The 0 for Delete marks a
  // name that is formatted: "D%c" with character 0x94.
  const Row rows[] = {
      {8, 0x4B1740, 0x4B1740},      {9, 0x4B174C, 0x4B174C},      {13, 0x4B16DC, 0x4B16DC},
      {32, 0x4B175C, 0x4B16D0},     {0x4700, 0x4B1774, 0x4B16FC}, {0x4800, 0x4B1790, 0x4B1720},
      {0x4900, 0x4B1780, 0x4B170C}, {0x4B00, 0x4B179C, 0x4B1730}, {0x4C00, 0x4B1750, 0x4B1750},
      {0x4D00, 0x4B17A4, 0x4B1738}, {0x4F00, 0x4B177C, 0x4B1704}, {0x5000, 0x4B1794, 0x4B1728},
      {0x5100, 0x4B1788, 0x4B1714}, {0x5200, 0x4B1764, 0x4B16E4}, {0x5300, 0x4B176C, 0},
  };
  for (const Row& r : rows) {
    second_set(false);
    EXPECT_EQ(name_of(r.code), tag(r.first)) << std::hex << r.code;
    second_set(true);
    EXPECT_EQ(name_of(r.code), r.second ? tag(r.second) : std::string("D\x94")) << std::hex << r.code;
  }
}

TEST_F(KeyNamesTest, PrintableKeysShowTheirCharacter) {
  struct Row {
    uint32_t code;
    bool second;
    std::string name;
  };
  // The first set shows letters in upper case and has no name for 127 or 129. The second keeps the
  // case and also names 129 and 225, but not 130.
  const Row rows[] = {
      {97, false, "A"},  {97, true, "a"},     {'z', false, "Z"},      {'!', false, "!"},
      {126, true, "~"},  {129, true, "\x81"}, {225, true, "\xE1"},    {129, false, "unchanged"},
      {130, true, "unchanged"}, {127, false, "unchanged"}, {0x4A00, false, "unchanged"}, {1, true, "unchanged"},
  };
  for (const Row& r : rows) {
    second_set(r.second);
    EXPECT_EQ(name_of(r.code), r.name) << r.code << (r.second ? " second set" : "");
  }
}

// Feeds the capture from queues, where an empty queue answers 0, meaning no key.
class BindingTest : public KeyNamesTest {
 protected:
  void SetUp() override {
    KeyNamesTest::SetUp();
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      // Counted even when the ring is empty, so a test can prove that the ring was not asked at
      // all.
      ++ring_reads;
      c.eax = ring.empty() ? 0 : ring.front();
      if (!ring.empty()) ring.pop_front();
    });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) {
      c.eax = menu.empty() ? 0 : menu.front();
      if (!menu.empty()) menu.pop_front();
    });
    pump = &contract_fake(kFeMusicPumpContract);
    lap = &contract_fake(kTickLapContract, tick_lap_answer);
    flush = &fake_routine(kKeyFlush);
    contract_fake(kMemClearContract, mem_clear_answer);
    guest_w32(kInputMutex, 0x55);
    // The mouse poll is called through an address kept in guest memory, so the slot has to point
    // at the fake routine.
    guest_w32(kMouseSlotPoll, kPoll);
    fake_routine(kPoll).body = [this](GuestCpuState& c) { c.eax = buttons; };
  }
  uint32_t capture() {
    write_string(kKeyNamesBuffer, "unchanged");
    return run(kKeyReadBinding, kKeyNamesBuffer);
  }

  static constexpr uint32_t kPoll = 0x4A0200;
  std::deque<uint32_t> ring, menu;
  uint32_t ring_reads = 0;
  uint32_t buttons = 0;
  FakeRoutine* pump = nullptr;
  FakeRoutine* lap = nullptr;
  FakeRoutine* flush = nullptr;
};

TEST_F(BindingTest, ReservedKeysAreRefusedAndTheFirstAcceptedOneIsNamed) {
  struct Row {
    const char* what;
    bool second;
    std::vector<uint32_t> keys;
    uint32_t code;
    std::string name;
  };
  // Keys are taken from the front until one is accepted, and a letter comes back in upper case:
  // 'a' is returned as 'A'. The capture has name strings of its own, so Up is 0x4B17E8 here and
  // not the 0x4B1790 of the first set. In the second set 132 becomes 142, the same umlaut as a
  // capital.
  const Row rows[] = {
      {"M P m p refused, Up taken", false, {'M', 'P', 'm', 'p', 0x4800}, 0x4800, tag(0x4B17E8)},
      {"letter in upper case", false, {'a'}, 'A', "A"},
      {"Tab and signs refused", false, {9, '!', '(', '+', '-', ':', '<', '@', '^', '_', '{', '~', 'q'}, 'Q', "Q"},
      {"keys without a name ignored", false, {0x4A00, 200, 'k'}, 'K', "K"},
      {"Delete", false, {0x5300}, 0x5300, tag(0x4B17C4)},
      {"Space in the first set", false, {' '}, ' ', tag(0x4B17AC)},
      {"Esc cancels", false, {27, 'a'}, 0, "unchanged"},
      {"second set: grave refused", true, {96, 'x'}, 'X', "X"},
      {"second set: umlaut to upper case", true, {132}, 142, "\x8E"},
      {"second set: key after Space dropped", true, {' ', 'y', 'w'}, ' ', tag(0x4B17AC)},
      {"second set: key after Backspace dropped", true, {'!', 8, 'z'}, 8, tag(0x4B1804)},
      {"second set: sharp s", true, {225}, 225, "\xE1"},
  };
  for (const Row& r : rows) {
    second_set(r.second);
    // Replaces whatever the previous row left unread, such as the 'a' behind Esc.
    ring.assign(r.keys.begin(), r.keys.end());
    guest_w32(kKeyRawMode, 1);
    EXPECT_EQ(capture(), r.code) << r.what;
    EXPECT_EQ(read_string(kKeyNamesBuffer), r.name) << r.what;
    EXPECT_EQ(guest_r32(kKeyRawMode), 1u) << r.what << ": back in raw mode";
  }
}

TEST_F(BindingTest, WaitsForTheMenuKeysToEndThenFlushesAndRestartsTheInterval) {
  // Two menu keys and then 0, which ends the wait; only after that is the 'h' in the ring looked
  // at.
  menu = {0x20, 0x0D, 0};
  ring = {'h'};
  guest_w16(kMenuPointerVisible, 1);
  EXPECT_EQ(capture(), uint32_t{'H'});
  EXPECT_TRUE(menu.empty());
  EXPECT_EQ(lap->calls.size(), 1u);
  EXPECT_EQ(flush->calls.size(), 1u);
  EXPECT_GE(pump->calls.size(), 4u);  // three waiting passes, one reading pass
}

TEST_F(BindingTest, ShiftReadsNoKeyAndTheRightButtonOrTheLinkBarrierCancels) {
  hold(kScanLeftShift);
  ring = {'a'};
  // Bit 1 is the right button. With Shift held the loop reads no key, so the button is what ends
  // the capture.
  buttons = 2;
  guest_w16(kMenuPointerVisible, 1);
  EXPECT_EQ(capture(), 0u);
  // The 'a' therefore stays in the ring and serves the second half of the test.
  EXPECT_EQ(ring_reads, 0u);
  EXPECT_EQ(guest_r16(kMenuMouseButtons), 2u);
  release_all();
  buttons = 0;
  // Shift and the button are released, so the one key is read this time, but the barrier still
  // turns the result into 0.
  guest_w16(kLinkHostBarrier, 1);
  EXPECT_EQ(capture(), 0u);
  EXPECT_EQ(ring.size(), 0u);  // one key read, then cancelled
}

TEST_F(KeyNamesTest, BindingConflicts) {
  struct Row {
    const char* what;
    std::vector<uint16_t> settings;
    uint32_t conflict;
  };
  // The first three values are the devices for steering, pedals and gears; two equal ones clash
  // unless they are 0, the keyboard. The ten keys follow. When steering has a device, its two keys
  // are replaced by small placeholder numbers, so 65 twice does no harm, yet those numbers are
  // compared like keys and a real code of 1 meets one.
  const Row rows[] = {
      {"keyboard defaults", {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 77}, 0},
      {"steering and pedals on axis 1", {1, 1, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 77}, 1},
      {"gears and steering on one device", {4, 0, 4, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 77}, 1},
      {"gears and pedals on one device", {0, 3, 3, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 77}, 1},
      {"steering and gears both keys", {0, 2, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 77}, 0},
      {"two actions on one key", {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 65, 32, 67, 72, 77}, 1},
      {"handbrake and horn share", {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 72, 67, 72, 77}, 1},
      {"the last key is not compared", {0, 0, 0, 0x4B00, 0x4D00, 0x4800, 0x5000, 65, 90, 32, 67, 72, 72}, 0},
      {"a device's keys are placeholders", {1, 0, 0, 65, 65, 0x4800, 0x5000, 66, 90, 32, 67, 72, 77}, 0},
      {"a placeholder meets a key code", {1, 0, 0, 0, 0, 1, 0x5000, 66, 90, 32, 67, 72, 77}, 1},
  };
  for (const Row& r : rows) {
    for (uint32_t i = 0; i < kControlSettingsCount; ++i) guest_w16(kControlSettings + 2 * i, r.settings[i]);
    EXPECT_EQ(run(kKeyCheckBindings), r.conflict) << r.what;
  }
}

}  // namespace
