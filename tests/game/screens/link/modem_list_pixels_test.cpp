// The modem list page's frames as pixels, with its keys on the host's way in. The page's art (the
// panel background, the three highlights and the seven animation frames named by the frame name
// format) is laid as a shape file; the graphics library's real look-up and shape routines draw it
// into the page's fenced panel bitmap, made as bmp_create makes it, and the panel into a fenced
// 640x480 screen bitmap. The entries' names stand in by a mark per character, drawn where the
// text would start, whose value tells the text colour selected. Each presented frame (the screen
// bitmap drawn into the back buffer) is compared pixel for pixel with a picture painted here from
// the page's drawing rules: the opening animation, a move of the selection, and the closing
// animation over the panel as it stands. Host key events go through the guest input pump to the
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

constexpr uint32_t kMlpArchive = 0x3000000;
constexpr uint32_t kMlpScreen = 0x3100000, kMlpScreenTables = 0x3180000;
constexpr uint32_t kMlpBack = 0x3200000, kMlpBackTables = 0x3280000;
constexpr uint32_t kMlpPanel = 0x3300000, kMlpPanelTables = 0x3380000;
constexpr uint32_t kMlpSlot = 0x4771E0;
constexpr uint32_t kMlpVkEsc = 0x1B, kMlpVkDown = 0x28;
const char* const kMlpNames[3] = {"Fast modem", "Slow one", "Third"};

void mlp_mark(Picture& p, const std::string& t, int32_t x, int32_t y, uint32_t colour) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t px = x + 2 * static_cast<int32_t>(i), py = y + 4;
    if (px >= 0 && px < p.w && py >= 0 && py < p.h)
      p.px[static_cast<size_t>(py * p.w + px)] = static_cast<uint8_t>(240 - t[i] % 30 - 5 * (colour & 3));
  }
}

class ModemListPixelTest : public GuestTest {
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
    install_routines(crt_text_routines, crt_text_routine_count);    // strncpy, strcmp
    install_routines(crt_io_routines, crt_io_routine_count);        // sprintf
    dispatch_table_set(kWndOnKeyDown, wnd_on_key_down);
    dispatch_table_set(kWndOnKeyUp, wnd_on_key_up);
    screenkit::install_shape_drawing();
    screenkit::make_bitmap(kMlpScreen, 640, 480, kMlpScreenTables, 1);
    screenkit::make_bitmap(kMlpBack, 640, 480, kMlpBackTables, 2);
    screenkit::stand_in_targets(
        kMlpBack, [this](uint32_t b) { target = b; }, [this](const Picture& frame) { presented.push_back(frame); });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      // The panel bitmap, made 8-bit here (the page asks for the screen's depth).
      screenkit::make_bitmap(kMlpPanel, arg<0, int32_t>(c), arg<1, int32_t>(c), kMlpPanelTables, 7);
      ++made;
      c.eax = kMlpPanel;
    });
    lay_art();
    guest_w32(kMenuScreenBitmap, kMlpScreen);
    guest_w32(kMouseSlotHide2, kMlpSlot);
    guest_w32(kMouseSlotPoll, kMlpSlot);
    fake_routine(kMlpSlot).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w16(kMenuPointerVisible, 1);
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kMlPointerX + 2 * i, static_cast<uint16_t>(600 + i));  // outside every hot spot
      guest_w16(kMlPointerY + 2 * i, 10);
    }
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t e = kModemEntries + kModemEntryBytes * i;
      for (uint32_t b = 0; b < kModemEntryBytes; ++b) guest_w8(e + b, 0);
      guest_string_write(e, kMlpNames[i]);
    }
    guest_w32(kModemCount, 3);
    guest_string_write(kLinkSettings + kLsName, kMlpNames[1]);  // the chosen entry: row 2
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27}, {0x48, 0x80 | 0x48}, {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    for (uint32_t a : {kFeMusicPrebuffer, kFePointerWake, kFePointerHide, kMouseSetArea, kMemFree, kBmpDestroy,
                       kWndPutKey, kFeSoundMuteToggle})
      listed_fake(a);
    listed_fake(kFeCursorDraw, fe_cursor_draw_answer);
    listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = kMlpArchive; });
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      Picture p = screenkit::picture_of(target);
      mlp_mark(p, t, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), colour);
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

  void lay_art() {
    using screenkit::keyed_image;
    using screenkit::pattern_image;
    guest_string_write(kMlFrameFormat, "Mlf%d");
    art.add(kMlBackground, pattern_image("Mlbk", 205, 262, 0, 0, 2));
    art.add(kMlUpLit, pattern_image("Mlup", 30, 20, 0, 0, 3));
    art.add(kMlDownLit, pattern_image("Mldn", 30, 20, 0, 0, 4));
    art.add(kMlLeaveLit, pattern_image("Mllv", 20, 100, 0, 0, 5));
    for (uint32_t n = 1; n <= 7; ++n) {
      frame_names[n] = 0x3500000 + 8 * n;
      shapefile::Image f = keyed_image("Mlf" + std::to_string(n), static_cast<int16_t>(60 + 10 * n), 80, 20 + n);
      art.add(frame_names[n], f);
    }
    art.lay(kMlpArchive);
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
  void at(uint32_t name, int32_t x, int32_t y, bool keyed = false) {
    screenkit::paint(panel, art.at(name), x, y, {0, panel.w, 0, panel.h}, keyed);
  }
  // One drawing of the panel at animation frame `frame` (9 once opened) with `selection` lit.
  void drawing(uint32_t frame, uint32_t selection) {
    at(kMlBackground, 0, 0);
    if (selection == 0) at(kMlUpLit, 91, 7);
    if (selection == 11) at(kMlDownLit, 91, 241);
    if (selection == 13) at(kMlLeaveLit, 183, 85);
    for (uint32_t r = 0; r < 3; ++r) {
      mlp_mark(panel, kMlpNames[r], 27, static_cast<int32_t>(24 + 21 * r), selection == r + 1 && frame >= 7 ? 1 : 0);
    }
    if (frame <= 7) at(frame_names[frame], 0, 0, true);
  }
  // The panel copied onto the screen at (353, 108): the frame presented.
  Picture shown() {
    screenkit::paint_picture(screen, panel, 353, 108);
    return screen;
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::vector<Picture> presented;
  std::vector<uint32_t> sounds;
  Picture panel, screen;
  uint32_t target = 0, made = 0, colour = 0;
  uint32_t frame_names[8] = {};
};

TEST_F(ModemListPixelTest, TheOpeningAMoveAndTheClosingAreTheReferencePictures) {
  // Down from the chosen entry's row 2 to row 3; Esc leaves.
  events[100] = {{kMlpVkDown, true}};
  events[101] = {{kMlpVkDown, false}};
  events[130] = {{kMlpVkEsc, true}};
  events[131] = {{kMlpVkEsc, false}};
  screen = screenkit::picture_of(kMlpScreen);
  // The panel bitmap holds the screen's area at (0, 0) until the first drawing.
  panel.w = 205;
  panel.h = 262;
  for (int32_t y = 0; y < panel.h; ++y)
    for (int32_t x = 0; x < panel.w; ++x) panel.px.push_back(screen.px[static_cast<size_t>(y * screen.w + x)]);
  const Picture before = screen;
  call_routine(kModemListScreen, {});
  // Eight opening drawings (frames 1 to 7, then the clean panel), the move, seven closing frames.
  ASSERT_EQ(presented.size(), 8u + 1u + 7u);
  EXPECT_FALSE(presented[0] == before) << "the first frame shows the panel";
  size_t f = 0;
  for (uint32_t frame = 1; frame <= 8; ++frame, ++f) {
    drawing(frame, 2);
    screenkit::expect_picture(presented[f], shown(), "modem_list opening frame " + std::to_string(frame));
  }
  drawing(9, 3);
  screenkit::expect_picture(presented[f++], shown(), "modem_list row 3 selected");
  for (uint32_t n = 7; n >= 1; --n, ++f) {
    at(frame_names[n], 0, 0, true);
    screenkit::expect_picture(presented[f], shown(), "modem_list closing frame " + std::to_string(n));
  }
  EXPECT_EQ(made, 1u);
  EXPECT_TRUE(screenkit::fence_intact(kMlpScreen));
  EXPECT_TRUE(screenkit::fence_intact(kMlpBack));
  EXPECT_TRUE(screenkit::fence_intact(kMlpPanel));
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73}));
}

}  // namespace
