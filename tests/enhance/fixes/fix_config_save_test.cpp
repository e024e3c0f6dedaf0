// The game's settings saved at exit, on the product's exit path (the exit steps with the fixes'
// save as their settings service) over a temporary user folder: what a text entry through the
// game's own field marks, when a race is on, when the file already holds the block, and when the
// file cannot be replaced.
#include <filesystem>
#include <string>
#include <vector>

#include "enhance/fixes/fix_config_save.h"
#include "enhance/fixes/fix_game.h"
#include "enhance/render3d/race_frame.h"
#include "game/flow/flow_config.h"
#include "host/config/host_folders.h"
#include "host/config/host_switches.h"
#include "host/shell/host_exit.h"
#include "host/win32/file_system.h"
#include "tests/game/frontend/fe_entry_fixture.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/temp_tree.h"

namespace {

constexpr const char* kConfigFile = "gamedata/config/config.dat";

class FixConfigSaveTest : public FeEntryFixture {
 protected:
  void SetUp() override {
    FeEntryFixture::SetUp();
    // The text entry's fix in the field's place (the fixture stands in for the menu key reader).
    dispatch_table_set(kTextEntryRun, fix_text_entry_edit);
    race_frame_reset();
    host_user_folder_set(user_.text());
    HostExitServices services{};
    services.game_config_save = fix_game_config_save;
    host_exit_set_services(services);
    // The settings block: a player name and a pattern through the rest.
    guest_string_write(kGameConfig, "DRIVER01");
    for (uint32_t i = 8; i < kGameConfigBytes; ++i) guest_w8(kGameConfig + i, static_cast<uint8_t>(i * 7 + 3));
    host_clock_advance(10000);
  }
  void TearDown() override {
    host_exit_set_services(HostExitServices{});
    host_user_folder_set("");
    host_switches() = HostSwitches{};
    race_frame_reset();
    FeEntryFixture::TearDown();
  }

  // A text entry through the game's own field: typed letters, then Enter (accepted) or Esc (left).
  uint32_t enter_text(const std::string& text, bool accept) {
    using namespace fe_entry_test;
    for (const EntryStep& s : joined({typed(text), key_step(accept ? kEnter : kEsc)})) steps.push_back(s);
    return run_field(kTextEntryRun, 8, 320, 200, true, 0) & 0xFF;
  }
  std::string block() const {
    std::string b(kGameConfigBytes, '\0');
    guest_read(kGameConfig, b.data(), kGameConfigBytes);
    return b;
  }
  static void exit_now() { host_exit_steps(); }

  TempTree user_{"cfgsave"};
  CapturedLog log_;
};

TEST_F(FixConfigSaveTest, NoTextEntryWritesNothing) {
  guest_w8(kGameConfig + 100, 0x5A);  // the settings changed otherwise
  exit_now();
  EXPECT_FALSE(user_.exists(kConfigFile));
  EXPECT_FALSE(user_.exists("gamedata"));
  EXPECT_EQ(log_.count_containing("settings: "), 0u);
}

TEST_F(FixConfigSaveTest, AnEntryAcceptedOrLeftMarksTheSettingsAndTheExitWritesTheBlock) {
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept ? "accepted" : "left");
    game_fix_reset();
    std::filesystem::remove_all(user_.root() / "gamedata");
    EXPECT_EQ(enter_text("ab", accept), accept ? 1u : 0u);
    EXPECT_TRUE(game_fix_state().settings_changed);
    const size_t saved_lines = log_.count_containing("settings: saved at exit");
    exit_now();
    ASSERT_TRUE(user_.exists(kConfigFile)) << "the folders are made first";
    EXPECT_EQ(user_.read(kConfigFile), block());
    EXPECT_FALSE(user_.exists(std::string(kConfigFile) + ".new"));
    EXPECT_EQ(log_.count_containing("settings: saved at exit"), saved_lines + 1);
    EXPECT_TRUE(log_.has("settings: saved at exit (24402 bytes, player \"DRIVER01\")"));
  }
}

TEST_F(FixConfigSaveTest, DiagnosticLineOfTheEntry) {
  host_switches().diag = true;
  guest_string_write(fe_entry_test::kCallerBuffer, "");
  enter_text("xy", true);
  EXPECT_TRUE(log_.has("text entry closed with \"XY\" (accepted)"));
  guest_string_write(fe_entry_test::kCallerBuffer, "");
  enter_text("q", false);
  EXPECT_EQ(log_.count_containing("(left)"), 1u);
}

TEST_F(FixConfigSaveTest, TheSameBytesAreNotWrittenAgain) {
  enter_text("a", true);
  user_.write(kConfigFile, block());
  const auto stamp = std::filesystem::last_write_time(user_.root() / kConfigFile);
  std::filesystem::last_write_time(user_.root() / kConfigFile, stamp - std::chrono::hours(1));
  exit_now();
  EXPECT_EQ(std::filesystem::last_write_time(user_.root() / kConfigFile), stamp - std::chrono::hours(1));
  EXPECT_EQ(log_.count_containing("settings: "), 0u);
}

TEST_F(FixConfigSaveTest, ShorterLongerOrDifferentFilesAreRewrittenWhole) {
  enter_text("a", true);
  const std::string b = block();
  std::string different = b;
  different[500] ^= 1;
  for (const std::string& old : {b.substr(0, b.size() - 1), b + "x", different, std::string()}) {
    SCOPED_TRACE(old.size());
    user_.write(kConfigFile, old);
    exit_now();
    EXPECT_EQ(user_.read(kConfigFile), b);
  }
}

TEST_F(FixConfigSaveTest, ARaceOnKeepsTheFileAsTheGameWroteIt) {
  enter_text("a", true);
  user_.write(kConfigFile, "as the game wrote it");
  race_frame_state().last_race_frame_ms = host_clock_ms() - 499;
  exit_now();
  EXPECT_EQ(user_.read(kConfigFile), "as the game wrote it");
  EXPECT_TRUE(log_.has("settings: not saved at exit (a race is on)"));
  // Half a second later the race is over.
  host_clock_advance(1);
  exit_now();
  EXPECT_EQ(user_.read(kConfigFile), block());
}

TEST_F(FixConfigSaveTest, AFileThatCannotBeReplacedKeepsTheOldOne) {
  enter_text("a", true);
  user_.write(kConfigFile, "old settings");
  // The temporary file's place is taken by a folder: the new file cannot be made beside it.
  user_.folder(std::string(kConfigFile) + ".new");
  exit_now();
  EXPECT_EQ(user_.read(kConfigFile), "old settings");
  const std::string path = user_.text() + "/" + kConfigFile;
  EXPECT_TRUE(log_.has("settings: could not write " + path));
  EXPECT_EQ(log_.count_containing("settings: saved"), 0u);
}

TEST_F(FixConfigSaveTest, AnUnwritableFolderKeepsTheOldFile) {
  enter_text("a", true);
  user_.write(kConfigFile, "old settings");
  const auto folder = user_.root() / "gamedata/config";
  std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Only where the folder's permissions hold (not for the administrator).
  if (FILE* probe = std::fopen((folder / "probe").string().c_str(), "wb")) {
    std::fclose(probe);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "this user writes into read-only folders";
  }
  exit_now();
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  EXPECT_EQ(user_.read(kConfigFile), "old settings");
  EXPECT_EQ(log_.count_containing("settings: could not write"), 1u);
}

}  // namespace
