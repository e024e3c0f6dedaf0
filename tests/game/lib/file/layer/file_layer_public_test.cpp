// Existence test, file creation, whole-file saving and the directory search.
#include <algorithm>

#include "tests/kit/file_layer_fixture.h"

using namespace file_layer_test;

namespace {
constexpr uint32_t kRecord = 0x05420000;  // a block record built by the tests

class FilePublicTest : public FileLayerTest {};

// The test for existence is an open and a close, so a hit costs one CloseHandle and a miss none,
// and a missing file must not be fatal.
TEST_F(FilePublicTest, ExistsOpensForReadingAndLeavesNothingOpen) {
  tree.write("game/present.dat", "abc");
  EXPECT_EQ(run(kFileExists, {name("present.dat")}), 1u);
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_EQ(count_calls("CloseHandle"), 1);
  EXPECT_EQ(run(kFileExists, {name("missing.dat")}), 0u);
  EXPECT_EQ(count_calls("CloseHandle"), 1);  // nothing to close
  EXPECT_EQ(entries_in_use(), 0);
  EXPECT_TRUE(fatal->calls.empty());
}

TEST_F(FilePublicTest, CreateTruncatesAnExistingFileAndReportsSizeZero) {
  tree.write("user/save/slot1.sav", pattern(900));
  for (uint32_t a : {kHandleVar, kOffsetVar, kSizeVar}) guest_w32(a, 0x77777777);
  EXPECT_EQ(run(kFileCreate, {name("save\\slot1.sav"), kHandleVar, kOffsetVar, kSizeVar}), 1u);
  uint32_t h = guest_r32(kHandleVar);
  EXPECT_EQ(h, 0xFFFFFFFFu);
  EXPECT_EQ(guest_r32(kOffsetVar), 0u);
  EXPECT_EQ(guest_r32(kSizeVar), 0u);
  auto creates = calls_of("CreateFileA");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_EQ(creates[0].args[4], 2u);  // CREATE_ALWAYS
  EXPECT_EQ(guest_r32(entry_address(h) + kFileEntryMode), kFileModeCreateFile);
  EXPECT_EQ(run(kFileClose, {h}), 1u);
  EXPECT_EQ(tree.read("user/save/slot1.sav"), "");
}

TEST_F(FilePublicTest, CreateWithoutOffsetAndSizeAddressesAndItsFailure) {
  EXPECT_EQ(run(kFileCreate, {name("new.bin"), kHandleVar, 0, 0}), 1u);
  EXPECT_NE(guest_r32(kHandleVar), 0u);
  // Closed here so that the entry count at the end speaks for the failed create alone.
  run(kFileClose, {guest_r32(kHandleVar)});
  // A name that cannot be written (the root itself) fails and clears all three variables.
  for (uint32_t a : {kHandleVar, kOffsetVar, kSizeVar}) guest_w32(a, 0x77777777);
  EXPECT_EQ(run(kFileCreate, {name("C:\\KVR"), kHandleVar, kOffsetVar, kSizeVar}), 0u);
  EXPECT_EQ(guest_r32(kHandleVar), 0u);
  EXPECT_EQ(guest_r32(kOffsetVar), 0u);
  EXPECT_EQ(guest_r32(kSizeVar), 0u);
  EXPECT_EQ(entries_in_use(), 0);
}

TEST_F(FilePublicTest, SaveWritesTheDataThroughATemporaryBlockRecord) {
  // 25000 is more than one 16384-byte piece, so the save has to go on after the first write.
  std::string data = pattern(25000, 3);
  put(kData, data);
  EXPECT_EQ(run(kFileSave, {name("config\\setup.cfg"), kData, 25000}), 1u);
  EXPECT_TRUE(tree.read("user/config/setup.cfg") == data);
  EXPECT_EQ(entries_in_use(), 0);
  // The record handed on carries the data address and the size.
  ASSERT_EQ(handle_data->calls.size(), 1u);
  uint32_t record = handle_data->calls[0].stack[0];
  // Both the data and the size are looked up through one and the same record. It is only compared
  // by address here, since the save has already returned.
  EXPECT_EQ(handle_size->calls[0].stack[0], record);

  EXPECT_EQ(run(kFileSaveDataEx, {name("other.cfg"), kData, 10, 1}), 1u);
  EXPECT_EQ(tree.read("user/other.cfg"), data.substr(0, 10));
}

TEST_F(FilePublicTest, SaveOfABlockRecordAndTheFatalFlag) {
  std::string data = pattern(300, 9);
  put(kData, data);
  // Clears the ten words of the record first, so that only the data address and the size hold
  // values.
  for (uint32_t i = 0; i < 40; i += 4) guest_w32(kRecord + i, 0);
  guest_w32(kRecord + kFileBlockRecordData, kData);
  guest_w32(kRecord + kFileBlockRecordSize, 300);
  EXPECT_EQ(run(kFileSaveHandle, {name("block.bin"), kRecord}), 1u);
  EXPECT_TRUE(tree.read("user/block.bin") == data);
  EXPECT_EQ(run(kFileTrySaveHandle, {name("block2.bin"), kRecord}), 1u);
  EXPECT_TRUE(tree.read("user/block2.bin") == data);

  // A file that cannot be made: quietly 0 with the flag clear, fatal with it set.
  uint32_t bad = name("C:\\KVR");
  // The name is the root folder, which cannot be opened as a file. The data and the record are
  // good, so the outcome depends on the fatal flag alone.
  EXPECT_EQ(run(kFileTrySaveHandle, {bad, kRecord}), 0u);
  EXPECT_EQ(run(kFileSave, {bad, kData, 10}), 0u);
  EXPECT_EQ(run(kFileSaveDataEx, {bad, kData, 10, 0}), 0u);
  EXPECT_TRUE(fatal->calls.empty());
  EXPECT_THROW(run(kFileSaveHandle, {bad, kRecord}), FatalStop);
  ASSERT_EQ(fatal->calls.size(), 1u);
  EXPECT_EQ(fatal_args()[0], kFileMsgSaveFailed);
  EXPECT_EQ(fatal_args()[1], bad);
  fatal_returns = true;
  // With the fatal stop returning, the routine still answers 0. The count of 2 includes the stop
  // from kFileSaveHandle above.
  EXPECT_EQ(run(kFileSaveDataEx, {bad, kData, 10, 1}), 0u);
  EXPECT_EQ(fatal->calls.size(), 2u);
  EXPECT_EQ(entries_in_use(), 0);
}

class FileFindTest : public FileLayerTest {
 protected:
  // Walks a whole search and returns the names sorted, because the order in which Windows lists
  // them is not fixed. Each name is copied before the next call, since all of them arrive in the
  // one buffer at kFileFoundName.
  std::vector<std::string> search(const std::string& pattern_text) {
    std::vector<std::string> found;
    uint32_t at = run(kFileFindFirst, {name(pattern_text)});
    while (at != 0) {
      EXPECT_EQ(at, kFileFoundName);
      found.push_back(guest_string(at));
      at = run(kFileFindNext, {});
      // Ends the loop if a search never runs out; no test here comes near 50 matches.
      if (found.size() > 50) break;
    }
    std::sort(found.begin(), found.end());
    return found;
  }
};

TEST_F(FileFindTest, FindsFilesAndSkipsFolders) {
  tree.write("game/one.trk", "1");
  tree.write("game/two.trk", "2");
  tree.folder("game/dir.trk");
  tree.write("user/three.trk", "3");
  tree.write("game/other.dat", "x");
  // Names from the game and the user folder come back in one search, in upper case.
  EXPECT_EQ(search("*.trk"), (std::vector<std::string>{"ONE.TRK", "THREE.TRK", "TWO.TRK"}));
  EXPECT_EQ(guest_r32(kFileSearchHandle), 0xFFFFFFFFu);  // the search ended itself
  EXPECT_EQ(count_calls("FindClose"), 1);
  EXPECT_EQ(run(kFileFindNext, {}), 0u);  // no search running
  // dir.trk matches too, so there are four hits: the first comes from the find-first call, three
  // from FindNextFileA, and a fourth call finds the end. The request without a search makes none.
  EXPECT_EQ(count_calls("FindNextFileA"), 4);  // three more names, then the end
}

TEST_F(FileFindTest, APatternOfOnlyFoldersFindsNothingAndLeavesNoSearch) {
  tree.folder("game/alpha.dir");
  tree.folder("game/beta.dir");
  // The first call itself steps over both folders, reaches the end and closes the search.
  EXPECT_EQ(run(kFileFindFirst, {name("*.dir")}), 0u);
  EXPECT_EQ(guest_r32(kFileSearchHandle), 0xFFFFFFFFu);
  EXPECT_EQ(count_calls("FindClose"), 1);
  EXPECT_EQ(run(kFileFindFirst, {name("*.none")}), 0u);
  EXPECT_EQ(guest_r32(kFileSearchHandle), 0xFFFFFFFFu);
}

TEST_F(FileFindTest, ANewSearchEndsTheOneBefore) {
  tree.write("game/a.rpl", "1");
  tree.write("game/b.rpl", "2");
  EXPECT_EQ(run(kFileFindFirst, {name("*.rpl")}), kFileFoundName);
  uint32_t first_search = guest_r32(kFileSearchHandle);
  EXPECT_NE(first_search, 0xFFFFFFFFu);
  // The second pattern fits one file, so the next request ends it.
  EXPECT_EQ(run(kFileFindFirst, {name("a.rpl")}), kFileFoundName);
  auto closes = calls_of("FindClose");
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].args[0], first_search);
  EXPECT_EQ(guest_string(kFileFoundName), "A.RPL");
  EXPECT_EQ(run(kFileFindNext, {}), 0u);
}
}  // namespace
