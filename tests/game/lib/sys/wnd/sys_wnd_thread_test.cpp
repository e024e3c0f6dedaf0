// The window thread under the real scheduler: wnd_start creates the window on a guest thread,
// guest messages go through the emulated queue into the key ring, the key state table and the
// mouse state; restarts in the same and the other mode, quit, shut-down, and the failures.
#include <cstdint>
#include <vector>

#include "host/win32/window_calls.h"
#include "tests/game/lib/sys/wnd/sys_wnd_fixture.h"

namespace {
constexpr uint32_t kSysWndThreadObject = kDisplayObject;
constexpr uint32_t kWmChar = 0x102;
constexpr uint32_t kWmPaint = 0x0F;

uint32_t thread_key_lparam(uint32_t repeat, uint32_t scan) { return (repeat & 0xFFFF) | (scan << 16); }

// Wraps the class and window calls so they are recorded and then carried out by the emulated
// versions. Test bodies run as a guest thread inside run_guest, and settle gives the window thread
// its turns; without it, queued messages would still be waiting when the checks run.
class WndThreadTest : public WndTest {
 protected:
  void SetUp() override {
    WndTest::SetUp();
    api("RegisterClassA").fn = [this](uint32_t args) {
      api_order.push_back("RegisterClassA");
      class_record.assign(10, 0);
      // Copies the ten words of the guest's WNDCLASSA during the call, so the checks do not depend
      // on that memory afterwards.
      for (uint32_t i = 0; i < 10; ++i) class_record[i] = guest_r32(emu_arg(args, 0) + 4 * i);
      // A class atom has 16 bits, so the failure value has a set bit above them: code that tested
      // the full register would take it for success.
      return register_answer != 0 ? RegisterClassA(args) : 0x10000u;  // low 16 bits 0: failure
    };
    api("CreateWindowExA").fn = [this](uint32_t args) {
      api_order.push_back("CreateWindowExA");
      uint32_t window = CreateWindowExA(args);
      // A copy made at creation, so each window of a restart test can be checked after it is gone.
      windows.push_back(guest_window_read(emu_window_record()));
      return window;
    };
    api("ClientToScreen").fn = [](uint32_t args) {
      uint32_t p = emu_arg(args, 1);
      guest_w32(p, guest_r32(p) + 100);
      guest_w32(p + 4, guest_r32(p + 4) + 50);
      return 1u;
    };
  }

  uint32_t start(GuestCpuState& c, uint32_t w, uint32_t h, uint32_t full) {
    return call_args(c, kWndStart, kKitEntryAddress, {w, h, full});
  }
  uint32_t window() { return guest_r32(kSysWndThreadObject + kDisplayWindow); }

  // Read when RegisterClassA is called; a test sets it to 0 before the start to make registration
  // fail.
  uint32_t register_answer = 1;
  bool held_up_ = false;
  bool destroy_dispatched_ = false;
  std::vector<uint32_t> class_record;
  std::vector<GuestWindow> windows;
};

TEST_F(WndThreadTest, WindowedStartCreatesTheWindowOnItsThreadAndPumpsKeysIntoTheRing) {
  // The one scan code with a translation: 0x01 gives 0x1B. Other scans read back as 0 unless their
  // entry carries a character.
  translations = {{0x01, 0x1B}};
  run_guest([&](GuestCpuState& c) {
    EXPECT_EQ(start(c, 640, 480, 0), 1u);
    EXPECT_EQ(window(), kGuestWindowHandle);
    EXPECT_EQ(guest_r32(kWndExists), 1u);
    EXPECT_EQ(guest_r32(kWndFirstStartDone), 1u);
    EXPECT_EQ(guest_r32(kWndAppActive), 1u);
    EXPECT_EQ(guest_r32(kKeyRingCapacity), 32u);
    EXPECT_EQ(guest_r32(kWndModuleHandle), kGuestImageBase);
    EXPECT_EQ(guest_r32(kSysWndThreadObject + kDisplayClientX), 100u);  // client corner on the screen
    EXPECT_EQ(guest_r32(kSysWndThreadObject + kDisplayClientY), 50u);

    // Guest input as the host's input pump queues it.
    emu_message_queue_push(kWmKeyDown, 0x1B, thread_key_lparam(1, 0x01));
    // One press of A as three messages: the key-down queues nothing, the character queues 0x61 and
    // the key-up clears the state byte. Escape is queued by its key-down and never released, so
    // its state byte stays 1.
    emu_message_queue_push(kWmKeyDown, 'A', thread_key_lparam(1, 0x1E));
    emu_message_queue_push(kWmChar, 'a', thread_key_lparam(1, 0x1E));
    emu_message_queue_push(kWmKeyUp, 'A', thread_key_lparam(1, 0x1E) | 0xC0000000u);
    emu_message_queue_push(kWmLButtonDown, 1, 0x00200010);
    settle();
    EXPECT_EQ(emu_message_queue_count(), 0u);
    EXPECT_EQ(guest_r8(kKeyStateTable + 0x01), 1u);
    EXPECT_EQ(guest_r8(kKeyStateTable + 0x1E), 0u);
    // Escape's entry holds only a scan code and is translated on reading; the letter's entry
    // carries its character. The third read finds the ring empty and gives 0.
    EXPECT_EQ(call_args(c, kWndReadKey, kKitEntryAddress, {}), 0x1Bu);
    EXPECT_EQ(call_args(c, kWndReadKey, kKitEntryAddress, {}), 0x61u);
    EXPECT_EQ(call_args(c, kWndReadKey, kKitEntryAddress, {}), 0u);

    // Raw keyboard mode: no translation of messages.
    size_t translated = api_calls("TranslateMessage").size();
    guest_w32(kKeyRawMode, 1);
    emu_message_queue_push(kWmKeyDown, 'B', thread_key_lparam(1, 0x30));
    settle();
    EXPECT_EQ(api_calls("TranslateMessage").size(), translated);
    EXPECT_EQ(call_args(c, kWndReadKey, kKitEntryAddress, {}), 0u);  // scan 0x30 translates to nothing

    call_args(c, kWndShutdown, kKitEntryAddress, {});
    // The handle is already zero when wnd_shutdown returns. The thread gets time to finish before
    // its own flag and its end are checked.
    EXPECT_EQ(window(), 0u);
    settle();
    EXPECT_EQ(guest_r32(kWndExists), 0u);
    EXPECT_TRUE(thread_ended(0));
  });

  // The class.
  ASSERT_EQ(class_record.size(), 10u);
  // The words follow WNDCLASSA: 0 is the style, here redraw on a change of width or height, 1 the
  // window procedure, 4 the instance, 5 to 7 icon, cursor and background brush, 8 the menu name
  // and 9 the class name.
  EXPECT_EQ(class_record[0], 3u);
  EXPECT_EQ(class_record[1], kWndProc);
  EXPECT_EQ(class_record[4], kGuestImageBase);
  EXPECT_EQ(class_record[5], 0x3002u);  // LoadIconA
  EXPECT_EQ(class_record[6], 0x3001u);  // LoadCursorA
  EXPECT_EQ(class_record[7], 0x4004u);  // GetStockObject(4)
  EXPECT_EQ(class_record[8], kWndClassName);
  EXPECT_EQ(class_record[9], kWndClassName);
  EXPECT_EQ(api_calls("LoadIconA")[0][0], kGuestImageBase);
  EXPECT_EQ(api_calls("LoadIconA")[0][1], 0x7F00u);
  EXPECT_EQ(api_calls("LoadCursorA")[0][0], 0u);
  // 0x7F00 with a null instance is the system's standard arrow. The icon uses the same number but
  // is looked up in the program's own module.
  EXPECT_EQ(api_calls("LoadCursorA")[0][1], 0x7F00u);

  // The window.
  ASSERT_EQ(windows.size(), 1u);
  // Visible, caption, sizing border and minimize box: 0x10000000 + 0xC00000 + 0x40000 + 0x20000.
  // The extended style 0x40000 puts the window on the taskbar.
  EXPECT_EQ(windows[0].style, 0x10C60000u);
  EXPECT_EQ(windows[0].extended_style, 0x40000u);
  EXPECT_EQ(windows[0].width, 640u);
  EXPECT_EQ(windows[0].height, 480u);
  EXPECT_EQ(windows[0].x, 0u);
  EXPECT_EQ(windows[0].y, 0u);
  EXPECT_EQ(windows[0].class_name, kWndClassName);
  EXPECT_EQ(windows[0].window_name, kTestProgramName);
  EXPECT_EQ(windows[0].instance, kGuestImageBase);
  EXPECT_EQ(windows[0].parent, 0u);
  EXPECT_EQ(api_calls("ShowCursor").back()[0], 1u);
  EXPECT_EQ(api_calls("SetFocus")[0][0], kGuestWindowHandle);
  EXPECT_EQ(api_calls("UpdateWindow")[0][0], kGuestWindowHandle);

  // The input mutex exists before wnd_start first takes it.
  ASSERT_FALSE(lock_mutex->calls.empty());
  EXPECT_NE(lock_mutex->calls[0].stack[0], 0u);
  EXPECT_EQ(create_mutex->calls.size(), 1u);

  // Thread, lock keys, display, handlers.
  ASSERT_EQ(thread_create->calls.size(), 1u);
  EXPECT_EQ(thread_create->calls[0].stack,
            (std::vector<uint32_t>{kWndThread, 0, 1, 0xFFFFFFFF, kSysWndThreadObject + kDisplayThreadRecord}));
  ASSERT_EQ(key_set_lock->calls.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(key_set_lock->calls[i].stack[0], i);
    EXPECT_EQ(key_set_lock->calls[i].stack[1], 0u);
  }
  // Exactly one reactivation of the display, made while the calling thread held the input mutex.
  // The mouse state is also set under it.
  EXPECT_EQ(reactivate_under_mutex, (std::vector<bool>{true}));
  EXPECT_EQ(mouse_under_mutex, (std::vector<bool>{true}));
  ASSERT_EQ(mouse_set_state->calls.size(), 1u);
  // Unpacked from lParam 0x00200010: x is 0x10 and y 0x20, with the left button down and notify
  // on.
  EXPECT_EQ(mouse_set_state->calls[0].stack, (std::vector<uint32_t>{0x10, 0x20, 1, 1}));
  ASSERT_EQ(guest_r32(kWndHandlerCount), 18u);
  // Sorted by message id. The double-click messages 0x203, 0x206 and 0x209 are absent, so they go
  // to the default procedure.
  const uint32_t expected[18][2] = {
      {0x02, kWndOnDestroy},      {0x03, kWndOnSizeMove},     {0x05, kWndOnSizeMove},
      {0x0F, kWndOnPaint},        {0x1C, kWndOnActivateApp},  {0x100, kWndOnKeyDown},
      {0x101, kWndOnKeyUp},       {0x102, kWndOnChar},        {0x104, kWndOnKeyDown},
      {0x105, kWndOnKeyUp},       {0x200, kWndOnMouseUpMove}, {0x201, kWndOnButtonDown},
      {0x202, kWndOnMouseUpMove}, {0x204, kWndOnButtonDown},  {0x205, kWndOnMouseUpMove},
      {0x207, kWndOnButtonDown},  {0x208, kWndOnMouseUpMove}, {kWndMsgReactivate, kWndOnReactivate},
  };
  for (uint32_t i = 0; i < 18; ++i) {
    EXPECT_EQ(guest_r32(kWndHandlerTable + 8 * i), expected[i][0]) << i;
    EXPECT_EQ(guest_r32(kWndHandlerTable + 8 * i + 4), expected[i][1]) << i;
  }
}

TEST_F(WndThreadTest, SecondStartInTheSameModeReactivatesOnTheWindowThread) {
  run_guest([&](GuestCpuState& c) {
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    // 0xFFFFFFFF tells the caller that the existing window was kept, where 1 reports a new one.
    // The new size is ignored.
    EXPECT_EQ(start(c, 320, 200, 0), 0xFFFFFFFFu);
    EXPECT_EQ(guest_r32(kWndReactivateDone), 1u);
    EXPECT_EQ(guest_r32(kSysWndThreadObject + kDisplayClientX), 100u);  // the size arguments are not used
    EXPECT_EQ(window(), kGuestWindowHandle);
  });
  EXPECT_EQ(windows.size(), 1u);
  EXPECT_EQ(thread_create->calls.size(), 1u);
  EXPECT_EQ(reactivate_under_mutex, (std::vector<bool>{true, true}));
}

TEST_F(WndThreadTest, StartInTheOtherModeReplacesTheWindowWithoutRegisteringAgain) {
  run_guest([&](GuestCpuState& c) {
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    // Larger than the 640 by 480 screen on purpose: centring gives (640 - 10000) / 2 = -4680 and
    // (480 - 10000) / 2 = -4760, which come out right only with signed arithmetic.
    EXPECT_EQ(start(c, 10000, 10000, 1), 1u);
    // Checked before any settle, so wnd_start itself must have waited for the old thread to end.
    EXPECT_TRUE(thread_ended(0));
    EXPECT_EQ(window(), kGuestWindowHandle);
    EXPECT_EQ(guest_r8(kSysWndThreadObject + kDisplayFullScreen), 1u);
    EXPECT_EQ(guest_r32(kSysWndThreadObject + kDisplayClientX), 0u);
    EXPECT_EQ(guest_r32(kSysWndThreadObject + kDisplayClientY), 0u);
    settle();
    EXPECT_EQ(guest_r32(kWndExists), 1u);  // the old thread's end does not clear the new flag
    emu_message_queue_push(kWmKeyDown, 0x1B, thread_key_lparam(1, 0x01));
    settle();
    EXPECT_EQ(window(), kGuestWindowHandle);  // the new window lives on
    EXPECT_EQ(guest_r8(kKeyStateTable + 0x01), 1u);
  });
  EXPECT_EQ(class_record.size(), 10u);
  size_t registrations = 0;
  for (const std::string& n : api_order) registrations += n == "RegisterClassA";
  // The window class and the handler table outlive the window. A restart uses them again, so the
  // count of handlers also stays at 18.
  EXPECT_EQ(registrations, 1u);
  EXPECT_EQ(guest_r32(kWndHandlerCount), 18u);
  ASSERT_EQ(windows.size(), 2u);
  // A visible popup with a system menu and no caption or border: 0x80000000 + 0x10000000 +
  // 0x80000. The extended style adds 8, topmost.
  EXPECT_EQ(windows[1].style, 0x90080000u);
  EXPECT_EQ(windows[1].extended_style, 0x40008u);
  EXPECT_EQ(windows[1].width, 10000u);
  EXPECT_EQ(static_cast<int32_t>(windows[1].x), (640 - 10000) / 2);
  EXPECT_EQ(static_cast<int32_t>(windows[1].y), (480 - 10000) / 2);
  EXPECT_EQ(api_calls("ShowCursor").back()[0], 0u);
  EXPECT_EQ(thread_create->calls.size(), 2u);
  EXPECT_GE(api_calls("DestroyWindow").size(), 1u);
}

// The old window thread loses the processor when it lets the input mutex go after WM_DESTROY (a
// time-slice point), long enough for a new window to appear if the next start did not wait for
// the old thread's end.
class WndHeldUpTest : public WndThreadTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    WndThreadTest::SetUp();
    api("DispatchMessageA").fn = [this](uint32_t args) {
      // The message id is the second word of the MSG structure. The flag is set before
      // dispatching, so the next mutex release from then on triggers the hold.
      if (guest_r32(emu_arg(args, 0) + 4) == kWmDestroy) destroy_dispatched_ = true;
      return DispatchMessageA(args);
    };
    auto release = unlock_mutex->body;
    unlock_mutex->body = contract_body(kThreadUnlockMutexContract, [this, release](GuestCpuState& c) {
      // The real release runs first. With the mutex still held, the starting thread would be
      // stopped by the mutex and the test would say nothing about waiting for the old thread.
      release(c);
      if (destroy_dispatched_ && !held_up_) {
        // Set before the loop because yielding lets other threads release the mutex too, and they
        // must not be held in turn.
        held_up_ = true;
        // Stops early once a new window appears, which is the overlap this test looks for. When
        // the start waits properly, no window appears and the 50 yields run out.
        for (int i = 0; i < 50 && guest_r32(kSysWndThreadObject + kDisplayWindow) == 0; ++i) guest_yield_now();
      }
    });
  }
};

TEST_P(WndHeldUpTest, OneWindowThreadAtATime) {
  // With true, the second start must itself retire the old window to change the mode. With false,
  // wnd_shutdown has asked for that and the start follows at once.
  bool mode_change = GetParam();
  run_guest([&](GuestCpuState& c) {
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    if (!mode_change) call_args(c, kWndShutdown, kKitEntryAddress, {});
    EXPECT_EQ(start(c, 10000, 10000, 1), 1u);
    settle();
    EXPECT_EQ(guest_r32(kWndExists), 1u);
    ASSERT_EQ(created_threads.size(), 2u);
    EXPECT_TRUE(thread_ended(0));
    EXPECT_FALSE(thread_ended(1));
    // Sends the new thread once more through its message loop, where a leftover from the old
    // thread's end could still close the window.
    emu_message_queue_push(kWmPaint, 0, 0);
    settle();
    EXPECT_EQ(window(), kGuestWindowHandle);
    EXPECT_EQ(guest_r32(kWndExists), 1u);
  });
  // Without the hold the checks above would pass without testing the overlap.
  EXPECT_TRUE(held_up_);
}

INSTANTIATE_TEST_SUITE_P(ModeChangeAndShutdown, WndHeldUpTest, ::testing::Values(true, false));

TEST_F(WndThreadTest, DisplayThatCannotReactivateEndsInTheNoWindowFatalError) {
  reactivate_ready = false;
  os_error = 0;
  run_guest([&](GuestCpuState& c) {
    guest_w32(kDiagErrorWord, 0x12345);
    // The window is created and then destroyed again before the thread asks for its first message,
    // so the start finds none and reports it.
    start(c, 640, 480, 0);
    settle();
    EXPECT_EQ(window(), 0u);
    EXPECT_EQ(guest_r32(kWndExists), 0u);
  });
  ASSERT_EQ(diag_fatal->calls.size(), 1u);
  EXPECT_EQ(diag_fatal->calls[0].stack[0], kWndMsgNoWindow);
  EXPECT_EQ(api_calls("DestroyWindow").size(), 1u);
  EXPECT_TRUE(api_calls("GetMessageA").empty());
}

TEST_F(WndThreadTest, QuitDestroysTheWindowAndEveryLaterWindowAfterItsNextMessage) {
  run_guest([&](GuestCpuState& c) {
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    emu_message_queue_push(kWmQuit, 0, 0);
    settle();
    EXPECT_EQ(guest_r32(kWndQuitSeen), 1u);
    EXPECT_EQ(window(), 0u);
    EXPECT_EQ(guest_r32(kWndExists), 0u);
    // kWndQuitSeen is still set from the first window. The second one is created normally, but its
    // loop ends after one message of any kind, here a paint.
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    EXPECT_EQ(window(), kGuestWindowHandle);
    emu_message_queue_push(kWmPaint, 0, 0);
    settle();
    EXPECT_EQ(window(), 0u);
    EXPECT_EQ(guest_r32(kWndExists), 0u);
  });
  EXPECT_EQ(windows.size(), 2u);
}

TEST_F(WndThreadTest, ShutdownFromAHandlerOnTheWindowThreadDoesNotWaitOnItself) {
  // (Beyond its contract: the hook shuts the window down from the window thread.)
  contract_answer(*activation_hook, kSndOnActivateContract,
                  [](GuestCpuState& c) { call_args(c, kWndShutdown, kSoundActivationHook, {}); });
  run_guest([&](GuestCpuState& c) {
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    call_args(c, kWndSetActivationHook, kKitEntryAddress, {kSoundActivationHook});
    // The handler calls the hook on the window thread, and the hook calls wnd_shutdown there.
    // Waiting for the window thread to end would then never finish, as the waiting thread is the
    // one that has to end.
    emu_message_queue_push(kWmActivateApp, 0, 0);
    settle();
    EXPECT_EQ(window(), 0u);
    EXPECT_EQ(guest_r32(kWndExists), 0u);
  });
  ASSERT_EQ(activation_hook->calls.size(), 1u);
  EXPECT_EQ(activation_hook->calls[0].stack[0], 0u);
}

TEST_F(WndThreadTest, SameModeStartFromTheWindowThreadPostsWithoutWaitingOnItself) {
  uint32_t nested = 0;
  disp_reactivate->body = [this, &nested](GuestCpuState& c) {
    reactivate_under_mutex.push_back(input_mutex_held_by_caller());
    // Only the first reactivation starts again; without the size check each nested start would
    // lead to another. The nested call cannot wait for the message it posts, since its own thread
    // has to handle it.
    if (reactivate_under_mutex.size() == 1) nested = call_args(c, kWndStart, kDispReactivate, {640, 480, 0});
    // Set after the nested call, which leaves its own answer in eax.
    c.eax = 1;
  };
  run_guest([&](GuestCpuState& c) {
    ASSERT_EQ(start(c, 640, 480, 0), 1u);
    settle();
    EXPECT_EQ(guest_r32(kWndReactivateDone), 1u);
    EXPECT_EQ(window(), kGuestWindowHandle);
  });
  EXPECT_EQ(nested, 0xFFFFFFFFu);
  EXPECT_EQ(reactivate_under_mutex, (std::vector<bool>{true, true}));  // the second from message 0x83FF
  EXPECT_EQ(windows.size(), 1u);
}

TEST_F(WndThreadTest, StartWaitsForAWindowThreadSlowerThanItsFirstPause) {
  api("CreateWindowExA").fn = [this](uint32_t args) {
    // Runs on the window thread and delays the window. wnd_start has to go on waiting until the
    // handle appears; giving up after one pause would end in the fatal error.
    settle(20);  // the window thread takes longer than 1 ms to make its window
    uint32_t w = CreateWindowExA(args);
    windows.push_back(guest_window_read(emu_window_record()));
    return w;
  };
  run_guest([&](GuestCpuState& c) {
    EXPECT_EQ(start(c, 640, 480, 0), 1u);
    EXPECT_EQ(window(), kGuestWindowHandle);
  });
  EXPECT_TRUE(diag_fatal->calls.empty());
  EXPECT_EQ(reactivate_under_mutex.size(), 1u);
}

TEST_F(WndThreadTest, ShutdownWithoutAWindowDoesNothing) {
  // With no window there is nobody to post to and nothing to wait for, so it returns without
  // sleeping.
  call_routine(kWndShutdown);
  EXPECT_TRUE(api_calls("PostMessageA").empty());
  EXPECT_TRUE(sleep_ms->calls.empty());
}

TEST_F(WndThreadTest, FailedClassRegistrationIsFatalAndReleasesTheMutex) {
  register_answer = 0;
  // The bit above the low 16 is dropped on the way to the message, leaving 0x0583.
  os_error = 0x10583;  // read back as 16 bits
  EXPECT_EQ(call_routine(kWndStart, {640, 480, 0}), 0u);
  ASSERT_EQ(diag_fatal->calls.size(), 1u);
  EXPECT_EQ(diag_fatal->calls[0].stack[0], kWndMsgClassFailed);
  EXPECT_EQ(diag_fatal->calls[0].stack[1], 0x0583u);
  EXPECT_TRUE(thread_create->calls.empty());
  // Registration fails before the thread and the handlers are set up, so the first start does not
  // count as done. The mutex is released on this path too.
  EXPECT_EQ(guest_r32(kWndFirstStartDone), 0u);
  EXPECT_EQ(guest_r32(kWndHandlerCount), 0u);
  EXPECT_EQ(lock_mutex->calls.size(), unlock_mutex->calls.size());
}

TEST_F(WndThreadTest, ThreadThatCannotBeCreatedIsFatalTwice) {
  thread_create_fails = true;
  EXPECT_EQ(call_routine(kWndStart, {640, 480, 0}), 0u);
  // The fake diag_fatal records the call and returns, so wnd_start carries on after the failed
  // creation, finds no window and reports a second time. Class and handlers were already set up,
  // hence the done flag and the 18 entries.
  ASSERT_EQ(diag_fatal->calls.size(), 2u);
  EXPECT_EQ(diag_fatal->calls[0].stack[0], kWndMsgThreadFailed);
  EXPECT_EQ(diag_fatal->calls[1].stack[0], kWndMsgNoWindow);
  EXPECT_EQ(guest_r32(kWndFirstStartDone), 1u);
  EXPECT_EQ(guest_r32(kWndHandlerCount), 18u);
}
}  // namespace
