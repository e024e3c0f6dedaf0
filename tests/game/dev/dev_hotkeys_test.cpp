// The developer hotkeys: their registration, and each hotkey reached through the product's key
// path (key script, host key ring, the window's key handlers, the key ring, key_translate,
// key_get_after_hotkeys and the hotkey dispatch) inside a menu key read.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/flow/flow_main.h"
#include "game/lib/crt/crt_io.h"
#include "tests/game/dev/dev_hotkeys_fixture.h"
#include "tests/kit/contracts/dev_contracts.h"

namespace {

constexpr uint32_t kMenuReads = 400;  // reads a test makes at most before it gives up

class DevHotkeysKeyTest : public DevHotkeysTest {
 protected:
  void SetUp() override {
    DevHotkeysTest::SetUp();
    place_text(kDevQuitBoxText, "AB?");
    place_text(kDevPauseBoxText, "BABA");
    call_routine(kDevHotkeysInit);
    // The browser as it answers a hotkey: it reads keys through the hotkey-aware reader until Esc.
    browser = &contract_fake(kHeapBrowserScreenContract, [this](GuestCpuState& c) {
      heap_browser_answer(c, [this](uint32_t k) { browser_keys.push_back(k); });
    });
  }

  // Menu key reads until the host clock reaches `until_ms`; the keys they answer.
  std::vector<uint32_t> read_menu_until(GuestCpuState& c, double until_ms) {
    std::vector<uint32_t> keys;
    for (uint32_t i = 0; i < kMenuReads && host_ms < until_ms; ++i) {
      const uint32_t k = call_on(c, kMenuReadKeyChar);
      if (k != 0) keys.push_back(k);
    }
    return keys;
  }

  FakeRoutine* browser = nullptr;
  std::vector<uint32_t> browser_keys;
};

TEST_F(DevHotkeysTest, InitArmsTheQuitKeyAndRegistersSixHotkeysInOrder) {
  struct Row {
    uint32_t key, routine;
  };
  const Row rows[] = {{4, kHeapBrowserScreen}, {5, kHeapBrowserTextScreen}, {16, kDevPauseBox},
                      {24, kDevConfirmQuit},   {22, kDevCaptureHotkey},     {23, kDevToggleFullscreen}};
  call_routine(kDevHotkeysInit);
  EXPECT_EQ(guest_r32(kKeyCtrlEscExit), 1u);
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(guest_r32(kHotkeyHandlers + 4 * i), rows[i].routine) << i;
    EXPECT_EQ(guest_r8(kHotkeyCharMap + rows[i].key), i + 1) << rows[i].key;
  }
  EXPECT_EQ(guest_r32(kHotkeyHandlers + 24), 0u);
  uint32_t mapped = 0;
  for (uint32_t k = 0; k < 128; ++k) mapped += guest_r8(kHotkeyCharMap + k) != 0 ? 1 : 0;
  EXPECT_EQ(mapped, 6u);
}

TEST_F(DevHotkeysTest, AFullHotkeyTableTakesNoneOfThemAndTheQuitKeyIsStillArmed) {
  for (uint32_t i = 0; i < 64; ++i) guest_w32(kHotkeyHandlers + 4 * i, 0x4A0000 + 4 * (i + 1));
  call_routine(kDevHotkeysInit);
  EXPECT_EQ(guest_r32(kKeyCtrlEscExit), 1u);
  for (uint32_t k : {4u, 5u, 16u, 22u, 23u, 24u}) EXPECT_EQ(guest_r8(kHotkeyCharMap + k), 0u) << k;
}

TEST_F(DevHotkeysKeyTest, CtrlDInAMenuReadOpensTheBrowserWhereCtrlVArrivesAsItsKeyCode) {
  script(
      "10 down 0x11\n"   // Ctrl
      "20 down 0x44\n"   // D: the browser opens
      "30 up 0x44\n"
      "40 down 0x56\n"   // V, Ctrl still held: the browser's key, no capture
      "50 up 0x56\n"
      "60 up 0x11\n"
      "80 down 0x1B\n"   // Esc leaves the browser
      "90 up 0x1B\n"
      "500 down 0x41\n"  // a: the menu's own key again
      "510 up 0x41\n",
      10);
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const std::vector<uint32_t> keys = read_menu_until(c, 520);
    ASSERT_EQ(browser->calls.size(), 1u);
    EXPECT_EQ(browser->calls[0].return_address, kHotkeyDispatch);
    EXPECT_EQ(browser_keys, (std::vector<uint32_t>{22, 27}));
    EXPECT_TRUE(saver->calls.empty()) << "Ctrl+V captured inside the browser";
    // The menu saw Ctrl held (its modifier key) and the a, but never the Ctrl+D code.
    for (uint32_t k : keys) EXPECT_NE(k, 4u);
    EXPECT_EQ(keys.back(), uint32_t{'a'});
  });
}

TEST_F(DevHotkeysKeyTest, CtrlPHoldsTheGameUntilAKeyAndARightClickDoesNotEndIt) {
  script(
      "10 down 0x11\n"
      "20 down 0x50\n"   // P: the pause box
      "30 up 0x50\n"
      "40 up 0x11\n"
      "400 down 0x41\n"  // a key ends the pause
      "410 up 0x41\n",
      6);
  buttons_at = {{0, 0}, {100, 2}, {200, 0}};  // a right click during the pause
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const std::vector<uint32_t> before = screen_pixels(c);
    const size_t blocks_before = live_blocks();
    double returned_at = 0;
    for (uint32_t i = 0; i < kMenuReads && returned_at == 0; ++i) {
      const double start = host_ms;
      call_on(c, kMenuReadKeyChar);
      if (host_ms - start > 100) returned_at = host_ms;
    }
    EXPECT_GE(returned_at, 400.0);
    EXPECT_LT(returned_at, 410.0);
    EXPECT_EQ(screen_pixels(c), before);
    EXPECT_EQ(live_blocks(), blocks_before);
  });
}

TEST_F(DevHotkeysKeyTest, CtrlWSwitchesTheDisplayBetweenFullScreenAndWindowAtTheSameMode) {
  script("10 down 0x11\n20 down 0x57\n30 up 0x57\n200 down 0x57\n210 up 0x57\n220 up 0x11\n", 6);
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const uint32_t options = guest_r32(kScreenOptions);
    const uint32_t first = field(kDispDirectDraw);
    const std::vector<uint32_t> before = screen_pixels(c);
    read_menu_until(c, 100);
    EXPECT_EQ(guest_r32(kScreenOptions), options ^ 1u);  // only the full-screen bit
    EXPECT_EQ(byte(kDispFullScreen), (options ^ 1u) & 1u);
    EXPECT_NE(field(kDispDirectDraw), first);  // the display was made anew
    EXPECT_EQ(guest_r32(kScreenWidth), 640u);
    EXPECT_EQ(guest_r32(kScreenHeight), 480u);
    EXPECT_EQ(guest_r32(kScreenDepth), 8u);
    // The re-created display starts cleared: the picture is gone until the game draws its next
    // frame (a menu that is not redrawn shows black until then).
    EXPECT_EQ(screen_pixels(c), std::vector<uint32_t>(before.size(), 0));
    read_menu_until(c, 300);
    EXPECT_EQ(guest_r32(kScreenOptions), options);
    EXPECT_EQ(byte(kDispFullScreen), options & 1u);
    EXPECT_EQ(guest_r32(kScreenWidth), 640u);
    EXPECT_EQ(guest_r32(kScreenDepth), 8u);
  });
}

// The program's end is a child process's: the exit routine (the run-time exit, as the game image's
// pointer holds it) ends the guest with ExitProcess, whose status the log line names; the child
// then leaves as the program does when the game has quit (code 0), or with 9 when the menu reads
// ran to their end without the game ending.
struct EndCase {
  const char* name;
  const char* keys;
  size_t entries;
  std::vector<std::pair<double, uint32_t>> buttons;
  const char* log;  // what the exit logs
};

TEST_F(DevHotkeysKeyTest, CtrlXThenYesOrCtrlEscEndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const EndCase cases[] = {
      {"Ctrl+X, Y", "10 down 0x11\n20 down 0x58\n30 up 0x58\n40 up 0x11\n200 down 0x59\n", 5, {}, "ExitProcess\\(1\\)"},
      {"Ctrl+X, y as a left click", "10 down 0x11\n20 down 0x58\n30 up 0x58\n40 up 0x11\n", 4, {{200, 1}},
       "ExitProcess\\(1\\)"},
      {"Ctrl+Esc", "10 down 0x11\n20 down 0x1B\n", 2, {}, "ExitProcess\\(0\\)"},
  };
  for (const EndCase& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EXIT(
        {
          guest_w32(kFlowExitRoutineWord, kRtExit);
          script(k.keys, k.entries);
          buttons_at[0] = 0;
          for (auto [at, b] : k.buttons) buttons_at[at] = b;
          bool finished = false;
          run_main([&](GuestCpuState& c) {
            screen_up(c, 8);
            read_menu_until(c, 1000);
            finished = true;
          });
          std::_Exit(finished ? 9 : 0);
        },
        ::testing::ExitedWithCode(0), k.log);
  }
}

TEST_F(DevHotkeysKeyTest, CtrlXThenNoOrARightClickLetsTheGameGoOn) {
  const EndCase cases[] = {
      {"Ctrl+X, N", "10 down 0x11\n20 down 0x58\n30 up 0x58\n40 up 0x11\n200 down 0x4E\n210 up 0x4E\n", 6, {}, ""},
      {"Ctrl+X, right click", "10 down 0x11\n20 down 0x58\n30 up 0x58\n40 up 0x11\n", 4, {{200, 2}, {220, 0}}, ""},
  };
  FakeRoutine& exit_routine = fake_routine(0x4ACE70);
  guest_w32(kFlowExitRoutineWord, exit_routine.address);
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    const std::vector<uint32_t> before = screen_pixels(c);
    for (const EndCase& k : cases) {
      SCOPED_TRACE(k.name);
      key_script_reset();
      const double start = host_ms;
      script(shifted_script(k.keys, start), k.entries);
      buttons_at.clear();
      buttons_at[start] = 0;
      for (auto [at, b] : k.buttons) buttons_at[start + at] = b;
      read_menu_until(c, start + 600);
      EXPECT_GE(host_ms, start + 600);
      EXPECT_EQ(screen_pixels(c), before);
    }
  });
  EXPECT_TRUE(exit_routine.calls.empty());
}

}  // namespace
