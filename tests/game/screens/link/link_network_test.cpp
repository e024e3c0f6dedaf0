// The network link screen with its callees recorded: keys and buttons scripted by tick (each pass
// pumps the music, which moves the tick counter one tick on), the hit test and the tick deadline
// and lap routines real, the pointer moved where the screen puts it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/dev/dev_routines.h"
#include "game/lib/crt/crt_io.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_palette.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_tick.h"
#include "game/link/session/link_session.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/routine_components.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/crt_io_contracts.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kNetTestArchive = 0x3000000;
constexpr uint32_t kNetTestBitmap = 0x3100000;
constexpr uint32_t kNetTestHide = 0x4771E0;
constexpr uint32_t kNetTestPoll = 0x4771F0;
constexpr uint32_t kNetTestConnections = 0x3200000;  // two ConnectionTypeEntry records of 89 bytes
constexpr int16_t kNetTestItemY[4] = {70, 165, 270, 420};

class LinkNetworkTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(link_screens_routines, link_screens_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test among them
    for (uint32_t i = 0; i < 4; ++i) {
      guest_w16(kNetPointerX + 2 * i, 320);
      guest_w16(kNetPointerX + 8 + 2 * i, static_cast<uint16_t>(kNetTestItemY[i]));
    }
    guest_w32(kMenuScreenBitmap, kNetTestBitmap);
    guest_w32(kNetTestBitmap + 44, kNetTestBitmap + 0x100);
    guest_w32(kMouseSlotHide2, kNetTestHide);
    guest_w32(kMouseSlotPoll, kNetTestPoll);
    guest_string_write(kNetTestConnections, "IPX network");
    guest_string_write(kNetTestConnections + 89, "Second type");
    for (uint32_t a : {kFeClearScreens, kFePaletteClear, kFeFadeIn, kFeFadeOut, kFeMusicPrebuffer, kFePointerWake,
                       kFePointerHide, kFeCursorDraw, kFeClickFeedback, kFeMouseNotePosition, kGfxBegin,
                       kGfxBeginBack, kGfxVblankSync, kGfxPresent, kPalSetEntries, kPalSetEntries6bit,
                       kPalBuildInverseCube, kPalFreeInverseCube, kTextInitColours, kTextSelectColour,
                       kSysPrePresentNop, kMemFree, kNetTestHide, kNetTestPoll})
      log_calls(a);
    listed_fake(kShapeDrawPlaced, [this](GuestCpuState& c) { draws.push_back(guest_r32(c.esp + 4)); });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = kNetTestArchive; });
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });  // the name stands for it
    listed_fake(kFePaletteLoad);
    listed_fake(kTextDrawFitted, [this](GuestCpuState& c) {
      char text[64] = {};
      guest_string_read(c.eax, text, sizeof text);
      names.push_back({text, c.ecx});
      EXPECT_EQ(c.edx, 132u);
      EXPECT_EQ(c.ebx, 104u);
    });
    listed_fake(kFeMouseSetPosition, [this](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
      moves.push_back(static_cast<int32_t>(c.edx));
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [this](GuestCpuState& c) { c.eax = at(buttons); });
    listed_fake(kMenuReadKey, [this](GuestCpuState& c) { c.eax = at(keys); });
    listed_fake(kFeMusicPump, [](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a screen that never ends");
    });
    listed_fake(kLinkResetConnections, [](GuestCpuState& c) { c.eax = kNetTestConnections; });
    listed_fake(kLinkNextConnection, [](GuestCpuState& c) { c.eax = kNetTestConnections + 89; });
    games = &fake_routine(kLinkGamesScreen);
    guest_w16(kMenuPointerVisible, 1);
    // Over the left part of the back band: no item is under the pointer.
    guest_w32(kCursorX, 100);
    guest_w32(kCursorY, 400);
  }

  void log_calls(uint32_t address) {
    listed_fake(address, [this, address](GuestCpuState&) { log.push_back(address); });
  }
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  uint32_t run() {
    cpu.ebx = 0xB0B0B0B0;
    cpu.edx = 0xD0D0D0D0;
    cpu.esi = 0x51515151;
    const uint32_t esp = cpu.esp;
    const uint32_t r = call_routine(kScrLinkNetwork, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.edx, 0xD0D0D0D0u);
    EXPECT_EQ(cpu.esi, 0x51515151u);
    return r;
  }
  static uint32_t now() { return guest_r32(kTickCounter); }
  size_t count(uint32_t address) const {
    size_t n = 0;
    for (uint32_t a : log) n += a == address;
    return n;
  }
  std::vector<uint32_t> highlighted() const {
    std::vector<uint32_t> out;
    for (uint32_t d : draws)
      for (uint32_t i = 0; i < 4; ++i)
        if (d == kNetHighlighted[i]) out.push_back(i);
    return out;
  }

  struct Name {
    std::string text;
    uint32_t limit;
  };
  std::map<uint32_t, uint32_t> keys, buttons;
  std::vector<uint32_t> log, sounds, draws;
  std::vector<int32_t> moves;
  std::vector<Name> names;
  FakeRoutine* games = nullptr;
};

TEST_F(LinkNetworkTest, WithoutInputItTimesOutAtTick12000WithResult2) {
  EXPECT_EQ(run(), kLinkNetworkTimedOut);
  EXPECT_EQ(now(), 12000u) << "the deadline armed by the first full redraw at tick 0";
  EXPECT_EQ(sounds, std::vector<uint32_t>{72});
  EXPECT_EQ(count(kFeFadeIn), 1u);
  EXPECT_EQ(count(kPalSetEntries6bit), 1u) << "the black palette before the first frame only";
  EXPECT_EQ(count(kFeFadeOut), 1u);
  EXPECT_EQ(count(kMemFree), 1u);
  EXPECT_EQ(guest_r32(kLinkScreenShapes), kNetTestArchive);
  EXPECT_EQ(guest_r16(kLinkWatchOnly), 0u);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names[0].text, "IPX network");
  EXPECT_EQ(names[0].limit, 520u);
}

TEST_F(LinkNetworkTest, TheIdleDeadlineCountsFromTheFullRedrawAfterTheLastKey) {
  keys = {{10, kMenuKeyDown}, {11, 0}};
  EXPECT_EQ(run(), kLinkNetworkTimedOut);
  // Down at tick 10, its highlight drawn at 11, the full redraw at 12 arms the deadline.
  EXPECT_EQ(now(), 12012u);
}

TEST_F(LinkNetworkTest, UpAndDownWrapAroundAndPutThePointerOnTheNewItem) {
  keys = {{10, kMenuKeyUp}, {11, 0}, {20, kMenuKeyDown}, {21, 0}, {30, kMenuKeyEsc}};
  EXPECT_EQ(run(), kLinkNetworkBack);
  EXPECT_EQ(moves, (std::vector<int32_t>{70, 70, 420, 70}));
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 71, 72}));
  EXPECT_EQ(count(kFePointerHide), 2u);
  // Each full redraw and each highlight change draws the current item lit: 0, then 3, then 0.
  const std::vector<uint32_t> lit = highlighted();
  ASSERT_GE(lit.size(), 5u);
  EXPECT_EQ(lit[0], 0u);
  EXPECT_EQ(lit[1], 3u);
  EXPECT_EQ(lit.back(), 0u);
}

TEST_F(LinkNetworkTest, AHeldKeyActsAgainOnlyAfterMoreThan25Ticks) {
  keys = {{10, kMenuKeyDown}, {100, 0}, {200, kMenuKeyEsc}};
  EXPECT_EQ(run(), kLinkNetworkBack);
  // Moves at ticks 10, 36, 62 and 88: items 1, 2, 3 and round to 0.
  EXPECT_EQ(moves, (std::vector<int32_t>{70, 70, 165, 270, 420, 70}));
}

TEST_F(LinkNetworkTest, TheRightButtonGoesBackAndClearsTheSpectatorFlag) {
  // Down twice to the spectator switch, Enter toggles it on, then the right button.
  keys = {{10, kMenuKeyDown}, {11, 0}, {20, kMenuKeyDown}, {21, 0}, {30, kMenuKeyEnter}, {31, 0}};
  buttons = {{40, 2u}, {41, 0}};
  EXPECT_EQ(run(), kLinkNetworkBack);
  EXPECT_EQ(now(), 41u);
  EXPECT_EQ(guest_r16(kLinkWatchOnly), 0u);
  EXPECT_EQ(sounds.back(), 72u);
}

}  // namespace

namespace {

TEST_F(LinkNetworkTest, AHeldButtonActsOnceAndAHostedGameKeepsTheSpectatorFlag) {
  // Down twice, Enter: the spectator switch on; Up, then the left button held from tick 40 to
  // 99 accepts item 1 once (the page finds nothing); a second press at 120 and the page reports a
  // linked game.
  keys = {{10, kMenuKeyDown}, {11, 0}, {20, kMenuKeyDown}, {21, 0}, {30, kMenuKeyEnter}, {31, 0},
          {35, kMenuKeyUp}, {36, 0}};
  int opened = 0;
  games->body = [&opened](GuestCpuState& c) { c.eax = ++opened == 1 ? 0 : 1; };
  buttons = {{40, 1}, {100, 0}, {120, 1}, {121, 0}};
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(opened, 2) << "once for the held button, once for the second press";
  EXPECT_EQ(now(), 121u);
  EXPECT_EQ(guest_r16(kLinkWatchOnly), 1u);
}

TEST_F(LinkNetworkTest, TheNameIsFittedTo520PixelsInAFullRedrawAnd502OtherwiseAndSteps) {
  keys = {{10, kMenuKeyDown}, {11, 0}, {20, kMenuKeyUp}, {21, 0}, {30, kMenuKeyEnter}, {31, 0}, {40, kMenuKeyEsc}};
  EXPECT_EQ(run(), kLinkNetworkBack);
  std::vector<uint32_t> limits;
  for (const Name& n : names) limits.push_back(n.limit);
  // Start (lit), Down (normal look), the full redraw on item 1, Up (lit), its full redraw, the
  // accept's new name, its full redraw.
  EXPECT_EQ(limits, (std::vector<uint32_t>{520, 502, 520, 502, 520, 502, 520}));
  EXPECT_EQ(names.back().text, "Second type");
}

}  // namespace

namespace {

// The same screen reading its keys with the real menu key reader from the held-key table, as
// the window's key handlers fill it; the keys held are scripted by tick.
class LinkNetworkHeldKeysTest : public LinkNetworkTest {
 protected:
  void SetUp() override {
    LinkNetworkTest::SetUp();
    install_routines(controls_routines, controls_routine_count);
    install_routines(fe_keys_routines, fe_keys_routine_count);
    struct Key {
      uint32_t scan;
      uint8_t code;
    };
    static constexpr Key kLayout[] = {{0x01, 27}, {0x1C, 13}, {0x48, 0x80 | 0x48}, {0x50, 0x80 | 0x50}};
    for (const Key& k : kLayout) guest_w8(kKeyTables + k.scan, k.code);
    listed_fake(kJoyReadMenuKeys, [](GuestCpuState& c) {
      guest_w32(kJoyMenuButton, 0);
      guest_w32(kJoyMenuDirection, 0);
      c.eax = 0;
    });
    for (uint32_t a : {kFeSoundMuteToggle, kDevCaptureScreen, kHeapBrowserScreen}) listed_fake(a);
    listed_fake(kRtSprintf, rt_sprintf_answer);
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      for (const auto& [scan, span] : held) guest_w8(kKeyStateTable + scan, t >= span.first && t < span.second ? 1 : 0);
      if (t > 100000) throw std::runtime_error("a screen that never ends");
    });
  }
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> held;  // scan code: from tick, to tick
};

TEST_F(LinkNetworkHeldKeysTest, AnUpTapWrapsToBackAndEscLeaves) {
  held = {{0x48, {10, 14}}, {0x01, {40, 44}}};
  EXPECT_EQ(run(), kLinkNetworkBack);
  EXPECT_EQ(moves, (std::vector<int32_t>{70, 70, 420}));
  EXPECT_EQ(sounds, (std::vector<uint32_t>{71, 72}));
}

TEST_F(LinkNetworkHeldKeysTest, AHeldDownMovesOnceAndThenEveryTimeMoreThan25TicksHaveGone) {
  held = {{0x50, {10, 100}}, {0x01, {200, 204}}};
  EXPECT_EQ(run(), kLinkNetworkBack);
  EXPECT_EQ(moves, (std::vector<int32_t>{70, 70, 165, 270, 420, 70}));
}

}  // namespace
