// The chat screen with its drawing recorded: typed keys from a scripted keyboard ring, the
// joystick scripted by tick (each pass pumps the music, which moves the tick counter on), a
// reference font of 10 pixels a character (1 for 'i'), the chat lines and their mutex real,
// link_send standing in by its contract.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "devices/input/host_keys.h"
#include "devices/input/input_guest_pump.h"
#include "game/controls/controls_joy.h"
#include "game/controls/controls_keys.h"
#include "game/flow/flow_config.h"
#include "game/frontend/fe_cursor.h"
#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_loaders.h"
#include "game/frontend/fe_screen.h"
#include "game/frontend/fe_sound.h"
#include "game/frontend/fe_text.h"
#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/gfx/gfx_present.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/gfx/gfx_text.h"
#include "game/lib/sys/sys_util.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_keyring.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_wnd.h"
#include "game/link/session/link_session.h"
#include "game/screens/link/link_screens.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "host/win32/api_binding.h"
#include "host/win32/handles.h"
#include "host/win32/message_queue.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/link_contracts.h"
#include "tests/kit/data/font_writer.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/kernel_imports.h"
#include "tests/kit/screen_kit.h"

namespace {

constexpr uint32_t kChatTestBitmap = 0x3100000;
constexpr uint32_t kChatTestStrips = 0x3400000;
constexpr uint32_t kChatTestPoll = 0x4771F0;

uint32_t chat_test_width(const std::string& s) {
  uint32_t w = 0;
  for (char ch : s) w += ch == 'i' ? 1 : 10;
  return w;
}

class ChatScreenTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    typed.clear();
    joy_button.clear();
    joy_direction.clear();
    sent.clear();
    texts.clear();
    sounds.clear();
    synced.clear();
    made = 0;
    joy_reads = 0;
    leave_at = 200;
    emu_api_binding_reset();
    emu_handles_reset();
    kit_bind_kernel_imports();
    install_routines(sys_thread_routines, sys_thread_routine_count);
    install_routines(link_screens_routines, link_screens_routine_count);
    install_routines(sys_tick_routines, sys_tick_routine_count);
    install_routines(fe_screen_routines, fe_screen_routine_count);  // the hit test
    guest_w32(kMenuScreenBitmap, kChatTestBitmap);
    guest_w32(kChatTestBitmap + 44, kChatTestBitmap + 0x100);
    guest_w32(kMouseSlotPoll, kChatTestPoll);
    guest_string_write(kPlayerName, "ANNA");
    guest_string_write(kChatIndent, "   ");
    for (uint32_t i = 0; i < 2; ++i) {
      guest_w16(kChatPointerX + 2 * i, static_cast<uint16_t>(300 - 250 * i));
      guest_w16(kChatPointerY + 2 * i, static_cast<uint16_t>(130 + 320 * i));
    }
    for (uint32_t a : {kFeFadeIn, kFeFadeOut, kFeCursorDraw, kFeClickFeedback, kFeMouseNotePosition, kGfxBegin,
                       kGfxBeginBack, kGfxBeginScreen, kGfxVblankSync, kGfxPresent, kPalBuildInverseCube,
                       kPalFreeInverseCube, kTextInitColours, kTextSelectColour, kShapeDraw, kShapeDrawPlaced,
                       kShapeDrawKeyedPlaced, kShapeDrawAndPlace, kShapeDrawCentred, kBmpDestroy, kMemFree,
                       kKeyFlush, kKeyRawModeOn, kKeyRawModeOff, kTickService, kChatTestPoll})
      listed_fake(a);
    // One settings exchange a pass (beyond its contract: it exchanges nothing in linked play).
    listed_fake(kLinkSyncRaceSettings, [this](GuestCpuState&) { synced.push_back(guest_r32(kTickCounter)); });
    listed_fake(kFeLoadShapeFile, [](GuestCpuState& c) { c.eax = 0x3000000; });
    listed_fake(kShapeFind, [](GuestCpuState& c) { c.eax = guest_r32(c.esp + 8); });
    listed_fake(kFePaletteLoad);
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kChatTestStrips + 0x100 * made++;
      guest_w32(b + 44, b + 0x80);
      c.eax = b;
    });
    listed_fake(kFontTextWidth, [](GuestCpuState& c) {
      char t[256] = {};
      guest_string_read(guest_r32(c.esp + 4), t, sizeof t);
      c.eax = chat_test_width(t);
    });
    listed_fake(kTextDrawShadowed, [this](GuestCpuState& c) {
      char t[700] = {};
      guest_string_read(c.eax, t, sizeof t);
      texts.push_back(t);
    });
    listed_fake(kFeMouseSetPosition, [](GuestCpuState& c) {
      guest_w32(kCursorX, c.eax);
      guest_w32(kCursorY, c.edx);
    });
    listed_fake(kFePlaySound, [this](GuestCpuState& c) { sounds.push_back(c.eax & 0xFFFF); });
    listed_fake(kFePointerPoll, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kMenuReadKey, [](GuestCpuState& c) { c.eax = 0; });
    listed_fake(kKeyGet, [this](GuestCpuState& c) {
      c.eax = 0;
      if (guest_r32(kTickCounter) >= 5 && !typed.empty()) {
        c.eax = typed.front();
        typed.pop_front();
      }
    });
    listed_fake(kJoyReadMenuKeys, [this](GuestCpuState& c) {
      const uint32_t button = at(joy_button), direction = at(joy_direction);
      guest_w32(kJoyMenuButton, button);
      guest_w32(kJoyMenuDirection, direction);
      c.eax = button != 0 || direction != 0 ? 1 : 0;
      ++joy_reads;
      if (joy_reads > 100000) throw std::runtime_error("a joystick read without end");
    });
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      guest_w32(kTickCounter, guest_r32(kTickCounter) + 1);
      if (guest_r32(kTickCounter) == leave_at) guest_w16(kLinkAbort, 1);
      if (guest_r32(kTickCounter) > 100000) throw std::runtime_error("a page that never ends");
    });
    contract_fake(kLinkSendContract, [this](GuestCpuState& c) {
      std::vector<uint8_t> m;
      for (uint32_t i = 0; i < c.ebx; ++i) m.push_back(guest_r8(c.edx + i));
      sent.push_back(m);
    });
    guest_w16(kMenuPointerVisible, 1);
    guest_w32(kCursorX, 300);
    guest_w32(kCursorY, 130);
  }

  // A fresh fixture for the next case of a table.
  void fresh() {
    TearDown();
    SetUp();
  }
  static uint32_t at(const std::map<uint32_t, uint32_t>& script) {
    const uint32_t t = guest_r32(kTickCounter);
    auto it = script.upper_bound(t);
    return it == script.begin() ? 0 : std::prev(it)->second;
  }
  void type(const std::string& s) {
    for (char ch : s) typed.push_back(static_cast<uint8_t>(ch));
  }
  // Runs the page as the first guest thread, the chat mutex made by the library; the link is
  // given up at tick `leave_at`, which ends the page.
  void run() {
    run_guest([&](GuestCpuState&) {
      guest_w32(kLinkChatMutex, call_routine(kThreadCreateMutex));
      if (before_page) before_page();
      call_routine(kScrLinkChat);
    });
    EXPECT_EQ(guest_r16(kLinkSettingsRefresh), 1u);
    EXPECT_EQ(guest_r16(kLinkLocalInChat), 0u);
    EXPECT_EQ(made, 12u);
  }
  static std::string field(const std::vector<uint8_t>& m, uint32_t offset, uint32_t bytes) {
    std::string s;
    for (uint32_t i = 0; i < bytes && m[offset + i] != 0; ++i) s.push_back(static_cast<char>(m[offset + i]));
    return s;
  }

  std::deque<uint32_t> typed;
  std::map<uint32_t, uint32_t> joy_button, joy_direction;
  std::vector<std::vector<uint8_t>> sent;
  std::vector<std::string> texts;
  std::vector<uint32_t> sounds, synced;
  uint32_t made = 0, joy_reads = 0, leave_at = 200;
  std::function<void()> before_page;
};

TEST_F(ChatScreenTest, AFirstLineWiderThan523PixelsMovesAShortLastWordToTheSecond) {
  struct Case {
    std::string typed, first, second;
  };
  const Case cases[] = {
      // 500 + 10 + 10 fits, the 'y' makes 530: " x" moves.
      {std::string(50, 'a') + " xy", std::string(50, 'a') + " ", "xy"},
      // " bcdefg" is seven characters: the word stays and line 1 begins with 'h'.
      {std::string(45, 'a') + " bcdefgh", std::string(45, 'a') + " bcdefg", "h"},
      // No space at all.
      {std::string(53, 'a'), std::string(52, 'a'), "a"},
      // A space that does not fit begins line 1.
      {std::string(52, 'a') + " z", std::string(52, 'a'), " z"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    if (&k != cases) fresh();
    type(k.typed);
    typed.push_back(kMenuKeyEnter);
    run();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), kChatMessageBytes);
    EXPECT_EQ(sent[0][0], 6u);
    EXPECT_EQ(field(sent[0], kCmName, kCmNameBytes), "ANNA");
    EXPECT_EQ(field(sent[0], kCmFirst, kCmTextBytes), k.first);
    EXPECT_EQ(field(sent[0], kCmSecond, kCmTextBytes), k.second);
  }
}

TEST_F(ChatScreenTest, NarrowCharactersWrapAt104SoTheCursorStaysInItsField) {
  type(std::string(110, 'i'));
  typed.push_back(kMenuKeyEnter);
  run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(field(sent[0], kCmFirst, kCmTextBytes), std::string(104, 'i'));
  EXPECT_EQ(field(sent[0], kCmSecond, kCmTextBytes), std::string(6, 'i'));
}

TEST_F(ChatScreenTest, BackspaceJoinsTheLinesWhenTheyFitTogetherAndAtLine1sStartReturns) {
  struct Case {
    std::string typed;
    uint32_t backspaces;
    std::string first, second;
  };
  const Case cases[] = {
      // "xy" on line 1: one Backspace leaves "x", 510 + 10 fits: joined onto line 0.
      {std::string(50, 'a') + " xy", 1, std::string(50, 'a') + " x", ""},
      // Line 1 "h": Backspace to its start, then once more takes line 0's last character.
      {std::string(45, 'a') + " bcdefgh", 2, std::string(45, 'a') + " bcdef", ""},
      // Narrow enough to join, but line 0 would pass its field: the lines stay apart.
      {std::string(107, 'i'), 1, std::string(104, 'i'), "ii"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    if (&k != cases) fresh();
    type(k.typed);
    for (uint32_t i = 0; i < k.backspaces; ++i) typed.push_back(8);
    typed.push_back(kMenuKeyEnter);
    run();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], kCmFirst, kCmTextBytes), k.first);
    EXPECT_EQ(field(sent[0], kCmSecond, kCmTextBytes), k.second);
  }
}

TEST_F(ChatScreenTest, EnterWithNothingTypedSendsNothing) {
  typed = {kMenuKeyEnter, kMenuKeyEnter};
  run();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(sounds, std::vector<uint32_t>{72}) << "only the leaving sound";
}

TEST_F(ChatScreenTest, AHeldJoystickButtonActsOncePerPressAndThePassesGoOn) {
  type("hi");
  joy_button = {{20, 13}, {60, 0}, {80, 13}, {81, 0}};
  type("");
  run();
  ASSERT_EQ(sent.size(), 1u) << "the second press finds nothing typed";
  EXPECT_EQ(field(sent[0], kCmFirst, kCmTextBytes), "hi");
  // While the button is held the passes go on, each with its settings exchange.
  size_t held_passes = 0;
  for (uint32_t t : synced) held_passes += t > 21 && t < 59;
  EXPECT_GE(held_passes, 30u);
}

TEST_F(ChatScreenTest, TheHostStoresItsOwnMessageAndDrawsTheNineLinesOldestFirst) {
  guest_w16(rs(kRsNetworkGame), 1);
  for (uint32_t i = 0; i < kChatLineCount; ++i) {
    guest_string_write(kChatLines + kChatLineBytes * i, ("old " + std::to_string(i)).c_str());
  }
  guest_w16(kChatNextSlot, 4);
  type("hello");
  typed.push_back(kMenuKeyEnter);
  run();
  ASSERT_EQ(sent.size(), 1u) << "sent once by the screen, not again by the store";
  // The nine lines, drawn in the pass after the message was stored: slots 6 to 8, 0 to 3, then
  // the new name and text in slots 4 and 5.
  std::vector<std::string> lines;
  for (const std::string& t : texts)
    if (t.rfind("old ", 0) == 0 || t == "ANNA" || t == "   hello") lines.push_back(t);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines.front(), "old 6");
  EXPECT_EQ(lines[7], "ANNA");
  EXPECT_EQ(lines[8], "   hello");
  EXPECT_EQ(guest_r16(kChatRedraw), 0u);
}

// The page measuring with the graphics library's own text width over a font from the font
// writer: glyphs of 4 to 12 pixels' advance, 'W' drawn 3 pixels past its advance. The reference
// width follows the measuring rules: the pen moves by each glyph's advance (the space's for the
// codes 1 to 32) and the width is the furthest of the pen's end and every glyph's right edge.
constexpr uint32_t kChatFont = 0x3600000;

int32_t chat_font_advance(uint32_t code) { return 4 + static_cast<int32_t>((code * 7) % 9); }
int32_t chat_font_width(uint32_t code) {
  return code == 'W' ? chat_font_advance(code) + 3 : chat_font_advance(code) - 1;
}
fontfile::Font chat_font() {
  fontfile::Font f;
  f.depth = 1;
  f.line_step1 = 10;
  for (uint16_t code = 32; code <= 126; ++code) {
    fontfile::Glyph g;
    g.code = code;
    g.width = static_cast<uint8_t>(chat_font_width(code));
    g.height = 2;
    g.advance = static_cast<int8_t>(chat_font_advance(code));
    g.levels.assign(static_cast<size_t>(g.width) * g.height, 1);
    f.glyphs.push_back(g);
  }
  return f;
}
int32_t chat_reference_width(const std::string& s) {
  int32_t pen = 0, right = 0;
  for (unsigned char ch : s) {
    if (ch > 32) {
      right = std::max(right, pen + chat_font_width(ch));
      pen += chat_font_advance(ch);
    } else {
      pen += chat_font_advance(32);
    }
  }
  return std::max(pen, right);
}
int32_t chat_advance_sum(const std::string& s) {
  int32_t pen = 0;
  for (unsigned char ch : s) pen += chat_font_advance(ch > 32 ? ch : 32);
  return pen;
}
// The two lines typing `typed` leaves, by the wrap rule: a character that takes line 0 past 523
// pixels goes to line 1, with line 0's last word when that word and its space are at most 6
// characters; past 523 pixels on line 1 a character is dropped.
std::pair<std::string, std::string> chat_reference_wrap(const std::string& typed) {
  std::string line0, line1;
  bool second = false;
  for (char ch : typed) {
    if (!second) {
      if (chat_reference_width(line0 + ch) <= 523) {
        line0 += ch;
        continue;
      }
      second = true;
      if (ch != ' ') {
        const size_t space = line0.rfind(' ');
        if (space != std::string::npos && line0.size() - space <= 6) {
          line1 = line0.substr(space + 1);
          line0.resize(space + 1);
        }
      }
      line1 += ch;
    } else if (chat_reference_width(line1 + ch) <= 523) {
      line1 += ch;
    }
  }
  return {line0, line1};
}
// Letters after `start` until the advances reach `low`..`high` pixels, the widest letter first.
std::string chat_fill(std::string start, int32_t low, int32_t high) {
  while (chat_advance_sum(start) < low) {
    char best = 0;
    for (char ch = 'a'; ch <= 'z'; ++ch) {
      const int32_t after = chat_advance_sum(start) + chat_font_advance(static_cast<unsigned char>(ch));
      if (after <= high && (best == 0 || chat_font_advance(static_cast<unsigned char>(ch)) >
                                             chat_font_advance(static_cast<unsigned char>(best))))
        best = ch;
    }
    if (best == 0) break;
    start += best;
  }
  return start;
}

class ChatScreenFontTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    install_routines(gfx_text_routines, gfx_text_routine_count);
    dispatch_table_set(kSysCompareU16, sys_compare_u16);
    for (uint32_t i = 0; i < 5; ++i) guest_write(kFontTags[i], "FNTA", 4);
    guest_w8(kPixelFormatBits + (fontfile::kImage1bit & 0x7F), 1);
    guest_w32(kTextState + kTsBlendTable, 0x3700000);  // a blend table already made: none is needed
    const std::vector<uint8_t> bytes = fontfile::font_bytes(chat_font());
    guest_write(kChatFont, bytes.data(), static_cast<uint32_t>(bytes.size()));
    before_page = [this] { call_routine(kFontSet, {kChatFont}); };
  }
};

TEST_F(ChatScreenFontTest, ALineWiderThan523PixelsInTheFontWrapsAsItsMeasuredWidthSays) {
  struct Case {
    const char* what;
    std::string typed;
    bool word_moves;  // line 0's last word goes to line 1
  };
  // A text whose letters' advances end at 511 to 513 pixels: the next 'W' stays within 523 by
  // its advance, but its right edge passes it.
  const std::string overhang = chat_fill("", 511, 513) + "W tail";
  const Case cases[] = {
      {"the right edge of a glyph past its advance", overhang, false},
      {"a short last word moves", chat_fill("", 490, 492) + " lazy dog", true},
      {"a long last word stays", chat_fill("", 440, 442) + " overlongwords", false},
      {"words of narrow and wide letters", std::string(30, 'W') + " mill " + std::string(40, 'l') + " end", false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (&k != cases) fresh();
    const auto [first, second] = chat_reference_wrap(k.typed);
    ASSERT_FALSE(second.empty()) << "the case wraps";
    ASSERT_LT(first.size(), 104u) << "the 523 pixels, not the field, end line 0";
    ASSERT_EQ(first.back() == ' ' && second.size() > 1, k.word_moves) << first << "|" << second;
    // The library's width agrees with the reference on the first line and on the text up to the
    // character that went to line 1.
    size_t over = 0;
    while (chat_reference_width(k.typed.substr(0, over + 1)) <= 523) ++over;
    const std::string widest = k.typed.substr(0, over + 1);
    int32_t measured[2] = {};
    before_page = [&] {
      call_routine(kFontSet, {kChatFont});
      guest_string_write(0x3680000, first.c_str());
      measured[0] = static_cast<int32_t>(call_routine(kFontTextWidth, {0x3680000}));
      guest_string_write(0x3680000, widest.c_str());
      measured[1] = static_cast<int32_t>(call_routine(kFontTextWidth, {0x3680000}));
    };
    type(k.typed);
    typed.push_back(kMenuKeyEnter);
    run();
    EXPECT_EQ(measured[0], chat_reference_width(first));
    EXPECT_EQ(measured[1], chat_reference_width(widest));
    EXPECT_GT(measured[1], 523);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], kCmFirst, kCmTextBytes), first);
    EXPECT_EQ(field(sent[0], kCmSecond, kCmTextBytes), second);
  }
  // The first case turns on the glyph's right edge: by the advances alone it would fit.
  const auto [first, second] = chat_reference_wrap(overhang);
  EXPECT_LE(chat_advance_sum(first + second[0]), 523);
  EXPECT_GT(chat_reference_width(first + second[0]), 523);
}

// The chat page's pictures, with its keys on the host's way in: the art laid as a shape file and
// drawn by the graphics library's real look-up and shape routines into a fenced 640x480 page
// bitmap and twelve fenced strips made as bmp_create makes them; the texts stand in by a mark per
// character drawn into the current target where the text would start. Host key events go through
// the guest input pump to the window's key handlers, which queue the typed keys in the key ring
// (read by the game's own key reader) and set the held-key table (read by its menu key reader).
// The frames are compared pixel for pixel with pictures painted here from the page's drawing
// rules; on a mismatch both are written as BMP files.
constexpr uint32_t kChatPixPage = 0x3100000;  // the page bitmap (the fixture's)
constexpr uint32_t kChatPixPageTables = 0x3280000;
constexpr uint32_t kChatPixBack = 0x3800000, kChatPixBackTables = 0x3880000;
constexpr uint32_t kChatPixScreen = 0x3900000, kChatPixScreenTables = 0x3980000;
constexpr uint32_t kChatPixStrips = 0x3A00000, kChatPixStripTables = 0x3B00000;
constexpr uint32_t kChatPixArchive = 0x3000000;

// The mark a text leaves: one pixel every second column on row 3, its value from the character.
void chat_pix_mark(screenkit::Picture& p, const std::string& t, int32_t x, int32_t y) {
  for (size_t i = 0; i < t.size(); ++i) {
    const int32_t px = x + 2 * static_cast<int32_t>(i), py = y + 3;
    if (px >= 0 && px < p.w && py >= 0 && py < p.h) p.px[static_cast<size_t>(py * p.w + px)] = static_cast<uint8_t>(250 - t[i] % 40);
  }
}

class ChatScreenPixelTest : public ChatScreenTest {
 protected:
  void SetUp() override {
    ChatScreenTest::SetUp();
    host_clock_set_driven(true);
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    install_routines(sys_wnd_routines, sys_wnd_routine_count);      // the key ring and key handlers
    install_routines(controls_routines, controls_routine_count);    // the key readers
    install_routines(fe_keys_routines, fe_keys_routine_count);      // the menu key reader
    screenkit::install_shape_drawing();
    screenkit::make_bitmap(kChatPixPage, 640, 480, kChatPixPageTables, 1);
    screenkit::make_bitmap(kChatPixBack, 640, 480, kChatPixBackTables, 2);
    screenkit::make_bitmap(kChatPixScreen, 640, 480, kChatPixScreenTables, 3);
    screenkit::stand_in_targets(
        kChatPixBack, [this](uint32_t b) { target = b; }, [this](const screenkit::Picture& f) { presented.push_back(f); });
    // The frame shown in a pass goes to the screen.
    listed_fake(kGfxBeginScreen, [this](GuestCpuState& c) {
      GuestCpuState saved = c;
      call_routine(kGfxBegin, {kChatPixScreen});
      c = saved;
      ++shows;
    });
    listed_fake(kBmpCreate, [this](GuestCpuState& c) {
      const uint32_t b = kChatPixStrips + 0x8000 * made, tables = kChatPixStripTables + 0x1000 * made;
      screenkit::make_bitmap(b, arg<0, int32_t>(c), arg<1, int32_t>(c), tables, 40 + made);
      ++made;
      c.eax = b;
    });
    listed_fake(kTextDrawShadowed, [this](GuestCpuState& c) {
      char t[700] = {};
      guest_string_read(c.eax, t, sizeof t);
      texts.push_back(t);
      screenkit::Picture p = screenkit::picture_of(target);
      chat_pix_mark(p, t, static_cast<int32_t>(c.edx), static_cast<int32_t>(c.ebx));
      guest_write(guest_r32(target + 44) + 16, p.px.data(), static_cast<uint32_t>(p.px.size()));
    });
    lay_art();
    // The keys: 'h', 'i' and Enter in the plain key table, the ring read in raw mode.
    const std::pair<uint32_t, uint8_t> layout[] = {{0x1C, 13}, {0x23, 'h'}, {0x17, 'i'}};
    for (const auto& [scan, code] : layout) guest_w8(kKeyTables + scan, code);
    guest_w32(kKeyRingCapacity, 32);
    guest_w32(kKeyRawMode, 1);
    listed_fake(kFeMusicPump, [this](GuestCpuState&) {
      const uint32_t t = guest_r32(kTickCounter) + 1;
      guest_w32(kTickCounter, t);
      if (t == leave_at) guest_w16(kLinkAbort, 1);
      if (t > 100000) throw std::runtime_error("a page that never ends");
      auto m = mouse.find(t);
      if (m != mouse.end()) {
        guest_w32(kCursorX, m->second.first);
        guest_w32(kCursorY, m->second.second);
      }
      host_step(t);
    });
    before_page = [this] { guest_w32(kInputMutex, call_routine(kThreadCreateMutex)); };
  }
  void TearDown() override {
    host_keys_reset();
    emu_message_queue_reset();
    input_guest_pump_reset();
    host_clock_reset();
    ChatScreenTest::TearDown();
  }
  void lay_art() {
    using screenkit::keyed_image;
    using screenkit::pattern_image;
    art.add(kChatPalette, pattern_image("Cpal", 4, 4, 0, 0, 1));
    art.add(kChatBackground, pattern_image("Cbkg", 640, 480, 0, 0, 2));
    art.add(kChatExit, pattern_image("Cext", 120, 44, 2, 432, 3));
    art.add(kChatExitLit, pattern_image("Celt", 120, 44, 2, 432, 4));
    shapefile::Image overlay = keyed_image("Cov0", 60, 20, 5), lit = keyed_image("Cov1", 60, 20, 6);
    overlay.x_pos = lit.x_pos = 30;
    overlay.y_pos = lit.y_pos = 440;
    art.add(kChatExitOverlay, overlay);
    art.add(kChatExitOverlayLit, lit);
    art.lay(kChatPixArchive);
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
      GuestCpuState& c = *guest_running;
      GuestCpuState saved = c;
      c.eax = kDisplayObject;
      c.edx = m.message;
      c.ebx = m.wparam;
      c.ecx = m.lparam;
      call_stdcall(c, handler, kKitEntryAddress, {0});
      c = saved;
    }
  }
  void tap(uint32_t vk, uint32_t tick) {
    events[tick].push_back({vk, true});
    events[tick + 1].push_back({vk, false});
  }

  // ---- the reference painter ----
  void placed(uint32_t name) { screenkit::paint_placed(want, art.at(name)); }
  void keyed(uint32_t name) {
    const shapefile::Image& im = art.at(name);
    screenkit::paint(want, im, im.x_pos, im.y_pos, {0, want.w, 0, want.h}, true);
  }

  screenkit::MenuArt art;
  std::map<uint32_t, std::vector<std::pair<uint32_t, bool>>> events;
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> mouse;
  std::vector<screenkit::Picture> presented;
  screenkit::Picture want;
  uint32_t target = 0, shows = 0;
};

TEST_F(ChatScreenPixelTest, TheSetUpFrameTheLinesTheTypedTextAndTheExitButtonAreTheReferencePictures) {
  // One stored line waiting to be drawn (slot 0, the newest: the bottom row); the pointer goes
  // over the exit button and back; 'h' and 'i' are typed on the host's keyboard; the link is
  // given up before the cursor blinks.
  guest_string_write(kChatLines, "ANNA");
  guest_w16(kChatNextSlot, 1);
  guest_w16(kChatRedraw, 1);
  mouse = {{3, {40, 450}}, {4, {300, 130}}};
  tap(0x48, 6);
  tap(0x49, 8);
  leave_at = 14;
  const screenkit::Picture start = screenkit::picture_of(kChatPixPage);
  run();
  // The set-up frame: the background and the exit button's normal overlay, presented.
  want = start;
  placed(kChatBackground);
  keyed(kChatExitOverlay);
  ASSERT_EQ(presented.size(), 1u);
  screenkit::expect_picture(presented[0], want, "chat set-up frame");
  // The page at the end: the exit button lit and put back, the nine lines with the stored one
  // at the bottom, and line 0 of the input with the typed text and its cursor mark.
  placed(kChatExitLit);
  keyed(kChatExitOverlayLit);
  placed(kChatExit);
  keyed(kChatExitOverlay);
  chat_pix_mark(want, "ANNA", kChatStripX, kChatLinesY + kChatRowStep * 8);
  chat_pix_mark(want, "hi_", kChatStripX + kChatTextX, kChatInputY);
  screenkit::expect_picture(screenkit::picture_of(kChatPixPage), want, "chat page");
  // The last frame shown is the page.
  EXPECT_GE(shows, 3u);
  screenkit::expect_picture(screenkit::picture_of(kChatPixScreen), want, "chat last frame shown");
  EXPECT_TRUE(screenkit::fence_intact(kChatPixPage));
  for (uint32_t n = 0; n < 12; ++n) EXPECT_TRUE(screenkit::fence_intact(kChatPixStrips + 0x8000 * n)) << n;
  EXPECT_TRUE(sent.empty());
}

}  // namespace
