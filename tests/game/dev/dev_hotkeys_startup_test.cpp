// The library's start-up with the real hotkey registration from the developer routines' table: once
// sys_init has run, the hotkey-aware reader is the character source and a Ctrl+D read through it
// runs the browser.
#include <cstdint>
#include <deque>

#include "game/controls/controls_keys.h"
#include "game/dev/dev_hotkeys.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_start_neighbours.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/dev_contracts.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_state_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_init_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

class DevHotkeysStartupTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(sys_start_routines, sys_start_routine_count);
    install_routines(controls_routines, controls_routine_count);
    install_routines(dev_hotkeys_routines, dev_hotkeys_routine_count);
    // The start-up's other services, as far as this run needs them. The arena, the display mode
    // and the mouse are set up already (below), so the start-up leaves them be. Those with a
    // contract answer through it; the others do their own work elsewhere and answer 0.
    contract_fake(kPalSetEntriesContract);
    contract_fake(kGfxRgbToPixelContract, gfx_rgb_to_pixel_answer);
    contract_fake(kFontSetColoursContract);
    contract_fake(kFxProjSetFovContract, fx_proj_set_fov_window_answer);
    contract_fake(kFxProjSetOriginContract, fx_proj_set_origin_answer);
    contract_fake(kFxProjBuildTableContract);
    // The image's default font, set as font_set does (the library's own font_prepare picks the
    // glyph drawer and makes the blend table, a guarded block of the memory manager's).
    font_set_write_font(kSysDefaultFont);
    dispatch_table_set(kFontPrepare, font_prepare);
    contract_fake(kMemAllocCheckedContract, [](GuestCpuState& c) { mem_alloc_checked_answer(c, 0x4F00000); });
    contract_fake(kFontSetContract, font_set_answer);
    contract_fake(kMemClearContract, mem_clear_answer);
    contract_fake(kFontInitContract, font_init_answer);
    contract_fake(kFontRegisterRoutineContract, font_register_routine_answer);
    contract_fake(kBlockTrailerInstallContract, block_trailer_install_answer);
    // The thread module and the clock were started before (their own start is not this test's).
    guest_w32(kThreadModuleReady, 1);
    contract_fake(kThreadModuleInitContract, thread_module_init_answer);
    guest_w32(kTickMutex, 0x52F0000);
    guest_w32(kTickRunning, 1);
    guest_w32(kTickPendingTimer, 1);
    guest_w32(kTickRate, 100);  // the game data's rate (a stand-in value)
    contract_fake(kThreadLockMutexContract);
    contract_fake(kThreadUnlockMutexContract);
    contract_fake(kTickStartContract, tick_start_answer);
    // The keyboard set-up is the controls' own, from their table, over the system's calls: Num
    // Lock is off already, the input mutex is made.
    FakeStub& key_state = fake_stub("GetKeyState", 1);
    key_state.fn = [](uint32_t) { return 0u; };
    FakeStub& create_mutex = fake_stub("CreateMutexA", 3);
    create_mutex.fn = [](uint32_t) { return 0x7A0u; };
    import_slot_bind(0x531500, key_state.address);
    import_slot_bind(0x531504, fake_stub("keybd_event", 4).address);
    import_slot_bind(0x531508, create_mutex.address);
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      c.eax = ring.empty() ? 0 : ring.front();
      if (!ring.empty()) ring.pop_front();
    });
    guest_w32(kHotkeyGate, 1);
    guest_w32(kMemArenaBase, 0x4000000);
    guest_w32(kDispModeWord, 7);
    guest_w32(kSysMouseReady, 1);
  }
  std::deque<uint32_t> ring;
};

TEST_F(DevHotkeysStartupTest, AfterTheStartUpACtrlDCharacterReadRunsTheBrowser) {
  FakeRoutine& browser = contract_fake(kHeapBrowserScreenContract, [](GuestCpuState& c) { heap_browser_answer(c); });
  FakeRoutine& text_browser = contract_fake(kHeapBrowserTextScreenContract, heap_browser_text_screen_answer);
  call_routine(kSysInit);
  EXPECT_EQ(guest_r32(kKeyCtrlEscExit), 1u);
  EXPECT_EQ(guest_r32(kKeyCharSource), kKeyGetAfterHotkeys);
  ring = {'q', 4, 27, 5, 27, 'z'};  // each browser left with Esc
  EXPECT_EQ(call_routine(kKeyReadChar), uint32_t{'q'});
  EXPECT_EQ(call_routine(kKeyReadChar), 0u);
  EXPECT_EQ(browser.calls.size(), 1u);
  EXPECT_EQ(call_routine(kKeyReadChar), 0u);
  EXPECT_EQ(text_browser.calls.size(), 1u);
  EXPECT_EQ(call_routine(kKeyReadChar), uint32_t{'z'});
}

}  // namespace
