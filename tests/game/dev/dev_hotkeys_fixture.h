#pragma once
// The developer hotkeys' test fixture: the real display over the emulated DirectDraw (the
// graphics library's display fixture), the real text, shape and flat drawing routines, the
// controls with their hotkey table, the developer routines, a stand-in box font at the game's
// font address, and keys scripted on the host's way in: the key script's entries become host key
// events, the guest input pump turns them into key messages, the window's key handlers fill the
// key ring, and the game's readers take them from it. Each read of the key ring is one 4 ms step
// of the host.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/dev/dev_hotkeys.h"
#include "game/dev/dev_hotkeys_neighbours.h"
#include "game/frontend/fe_keys.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/sys/sys_wnd.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine_components.h"
#include "host/shell/host_pads.h"
#include "host/shell/key_script.h"
#include "host/win32/message_queue.h"
#include "platform/pad.h"
#include "tests/game/lib/gfx/display_fixture.h"
#include "tests/game/lib/gfx/text_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/menu_service_contracts.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/temp_tree.h"

namespace devtest {
constexpr uint32_t kWndReadKeyReal = 0x4ACE40;  // the real key ring reader, behind the host step
constexpr uint32_t kTickerThread = 0x4ACE50;    // stands in for the tick service's thread
constexpr uint32_t kPollWrapper = 0x4ACE60;     // the mouse poll slot's routine, behind the host step
constexpr uint32_t kTexts = 0x5800000;          // texts placed by tests
// Letters of the box font; the tests' texts use only these.
constexpr char kFontLetters[] = "AB?";
}  // namespace devtest

class DevHotkeysTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    install_routines(gfx_text_routines, gfx_text_routine_count);
    install_routines(gfx_shape_routines, gfx_shape_routine_count);
    install_routines(gfx_sprite_routines, gfx_sprite_routine_count);  // the pixel read
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    install_routines(r3d_texture_routines, r3d_texture_routine_count);  // the clipped pixel store
    install_routines(controls_routines, controls_routine_count);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    install_routines(dev_hotkeys_routines, dev_hotkeys_routine_count);
    dispatch_table_set(kMemAllocChecked, mem_alloc_checked);
    dispatch_table_set(kMemFreeChecked, mem_free_checked);
    dispatch_table_set(kMemPutLe, mem_put_le);
    dispatch_table_set(kSysCompareU16, sys_compare_u16);
    dispatch_table_set(kSysPrePresentNop, sys_pre_present_nop);
    dispatch_table_set(kRtExit, rt_exit);
    for (uint32_t i = 0; i < 5; ++i) guest_write(kFontTags[i], texttest::kTags[i], 4);
    for (uint32_t b = 0; b < 256; ++b) guest_w16(kDoubleCodeTable + 2 * b, texttest::double_code(b));
    place_box_font();
    write_draw_modes();
    write_layout();
    guest_w32(kHotkeyGate, 1);
    joystick = &contract_fake(kJoyReadMenuKeysContract);  // no joystick in use
    contract_answer(*joystick, kJoyReadMenuKeysContract, [](GuestCpuState& c) {
      guest_w32(kJoyMenuButton, 0);
      guest_w32(kJoyMenuDirection, 0);
      c.eax = 0;
    });
    install_key_path();
    install_file_save();
  }
  void TearDown() override {
    platform_pad_script_end();
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    DisplayTest::TearDown();
  }

  // ---- the box font: three glyphs of 6 x 8 pixels ----
  void place_box_font() {
    fontfile::Font f;
    f.depth = 4;
    f.line_step1 = 8;
    for (const char* p = devtest::kFontLetters; *p; ++p) {
      fontfile::Glyph g;
      g.code = static_cast<uint8_t>(*p);
      g.width = 6;
      g.height = 8;
      g.advance = 7;
      for (uint32_t i = 0; i < 48; ++i) g.levels.push_back(static_cast<uint8_t>((i * 7 + *p) % 3 == 0 ? 15 : 0));
      f.glyphs.push_back(g);
    }
    const std::vector<uint8_t> bytes = fontfile::font_bytes(f);
    guest_write(kDevBoxFont, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }

  // The shape drawer's mode records as the game image holds them: copy, keyed and capture rows.
  static void write_draw_modes() {
    const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
    const uint32_t keyed[] = {kShapeRowKeyed4, kShapeRowKeyed8, kShapeRowKeyed16, kShapeRowKeyed24, kShapeRowKeyed32};
    const uint32_t grabs[] = {kGfxRowGrab4, kGfxRowGrab8, kGfxRowGrab16, kGfxRowGrab24, kGfxRowGrab32};
    for (uint32_t i = 0; i < 5; ++i) {
      guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
      guest_w32(kKeyedDrawMode + 4 * i, keyed[i]);
      guest_w32(kCaptureDrawMode + 4 * i, grabs[i]);
    }
    guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
    guest_w8(kKeyedDrawMode + kDrawModeConversion, 1);
    guest_w8(kCaptureDrawMode + kDrawModeConversion, 3);
    const uint32_t solid[] = {kRasterSolidRow8, kRasterSolidRow16, kRasterSolidRow24, kRasterSolidRow32};
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kSolidDrawMode + 4 + 4 * i, solid[i]);
  }

  // Plain and Ctrl tables for the keys the tests press (a US layout).
  static void write_layout() {
    struct Key {
      uint32_t scan;
      uint8_t plain, ctrl;
    };
    static constexpr Key kKeys[] = {
        {0x01, 27, 27},  {0x1C, 13, 10},  {0x39, ' ', ' '}, {0x15, 'y', 25}, {0x31, 'n', 14}, {0x20, 'd', 4},
        {0x12, 'e', 5},  {0x19, 'p', 16}, {0x2D, 'x', 24}, {0x2F, 'v', 22}, {0x11, 'w', 23}, {0x23, 'h', 8},
        {0x1F, 's', 19}, {0x1E, 'a', 1},  {0x3B, 0x80 | 0x3B, 0x80 | 0x3B},
    };
    for (const Key& k : kKeys) {
      guest_w8(kKeyTables + k.scan, k.plain);
      guest_w8(kKeyTables + 3 * kKeyTableBytes + k.scan, k.ctrl);
      // Shift gives capitals.
      const uint8_t shifted = k.plain >= 'a' && k.plain <= 'z' ? static_cast<uint8_t>(k.plain - 32) : k.plain;
      guest_w8(kKeyTables + kKeyTableBytes + k.scan, shifted);
    }
    guest_w8(kKeyTables + kKeyTableBytes + 0x2A, 0);
  }

  // ---- keys on the host's way in ----
  void install_key_path() {
    host_pads_reset();
    key_script_reset();
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    platform_pad_script_begin(PlatformPadLibrary{true, true});
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    dispatch_table_set(kWndPutKey, wnd_put_key);
    dispatch_table_set(devtest::kWndReadKeyReal, wnd_read_key);
    listed_fake(kWndReadKey, [this](GuestCpuState& c) {
      host_step(c);
      stepped_since_poll = true;
      call(c, devtest::kWndReadKeyReal, kWndReadKey);
    });
    // A poll with no key read since the last one (a wait for the buttons) moves the host on too.
    fake_routine(devtest::kPollWrapper).body = [this](GuestCpuState& c) {
      if (!stepped_since_poll) host_step(c);
      stepped_since_poll = false;
      call(c, kMousePollPosition, devtest::kPollWrapper);
    };
    guest_w32(kKeyRingCapacity, 32);
    guest_w32(kKeyRawMode, 1);                        // as the library's start-up leaves it
    guest_w32(kInputMutex, gfxtest::kLockMutex);      // the fixture's one mutex
    guest_w32(kKeyCharSource, kKeyGetAfterHotkeys);  // as the library's start-up installs it
  }

  void script(const std::string& text, size_t entries) {
    ASSERT_EQ(key_script_parse(text.data(), text.size(), "test keys", &key_script()), entries);
  }

  // A key script with every time moved on by `offset` ms.
  static std::string shifted_script(const std::string& keys, double offset) {
    std::string out;
    size_t at = 0;
    while (at < keys.size()) {
      const size_t end = keys.find('\n', at);
      const std::string line = keys.substr(at, end - at);
      const size_t space = line.find(' ');
      out += std::to_string(static_cast<long>(std::stod(line.substr(0, space)) + offset)) + line.substr(space) + "\n";
      at = end + 1;
    }
    return out;
  }

  // One 4 ms step of the host: its input pass, the guest pump, the window's key handlers, and the
  // mouse buttons scripted for this time.
  void host_step(GuestCpuState& c) {
    host_clock_advance(4);
    host_ms += 4;
    ++host_steps;
    host_input_pass(host_ms);
    input_guest_pump();
    GuestMessage m{};
    while (emu_message_queue_take(&m)) {
      const uint32_t handler = m.message == kWmKeyDown ? kWndOnKeyDown : m.message == kWmKeyUp ? kWndOnKeyUp : 0;
      if (handler == 0) continue;
      const GuestCpuState saved = c;
      c.eax = kDisplayObject;
      c.edx = m.message;
      c.ebx = m.wparam;
      c.ecx = m.lparam;
      call_stdcall(c, handler, kKitEntryAddress, {0});
      c = saved;
    }
    auto b = buttons_at.upper_bound(host_ms);
    if (b != buttons_at.begin()) guest_w32(kMouseState + kMouseButtons, std::prev(b)->second);
    if (on_step) on_step(c);
    if (host_steps > 20000) throw std::runtime_error("a key wait that never ends");
  }

  // ---- the display ----
  // Sets the display mode and the mouse up as the library's start-up does, then fills the screen
  // with a pattern of pixel values.
  void screen_up(GuestCpuState& c, uint32_t bits) {
    ASSERT_EQ(call_on(c, kDispSetMode, {640, 480, bits}), 1u);
    call_on(c, kMouseInit);
    guest_w32(kMouseSlotPoll, devtest::kPollWrapper);
    call_on(c, kFontSet, {kDevBoxFont});  // the start-up's font (its blend table stays for the run)
    std::vector<uint8_t> palette(768);
    for (uint32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(i * 37 + (i / 3) * 11);
    const uint32_t triplets = scratch(768);
    guest_write(triplets, palette.data(), 768);
    call_on(c, kPalSetEntries, {0, 256, triplets});
    paint_screen(c, [bits](uint32_t x, uint32_t y) {
      return bits == 8 ? (x * 3 + y * 7) & 0xFF : ((x * 97 + y * 1031) ^ (y << 5)) & 0xFFFF;
    });
  }

  template <class F>
  void paint_screen(GuestCpuState& c, F pixel) {
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    const uint32_t bpp = guest_r8(kDrawContext + kBmpBits) / 8;
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 640; ++x) {
        const uint32_t a = screen_address(x, y);
        if (bpp == 1) guest_w8(a, static_cast<uint8_t>(pixel(x, y)));
        else guest_w16(a, static_cast<uint16_t>(pixel(x, y)));
      }
    }
    call_on(c, kGfxEnd);
  }

  // While drawing on the screen: the guest address of a pixel.
  static uint32_t screen_address(uint32_t x, uint32_t y) {
    const uint32_t rows = guest_r32(kDrawContext + kBmpRowTable), cols = guest_r32(kDrawContext + kBmpColumnTable);
    return guest_r32(kDrawContext + kBmpImage) + guest_r32(rows + 4 * y) + guest_r32(cols + 4 * x);
  }

  // The whole screen's pixels, row by row (16-bit values, or 8-bit widened).
  std::vector<uint32_t> screen_pixels(GuestCpuState& c) {
    std::vector<uint32_t> out;
    EXPECT_NE(call_on(c, kGfxBeginScreen), 0u);
    const uint32_t bpp = guest_r8(kDrawContext + kBmpBits) / 8;
    for (uint32_t y = 0; y < 480; ++y) {
      for (uint32_t x = 0; x < 640; ++x) out.push_back(bpp == 1 ? guest_r8(screen_address(x, y)) : guest_r16(screen_address(x, y)));
    }
    call_on(c, kGfxEnd);
    return out;
  }

  // ---- the clock count: a second guest thread stands in for the tick service's ----
  void start_ticker() {
    ticker_stop = false;
    fake_routine(devtest::kTickerThread).body = [this](GuestCpuState&) {
      while (!ticker_stop) {
        guest_w32(kTickPcTimerCount, guest_r32(kTickPcTimerCount) + 1);
        ++ticks_made;
        if (on_tick) on_tick();
        guest_yield_now();
      }
    };
    guest_thread_create(devtest::kTickerThread, 0, nullptr, false, false);
  }

  // ---- files: file_save writes the bytes under the name into the test's folder ----
  void install_file_save() {
    saver = &contract_fake(kFileSaveContract, [this](GuestCpuState& c) {
      const std::string name = guest_c_string(arg<0>(c));
      std::vector<char> bytes(arg<2>(c));
      guest_read(arg<1>(c), bytes.data(), arg<2>(c));
      std::ofstream out(tree.root() / name, std::ios::binary);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      file_save_answer(c, static_cast<bool>(out));
    });
  }

  uint32_t text(const std::string& s) {
    const uint32_t a = devtest::kTexts + text_next;
    guest_write(a, s.c_str(), static_cast<uint32_t>(s.size() + 1));
    text_next += static_cast<uint32_t>(s.size() + 16) & ~7u;
    return a;
  }
  static void place_text(uint32_t address, const std::string& s) {
    guest_write(address, s.c_str(), static_cast<uint32_t>(s.size() + 1));
  }

  std::function<void(GuestCpuState&)> on_step;  // runs at the end of every host step
  std::function<void()> on_tick;                 // runs at every clock count the ticker makes
  FakeRoutine* joystick = nullptr;
  FakeRoutine* saver = nullptr;
  TempTree tree;
  std::map<double, uint32_t> buttons_at;  // mouse buttons held from this host time on
  double host_ms = 0;
  uint32_t host_steps = 0;
  uint32_t text_next = 0;
  bool ticker_stop = false;
  bool stepped_since_poll = false;
  uint32_t ticks_made = 0;
};
