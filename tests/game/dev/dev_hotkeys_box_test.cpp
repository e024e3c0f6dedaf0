// The message box the quit and pause boxes share: what it draws over the screen, the answers keys
// and clicks give, a button held from before the box, and the screen put back afterwards.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/dev/dev_hotkeys_fixture.h"

namespace {

constexpr int32_t kBoxX = 100, kBoxY = 200, kBoxW = 160, kBoxH = 24;

class DevHotkeysBoxTest : public DevHotkeysTest {
 protected:
  // Runs the box with its register and stack arguments as the game calls it; checks what it keeps.
  uint32_t run_box(GuestCpuState& c, uint32_t text_address, uint32_t mask) {
    c.eax = text_address;
    c.edx = static_cast<uint32_t>(kBoxX);
    c.ebx = static_cast<uint32_t>(kBoxY);
    c.ecx = static_cast<uint32_t>(kBoxW);
    c.esi = 0x51515151;
    c.edi = 0xD1D1D1D1;
    c.ebp = 0xB9B9B9B9;
    const uint32_t esp = c.esp;
    const uint32_t answer = call_stdcall(c, kDevMessageBox, kKitEntryAddress, {static_cast<uint32_t>(kBoxH), mask});
    EXPECT_EQ(c.esp, esp);  // it removes its two stack arguments
    EXPECT_EQ(c.esi, 0x51515151u);
    EXPECT_EQ(c.edi, 0xD1D1D1D1u);
    EXPECT_EQ(c.ebp, 0xB9B9B9B9u);
    return answer;
  }

  // The box as the rules draw it over `before`: black, a dark red frame inset 4 (5 on the right,
  // the bottom edge 4 rows above the box bottom), white text (or black) in the text's rows.
  void expect_box_on_screen(const std::vector<uint32_t>& before, uint32_t black, uint32_t red, uint32_t white) {
    const int32_t right = kBoxX + kBoxW, bottom = kBoxY + kBoxH;
    const int32_t fx0 = kBoxX + 4, fy0 = kBoxY + 4, fx1 = right - 5, fy1 = bottom - 4;
    uint32_t whites = 0, wrong = 0;
    for (int32_t y = 0; y < 480; ++y) {
      for (int32_t x = 0; x < 640; ++x) {
        const uint32_t got = guest_r8(screen_address(static_cast<uint32_t>(x), static_cast<uint32_t>(y)));
        const bool inside = x >= kBoxX && x < right && y >= kBoxY && y < bottom;
        const bool frame = ((y == fy0 || y == fy1) && x >= fx0 && x <= fx1) || ((x == fx0 || x == fx1) && y > fy0 && y < fy1);
        const bool text_row = y >= kBoxY + 9 && y < kBoxY + 17 && !frame;
        uint32_t want = inside ? (frame ? red : black) : before[static_cast<size_t>(y * 640 + x)];
        if (inside && text_row && got == white) {
          ++whites;
          continue;
        }
        if (got != want && wrong++ < 5) ADD_FAILURE() << "pixel " << x << "," << y << " is " << got << ", not " << want;
      }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(whites, 0u) << "no text drawn";
  }
};

struct BoxCase {
  const char* name;
  const char* keys;                       // key script
  size_t entries;
  std::vector<std::pair<double, uint32_t>> buttons;  // mouse buttons from a host time on
  uint32_t mask;
  uint32_t answer;
  double answered_by;                     // host time of the answer
};

TEST_F(DevHotkeysBoxTest, KeysAndClicksAnswerAsTheMaskAllowsAndTheScreenComesBack) {
  const BoxCase cases[] = {
      {"n", "100 down 0x4E\n120 up 0x4E\n", 2, {}, 7, 0, 100},
      {"Esc", "100 down 0x1B\n", 1, {}, 7, 0, 100},
      {"Enter", "100 down 0x0D\n", 1, {}, 7, 0, 100},
      {"y", "100 down 0x59\n120 up 0x59\n", 2, {}, 7, 1, 100},
      {"Shift+Y", "80 down 0x10\n100 down 0x59\n120 up 0x59\n130 up 0x10\n", 4, {}, 7, 1, 100},
      {"left click", "", 0, {{100, 1}, {120, 0}}, 7, 1, 100},
      {"right click", "", 0, {{100, 2}, {120, 0}}, 7, 0, 100},
      {"middle click", "", 0, {{100, 4}, {120, 0}}, 7, 0, 100},
      {"right click, pause mask", "300 down 0x4E\n", 1, {{100, 2}, {120, 0}}, 1, 0, 300},
      {"left click, pause mask", "", 0, {{100, 1}, {120, 0}}, 1, 1, 100},
      {"held left button, released, then n", "300 down 0x4E\n", 1, {{0, 1}, {200, 0}}, 7, 0, 300},
      {"held left button, released, clicked", "", 0, {{0, 1}, {200, 0}, {300, 1}}, 7, 1, 300},
  };
  run_main([&](GuestCpuState& c) {
    screen_up(c, 8);
    // The first bitmap made sets the page pool up, which stays.
    call_on(c, kBmpDestroy, {call_on(c, kBmpCreateDepth, {8, 8, 8, 0})});
    const std::vector<uint32_t> before = screen_pixels(c);
    const size_t held_blocks = live_blocks();
    ASSERT_NE(call_on(c, kGfxBeginScreen), 0u);
    const uint32_t black = call_on(c, kGfxRgbToPixel, {0xFF000000u});
    const uint32_t red = call_on(c, kGfxRgbToPixel, {0xFFAA0000u});
    const uint32_t white = call_on(c, kGfxRgbToPixel, {0xFFFFFFFFu});
    call_on(c, kGfxEnd);
    for (const BoxCase& k : cases) {
      SCOPED_TRACE(k.name);
      key_script_reset();
      const double start = host_ms;
      script(shifted_script(k.keys, start), k.entries);
      buttons_at.clear();
      buttons_at[host_ms] = 0;
      for (auto [at, b] : k.buttons) buttons_at[host_ms + at] = b;
      guest_w32(kMouseState + kMouseButtons, buttons_at.begin()->second);
      bool checked = false;
      on_step = [&](GuestCpuState&) {
        if (checked) return;
        checked = true;
        expect_box_on_screen(before, black, red, white);
      };
      const int32_t shown = guest_rs32(kMouseState + kMouseShowCount);
      EXPECT_EQ(run_box(c, text("AB?"), k.mask), k.answer);
      on_step = nullptr;
      EXPECT_TRUE(checked);
      EXPECT_GE(host_ms - start, k.answered_by);
      EXPECT_LT(host_ms - start, k.answered_by + 8);
      EXPECT_EQ(guest_rs32(kMouseState + kMouseShowCount), shown);
      EXPECT_EQ(live_blocks(), held_blocks);
      // The screen bitmap's clip is the whole screen again.
      EXPECT_EQ(guest_r32(kScreenHeader + kBmpClipLeft), 0u);
      EXPECT_EQ(guest_r32(kScreenHeader + kBmpClipRight), 640u);
      EXPECT_EQ(guest_r32(kScreenHeader + kBmpClipTop), 0u);
      EXPECT_EQ(guest_r32(kScreenHeader + kBmpClipBottom), 480u);
      EXPECT_EQ(screen_pixels(c), before);
      // Keys still down end before the next case.
      while (host_ms < start + 1000) host_step(c);
    }
  });
}

}  // namespace
