// The guest file system's host operations: normalising guest paths, mapping them onto the two
// folders without regard to case, the listing cache, folders and copies, the missing-file ring.
#include <cstring>
#include <string>
#include <vector>

#include "host/runtime/crash_report.h"
#include "host/win32/file_system.h"
#include "platform/file.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
using file_test::TempTree;

// One guest path and its normal form: lower case, single forward slashes, no drive, no leading
// separator.
struct NormaliseRow {
  const char* name;
  const char* guest;
  const char* expected;
};

// A leading kvr is the install folder only in an absolute path, and only once: "\kvr\kvr\x" gives
// "kvr/x", while the relative "kvr\x" keeps its folder. A ".." at the root is dropped rather than
// refused, which is how "C:\..\..\etc\passwd" becomes "etc/passwd".
const NormaliseRow kNormaliseRows[] = {
    {"relative", "gamedata\\config\\paths.dat", "gamedata/config/paths.dat"},
    {"absolute with drive", "C:\\KVR\\GAMEDATA\\CONFIG\\PATHS.DAT", "gamedata/config/paths.dat"},
    {"other drive", "D:\\gamedata\\config\\paths.dat", "gamedata/config/paths.dat"},
    {"forward slashes", "/kvr/Frontend/Art/title.qfs", "frontend/art/title.qfs"},
    {"mixed separators", "frontend/art\\\\title.qfs", "frontend/art/title.qfs"},
    {"install root", "C:\\KVR", ""},
    {"empty", "", ""},
    {"dot components", ".\\simdata\\.\\misc\\al1.tri", "simdata/misc/al1.tri"},
    {"dot-dot never above the root", "..\\..\\FRONTEND\\ART\\X.QFS", "frontend/art/x.qfs"},
    {"dot-dot inside", "simdata\\misc\\..\\dash\\a.fsh", "simdata/dash/a.fsh"},
    {"names starting with a point kept", "\\.foo\\...", ".foo/..."},
    {"kvr dropped only first", "\\kvr\\kvr\\x", "kvr/x"},
    {"relative kvr folder kept", "kvr\\x", "kvr/x"},
    {"drive relative", "C:foo.txt", "foo.txt"},
    {"climbing absolute", "C:\\..\\..\\etc\\passwd", "etc/passwd"},
    {"unc path", "\\\\server\\share\\x", "server/share/x"},
    {"device names are kept as names", "con", "con"},
};

TEST(FileSystemNormalise, Table) {
  for (const NormaliseRow& row : kNormaliseRows) {
    char out[kEmuGuestPathSize];
    // The return value matters as much as the text: an empty result with true is the install root,
    // whereas a refusal gives an empty result with false. Device names pass here, because refusing
    // them is the job of emu_path_host_safe.
    EXPECT_TRUE(emu_path_normalise(row.guest, out, sizeof out)) << row.name;
    EXPECT_STREQ(out, row.expected) << row.name;
  }
}

TEST(FileSystemNormalise, DepthAndLength) {
  char out[kEmuGuestPathSize];
  std::string deep;
  // 64 folders and the file are 129 characters, well below the 299 that are read, so it is the
  // depth that refuses this path.
  for (int i = 0; i < 64; ++i) deep += "a\\";
  deep += "f";  // 65 components
  EXPECT_FALSE(emu_path_normalise(deep.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
  // Depth counts what is kept: going down and up again is fine.
  std::string wander;
  // 50 rounds write 101 components in 251 characters, but no more than one folder is kept at any
  // moment.
  for (int i = 0; i < 50; ++i) wander += "a\\..\\";
  wander += "f";
  EXPECT_TRUE(emu_path_normalise(wander.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "f");
  // At most 299 characters are read.
  std::string longname(1000, 'q');
  // Too many characters are cut and still answered with true, unlike too many components, which
  // are refused.
  EXPECT_TRUE(emu_path_normalise(longname.c_str(), out, sizeof out));
  EXPECT_EQ(std::strlen(out), 299u);
  // A buffer too small for the answer gives none rather than a cut path.
  char small[8];
  // "frontend/art" needs 13 bytes with its zero and the buffer has 8.
  EXPECT_FALSE(emu_path_normalise("frontend\\art", small, sizeof small));
  EXPECT_STREQ(small, "");
}

// One normalised path and whether it may be handed to the host.
struct SafeRow {
  const char* name;
  bool safe;
};
// A device name counts in any component, in any case, and also with an extension or with spaces or
// points behind it. The bytes B9 and C2 B3 are the superscript digits one (Latin-1) and three
// (UTF-8), which Windows accepts as port digits. "com10" and "nulx" are ordinary, since only the
// whole name before the extension counts. The control character row is split into two literals
// because "\x01b" would be read as one longer escape.
const SafeRow kSafeRows[] = {
    {"gamedata/savegame/slot1.sav", true},
    {"", true},
    {".foo/bar", true},
    {"con", false},
    {"CON", false},
    {"nul.txt", false},
    {"frontend/aux/x", false},
    {"com1", false},
    {"lpt9.dat", false},
    {"prn.", false},
    {"nul .txt", false},
    {"conout$", false},
    {"com\xB9", false},
    {"com\xC2\xB3.x", false},
    {"console", true},
    {"com10", true},
    {"nulx.txt", true},
    {"...", false},
    {"a/. ./b", false},
    {"a:b", false},
    {"a\x01" "b", false},
    {"what?", false},
    {"pipe|x", false},
    {"star*", false},
};

TEST(FileSystemSafety, HostSafeNames) {
  for (const SafeRow& row : kSafeRows) {
    EXPECT_EQ(emu_path_host_safe(row.name), row.safe) << row.name;
  }
}

TEST(FileSystemCompare, StricmpAndStrnicmp) {
  EXPECT_EQ(emu_stricmp("FRONTEND", "frontend"), 0);
  // Only the sign of the result is tested, so the functions are free to return any difference.
  EXPECT_LT(emu_stricmp("abc", "abd"), 0);
  EXPECT_GT(emu_stricmp("abcd", "ABC"), 0);
  EXPECT_EQ(emu_strnicmp("KVRx", "kvry", 3), 0);
  EXPECT_NE(emu_strnicmp("kv", "kvr", 3), 0);  // a shorter text differs
  EXPECT_EQ(emu_strnicmp("a", "b", 0), 0);
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class FileSystemTest : public FileCallsFixture {};

TEST_F(FileSystemTest, MixedCaseGameFolderFoundInLowerCase) {
  tree.write("game/FRONTEND/ART/CONTROL/CENTRAL.QFS", "central");
  tree.write("game/SimData/Misc/al1.TRI", "tri");
  char host[kEmuHostPathSize];
  // Starts at -1, which is neither answer, so a lookup that leaves it unset fails the check for 0.
  int is_folder = -1;
  ASSERT_EQ(emu_path_map("frontend/art/control/central.qfs", host, sizeof host, &is_folder), 1);
  // The host path carries the spelling found on disk, because a host that respects case would not
  // open the lower-case form.
  EXPECT_EQ(std::string(host), tree.text("game/FRONTEND/ART/CONTROL/CENTRAL.QFS"));
  EXPECT_EQ(is_folder, 0);
  ASSERT_EQ(emu_path_map("simdata/misc/al1.tri", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(std::string(host), tree.text("game/SimData/Misc/al1.TRI"));
  ASSERT_EQ(emu_path_map("frontend/art", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(is_folder, 1);
  EXPECT_EQ(emu_path_map("frontend/art/nothing.qfs", host, sizeof host, &is_folder), 0);
  // A failed lookup empties the buffer, so the path of the lookup before it cannot be used by
  // mistake.
  EXPECT_STREQ(host, "");
}

TEST_F(FileSystemTest, UserFolderTakesPrecedence) {
  tree.write("game/GAMEDATA/CONFIG/CONFIG.DAT", "game");
  tree.write("user/gamedata/config/config.dat", "user");
  char host[kEmuHostPathSize];
  int is_folder = 0;
  ASSERT_EQ(emu_path_map("gamedata/config/config.dat", host, sizeof host, &is_folder), 1);
  // The same guest path exists in both folders under different spellings. The user's copy has to
  // win, or a configuration the player changed would be hidden by the one in the game folder.
  EXPECT_EQ(std::string(host), tree.text("user/gamedata/config/config.dat"));
}

TEST_F(FileSystemTest, RootAndEmptyPath) {
  char host[kEmuHostPathSize];
  int is_folder = 0;
  ASSERT_EQ(emu_path_map("", host, sizeof host, &is_folder), 1);
  // The empty path is the install root, and for it too the user folder comes before the game
  // folder.
  EXPECT_EQ(std::string(host), tree.text("user"));
  EXPECT_EQ(is_folder, 1);
  // No folders set: nothing is found, not even the root, and the host's root is never used.
  emu_fs_set_user_folder("");
  emu_fs_set_game_folder("");
  EXPECT_EQ(emu_path_map("", host, sizeof host, &is_folder), 0);
  EXPECT_EQ(emu_path_map("etc", host, sizeof host, &is_folder), 0);
}

TEST_F(FileSystemTest, SpeechNamesGoToTheSpeechFolder) {
  tree.write("game/FRONTEND/SPEECH/FINALLAP.QXS", "lap");
  tree.write("game/FRONTEND/SPEECH/WINNER.QXS", "w");
  char host[kEmuHostPathSize];
  int is_folder = 0;
  // The bare name carries no folder and no such file lies at the root; the mapping supplies
  // frontend/speech.
  ASSERT_EQ(emu_path_map("finallap.qxs", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(std::string(host), tree.text("game/FRONTEND/SPEECH/FINALLAP.QXS"));
  // Only the race speech names are moved.
  EXPECT_EQ(emu_path_map("winner.qxs", host, sizeof host, &is_folder), 0);
}

TEST_F(FileSystemTest, ResolveCaseInsensitiveUnderOneRoot) {
  tree.write("game/Kvr_Win.Exe", "exe");
  char host[kEmuHostPathSize];
  int is_folder = 0;
  ASSERT_EQ(emu_path_resolve_ci(tree.text("game").c_str(), "KVR_WIN.EXE", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(std::string(host), tree.text("game/Kvr_Win.Exe"));
  ASSERT_EQ(emu_path_resolve_ci(tree.text("game").c_str(), "", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(is_folder, 1);
  // This call expects a path that is already normalised: a ".." is not followed but not found,
  // which keeps the search under the given root.
  EXPECT_EQ(emu_path_resolve_ci(tree.text("game").c_str(), "..", host, sizeof host, &is_folder), 0);
  EXPECT_EQ(emu_path_resolve_ci((tree.text("game") + "/missing").c_str(), "x", host, sizeof host, &is_folder), 0);
  // A host path that does not fit the caller's buffer is not found rather than cut.
  char tiny[8];
  EXPECT_EQ(emu_path_resolve_ci(tree.text("game").c_str(), "kvr_win.exe", tiny, sizeof tiny, &is_folder), 0);
}

TEST_F(FileSystemTest, ListingIsCachedUntilTheHostWrites) {
  tree.write("game/SIMDATA/A.DAT", "a");
  char host[kEmuHostPathSize];
  int is_folder = 0;
  ASSERT_EQ(emu_path_map("simdata/a.dat", host, sizeof host, &is_folder), 1);
  // Taken after the first lookup has filled the cache; any later rise in the counter is a real
  // listing of a host folder.
  uint32_t listings = emu_dir_host_listings();
  ASSERT_EQ(emu_path_map("simdata/a.dat", host, sizeof host, &is_folder), 1);
  EXPECT_EQ(emu_dir_host_listings(), listings) << "a second lookup lists nothing again";

  // A file the host makes behind the cache's back is not seen...
  tree.write("game/SIMDATA/B.DAT", "b");
  EXPECT_EQ(emu_path_map("simdata/b.dat", host, sizeof host, &is_folder), 0);
  // ...until the file system itself makes folders or copies files.
  emu_make_parent_folders(tree.text("user/x/y").c_str());
  EXPECT_EQ(emu_path_map("simdata/b.dat", host, sizeof host, &is_folder), 1);
  tree.write("game/SIMDATA/C.DAT", "c");
  // 0 is success here and 0xFFFFFFFF failure, the reverse of the lookups, which answer 1 when they
  // find something.
  ASSERT_EQ(emu_file_copy(tree.text("game/SIMDATA/A.DAT").c_str(), tree.text("user/copy.dat").c_str()), 0u);
  EXPECT_EQ(emu_path_map("simdata/c.dat", host, sizeof host, &is_folder), 1);

  // A deleted file still listed fails the final status query.
  fs::remove(tree.root() / "game/SIMDATA/C.DAT");
  EXPECT_EQ(emu_path_map("simdata/c.dat", host, sizeof host, &is_folder), 0);
}

TEST_F(FileSystemTest, ListingCacheReusesTheLastSlotWhenFull) {
  // Four folders more than the cache has slots, so the loop below has to replace entries that are
  // in use.
  for (int i = 0; i < kEmuListingSlots + 4; ++i) tree.folder("game/d" + std::to_string(i));
  tree.write("game/d0/f", "x");
  for (int i = 0; i < kEmuListingSlots + 4; ++i) emu_dir_list_cached(tree.text("game/d" + std::to_string(i)).c_str());
  // Whether d0 kept its slot or is listed afresh, the answer must be its own file and not the
  // names of a folder that shared the slot.
  std::vector<std::string> names = emu_dir_list_cached(tree.text("game/d0").c_str());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0], "f");
  EXPECT_TRUE(emu_dir_list_cached(tree.text("game/none").c_str()).empty());
}

TEST_F(FileSystemTest, MakeParentFoldersMakesFoldersButNotTheFile) {
  std::string target = tree.text("user/gamedata/savegame/x");
  // What follows the last separator is taken as a file name even without an extension, so "x" is
  // not made as a folder.
  emu_make_parent_folders(target.c_str());
  EXPECT_TRUE(fs::is_directory(tree.root() / "user/gamedata/savegame"));
  EXPECT_FALSE(tree.exists("user/gamedata/savegame/x"));
}

TEST_F(FileSystemTest, FileCopyCopiesBytesAndReportsFailures) {
  std::string big(200000, '\0');
  // Neighbouring bytes differ (i = 1 gives 989, byte DD; i = 2 gives 1979, byte BB), so a block
  // that was lost, repeated or shifted during the copy shows in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  tree.write("game/BIG.BIN", big);
  // The folders "deep/er" do not exist yet; the copy makes them.
  ASSERT_EQ(emu_file_copy(tree.text("game/BIG.BIN").c_str(), tree.text("user/deep/er/big.bin").c_str()), 0u);
  EXPECT_EQ(tree.read("user/deep/er/big.bin"), big);
  EXPECT_EQ(emu_file_copy(tree.text("game/none").c_str(), tree.text("user/n").c_str()), 0xFFFFFFFFu);
  // A copy whose source cannot be opened must not leave an empty target, which later lookups would
  // prefer to the game's file.
  EXPECT_FALSE(tree.exists("user/n"));
  EXPECT_EQ(emu_file_copy(tree.text("game/BIG.BIN").c_str(), tree.text("user").c_str()), 0xFFFFFFFFu);
  EXPECT_EQ(emu_file_exists(tree.text("game/BIG.BIN").c_str()), 1);
  EXPECT_EQ(emu_file_size(tree.text("game/BIG.BIN").c_str()), 200000u);
  // A missing file has size 0, the same as an empty one; emu_file_exists tells the two apart.
  EXPECT_EQ(emu_file_size(tree.text("game/none").c_str()), 0u);
}

TEST_F(FileSystemTest, UserTargetFollowsExistingFoldersInAnyCase) {
  tree.folder("user/GameData/SaveGame");
  char target[kEmuHostPathSize];
  ASSERT_EQ(emu_path_user_target("gamedata/savegame/new/slot.sav", target, sizeof target), 1);
  // The folders that exist take their spelling from disk, and "new/slot.sav" is added as given.
  // Without this, a host that respects case would get a second savegame folder beside the first.
  EXPECT_EQ(std::string(target), tree.text("user/GameData/SaveGame/new/slot.sav"));
  // The empty path would name the user folder itself, which is no target for a file.
  EXPECT_EQ(emu_path_user_target("", target, sizeof target), 0);
  EXPECT_EQ(emu_path_user_target("gamedata/con", target, sizeof target), 0);
  char tiny[16];
  EXPECT_EQ(emu_path_user_target("gamedata/x", tiny, sizeof tiny), 0);
  emu_fs_set_user_folder("");
  EXPECT_EQ(emu_path_user_target("gamedata/x", target, sizeof target), 0);
}

// The reference list stand-in: every name under FRONTEND or SIMDATA.
bool reference_name(const char* name) {
  // The comparison respects case and wants forward slashes, so it accepts a name only in the form
  // "FRONTEND/ART/X.QFS". The tests note lower-case names, which must have been converted before
  // they get here.
  return std::strncmp(name, "FRONTEND/", 9) == 0 || std::strncmp(name, "SIMDATA/", 8) == 0;
}

// A game path as the player is shown it, written by the test with backslashes: the host's separator.
std::string missing_shown(std::string path) {
  for (char& ch : path) {
    if (ch == '\\') ch = kPlatformPathSeparator;
  }
  return path;
}

TEST_F(FileSystemTest, MissingRingKeepsTheLastSixteenOnce) {
  file_test::LogCapture log;
  emu_fs_set_reference_test(reference_name);
  // The hundred notes of one name must produce a single log line.
  for (int i = 0; i < 100; ++i) emu_missing_file_note("frontend/art/x.qfs");
  EXPECT_EQ(log.count("the game looked for " + missing_shown("FRONTEND\\ART\\X.QFS") + " and did not find it"), 1);
  emu_missing_file_note("gamedata/config/none.dat");
  EXPECT_EQ(log.count("the game looked for " + missing_shown("GAMEDATA\\CONFIG\\NONE.DAT") +
                      " (not part of a copy) and did not find it"),
            1);

  char list[4096];
  emu_missing_files_list(list, sizeof list);
  // The name outside the reference list was logged but does not appear here: the list holds only
  // files that belong to a copy.
  EXPECT_EQ(std::string(list), missing_shown("    FRONTEND\\ART\\X.QFS\n"));

  for (int i = 0; i < 20; ++i) emu_missing_file_note(("simdata/misc/f" + std::to_string(i)).c_str());
  emu_missing_files_list(list, sizeof list);
  std::string expected;
  // Starts at 5 because F4 is put in front in the comparison. X.QFS and F0 to F3 are the five
  // names pushed out of the ring.
  for (int i = 5; i < 20; ++i) expected += "    SIMDATA\\MISC\\F" + std::to_string(i) + "\n";
  // 21 names remembered: the ring holds the last 16, oldest first.
  EXPECT_EQ(std::string(list), missing_shown("    SIMDATA\\MISC\\F4\n" + expected));

  // A cut list is still terminated.
  char small[10];
  emu_missing_files_list(small, sizeof small);
  // Nine characters and the closing zero fill the buffer of ten.
  EXPECT_EQ(std::strlen(small), 9u);
  // The reference test is global state and would otherwise still apply in the tests that run
  // later.
  emu_fs_set_reference_test(nullptr);
}

// Whatever separator the game's path used, the player sees the host's one only (one name once).
TEST_F(FileSystemTest, MissingNamesUseTheHostsOneSeparator) {
  emu_fs_set_reference_test(reference_name);
  const char* spellings[] = {"frontend/movie/title.tgv", "FRONTEND\\MOVIE\\TITLE.TGV", "frontend\\movie/Title.tgv"};
  // All three spellings are one name once case and separators are folded, so the list must show it
  // once.
  for (const char* name : spellings) emu_missing_file_note(name);
  char list[512];
  emu_missing_files_list(list, sizeof list);
  EXPECT_EQ(std::string(list), missing_shown("    FRONTEND\\MOVIE\\TITLE.TGV\n"));
  const char other = kPlatformPathSeparator == '/' ? '\\' : '/';
  EXPECT_EQ(std::string(list).find(other), std::string::npos) << list;
  emu_fs_set_reference_test(nullptr);
}

TEST_F(FileSystemTest, MissingNameDisplayIsBounded) {
  emu_fs_set_reference_test(reference_name);
  // 259 characters, more than the display keeps of one name.
  std::string name = "frontend/" + std::string(250, 'z');
  emu_missing_file_note(name.c_str());
  char list[512];
  emu_missing_files_list(list, sizeof list);
  // Four spaces of indent, 127 characters of the name and the line end make 132.
  EXPECT_EQ(std::strlen(list), 4u + 127u + 1u);
  emu_fs_set_reference_test(nullptr);
}

TEST_F(FileSystemTest, InitRegistersTheFileCloserAndTheCrashList) {
  // Emptied first, so the closer found below can only have come from emu_fs_init.
  emu_handle_set_file_closer(nullptr);
  emu_fs_init();
  // The setter returns the closer it replaces; this one call both reads the registered closer and
  // removes it.
  EXPECT_EQ(emu_handle_set_file_closer(nullptr), &platform_file_close);
  emu_fs_set_reference_test(reference_name);
  emu_missing_file_note("simdata/carspecs/gone.pbs");
  char text[4096];
  host_crash_dialog_text(0xC0000005u, text, sizeof text);
  // Nothing here hands the list to the crash text directly, so finding the name proves that
  // emu_fs_init connected the two.
  EXPECT_NE(std::string(text).find(missing_shown("    SIMDATA\\CARSPECS\\GONE.PBS\n")), std::string::npos) << text;
  host_crash_set_missing_files(nullptr);
  emu_fs_set_reference_test(nullptr);
  emu_fs_reset();  // gives the closer back for the fixture
}

TEST(FileSystemFolders, TrailingSeparatorsDropped) {
  // These tests have no fixture, so the folders are reset by hand before and after.
  emu_fs_reset();
  emu_fs_set_user_folder("/tmp/some/user//");
  EXPECT_STREQ(emu_fs_user_folder(), "/tmp/some/user");
  emu_fs_set_game_folder("D:\\Games\\KVR\\");
  EXPECT_STREQ(emu_fs_game_folder(), "D:\\Games\\KVR");
  emu_fs_set_game_folder("D:\\");
  // The separator of a drive root stays, because on Windows "D:" without it means the current
  // folder of that drive.
  EXPECT_STREQ(emu_fs_game_folder(), "D:\\");
  emu_fs_reset();
  EXPECT_STREQ(emu_fs_user_folder(), "");
}

}  // namespace
