// Hostile guest names (from saves, replays, typed names): reads stay inside the player's copy and
// the user folder, writes and deletes inside the user folder, and nothing reaches a device.
#include <map>
#include <string>
#include <vector>

#include "tests/kit/file_calls_fixture.h"

namespace {

// Every file and folder under a root with its content ("<dir>" for folders).
std::map<std::string, std::string> snapshot(const file_test::TempTree& tree, const std::string& rel) {
  // The map is ordered by key, so two snapshots can be compared with == to find files that were
  // made, changed or removed.
  std::map<std::string, std::string> out;
  fs::path base = tree.root() / rel;
  // A missing folder gives an empty map instead of an exception from the iterator.
  if (!fs::exists(base)) return out;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    // Keys are relative to the tree's root rather than to `rel` and use forward slashes, so a key
    // such as "game/GAMEDATA" can be handed straight to tree.read.
    std::string key = fs::relative(e.path(), tree.root()).generic_string();
    out[key] = e.is_directory() ? "<dir>" : tree.read(key);
  }
  return out;
}

// Everything outside game/ and user/.
std::map<std::string, std::string> outside(const file_test::TempTree& tree) {
  std::map<std::string, std::string> all = snapshot(tree, "");
  std::map<std::string, std::string> out;
  for (const auto& [k, v] : all) {
    // rfind with position 0 is a starts-with test. The slash in the prefix matters: a stray
    // sibling such as "game2" made by a bad path is still kept and reported.
    if (k == "game" || k == "user" || k.rfind("game/", 0) == 0 || k.rfind("user/", 0) == 0) continue;
    out[k] = v;
  }
  return out;
}

// Built once by the lambda on the first call; later calls return the same list, so the reference
// stays valid for the whole run.
const std::vector<std::string>& hostile_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v = {
        "..\\..\\x",
        "..\\x",
        "../../x",
        "C:\\..\\..\\etc\\passwd",
        "C:\\KVR\\..\\..\\..\\x",
        "\\\\server\\share\\x",
        "\\\\?\\C:\\x",
        "\\\\.\\con",
        "//server/share/x",
        "D:\\x",
        "/etc/passwd",
        "con",
        "CON",
        "nul.txt",
        "NUL",
        "gamedata\\savegame\\com1",
        "COM1.sav",
        "lpt1",
        "LPT1.txt",
        "aux",
        "prn.dat",
        "conout$",
        "gamedata\\aux\\x.sav",
        "gamedata\\savegame\\a:stream",
        "gamedata\\savegame\\...",
        "gamedata\\savegame\\. .",
        "gamedata\\savegame\\what?.sav",
        "gamedata\\savegame\\*",
        "gamedata\\savegame\\tab\there",
        std::string(1000, 'a'),
        "gamedata\\" + std::string(600, 'b') + "\\x",
    };
    std::string deep;
    // 80 folders and the x make 81 components but only 161 characters, so this name meets the
    // depth limit and not the 299-character one.
    for (int i = 0; i < 80; ++i) deep += "d\\";
    v.push_back(deep + "x");
    std::string climb;
    // 100 climbs are 300 characters, so a reader that stops after 299 sees nothing but dots and
    // separators and never gets to the x.
    for (int i = 0; i < 100; ++i) climb += "..\\";
    v.push_back(climb + "x");
    return v;
  }();
  return names;
}

// Puts marked files where an escaping name would land. Their contents start with "outside", so a
// read that got out can be told by its text.
class FilePathsTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    // Canaries around the two folders.
    tree.write("x", "outside-x");
    tree.write("etc/passwd", "outside-passwd");
    tree.write("server/share/x", "outside-share");
    // Lies in the folder that the list's "gamedata\savegame\*" points at: a delete or write that
    // expanded the star there would change the snapshot.
    tree.write("game/GAMEDATA/SAVEGAME/KEEP.SAV", "game-keep");
  }
};

TEST_F(FilePathsTest, ReadsNeverReachOutside) {
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name.substr(0, 60));
    std::string got = content(name);
    // Either outcome of the open is accepted. A name like "..\..\x" may well fold to a plain x
    // inside the folders; what must not come back is a canary's text.
    EXPECT_EQ(got.find("outside"), std::string::npos);
    // Rules out this one answer only; a failure or another attribute value passes.
    EXPECT_NE(game_call("GetFileAttributesA", {guest_text(name)}), kFileAttributeArchive);
  }
}

TEST_F(FilePathsTest, WritesStayInTheUserFolder) {
  // The user folder is in neither snapshot, because writes are allowed to change it.
  auto before_outside = outside(tree);
  auto before_game = snapshot(tree, "game");
  for (const std::string& name : hostile_names()) {
    SCOPED_TRACE(name.substr(0, 60));
    // Creating comes first, so when a name is accepted the three later dispositions meet an
    // existing file, which is the case where opening or truncating does something.
    for (uint32_t disposition : {kCreateAlways, kOpenAlways, kOpenExisting, kTruncateExisting}) {
      uint32_t h = open(name, kWrite, disposition);
      if (h != kInvalidHandleValue) {
        write(h, "written");
        close(h);
      }
    }
    game_call("DeleteFileA", {guest_text(name)});
    // The search is made for its side effects alone; its result is not checked, but a handle it
    // gives has to be closed again.
    uint32_t f = game_call("FindFirstFileA", {guest_text(name), file_test::kRecordAddress});
    if (f != kInvalidHandleValue) game_call("FindClose", {f});
  }
  EXPECT_EQ(outside(tree), before_outside);
  EXPECT_EQ(snapshot(tree, "game"), before_game);
}

TEST_F(FilePathsTest, ClimbingNamesLandInsideTheUserFolder) {
  struct Row {
    const char* guest;
    const char* user_file;
  };
  const Row rows[] = {
      {"..\\..\\x", "user/x"},
      {"C:\\..\\..\\etc\\passwd", "user/etc/passwd"},
      {"\\\\server\\share\\x", "user/server/share/x"},
      {"D:\\x", "user/x"},
      {"/etc/passwd", "user/etc/passwd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.guest);
    std::error_code ec;
    // Rows share targets ("user/x" and "user/etc/passwd" each occur twice), so each row starts
    // from an empty user folder and cannot pass on an earlier row's file.
    fs::remove_all(tree.root() / "user", ec);
    tree.folder("user");
    // The folder was replaced directly on the host, which the listing cache does not notice;
    // without this, lookups could still use the old listings.
    emu_dir_cache_clear();
    uint32_t h = open(row.guest, kWrite, kCreateAlways);
    ASSERT_NE(h, kInvalidHandleValue);
    write(h, "mine");
    close(h);
    EXPECT_EQ(tree.read(row.user_file), "mine");
    // Reading back through the same hostile name shows that reads and writes agree on the place: a
    // canary's text here would mean they differ.
    EXPECT_EQ(content(row.guest), "mine");
    EXPECT_EQ(game_call("DeleteFileA", {guest_text(row.guest)}), 1u);
    EXPECT_FALSE(tree.exists(row.user_file));
  }
  EXPECT_EQ(tree.read("x"), "outside-x");
  EXPECT_EQ(tree.read("etc/passwd"), "outside-passwd");
}

TEST_F(FilePathsTest, DeviceNamesAreRefused) {
  for (const char* name : {"con", "nul.txt", "COM1", "lpt1.dat", "AUX", "prn", "gamedata\\nul\\x.sav"}) {
    SCOPED_TRACE(name);
    // Cleared for each row, so the code checked below was set by this open and not left over from
    // the one before.
    emu_last_error = 0;
    EXPECT_EQ(open(name, kWrite, kCreateAlways), kInvalidHandleValue);
    EXPECT_EQ(emu_last_error, kErrorFileNotFound);
    EXPECT_EQ(open_read(name), kInvalidHandleValue);
    EXPECT_EQ(game_call("DeleteFileA", {guest_text(name)}), 0u);
  }
  // On a host without device names these would be ordinary files, so their absence shows that the
  // name was refused before the host was asked to create it.
  EXPECT_FALSE(tree.exists("user/con"));
  EXPECT_FALSE(tree.exists("user/nul.txt"));
}

TEST_F(FilePathsTest, EmbeddedZeroEndsTheName) {
  const char raw[] = "a.sav\0..\\..\\x";
  // sizeof raw is 14: the 5 characters of "a.sav", the zero, the 7 characters behind it and the
  // closing zero. The climbing part really is in guest memory.
  guest_write(file_test::kNameAddress, raw, sizeof raw);
  uint32_t h = game_call("CreateFileA", {file_test::kNameAddress, kWrite, 0, 0, kCreateAlways, 0, 0});
  ASSERT_NE(h, kInvalidHandleValue);
  opened_.push_back(h);
  EXPECT_TRUE(tree.exists("user/a.sav"));
  EXPECT_EQ(tree.read("x"), "outside-x");
}

TEST_F(FilePathsTest, UnterminatedNameIsReadBounded) {
  // 4096 bytes without a zero: only 299 are taken.
  std::string junk(4096, 'k');
  guest_write(file_test::kNameAddress, junk.data(), static_cast<uint32_t>(junk.size()));
  EXPECT_EQ(game_call("GetFileAttributesA", {file_test::kNameAddress}), 0xFFFFFFFFu);
  uint32_t h = game_call("CreateFileA", {file_test::kNameAddress, kWrite, 0, 0, kCreateAlways, 0, 0});
  // A refusal is fine too, since many hosts limit one file name to 255 characters.
  if (h != kInvalidHandleValue) {
    opened_.push_back(h);
    // The host may take a 299-character name; then it is that name, in the user folder.
    EXPECT_TRUE(tree.exists("user/" + std::string(299, 'k')));
  }
}

}  // namespace
