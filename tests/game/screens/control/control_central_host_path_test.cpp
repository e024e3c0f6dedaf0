// The outer loop from the title picture to Control Central and back, with keys scripted on the
// host's way in: the key script's entries become host key events, the guest input pump turns them
// into key messages, the window's key handlers set the held-key table, and the game's menu key
// reader reads it, behind the host's menu key fix, for the title picture, the play mode screen and
// Control Central. Each fade-in sets the whole palette through the emulated DirectDraw, so the fix
// sees every new screen as the game's screens make them. Each tick of the driven clock is one 4 ms
// host step.
#include "devices/ddraw/ddraw.h"
#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "enhance/fixes/fix_menu_keys.h"
#include "game/controls/controls_joy.h"
#include "game/dev/dev_routines.h"
#include "game/frontend/fe_title.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/screens/control/play_mode.h"
#include "host/runtime/host_clock.h"
#include "host/shell/host_pads.h"
#include "host/shell/key_script.h"
#include "host/win32/message_queue.h"
#include "host/config/host_switches.h"
#include "platform/pad.h"
#include "tests/kit/com_call.h"
#include "tests/kit/contracts/fe_sound_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/contracts/flow_file_contracts.h"
#include "tests/game/screens/control/control_central_fixture.h"

namespace {

constexpr uint32_t kCcHostSlotRoutine = 0x4ACE60;  // the mouse slots' routine

class CcHostPathTest : public ControlCentralTest {
 protected:
  void SetUp() override {
    ControlCentralTest::SetUp();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    platform_pad_script_begin(PlatformPadLibrary{true, true});
    install_routines(fe_keys_routines, fe_keys_routine_count);  // the game's menu key reader
    install_routines(flow_routines, flow_routine_count);        // the outer loop and title picture
    saved_options_ = host_options();
    ddraw_reset();
    make_palette();
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    listed_fake(kWndPutKey, wnd_put_key_answer);  // the window's key ring as the program keeps it
    guest_w32(kKeyRingCapacity, 32);
    // Esc, Enter, Space and the arrows in the plain key table.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27},        {0x1C, 13},        {0x39, ' '},
                                                   {0x48, 0x80 | 0x48}, {0x4B, 0x80 | 0x4B}, {0x4D, 0x80 | 0x4D},
                                                   {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    listed_fake(kJoyReadMenuKeys, joy_read_menu_keys_none_answer);  // no joystick in use
    for (uint32_t a : {kDevCaptureScreen, kHeapBrowserScreen}) listed_fake(a);
    listed_fake(kFeSoundMuteToggle, fe_sound_mute_toggle_answer);
    // The menu key reader stands in no longer: the game's own reads the held-key table.
    // The fix in the reader's place (only it of the fixes' table: the others hook routines this
    // test stands in for).
    dispatch_table_set(kMenuReadKey, fix_menu_read_key);
    // The popups stay the fixture's; the name entry is accepted.
    popup = &contract_fake(kMenuPopupChooseContract, [this](GuestCpuState& c) {
      asked.push_back(c.eax);
      menu_popup_choose_answer(c, answer);
    });
    listed_fake(kMenuPopupText, [this](GuestCpuState& c) {
      log.push_back("name");
      c.eax = 1;
    });
    for (uint32_t a : {kMenuPopupDraw, kMenuPopupMessage}) listed_fake(a);
    // The outer loop's neighbours.
    const std::pair<uint32_t, const char*> outer[] = {
        {kFeTitleSequence, "title_sequence"}, {kCfgLoadConfig, "load_config"}, {kSndPlayMusicNumber, "music"},
        {kFeShowPicture, "picture"},          {kCfgSaveConfig, "save_config"}, {kLinkLeaveGame, "leave_link"},
        {kGfxVblankSync, "-"},                {kLinkResetConnections, "-"},
    };
    for (const auto& [a, n] : outer) record(a, n);
    // The mouse slots: the title picture's wait polls the mouse, which takes a tick here.
    fake_routine(kCcHostSlotRoutine).body = [this](GuestCpuState& c) {
      advance();
      c.eax = 0;
    };
    // A settings file holding the settings as the test laid them.
    listed_fake(kCfgLoadConfig, [this](GuestCpuState& c) {
      log.push_back("load_config");
      cfg_load_config_read_answer(c, kGameConfig);
    });
    guest_w32(kMouseSlotHide2, kCcHostSlotRoutine);
    guest_w32(kMouseSlotPoll, kCcHostSlotRoutine);
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w16(kPlayModeItemX + 2 * i, 320);
      guest_w16(kPlayModeItemY + 2 * i, static_cast<uint16_t>(100 + 100 * i));
    }
    on_tick = [this] { host_step(); };
    listed_fake(kFeFadeIn, [this](GuestCpuState&) {
      log.push_back("fade_in");
      new_screen();
    });
  }
  // DirectDraw and one palette, made through the import and the object's methods.
  void make_palette() {
    const uint32_t create = guest_stub_create(emu_ddraw_exports[0].name, emu_ddraw_exports[0].arg_count,
                                              emu_ddraw_exports[0].function);
    const uint32_t out = scratch_.take(4);
    push(cpu, 0);
    push(cpu, out);
    push(cpu, 0);
    push(cpu, kKitEntryAddress);
    guest_dispatch(cpu, create);
    const uint32_t dd = guest_r32(out);
    ASSERT_NE(dd, 0u);
    const uint32_t table = scratch_.take(4 * 256);
    constexpr uint32_t kCreatePalette = 5;
    ASSERT_EQ(com_call(dd, kCreatePalette, {0x44, table, out, 0}), 0u);
    palette_ = guest_r32(out);
  }
  // A new screen: all 256 palette entries set.
  void new_screen() {
    ++shade_;
    const uint32_t table = scratch_.take(4 * 256);
    for (uint32_t k = 0; k < 256; ++k) guest_w32(table + 4 * k, shade_ | (k & 0xFF) << 16);
    constexpr uint32_t kSetEntries = 6;
    ASSERT_EQ(com_call(palette_, kSetEntries, {0, 0, 256, table}), 0u);
  }
  void TearDown() override {
    platform_pad_script_end();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    ddraw_reset();
    host_options() = saved_options_;
    ControlCentralTest::TearDown();
  }
  void script(const std::string& text, size_t entries) {
    ASSERT_EQ(key_script_parse(text.data(), text.size(), "test keys", &key_script()), entries);
  }
  void host_step() {
    host_clock_advance(4);
    host_ms += 4;
    host_input_pass(host_ms);
    input_guest_pump();
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      const uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      GuestCpuState saved = cpu;
      cpu.eax = kDisplayObject;
      cpu.edx = m.message;
      cpu.ebx = m.wparam;
      cpu.ecx = m.lparam;
      call_stdcall(cpu, handler, kKitEntryAddress, {0});
      cpu = saved;
    }
  }
  size_t index_of(const std::string& what, size_t from = 0) const {
    for (size_t i = from; i < log.size(); ++i)
      if (log[i] == what) return i;
    return log.size();
  }
  double host_ms = 0;
  GuestScratch scratch_{0x600000};
  uint32_t palette_ = 0;
  uint8_t shade_ = 0;
  HostRunOptions saved_options_{};
};

TEST_F(CcHostPathTest, PicturePlayModeNameControlCentralAndBackToQuit) {
  // Host milliseconds (one tick each 4 ms). The picture ends on Left; play mode's first item is
  // accepted with Enter and the name entry; in Control Central Down moves from item 1 to 3 and
  // Esc leaves; back in play mode Up chooses quit and Enter quits.
  script(
      "200 down 0x25\n"  "240 up 0x25\n"     // Left: the picture
      "800 down 0x0D\n"  "840 up 0x0D\n"     // Enter: single play
      "2400 down 0x28\n" "2440 up 0x28\n"    // Down in Control Central
      "3200 down 0x1B\n" "3240 up 0x1B\n"    // Esc
      "5200 down 0x26\n" "5240 up 0x26\n"    // Up in play mode: quit
      "6000 down 0x0D\n" "6040 up 0x0D\n",   // Enter
      12);
  limit = 20000;
  call_routine(kOuterLoop, {});
  const size_t central = index_of("load ccmain.shp");
  ASSERT_LT(central, log.size()) << "Control Central was reached";
  EXPECT_LT(index_of("name"), central);
  EXPECT_LT(index_of("reset_series"), central);
  EXPECT_LT(central, index_of("save_config", central)) << "the settings are saved after Control Central";
  EXPECT_EQ(count("save_config"), 1u);
  EXPECT_EQ(count("load ccmain.shp"), 1u);
  EXPECT_GE(now(), 6000u / 4) << "the quit ended the loop at the last Enter";
  EXPECT_LT(now(), 6040u / 4 + 100u);
  // Play mode's pointer on its first item, Control Central's set-up and item 1, Down to item 3,
  // then play mode again with Up to its fourth item.
  const std::vector<std::pair<int32_t, int32_t>> expected = {
      {320, 100}, {170, 214}, {item_x[1], item_y[1]}, {item_x[3], item_y[3]}, {320, 100}, {320, 400}};
  EXPECT_EQ(moves, expected);
  EXPECT_TRUE(showcase->calls.empty()) << "the Enter held from play mode did not act in Control Central";
  EXPECT_EQ(count("fade_in"), 3u);
}

TEST_F(CcHostPathTest, ControlCentralLeftIdleGoesBackToPlayModeWhichQuits) {
  script(
      "200 down 0x25\n"   "240 up 0x25\n"
      "800 down 0x0D\n"   "840 up 0x0D\n"
      // Control Central idles 12000 ticks (48 s); then play mode quits.
      "60000 down 0x26\n" "60040 up 0x26\n"
      "61000 down 0x0D\n" "61040 up 0x0D\n",
      8);
  limit = 40000;
  uint32_t saved_at = 0;
  listed_fake(kCfgSaveConfig, [this, &saved_at](GuestCpuState&) {
    log.push_back("save_config");
    saved_at = now();
  });
  call_routine(kOuterLoop, {});
  EXPECT_EQ(count("save_config"), 1u);
  EXPECT_EQ(count("load ccmain.shp"), 1u);
  const size_t central = index_of("load ccmain.shp");
  EXPECT_LT(central, index_of("save_config", central));
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves.back(), (std::pair<int32_t, int32_t>{320, 400})) << "play mode's Up after the time-out";
  EXPECT_GE(now(), 61000u / 4);
  EXPECT_GE(saved_at, 800u / 4 + kCcIdleTicks) << "Control Central ended on its idle deadline";
  EXPECT_LT(saved_at, 840u / 4 + kCcIdleTicks + 100u);
}

}  // namespace
