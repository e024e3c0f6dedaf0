// Searches: FindFirstFileA and FindNextFileA over both folders, the find record, and the wildcard
// matcher against the host C library's fnmatch.
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fnmatch.h>
#endif

#include "tests/kit/file_calls_fixture.h"

namespace {
using file_test::kRecordAddress;

// Host copy of the find-record fields the tests look at. It has to be a copy because each search
// step overwrites the same guest record.
struct FindRecord {
  uint32_t attributes;
  uint32_t size_high;
  uint32_t size_low;
  std::string name;
};

// The offsets are those of the Win32 find record: attributes at 0, three 8-byte times from 4 to
// 27, the size halves at 28 and 32, and the name at 44.
FindRecord record_at(uint32_t at) {
  FindRecord r;
  r.attributes = guest_r32(at);
  r.size_high = guest_r32(at + 28);
  r.size_low = guest_r32(at + 32);
  r.name = reinterpret_cast<const char*>(guest_ptr(at + 44));
  return r;
}

class FileFindTest : public FileCallsFixture {
 protected:
  // Runs a whole search; the records found in order. Returns the first call's handle in `first`.
  std::vector<FindRecord> search(const std::string& pattern, uint32_t* first = nullptr) {
    std::vector<FindRecord> out;
    uint32_t h = game_call("FindFirstFileA", {guest_text(pattern), kRecordAddress});
    if (first) *first = h;
    // A search that finds nothing returns here. There is no handle to close and the checks at the
    // end of a list do not apply.
    if (h == kInvalidHandleValue) return out;
    // FindFirstFileA already delivers the first match, so it is saved before FindNextFileA reuses
    // the record.
    out.push_back(record_at(kRecordAddress));
    while (game_call("FindNextFileA", {h, kRecordAddress}) == 1) {
      out.push_back(record_at(kRecordAddress));
      // Stops a search that never ends from hanging the test run.
      if (out.size() > 1000) break;
    }
    EXPECT_EQ(emu_last_error, kErrorNoMoreFiles);
    EXPECT_EQ(game_call("FindClose", {h}), 1u);
    return out;
  }
  // A set drops order and duplicates, so a test that cares about duplicates must check the number
  // of records too.
  static std::set<std::string> names_of(const std::vector<FindRecord>& records) {
    std::set<std::string> s;
    for (const FindRecord& r : records) s.insert(r.name);
    return s;
  }
};

TEST_F(FileFindTest, MergesBothFoldersWithoutDuplicates) {
  tree.write("game/GAMEDATA/SAVEGAME/A.SAV", "game-a");
  tree.write("game/GAMEDATA/SAVEGAME/B.SAV", "bb");
  tree.write("game/GAMEDATA/SAVEGAME/NOTE.TXT", "n");
  // The same name as the game's A.SAV in another case. Its 13 bytes against the game file's 6 show
  // below which of the two was reported.
  tree.write("user/gamedata/savegame/a.sav", "user-a-longer");
  tree.write("user/gamedata/savegame/c.sav", "c");
  std::vector<FindRecord> found = search("gamedata\\savegame\\*.SAV");
  // Four .SAV files are on disk but two share a name, so 3 records are right; 4 would mean the
  // merge compared names by case. The .TXT file falls to the pattern.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(names_of(found), (std::set<std::string>{"A.SAV", "B.SAV", "C.SAV"}));
  // The user folder's names come first; its file hides the copy's file of the same name.
  std::set<std::string> first_two = {found[0].name, found[1].name};
  EXPECT_EQ(first_two, (std::set<std::string>{"A.SAV", "C.SAV"}));
  for (const FindRecord& r : found) {
    EXPECT_EQ(r.attributes, kFileAttributeArchive) << r.name;
    EXPECT_EQ(r.size_high, 0u) << r.name;
    if (r.name == "A.SAV") {
      EXPECT_EQ(r.size_low, 13u);
    }
    if (r.name == "B.SAV") {
      EXPECT_EQ(r.size_low, 2u);
    }
  }
}

TEST_F(FileFindTest, StarDotStarIsEverythingAndFoldersAreMarked) {
  tree.write("game/SIMDATA/CARFAMS/X.CFM", "x");
  tree.folder("game/SIMDATA/CARFAMS/SUB");
  tree.write("game/SIMDATA/CARFAMS/NOEXT", "y");
  tree.write("game/KVR_WIN.EXE", "exe");
  std::vector<FindRecord> found = search("simdata\\carfams\\*.*");
  // NOEXT has no dot and is still found, although emu_wildcard_match alone rejects "*.*" for such
  // a name. The search therefore treats this pattern as a special case. The exact set also shows
  // that no "." or ".." entries appear.
  EXPECT_EQ(names_of(found), (std::set<std::string>{"X.CFM", "SUB", "NOEXT"}));
  for (const FindRecord& r : found) {
    EXPECT_EQ(r.attributes, r.name == "SUB" ? kFileAttributeDirectory : kFileAttributeArchive) << r.name;
    if (r.name == "SUB") {
      EXPECT_EQ(r.size_low, 0u);
    }
  }
  // A pattern in the root (no folder part).
  EXPECT_EQ(names_of(search("C:\\KVR\\kvr_*.exe")), (std::set<std::string>{"KVR_WIN.EXE"}));
}

TEST_F(FileFindTest, NamesComeBackInUpperCaseAndRecordIsZeroFilled) {
  tree.write("user/gamedata/replay/lap1.rpl", "r");
  // Filling the record and 8 bytes beyond it with 0xCC makes both unwritten fields and an overrun
  // visible.
  std::memset(guest_ptr(kRecordAddress), 0xCC, kEmuFindDataSize + 8);
  uint32_t h = game_call("FindFirstFileA", {guest_text("gamedata\\replay\\*"), kRecordAddress});
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_STREQ(reinterpret_cast<const char*>(guest_ptr(kRecordAddress + 44)), "LAP1.RPL");
  for (uint32_t i = 4; i < 28; ++i) EXPECT_EQ(guest_r8(kRecordAddress + i), 0u) << "time byte " << i;
  // LAP1.RPL takes 8 bytes, so from offset 52 on, the terminator and the rest of the record must
  // be zero.
  for (uint32_t i = 44 + 8; i < kEmuFindDataSize; ++i) EXPECT_EQ(guest_r8(kRecordAddress + i), 0u) << i;
  EXPECT_EQ(guest_r8(kRecordAddress + kEmuFindDataSize), 0xCC) << "nothing written past the record";
  EXPECT_EQ(game_call("FindClose", {h}), 1u);
}

TEST_F(FileFindTest, NothingFound) {
  struct Row {
    const char* name;
    const char* pattern;
  };
  tree.write("game/GAMEDATA/CONFIG/A.DAT", "a");
  // The three causes differ, but the game gets the same file-not-found error for each, even when
  // the folder itself is missing.
  const Row rows[] = {{"no savegame folder anywhere", "savegame\\*.*"},
                      {"no match", "gamedata\\config\\*.sav"},
                      {"folder part is a file", "gamedata\\config\\a.dat\\*"}};
  for (const Row& row : rows) {
    emu_last_error = 0;
    uint32_t h = game_call("FindFirstFileA", {guest_text(row.pattern), kRecordAddress});
    EXPECT_EQ(h, kInvalidHandleValue) << row.name;
    EXPECT_EQ(emu_last_error, kErrorFileNotFound) << row.name;
  }
}

TEST_F(FileFindTest, FindNextAndCloseOnBadHandles) {
  // None of these values names a search. FindNextFileA reports the normal end of a list, so a loop
  // in the game simply stops, and FindClose still answers 1.
  for (uint32_t h : {0u, 0x1002u, 0x5000u, 0xFFFFFFFFu}) {
    emu_last_error = 0;
    EXPECT_EQ(game_call("FindNextFileA", {h, kRecordAddress}), 0u) << h;
    EXPECT_EQ(emu_last_error, kErrorNoMoreFiles) << h;
    EXPECT_EQ(game_call("FindClose", {h}), 1u) << h;
  }
  // A closed search names nothing.
  tree.write("game/A.DAT", "a");
  uint32_t h = game_call("FindFirstFileA", {guest_text("*.dat"), kRecordAddress});
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_EQ(game_call("FindClose", {h}), 1u);
  EXPECT_EQ(game_call("FindNextFileA", {h, kRecordAddress}), 0u);
  // FindClose of a file handle leaves the file open.
  uint32_t f = open_read("a.dat");
  ASSERT_NE(f, kInvalidHandleValue);
  // The answer of 1 does not mean that something was closed: the read below still works on the
  // same handle.
  EXPECT_EQ(game_call("FindClose", {f}), 1u);
  EXPECT_EQ(read(f, 1), "a");
}

TEST_F(FileFindTest, CollectDirectly) {
  tree.write("game/FRONTEND/ART/ONE.QFS", "1");
  tree.write("game/FRONTEND/ART/TWO.QFS", "2");
  tree.write("user/frontend/art/one.qfs", "1");
  std::vector<std::string> names = emu_find_collect("frontend/art", "*.qfs");
  // This layer returns lower-case names, even for TWO.QFS, so the upper case seen in find records
  // is applied later. one.qfs exists in both folders but is listed once.
  EXPECT_EQ(names, (std::vector<std::string>{"one.qfs", "two.qfs"}));
  EXPECT_TRUE(emu_find_collect("frontend/none", "*").empty());
}

struct WildcardRow {
  const char* pattern;
  const char* name;
  int expected;
};
// The whole name must match: "*.sav" rejects "slot.sav.bak" because ".bak" is left over. "a*b*c"
// accepts "aXbYc", with the stars taking X and Y, but rejects "abcb", which does not end in c.
// "*a" on "bbbba" needs the star to keep growing until the a is last.
const WildcardRow kWildcardRows[] = {
    {"*", "", 1},          {"*", "anything", 1},  {"", "", 1},           {"", "a", 0},
    {"?", "", 0},          {"?", "a", 1},         {"*.SAV", "slot.sav", 1}, {"*.sav", "slot.sav.bak", 0},
    {"a*b*c", "aXbYc", 1}, {"a*b*c", "abcb", 0},  {"**x", "x", 1},       {"s?ot*", "SLOT1", 1},
    {"*a", "bbbba", 1},    {"*a", "bbbbab", 0},   {"*.*", "noext", 0},   {"x", "X", 1},
};

TEST(FileWildcard, Table) {
  for (const WildcardRow& row : kWildcardRows) {
    EXPECT_EQ(emu_wildcard_match(row.pattern, row.name), row.expected) << row.pattern << " vs " << row.name;
  }
}

#ifndef _WIN32
TEST(FileWildcard, AgreesWithFnmatchCasefold) {
  // The fixed seed gives the same sequence in each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  // Few letters in both cases make matches frequent. The set leaves out "[", which fnmatch would
  // read as the start of a character class.
  const char pattern_chars[] = "aAbB.*?";
  const char name_chars[] = "aAbB.";
  int disagreements = 0;
  for (int i = 0; i < 200000; ++i) {
    std::string p, n;
    size_t pl = rng() % 8, nl = rng() % 10;
    // Subtracting 1 keeps the array's closing zero out of the random choice.
    for (size_t k = 0; k < pl; ++k) p += pattern_chars[rng() % (sizeof pattern_chars - 1)];
    for (size_t k = 0; k < nl; ++k) n += name_chars[rng() % (sizeof name_chars - 1)];
    // FNM_CASEFOLD ignores case and FNM_NOESCAPE makes a backslash an ordinary character. Without
    // FNM_PERIOD, a star or question mark may also match a leading dot. fnmatch answers 0 for a
    // match, hence the conversion to 1 or 0.
    int expected = fnmatch(p.c_str(), n.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0 ? 1 : 0;
    if (emu_wildcard_match(p.c_str(), n.c_str()) != expected) {
      ADD_FAILURE() << "pattern \"" << p << "\" name \"" << n << "\" fnmatch " << expected;
      // Ends the run at the eleventh disagreement, so a broken matcher does not flood the output.
      if (++disagreements > 10) break;
    }
  }
}
#endif

}  // namespace
