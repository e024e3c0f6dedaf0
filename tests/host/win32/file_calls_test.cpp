// The file calls through their stubs, as the game calls them: opens by every disposition, reads,
// writes, seeks, sizes, deletes and attributes, last-error values, and the file log.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/win32/crc32.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
using file_test::kBufferAddress;

// Switches the log variable for this process. On Windows, _putenv with nothing after the equals
// sign removes the variable, which matches unsetenv elsewhere. FileLogLines follows each change
// with emu_fs_reset.
void set_file_log(bool on) {
#ifdef _WIN32
  _putenv(on ? "KVR_FILELOG=1" : "KVR_FILELOG=");
#else
  if (on) {
    setenv("KVR_FILELOG", "1", 1);
  } else {
    unsetenv("KVR_FILELOG");
  }
#endif
}
using file_test::kWordAddress;

class FileCallsTest : public FileCallsFixture {};

// Copies up to the first zero byte, so the guest address must hold a zero-terminated text.
std::string guest_string(uint32_t address) { return reinterpret_cast<const char*>(guest_ptr(address)); }

// The total of 14 and the lookup of each expected name work together: a missing row fails the
// lookup, an extra one fails the count. The argument counts matter because Win32 calls are
// stdcall, where the callee removes its arguments from the stack; a new export needs a row here
// and a new total.
TEST_F(FileCallsTest, ExportRowsAndArgumentCounts) {
  struct Row {
    const char* name;
    int32_t args;
  };
  const Row rows[] = {{"CreateFileA", 7},        {"ReadFile", 5},          {"WriteFile", 5},
                      {"SetFilePointer", 4},     {"GetFileSize", 2},       {"DeleteFileA", 1},
                      {"GetFileAttributesA", 1}, {"FindFirstFileA", 2},    {"FindNextFileA", 2},
                      {"FindClose", 1},          {"GetCurrentDirectoryA", 2}, {"SetCurrentDirectoryA", 1},
                      {"GetDiskFreeSpaceA", 5},  {"GetDriveTypeA", 1}};
  int n = 0;
  // The table has no stored length; a row with a null name ends it.
  for (const EmuExport* e = emu_file_exports; e->name; ++e) ++n;
  EXPECT_EQ(n, 14);
  for (const Row& row : rows) {
    const EmuExport* found = nullptr;
    for (const EmuExport* e = emu_file_exports; e->name; ++e) {
      if (std::strcmp(e->name, row.name) == 0) found = e;
    }
    ASSERT_NE(found, nullptr) << row.name;
    EXPECT_EQ(found->arg_count, row.args) << row.name;
    EXPECT_NE(found->function, nullptr) << row.name;
  }
}

TEST_F(FileCallsTest, ReadsAFileOfTheCopyInAnyCase) {
  // The file is stored in upper case and opened in lower case. Its 16 characters are chosen so
  // that each one shows its own offset, which makes the positions below easy to follow.
  tree.write("game/FRONTEND/ART/TITLE.QFS", "0123456789abcdef");
  uint32_t h = open_read("frontend\\art\\title.qfs");
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(read(h, 4), "0123");
  EXPECT_EQ(read(h, 4), "4567");
  // Seek modes are 0 for the start, 1 for the current position and 2 for the end. From 2, reading
  // 3 bytes moves to 5; -4 from the end of 16 gives 12; the next read asks for 100 bytes but gets
  // the last 4 and stops at 16.
  EXPECT_EQ(seek(h, 2, 0), 2u);
  EXPECT_EQ(read(h, 3), "234");
  EXPECT_EQ(seek(h, -4, 2), 12u);
  EXPECT_EQ(read(h, 100), "cdef");
  // A read at the end returns 1 with a count of 0.
  uint32_t result = 0;
  EXPECT_EQ(read(h, 10, &result), "");
  EXPECT_EQ(result, 1u);
  EXPECT_EQ(guest_r32(kWordAddress), 0u);
  // The read at the end left the position at 16, so -3 gives 13. Then +5 gives 18, which is past
  // the end of the 16 bytes and still accepted.
  EXPECT_EQ(seek(h, -3, 1), 13u);
  EXPECT_EQ(seek(h, 5, 1), 18u);
  // A target before the start keeps the position.
  EXPECT_EQ(seek(h, -100, 0), 18u);
  // Mode 7 is none of the three modes. The call moves nothing and answers the current position,
  // not an error value.
  EXPECT_EQ(seek(h, 0, 7), 18u);
  // A non-zero value goes in first, so the check below proves that the call wrote the high half of
  // the size as 0.
  guest_w32(kWordAddress, 0x1234);
  EXPECT_EQ(game_call("GetFileSize", {h, kWordAddress}), 16u);
  EXPECT_EQ(guest_r32(kWordAddress), 0u);
  EXPECT_EQ(game_call("GetFileSize", {h, 0}), 16u);
  EXPECT_EQ(seek(h, 0, 1), 18u) << "the size query keeps the position";
  // A read-count address of 0 is allowed.
  seek(h, 0, 0);
  // Calls the export directly because the read helper leaves its count at kWordAddress, while this
  // case needs a count address of 0.
  EXPECT_EQ(game_call("ReadFile", {h, kBufferAddress, 2, 0, 0}), 1u);
}

TEST_F(FileCallsTest, MissingFilesAndBadHandles) {
  EXPECT_EQ(open_read("frontend\\art\\none.qfs"), kInvalidHandleValue);
  EXPECT_EQ(emu_last_error, kErrorFileNotFound);
  // The folder is made directly on the host after a lookup of the same path has already failed, so
  // cached listings are dropped before the next open.
  tree.folder("game/FRONTEND/ART");
  emu_dir_cache_clear();
  EXPECT_EQ(open_read("frontend\\art"), kInvalidHandleValue) << "a folder is not opened as a file";

  // Handle values that name no open file. 0xFFFFFFFF deserves its own row because it is both the
  // failed-open value and the Win32 pseudo handle of the current process.
  struct Row {
    const char* name;
    uint32_t handle;
  };
  const Row rows[] = {{"zero", 0}, {"not a multiple of 4", 0x1002}, {"never handed out", 0x2000},
                      {"pseudo process", 0xFFFFFFFF}};
  for (const Row& row : rows) {
    emu_last_error = 0;
    // Starts at 5 so that a result the read never filled in would not pass for the expected 0.
    uint32_t r = 5;
    read(row.handle, 4, &r);
    EXPECT_EQ(r, 0u) << row.name;
    EXPECT_EQ(emu_last_error, kErrorInvalidHandle) << row.name;
    // Cleared again so that the invalid-handle error must come from the write and is not left over
    // from the read.
    emu_last_error = 0;
    // A failed write shows as 0xFFFFFFFF from the helper, so it cannot be confused with a count of
    // 0. SetFilePointer and GetFileSize use the same value as their own failure answer.
    EXPECT_EQ(write(row.handle, "x"), 0xFFFFFFFFu) << row.name;
    EXPECT_EQ(emu_last_error, kErrorInvalidHandle) << row.name;
    EXPECT_EQ(seek(row.handle, 0, 0), 0xFFFFFFFFu) << row.name;
    EXPECT_EQ(game_call("GetFileSize", {row.handle, 0}), 0xFFFFFFFFu) << row.name;
  }
  // A closed file names nothing.
  tree.write("game/A.DAT", "a");
  emu_dir_cache_clear();
  uint32_t h = open_read("a.dat");
  ASSERT_NE(h, kInvalidHandleValue);
  close(h);
  uint32_t r = 5;
  read(h, 1, &r);
  EXPECT_EQ(r, 0u);
  EXPECT_EQ(emu_last_error, kErrorInvalidHandle);
}

TEST_F(FileCallsTest, SuccessNeverClearsTheLastError) {
  tree.write("game/A.DAT", "a");
  // The failing open comes first to leave an error behind; the successful open after it must not
  // change that value. This is why other tests set emu_last_error to 0 before the call they check.
  EXPECT_EQ(open_read("none"), kInvalidHandleValue);
  ASSERT_NE(open_read("a.dat"), kInvalidHandleValue);
  EXPECT_EQ(emu_last_error, kErrorFileNotFound);
}

TEST_F(FileCallsTest, StandardHandlesSwallowWrites) {
  // The picks include 16 and 31, the two ends of the range that accepts writes; 32 below is the
  // first value past it and is refused. Accepted writes report their full length.
  for (uint32_t h : {16u, 20u, 21u, 22u, 31u}) {
    EXPECT_EQ(write(h, "hello"), 5u) << h;
  }
  EXPECT_EQ(game_call("WriteFile", {21, kBufferAddress, 9, 0, 0}), 1u);
  EXPECT_EQ(write(32, "x"), 0xFFFFFFFFu);
  EXPECT_EQ(emu_last_error, kErrorInvalidHandle);
}

TEST_F(FileCallsTest, WritesGoToTheUserFolder) {
  // No game file of this name exists, and the open makes the missing folders on the user side as
  // well as the file.
  uint32_t h = open("gamedata\\savegame\\slot1.sav", kRead | kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(write(h, "save data"), 9u);
  // Written through at once: another reader sees it while the handle is open.
  EXPECT_EQ(tree.read("user/gamedata/savegame/slot1.sav"), "save data");
  EXPECT_EQ(seek(h, 0, 0), 0u);
  EXPECT_EQ(read(h, 4), "save");
  // Reads and writes share one position. Reading "save" leaves it at 4, so the "!" replaces the
  // space and turns "save data" into "save!data".
  EXPECT_EQ(write(h, "!"), 1u);
  close(h);
  EXPECT_EQ(tree.read("user/gamedata/savegame/slot1.sav"), "save!data");
  EXPECT_FALSE(tree.exists("game/gamedata"));
  EXPECT_EQ(content("gamedata\\savegame\\slot1.sav"), "save!data");
}

// The folders start-up chooses can be anywhere: names with spaces and non-ASCII letters, deep
// paths, and either folder inside the other.
struct PlacementRow {
  // One pair of host folders, both relative to the test tree; name only labels a failure.
  const char* name;
  const char* game;
  const char* user;
};
// When adding a name with \x escapes, note that an escape runs on over every hex digit that
// follows: a letter from a to f or a digit right after it would be swallowed unless the literal is
// split.
const PlacementRow kPlacementRows[] = {
    {"spaces and brackets", "My Games/Torvo copy (1)", "Users/Ann Smith/AppData/Local/KVRPV"},
#ifndef _WIN32  // the test tree's narrow names are in the ANSI code page there, the file system's in UTF-8
    {"non-ASCII letters", "Spiele/K\xc3\xb6nig", "Benutzer/J\xc3\xbcrgen/KVRPV"},
#endif
    {"user folder inside the game folder", "copy", "copy/USER"},
    {"game folder inside the user folder", "kvrpv/game", "kvrpv"},
};

TEST_F(FileCallsTest, GameAndUserFoldersPlacedAnywhere) {
  for (const PlacementRow& row : kPlacementRows) {
    SCOPED_TRACE(row.name);
    // The folders move for each row, so the test uses the game-file and user-file helpers. The
    // fixed "game/" and "user/" tree paths used elsewhere would not follow the move.
    place_folders(row.game, row.user);
    write_game_file("GAMEDATA/CONFIG/CONFIG.DAT", "settings-of-the-copy");
    write_game_file("SIMDATA/CARS/A.DAT", "car data");
    EXPECT_EQ(content("simdata\\cars\\a.dat"), "car data");

    // The file exists only in the game folder. Opening it for writing copies it to the user folder
    // first, so writing 8 bytes changes "settings" to "SETTINGS" and keeps "-of-the-copy".
    uint32_t h = open("gamedata\\config\\config.dat", kRead | kWrite, kOpenExisting);
    ASSERT_NE(h, kInvalidHandleValue);
    EXPECT_EQ(write(h, "SETTINGS"), 8u);
    close(h);
    EXPECT_EQ(read_user_file("gamedata/config/config.dat"), "SETTINGS-of-the-copy");
    EXPECT_EQ(read_game_file("GAMEDATA/CONFIG/CONFIG.DAT"), "settings-of-the-copy") << "the copy is never written";
    // Once the user copy exists it hides the game's file, so the same name now reads back the
    // changed text.
    EXPECT_EQ(content("gamedata\\config\\config.dat"), "SETTINGS-of-the-copy");

    h = open("gamedata\\savegame\\slot1.sav", kWrite, kCreateAlways);
    ASSERT_NE(h, kInvalidHandleValue);
    EXPECT_EQ(write(h, "save"), 4u);
    close(h);
    EXPECT_TRUE(user_file_exists("gamedata/savegame/slot1.sav"));
    EXPECT_FALSE(game_file_exists("gamedata/savegame/slot1.sav"));
  }
}

// One way of opening f.dat for writing. The opens field tells whether a handle is expected;
// content_after is checked on the host file whether or not the open succeeded.
struct DispositionRow {
  const char* name;
  uint32_t disposition;
  bool user_file_before;
  bool opens;
  const char* content_after;  // after writing "N" at the start; nullptr: no file
};

// The old content is "old" and the test writes "N" at the start, so the result tells the cases
// apart: "Nld" means the content was kept, "N" that it was emptied first. CREATE_NEW and
// TRUNCATE_EXISTING behave alike here: both empty an existing file and create a missing one.
const DispositionRow kDispositionRows[] = {
    {"CREATE_NEW on an existing file truncates it", kCreateNew, true, true, "N"},
    {"CREATE_NEW on a new file", kCreateNew, false, true, "N"},
    {"CREATE_ALWAYS existing", kCreateAlways, true, true, "N"},
    {"OPEN_EXISTING existing keeps the rest", kOpenExisting, true, true, "Nld"},
    {"OPEN_EXISTING missing fails", kOpenExisting, false, false, nullptr},
    {"OPEN_ALWAYS existing keeps the rest", kOpenAlways, true, true, "Nld"},
    {"OPEN_ALWAYS missing creates", kOpenAlways, false, true, "N"},
    {"TRUNCATE_EXISTING existing", kTruncateExisting, true, true, "N"},
    {"TRUNCATE_EXISTING missing creates", kTruncateExisting, false, true, "N"},
    {"disposition 0 fails", 0, true, false, "old"},
    {"disposition 6 fails", 6, false, false, nullptr},
};

TEST_F(FileCallsTest, WriteDispositions) {
  for (const DispositionRow& row : kDispositionRows) {
    SCOPED_TRACE(row.name);
    std::error_code ec;
    // Each row must start without the previous row's file. The error_code overload reports trouble
    // without throwing, and the cached listings are dropped because this removal bypasses the
    // emulated calls.
    fs::remove_all(tree.root() / "user/gamedata", ec);
    emu_dir_cache_clear();
    if (row.user_file_before) tree.write("user/gamedata/f.dat", "old");
    emu_last_error = 0;
    uint32_t h = open("gamedata\\f.dat", kWrite, row.disposition);
    EXPECT_EQ(h != kInvalidHandleValue, row.opens);
    if (h == kInvalidHandleValue) {
      // Every refused open gives the same error, also for dispositions 0 and 6, which are outside
      // the valid range of 1 to 5. With disposition 0 the existing file must still hold "old"
      // afterwards.
      EXPECT_EQ(emu_last_error, kErrorFileNotFound);
    } else {
      EXPECT_EQ(write(h, "N"), 1u);
      close(h);
    }
    if (row.content_after) {
      EXPECT_EQ(tree.read("user/gamedata/f.dat"), row.content_after);
    } else {
      EXPECT_FALSE(tree.exists("user/gamedata/f.dat"));
    }
  }
}

TEST_F(FileCallsTest, OpenForWritingCopiesTheGameFileFirst) {
  tree.write("game/GAMEDATA/CONFIG/CONFIG.DAT", "settings-of-the-copy");
  uint32_t h = open("GAMEDATA\\CONFIG\\CONFIG.DAT", kRead | kWrite, kOpenExisting);
  ASSERT_NE(h, kInvalidHandleValue);
  // Reading before writing shows that the new user copy already holds the game file's content. The
  // read moved the position to 8, so the seek back to 0 is needed for the write to land on the
  // first word.
  EXPECT_EQ(read(h, 8), "settings");
  EXPECT_EQ(seek(h, 0, 0), 0u);
  EXPECT_EQ(write(h, "SETTINGS"), 8u);
  close(h);
  EXPECT_EQ(tree.read("user/gamedata/config/config.dat"), "SETTINGS-of-the-copy");
  EXPECT_EQ(tree.read("game/GAMEDATA/CONFIG/CONFIG.DAT"), "settings-of-the-copy") << "the copy is never written";
  EXPECT_EQ(content("gamedata\\config\\config.dat"), "SETTINGS-of-the-copy");

  // CREATE_ALWAYS makes no copy first.
  tree.write("game/GAMEDATA/CONFIG/OTHER.DAT", "other");
  h = open("gamedata\\config\\other.dat", kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  close(h);
  // Had the game file been copied and kept, this would read "other".
  EXPECT_EQ(tree.read("user/gamedata/config/other.dat"), "");
}

TEST_F(FileCallsTest, DeleteTouchesOnlyTheUserFolder) {
  tree.write("game/GAMEDATA/SAVEGAME/OLD.SAV", "game");
  tree.write("user/gamedata/savegame/mine.sav", "user");
  // The game could open this file, but deleting it answers 0 because it exists only in the game
  // folder.
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("gamedata\\savegame\\old.sav")}), 0u);
  EXPECT_TRUE(tree.exists("game/GAMEDATA/SAVEGAME/OLD.SAV"));
  // The upper-case name finds the lower-case file. The second delete of the same file then answers
  // 0, so a delete reports whether it really removed something.
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("gamedata\\savegame\\MINE.SAV")}), 1u);
  EXPECT_FALSE(tree.exists("user/gamedata/savegame/mine.sav"));
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("gamedata\\savegame\\mine.sav")}), 0u);
  // Neither a folder nor the user folder itself.
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("gamedata\\savegame")}), 0u);
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("C:\\KVR")}), 0u);
  EXPECT_TRUE(fs::is_directory(tree.root() / "user/gamedata/savegame"));
}

TEST_F(FileCallsTest, AttributesOfFilesFoldersAndTheRoot) {
  tree.write("game/FRONTEND/ART/TITLE.QFS", "t");
  struct Row {
    const char* name;
    uint32_t expected;
  };
  // 16 marks a folder, 32 an ordinary file and 0xFFFFFFFF a failure. The empty name means the
  // current folder, which is the root here, so it gets the same answer as C:\KVR.
  const Row rows[] = {{"C:\\KVR", 16},         {"", 16},           {"frontend", 16},
                      {"FRONTEND\\ART\\title.qfs", 32}, {"frontend\\none", 0xFFFFFFFF}};
  for (const Row& row : rows) {
    emu_last_error = 0;
    EXPECT_EQ(game_call("GetFileAttributesA", {guest_text(row.name)}), row.expected) << row.name;
    // A successful query must leave the cleared error at 0; only the missing name sets one.
    EXPECT_EQ(emu_last_error, row.expected == 0xFFFFFFFF ? kErrorFileNotFound : 0u) << row.name;
  }
}

// The current folder: set only to folders found in the user or the game folder; relative names
// of opens, writes, deletes and searches resolve against it.
TEST_F(FileCallsTest, CurrentFolderMovesRelativePaths) {
  write_game_file("GameData/Replay/demo.rpl", "game replay");
  write_user_file("gamedata/savegame/mine.sav", "user event");
  write_game_file("root.txt", "at the root");
  // Asks for the current folder and also checks that the returned count is the text length without
  // its final zero.
  auto current = [&]() {
    const uint32_t n = game_call("GetCurrentDirectoryA", {511, kBufferAddress});
    std::string text = guest_string(kBufferAddress);
    EXPECT_EQ(n, text.size());
    return text;
  };
  EXPECT_EQ(current(), "C:\\KVR");

  struct Move {
    const char* path;
    uint32_t ok;
    const char* after;
  };
  // The order of the rows matters, since each starts from the folder the one before left. From
  // gamedata\savegame, four steps up pass the root after two and stay there. The last row shows
  // that the reported path is in lower case without a trailing backslash, however it was typed or
  // stored.
  const Move moves[] = {
      {"gamedata\\replay", 1, "C:\\KVR\\gamedata\\replay"},    // in the game folder only
      {"..\\savegame", 1, "C:\\KVR\\gamedata\\savegame"},      // relative to the current one, user folder
      {"nowhere", 0, "C:\\KVR\\gamedata\\savegame"},             // missing: fails, nothing changes
      {"C:\\KVR\\root.txt", 0, "C:\\KVR\\gamedata\\savegame"},  // a file is no folder
      {"..\\..\\..\\..", 1, "C:\\KVR"},                          // never above the root
      {"C:\\KVR\\GAMEDATA\\REPLAY\\", 1, "C:\\KVR\\gamedata\\replay"},
  };
  for (const Move& m : moves) {
    SCOPED_TRACE(m.path);
    emu_last_error = 0;
    EXPECT_EQ(game_call("SetCurrentDirectoryA", {guest_text(m.path)}), m.ok);
    if (!m.ok) {
      EXPECT_EQ(emu_last_error, kErrorPathNotFound);
    }
    EXPECT_EQ(current(), m.after);
  }

  // Relative names now look in gamedata\replay; rooted names do not move.
  uint32_t h = open_read("DEMO.RPL");
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(read(h, 64), "game replay");
  EXPECT_NE(open_read("\\root.txt"), kInvalidHandleValue);
  // root.txt does exist at the root, but a relative open looks only in the current folder and does
  // not fall back.
  EXPECT_EQ(open_read("root.txt"), kInvalidHandleValue);
  EXPECT_EQ(game_call("GetFileAttributesA", {guest_text("..\\savegame\\mine.sav")}), kFileAttributeArchive);

  // A write lands in the user folder's copy of the current folder; a delete there too.
  h = open("new.rpl", kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  close(h);
  EXPECT_TRUE(user_file_exists("gamedata/replay/new.rpl"));
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("new.rpl")}), 1u);
  EXPECT_FALSE(user_file_exists("gamedata/replay/new.rpl"));
  // The game folder's files are never deleted.
  EXPECT_EQ(game_call("DeleteFileA", {guest_text("demo.rpl")}), 0u);
  EXPECT_TRUE(game_file_exists("GameData/Replay/demo.rpl"));

  // A search of a bare pattern lists the current folder.
  const uint32_t find = game_call("FindFirstFileA", {guest_text("*.rpl"), file_test::kRecordAddress});
  ASSERT_NE(find, kInvalidHandleValue);
  // Searches return names in upper case, so the comparison ignores case.
  EXPECT_EQ(emu_stricmp(guest_string(file_test::kRecordAddress + 44).c_str(), "demo.rpl"), 0);
  // One match is all there is: new.rpl was deleted above, and demo.rpl is the only .rpl file left
  // in the folder.
  EXPECT_EQ(game_call("FindNextFileA", {find, file_test::kRecordAddress}), 0u);
  game_call("FindClose", {find});

  // A reset of the file system puts the current folder back at the root.
  emu_fs_reset();
  EXPECT_EQ(emu_fs_current_folder(), "");
}

TEST_F(FileCallsTest, FolderAndDriveAnswers) {
  // GetCurrentDirectoryA copies only when the text and its zero fit, else answers the size needed.
  std::memset(guest_ptr(kBufferAddress), 'z', 16);
  // "C:\KVR" has 6 characters and needs 7 bytes with its zero. A size of 6 is too small, so the
  // answer is 7 and the buffer stays untouched; a size of 7 succeeds and answers 6, without the
  // zero. The "z" bytes make any stray write visible.
  EXPECT_EQ(game_call("GetCurrentDirectoryA", {6, kBufferAddress}), 7u);
  EXPECT_EQ(guest_r8(kBufferAddress), 'z');
  EXPECT_EQ(game_call("GetCurrentDirectoryA", {7, kBufferAddress}), 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kBufferAddress)), "C:\\KVR");
  EXPECT_EQ(guest_r8(kBufferAddress + 7), 'z');
  // Changing to another drive's root is accepted, yet the reported folder is still C:\KVR.
  EXPECT_EQ(game_call("SetCurrentDirectoryA", {guest_text("D:\\")}), 1u);
  EXPECT_EQ(game_call("GetCurrentDirectoryA", {260, kBufferAddress}), 6u);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kBufferAddress)), "C:\\KVR");

  // The marker value shows which words the call writes. The third argument is 0 in the first call,
  // so the word at +4 must keep its marker.
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kWordAddress + 4 * i, 0xAAAAAAAA);
  EXPECT_EQ(game_call("GetDiskFreeSpaceA",
                      {guest_text("C:\\"), kWordAddress, 0, kWordAddress + 8, kWordAddress + 12}),
            1u);
  EXPECT_EQ(guest_r32(kWordAddress), 8u);
  EXPECT_EQ(guest_r32(kWordAddress + 4), 0xAAAAAAAAu);
  // With 8 sectors of 512 bytes to a cluster, 60000 free clusters are 245,760,000 bytes and the
  // 120000 in total are 491,520,000. Both fit in a signed 32-bit number.
  EXPECT_EQ(guest_r32(kWordAddress + 8), 60000u);
  EXPECT_EQ(guest_r32(kWordAddress + 12), 120000u);
  // Each output address may be 0 on its own, and so may the drive name.
  EXPECT_EQ(game_call("GetDiskFreeSpaceA", {0, 0, kWordAddress + 4, 0, 0}), 1u);
  EXPECT_EQ(guest_r32(kWordAddress + 4), 512u);
  for (const char* drive : {"C:\\", "D:\\", "Z:\\"}) EXPECT_EQ(game_call("GetDriveTypeA", {guest_text(drive)}), 3u);
}

TEST_F(FileCallsTest, BuffersOutsideGuestMemoryAreRefused) {
  tree.write("game/A.DAT", "abcdef");
  uint32_t h = open_read("a.dat");
  ASSERT_NE(h, kInvalidHandleValue);
  emu_last_error = 0;
  // Only 2 of the 6 bytes fit before the end of guest memory. The call must refuse the whole read,
  // not shorten it.
  EXPECT_EQ(game_call("ReadFile", {h, kGuestMemorySize - 2, 6, kWordAddress, 0}), 0u);
  EXPECT_EQ(emu_last_error, kErrorNoAccess);
  // In 32 bits, 0xFFFFFFF0 + 0x100 wraps round to 0xF0, which looks like a valid end. A range
  // check that adds before comparing would let it through.
  EXPECT_EQ(game_call("ReadFile", {h, 0xFFFFFFF0, 0x100, kWordAddress, 0}), 0u);
  EXPECT_EQ(seek(h, 0, 1), 0u) << "nothing was read";
  // A buffer that ends exactly at the end of guest memory is fine.
  EXPECT_EQ(game_call("ReadFile", {h, kGuestMemorySize - 6, 6, kWordAddress, 0}), 1u);
  EXPECT_EQ(std::memcmp(guest_ptr(kGuestMemorySize - 6), "abcdef", 6), 0);
  uint32_t w = open("out.dat", kWrite, kCreateAlways);
  ASSERT_NE(w, kInvalidHandleValue);
  // The write has the same wrap: 0xFFFFFF00 + 0x200 becomes 0x100.
  EXPECT_EQ(game_call("WriteFile", {w, 0xFFFFFF00, 0x200, kWordAddress, 0}), 0u);
  EXPECT_EQ(emu_last_error, kErrorNoAccess);
}

TEST_F(FileCallsTest, FileLogLines) {
  tree.write("game/FRONTEND/ART/T.QFS", "log me");
  // The variable must be set before the reset. The game and user folders are then given again,
  // since the reset also puts the file system's state back to its start.
  set_file_log(true);
  emu_fs_reset();
  emu_fs_set_game_folder(tree.text("game").c_str());
  emu_fs_set_user_folder(tree.text("user").c_str());
  {
    // The capture lives only in this block, so it covers just the calls under test and ends before
    // the log is switched off.
    file_test::LogCapture log;
    uint32_t h = open_read("FRONTEND\\ART\\T.QFS");
    ASSERT_NE(h, kInvalidHandleValue);
    read(h, 100);
    // From the end of the 6-byte file, -2 gives position 4, the value the seek line must show.
    seek(h, -2, 2);
    uint32_t w = open("x.dat", kWrite, kCreateAlways);
    char line[512];
    std::snprintf(line, sizeof line, "open FRONTEND\\ART\\T.QFS -> %s h=%x",
                  tree.text("game/FRONTEND/ART/T.QFS").c_str(), h);
    EXPECT_EQ(log.count(line), 1) << log.text();
    // The expected line names the position before the read, the count asked for, the count
    // received, the guest address and the checksum of the received bytes. Since want is 100 and
    // got is 6, the checksum must cover 6 bytes only.
    std::snprintf(line, sizeof line, "read h=%x at 0 want 100 got 6 -> %08x crc %08x", h, kBufferAddress,
                  emu_crc32("log me", 6));
    EXPECT_EQ(log.count(line), 1) << log.text();
    std::snprintf(line, sizeof line, "seek h=%x -2 mode 2 -> 4", h);
    EXPECT_EQ(log.count(line), 1) << log.text();
    std::snprintf(line, sizeof line, "open x.dat -> (write) h=%x", w);
    EXPECT_EQ(log.count(line), 1) << log.text();
  }
  // Turned off and reset again so that later tests in the same process do not log.
  set_file_log(false);
  emu_fs_reset();
}

TEST(FileCrc32, KnownValues) {
  EXPECT_EQ(emu_crc32("", 0), 0u);
  // 0xCBF43926 is the published check value of the common CRC-32 for these nine digits.
  EXPECT_EQ(emu_crc32("123456789", 9), 0xCBF43926u);
  // The third argument carries on from an earlier result, so a checksum computed in two pieces
  // must equal the one computed in a single pass.
  EXPECT_EQ(emu_crc32("6789", 4, emu_crc32("12345", 5)), 0xCBF43926u);
}

}  // namespace
