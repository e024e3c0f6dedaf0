// The modem folder's file list over real files: loading and deleting by keys, the new-file
// button, the hundred rows it keeps, and the names and folders it refuses.
#include "tests/game/screens/link/modem_screens_fixture.h"

#include <filesystem>
#include <set>

#include "tests/kit/captured_log.h"
#include "tests/kit/data/modem_file_record.h"

namespace {
constexpr uint32_t kFlNumber = kLinkSettings + kLsNumber;
constexpr uint32_t kFlFolder = 0x05A00000;

class ModemFileListTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    tree.folder("game/modem");
    tree.folder("user/modem");
    text(kMfListedPattern, "%s");
    text(kMfNewPattern, "%s.mdm");
    text(kMfStartText, "");
    text(kMfFolderJoin, "\\");
    text(kMfSearchPattern, "*.mdm");
    text(kMfDeleteFirst, "Delete?");
    text(kMfDeleteFormat, "L%cschen?");
    text(kMfLoadBlockName, "ld");
    text(kMfWriteBlockName, "wr");
    text(kMfBackground, "fbak");
    const uint32_t lit_at[4] = {kMfUpLit, kMfDownLit, kMfNewLit, kMfExitLit};
    const char* lit[4] = {"fup!", "fdn!", "fnew", "fext"};
    for (uint32_t i = 0; i < 4; ++i) text(lit_at[i], lit[i]);
    std::vector<std::string> names = {"fbak", "fup!", "fdn!", "fnew", "fext"};
    for (uint32_t n = 1; n <= 7; ++n) {
      names.push_back("fr0" + std::to_string(n));
      guest_w32(kMfFrameNames + 4 * n, text(0, names.back()));
    }
    archive(names);
    guest_w32(kModemShapes, modemtest::kArchive);
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kMfPointerX + 2 * i, static_cast<uint16_t>(600 + i));  // outside every hot spot
      guest_w16(kMfPointerY + 2 * i, 10);
    }
    guest_string_write(path_entry(6), "modem");
    guest_string_write(kFlNumber, "OLD NUMBER");
  }
  void file(const std::string& name, const std::string& number) {
    tree.write("user/modem/" + name, modem_file_record(number));
    emu_dir_cache_clear();
  }
  // Taps the keys from tick 100 on, three ticks apart.
  void press(const std::vector<uint32_t>& ks) {
    uint32_t t = 100;
    for (uint32_t k : ks) {
      tap(t, k);
      t += 3;
    }
  }
  void list(uint32_t mode) { run(kModemFileListScreen, mode); }
  std::string current_folder() {
    call_args(cpu, kFileGetCurrentDir, file_layer_test::kCaller, {kFlFolder});
    return guest_text(kFlFolder);
  }
  // The names shown by the row drawings (a row's text and its y), in order.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind("fitted ", 0) == 0) out.push_back(l.substr(7));
    return out;
  }
};

TEST_F(ModemFileListTest, EnterOnARowLoadsItsNumberAndCloses) {
  file("work.mdm", "5550101");
  press({kMenuKeyEnter});
  list(0);
  EXPECT_EQ(guest_string(kFlNumber), "5550101");
  EXPECT_EQ(current_folder(), "C:\\KVR") << "the folder changed back";
  // Opened with frames 1 to 7 and closed with 7 to 1, each sequence with sound 73.
  const std::vector<std::string> frames = lines("keyed");
  ASSERT_EQ(frames.size(), 14u);
  EXPECT_EQ(frames.front(), "keyed fr01");
  EXPECT_EQ(frames[6], "keyed fr07");
  EXPECT_EQ(frames[7], "keyed fr07");
  EXPECT_EQ(frames.back(), "keyed fr01");
  EXPECT_EQ(sounds, (std::vector<uint32_t>{73, 73}));
  // The row shows the name up to its '.', turning gold with frame 7.
  const std::vector<std::string> shown = rows();
  ASSERT_GE(shown.size(), 7u);
  EXPECT_EQ(shown.front(), "WORK 388,136 w125 B");
  EXPECT_EQ(shown.back(), "WORK 388,136 w125 G");
  EXPECT_EQ(guest_r32(kTickDeadline), now() + 12000);
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(ModemFileListTest, DeletingAsksFirstAndEmptiesTheNumber) {
  file("a.mdm", "1");
  guest_w16(kLanguageFlag, 1);
  press({kMenuKeyEnter, kMenuKeyEnter, kMenuKeyEsc});
  choices = {0, 1};
  list(2);
  EXPECT_EQ(lines("choose"), (std::vector<std::string>{"choose L\x94schen?", "choose L\x94schen?"}));
  EXPECT_FALSE(tree.exists("user/modem/a.mdm")) << "deleted on the second yes";
  EXPECT_EQ(guest_string(kFlNumber), "");
  EXPECT_EQ(lines("pointer").back(), "pointer 613,10") << "the folder is empty: the exit button";
}

TEST_F(ModemFileListTest, ADeclinedDeletionKeepsTheFileAndTheNumber) {
  file("a.mdm", "1");
  press({kMenuKeyEnter, kMenuKeyEsc});
  list(2);
  EXPECT_EQ(lines("choose"), (std::vector<std::string>{"choose Delete?"}));
  EXPECT_TRUE(tree.exists("user/modem/a.mdm"));
  EXPECT_EQ(guest_string(kFlNumber), "OLD NUMBER");
}

TEST_F(ModemFileListTest, AnEmptyFolderStartsOnTheNewFileButtonOrInMode2OnExit) {
  for (uint32_t mode : {0u, 2u}) {
    log.clear();
    keys.clear();
    press({kMenuKeyEsc});
    guest_w32(kTickCounter, 0);
    list(mode);
    EXPECT_EQ(lines("pointer").front(), mode == 0 ? "pointer 612,10" : "pointer 613,10");
    EXPECT_EQ(count(mode == 0 ? "placed fnew" : "placed fext"), 8u) << "lit in each opening frame and the clean picture after";
    EXPECT_TRUE(rows().empty());
  }
}

TEST_F(ModemFileListTest, TheNewFileButtonSavesAFileThatTheListShows) {
  typed = {{"NEW", true}, {"777", true}};
  press({kMenuKeyEnter, kMenuKeyEsc});
  list(0);
  EXPECT_EQ(rows().back(), "NEW 388,136 w125 G") << "listed again, row 1 current";
  EXPECT_EQ(lines("entry"), (std::vector<std::string>{"entry run 8", "entry phone 20"}));
  EXPECT_EQ(guest_string(kFlNumber), "OLD NUMBER") << "saving loads nothing";
}

TEST_F(ModemFileListTest, OfAHundredAndTwentyFilesTheFirstHundredAreListed) {
  for (uint32_t i = 0; i < 120; ++i) file("n" + std::to_string(1000 + i) + ".mdm", "1");
  // Down to the scroll-down button (rows 2 to 10, then the button), then 100 more: the list
  // scrolls to its 91st name at most.
  std::vector<uint32_t> ks(110, kMenuKeyDown);
  ks.push_back(kMenuKeyEsc);
  press(ks);
  tick_limit = 100000;
  list(0);
  std::set<std::string> shown;
  for (const std::string& r : rows()) shown.insert(r.substr(0, 5));
  EXPECT_EQ(shown.size(), 100u);
  const std::vector<std::string> all = rows();
  EXPECT_EQ(all.back().substr(6), "388,325 w125 B") << "ten rows on the last page";
}

TEST_F(ModemFileListTest, NamesTheRowsWouldCutAreLeftOut) {
  file("abcdefghijklmno.mdm", "19");      // 19 characters: listed
  file("abcdefghijklmnop.mdm", "20");     // 20: cut in its row, left out
  file("abcdefghijklmnopqrstuvwxyz.mdm", "30");
  CapturedLog captured;
  press({kMenuKeyEsc});
  list(0);
  std::set<std::string> shown;
  for (const std::string& r : rows()) shown.insert(r.substr(0, r.find(' ')));
  EXPECT_EQ(shown, (std::set<std::string>{"ABCDEFGHIJKLMNO"}));
  EXPECT_EQ(captured.count("is too long for the modem folder's list: left out"), 2);
}

TEST_F(ModemFileListTest, ACurrentFolderTooLongForItsBufferIsRefused) {
  const std::string deep(130, 'd');
  tree.folder("game/" + deep);
  emu_dir_cache_clear();
  guest_string_write(kFlFolder, ("C:\\KVR\\" + deep).c_str());
  ASSERT_NE(call_args(cpu, kFileSetCurrentDir, file_layer_test::kCaller, {kFlFolder}), 0u);
  CapturedLog captured;
  list(0);
  EXPECT_EQ(captured.count("is too long for the modem folder's list: not listed"), 1);
  EXPECT_TRUE(lines("keyed").empty()) << "no panel";
  EXPECT_EQ(current_folder(), "C:\\KVR\\" + deep);
  // A folder that fits, with a modem folder path that does not.
  const std::string mid(100, 'm');
  tree.folder("game/" + mid);
  emu_dir_cache_clear();
  guest_string_write(kFlFolder, ("C:\\KVR\\" + mid).c_str());
  ASSERT_NE(call_args(cpu, kFileSetCurrentDir, file_layer_test::kCaller, {kFlFolder}), 0u);
  list(0);
  EXPECT_EQ(captured.count("is too long a path: not listed"), 1);
}

}  // namespace
