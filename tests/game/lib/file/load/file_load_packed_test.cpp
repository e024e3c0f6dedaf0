// The packed loader over real files: files that are not packed, in-place unpacking in a working
// block of the unpacked size plus the spare room, the order of the memory manager's calls, the
// caller's flags, blocks that move, packed data longer than its unpacked data, failures.
#include "tests/game/lib/file/load/file_load_fixture.h"

using namespace file_layer_test;
using namespace file_load_test;

namespace {
class FileLoadPackedTest : public FileLoadTest {
 protected:
  // Runs of a few bytes with short literals between them: packs to a fraction of its size.
  static std::string compressible(size_t n) {
    std::string s;
    uint32_t x = 7;
    while (s.size() < n) {
      x = x * 1103515245u + 12345u;
      s += std::string(3 + (x >> 16) % 40, static_cast<char>(x >> 8));
      s += pattern(1 + (x >> 20) % 6, x);
    }
    return s.substr(0, n);
  }
  // The working block is the last block made.
  const Block& working() const { return blocks.back(); }
};

TEST_F(FileLoadPackedTest, AFileWithoutAHeaderIsTheBlockTheBlockLoaderMakes) {
  const std::string content = pattern(5000, 4);
  file("plain.bin", content);
  uint32_t r = run(kFileLoadPackedHandleEx, {name("plain.bin"), 0x20, 1});
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(r, blocks[0].record);
  EXPECT_TRUE(bytes_at(data_of(r), 5000) == content);
  EXPECT_EQ(unpack_size->calls.size(), 1u);
  EXPECT_EQ(unpack_size->calls[0].stack[0], data_of(r));
  EXPECT_TRUE(unpack_data->calls.empty());
  EXPECT_TRUE(set_movable->calls.empty());
  EXPECT_EQ(flags_field(r), 0x20u);
  EXPECT_EQ(events, (std::vector<std::string>{"reclaim-none", "alloc#0"}));
}

TEST_F(FileLoadPackedTest, UnpacksInPlaceIntoABlockOfTheUnpackedSize) {
  const std::string content = compressible(50000);
  const std::string packed = pack(content);
  ASSERT_LT(packed.size(), content.size() / 2);
  const auto p = static_cast<uint32_t>(packed.size());
  file("pics/title.pak", packed);
  uint32_t n = name("pics\\title.pak");
  uint32_t r = run(kFileLoadPackedHandleEx, {n, 0x0200, 1});
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(r, blocks[1].record);
  EXPECT_EQ(size_field(r), 50000u);
  EXPECT_TRUE(bytes_at(data_of(r), 50000) == content);
  EXPECT_EQ(overtaken, 0);
  EXPECT_TRUE(guards_intact());

  // Packed block: the caller's flags; working block: unpacked size plus 1024, movable added.
  ASSERT_EQ(alloc->calls.size(), 2u);
  EXPECT_EQ(alloc->calls[0].stack, (std::vector<uint32_t>{n, p, 0x0200, 1}));
  EXPECT_EQ(alloc->calls[1].stack, (std::vector<uint32_t>{n, 50000 + 1024, 0x0210, 1}));
  EXPECT_EQ(record_name(1), "title.pak");
  // The packed bytes were unpacked from the end of the working block into its start.
  ASSERT_EQ(unpack_data->calls.size(), 1u);
  EXPECT_EQ(unpack_data->calls[0].stack,
            (std::vector<uint32_t>{data_of(r) + 51024 - p, data_of(r), 1}));
  ASSERT_EQ(resize->calls.size(), 1u);
  EXPECT_EQ(resize->calls[0].stack, (std::vector<uint32_t>{r, 50000, 1}));
  EXPECT_EQ(events, (std::vector<std::string>{"reclaim-none", "alloc#0", "movable#0", "alloc#1", "move", "free#0",
                                              "move", "unpack", "resize#1", "compact-down", "fixed#1"}));
  EXPECT_EQ(live_blocks(), 1);
  EXPECT_EQ(entries_in_use(), 0);
}

TEST_F(FileLoadPackedTest, TheCallersFlagsChooseTheCompactionAndWhetherTheBlockStaysMovable) {
  struct Row {
    uint32_t flags;
    const char* compaction;
    bool fixed_again;
  };
  const Row rows[] = {
      {0x000, "compact-down", true},
      {0x010, "compact-down", false},
      {0x020, "compact-up", true},
      {0x030, "compact-up", false},
      {0x320, "compact-up", true},
  };
  const std::string content = compressible(8000);
  file("shape.pak", pack(content));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.flags);
    events.clear();
    uint32_t r = run(kFileLoadPackedHandle, {name("shape.pak"), row.flags});
    ASSERT_NE(r, 0u);
    EXPECT_TRUE(bytes_at(data_of(r), 8000) == content);
    EXPECT_EQ(alloc->calls.back().stack[2], row.flags | 0x10u) << "allocated movable";
    EXPECT_EQ(flags_field(r), row.flags) << "movable at the end only when the caller asked for it";
    ASSERT_GE(events.size(), 2u);
    std::string last = events.back();
    std::string before = events[events.size() - 2];
    if (row.fixed_again) {
      EXPECT_EQ(before, row.compaction);
      EXPECT_EQ(last, "fixed#" + std::to_string(blocks.size() - 1));
    } else {
      EXPECT_EQ(last, row.compaction);
    }
    EXPECT_EQ(std::count(events.begin(), events.end(), "compact-up") +
                  std::count(events.begin(), events.end(), "compact-down"),
              1);
  }
}

TEST_F(FileLoadPackedTest, APackedBlockThatMovesIsCopiedFromWhereItIsNow) {
  const std::string content = compressible(30000);
  file("moving.pak", pack(content));
  move_on_alloc = true;
  uint32_t r = run(kFileLoadPackedHandle, {name("moving.pak"), 0});
  ASSERT_NE(r, 0u);
  EXPECT_NE(std::find(events.begin(), events.end(), "relocate#0"), events.end());
  EXPECT_TRUE(bytes_at(data_of(r), 30000) == content);
  EXPECT_EQ(overtaken, 0);
  EXPECT_TRUE(guards_intact());
}

TEST_F(FileLoadPackedTest, PackedDataLongerThanItsOutputStillUnpacksWithinTheSpareRoom) {
  // Bytes without runs pack into literals: the packed form is 1 byte in 128 longer.
  const std::string content = pattern(20000, 11);
  const std::string packed = pack(content);
  const auto p = static_cast<uint32_t>(packed.size());
  ASSERT_GT(p, 20000u);
  ASSERT_LE(p, 20000u + 1024u);
  file("noise.pak", packed);
  uint32_t r = run(kFileTryLoadPackedHandle, {name("noise.pak"), 0});
  ASSERT_NE(r, 0u);
  EXPECT_EQ(alloc->calls[1].stack[1], 21024u);
  uint32_t source = unpack_data->calls.at(0).stack[0];
  EXPECT_LT(source - data_of(r), 1024u) << "the packed bytes start inside the spare room";
  EXPECT_EQ(source - data_of(r), 21024u - p);
  EXPECT_TRUE(bytes_at(data_of(r), 20000) == content);
  EXPECT_EQ(size_field(r), 20000u);
  EXPECT_EQ(overtaken, 0);
  EXPECT_TRUE(guards_intact());
}

TEST_F(FileLoadPackedTest, TheSpareRoomKeepsTheOutputBehindThePackedBytes) {
  // A first half that packs very well and a second half that does not: at the half, the output
  // is far ahead of the input, and only the spare room keeps it off the bytes still to read.
  std::string content = std::string(50000, '\0') + pattern(50000, 21);
  file("half.pak", pack(content));
  uint32_t r = run(kFileTryLoadPackedHandle, {name("half.pak"), 0});
  ASSERT_NE(r, 0u);
  EXPECT_TRUE(bytes_at(data_of(r), 100000) == content);
  EXPECT_EQ(overtaken, 0);
}

TEST_F(FileLoadPackedTest, PackedDataLongerThanTheSpareRoomGetsABlockOfItsOwnLength) {
  // 200000 bytes without runs: the packed form is about 1560 bytes longer, more than the 1024
  // spare bytes, so a working block of the unpacked size plus 1024 could not hold it.
  const std::string content = pattern(200000, 17);
  const std::string packed = pack(content);
  const auto p = static_cast<uint32_t>(packed.size());
  ASSERT_GT(p, 200000u + 1024u);
  file("long.pak", packed);
  uint32_t r = run(kFileLoadPackedHandle, {name("long.pak"), 0});
  ASSERT_NE(r, 0u);
  EXPECT_EQ(alloc->calls[1].stack[1], p + 1024u);
  EXPECT_EQ(unpack_data->calls.at(0).stack[0], data_of(r) + 1024u);
  EXPECT_TRUE(bytes_at(data_of(r), 200000) == content);
  EXPECT_EQ(size_field(r), 200000u);
  EXPECT_EQ(overtaken, 0);
  EXPECT_TRUE(guards_intact());
}

TEST_F(FileLoadPackedTest, AHeaderClaimingMoreThanTheDataHoldsStaysInsideTheBlock) {
  // The header says 60000 bytes; the data makes 2000 and the decoder then reads on into whatever
  // follows, all of it bounded by the header's size, which the working block holds.
  std::string packed = pack(compressible(2000));
  packed[2] = 0x00;
  packed[3] = static_cast<char>(0xEA);
  packed[4] = 0x60;
  file("liar.pak", packed);
  uint32_t r = run(kFileTryLoadPackedHandle, {name("liar.pak"), 0});
  ASSERT_NE(r, 0u);
  EXPECT_EQ(alloc->calls[1].stack[1], 60000u + 1024u);
  EXPECT_EQ(size_field(r), 60000u);
  EXPECT_TRUE(guards_intact());
}

TEST_F(FileLoadPackedTest, AWorkingBlockThatCannotBeHadFreesThePackedBlock) {
  const std::string content = compressible(40000);
  const std::string packed = pack(content);
  file("tight.pak", packed);
  alloc_limit = static_cast<uint32_t>(packed.size());  // the packed block fits, the working block not

  EXPECT_EQ(run(kFileTryLoadPackedHandle, {name("tight.pak"), 0}), 0u);
  EXPECT_EQ(live_blocks(), 0);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_TRUE(unpack_data->calls.empty());
  EXPECT_EQ(events, (std::vector<std::string>{"reclaim-none", "alloc#0", "movable#0", "alloc-failed", "free#0"}));

  // Fatal set: the memory manager stops the program itself.
  EXPECT_THROW(run(kFileLoadPackedHandle, {name("tight.pak"), 0}), FatalStop);
  EXPECT_TRUE(fatal->calls.empty());

  // When the memory manager's report returns, the loader frees the packed block, then reports.
  mem_fatal_returns = true;
  events.clear();
  EXPECT_THROW(run(kFileLoadPackedEx, {name("tight.pak"), 0, 1}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileLoadMsgNoWorkBlock);
  EXPECT_EQ(events.back(), "free#" + std::to_string(blocks.size() - 1));
  fatal_returns = true;
  EXPECT_EQ(run(kFileLoadPackedEx, {name("tight.pak"), 0, 1}), 0u);
  EXPECT_EQ(fatal->calls.size(), 2u);
}

TEST_F(FileLoadPackedTest, MissingAndEmptyFiles) {
  file("empty.pak", "");
  EXPECT_EQ(run(kFileTryLoadPacked, {name("none.pak"), 0}), 0u);
  EXPECT_EQ(run(kFileLoadPackedEx, {name("empty.pak"), 0, 1}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  uint32_t n = name("none.pak");
  EXPECT_THROW(run(kFileLoadPackedHandle, {n, 0}), FatalStop);
  EXPECT_EQ(fatal_args()[0], kFileMsgNotFound);
  EXPECT_EQ(fatal_args()[1], n);
  EXPECT_TRUE(alloc->calls.empty());
  EXPECT_TRUE(unpack_size->calls.empty());
  EXPECT_EQ(entries_in_use(), 0);
}

TEST_F(FileLoadPackedTest, TheWrappersFixTheFlagAndAnswerDataOrRecord) {
  struct Row {
    const char* label;
    uint32_t address;
    bool takes_flag;
    uint32_t fatal;
    bool answers_data;
  };
  const Row rows[] = {
      {"file_load_packed_handle_ex", kFileLoadPackedHandleEx, true, 1, false},
      {"file_try_load_packed", kFileTryLoadPacked, false, 0, true},
      {"file_load_packed_ex set", kFileLoadPackedEx, true, 1, true},
      {"file_load_packed_ex clear", kFileLoadPackedEx, true, 0, true},
      {"file_load_packed_handle", kFileLoadPackedHandle, false, 1, false},
      {"file_try_load_packed_handle", kFileTryLoadPackedHandle, false, 0, false},
  };
  const std::string content = compressible(6000);
  file("w.pak", pack(content));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    unpack_data->calls.clear();
    alloc->calls.clear();
    uint32_t n = name("w.pak");
    uint32_t r = row.takes_flag ? run(row.address, {n, 0, row.fatal}) : run(row.address, {n, 0});
    EXPECT_EQ(r, row.answers_data ? working().data : working().record);
    ASSERT_EQ(alloc->calls.size(), 2u);
    EXPECT_EQ(alloc->calls[0].stack[3], row.fatal);
    EXPECT_EQ(alloc->calls[1].stack[3], row.fatal);
    EXPECT_EQ(unpack_data->calls.at(0).stack[2], row.fatal);
    EXPECT_TRUE(bytes_at(working().data, 6000) == content);
  }
}

TEST_F(FileLoadPackedTest, AnUnpackedBlockGivenBackToTheCacheIsTakenBackAsItIs) {
  const std::string content = compressible(12000);
  file("again.pak", pack(content));
  guest_w32(kFileLoadHook, kHook);
  uint32_t r = run(kFileLoadPackedHandle, {name("again.pak"), 0});
  ASSERT_NE(r, 0u);
  ASSERT_EQ(hook->calls.size(), 1u);
  EXPECT_EQ(hook->calls[0].stack[0], blocks[0].record) << "the hook sees the packed block as read";
  cache(r);
  slot_calls.clear();
  events.clear();
  EXPECT_EQ(run(kFileLoadPackedHandle, {name("again.pak"), 0}), r);
  EXPECT_TRUE(slot_calls.empty());
  EXPECT_EQ(unpack_data->calls.size(), 1u) << "not unpacked twice";
  EXPECT_EQ(hook->calls.size(), 2u);
  EXPECT_TRUE(bytes_at(data_of(r), 12000) == content);
}
}  // namespace
