// The keyboard layer: translation by the held modifiers (and the bound on scan codes beyond the
// tables), Caps Lock, Ctrl+Esc, the reverse lookup, the lock keys, the character reader and the
// key ring readers.
#include <cstdint>
#include <deque>
#include <vector>

#include "game/controls/controls_neighbours.h"
#include "tests/game/controls/controls_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

// These tests drive the keyboard layer from scan code to finished character. The fixture writes
// small translation tables into guest memory, and tests then hold modifiers, set toggles and call
// the routines. Translation reads the held-key bytes and the Caps Lock state that other calls here
// change, so tests which reuse them release keys between cases. The system side, such as the
// mutex, lock-key events, program exit and key ring, is faked, and the recorded calls are checked.
// The readers at the end take characters from standard input, a source routine or the ring.
class KeyboardTest : public ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    write_layout();
  }
  uint32_t translate(uint32_t scan) { return call_routine(kKeyTranslate, {scan}); }
};

TEST_F(KeyboardTest, TranslationPicksTheTableOfTheHeldModifiers) {
  struct Row {
    const char* what;
    std::vector<uint32_t> held;
    uint32_t caps;
    uint32_t scan;
    uint32_t code;
  };
  // Alt is decided first, then Ctrl, Shift and Caps Lock. Caps Lock has its own table: scan code
  // 0x02 stays '1' there, while Shift makes it '!'. An entry with the high bit set stands for an
  // extended key, its low seven bits moving to the high byte: 0xC8 becomes 0x4800.
  const Row rows[] = {
      {"plain letter", {}, 0, 0x1E, 'a'},
      {"left Shift", {kScanLeftShift}, 0, 0x1E, 'A'},
      {"right Shift", {kScanRightShift}, 0, 0x1E, 'A'},
      {"Caps Lock", {}, 1, 0x1E, 'A'},
      {"Caps Lock digit", {}, 1, 0x02, '1'},
      {"Shift wins over Caps Lock", {kScanLeftShift}, 1, 0x02, '!'},
      {"Ctrl", {kScanCtrl}, 0, 0x1E, 1},
      {"Ctrl wins over Shift", {kScanCtrl, kScanLeftShift}, 0, 0x1E, 1},
      {"Alt and Ctrl use the Alt table", {kScanAlt, kScanCtrl}, 0, 0x1E, 0x1E00},
      {"extended key", {}, 0, 0x48, 0x4800},
      {"key without an entry", {}, 0, 0x05, 0},
  };
  for (const Row& r : rows) {
    // Held keys live in guest memory and would otherwise carry over into the next row.
    release_all();
    for (uint32_t s : r.held) hold(s);
    guest_w32(kKeyCapsToggle, r.caps);
    EXPECT_EQ(translate(r.scan), r.code) << r.what;
  }
}

TEST_F(KeyboardTest, ScanCodesBeyondTheTablesAreNoKey) {
  // The bytes past the plain table's 91 are the Shift table's and beyond.
  guest_w8(kKeyTables + kKeyTableBytes + 0, 'X');
  guest_w8(kKeyTables + kKeyTableBytes + 2, 'Y');
  for (uint32_t scan : {91u, 93u, 127u, 200u, 255u}) EXPECT_EQ(translate(scan), 0u) << scan;
  EXPECT_EQ(translate(90), 0u);  // the last scan code in the tables, empty here
  // The same scan code gives a character once its entry is filled, so the bound does not cut off
  // the last one.
  guest_w8(kKeyTables + 90, 'z');
  EXPECT_EQ(translate(90), uint32_t{'z'});
}

TEST_F(KeyboardTest, CapsLockFlipsItsStateAndIsNotAKey) {
  EXPECT_EQ(translate(kScanCapsLock), 0u);
  EXPECT_EQ(guest_r32(kKeyCapsToggle), 1u);
  EXPECT_EQ(translate(0x1E), uint32_t{'A'});
  EXPECT_EQ(translate(kScanCapsLock), 0u);
  EXPECT_EQ(guest_r32(kKeyCapsToggle), 0u);
  EXPECT_EQ(translate(0x1E), uint32_t{'a'});
}

TEST_F(KeyboardTest, CtrlEscEndsTheProgramOnlyWhenEnabledAndWithoutAlt) {
  // The fake exit throws instead of returning, as a real exit never comes back to its caller.
  FakeRoutine& exit = contract_fake(kRtExitContract);
  hold(kScanCtrl);
  EXPECT_EQ(translate(kScanEsc), 27u);  // not enabled
  EXPECT_TRUE(exit.calls.empty());
  guest_w32(kKeyCtrlEscExit, 1);
  hold(kScanAlt);
  EXPECT_EQ(translate(kScanEsc), 27u);  // Alt + Ctrl: the Alt table, no exit
  EXPECT_TRUE(exit.calls.empty());
  // With Alt released, the same call now passes all three conditions: Ctrl held, Alt not held,
  // exit enabled.
  hold(kScanAlt, false);
  try {
    translate(kScanEsc);
    ADD_FAILURE() << "Ctrl + Esc came back";
  } catch (const ContractProgramEnd& end) {
    EXPECT_EQ(end.status, 0u);
  }
  ASSERT_EQ(exit.calls.size(), 1u);
}

TEST_F(KeyboardTest, KeyCodeToScanSearchesTheFiveTablesInOrder) {
  struct Row {
    uint32_t code, scan;
  };
  // An extended code is searched for in its table form, so 0x4800 is looked up as 0xC8. The upper
  // half of the argument is ignored, which makes 0x14800 the same key, and 0 means not found.
  const Row rows[] = {
      {0x4800, 0x48},  // 0xC8 in the plain table
      {'a', 0x1E},     {'A', 0x1E},  // only in the Shift and Caps Lock tables
      {0x1E00, 0x1E},  // 0x9E only in the Alt table
      {'!', 0x02},     {'~', 0},     // in no table
      {0x14800, 0x48},               // 16 bits of the code
  };
  for (const Row& r : rows) EXPECT_EQ(call_routine(kKeyCodeToScan, {r.code}), r.scan) << std::hex << r.code;
}

TEST_F(KeyboardTest, LockKeysAreToggledOnlyWhenTheirStateDiffers) {
  FakeStub& get_key_state = fake_stub("GetKeyState", 1);
  FakeStub& keybd_event = fake_stub("keybd_event", 4);
  import_slot_bind(0x531500, get_key_state.address);
  import_slot_bind(0x531504, keybd_event.address);
  uint32_t state_bits = 0;
  // Answers with the value set for the current row, whichever key is asked about.
  get_key_state.fn = [&](uint32_t) { return state_bits; };
  struct Row {
    uint32_t lock, state, now;
    std::vector<std::vector<uint32_t>> events;
  };
  // Lock 0 is Caps Lock, 1 Num Lock and 2 Scroll Lock; 3 is none and does nothing. Only the lowest
  // bit of the key state tells whether a lock is on, so 0xFF81 counts as on. A change is a press
  // and a release, flag 2 marking the release; Num Lock also carries the extended flag 1, giving 1
  // and 3.
  const Row rows[] = {
      {1, 0, 0, {}},
      {1, 0, 0xFF81, {{0x90, 0x45, 1, 0}, {0x90, 0x45, 3, 0}}},
      {0, 1, 0, {{0x14, 0x3A, 0, 0}, {0x14, 0x3A, 2, 0}}},
      {2, 1, 0, {{0x91, 0x46, 0, 0}, {0x91, 0x46, 2, 0}}},
      {2, 1, 1, {}},
      {3, 1, 0, {}},
  };
  for (const Row& r : rows) {
    keybd_event.calls.clear();
    state_bits = r.now;
    call_routine(kKeySetLock, {r.lock, r.state});
    EXPECT_EQ(keybd_event.calls, r.events) << r.lock << " " << r.state;
  }
  keybd_event.calls.clear();
  // Num Lock is on here, so switching it off takes one press and one release.
  state_bits = 1;
  call_routine(kKeyNumLockOff, {});
  EXPECT_EQ(keybd_event.calls.size(), 2u);
}

TEST_F(KeyboardTest, RawModeCreatesTheMutexOnceAndForgetsHeldKeys) {
  FakeStub& create = fake_stub("CreateMutexA", 3);
  import_slot_bind(0x531508, create.address);
  create.fn = [](uint32_t) { return 0x1234u; };
  // The held-key table is cleared through this routine, so the fake has to do the clearing for the
  // zeros below to appear.
  listed_fake(kMemClear, mem_clear_answer);
  hold(0x1E);
  // The highest entry that a seven-bit scan code can reach, so the clearing is checked up to
  // there.
  hold(0x7F);
  call_routine(kKeyRawModeOn, {});
  EXPECT_EQ(guest_r32(kInputMutex), 0x1234u);
  EXPECT_EQ(guest_r32(kKeyRawMode), 1u);
  EXPECT_EQ(guest_r8(kKeyStateTable + 0x1E), 0u);
  EXPECT_EQ(guest_r8(kKeyStateTable + 0x7F), 0u);
  call_routine(kKeyRawModeOff, {});
  EXPECT_EQ(guest_r32(kKeyRawMode), 0u);
  call_routine(kKeyRawModeOn, {});
  // Raw mode was switched on twice, but the second time the handle was already there.
  EXPECT_EQ(create.calls.size(), 1u);
  EXPECT_EQ(create.calls[0][0], 0u);
}

TEST_F(KeyboardTest, CharacterReaderUsesItsSourceOnceTheDisplayIsUp) {
  constexpr uint32_t kSource = 0x4A0000;
  constexpr uint32_t kBuffer = 0x3000000;
  FakeRoutine& source = fake_routine(kSource);
  source.eax = 'q';
  // Setting the source returns the address it was given.
  EXPECT_EQ(call_routine(kKeySetCharSource, {kSource}), kSource);
  // Before the display: the standard input stream's buffered characters.
  write_string(kBuffer, "x\r");
  guest_w32(kStdinStream + kStdinNext, kBuffer);
  // Two characters are buffered, 'x' and the carriage return, so no refill is needed.
  guest_w32(kStdinStream + kStdinCount, 2);
  EXPECT_EQ(call_routine(kKeyReadChar, {}), uint32_t{'x'});
  EXPECT_EQ(guest_r32(kStdinStream + kStdinCount), 1u);
  EXPECT_EQ(call_routine(kKeyReadChar, {}), 0u);  // carriage return stays buffered
  EXPECT_EQ(guest_r32(kStdinStream + kStdinNext), kBuffer + 1);
  // Overwrites the waiting carriage return, so the 0 below can only come from the end-of-stream
  // flag.
  write_string(kBuffer + 1, "y");
  guest_w32(kStdinStream + kStdinFlags, 4);  // end of stream
  EXPECT_EQ(call_routine(kKeyReadChar, {}), 0u);
  EXPECT_TRUE(source.calls.empty());
  // From here on the screen state sends the reader to the source routine; until now it was never
  // called.
  guest_w32(kScreenState, 1);
  EXPECT_EQ(call_routine(kKeyReadChar, {}), uint32_t{'q'});
  EXPECT_EQ(source.calls.size(), 1u);
}

TEST_F(KeyboardTest, ReadersTakeTheKeyRingThroughTheWindowLayer) {
  std::deque<uint32_t> ring = {'a', 0x4800, 'b'};
  listed_fake(kWndReadKey, [&](GuestCpuState& c) {
    c.eax = ring.empty() ? 0 : ring.front();
    if (!ring.empty()) ring.pop_front();
  });
  EXPECT_EQ(call_routine(kKeyGet, {}), uint32_t{'a'});
  call_routine(kKeyFlush, {});
  // The flush reads on until the ring answers 0, so both remaining keys are gone.
  EXPECT_TRUE(ring.empty());
  EXPECT_EQ(call_routine(kKeyGet, {}), 0u);

  // key_wait_char runs the service tick until the source gives a character.
  FakeRoutine& service = contract_fake(kTickServiceContract, tick_service_answer);
  constexpr uint32_t kSource = 0x4A0000;
  // Two empty answers, then a character. The fake does not check for an empty queue, so the wait
  // has to stop at 'z'.
  std::deque<uint32_t> typed = {0, 0, 'z'};
  fake_routine(kSource).body = [&](GuestCpuState& c) {
    c.eax = typed.front();
    typed.pop_front();
  };
  guest_w32(kKeyCharSource, kSource);
  guest_w32(kScreenState, 1);
  EXPECT_EQ(call_routine(kKeyWaitChar, {}), uint32_t{'z'});
  // The service tick runs once per attempt, including the one that succeeds.
  ASSERT_EQ(service.calls.size(), 3u);
  EXPECT_EQ(service.calls[0].stack[0], 0u);
}

TEST_F(KeyboardTest, KeyIsDownReadsTheHeldByteOfTheLowSevenBits) {
  hold(0x48);
  EXPECT_EQ(call_routine(kKeyIsDown, {0x48}), 1u);
  // 0xC8 & 0x7F is 0x48, so the high bit makes no difference.
  EXPECT_EQ(call_routine(kKeyIsDown, {0xC8}), 1u);
  EXPECT_EQ(call_routine(kKeyIsDown, {0x49}), 0u);
}

}  // namespace
