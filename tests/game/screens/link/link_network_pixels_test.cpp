// The network link screen's frames as pixels, with its keys on the host's way in. The screen's art
// is laid as a shape file; the graphics library's real look-up and shape routines draw it into a
// fenced 640x480 8-bit screen bitmap; each presented frame (the screen bitmap drawn into the back
// buffer) is compared pixel for pixel with a picture painted here from the screen's drawing rules:
// the background, item 2's spectator state while another item is lit, the lit item (item 2 lit
// with its frame and its lit state). Host key events go through the guest input pump to the
// window's key handlers, whose held-key table the game's own menu key reader reads; each pass of
// the screen is one tick of the driven clock and 4 ms of the host's. The connection type's name
// stands in (its text drawing is the front-end text's and is checked by the screen's other
// tests); on a mismatch both pictures are written as BMP files.
#include <gtest/gtest.h>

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
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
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

constexpr uint32_t kNpArchive = 0x3000000;
constexpr uint32_t kNpScreen = 0x3100000;  // the menu screen bitmap
constexpr uint32_t kNpScreenTables = 0x3200000;
constexpr uint32_t kNpBack = 0x3300000;  // the back buffer
constexpr uint32_t kNpBackTables = 0x3400000;
constexpr uint32_t kNpConnections = 0x3500000;
constexpr uint32_t kNpSlot = 0x4771E0;  // the mouse slots' routine
constexpr uint32_t kNpVkEsc = 0x1B, kNpVkUp = 0x26, kNpVkDown = 0x28;
constexpr int16_t kNpItemY[4] = {70, 165, 270, 420};

class LinkNetworkPixelTest : public GuestTest {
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
    screenkit::make_bitmap(kNpScreen, 640, 480, kNpScreenTables, 1);
    screenkit::make_bitmap(kNpBack, 640, 480, kNpBackTables, 2);
    screenkit::stand_in_targets(
        kNpBack, [this](uint32_t) { begun.push_back(screenkit::picture_of(kNpScreen)); },
        [this](const Picture& frame) { presented.push_back(frame); });
    lay_art();
    guest_w32(kMenuScreenBitmap, kNpScreen);
    guest_w32(kMouseSlotHide2, kNpSlot);
    guest_w32(kMouseSlotPoll, kNpSlot);
    fake_routine(kNpSlot).body = [](GuestCpuState& c) { c.eax = 0; };
    guest_w16(kMenuPointerVisible, 1);
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w16(kNetPointerX + 2 * i, 320);
      guest_w16(kNetPointerX + 8 + 2 * i, static_cast<uint16_t>(kNpItemY[i]));
    }
    guest_string_write(kNpConnections, "IPX network");
    // Esc and the arrows in the plain key table.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x01, 27}, {0x48, 0x80 | 0x48}, {0x50, 0x80 | 0x50}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    for (uint32_t a : {kFeClearScreens, kFePaletteClear, kFeFadeOut, kFeMusicPrebuffer, kFePointerWake, kFePointerHide,
                       kFeMouseNotePosition, kGfxVblankSync, kPalSetEntries, kPalSetEntries6bit, kPalBuildInverseCube,
                       kPalFreeInverseCube, kTextInitColours, kTextSelectColour, kSysPrePresentNop, kMemFree,
                       kFePaletteLoad, kWndPutKey, kFeSoundMuteToggle, kTextDrawFitted})
      listed_fake(a);
    listed_fake(kFeFadeIn, fe_fade_in_answer);
    listed_fake(kFeCursorDraw, fe_cursor_draw_answer);
    listed_fake(kFeClickFeedback, fe_click_feedback_answer);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = kNpArchive; });
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kLinkResetConnections, [](GuestCpuState& c) { c.eax = kNpConnections; });
    listed_fake(kLinkNextConnection, [](GuestCpuState& c) { c.eax = kNpConnections; });
    listed_fake(kLinkGamesScreen, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t > 20000) throw std::runtime_error("a screen that never ends");
      host_step(t);
    });
    // Over the left part of the back band: no item is under the pointer.
    guest_w32(kCursorX, 100);
    guest_w32(kCursorY, 400);
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    host_clock_reset();
    GuestTest::TearDown();
  }

  // The screen's art: every shape a picture of its own at its own place.
  void lay_art() {
    using screenkit::pattern_image;
    art.add(kNetPalette, pattern_image("Npal", 4, 4, 0, 0, 1));
    art.add(kNetBackground, pattern_image("Nbkg", 640, 480, 0, 0, 2));
    for (uint32_t i = 0; i < 4; ++i) {
      const auto y = static_cast<int16_t>(kNpItemY[i] - 20);
      const std::string n(1, static_cast<char>('0' + i));
      art.add(kNetNormal[i], pattern_image("Nn" + n + "_", 300, 40, 170, y, 10 + i));
      art.add(kNetHighlighted[i], pattern_image("Nh" + n + "_", 300, 40, 170, y, 20 + i));
    }
    art.add(kNetWatchOn, pattern_image("Nwon", 60, 30, 400, 260, 30));
    art.add(kNetWatchOff, pattern_image("Nwof", 60, 30, 400, 260, 31));
    art.add(kNetWatchOnLit, pattern_image("Nwol", 60, 30, 400, 260, 32));
    art.add(kNetWatchOffLit, pattern_image("Nwfl", 60, 30, 400, 260, 33));
    art.lay(kNpArchive);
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
  // A key pressed at `tick` and let go at the next.
  void tap(uint32_t vk, uint32_t tick) {
    events[tick].push_back({vk, true});
    events[tick + 1].push_back({vk, false});
  }
  uint32_t run() { return call_routine(kScrLinkNetwork, {}); }

  // ---- the reference painter ----
  void placed(uint32_t name) { screenkit::paint_placed(want, art.at(name)); }
  // The item lit over the picture, as the full redraw and the highlight change draw it.
  void lit(uint32_t item, bool watching) {
    placed(kNetHighlighted[item]);
    if (item == 2) placed(watching ? kNetWatchOnLit : kNetWatchOffLit);
  }
  // The item in its normal look, as the highlight change draws the item it leaves.
  void plain(uint32_t item, bool watching) {
    placed(kNetNormal[item]);
    if (item == 2) placed(watching ? kNetWatchOn : kNetWatchOff);
  }
  // The full redraw with `item` lit, over what the screen bitmap held before.
  Picture full(const Picture& under, uint32_t item, bool watching) {
    want = under;
    placed(kNetBackground);
    if (item != 2) placed(watching ? kNetWatchOn : kNetWatchOff);
    lit(item, watching);
    return want;
  }
  void expect_frame(const Picture& got, const Picture& reference, const std::string& what) {
    screenkit::expect_picture(got, reference, "link_network " + what);
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::vector<Picture> presented, begun;
  std::vector<uint32_t> sounds;
  Picture want;
};

TEST_F(LinkNetworkPixelTest, EveryFrameOfTheItemsWalkIsTheReferencePicture) {
  // Down twice, Up three times (through item 0 to item 3 round the top), then Esc; each key has
  // passes without keys between, so each acts once.
  tap(kNpVkDown, 10);
  tap(kNpVkDown, 20);
  tap(kNpVkUp, 30);
  tap(kNpVkUp, 40);
  tap(kNpVkUp, 50);
  events[60].push_back({kNpVkEsc, true});
  events[61].push_back({kNpVkEsc, false});
  const Picture start = screenkit::picture_of(kNpScreen);
  EXPECT_EQ(run(), 1u);
  // The walk: lit items 0, 1, 2, 1, 0, 3; each move draws the left item plain and the new one lit
  // into the screen bitmap, and the next pass's full redraw presents the whole screen.
  const uint32_t walk[] = {0, 1, 2, 1, 0, 3};
  ASSERT_EQ(presented.size(), 6u);
  Picture under = start;
  for (size_t k = 0; k < 6; ++k) {
    const std::string what = "frame " + std::to_string(k) + " with item " + std::to_string(walk[k]) + " lit";
    SCOPED_TRACE(what);
    if (k > 0) {
      // The highlight change over the last full frame, seen where the next drawing begins.
      want = presented[k - 1];
      plain(walk[k - 1], false);
      lit(walk[k], false);
      const Picture moved = want;
      bool seen = false;
      for (const Picture& b : begun) seen = seen || b == moved;
      if (!seen) expect_frame(begun.back(), moved, "the highlight change to " + what);
      under = moved;
    }
    expect_frame(presented[k], full(under, walk[k], false), what);
  }
  EXPECT_TRUE(screenkit::fence_intact(kNpScreen)) << "nothing drawn outside the screen bitmap";
  EXPECT_TRUE(screenkit::fence_intact(kNpBack));
  // A move sound for each move, the leaving sound for Esc.
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 71, 71, 71, 72}));
}

TEST_F(LinkNetworkPixelTest, WithTheSpectatorFlagSetByTheLastScreenTheFirstFrameShowsItClear) {
  // The screen clears the flag on entry: its first frame shows item 2's clear state.
  guest_w16(kLinkWatchOnly, 1);
  events[10].push_back({kNpVkEsc, true});
  events[11].push_back({kNpVkEsc, false});
  const Picture start = screenkit::picture_of(kNpScreen);
  EXPECT_EQ(run(), 1u);
  ASSERT_EQ(presented.size(), 1u);
  expect_frame(presented[0], full(start, 0, false), "first frame");
  EXPECT_EQ(guest_r16(kLinkWatchOnly), 0u);
}

}  // namespace
