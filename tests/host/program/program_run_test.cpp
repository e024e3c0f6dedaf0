// The whole program as it starts and runs: the program's own start-up with the devices plugged in,
// on a stand-in copy of the game whose program file is the kit's synthetic one, headless, with
// KVR_RUN_S. The game's main routine is replaced by test routines (the program's own table with
// rows of the test's in its place), so the run reaches the game's calls as the game makes them.
// The last test starts the native program file itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/call_sites.h"
#include "game/flow/game_entry.h"
#include "game/frontend/fe_keys.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/import_slots.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_table.h"
#include "host/shell/game_copy_reference.h"
#include "host/shell/startup.h"
#include "host/shell/startup_stage.h"
#include "tests/kit/stand_in_copy.h"
#include "tests/kit/synthetic_pe.h"
#include "platform/dialog_script.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

uint32_t guest_text(const char* text) {
  uint32_t at = guest_misc_alloc(static_cast<uint32_t>(std::string(text).size() + 1));
  guest_string_write(at, text);
  return at;
}

// The game shows a message box, then idles until the run is ended from outside.
void main_shows_a_message_and_idles(GuestCpuState& c) {
  guest_import_call(c, "MessageBoxA", kGameMain,
                    {0, guest_text("The race is about to begin."), guest_text("Torvo: Pelvar"), 0});
  for (;;) {
    guest_import_call(c, "SleepEx", kGameMain, {20, 0});
    guest_loop_tick();
  }
}

// The game's code reads past guest memory.
void main_crashes(GuestCpuState& c) {
  volatile uint8_t* beyond = guest_base + kGuestMemorySize;
  c.eax = *beyond;
  ret(c);
}

// The game works without pause, writing a line to the log after every stretch of its loop: the
// lines show whether game code still ran after the exit began.
void main_works_and_logs(GuestCpuState& c) {
  uint32_t line = guest_text("game step");
  for (;;) {
    guest_import_call(c, "OutputDebugStringA", kGameMain, {line});
    for (int i = 0; i < 5000; ++i) guest_loop_tick();
  }
}

// The game stops with its own fatal message and ends itself, as its fatal-error routine does.
void main_stops_with_its_message_and_exits(GuestCpuState& c) {
  guest_import_call(c, "MessageBoxA", kGameMain,
                    {0, guest_text("Out of memory in the race's heap."), guest_text("Abort"), 0x11030});
  guest_import_call(c, "ExitProcess", kGameMain, {0});
}

// The game's code calls an address that has no routine (a part of the game not built).
void main_calls_nowhere(GuestCpuState& c) {
  call(c, 0x00000000u, 0x00476720u);
  ret(c);
}

// The game shows its own fatal message (its caption names "Abort"), then runs into a missing
// routine before it can end itself.
void main_stops_with_its_message_then_calls_nowhere(GuestCpuState& c) {
  guest_import_call(c, "MessageBoxA", kGameMain,
                    {0, guest_text("Cannot find the track's road file."), guest_text("Abort"), 0});
  call(c, 0x0049F000u, 0x0043A111u);
  ret(c);
}

// The game ends itself before its first menu.
void main_quits_during_its_start(GuestCpuState& c) { guest_import_call(c, "ExitProcess", kGameMain, {0}); }

// The game reaches its first menu (the title picture's key wait reads a key) and the player quits.
void main_reaches_its_menu_and_quits(GuestCpuState& c) {
  call(c, kMenuReadKey, kSiteTitlePictureKey);
  guest_import_call(c, "ExitProcess", kGameMain, {0});
}

// The program's routine table with `main` at the game's main routine.
RoutineTableView table_with_main(GuestRoutine main) {
  static std::vector<RoutineRow> rows;
  RoutineTableView own = routine_table();
  rows.assign(own.rows, own.rows + own.count);
  bool replaced = false;
  for (RoutineRow& r : rows) {
    if (r.address == kGameMain) {
      r.routine = main;
      replaced = true;
    }
  }
  if (!replaced) {
    rows.push_back({kGameMain, main, "game_main (test)"});
    std::sort(rows.begin(), rows.end(), [](const RoutineRow& a, const RoutineRow& b) { return a.address < b.address; });
  }
  return {rows.data(), rows.size()};
}

// In the run's child: every dialog's text on standard error (both backends tell the observer),
// and `answers` queued so that no dialog waits for a player.
void dialogs_printed_and_answered(int answers) {
  platform_dialog_set_observer([](const PlatformMessageDialog& d) { std::fprintf(stderr, "DIALOG<%s>\n", d.text); });
  for (int i = 0; i < answers; ++i) platform_dialog_script_answer(0);
}

void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name.c_str(), value.c_str());
#else
  setenv(name.c_str(), value.c_str(), 1);
#endif
}

void clear_env(const std::string& name) {
#ifdef _WIN32
  _putenv_s(name.c_str(), "");
#else
  unsetenv(name.c_str());
#endif
}

// program_run with the program's standard error kept in `file` and read back into `*output`
// (the headless dialogs print there what the player would read). Windows programs have no
// terminal: `output` stays empty there.
int program_run_output(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment, const std::string& file,
                       std::string* output) {
  output->clear();
#ifdef _WIN32
  (void)file;
  return program_run(program, arguments, environment);
#else
  std::fflush(stderr);
  int saved = dup(2);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (saved < 0 || fd < 0) return -1;
  dup2(fd, 2);
  close(fd);
  int code = program_run(program, arguments, environment);
  dup2(saved, 2);
  close(saved);
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  *output = s.str();
  return code;
#endif
}

class ProgramRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A death test's child runs this set-up again: the folder must be named the same in both.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    size_t tree = std::hash<std::string>{}(fs::current_path().string());
    root = fs::temp_directory_path() / ("kvrpv-program-" + std::to_string(tree) + "-" + test);
    if (!child()) {
      std::error_code ec;
      fs::remove_all(root, ec);
      fs::create_directories(root / "prog");
      SyntheticPe pe = synthetic_pe_make({
          {"KERNEL32.dll", {{"SleepEx", 0}, {"ExitProcess", 0}, {"OutputDebugStringA", 0}}, false},
          {"USER32.dll", {{"MessageBoxA", 0}}, false},
      });
      stand_in_copy_write((root / "game").string(), pe.file);
    }
    args.program_path = (root / "prog" / "kvrpv.exe").string();
    args.argument = (root / "game").string();
    set_env("KVR_USER_DIR", (root / "user").string());
    set_env("KVR_RUN_S", "1");
  }
  void TearDown() override {
    clear_env("KVR_USER_DIR");
    clear_env("KVR_RUN_S");
    if (!child()) {
      std::error_code ec;
      fs::remove_all(root, ec);
    }
  }
  static bool child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
  std::string log_text() const {
    std::ifstream in(root / "user" / "kvrpv.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string user() const { return (root / "user").string(); }

  fs::path root;
  HostStartupArgs args;
};

TEST_F(ProgramRunTest, TheGamesMessageReachesTheDialogAndTheTimeLimitEndsTheRun) {
  args.routines = table_with_main(main_shows_a_message_and_idles);
#ifdef _WIN32
  const char* headless = "";
#else
  // on the terminal
  const char* headless = "[dialog: Torvo: Pelvar]\nThe race is about to begin.\n[buttons: OK]\n[answer: OK]\n";
#endif
  EXPECT_EXIT(
      {
        dialogs_printed_and_answered(1);
        host_run(args);
      },
      ::testing::ExitedWithCode(0),
      AllOf(HasSubstr("DIALOG<The race is about to begin.>\n"), HasSubstr(headless),
            Not(HasSubstr("The game ended during its start"))));
  std::string log = log_text();
#ifdef _WIN32
  EXPECT_STREQ(kHostBuildLine, "KVRPV for Windows 1.6.0");
#else
  EXPECT_THAT(kHostBuildLine, AllOf(HasSubstr("KVRPV 1.6.0, the headless build"), Not(HasSubstr("Windows"))));
#endif
  EXPECT_THAT(log, HasSubstr(std::string(kHostBuildLine) + "; game files in " + args.argument + "; written files in " +
                             user() + "\n"));
  // The release's list knows no digest and few sizes: the log says what was compared.
  EXPECT_THAT(log, HasSubstr("game copy " + args.argument + ": KVR_WIN.EXE size matches (1069056 bytes, SHA-256 "));
  EXPECT_THAT(log, HasSubstr("), release not recognised: no release's SHA-256 is known to compare with, 0 of 745 "
                             "files missing, 0 with another size\n"));
  int by_crc = 0, by_size = 0;
  for (const GameCopyReference& r : kGameCopyReferences) {
    uint32_t known = r.known;
    for (const GameCopyReference& second : kGameCopySecondContents) {
      if (std::string(second.name) == r.name) known |= second.known;
    }
    by_crc += (known & kGameCopyCrcKnown) ? 1 : 0;
    by_size += (known & kGameCopyCrcKnown) == 0 && (known & kGameCopySizeKnown) ? 1 : 0;
  }
  EXPECT_THAT(log, HasSubstr(": content checked, 0 of 745 files damaged or changed (" + std::to_string(by_crc) +
                             " compared by size and CRC-32, " + std::to_string(by_size) + " by size only, " +
                             std::to_string(745 - by_crc - by_size) +
                             " not checked: nothing is known of their content, 0 not there)\n"));
  EXPECT_THAT(log, HasSubstr("KVR_WIN.EXE: " + std::to_string(args.routines.count) + " recompiled functions\n"));
  EXPECT_THAT(log, HasSubstr("MessageBox [Torvo: Pelvar] The race is about to begin.\n"));
  EXPECT_THAT(log, HasSubstr("\nexit\n"));
  EXPECT_TRUE(fs::exists(root / "user" / "kvrpv.ini")) << "the orderly exit wrote the settings";
}

TEST_F(ProgramRunTest, ACrashInTheGamesCodeIsReportedAndExplainedInTheDialog) {
  args.routines = table_with_main(main_crashes);
  EXPECT_EXIT(
      {
        dialogs_printed_and_answered(1);
        host_run(args);
      },
      ::testing::ExitedWithCode(4),
      AllOf(HasSubstr("DIALOG<The game stopped because of an error in the program (code c0000005).\n"),
            HasSubstr("The log has the details:\n    " + (root / "user" / "kvrpv.log").make_preferred().string() + ">")));
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("CRASH code c0000005 at module offset 0x"));
  EXPECT_THAT(log, HasSubstr("  guest eax="));
  EXPECT_THAT(log, HasSubstr("scheduler at "));
}

// The time limit ends the run in order every time: the game is held before the exit releases what
// it uses, so no game code runs after "exit", no stop follows, and the exit code is 0.
TEST_F(ProgramRunTest, TheTimeLimitEndsEveryRunInOrder) {
  args.routines = table_with_main(main_works_and_logs);
  const char* limits[] = {"0", "0.02", "0.3", "0.6"};
  for (int run = 0; run < 20; ++run) {
    const char* limit = limits[run % 4];
    SCOPED_TRACE(std::string("run ") + std::to_string(run) + ", KVR_RUN_S=" + limit);
    set_env("KVR_RUN_S", limit);
    EXPECT_EXIT(
        {
          dialogs_printed_and_answered(1);
          host_run(args);
        },
        ::testing::ExitedWithCode(0), Not(HasSubstr("DIALOG<")));
    std::string log = log_text();
    size_t exit_line = log.find("\nexit\n");
    ASSERT_NE(exit_line, std::string::npos) << log;
    EXPECT_EQ(log.find("[ods] game step", exit_line), std::string::npos) << "game code ran after the exit began\n" << log;
    EXPECT_THAT(log, Not(HasSubstr("FATAL")));
    EXPECT_THAT(log, Not(HasSubstr("dialog (")));
  }
}

// The game's own fatal message is the one dialog the player sees, and the run reports the failure
// with exit code 3 although the game ends itself with ExitProcess(0).
TEST_F(ProgramRunTest, TheGamesOwnFatalMessageEndsTheRunWithAFailureCode) {
  args.routines = table_with_main(main_stops_with_its_message_and_exits);
  EXPECT_EXIT(
      {
        dialogs_printed_and_answered(2);
        host_run(args);
      },
      ::testing::ExitedWithCode(3),
      AllOf(HasSubstr("DIALOG<The game stopped with this message:\n\n    Out of memory in the race's heap.\n"),
            Not(HasSubstr("The game ended during its start")), Not(HasSubstr("The game had to be stopped"))));
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("ExitProcess(0)\n"));
  EXPECT_THAT(log, HasSubstr("\nexit\n"));
}

// A quit after the first menu is an ordinary end; an end before it is explained in a dialog. The
// program's own start-up tells the two apart by the menu key fix in the routine table.
TEST_F(ProgramRunTest, AQuitAfterTheFirstMenuIsAnOrdinaryEnd) {
  // The game ends by itself; the time limit only guards against a hang (a timed end is no quit).
  set_env("KVR_RUN_S", "30");
  args.routines = table_with_main(main_reaches_its_menu_and_quits);
  EXPECT_EXIT(
      {
        dialogs_printed_and_answered(1);
        host_run(args);
      },
      ::testing::ExitedWithCode(0), Not(HasSubstr("DIALOG<")));
  EXPECT_THAT(log_text(), AllOf(HasSubstr("ExitProcess(0)\n"),
                                Not(HasSubstr("the game ended during its start without a message"))));
}

// Its other half in a test of its own, so that no state of the first run's child can reach it
// (the Windows build's death tests run the test again in a new process).
TEST_F(ProgramRunTest, AnEndBeforeTheFirstMenuIsExplainedAsAnEndDuringTheStart) {
  // The game ends by itself; the time limit only guards against a hang (a timed end is no quit).
  set_env("KVR_RUN_S", "30");
  args.routines = table_with_main(main_quits_during_its_start);
  EXPECT_EXIT(
      {
        dialogs_printed_and_answered(1);
        host_run(args);
      },
      ::testing::ExitedWithCode(0), HasSubstr("DIALOG<The game ended during its start, before its first menu"));
  EXPECT_THAT(log_text(), HasSubstr("the game ended during its start without a message"));
}

// A program file the loader refuses: the dialog gives the loader's reason and what to do, the log
// the same reason, and the start ends with exit code 1. The files are the stand-in's program
// with one field of the standard PE layout changed.
TEST_F(ProgramRunTest, ARefusedProgramFileIsExplainedWithTheLoadersReason) {
  struct Case {
    const char* reason;
    void (*change)(std::vector<uint8_t>& file);
  };
  const Case cases[] = {
      {"no MZ signature", [](std::vector<uint8_t>& f) { std::fill(f.begin(), f.end(), 0); }},
      {"PE header outside the file", [](std::vector<uint8_t>& f) { std::fill(f.begin() + 2, f.end(), 0xA5); }},
      {"not a 32-bit x86 program",
       [](std::vector<uint8_t>& f) {
         size_t pe = f[0x3C] | f[0x3D] << 8 | f[0x3E] << 16 | static_cast<size_t>(f[0x3F]) << 24;
         f[pe + 4] = 0x64;  // machine 0x8664, a 64-bit program
         f[pe + 5] = 0x86;
       }},
      {"image base is not 0x400000",
       [](std::vector<uint8_t>& f) {
         size_t pe = f[0x3C] | f[0x3D] << 8 | f[0x3E] << 16 | static_cast<size_t>(f[0x3F]) << 24;
         f[pe + 24 + 28 + 2] = 0x41;  // the optional header's image base: 0x410000
       }},
  };
  std::string program_path = (root / "game" / "KVR_WIN.EXE").make_preferred().string();
  std::string log_path = (root / "user" / "kvrpv.log").make_preferred().string();
  SyntheticPe pe = synthetic_pe_make({{"KERNEL32.dll", {{"SleepEx", 0}}, false}});
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    std::vector<uint8_t> file = pe.file;
    k.change(file);
    synthetic_file_write((root / "game" / "KVR_WIN.EXE").string(), file);
    EXPECT_EXIT(
        {
          dialogs_printed_and_answered(1);
          std::exit(host_run(args));
        },
        ::testing::ExitedWithCode(1),
        AllOf(HasSubstr("DIALOG<KVR_WIN.EXE could not be loaded:\n    " + program_path +
                        "\n\nThe reason: damaged program file (" + k.reason + ").\n\nThis program runs only the "
                        "game's own KVR_WIN.EXE"),
              HasSubstr("The log has the details:\n    " + log_path + ">")));
    EXPECT_THAT(log_text(), HasSubstr(program_path + ": damaged program file (" + k.reason + ")\n"));
  }
}

// A start the player ends at the first question, or in the folder picker, leaves its trace: what
// runs, the question and the answer are in the log, and the exit code is 1.
TEST_F(ProgramRunTest, AQuitAtTheFirstQuestionIsInTheLog) {
  struct Case {
    int32_t answer;      // to the first question
    const char* taken;   // the answer's label
    const char* picker;  // the picker's line in the log, or nullptr when it did not open
  };
  const Case cases[] = {
      {1, "Quit", nullptr},
      {0, "Choose the folder...", "folder picker: cancelled"},
  };
  args.argument = (root / "nothing here").string();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.taken);
#ifdef _WIN32
    const char* terminal = "";
    constexpr bool kPickerScripted = true;  // the system's picker would wait for a player: cancelled
#else
    constexpr bool kPickerScripted = false;  // the headless build has none and says so
    const char* terminal = k.picker ? "This build has no folder picker" : "[buttons: Choose the folder... | Quit]\n";
#endif
    EXPECT_EXIT(
        {
          platform_dialog_script_answer(k.answer);
          if (kPickerScripted) platform_dialog_script_folder(nullptr);
          std::exit(host_run(args));
        },
        ::testing::ExitedWithCode(1), HasSubstr(terminal));
    std::string log = log_text();
    EXPECT_EQ(log.rfind(std::string(kHostBuildLine) + ": starting; written files in " + user() + "\n", 0), 0u) << log;
    EXPECT_THAT(log, HasSubstr("dialog (information): The folder given on the command line |     " + args.argument +
                               " | does not exist. |  | This program needs the files of your own copy"));
    EXPECT_THAT(log, HasSubstr(std::string("dialog answer: ") + k.taken + "\n"));
    if (k.picker) {
      EXPECT_THAT(log, HasSubstr(std::string(k.picker) + "\n"));
    }
  }
}

// The start-up step in which the program crashes (an access to a place no memory is at).
const char* g_crash_stage = nullptr;
void crash_in_stage(const char* stage) {
  if (std::string(stage) != g_crash_stage) return;
  volatile int* nowhere = reinterpret_cast<int*>(uintptr_t{16});
  *nowhere = 1;
}

// A crash in any step of the start-up, before the game runs, reaches the player in the crash
// dialog (a windowed program has no terminal) and ends with exit code 4.
TEST_F(ProgramRunTest, ACrashInEachStartUpStepIsExplainedInTheCrashDialog) {
  const char* stages[] = {"settings", "copy check", "content check", "window", "Direct3D", "loader"};
  std::string log_path = (root / "user" / "kvrpv.log").make_preferred().string();
  for (const char* stage : stages) {
    SCOPED_TRACE(stage);
    EXPECT_EXIT(
        {
          g_crash_stage = stage;
          host_startup_set_stage_observer(crash_in_stage);
          dialogs_printed_and_answered(1);
          host_run(args);
        },
        ::testing::ExitedWithCode(4),
        AllOf(HasSubstr("DIALOG<The game stopped because of an error in the program (code c0000005).\n"),
              HasSubstr("The log has the details:\n    " + log_path + ">")));
    std::string log = log_text();
    EXPECT_THAT(log, HasSubstr("CRASH code c0000005 at module offset 0x"));
    EXPECT_THAT(log, HasSubstr("dialog (error): The game stopped because of an error in the program (code c0000005)."));
  }
}

// A fatal stop in the game's code reaches the player through the program's own wiring: one dialog
// with the reason, the address it applies to, the copy and the log; exit code 3; no start-failure
// dialog after it.
TEST_F(ProgramRunTest, AFatalStopInTheGamesCodeShowsOneDialogWithTheReasonAndTheLog) {
  struct Case {
    GuestRoutine main;
    const char* reason;    // the log's FATAL line and the dialog's reason
    const char* where;     // the return address named in the dialog
    const char* game_text; // the game's own message repeated in the dialog, or nullptr
  };
  const Case cases[] = {
      {main_calls_nowhere, "dispatch to unmapped address 00000000", "00476720", nullptr},
      {main_stops_with_its_message_then_calls_nowhere, "no recompiled function at 0049f000", "0043a111",
       "Cannot find the track's road file."},
  };
  std::string log_path = (root / "user" / "kvrpv.log").make_preferred().string();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    args.routines = table_with_main(k.main);
    std::string dialog = std::string("DIALOG<The game had to be stopped:\n\n    ") + k.reason + "\n\n";
    std::string where = std::string("It happened in a call that returns to the game's code at ") + k.where + ".";
    std::string own = k.game_text ? std::string("The game's own message before it stopped:\n    ") + k.game_text
                                  : std::string("DIALOG<The game had to be stopped");
    EXPECT_EXIT(
        {
          dialogs_printed_and_answered(2);
          host_run(args);
        },
        ::testing::ExitedWithCode(3),
        AllOf(HasSubstr(dialog), HasSubstr(where), HasSubstr(own),
              HasSubstr("Your copy of the game:\n    " + args.argument + "\n\nThe log has the details:\n    " +
                        log_path + ">"),
              Not(HasSubstr("The game ended during its start"))));
    std::string log = log_text();
    EXPECT_THAT(log, HasSubstr(std::string("FATAL: ") + k.reason + "\n"));
    EXPECT_THAT(log, HasSubstr("dialog (error): The game had to be stopped: |  | "));
    EXPECT_THAT(log, Not(HasSubstr("the game ended during its start without a message")));
  }
}

// The native program file itself, started as the player starts it, on the same stand-in copy.
TEST_F(ProgramRunTest, TheNativeProgramPassesItsStartUpOnAStandInCopy) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  clear_env("KVR_USER_DIR");
  clear_env("KVR_RUN_S");
  // Answers for any dialog, so that none waits for a player; what the player would read (the
  // headless dialogs' terminal output) is kept from the program's standard error.
  std::string terminal;
  int code = program_run_output(program, {args.argument},
                                {{"KVR_USER_DIR", user()}, {"KVR_RUN_S", "1"}, {"KVRPV_DIALOG_ANSWERS", "0,0,0"}},
                                (root / "terminal.txt").string(), &terminal);
  std::string log = log_text();
  EXPECT_THAT(log, HasSubstr(std::string(kHostBuildLine) + "; game files in " + args.argument));
  EXPECT_THAT(log, HasSubstr("KVR_WIN.EXE: " + std::to_string(routine_table().count) + " recompiled functions\n"));
  // Every start-up step ran: the game's first thread started at its entry and the pump ran
  // until the time limit, or the game's own code, running over the synthetic image's empty data,
  // ended in a fatal stop (a call through a zero routine word, or a routine not built yet).
  // The stop then reaches the player: its own dialog with the log's reason and the log's path.
  std::string log_path = (root / "user" / "kvrpv.log").make_preferred().string();
  if (size_t at = log.find("\nFATAL: "); at != std::string::npos) {
    std::string reason = log.substr(at + 8, log.find('\n', at + 1) - at - 8);
    EXPECT_EQ(code, 3) << log;
    EXPECT_THAT(log, HasSubstr("dialog (error): The game had to be stopped: |  |     " + reason + " | "));
    EXPECT_THAT(log, HasSubstr("The log has the details: |     " + log_path + "\n"));
    EXPECT_THAT(log, Not(HasSubstr("the game ended during its start without a message")));
    EXPECT_THAT(log, Not(HasSubstr("\nexit\n"))) << "the fatal stop, not the time limit, ended the run";
#ifndef _WIN32
    EXPECT_THAT(terminal, HasSubstr("[dialog: Torvo: Pelvar]\nThe game had to be stopped:\n\n    " + reason + "\n"));
    EXPECT_THAT(terminal, HasSubstr("The log has the details:\n    " + log_path + "\n[buttons: OK]\n[answer: OK]\n"));
    EXPECT_THAT(terminal, Not(HasSubstr("The game ended during its start")));
#endif
  } else {
    EXPECT_EQ(code, 0) << log;
    EXPECT_THAT(log, HasSubstr("\nexit\n"));
    EXPECT_THAT(log, Not(HasSubstr("dialog (")));
  }
}

// The native program's timed end, 20 runs: the time limit is up at the pump's first pass and
// the game is held before the exit releases anything, so an exit is never followed by a stop.
// The game's own code, running over the stand-in's empty data, reaches a fatal stop a few
// milliseconds in; a run in which it got there before the pump's first pass (a busy machine)
// ends in that stop's dialog instead, with code 3 and no exit.
TEST_F(ProgramRunTest, TheNativeProgramEndsInOrderOnItsTimeLimit) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  clear_env("KVR_USER_DIR");
  clear_env("KVR_RUN_S");
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::string terminal;
    // An answer for the stop's dialog, should one come, so that it does not wait for a player.
    int code = program_run_output(program, {args.argument},
                                  {{"KVR_USER_DIR", user()}, {"KVR_RUN_S", "0"}, {"KVRPV_DIALOG_ANSWERS", "0"}},
                                  (root / "terminal.txt").string(), &terminal);
    std::string log = log_text();
    bool ended_in_order = log.find("\nexit\n") != std::string::npos;
    bool stopped = log.find("\nFATAL: ") != std::string::npos;
    EXPECT_NE(ended_in_order, stopped) << "exactly one way out\n" << log;
    if (ended_in_order) {
      EXPECT_EQ(code, 0) << log;
      EXPECT_THAT(log, Not(HasSubstr("dialog (")));
      EXPECT_THAT(terminal, Not(HasSubstr("[dialog: ")));
    } else {
      EXPECT_EQ(code, 3) << log;
      EXPECT_THAT(log, HasSubstr("dialog (error): The game had to be stopped: "));
    }
  }
}

#ifdef _WIN32
// The Windows program is a windowed program (subsystem 2 in its PE header) and carries its icon
// as resource 1.
TEST(WindowsProgram, IsAWindowedProgramWithItsIcon) {
  std::string program = program_beside_tests();
  if (program.empty()) GTEST_SKIP() << "the program file is not built beside the tests";
  std::ifstream in(fs::path(program), std::ios::binary);
  std::vector<char> head(4096);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  auto u16 = [&](size_t at) { return static_cast<uint32_t>(static_cast<uint8_t>(head[at]) | static_cast<uint8_t>(head[at + 1]) << 8); };
  uint32_t pe = u16(0x3C) | u16(0x3E) << 16;
  ASSERT_LT(pe + 24 + 70, head.size());
  EXPECT_EQ(u16(pe + 24 + 68), 2u) << "IMAGE_SUBSYSTEM_WINDOWS_GUI";
  HMODULE module = LoadLibraryExW(fs::path(program).wstring().c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr) << "the icon group 1";
  FreeLibrary(module);
}
#endif

}  // namespace
