// The heap browser driven by key scripts over the real memory manager and the real list, flags
// panel and dump: entry and exit, paging, heap switch, compaction, free, validation, flag flip,
// the pages it opens, and a damaged chain that ends in the fatal message instead of hanging.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/game/dev/dev_heap_fixture.h"

namespace devheap {
namespace {

constexpr uint32_t kEsc = 27, kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint32_t kPgUp = 0x4900, kPgDn = 0x5100, kHome = 0x4700, kEnd = 0x4F00;
constexpr uint32_t kInsert = 0x5200, kDelete = 0x5300, kF1 = 0x3B00;

class HeapBrowserTest : public DevHeapTest {
 protected:
  void SetUp() override {
    DevHeapTest::SetUp();
    a_ = block("alpha", 20);
    b_ = block("beta", 40);
    c_ = block("gamma", 12);
    guest_w8(kDebugTextTopRow, 5);
    // At every key read: where the browser stands (after the previous key and the range step).
    on_key = [this](uint32_t) {
      seen.push_back({browser_first(), browser_selected()});
      locked_at_key.push_back(heap_lock_depth);
      top_row_at_key.push_back(guest_r8(kDebugTextTopRow));
    };
  }

  static int32_t browser_first() { return guest_rs32(kHbFirstShownRow); }
  static int32_t browser_selected() { return guest_rs32(kHbSelectedRow); }

  void run(std::initializer_list<uint32_t> keys, bool text_entry = false) {
    key_script = keys;
    cpu.ebx = 0xB0;
    cpu.ecx = 0xC0;
    cpu.edx = 0xD0;
    cpu.esi = 0x50;
    cpu.edi = 0xE0;
    cpu.ebp = 0xBB;
    call_routine(text_entry ? kHeapBrowserTextScreen : kHeapBrowserScreen);
    EXPECT_EQ(cpu.ebx, 0xB0u);
    EXPECT_EQ(cpu.ecx, 0xC0u);
    EXPECT_EQ(cpu.edx, text_entry ? 1u : 0xD0u);
    EXPECT_EQ(cpu.esi, 0x50u);
    EXPECT_EQ(cpu.edi, 0xE0u);
    EXPECT_EQ(cpu.ebp, 0xBBu);
    EXPECT_TRUE(key_script.empty()) << "keys left over";
    EXPECT_EQ(heap_lock_depth, 0);
  }

  // Keys that move the selection from row 0 to row `row`.
  static std::vector<uint32_t> downs(size_t row) { return std::vector<uint32_t>(row, kDown); }
  void run_keys(const std::vector<uint32_t>& keys, bool text_entry = false) {
    key_script.assign(keys.begin(), keys.end());
    call_routine(text_entry ? kHeapBrowserTextScreen : kHeapBrowserScreen);
    EXPECT_TRUE(key_script.empty());
    EXPECT_EQ(heap_lock_depth, 0);
  }
  // The row number of a record in the current list.
  static size_t row_of(uint32_t record, uint32_t heap = 0) {
    const std::vector<RefRow> rows = ref_rows(heap);
    for (size_t d = 0; d < rows.size(); ++d) {
      if (rows[d].record == record) return d;
    }
    ADD_FAILURE() << "record not listed";
    return 0;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const Draw& d : draws) {
      if (d.what != "print" && d.what != "fill" && d.what != "show") out.push_back(d.what);
    }
    return out;
  }

  uint32_t a_ = 0, b_ = 0, c_ = 0;
  std::vector<std::pair<int32_t, int32_t>> seen;
  std::vector<int> locked_at_key;
  std::vector<uint32_t> top_row_at_key;
};

TEST_F(HeapBrowserTest, GraphicsRunOpensAndEscRestoresEverything) {
  guest_w32(kHbOutput, 0);
  run({'x', kEsc});
  EXPECT_EQ(guest_r32(kHbRowsPerPage), 60u);
  EXPECT_EQ(guest_r32(kHbOutput), 0u);
  EXPECT_EQ(guest_r8(kDebugTextTopRow), 5u);
  EXPECT_EQ(top_row_at_key, (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(locked_at_key, (std::vector<int>{0, 0})) << "the key wait holds no heap mutex";
  const std::vector<std::string> e = events();
  const std::vector<std::string> expected = {
      "save", "fontsave", "font", "begin", "resetclip",                    // start
      "clip", "clipfill", "resetclip", "save", "end", "restore",           // pass 1: list tail, key
      "clip", "clipfill", "resetclip", "save", "end", "restore",           // pass 2
      "flush", "clipfill", "fontrestore", "restore"};                      // Esc: cleared on exit
  EXPECT_EQ(e, expected);
  EXPECT_EQ(draws.front().v[0], draws.back().v[0]) << "the run's own context save is restored";
  // The list was drawn on the graphics screen, the selected arena row first.
  const std::vector<Draw> p = prints();
  ASSERT_GT(p.size(), 4u);
  EXPECT_EQ(p[3].text, ref_line(ref_rows(0)[0], true));
  EXPECT_EQ(p[3].bg, pixel_of(kHbWhite));
  bool font_is_default = false;
  for (const Draw& d : draws) font_is_default |= d.what == "font" && d.v[0] == kSysDefaultFont;
  EXPECT_TRUE(font_is_default);
}

TEST_F(HeapBrowserTest, TextEntryRemembersTheTextOutput) {
  guest_w32(kHbOutput, 0);
  run({kEsc}, true);
  EXPECT_EQ(guest_r32(kHbOutput), 1u);
  EXPECT_EQ(guest_r32(kHbRowsPerPage), 25u);
  EXPECT_EQ(text_row(4), padded(ref_line(ref_rows(0)[0], false)));
  EXPECT_EQ(text_attr(4), 0x70u);
  const std::vector<std::string> e = events();
  EXPECT_EQ(std::count(e.begin(), e.end(), "begin"), 0);
  EXPECT_EQ(std::count(e.begin(), e.end(), "clipfill"), 0) << "no clearing on the text output";
  // A later graphics entry opens on the text screen too.
  draws.clear();
  run({kEsc});
  EXPECT_EQ(guest_r32(kHbOutput), 1u);
  EXPECT_EQ(guest_r32(kHbRowsPerPage), 25u);
}

TEST_F(HeapBrowserTest, WithoutADisplayTheTextOutputIsForcedAndTheScreenClearedFirst) {
  guest_w32(kScreenInfo, 0);
  guest_w32(kHbOutput, 0);
  run({kEsc});
  EXPECT_EQ(guest_r32(kHbOutput), 1u);
  const std::vector<std::string> e = events();
  ASSERT_GE(e.size(), 4u);
  EXPECT_EQ(e[3], "clipfill") << "cleared before the first list";
  EXPECT_EQ(std::count(e.begin(), e.end(), "clipfill"), 1);
  EXPECT_EQ(std::count(e.begin(), e.end(), "begin"), 0);
}

TEST_F(HeapBrowserTest, CursorKeysPageAndScroll) {
  for (int i = 0; i < 60; ++i) block("n" + std::to_string(i), 12);
  const int32_t last = static_cast<int32_t>(ref_rows(0).size()) - 1;
  guest_w32(kHbOutput, 1);
  // Each entry: the key, then where the browser stands at the next key read.
  const std::vector<std::pair<uint32_t, std::pair<int32_t, int32_t>>> steps = {
      {kDown, {0, 1}},  {kDown, {0, 2}},   {kUp, {0, 1}},  {kEnd, {0, 20}},  {kEnd, {last - 20, last}},
      {kHome, {last - 20, last - 20}},     {kHome, {0, 0}}, {kPgDn, {0, 20}}, {kPgDn, {21, 41}},
      {kUp, {21, 40}},  {kPgUp, {21, 21}}, {kUp, {20, 20}}, {kPgUp, {-1, -1}}};
  std::vector<uint32_t> keys;
  for (const auto& s : steps) keys.push_back(s.first);
  keys.push_back(kEsc);
  run_keys(keys);
  ASSERT_EQ(seen.size(), steps.size() + 1);
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i].second.first < 0) {
      EXPECT_EQ(seen[i + 1], (std::pair<int32_t, int32_t>{0, 0})) << "PgUp past the start, range step";
    } else {
      EXPECT_EQ(seen[i + 1], steps[i].second) << "step " << i;
    }
  }
  EXPECT_EQ(guest_rs32(kHbKeptFirstRow), 0);

  // PgUp from a list scrolled by 30 rows goes back to 9, then past the start to 0.
  seen.clear();
  guest_w32(kHbKeptFirstRow, 30);
  guest_w32(kHbKeptSelectedRow, 30);
  run_keys({kPgUp, kPgUp, kEsc});
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{30, 30}, {9, 9}, {0, 0}}));
}

TEST_F(HeapBrowserTest, HeapSwitchWalksTheHeapsInUse) {
  call_routine(kHeapCreate, {kMemHeapName, 0x500, 0x2400000, 0x2401000, 16, 16, 0, 0});
  guest_w32(kHbOutput, 1);
  guest_w32(kHbCurrentHeap, 3);
  std::vector<uint32_t> heaps;
  on_key = [&](uint32_t) { heaps.push_back(guest_r32(kHbCurrentHeap)); };
  // On the arena row: Left, Right, Right, ']' (wraps), '[' , 'S', then Backspace on a block row.
  std::vector<uint32_t> keys = {kLeft, kRight, kRight, ']', '[', 's'};
  const std::vector<uint32_t> to_block = downs(row_of(a_));
  keys.insert(keys.end(), to_block.begin(), to_block.end());
  keys.push_back(8);
  keys.push_back(kEsc);
  run_keys(keys);
  std::vector<uint32_t> expected = {3, 0, 3, 5, 0, 5, 0};
  expected.insert(expected.end(), to_block.size(), 0);
  expected.push_back(5);
  EXPECT_EQ(heaps, expected);
  EXPECT_TRUE(shape_->calls.empty());
  EXPECT_EQ(browser_selected(), 0) << "a switch starts at the top";
}

TEST_F(HeapBrowserTest, BlockRowKeysOpenThePagesWithTheSelectedValues) {
  guest_w32(kHbOutput, 1);
  const size_t row = row_of(b_);
  std::vector<uint32_t> keys = downs(row);
  for (uint32_t k : {13u, static_cast<uint32_t>('s'), static_cast<uint32_t>('['), kRight, static_cast<uint32_t>('T'),
                     static_cast<uint32_t>('w'), static_cast<uint32_t>('h'), static_cast<uint32_t>('?'),
                     static_cast<uint32_t>('/'), kF1}) {
    keys.push_back(k);
    if (k == 'h' || k == '?' || k == '/' || k == kF1) keys.push_back('x');  // the key the help page waits for
  }
  keys.push_back(kEsc);
  run_keys(keys);
  const uint32_t data = guest_r32(b_ + kBlockData);
  ASSERT_EQ(hex_->calls.size(), 1u);
  EXPECT_EQ(hex_->calls[0].regs.eax, data);
  EXPECT_EQ(hex_->calls[0].regs.edx, 40u);
  EXPECT_EQ(hex_->calls[0].regs.ebx, 1u);
  ASSERT_EQ(shape_->calls.size(), 3u);
  const uint32_t shape_keys[3] = {'S', '[', kRight};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(shape_->calls[i].regs.eax, data);
    EXPECT_EQ(shape_->calls[i].regs.edx, 40u);
    EXPECT_EQ(shape_->calls[i].regs.ebx, 1u);
    EXPECT_EQ(shape_->calls[i].regs.ecx, shape_keys[i]);
  }
  ASSERT_EQ(palette_->calls.size(), 1u);
  EXPECT_EQ(palette_->calls[0].regs.eax, 1u);
  ASSERT_EQ(bitmap_->calls.size(), 1u);
  EXPECT_EQ(bitmap_->calls[0].regs.eax, data);
  EXPECT_EQ(bitmap_->calls[0].regs.edx, 1u);
  EXPECT_EQ(help_->calls.size(), 4u);
  for (const FakeCall& call : help_->calls) EXPECT_EQ(call.regs.eax, 1u);
  EXPECT_EQ(guest_r32(kHbCurrentHeap), 0u);
}

TEST_F(HeapBrowserTest, FlagsPanelDumpAndSwitchesActOnTheHeap) {
  guest_w32(kHbOutput, 1);
  guest_w32(kMemLowWater, 1234);
  std::vector<uint32_t> keys = downs(row_of(a_));
  for (uint32_t k : {static_cast<uint32_t>('d'), static_cast<uint32_t>('b'), static_cast<uint32_t>('y'),
                     static_cast<uint32_t>('p'), 32u, static_cast<uint32_t>('f'), static_cast<uint32_t>('c')})
    keys.push_back(k);
  keys.push_back(kEsc);
  uint32_t low_at_key = 0;
  on_key = [&](uint32_t) { low_at_key = guest_r32(kMemLowWater); };
  run_keys(keys);
  // D: the real panel on the block's flags and serial.
  bool panel = false;
  char serial[32];
  std::snprintf(serial, sizeof serial, "serial %u", guest_r32(a_ + kBlockSerial));
  for (const Draw& d : prints()) panel |= d.text == serial && d.v == std::vector<uint32_t>{80, 117};
  EXPECT_TRUE(panel);
  // B flipped the block's 0x2000, Y the format switch.
  EXPECT_EQ(guest_r32(a_ + kBlockFlags), 0x6000u);
  EXPECT_EQ(guest_r8(kHbAltFormats), 1u);
  // P and Space wrote two numbered dumps; F cleared the mark.
  EXPECT_TRUE(guest_file_exists("MEAPDU00.TXT"));
  EXPECT_TRUE(guest_file_exists("MEAPDU01.TXT"));
  EXPECT_EQ(low_at_key, 0u);
  EXPECT_EQ(guest_r32(kMemLowWater), 0u);
  // C cleared the screen once, besides nothing else (text output).
  const std::vector<std::string> e = events();
  EXPECT_EQ(std::count(e.begin(), e.end(), "clipfill"), 1);
}

TEST_F(HeapBrowserTest, DeleteFreesTheSelectedBlockAndKeepsTheRow) {
  guest_w32(kHbOutput, 1);
  const size_t row = row_of(c_);
  const size_t before = ref_rows(0).size();
  std::vector<uint32_t> keys = downs(row);
  keys.push_back(kDelete);
  keys.push_back(kEsc);
  run_keys(keys);
  for (const RefRow& r : ref_rows(0)) EXPECT_NE(r.name, "gamma");
  EXPECT_EQ(browser_selected(), static_cast<int32_t>(row));
  // gamma's place joined the free space after it: one row fewer.
  EXPECT_EQ(ref_rows(0).size(), before - 1);
  const std::string line = ref_line(ref_rows(0)[row], false);
  EXPECT_EQ(text_row(4 + static_cast<uint32_t>(row)).substr(0, line.size()), line);
}

TEST_F(HeapBrowserTest, InsertValidatesTheSelectedBlock) {
  guest_w32(kHbOutput, 1);
  std::vector<uint32_t> keys = downs(row_of(c_));
  keys.push_back(kInsert);
  keys.push_back(kEsc);
  run_keys(keys);
  // The validation passed and left the block cached at level 1, as the manager's routine does.
  EXPECT_EQ(guest_r32(c_ + kBlockFlags), 0x4009u);

  // A damaged guard tag ends in the manager's fatal message.
  guest_w8(guest_r32(a_ + kBlockData) + 20, 0);
  guest_w32(kHbKeptFirstRow, 0);
  guest_w32(kHbKeptSelectedRow, 0);
  keys = downs(row_of(a_));
  keys.push_back(kInsert);
  key_script.assign(keys.begin(), keys.end());
  try {
    call_routine(kHeapBrowserScreen);
    ADD_FAILURE() << "no fatal report";
  } catch (const DevFatal& f) {
    EXPECT_EQ(f.message, kMemMsgCacheGuard);
    EXPECT_EQ(f.value, a_ + kBlockName);
  }
}

TEST_F(HeapBrowserTest, FixedRowsIgnoreDeleteInsertAndFlagFlip) {
  guest_w32(kHbOutput, 1);
  const uint32_t head = guest_r32(kHeapTable + kHeapHead);
  // Arena row, then the head record's row.
  run_keys({kDelete, kInsert, 'B', kDown, kDelete, kInsert, 'B', kEsc});
  EXPECT_EQ(guest_r32(head + kBlockFlags), 0x8000u);
  EXPECT_EQ(ref_rows(0).size(), 7u);
}

TEST_F(HeapBrowserTest, CompactionPacksTheAllocatorsHeap) {
  const uint32_t m1 = block("m1", 20, 0, kMemFlagMovable);
  const uint32_t hole = block("hole", 64);
  const uint32_t m2 = block("m2", 20, 0, kMemFlagMovable);
  free_block(hole);
  ASSERT_NE(guest_r32(m1 + kBlockData) + guest_r32(m1 + kBlockSpan), guest_r32(m2 + kBlockData));
  guest_w32(kHbOutput, 1);
  run_keys({'<', kEsc});
  EXPECT_EQ(guest_r32(m1 + kBlockData) + guest_r32(m1 + kBlockSpan), guest_r32(m2 + kBlockData)) << "packed down";
  run_keys({'>', kEsc});
  const uint32_t tail = guest_r32(kHeapTable + kHeapTail);
  EXPECT_EQ(guest_r32(m2 + kBlockData) + guest_r32(m2 + kBlockSpan), guest_r32(tail + kBlockData)) << "packed up";
}

TEST_F(HeapBrowserTest, OutputSwitchesAndTheTextScreenClear) {
  guest_w32(kHbOutput, 0);
  std::vector<std::pair<uint32_t, uint32_t>> states;  // output, rows per page at each key
  on_key = [&](uint32_t) { states.push_back({guest_r32(kHbOutput), guest_r32(kHbRowsPerPage)}); };
  run_keys({'a', 9, 'a', 9, 'm', kEsc});
  // A: text with 25 rows; Tab: graphics keeping 25; A: text, 25; Tab: graphics 25.
  EXPECT_EQ(states, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 60}, {1, 25}, {0, 25}, {1, 25}, {0, 25}, {0, 25}}));
  // M cleared the debug text screen the text passes had written.
  for (uint32_t r = 0; r < 25; ++r) EXPECT_EQ(text_row(r), std::string(80, '\0')) << r;
  // A from the text output sets the graphics rows.
  states.clear();
  guest_w32(kHbOutput, 1);
  run_keys({'a', kEsc});
  EXPECT_EQ(states, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 25}, {0, 60}}));
}

TEST_F(HeapBrowserTest, ADamagedChainEndsInTheFatalMessageInsteadOfHanging) {
  guest_w32(b_ + kBlockNext, a_);  // beta leads back to alpha: a loop
  key_script = {kEsc};
  try {
    call_routine(kHeapBrowserScreen);
    ADD_FAILURE() << "no fatal report";
  } catch (const DevFatal& f) {
    EXPECT_EQ(f.message, kMemMsgNoBlock);
  }
}

}  // namespace
}  // namespace devheap
