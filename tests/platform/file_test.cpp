// The platform file layer: opens, reads through the read-ahead buffer, writes, seeks, status,
// listings, folders, deletes and renames, with std::filesystem as the independent witness.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/file.h"

namespace {
namespace fs = std::filesystem;

// UTF-8 text to a path the standard library understands on every host.
fs::path u8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
// The reverse of u8: UTF-8 text with '/' between the folders, as the tests hand it to the platform
// layer.
std::string text_of(const fs::path& p) {
  std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

// Gives each test an empty folder of its own. path() makes the text passed to the platform layer,
// while put() and get() reach the same file through standard streams, so a fault in the layer
// cannot hide itself.
class PlatformFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    for (int i = 0; i < 100; ++i) {
      root_ = fs::temp_directory_path() / ("kvrpv-pfile-" + std::to_string(rd()));
      // create_directory answers false when the folder is already there, so a name in use leads to
      // another random number and two runs do not share a folder.
      if (fs::create_directory(root_)) break;
    }
  }
  void TearDown() override {
    // With an error code the removal does not throw, so a leftover file cannot end the test run
    // from here.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::string path(const std::string& rel) const { return text_of(root_) + "/" + rel; }
  // Replaces any earlier content. The parent folder has to exist already, since the stream does
  // not make it.
  void put(const std::string& rel, const std::string& bytes) const {
    std::ofstream out(u8(path(rel)), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as an empty string, so an empty result alone does not show
  // that the file exists.
  std::string get(const std::string& rel) const {
    std::ifstream in(u8(path(rel)), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path root_;
};

// Within a block of 256 bytes every value occurs once, and each following block is raised by one:
// byte 0 is 0, byte 1 is 131 and byte 256 is 1. Data taken from the wrong block therefore differs,
// which a plain repeating pattern would not show.
std::string pattern_bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 8)) & 0xFF);
  return s;
}

// Runs each mode against a present and an absent file, and judges the mode by what three bytes
// written at the start leave behind.
TEST_F(PlatformFileTest, OpenModes) {
  put("a.bin", "existing");
  struct Row {
    const char* name;
    const char* file;
    PlatformFileMode mode;
    bool opens;
    // Rows that do not open hold nullptr here; the loop leaves them before the comparison.
    const char* after;  // the file's content after writing "NEW" at the start (if it opens)
  };
  const Row rows[] = {
      {"read existing", "a.bin", kPlatformFileRead, true, "existing"},
      {"read missing", "none.bin", kPlatformFileRead, false, nullptr},
      {"update existing keeps the rest", "a.bin", kPlatformFileUpdate, true, "NEWsting"},
      {"update missing", "none.bin", kPlatformFileUpdate, false, nullptr},
      {"create existing empties it", "a.bin", kPlatformFileCreate, true, "NEW"},
      {"create missing", "new.bin", kPlatformFileCreate, true, "NEW"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Earlier rows change a.bin, so it is put back for every row, and no row depends on the one
    // before it.
    put("a.bin", "existing");
    PlatformFile* f = platform_file_open(path(row.file).c_str(), row.mode);
    EXPECT_EQ(f != nullptr, row.opens);
    if (!f) continue;
    size_t wrote = platform_file_write(f, "NEW", 3);
    // A file opened for reading takes no bytes and reports 0 written, and its content stays as it
    // was.
    EXPECT_EQ(wrote, row.mode == kPlatformFileRead ? 0u : 3u);
    platform_file_close(f);
    // Update replaces only the first three of the eight bytes, giving "NEWsting"; create empties
    // the file first, giving "NEW".
    EXPECT_EQ(get(row.file), row.after);
  }
  EXPECT_EQ(platform_file_open("", kPlatformFileRead), nullptr);
  EXPECT_EQ(platform_file_open(nullptr, kPlatformFileRead), nullptr);
  platform_file_close(nullptr);
}

// Create mode is the case to watch, as it could replace what it finds; the last check shows that
// the folder is still there.
TEST_F(PlatformFileTest, FoldersAreNotOpened) {
  fs::create_directory(root_ / "dir");
  for (PlatformFileMode m : {kPlatformFileRead, kPlatformFileUpdate, kPlatformFileCreate}) {
    EXPECT_EQ(platform_file_open(path("dir").c_str(), m), nullptr) << m;
  }
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
}

TEST_F(PlatformFileTest, BufferedReadsMatchTheFile) {
  const std::string data = pattern_bytes(300000);
  put("big.bin", data);
  // The sizes run from 0 and 1 to 131072, so reads fall inside, across and beyond the buffer; the
  // longest reads, just under 200000 bytes, exceed even the largest one.
  for (size_t buffer : {size_t{0}, size_t{1}, size_t{7}, size_t{4096}, size_t{131072}}) {
    SCOPED_TRACE(buffer);
    PlatformFile* f = platform_file_open(path("big.bin").c_str(), kPlatformFileRead, buffer);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(platform_file_size(f), 300000);
    // Seeded from the buffer size, so a failing round repeats with the same seeks and reads.
    std::mt19937 rng(static_cast<unsigned>(buffer) + 1);
    std::string got;
    // Random small and large reads with random seeks, checked against the bytes at that place.
    for (int i = 0; i < 400; ++i) {
      if (rng() % 4 == 0) {
        // Targets reach 309999 in a file of 300000 bytes, so some seeks land past the end and have
        // to be accepted.
        int64_t to = static_cast<int64_t>(rng() % 310000);
        EXPECT_EQ(platform_file_seek(f, to, kPlatformSeekSet), to);
      }
      int64_t at = platform_file_tell(f);
      size_t n = (rng() % 8 == 0) ? rng() % 200000 : rng() % 300;
      std::string part(n, '\0');
      size_t r = platform_file_read(f, part.data(), n);
      // Near the end a read is cut short: 300 bytes asked at 299900 give 100. A position past the
      // end is handled first, since the difference would be negative and turn into a huge size_t.
      size_t expected = at >= 300000 ? 0 : std::min<size_t>(n, static_cast<size_t>(300000 - at));
      ASSERT_EQ(r, expected) << "at " << at << " n " << n;
      // substr throws when its start lies past the end, so the position is held to 300000, where
      // an empty read compares equal to an empty string.
      ASSERT_EQ(part.substr(0, r), data.substr(static_cast<size_t>(std::min<int64_t>(at, 300000)), r));
      // The position counts the bytes handed to the caller, not those the read-ahead has already
      // taken from the file.
      EXPECT_EQ(platform_file_tell(f), at + static_cast<int64_t>(r));
    }
    platform_file_close(f);
  }
}

// One handle both writes and reads, which brings out two dangers of a read-ahead: old bytes served
// after a write, and a write that lands where the buffer fill ended.
TEST_F(PlatformFileTest, WritesAreSeenByReadsAtOnce) {
  PlatformFile* f = platform_file_open(path("rw.bin").c_str(), kPlatformFileCreate, 4096);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform_file_write(f, "0123456789", 10), 10u);
  EXPECT_EQ(get("rw.bin"), "0123456789") << "nothing held back";
  EXPECT_EQ(platform_file_seek(f, 0, kPlatformSeekSet), 0);
  char buf[4] = {};
  EXPECT_EQ(platform_file_read(f, buf, 3), 3u);  // fills the read-ahead
  // The caller stands at 3 although the read-ahead may have gone to the end of the file. The bytes
  // have to go to 3, and any buffered copy of 3 to 5 is now out of date.
  EXPECT_EQ(platform_file_write(f, "abc", 3), 3u);  // at 3..5
  EXPECT_EQ(platform_file_seek(f, 0, kPlatformSeekSet), 0);
  std::string all(10, '\0');
  EXPECT_EQ(platform_file_read(f, all.data(), 10), 10u);
  EXPECT_EQ(all, "012abc6789");
  // Writing past the end leaves a gap of zeros.
  EXPECT_EQ(platform_file_seek(f, 12, kPlatformSeekSet), 12);
  // The file held 10 bytes and the write is at 12, so bytes 10 and 11 become zeros and the size
  // 13.
  EXPECT_EQ(platform_file_write(f, "Z", 1), 1u);
  EXPECT_EQ(platform_file_size(f), 13);
  platform_file_close(f);
  // The length is given because the text would otherwise end at the first zero byte.
  EXPECT_EQ(get("rw.bin"), std::string("012abc6789\0\0Z", 13));
}

// An accepted seek answers with the new position, a refused one with the old position, so the
// expected value tells them apart.
TEST_F(PlatformFileTest, SeekOrigins) {
  put("s.bin", "abcdefghij");
  PlatformFile* f = platform_file_open(path("s.bin").c_str(), kPlatformFileRead, 64);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform_file_seek(f, 4, kPlatformSeekSet), 4);
  EXPECT_EQ(platform_file_seek(f, 2, kPlatformSeekCurrent), 6);
  EXPECT_EQ(platform_file_seek(f, -1, kPlatformSeekEnd), 9);
  char c = 0;
  // Moves the position from 9 to 10, the value the refused seeks below have to keep.
  EXPECT_EQ(platform_file_read(f, &c, 1), 1u);
  EXPECT_EQ(c, 'j');
  EXPECT_EQ(platform_file_seek(f, -11, kPlatformSeekEnd), 10) << "before the start: kept";
  EXPECT_EQ(platform_file_seek(f, -100, kPlatformSeekCurrent), 10);
  // An origin outside the three known ones is refused like a bad offset.
  EXPECT_EQ(platform_file_seek(f, 5, static_cast<PlatformSeekOrigin>(9)), 10);
  EXPECT_EQ(platform_file_seek(f, INT64_MAX, kPlatformSeekCurrent), 10) << "overflow: kept";
  // Past the end is a valid position; only the read there comes back empty.
  EXPECT_EQ(platform_file_seek(f, 100, kPlatformSeekSet), 100);
  EXPECT_EQ(platform_file_read(f, &c, 1), 0u);
  platform_file_close(f);
}

// Follows one folder from absent to listed, checking status, creation and listing along the way.
TEST_F(PlatformFileTest, StatusListingAndFolders) {
  PlatformFileStatus st;
  EXPECT_FALSE(platform_file_stat(path("none").c_str(), &st));
  // The record is filled in on failure too, so a caller can look at `exists` without the return
  // value.
  EXPECT_FALSE(st.exists);
  EXPECT_FALSE(platform_file_stat("", &st));

  EXPECT_TRUE(platform_folder_make(path("Sub").c_str()));
  EXPECT_FALSE(platform_folder_make(path("Sub").c_str())) << "already there";
  // Only the last folder of a path is made, so callers have to create parents themselves, one
  // level at a time.
  EXPECT_FALSE(platform_folder_make(path("no/such/parent").c_str()));
  put("Sub/File.TXT", "12345");
  put("Sub/.hidden", "");

  ASSERT_TRUE(platform_file_stat(path("Sub").c_str(), &st));
  EXPECT_TRUE(st.exists);
  EXPECT_TRUE(st.is_folder);
  EXPECT_EQ(st.size, 0u);
  ASSERT_TRUE(platform_file_stat(path("Sub/File.TXT").c_str(), &st));
  EXPECT_FALSE(st.is_folder);
  EXPECT_EQ(st.size, 5u);
  // The library's file clock may count from another epoch, so the time is converted to the system
  // clock before it is compared in seconds.
  auto expected_time = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::file_clock::to_sys(fs::last_write_time(u8(path("Sub/File.TXT"))))
                               .time_since_epoch())
                           .count();
  // One second of slack allows for a different rounding of the fraction.
  EXPECT_NEAR(static_cast<double>(st.modified_time), static_cast<double>(expected_time), 1.0);

  std::vector<std::string> names;
  // The callback is a lambda without captures, so the vector travels through the user pointer.
  ASSERT_TRUE(platform_folder_list(
      path("Sub").c_str(), [](const char* n, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(n); },
      &names));
  // Folder entries come in no fixed order, so they are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "File.TXT"})) << "case kept, no . or ..";
  names.clear();
  EXPECT_FALSE(platform_folder_list(
      path("none").c_str(), [](const char* n, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(n); },
      &names));
  // For a folder that does not exist, the callback is not called even once.
  EXPECT_TRUE(names.empty());
}

// The steps build on each other: after the first rename a.txt is gone, so renaming it again fails,
// and b.txt holds "A" until it is deleted.
TEST_F(PlatformFileTest, DeleteAndRename) {
  put("a.txt", "A");
  put("b.txt", "B");
  fs::create_directory(root_ / "dir");
  EXPECT_TRUE(platform_file_rename(path("a.txt").c_str(), path("b.txt").c_str())) << "replaces b";
  EXPECT_EQ(get("b.txt"), "A");
  EXPECT_FALSE(fs::exists(root_ / "a.txt"));
  EXPECT_FALSE(platform_file_rename(path("a.txt").c_str(), path("c.txt").c_str()));
  EXPECT_FALSE(platform_file_rename(path("dir").c_str(), path("dir2").c_str())) << "files only";
  EXPECT_FALSE(platform_file_delete(path("dir").c_str())) << "never a folder";
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
  EXPECT_TRUE(platform_file_delete(path("b.txt").c_str()));
  EXPECT_FALSE(platform_file_delete(path("b.txt").c_str()));
}

TEST_F(PlatformFileTest, ACommittedFileIsCompleteWhenClosed) {
  PlatformFile* f = platform_file_open(path("new.tmp").c_str(), kPlatformFileCreate);
  ASSERT_NE(f, nullptr);
  std::string bytes = pattern_bytes(10000);
  ASSERT_EQ(platform_file_write(f, bytes.data(), bytes.size()), bytes.size());
  // This call also closes the handle, so no platform_file_close follows it.
  EXPECT_TRUE(platform_file_commit_close(f));
  EXPECT_EQ(get("new.tmp"), bytes);
  // Unlike platform_file_close, which accepts null silently, this one has a result and reports
  // null as a failure.
  EXPECT_FALSE(platform_file_commit_close(nullptr));
}

// Names go in and come back as UTF-8 bytes. The folder's text is written as two literals because a
// hex escape takes in all hex digits after it, and the d and e of "deg" would count as such.
TEST_F(PlatformFileTest, NonAsciiNames) {
  // A user folder such as "C:\Users\Jörg Ødegård\..." must work throughout.
  const std::string folder = "J\xC3\xB6rg \xC3\x98" "deg\xC3\xA5rd";
  const std::string file = folder + "/\xE5\xA4\xA7\xE5\x9C\xB0.sav";  // two CJK characters
  ASSERT_TRUE(platform_folder_make(path(folder).c_str()));
  // Asking the standard library shows that the folder has the right name on disk; a wrong
  // conversion applied both ways would pass if only the platform layer were asked.
  EXPECT_TRUE(fs::is_directory(u8(path(folder))));
  PlatformFile* f = platform_file_open(path(file).c_str(), kPlatformFileCreate);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform_file_write(f, "saved", 5), 5u);
  platform_file_close(f);
  EXPECT_EQ(get(file), "saved");
  PlatformFileStatus st;
  ASSERT_TRUE(platform_file_stat(path(file).c_str(), &st));
  EXPECT_EQ(st.size, 5u);
  std::vector<std::string> names;
  ASSERT_TRUE(platform_folder_list(
      path(folder).c_str(), [](const char* n, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(n); },
      &names));
  EXPECT_EQ(names, (std::vector<std::string>{"\xE5\xA4\xA7\xE5\x9C\xB0.sav"}));
  EXPECT_TRUE(platform_file_rename(path(file).c_str(), path(folder + "/\xC3\xA9t\xC3\xA9.sav").c_str()));
  EXPECT_TRUE(platform_file_delete(path(folder + "/\xC3\xA9t\xC3\xA9.sav").c_str()));
  EXPECT_TRUE(fs::is_empty(u8(path(folder))));
}

TEST_F(PlatformFileTest, LongPaths) {
  // Deeper than the old 260-character limit of Windows paths.
  std::string rel;
  // Folders are made level by level, since platform_folder_make does not create parents. Each name
  // is only 30 characters long, so it is the whole path that grows long: twelve names with their
  // separators make 371.
  for (int i = 0; i < 12; ++i) {
    rel += (i ? "/" : "") + std::string(30, static_cast<char>('a' + i));
    ASSERT_TRUE(platform_folder_make(path(rel).c_str())) << rel.size();
  }
  std::string file = rel + "/f.bin";
  // Guards the test itself: with a shorter path the checks below would prove nothing about long
  // ones.
  ASSERT_GT(path(file).size(), 300u);
  PlatformFile* f = platform_file_open(path(file).c_str(), kPlatformFileCreate);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(platform_file_write(f, "deep", 4), 4u);
  platform_file_close(f);
  PlatformFileStatus st;
  ASSERT_TRUE(platform_file_stat(path(file).c_str(), &st));
  EXPECT_EQ(st.size, 4u);
  EXPECT_TRUE(platform_file_delete(path(file).c_str()));
}

#ifdef _WIN32
// Windows reserves these names in any folder and may do so with an extension too, as in nul.txt.
// Create mode is used because no such file exists beforehand, so a refusal cannot come from its
// absence.
TEST_F(PlatformFileTest, DevicesAreNeverOpened) {
  for (const char* name : {"CON", "NUL", "nul.txt", "COM1", "LPT1", "AUX", "PRN"}) {
    PlatformFile* f = platform_file_open(path(name).c_str(), kPlatformFileCreate);
    EXPECT_EQ(f, nullptr) << name;
    // Does nothing for the expected null, and releases the handle if an open succeeded after all.
    platform_file_close(f);
  }
}
#endif

}  // namespace
