// The scheduler dump written by fatal stops and crash reports.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/runtime/guest_timers.h"
#include "tests/kit/guest_test.h"

namespace {

class SchedulerDumpTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    folder = std::filesystem::temp_directory_path() /
             ("kvrpv_dump_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(folder);
    host_log_set_folder(folder.string());
  }
  void TearDown() override {
    host_log_set_folder("");
    std::filesystem::remove_all(folder);
    GuestTest::TearDown();
  }
  std::string log_text() {
    std::ifstream in(folder / "kvrpv.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::filesystem::path folder;
};

constexpr uint32_t kWorker = 0x401000, kCallback = 0x401100;
bool g_event;

TEST_F(SchedulerDumpTest, ListsThreadsWithTheirStateEvaluatedNowAndPendingTimers) {
  // Code bytes of a direct call ending at 0x4010A5 and of an indirect call (FF 15 disp32) ending
  // at 0x4010B6: both count as return addresses; 0x4010C0 follows no call. A placed routine's
  // entry counts when a routine is there (0xE10010), not otherwise (0xE10020).
  dispatch_table_set(0xE10010, [](GuestCpuState& c) { ret(c); });
  guest_w8(0x4010A0, 0xE8);
  guest_w8(0x4010B0, 0xFF);
  guest_w8(0x4010B1, 0x15);
  g_event = false;
  fake_routine(kWorker).body = [](GuestCpuState& c) {
    c.eax = 0x11;
    c.esi = 0x22;
    push(c, 0xE10020);
    push(c, 0xE10010);
    push(c, 0x4010C0);
    push(c, 0x4010B6);
    push(c, 0x4010A5);
    guest_wait([](void*) { return g_event; }, nullptr, -1);
  };
  run_guest([&](GuestCpuState&) {
    GuestThread* w = guest_thread_create(kWorker, 0, nullptr, false, false);
    guest_thread_set_priority(w, 2);
    guest_yield_now();  // the worker runs up to its wait
    guest_timer_add(1234.5, 9, kCallback, 0);
    g_event = true;  // the awaited event is set, the worker has not run yet
    guest_scheduler_dump();
  });
  std::string log = log_text();
  EXPECT_NE(log.find("scheduler at 0.0 ms: current t1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  t1 prio 0 runs 2 handle 1000 suspend 0 running deadline -1.0 ret "), std::string::npos) << log;
  EXPECT_NE(log.find("  t2 prio 2 runs 1 handle 1004 suspend 0 wait:ready deadline -1.0 ret 004010a5 esp 011fffd8\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("     eax 00000011 ecx 00000000 edx 00000000 ebx 00000000 esi 00000022 edi 00000000 (as of the "
                     "thread's last call)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("     bt 004010a5 004010b6 00e10010\n"), std::string::npos) << log;
  EXPECT_NE(log.find("  t3(timer) prio 0 runs 0 handle 0000 suspend 0 running deadline -1.0"), std::string::npos) << log;
  EXPECT_NE(log.find("  timer id 9 due 1234.5 cb 00401100\n"), std::string::npos) << log;
}

TEST_F(SchedulerDumpTest, BlockedWaitShowsAsBlocked) {
  g_event = false;
  fake_routine(kWorker).body = [](GuestCpuState&) { guest_wait([](void*) { return g_event; }, nullptr, 500); };
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kWorker, 0, nullptr, false, false);
    guest_yield_now();
    guest_scheduler_dump();
  });
  EXPECT_NE(log_text().find("  t2 prio 0 runs 1 handle 1004 suspend 0 wait:blocked deadline 500.0"), std::string::npos)
      << log_text();
  // Neither thread has a return address into the game's code on its stack.
  EXPECT_NE(log_text().find("     bt (no return address into the game's code on the stack)\n"), std::string::npos)
      << log_text();
}

}  // namespace
