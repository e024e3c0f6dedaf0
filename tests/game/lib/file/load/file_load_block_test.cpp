// The block loader and its wrappers over real files: a block of the file's size named after it,
// the cache taken back without reading, missing and empty files, failed allocations, the load
// hook, archive members and short reads.
#include "tests/game/lib/file/load/file_load_fixture.h"

using namespace file_layer_test;
using namespace file_load_test;

namespace {
class FileLoadBlockTest : public FileLoadTest {};

// The six entry points of the block loader: what they pass as the fatal flag and what they answer.
struct EntryRow {
  const char* label;
  uint32_t address;
  int fatal_arg;      // -1: the routine takes the flag as its third argument
  uint32_t fatal;     // the flag the loader sees
  bool answers_data;  // data address rather than the record
};
const EntryRow kEntries[] = {
    {"file_load_handle_ex set", kFileLoadHandleEx, -1, 1, false},
    {"file_load_handle_ex clear", kFileLoadHandleEx, -1, 0, false},
    {"file_load", kFileLoad, 1, 1, true},
    {"file_try_load", kFileTryLoad, 0, 0, true},
    {"file_load_ex set", kFileLoadEx, -1, 1, true},
    {"file_load_ex clear", kFileLoadEx, -1, 0, true},
    {"file_load_handle", kFileLoadHandle, 1, 1, false},
    {"file_try_load_handle", kFileTryLoadHandle, 0, 0, false},
};
}  // namespace

class FileLoadBlockEntries : public FileLoadBlockTest {
 public:
  uint32_t call(const EntryRow& row, uint32_t name_at, uint32_t flags) {
    if (row.fatal_arg < 0) return run(row.address, {name_at, flags, row.fatal});
    return run(row.address, {name_at, flags});
  }
};

TEST_F(FileLoadBlockEntries, ReadsTheWholeFileIntoABlockNamedAfterIt) {
  const std::string content = pattern(70000, 3);
  file("shapes/car1.shp", content);
  for (const EntryRow& row : kEntries) {
    SCOPED_TRACE(row.label);
    size_t first = blocks.size();
    alloc->calls.clear();
    uint32_t n = name("shapes\\car1.shp");
    uint32_t result = call(row, n, 0x0330);
    ASSERT_EQ(blocks.size(), first + 1);
    const Block& b = blocks.back();
    EXPECT_EQ(result, row.answers_data ? b.data : b.record);
    ASSERT_EQ(alloc->calls.size(), 1u);
    EXPECT_EQ(alloc->calls[0].stack, (std::vector<uint32_t>{n, 70000, 0x0330, row.fatal}));
    EXPECT_EQ(record_name(blocks.size() - 1), "car1.shp");
    EXPECT_TRUE(bytes_at(b.data, 70000) == content);
    EXPECT_EQ(entries_in_use(), 0) << "the file is closed";
    EXPECT_TRUE(guards_intact());
  }
}

TEST_F(FileLoadBlockEntries, MissingFileFailsOrIsFatalByTheFlag) {
  for (const EntryRow& row : kEntries) {
    SCOPED_TRACE(row.label);
    fatal->calls.clear();
    uint32_t n = name("shapes/none.shp");
    if (row.fatal != 0) {
      EXPECT_THROW(call(row, n, 0), FatalStop);
      ASSERT_EQ(fatal->calls.size(), 1u);
      EXPECT_EQ(fatal_args()[0], kFileMsgNotFound);
      EXPECT_EQ(fatal_args()[1], n);
    } else {
      EXPECT_EQ(call(row, n, 0), 0u);
      EXPECT_TRUE(fatal->calls.empty());
    }
    EXPECT_TRUE(alloc->calls.empty());
    EXPECT_EQ(entries_in_use(), 0);
  }
}

TEST_F(FileLoadBlockEntries, FailedAllocationClosesTheFile) {
  file("big.dat", pattern(5000));
  alloc_limit = 4999;
  for (const EntryRow& row : kEntries) {
    SCOPED_TRACE(row.label);
    slot_calls.clear();
    int open_before = entries_in_use();
    if (row.fatal != 0) {
      // The memory manager's stop unwinds the loader, leaving the file open as the program ends.
      EXPECT_THROW(call(row, name("big.dat"), 0), FatalStop);
      continue;
    }
    EXPECT_EQ(call(row, name("big.dat"), 0), 0u);
    EXPECT_EQ(count_calls("ReadFile"), 0);
    EXPECT_EQ(entries_in_use(), open_before);
  }
  // A memory manager whose fatal report returns: the loader still closes the file and answers 0.
  mem_fatal_returns = true;
  int open_before = entries_in_use();
  EXPECT_EQ(run(kFileLoadHandle, {name("big.dat"), 0}), 0u);
  EXPECT_EQ(entries_in_use(), open_before);
}

TEST_F(FileLoadBlockTest, EmptyFileGivesNothingEvenWithTheFatalFlag) {
  file("empty.dat", "");
  EXPECT_EQ(run(kFileLoadHandle, {name("empty.dat"), 0}), 0u);
  EXPECT_EQ(run(kFileLoad, {name("empty.dat"), 0}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_TRUE(alloc->calls.empty());
  EXPECT_EQ(count_calls("CreateFileA"), 2);
  EXPECT_EQ(count_calls("CloseHandle"), 2) << "the opened handle is closed";
  EXPECT_EQ(entries_in_use(), 0);
}

TEST_F(FileLoadBlockTest, ACachedBlockIsTakenBackWithoutReadingTheFile) {
  const std::string content = pattern(3000, 9);
  file("car.spc", content);
  uint32_t first = run(kFileLoadHandle, {name("car.spc"), 0x10});
  ASSERT_NE(first, 0u);
  EXPECT_EQ(count_calls("CreateFileA"), 1);
  cache(first);
  slot_calls.clear();
  // Another folder, same base name and a different case: the memory manager's name lookup decides.
  uint32_t second = run(kFileLoadHandle, {name("CAR.SPC"), 0x10});
  EXPECT_EQ(second, first);
  EXPECT_TRUE(slot_calls.empty()) << "no file call at all";
  EXPECT_TRUE(alloc->calls.size() == 1u);
  EXPECT_TRUE(bytes_at(data_of(second), 3000) == content);
  EXPECT_EQ(flags_field(second) & kMemFlagCachedBit, 0u) << "out of the cache again";
  // Not cached now: a third load reads the file into a new block.
  uint32_t third = run(kFileLoadHandle, {name("car.spc"), 0x10});
  EXPECT_NE(third, first);
  EXPECT_EQ(count_calls("CreateFileA"), 1);
  EXPECT_EQ(live_blocks(), 2);
}

TEST_F(FileLoadBlockTest, TheLoadHookSeesEveryResultAndItsAnswerIsReturned) {
  file("track.dat", pattern(1200));
  guest_w32(kFileLoadHook, kHook);
  hook->body = [](GuestCpuState& c) { c.eax = arg<0>(c) == 0 ? 0x1234 : arg<0>(c) + 0x100; };

  uint32_t n = name("track.dat");
  uint32_t r = run(kFileLoadHandleEx, {n, 0x22, 1});
  ASSERT_EQ(hook->calls.size(), 1u);
  uint32_t record = blocks.back().record;
  EXPECT_EQ(hook->calls[0].stack, (std::vector<uint32_t>{record, n, 0x22, 1}));
  EXPECT_EQ(hook->calls[0].return_address, kFileLoadHandleEx);
  EXPECT_EQ(r, record + 0x100);

  // A reclaimed block goes through the hook the same way.
  cache(record);
  EXPECT_EQ(run(kFileLoadHandleEx, {n, 0x22, 0}), record + 0x100);
  ASSERT_EQ(hook->calls.size(), 2u);
  EXPECT_EQ(hook->calls[1].stack, (std::vector<uint32_t>{record, n, 0x22, 0}));

  // So does a missing file, with 0.
  EXPECT_EQ(run(kFileTryLoadHandle, {name("none.dat"), 7}), 0x1234u);
  ASSERT_EQ(hook->calls.size(), 3u);
  EXPECT_EQ(hook->calls[2].stack[0], 0u);
  EXPECT_EQ(hook->calls[2].stack[3], 0u);

  // The data wrappers turn the hook's answer into a data address.
  hook->body = [](GuestCpuState& c) { c.eax = arg<0>(c); };
  uint32_t data = run(kFileTryLoad, {name("track.dat"), 0});
  EXPECT_EQ(data, blocks.back().data);
}

TEST_F(FileLoadBlockTest, AShortReadLeavesTheRestOfTheBlockAsItWas) {
  const std::string content = pattern(4096, 5);
  file("short.dat", content);
  override_call("ReadFile", [this](uint32_t args) {
    // Half of what was asked for.
    guest_w32(args + 8, guest_r32(args + 8) / 2);
    return call_real("ReadFile", args);
  });
  uint32_t record = run(kFileLoadHandle, {name("short.dat"), 0});
  ASSERT_NE(record, 0u);
  EXPECT_EQ(size_field(record), 4096u);
  EXPECT_TRUE(bytes_at(data_of(record), 2048) == content.substr(0, 2048));
  EXPECT_TRUE(bytes_at(data_of(record) + 2048, 2048) == std::string(2048, static_cast<char>(kFresh)));
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_TRUE(guards_intact());
}

TEST_F(FileLoadBlockTest, AnArchiveMemberIsReadForItsOwnSizeOnly) {
  // Archive: a 32-byte directory the lookup fake understands, then two members.
  const std::string first = pattern(600, 1), second = pattern(900, 2);
  std::string archive(32, '\0');
  archive += first + second;
  file("data.arc", archive);
  for (uint32_t i = 0; i < kArchiveNameBytes; ++i) guest_w8(kArchiveName + i, 0);
  guest_string_write(kArchiveName, "data.arc");
  constexpr uint32_t kLookup = 0x4AB100, kDirectory = 0x05600000, kMemberSize = 0x05610000;
  guest_w32(kArchiveDirectoryBuffer, kDirectory);
  guest_w32(kArchiveLookup, kLookup);
  guest_w32(kArchiveMemberSizeVar, kMemberSize);
  guest_w32(kArchiveDirectoryBytes, 32);
  FakeRoutine& lookup = fake_routine(kLookup);
  lookup.body = [](GuestCpuState& c) {
    bool is_first = std::string(reinterpret_cast<const char*>(guest_ptr(arg<1>(c)))) == "one.dat";
    guest_w32(kMemberSize, is_first ? 600 : 900);
    c.eax = is_first ? 32 : 632;
  };
  uint32_t record = run(kFileLoadHandle, {name("one.dat"), 0});
  ASSERT_NE(record, 0u);
  EXPECT_EQ(size_field(record), 600u);
  EXPECT_TRUE(bytes_at(data_of(record), 600) == first);
  uint32_t other = run(kFileLoadHandle, {name("two.dat"), 0});
  EXPECT_TRUE(bytes_at(data_of(other), 900) == second);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_TRUE(guards_intact());
}
