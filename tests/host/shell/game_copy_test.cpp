/*
 * Tests the check of a game folder, first by names and sizes, then by content, and the texts and
 * log lines made from the findings. Most tests fill a temporary folder from the Fixture, spoil it
 * in one way, run the check and compare the report, the log and the player's text. The report
 * carries the findings from one call to the next, so a check must come before the text or the
 * record made from it. The last tests use the built-in release list instead of the small one.
 */
#include "host/shell/game_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/shell/sha256.h"
#include "host/win32/crc32.h"
#include "host/win32/file_system.h"
#include "tests/kit/captured_log.h"
#include "tests/host/shell/game_copy_fixture.h"
#include "tests/kit/temp_tree.h"

namespace {

using namespace game_copy_test;

class GameCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_fs_reset();
    // Hands over the address of the list, not a copy made here. Tests that change fx.list or
    // fx.entries afterwards rely on the check seeing the change.
    game_copy_set_list(&fx.list);
    report = std::make_unique<GameCopyReport>();
  }
  void TearDown() override {
    // A null list brings back the release list. This runs before the members are destroyed, so the
    // module does not keep a pointer to a Fixture that is gone.
    game_copy_set_list(nullptr);
    emu_fs_reset();
  }

  int32_t check(const std::string& folder) {
    // Tests write and remove files directly on the host, so a folder listing cached by an earlier
    // check could be out of date.
    emu_dir_cache_clear();
    return game_copy_check_folder(folder.c_str(), *report);
  }
  // Reads what the last check left in the report, so check() must have run for the same folder
  // first.
  std::string problem(const std::string& folder) {
    char text[8192];
    game_copy_problem_text(*report, folder.c_str(), text, sizeof text);
    return text;
  }
  void remove(const std::string& folder, size_t index) {
    // The path must be spelled as fill() wrote it. On a host that tells case apart, the list's
    // upper-case name would match nothing, and std::filesystem::remove would just return false
    // without an error.
    std::filesystem::remove(tree.root() / folder / Fixture::on_disc(fx.names[index]));
  }

  Fixture fx;
  TempTree tree{"copy"};
  // Collects lines over the whole test, so counts add up across several checks. Tests that loop
  // give each case its own folder name to tell the lines apart.
  CapturedLog log;
  std::unique_ptr<GameCopyReport> report;
};

TEST_F(GameCopyTest, CompleteCopyPasses) {
  fx.fill(tree, "game");
  EXPECT_EQ(check(tree.text("game")), 0);
  EXPECT_EQ(report->status, kGameCopyProgramUsable);
  EXPECT_EQ(report->reference_count, 18);
  EXPECT_EQ(report->missing_count, 0);
  EXPECT_EQ(report->folder_flags, 0u);
  EXPECT_STREQ(report->digest, fx.usa.c_str());
  EXPECT_TRUE(log.has("game copy " + tree.text("game") + ": KVR_WIN.EXE ok, USA disc (1069056 bytes, SHA-256 " +
                      fx.usa + "), recognised by its SHA-256, 0 of 18 files missing, 0 with another size"));
}

TEST_F(GameCopyTest, ProgramFileStates) {
  struct Case {
    const char* label;
    std::string program;  // empty: no program file
    int32_t status;
    const char* state;  // the summary's words after "KVR_WIN.EXE "
    bool passes;
  };
  const Case cases[] = {
      {"European", program_bytes('E'), kGameCopyProgramUsable, "ok, European disc (", true},
      {"other digest", program_bytes('X'), kGameCopyProgramOtherDigest, "another version (", false},
      {"other size", std::string(1000, 'U'), kGameCopyProgramOtherSize, "another version (1000 bytes), 0 of", false},
      {"missing", "", kGameCopyProgramMissing, "missing, 0 of 18 files missing", false},
  };
  for (const Case& c : cases) {
    // Gives every case a short folder name of its own. Character 6 tells the two labels with
    // \"other\" apart: \"other digest\" has a d there and becomes g-d, \"other size\" has an s and
    // becomes g-s, and the rest keep their label, as in g-European.
    std::string folder = std::string("g-") + (c.label[0] == 'o' ? (c.label[6] == 'd' ? "d" : "s") : c.label);
    fx.fill(tree, folder);
    if (c.program.empty()) {
      std::filesystem::remove(tree.root() / folder / "KVR_WIN.EXE");
    } else {
      tree.write(folder + "/KVR_WIN.EXE", c.program);
    }
    EXPECT_EQ(check(tree.text(folder)) == 0, c.passes) << c.label;
    EXPECT_EQ(report->status, c.status) << c.label;
    // The expected words start right after the program's name. For the wrong size they run on to
    // the count of missing files, which shows that no SHA-256 is given in that case.
    EXPECT_EQ(log.count_containing(tree.text(folder) + ": KVR_WIN.EXE " + std::string(c.state)), 1u) << c.label;
    // A folder stays a candidate even without its program file, because both data folders are
    // there.
    EXPECT_TRUE(game_copy_is_candidate(*report)) << c.label;
  }
}

// Without a release digest to compare with, a program file of the right size is not taken for a
// release: the summary says that only its size was compared, whatever its content.
TEST_F(GameCopyTest, WithoutKnownDigestsTheSummarySaysOnlyTheSizeWasCompared) {
  fx.list.usa_digest = "";
  fx.list.european_digest = "";
  const std::string programs[] = {program_bytes('U'), program_bytes('X'), std::string(kGameCopyProgramBytes, '\0')};
  for (size_t i = 0; i < std::size(programs); ++i) {
    std::string folder = "n" + std::to_string(i);
    fx.fill(tree, folder);
    tree.write(folder + "/KVR_WIN.EXE", programs[i]);
    EXPECT_EQ(check(tree.text(folder)), 0) << i;
    EXPECT_TRUE(log.has("game copy " + tree.text(folder) + ": KVR_WIN.EXE size matches (1069056 bytes, SHA-256 " +
                        sha_of(programs[i]) +
                        "), release not recognised: no release's SHA-256 is known to compare with, 0 of 18 files "
                        "missing, 0 with another size"))
        << i;
    // The log is not emptied between rounds, so this also covers the earlier ones: neither \"USA
    // disc\" nor \"European disc\" may appear for any of the programs.
    EXPECT_EQ(log.count_containing("disc"), 0u) << i;
  }
}

TEST_F(GameCopyTest, ProblemTextsForTheProgramFile) {
  fx.fill(tree, "d");
  // The upper-case file has to go first. On a host that tells case apart, both spellings would
  // otherwise lie side by side, and the check could find the intact one.
  std::filesystem::remove(tree.root() / "d/KVR_WIN.EXE");
  tree.write("d/kvr_win.exe", program_bytes('X'));
  check(tree.text("d"));
  std::string text = problem(tree.text("d"));
  // rfind with start position 0 can match at index 0 and nowhere else, so a result of 0 means that
  // the text begins with this string.
  EXPECT_EQ(text.rfind("Your copy of the game in\n    " + tree.text("d") + "\ncannot be used as it is:\n\n"
                       "- KVR_WIN.EXE has the right size but other content",
                       0),
            0u)
      << text;
  // The player is shown both digests, the one found and the one expected, so that they can be
  // compared.
  EXPECT_NE(text.find(sha_of(program_bytes('X'))), std::string::npos);
  EXPECT_NE(text.find(fx.usa), std::string::npos);

  fx.fill(tree, "s");
  tree.write("s/KVR_WIN.EXE", std::string(1234, 'U'));
  check(tree.text("s"));
  // Compared as a whole, which also proves that nothing follows about data files: all 18 are
  // there.
  EXPECT_EQ(problem(tree.text("s")),
            "Your copy of the game in\n    " + tree.text("s") +
                "\ncannot be used as it is:\n\n- KVR_WIN.EXE is another version of the program: 1234 bytes, where "
                "this port was made from the Windows 95 program of 1,069,056 bytes. Other versions (another release "
                "or language, a patch, a demo, the DOS program KVR_DOS.EXE renamed) do not work.\n\n");
}

TEST_F(GameCopyTest, FolderWithoutTheGame) {
  tree.write("other/readme.txt", "hello");
  EXPECT_NE(check(tree.text("other")), 0);
  EXPECT_EQ(report->status, kGameCopyProgramMissing);
  EXPECT_EQ(report->folder_flags, kGameCopyNoFrontend | kGameCopyNoSimdata);
  EXPECT_EQ(report->missing_count, 18);
  EXPECT_FALSE(game_copy_is_candidate(*report));
  // All 18 files count as missing, yet they are not named one by one in the log when the folder is
  // no candidate.
  EXPECT_EQ(log.count_containing("game copy: missing"), 0u);
  EXPECT_EQ(problem(tree.text("other")),
            "This folder does not hold Torvo: Pelvar:\n    " + tree.text("other") +
                "\n\nIt needs KVR_WIN.EXE together with the FRONTEND and SIMDATA folders (GAMEDATA too, if your copy "
                "has it): the game's CD or a complete copy of it.\n");

  // These calls bypass check(), since a std::string cannot be built from a null pointer. An empty
  // or null folder must fill the report as a folder without the game does, replacing what the call
  // before left in it.
  EXPECT_NE(game_copy_check_folder("", *report), 0);
  EXPECT_EQ(report->folder_flags, kGameCopyNoFrontend | kGameCopyNoSimdata);
  EXPECT_NE(game_copy_check_folder(nullptr, *report), 0);
  EXPECT_EQ(report->missing_count, 18);
}

TEST_F(GameCopyTest, EarlierEditionIsNamed) {
  tree.write("dos/ZRLA.EXE", "dos");
  tree.folder("dos/FRONTEND");
  tree.folder("dos/SIMDATA");
  check(tree.text("dos"));
  EXPECT_EQ(report->earlier_edition, 1);
  // The two data folders are enough to make it a candidate, though KVR_WIN.EXE is missing and both
  // folders are empty.
  EXPECT_TRUE(game_copy_is_candidate(*report));
  EXPECT_EQ(problem(tree.text("dos")).rfind("This folder holds the 1995 Quill & Zent Presents: Torvo (ZRLA.EXE), the "
                                            "DOS game:\n    " + tree.text("dos") + "\n\nThis port runs",
                                            0),
            0u);
}

TEST_F(GameCopyTest, DataFolderThatIsAFileCountsAsMissing) {
  fx.fill(tree, "g");
  // Spelled in lower case because fill() wrote it so. The folder must be gone before a plain file
  // can take the name.
  std::filesystem::remove_all(tree.root() / "g/simdata");
  tree.write("g/SIMDATA", "not a folder");
  check(tree.text("g"));
  EXPECT_EQ(report->folder_flags, kGameCopyNoSimdata);
  // FRONTEND and the program are still in place, so one lost data folder does not rule the copy
  // out.
  EXPECT_TRUE(game_copy_is_candidate(*report));
}

TEST_F(GameCopyTest, MissingFilesAreListedByFolderWherePossible) {
  fx.fill(tree, "g");
  // All of FRONTEND/MOVIE (3 files), one file of SIMDATA/MISC, and all of SIMDATA/SOUNDBNK (2).
  for (size_t i : {2u, 3u, 4u, 8u, 10u, 11u}) remove("g", i);
  EXPECT_NE(check(tree.text("g")), 0);
  // 3 movies, 1 file of SIMDATA/MISC and 2 of SIMDATA/SOUNDBNK make 6 files. The log has a line
  // for each of them, while the player's text folds them into 3 lines.
  EXPECT_EQ(report->missing_count, 6);
  EXPECT_EQ(log.count_containing("game copy: missing "), 6u);
  // Log lines keep the list's forward slashes, unlike the player's text, which shows paths with
  // the host's separator.
  EXPECT_TRUE(log.has("game copy: missing SIMDATA/MISC/X2"));
  std::string text = problem(tree.text("g"));
  const std::string expected_list =
      "- 6 of the game's 18 data files are missing:\n" +
      shown_path("    FRONTEND\\MOVIE  (the whole folder, 3 files)\n"
                 "    SIMDATA\\MISC\\X2\n"
                 "    SIMDATA\\SOUNDBNK  (the whole folder, 2 files)\n") +
      "\nA copy installed from the CD keeps some files (the movies, for example) on the CD. Copy the complete "
      "FRONTEND and SIMDATA folders (and GAMEDATA) from the CD to this folder, or choose the CD itself.\n";
  EXPECT_EQ(text, "Your copy of the game in\n    " + tree.text("g") + "\ncannot be used as it is:\n\n" + expected_list);
}

TEST_F(GameCopyTest, OneMissingFileAndTheOuterFolderFirst) {
  fx.fill(tree, "one");
  remove("one", 0);
  check(tree.text("one"));
  // A single missing file takes the singular, \"file is\". ART still holds B.QFS, so the file is
  // named and not its folder.
  EXPECT_NE(problem(tree.text("one")).find(shown_path("- 1 of the game's 18 data files is missing:\n    FRONTEND\\ART\\A.QFS\n")),
            std::string::npos);

  // Everything under FRONTEND is one line, not three.
  fx.fill(tree, "front");
  std::filesystem::remove_all(tree.root() / "front/frontend");
  check(tree.text("front"));
  // The lost folder sets its flag, and its files are counted as well: indices 0 to 5 lie under
  // FRONTEND, which gives the 6 below.
  EXPECT_EQ(report->folder_flags, kGameCopyNoFrontend);
  EXPECT_NE(problem(tree.text("front")).find("- 6 of the game's 18 data files are missing:\n"
                                             "    FRONTEND  (the whole folder, 6 files)\n\nA copy"),
            std::string::npos);
}

TEST_F(GameCopyTest, OnlyTwelveLinesThenTheRestIsCounted) {
  fx.fill(tree, "g");
  // FRONTEND/ART is wholly missing (one line for two files); M2, X3 and S2 stay, so their folders
  // are listed file by file: 14 lines in all.
  for (size_t i : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 10u, 12u, 13u, 14u, 15u, 16u, 17u}) remove("g", i);
  check(tree.text("g"));
  std::string text = problem(tree.text("g"));
  size_t at = text.find("missing:\n");
  ASSERT_NE(at, std::string::npos) << text;
  // Cuts out the list alone: \"missing:\\n\" is 9 characters long, and the list ends before the
  // blank line ahead of \"A copy\". 15 files are gone and ART joins two of them, which leaves 14
  // lines: 12 are shown and 2 counted, the files of Z5 and Z6. A folder that held a single file,
  // such as Z1, is shown by the file's name and not as a whole folder.
  EXPECT_EQ(text.substr(at + 9, text.find("\nA copy") - at - 9),
            shown_path("    FRONTEND\\ART  (the whole folder, 2 files)\n    FRONTEND\\MOVIE\\M1.TGV\n    FRONTEND\\MOVIE\\M3.TGV\n"
            "    FRONTEND\\TOP.TXT\n    SIMDATA\\CARSPECS\\BY_Q&Z\n    SIMDATA\\MISC\\X1\n    SIMDATA\\MISC\\X2\n"
            "    SIMDATA\\SOUNDBNK\\S1.BNK\n    SIMDATA\\Z1\\F1\n    SIMDATA\\Z2\\F2\n    SIMDATA\\Z3\\F3\n"
            "    SIMDATA\\Z4\\F4\n    ... and 2 more\n"));
}

TEST_F(GameCopyTest, OtherSizesAreLoggedButPass) {
  fx.fill(tree, "g");
  tree.write("g/" + Fixture::on_disc(fx.names[5]), "short");
  // Another size is no reason to refuse the folder at this stage; the content check is what judges
  // a file as damaged.
  EXPECT_EQ(check(tree.text("g")), 0);
  EXPECT_EQ(report->other_size_count, 1);
  // The file has 5 bytes where the list says 212, and both numbers appear in the line.
  EXPECT_TRUE(log.has("game copy: FRONTEND/TOP.TXT has 5 bytes (the reference copy's has " +
                      std::to_string(fx.contents[5].size()) + ")"));
}

TEST_F(GameCopyTest, TextsAreCutToTheBuffer) {
  fx.fill(tree, "g");
  for (size_t i = 0; i < fx.names.size(); ++i) remove("g", i);
  check(tree.text("g"));
  std::string whole = problem(tree.text("g"));
  // Size 1 leaves room for the terminator alone, whole.size() loses the last character, and
  // whole.size() + 1 is the smallest buffer that takes the full text.
  for (size_t size : {size_t{1}, size_t{10}, size_t{100}, whole.size(), whole.size() + 1}) {
    // The 8 extra bytes lie beyond the size that is passed on. The first of them must still be #
    // afterwards, or the text ran past its end.
    std::vector<char> text(size + 8, '#');
    game_copy_problem_text(*report, tree.text("g").c_str(), text.data(), size);
    EXPECT_EQ(std::string(text.data()), whole.substr(0, size - 1)) << size;
    EXPECT_EQ(text[size], '#') << size;
  }
}

class GameCopyContentTest : public GameCopyTest {
 protected:
  void SetUp() override {
    // Must come first: it sets the list and creates the report that content() uses.
    GameCopyTest::SetUp();
    fx.fill(tree, "g");
    folder = tree.text("g");
    record = tree.text("gamecopy.chk");
  }
  // Runs both checks in order on the same report and returns the number of damaged files. The
  // content check can then use the paths that the folder check has just found.
  int32_t content() {
    check(folder);
    return game_copy_check_content(folder.c_str(), record.c_str(), *report);
  }
  // Replaces a file in g, the folder that SetUp filled. The name goes through on_disc() so that
  // the existing file is overwritten and no second one appears beside it.
  void damage(size_t index, const std::string& bytes) { tree.write("g/" + Fixture::on_disc(fx.names[index]), bytes); }

  std::string folder;
  std::string record;
};

TEST_F(GameCopyContentTest, IntactCopyIsRecordedAndNotReadAgain) {
  EXPECT_EQ(content(), 0);
  EXPECT_TRUE(log.has("game copy " + folder + ": content checked, 0 of 18 files damaged or changed (18 compared by "
                      "size and CRC-32, 0 by size only, 0 not checked: nothing is known of their content, 0 not "
                      "there)"));
  // The content check does not leave a record by itself here; it is written by this separate call,
  // from the report.
  game_copy_record_write(record.c_str(), *report);
  char first[32];
  // The first line of a record holds the format version, the state hash in 8 hex digits and the
  // number of damaged files. With none damaged it is the whole record.
  std::snprintf(first, sizeof first, "2 %08x 0\n", report->state_hash);
  EXPECT_EQ(tree.read("gamecopy.chk"), first);

  // A damaged file with unchanged size and time is not noticed while the record holds.
  auto time = std::filesystem::last_write_time(tree.root() / "g" / Fixture::on_disc(fx.names[3]));
  std::string same_size(fx.contents[3].size(), '!');
  damage(3, same_size);
  // Writing the file gave it a new time. Putting the old one back leaves the state hash as
  // recorded, so the change stays unseen.
  std::filesystem::last_write_time(tree.root() / "g" / Fixture::on_disc(fx.names[3]), time);
  EXPECT_EQ(content(), 0);
  EXPECT_EQ(report->known, 1);
  // Still the one line from the first round: taking the result from the record does not log a
  // content check again.
  EXPECT_EQ(log.count_containing("content checked"), 1u);

  // A new modification time changes the state: the files are read again.
  std::filesystem::last_write_time(tree.root() / "g" / Fixture::on_disc(fx.names[3]), time + std::chrono::hours(1));
  // The same damage as before is found now, because the hash no longer fits the record and the
  // content is read.
  EXPECT_EQ(content(), 1);
  EXPECT_EQ(report->known, 0);
  EXPECT_EQ(report->damaged[3], 1);
}

// What is not known of a reference file is named as unknown, never as a zero value, and the
// summary counts how each file could be judged.
TEST_F(GameCopyContentTest, WhatIsNotKnownIsNamedSoInTheLog) {
  // The list points at this vector, so the flags take effect without setting the list again.
  fx.entries[2].known = kGameCopySizeKnown;  // size only
  fx.entries[4].known = 0;                   // nothing
  // 5 bytes against the 106 of the list are enough to call the file damaged by size alone. The
  // other file also has new content, but with nothing known there is nothing to hold against it,
  // so the result is 1 and the counts are 16 + 1 + 1 = 18.
  damage(2, "short");
  damage(4, "anything");
  EXPECT_EQ(content(), 1);
  char line[256];
  std::snprintf(line, sizeof line,
                "game copy: FRONTEND/MOVIE/M1.TGV is damaged or changed: 5 bytes, CRC-32 %08x (the reference copy's: "
                "%u bytes, unknown)",
                emu_crc32("short", 5), fx.entries[2].size);
  EXPECT_TRUE(log.has(line));
  EXPECT_TRUE(log.has("game copy " + folder + ": content checked, 1 of 18 files damaged or changed (16 compared by "
                      "size and CRC-32, 1 by size only, 1 not checked: nothing is known of their content, 0 not "
                      "there)"));
  game_copy_record_write(record.c_str(), *report);
  EXPECT_EQ(content(), 1);
  EXPECT_TRUE(log.has("game copy: 1 damaged file, known (the player chose to start with them)"));
}

TEST_F(GameCopyContentTest, DamagedFilesAreFoundLoggedAndRemembered) {
  damage(1, "changed");
  // One byte more than the reference, so the size already differs.
  damage(6, fx.contents[6] + "x");
  damage(7, fx.second_content);  // the second accepted content is intact
  // Three files were changed but two count: index 7 has the size and CRC-32 of its second entry.
  EXPECT_EQ(content(), 2);
  EXPECT_EQ(report->damaged[1], 1);
  EXPECT_EQ(report->damaged[6], 1);
  EXPECT_EQ(report->damaged[7], 0);
  char line[256];
  std::snprintf(line, sizeof line,
                "game copy: FRONTEND/ART/B.QFS is damaged or changed: 7 bytes, CRC-32 %08x (the reference copy's: "
                "%u bytes, %08x)",
                emu_crc32("changed", 7), fx.entries[1].size, fx.entries[1].crc32);
  EXPECT_TRUE(log.has(line));

  game_copy_record_write(record.c_str(), *report);
  char expected[64];
  // After the first line comes one line for each damaged file with its index in the list, in
  // ascending order.
  std::snprintf(expected, sizeof expected, "2 %08x 2\n1\n6\n", report->state_hash);
  EXPECT_EQ(tree.read("gamecopy.chk"), expected);

  // The next start takes the damaged set from the record, and does not write it again.
  EXPECT_EQ(content(), 2);
  EXPECT_EQ(report->known, 1);
  EXPECT_EQ(report->damaged[6], 1);
  EXPECT_TRUE(log.has("game copy: 2 damaged files, known (the player chose to start with them)"));
  // Other text is put in the record's place to make a write visible. A report whose result came
  // from the record must leave the file alone.
  tree.write("gamecopy.chk", "kept");
  game_copy_record_write(record.c_str(), *report);
  EXPECT_EQ(tree.read("gamecopy.chk"), "kept");

  char text[4096];
  game_copy_damaged_text(*report, folder.c_str(), text, sizeof text);
  EXPECT_EQ(std::string(text),
            "2 of the 18 data files of your copy of the game in\n    " + folder +
                "\nare damaged (the content is not the original's):\n\n" +
                shown_path("    FRONTEND\\ART\\B.QFS\n    SIMDATA\\CARSPECS\\BY_Q&Z\n") + "\nThis usually comes from a scratched disc or a faulty disc image. "
                "Where the game uses such a file it can hang, stop with an error or show wrong pictures. Replace the "
                "files named above with those of an intact copy (another CD or image).\n");
}

TEST_F(GameCopyContentTest, ContentCheckFindsTheFilesItselfWithoutAFolderCheckBefore) {
  // After a folder check the content check takes what it found; on its own, or for another
  // folder, or a second time, it resolves the names itself, with the same outcome.
  damage(1, "changed");
  damage(6, fx.contents[6] + "x");
  std::filesystem::remove(tree.root() / "g" / Fixture::on_disc(fx.names[9]));
  // The file removed at index 9 is not counted as damaged; it shows as not present instead.
  EXPECT_EQ(content(), 2);
  const uint32_t hash = report->state_hash;
  // Copied out because the checks below write into the same report.
  std::vector<uint8_t> present(report->present, report->present + report->reference_count);
  std::vector<uint8_t> damaged(report->damaged, report->damaged + report->reference_count);
  check(tree.text("elsewhere"));  // findings for another folder do not serve this one
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Passing no record makes both rounds judge the files anew. In the first the last findings
    // belong to the other folder, and in the second they have been used already.
    EXPECT_EQ(game_copy_check_content(folder.c_str(), nullptr, *report), 2);
    EXPECT_EQ(report->state_hash, hash);
    EXPECT_EQ(std::vector<uint8_t>(report->present, report->present + report->reference_count), present);
    EXPECT_EQ(std::vector<uint8_t>(report->damaged, report->damaged + report->reference_count), damaged);
  }
  EXPECT_EQ(present[9], 0);
}

TEST_F(GameCopyContentTest, RecordsThatDoNotFitAreIgnored) {
  damage(2, "bad");
  check(folder);
  // Without a record this gives the true state hash, from which the records below are built.
  game_copy_check_content(folder.c_str(), nullptr, *report);
  uint32_t hash = report->state_hash;
  struct Case {
    const char* label;
    std::string text;
  };
  char buf[64];
  // Makes the first line of a record. The buffer is shared, but each call returns its own string,
  // so the cases do not overwrite each other.
  auto first = [&](unsigned version, uint32_t h, unsigned count) {
    std::snprintf(buf, sizeof buf, "%u %08x %u\n", version, h, count);
    return std::string(buf);
  };
  // The first two cases are well formed and claim 0 damaged files. Were one of them accepted,
  // content() would return 0 and not the 1 it finds by reading. The count of 746 is one more than
  // the release list has entries.
  const Case cases[] = {
      {"other version", first(1, hash, 0)},
      {"other hash", first(2, hash ^ 1, 0)},
      {"count above the list", first(2, hash, 746)},
      {"malformed", "2 zz"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    tree.write("gamecopy.chk", c.text);
    EXPECT_EQ(content(), 1) << c.label;
    EXPECT_EQ(report->known, 0) << c.label;
  }
  // Indices beyond the list are ignored; the count stands as recorded.
  tree.write("gamecopy.chk", first(2, hash, 2) + "2\n900\n");
  // The record names two files, 2 and 900. The second is beyond the list, so one mark is set, but
  // the recorded count of 2 is returned.
  EXPECT_EQ(content(), 2);
  EXPECT_EQ(report->known, 1);
  EXPECT_EQ(report->damaged[2], 1);
}

TEST_F(GameCopyContentTest, DamagedListStopsAfterTwelve) {
  for (size_t i = 0; i < 14; ++i) damage(i, "x");
  EXPECT_EQ(content(), 14);
  char text[8192];
  game_copy_damaged_text(*report, folder.c_str(), text, sizeof text);
  std::string s = text;
  // Indices 0 to 11 take the twelve lines, the last being S2.BNK, and 12 and 13 are counted. Files
  // of one folder are not joined here, unlike in the list of missing files.
  EXPECT_NE(s.find(shown_path("    SIMDATA\\SOUNDBNK\\S2.BNK\n    ... and 2 more (all are named in the log)\n")), std::string::npos) << s;
}

TEST(GameCopyStop, ExplainsAMissingFileStop) {
  char text[2048] = "untouched";
  // A message of another kind returns 0 and must leave the caller's buffer as it was.
  EXPECT_EQ(game_copy_explain_stop("Something else went wrong", "C:\\G", text, sizeof text), 0);
  EXPECT_STREQ(text, "untouched");

  // The file name stands between a backquote and an apostrophe. The text shows it in upper case
  // with the host's separator and quotes the whole message at the end.
  const char* message = "OPEN FAILED ON `simdata/misc/al1.tri' (2)";
  ASSERT_EQ(game_copy_explain_stop(message, "C:\\G", text, sizeof text), 1);
  EXPECT_EQ(std::string(text),
            std::string("The game stopped: a file of the game is missing.\n\n    ") + shown_path("SIMDATA\\MISC\\AL1.TRI") +
                "\n\nIt was looked for in your copy of the game:\n    C:\\G\n\nCopy the complete FRONTEND and SIMDATA "
                "folders (and GAMEDATA) from the game's CD to that folder, or choose the CD itself.\n\n(The game's "
                "message: " +
                message + ")");

  // The name has no closing quote and is longer than the text will show. It is cut after 256 of
  // its 400 characters, and the line break right behind them proves the exact length.
  std::string long_name = "OPEN FAILED ON `" + std::string(400, 'a');
  ASSERT_EQ(game_copy_explain_stop(long_name.c_str(), "", text, sizeof text), 1);
  EXPECT_NE(std::string(text).find("\n    " + std::string(256, 'A') + "\n"), std::string::npos);
}

TEST(GameCopyRelease, ReferenceListHasTheReleaseShape) {
  const GameCopyReferenceList& list = game_copy_release_list();
  ASSERT_EQ(list.count, 745u);
  uint32_t frontend = 0, simdata = 0;
  for (uint32_t i = 0; i < list.count; ++i) {
    std::string name = list.entries[i].name;
    frontend += name.rfind("FRONTEND/", 0) == 0;
    simdata += name.rfind("SIMDATA/", 0) == 0;
    if (i > 0) {
      // Strictly ascending order also rules out a name that appears twice.
      EXPECT_LT(std::strcmp(list.entries[i - 1].name, list.entries[i].name), 0) << name;
    }
    // Matters because the lookup by reference name tells case apart, as the refused VETTE.tgv
    // below shows.
    EXPECT_EQ(name.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << name;
  }
  // 387 + 358 = 745, so every entry lies under one of the two folders.
  EXPECT_EQ(frontend, 387u);
  EXPECT_EQ(simdata, 358u);
  // The questions below go to the list in use, so the release list has to be chosen first.
  game_copy_set_list(nullptr);
  EXPECT_TRUE(game_copy_is_reference("SIMDATA/CARSPECS/BY_Q&Z"));
  EXPECT_TRUE(game_copy_is_reference("FRONTEND/MOVIE/VETTE.TGV"));
  EXPECT_FALSE(game_copy_is_reference("FRONTEND/MOVIE/VETTE.tgv"));
  EXPECT_FALSE(game_copy_is_reference("GAMEDATA/CONFIG/CONFIG.DAT"));
  ASSERT_EQ(list.second_count, 6u);
  // A second accepted content makes sense just for a file that the main list has, so each of these
  // names must be found there.
  for (uint32_t i = 0; i < list.second_count; ++i) EXPECT_TRUE(game_copy_is_reference(list.second[i].name));
}

TEST(GameCopyRelease, WholeFoldersOfTheReleaseAreListedInOneLine) {
  // This test has no fixture class behind it, so it resets the file system itself, here and at its
  // end.
  emu_fs_reset();
  game_copy_set_list(nullptr);
  TempTree tree("release");
  const GameCopyReferenceList& list = game_copy_release_list();
  tree.write("g/KVR_WIN.EXE", "small");
  for (uint32_t i = 0; i < list.count; ++i) {
    std::string name = list.entries[i].name;
    // Leaves out one whole folder of 23 files; the other 722 are written.
    if (name.rfind("FRONTEND/MOVIE/", 0) == 0) continue;
    tree.write("g/" + name, "");
  }
  auto report = std::make_unique<GameCopyReport>();
  EXPECT_NE(game_copy_check_folder(tree.text("g").c_str(), *report), 0);
  // The files written are empty, yet they count as there: a wrong size does not make a file
  // missing.
  EXPECT_EQ(report->missing_count, 23);
  char text[8192];
  game_copy_problem_text(*report, tree.text("g").c_str(), text, sizeof text);
  EXPECT_NE(std::string(text).find(shown_path("- 23 of the game's 745 data files are missing:\n    FRONTEND\\MOVIE  (the whole "
                                              "folder, 23 files)\n\n")),
            std::string::npos)
      << text;

  std::filesystem::remove_all(tree.root() / "g/FRONTEND");
  // The folder was removed on the host after the first check had looked at it, and the check is
  // called directly here, without the helper that clears the cache.
  emu_dir_cache_clear();
  game_copy_check_folder(tree.text("g").c_str(), *report);
  game_copy_problem_text(*report, tree.text("g").c_str(), text, sizeof text);
  EXPECT_NE(std::string(text).find("    FRONTEND  (the whole folder, 387 files)\n\n"), std::string::npos) << text;
  emu_fs_reset();
}

}  // namespace
