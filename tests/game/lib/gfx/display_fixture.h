#pragma once
// Fixture for the display layer over the emulated DirectDraw: DirectDrawCreate and the window
// calls bound to import slots, the system library's threads, mutex and clock faked, and a window
// layer whose start makes a second guest thread that runs the display's re-activation while the
// calling thread waits, as the game's window thread does.
#include <cstdint>
#include <map>
#include <string>

#include "devices/ddraw/ddraw.h"
#include "devices/ddraw/frame_handoff.h"
#include "game/lib/gfx/gfx_present.h"
#include "host/runtime/host_clock.h"
#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/thread_contracts.h"
#include "tests/kit/contracts/sys_wnd_contracts.h"

namespace gfxtest {
constexpr uint32_t kWindowThreadRoutine = 0x4ACE00;  // stands in for the window layer's thread
constexpr uint32_t kWindowHandle = 0x5150;
constexpr uint32_t kLockMutex = 0x777;
constexpr uint32_t kSlots = 0x531F00;  // import slots of the calls the display layer makes
}  // namespace gfxtest

class DisplayTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    ddraw_reset();
    frame_handoff_reset();
    uint32_t slot = gfxtest::kSlots;
    auto bind = [&slot](uint32_t stub) {
      import_slot_bind(slot, stub);
      slot += 4;
    };
    bind(guest_stub_create(emu_ddraw_exports[0].name, emu_ddraw_exports[0].arg_count, emu_ddraw_exports[0].function));
    for (auto [name, args] : {std::pair<const char*, int32_t>{"SetForegroundWindow", 1}, {"ShowCursor", 1},
                              {"SystemParametersInfoA", 4}, {"GetWindowLongA", 2}, {"AdjustWindowRect", 3},
                              {"SetWindowPos", 7}, {"ShowWindow", 2}, {"GetClientRect", 2},
                              {"SetStretchBltMode", 2}, {"StretchBlt", 11}}) {
      FakeStub& s = fake_stub(name, args, 11);
      s.fn = [](uint32_t) { return 1u; };
      window_calls[name] = &s;
      bind(s.address);
    }
    contract_fake_eax(kThreadCreateMutexContract, gfxtest::kLockMutex);
    listed_fake(kThreadLockMutex, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), gfxtest::kLockMutex);
      ++mutex_depth;
    });
    listed_fake(kThreadUnlockMutex, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), gfxtest::kLockMutex);
      --mutex_depth;
    });
    contract_fake(kThreadIsCurrentContract, [this](GuestCpuState& c) {
      c.eax = (main_thread == nullptr || guest_current_thread() == main_thread) ? 1 : 0;
    });
    contract_fake(kSysClockMsContract, [](GuestCpuState& c) { c.eax = static_cast<uint32_t>(host_clock_ms()); });
    on_exit = &contract_fake(kSysOnExitContract, sys_on_exit_answer);
    wnd_shutdown = &contract_fake(kWndShutdownContract);  // the stand-in of wnd_start below makes no window
    install_window_layer();
    guest_w32(kMemArenaBase, 0x100000);
    guest_w32(kPoolSize, 8192);
    guest_w32(kScreenOptions, 1);  // full screen
    guest_w32(kScreenBuffers, 2);
  }
  void TearDown() override {
    ddraw_reset();
    frame_handoff_reset();
    GfxTest::TearDown();
  }

  // wnd_start: stores the window, starts the window thread, which re-activates the display, and
  // waits until it has.
  void install_window_layer() {
    // A fresh start, its window thread the fixture's own (beyond the contract's cases): when the
    // display is not re-activated the window goes, and the routine reports that no window came.
    wnd_start = &contract_fake(kWndStartContract, [this](GuestCpuState& c) {
      guest_w32(kDisplayObject + kDispWindow, gfxtest::kWindowHandle);
      window_done = false;
      guest_thread_create(gfxtest::kWindowThreadRoutine, 0, nullptr, false, false);
      guest_wait([](void* self) { return static_cast<DisplayTest*>(self)->window_done; }, this, -1);
      if (reactivate_result == 0) {
        guest_w32(kDisplayObject + kDispWindow, 0);
        call_args(c, kDiagFatal, kWndStart, {kWndMsgNoWindow, call_args(c, kDiagLastError, kWndStart, {0})});
      }
      wnd_start_answer(c, 1);
    });
    fake_routine(gfxtest::kWindowThreadRoutine).body = [this](GuestCpuState& c) {
      window_thread_ran = guest_current_thread() != main_thread;
      call(c, kDispReactivate, gfxtest::kWindowThreadRoutine);
      reactivate_result = c.eax;
      window_done = true;
    };
  }

  // Runs `body` as the game's main thread.
  void run_main(const std::function<void(GuestCpuState&)>& body) {
    run_guest([&](GuestCpuState& c) {
      main_thread = guest_current_thread();
      body(c);
    });
    main_thread = nullptr;
  }

  uint32_t call_on(GuestCpuState& c, uint32_t address, std::initializer_list<uint32_t> args = {}) {
    return call_args(c, address, kKitEntryAddress, args);
  }

  static uint32_t field(uint32_t offset) { return guest_r32(kDisplayObject + offset); }
  static uint32_t byte(uint32_t offset) { return guest_r8(kDisplayObject + offset); }

  std::map<std::string, FakeStub*> window_calls;
  FakeRoutine* wnd_start = nullptr;
  FakeRoutine* wnd_shutdown = nullptr;
  FakeRoutine* on_exit = nullptr;
  GuestThread* main_thread = nullptr;
  int mutex_depth = 0;
  bool window_done = false;
  bool window_thread_ran = false;
  uint32_t reactivate_result = 0;
};
