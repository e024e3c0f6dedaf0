// The find, host and join page's frames as pixels, with its keys on the host's way in. The page's
// art (the background, the buttons' highlights and the seven opening frames) is laid as a shape
// file; the graphics library's real look-up and shape routines draw it into a fenced 640x480
// screen bitmap and into the page's two save bitmaps, made fenced as bmp_create makes them. The
// games' names stand in by a mark per character, drawn where the name would start, whose value
// tells the text colour selected. Each presented frame is compared pixel for pixel with a picture
// painted here from the page's drawing rules: the opening animation's frames, a highlight change,
// the closing animation and the list area put back. Host key events go through the guest input
// pump to the window's key handlers, whose held-key table the game's own menu key reader reads;
// each pass is one tick of the driven clock and 4 ms of the host's. On a mismatch both pictures are
// written as BMP files.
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
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/link/session/link_session.h"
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

constexpr uint32_t kGpArchive = 0x3000000;
constexpr uint32_t kGpScreen = 0x3100000, kGpScreenTables = 0x3180000;
constexpr uint32_t kGpBack = 0x3200000, kGpBackTables = 0x3280000;
constexpr uint32_t kGpSaves = 0x3300000, kGpSaveTables = 0x3380000;  // the two save bitmaps
constexpr uint32_t kGpFound = 0x3400000, kGpEntries = 0x3400100;     // FoundGames and its entries
constexpr uint32_t kGpFrameNames = 0x3500000;
constexpr uint32_t kGpVkEsc = 0x1B, kGpVkRight = 0x27;
const char* const kGpGames[3] = {"Alpha", "Bravo race", "Charlie"};

// The mark of a name: one pixel every second column on row 5, its value from the character and
// the text colour selected.
void gp_mark(Picture& p, const std::string& t, int32_t x, int32_t y, uint32_t colour) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t px = x + 2 * static_cast<int32_t>(i), py = y + 5;
    if (px >= 0 && px < p.w && py >= 0 && py < p.h)
      p.px[static_cast<size_t>(py * p.w + px)] = static_cast<uint8_t>(240 - t[i] % 30 - 5 * (colour & 3));
  }
}
// The area of a picture at (x, y), w x h.
Picture gp_crop(const Picture& p, int32_t x, int32_t y, int32_t w, int32_t h) {
  Picture c;
  c.w = w;
  c.h = h;
  for (int32_t j = 0; j < h; ++j)
    for (int32_t i = 0; i < w; ++i) c.px.push_back(p.px[static_cast<size_t>((y + j) * p.w + x + i)]);
  return c;
}

class LinkGamesPixelTest : public GuestTest {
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
    screenkit::make_bitmap(kGpScreen, 640, 480, kGpScreenTables, 1);
    screenkit::make_bitmap(kGpBack, 640, 480, kGpBackTables, 2);
    screenkit::stand_in_targets(
        kGpBack, [this](uint32_t b) { target = b; }, [this](const Picture& f) { presented.push_back(f); });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kGpSaves + 0x20000 * made, tables = kGpSaveTables + 0x1000 * made;
      screenkit::make_bitmap(b, arg<0, int32_t>(c), arg<1, int32_t>(c), tables, 50 + made);
      ++made;
      c.eax = b;
    });
    lay_art();
    guest_w32(kMenuScreenBitmap, kGpScreen);
    guest_w16(kMenuPointerVisible, 1);
    for (uint32_t i = 0; i < 12; ++i) {
      guest_w16(kGamesPointerX + 2 * i, 600);  // away from every hot spot
      guest_w16(kGamesPointerX + 24 + 2 * i, static_cast<uint16_t>(100 + 10 * i));
    }
    guest_w32(kCursorX, 600);
    guest_w32(kCursorY, 100);
    guest_w16(kGpFound, 3);
    guest_w32(kGpFound + 2, kGpEntries);
    for (uint32_t g = 0; g < 3; ++g) guest_string_write(kGpEntries + kGameEntryBytes * g, kGpGames[g]);
    // Esc and the arrows in the plain key table.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27}, {0x4B, 0x80 | 0x4B}, {0x4D, 0x80 | 0x4D}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    for (uint32_t a : {kFePointerWake, kFePointerHide, kGfxVblankSync, kSysPrePresentNop, kMouseSetArea, kBmpDestroy,
                       kWndPutKey, kFeSoundMuteToggle})
      listed_fake(a);
    listed_fake(kFeCursorDraw, fe_cursor_draw_answer);
    listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kTextSelectColour, [this](GuestCpuState& c) { colour = c.eax; });
    listed_fake(kFontTextWidth, [](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(guest_r32(c.esp + 4), t, sizeof t);
      c.eax = 10 * static_cast<uint32_t>(std::string(t).size());
    });
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char t[128] = {};
      guest_string_read(c.eax, t, sizeof t);
      Picture p = screenkit::picture_of(target);
      gp_mark(p, t, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx), colour);
      guest_write(guest_r32(target + 44) + 16, p.px.data(), static_cast<uint32_t>(p.px.size()));
    });
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kLinkFindGames, [](GuestCpuState& c) { c.eax = kGpFound; });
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
    art.add(kGamesBackground, pattern_image("Gbkg", 640, 480, 0, 0, 2));
    const uint32_t lit[4] = {kGamesUpLit, kGamesDownLit, kGamesHostLit, kGamesBackLit};
    const int16_t lit_x[4] = {449, 449, 364, 543}, lit_y[4] = {169, 350, 211, 222};
    for (uint32_t i = 0; i < 4; ++i) {
      art.add(lit[i], pattern_image("Gl" + std::string(1, static_cast<char>('0' + i)) + "_", 20, 30, lit_x[i],
                                    lit_y[i], 10 + i));
    }
    guest_w32(kLinkScreenShapes, kGpArchive);
    for (uint32_t k = 1; k <= 7; ++k) {
      const uint32_t name = kGpFrameNames + 8 * k;
      guest_w32(kLinkScreenShapes + 4 * k, name);
      shapefile::Image frame = keyed_image("Gf" + std::string(1, static_cast<char>('0' + k)) + "_", 120, 200, 20 + k);
      frame.x_pos = static_cast<int16_t>(360 + 8 * k);
      frame.y_pos = static_cast<int16_t>(110 + 6 * k);
      art.add(name, frame);
    }
    art.lay(kGpArchive);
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
  void keyed(uint32_t name) {
    const shapefile::Image& im = art.at(name);
    screenkit::paint(want, im, im.x_pos, im.y_pos, {0, want.w, 0, want.h}, true);
  }
  static uint32_t lit_of(uint32_t item) {
    return item == kGamesUp ? kGamesUpLit : item == kGamesDown ? kGamesDownLit : item == kGamesHost ? kGamesHostLit
                                                                                                    : kGamesBackLit;
  }
  static bool is_button(uint32_t item) { return item == 0 || item >= 9; }
  // One redraw of the page at opening step `step` (9 once opened) with `item` lit, three games,
  // no scroll, the panel area put back from its save.
  void redraw(uint32_t step, uint32_t item) {
    placed(kGamesBackground);
    if (is_button(item)) placed(lit_of(item));
    for (uint32_t r = 0; r < 3; ++r) {
      gp_mark(want, kGpGames[r], 395, static_cast<int32_t>(179 + 21 * r), item == r + 1 && step > 6 ? 1 : 0);
    }
    if (step < 8) {
      keyed(kGpFrameNames + 8 * step);
      if ((step == 6 || step == 7) && is_button(item)) placed(lit_of(item));
    }
    screenkit::paint_picture(want, panel_save, 0, 185);
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::vector<Picture> presented;
  std::vector<uint32_t> sounds;
  Picture want, panel_save;
  uint32_t target = 0, made = 0, colour = 0;
};

TEST_F(LinkGamesPixelTest, TheOpeningAHighlightChangeAndTheClosingAreTheReferencePictures) {
  // Right goes from row 1 to the back button; Esc leaves.
  events[100] = {{kGpVkRight, true}};
  events[101] = {{kGpVkRight, false}};
  events[130] = {{kGpVkEsc, true}};
  events[131] = {{kGpVkEsc, false}};
  const Picture start = screenkit::picture_of(kGpScreen);
  panel_save = gp_crop(start, 0, 185, 260, 240);
  const Picture list_save = gp_crop(start, 358, 108, 210, 266);
  EXPECT_EQ(call_routine(kLinkGamesScreen, {}), 0u);
  // Eight opening frames (the seventh animation frame followed at once by the opened page), the
  // highlight change, seven closing frames and the list area put back.
  ASSERT_EQ(presented.size(), 8u + 1u + 7u + 1u);
  want = start;
  size_t f = 0;
  for (uint32_t step = 1; step <= 8; ++step, ++f) {
    redraw(step, 1);
    screenkit::expect_picture(presented[f], want, "link_games opening step " + std::to_string(step));
  }
  redraw(9, kGamesBack);
  screenkit::expect_picture(presented[f++], want, "link_games back button lit");
  for (uint32_t j = 7; j-- > 0; ++f) {
    keyed(kGpFrameNames + 8 * (j + 1));
    screenkit::expect_picture(presented[f], want, "link_games closing frame " + std::to_string(j + 1));
  }
  screenkit::paint_picture(want, list_save, 358, 108);
  screenkit::expect_picture(presented[f], want, "link_games list area put back");
  EXPECT_TRUE(screenkit::fence_intact(kGpScreen));
  EXPECT_TRUE(screenkit::fence_intact(kGpBack));
  for (uint32_t n = 0; n < 2; ++n) EXPECT_TRUE(screenkit::fence_intact(kGpSaves + 0x20000 * n)) << n;
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73}));
}

}  // namespace
