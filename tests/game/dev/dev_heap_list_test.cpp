// The heap list over the real memory manager, against a reference lister written from the list's
// rules: rows, gap rows, sizes, flag texts, checksums (a bitwise CRC over the image's table) and
// guard texts, in the three outputs.
#include <string>
#include <vector>

#include "tests/game/dev/dev_heap_fixture.h"

namespace devheap {
namespace {

// Shared heaps for the list tests. SetUp builds them, and each test then takes its expected rows
// from ref_rows over the same guest memory and compares them with what list_draw put on the text
// screen, into the recorded draws or into a file. The tests index rows by position and count gaps
// and damaged tags, so changing the blocks here changes what they expect.
class HeapListTest : public DevHeapTest {
 protected:
  // Heap 0: guarded blocks, a freed one leaving a gap, a twelve-character name, a top block, a
  // damaged guard tag. Heap 3: unguarded blocks with a gap between them.
  void SetUp() override {
    DevHeapTest::SetUp();
    a_ = block("alpha", 20);
    // Freed only after the later heap 0 blocks exist. Freed earlier, its 100 bytes could be handed
    // to one of them and the gap would be lost.
    const uint32_t gone = block("gone", 100);
    b_ = block("twelve_chars", 7);
    top_ = block("high", 33, 0, kMemFlagTop);
    damaged_ = block("damaged", 9);
    free_block(gone);
    // The block was asked for with 9 bytes, so its data is at offsets 0 to 8 and offset 9 is the
    // first byte behind it. The offset and the size must change together.
    guest_w8(guest_r32(damaged_ + kBlockData) + 9, 'X');  // the tag's first byte
    h3a_ = block("three_a", 40, 3);
    const uint32_t h3gone = block("three_gone", 16, 3);
    block("three_c", 5, 3);
    free_block(h3gone);
  }
  uint32_t a_ = 0, b_ = 0, top_ = 0, damaged_ = 0, h3a_ = 0;
};

TEST_F(HeapListTest, TextScreenRowsMatchTheReferenceOnHeapsZeroAndThree) {
  for (uint32_t heap : {0u, 3u}) {
    SCOPED_TRACE(heap);
    clear_text_screen();
    guest_w32(kHbCurrentHeap, heap);
    guest_w32(kHbRowsPerPage, 25);
    const std::vector<RefRow> rows = ref_rows(heap);
    // The list starts at screen row 4, so 20 rows end at row 23. This keeps the whole list on one
    // page and the blank check below within the screen.
    ASSERT_LT(rows.size(), 21u);
    const int32_t selected = 2;
    // The arguments are the selected row, the first row shown, the pass count and the output. The
    // result is the index of the list's last row, hence the minus one.
    EXPECT_EQ(list_draw(selected, 0, ref_passes(heap), kHbOutText), rows.size() - 1);
    std::string stats2;
    // The reference returns the first statistics line and fills in the second through the pointer.
    const std::string stats1 = ref_stats_lines(heap, &stats2);
    EXPECT_EQ(text_row(0), padded(stats1));
    EXPECT_EQ(text_row(1), padded(stats2));
    EXPECT_EQ(text_row(2), padded("N  NAME         SIZE     ADDRESS  FLAGS FW"));
    for (size_t d = 0; d < rows.size(); ++d) {
      SCOPED_TRACE(d);
      EXPECT_EQ(text_row(4 + static_cast<uint32_t>(d)), padded(ref_line(rows[d], false)));
      EXPECT_EQ(text_attr(4 + static_cast<uint32_t>(d)), d == selected ? 0x70u : 7u);
    }
    for (uint32_t r = 4 + static_cast<uint32_t>(rows.size()); r < 24; ++r) EXPECT_EQ(text_row(r), padded("")) << r;
    EXPECT_EQ(heap_lock_depth, 0);
  }
  // Heap 0 held a gap, a damaged tag and the top block apart from the others.
  const std::vector<RefRow> rows = ref_rows(0);
  int gaps = 0, bad = 0;
  for (const RefRow& r : rows) {
    gaps += r.gap;
    bad += std::string(ref_guard(r)) == "BAD";
  }
  // One gap is the freed block's, the other is the free space between the low blocks and the one
  // placed at the top.
  EXPECT_EQ(gaps, 2);
  EXPECT_EQ(bad, 1);
  EXPECT_EQ(rows[0].size, kHeap0Start - kArena);  // the arena row of heap 0: the record pool
  EXPECT_EQ(ref_rows(3)[0].size, 0u);
}

TEST_F(HeapListTest, GraphicsScreenRowsColoursAndBandsMatchTheReference) {
  guest_w32(kHbRowsPerPage, kScreenH / 8);
  const std::vector<RefRow> rows = ref_rows(0);
  const int32_t selected = 3;
  list_draw(selected, 0, ref_passes(0), kHbOutGraphics);
  const std::vector<Draw> p = prints();
  // Three head lines come first, then one print for each row, so row d is print 3 + d.
  ASSERT_EQ(p.size(), 3 + rows.size());
  std::string stats2;
  const std::string stats1 = ref_stats_lines(0, &stats2);
  const std::string head[3] = {stats1, stats2, "NAME         SIZE     ADDRESS  FLAGS    CRC"};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(p[i].text, head[i]);
    EXPECT_EQ(p[i].v, (std::vector<uint32_t>{0, 9 * i}));
    EXPECT_EQ(p[i].fg, pixel_of(kHbPaleYellow));
    EXPECT_EQ(p[i].bg, pixel_of(kHbBlack));
  }
  for (size_t d = 0; d < rows.size(); ++d) {
    SCOPED_TRACE(d);
    const Draw& r = p[3 + d];
    EXPECT_EQ(r.text, ref_line(rows[d], true));
    EXPECT_EQ(r.v, (std::vector<uint32_t>{0, 28 + 8 * static_cast<uint32_t>(d)}));
    const uint32_t row_bg = pixel_of(d == selected ? kHbWhite : kHbBlack);
    // A gap row takes the row's background colour as its text colour and is drawn on red.
    // Selection therefore shows in its letters, white instead of black, while other rows show it
    // in the background.
    EXPECT_EQ(r.fg, rows[d].gap ? row_bg : pixel_of(kHbCyan));
    EXPECT_EQ(r.bg, rows[d].gap ? pixel_of(kHbRed) : row_bg);
    EXPECT_GT(r.locked, 0) << "rows drawn without the heap mutex";
  }
  // Bands under the head, every text shown, the rest of the screen cleared.
  std::vector<std::vector<uint32_t>> bands, clips;
  // Counts the "show" entries; the comparison adds 1 for a match and 0 otherwise.
  size_t shows = 0;
  for (const Draw& d : draws) {
    if (d.what == "fill") bands.push_back(d.v);
    if (d.what == "clip") clips.push_back(d.v);
    shows += d.what == "show";
  }
  const uint32_t black = pixel_of(kHbBlack);
  EXPECT_EQ(bands, (std::vector<std::vector<uint32_t>>{{0, 8, 640, 1, black}, {0, 17, 640, 1, black}, {0, 26, 640, 2, black}}));
  // The order here is left, right, top, bottom, unlike the bands. The top is the first line below
  // the last row.
  EXPECT_EQ(clips, (std::vector<std::vector<uint32_t>>{{0, 640, 28 + 8 * static_cast<uint32_t>(rows.size()), 480}}));
  EXPECT_EQ(shows, p.size() + 1);
  // The reset has to come last, or the narrowed clip would stay in force for later drawing.
  EXPECT_EQ(draws.back().what, "resetclip");
  EXPECT_EQ(heap_lock_depth, 0);
}

TEST_F(HeapListTest, FileOutputWritesEveryRowWhateverThePage) {
  guest_string_write(kScratch + 0x8000, "list.txt");
  guest_string_write(kScratch + 0x8010, "w");
  cpu.eax = kScratch + 0x8000;
  cpu.edx = kScratch + 0x8010;
  const uint32_t stream = call_routine(kRtFopen);
  ASSERT_NE(stream, 0u);
  guest_w32(kHbDumpStream, stream);
  guest_w32(kHbRowsPerPage, 25);
  // A marker that must survive the call, since a selected row on the text screen would overwrite
  // it.
  guest_w32(kHbSelectedData, 0xABCD);
  const std::vector<RefRow> rows = ref_rows(0);
  // The selected row is the block "alpha", off any page that starts at row 5.
  EXPECT_EQ(list_draw(1, 5, ref_passes(0), kHbOutFile), rows.size() - 1);
  // Closed before the file is read back, so that buffered text has reached it.
  cpu.eax = stream;
  call_routine(kRtFclose);
  std::string stats2;
  // The call fills stats2 while the line is being built. That works because stats2 is taken by
  // reference and read only when it is appended, after the call has returned.
  std::string expected = ref_stats_lines(0, &stats2) + "\n" + stats2 + "\n[N  NAME         SIZE     ADDRESS  FLAGS FW]\n";
  for (const RefRow& r : rows) expected += ref_line(r, false) + "\n";
  // The run-time's text mode ends lines in CR LF.
  std::string crlf;
  for (char ch : expected) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(read_guest_file("list.txt"), crlf);
  EXPECT_EQ(guest_r32(kHbSelectedData), 0xABCDu) << "the file output records no selected values";
  // Unlike the data value, the record and name addresses of the selected row are stored in this
  // output too.
  EXPECT_EQ(guest_r32(kHbSelectedRecord), rows[1].record);
  EXPECT_EQ(guest_r32(kHbSelectedName), rows[1].record + kBlockName);
  EXPECT_TRUE(prints().empty());
}

TEST_F(HeapListTest, SixtyRowsOnFourHundredEightyLinesAndTheTextTail) {
  for (int i = 0; i < 70; ++i) block("b" + std::to_string(i), 12);
  guest_w32(kHbRowsPerPage, kScreenH / 8);
  const std::vector<RefRow> rows = ref_rows(0);
  // The page has 60 rows of 8 lines, and the head takes the first 28 lines, leaving room for 56
  // list rows. Starting at row 3, the list needs more than 59 rows to fill it.
  ASSERT_GT(rows.size(), 3u + 56u);
  // The result is still the last row of the whole list, although the page stops at row 58.
  EXPECT_EQ(list_draw(10, 3, ref_passes(0), kHbOutGraphics), rows.size() - 1);
  const std::vector<Draw> p = prints();
  ASSERT_EQ(p.size(), 3u + 56u);
  for (uint32_t k = 0; k < 56; ++k) {
    EXPECT_EQ(p[3 + k].text, ref_line(rows[3 + k], true)) << k;
    EXPECT_EQ(p[3 + k].v[1], 28 + 8 * k);
  }
  bool clipped = false;
  for (const Draw& d : draws) {
    if (d.what == "clip") {
      // 56 rows end at 28 + 448 = 476, so only the last 4 lines are left to clear.
      EXPECT_EQ(d.v, (std::vector<uint32_t>{0, 640, 56 * 8 + 28, 480}));
      clipped = true;
    }
  }
  EXPECT_TRUE(clipped);

  // The text screen with a list that ends at screen row 10: rows 11 to 23 are blanked, 24 kept.
  for (uint32_t r = 0; r < 25; ++r) guest_w8(kTextCells + r * 160, '#');
  guest_w32(kHbRowsPerPage, 25);
  const int32_t first = static_cast<int32_t>(rows.size()) - 7;  // rows first .. last on screen rows 4..10
  list_draw(first, first, ref_passes(0), kHbOutText);
  EXPECT_EQ(text_row(10), padded(ref_line(rows.back(), false)));
  for (uint32_t r = 11; r <= 23; ++r) EXPECT_EQ(text_row(r), padded("")) << r;
  EXPECT_EQ(text_row(24)[0], '#');
}

TEST_F(HeapListTest, SelectedRowValuesForArenaGapAndBlockRows) {
  guest_w32(kHbRowsPerPage, 25);
  const std::vector<RefRow> rows = ref_rows(0);
  for (size_t d = 0; d < rows.size(); ++d) {
    SCOPED_TRACE(d);
    // Set again for each row, so that a value left by the row before cannot pass for one written
    // now.
    guest_w32(kHbSelectedRecord, 0xEEEE);
    list_draw(static_cast<int32_t>(d), 0, ref_passes(0), kHbOutText);
    EXPECT_EQ(guest_r32(kHbSelectedData), rows[d].data);
    EXPECT_EQ(guest_r32(kHbSelectedSize), rows[d].size);
    EXPECT_EQ(guest_r32(kHbSelectedFlags), rows[d].flags);
    EXPECT_EQ(guest_r32(kHbSelectedSerial), rows[d].serial);
    if (!rows[d].gap) {
      EXPECT_EQ(guest_r32(kHbSelectedRecord), rows[d].record);
      EXPECT_EQ(guest_r32(kHbSelectedName), rows[d].record + kBlockName);
    } else {
      EXPECT_EQ(guest_r32(kHbSelectedRecord), 0xEEEEu) << "a gap row names no record";
    }
  }
}

// Adds no blocks of its own, so heap 3 starts empty, which the test of the two fixed records
// needs.
class HeapListRoutinesTest : public DevHeapTest {};

TEST_F(HeapListRoutinesTest, FlagTextRoutineWritesNineCharactersAndAZero) {
  // The letters e, b, h, r, p, a, s have fixed places, blank when their bit is clear, followed by
  // two octal digits: the low three bits, then bits 8 to 10. For 0x4150, 0x4000 gives e, 0x10
  // gives r, 0x40 gives a, the low bits give 0 and bits 8 to 10 give 1.
  const struct {
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0x4150, "e  r a 01"}, {0x8000, "      s00"}, {0xA000, " b    s00"}, {0x0005, "       50"},
      {0x0F3F, "  hrp  77"}, {0x6048, "eb  pa 00"}, {0xFFFF, "ebhrpas77"},
  };
  for (const auto& k : cases) {
    // Fourteen marks cover more than the routine may write: nine characters and the zero end at
    // 0x109, so the mark at 0x10A must remain.
    guest_write(kScratch + 0x100, "??????????????", 14);
    cpu.eax = k.flags;
    cpu.edx = kScratch + 0x100;
    call_routine(kHbFlagText);
    EXPECT_EQ(crt_guest_text(kScratch + 0x100), k.text) << std::hex << k.flags;
    // The reference is held to the same literal texts, so an error shared by it and the routine
    // would not go unseen in the comparisons of whole rows.
    EXPECT_EQ(ref_flag_text(k.flags), k.text) << "reference lister";
    EXPECT_EQ(guest_r8(kScratch + 0x10A), '?');
  }
}

TEST_F(HeapListRoutinesTest, OnlyTheTwoFixedRecords) {
  // Heap 3 empty: arena, head, gap, tail; used 0 and all its space free.
  guest_w32(kHbCurrentHeap, 3);
  guest_w32(kHbRowsPerPage, 25);
  // The four registers carry the addresses the statistics are written to; the routine also returns
  // a value in eax.
  cpu.eax = kScratch;
  cpu.edx = kScratch + 4;
  cpu.ebx = kScratch + 8;
  cpu.ecx = kScratch + 12;
  EXPECT_EQ(call_routine(kHbHeapStats), kHeap3Bytes);
  EXPECT_EQ(guest_r32(kScratch + 4), 0u);
  EXPECT_EQ(guest_r32(kScratch + 8), kHeap3Bytes);
  EXPECT_EQ(guest_r32(kScratch + 12), kHeap3Bytes);
  EXPECT_EQ(call_routine(kHbPassCount), 3u);
  // The rows are arena 0, head 1, gap 2 and tail 3, so the last index is 3.
  EXPECT_EQ(list_draw(0, 0, 3, kHbOutText), 3u);
  const std::vector<RefRow> rows = ref_rows(3);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_TRUE(rows[2].gap);
  for (uint32_t d = 0; d < 4; ++d) EXPECT_EQ(text_row(4 + d), padded(ref_line(rows[d], false)));
  // A heap not in use: one pass.
  guest_w32(kHbCurrentHeap, 7);
  EXPECT_EQ(call_routine(kHbPassCount), 1u);
}

TEST_F(HeapListRoutinesTest, RowSelectionKeepsThePageAndColoursTheSelectedRow) {
  guest_w32(kHbRowsPerPage, 25);
  // A result of 1 means the row is off the page. With 25 rows per page and 4 taken by the head, 21
  // are shown: from first row 3 that is rows 3 to 23, so 23 is drawn and 24 is not. The file
  // output has no page and accepts row 2 as well.
  const struct {
    int32_t row, selected, first;
    uint32_t output, result, attribute, background;
  } cases[] = {
      {5, 5, 0, kHbOutText, 0, 0x70, pixel_of(kHbWhite)},
      {5, 6, 0, kHbOutGraphics, 0, 7, pixel_of(kHbBlack)},
      {2, 2, 3, kHbOutText, 1, 0, 0},   // before the first row shown
      {24, 24, 3, kHbOutText, 1, 0, 0}, // at first + 25 - 4
      {23, 23, 3, kHbOutText, 0, 0x70, pixel_of(kHbWhite)},
      {2, 2, 3, kHbOutFile, 0, 0, 0},   // every row written, nothing recorded
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.row);
    // Cleared beforehand, so a zero expected in the table means the routine left the value alone.
    guest_w32(kHbRowAttribute, 0);
    guest_w32(kHbRowBackground, 0);
    guest_w32(kHbSelectedData, 0);
    cpu.eax = static_cast<uint32_t>(k.row);
    cpu.ecx = static_cast<uint32_t>(k.selected);
    cpu.edx = k.output;
    cpu.ebx = static_cast<uint32_t>(k.first);
    cpu.esi = 0x1234;
    // Taken before the pushes. The routine must remove the return address and its four arguments
    // for the pointers to match.
    const uint32_t esp = cpu.esp;
    // Arguments go on the stack last to first, which leaves the data address next to the return
    // address pushed after them.
    push(cpu, 77);     // serial
    push(cpu, 0x4010); // flags
    push(cpu, 48);     // size
    push(cpu, 0x9000); // data
    push(cpu, kKitEntryAddress);
    guest_dispatch(cpu, kHbRowSelect);
    EXPECT_EQ(cpu.esp, esp) << "removes its four arguments";
    EXPECT_EQ(cpu.eax, k.result);
    EXPECT_EQ(cpu.esi, 0x1234u);
    EXPECT_EQ(guest_r32(kHbRowAttribute), k.attribute);
    EXPECT_EQ(guest_r32(kHbRowBackground), k.background);
    // Attribute 0x70 marks the cases where the row is both selected and on the page, the only ones
    // that record its data address.
    EXPECT_EQ(guest_r32(kHbSelectedData), k.attribute == 0x70 ? 0x9000u : 0u);
  }
}

TEST_F(HeapListRoutinesTest, DamagedChainsEndInTheFatalMessageInsteadOfHanging) {
  const uint32_t a = block("a", 8);
  const uint32_t b = block("b", 8);
  const uint32_t tail = guest_r32(kHeapTable + kHeapTail);
  const struct {
    const char* what;
    uint32_t record, next, reported;
  } cases[] = {
      {"loop back to an earlier record", tail, a, a},
      {"link outside the record pool", b, 0x0F000000, 0x0F000000},
      {"link into the middle of a record", a, b + 4, b + 4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Kept so that the link can be mended at the end of the case; the next one must start from a
    // sound chain.
    const uint32_t saved = guest_r32(k.record + kBlockNext);
    guest_w32(k.record + kBlockNext, k.next);
    try {
      // 1000 passes are far more than this short chain needs, so the walk goes on long enough to
      // meet the damage.
      list_draw(0, 0, 1000, kHbOutText);
      ADD_FAILURE() << "no fatal report";
    } catch (const DevFatal& f) {
      EXPECT_EQ(f.message, kMemMsgNoBlock);
      // For a loop only the message is checked. The two bad links must also be reported by their
      // own address.
      if (std::string(k.what).find("loop") == std::string::npos) {
        EXPECT_EQ(f.value, k.reported);
      }
    }
    // The pass count and the statistics are tested on the same damaged chain, each with fresh
    // result addresses in the registers.
    for (uint32_t routine : {kHbPassCount, kHbHeapStats}) {
      cpu.eax = kScratch;
      cpu.edx = kScratch + 4;
      cpu.ebx = kScratch + 8;
      cpu.ecx = kScratch + 12;
      try {
        call_routine(routine);
        ADD_FAILURE() << "no fatal report from " << std::hex << routine;
      } catch (const DevFatal& f) {
        EXPECT_EQ(f.message, kMemMsgNoBlock);
      }
    }
    // The exception can leave a routine before it releases the heap mutex, so the depth is put
    // back by hand for the next case.
    heap_lock_depth = 0;
    guest_w32(k.record + kBlockNext, saved);
  }
}

}  // namespace
}  // namespace devheap
