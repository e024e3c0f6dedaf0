// The game's environment: command line, environment block, paths.dat and kvr.cfg byte for byte,
// and the save, replay and modem folders.
#include <cstring>
#include <string>

#include "host/win32/environment_files.h"
#include "host/win32/process_calls.h"
#include "tests/kit/file_calls_fixture.h"

namespace {

// The command line and environment addresses outlive a single test, so they are reset after the
// base set-up and again before the base tear-down. CommandLineAndEnvironmentBlock relies on this:
// it expects address 0 before set-up has run.
class EnvironmentFilesTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    emu_environment_block_reset();
  }
  void TearDown() override {
    emu_environment_block_reset();
    FileCallsFixture::TearDown();
  }
};

// Builds the expected file independently of kPathsDatFolders, so a slip in that table cannot agree
// with itself. The position in the list is the record number, and repeats count: simdata/misc/ is
// both record 9 and record 17, and records 3 and 14 differ only in the case of one letter.
std::string expected_paths_dat() {
  const char* const folders[19] = {
      "gamedata/config/",  "gamedata/savegame/", "frontend/speech/", "simdata/soundbnk/", "frontend/music/",
      "frontend/art/",     "gamedata/modem/",    "frontend/movie/",  "gamedata/replay/",  "simdata/misc/",
      "simdata/etrackFm/", "simdata/ntrackFm/",  "simdata/slides/",  "simdata/carFams/",  "simdata/soundBnk/",
      "simdata/carspecs/", "simdata/dash/",      "simdata/misc/",    "frontend/show/",
  };
  // The zero fill supplies both terminators and padding. Record 1 starts at byte 80 with the 18
  // characters of gamedata/savegame/, leaving 62 zero bytes before record 2 at byte 160. A name
  // must stay shorter than 80 characters to keep its terminator.
  std::string out(19 * 80, '\0');
  for (int i = 0; i < 19; ++i) std::memcpy(&out[static_cast<size_t>(i) * 80], folders[i], std::strlen(folders[i]));
  return out;
}

TEST_F(EnvironmentFilesTest, FreshUserFolder) {
  emu_guest_environment_setup();
  std::string paths = tree.read("user/gamedata/config/paths.dat");
  // 19 records of 80 bytes make 1520. The assertion stops the test here on a wrong size, before
  // the whole contents are compared.
  ASSERT_EQ(paths.size(), 1520u);
  EXPECT_EQ(paths, expected_paths_dat());
  std::string cfg = tree.read("user/kvr.cfg");
  EXPECT_EQ(cfg, std::string("YESSOUND VIDEO ENGLISH NOREMOTE \r\n"));
  // The 34 bytes include the space after NOREMOTE and the two line-end characters: 9 + 6 + 8 + 9 +
  // 2.
  EXPECT_EQ(cfg.size(), 34u);
  for (const char* folder : {"gamedata/savegame", "gamedata/replay", "gamedata/modem"}) {
    EXPECT_TRUE(fs::is_directory(tree.root() / "user" / folder)) << folder;
    EXPECT_TRUE(fs::is_empty(tree.root() / "user" / folder)) << folder;
  }
  // Walks the whole tree, game side included, so an entry named exactly "x" is caught at any
  // depth.
  for (const auto& e : fs::recursive_directory_iterator(tree.root())) {
    EXPECT_NE(e.path().filename().string(), "x") << e.path();
  }
}

TEST_F(EnvironmentFilesTest, RecordsTableMatchesTheFile) {
  std::string expected = expected_paths_dat();
  for (uint32_t i = 0; i < kPathsDatRecords; ++i) {
    // The comparison ends at the first zero byte of each record, so it checks the name alone; the
    // padding is covered by the full comparison in FreshUserFolder.
    EXPECT_STREQ(kPathsDatFolders[i], expected.c_str() + i * kPathsDatRecordBytes) << "record " << i;
  }
}

TEST_F(EnvironmentFilesTest, FilesRewrittenSavesKept) {
  tree.write("user/gamedata/config/paths.dat", "edited by hand, much longer than it should be ... ");
  tree.write("user/kvr.cfg", "NOSOUND");
  tree.write("user/gamedata/savegame/slot1.sav", "progress");
  // The game folder holds its own file under the same name in another case. Set-up must leave it
  // as it is, and the game's later open must get the user folder's file instead.
  tree.write("game/GAMEDATA/CONFIG/PATHS.DAT", "the copy's own");
  emu_guest_environment_setup();
  EXPECT_EQ(tree.read("user/gamedata/config/paths.dat"), expected_paths_dat());
  EXPECT_EQ(tree.read("user/kvr.cfg").size(), 34u);
  EXPECT_EQ(tree.read("user/gamedata/savegame/slot1.sav"), "progress");
  EXPECT_EQ(tree.read("game/GAMEDATA/CONFIG/PATHS.DAT"), "the copy's own");
  // The game reads the user folder's files through its own paths.
  EXPECT_EQ(content("gamedata\\config\\paths.dat"), expected_paths_dat());
  EXPECT_EQ(content("kvr.cfg"), "YESSOUND VIDEO ENGLISH NOREMOTE \r\n");
  // C:\KVR is the root the game sees, so the absolute upper-case name and the bare kvr.cfg reach
  // the same file.
  EXPECT_EQ(content("C:\\KVR\\KVR.CFG"), "YESSOUND VIDEO ENGLISH NOREMOTE \r\n");
}

TEST_F(EnvironmentFilesTest, SavedGameSearchesSucceedBeforeAnySave) {
  emu_guest_environment_setup();
  for (const char* pattern : {"gamedata\\savegame\\*.*", "gamedata\\replay\\*.*", "gamedata\\modem\\*.*"}) {
    // The folders exist but hold nothing yet: the search finds no file, and the folder is there.
    EXPECT_EQ(game_call("FindFirstFileA", {guest_text(pattern), file_test::kRecordAddress}), kInvalidHandleValue)
        << pattern;
  }
  EXPECT_EQ(game_call("GetFileAttributesA", {guest_text("gamedata\\savegame")}), kFileAttributeDirectory);
  EXPECT_EQ(game_call("GetFileAttributesA", {guest_text("gamedata\\modem")}), kFileAttributeDirectory);
  // Creating one file through the game's own call shows that the folder made by set-up is the one
  // that opens and searches use: the search that failed above now succeeds.
  uint32_t h = open("gamedata\\replay\\r1.rpl", kWrite, kCreateAlways);
  ASSERT_NE(h, kInvalidHandleValue);
  close(h);
  uint32_t s = game_call("FindFirstFileA", {guest_text("gamedata\\replay\\*.*"), file_test::kRecordAddress});
  ASSERT_NE(s, kInvalidHandleValue);
  // The name field starts 44 bytes into the find record. It holds the name in upper case although
  // the file was created as r1.rpl.
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(file_test::kRecordAddress + 44)), "R1.RPL");
  game_call("FindClose", {s});
}

TEST_F(EnvironmentFilesTest, CommandLineAndEnvironmentBlock) {
  EXPECT_EQ(emu_command_line_address(), 0u);
  emu_guest_environment_setup();
  uint32_t line = emu_command_line_address();
  uint32_t env = emu_environment_address();
  ASSERT_NE(line, 0u);
  ASSERT_NE(env, 0u);
  EXPECT_GE(line, kGuestMiscStart);
  EXPECT_LT(line, kGuestMiscEnd);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(line)), "KVR_WIN.EXE");
  // An environment block is a run of zero-terminated strings closed by an extra zero, so a block
  // that starts with zeros holds no variables.
  EXPECT_EQ(guest_r32(env), 0u);
  // The process calls hand the same addresses to the game.
  EXPECT_EQ(GetCommandLineA(0), line);
  EXPECT_EQ(GetEnvironmentStrings(0), env);
}

TEST_F(EnvironmentFilesTest, NoUserFolderWritesNothing) {
  // Without a user folder, set-up still places the command line in guest memory but writes neither
  // kvr.cfg nor the gamedata folders.
  emu_fs_set_user_folder("");
  emu_guest_environment_setup();
  EXPECT_NE(emu_command_line_address(), 0u);
  EXPECT_FALSE(tree.exists("user/kvr.cfg"));
  EXPECT_FALSE(tree.exists("user/gamedata"));
}

TEST_F(EnvironmentFilesTest, UnwritableFileIsSkipped) {
  // A folder where kvr.cfg should be: the file cannot be written, the rest still is.
  tree.folder("user/kvr.cfg");
  emu_guest_environment_setup();
  // The folder in the way must survive: set-up does not remove it to make room for the file. The
  // checks below show that one failed write does not stop paths.dat or the modem folder.
  EXPECT_TRUE(fs::is_directory(tree.root() / "user/kvr.cfg"));
  EXPECT_EQ(tree.read("user/gamedata/config/paths.dat").size(), 1520u);
  EXPECT_TRUE(fs::is_directory(tree.root() / "user/gamedata/modem"));
}

}  // namespace
