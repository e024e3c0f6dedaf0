// The debug text screen: the character writer and its control characters, scrolling, clearing,
// the formatted printers with the screen's mutex, the top row and the colour.
#include <cstring>
#include <string>
#include <vector>

#include "tests/game/lib/sys/diag/diag_fixture.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/sys_util_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace {
using diag_test::DiagTest;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCells = 0x5200000;
constexpr uint32_t kTextFormat = 0x4B1000;
constexpr uint32_t kText = 0x4B1400;
// The create fake answers this handle; the tests look for it at kDebugTextMutex and in the lock
// and unlock arguments.
constexpr uint32_t kMutex = 0x1230;
constexpr uint32_t kRate = 60;

// The screen is 80 columns by 25 rows of two-byte cells, character first and attribute second, so
// a row takes 160 bytes and the whole area 4000. The cursor is a byte offset: row r, column c lies
// at 2 * (80 * r + c).
class DebugTextTest : public DiagTest {
 protected:
  // The base set-up enters the routines under test in the dispatch table, so it runs first. The
  // cursor and the top row are not set here; several tests count on both starting at 0.
  void SetUp() override {
    DiagTest::SetUp();
    guest_w32(kDebugTextCells, kCells);
    guest_w32(kDebugTextLevel, 2);
    guest_w8(kDebugTextTabWidth, 8);
    guest_w8(kDebugTextAttribute, 0x07);
    guest_w32(kTickRate, kRate);
    start = pattern();
    guest_write(kCells, start.data(), kDebugTextAreaBytes);

    create = &contract_fake(kThreadCreateMutexContract, [](GuestCpuState& c) { c.eax = kMutex; });
    // The answer is read at each call, so a test can make the lock fail after SetUp has run.
    lock = &contract_fake(kThreadLockMutexTicksContract, [this](GuestCpuState& c) { c.eax = lock_answer; });
    unlock = &contract_fake(kThreadUnlockMutexContract, [](GuestCpuState& c) { c.eax = 1; });
    // The arguments are source, destination and byte count. The copy goes through a temporary
    // because a scroll moves rows up by one row, which makes the two ranges overlap.
    move = &contract_fake(kMemMoveContract, [](GuestCpuState& c) {
      const uint32_t n = guest_r32(c.esp + 12);
      if (n == 0) return;
      Bytes tmp(n);
      guest_read(guest_r32(c.esp + 4), tmp.data(), n);
      guest_write(guest_r32(c.esp + 8), tmp.data(), n);
    });
    clear = &contract_fake(kMemClearContract, [](GuestCpuState& c) {
      Bytes zeros(guest_r32(c.esp + 8), 0);
      guest_write(guest_r32(c.esp + 4), zeros.data(), static_cast<uint32_t>(zeros.size()));
    });
  }

  // Cell bytes that differ from cell to cell and are never 0.
  static Bytes pattern() {
    // Values run from 1 to 251 and then repeat. A row of 160 bytes is no multiple of 251, so a
    // shift by one row changes every byte: byte 0 holds 1, byte 160 holds 161.
    Bytes b(kDebugTextAreaBytes);
    for (uint32_t i = 0; i < kDebugTextAreaBytes; ++i) b[i] = static_cast<uint8_t>(1 + i % 251);
    return b;
  }

  Bytes cells() const {
    Bytes b(kDebugTextAreaBytes);
    guest_read(kCells, b.data(), kDebugTextAreaBytes);
    return b;
  }

  // The writer takes its text pointer in eax, not on the stack, so this helper sets the register
  // and does its own check of esp, ebx and esi. The terminating zero is copied with the text.
  void write(const std::string& text) {
    guest_write(kText, text.c_str(), static_cast<uint32_t>(text.size() + 1));
    cpu.eax = kText;
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    const uint32_t esp = cpu.esp;
    call(cpu, kDiagTextWrite, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
  }

  // Edits an expected image, not guest memory. The position is a byte offset, not a cell number,
  // and the text must end inside the image.
  static void put(Bytes& b, uint32_t at, const std::string& text, uint8_t attribute) {
    for (size_t i = 0; i < text.size(); ++i) {
      b[at + 2 * i] = static_cast<uint8_t>(text[i]);
      b[at + 2 * i + 1] = attribute;
    }
  }

  uint32_t cursor() const { return guest_r32(kDebugTextCursor); }

  Bytes start;
  uint32_t lock_answer = 1;
  FakeRoutine* create = nullptr;
  FakeRoutine* lock = nullptr;
  FakeRoutine* unlock = nullptr;
  FakeRoutine* move = nullptr;
  FakeRoutine* clear = nullptr;
};

// Five characters from row 3, column 5 take the cursor from 490 to 500. 0x7F and bytes above it
// count as printable.
TEST_F(DebugTextTest, PrintableCharactersFillCellsWithTheAttribute) {
  guest_w32(kDebugTextCursor, 2 * (3 * 80 + 5));
  write("Hi \x7F\xB3");
  Bytes want = start;
  put(want, 2 * (3 * 80 + 5), "Hi \x7F\xB3", 0x07);
  EXPECT_EQ(cells(), want);
  EXPECT_EQ(cursor(), 2u * (3 * 80 + 10));
  EXPECT_TRUE(move->calls.empty());
}

// An escape takes two bytes of text but no cell, so three letters end at offset 6. The literals
// are split because b and c are hex digits and would otherwise join the \x escape before them.
TEST_F(DebugTextTest, TheColourEscapeSetsTheAttributeForTheCharactersAfterIt) {
  write("a\x0E\x1F" "b\x0E\x0E" "c");
  Bytes want = start;
  put(want, 0, "a", 0x07);
  put(want, 2, "b", 0x1F);
  put(want, 4, "c", 0x0E);  // the second 14 is the attribute, not another escape
  EXPECT_EQ(cells(), want);
  EXPECT_EQ(guest_r8(kDebugTextAttribute), 0x0Eu);
  EXPECT_EQ(cursor(), 6u);
}

// The escape changes the stored attribute itself, so a later write starts with 0x1F and not with
// the 0x07 of the set-up.
TEST_F(DebugTextTest, TheEscapedAttributeIsKeptAfterTheText) {
  write("\x0E\x1F" "A");
  Bytes want = start;
  put(want, 0, "A", 0x1F);
  EXPECT_EQ(cells(), want);
  EXPECT_EQ(guest_r8(kDebugTextAttribute), 0x1Fu);
}

struct CursorCase {
  const char* name;
  uint32_t tab_width;
  uint8_t top_row;
  uint32_t cursor;
  std::string text;
  uint32_t want;
};

TEST_F(DebugTextTest, ControlCharactersMoveTheCursor) {
  // Offsets are in bytes, two per column. With tab width 3, column 4 (160 + 8) goes to column 6
  // (160 + 12); on a stop, a tab moves on by a full width. A backspace needs at least 2 bytes
  // before the cursor, so offset 1 stays.
  const CursorCase cases[] = {
      {"backspace", 8, 0, 10, "\b", 8},
      {"backspace at 1", 8, 0, 1, "\b", 1},
      {"backspace at 0", 8, 0, 0, "\b\b", 0},
      {"tab from column 0", 8, 0, 160, "\t", 160 + 16},
      {"tab from column 7", 8, 0, 160 + 14, "\t", 160 + 16},
      {"tab on a stop", 8, 0, 160 + 16, "\t", 160 + 32},
      {"tab width 3", 3, 0, 160 + 8, "\t", 160 + 12},
      {"tab at the row end runs into the next row", 8, 0, 160 + 158, "\t", 320},
      {"tab width 1 is off", 1, 0, 20, "\t", 20},
      {"tab width 0 is off", 0, 0, 20, "\t", 20},
      {"line feed", 8, 0, 2 * (4 * 80 + 33), "\n", 5 * 160},
      {"vertical tab", 8, 6, 2000, "\v", 6 * 160},
      {"carriage return and other controls do nothing", 8, 0, 50, "\r\x01\x07\x0F\x1B\x1F", 50},
  };
  for (const CursorCase& k : cases) {
    SCOPED_TRACE(k.name);
    guest_w8(kDebugTextTabWidth, k.tab_width);
    guest_w8(kDebugTextTopRow, k.top_row);
    guest_w32(kDebugTextCursor, k.cursor);
    write(k.text);
    EXPECT_EQ(cursor(), k.want);
    // Moving the cursor touches no cell: a tab writes no blanks and a backspace erases nothing.
    EXPECT_EQ(cells(), start);
  }
}

// Offset 4000 is one past the last cell. With top row 3, rows 4 to 24 move up to 3 to 23 and row
// 24 is zeroed, attributes included; with top row 24 no row moves and the last one is just
// cleared.
TEST_F(DebugTextTest, PrintingAtTheEndScrollsTheRowsBelowTheTopFirst) {
  for (uint8_t top : {0, 3, 24}) {
    SCOPED_TRACE(int{top});
    guest_write(kCells, start.data(), kDebugTextAreaBytes);
    guest_w8(kDebugTextTopRow, top);
    guest_w32(kDebugTextCursor, kDebugTextAreaBytes);
    write("Z");
    Bytes want = start;
    std::memmove(want.data() + 160 * top, start.data() + 160 * (top + 1), 160 * (24 - top));
    std::memset(want.data() + 3840, 0, 160);
    put(want, 3840, "Z", 0x07);
    EXPECT_EQ(cells(), want);
    EXPECT_EQ(cursor(), 3842u);
  }
}

// Row 24, column 10 would go to row 25, offset 4000, and the scroll brings it back to 3840 without
// waiting for another character. A character printed in the last cell, by contrast, leaves the
// cursor at 4000.
TEST_F(DebugTextTest, ALineFeedOnTheLastRowScrollsAtOnce) {
  guest_w32(kDebugTextCursor, 3840 + 20);
  write("\n");
  Bytes want = start;
  std::memmove(want.data(), start.data() + 160, 3840);
  std::memset(want.data() + 3840, 0, 160);
  EXPECT_EQ(cells(), want);
  EXPECT_EQ(cursor(), 3840u);
}

// 3998 is the last cell, still inside the area, so the limit that starts a scroll is 4000.
TEST_F(DebugTextTest, ScrollDoesNothingBeforeTheEnd) {
  guest_w32(kDebugTextCursor, 3998);
  call_checked(kDiagTextScroll, {});
  EXPECT_EQ(cells(), start);
  EXPECT_EQ(cursor(), 3998u);
  EXPECT_TRUE(move->calls.empty());
  EXPECT_TRUE(clear->calls.empty());
}

TEST_F(DebugTextTest, ScrollMovesAndClearsThroughTheMemoryRoutines) {
  guest_w8(kDebugTextTopRow, 2);
  guest_w32(kDebugTextCursor, 4000);
  call_checked(kDiagTextScroll, {});
  ASSERT_EQ(move->calls.size(), 1u);
  // With top row 2 the source is row 3 and the destination row 2; rows 3 to 24 are the 22 rows
  // moved.
  EXPECT_EQ(move->calls[0].stack[0], kCells + 3 * 160);
  EXPECT_EQ(move->calls[0].stack[1], kCells + 2 * 160);
  EXPECT_EQ(move->calls[0].stack[2], 22u * 160);
  ASSERT_EQ(clear->calls.size(), 1u);
  EXPECT_EQ(clear->calls[0].stack[0], kCells + 3840);
  EXPECT_EQ(clear->calls[0].stack[1], 160u);
  EXPECT_EQ(cursor(), 3840u);
}

// The top row shields the rows above it from scrolling but not from a clear: all 4000 bytes go to
// 0, and the text then starts at 640.
TEST_F(DebugTextTest, AFormFeedClearsTheWholeAreaAndGoesToTheTopRow) {
  guest_w8(kDebugTextTopRow, 4);
  guest_w32(kDebugTextCursor, 1234);
  write("\fok");
  Bytes want(kDebugTextAreaBytes, 0);
  put(want, 4 * 160, "ok", 0x07);
  EXPECT_EQ(cells(), want);
  EXPECT_EQ(cursor(), 4u * 160 + 4);
}

TEST_F(DebugTextTest, AtLevelOneOrBelowNothingIsWrittenOrLocked) {
  guest_string_write(kTextFormat, "text %d");
  // The level is compared as a signed number; read as unsigned, -5 would be far above 1 and the
  // text would appear.
  for (int32_t level : {1, 0, -5}) {
    SCOPED_TRACE(level);
    guest_w32(kDebugTextLevel, static_cast<uint32_t>(level));
    guest_w32(kDebugTextCursor, 100);
    write("abc\f");
    call_checked(kDiagTextPrintf, {kTextFormat, 1});
    call_checked(kDiagTextPrintfAt, {0, 0, kTextFormat, 1});
    call_checked(kDiagTextClear, {});
    EXPECT_EQ(cells(), start);
    EXPECT_EQ(cursor(), 100u);
    // The level is tested before the mutex is asked for, so not even its creation happens.
    EXPECT_TRUE(create->calls.empty());
    EXPECT_TRUE(lock->calls.empty());
  }
  // The row and the colour are still set.
  EXPECT_EQ(call_checked(kDiagTextSetRow, {9}), 1u);
  EXPECT_EQ(guest_r8(kDebugTextTopRow), 9u);
  call_checked(kDiagTextSetColour, {0x4E});
  EXPECT_EQ(guest_r8(kDebugTextAttribute), 0x4Eu);
}

// Nothing is added between the lines: the first has 11 characters, so the second starts at 160 +
// 22. The handle is kept in guest memory, and the second call finds it there.
TEST_F(DebugTextTest, PrintfFormatsUnderTheMutexCreatedOnce) {
  guest_string_write(kTextFormat, "lap %d: %s");
  guest_string_write(kText + 0x100, "fast");
  guest_w32(kDebugTextCursor, 160);
  call_checked(kDiagTextPrintf, {kTextFormat, 3, kText + 0x100});
  call_checked(kDiagTextPrintf, {kTextFormat, 4, kText + 0x100});
  Bytes want = start;
  put(want, 160, "lap 3: fastlap 4: fast", 0x07);
  EXPECT_EQ(cells(), want);
  EXPECT_EQ(create->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kDebugTextMutex), kMutex);
  ASSERT_EQ(lock->calls.size(), 2u);
  EXPECT_EQ(lock->calls[1].stack[0], kMutex);
  EXPECT_EQ(lock->calls[1].stack[1], kRate);  // one second of ticks
  ASSERT_EQ(unlock->calls.size(), 2u);
  EXPECT_EQ(unlock->calls[1].stack[0], kMutex);
}

TEST_F(DebugTextTest, ALineThatCannotGetTheMutexIsDropped) {
  lock_answer = 0;
  guest_string_write(kTextFormat, "dropped");
  call_checked(kDiagTextPrintf, {kTextFormat});
  call_checked(kDiagTextPrintfAt, {1, 1, kTextFormat});
  // Set after the two prints, so the cursor check below covers the clear alone.
  guest_w32(kDebugTextCursor, 0);
  call_checked(kDiagTextClear, {});
  EXPECT_EQ(cells(), start);
  EXPECT_EQ(cursor(), 0u);
  // A lock that was not obtained must not be released.
  EXPECT_TRUE(unlock->calls.empty());
  // The answer 0 tells the caller that the mutex was not obtained, and the row stays as it was.
  EXPECT_EQ(call_checked(kDiagTextSetRow, {3}), 0u);
  EXPECT_EQ(guest_r8(kDebugTextTopRow), 0u);
}

TEST_F(DebugTextTest, PrintedLinesAreCutAt255Characters) {
  const std::string long_text(300, 'w');
  guest_string_write(kText + 0x100, long_text.c_str());
  guest_string_write(kTextFormat, "%s");
  call_checked(kDiagTextPrintf, {kTextFormat, kText + 0x100});
  EXPECT_EQ(cursor(), 2u * 255);
  Bytes want = start;
  put(want, 0, long_text.substr(0, 255), 0x07);
  EXPECT_EQ(cells(), want);
}

// Columns 0 to 79 and rows 0 to 24 are accepted. Outside them the text is still printed, but at
// the present cursor, here 500. At (79, 24) the character fills offset 3998 and the cursor stops
// at 4000 with no scroll yet.
TEST_F(DebugTextTest, PrintfAtPlacesTheCursorOnlyInsideTheScreen) {
  struct AtCase {
    uint32_t column, row, want;
  };
  const AtCase cases[] = {
      {0, 0, 0}, {79, 24, 3998}, {10, 2, 2 * (2 * 80 + 10)},
      {80, 0, 500}, {0, 25, 500}, {0xFFFFFFFF, 3, 500}, {3, 0xFFFFFFFF, 500},
  };
  guest_string_write(kTextFormat, "%c");
  for (const AtCase& k : cases) {
    SCOPED_TRACE(k.column * 100 + k.row);
    guest_write(kCells, start.data(), kDebugTextAreaBytes);
    guest_w32(kDebugTextCursor, 500);
    call_checked(kDiagTextPrintfAt, {k.column, k.row, kTextFormat, 'k'});
    Bytes want = start;
    put(want, k.want, "k", 0x07);
    EXPECT_EQ(cells(), want);
    EXPECT_EQ(cursor(), k.want + 2);
  }
}

// The line takes the mutex once and the clear started by the form feed once more, so the lock has
// to allow a second take by its holder, and each take has its release.
TEST_F(DebugTextTest, AFormFeedInAPrintedLineTakesTheMutexAgain) {
  guest_string_write(kTextFormat, "\fnew");
  call_checked(kDiagTextPrintf, {kTextFormat});
  EXPECT_EQ(lock->calls.size(), 2u);
  EXPECT_EQ(unlock->calls.size(), 2u);
  Bytes want(kDebugTextAreaBytes, 0);
  put(want, 0, "new", 0x07);
  EXPECT_EQ(cells(), want);
}

// The whole 32-bit value is compared: 0x100 has a low byte of 0 but is refused. A refused row
// still answers 1, since the answer speaks of the mutex and not of the row.
TEST_F(DebugTextTest, SetRowTakesRowsUpTo24) {
  for (uint32_t row : {0u, 1u, 24u, 25u, 255u, 0x100u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(row);
    guest_w8(kDebugTextTopRow, 7);
    EXPECT_EQ(call_checked(kDiagTextSetRow, {row}), 1u);
    EXPECT_EQ(guest_r8(kDebugTextTopRow), row <= 24 ? row : 7u);
  }
  EXPECT_EQ(create->calls.size(), 1u);
  EXPECT_EQ(unlock->calls.size(), 7u);
}

TEST_F(DebugTextTest, SetColourStoresTheLowByteAndAnswersItInAl) {
  // The routine replaces just the low byte of eax, so 0xAABBCCDD becomes 0xAABBCC71.
  cpu.eax = 0xAABBCCDD;
  const uint32_t al = call_checked(kDiagTextSetColour, {0x12345671});
  EXPECT_EQ(al & 0xFFu, 0x71u);
  EXPECT_EQ(al & 0xFFFFFF00u, 0xAABBCC00u);
  EXPECT_EQ(guest_r8(kDebugTextAttribute), 0x71u);
}

}  // namespace
