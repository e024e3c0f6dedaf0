// The menu key readers: the order of their chains for each reader, the hotkeys (link abort, the
// mute, the screen capture, the heap browser), the function keys, Tab, the joystick, and the two
// random picks.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/frontend/fe_keys_fixture.h"
#include "tests/kit/contracts/key_contracts.h"
#include "tests/kit/contracts/sys_start_contracts.h"

namespace {

// Holds down keys in the guest's key table, calls the menu key readers, and compares the code each
// one answers and the hotkey work it sets off; the last test feeds chosen numbers to two random
// pickers. Held keys, joystick values, guest words and the call logs of the fakes last from one
// call to the next within a test, so the order of the steps matters, and keys are released or
// words reset where a later check depends on it.
constexpr uint32_t kReaderEsc = 0x01, kReaderTab = 0x0F, kReaderEnter = 0x1C, kReaderSpace = 0x39, kReaderUp = 0x48, kReaderDown = 0x50;
constexpr uint32_t kReaderLeft = 0x4B, kReaderRight = 0x4D, kReaderIns = 0x52, kReaderDel = 0x53, kReaderHome = 0x47, kReaderF1 = 0x3B, kReaderF4 = 0x3E;
// Where a reader answers these keys, it gives the bare scan code: Y comes back as 0x15, not as the
// character 'y'. The arrows come back as the scan code times 256, so Up is 0x4800.
constexpr uint32_t kReaderCtrl = 0x1D, kReaderLShift = 0x2A, kReaderRShift = 0x36, kReaderAlt = 0x38, kReaderY = 0x15, kReaderN = 0x31, kReaderJ = 0x24;
constexpr uint32_t kReaderF5 = 0x3F, kReaderF10 = 0x44;

class FeKeysReaderTest : public FeKeysTest {};

TEST_F(FeKeysReaderTest, EachReaderAnswersItsChainInOrder) {
  struct Row {
    const char* what;
    std::vector<uint32_t> held;
    uint32_t joy_button, joy_direction;
    uint32_t menu, audio, race;  // expected codes of the three polling readers
  };
  // Two keys held together show which one a chain asks for first. The general and audio readers go
  // Esc, Space, Enter; the race reader goes Space, Enter, Esc, so Esc with Enter gives 27, 27 and
  // 13. The race reader passes over Insert, Delete, the modifiers and the letters, but is the only
  // one of the three to answer Tab.
  const Row rows[] = {
      {"nothing", {}, 0, 0, 0, 0, 0},
      {"Esc", {kReaderEsc}, 0, 0, 27, 27, 27},
      {"Space and Enter", {kReaderSpace, kReaderEnter}, 0, 0, 32, 32, 32},
      {"Esc and Enter", {kReaderEsc, kReaderEnter}, 0, 0, 27, 27, 13},
      {"Esc and Space", {kReaderEsc, kReaderSpace}, 0, 0, 27, 27, 32},
      {"Up", {kReaderUp}, 0, 0, 0x4800, 0x4800, 0x4800},
      {"Down", {kReaderDown}, 0, 0, 0x5000, 0x5000, 0x5000},
      {"Left and Right", {kReaderLeft, kReaderRight}, 0, 0, 0x4B00, 0x4B00, 0x4B00},
      {"Right", {kReaderRight}, 0, 0, 0x4D00, 0x4D00, 0x4D00},
      {"Enter before an arrow", {kReaderUp, kReaderEnter}, 0, 0, 13, 13, 13},
      {"Insert", {kReaderIns}, 0, 0, 0x5200, 0x5200, 0},
      {"Delete", {kReaderDel}, 0, 0, 0x5300, 0x5300, 0},
      {"Ctrl and an arrow", {kReaderCtrl, kReaderDown}, 0, 0, 0x5000, 0x5000, 0x5000},
      {"Ctrl", {kReaderCtrl}, 0, 0, 0x1D, 0x1D, 0},
      {"left Shift", {kReaderLShift}, 0, 0, 0x2A, 0x2A, 0},
      {"right Shift", {kReaderRShift}, 0, 0, 0x36, 0x36, 0},
      {"Alt", {kReaderAlt}, 0, 0, 0x38, 0x38, 0},
      {"Shift before Ctrl", {kReaderCtrl, kReaderLShift}, 0, 0, 0x2A, 0x2A, 0},
      {"modifier before a letter", {kReaderAlt, kReaderY}, 0, 0, 0x38, 0x38, 0},
      {"Y", {kReaderY}, 0, 0, 0x15, 0x15, 0},
      {"N", {kReaderN}, 0, 0, 0x31, 0x31, 0},
      {"J", {kReaderJ}, 0, 0, 0x24, 0x24, 0},
      {"Y before N", {kReaderN, kReaderY}, 0, 0, 0x15, 0x15, 0},
      {"Tab", {kReaderTab}, 0, 0, 0, 0, 9},
      {"Tab hides the joystick", {kReaderTab}, 32, 0, 0, 0, 9},
      {"arrow before Tab, Tab before the arrows in the race", {kReaderTab, kReaderUp}, 0, 0, 0x4800, 0x4800, 9},
      {"F10 alone is no key", {kReaderF10}, 0, 0, 0, 0, 0},
      {"F10 and Enter", {kReaderF10, kReaderEnter}, 0, 0, 13, 13, 13},
      {"F1 without the flag", {kReaderF1}, 0, 0, 0, 0, 0},
      {"joystick button 1", {}, 32, 0, 32, 32, 32},
      {"joystick button 2", {}, 13, 0, 13, 13, 13},
      {"button before direction", {}, 32, 0x4800, 32, 32, 32},
      {"direction", {}, 0, 0x4B00, 0x4B00, 0x4B00, 0x4B00},
      {"keyboard before joystick", {kReaderDown}, 32, 0, 0x5000, 0x5000, 0x5000},
  };
  for (const Row& r : rows) {
    release_all();
    for (uint32_t s : r.held) hold(s);
    joy_button = r.joy_button;
    joy_direction = r.joy_direction;
    // Reading does not use a key up, so all three readers can be asked in turn about the same held
    // keys.
    EXPECT_EQ(run(kMenuReadKey), r.menu) << r.what;
    EXPECT_EQ(run(kMenuReadKeyAudio), r.audio) << r.what;
    EXPECT_EQ(run(kMenuReadKeyRace), r.race) << r.what;
  }
  // The rows include F10 alone and F10 with Enter, so this also shows that F10 without Ctrl sets
  // off nothing.
  EXPECT_TRUE(mute->calls.empty());
  EXPECT_TRUE(capture->calls.empty());
  EXPECT_EQ(guest_r16(kLinkAbort), 0u);
}

TEST_F(FeKeysReaderTest, FunctionKeysOnlyWhileTheRaceOptionsScreenRuns) {
  guest_w16(kFunctionKeyFlag, 1);
  // Each code is the scan code times 256: i = 2 holds 0x3D and expects 0x3D00.
  const uint32_t expected[] = {0x3B00, 0x3C00, 0x3D00, 0x3E00};
  for (uint32_t i = 0; i < 4; ++i) {
    release_all();
    hold(kReaderF1 + i);
    EXPECT_EQ(run(kMenuReadKey), expected[i]) << i;
    EXPECT_EQ(run(kMenuReadKeyAudio), 0u) << i;  // the audio page has no function keys
    EXPECT_EQ(run(kMenuReadKeyRace), 0u) << i;
  }
  // F4 is still held from the last pass of the loop, so Delete has a function key to compete with.
  hold(kReaderDel);
  EXPECT_EQ(run(kMenuReadKey), 0x5300u);  // Delete comes first
  release_all();
  hold(kReaderF4);
  hold(kReaderCtrl);
  EXPECT_EQ(run(kMenuReadKey), 0x3E00u);  // before the modifiers
  // With the flag off the held F4 counts for nothing, and the chain goes on to Ctrl.
  guest_w16(kFunctionKeyFlag, 0);
  EXPECT_EQ(run(kMenuReadKey), 0x1Du);
}

TEST_F(FeKeysReaderTest, CtrlF10AsksTheLinkToGiveUpOnlyInALinkedGame) {
  hold(kReaderF10);
  hold(kReaderCtrl);
  // Enter or the joystick button would give 13 or 32 if the chain went on. The answer 0 shows that
  // Ctrl+F10 ends the call even when no link is running.
  hold(kReaderEnter);
  joy_button = 32;
  for (uint32_t r : {kMenuReadKey, kMenuReadKeyAudio, kMenuReadKeyChar}) {
    guest_w16(kLinkModeWord, 0);
    // Cleared for each reader, because the 1 set through the reader before would fail the check
    // without a link.
    guest_w16(kLinkAbort, 0);
    EXPECT_EQ(run(r), 0u) << std::hex << r;
    EXPECT_EQ(guest_r16(kLinkAbort), 0u) << std::hex << r;
    guest_w16(kLinkModeWord, 2);
    EXPECT_EQ(run(r), 0u) << std::hex << r;
    EXPECT_EQ(guest_r16(kLinkAbort), 1u) << std::hex << r;
  }
  // The race reader has no hotkeys.
  guest_w16(kLinkAbort, 0);
  // The link mode is still 2 here, so only the choice of reader keeps the abort word at 0.
  EXPECT_EQ(run(kMenuReadKeyRace), 13u);
  EXPECT_EQ(guest_r16(kLinkAbort), 0u);
  EXPECT_TRUE(joystick->calls.empty());  // every hotkey answered before the joystick
}

TEST_F(FeKeysReaderTest, F5MutesOnEveryCallWhileHeld) {
  hold(kReaderF5);
  hold(kReaderSpace);
  // The mute is called once per read, not once per press: three reads with F5 held make three
  // calls. Space is held too, and the answer 0 instead of 32 shows that the hotkey ends the read.
  for (uint32_t i = 1; i <= 3; ++i) {
    EXPECT_EQ(run(kMenuReadKey), 0u);
    EXPECT_EQ(mute->calls.size(), i);
  }
  EXPECT_EQ(run(kMenuReadKeyAudio), 0u);
  EXPECT_EQ(run(kMenuReadKeyChar), 0u);
  EXPECT_EQ(mute->calls.size(), 5u);
  EXPECT_EQ(run(kMenuReadKeyRace), 32u);
  EXPECT_EQ(mute->calls.size(), 5u);
  // Ctrl+F10 comes before the mute.
  hold(kReaderF10);
  hold(kReaderCtrl);
  EXPECT_EQ(run(kMenuReadKey), 0u);
  EXPECT_EQ(mute->calls.size(), 5u);
}

TEST_F(FeKeysReaderTest, CtrlInsertSavesNumberedCapturesWithTheDiagnosticsOn) {
  write_string(kCaptureNameFormat, "shot%d.bmp");
  guest_w16(kCaptureCounter, 7);
  guest_w32(kDebugLevel, 2);
  hold(kReaderIns);
  hold(kReaderCtrl);
  EXPECT_EQ(run(kMenuReadKeyAudio), 0u);
  EXPECT_EQ(run(kMenuReadKeyChar), 0u);
  ASSERT_EQ(captured.size(), 2u);
  // The number is put in the name before the counter steps up, so a counter of 7 gives shot7 and
  // stands at 9 after two captures.
  EXPECT_EQ(captured[0], "shot7.bmp");
  EXPECT_EQ(captured[1], "shot8.bmp");
  EXPECT_EQ(guest_r16(kCaptureCounter), 9u);
  EXPECT_EQ(capture->calls[0].stack[0], kCaptureName);
  // The general reader has no capture: Insert is a menu key there.
  EXPECT_EQ(run(kMenuReadKey), 0x5200u);
  EXPECT_EQ(captured.size(), 2u);
  // The counter wraps as a signed 16-bit word.
  guest_w16(kCaptureCounter, 0x7FFF);
  // 0x7FFF prints as 32767 and steps to 0x8000; that prints as -32768 and steps to 0x8001.
  run(kMenuReadKeyAudio);
  EXPECT_EQ(captured.back(), "shot32767.bmp");
  run(kMenuReadKeyAudio);
  EXPECT_EQ(captured.back(), "shot-32768.bmp");
  EXPECT_EQ(guest_r16(kCaptureCounter), 0x8001u);
  // Diagnostics off: no capture, the chain goes on.
  guest_w32(kDebugLevel, 0);
  // Ctrl is still held, but Insert comes before the modifiers in the chain, so the answer is not
  // 0x1D.
  EXPECT_EQ(run(kMenuReadKeyAudio), 0x5200u);
  EXPECT_EQ(captured.size(), 4u);
}

TEST_F(FeKeysReaderTest, TheTypedInputReaderTakesQueuedKeysBetweenHotkeysAndModifiers) {
  // Keys waiting in the queue come once each; then the held modifiers and the joystick.
  std::vector<uint32_t> queue = {'a', 0x4800, 'b'};
  // The queue is captured by reference, so the later assignments to it refill what this fake hands
  // out. An empty queue answers 0.
  contract_fake(kKeyReadCharContract, [&queue](GuestCpuState& c) {
    key_read_char_answer(c, queue.empty() ? 0 : queue.front());
    if (!queue.empty()) queue.erase(queue.begin());
  });
  hold(kReaderCtrl);
  hold(kReaderEnter);  // held keys other than the modifiers are not read
  EXPECT_EQ(run(kMenuReadKeyChar), uint32_t{'a'});
  EXPECT_EQ(run(kMenuReadKeyChar), 0x4800u);
  EXPECT_EQ(run(kMenuReadKeyChar), uint32_t{'b'});
  // Ctrl was held during the three reads before as well, but is answered only now that the queue
  // is empty.
  EXPECT_EQ(run(kMenuReadKeyChar), 0x1Du);
  release_all();
  hold(kReaderEnter);
  EXPECT_EQ(run(kMenuReadKeyChar), 0u);
  joy_direction = 0x5000;
  EXPECT_EQ(run(kMenuReadKeyChar), 0x5000u);
  hold(kReaderTab);
  // The joystick still points down; the held Tab hides it, as it does for the general and audio
  // readers.
  EXPECT_EQ(run(kMenuReadKeyChar), 0u);
  joy_direction = 0;
  // Home opens the heap browser only with the diagnostics on, before everything else.
  release_all();
  hold(kReaderHome);
  queue = {'c'};
  EXPECT_EQ(run(kMenuReadKeyChar), uint32_t{'c'});
  EXPECT_TRUE(heap_browser->calls.empty());
  guest_w32(kDebugLevel, 1);
  // A queued key and a live Ctrl+F10 are both on offer with Home. The queue keeping its one key
  // and the abort word staying 0 show that neither was looked at.
  queue = {'d'};
  hold(kReaderF10);
  hold(kReaderCtrl);
  guest_w16(kLinkModeWord, 1);
  EXPECT_EQ(run(kMenuReadKeyChar), 0u);
  EXPECT_EQ(heap_browser->calls.size(), 1u);
  EXPECT_EQ(guest_r16(kLinkAbort), 0u);  // the browser came first
  EXPECT_EQ(queue.size(), 1u);
  // The other readers have no heap browser.
  release_all();
  hold(kReaderHome);
  EXPECT_EQ(run(kMenuReadKey), 0u);
  EXPECT_EQ(run(kMenuReadKeyAudio), 0u);
  EXPECT_EQ(heap_browser->calls.size(), 1u);
}

TEST_F(FeKeysReaderTest, RandomPicksOfOneInThree) {
  struct Row {
    uint32_t r, pick;
  };
  // Each pick covers 10922 draws: 10921 gives 0, 10922 gives 1 and 21844 gives 2. The two draws
  // left over at the top, 32766 and 32767, give 0.
  const Row rows[] = {{0, 0},     {10921, 0}, {10922, 1}, {21843, 1}, {21844, 2},
                      {32765, 2}, {32766, 0}, {32767, 0}};
  uint32_t seeded = 0, drawn = 0;
  contract_fake(kRtTimeContract, [](GuestCpuState& c) {
    EXPECT_EQ(c.eax, 0u);
    rt_time_answer(c, 820000000);
  });
  contract_fake(kRtSrandContract, [&seeded](GuestCpuState& c) { seeded = c.eax; });
  FakeRoutine& rand = contract_fake(kRtRandContract);
  for (const Row& row : rows) {
    contract_answer(rand, kRtRandContract, [&drawn, row](GuestCpuState& c) {
      ++drawn;
      rt_rand_answer(c, row.r);
    });
    // This picker is called without run(), so the two registers it must keep are set and checked
    // by hand.
    cpu.ebx = 0xB0B0B0B0;
    cpu.edx = 0x3D3D3D3D;
    EXPECT_EQ(call_routine(kFeRandomThree), row.pick) << row.r;
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.edx, 0x3D3D3D3Du);
    EXPECT_EQ(seeded, 820000000u);
  }
  // Eight rows and eight draws: each pick draws once, and the leftover values at the top are not
  // drawn again.
  EXPECT_EQ(drawn, 8u);
  // Here the thirds are cut from a 32-bit number: 0x55555554 still gives 0, 0x55555555 gives 1 and
  // 0xAAAAAAAA gives 2.
  const uint32_t sys_rows[][2] = {{0, 0}, {0x55555554, 0}, {0x55555555, 1}, {0xAAAAAAAA, 2},
                                  {0xFFFFFFFE, 2}, {0xFFFFFFFF, 3}};
  contract_fake(kSysRandomContract, sys_random_answer);
  for (const auto& row : sys_rows) {
    sys_random_state_next(row[0]);
    EXPECT_EQ(run(kFeRandomThreeSys), row[1]) << std::hex << row[0];
  }
}

}  // namespace
