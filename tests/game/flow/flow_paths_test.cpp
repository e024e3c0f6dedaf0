// The folder table: from the paths file the host writes, from short, long and unterminated
// files, and from the game's own formats when there is no file.
#include "host/win32/environment_files.h"
#include "tests/game/flow/flow_file_fixture.h"

namespace {
// Loads the folder table and reads its entries back as guest strings. The tests fill the table
// with a known byte first, so a slot the loader left alone can be told from one it wrote.
class FlowPathsTest : public FlowFileTest {
 protected:
  void load() { call_reg(kCfgLoadPaths, 0x12345678); }
  std::string entry(uint32_t k) const { return guest_string(path_entry(k)); }
  void fill_table(uint8_t value) {
    for (uint32_t i = 0; i < kPathTableBytes; ++i) guest_w8(kPathTable + i, value);
  }
};

TEST_F(FlowPathsTest, TheHostsPathsFileGivesItsFolders) {
  emu_environment_block_reset();
  emu_guest_environment_setup();
  // 0x55 is 'U', so an entry the loader missed reads as a run of that letter, not as an empty
  // string.
  fill_table(0x55);
  load();
  for (uint32_t k = 0; k < kPathEntries; ++k) EXPECT_EQ(entry(k), kPathsDatFolders[k]) << "entry " << k;
  EXPECT_EQ(entry(9), entry(17));
  EXPECT_NE(entry(3), entry(14));
  EXPECT_TRUE(live_blocks.empty());
  EXPECT_TRUE(exit_routine->calls.empty());
}

TEST_F(FlowPathsTest, FilesOfOtherLengthsAreBounded) {
  struct Case {
    const char* label;
    uint32_t size;
  };
  // The table is 19 slots of 80 bytes, 1520 in all, so 1519 is one byte short. In the 2000-byte
  // file, byte 1520 is 't' ('a' + 1520 / 80), which would land just past the table if the copy
  // were not bounded.
  const Case cases[] = {{"empty", 0}, {"one entry and a half", 120}, {"short by one", 1519}, {"long", 2000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.label);
    std::string bytes(k.size, '\0');
    for (uint32_t i = 0; i < k.size; ++i) bytes[i] = i % 80 < 20 ? static_cast<char>('a' + (i / 80) % 26) : '\0';
    tree.write("user/gamedata/config/paths.dat", bytes);
    fill_table(0x55);
    file_test::LogCapture log;
    load();
    for (uint32_t e = 0; e < kPathEntries; ++e) {
      // In the 120-byte file slot 1 has its 20 letters at bytes 80 to 99 and counts as whole. Slot
      // 2 would start at 160, past the end, and must read empty although the table held 0x55
      // before.
      const bool whole = 80 * e + 20 <= k.size;
      const std::string expected = whole ? std::string(20, static_cast<char>('a' + e % 26)) : "";
      if (whole || 80 * e >= k.size) {
        EXPECT_EQ(entry(e), expected) << "entry " << e;
      }
    }
    EXPECT_EQ(entry(1), k.size >= 100 ? std::string(20, 'b') : std::string(k.size > 80 ? k.size - 80 : 0, 'b'));
    // Nothing beyond the table changed.
    EXPECT_EQ(guest_r8(kPathTable + kPathTableBytes), 0u);
    EXPECT_EQ(log.count("paths.dat holds"), k.size < kPathTableBytes ? 1 : 0);
    EXPECT_TRUE(live_blocks.empty());
  }
}

// With no zero byte in the file, entry 0 would run on through the slots behind it. The last byte
// of each 80-byte slot has to become the end, which leaves 79 letters.
TEST_F(FlowPathsTest, AnEntryWithoutAnEndIsEndedInItsSlot) {
  tree.write("user/gamedata/config/paths.dat", std::string(kPathTableBytes, 'x'));
  load();
  for (uint32_t k = 0; k < kPathEntries; ++k) EXPECT_EQ(entry(k), std::string(79, 'x')) << "entry " << k;
}

TEST_F(FlowPathsTest, WithoutAFileTheGamesFormatsAreUsed) {
  // Each format names its own entry; the language-dependent ones say which language.
  const std::pair<uint32_t, uint32_t> fixed[] = {{0, 0x4AEC68},  {1, 0x4AEC7C},  {3, 0x4AECD4},  {4, 0x4AECC4},
                                                 {6, 0x4AECA4},  {7, 0x4AECB4},  {8, 0x4AEC90},  {9, 0x4AECFC},
                                                 {11, 0x4AEE08}, {13, 0x4AED0C}, {14, 0x4AED20}, {15, 0x4AECE8}};
  for (auto [e, format] : fixed) guest_string_write(format, ("f" + std::to_string(e) + "/").c_str());
  // The columns are the entry, its format when kLanguageFlag is 1, and its format when the flag is
  // 0: entry 2 reads "s2" or "e2".
  const uint32_t language[][3] = {{2, 0x4AED34, 0x4AEDA0},  {5, 0x4AED48, 0x4AEDB4},  {10, 0x4AED7C, 0x4AEDE4},
                                  {12, 0x4AED68, 0x4AEDD4}, {16, 0x4AED90, 0x4AEDF8}, {18, 0x4AED58, 0x4AEDC4}};
  for (const auto& l : language) {
    guest_string_write(l[1], ("s" + std::to_string(l[0])).c_str());
    guest_string_write(l[2], ("e" + std::to_string(l[0])).c_str());
  }
  for (int flag : {0, 1}) {
    SCOPED_TRACE(flag);
    guest_w16(kLanguageFlag, static_cast<uint32_t>(flag));
    // Without this, the fixed entries left by the first pass would satisfy the second.
    fill_table(0);
    load();
    for (auto [e, format] : fixed) {
      if (e == 9 || e == 17) continue;
      EXPECT_EQ(entry(e), "f" + std::to_string(e) + "/") << "entry " << e;
    }
    EXPECT_EQ(entry(17), "f9/");  // entry 17 has the format of entry 9
    for (const auto& l : language) EXPECT_EQ(entry(l[0]), (flag ? "s" : "e") + std::to_string(l[0]));
  }
  EXPECT_TRUE(exit_routine->calls.empty());
}

TEST_F(FlowPathsTest, WithoutAFileAndWithTheGamesWordSetTheProgramEnds) {
  guest_w16(kPathsNoDefaults, 1);
  // The program's end reaches the test as an exception, so the exit calls are counted after it is
  // caught.
  EXPECT_THROW(load(), ContractProgramEnd);
  EXPECT_EQ(exit_routine->calls.size(), 1u);
}
}  // namespace
