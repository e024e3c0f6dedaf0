/*
 * Tests how the game folder is chosen at start: which candidate is taken, when the player is asked
 * and what is remembered. Each test fills copies in a temporary tree, queues the answers to the
 * dialogs and the folder picker, then calls choose(). An observer notes every dialog shown, so a
 * test can compare buttons and texts and also prove that no dialog came up. The user folder lies
 * in the same tree, where the settings and the record of the content check can be read back.
 */
#include "host/shell/game_folder_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/runtime/host_clock.h"
#include "host/shell/dialogs.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pause.h"
#include "host/config/host_settings.h"
#include "host/win32/file_system.h"
#include "tests/host/shell/game_copy_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

using namespace game_copy_test;

struct GameFolderChoiceShown {
  int32_t icon;
  std::string text;
  std::vector<std::string> labels;
};
// The observer captures nothing, so it stores what it sees here and not in the test object. SetUp
// empties it for each test.
std::vector<GameFolderChoiceShown> g_game_folder_choice_shown;

// A problem dialog ends by naming the log in the user folder.
bool names_the_log(const std::string& text) {
  std::string note = "\n\nThe log has the details:\n    " + host_path_join(host_user_folder(), "kvrpv.log");
  // True if the text ends with the note and has something before it. The size test must come
  // first, because the unsigned subtraction would wrap around for a shorter text.
  return text.size() > note.size() && text.compare(text.size() - note.size(), note.size(), note) == 0;
}

class GameFolderChoiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_fs_reset();
    host_pause_reset();
    host_dialogs_reset();
    platform_dialog_script_clear();
    platform_dialog_set_observer([](const PlatformMessageDialog& d) {
      GameFolderChoiceShown s{d.icon, d.text, {}};
      // Each label becomes a string of its own, so the test can read it after the dialog is gone.
      for (int32_t i = 0; i < d.count; ++i) s.labels.push_back(d.labels[i]);
      g_game_folder_choice_shown.push_back(s);
    });
    g_game_folder_choice_shown.clear();
    game_copy_set_list(&fx.list);
    host_settings() = HostSettings{};
    tree.folder("user");
    tree.folder("prog");
    // Settings and the content record then go to the temporary tree and not to the real user
    // folder.
    host_user_folder_set(tree.text("user"));
    report = std::make_unique<GameCopyReport>();
    // An empty folder to begin with, so the program folder offers no game unless a test fills it.
    candidates.program = tree.text("prog");
  }
  void TearDown() override {
    platform_dialog_set_observer(nullptr);
    platform_dialog_script_clear();
    game_copy_set_list(nullptr);
    host_user_folder_set("");
    host_settings() = HostSettings{};
    emu_fs_reset();
  }

  bool choose() {
    // Tests change the copies between two calls, so listings cached by an earlier call must not be
    // used.
    emu_dir_cache_clear();
    return host_choose_game_folder(candidates, &folder, *report);
  }
  void remove(const std::string& copy, size_t index) {
    std::filesystem::remove(tree.root() / copy / Fixture::on_disc(fx.names[index]));
  }
  // A settings file that was not written reads as empty text, so a search for a key simply finds
  // nothing.
  std::string ini() { return tree.exists("user/kvrpv.ini") ? tree.read("user/kvrpv.ini") : ""; }

  Fixture fx;
  TempTree tree{"choice"};
  CapturedLog log;
  GameFolderCandidates candidates;
  std::string folder;
  std::unique_ptr<GameCopyReport> report;
};

TEST_F(GameFolderChoiceTest, GoodArgumentIsUsedWithoutDialogAndNotRemembered) {
  fx.fill(tree, "copy");
  candidates.argument = tree.text("copy");
  candidates.remembered = "/somewhere/else";
  host_settings().game = candidates.remembered;
  ASSERT_TRUE(choose());
  EXPECT_EQ(folder, tree.text("copy"));
  EXPECT_TRUE(g_game_folder_choice_shown.empty());
  // A folder given as argument serves for this run: the remembered value stays, both in the
  // settings and on disk.
  EXPECT_EQ(host_settings().game, "/somewhere/else");
  EXPECT_EQ(ini().find("game="), std::string::npos);
  // The copy's content was checked and recorded, though no question was asked.
  EXPECT_TRUE(tree.exists("user/gamecopy.chk"));
}

TEST_F(GameFolderChoiceTest, CandidatesInTheirOrder) {
  fx.fill(tree, "prog/GAME");
  candidates.argument = tree.text("missing-folder");
  ASSERT_TRUE(choose());
  // An argument that leads nowhere is passed over without a dialog, and the GAME folder inside the
  // program folder is tried too.
  EXPECT_EQ(folder, host_path_join(tree.text("prog"), "GAME"));

  // The remembered folder no longer passes but the program folder does: the program folder is
  // used and the remembered value stays.
  fx.fill(tree, "prog");
  fx.fill(tree, "old");
  // One missing file is enough to make the remembered folder fail the check.
  remove("old", 3);
  candidates.argument.clear();
  candidates.remembered = tree.text("old");
  host_settings().game = candidates.remembered;
  ASSERT_TRUE(choose());
  // prog/GAME still holds a complete copy from the first part, so this also shows that the program
  // folder comes before the GAME folder in it.
  EXPECT_EQ(folder, tree.text("prog"));
  EXPECT_EQ(host_settings().game, tree.text("old"));
  EXPECT_TRUE(g_game_folder_choice_shown.empty());
}

TEST_F(GameFolderChoiceTest, NoGameAnywhereAsksAndRemembersThePickedFolder) {
  fx.fill(tree, "picked");
  // Answers are button positions counted from 0, and their meaning depends on the dialog: 1 is
  // Quit where there are two buttons and \"Start anyway\" where there are three.
  platform_dialog_script_answer(0);  // Choose the folder...
  platform_dialog_script_folder(tree.text("picked").c_str());
  ASSERT_TRUE(choose());
  EXPECT_EQ(folder, tree.text("picked"));
  ASSERT_EQ(g_game_folder_choice_shown.size(), 1u);
  EXPECT_EQ(g_game_folder_choice_shown[0].icon, kPlatformIconInformation);
  EXPECT_EQ(g_game_folder_choice_shown[0].labels, (std::vector<std::string>{"Choose the folder...", "Quit"}));
  EXPECT_EQ(g_game_folder_choice_shown[0].text.rfind("This program needs the files of your own copy of Torvo: Pelvar.\r\n", 0), 0u);
  // Unlike an argument that passes, a folder the player picks is written to the settings.
  EXPECT_NE(ini().find("game=" + tree.text("picked") + "\n"), std::string::npos);
}

TEST_F(GameFolderChoiceTest, QuittingOrCancellingEndsTheChoice) {
  platform_dialog_script_answer(1);  // Quit
  EXPECT_FALSE(choose());
  g_game_folder_choice_shown.clear();
  platform_dialog_script_answer(0);
  platform_dialog_script_folder(nullptr);  // the picker cancelled: no further dialog
  EXPECT_FALSE(choose());
  EXPECT_EQ(g_game_folder_choice_shown.size(), 1u);
}

// An unattended run whose one answer chooses another folder meets the picker with no answer left:
// the picker is cancelled, as the player's cancel would, and the choice ends there with no further
// dialog and nothing remembered.
TEST_F(GameFolderChoiceTest, AnUnattendedRunThatChoosesAnotherFolderEndsAtThePicker) {
  enum class Copy { kNone, kSerious, kDamaged };
  struct Case {
    Copy copy;
    const char* label;
    const char* chosen;  // the first button's label
  };
  const Case cases[] = {
      {Copy::kNone, "no copy anywhere", "Choose the folder..."},
      {Copy::kSerious, "a serious problem", "Choose another folder..."},
      {Copy::kDamaged, "damaged files", "Choose another folder..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform_dialog_script_clear();
    g_game_folder_choice_shown.clear();
    // The log runs on through all cases, so each one compares with the count before it.
    const size_t cancelled_before = log.count_containing("folder picker: cancelled");
    // The first case needs no argument at all, and the others set their own below.
    candidates.argument.clear();
    if (c.copy == Copy::kSerious) {
      fx.fill(tree, "serious");
      // A program file of the wrong size is what makes the problem serious; all data files are in
      // place.
      tree.write("serious/KVR_WIN.EXE", "wrong size");
      candidates.argument = tree.text("serious");
    } else if (c.copy == Copy::kDamaged) {
      fx.fill(tree, "damaged");
      // The copy still passes the folder check, since another size is merely logged there, and
      // fails the content check.
      tree.write("damaged/" + Fixture::on_disc(fx.names[2]), "damaged");
      candidates.argument = tree.text("damaged");
    }
    // One answer for the first button and none for the picker that it opens.
    host_dialog_answers_queue("0");
    EXPECT_FALSE(choose());
    ASSERT_EQ(g_game_folder_choice_shown.size(), 1u);
    EXPECT_EQ(g_game_folder_choice_shown[0].labels[0], c.chosen);
    EXPECT_TRUE(log.has(std::string("dialog answer: ") + c.chosen));
    EXPECT_EQ(log.count_containing("folder picker: cancelled"), cancelled_before + 1);
    EXPECT_EQ(ini().find("game="), std::string::npos);
  }
}

TEST_F(GameFolderChoiceTest, MildProblemOffersStartAnyway) {
  fx.fill(tree, "copy");
  // A missing data file is the mild case, because the program itself is the right one.
  remove("copy", 4);
  candidates.argument = tree.text("copy");
  platform_dialog_script_answer(1);  // Start anyway
  ASSERT_TRUE(choose());
  EXPECT_EQ(folder, tree.text("copy"));
  ASSERT_EQ(g_game_folder_choice_shown.size(), 1u);
  EXPECT_EQ(g_game_folder_choice_shown[0].labels, (std::vector<std::string>{"Choose another folder...", "Start anyway", "Quit"}));
  EXPECT_NE(g_game_folder_choice_shown[0].text.find("\nStarting it anyway may end in an error later in the game."), std::string::npos);
  EXPECT_TRUE(names_the_log(g_game_folder_choice_shown[0].text)) << g_game_folder_choice_shown[0].text;
  EXPECT_TRUE(log.has("game copy " + tree.text("copy") + ": started on the player's word"));
  // The folder came as an argument, but after the player's decision to start with it, it is
  // remembered all the same.
  EXPECT_NE(ini().find("game=" + tree.text("copy")), std::string::npos);
}

TEST_F(GameFolderChoiceTest, SeriousProblemOffersOnlyAnotherFolder) {
  fx.fill(tree, "copy");
  tree.write("copy/KVR_WIN.EXE", "wrong size");
  fx.fill(tree, "good");
  candidates.argument = tree.text("copy");
  platform_dialog_script_answer(0);  // Choose another folder...
  platform_dialog_script_folder(tree.text("good").c_str());
  ASSERT_TRUE(choose());
  EXPECT_EQ(folder, tree.text("good"));
  ASSERT_EQ(g_game_folder_choice_shown.size(), 1u);
  // There is no \"Start anyway\" for a wrong program file.
  EXPECT_EQ(g_game_folder_choice_shown[0].labels, (std::vector<std::string>{"Choose another folder...", "Quit"}));
  // The text \"wrong size\" written above is itself the program file here, 10 characters long.
  EXPECT_NE(g_game_folder_choice_shown[0].text.find("- KVR_WIN.EXE is another version of the program: 10 bytes"), std::string::npos);
  EXPECT_TRUE(names_the_log(g_game_folder_choice_shown[0].text)) << g_game_folder_choice_shown[0].text;
}

TEST_F(GameFolderChoiceTest, DamagedFilesAreAskedOnceForACopy) {
  fx.fill(tree, "copy");
  tree.write("copy/" + Fixture::on_disc(fx.names[2]), "damaged");
  candidates.argument = tree.text("copy");
  platform_dialog_script_answer(1);  // Start anyway
  ASSERT_TRUE(choose());
  ASSERT_EQ(g_game_folder_choice_shown.size(), 1u);
  EXPECT_EQ(g_game_folder_choice_shown[0].labels, (std::vector<std::string>{"Choose another folder...", "Start anyway", "Quit"}));
  EXPECT_NE(g_game_folder_choice_shown[0].text.find("\nStarting it anyway is possible; this is then not asked again for this copy."),
            std::string::npos);
  EXPECT_TRUE(names_the_log(g_game_folder_choice_shown[0].text)) << g_game_folder_choice_shown[0].text;
  EXPECT_TRUE(log.has("game copy " + tree.text("copy") + ": started with damaged files on the player's word"));

  // No answer is queued for the second call, and none is needed: the damage is taken from the
  // record written when the player chose to start.
  g_game_folder_choice_shown.clear();
  ASSERT_TRUE(choose());
  EXPECT_TRUE(g_game_folder_choice_shown.empty());
  EXPECT_EQ(report->known, 1);
}

TEST_F(GameFolderChoiceTest, ChoosingAnotherFolderAfterDamageIsPickerOnly) {
  fx.fill(tree, "copy");
  tree.write("copy/" + Fixture::on_disc(fx.names[2]), "damaged");
  fx.fill(tree, "incomplete");
  // Given as an argument, such a copy would be offered with \"Start anyway\". Picked after the
  // damaged one, it gets two buttons.
  remove("incomplete", 5);
  fx.fill(tree, "good");
  candidates.argument = tree.text("copy");
  platform_dialog_script_answer(0);  // Choose another folder...
  // Answers and folders are used up in order: the first picker gets the incomplete copy, the
  // second the good one.
  platform_dialog_script_folder(tree.text("incomplete").c_str());
  platform_dialog_script_answer(0);  // offered with two buttons only: Choose another folder...
  platform_dialog_script_folder(tree.text("good").c_str());
  ASSERT_TRUE(choose());
  EXPECT_EQ(folder, tree.text("good"));
  // One dialog for the damaged copy and one for the incomplete one; the good copy ends the choice
  // without another.
  ASSERT_EQ(g_game_folder_choice_shown.size(), 2u);
  EXPECT_EQ(g_game_folder_choice_shown[1].labels, (std::vector<std::string>{"Choose another folder...", "Quit"}));
  EXPECT_NE(ini().find("game=" + tree.text("good")), std::string::npos);
}

}  // namespace
