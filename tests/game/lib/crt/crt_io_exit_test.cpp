// The exit list, exit and the run-time start-up, run as guest threads under the scheduler.
#include <string>
#include <vector>

#include "game/flow/flow_main.h"
#include "game/flow/game_entry.h"
#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "host/win32/process_calls.h"
#include "tests/kit/contracts/flow_main_contracts.h"
#include "tests/kit/file_calls_fixture.h"

namespace {
constexpr uint32_t kAtexitAt = 0x4AC050;  // a test address: atexit has no game address
// Handlers sit 0x10 apart from this address, so the ordering test uses 0x401100, 0x401110 and
// 0x401120.
constexpr uint32_t kFirstHandler = 0x401100;

// Enters the exit, start-up and open routines in the dispatch table so that the tests reach them
// by guest call. Each test makes its calls inside run_guest, because an exit ends the guest thread
// and does not come back to its caller.
class CrtExitTest : public FileCallsFixture {
 protected:
  void SetUp() override {
    FileCallsFixture::SetUp();
    crt_io_reset();
    emu_process_reset();
    dispatch_table_set(kAtexitAt, rt_atexit);
    dispatch_table_set(kRtExit, [](GuestCpuState& c) { rt_exit(c); });
    dispatch_table_set(kGameEntry, game_entry);
    dispatch_table_set(kRtFopen, rt_fopen);
  }
  void TearDown() override {
    emu_process_reset();
    FileCallsFixture::TearDown();
  }
  // The routine's address goes in eax and the answer comes back there: 0 when it was listed,
  // 0xFFFFFFFF when the list is full.
  static uint32_t atexit_of(GuestCpuState& c, uint32_t routine) {
    c.eax = routine;
    call(c, kAtexitAt, 0x401000);
    return c.eax;
  }
};

TEST_F(CrtExitTest, ExitRunsTheListLastFirstThenEndsThroughExitProcess) {
  file_test::LogCapture log;
  std::vector<int> order;
  for (int i = 0; i < 3; ++i) {
    FakeRoutine& f = fake_routine(kFirstHandler + 0x10 * static_cast<uint32_t>(i));
    // i is captured by value so that each handler keeps its own number; order is captured by
    // reference and outlives run_guest.
    f.body = [&order, i](GuestCpuState&) { order.push_back(i); };
  }
  bool came_back = false;
  run_guest([&](GuestCpuState& c) {
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(atexit_of(c, kFirstHandler + 0x10 * i), 0u);
    c.eax = 7;
    call(c, kRtExit, 0x401000);
    // Reached only if exit returned to its caller, which the check after run_guest rules out.
    came_back = true;
  });
  EXPECT_FALSE(came_back);
  EXPECT_EQ(order, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(log.count("ExitProcess(7)"), 1);
}

TEST_F(CrtExitTest, TheListHoldsThirtyTwoRoutines) {
  FakeRoutine& f = fake_routine(kFirstHandler);
  run_guest([&](GuestCpuState& c) {
    // The same address is listed over and over: a duplicate takes a slot of its own and is not
    // merged with the earlier one.
    for (uint32_t i = 0; i < kRtExitListCapacity; ++i) EXPECT_EQ(atexit_of(c, kFirstHandler), 0u) << i;
    EXPECT_EQ(atexit_of(c, kFirstHandler), 0xFFFFFFFFu);
    c.eax = 0;
    call(c, kRtExit, 0x401000);
  });
  // The refused entry must not run, so the count equals the capacity and is not one more.
  EXPECT_EQ(f.calls.size(), kRtExitListCapacity);
}

TEST_F(CrtExitTest, ARoutineThatExitsAgainDoesNotRunTwice) {
  file_test::LogCapture log;
  FakeRoutine& again = fake_routine(kFirstHandler);
  again.body = [](GuestCpuState& c) {
    c.eax = 9;
    call(c, kRtExit, kFirstHandler);
  };
  FakeRoutine& other = fake_routine(kFirstHandler + 0x10);
  run_guest([&](GuestCpuState& c) {
    // Listed first, so it runs last. exit(1) calls again, whose exit(9) goes on with what remains,
    // calls other and ends the process with 9. If an entry stayed on the list while it ran, again
    // would keep calling itself.
    atexit_of(c, kFirstHandler + 0x10);
    atexit_of(c, kFirstHandler);
    c.eax = 1;
    call(c, kRtExit, 0x401000);
  });
  EXPECT_EQ(again.calls.size(), 1u);
  EXPECT_EQ(other.calls.size(), 1u);
  EXPECT_EQ(log.count("ExitProcess(9)"), 1);
}

TEST_F(CrtExitTest, ExitClosesOpenStreams) {
  uint32_t stream = 0;
  run_guest([&](GuestCpuState& c) {
    guest_string_write(0x05400000, "left.dat");
    guest_string_write(0x05400100, "wb");
    c.eax = 0x05400000;
    c.edx = 0x05400100;
    call(c, kRtFopen, 0x401000);
    // ASSERT_NE returns from the lambda alone, so the checks after run_guest still execute when
    // the open fails.
    ASSERT_NE(c.eax, 0u);
    stream = c.eax;
    crt_stream_write(c, stream, "kept", 4);
    c.eax = 0;
    // No fclose comes before this, so exit itself has to close the stream and leave the four bytes
    // in the file.
    call(c, kRtExit, 0x401000);
  });
  EXPECT_EQ(tree.read("user/left.dat"), "kept");
  GuestCpuState& c = *guest_running;
  EXPECT_EQ(crt_stream_write(c, stream, "more", 4), -1);  // the stream is gone
}

TEST_F(CrtExitTest, GameEntryCallsGameMainWithTheArgumentsThenExitsWithItsResult) {
  file_test::LogCapture log;
  const char line[] = "\"C:\\KVR\\KVR_WIN.EXE\" -w  \"two words\"";
  // sizeof counts the terminating zero, so the guest copy of the line is terminated too.
  guest_write(0x05500000, line, sizeof line);
  emu_process_set_environment(0x05500000, 0);
  // game_main ends through the exit routine of the game's data word; here that routine comes back
  // with 5 (the test's own routine), so game_main returns 5 and the entry exits with it.
  constexpr uint32_t kExitThatComesBack = 0x41E100;
  fake_routine(kExitThatComesBack).eax = 5;
  guest_w32(kFlowExitRoutineWord, kExitThatComesBack);
  std::vector<std::string> seen;
  FakeRoutine& main_routine = contract_fake(kGameMainContract, [&seen](GuestCpuState& c) {
    // The count arrives in eax and the vector in edx. The vector's address is also held at
    // kRtArgumentVector, and a zero word follows the last entry.
    EXPECT_EQ(guest_r32(kRtArgumentVector), c.edx);
    for (uint32_t i = 0; i < c.eax; ++i) seen.push_back(crt_guest_text(guest_r32(c.edx + 4 * i)));
    EXPECT_EQ(guest_r32(c.edx + 4 * c.eax), 0u);
    game_main_answer(c);
  });
  run_guest([&](GuestCpuState& c) { call(c, kGameEntry, kGuestReturnSentinel); });
  ASSERT_EQ(main_routine.calls.size(), 1u);
  EXPECT_EQ(main_routine.calls[0].regs.eax, 3u);
  // Quotes group words and are dropped, and the two spaces after -w do not make an empty argument.
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\KVR\\KVR_WIN.EXE", "-w", "two words"}));
  EXPECT_EQ(log.count("ExitProcess(5)"), 1);
}

TEST_F(CrtExitTest, GameEntryWithoutACommandLineNamesTheProgram) {
  // The game's exit routine is the run-time's exit: game_main's own exit ends the program with 0.
  file_test::LogCapture log;
  guest_w32(kFlowExitRoutineWord, kRtExit);
  std::string first;
  contract_fake(kGameMainContract, [&first](GuestCpuState& c) {
    // This test sets no command line, so the first argument has to come from the module file name.
    first = crt_guest_text(guest_r32(c.edx));
    game_main_answer(c);
  });
  run_guest([&](GuestCpuState& c) { call(c, kGameEntry, kGuestReturnSentinel); });
  EXPECT_EQ(first, kGuestModuleFileName);
  EXPECT_EQ(log.count("ExitProcess(0)"), 1);
  // The open prefix matches whatever the exit code is, so a second exit with another value would
  // be counted too.
  EXPECT_EQ(log.count("ExitProcess("), 1) << "the entry's own exit is not reached";
}
}  // namespace
