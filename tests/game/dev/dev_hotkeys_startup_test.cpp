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
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/dev_contracts.h"
#include "tests/kit/contracts/font_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/gfx_state_contracts.h"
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
    // glyph drawer; the blend table is there already).
    font_set_write_font(kSysDefaultFont);
    guest_w32(kTextState + kTsBlendTable, 0x4F00000);
    dispatch_table_set(kFontPrepare, font_prepare);
    contract_fake(kFontSetContract, font_set_answer);
    for (uint32_t a : {kThreadModuleInit, kTextStateReset, kTickStart, kKeyNumLockOff, kKeyRawModeOn,
                       kTextHookStub, kBlockTrailerInstall}) {
      listed_fake(a);
    }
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
