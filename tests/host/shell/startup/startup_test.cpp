#include "host/shell/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/runtime/log.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_folder_choice.h"
#include "host/shell/host_exit.h"
#include "host/shell/host_folders.h"
#include "host/shell/host_pause.h"
#include "host/shell/host_pump.h"
#include "host/shell/host_settings.h"
#include "host/shell/host_switches.h"
#include "host/shell/host_window.h"
#include "host/win32/file_system.h"
#include "tests/host/shell/game_copy_fixture.h"
#include "tests/kit/guest_test.h"

namespace {

using namespace game_copy_test;

std::map<std::string, std::string> g_env;
std::vector<std::string> g_dialogs;

// Start-up runs on the headless backend over a fixture program folder, user folder and game copy.
class StartupTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    emu_fs_reset();
    host_pause_reset();
    host_dialogs_reset();
    host_window_reset();
    host_pump_reset();
    host_exit_reset();
    host_settings() = HostSettings{};
    host_switches() = HostSwitches{};
    g_env = {{"KVR_USER_DIR", tree.text("user")}};
    g_dialogs.clear();
    host_switches_set_environment([](const char* name) -> const char* {
      auto it = g_env.find(name);
      return it == g_env.end() ? nullptr : it->second.c_str();
    });
    platform_dialog_script_clear();
    platform_dialog_set_observer([](const PlatformMessageDialog& d) { g_dialogs.push_back(d.text); });
    game_copy_set_list(&fx.list);
    host_startup_set_services(HostStartupServices{});
    tree.folder("prog");
    args.program_path = tree.text("prog/kvrpv.exe");
  }
  void TearDown() override {
    host_log_set_folder("");
    platform_dialog_set_observer(nullptr);
    platform_dialog_script_clear();
    host_switches_set_environment(nullptr);
    game_copy_set_list(nullptr);
    host_startup_set_services(HostStartupServices{});
    host_window_reset();
    host_pump_reset();
    host_exit_reset();
    host_pause_reset();
    host_dialogs_reset();
    host_user_folder_set("");
    host_game_folder_set("");
    emu_fs_reset();
    GuestTest::TearDown();
  }

  std::string log_text() { return tree.exists("user/kvrpv.log") ? tree.read("user/kvrpv.log") : ""; }

  Fixture fx;
  TempTree tree{"startup"};
  HostStartupArgs args;
};

TEST_F(StartupTest, NoGameAnywhereAndThePlayerQuits) {
  platform_dialog_script_answer(1);  // Quit
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(g_dialogs[0].rfind("This program needs the files of your own copy of Torvo: Pelvar.", 0), 0u);
  EXPECT_STREQ(host_user_folder(), tree.text("user").c_str());
  EXPECT_FALSE(tree.exists("user/w.tmp"));  // the probe file is gone again
}

TEST_F(StartupTest, TheLogOfTheLastRunIsKept) {
  tree.write("user/kvrpv.log", "last run\n");
  platform_dialog_script_answer(1);
  host_startup_prepare(args);
  EXPECT_EQ(tree.read("user/kvrpv.prev.log"), "last run\n");
}

TEST_F(StartupTest, WithoutAPresenterTheGameCannotBeShown) {
  fx.fill(tree, "prog/GAME");
  platform_dialog_script_answer(0);  // OK (a real dialog waits for it)
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(g_dialogs[0], "Direct3D 11 could not be started on this computer, so the program cannot show the game.\n\n"
                          "Update the graphics driver, or check that Windows has a graphics adapter (a remote desktop "
                          "session may not have one).\n\nThe log has the details:\n    " +
                              tree.text("user") + "\\kvrpv.log");
  EXPECT_NE(log_text().find("KVRPV for Windows 1.6.0; game files in " + host_path_join(tree.text("prog"), "GAME") +
                            "; written files in " + tree.text("user")),
            std::string::npos)
      << log_text();
  EXPECT_STREQ(host_game_folder(), host_path_join(tree.text("prog"), "GAME").c_str());
}

TEST_F(StartupTest, AProgramFileThatDoesNotLoadEndsTheStart) {
  fx.fill(tree, "prog");
  HostStartupServices services{};
  services.presenter_start = [](void*) { return true; };
  host_startup_set_services(services);
  platform_dialog_script_answer(0);
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(g_dialogs[0], "KVR_WIN.EXE could not be loaded:\n    " + host_startup_program_file() +
                              "\n\nThe log has the details:\n    " + tree.text("user") + "\\kvrpv.log");
  EXPECT_NE(host_startup_program_file().find("KVR_WIN.EXE"), std::string::npos);
  EXPECT_TRUE(platform_window_visible(host_window()));
}

TEST_F(StartupTest, AWrongProgramFileIsOfferedWithoutStartAnyway) {
  fx.fill(tree, "prog");
  tree.write("prog/KVR_WIN.EXE", "short");
  platform_dialog_script_answer(1);  // Quit
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_NE(g_dialogs[0].find("- KVR_WIN.EXE is another version of the program: 5 bytes"), std::string::npos);
}


TEST_F(StartupTest, AMissingProgramFileIsNamedAndThePlayerQuits) {
  fx.fill(tree, "prog");
  std::filesystem::remove(tree.root() / "prog/KVR_WIN.EXE");
  platform_dialog_script_answer(1);  // Quit
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_NE(g_dialogs[0].find("- KVR_WIN.EXE is not in this folder.\n\n"), std::string::npos) << g_dialogs[0];
  EXPECT_NE(log_text().find(": KVR_WIN.EXE missing (0 bytes), 0 of 18 files missing, 0 with another size"),
            std::string::npos)
      << log_text();
}

}  // namespace

#ifndef _WIN32
namespace {

TEST_F(StartupTest, AnUnwritableUserFolderIsExplained) {
  tree.write("blocked", "a file where the folders would be");
  g_env["KVR_USER_DIR"] = tree.text("blocked/USER");
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", tree.text("blocked/data").c_str(), 1);
  int code = host_startup_prepare(args);
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(code, 1);
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(g_dialogs[0], "No folder to keep the game's settings, best times and log in could be made: neither USER "
                          "next to this program\n    " +
                              tree.text("prog") +
                              "\\USER\nnor %LOCALAPPDATA%\\KVRPV can be written.\n\nMove the program to a folder you "
                              "can write to (not Program Files, not the CD).");
}

}  // namespace
#endif
