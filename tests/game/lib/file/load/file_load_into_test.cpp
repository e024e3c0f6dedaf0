// The in-place loader over real files: a file read into the caller's buffer, a cached block of its
// name copied there instead, missing and empty files, and its two wrappers.
#include "tests/game/lib/file/load/file_load_fixture.h"

using namespace file_layer_test;
using namespace file_load_test;

namespace {
// Checks that a load into caller memory answers the buffer address and writes exactly the file's
// bytes, or answers 0 on failure. SetUp fills 0x20000 bytes of the buffer with 0x3C, so
// untouched_from can show that a range was not written. Tests driven by kIntoRows repeat one body
// for each entry point, and the others call a wrapper directly. The fakes and logs of the base
// fixture show whether the bytes came from the disk or from a cached block.
class FileLoadIntoTest : public FileLoadTest {
 protected:
  void SetUp() override {
    FileLoadTest::SetUp();
    std::memset(guest_ptr(kBuffer), 0x3C, 0x20000);
  }
  bool untouched_from(uint32_t at, uint32_t count) const {
    return bytes_at(at, count) == std::string(count, static_cast<char>(0x3C));
  }
};

struct IntoRow {
  const char* label;
  uint32_t address;
  bool takes_flag;
  // For rows without the flag argument this is not passed; it only selects the outcome the test
  // expects.
  uint32_t fatal;
};
const IntoRow kIntoRows[] = {
    {"file_load_into set", kFileLoadInto, true, 1},
    {"file_load_into clear", kFileLoadInto, true, 0},
    {"file_load_into_fatal", kFileLoadIntoFatal, false, 1},
    {"file_try_load_into", kFileTryLoadInto, false, 0},
};

class FileLoadIntoEntries : public FileLoadIntoTest {
 protected:
  uint32_t call(const IntoRow& row, uint32_t n) {
    return row.takes_flag ? run(row.address, {n, kBuffer, row.fatal}) : run(row.address, {n, kBuffer});
  }
};

TEST_F(FileLoadIntoEntries, ReadsTheFileIntoTheBuffer) {
  const std::string content = pattern(40000, 8);
  file("front/pointer.bmp", content);
  for (const IntoRow& row : kIntoRows) {
    SCOPED_TRACE(row.label);
    // The previous row left the same content here, so without a refill a loader that wrote nothing
    // would still pass.
    std::memset(guest_ptr(kBuffer), 0x3C, 0x20000);
    EXPECT_EQ(call(row, name("front/pointer.bmp")), kBuffer);
    EXPECT_TRUE(bytes_at(kBuffer, 40000) == content);
    EXPECT_TRUE(untouched_from(kBuffer + 40000, 0x1000)) << "nothing past the file";
    EXPECT_EQ(entries_in_use(), 0);
  }
  EXPECT_TRUE(alloc->calls.empty()) << "no block of its own";
  // One cache lookup per row; no block exists, so each of the four falls through to reading the
  // file.
  EXPECT_EQ(take_cached->calls.size(), 4u);
}

TEST_F(FileLoadIntoEntries, MissingFileFailsOrIsFatalByTheFlag) {
  for (const IntoRow& row : kIntoRows) {
    SCOPED_TRACE(row.label);
    // Reports accumulate across rows, and the count below must cover this row alone.
    fatal->calls.clear();
    uint32_t n = name("front/none.bmp");
    if (row.fatal != 0) {
      EXPECT_THROW(call(row, n), FatalStop);
      ASSERT_EQ(fatal->calls.size(), 1u);
      EXPECT_EQ(fatal_args()[0], kFileMsgNotFound);
      EXPECT_EQ(fatal_args()[1], n);
    } else {
      EXPECT_EQ(call(row, n), 0u);
      EXPECT_TRUE(fatal->calls.empty());
    }
    EXPECT_TRUE(untouched_from(kBuffer, 0x1000));
    EXPECT_EQ(entries_in_use(), 0);
  }
}

TEST_F(FileLoadIntoTest, AnEmptyFileGivesZeroWithoutAFatalReport) {
  file("empty.bin", "");
  EXPECT_EQ(run(kFileLoadIntoFatal, {name("empty.bin"), kBuffer}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_EQ(count_calls("ReadFile"), 0);
  // The size is known only once the file is open, so the handle must be closed even though nothing
  // is read.
  EXPECT_EQ(count_calls("CloseHandle"), 1);
  EXPECT_EQ(entries_in_use(), 0);
}

TEST_F(FileLoadIntoTest, ACachedBlockIsCopiedAndFreedWithoutTouchingTheDisk) {
  // The block came from an earlier load; the file is gone from the disk since.
  const std::string content = pattern(7000, 6);
  file("speech/intro.wav", content);
  // The backslash here and the forward slash later both reduce to intro.wav, the base name the
  // fake cache compares.
  uint32_t record = run(kFileLoadHandle, {name("speech\\intro.wav"), 0});
  ASSERT_NE(record, 0u);
  std::filesystem::remove(tree.root() / "game/speech/intro.wav");
  cache(record);
  slot_calls.clear();
  events.clear();
  EXPECT_EQ(run(kFileLoadIntoFatal, {name("speech/intro.wav"), kBuffer}), kBuffer);
  EXPECT_TRUE(slot_calls.empty());
  EXPECT_TRUE(bytes_at(kBuffer, 7000) == content);
  EXPECT_TRUE(untouched_from(kBuffer + 7000, 0x100));
  ASSERT_EQ(block_size->calls.size(), 1u);
  EXPECT_EQ(block_size->calls[0].stack[0], data_of(record));
  // The copy must come before the free, while the block's data still belongs to the loader.
  EXPECT_EQ(events, (std::vector<std::string>{"take#0", "move", "free#0"}));
  EXPECT_EQ(live_blocks(), 0);
  // The cache is empty now: the next load looks for the file and finds none.
  EXPECT_EQ(run(kFileTryLoadInto, {name("speech/intro.wav"), kBuffer}), 0u);
}
}  // namespace
