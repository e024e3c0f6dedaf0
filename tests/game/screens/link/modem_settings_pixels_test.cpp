// The modem settings page's frames as pixels, with its keys on the host's way in. The page's art
// (the background and every item's normal and highlighted look) is laid as a shape file; the
// graphics library's real look-up and shape routines draw it into a fenced 640x480 screen bitmap
// and into the page's eight field bitmaps, made fenced as bmp_create makes them. The field values
// (formatted by the run-time's own sprintf) stand in by a mark per character, drawn where the text
// would start, whose value tells the text colour selected. Each presented frame (the screen
// bitmap drawn into the back buffer) is compared pixel for pixel with a picture painted here from
// the page's drawing rules: the full draw with item 0 lit, and a move to item 1 with both fields
// composed over their saved backgrounds. Host key events go through the guest input pump to the
// window's key handlers, whose held-key table the game's own menu key reader reads; each pass is
// one tick of the driven clock and 4 ms of the host's. On a mismatch both pictures are written as
// BMP files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/flow/flow_config.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_session.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/crt/crt_io.h"
#include "game/lib/crt/crt_text.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine_components.h"
#include "host/win32/message_queue.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/frontend_contracts.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/screen_kit.h"

namespace {

using screenkit::Picture;

constexpr uint32_t kMspArchive = 0x3000000, kMspCube = 0x3010000;
constexpr uint32_t kMspScreen = 0x3100000, kMspScreenTables = 0x3180000;
constexpr uint32_t kMspBack = 0x3200000, kMspBackTables = 0x3280000;
constexpr uint32_t kMspFields = 0x3300000, kMspFieldTables = 0x3400000;  // the eight field bitmaps
constexpr uint32_t kMspSlot = 0x4771E0;
constexpr uint32_t kMspVkEsc = 0x1B, kMspVkDown = 0x28;
constexpr int32_t kMspFieldY[6] = {104, 162, 217, 274, 330, 385};
constexpr int16_t kMspItemY[8] = {100, 160, 220, 280, 340, 400, 450, 450};

void msp_mark(Picture& p, const std::string& t, int32_t x, int32_t y, uint32_t colour) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t px = x + 2 * static_cast<int32_t>(i), py = y + 4;
    if (px >= 0 && px < p.w && py >= 0 && py < p.h)
      p.px[static_cast<size_t>(py * p.w + px)] = static_cast<uint8_t>(240 - t[i] % 30 - 5 * (colour & 3));
  }
}
Picture msp_crop(const Picture& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  Picture c;
  c.w = w;
  c.h = h;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) c.px.push_back(p.px[static_cast<size_t>((y + j) * p.w + x + i)]);
  return c;
}

class ModemSettingsPixelTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    host_clock_set_driven(true);
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    install_routines(link_screens_routines, link_screens_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test
    install_routines(controls_routines, controls_routine_count);    // the held-key table's readers
    install_routines(fe_keys_routines, fe_keys_routine_count);      // the game's menu key reader
    install_routines(crt_text_routines, crt_text_routine_count);
    install_routines(crt_io_routines, crt_io_routine_count);        // sprintf
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    screenkit::install_shape_drawing();
    screenkit::make_bitmap(kMspScreen, 640, 480, kMspScreenTables, 1);
    screenkit::make_bitmap(kMspBack, 640, 480, kMspBackTables, 2);
    screenkit::stand_in_targets(
        kMspBack, [this](uint32_t b) { target = b; }, [this](const Picture& frame) { presented.push_back(frame); });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kMspFields + 0x10000 * made, tables = kMspFieldTables + 0x1000 * made;
      screenkit::make_bitmap(b, arg<0, int32_t>(c), arg<1, int32_t>(c), tables, 70 + made);
      ++made;
      c.eax = b;
    });
    lay_art();
    guest_w32(kMenuScreenBitmap, kMspScreen);
    guest_w32(kMouseSlotHide2, kMspSlot);
    guest_w32(kMouseSlotPoll, kMspSlot);
    fake_routine(kMspSlot).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w16(kMenuPointerVisible, 1);
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w16(kMsPointerX + 2 * i, static_cast<uint16_t>(i < 7 ? 100 : 400));  // inside item i
      guest_w16(kMsPointerY + 2 * i, static_cast<uint16_t>(kMspItemY[i]));
    }
    // The code tables of the two leave buttons.
    const uint32_t normal[2] = {kMsNormalLeaveA, kMsNormalLeaveB}, lit[2] = {kMsLitLeaveA, kMsLitLeaveB};
    const uint32_t action[2] = {kMsUndoAndLeave, kMsLeave};
    for (uint32_t k = 0; k < 2; ++k) {
      guest_w32(kMsNormalTable + 4 * (6 + k), normal[k]);
      guest_w32(kMsLitTable + 4 * (6 + k), lit[k]);
      guest_w32(kMsActionTable + 4 * (6 + k), action[k]);
    }
    for (uint32_t i = 0; i < kModemSettingsCopyBytes; ++i) guest_w8(kLinkSettings + i, 0);
    guest_string_write(kLinkSettings + kLsName, "HAYES");
    guest_string_write(kLinkSettings + kLsInit, "ATZ");
    guest_string_write(kLinkSettings + kLsPrefix, "ATDT");
    guest_w16(kLinkSettings + kLsPort, 0);
    guest_w16(kLinkSettings + kLsInterrupt, 2);
    guest_w16(kLinkSettings + kLsTone, 0);
    guest_string_write(kMsIrqFormat, "I%d");
    guest_string_write(kMsPortFormat, "P%d");
    guest_string_write(kMsOptionOnFirst, "on");
    guest_string_write(kMsOptionOffFirst, "off");
    guest_string_write(kMsOptionOnSecond, "an");
    guest_string_write(kMsOptionOffSecond, "aus");
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27}, {0x48, 0x80 | 0x48}, {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    for (uint32_t a : {kFeClearScreens, kFePaletteClear, kFeFadeOut, kFeMusicPrebuffer, kFePointerWake, kFePointerHide,
                       kPalSetEntries, kPalFreeInverseCube, kTextInitColours, kMemFree, kFePaletteLoad, kWndPutKey,
                       kFeSoundMuteToggle, kBmpDestroy})
      listed_fake(a);
    listed_fake(kFeFadeIn, fe_fade_in_answer);
    listed_fake(kFeCursorDraw, fe_cursor_draw_answer);
    listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = kMspArchive; });
    listed_fake(kFeLoadFile, [](GuestCpuState& c) { c.eax = kMspCube; });
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    for (uint32_t a : {kTextDrawFitted, kTextDrawShadowed}) {
      listed_fake(a, [this](GuestCpuState& c) {
        char t[128] = {};
        guest_string_read(c.eax, t, sizeof t);
        Picture p = screenkit::picture_of(target);
        msp_mark(p, t, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), colour);
        guest_write(guest_r32(target + 44) + 16, p.px.data(), static_cast<uint32_t>(p.px.size()));
      });
    }
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > 20000) throw std::runtime_error("a page that never ends");
      host_step(t);
    });
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    host_clock_reset();
    GuestTest::TearDown();
  }

  // Every look a picture of its own over its field's left part.
  void lay_art() {
    using screenkit::pattern_image;
    art.add(kMsPalette, pattern_image("Spal", 4, 4, 0, 0, 1));
    art.add(kMsBackground, pattern_image("Sbkg", 640, 480, 0, 0, 2));
    for (uint32_t i = 0; i < 8; ++i) {
      const auto y = static_cast<int16_t>(kMspItemY[i] - 20);
      const auto x = static_cast<int16_t>(i == 7 ? 330 : 40);
      const std::string n(1, static_cast<char>('0' + i));
      art.add(kMsNormal[i], pattern_image("Sn" + n + "_", 200, 30, x, y, 10 + i));
      art.add(kMsLit[i], pattern_image("Sl" + n + "_", 200, 30, x, y, 20 + i));
    }
    art.lay(kMspArchive);
  }
  void host_step(uint32_t tick) {
    host_clock_advance(4);
    auto e = events.find(tick);
    if (e != events.end())
      for (const auto& [vk, down] : e->second) host_key_event_push(vk, kKeySourceKeyboard, down);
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

  // ---- the reference painter ----
  void placed(uint32_t name) { screenkit::paint_placed(want, art.at(name)); }
  static int32_t field_w(uint32_t k) { return k == 5 ? 445 : 180; }
  // The field values as the page formats them.
  static std::string value(uint32_t k) {
    const std::string v[6] = {"HAYES", "I2", "P1", "off", "ATDT", "ATZ"};
    return v[k];
  }
  // An item's look with its field composed over the field's saved background.
  void body(uint32_t k, bool lit) {
    placed(lit ? kMsLit[k] : kMsNormal[k]);
    if (k > 5) return;
    Picture work = backgrounds[k];
    msp_mark(work, value(k), 0, 0, lit ? 1 : 0);
    screenkit::paint_picture(want, work, 195, kMspFieldY[k]);
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::vector<Picture> presented;
  std::vector<uint32_t> sounds;
  Picture want, backgrounds[6];
  uint32_t target = 0, made = 0, colour = 0;
};

TEST_F(ModemSettingsPixelTest, TheFullDrawAndAMoveToTheNextItemAreTheReferencePictures) {
  events[20] = {{kMspVkDown, true}};
  events[21] = {{kMspVkDown, false}};
  events[50] = {{kMspVkEsc, true}};
  events[51] = {{kMspVkEsc, false}};
  want = screenkit::picture_of(kMspScreen);
  EXPECT_EQ(call_routine(kModemSettingsScreen, {}), 1u);
  ASSERT_GE(presented.size(), 2u);
  // The full draw: the background, each field's background kept, the six values in beige, item
  // 0's highlighted look and its value again in gold.
  placed(kMsBackground);
  for (uint32_t k = 0; k < 6; ++k) backgrounds[k] = msp_crop(want, 195, kMspFieldY[k], field_w(k), 40);
  for (uint32_t k = 0; k < 6; ++k) msp_mark(want, value(k), 195, kMspFieldY[k], 0);
  placed(kMsLit[0]);
  msp_mark(want, value(0), 195, kMspFieldY[0], 1);
  screenkit::expect_picture(presented[0], want, "modem_settings full draw");
  // Down: item 0 back to its normal look, item 1 highlighted, each field composed afresh.
  body(0, false);
  body(1, true);
  screenkit::expect_picture(presented[1], want, "modem_settings move to item 1");
  EXPECT_EQ(made, 8u);
  EXPECT_TRUE(screenkit::fence_intact(kMspScreen));
  EXPECT_TRUE(screenkit::fence_intact(kMspBack));
  for (uint32_t n = 0; n < 8; ++n) EXPECT_TRUE(screenkit::fence_intact(kMspFields + 0x10000 * n)) << n;
}

}  // namespace
