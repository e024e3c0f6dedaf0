// The host log, fatal stops and the exit handlers.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/kit/guest_test.h"

namespace {

namespace fs = std::filesystem;

// Checks how log lines reach the file and standard error, what a fatal stop writes, and how the
// exit handlers run when several paths reach them. The log tests read kvrpv.log back from a
// temporary folder after writing. The fatal tests either catch the stop with fatal_message_of and
// go on in the same process, or let a death test's child process really end and match its exit
// code and error output. The log folder, handler table, hook and dialog are global to the process,
// so the fixtures set up and clear the folder and handlers around each test.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Cuts the text after each newline and marks a last piece that lacks one, so a line cut short
// cannot pass for a whole one: "a\nb" gives "a" and "b<no newline>". Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no newline>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A folder of its own for each test's kvrpv.log.
fs::path make_temp_folder() {
  // create_directory returns false for a folder that already exists, so a random name in use is
  // skipped and never shared with another run. After 100 such misses the test fails with an
  // exception.
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("kvrpv-log-" + std::to_string(rd()));
    if (fs::create_directory(p)) return p;
  }
  throw std::runtime_error("no temporary folder");
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = make_temp_folder();
    host_log_set_folder(folder.string());
  }
  void TearDown() override {
    // The log lets go of the folder before it is deleted, because on Windows a file that is still
    // open can block the removal.
    host_log_set_folder("");
    fs::remove_all(folder);
  }
  std::string log_text() const { return read_file(folder / "kvrpv.log"); }
  fs::path folder;
};

// ---- log lines ----

TEST_F(LogTest, FirstLineReplacesAnEarlierLogAndEveryLineIsFlushedAtOnce) {
  { std::ofstream(folder / "kvrpv.log") << "the previous run's text\n"; }
  EXPECT_EQ(host_log_folder(), folder.string());
  ::testing::internal::CaptureStderr();
  host_log("first %d %s", 1, "line");
  EXPECT_EQ(log_text(), "first 1 line\n") << "readable while the file is still open";
  host_log("second");
  // An empty message still makes a line, which is why the expected text ends in two newlines.
  host_log("%s", "");
  EXPECT_EQ(log_text(), "first 1 line\nsecond\n\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first 1 line\nsecond\n\n");
}

TEST_F(LogTest, FileIsOpenedOnlyByTheFirstLine) {
  EXPECT_FALSE(fs::exists(folder / "kvrpv.log"));
  ::testing::internal::CaptureStderr();
  host_log("opened");
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(folder / "kvrpv.log"));
}

TEST_F(LogTest, LinesOfAnyLengthArriveWhole) {
  // The lengths crowd around 1024, where a fixed buffer of that size would run out: 1023
  // characters and a terminator just fit, 1024 do not. The largest ones need far more room than
  // one such buffer.
  const size_t lengths[] = {0, 1, 1021, 1022, 1023, 1024, 1025, 4096, 100000};
  std::string expected;
  ::testing::internal::CaptureStderr();
  for (size_t n : lengths) {
    std::string line(n, 'x');
    // A distinct last character shows that the end of the line arrived, not merely a run of x.
    // Length 0 has no last character to set.
    if (n) line.back() = 'E';
    host_log("%s", line.c_str());
    expected += line + "\n";
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log_text(), expected);
  EXPECT_EQ(err, expected);
}

TEST_F(LogTest, LinesOfConcurrentThreadsStayWhole) {
  constexpr int kThreads = 6;
  constexpr int kLines = 150;
  auto line_of = [](int t, int i) {
    return "t" + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(10 + (i * 37 + t * 101) % 3000, static_cast<char>('a' + t));
  };
  ::testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &line_of] {
      for (int i = 0; i < kLines; ++i) host_log("%s", line_of(t, i).c_str());
    });
  }
  for (auto& th : threads) th.join();
  std::string err = ::testing::internal::GetCapturedStderr();

  // The order of lines between threads is up to the scheduler, so the lines are compared as counts
  // per text. There are 6 * 150 = 900 different lines, each expected once; a torn line would
  // appear as an unknown text and a doubled one as a count of 2.
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i) ++expected[line_of(t, i)];
  for (const std::string& text : {log_text(), err}) {
    std::map<std::string, int> seen;
    for (const std::string& l : split_lines(text)) ++seen[l];
    EXPECT_EQ(seen.size(), expected.size());
    EXPECT_TRUE(seen == expected) << "a line was torn, lost or doubled";
  }
}

TEST_F(LogTest, UnwritableFolderLeavesOnlyStandardError) {
  { std::ofstream(folder / "a-file") << "x"; }
  // Two ways for opening to fail: the parent folder does not exist, or a regular file stands where
  // a folder is needed.
  const fs::path unwritable[] = {folder / "missing" / "deeper", folder / "a-file" / "sub"};
  for (const fs::path& p : unwritable) {
    SCOPED_TRACE(p.string());
    host_log_set_folder(p.string());
    ::testing::internal::CaptureStderr();
    host_log("to stderr %s", "only");
    host_log("and again");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "to stderr only\nand again\n");
    EXPECT_FALSE(fs::exists(p / "kvrpv.log"));
  }
  // Without a folder the same holds; with a usable one the next line opens the file.
  host_log_set_folder("");
  ::testing::internal::CaptureStderr();
  host_log("no folder");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "no folder\n");
  host_log_set_folder(folder.string());
  ::testing::internal::CaptureStderr();
  host_log("back");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log_text(), "back\n");
}

// ---- fatal stops ----

class FatalTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    folder = make_temp_folder();
    host_log_set_folder(folder.string());
    // Handlers left by an earlier test would otherwise run here, or use up places in the table.
    host_exit_handlers_reset();
  }
  void TearDown() override {
    host_exit_handlers_reset();
    host_log_set_folder("");
    fs::remove_all(folder);
    GuestTest::TearDown();
  }
  std::vector<std::string> log_lines() const { return split_lines(read_file(folder / "kvrpv.log")); }
  // Searching backwards from position 0 can match only at the start of the line, so text further
  // in does not count.
  std::vector<std::string> lines_starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log_lines())
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  fs::path folder;
};

TEST_F(FatalTest, LogsMessageRegistersAndTwentyStackWordsWithTheBarAtEsp) {
  cpu.eax = 0x11111111;
  cpu.ebx = 0x22222222;
  cpu.ecx = 0x33333333;
  cpu.edx = 0x44444444;
  cpu.esi = 0x55555555;
  cpu.edi = 0x66666666;
  cpu.ebp = 0x77777777;
  cpu.esp = 0x10FFFF0;
  // Word i lands at esp - 20 + 4 * i, so word 5 is the one at esp. The logged window runs from
  // word 1 at esp - 16 to word 20 at esp + 60: four words below the stack pointer and sixteen from
  // it upwards.
  for (uint32_t i = 0; i < 24; ++i) guest_w32(cpu.esp - 20 + 4 * i, 0xA0000000u + i);  // one spare word each side
  EXPECT_EQ(fatal_message_of([] { host_fatal("no recompiled function at %08x", 0x4ACFFFu); }),
            "no recompiled function at 004acfff");
  std::vector<std::string> lines = log_lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "FATAL: no recompiled function at 004acfff");
  EXPECT_EQ(lines[1], "  eax=11111111 ebx=22222222 ecx=33333333 edx=44444444 esi=55555555 edi=66666666 ebp=77777777 esp=010ffff0");
  EXPECT_EQ(lines[2],
            "  stack a0000001 a0000002 a0000003 a0000004 |a0000005 a0000006 a0000007 a0000008 a0000009 a000000a a000000b "
            "a000000c a000000d a000000e a000000f a0000010 a0000011 a0000012 a0000013 a0000014");
  // Counted as words of the line, "stack" first, the bar stands before the sixth.
  std::istringstream words(lines[2]);
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  // The word "stack" and twenty values make 21. The bar is joined to its value without a space, so
  // it adds no word of its own.
  ASSERT_EQ(w.size(), 21u);
  EXPECT_EQ(w[5], "|a0000005");
  EXPECT_EQ(lines[3].rfind("scheduler at ", 0), 0u) << lines[3];
}

// A stack pointer and whether the window around it, from esp - 16 up to esp + 64, is expected in
// the log.
struct StackLineCase {
  uint32_t esp;
  bool has_stack_line;
};

TEST_F(FatalTest, StackLineOnlyWhenTheWholeWindowLiesInsideMemory) {
  // The cases sit on both sides of each limit. At 15 the window would begin below address 0, at 16
  // exactly on it. At 0xFFFFFBF the end, esp + 64, is 0xFFFFFFF and the line is written; at
  // 0xFFFFFC0 it is 0x10000000 and the line is left out. The last case catches a wrapped sum:
  // 0xFFFFFFFF + 64 is 0x3F in 32 bits and would look like a low address.
  const StackLineCase cases[] = {
      {0, false},          {15, false},         {16, true},          {0x10FFFF0, true},
      {0xFFFFFBF, true},   {0xFFFFFC0, false},  {0xFFFFFFC, false},  {0xFFFFFFFF, false},
  };
  for (const StackLineCase& k : cases) {
    SCOPED_TRACE(k.esp);
    host_log_set_folder(folder.string());  // a fresh log for each case
    cpu.esp = k.esp;
    fatal_message_of([] { host_fatal("stop"); });
    char regs[128];
    std::snprintf(regs, sizeof regs, "  eax=00000000 ebx=00000000 ecx=00000000 edx=00000000 esi=00000000 edi=00000000 ebp=00000000 esp=%08x", k.esp);
    // The registers are logged for every case, even where the stack pointer is too far out for a
    // stack line.
    EXPECT_EQ(lines_starting("  eax="), std::vector<std::string>{regs});
    EXPECT_EQ(lines_starting("  stack").size(), k.has_stack_line ? 1u : 0u);
  }
  // At esp 16 the window starts at guest address 0.
  host_log_set_folder(folder.string());
  // With esp at 16 the first word shown comes from address 0 and the one behind the bar from
  // address 16, so these two marks prove both ends of the lower part.
  guest_w32(0, 0xF00F);
  guest_w32(16, 0xBA5E);
  cpu.esp = 16;
  fatal_message_of([] { host_fatal("stop"); });
  std::vector<std::string> stack = lines_starting("  stack");
  ASSERT_EQ(stack.size(), 1u);
  EXPECT_EQ(stack[0].rfind("  stack 0000f00f 00000000 00000000 00000000 |0000ba5e 00000000", 0), 0u) << stack[0];
}

TEST_F(FatalTest, NoRunningThreadLogsNeitherRegistersNorStack) {
  // With no current guest thread there is no register state to read, so the stop has to leave out
  // both lines and still log its message and the scheduler dump.
  guest_running = nullptr;
  EXPECT_EQ(fatal_message_of([] { host_fatal("timer table full"); }), "timer table full");
  std::vector<std::string> lines = log_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "FATAL: timer table full");
  EXPECT_TRUE(lines_starting("  eax=").empty());
  EXPECT_TRUE(lines_starting("  stack").empty());
  EXPECT_EQ(lines_starting("scheduler at ").size(), 1u);
}

TEST_F(FatalTest, LongMessageIsCutTo1023Characters) {
  std::string text(2000, 'm');
  std::string message = fatal_message_of([&] { host_fatal("%s", text.c_str()); });
  EXPECT_EQ(message, std::string(1023, 'm'));
  EXPECT_EQ(log_lines().at(0), "FATAL: " + std::string(1023, 'm'));
}

// fatal_message_of returns after a stop, so two stops can follow each other in one process and
// write to the same log. Both messages are kept, while the dump stays at one.
TEST_F(FatalTest, SchedulerDumpIsWrittenOnlyByTheFirstFatalStop) {
  fatal_message_of([] { host_fatal("first"); });
  fatal_message_of([] { host_fatal("second"); });
  EXPECT_EQ(lines_starting("FATAL: ").size(), 2u);
  EXPECT_EQ(lines_starting("scheduler at ").size(), 1u);
}

// A fatal stop inside the dump (a waiting thread's condition is evaluated while it is written)
// logs its message but does not dump again.
std::atomic<bool> g_condition_armed{false};
// The exchange disarms the condition as it fires, so it stops only once however often it is
// evaluated afterwards. Returning false keeps the waiter blocked.
bool failing_condition(void*) {
  if (g_condition_armed.exchange(false)) host_fatal("second stop inside the dump");
  return false;
}

TEST_F(FatalTest, FatalStopInsideTheDumpDoesNotDumpAgain) {
  constexpr uint32_t kWaiter = 0x401000;
  fake_routine(kWaiter).body = [](GuestCpuState&) { guest_wait(failing_condition, nullptr, -1); };
  std::string message = fatal_message_of([&] {
    run_guest([](GuestCpuState&) {
      guest_thread_create(kWaiter, 0, nullptr, false, false);
      guest_yield_now();  // the waiter starts and blocks
      // Armed only now that the waiter is blocked. Had it been armed earlier, the waiter's own
      // evaluation of the condition could have caused the stop, outside the dump.
      g_condition_armed = true;
      host_fatal("first stop");
    });
  });
  // The inner stop cuts off the outer one, so its message is the one that reaches the caller,
  // although the log holds both.
  EXPECT_EQ(message, "second stop inside the dump");
  EXPECT_EQ(lines_starting("FATAL: "),
            (std::vector<std::string>{"FATAL: first stop", "FATAL: second stop inside the dump"}));
  EXPECT_EQ(lines_starting("scheduler at ").size(), 1u);
}

// ---- exit paths (each death test runs in a child process) ----

void print_handler_ran() { std::fprintf(stderr, "exit handler ran\n"); }

::testing::Matcher<const std::string&> in_order(const std::string& first, const std::string& second) {
  // The second text is looked for only after the end of the first, so reversed or overlapping
  // matches fail. Both strings are captured by value because the matcher outlives the arguments.
  return ::testing::Truly([first, second](const std::string& s) {
    size_t a = s.find(first);
    return a != std::string::npos && s.find(second, a + first.size()) != std::string::npos;
  });
}

// Without the hook a stop is no longer handed back to the test but runs through to the end of the
// process, so it has to happen in a child. The log line must precede the handler's output.
TEST_F(FatalTest, FatalStopEndsWithCode3AfterTheExitHandlers) {
  EXPECT_EXIT(
      {
        host_fatal_set_hook(nullptr);
        host_exit_handler_register(print_handler_ran);
        host_fatal("boom %d", 7);
      },
      ::testing::ExitedWithCode(3), in_order("FATAL: boom 7\n", "exit handler ran\n"));
}

std::string g_second_log;  // the log file a child process watches
void handler_outlasting_a_second_fatal() {
  std::thread([] { host_fatal("second fatal on another thread"); }).detach();
  // The other thread's line in the log is the sign that its stop has begun. The poll gives up
  // after 5000 tries of at least 1 ms, so a missing line ends in a failed match and not in a hang.
  for (int i = 0; i < 5000 && read_file(g_second_log).find("FATAL: second fatal") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // room for the other thread to end the process
  std::fprintf(stderr, "handler finished\n");
}

TEST_F(FatalTest, SecondFatalStopOnAnotherThreadWaitsForTheRunningExitHandler) {
  // Set before the death test starts, so the child's handler already knows which file to poll.
  g_second_log = (folder / "kvrpv.log").string();
  EXPECT_EXIT(
      {
        host_fatal_set_hook(nullptr);
        host_exit_handler_register(handler_outlasting_a_second_fatal);
        host_fatal("first fatal");
      },
      ::testing::ExitedWithCode(3),
      ::testing::AllOf(in_order("FATAL: first fatal\n", "FATAL: second fatal on another thread\n"),
                       ::testing::HasSubstr("handler finished\n")));
}

// The fatal stop's dialog is marked open while it shows, so the orderly exit's limit waits for it.
void dialog_reporting_open_state(const char*, uint32_t) {
  std::fprintf(stderr, "dialog sees open=%d\n", host_stop_dialog_open() ? 1 : 0);
}
// Runs after the dialog has returned, so it is expected to see the mark cleared again.
void handler_reporting_open_state() { std::fprintf(stderr, "handler sees open=%d\n", host_stop_dialog_open() ? 1 : 0); }

// The mark is read at three moments: before any stop, where an open one ends the child with code 8
// and fails the test, inside the dialog, and in the exit handler after it.
TEST_F(FatalTest, TheFatalDialogIsMarkedOpenWhileItShows) {
  EXPECT_EXIT(
      {
        host_fatal_set_hook(nullptr);
        host_fatal_set_dialog(dialog_reporting_open_state);
        host_exit_handler_register(handler_reporting_open_state);
        if (host_stop_dialog_open()) std::exit(8);
        host_fatal("shown");
      },
      ::testing::ExitedWithCode(3), in_order("dialog sees open=1\n", "handler sees open=0\n"));
}

// A second stop on another thread while the first one's dialog is open neither shows a dialog of
// its own nor ends the process: the first one ends it once the player has read its dialog.
std::atomic<int> g_fatal_dialogs_shown{0};
// Runs on the thread of the first stop and starts the second one while it is still showing. The
// counter tells a second dialog apart: it finds 1 instead of 0 and ends the child with code 7,
// which does not match the expected 3. _Exit leaves at once, without running exit functions that
// could hide the result.
void dialog_outlasting_a_second_fatal(const char*, uint32_t) {
  if (g_fatal_dialogs_shown.fetch_add(1) != 0) std::_Exit(7);  // a second dialog
  std::thread([] { host_fatal("second fatal while the dialog is open"); }).detach();
  // The second stop either waits (counted), or ends the process itself through the exit handler.
  while (host_fatal_stops_waiting() == 0) std::this_thread::yield();
  std::fprintf(stderr, "first dialog closed\n");
}
// Expected to run only once the first dialog has closed. If the second stop ran the handlers
// early, the dialog would still be marked open and code 8 would fail the test.
void handler_failing_while_a_dialog_is_open() {
  if (host_stop_dialog_open()) std::_Exit(8);  // the second stop overtook the open dialog
  std::fprintf(stderr, "handler after the dialog\n");
}

// Two orders are matched separately: the second message follows the first, and the handler runs
// after the dialog closes. Exit code 3 rules out both failure exits, 7 and 8.
TEST_F(FatalTest, SecondFatalStopOnAnotherThreadWaitsWhileTheFirstDialogIsOpen) {
  EXPECT_EXIT(
      {
        host_fatal_set_hook(nullptr);
        host_fatal_set_dialog(dialog_outlasting_a_second_fatal);
        host_exit_handler_register(handler_failing_while_a_dialog_is_open);
        host_fatal("first fatal");
      },
      ::testing::ExitedWithCode(3),
      ::testing::AllOf(in_order("FATAL: first fatal\n", "FATAL: second fatal while the dialog is open\n"),
                       in_order("first dialog closed\n", "handler after the dialog\n")));
}

int g_handler_runs = 0;
void counting_handler() { ++g_handler_runs; }
// Calls the runner from within a run on the same thread. That inner call must return without
// waiting for the outer one, which could never finish, and without starting this handler again.
void reentering_handler() {
  ++g_handler_runs;
  host_exit_handlers_run();  // e.g. a fatal stop inside a handler
}

TEST_F(FatalTest, ExitHandlersRunOnceEvenWhenReachedTwiceOrFromInside) {
  g_handler_runs = 0;
  host_exit_handler_register(reentering_handler);
  host_exit_handler_register(counting_handler);
  host_exit_handlers_run();
  host_exit_handlers_run();
  // Two handlers, one run each. A repeat caused by the inner call or by the second outer call
  // would push the count above 2.
  EXPECT_EQ(g_handler_runs, 2);
}

// Eight registrations fit, even of the same function, and the ninth is a fatal stop instead of
// being dropped.
TEST_F(FatalTest, ExitHandlerTableHoldsEightHandlers) {
  for (int i = 0; i < 8; ++i) host_exit_handler_register(counting_handler);
  EXPECT_EQ(fatal_message_of([] { host_exit_handler_register(counting_handler); }), "exit handler table full");
}

std::atomic<bool> g_handler_entered{false}, g_handler_release{false}, g_handler_finished{false};
// Reports that it has started, then holds the run open until the test releases it, and marks its
// end last. The test can so place the second caller inside a running handler.
void blocking_handler() {
  g_handler_entered = true;
  while (!g_handler_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  g_handler_finished = true;
}

TEST_F(FatalTest, ExitPathOnAnotherThreadWaitsUntilTheRunningHandlerHasFinished) {
  g_handler_entered = g_handler_release = g_handler_finished = false;
  host_exit_handler_register(blocking_handler);
  std::thread first([] { host_exit_handlers_run(); });
  while (!g_handler_entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> second_returned{false};
  bool finished_when_second_returned = false;
  std::thread second([&] {
    host_exit_handlers_run();
    // Samples the flag as soon as the call returns, so it tells whether the handler had finished
    // by then. The plain bool is read only after the join, which makes that read free of a race.
    finished_when_second_returned = g_handler_finished;
    second_returned = true;
  });
  // Gives the second thread time to return too early. On a slow machine it may not even have
  // started, which can make the check below miss an error but never fail wrongly.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(second_returned) << "returned while the handler was still running";
  // Released before the joins, since both threads depend on the handler finishing.
  g_handler_release = true;
  first.join();
  second.join();
  EXPECT_TRUE(finished_when_second_returned);
}

}  // namespace
