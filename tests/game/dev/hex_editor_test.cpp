// The block hex editor driven by key scripts: the page it writes on the real debug text screen
// against a reference painting made from the editor's layout rules, and the bytes it leaves in
// and around the row (the row fenced by guard bytes that no edit may touch).
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/dev/dev_pages_fixture.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {
using devpages::Bytes;

// Each scripted case fills guest memory with a known pattern, runs the editor on it with a list of
// keys, and then checks two things separately. The page caught at the first key read after the
// script is compared with hex_painting, and the bytes are compared with the copy taken before the
// run plus the listed edits. hex_painting reads the row from guest memory, so it must be called
// after the run to show the edited values. The remaining tests cover the passes, an empty row and
// the line-drawing routine on its own.
constexpr uint32_t kRow = 0x5400000;   // the row's data
constexpr uint32_t kFenceBytes = 1024;  // checked before and after it
constexpr int32_t kRows = 24;           // rows per page: a page fills rows 0..23 of the text screen

// What the page should show: the first line, the cursor's row (before clamping), column, mode.
struct HexView {
  int32_t top, row, column;
  bool character_mode;
};

// 37 is odd, so the low byte repeats only after 256 steps and takes every value once in between.
// Control codes and bytes with bit 7 set therefore appear on the larger pages without special
// set-up.
uint8_t hex_pattern(uint32_t i) { return static_cast<uint8_t>(i * 37 + 11); }

// The reference painting of one page, from the layout: per line its offset, the 16 bytes in hex
// (the cursor byte black on grey, followed by "<" in character mode), a gap after every byte and
// every fourth one, one more gap, the 16 characters (bit 7 set: black on grey; below 32: '.'),
// then blank-line marks up to the page's rows.
Bytes hex_painting(uint32_t size, HexView v) {
  Bytes cells(kDebugTextAreaBytes, 0);
  // Rounds up to whole lines: 20 bytes make 2 lines and 1000 bytes make 63.
  const int32_t lines = static_cast<int32_t>((size + 15) / 16);
  const int32_t shown = std::min(kRows, lines - v.top);
  const int32_t cursor_line = v.row < shown ? v.row : shown - 1;
  for (int32_t l = 0; l < kRows; ++l) {
    uint32_t col = 0;
    auto put = [&](const std::string& text, uint8_t attribute) {
      for (char ch : text) {
        // A cell is two bytes, the character and then its attribute. Cells never written stay zero
        // in both, which is what the comparison expects to the right of the text.
        cells[static_cast<uint32_t>(l) * kDebugTextRowBytes + 2 * col] = static_cast<uint8_t>(ch);
        cells[static_cast<uint32_t>(l) * kDebugTextRowBytes + 2 * col + 1] = attribute;
        ++col;
      }
    };
    if (l >= shown) {
      put("~", 7);
      continue;
    }
    const uint32_t first = 16 * static_cast<uint32_t>(v.top + l);
    char text[16];
    std::snprintf(text, sizeof text, "%04X:", first);
    put(text, 7);
    for (int32_t i = 0; i < 16; ++i) {
      // A line is painted with all 16 bytes even when the size ends inside it: at size 20 the
      // second line also shows the 12 bytes after the end.
      const uint8_t b = guest_r8(kRow + first + static_cast<uint32_t>(i));
      const bool cursor = l == cursor_line && i == v.column;
      std::snprintf(text, sizeof text, "%02X", b);
      put(text, cursor ? 0x70 : 7);
      // The "<" takes the place of the usual gap, so character mode does not shift the rest of the
      // line.
      put(cursor && v.character_mode ? "<" : " ", cursor && v.character_mode ? 0x70 : 7);
      if (i % 4 == 3) put(" ", 7);
    }
    // With this gap the characters start at column 58: 5 for the offset, 48 for the bytes with
    // their gaps, 4 group gaps and this one.
    put(" ", 7);
    for (int32_t i = 0; i < 16; ++i) {
      const uint8_t b = guest_r8(kRow + first + static_cast<uint32_t>(i));
      // Bit 7 only chooses the attribute: 0xC1 is painted as 'A' and 0x85 as '.', both black on
      // grey.
      const uint8_t ch = (b & 0x7F) < 32 ? '.' : static_cast<uint8_t>(b & 0x7F);
      put(std::string(1, static_cast<char>(ch)), (b & 0x80) != 0 ? 0x70 : 7);
    }
  }
  return cells;
}

// Returns an empty string when the areas match, so the caller can compare with "" and get the
// position and both rows in the failure text. want must be at least as long as got, because only
// got's length bounds the loop.
std::string first_difference(const Bytes& got, const Bytes& want) {
  for (uint32_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i]) {
      const uint32_t row = i / kDebugTextRowBytes, col = (i % kDebugTextRowBytes) / 2;
      return "row " + std::to_string(row) + " column " + std::to_string(col) + (i % 2 ? " attribute " : " character ") +
             std::to_string(got[i]) + " instead of " + std::to_string(want[i]) + "\n got:  " +
             devpages::screen_row(got, row) + "\n want: " + devpages::screen_row(want, row);
    }
  }
  return "";
}

class HexEditorTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    devpages::install_dev_pages_kit(state);
    // The editor takes its formats and texts from guest memory, so they must be in place before it
    // runs. The painting spells out the same layout on its own.
    devpages::put_text(kHexOffsetFormat, "%04X:");
    devpages::put_text(kHexByteFormat, "%02X");
    devpages::put_text(kHexCursorCharText, "<");
    devpages::put_text(kHexGapText, " ");
    devpages::put_text(kHexCharFormat, "%c");
    devpages::put_text(kHexLineEndText, "\n");
    devpages::put_text(kHexTextFormat, "%s");
    devpages::put_text(kPagesBlankLine, "~\n");
    guest_w32(kHbRowsPerPage, kRows);
    // Fills the fences and the data between them with a shifted pattern; the next loop then
    // overwrites the 4096 data bytes. The order matters, since high() and the cases rely on row
    // byte i being hex_pattern(i).
    for (uint32_t i = 0; i < 2 * kFenceBytes + 4096; ++i) guest_w8(kRow - kFenceBytes + i, hex_pattern(i + 5));
    for (uint32_t i = 0; i < 4096; ++i) guest_w8(kRow + i, hex_pattern(i));
  }

  // Runs the editor on `size` bytes with the keys; the registers it keeps are checked.
  void run(uint32_t size, const std::vector<uint32_t>& keys) {
    state.keys.assign(keys.begin(), keys.end());
    // Taken before the call, so it holds the bytes as the editor found them; the edits are later
    // applied to this copy.
    before = area();
    cpu.eax = kRow;
    cpu.edx = size;
    cpu.ebx = 2;
    // These four registers and esp must come back unchanged. eax, edx and ebx carry the arguments
    // and are not checked afterwards.
    cpu.ecx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    const uint32_t esp = cpu.esp;
    call(cpu, kHbHexEditor, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ecx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
  }

  // Index kFenceBytes of the copy is the row's byte 0, so an offset in the row needs that much
  // added.
  static Bytes area() {
    Bytes b(2 * kFenceBytes + 4096);
    guest_read(kRow - kFenceBytes, b.data(), static_cast<uint32_t>(b.size()));
    return b;
  }

  // The screen at the first key read after the script.
  Bytes page_after_script() const { return state.snapshots.at(state.snapshots.size() - state.tail_reads); }

  // The kit installed in SetUp works on this object: run() loads its keys, and the tests read back
  // its snapshots and help modes.
  devpages::DevPagesState state;
  Bytes before;
};

std::vector<uint32_t> repeat(uint32_t key, int n) { return std::vector<uint32_t>(static_cast<size_t>(n), key); }
// Takes the left script by value and extends that copy, so a long run of one key can be joined to
// a short ending inside the case table.
std::vector<uint32_t> operator+(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One script and its expected outcome. view.row is the editor's own row, which may lie below the
// last line; edits lists each byte that may change, and any other change in the row or its fences
// fails the case.
struct HexCase {
  const char* name;
  uint32_t size;
  std::vector<uint32_t> keys;
  HexView view;                                    // the page after the keys
  std::vector<std::pair<uint32_t, uint8_t>> edits;  // offset from the row's start, new value
  uint32_t help_calls = 0;
};

// Lets GoogleTest print the case's name in a failure instead of a dump of the struct's bytes.
void PrintTo(const HexCase& k, std::ostream* os) { *os << k.name; }

// The value after only the first digit has been typed: the upper half is replaced and the lower
// half stays. Byte 0 starts as 0x0B, so high(0, 4) is 0x4B.
uint8_t high(uint32_t offset, uint8_t digit) { return static_cast<uint8_t>((hex_pattern(offset) & 0x0F) | digit << 4); }

// The table is built on the first call, so it is ready when the instantiation at namespace scope
// asks for it during start-up.
const std::vector<HexCase>& hex_cases() {
  constexpr uint32_t Up = kPagesKeyUp, Down = kPagesKeyDown, Left = kPagesKeyLeft, Right = kPagesKeyRight, Home = kPagesKeyHome,
                     End = kPagesKeyEnd, PgUp = kPagesKeyPgUp, PgDn = kPagesKeyPgDn, Bs = kPagesKeyBackspace, Esc = kPagesKeyEsc;
  // Most expected views follow from the size. 1000 bytes are 63 lines, so the last full page
  // starts at 63 - 24 = 39, while PgDn steps by 24 and stops at top 48. Thirty Downs use 23 to
  // reach the last row and scroll 7 times, which gives top 7. At size 20, digits typed past offset
  // 19 still move the cursor but store nothing: after 11 22 33 44, the pair 55 takes it to column
  // 5 and byte 20 keeps its value.
  static const std::vector<HexCase> cases = {
      {"two digits set a byte and move on", 64, {'4', '1'}, {0, 0, 1, false}, {{0, 0x41}}},
      {"lower-case digits fold to capitals", 64, {'a', 'b'}, {0, 0, 1, false}, {{0, 0xAB}}},
      {"one digit then a move keeps the low half", 64, {'4', Down, '7'}, {0, 1, 0, false},
       {{0, high(0, 4)}, {16, high(16, 7)}}},
      {"a move after one digit starts a new high half", 64, {'4', Down, Up, '7', '2'}, {0, 0, 1, false},
       {{0, 0x72}}},
      {"Backspace at column 0 goes to column 15 of the line above", 64, {Down, Bs}, {0, 0, 15, false}, {}},
      {"Backspace at the very start stays on the first line", 64, {Bs}, {0, 0, 15, false}, {}},
      {"Backspace at column 0 of row 0 scrolls up a line", 1000, repeat(Down, 24) + std::vector<uint32_t>{PgUp, Bs},
       {0, 0, 15, false}, {}},
      {"Left and Right arrows do nothing", 64, {Right, Left, Right}, {0, 0, 0, false}, {}},
      {"PgDn first goes to the page's last row", 1000, {PgDn}, {0, 23, 0, false}, {}},
      {"PgDn on the last row steps a page", 1000, {PgDn, PgDn}, {24, 23, 0, false}, {}},
      {"PgDn steps onto a short last page", 1000, {PgDn, PgDn, PgDn}, {48, 23, 0, false}, {}},
      {"PgDn on the last page changes nothing", 1000, {PgDn, PgDn, PgDn, PgDn}, {48, 23, 0, false}, {}},
      {"PgUp first goes to row 0", 1000, {PgDn, PgDn, PgDn, PgUp}, {48, 0, 0, false}, {}},
      {"PgUp on row 0 steps a page back", 1000, {PgDn, PgDn, PgDn, PgUp, PgUp}, {24, 0, 0, false}, {}},
      {"PgUp with top 10 goes to row 0", 1000, repeat(Down, 33) + std::vector<uint32_t>{PgUp}, {10, 0, 0, false}, {}},
      {"a second PgUp with top 10 goes to top 0", 1000, repeat(Down, 33) + std::vector<uint32_t>{PgUp, PgUp},
       {0, 0, 0, false}, {}},
      {"End goes to column 15", 40, {End}, {0, 0, 15, false}, {}},
      {"a second End goes to the page's last row, shown on the last line", 40, {End, End}, {0, 23, 15, false}, {}},
      {"further Ends change nothing", 40, {End, End, End, End}, {0, 23, 15, false}, {}},
      {"End on the page's last row shows the last page", 1000, repeat(Down, 23) + std::vector<uint32_t>{End, End},
       {39, 23, 15, false}, {}},
      {"Home goes to column 0, then row 0, then top 0", 1000, repeat(Down, 30) + std::vector<uint32_t>{End, Home},
       {7, 23, 0, false}, {}},
      {"Home three times goes to the start", 1000, repeat(Down, 30) + std::vector<uint32_t>{End, Home, Home, Home},
       {0, 0, 0, false}, {}},
      {"F at column 15 of the page's last row scrolls after the second digit", 1000,
       repeat(Down, 23) + std::vector<uint32_t>{End, 'F', 'F'}, {1, 23, 0, false}, {{23 * 16 + 15, 0xFF}}},
      {"one F at column 15 of the last row does not scroll", 1000, repeat(Down, 23) + std::vector<uint32_t>{End, 'F'},
       {0, 23, 15, false}, {{23 * 16 + 15, high(23 * 16 + 15, 15)}}},
      {"character mode stores the folded key and moves on", 64, {'M', 'a'}, {0, 0, 1, true}, {{0, 0x41}}},
      {"Up in character mode stores its low byte and moves right", 64, {'M', 'a', Up}, {0, 0, 2, true},
       {{0, 0x41}, {1, 0x00}}},
      {"Esc leaves character mode without storing", 64, {'M', Esc}, {0, 0, 0, false}, {}},
      {"after character mode digits edit again", 64, {'M', 'x', Esc, '4', '2'}, {0, 0, 2, false},
       {{0, 0x58}, {1, 0x42}}},
      {"edits stop at the row's end", 20, {Down, '1', '1', '2', '2', '3', '3', '4', '4', '5', '5', '6'},
       {0, 1, 5, false}, {{16, 0x11}, {17, 0x22}, {18, 0x33}, {19, 0x44}}},
      {"no edit below the last line shown", 20, {Down, Down, Down, '1', '2', 'M', 'q', 'r'}, {0, 3, 3, true}, {}},
      {"help keys open the help and the editor goes on", 64, {'/', 'S', 'z', '?', 'q', 'H', 'x', kPagesKeyF1, 'y', '4', '1'},
       {0, 0, 1, false}, {{0, 0x41}}, 4},
  };
  return cases;
}

class HexEditorScriptTest : public HexEditorTest, public ::testing::WithParamInterface<HexCase> {};

TEST_P(HexEditorScriptTest, PageAndBytesAfterTheKeys) {
  const HexCase& k = GetParam();
  run(k.size, k.keys);
  // page_after_script() indexes the snapshots, so a run that read no key has to stop here.
  ASSERT_FALSE(state.snapshots.empty());
  const Bytes want = hex_painting(k.size, k.view);
  const Bytes got = page_after_script();
  EXPECT_EQ(first_difference(got, want), "");
  Bytes expected = before;
  // Edits are relative to the row, while the copy begins one fence earlier.
  for (auto [offset, value] : k.edits) expected[kFenceBytes + offset] = value;
  const Bytes now = area();
  for (uint32_t i = 0; i < now.size(); ++i) {
    if (now[i] != expected[i]) {
      // The unsigned difference wraps for the leading fence, and the cast turns it into a negative
      // offset: index 1023 prints as -1.
      ADD_FAILURE() << "byte at row offset " << static_cast<int32_t>(i - kFenceBytes) << " is " << int{now[i]}
                    << " instead of " << int{expected[i]};
      break;
    }
  }
  // Checks the number of help openings and the mode together: every opening must have received 1,
  // and a case with no help calls expects an empty list.
  EXPECT_EQ(state.help_modes, std::vector<uint32_t>(k.help_calls, 1));
}

// GoogleTest accepts only letters, digits and underscores here, so everything else becomes '_'.
// Two case names must therefore not differ in punctuation alone. The cast is needed because
// isalnum is undefined for negative char values.
std::string hex_case_name(const ::testing::TestParamInfo<HexCase>& info) {
  std::string s;
  for (const char* p = info.param.name; *p; ++p) s += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return s;
}

INSTANTIATE_TEST_SUITE_P(Keys, HexEditorScriptTest, ::testing::ValuesIn(hex_cases()), hex_case_name);

TEST_F(HexEditorTest, EveryPassShowsTheFrameAndReadsAfterEndingTheDrawing) {
  FakeRoutine& present = contract_fake(kSysPrePresentNopContract);
  FakeRoutine& end = contract_fake(kGfxEndContract, gfx_end_answer);
  run(64, {'1', '2', '3'});
  // Three keys and the closing Esc: four passes, each presenting once and ending drawing once.
  EXPECT_EQ(present.calls.size(), 4u);
  EXPECT_EQ(end.calls.size(), 4u);
  // One snapshot is taken per key read, so this count ties the reads to the passes counted above.
  EXPECT_EQ(state.snapshots.size(), 4u);
}

TEST_F(HexEditorTest, SizeZeroClearsTheTextScreenAndReadsNoKey) {
  // Values run from 1 to 200 and are never zero, so any cell the editor fails to clear is noticed.
  for (uint32_t i = 0; i < kDebugTextAreaBytes; ++i) guest_w8(devpages::kCells + i, static_cast<uint8_t>(1 + i % 200));
  run(0, {'4', '1'});
  EXPECT_EQ(devpages::screen_cells(), Bytes(kDebugTextAreaBytes, 0));
  // Two keys were on offer, so an empty list means the editor returned without reading rather than
  // running out of script.
  EXPECT_TRUE(state.snapshots.empty());
  EXPECT_EQ(area(), before);
}

TEST_F(HexEditorTest, TheRowsRoutineRemovesItsTwoStackWords) {
  // A three-row page with one line of data leaves two rows for the blank-line marks checked at the
  // end.
  guest_w32(kHbRowsPerPage, 3);
  cpu.eax = 1;
  cpu.edx = 2;
  cpu.ebx = kRow + 32;
  cpu.ecx = 5;
  cpu.esi = 0x5151;
  // The called routine has to remove both words itself, which is why esp must end 8 above its
  // value just before the call.
  push(cpu, 1);  // character mode
  push(cpu, 0);  // cursor row
  const uint32_t esp = cpu.esp;
  call(cpu, kHbHexRows, kKitEntryAddress);
  EXPECT_EQ(cpu.esp, esp + 8);
  EXPECT_EQ(cpu.ebx, kRow + 32);
  EXPECT_EQ(cpu.esi, 0x5151u);
  const Bytes cells = devpages::screen_cells();
  EXPECT_EQ(devpages::screen_row(cells, 0).substr(0, 5), "0020:");
  // The cursor byte (column 5) in character mode: its hex and the "<" after it black on grey.
  const uint32_t cursor_cell = 5 + 5 * 3 + 1;  // offset, five bytes with gaps, one group gap
  EXPECT_EQ(cells[2 * cursor_cell + 1], 0x70);
  EXPECT_EQ(cells[2 * (cursor_cell + 2)], '<');
  EXPECT_EQ(cells[2 * (cursor_cell + 2) + 1], 0x70);
  EXPECT_EQ(devpages::screen_row(cells, 1), "~");
  EXPECT_EQ(devpages::screen_row(cells, 2), "~");
  // The row just past the page must stay empty, so the marks stop at the rows-per-page value.
  EXPECT_EQ(devpages::screen_row(cells, 3), "");
}

}  // namespace
