// The heap dump: the numbered file read back against the reference lister, the notices, and the
// low-water mark left as it was whatever the notice and the file allocated.
#include <string>
#include <vector>

#include "tests/game/dev/dev_heap_fixture.h"

namespace devheap {
namespace {

std::string dump_crlf(const std::string& s) {
  std::string out;
  for (char ch : s) out += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  return out;
}

class HeapDumpTest : public DevHeapTest {
 protected:
  void SetUp() override {
    DevHeapTest::SetUp();
    const uint32_t gone = block("gone", 64);
    block("kept", 30);
    block("cached", 12, 0, kMemFlagCached | 2);
    free_block(gone);
    // The notice's bitmap lowers the mark while the dump runs (the allocator notes the largest gap
    // after a placement while it packs around placements).
    guest_w32(kMemAutoCompact, 1);
    notice_->body = [this, inner = notice_->body](GuestCpuState& c) {
      inner(c);
      marks_during_notice.push_back(guest_r32(kMemLowWater));
    };
  }

  // What the dump of heap `heap` must hold, from the reference lister.
  std::string expected_dump(const std::string& name, uint32_t heap = 0) {
    std::string stats2;
    std::string s = "heap dump title\nfile " + name + "\n<>\n{}\nheap dump title\nset std\n";
    s += ref_stats_lines(heap, &stats2) + "\n" + stats2 + "\n[N  NAME         SIZE     ADDRESS  FLAGS FW]\n";
    for (const RefRow& r : ref_rows(heap)) s += ref_line(r, false) + "\n";
    return dump_crlf(s);
  }

  void dump() {
    cpu.ebx = 0xB0;
    cpu.ecx = 0xC0;
    cpu.edx = 0xD0;
    cpu.esi = 0x50;
    cpu.edi = 0xE0;
    call_routine(kHbDumpFile);
    EXPECT_EQ(cpu.ebx, 0xB0u);
    EXPECT_EQ(cpu.ecx, 0xC0u);
    EXPECT_EQ(cpu.edx, 0xD0u);
    EXPECT_EQ(cpu.esi, 0x50u);
    EXPECT_EQ(cpu.edi, 0xE0u);
  }

  std::vector<uint32_t> marks_during_notice;
};

TEST_F(HeapDumpTest, FileHoldsTheHeadAndEveryRowAndTheMarkStays) {
  guest_w32(kMemLowWater, 0x7FFFFFFF);
  guest_w32(kHbRowsPerPage, 25);
  guest_w32(kHbSelectedRow, 4);
  dump();
  ASSERT_TRUE(guest_file_exists("MEAPDU00.TXT"));
  EXPECT_EQ(read_guest_file("MEAPDU00.TXT"), expected_dump("MEAPDU00.TXT"));
  EXPECT_EQ(notices, (std::vector<std::string>{"MEAPDU00.TXT"}));
  ASSERT_EQ(marks_during_notice.size(), 1u);
  EXPECT_LT(marks_during_notice[0], 0x7FFFFFFFu) << "the notice's allocation did lower the mark";
  EXPECT_EQ(guest_r32(kMemLowWater), 0x7FFFFFFFu);
  EXPECT_EQ(guest_r32(kHbSelectedRow), 4u);
  EXPECT_EQ(heap_lock_depth, 0);
  EXPECT_GT(heap_locks, 0);

  // Heap 3 in the alternative format set: the dump names it.
  block("three", 10, 3);
  guest_w32(kHbCurrentHeap, 3);
  guest_w8(kHbAltFormats, 1);
  dump();
  const std::string three = read_guest_file("MEAPDU01.TXT");
  EXPECT_NE(three.find("set alt\r\n"), std::string::npos);
  EXPECT_NE(three.find(":three:10:"), std::string::npos) << three;
}

TEST_F(HeapDumpTest, NumberedNamesTakeTheFirstFreeNumber) {
  dump();
  dump();
  EXPECT_TRUE(guest_file_exists("MEAPDU00.TXT"));
  EXPECT_TRUE(guest_file_exists("MEAPDU01.TXT"));
  std::filesystem::remove(tree.root() / "user" / "meapdu00.txt");
  dump();
  EXPECT_TRUE(guest_file_exists("MEAPDU00.TXT"));
  EXPECT_FALSE(guest_file_exists("MEAPDU02.TXT"));
  EXPECT_EQ(notices, (std::vector<std::string>{"MEAPDU00.TXT", "MEAPDU01.TXT", "MEAPDU00.TXT"}));
  // All hundred taken: the name keeps "xx".
  for (int n = 0; n < 100; ++n) {
    char name[24];
    std::snprintf(name, sizeof name, "MEAPDU%02d.TXT", n);
    write_user_file(name, "x");
  }
  dump();
  EXPECT_EQ(read_guest_file("MEAPDUxx.TXT"), expected_dump("MEAPDUxx.TXT"));
}

TEST_F(HeapDumpTest, WithoutADisplayNoNoticeIsShown) {
  guest_w32(kScreenInfo, 0);
  guest_w32(kMemLowWater, 5000);
  dump();
  EXPECT_TRUE(notices.empty());
  EXPECT_EQ(read_guest_file("MEAPDU00.TXT"), expected_dump("MEAPDU00.TXT"));
  EXPECT_EQ(guest_r32(kMemLowWater), 5000u);
}

TEST_F(HeapDumpTest, AFileThatCannotBeOpenedGivesTheNoticeAndNoFile) {
  guest_string_write(kHbDumpMode, "r");  // opening a file that does not exist for reading fails
  guest_w32(kMemLowWater, 0x7FFFFFFF);
  dump();
  EXPECT_EQ(notices, (std::vector<std::string>{"MEAPDU00.TXT", "cannot open"}));
  EXPECT_FALSE(guest_file_exists("MEAPDU00.TXT"));
  EXPECT_EQ(guest_r32(kMemLowWater), 0x7FFFFFFFu);
  EXPECT_EQ(guest_r32(kHbDumpStream), 0u);
}

TEST_F(HeapDumpTest, WriteWithoutAStreamWritesNothing) {
  guest_w32(kHbDumpStream, 0x1234);
  EXPECT_EQ(call_routine(kHbDumpWrite, {0, kHbDumpPattern}), 0u);
  EXPECT_EQ(guest_r32(kHbDumpStream), 0x1234u);
  EXPECT_TRUE(draws.empty());
}

}  // namespace
}  // namespace devheap
