// Guest threads under the scheduler: choice, hand-over, time slices, waits, exits.
#include <string>
#include <vector>

#include "host/runtime/guest_timers.h"
#include "tests/kit/guest_test.h"

namespace {

class SchedulerTest : public GuestTest {
 protected:
  // A routine at `address` that runs `body` when a thread starts there.
  void routine(uint32_t address, std::function<void(GuestCpuState&)> body) { fake_routine(address).body = std::move(body); }
  // Routines and the main body append here as they get their turns. Tests compare the whole list,
  // so an extra turn fails as surely as a missing or misplaced one.
  std::vector<std::string> trace;
};

// As this predicate stays false, a wait that uses it can end only by its deadline.
bool never(void*) { return false; }
// Sleeps the running guest thread for `ms` of host clock.
void sleep_for(double ms) { guest_wait(never, nullptr, host_clock_ms() + ms); }

constexpr uint32_t kA = 0x401000, kB = 0x401100, kC = 0x401200, kSchedulerCallback = 0x401300;

TEST_F(SchedulerTest, FirstThreadTakesSlotZeroAndLaterSlotsGetTheirOwnStacks) {
  uint32_t first_esp = 0;
  std::vector<uint32_t> esps;
  routine(kA, [&](GuestCpuState& c) { esps.push_back(c.esp + 4); });  // esp before the sentinel push
  run_guest([&](GuestCpuState& c) {
    first_esp = c.esp + 4;
    EXPECT_EQ(guest_thread_number(guest_current_thread()), 1);
    std::vector<GuestThread*> made;
    // Main holds slot 0 and these five suspended threads take slots 1 to 5. Being suspended, they
    // never record an esp, which is why esps ends up with a single entry.
    for (int i = 0; i < 5; ++i) made.push_back(guest_thread_create(kA, 0, nullptr, true, false));
    GuestThread* fifth = guest_thread_create(kA, 0, nullptr, false, false);  // slot 6
    (void)fifth;
    sleep_for(5);
  });
  EXPECT_EQ(first_esp, 0x10FFFF0u);
  ASSERT_EQ(esps.size(), 1u);
  // Stacks lie 0x100000 bytes apart by slot: 0x10FFFF0 + 6 * 0x100000 = 0x16FFFF0.
  EXPECT_EQ(esps[0], 0x16FFFF0u);
}

TEST_F(SchedulerTest, EqualPrioritiesAlternateInSlotOrderAndHigherPriorityWins) {
  routine(kA, [&](GuestCpuState&) {
    for (int i = 0; i < 3; ++i) {
      trace.push_back("A");
      guest_yield_now();
    }
  });
  routine(kB, [&](GuestCpuState&) {
    for (int i = 0; i < 3; ++i) {
      trace.push_back("B");
      guest_yield_now();
    }
  });
  routine(kC, [&](GuestCpuState&) { trace.push_back("C"); });
  run_guest([&](GuestCpuState&) {
    GuestThread* main = guest_current_thread();
    // Main drops below the workers' priority, so its single yield below returns only once A and B
    // have both ended. C is still ready at that point, but -100 is lower than main's -1, so main
    // is chosen.
    guest_thread_set_priority(main, -1);  // let the workers run while they are ready
    guest_thread_create(kA, 0, nullptr, false, false);
    guest_thread_create(kB, 0, nullptr, false, false);
    GuestThread* low = guest_thread_create(kC, 0, nullptr, false, false);
    guest_thread_set_priority(low, -100);  // never chosen
    guest_yield_now();
    trace.push_back("main");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"A", "B", "A", "B", "A", "B", "main"}));
}

TEST_F(SchedulerTest, SuspendedThreadRunsOnlyAfterResume) {
  routine(kA, [&](GuestCpuState&) { trace.push_back("A"); });
  run_guest([&](GuestCpuState&) {
    GuestThread* t = guest_thread_create(kA, 0, nullptr, true, false);
    sleep_for(3);
    trace.push_back("waited");
    // The result is the suspend count before the call: 1 for the call that frees the thread, then
    // 0.
    EXPECT_EQ(guest_thread_resume(t), 1);
    EXPECT_EQ(guest_thread_resume(t), 0);  // already 0: stays 0
    sleep_for(3);
    trace.push_back("end");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"waited", "A", "end"}));
}

TEST_F(SchedulerTest, BusyThreadKeepsRunningForFourMillisecondsWithoutATimer) {
  double b_started = -1;
  routine(kB, [&](GuestCpuState&) { b_started = host_clock_ms(); });
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kB, 0, nullptr, false, false);
    double start = host_clock_ms();
    // The 50 ms limit ends the loop if B never gets a turn; b_started is then still -1 and the
    // first check fails instead of the test hanging.
    while (b_started < 0 && host_clock_ms() - start < 50) {
      host_clock_advance(0.0001);  // the clock is looked at once per 4097 back-edges
      guest_loop_tick();
    }
    EXPECT_GE(b_started - start, 4.0);
    // At 0.0001 ms per back-edge, 4097 back-edges are 0.4097 ms. The end of the 4 ms can be
    // noticed that much late, so B must start before 4.4097 ms.
    EXPECT_LT(b_started - start, 4.0 + 4097 * 0.0001);
  });
}

TEST_F(SchedulerTest, DueTimerTakesTheNextExhaustedBudgetAtOnce) {
  routine(kSchedulerCallback, [&](GuestCpuState& c) {
    trace.push_back("timer");
    EXPECT_EQ(arg<0>(c), 7u);  // id
    EXPECT_EQ(arg<1>(c), 0u);  // message
    EXPECT_EQ(arg<2>(c), 99u);  // user word
  });
  run_guest([&](GuestCpuState&) {
    guest_timer_add(host_clock_ms(), 7, kSchedulerCallback, 99);
    // With the budget at 0 the next tick takes it below 0 and reaches the time-slice point. The
    // due timer is served there, although main has not yet used its 4 ms.
    guest_slice_budget = 0;
    guest_loop_tick();
    trace.push_back("after");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"timer", "after"}));
}

TEST_F(SchedulerTest, WaitWithoutConditionReturnsAtOnceUnlessATimerIsDue) {
  routine(kSchedulerCallback, [&](GuestCpuState&) { trace.push_back("timer"); });
  run_guest([&](GuestCpuState&) {
    // A null predicate means there is nothing to wait for, and -1 means no deadline. Such a call
    // is just a point where a due timer may run, as the second one shows.
    guest_wait(nullptr, nullptr, -1);
    trace.push_back("first");
    guest_timer_add(host_clock_ms(), 1, kSchedulerCallback, 0);
    guest_wait(nullptr, nullptr, -1);
    trace.push_back("second");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"first", "timer", "second"}));
}

TEST_F(SchedulerTest, WaitUntilDeadlineLetsOthersRun) {
  int b_runs = 0;
  routine(kB, [&](GuestCpuState&) {
    for (;;) {
      ++b_runs;
      sleep_for(1);
    }
  });
  double waited = 0;
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kB, 0, nullptr, false, false);
    double start = host_clock_ms();
    // The deadline is a point on the host clock, not a duration, hence start + 10. B sleeps 1 ms
    // per round, so about ten rounds fit; the check asks for only 5 to leave room for coarser
    // clock steps.
    guest_wait([](void*) { return false; }, nullptr, start + 10);
    waited = host_clock_ms() - start;
  });
  EXPECT_GE(waited, 10.0);
  EXPECT_GE(b_runs, 5);
}

TEST_F(SchedulerTest, PredicateEndsAWaitWhenAnotherThreadMakesItTrue) {
  // The wait takes a plain function pointer, so its lambda cannot capture a local. The flag is
  // static for that reason and is cleared by hand because it outlives the test body.
  static bool flag;
  flag = false;
  routine(kB, [&](GuestCpuState&) {
    trace.push_back("B sets");
    flag = true;
  });
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kB, 0, nullptr, false, false);
    guest_wait([](void*) { return flag; }, nullptr, -1);
    trace.push_back("main sees");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"B sets", "main sees"}));
}

TEST_F(SchedulerTest, EndedThreadsSlotIsReusedWithANewNumber) {
  std::vector<int> numbers;
  routine(kA, [&](GuestCpuState&) { numbers.push_back(guest_thread_number(guest_current_thread())); });
  run_guest([&](GuestCpuState&) {
    GuestThread* a = guest_thread_create(kA, 0, nullptr, false, false);
    // The thread to watch travels through the wait's user pointer. Waiting for its exit before
    // creating the next one is what leaves its slot free for reuse.
    guest_wait([](void* t) { return guest_thread_exited(static_cast<GuestThread*>(t)); }, a, -1);
    GuestThread* b = guest_thread_create(kA, 0, nullptr, false, false);
    guest_wait([](void* t) { return guest_thread_exited(static_cast<GuestThread*>(t)); }, b, -1);
    // The old thread still answers as exited after a later thread has been created and has ended.
    EXPECT_TRUE(guest_thread_exited(a));
  });
  EXPECT_EQ(numbers, (std::vector<int>{2, 3}));
}

// All threads use the one word at kGuestTib, so the scheduler has to save and restore it at each
// hand-over. Main writes 0x1111 and B writes 0x2222, and each must find its own value again after
// the other has run. Main checks once more after B has ended, since an exit is a hand-over too.
TEST_F(SchedulerTest, ExceptionChainWordFollowsTheRunningThread) {
  routine(kB, [&](GuestCpuState&) {
    EXPECT_EQ(guest_r32(kGuestTib), 0xFFFFFFFFu);  // fresh thread
    guest_w32(kGuestTib, 0x2222);
    guest_yield_now();
    EXPECT_EQ(guest_r32(kGuestTib), 0x2222u);
  });
  run_guest([&](GuestCpuState&) {
    guest_w32(kGuestTib, 0x1111);
    GuestThread* b = guest_thread_create(kB, 0, nullptr, false, false);
    guest_yield_now();
    EXPECT_EQ(guest_r32(kGuestTib), 0x1111u);
    guest_wait([](void* t) { return guest_thread_exited(static_cast<GuestThread*>(t)); }, b, -1);
    EXPECT_EQ(guest_r32(kGuestTib), 0x1111u);
  });
}

TEST_F(SchedulerTest, ExitThreadUnwindsNestedCallsAndRunsDestructors) {
  static int destroyed;
  destroyed = 0;
  struct Guard {
    ~Guard() { ++destroyed; }
  };
  // The exit happens two calls deep. It has to unwind through both C++ frames, so the guards here
  // and in kB are destroyed, giving 2, and the line after the call in kB is skipped.
  routine(kC, [&](GuestCpuState&) {
    Guard g;
    guest_thread_exit_current();
  });
  routine(kB, [&](GuestCpuState& c) {
    Guard g;
    call(c, kC, kB + 5);
    trace.push_back("not reached");
  });
  run_guest([&](GuestCpuState&) {
    GuestThread* b = guest_thread_create(kB, 0, nullptr, false, false);
    guest_wait([](void* t) { return guest_thread_exited(static_cast<GuestThread*>(t)); }, b, -1);
    trace.push_back("main");
  });
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(trace, (std::vector<std::string>{"main"}));
}

TEST_F(SchedulerTest, TerminatingAnotherThreadStopsItForGood) {
  int runs = 0;
  routine(kB, [&](GuestCpuState&) {
    for (;;) {
      ++runs;
      guest_yield_now();
    }
  });
  run_guest([&](GuestCpuState&) {
    GuestThread* b = guest_thread_create(kB, 0, nullptr, false, false);
    guest_yield_now();
    // The count is taken before the termination; the 5 ms sleep then gives B ample chance to run
    // again, which would raise it.
    int seen = runs;
    EXPECT_GE(seen, 1);
    guest_thread_terminate(b);
    EXPECT_TRUE(guest_thread_exited(b));
    sleep_for(5);
    EXPECT_EQ(runs, seen);
  });
}

TEST_F(SchedulerTest, NothingRunsAfterExitProcess) {
  // B loops forever, so run_guest can return only if the process exit stops it. A further turn for
  // B would add a second "B" to the trace.
  routine(kB, [&](GuestCpuState&) {
    for (;;) {
      trace.push_back("B");
      guest_yield_now();
    }
  });
  run_guest([&](GuestCpuState&) {
    guest_thread_create(kB, 0, nullptr, false, false);
    guest_yield_now();
    trace.push_back("exit");
    guest_exit_process(5);
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"B", "exit"}));
  EXPECT_TRUE(guest_quit_requested());
}

TEST_F(SchedulerTest, ThirtyThirdLiveThreadIsFatal) {
  routine(kA, [](GuestCpuState&) {});
  EXPECT_THROW(run_guest([&](GuestCpuState&) {
                 // Main and these 31 make 32 live threads. They are created suspended so that none
                 // can run to its end and free a slot before the next creation.
                 for (int i = 0; i < 31; ++i) guest_thread_create(kA, 0, nullptr, true, false);
                 try {
                   guest_thread_create(kA, 0, nullptr, true, false);
                 } catch (const FatalStop& stop) {
                   EXPECT_EQ(stop.message, "too many guest threads");
                   // Rethrown so that the outer EXPECT_THROW also proves that the stop passes out
                   // of run_guest to the host.
                   throw;
                 }
               }),
               FatalStop);
}

TEST_F(SchedulerTest, ThreadHandlesComeFromTheSharedSource) {
  run_guest([&](GuestCpuState&) {
    GuestThread* main = guest_current_thread();
    routine(kA, [](GuestCpuState&) {});
    GuestThread* t = guest_thread_create(kA, 0, nullptr, true, false);
    EXPECT_EQ(guest_thread_handle(t), guest_thread_handle(main) + 4);
    EXPECT_EQ(guest_thread_by_handle(guest_thread_handle(t)), t);
  });
}

}  // namespace
