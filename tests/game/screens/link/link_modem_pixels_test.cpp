// The modem and serial link screen's frames as pixels, with its keys on the host's way in. The
// screen's art is laid as a shape file; the graphics library's real look-up and shape routines draw
// it into a fenced 640x480 screen bitmap and into the screen's two number bitmaps, made fenced as
// bmp_create makes them. The number stands in by a mark per character, drawn where the text would
// start, whose value tells the text colour selected. Each presented frame (the screen bitmap drawn
// into the back buffer) is compared pixel for pixel with a picture painted here from the screen's
// drawing rules: the full draw, the selection change that follows it on entry (the number in
// beige), and a move to the number's item (the number composed over its saved background in
// gold). Host key events go through the guest input pump to the window's key handlers, whose
// held-key table the game's own menu key reader reads; each pass is one tick of the driven clock
// and 4 ms of the host's. On a mismatch both pictures are written as BMP files.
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

constexpr uint32_t kMpArchive = 0x3000000, kMpCube = 0x3010000;
constexpr uint32_t kMpScreen = 0x3100000, kMpScreenTables = 0x3180000;
constexpr uint32_t kMpBack = 0x3200000, kMpBackTables = 0x3280000;
constexpr uint32_t kMpNumbers = 0x3300000, kMpNumberTables = 0x3380000;  // the two 400 x 40 bitmaps
constexpr uint32_t kMpTypeNames = 0x3500000;
constexpr uint32_t kMpSlot = 0x4771E0;
constexpr uint32_t kMpVkEsc = 0x1B, kMpVkDown = 0x28;
constexpr int16_t kMpItemY[7] = {100, 160, 200, 240, 280, 320, 450};
constexpr const char* kMpNumber = "5550123";

// The mark of a text: one pixel every second column on row 4, its value from the character and
// the text colour selected.
void mp_mark(Picture& p, const std::string& t, int32_t x, int32_t y, uint32_t colour) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t px = x + 2 * static_cast<int32_t>(i), py = y + 4;
    if (px >= 0 && px < p.w && py >= 0 && py < p.h)
      p.px[static_cast<size_t>(py * p.w + px)] = static_cast<uint8_t>(240 - t[i] % 30 - 5 * (colour & 3));
  }
}
Picture mp_crop(const Picture& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  Picture c;
  c.w = w;
  c.h = h;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) c.px.push_back(p.px[static_cast<size_t>((y + j) * p.w + x + i)]);
  return c;
}

class LinkModemPixelTest : public GuestTest {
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
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    screenkit::install_shape_drawing();
    screenkit::make_bitmap(kMpScreen, 640, 480, kMpScreenTables, 1);
    screenkit::make_bitmap(kMpBack, 640, 480, kMpBackTables, 2);
    screenkit::stand_in_targets(
        kMpBack, [this](uint32_t b) { target = b; }, [this](const Picture& frame) { presented.push_back(frame); });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kMpNumbers + 0x10000 * made, tables = kMpNumberTables + 0x1000 * made;
      screenkit::make_bitmap(b, arg<0, int32_t>(c), arg<1, int32_t>(c), tables, 60 + made);
      ++made;
      c.eax = b;
    });
    lay_art();
    guest_w32(kMenuScreenBitmap, kMpScreen);
    guest_w32(kMouseSlotHide2, kMpSlot);
    guest_w32(kMouseSlotPoll, kMpSlot);
    fake_routine(kMpSlot).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w16(kMenuPointerVisible, 1);
    for (uint32_t i = 0; i < 7; ++i) {
      guest_w16(kLmPointerX + 2 * i, static_cast<uint16_t>(i < 6 ? 300 : 100));  // inside item i
      guest_w16(kLmPointerY + 2 * i, static_cast<uint16_t>(kMpItemY[i]));
    }
    guest_w8(kLinkSettings + kLsConnectionType, 0);
    guest_string_write(kLinkSettings + kLsNumber, kMpNumber);
    guest_w16(kLinkModeWord, 0);
    // Esc and the arrows in the plain key table.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27}, {0x48, 0x80 | 0x48}, {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    for (uint32_t a : {kFeClearScreens, kFePaletteClear, kFeFadeOut, kFeMusicPrebuffer, kFePointerWake, kFePointerHide,
                       kFeMouseNotePosition, kGfxVblankSync, kPalBuildInverseCube, kPalFreeInverseCube,
                       kTextInitColours, kSysPrePresentNop, kMemFree, kFePaletteLoad, kWndPutKey, kFeSoundMuteToggle,
                       kBmpDestroy})
      listed_fake(a);
    listed_fake(kFeFadeIn, fe_fade_in_answer);
    listed_fake(kFeCursorDraw, fe_cursor_draw_answer);
    listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = kMpArchive; });
    listed_fake(kFeLoadFile, [](GuestCpuState& c) { c.eax = kMpCube; });
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      Picture p = screenkit::picture_of(target);
      mp_mark(p, t, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), colour);
      guest_write(guest_r32(target + 44) + 16, p.px.data(), static_cast<uint32_t>(p.px.size()));
    });
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > 20000) throw std::runtime_error("a screen that never ends");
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

  // The screen's art: every shape a picture of its own at its own place; item 1's pictures
  // overlap the number field.
  void lay_art() {
    using screenkit::pattern_image;
    art.add(kLmPalette, pattern_image("Mpal", 4, 4, 0, 0, 1));
    art.add(kLmBackground, pattern_image("Mbkg", 640, 480, 0, 0, 2));
    for (uint32_t i = 0; i < 7; ++i) {
      const auto y = static_cast<int16_t>(kMpItemY[i] - 20);
      const std::string n(1, static_cast<char>('0' + i));
      art.add(kLmUnlit[i], pattern_image("Mu" + n + "_", 300, 34, 120, y, 10 + i));
      art.add(kLmLit[i], pattern_image("Ml" + n + "_", 300, 34, 120, y, 20 + i));
    }
    for (uint32_t t = 0; t < 2; ++t) {
      const std::string n(1, static_cast<char>('0' + t));
      guest_w32(kLmTypeUnlit + 4 * t, kMpTypeNames + 16 * t);
      guest_w32(kLmTypeLit + 4 * t, kMpTypeNames + 16 * t + 8);
      art.add(kMpTypeNames + 16 * t, pattern_image("Mt" + n + "u", 100, 40, 440, 60, 30 + t));
      art.add(kMpTypeNames + 16 * t + 8, pattern_image("Mt" + n + "l", 100, 40, 440, 60, 40 + t));
    }
    art.lay(kMpArchive);
  }

  // One 4 ms step of the host at each tick: the key events of this tick, the guest input pump and
  // the window's key handlers.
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
  uint32_t type_name(uint32_t table) const { return guest_r32(table + 4 * (guest_r8(kLinkSettings + kLsConnectionType) & 1)); }
  // An item drawn unlit (beige) or lit (gold), with its extras: item 0 the connection type's
  // picture, item 1 the number composed over the field's saved background.
  void item(uint32_t k, bool lit) {
    placed(lit ? kLmLit[k] : kLmUnlit[k]);
    if (k == 0) placed(type_name(lit ? kLmTypeLit : kLmTypeUnlit));
    if (k == 1) {
      Picture work = number_background;
      mp_mark(work, kMpNumber, 0, 0, lit ? 1 : 0);
      screenkit::paint_picture(want, work, 180, 144);
    }
  }
  // The full draw with `current` lit; keeps the number field's background as grabbed.
  void full(uint32_t current) {
    placed(kLmBackground);
    number_background = mp_crop(want, 180, 144, 400, 40);
    placed(type_name(kLmTypeUnlit));
    item(current, true);
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::vector<Picture> presented;
  std::vector<uint32_t> sounds;
  Picture want, number_background;
  uint32_t target = 0, made = 0, colour = 0;
};

TEST_F(LinkModemPixelTest, TheEntryFramesAndAMoveToTheNumberAreTheReferencePictures) {
  events[20] = {{kMpVkDown, true}};
  events[21] = {{kMpVkDown, false}};
  events[50] = {{kMpVkEsc, true}};
  events[51] = {{kMpVkEsc, false}};
  want = screenkit::picture_of(kMpScreen);
  EXPECT_EQ(call_routine(kScrLinkModem, {}), 1u);
  ASSERT_EQ(presented.size(), 3u);
  // The full draw on entry.
  full(0);
  screenkit::expect_picture(presented[0], want, "link_modem full draw");
  // The selection change that follows on entry: the number straight onto the screen in beige,
  // then item 0 unlit and lit again.
  mp_mark(want, kMpNumber, 180, 144, 0);
  item(0, false);
  item(0, true);
  screenkit::expect_picture(presented[1], want, "link_modem entry selection change");
  // Down: item 0 unlit, item 1 lit with the number in gold.
  item(0, false);
  item(1, true);
  screenkit::expect_picture(presented[2], want, "link_modem move to the number");
  EXPECT_TRUE(screenkit::fence_intact(kMpScreen));
  EXPECT_TRUE(screenkit::fence_intact(kMpBack));
  for (uint32_t n = 0; n < 2; ++n) EXPECT_TRUE(screenkit::fence_intact(kMpNumbers + 0x10000 * n)) << n;
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 72}));
}

}  // namespace
