// The open-file table: made on first use, handles as complemented indexes, a full table, set-up
// again with files open, handles that name no entry.
#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
class FileTableTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    tree.write("game/track.dat", pattern(3000));
  }
};

TEST_F(FileTableTest, FirstOpenMakesSixtyFourFreeEntriesAndHandsOutEntryZero) {
  EXPECT_EQ(guest_r32(kFileTable), 0u);
  uint32_t h = os_open("track.dat", kFileModePublicOpen);
  EXPECT_EQ(h, 0xFFFFFFFFu);
  uint32_t table = guest_r32(kFileTable);
  ASSERT_NE(table, 0u);
  EXPECT_EQ(guest_r32(kFileTableCount), 64u);
  EXPECT_EQ(guest_r32(kFileMutex), kMutexHandle);
  EXPECT_EQ(create_mutex->calls.size(), 1u);
  // Entry 0 holds the open file, every other byte of the table is still 0xFF.
  EXPECT_NE(guest_r32(table), kFileEntryFree);
  EXPECT_EQ(guest_r32(table + kFileEntryMode), kFileModePublicOpen);
  EXPECT_EQ(guest_r32(table + kFileEntryDrive), 2u);  // the current directory is on C
  EXPECT_EQ(guest_r32(table + kFileEntryUnit), 0u);
  for (uint32_t at = kFileEntryBytes; at < 64 * kFileEntryBytes; ++at)
    ASSERT_EQ(guest_r8(table + at), 0xFF) << at;
  ASSERT_EQ(mem_set->calls.size(), 1u);
  EXPECT_EQ(mem_set->calls[0].stack[0], table);
  EXPECT_EQ(mem_set->calls[0].stack[1], 64u * 16u);
  EXPECT_EQ(mem_set->calls[0].stack[2], 0xFFu);
  // The table set-up and the entry search each ran under the mutex.
  ASSERT_GE(lock->calls.size(), 2u);
  EXPECT_EQ(lock->calls[0].stack[0], kMutexHandle);
  EXPECT_EQ(lock->calls.size(), unlock->calls.size());
}

TEST_F(FileTableTest, HandlesCountDownAndAClosedEntryIsGivenAgain) {
  uint32_t a = os_open("track.dat", kFileModePublicOpen);
  uint32_t b = os_open("track.dat", kFileModePublicOpen);
  uint32_t d = os_open("track.dat", kFileModePublicOpen);
  EXPECT_EQ(a, 0xFFFFFFFFu);
  EXPECT_EQ(b, 0xFFFFFFFEu);
  EXPECT_EQ(d, 0xFFFFFFFDu);
  EXPECT_EQ(run(kFileOsClose, {b}), 1u);
  EXPECT_EQ(guest_r32(entry_address(b)), kFileEntryFree);
  EXPECT_EQ(run(kFileOsClose, {b}), 0u);  // already free
  EXPECT_EQ(os_open("track.dat", kFileModePublicOpen), b);
  EXPECT_EQ(create_mutex->calls.size(), 1u);
}

// An open still inside CreateFileA keeps its entry reserved: another open takes the next one.
TEST_F(FileTableTest, AnOpenInProgressKeepsItsEntryFromTheNextOpen) {
  uint32_t nested = 0;
  bool once = true;
  override_call("CreateFileA", [&](uint32_t args) -> uint32_t {
    if (once) {
      once = false;
      EXPECT_EQ(guest_r32(guest_r32(kFileTable)), kFileEntryReserved);
      guest_w32(kVars + 0x100, 0);
      GuestCpuState& c = *guest_running;
      EXPECT_EQ(call_args(c, kFileOsOpen, kCaller, {name("track.dat", 1), kFileModePublicOpen, 0, kVars + 0x100}),
                1u);
      nested = guest_r32(kVars + 0x100);
    }
    return call_real("CreateFileA", args);
  });
  EXPECT_EQ(os_open("track.dat", kFileModePublicOpen), 0xFFFFFFFFu);
  EXPECT_EQ(nested, 0xFFFFFFFEu);
  EXPECT_EQ(entries_in_use(), 2);
}

TEST_F(FileTableTest, TheSixtyFifthOpenFileIsFatal) {
  for (uint32_t i = 0; i < 64; ++i) ASSERT_EQ(os_open("track.dat", kFileModePublicOpen), ~i);
  EXPECT_EQ(entries_in_use(), 64);
  guest_w32(kHandleVar, 0x1234);
  EXPECT_THROW(run(kFileOsOpen, {name("track.dat"), kFileModePublicOpen, 0, kHandleVar}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileMsgNoFreeEntry);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);

  // Should the fatal stop return (one already under way), the open fails cleanly.
  fatal_returns = true;
  int opens_before = count_calls("CreateFileA");
  EXPECT_EQ(run(kFileOsOpen, {name("track.dat"), kFileModePublicOpen, 0, kHandleVar}), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(count_calls("CreateFileA"), opens_before);
}

TEST_F(FileTableTest, SettingUpAgainClosesEveryOpenFileAndMakesTheNewTable) {
  uint32_t a = os_open("track.dat", kFileModePublicOpen);
  uint32_t b = os_open("track.dat", kFileModePublicOpen);
  uint32_t os_a = guest_r32(entry_address(a));
  uint32_t os_b = guest_r32(entry_address(b));
  slot_calls.clear();
  run(kFileInitTable, {8});
  auto closes = calls_of("CloseHandle");
  ASSERT_EQ(closes.size(), 2u);
  EXPECT_EQ(closes[0].args[0], os_a);
  EXPECT_EQ(closes[1].args[0], os_b);
  EXPECT_EQ(guest_r32(kFileTableCount), 8u);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(create_mutex->calls.size(), 1u);  // made once, never again
  // Entry 8 does not exist in a table of eight.
  for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(os_open("track.dat", kFileModePublicOpen), ~i);
  EXPECT_THROW(run(kFileOsOpen, {name("track.dat"), kFileModePublicOpen, 0, kHandleVar}), FatalStop);
}

TEST_F(FileTableTest, CloseAllFreesTheTableAndTheNextCallMakesOneAgain) {
  os_open("track.dat", kFileModePublicOpen);
  run(kFileCloseAll, {});
  EXPECT_EQ(guest_r32(kFileTable), 0u);
  EXPECT_EQ(guest_r32(kFileTableCount), 64u);  // the count stays
  EXPECT_EQ(count_calls("CloseHandle"), 1);
  run(kFileCloseAll, {});  // without a table: nothing
  EXPECT_EQ(count_calls("CloseHandle"), 1);
  EXPECT_EQ(os_open("track.dat", kFileModePublicOpen), 0xFFFFFFFFu);
  EXPECT_NE(guest_r32(kFileTable), 0u);
}

TEST_F(FileTableTest, ACountWhoseTableCannotBeAskedForLeavesNoTableAndTheNextCallRetries) {
  for (uint32_t count : {0x80000000u, 0xFFFFFFFFu, 0x10000000u}) {
    run(kFileInitTable, {count});
    EXPECT_EQ(guest_r32(kFileTable), 0u) << count;
    EXPECT_EQ(run(kFileOsClose, {0xFFFFFFFFu}), 0u);  // makes the default table first
    EXPECT_NE(guest_r32(kFileTable), 0u) << count;
    EXPECT_EQ(guest_r32(kFileTableCount), 64u) << count;
  }
}

// Handles that name no entry answer 0 without calling Windows.
TEST_F(FileTableTest, HandlesOutsideTheTableAreTreatedAsFreeEntries) {
  os_open("track.dat", kFileModePublicOpen);
  slot_calls.clear();
  for (uint32_t h : {0u, ~64u, ~1000u, 0x12345u, 0x80000000u, 0xFFFFFFFEu /* free entry 1 */}) {
    EXPECT_EQ(run(kFileOsRead, {h, kData, 100}), 0u) << std::hex << h;
    EXPECT_EQ(run(kFileOsWrite, {h, kData, 100}), 0u) << std::hex << h;
    EXPECT_EQ(run(kFileOsSeek, {h, 10}), 0u) << std::hex << h;
    EXPECT_EQ(run(kFileOsTell, {h}), 0u) << std::hex << h;
    EXPECT_EQ(run(kFileOsSize, {h, kModeVar, kUnitVar, kSizeVar, kFreeVar}), 0u) << std::hex << h;
    EXPECT_EQ(run(kFileOsClose, {h}), 0u) << std::hex << h;
    EXPECT_EQ(run(kFileClose, {h}), 0u) << std::hex << h;
  }
  EXPECT_TRUE(slot_calls.empty()) << slot_calls.front().name;
  EXPECT_EQ(entries_in_use(), 1);
}
}  // namespace
