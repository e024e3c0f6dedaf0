// The general text entry field driven by scripted keys, buttons and the joystick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/frontend/fe_entry_fixture.h"

namespace {

using fe_entry_test::kCallerBuffer;

using namespace fe_entry_test;

// Drives the general text entry field through scripted input and checks the text it returns, the
// screen it restores, its cursor timing and its opening waits; a last test calls two small helper
// routines directly. Each field test writes the caller's text, queues passes with script and key,
// then calls run, which goes through the fixture's register and stack checks. The fakes take
// passes from the front of the shared queue and record draws, presents and calls for the
// assertions. Queue order is therefore the order of play, and a second run within a test needs
// TearDown and SetUp first.
class FeEntryRunTest : public FeEntryFixture {
 protected:
  uint32_t run(uint32_t maxlen, bool free_text, int32_t x = 320, int32_t y = 200) {
    return run_field(kTextEntryRun, maxlen, x, y, true, free_text ? 1u : 0u);
  }
  // Appends to the queue instead of replacing it, so calls to script and key can be mixed.
  void script(const std::vector<EntryStep>& v) {
    for (const EntryStep& s : v) steps.push_back(s);
  }
  // Queues one pass with no buttons; code 0 makes it an idle pass.
  void key(uint32_t k) { steps.push_back({k, 0, 0}); }
};

// One row of the typing table. The last step has to make the field return, and no earlier one may,
// because run_field fails on unused steps.
struct EntryRunCase {
  const char* name;
  bool free_text;
  bool language;
  uint32_t maxlen;
  // Sets how soon the pixel limit is met. The width is tested before a character is added: at 100
  // pixels each, four characters measure 400 and a fifth is taken, then 500 refuses the sixth. At
  // 439 a second character still fits; at 440 it does not.
  uint32_t char_width;
  std::string initial;
  std::vector<EntryStep> steps;
  uint32_t result;
  std::string text;  // what the caller's buffer holds after an accept
};


TEST_F(FeEntryRunTest, KeysBuildTheTextThatIsCopiedBack) {
  // Sixteen signs that file-name mode accepts. With the Z after them they make 17 characters,
  // inside that row's maximum of 20.
  const std::string upper_file = "!#$&'()-=@^_`{}~";
  // Refused input shows up in two ways. A refused character is missing from the text, while a
  // refused accept leaves the script running: in the letter-or-digit row, Enter and the left
  // button fail on an empty text and Enter fails again on "-!", until 1 is typed. Under the
  // language flag the entry after a space or a backspace is swallowed, which is why those rows
  // type an x that does not come back.
  const std::vector<EntryRunCase> cases = {
      {"file name upper-cases letters", false, false, 8, 10, "", joined({typed("ab1"), key_step(kEnter)}), 1, "AB1"},
      {"file name refuses space, stop and %", false, false, 8, 10, "", joined({typed("a b.c%"), key_step(kEnter)}), 1, "ABC"},
      {"file name takes its signs", false, false, 20, 10, "", joined({typed(upper_file), typed("z"), key_step(kEnter)}), 1,
       upper_file.substr(0, 16) + "Z"},
      {"file name refuses the free-text row", false, false, 20, 10, "",
       joined({typed(" \"*+,.:;<>?[]"), typed("q"), key_step(kEnter)}), 1, "Q"},
      {"free text keeps case and takes its row", true, false, 20, 10, "",
       joined({typed("a B.c,?"), key_step(kEnter)}), 1, "a B.c,?"},
      {"free text still refuses % / \\ |", true, false, 20, 10, "", joined({typed("x%/\\|y"), key_step(kEnter)}), 1, "xy"},
      {"backspace removes the last character", false, false, 8, 10, "", joined({typed("abc"), key_step(kBackspace), key_step(kEnter)}),
       1, "AB"},
      {"delete empties the text", false, false, 8, 10, "", joined({typed("abc"), key_step(kDelete), typed("x"), key_step(kEnter)}), 1,
       "X"},
      {"backspace and delete on nothing", false, false, 8, 10, "",
       joined({key_step(kBackspace), key_step(kDelete), typed("z"), key_step(kEnter)}), 1, "Z"},
      {"the caller's text is edited at its end", false, false, 8, 10, "AB", joined({typed("c"), key_step(kEnter)}), 1, "ABC"},
      {"maxlen characters at most", false, false, 4, 10, "", joined({typed("abcdef"), key_step(kEnter)}), 1, "ABCD"},
      {"nothing once wider than 439 pixels", false, false, 8, 100, "", joined({typed("abcdefg"), key_step(kEnter)}), 1,
       "ABCDE"},
      {"439 pixels still takes one more", false, false, 8, 439, "", joined({typed("ab"), key_step(kEnter)}), 1, "AB"},
      {"440 pixels takes no more", false, false, 8, 440, "", joined({typed("ab"), key_step(kEnter)}), 1, "A"},
      {"enter needs a letter or digit", false, false, 8, 10, "",
       joined({key_step(kEnter), {{0, 1, 0}}, typed("-!"), key_step(kEnter), typed("1"), key_step(kEnter)}), 1, "-!1"},
      {"left button accepts", false, false, 8, 10, "", joined({typed("q"), {{0, 1, 0}}}), 1, "Q"},
      {"joystick button accepts", false, false, 8, 10, "", joined({typed("q"), {{0, 0, 32}}}), 1, "Q"},
      {"both buttons do nothing", false, false, 8, 10, "OLD", joined({typed("q"), {{0, 3, 0}}, key_step(kEsc)}), 0, "OLD"},
      {"esc leaves", false, false, 8, 10, "OLD", joined({typed("abc"), key_step(kEsc)}), 0, "OLD"},
      {"right button leaves", false, false, 8, 10, "OLD", joined({typed("abc"), {{0, 2, 0}}}), 0, "OLD"},
      {"codes beyond 0x7E refused without the language flag", true, false, 8, 10, "",
       joined({key_step(0x81), key_step(0xE1), typed("a"), key_step(kEnter)}), 1, "a"},
      {"language flag: space drops the next entry, extra codes taken", true, true, 8, 10, "",
       joined({key_step(32), typed("x"), typed("a"), key_step(0x81), key_step(0xE1), key_step(kEnter)}), 1, " a\x81\xE1"},
      {"language flag: backspace drops the next entry", false, true, 8, 10, "",
       joined({typed("ab"), key_step(kBackspace), typed("x"), key_step(kEnter)}), 1, "A"},
      {"language flag: extra codes also in file-name mode", false, true, 8, 10, "",
       joined({key_step(0x8E), key_step(0x15), typed("a"), key_step(kEnter)}), 1, "\x8E\x15" "A"},
  };
  for (const EntryRunCase& t : cases) {
    SCOPED_TRACE(t.name);
    // Rebuilds guest memory, fakes and call records for each case after the first; the settings
    // below must come after it because SetUp resets them.
    if (&t != &cases[0]) {
      TearDown();
      SetUp();
    }
    char_width = t.char_width;
    guest_w16(kLanguageFlag, t.language ? 1 : 0);
    caller_text(t.initial);
    script(t.steps);
    EXPECT_EQ(run(t.maxlen, t.free_text), t.result);
    // An accept writes maxlen + 1 bytes, padded with zeros: "AB1" with a maximum of 8 gives 3
    // characters, 6 zeros and fill from byte 9. A field that is left must not touch the initial
    // text, its terminator or the fill.
    if (t.result == 1)
      EXPECT_EQ(caller_bytes(64), copied(t.text, t.maxlen + 1, 64));
    else
      EXPECT_EQ(caller_bytes(64), copied(t.initial, static_cast<uint32_t>(t.initial.size() + 1), 64));
    // Under the language flag raw key mode goes off and on once, in both free-text and file-name
    // rows and whether the field accepts or is left.
    EXPECT_EQ(raw_off->calls.size(), t.language ? 1u : 0u);
    EXPECT_EQ(raw_on->calls.size(), t.language ? 1u : 0u);
  }
}

TEST_F(FeEntryRunTest, TheScreenUnderTheFieldIsPutBackByteForByte) {
  // Both ways out have to restore the screen. The text "hello" has letters, so Enter is accepted.
  for (uint32_t leave : {kEnter, kEsc}) {
    SCOPED_TRACE(leave);
    if (leave != kEnter) {
      TearDown();
      SetUp();
    }
    const std::vector<uint8_t> before = screen_bytes(fe_entry_test::kBackBitmap);
    caller_text("");
    script(typed("hello"));
    key(leave);
    run(8, true, 300, 100);
    // Two bitmaps of the field's size, both freed: H = (8 / 2) x 30, W = 2H + 10.
    ASSERT_EQ(created.size(), 2u);
    // With a maximum of 8, H is 4 x 30 = 120 and W is 2 x 120 + 10 = 250.
    for (uint32_t b : created) {
      EXPECT_EQ(guest_r32(b + kBmpWidth), 250u);
      EXPECT_EQ(guest_r32(b + kBmpHeight), 35u);
    }
    EXPECT_EQ(destroyed, (std::vector<uint32_t>{created[0], created[1]}));
    // The check below takes the frame before the last, so at least two presents are needed.
    ASSERT_GE(frames.size(), 2u);
    // While editing the field stood over the screen at (x - H - 5, y) with the text in it.
    const std::vector<uint8_t>& editing = frames[frames.size() - 2];
    bool changed_inside = false, changed_outside = false;
    for (int32_t y = 0; y < fe_entry_test::kScreenH; ++y)
      for (int32_t x = 0; x < fe_entry_test::kScreenW; ++x) {
        const size_t i = static_cast<size_t>(y * fe_entry_test::kScreenW + x);
        // The left edge is 300 - 120 - 5 = 175, so the field covers columns 175 to 424 and rows
        // 100 to 134.
        const bool in = x >= 300 - 125 && x < 300 - 125 + 250 && y >= 100 && y < 135;
        if (editing[i] != before[i]) (in ? changed_inside : changed_outside) = true;
      }
    // The fixture gives each screen pixel a value of 0x80 or more, while the text fake writes the
    // character's code and a 1 for the shadow, so the letters of "hello" cannot blend into the
    // background.
    EXPECT_TRUE(changed_inside);
    EXPECT_FALSE(changed_outside);
    EXPECT_EQ(screen_bytes(fe_entry_test::kBackBitmap), before);
    // The restored screen must also have been presented, not just written to the back buffer.
    EXPECT_EQ(frames.back(), before);
    // The back buffer's snapshot serves here too, because SetUp fills both bitmaps with the same
    // pattern.
    EXPECT_EQ(screen_bytes(fe_entry_test::kPictureBitmap), before) << "the menu picture itself is not drawn on";
  }
}

TEST_F(FeEntryRunTest, TheTextStandsCentredInGoldWithoutTheCursorAfterAnEdit) {
  caller_text("AB");
  // lap_ticks is 0 in this test, so no cursor redraw can come between the opening draw and the
  // edit.
  script(typed("c"));
  key(kEsc);
  run(8, false);
  EXPECT_EQ(select_colour->calls.size(), 1u);
  // The colour is passed in the low 16 bits of eax; the upper half is not compared.
  EXPECT_EQ(select_colour->calls[0].regs.eax & 0xFFFF, 1u);
  ASSERT_EQ(drawn.size(), 2u);
  // The text goes into the first bitmap created, not straight to the screen. Draws record the
  // image address, hence image_of, and the header can still be read because the destroy fake just
  // notes the address.
  const uint32_t compose = image_of(created[0]);
  // W = 250: the text at W / 2 - width / 2.
  EXPECT_EQ(drawn[0].text, "AB");
  // Two characters of 10 pixels measure 20, half of which is 10. With the third character the half
  // becomes 15 and the text starts 5 pixels further left.
  EXPECT_EQ(drawn[0].x, 125 - 10);
  EXPECT_EQ(drawn[0].y, 0);
  EXPECT_EQ(drawn[0].target, compose);
  EXPECT_EQ(drawn[1].text, "ABC");
  EXPECT_EQ(drawn[1].x, 125 - 15);
  EXPECT_EQ(drawn[1].target, compose);
  // The first draw does not hide the pointer; the edit redraw and the leave do.
  EXPECT_EQ(hide->calls.size(), 2u);
}

TEST_F(FeEntryRunTest, TheCursorBlinksEvery15TicksAtTheTextsPlace) {
  caller_text("AB");
  lap_ticks = 5;
  for (int i = 0; i < 6; ++i) key(0);  // 15 ticks after three idle passes, again after six
  script(typed("c"));
  // Three more passes of 5 ticks bring the cursor up once behind the edited text, giving "ABC_" as
  // the last draw.
  for (int i = 0; i < 3; ++i) key(0);
  key(kEsc);
  run(8, false);
  std::vector<std::string> texts;
  for (const auto& d : drawn) texts.push_back(d.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"AB", "AB_", "AB", "ABC", "ABC_"}));
  // The cursor does not move the text: it is placed by the width of the text alone.
  EXPECT_EQ(drawn[1].x, drawn[0].x);
  EXPECT_EQ(drawn[4].x, drawn[3].x);
}

TEST_F(FeEntryRunTest, ItStartsOnlyOnceKeysAndButtonsAreLetGo) {
  guest_w16(kMenuPointerVisible, 1);
  caller_text("");
  held = {0x4800, 0x4800, 0, 0, 0};  // the first wait sees the key go, then the button
  // One answer for each of the five key reads of the two waits. The poll fake uses these up before
  // it turns to the script, so an extra entry would leak into the edit passes.
  wait_buttons = {1, 1, 1, 0, 0};
  script(typed("q"));
  key(kEnter);
  EXPECT_EQ(run(8, false), 1u);
  // First wait: 0x4800, 0x4800, 0 (button still down), 0; second wait: 0.
  EXPECT_EQ(menu_read_key->calls.size(), 5u);
  // Two flushes go with the two waits; the digit and phone fields, which wait once, flush once.
  EXPECT_EQ(flush->calls.size(), 2u);
  // This field stores the poll's answer, so the word ends at 0 once the button is up.
  EXPECT_EQ(guest_r16(kMenuMouseButtons), 0u);
  EXPECT_EQ(caller_bytes(2), (std::vector<uint8_t>{'Q', 0}));
}

TEST_F(FeEntryRunTest, TextsLongerThanTheWorkTextAreCutAndKeptInside) {
  // The work text holds 41 characters whatever the caller gives or asks for.
  const std::string long_text(60, 'K');
  // Sixty characters fill bytes 0 to 59 and the terminator is byte 60. The accept writes 42 bytes,
  // so the K's from byte 42 on stay as the caller left them.
  caller_text(long_text);
  key(kEnter);
  EXPECT_EQ(run(41, true), 1u);
  std::vector<uint8_t> expect = copied(long_text, 61, 64);  // the caller's own text and terminator
  expect[41] = 0;                                            // cut to 41 characters by the copy back
  EXPECT_EQ(caller_bytes(64), expect);

  TearDown();
  SetUp();
  // At one pixel per character fifty characters stay far below the 439 pixel limit, so the length
  // of the work text is what stops the typing.
  char_width = 1;
  caller_text("");
  script(typed(std::string(50, 'm')));
  key(kEnter);
  EXPECT_EQ(run(60, true), 1u);
  // A maximum of 60 copies back 61 bytes: 41 characters and 20 zeros. Comparing 80 bytes also
  // shows that the fill from byte 61 on is untouched.
  EXPECT_EQ(caller_bytes(80), copied(std::string(41, 'm'), 61, 80));
}

TEST_F(FeEntryRunTest, TheSmallHelpersCountAndClear) {
  guest_string_write(kCallerBuffer, "hello, world");
  // A marker to show that the length routine keeps ebx; eax carries the address in and the count
  // out.
  guest_running->ebx = 1;
  guest_running->eax = kCallerBuffer;
  call(*guest_running, kFeStringLength, 0x401000);
  EXPECT_EQ(guest_running->eax, 12u);
  EXPECT_EQ(guest_running->ebx, 1u);
  // Marks ten bytes, starting one before the flags. The clear has to zero the eight in the middle
  // and leave the first and last at 0x5A, which catches a write past either end.
  for (uint32_t i = 0; i < 10; ++i) guest_w8(kRaceFlagsWord - 1 + i, 0x5A);
  call(*guest_running, kFeRaceFlagsClear, 0x401000);
  for (uint32_t i = 0; i < 10; ++i)
    EXPECT_EQ(guest_r8(kRaceFlagsWord - 1 + i), (i == 0 || i == 9) ? 0x5Au : 0u) << i;
}

}  // namespace
