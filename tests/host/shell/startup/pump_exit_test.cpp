/*
 * Drives the host pump on clocks the tests advance by hand, and runs the program's exit with
 * scripted dialogs and a temporary user folder. Submitted frames wait in the frame handoff until a
 * pump pass finds them due, then go to a stub presenter that records them. The records are globals
 * so that lambdas without captures can reach them, and the fixtures clear them before each test.
 * Cases that end the process run in a child process as death tests.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/ddraw/frame_handoff.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/shell/dialogs.h"
#include "host/shell/game_folder_choice.h"
#include "host/shell/host_exit.h"
#include "host/config/host_folders.h"
#include "host/shell/host_pads.h"
#include "host/shell/host_pause.h"
#include "host/shell/host_pump.h"
#include "host/config/host_settings.h"
#include "host/config/host_switches.h"
#include "host/shell/host_window.h"
#include "host/win32/file_system.h"
#include "platform/file.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/temp_tree.h"

namespace {

std::vector<uint8_t> g_presented;  // first pixel of each 8-bit frame presented
int g_ends = 0;
std::vector<std::string> g_dialogs;

// Pump with a recording presenter on the driven host clock. The presenter is set after the pump's
// reset and before its start, so the first pass already has somewhere to draw.
class PumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_driven(true);
    frame_handoff_reset();
    host_pump_reset();
    host_pads_reset();
    host_switches() = HostSwitches{};
    g_presented.clear();
    g_ends = 0;
    HostPresenter p{};
    p.works = [] { return true; };
    p.present = [](const FrameHandoff& f) { g_presented.push_back(f.pixels[0]); };
    // 0xEE marks a repeat of the last frame. Submitted frames hold the values 1 to 16, so the two
    // cannot be confused.
    p.present_last = [] { g_presented.push_back(0xEE); };
    p.frame_end = [](const char*) { ++g_ends; };
    host_pump_set_presenter(p);
    host_pump_start();
    // Frame i is filled with i + 1, so its first pixel tells which one was presented: publish(5)
    // shows up as 6.
    for (int i = 0; i < 16; ++i) frames[i] = std::vector<uint8_t>(640 * 480, static_cast<uint8_t>(i + 1));
  }
  void TearDown() override {
    host_pump_reset();
    frame_handoff_reset();
    host_pads_reset();
    host_clock_reset();
  }
  void publish(int i, bool palette_only = false) {
    host_frame_submit(frames[i].data(), 640, 480, 640, palette, palette_only);
  }
  // One pump pass per millisecond of the host clock.
  void run_ms(int ms) {
    // The clock moves before the pass, so run_ms(3) makes passes at 1, 2 and 3 ms after the
    // current time.
    for (int i = 0; i < ms; ++i) {
      host_clock_advance(1);
      host_pump();
    }
  }

  std::vector<uint8_t> frames[16];
  uint8_t palette[768] = {};
};

// Submitted at 0 ms, the frame is held back by the passes at 1 and 2 ms and shown at 3 ms. The 20
// further passes prove that it is shown once.
TEST_F(PumpTest, ASingleFrameIsShownWhenTheStreamHasBeenQuietFor3Ms) {
  publish(0);
  run_ms(2);
  EXPECT_TRUE(g_presented.empty());
  run_ms(1);
  EXPECT_EQ(g_presented, std::vector<uint8_t>{1});
  EXPECT_EQ(g_ends, 1);
  run_ms(20);
  EXPECT_EQ(g_presented.size(), 1u);
}

// A new frame comes each millisecond from 0 to 11, so the stream is never quiet for 3 ms. The pass
// at 12 ms shows something anyway, and it is the newest frame, number 11 with value 12, not the
// one that began the wait.
TEST_F(PumpTest, ASteadyStreamIsShownAfter12MsWithTheLatestFrame) {
  for (int i = 0; i < 12; ++i) {
    publish(i);
    host_clock_advance(1);
    host_pump();
  }
  ASSERT_EQ(g_presented.size(), 1u);
  EXPECT_EQ(g_presented[0], 12);
}

// The 3 ms rule does not apply to a change of palette alone: after 11 quiet passes nothing is
// shown yet, and the twelfth shows frame 3 as value 4.
TEST_F(PumpTest, APaletteChangeAloneWaits12MsUnlessTheClockIsPaused) {
  publish(3, true);
  run_ms(11);
  EXPECT_TRUE(g_presented.empty());
  run_ms(1);
  EXPECT_EQ(g_presented, std::vector<uint8_t>{4});

  // A paused clock cannot carry the wait to its end, so a single pass without any advance has to
  // show the frame.
  host_clock_pause(1);
  publish(5, true);
  host_pump();
  EXPECT_EQ(g_presented.size(), 2u);
  host_clock_pause(0);
}

TEST_F(PumpTest, ARedrawRequestPresentsTheLastFrameAgain) {
  host_pump_request_redraw();
  host_pump();
  EXPECT_EQ(g_presented, std::vector<uint8_t>{0xEE});
  // The first pass used up the request, so this one presents nothing.
  host_pump();
  EXPECT_EQ(g_presented.size(), 1u);
}

// Exit steps with the dialog texts collected in g_dialogs. The user folder is the temporary tree,
// which therefore receives kvrpv.ini, and the resets make the exit handler forget what an earlier
// test did.
class ExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    emu_fs_reset();
    host_exit_reset();
    host_window_reset();
    host_dialogs_reset();
    host_pads_reset();
    g_dialogs.clear();
    platform_dialog_script_clear();
    platform_dialog_set_observer([](const PlatformMessageDialog& d) { g_dialogs.push_back(d.text); });
    host_user_folder_set(tree.text());
    host_game_folder_set("C:\\Game");
    host_settings() = HostSettings{};
  }
  void TearDown() override {
    platform_dialog_set_observer(nullptr);
    host_exit_reset();
    host_window_reset();
    host_dialogs_reset();
    host_user_folder_set("");
    host_game_folder_set("");
    emu_fs_reset();
  }
  TempTree tree{"exit"};
};

TEST_F(ExitTest, AGameThatEndsDuringItsStartIsExplainedOnce) {
  platform_dialog_script_answer(0);  // OK (a real dialog waits for it)
  host_exit_handler();
  // The second call stands for a program end that reaches the handler again; it must stay silent.
  host_exit_handler();
  ASSERT_EQ(g_dialogs.size(), 1u);
  EXPECT_EQ(g_dialogs[0], "The game ended during its start, before its first menu, without a message of its own.\n\n"
                          "Your copy of the game:\n    C:\\Game\n\nThe log has the details:\n    " +
                              host_path_join(tree.text(), "kvrpv.log"));
}

// The files the game looked for are named as the player types paths: the host's one separator.
TEST_F(ExitTest, TheStartDialogNamesTheMissingFilesWithTheHostsSeparator) {
  // The test accepts upper-case names with forward slashes only, while the names noted below are
  // lower-case and mix both separators. They must be brought to that one form before they are
  // compared.
  emu_fs_set_reference_test([](const char* name) { return std::string(name).rfind("SIMDATA/", 0) == 0; });
  emu_missing_file_note("simdata/misc/al1.tri");
  emu_missing_file_note("simdata\\carspecs/by.pbs");
  emu_fs_set_reference_test(nullptr);
  platform_dialog_script_answer(0);
  host_exit_handler();
  ASSERT_EQ(g_dialogs.size(), 1u);
  const std::string sep(1, kPlatformPathSeparator);
  EXPECT_NE(g_dialogs[0].find("It looked for these files and did not find them:\n    SIMDATA" + sep + "MISC" + sep +
                              "AL1.TRI\n    SIMDATA" + sep + "CARSPECS" + sep + "BY.PBS\n\nYour copy of the game:"),
            std::string::npos)
      << g_dialogs[0];
}

TEST_F(ExitTest, NoStartDialogAfterTheGamesOwnMessageOrTheFirstMenu) {
  platform_dialog_script_answer(0);
  host_stop_dialog("Note", "bye");
  // Drops the text of the game's own message, so that the check below sees only what the exit
  // handler adds.
  g_dialogs.clear();
  host_exit_handler();
  EXPECT_TRUE(g_dialogs.empty());

  // The resets forget the message shown above; the silence that follows can then come only from
  // the menu having been reached.
  host_exit_reset();
  host_dialogs_reset();
  HostExitServices s{};
  s.game_reached_menu = [] { return true; };
  host_exit_set_services(s);
  host_exit_handler();
  EXPECT_TRUE(g_dialogs.empty());
}

TEST_F(ExitTest, TheExitStoresTheWindowPlacementInKvrpvIni) {
  HostExitServices s{};
  s.game_reached_menu = [] { return true; };
  host_exit_set_services(s);
  ASSERT_TRUE(host_window_create());
  // Starts from the window's current placement and changes two fields, so the others keep values
  // the window itself gave.
  PlatformPlacement p = platform_window_placement(host_window());
  p.normal = {40, 50, 800, 600};
  p.maximised = true;
  platform_window_set_placement(host_window(), p);
  host_exit_steps();
  std::string ini = tree.read("kvrpv.ini");
  EXPECT_NE(ini.find("maximized=1\n"), std::string::npos) << ini;
  // The normal rectangle is stored although the window is maximised, so the size to go back to is
  // not lost.
  EXPECT_NE(ini.find("window=40,50,800,600\n"), std::string::npos) << ini;
}

}  // namespace

namespace {

// KVR_RUN_S ends the program through the orderly exit once the pump clock passes it: exit code 0,
// kvrpv.ini written.
TEST(PumpDeathTest, TheRunTimeLimitEndsTheProgramCleanly) {
  // In this style the child process runs the test from its beginning, so what stands before
  // EXPECT_EXIT happens in both processes.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The death test's child runs the test again: the folder's name must be the same in both.
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kvrpv-run-limit-test";
  std::filesystem::create_directories(folder);
  const std::string user = folder.generic_string();
  // A limit of 0 has passed by the first pass. Should the pump return, the block would end without
  // an exit and the test would fail.
  EXPECT_EXIT(
      {
        host_user_folder_set(user);
        host_switches() = HostSwitches{};
        host_window_reset();
        host_window_create();
        host_pump_start();
        host_pump_run_limit_start(0);
        host_pump();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::exists(folder / "kvrpv.ini"));
  // With an error code, a folder that cannot be removed does not throw and so does not fail the
  // test.
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

// While a fatal stop or a crash report ends the process (its dialog open on its own thread), the
// pump only moves the window's messages: neither the time limit nor a close request ends the
// program with code 0.
TEST(PumpDeathTest, AStopInProgressIsNotOvertakenByTheTimeLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Code 7 is reached only if the pump returns; a time limit that still acted would end the child
  // with 0.
  EXPECT_EXIT(
      {
        host_switches() = HostSwitches{};
        host_pump_reset();
        host_pump_start();
        host_pump_run_limit_start(0);
        host_process_stopping_set();
        host_pump();
        std::exit(7);
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace

namespace {

// The pump's own clock, in milliseconds. It is separate from the host clock: statistics and frame
// dumps go by this one, the settling of frames by the other.
double g_pump_ms = 0;
std::vector<std::string> g_dump_paths;

// Pump on both clocks, with a presenter that keeps the paths of the frame dumps and a log that can
// be searched.
class PumpClockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_driven(true);
    frame_handoff_reset();
    host_pump_reset();
    host_pads_reset();
    host_switches() = HostSwitches{};
    host_user_folder_set(tree.text());
    g_pump_ms = 0;
    g_dump_paths.clear();
    host_pump_set_clock([] { return g_pump_ms; });
    HostPresenter p{};
    p.works = [] { return true; };
    p.present_last = [] {};
    p.frame_end = [](const char* dump) {
      // The path is null when no dump is due for this frame.
      if (dump) g_dump_paths.push_back(dump);
    };
    host_pump_set_presenter(p);
  }
  void TearDown() override {
    host_pump_reset();
    frame_handoff_reset();
    host_pads_reset();
    host_switches() = HostSwitches{};
    host_user_folder_set("");
    host_clock_reset();
  }
  // Moves both clocks by 1 ms before each pass, so the pass at the given time is included. The
  // time is absolute: one that has already been reached makes no pass.
  void run_until(double ms) {
    while (g_pump_ms < ms) {
      g_pump_ms += 1;
      host_clock_advance(1);
      host_pump();
    }
  }
  TempTree tree{"pumpclock"};
  CapturedLog log;
};

TEST_F(PumpClockTest, StatisticsLinesOnlyWithKvrDiagFirstAfterFourSeconds) {
  host_pump_start();
  run_until(10000);
  EXPECT_EQ(log.count_containing("stats "), 0u);

  host_pump_reset();
  // The pump's reset drops its clock, so it has to be set again.
  host_pump_set_clock([] { return g_pump_ms; });
  host_switches().diag = true;
  g_pump_ms = 0;
  host_pump_start();
  run_until(3999);
  EXPECT_EQ(log.count_containing("stats "), 0u);
  run_until(4000);
  EXPECT_EQ(log.count_containing("stats "), 1u);
  run_until(8000);
  // One line at 4000 ms and three by 8000 fit a line each 2000 ms after the first: 4000, 6000,
  // 8000.
  EXPECT_EQ(log.count_containing("stats "), 3u);
  EXPECT_EQ(log.count_containing("| steps 0.0/s | audio peak 0.00 | rumble peak 0.00 0.00"), 3u);
}

// A short kick in the middle of a period is that period's peak, not the level at its end.
TEST_F(PumpClockTest, TheRumblePeakIsThePeriodsHighest) {
  // Each side has its own peak: 0.80 comes from the left of the first kick and 0.50 from the right
  // of the second, which lasts only 10 ms. No single moment had both.
  host_pads_set_rumble_mix([](double ms) {
    if (ms >= 2500 && ms < 2600) return FfRumbleLevels{0.8, 0.25};
    if (ms >= 2700 && ms < 2710) return FfRumbleLevels{0.1, 0.5};
    return FfRumbleLevels{0.05, 0.0};
  });
  host_switches().diag = true;
  host_pump_start();
  run_until(4000);
  EXPECT_EQ(log.count_containing("| rumble peak 0.80 0.50"), 1u);
  run_until(6000);
  EXPECT_EQ(log.count_containing("| rumble peak 0.05 0.00"), 1u) << "a new period starts from nothing";
}

TEST_F(PumpClockTest, FrameDumpsAreNamedByCounterAndClock) {
  host_switches().dump_ms = 100;
  host_pump_start();
  // Redraws are asked for at 0, 60 and 120 ms and drawn 1 ms later. The one at 1 ms is dumped, the
  // one at 61 comes only 60 ms after it, and the one at 121 is 120 ms after it and is dumped as
  // number 2.
  for (int i = 0; i < 3; ++i) {
    host_pump_request_redraw();
    run_until(g_pump_ms + 60);
  }
  ASSERT_EQ(g_dump_paths.size(), 2u);  // at 1 ms and once 100 ms had passed
  EXPECT_NE(g_dump_paths[0].find("frames"), std::string::npos);
  EXPECT_NE(g_dump_paths[0].find("w0001_0000001.bmp"), std::string::npos) << g_dump_paths[0];
  EXPECT_NE(g_dump_paths[1].find("w0002_0000121.bmp"), std::string::npos) << g_dump_paths[1];
}

}  // namespace
