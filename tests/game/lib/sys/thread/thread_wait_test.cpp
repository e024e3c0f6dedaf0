// The core wait, the mutex and event wrappers, the tick time-outs and sleeps, and the global
// section, on real guest threads, events and mutexes.
#include <string>
#include <vector>

#include "host/runtime/host_clock.h"
#include "tests/game/lib/sys/thread/thread_fixture.h"

namespace thread_test {
namespace {

// Checks the library's waits and locks on emulated events, mutexes and threads, with time taken
// from the host clock, which the tests read and sometimes advance themselves. wait_handles calls
// the core wait through registers and returns the signalled handle in eax and the index or raw
// result in edx; the other routines go through lib with stack arguments. Tests with several
// threads choose levels so that the order of turns is known: a lower-level thread starts only once
// the creator blocks, a higher-level one before the create call returns. Tick time-outs depend on
// kTickRate, which SetUp sets to 60.
constexpr uint32_t kArray = kScratch;         // handle arrays the tests pass
// Lies 0x100 bytes after the array, which leaves room for 64 handles before write_array would
// overwrite the counter.
constexpr uint32_t kCounter = kScratch + 0x100;

class ThreadWaitTest : public ThreadTest {
 protected:
  // WaitForMultipleObjectsEx recorded and passed on to the emulated call.
  FakeStub& record_waits() {
    // The recorder keeps the first four of the five arguments, so the time-out is found at index 3
    // of each recorded call. Forwarding to the emulated call keeps the wait's effect on events and
    // mutexes.
    FakeStub& f = bind_fake(kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx", 5);
    f.fn = [](uint32_t args) { return WaitForMultipleObjectsEx(args); };
    return f;
  }
  static void write_array(const std::vector<uint32_t>& handles) {
    // Stores handle i at kArray + 4 * i, the layout the wait expects. Entries beyond the given
    // list keep their earlier contents, so the count passed to the wait must match the list.
    for (size_t i = 0; i < handles.size(); ++i) guest_w32(kArray + 4 * static_cast<uint32_t>(i), handles[i]);
  }
  // A thread made through the library routine at `level` running `body`; returns its handle.
  uint32_t start_thread(uint32_t routine_address, uint32_t record, int32_t level, std::function<void()> body) {
    // The routine has to be in place before the thread is created, because a level above the
    // caller's runs it before the create call returns. Bodies often capture the caller's locals by
    // reference, so the caller must not leave their scope while the thread may still use them.
    routine(routine_address, std::move(body));
    EXPECT_EQ(lib(kThreadCreate, {routine_address, 0, static_cast<uint32_t>(level), kInfinite, record}), 1u);
    return guest_r32(record + kThreadRecordHandle);
  }
  // A thread's handle is signalled when the thread ends, and the event wait answers with the
  // handle it waited for. While this blocks, threads at lower levels get their turn.
  void join(uint32_t handle) { EXPECT_EQ(lib(kThreadWaitEvent, {handle}), handle); }
};

// ---- the core wait ----

TEST_F(ThreadWaitTest, CoreWaitAnswersTheSignalledHandleAndItsIndex) {
  run_guest([&](GuestCpuState&) {
    // Auto-reset events, none signalled. Only the second is set, so the wait must answer e2 with
    // the zero-based index 1.
    const uint32_t e1 = new_event(0, 0), e2 = new_event(0, 0), e3 = new_event(0, 0);
    write_array({e1, e2, e3});
    win(kImportSlotSetEvent, {e2});
    uint32_t edx = 0;
    EXPECT_EQ(wait_handles(3, kArray, kInfinite, &edx), e2);
    EXPECT_EQ(edx, 1u);
    EXPECT_EQ(lib(kThreadTestEvent, {e2}), 0u) << "the auto-reset event was taken by the wait";
    win(kImportSlotSetEvent, {e3});
    // A time-out of 0 still looks at the handles once, so an event that is already set is found
    // and taken.
    EXPECT_EQ(wait_handles(3, kArray, 0, &edx), e3);
    EXPECT_EQ(edx, 2u);
  });
}

TEST_F(ThreadWaitTest, CoreWaitTimesOutAfterItsMilliseconds) {
  run_guest([&](GuestCpuState&) {
    // None of the three events is ever set, so only the time-out can end the wait. eax is then 0
    // and edx carries the raw result instead of an index.
    write_array({new_event(0, 0), new_event(0, 0), new_event(0, 0)});
    const double start = host_clock_ms();
    uint32_t edx = 0;
    EXPECT_EQ(wait_handles(3, kArray, 25, &edx), 0u);
    EXPECT_EQ(edx, 258u) << "the raw WAIT_TIMEOUT";
    EXPECT_GE(host_clock_ms() - start, 25.0);
    EXPECT_LT(host_clock_ms() - start, 28.0);
  });
}

TEST_F(ThreadWaitTest, CoreWaitWakesWhenAnotherThreadSignals) {
  std::vector<std::string> trace;
  run_guest([&](GuestCpuState&) {
    const uint32_t e = new_event(0, 0);
    guest_w32(kArray, e);
    // At level -1 the thread has no turn until the creator blocks in the wait below, so the event
    // is set while the wait is in progress and not before it.
    start_thread(kRoutineA, kRecordA, -1, [&] {
      trace.push_back("signal");
      EXPECT_EQ(lib(kThreadSetEvent, {kRecordB, e}), 1u);
    });
    // Starts at 1 so that the expected index 0 has to be written by the wait.
    uint32_t edx = 1;
    EXPECT_EQ(wait_handles(1, kArray, kInfinite, &edx), e);
    EXPECT_EQ(edx, 0u);
    trace.push_back("woken");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"signal", "woken"}));
}

TEST_F(ThreadWaitTest, CoreWaitPassesTheTimeLeftToTheDeadline) {
  FakeStub& waits = record_waits();
  run_guest([&](GuestCpuState&) {
    // Moves the tick count away from 0. Otherwise the endless case would pass 0xFFFFFFFF itself
    // and not show that the current tick is subtracted from the deadline.
    host_clock_advance(1000);
    // Manual-reset and already signalled, so all three waits succeed at once, none uses up the
    // signal, and the clock stays at 1000 between them.
    const uint32_t e = new_event(1, 1);
    guest_w32(kArray, e);
    EXPECT_EQ(wait_handles(1, kArray, 0), e);
    EXPECT_EQ(wait_handles(1, kArray, 40), e);
    EXPECT_EQ(wait_handles(1, kArray, kInfinite), e);
  });
  ASSERT_EQ(waits.calls.size(), 3u);
  EXPECT_EQ(waits.calls[0], (std::vector<uint32_t>{1, kArray, 0, 0}));
  EXPECT_EQ(waits.calls[1][3], 40u);
  EXPECT_EQ(waits.calls[2][3], 0xFFFFFFFFu - 1000) << "no time-out: the deadline is the last tick count";
}

// A clock that moves between the tick reads: a deadline already passed waits no longer, instead of
// the difference wrapping round to an endless wait.
TEST_F(ThreadWaitTest, CoreWaitWithADeadlineAlreadyPassedDoesNotWaitLonger) {
  // The fake tick count rises by one on each read, starting at 100. With a time-out of 5 the
  // deadline is 105, the check reads 101 and the subtraction reads 102, which leaves 3. With 1 the
  // deadline is 101; taking 102 from it would wrap to 0xFFFFFFFF, so the wait must be 0.
  const struct {
    uint32_t timeout;
    uint32_t wait;
  } rows[] = {{0, 0}, {1, 0}, {2, 0}, {5, 3}};
  FakeStub& ticks = bind_fake(kImportSlotGetTickCount, "GetTickCount", 0);
  uint32_t tick = 0;
  ticks.fn = [&](uint32_t) { return tick++; };
  FakeStub& waits = bind_fake(kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx", 5);
  // Answers at once without looking at the handle array, so the test needs no real event and no
  // time passes apart from the fake ticks.
  waits.fn = [](uint32_t) { return kWaitTimeout; };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.timeout);
    tick = 100;
    waits.calls.clear();
    uint32_t edx = 0;
    EXPECT_EQ(wait_handles(1, kArray, row.timeout, &edx), 0u);
    EXPECT_EQ(edx, 258u);
    ASSERT_EQ(waits.calls.size(), 1u);
    EXPECT_EQ(waits.calls[0][3], row.wait);
    EXPECT_EQ(tick, 103u) << "the deadline and two reads for the time left";
  }
}

TEST_F(ThreadWaitTest, FailedWaitOnOneHandleRetriesWhileTheIoIsPendingUntilTheDeadline) {
  // Error 997 is ERROR_IO_PENDING. With one handle it leads to a new wait for the time left: each
  // failed wait takes 10 ms, so 35 becomes 25, 15 and 5, and after the fourth the deadline has
  // passed. Another error, or more than one handle, ends after the first wait.
  const struct {
    uint32_t count;
    uint32_t error;
    std::vector<uint32_t> waits;
  } rows[] = {
      {1, 997, {35, 25, 15, 5}},
      {1, 6, {35}},
      {2, 997, {35}},
  };
  FakeStub& waits = bind_fake(kImportSlotWaitForMultipleObjectsEx, "WaitForMultipleObjectsEx", 5);
  waits.fn = [](uint32_t) {
    // Moves the clock inside the failed wait; without that the retries would never reach the
    // deadline.
    host_clock_advance(10);
    return 0xFFFFFFFFu;  // WAIT_FAILED
  };
  for (const auto& row : rows) {
    // Packs both inputs into one label, for example 1997 for one handle with error 997.
    SCOPED_TRACE(row.count * 1000 + row.error);
    waits.calls.clear();
    // Set once per row. The stub leaves it alone, so every retry sees the same error.
    emu_last_error = row.error;
    uint32_t edx = 0;
    EXPECT_EQ(wait_handles(row.count, kArray, 35, &edx), 0u);
    EXPECT_EQ(edx, 0xFFFFFFFFu) << "the raw result";
    std::vector<uint32_t> got;
    for (const auto& call : waits.calls) got.push_back(call[3]);
    EXPECT_EQ(got, row.waits);
  }
}

// ---- mutexes ----

TEST_F(ThreadWaitTest, MutexKeepsTwoThreadsOutOfEachOther) {
  constexpr int kRounds = 20;
  int inside = 0, most_inside = 0, contended = 0;
  uint32_t mutex = 0;
  auto worker = [&] {
    for (int i = 0; i < kRounds; ++i) {
      // Tries first only to count the meetings. Whichever call succeeds, the mutex is taken
      // exactly once, so the single unlock below balances it.
      if (lib(kThreadTryLockMutex, {mutex}) == 0) {
        ++contended;
        EXPECT_EQ(lib(kThreadLockMutex, {mutex}), 1u);
      }
      ++inside;
      most_inside = std::max(most_inside, inside);
      // The counter is read before the sleep and written after it. If both threads were inside,
      // they would read the same value and one increment would be lost, leaving the total below
      // 40.
      const uint32_t v = guest_r32(kCounter);
      lib(kThreadSleepMs, {1});  // the other thread runs here
      guest_w32(kCounter, v + 1);
      --inside;
      EXPECT_EQ(lib(kThreadUnlockMutex, {mutex}), 1u);
      lib(kThreadSleepMs, {0});
    }
  };
  run_guest([&](GuestCpuState&) {
    // The workers read this variable by reference, so the mutex must exist before the first thread
    // is started.
    mutex = lib(kThreadCreateMutex);
    guest_w32(kCounter, 0);
    const uint32_t a = start_thread(kRoutineA, kRecordA, 0, worker);
    const uint32_t b = start_thread(kRoutineB, kRecordB, 0, worker);
    join(a);
    join(b);
  });
  EXPECT_EQ(guest_r32(kCounter), 2u * kRounds) << "no update lost";
  EXPECT_EQ(most_inside, 1);
  EXPECT_GT(contended, 0) << "the threads did meet at the mutex";
}

TEST_F(ThreadWaitTest, MutexHeldByAnotherThreadIsNotTakenUntilReleased) {
  // Starts at 9, a value that neither success nor failure gives, so a call that never ran cannot
  // pass.
  uint32_t try_result = 9, timed_result = 9, lock_result = 9, again = 9;
  double timed_wait = 0, taken_at = 0;
  run_guest([&](GuestCpuState&) {
    const uint32_t mutex = lib(kThreadCreateMutex);
    EXPECT_EQ(lib(kThreadLockMutex, {mutex}), 1u);
    // Level -1 keeps this thread back until the creator sleeps with the mutex held. The try then
    // fails at once, the 10-tick lock gives up after 10 * 1000 / 60 = 166 ms, and the plain lock
    // blocks until the release at 500 ms.
    const uint32_t other = start_thread(kRoutineA, kRecordA, -1, [&] {
      try_result = lib(kThreadTryLockMutex, {mutex});
      const double start = host_clock_ms();
      timed_result = lib(kThreadLockMutexTicks, {mutex, 10});
      timed_wait = host_clock_ms() - start;
      lock_result = lib(kThreadLockMutex, {mutex});
      taken_at = host_clock_ms();
      again = lib(kThreadTryLockMutex, {mutex});
      // Two unlocks, one for the blocking lock and one for the repeated try: a mutex taken twice
      // by its owner is free only after two releases.
      lib(kThreadUnlockMutex, {mutex});
      lib(kThreadUnlockMutex, {mutex});
    });
    lib(kThreadSleepMs, {500});
    EXPECT_EQ(lib(kThreadUnlockMutex, {mutex}), 1u);
    join(other);
    EXPECT_EQ(lib(kThreadUnlockMutex, {mutex}), 0u) << "no longer held by this thread";
  });
  EXPECT_EQ(try_result, 0u);
  EXPECT_EQ(timed_result, 0u);
  EXPECT_GE(timed_wait, 166.0) << "10 ticks at 60 a second";
  EXPECT_LT(timed_wait, 168.0);
  EXPECT_EQ(lock_result, 1u);
  EXPECT_GE(taken_at, 500.0);
  EXPECT_EQ(again, 1u) << "the owner takes it again";
}

TEST_F(ThreadWaitTest, TickTimeOutsUseAThirtyTwoBitProductAndASignedDivision) {
  // The time is ticks * 1000 / rate in 32 bits, cut toward zero. 5000000 ticks give 5000000000,
  // which wraps to 705032704. 3000000 ticks give 3000000000, which read as signed is -1294967296,
  // and divided by 60 that is -21582788.
  const struct {
    uint32_t ticks;
    uint32_t rate;
    uint32_t ms;
  } rows[] = {
      {10, 60, 166},
      {7, 3, 2333},
      {3, 1000, 3},
      {0, 60, 0},
      {5000000, 1, 705032704},                  // the product wraps to a positive value
      {3000000, 60, static_cast<uint32_t>(-21582788)},  // and to a negative one
  };
  FakeStub& waits = record_waits();
  run_guest([&](GuestCpuState&) {
    const uint32_t mutex = lib(kThreadCreateMutex);
    // The event stays signalled and the mutex is free, so both waits succeed at once and the huge
    // time-outs are passed on but never waited out.
    const uint32_t event = new_event(1, 1);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.ticks);
      guest_w32(kTickRate, row.rate);
      waits.calls.clear();
      EXPECT_EQ(lib(kThreadLockMutexTicks, {mutex, row.ticks}), 1u);
      EXPECT_EQ(lib(kThreadWaitEventTicks, {event, row.ticks}), 1u);
      ASSERT_EQ(waits.calls.size(), 2u);
      EXPECT_EQ(waits.calls[0][3], row.ms);
      EXPECT_EQ(waits.calls[1][3], row.ms);
      lib(kThreadUnlockMutex, {mutex});
    }
  });
}

TEST_F(ThreadWaitTest, TickTimeOutBeforeTheTickServiceStartedIsADivideError) {
  // With a rate of 0 the conversion divides by zero before any wait is made, so the handle 0x1000
  // is never used. The two trap addresses differ because each wrapper has its own division.
  guest_w32(kTickRate, 0);
  EXPECT_EQ(fatal_message_of([&] { lib(kThreadLockMutexTicks, {0x1000, 10}); }), "trap at 00476cbc: divide error");
  EXPECT_EQ(fatal_message_of([&] { lib(kThreadWaitEventTicks, {0x1000, 10}); }), "trap at 00476c00: divide error");
}

TEST_F(ThreadWaitTest, SleepsAreAlertableAndTicksFallBackToTenMilliseconds) {
  // With a rate of 0 the tick sleep counts 10 ms a tick, so 5 ticks give 50, whereas the tick
  // time-outs trap there. Otherwise it is ticks * 1000 / rate: 10 at 60 give 166. The millisecond
  // sleep passes its value on whatever the rate is.
  const struct {
    uint32_t address;
    uint32_t value;
    uint32_t rate;
    uint32_t ms;
  } rows[] = {
      {kThreadSleepTicks, 5, 0, 50},
      {kThreadSleepTicks, 10, 60, 166},
      {kThreadSleepTicks, 1, 1000, 1},
      {kThreadSleepMs, 37, 60, 37},
  };
  FakeStub& sleeps = bind_fake(kImportSlotSleepEx, "SleepEx", 2);
  // Forwards to the emulated sleep so that the clock really moves and the elapsed time can be
  // checked.
  sleeps.fn = [](uint32_t args) { return SleepEx(args); };
  run_guest([&](GuestCpuState&) {
    for (const auto& row : rows) {
      SCOPED_TRACE(row.ms);
      guest_w32(kTickRate, row.rate);
      sleeps.calls.clear();
      const double start = host_clock_ms();
      EXPECT_EQ(lib(row.address, {row.value}), 0u);
      EXPECT_GE(host_clock_ms() - start, row.ms);
      EXPECT_LT(host_clock_ms() - start, row.ms + 2.0);
      ASSERT_EQ(sleeps.calls.size(), 1u);
      EXPECT_EQ(sleeps.calls[0][0], row.ms);
      EXPECT_EQ(sleeps.calls[0][1], 1u) << "alertable";
    }
  });
}

TEST_F(ThreadWaitTest, CreatedMutexIsUnownedAndUnlockNeedsTheOwner) {
  run_guest([&](GuestCpuState&) {
    const uint32_t mutex = lib(kThreadCreateMutex);
    // The entry is looked up once and read again after the lock, so its owner field shows the live
    // state. After the close the handle is looked up anew instead of using this pointer.
    const HandleEntry* e = emu_handle_entry(mutex);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type, kHandleMutex);
    EXPECT_EQ(e->owner, nullptr);
    EXPECT_EQ(lib(kThreadUnlockMutex, {mutex}), 0u) << "not owned";
    EXPECT_EQ(lib(kThreadLockMutex, {mutex}), 1u);
    EXPECT_EQ(e->owner, guest_current_thread());
    EXPECT_EQ(lib(kThreadUnlockMutex, {mutex}), 1u);
    EXPECT_EQ(lib(kThreadCloseHandle, {mutex}), 1u);
    EXPECT_EQ(emu_handle_entry(mutex), nullptr);
  });
}

// ---- events ----

TEST_F(ThreadWaitTest, CreatedEventIsAutoResetAndNotSignalled) {
  const uint32_t event = lib(kThreadCreateEvent);
  // Reads the event's fields directly from the handle table, because testing it through the
  // library would consume a signal.
  const HandleEntry* e = emu_handle_entry(event);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->type, kHandleEvent);
  EXPECT_EQ(e->manual_reset, 0);
  EXPECT_EQ(e->signalled, 0);
}

TEST_F(ThreadWaitTest, TestingAnEventTakesItsSignalAndSharesItsCodeWithTheTryLock) {
  run_guest([&](GuestCpuState&) {
    const uint32_t automatic = lib(kThreadCreateEvent);
    EXPECT_EQ(lib(kThreadTestEvent, {automatic}), 0u);
    // The event is the second argument. The first one does not change the result in these tests,
    // which pass different records and also 0.
    EXPECT_EQ(lib(kThreadSetEvent, {kRecordA, automatic}), 1u);
    EXPECT_EQ(lib(kThreadTestEvent, {automatic}), 1u);
    EXPECT_EQ(lib(kThreadTestEvent, {automatic}), 0u) << "left reset";
    const uint32_t manual = new_event(1, 1);
    EXPECT_EQ(lib(kThreadTestEvent, {manual}), 1u);
    EXPECT_EQ(lib(kThreadTestEvent, {manual}), 1u) << "a manual-reset event stays signalled";
    // The try-lock accepts an event and the event test accepts a mutex, since both only ask
    // whether the handle can be taken right now. For the mutex below, a successful test makes the
    // caller its owner.
    EXPECT_EQ(lib(kThreadTryLockMutex, {manual}), 1u);
    EXPECT_EQ(lib(kThreadTestEvent, {lib(kThreadCreateMutex)}), 1u) << "a free mutex is taken";
  });
}

TEST_F(ThreadWaitTest, WaitingForAnEventBlocksUntilAnotherThreadSetsIt) {
  std::vector<std::string> trace;
  uint32_t woke_with = 0;
  run_guest([&](GuestCpuState&) {
    const uint32_t event = lib(kThreadCreateEvent);
    // At level 1 the thread runs before start_thread returns and blocks on the unset event. That
    // puts "waiting" ahead of "created" in the trace.
    const uint32_t other = start_thread(kRoutineA, kRecordA, 1, [&] {
      trace.push_back("waiting");
      woke_with = lib(kThreadWaitEvent, {event});
      trace.push_back("woken");
    });
    trace.push_back("created");
    lib(kThreadSleepMs, {20});
    trace.push_back("set");
    lib(kThreadSetEvent, {kRecordA, event});
    join(other);
    // Read only after the join, when the other thread has surely stored its result.
    EXPECT_EQ(woke_with, event);
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"waiting", "created", "set", "woken"}));
}

TEST_F(ThreadWaitTest, EventTickWaitAnswersOneWhenSignalledAndZeroOnTimeOut) {
  run_guest([&](GuestCpuState&) {
    const uint32_t event = lib(kThreadCreateEvent);
    const double start = host_clock_ms();
    // Nobody sets the event during this wait, so it lasts the full 3 * 1000 / 60 = 50 ms and
    // answers 0.
    EXPECT_EQ(lib(kThreadWaitEventTicks, {event, 3}), 0u);
    EXPECT_GE(host_clock_ms() - start, 50.0) << "3 ticks at 60 a second";
    EXPECT_LT(host_clock_ms() - start, 52.0);
    lib(kThreadSetEvent, {0, event});
    EXPECT_EQ(lib(kThreadWaitEventTicks, {event, 3}), 1u);
  });
}

TEST_F(ThreadWaitTest, WaitForAnyAnswersTheHandleThatWasSignalled) {
  run_guest([&](GuestCpuState&) {
    const uint32_t e1 = lib(kThreadCreateEvent), e2 = lib(kThreadCreateEvent);
    write_array({e1, e2});
    // Sets e2 only once the creator blocks in the wait below. The answer must then be the second
    // handle of the array, not the first.
    start_thread(kRoutineA, kRecordA, -1, [&] { lib(kThreadSetEvent, {0, e2}); });
    EXPECT_EQ(lib(kThreadWaitAny, {2, kArray}), e2);
    lib(kThreadSetEvent, {0, e1});
    EXPECT_EQ(lib(kThreadWaitAny, {2, kArray}), e1);
  });
}

// ---- the global section ----

TEST_F(ThreadWaitTest, LeavingTheGlobalSectionBeforeEnteringIsAFatalError) {
  EXPECT_EQ(fatal_message_of([&] { lib(kThreadLeaveCritical); }), kTextLeaveCritical);
}

TEST_F(ThreadWaitTest, GlobalSectionExcludesAndRaisesAThreadThatHadToWait) {
  // 99 lies outside the priority scale, so a level that was never read cannot pass for a real one.
  int32_t level_inside = 99, level_after = 99, main_after_leave = 99, main_after_quirk = 99;
  std::vector<std::string> trace;
  run_guest([&](GuestCpuState&) {
    lib(kThreadEnterCritical);
    // Read after the first entry, when the section's mutex has to exist and belong to this thread.
    const uint32_t mutex = guest_r32(kThreadCriticalMutex);
    ASSERT_NE(mutex, 0u);
    EXPECT_EQ(emu_handle_entry(mutex)->owner, guest_current_thread());
    EXPECT_EQ(guest_thread_priority(guest_current_thread()), 0) << "an entry that did not wait keeps the level";
    // This thread must find the section taken: level -1 holds it back until the creator sleeps
    // inside. It then waits, enters at level 3 and returns to -1 when it leaves.
    const uint32_t other = start_thread(kRoutineA, kRecordA, -1, [&] {
      trace.push_back("entering");
      lib(kThreadEnterCritical);
      trace.push_back("entered");
      level_inside = guest_thread_priority(guest_current_thread());
      lib(kThreadLeaveCritical);
      level_after = guest_thread_priority(guest_current_thread());
    });
    // Keeps the section held while the other thread runs up to its blocking entry, which gives
    // "entering" before "leaving".
    lib(kThreadSleepMs, {5});
    trace.push_back("leaving");
    lib(kThreadLeaveCritical);
    // Read straight after the leave, before the join lets the other thread finish. The expected 0
    // means that the other thread's -1 was not yet the saved level when this leave took it.
    main_after_leave = guest_thread_priority(guest_current_thread());
    join(other);
    // The next entry does not wait and saves nothing; its leave takes the level saved last.
    lib(kThreadSetPriority, {kThreadSelf, 1});
    lib(kThreadEnterCritical);
    lib(kThreadLeaveCritical);
    main_after_quirk = guest_thread_priority(guest_current_thread());
    // The leave above took the saved -1, so the creator is put back to normal before the guest run
    // ends.
    lib(kThreadSetPriority, {kThreadSelf, 0});
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"entering", "leaving", "entered"}));
  EXPECT_EQ(static_cast<int32_t>(guest_r32(kThreadCriticalLevel)), -1) << "the waiting thread's level";
  EXPECT_EQ(level_inside, 3) << "raised to time-critical while inside";
  EXPECT_EQ(level_after, -1);
  EXPECT_EQ(main_after_leave, 0) << "the level saved before any waiting entry";
  EXPECT_EQ(main_after_quirk, -1);
}

}  // namespace
}  // namespace thread_test
