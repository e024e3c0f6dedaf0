// The crash report: log lines, dialog text, exit code, and only one report per process.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "host/runtime/crash_report.h"
#include "host/runtime/log.h"
#include "platform/file.h"
#include "tests/kit/guest_test.h"

namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::Not;

// The log's path is written with the host's separator.
const std::string kSep(1, kPlatformPathSeparator);
// The folder in this text is the one CrashTextTest sets. kSep is defined before it in the same
// file and so is already initialised when this string is built.
const std::string kNoListText =
    "The game stopped because of an error in the program (code c0000005).\n\n"
    "The log has the details:\n    /home/player/USER" + kSep + "kvrpv.log";

// A list provider writes finished lines, each indented by four spaces and ended by a newline; the
// dialog text takes them as they are.
void two_missing_files(char* buffer, size_t size) {
  std::snprintf(buffer, size, "    FRONTEND\\TITLE.BMP\n    SIMDATA\\CARS.DAT\n");
}
void no_missing_files(char* buffer, size_t size) {
  // With size 0 there isn't even room for the terminator, so nothing may be written.
  if (size) buffer[0] = 0;
}
void sixteen_long_names(char* buffer, size_t size) {
  std::string list;
  // Each line has 4 + 123 + 1 + 1 + 1 = 130 characters, so the sixteen lines make 2080 plus the
  // terminator. The letter runs from A to P, which shows a lost or repeated line.
  for (int i = 0; i < 16; ++i) list += "    " + std::string(123, static_cast<char>('A' + i)) + "\\" + std::to_string(i % 10) + "\n";
  std::snprintf(buffer, size, "%s", list.c_str());
}

class CrashTextTest : public ::testing::Test {
 protected:
  // The log folder and the list provider are settings of the whole process, so TearDown puts both
  // back before another test builds a text.
  void SetUp() override { host_log_set_folder("/home/player/USER"); }
  void TearDown() override {
    host_crash_set_missing_files(nullptr);
    host_log_set_folder("");
  }
  static std::string text_for(uint32_t code) {
    // The buffer is far larger than the longest text tested here, so a cut can come only from the
    // code under test.
    char buf[8192];
    host_crash_dialog_text(code, buf, sizeof buf);
    return buf;
  }
};

TEST_F(CrashTextTest, WithoutMissingFilesTheTextNamesCodeAndLog) {
  EXPECT_EQ(text_for(0xC0000005), kNoListText);
  // A provider that writes an empty string must give the same text as no provider: no heading
  // without names under it.
  host_crash_set_missing_files(no_missing_files);
  EXPECT_EQ(text_for(0xC0000005), kNoListText) << "an empty list is no list";
}

TEST_F(CrashTextTest, MissingFilesAreListedBeforeTheLog) {
  host_crash_set_missing_files(two_missing_files);
  // The code is printed as eight lower-case hex digits, and the list goes between the first
  // sentence and the log's path.
  EXPECT_EQ(text_for(0xC0000094),
            "The game stopped because of an error in the program (code c0000094).\n\n"
            "Files of your copy the game looked for and did not find:\n"
            "    FRONTEND\\TITLE.BMP\n    SIMDATA\\CARS.DAT\n"
            "The log has the details:\n    /home/player/USER" + kSep + "kvrpv.log");
}

TEST_F(CrashTextTest, SixteenFullLengthNamesFitWhole) {
  host_crash_set_missing_files(sixteen_long_names);
  // The expected list comes from the same provider. 4096 bytes hold its 2080 characters whole, so
  // any cut in the dialog text shows as a difference.
  char list[4096];
  sixteen_long_names(list, sizeof list);
  EXPECT_EQ(text_for(0xE000000B),
            std::string("The game stopped because of an error in the program (code e000000b).\n\n"
                        "Files of your copy the game looked for and did not find:\n") +
                list + "The log has the details:\n    /home/player/USER" + kSep + "kvrpv.log");
}

TEST_F(CrashTextTest, SmallBufferIsCutAndTerminated) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  // The size passed is 12 although buf has 16 bytes: 11 characters and the terminator fit, and the
  // 'Z' at index 12 proves that nothing was written past the given size.
  host_crash_dialog_text(0xC0000005, buf, 12);
  EXPECT_STREQ(buf, "The game st");
  EXPECT_EQ(buf[12], 'Z');
}

// ---- the crash filter (each test ends a child process) ----

class CrashTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // A death test's child may be a fresh run of the program (Windows) that repeats this set-up:
    // the folder name must come out the same in parent and child. The working folder (the
    // build tree) keeps runs of different builds apart.
    const char* test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Hashing turns the path into a number that can be part of a folder name; the test's name then
    // keeps the tests of one build apart.
    size_t tree = std::hash<std::string>{}(fs::current_path().string());
    folder = fs::temp_directory_path() / ("kvrpv-crash-" + std::to_string(tree) + "-" + test);
    // Files left by an earlier run go first, or log_text could read an old report.
    fs::remove_all(folder);
    fs::create_directories(folder);
    host_exit_handlers_reset();
  }
  // The log is pointed away from the folder before the folder is deleted, and the base class is
  // torn down last, the reverse of SetUp.
  void TearDown() override {
    host_crash_set_dialog(nullptr);
    host_crash_set_missing_files(nullptr);
    host_exit_handlers_reset();
    host_log_set_folder("");
    fs::remove_all(folder);
    GuestTest::TearDown();
  }
  std::string log_text() const {
    // Binary mode keeps the line ends as they were written. If the file is missing, the result is
    // an empty string.
    std::ifstream in(folder / "kvrpv.log", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path folder;
};

// The marker must not appear in a crash test's output: a crash ends the process without running
// the registered exit handlers.
void print_exit_handler_ran() { std::fprintf(stderr, "exit handler ran\n"); }

TEST_F(CrashTest, BadAccessEndsWithCode4AfterTheReportAndTheDialog) {
  cpu = GuestCpuState{};
  // Each register gets its own value, so two swapped in the report's guest line would show.
  cpu.eax = 1;
  cpu.ebx = 2;
  cpu.ecx = 3;
  cpu.edx = 4;
  cpu.esi = 5;
  cpu.edi = 6;
  cpu.ebp = 7;
  cpu.esp = 0x10FFFF0;
  // volatile makes the compiler perform the read in the child.
  volatile uint8_t* beyond = guest_base + kGuestMemorySize;  // reserved, never committed
  char access[64];
  std::snprintf(access, sizeof access, ", access %p\n", static_cast<void*>(const_cast<uint8_t*>(beyond)));
#if defined(_WIN32)
  // The child there is a new process whose reservation may lie elsewhere.
  ::testing::Matcher<const std::string&> access_matcher = ::testing::ContainsRegex(", access \\w+\n");
#else
  ::testing::Matcher<const std::string&> access_matcher = HasSubstr(access);
#endif
  const std::string folder_text = folder.string();
  // The block runs in a child process, and the matchers look at its exit code and its stderr.
  // "went on" would appear only if the bad read returned, so its absence shows that the fault
  // ended the child there.
  EXPECT_EXIT(
      {
        host_log_set_folder(folder_text);
        host_crash_set_missing_files(two_missing_files);
        host_exit_handler_register(print_exit_handler_ran);
        host_crash_install();
        uint8_t v = *beyond;
        std::fprintf(stderr, "read %u and went on\n", v);
      },
      ::testing::ExitedWithCode(4),
      AllOf(::testing::ContainsRegex("CRASH code c0000005 at module offset 0x\\w+, access "), access_matcher,
            HasSubstr("  guest eax=00000001 ebx=00000002 ecx=00000003 edx=00000004 esi=00000005 edi=00000006 "
                      "ebp=00000007 esp=010ffff0\n"),
            HasSubstr("scheduler at "),
            HasSubstr("The game stopped because of an error in the program (code c0000005).\n\nFiles of your copy "
                      "the game looked for and did not find:\n    FRONTEND\\TITLE.BMP\n    SIMDATA\\CARS.DAT\nThe "
                      "log has the details:\n    " +
                      folder_text + kSep + "kvrpv.log\n"),
            Not(HasSubstr("went on")), Not(HasSubstr("exit handler ran"))));
  // The report went to the log file as well; the dialog text did not.
  std::string log = log_text();
  // The child wrote this file and the parent reads it, which works because both arrive at the same
  // folder name.
  EXPECT_THAT(log, HasSubstr("CRASH code c0000005 at module offset 0x"));
  EXPECT_THAT(log, HasSubstr("  guest eax=00000001"));
  EXPECT_THAT(log, Not(HasSubstr("The game stopped")));
}

// The brackets mark where the dialog's text begins and ends, so the match also proves that nothing
// follows the log's path.
void printing_dialog(const char* text) { std::fprintf(stderr, "DIALOG<%s>\n", text); }

TEST_F(CrashTest, RegisteredDialogShowsTheTextAndNoGuestLineWithoutARunningThread) {
  // With no running guest thread there are no registers to show, so the report must leave out the
  // "guest eax=" line.
  guest_running = nullptr;
  const std::string folder_text = folder.string();
  EXPECT_EXIT(
      {
        host_log_set_folder(folder_text);
        host_crash_set_dialog(printing_dialog);
        host_crash_handler(CrashInfo{0xC0000094, 0x1234, 0});
      },
      ::testing::ExitedWithCode(4),
      AllOf(HasSubstr("CRASH code c0000094 at module offset 0x1234, access "), Not(HasSubstr("  guest eax=")),
            HasSubstr("DIALOG<The game stopped because of an error in the program (code c0000094).\n\nThe log has "
                      "the details:\n    " +
                      folder_text + kSep + "kvrpv.log>\n")));
}

// Written by the second thread and polled by the dialog, hence atomic.
std::atomic<bool> g_second_crash_started{false};
void dialog_while_another_thread_crashes(const char*) {
  // The thread is detached because destroying a std::thread that is still joinable would terminate
  // the process, and a join could wait for good if the second handler call doesn't return.
  std::thread([] {
    g_second_crash_started = true;
    host_crash_handler(CrashInfo{0xC0000094, 0x99, 0});
  }).detach();
  while (!g_second_crash_started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The flag is set just before the second handler call, so it proves only that the thread has
  // started.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for a second report to show
  std::fprintf(stderr, "dialog closed\n");
}

TEST_F(CrashTest, OnlyTheFirstCrashingThreadReports) {
  // "dialog closed" shows that the second crash didn't end the process while the first report was
  // still going on, and c0000094 must not show up at all.
  EXPECT_EXIT(
      {
        host_crash_set_dialog(dialog_while_another_thread_crashes);
        host_crash_handler(CrashInfo{0xC0000005, 0x10, 0x20});
      },
      ::testing::ExitedWithCode(4),
      AllOf(HasSubstr("CRASH code c0000005"), Not(HasSubstr("c0000094")), HasSubstr("dialog closed\n")));
}

void crashing_dialog(const char*) {
  std::fprintf(stderr, "dialog crashes\n");
  // This enters the handler again on the thread that is already inside it, with an offset of 0x30
  // to tell the two crashes apart.
  host_crash_handler(CrashInfo{0xC0000005, 0x30, 0x40});
}

TEST_F(CrashTest, FaultInsideTheReportEndsTheProcessInsteadOfHanging) {
  // The inner crash gets no report of its own, but the exit code is still 4.
  EXPECT_EXIT(
      {
        host_crash_set_dialog(crashing_dialog);
        host_crash_handler(CrashInfo{0xC0000005, 0x10, 0x20});
      },
      ::testing::ExitedWithCode(4), AllOf(HasSubstr("dialog crashes\n"), Not(HasSubstr("module offset 0x30"))));
}

// While the crash dialog shows, the stop is under way and its dialog is marked open, so the
// orderly exit neither ends the process with 0 nor gives up on the report.
void dialog_reporting_stop_state(const char*) {
  // Both states are read from inside the dialog, the only moment at which the two are expected to
  // be 1 together.
  std::fprintf(stderr, "stopping=%d open=%d\n", host_process_stopping() ? 1 : 0, host_stop_dialog_open() ? 1 : 0);
}

TEST_F(CrashTest, TheCrashDialogIsMarkedOpenWhileItShows) {
  EXPECT_EXIT(
      {
        host_exit_handlers_reset();
        host_crash_set_dialog(dialog_reporting_stop_state);
        host_crash_handler(CrashInfo{0xC0000005, 0x10, 0x20});
      },
      ::testing::ExitedWithCode(4), HasSubstr("stopping=1 open=1\n"));
}

}  // namespace
