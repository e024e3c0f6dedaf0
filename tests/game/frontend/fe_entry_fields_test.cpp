// The modem string, digits and phone number fields driven by scripted keys and buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/frontend/fe_entry_fixture.h"

namespace {

using namespace fe_entry_test;

// Drives three of the text entry fields through scripted passes of key, mouse and joystick input,
// then checks the answer, the caller's buffer and the screen. An EntryField value picks the
// routine address, whether a free-text flag goes on the stack and how many bytes an accept copies
// back. The tests load a script and the caller's text into the fixture, run the field and compare
// what the fakes recorded. That record lives in the fixture and is reset by SetUp, so the loops
// rebuild the fixture between cases before they set anything for the next one.
enum class EntryField { Modem, Digits, Phone };

// The switch has no default: each enumerator returns from its own case, and the 0 after it is
// reached just by a value outside the enum.
uint32_t entry_field_address(EntryField f) {
  switch (f) {
    case EntryField::Modem: return kTextEntryModemField;
    case EntryField::Digits: return kTextEntryDigits;
    case EntryField::Phone: return kTextEntryPhoneNumber;
  }
  return 0;
}
// Bytes each field copies back.
uint32_t entry_copy_count(EntryField f) { return f == EntryField::Modem ? 41 : 20; }

class FeEntryFieldsTest : public FeEntryFixture {
 protected:
  // Pushes the flag for the modem field alone. For the other two, run_field gets takes_flag as
  // false and free_text has no effect, whatever the test passes.
  uint32_t run(EntryField f, uint32_t maxlen, bool free_text, int32_t x = 320, int32_t y = 200) {
    return run_field(entry_field_address(f), maxlen, x, y, f == EntryField::Modem, free_text ? 1u : 0u);
  }
};


// One row of the typing table. Its steps must end with a pass that makes the field return:
// run_field fails when steps are left over, and the key fake fails the test once the field has
// asked for more than 100 keys past the script.
struct EntryFieldCase {
  const char* name;
  EntryField field;
  bool free_text;
  bool language;
  uint32_t maxlen;
  // Pixels the width fake reports per character, which lets a row reach a pixel limit with a short
  // text. At 100, six characters measure 600 and a seventh is still taken; at 700 the eighth is
  // refused, so "abcdefghij" comes back as "abcdefg".
  uint32_t char_width;
  std::string initial;
  std::vector<EntryStep> steps;
  // 1 when the field accepts, 0 when it is left. On 0 the row's text is not looked at, because the
  // buffer has to keep its initial bytes.
  uint32_t result;
  std::string text;  // the text copied back on an accept
};

TEST_F(FeEntryFieldsTest, KeysBuildTheTextThatIsCopiedBack) {
  // Twenty characters, one more than the phone field keeps, so substr(0, 19) drops the final 2.
  const std::string phone20 = "+44(0)207946/0000#12";
  const std::vector<EntryFieldCase> cases = {
      {"modem: as typed, % taken", EntryField::Modem, false, false, 40, 10, "", joined({typed("at&F%1"), key_step(kEnter)}), 1,
       "at&F%1"},
      {"modem: space, stop and slashes need free text", EntryField::Modem, false, false, 40, 10, "",
       joined({typed("a b.c/d\\e"), key_step(kEnter)}), 1, "abcde"},
      {"modem: free text takes them", EntryField::Modem, true, false, 40, 10, "", joined({typed("a b.c/d\\e"), key_step(kEnter)}), 1,
       "a b.c/d\\e"},
      {"modem: delete empties", EntryField::Modem, true, false, 40, 10, "AT", joined({typed("Z"), key_step(kDelete), typed("x"), key_step(kEnter)}),
       1, "x"},
      {"modem: backspace", EntryField::Modem, true, false, 40, 10, "ATZ", joined({key_step(kBackspace), key_step(kEnter)}), 1, "AT"},
      {"modem: enter with an empty text", EntryField::Modem, true, false, 40, 10, "", key_step(kEnter), 1, ""},
      {"modem: left button accepts", EntryField::Modem, true, false, 40, 10, "", joined({typed("q"), {{0, 1, 0}}}), 1, "q"},
      {"modem: joystick button accepts", EntryField::Modem, true, false, 40, 10, "", joined({typed("q"), {{0, 0, 13}}}), 1,
       "q"},
      {"modem: right button leaves", EntryField::Modem, true, false, 40, 10, "OLD", joined({typed("q"), {{0, 2, 0}}}), 0,
       "OLD"},
      {"modem: both buttons do nothing", EntryField::Modem, true, false, 40, 10, "OLD", joined({{{0, 3, 0}}, key_step(kEsc)}), 0,
       "OLD"},
      {"modem: maxlen", EntryField::Modem, true, false, 5, 10, "", joined({typed("1234567"), key_step(kEnter)}), 1, "12345"},
      {"modem: at most 609 pixels before a character", EntryField::Modem, true, false, 40, 100, "",
       joined({typed("abcdefghij"), key_step(kEnter)}), 1, "abcdefg"},
      {"modem: at most 40 characters back", EntryField::Modem, true, false, 40, 1, std::string(45, 'M'), key_step(kEnter), 1,
       std::string(40, 'M')},
      {"modem: language flag codes and the dropped entry", EntryField::Modem, true, true, 40, 10, "",
       joined({key_step(0x81), key_step(32), typed("y"), typed("a"), key_step(kEnter)}), 1, "\x81 a"},
      {"modem: no extra codes without the flag", EntryField::Modem, true, false, 40, 10, "",
       joined({key_step(0x81), typed("a"), key_step(kEnter)}), 1, "a"},
      {"digits: digits only", EntryField::Digits, false, false, 8, 10, "", joined({typed("12a3 4-"), key_step(kEnter)}), 1, "1234"},
      {"digits: delete acts as backspace", EntryField::Digits, false, false, 8, 10, "", joined({typed("123"), key_step(kDelete), key_step(kEnter)}),
       1, "12"},
      {"digits: backspace and delete on nothing", EntryField::Digits, false, false, 8, 10, "",
       joined({key_step(kBackspace), key_step(kDelete), typed("7"), key_step(kEnter)}), 1, "7"},
      {"digits: maxlen", EntryField::Digits, false, false, 3, 10, "", joined({typed("12345"), key_step(kEnter)}), 1, "123"},
      {"digits: enter with an empty text", EntryField::Digits, false, false, 3, 10, "", key_step(kEnter), 1, ""},
      {"digits: no buttons and no joystick", EntryField::Digits, false, false, 3, 10, "9",
       joined({{{0, 1, 0}}, {{0, 0, 32}}, {{0, 2, 0}}, key_step(kEsc)}), 0, "9"},
      {"digits: no extra codes, the dropped entry after space", EntryField::Digits, false, true, 8, 10, "",
       joined({typed("1"), key_step(32), typed("2"), key_step(0x81), typed("3"), key_step(kEnter)}), 1, "13"},
      {"digits: 19 characters at most whatever the maximum", EntryField::Digits, false, false, 25, 10, "",
       joined({typed(std::string(25, '5')), key_step(kEnter)}), 1, std::string(19, '5')},
      {"phone: digits and its signs", EntryField::Phone, false, false, 20, 10, "",
       joined({typed("555-1234 (x),!"), key_step(kEnter)}), 1, "555-1234(),!"},
      // The caller's buffer holds 20 bytes: 19 characters and their terminator come back, and the
      // filled bytes after the buffer stay as they were.
      {"phone: nineteen characters, no more", EntryField::Phone, false, false, 20, 10, "",
       joined({typed(phone20), typed("9"), key_step(kEnter)}), 1, phone20.substr(0, 19)},
      {"phone: the caller's nineteen characters kept", EntryField::Phone, false, false, 20, 10, phone20.substr(0, 19),
       joined({key_step(kBackspace), typed("3"), key_step(kEnter)}), 1, phone20.substr(0, 18) + "3"},
      {"phone: a caller's text of twenty is cut to nineteen", EntryField::Phone, false, false, 20, 10, phone20,
       joined({typed("7"), key_step(kEnter)}), 1, phone20.substr(0, 19)},
      {"phone: delete acts as backspace", EntryField::Phone, false, false, 20, 10, "", joined({typed("12"), key_step(kDelete), key_step(kEnter)}), 1,
       "1"},
      {"phone: esc", EntryField::Phone, false, false, 20, 10, "555", joined({typed("1"), key_step(kEsc)}), 0, "555"},
  };
  for (const EntryFieldCase& t : cases) {
    SCOPED_TRACE(t.name);
    // The first case uses the fixture gtest has already set up. Later ones need a new one, or the
    // call counts and the guest memory of the case before would still be there.
    if (&t != &cases[0]) {
      TearDown();
      SetUp();
    }
    // Has to follow SetUp, which puts the width back to 10.
    char_width = t.char_width;
    guest_w16(kLanguageFlag, t.language ? 1 : 0);
    caller_text(t.initial);
    for (const EntryStep& s : t.steps) steps.push_back(s);
    EXPECT_EQ(run(t.field, t.maxlen, t.free_text), t.result);
    // Starts from the untouched buffer: the initial text, its terminator and 0xAB fill up to 64
    // bytes. This is already the full expectation when the field is left.
    std::vector<uint8_t> expect = copied(t.initial, static_cast<uint32_t>(t.initial.size() + 1), 64);
    if (t.result == 1) {
      const uint32_t n = entry_copy_count(t.field);
      // An accept overwrites exactly n bytes, with zeros after the text. Digits "1234" gives 4
      // characters, 16 zeros and fill from byte 20 on. For the modem row with 45 M's, 40 stay,
      // byte 40 becomes 0 and bytes 41 to 44 are still the caller's own M's.
      for (uint32_t i = 0; i < n; ++i) expect[i] = i < t.text.size() ? static_cast<uint8_t>(t.text[i]) : 0;
    }
    EXPECT_EQ(caller_bytes(64), expect);
    // The raw key mode is switched off and on once by the modem field under the language flag. The
    // digits row that sets the flag expects no switch at all.
    const bool switches = t.field == EntryField::Modem && t.language;
    EXPECT_EQ(raw_off->calls.size(), switches ? 1u : 0u);
    EXPECT_EQ(raw_on->calls.size(), switches ? 1u : 0u);
  }
}

// One field's place on the screen and the drawing calls it makes for the same short edit.
struct EntryGeometryCase {
  const char* name;
  EntryField field;
  uint32_t maxlen;
  int32_t x;
  // Screen column of the left edge, then the width. Modem and phone are centred on x (320 - 610 /
  // 2 = 15 for the phone), while the digits field begins at x itself.
  int32_t left, width;
  // Counted from the field's own left edge, not the screen's. The centred fields use width / 2
  // less half the text, so the phone gives 305 - 10 = 295; the digits field puts its text at a
  // fixed 5.
  int32_t text_x;  // of the text "12" (20 pixels wide)
  bool colour;
  size_t hides;    // pointer hides over the copy, one edit and the leave
};

TEST_F(FeEntryFieldsTest, EachFieldStandsInItsBoxAndPutsTheScreenBack) {
  const EntryGeometryCase cases[] = {
      {"modem", EntryField::Modem, 40, 320, 0, 640, 320 - 10, true, 2},
      {"digits", EntryField::Digits, 8, 100, 100, 250, 5, true, 0},
      {"phone", EntryField::Phone, 20, 320, 15, 610, 305 - 10, false, 3},
  };
  for (const EntryGeometryCase& t : cases) {
    SCOPED_TRACE(t.name);
    if (&t != &cases[0]) {
      TearDown();
      SetUp();
    }
    // Taken after the fixture is rebuilt and before the field runs, as the reference for both the
    // editing frame and the final screen.
    const std::vector<uint8_t> before = screen_bytes(fe_entry_test::kBackBitmap);
    caller_text("1");
    // Typing 2 after the caller's "1" gives the text "12" that text_x is worked out for.
    steps.push_back({'2', 0, 0});
    steps.push_back({kEnter, 0, 0});
    const int32_t y = 150;
    EXPECT_EQ(run(t.field, t.maxlen, true, t.x, y), 1u);
    // Stops the test here if the count differs, since created[0] and created[1] are read below.
    ASSERT_EQ(created.size(), 2u);
    for (uint32_t b : created) {
      EXPECT_EQ(static_cast<int32_t>(guest_r32(b + kBmpWidth)), t.width);
      EXPECT_EQ(guest_r32(b + kBmpHeight), 35u);
    }
    // Both bitmaps are freed, in the order they were created.
    EXPECT_EQ(destroyed, (std::vector<uint32_t>{created[0], created[1]}));
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back().text, "12");
    EXPECT_EQ(drawn.back().x, t.text_x);
    EXPECT_EQ(select_colour->calls.size(), t.colour ? 1u : 0u);
    EXPECT_EQ(hide->calls.size(), t.hides);
    // Every present is preceded by the empty pre-present call.
    EXPECT_EQ(pre_present->calls.size(), presents);
    // While editing, the screen changed only under the field; at the end it is as it was.
    ASSERT_GE(frames.size(), 2u);
    // The last present shows the screen after the field has gone, so the one before it is the
    // latest frame with the field still standing.
    const std::vector<uint8_t>& editing = frames[frames.size() - 2];
    bool inside_changed = false, outside_changed = false;
    for (int32_t py = 0; py < fe_entry_test::kScreenH; ++py)
      for (int32_t px = 0; px < fe_entry_test::kScreenW; ++px) {
        const size_t i = static_cast<size_t>(py * fe_entry_test::kScreenW + px);
        // Right and bottom edges are exclusive: the digits field covers columns 100 to 349 and
        // rows 150 to 184.
        const bool in = px >= t.left && px < t.left + t.width && py >= y && py < y + 35;
        // The conditional yields one of the two flags itself, so the assignment sets the flag for
        // the side the changed pixel lies on.
        if (editing[i] != before[i]) (in ? inside_changed : outside_changed) = true;
      }
    EXPECT_TRUE(inside_changed);
    EXPECT_FALSE(outside_changed);
    EXPECT_EQ(screen_bytes(fe_entry_test::kBackBitmap), before);
  }
}

// Runs both fields with a key held at the start and a mouse button down throughout, then leaves
// them idle long enough for the cursor to appear.
TEST_F(FeEntryFieldsTest, TheDigitFieldsWaitOnlyForKeysAndShowTheFormattedCursor) {
  for (EntryField f : {EntryField::Digits, EntryField::Phone}) {
    SCOPED_TRACE(f == EntryField::Digits ? "digits" : "phone");
    // The second field needs empty call records, since the counts below are exact.
    if (f != EntryField::Digits) {
      TearDown();
      SetUp();
    }
    guest_w16(kMenuPointerVisible, 1);
    guest_w16(kMenuMouseButtons, 1);  // a button word that is not 0 does not hold these fields
    // One read sees the held key and the next sees it released, which accounts for the two reads
    // expected below.
    held = {0x1C00, 0};
    // One idle pass gives 8 ticks, too few for the cursor, and the second brings 16. That makes
    // two draws in all: the opening text and the one with the cursor.
    lap_ticks = 8;
    caller_text("12");
    steps = {{0, 0, 0}, {0, 0, 0}, {kEnter, 0, 0}};  // 16 ticks: the cursor shows
    EXPECT_EQ(run(f, 8, false), 1u);
    EXPECT_EQ(menu_read_key->calls.size(), 2u);  // one wait only
    EXPECT_EQ(flush->calls.size(), 1u);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].text, "12_");
    // The cursor adds a character to the drawn string but must not shift it, even in the centred
    // phone field: x still comes from the width of "12".
    EXPECT_EQ(drawn[1].x, drawn[0].x);
    EXPECT_EQ(guest_r16(kMenuMouseButtons), 1u) << "the poll's answer is not stored";
  }
}

}  // namespace
