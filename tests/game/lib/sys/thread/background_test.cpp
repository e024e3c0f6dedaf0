// The background callback thread on a real guest thread: start on the first add, one pass of the
// routines per wake-up, the table of eight, stop on the last remove, and the millisecond clock.
#include <string>
#include <vector>

#include "host/runtime/host_clock.h"
#include "tests/game/lib/sys/thread/thread_fixture.h"

namespace thread_test {
namespace {

constexpr uint32_t kRoutineBase = 0x402000;  // background routines that only need an address
// Addresses lie 16 bytes apart, so listed(3) is 0x402030. Tests that put these in the table send
// no wake-up, so no pass calls them.
uint32_t listed(uint32_t n) { return kRoutineBase + 0x10 * n; }

class BackgroundTest : public ThreadTest {
 protected:
  static std::vector<uint32_t> slots() {
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) v.push_back(guest_r32(kBackgroundSlots + 4 * i));
    return v;
  }
  // Writes guest memory directly instead of going through the add routine, which allows a table
  // with gaps. Slots beyond the end of v become 0.
  static void set_slots(const std::vector<uint32_t>& v) {
    for (uint32_t i = 0; i < kBackgroundSlotCount; ++i) guest_w32(kBackgroundSlots + 4 * i, i < v.size() ? v[i] : 0);
  }
  // A background routine that notes its name, that it ran on the background thread and that it
  // held the lock.
  void traced(uint32_t address, const std::string& name) {
    // The name is captured by value because the lambda runs long after this call has returned.
    routine(address, [this, name] {
      trace.push_back(name);
      const uint32_t id = win(kImportSlotGetCurrentThreadId, {});
      // A broken rule adds an extra entry to the trace, so the tests' plain comparison of the
      // trace also checks the thread and the lock.
      if (id != guest_r32(kBackgroundThreadRecord + kThreadRecordId)) trace.push_back(name + " off the thread");
      const HandleEntry* lock = emu_handle_entry(guest_r32(kBackgroundLock));
      if (!lock || lock->owner != guest_current_thread()) trace.push_back(name + " without the lock");
    });
  }
  // Gives the background thread (at a higher level) its turn.
  void let_run(uint32_t ms = 1) { lib(kThreadSleepMs, {ms}); }
  // Looks at whichever thread the record names now. An add that starts a new thread replaces that
  // handle, so ask before it.
  bool thread_ended() { return guest_thread_exited(thread_of(kBackgroundThreadRecord)); }

  std::vector<std::string> trace;
};

TEST_F(BackgroundTest, FirstAddStartsTheThreadWhichRunsTheRoutinesOncePerWakeUpInSlotOrder) {
  traced(kRoutineA, "A");
  traced(kRoutineB, "B");
  traced(kRoutineC, "C");
  std::vector<std::string> after_one, after_collapsed;
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(guest_r32(kBackgroundLock), 0u);
    lib(kThreadBackgroundAdd, {kRoutineA});
    EXPECT_NE(guest_r32(kBackgroundLock), 0u);
    EXPECT_NE(guest_r32(kBackgroundWakeEvent), 0u) << "the new thread ran at once and made its event";
    // Level 2 in the record shows up as guest priority 2 below. That is above the calling thread,
    // which is why the new thread could already run and make its event during the add.
    EXPECT_EQ(guest_r32(kBackgroundThreadRecord + kThreadRecordLevel), 2u);
    EXPECT_EQ(guest_r32(kBackgroundThreadRecord + kThreadRecordStackSize), 0u);
    EXPECT_EQ(guest_thread_priority(thread_of(kBackgroundThreadRecord)), 2);
    lib(kThreadBackgroundAdd, {kRoutineB});
    lib(kThreadBackgroundAdd, {kRoutineC});
    let_run();
    EXPECT_TRUE(trace.empty()) << "no pass without a wake-up";
    lib(kThreadBackgroundSignal);
    let_run();
    after_one = trace;
    trace.clear();
    // An event is either set or not and keeps no count, so three signals before the thread gets
    // its turn amount to one.
    lib(kThreadBackgroundSignal);
    lib(kThreadBackgroundSignal);
    lib(kThreadBackgroundSignal);
    let_run();
    after_collapsed = trace;
    EXPECT_FALSE(thread_ended());
  });
  EXPECT_EQ(after_one, (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(after_collapsed, (std::vector<std::string>{"A", "B", "C"})) << "signals before a pass make one pass";
  // Three adds but a single registration: only the add that starts the thread registers the stop
  // to run at exit.
  ASSERT_EQ(on_exit->calls.size(), 1u);
  EXPECT_EQ(on_exit->calls[0].stack[0], kThreadBackgroundStop);
}

TEST_F(BackgroundTest, SignalWithoutTheWakeEventDoesNothing) {
  FakeStub& set_event = bind_fake(kImportSlotSetEvent, "SetEvent", 1);
  // The stub forwards to the real SetEvent, so the thread still works while the calls are
  // recorded.
  set_event.fn = [](uint32_t args) { return SetEvent(args); };
  routine(kRoutineA, [] {});
  run_guest([&](GuestCpuState& c) {
    // A marker in eax shows that the signal returns without touching the register when there is no
    // event.
    c.eax = 0x77;
    lib(kThreadBackgroundSignal);
    EXPECT_EQ(c.eax, 0x77u);
    EXPECT_TRUE(set_event.calls.empty());
    lib(kThreadBackgroundAdd, {kRoutineA});
    EXPECT_EQ(lib(kThreadBackgroundSignal), 1u) << "SetEvent's result";
    ASSERT_EQ(set_event.calls.size(), 1u);
    EXPECT_EQ(set_event.calls[0][0], guest_r32(kBackgroundWakeEvent));
  });
}

TEST_F(BackgroundTest, TableTakesARoutineOnceDropsTheNinthAndStaysCompactOnRemove) {
  run_guest([&](GuestCpuState&) {
    for (uint32_t n = 1; n <= 8; ++n) lib(kThreadBackgroundAdd, {listed(n)});
    const std::vector<uint32_t> full = {listed(1), listed(2), listed(3), listed(4),
                                        listed(5), listed(6), listed(7), listed(8)};
    EXPECT_EQ(slots(), full);
    lib(kThreadBackgroundAdd, {listed(3)});
    EXPECT_EQ(slots(), full) << "already listed";
    lib(kThreadBackgroundAdd, {listed(9)});
    EXPECT_EQ(slots(), full) << "a full table drops the routine";
    EXPECT_TRUE(diag_fatal->calls.empty()) << "and reports nothing";
    lib(kThreadBackgroundRemove, {listed(3)});
    // The entries behind the removed one move down by one and the freed last slot becomes 0, so
    // the order of the passes is kept.
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(1), listed(2), listed(4), listed(5), listed(6), listed(7),
                                              listed(8), 0}));
    lib(kThreadBackgroundRemove, {listed(12)});
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(1), listed(2), listed(4), listed(5), listed(6), listed(7),
                                              listed(8), 0}));
    EXPECT_NE(guest_r32(kBackgroundLock), 0u) << "an unknown routine does not stop the thread";
    lib(kThreadBackgroundRemove, {listed(8)});
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(1), listed(2), listed(4), listed(5), listed(6), listed(7), 0, 0}));
    lib(kThreadBackgroundRemove, {listed(1)});
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(2), listed(4), listed(5), listed(6), listed(7), 0, 0, 0}));
    // A table with a gap: the scan for a listed routine goes past the first empty slot.
    set_slots({listed(1), 0, listed(2)});
    lib(kThreadBackgroundAdd, {listed(2)});
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(1), 0, listed(2), 0, 0, 0, 0, 0}));
    // A new routine takes the first empty slot, index 1 here, and not the one after the last
    // entry. The search for a duplicate therefore has to cover the whole table first, or listed(2)
    // above would have been stored twice.
    lib(kThreadBackgroundAdd, {listed(5)});
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(1), listed(5), listed(2), 0, 0, 0, 0, 0}));
    EXPECT_FALSE(thread_ended());
  });
}

TEST_F(BackgroundTest, RemovingTheLastRoutineStopsTheThreadAndTheNextAddStartsANewOne) {
  traced(kRoutineA, "A");
  run_guest([&](GuestCpuState&) {
    lib(kThreadBackgroundAdd, {kRoutineA});
    // The handles are saved now because the remove sets the lock and event globals to 0, and the
    // closed handles could not be looked up afterwards.
    const uint32_t lock1 = guest_r32(kBackgroundLock);
    const uint32_t event1 = guest_r32(kBackgroundWakeEvent);
    const uint32_t thread1 = guest_r32(kBackgroundThreadRecord);
    lib(kThreadBackgroundRemove, {kRoutineA});
    EXPECT_EQ(guest_r32(kBackgroundLock), 0u);
    EXPECT_EQ(guest_r32(kBackgroundWakeEvent), 0u) << "the stop waited for the thread to end";
    EXPECT_TRUE(thread_ended());
    EXPECT_EQ(emu_handle_entry(lock1), nullptr) << "the lock was closed";
    EXPECT_EQ(emu_handle_entry(event1), nullptr) << "the event was closed";
    EXPECT_EQ(slots(), std::vector<uint32_t>(8, 0));
    EXPECT_TRUE(trace.empty()) << "the stop's wake-up makes no pass";

    lib(kThreadBackgroundAdd, {kRoutineA});
    EXPECT_NE(guest_r32(kBackgroundLock), 0u);
    EXPECT_NE(guest_r32(kBackgroundLock), lock1);
    EXPECT_NE(guest_r32(kBackgroundWakeEvent), 0u);
    EXPECT_NE(guest_r32(kBackgroundWakeEvent), event1);
    // The record still held the old handle after the stop; the new start must replace it along
    // with the lock and the event.
    EXPECT_NE(guest_r32(kBackgroundThreadRecord), thread1);
    lib(kThreadBackgroundSignal);
    let_run();
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"A"}));
  EXPECT_EQ(on_exit->calls.size(), 2u) << "every start registers the stop";
}

TEST_F(BackgroundTest, StopAndRemoveWithoutAThreadReturnAtOnceAndAStopKeepsTheSlots) {
  // Counting mutex creations counts thread starts, since each start makes a new lock.
  FakeStub& create_mutex = bind_fake(kImportSlotCreateMutexA, "CreateMutexA", 3);
  create_mutex.fn = [](uint32_t args) { return CreateMutexA(args); };
  run_guest([&](GuestCpuState& c) {
    lib(kThreadBackgroundRemove, {listed(1)});
    lib(kThreadBackgroundStop);
    EXPECT_TRUE(create_mutex.calls.empty());
    EXPECT_TRUE(on_exit->calls.empty());
    lib(kThreadBackgroundAdd, {listed(1)});
    lib(kThreadBackgroundAdd, {listed(2)});
    c.ecx = 0xCCCC0001;
    c.edx = 0xDDDD0002;
    lib(kThreadBackgroundStop);
    EXPECT_EQ(c.ecx, 0xCCCC0001u) << "the stop keeps every register but eax";
    EXPECT_EQ(c.edx, 0xDDDD0002u);
    EXPECT_TRUE(thread_ended());
    // Unlike removing the routines one by one, a stop ends the thread and leaves the table as it
    // was.
    EXPECT_EQ(slots(), (std::vector<uint32_t>{listed(1), listed(2), 0, 0, 0, 0, 0, 0}));
    lib(kThreadBackgroundStop);
    // One mutex in all: the first add made it, and neither the second add nor the repeated stop
    // made another.
    EXPECT_EQ(create_mutex.calls.size(), 1u);
  });
}

TEST_F(BackgroundTest, BodyWithoutALockMakesAndClosesItsEventAndEnds) {
  run_guest([&](GuestCpuState&) {
    // The body runs directly on the calling thread here. Finding no lock, it has to return without
    // waiting; nothing in this test would signal its event, so a wait would hang.
    lib(kThreadBackgroundBody, {kThreadBackgroundBody});
    EXPECT_EQ(guest_r32(kBackgroundWakeEvent), 0u);
  });
  EXPECT_EQ(emu_handle_entry(0x1004), nullptr) << "the event it made is closed";
}

TEST_F(BackgroundTest, StopWaitsForARunningPassToEnd) {
  int passes = 0;
  routine(kRoutineA, [&] {
    ++passes;
    trace.push_back("pass begins");
    // The pass sleeps 20 ms while let_run sleeps only 1, so the main thread is back and calls the
    // stop in the middle of the pass. "stop" thus lands between the two entries, and "stopped"
    // must come after "pass ends".
    lib(kThreadSleepMs, {20});
    trace.push_back("pass ends");
  });
  run_guest([&](GuestCpuState&) {
    lib(kThreadBackgroundAdd, {kRoutineA});
    lib(kThreadBackgroundSignal);
    let_run();
    trace.push_back("stop");
    lib(kThreadBackgroundStop);
    trace.push_back("stopped");
    EXPECT_TRUE(thread_ended());
    EXPECT_EQ(guest_r32(kBackgroundWakeEvent), 0u);
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"pass begins", "stop", "pass ends", "stopped"}));
  EXPECT_EQ(passes, 1);
}

// A routine that removes itself as the last one stops the thread from inside a pass: the stop must
// not wait for the thread it runs on.
TEST_F(BackgroundTest, RoutineRemovingItselfAsTheLastEndsTheThreadAfterThePass) {
  routine(kRoutineA, [&] {
    trace.push_back("A");
    lib(kThreadBackgroundRemove, {kRoutineA});
    // Reaching this line shows that the remove returned to the routine; a stop that waited for its
    // own thread would never get here.
    trace.push_back("removed");
  });
  run_guest([&](GuestCpuState&) {
    lib(kThreadBackgroundAdd, {kRoutineA});
    lib(kThreadBackgroundSignal);
    let_run(5);
    // The remove already cleared the lock, while the event is closed by the thread itself on its
    // way out after the pass. The 5 ms above give it time to get that far.
    EXPECT_EQ(guest_r32(kBackgroundLock), 0u);
    EXPECT_EQ(guest_r32(kBackgroundWakeEvent), 0u);
    EXPECT_TRUE(thread_ended());
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"A", "removed"}));
}

TEST_F(BackgroundTest, ThreadThatCannotBeMadeClosesTheLockAndIsAFatalError) {
  FakeStub& create = bind_fake(kImportSlotCreateThread, "CreateThread", 6);
  // A null handle is how CreateThread reports failure.
  create.fn = [](uint32_t) { return 0u; };
  uint32_t lock = 0;
  FakeStub& create_mutex = bind_fake(kImportSlotCreateMutexA, "CreateMutexA", 3);
  // Keeps a copy of the handle, because the failed add sets the lock global back to 0 and the
  // closed handle could not be found from there.
  create_mutex.fn = [&](uint32_t args) { return lock = CreateMutexA(args); };
  EXPECT_EQ(fatal_message_of([&] { run_guest([&](GuestCpuState&) { lib(kThreadBackgroundAdd, {listed(1)}); }); }),
            kTextBackgroundFailed);
  EXPECT_NE(lock, 0u);
  EXPECT_EQ(emu_handle_entry(lock), nullptr) << "the lock was closed";
  // With the lock global at 0, a failed start leaves the same mark as no thread at all.
  EXPECT_EQ(guest_r32(kBackgroundLock), 0u);
}

TEST_F(BackgroundTest, ClockIsTheTickCount) {
  host_clock_advance(1234.7);
  // The clock starts at 0 and the fraction is cut off, not rounded: 1234.7 reads as 1234, and 10
  // ms later 1244.7 reads as 1244.
  EXPECT_EQ(lib(kSysClockMs), 1234u);
  host_clock_advance(10);
  EXPECT_EQ(lib(kSysClockMs), 1244u);
}

}  // namespace
}  // namespace thread_test
