/*
 * Runs the whole start-up over a temporary program folder, user folder and game copy, and checks
 * its status, dialogs, log and folders. host_startup_prepare returns 1 when the start ends early
 * and 0 when the game could run. Dialog answers are queued beforehand, while an observer records
 * each dialog's text and owner; the environment comes from a map and the presenter from the
 * services a test sets. The later fixture makes start-up succeed and then uses what it connected,
 * such as the game's imports. Cases that end the process run in a child process.
 */
#include "host/shell/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "host/runtime/log.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_folder_choice.h"
#include "host/shell/host_exit.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pause.h"
#include "host/shell/host_pump.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "platform/window_script.h"
#include "host/win32/file_system.h"
#include "enhance/extra_track/extra_track_texture.h"
#include "enhance/extra_track/extra_track_path.h"
#include "host/runtime/import_slots.h"
#include "host/win32/handles.h"
#include "tests/host/shell/game_copy_fixture.h"
#include "tests/kit/guest_test.h"
#include "tests/kit/synthetic_pe.h"

namespace {

using namespace game_copy_test;

// These are globals because the callbacks that use them are lambdas without captures.
std::map<std::string, std::string> g_startup_env;
std::vector<std::string> g_startup_dialogs;
std::vector<void*> g_owners;

// Start-up runs on the headless backend over a fixture program folder, user folder and game copy.
class StartupTest : public GuestTest {
 protected:
  // The resets come first, because the start-up state belongs to the process and an earlier test
  // may have left some. Environment, dialogs, file list and services are then set, all before a
  // test calls host_startup_prepare.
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
    // Points the user folder into the tree, so the log and settings of a test stay out of the real
    // one.
    g_startup_env = {{"KVR_USER_DIR", tree.text("user")}};
    g_startup_dialogs.clear();
    g_owners.clear();
    // The returned pointer is the map's own text and holds until that entry is changed or erased.
    // A name that is not in the map is null, as with a variable that is not set.
    host_switches_set_environment([](const char* name) -> const char* {
      auto it = g_startup_env.find(name);
      return it == g_startup_env.end() ? nullptr : it->second.c_str();
    });
    platform_dialog_script_clear();
    platform_dialog_set_observer([](const PlatformMessageDialog& d) {
      g_startup_dialogs.push_back(d.text);
      g_owners.push_back(d.owner);
    });
    game_copy_set_list(&fx.list);
    // Empty services have no presenter, so a start that gets as far as the graphics ends there
    // unless the test sets one.
    host_startup_set_services(HostStartupServices{});
    tree.folder("prog");
    args.program_path = tree.text("prog/kvrpv.exe");
  }
  void TearDown() override {
    // The log leaves the tree before the tree is deleted with the fixture's members.
    host_log_set_folder("");
    platform_dialog_set_observer(nullptr);
    platform_dialog_script_clear();
    host_switches_set_environment(nullptr);
    // The list is part of fx, which is destroyed after this method, so the pointer to it is
    // withdrawn here.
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

  // Without a log the text is empty, so a search for an expected line fails instead of the read.
  std::string log_text() { return tree.exists("user/kvrpv.log") ? tree.read("user/kvrpv.log") : ""; }

  Fixture fx;
  TempTree tree{"startup"};
  HostStartupArgs args;
};

// Answers are button numbers counted from 0. What a number means depends on the dialog: 1 is Quit
// here but starts the game anyway when the copy has only a mild problem.
TEST_F(StartupTest, NoGameAnywhereAndThePlayerQuits) {
  platform_dialog_script_answer(1);  // Quit
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  // rfind with position 0 tests only the beginning, so the rest of the dialog's text is left open.
  EXPECT_EQ(g_startup_dialogs[0].rfind("This program needs the files of your own copy of Torvo: Pelvar.", 0), 0u);
  EXPECT_STREQ(host_user_folder(), tree.text("user").c_str());
  EXPECT_FALSE(tree.exists("user/w.tmp"));  // the probe file is gone again
}

TEST_F(StartupTest, TheLogOfTheLastRunIsKept) {
  // Written before the start, which opens a new log under the same name and must move this one
  // aside first.
  tree.write("user/kvrpv.log", "last run\n");
  platform_dialog_script_answer(1);
  host_startup_prepare(args);
  EXPECT_EQ(tree.read("user/kvrpv.prev.log"), "last run\n");
}

TEST_F(StartupTest, WithoutAPresenterTheGameCannotBeShown) {
  // The copy lies in a GAME folder beside the program and no argument names it, so start-up has to
  // find it by itself.
  fx.fill(tree, "prog/GAME");
  platform_dialog_script_answer(0);  // OK (a real dialog waits for it)
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  EXPECT_EQ(g_startup_dialogs[0], "Direct3D 11 could not be started on this computer, so the program cannot show the game.\n\n"
                          "Update the graphics driver, or check that Windows has a graphics adapter (a remote desktop "
                          "session may not have one).\n\nThe log has the details:\n    " +
                              host_path_join(tree.text("user"), "kvrpv.log"));
  EXPECT_NE(log_text().find(std::string(kHostBuildLine) + "; game files in " + host_path_join(tree.text("prog"), "GAME") +
                            "; written files in " + tree.text("user")),
            std::string::npos)
      << log_text();
  EXPECT_STREQ(host_game_folder(), host_path_join(tree.text("prog"), "GAME").c_str());
  EXPECT_EQ(g_owners[0], platform_window_native(host_window())) << "the window made in the step before owns it";
}

TEST_F(StartupTest, AWindowThatCannotBeMadeEndsTheStartWithItsReason) {
  fx.fill(tree, "prog/GAME");
  bool presenter_asked = false;
  // The lambda has no captures; it reaches the local flag through this static pointer, which is
  // set anew on each run.
  static bool* asked = nullptr;
  asked = &presenter_asked;
  HostStartupServices services{};
  // Sets the flag and, with the same value, reports a presenter that started.
  services.presenter_start = [](void*) { return *asked = true; };
  host_startup_set_services(services);
  platform_window_script_refuse_create(true);
  platform_dialog_script_answer(0);
  int status = host_startup_prepare(args);
  // Taken back before the first check, so a failed assertion cannot leave the refusal on for the
  // next test.
  platform_window_script_refuse_create(false);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(presenter_asked) << "nothing is started on a window that is not there";
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  EXPECT_EQ(g_startup_dialogs[0], "The program's window could not be made.\n\nThe log has the details:\n    " +
                                      host_path_join(tree.text("user"), "kvrpv.log"));
  EXPECT_EQ(g_owners[0], nullptr) << "no window owns the dialog";
  EXPECT_NE(log_text().find("window: the program's window could not be made: the test script refused to make it"),
            std::string::npos)
      << log_text();
}

TEST_F(StartupTest, AProgramFileThatDoesNotLoadEndsTheStart) {
  fx.fill(tree, "prog");
  HostStartupServices services{};
  // A presenter that starts lets start-up go on to the loader, where this test wants it to fail.
  services.presenter_start = [](void*) { return true; };
  host_startup_set_services(services);
  platform_dialog_script_answer(0);
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  EXPECT_EQ(g_startup_dialogs[0],
            "KVR_WIN.EXE could not be loaded:\n    " + host_startup_program_file() +
                "\n\nThe reason: damaged program file (no MZ signature).\n\nThis program runs only the game's own "
                "KVR_WIN.EXE, the Windows 95 program of the USA or European release, as it is on the game's CD: copy "
                "it again from the CD, or choose the CD itself.\n\nThe log has the details:\n    " +
                host_path_join(tree.text("user"), "kvrpv.log"));
  EXPECT_NE(host_startup_program_file().find("KVR_WIN.EXE"), std::string::npos);
  EXPECT_TRUE(platform_window_visible(host_window()));
  EXPECT_NE(g_owners[0], nullptr);
  // The window is already visible when the loader fails, and the dialog belongs to it.
  EXPECT_EQ(g_owners[0], platform_window_native(host_window()));
  // The fixture's program file is of the right size but no program at all.
  EXPECT_NE(log_text().find(host_startup_program_file() + ": damaged program file (no MZ signature)"),
            std::string::npos)
      << log_text();
  EXPECT_EQ(log_text().find("recompiled functions"), std::string::npos);
}

TEST_F(StartupTest, AWrongProgramFileIsOfferedWithoutStartAnyway) {
  fx.fill(tree, "prog");
  // Five bytes cannot be the real program, and the dialog gives that size. Since the size is
  // wrong, the problem is serious and the player may only choose another folder or quit.
  tree.write("prog/KVR_WIN.EXE", "short");
  platform_dialog_script_answer(1);  // Quit
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  EXPECT_NE(g_startup_dialogs[0].find("- KVR_WIN.EXE is another version of the program: 5 bytes"), std::string::npos);
}


TEST_F(StartupTest, AMissingProgramFileIsNamedAndThePlayerQuits) {
  fx.fill(tree, "prog");
  std::filesystem::remove(tree.root() / "prog/KVR_WIN.EXE");
  platform_dialog_script_answer(1);  // Quit
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  EXPECT_NE(g_startup_dialogs[0].find("- KVR_WIN.EXE is not in this folder.\n\n"), std::string::npos) << g_startup_dialogs[0];
  // The program file has its own entry in this line: it is missing, yet 0 of the 18 other files
  // are.
  EXPECT_NE(log_text().find(": KVR_WIN.EXE missing, 0 of 18 files missing, 0 with another size"),
            std::string::npos)
      << log_text();
}

TEST_F(StartupTest, AnUnattendedRunTakesItsAnswersFromTheEnvironment) {
  // Right size but other contents gives the milder dialog, the one that can start the game anyway.
  // Start-up then goes on to the missing presenter, which is the second dialog.
  fx.fill(tree, "prog", 'X');  // another program of the right size: a mild problem
  g_startup_env["KVRPV_DIALOG_ANSWERS"] = "1,0";  // start anyway, then OK
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 2u);
  EXPECT_NE(g_startup_dialogs[0].find("Starting it anyway may end in an error later in the game."), std::string::npos);
  EXPECT_EQ(g_startup_dialogs[1].rfind("Direct3D 11 could not be started", 0), 0u) << "the start went on";
  EXPECT_NE(log_text().find("started on the player's word"), std::string::npos);
}

// The environment's one answer chooses another folder; the picker that follows has no answer and
// no player, so it is cancelled and the start ends as a player's cancel ends it.
TEST_F(StartupTest, AnUnattendedRunWhoseAnswersAreUsedUpEndsAtACancelledPicker) {
  fx.fill(tree, "prog");
  tree.write("prog/KVR_WIN.EXE", "short");  // a serious problem: choose another folder or quit
  g_startup_env["KVRPV_DIALOG_ANSWERS"] = "0";
  EXPECT_EQ(host_startup_prepare(args), 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  const std::string log = log_text();
  // The position is kept so that the cancelled picker is looked for after this answer, not just
  // anywhere in the log.
  const size_t chosen = log.find("dialog answer: Choose another folder...");
  ASSERT_NE(chosen, std::string::npos) << log;
  EXPECT_NE(log.find("folder picker: cancelled", chosen), std::string::npos) << log;
  // A cancelled choice must not be remembered: either no kvrpv.ini exists or it has no game=
  // entry.
  EXPECT_FALSE(tree.exists("user/kvrpv.ini") && tree.read("user/kvrpv.ini").find("game=") != std::string::npos);
}

// Each unusable argument has its own reason, followed by the usual request for the game's files.
// The four cases differ in what the path holds: nothing at all, an empty folder, a file, and a
// folder of unrelated files.
TEST_F(StartupTest, AGameFolderArgumentThatIsNoCopyIsNamedWithWhatIsWrong) {
  tree.folder("empty");
  tree.write("a file", "x");
  tree.write("other/readme.txt", "x");
  const struct {
    std::string folder;
    const char* why;
  } cases[] = {
      {tree.text("nowhere"), "does not exist."},
      {tree.text("empty"), "is empty."},
      {tree.text("a file"), "is a file, not a folder."},
      {tree.text("other"), "holds neither KVR_WIN.EXE nor the FRONTEND and SIMDATA folders."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // The observer only appends, so the previous case's dialog has to go before the count below
    // can be 1.
    g_startup_dialogs.clear();
    args.argument = c.folder;
    platform_dialog_script_answer(1);  // Quit
    EXPECT_EQ(host_startup_prepare(args), 1);
    ASSERT_EQ(g_startup_dialogs.size(), 1u);
    EXPECT_EQ(g_startup_dialogs[0].rfind("The folder given on the command line\n    " + c.folder + "\n" + c.why +
                                     "\n\nThis program needs the files of your own copy of Torvo: Pelvar.",
                                 0),
              0u)
        << g_startup_dialogs[0];
  }
}

// A start-up that succeeds: the fixture's copy with the kit's synthetic program file as
// KVR_WIN.EXE, a presenter that starts. What start-up wires is then used as the program uses it.
class StartupRunTest : public StartupTest {
 protected:
  // The base set-up goes first because it empties the services that are filled in here. The
  // synthetic program is written after the fixture's copy, as it replaces the KVR_WIN.EXE made
  // there.
  void SetUp() override {
    StartupTest::SetUp();
    fx.fill(tree, "prog/GAME");
    SyntheticPe pe = synthetic_pe_make({
        {"KERNEL32.dll", {{"CreateEventA", 0}, {"CloseHandle", 0}}, false},
        {"USER32.dll", {{"MessageBoxA", 0}}, false},
    });
    synthetic_file_write(tree.text("prog/GAME/KVR_WIN.EXE"), pe.file);
    digest = sha_of(std::string(pe.file.begin(), pe.file.end()));
    // The list now knows the synthetic file as the USA release, so start-up raises no question
    // about it. The list holds only a pointer, which is why the text is kept in a member.
    fx.list.usa_digest = digest.c_str();
    HostStartupServices services{};
    services.presenter_start = [](void*) { return true; };
    host_startup_set_services(services);
    // As in a program that has just started: nothing has set the handle source.
    emu_handles_reset();
    guest_set_handle_source(nullptr);
  }
  // Copies a text into guest memory and returns its guest address, the form in which an import
  // takes strings. The size includes the closing zero: "Out of memory" has 13 characters and takes
  // 14 bytes.
  uint32_t guest_text(const char* text) {
    uint32_t at = guest_misc_alloc(static_cast<uint32_t>(std::strlen(text) + 1));
    guest_string_write(at, text);
    return at;
  }
  std::string digest;
};

TEST_F(StartupRunTest, TheGamesMessageBoxesReachTheStopDialog) {
  ASSERT_EQ(host_startup_prepare(args), 0) << log_text();
  EXPECT_TRUE(g_startup_dialogs.empty());
  EXPECT_NE(log_text().find("loaded " + host_startup_program_file() + ": "), std::string::npos) << log_text();
  platform_dialog_script_answer(0);
  // Calls the import as the game would, with owner, text, caption and style. 0x10 is the error
  // icon of MessageBoxA.
  uint32_t answer = guest_import_call(cpu, "MessageBoxA", 0x401000,
                                      {0, guest_text("Out of memory"), guest_text("Abort: fatal error"), 0x10});
  // The script's 0 is the first button, OK, while the game receives the Windows value for it,
  // IDOK, which is 1.
  EXPECT_EQ(answer, 1u);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  EXPECT_EQ(g_startup_dialogs[0], "The game stopped with this message:\n\n    Out of memory\n\nYour copy of the game:\n    " +
                              std::string(host_game_folder()) + "\n\nThe log has the details:\n    " +
                              host_path_join(tree.text("user"), "kvrpv.log"));
  EXPECT_EQ(g_owners[0], platform_window_native(host_window()));
  EXPECT_TRUE(host_game_message_shown()) << "the exit then shows no start-failure dialog";
}

TEST_F(StartupRunTest, ThreadsAndKernelObjectsTakeHandlesFromOneCounter) {
  ASSERT_EQ(host_startup_prepare(args), 0) << log_text();
  uint32_t thread = 0, event = 0;
  // Thread handles are asked for on a guest thread, since guest_current_thread needs one. If
  // threads and events were numbered separately, both could get the same value and closing the
  // event could hit the thread.
  run_guest([&](GuestCpuState& c) {
    thread = guest_thread_handle(guest_current_thread());
    event = guest_import_call(c, "CreateEventA", 0x401000, {0, 1, 0, 0});
    EXPECT_EQ(guest_import_call(c, "CloseHandle", 0x401000, {event}), 1u);
    EXPECT_EQ(guest_thread_by_handle(thread), guest_current_thread()) << "closing the event left the thread alone";
  });
  EXPECT_NE(thread, 0u);
  EXPECT_NE(event, 0u);
  EXPECT_NE(thread, event);
}

TEST_F(StartupRunTest, TheExtraTracksHooksAreInTheFileSystem) {
  // Clears hooks left from before, so those found below can only come from this start-up.
  emu_fs_set_hooks(EmuFsHooks{});
  ASSERT_EQ(host_startup_prepare(args), 0) << log_text();
  EXPECT_EQ(emu_fs_hooks().path_redirect, &extra_track_path_map);
  EXPECT_EQ(emu_fs_hooks().read_overlay_open, &extra_track_texture_open);
  EXPECT_EQ(emu_fs_hooks().read_overlay, &extra_track_texture_overlay);
}

// The pump clock of the next test, in milliseconds; a global, so that the clock's lambda can read
// it.
double g_run_pump_ms = 0;

TEST_F(StartupRunTest, KvrRunSEndsTheRunOnThePumpClock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set outside the child's block, but the child runs the test from the start and so sees it too.
  g_startup_env["KVR_RUN_S"] = "5";
  // The limit counts from the clock's value at start-up, not from zero: 100 + 5000 = 5100. The
  // pass at 5099 goes on, the one at 5100 ends the run with code 0. Codes 9 and 8 mean that the
  // start failed or that the limit did nothing.
  EXPECT_EXIT(
      {
        host_pump_set_clock([] { return g_run_pump_ms; });
        g_run_pump_ms = 100;
        if (host_startup_prepare(args) != 0) std::exit(9);
        g_run_pump_ms = 5099;
        host_pump();
        std::fprintf(stderr, "still running\n");
        g_run_pump_ms = 5100;
        host_pump();
        std::exit(8);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("still running\n"), ::testing::HasSubstr("\nexit\n")));
}

TEST_F(StartupRunTest, ACrashIsReportedInTheMessageDialog) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child starts up, then reads just past guest memory. Code 4 is the crash report's exit, 9 a
  // start that failed. The pointer is volatile so that the read cannot be dropped as unneeded, and
  // "went on" in the output would show that it had succeeded.
  EXPECT_EXIT(
      {
        if (host_startup_prepare(args) != 0) std::exit(9);
        platform_dialog_set_observer([](const PlatformMessageDialog& d) {
          // Printed, because the parent process cannot see the child's variables; it can only
          // match what the child writes to stderr.
          std::fprintf(stderr, "DIALOG owner %d <%s>\n", d.owner != nullptr ? 1 : 0, d.text);
        });
        platform_dialog_script_answer(0);
        volatile uint8_t* beyond = guest_base + kGuestMemorySize;  // reserved, never committed
        uint8_t v = *beyond;
        std::fprintf(stderr, "read %u and went on\n", v);
      },
      ::testing::ExitedWithCode(4),
      ::testing::AllOf(::testing::HasSubstr("CRASH code c0000005"),
                       ::testing::HasSubstr("DIALOG owner 1 <The game stopped because of an error in the program "
                                            "(code c0000005).\n\n"),
                       ::testing::Not(::testing::HasSubstr("went on"))));
}

}  // namespace

#ifndef _WIN32
namespace {

TEST_F(StartupTest, AnUnwritableUserFolderIsExplained) {
  // A plain file cannot contain folders, so both user folder paths set below it are impossible to
  // create. Unlike missing write permission, this also holds for a test run as root.
  tree.write("blocked", "a file where the folders would be");
  g_startup_env["KVR_USER_DIR"] = tree.text("blocked/USER");
  const char* old = std::getenv("XDG_DATA_HOME");
  // Copied, because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", tree.text("blocked/data").c_str(), 1);
  int code = host_startup_prepare(args);
  // Restored before the checks, so a failed assertion cannot leave the changed value behind. A
  // variable that was not set is removed, which is not the same as setting it to an empty text.
  if (old) {
    setenv("XDG_DATA_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
  EXPECT_EQ(code, 1);
  ASSERT_EQ(g_startup_dialogs.size(), 1u);
  // This text names no log, unlike the other start-up failures: no folder was found that could
  // hold one.
  EXPECT_EQ(g_startup_dialogs[0], "No folder to keep the game's settings, best times and log in could be made: neither USER "
                          "next to this program\n    " +
                              tree.text("prog") + "/USER\nnor " + tree.text("blocked/data") +
                              "/KVRPV can be written.\n\nMove the program to a folder you can write to (not Program "
                              "Files, not the CD).");
}

}  // namespace
#endif
