// The modem folder's files over real files: the writer's 40-byte records, the loader's bounds and
// its refusal of damaged files, the save dialog's questions and its restored screen, and the file
// list's loading, deleting, its hundred rows and the names and folders it refuses.
#include "tests/game/screens/link/modem_screens_fixture.h"

#include <cctype>
#include <filesystem>

#include "tests/kit/captured_log.h"
#include "tests/kit/data/modem_file_record.h"

namespace {
// Runs the modem folder's load, write and save-dialog routines on guest memory and compares the
// resulting files, settings, logged calls and pixels. The base fixture lays out the texts, the
// shape archive and two disk folders; a test then enters the modem folder, puts its input in guest
// memory and runs a routine. A number travels from kModemFilesText into a 40-byte file and from
// there into kModemNumber. The dialog tests script the typed texts and the answers before the run,
// because the routine does not return until the dialog has ended.
constexpr uint32_t kModemNumber = kLinkSettings + kLsNumber;
// The two argument buffers are 0x100 bytes apart, so a name with its end must fit in 256 bytes or
// it runs into the text.
constexpr uint32_t kModemFilesName = 0x05A00000;
constexpr uint32_t kModemFilesText = 0x05A00100;

class ModemFilesTest : public ModemScreensTest {
 protected:
  void SetUp() override {
    ModemScreensTest::SetUp();
    tree.folder("game/modem");
    tree.folder("user/modem");
    text(kMfListedPattern, "%s");
    text(kMfNewPattern, "%s.mdm");
    text(kMfStartText, "");
    text(kMfNameTitleFirst, "Name?");
    // The First texts belong to language flag 0 and the Second ones to flag 1. Their wording
    // differs so that a logged line shows which one the routine picked.
    text(kMfNameTitleSecond, "Name!");
    text(kMfNumberTitleFirst, "Number?");
    text(kMfNumberTitleSecond, "Nummer!");
    text(kMfOverwriteFirst, "Replace?");
    text(kMfOverwriteSecond, "Ersetzen?");
    text(kMfDiskFullFirst, "Disk full");
    text(kMfDiskFullFormat, "Disk %c full");
    text(kMfLoadBlockName, "ld");
    text(kMfWriteBlockName, "wr");
    text(kMfFolderJoin, "\\");
    text(kMfSearchPattern, "*.*");
    text(kMfDeleteFirst, "Delete?");
    text(kMfDeleteFormat, "L%cschen?");
    text(kMfBackground, "fbak");
    const char* lit[4] = {"fup!", "fdn!", "fnew", "fext"};
    const uint32_t lit_at[4] = {kMfUpLit, kMfDownLit, kMfNewLit, kMfExitLit};
    for (uint32_t i = 0; i < 4; ++i) text(lit_at[i], lit[i]);
    std::vector<std::string> names = {"fbak", "fup!", "fdn!", "fnew", "fext"};
    // Frame names count from 1, so the first pointer goes to kMfFrameNames + 4 and the table's
    // entry 0 is left alone.
    for (uint32_t n = 1; n <= 7; ++n) {
      names.push_back("fr0" + std::to_string(n));
      guest_w32(kMfFrameNames + 4 * n, text(0, names.back()));
    }
    archive(names);
    guest_w32(kModemShapes, modemtest::kArchive);
    for (uint32_t i = 0; i < 14; ++i) {
      guest_w16(kMfPointerX + 2 * i, static_cast<uint16_t>(600 + i));  // outside every hot spot
      guest_w16(kMfPointerY + 2 * i, static_cast<uint16_t>(10));
    }
    guest_string_write(path_entry(6), "modem");
    // A known number is in place before each test, so a refused load can be told from one that
    // stored something.
    guest_string_write(kModemNumber, "OLD NUMBER");
  }
  // A file of the modem folder, wherever the file layer put it (names compared without case).
  std::string modem_file(const std::string& name) const {
    // The cast to unsigned char matters: tolower is undefined for a negative char, which a plain
    // char above 0x7F can be.
    auto lower = [](std::string t) {
      for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      return t;
    };
    for (const char* folder : {"user/modem", "game/modem"})
      for (const auto& e : std::filesystem::directory_iterator(tree.root() / folder))
        if (lower(e.path().filename().string()) == lower(name)) return tree.read(std::string(folder) + "/" + e.path().filename().string());
    return "<none>";
  }
  // Borrows the name buffer for the path, so call it before writing a file name there. A result of
  // 0 means the folder was not entered.
  void in_modem_folder() {
    guest_string_write(kModemFilesName, "C:\\KVR\\modem");
    EXPECT_NE(call_args(cpu, kFileSetCurrentDir, file_layer_test::kCaller, {kModemFilesName}), 0u);
  }
  // Overwrites the name buffer, then passes its address to the loader; the outcome is read from
  // kModemNumber.
  void load(const std::string& name) {
    guest_string_write(kModemFilesName, name.c_str());
    run(kModemFileLoad, kModemFilesName);
  }
  static std::string record(const std::string& number) { return modem_file_record(number); }
};

TEST_F(ModemFilesTest, AWrittenFileIsFortyBytesOfTheTextItsEndAndZeros) {
  in_modem_folder();
  // Fifty digits are cut to 39, which leaves the record's 40th byte for the end of the text.
  const std::pair<std::string, std::string> rows[] = {
      {"555-0100", "555-0100"},
      {"9,%d%s%n", "9,%d%s%n"},  // formatting characters stay as they are
      {std::string(50, '7'), std::string(39, '7')},
  };
  for (const auto& [written, kept] : rows) {
    SCOPED_TRACE(written);
    guest_string_write(kModemFilesName, "home.mdm");
    guest_string_write(kModemFilesText, written.c_str());
    run(kModemFileWrite, kModemFilesName, kModemFilesText);
    EXPECT_EQ(modem_file("home.mdm"), record(kept));
    load("home.mdm");
    EXPECT_EQ(guest_string(kModemNumber), kept);
  }
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(ModemFilesTest, WithoutRoomTheDiskFullMessageShowsAndNothingIsWritten) {
  in_modem_folder();
  disk_room = 0;
  for (uint16_t language : {0, 1}) {
    guest_w16(kLanguageFlag, language);
    guest_string_write(kModemFilesName, "full.mdm");
    guest_string_write(kModemFilesText, "123");
    // The registers are set by hand instead of through run, so that ebx can carry a marker value
    // and the registers and stack pointer can be checked after the return.
    cpu.edx = kModemFilesText;
    cpu.eax = kModemFilesName;
    cpu.ebx = 0xB0B0B0B0;
    const uint32_t esp = cpu.esp;
    call_routine(kModemFileWrite, {});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.edx, 200u) << "the popup's time-out";
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
  }
  // Flag 1 takes the format text, whose %c becomes the byte 0x81. In the literal the space after
  // \x81 also ends the hex escape, which would otherwise swallow following hex digits.
  EXPECT_EQ(lines("popup"), (std::vector<std::string>{"popup Disk full 200", "popup Disk \x81 full 200"}));
  EXPECT_EQ(modem_file("full.mdm"), "<none>");
}

TEST_F(ModemFilesTest, LoadingTakesAtMost39CharactersOfTheFirst40Bytes) {
  in_modem_folder();
  // The first row is 44 bytes long, and its TAIL lies past the 40 that count. The second has 45
  // digits: 40 are considered and 39 kept, since the last place is needed for the end.
  const std::pair<std::string, std::string> rows[] = {
      {record("0123") + "TAIL", "0123"},
      {std::string(45, '8'), std::string(39, '8')},  // no end in the first 40 bytes
      {"42", "42"},                                   // a short file: the rest counts as zeros
      {"", ""},
  };
  for (const auto& [bytes, number] : rows) {
    SCOPED_TRACE(number);
    tree.write("game/modem/f.mdm", bytes);
    // The file was written straight to disk, past the guest file layer, so the cached folder
    // listing has to be dropped before the load.
    emu_dir_cache_clear();
    // Reset for each row, so that the number left by the row before cannot pass for a fresh
    // result.
    guest_string_write(kModemNumber, "OLD NUMBER");
    load("f.mdm");
    EXPECT_EQ(guest_string(kModemNumber), number);
  }
  EXPECT_TRUE(live_blocks.empty());
}

TEST_F(ModemFilesTest, AMissingDamagedOrOutsideFileChangesNothing) {
  in_modem_folder();
  // The doubled backslash puts a backslash and the letter r in the file, not a carriage return.
  tree.write("game/modem/bent.mdm", record("ATH0\\r+++ATZ"));
  std::string control = record("555");
  // A real carriage return replaces the second digit, so the record has the right length but a
  // control character within the number.
  control[1] = '\r';
  tree.write("game/modem/ctrl.mdm", control);
  // A well-formed record one level above the modem folder: its contents give no reason to refuse
  // it, so the test rests on the path alone.
  tree.write("game/secret.mdm", record("999"));
  emu_dir_cache_clear();
  file_test::LogCapture captured;
  for (const char* name : {"none.mdm", "ctrl.mdm", "..\\secret.mdm", "..", "c:x"}) {
    SCOPED_TRACE(name);
    load(name);
    EXPECT_EQ(guest_string(kModemNumber), "OLD NUMBER");
  }
  EXPECT_EQ(captured.count("modem: the file \"ctrl.mdm\" holds no number to dial: not loaded"), 1);
  // Three of the five names point outside the folder: the two that start with dots and the one
  // with a drive letter.
  EXPECT_EQ(captured.count("is not a file of the modem folder: nothing loaded"), 3);
  EXPECT_TRUE(live_blocks.empty());
  load("bent.mdm");  // backslashes and pluses are characters of a number
  EXPECT_EQ(guest_string(kModemNumber), "ATH0\\r+++ATZ");
}

}  // namespace

namespace {

class ModemSaveDialogTest : public ModemFilesTest {
 protected:
  // The base set-up must come first, since it creates the folders that in_modem_folder enters.
  void SetUp() override {
    ModemFilesTest::SetUp();
    in_modem_folder();
  }
  // The box's area of the screen picture (320 x 100 at 160, 190).
  std::vector<uint8_t> box_area() const { return area(image_of(screen), 160, 190, 320, 100); }
  void save() { run(kModemFileSaveDialog); }
};

TEST_F(ModemSaveDialogTest, ANameAndANumberMakeAFileAndTheScreenComesBack) {
  const std::vector<uint8_t> before = box_area();
  std::vector<std::vector<uint8_t>> during;
  // The hook copies the box area while an entry runs, the one chance to see the box, as the screen
  // is restored before save returns.
  during_entry = [&](uint32_t) { during.push_back(box_area()); };
  typed = {{"HOME", true}, {"555 0199", true}};
  save();
  EXPECT_EQ(modem_file("HOME.mdm"), record("555 0199"));
  EXPECT_EQ(box_area(), before) << "the screen under the box is put back";
  EXPECT_EQ(lines("entry"), (std::vector<std::string>{"entry run 8", "entry phone 20"}));
  EXPECT_EQ(lines("centred"), (std::vector<std::string>{"centred Name? 160,10 R", "centred Number? 160,10 R"}));
  // While an entry runs the box shows the screen darkened through the table the box made active,
  // framed by two one-pixel rectangles in the red pixel value.
  ASSERT_EQ(during.size(), 2u);
  // The pixel value is asked of the graphics library rather than fixed here; its low byte is
  // enough for an 8-bit picture.
  const uint8_t red = static_cast<uint8_t>(call_args(cpu, kGfxRgbToPixel, file_layer_test::kCaller, {0xFF0000}));
  bool darker = false;
  for (uint32_t y = 0; y < 100; ++y)
    for (uint32_t x = 0; x < 320; ++x) {
      // The outer rectangle runs from (2, 2) to (317, 97) and the inner one from (3, 3) to (316,
      // 96). The two outermost pixel rows and columns of the box are therefore darkened but not
      // framed.
      const bool frame = ((x == 2 || x == 317) && y >= 2 && y <= 97) || ((y == 2 || y == 97) && x >= 2 && x <= 317) ||
                         ((x == 3 || x == 316) && y >= 3 && y <= 96) || ((y == 3 || y == 96) && x >= 3 && x <= 316);
      const uint8_t was = before[y * 320 + x];
      const uint8_t expected = frame ? red : guest_r8(kRemapTable + was);
      ASSERT_EQ(during[0][y * 320 + x], expected) << x << "," << y;
      darker = darker || expected != was;
    }
  EXPECT_TRUE(darker) << "the darkening table changes the picture";
  // The same two destroy lines are expected when the user leaves early, so both ways out must free
  // the same bitmaps.
  EXPECT_EQ(count("destroy"), 2u);
  EXPECT_TRUE(choose->calls.empty());
}

TEST_F(ModemSaveDialogTest, AnExistingFileIsReplacedOnlyOnYes) {
  tree.write("user/modem/HOME.mdm", record("OLD"));
  emu_dir_cache_clear();
  for (uint16_t language : {1, 0}) {
    // Flag 1 runs first and flag 0 stays set after the loop, so the final save asks its question
    // in the first language.
    guest_w16(kLanguageFlag, language);
    typed = {{"HOME", true}, {"NEW", true}};
    choices = {0};
    save();
    EXPECT_EQ(modem_file("HOME.mdm"), record("OLD"));
  }
  typed = {{"HOME", true}, {"NEW", true}};
  // Answer 1 replaces the file; answer 0, used in the loop above, keeps it.
  choices = {1};
  save();
  EXPECT_EQ(modem_file("HOME.mdm"), record("NEW"));
  // The log is not cleared between the three saves, so it holds one question from each, and the
  // first title comes from the pass with flag 1.
  EXPECT_EQ(lines("choose"), (std::vector<std::string>{"choose Ersetzen?", "choose Replace?", "choose Replace?"}));
  EXPECT_EQ(lines("centred").front(), "centred Name! 160,10 R");
}

TEST_F(ModemSaveDialogTest, LeavingAnEntryOrKeepingTheStartTextWritesNothing) {
  const std::vector<uint8_t> before = box_area();
  const std::vector<std::vector<Typed>> cases = {
      {{"HOME", false}},               // Esc on the name
      {{"", true}},                    // the start text kept
      {{"HOME", true}, {"1", false}},  // Esc on the number
  };
  for (const auto& c : cases) {
    typed = c;
    // Cleared for each case, so the destroy and entry counts below cover one dialog.
    log.clear();
    save();
    EXPECT_EQ(box_area(), before);
    EXPECT_EQ(count("destroy"), 2u);
    EXPECT_EQ(lines("entry").size(), c.size());
  }
  EXPECT_TRUE(std::filesystem::is_empty(tree.root() / "user/modem"));
  EXPECT_TRUE(std::filesystem::is_empty(tree.root() / "game/modem"));
}

TEST_F(ModemSaveDialogTest, ADeviceNameIsRefusedWithALogLine) {
  file_test::LogCapture captured;
  typed = {{"CON", true}, {"1", true}};
  save();
  EXPECT_EQ(captured.count("modem: \"CON\" is not a file name for the modem folder: not saved"), 1);
  // Two texts are scripted but one entry runs: the name is refused before the number is asked for.
  EXPECT_EQ(lines("entry").size(), 1u);
  EXPECT_TRUE(std::filesystem::is_empty(tree.root() / "user/modem"));
}

}  // namespace
