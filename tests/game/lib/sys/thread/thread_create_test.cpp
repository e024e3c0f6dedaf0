// Library threads on real guest threads: creation through the start routine, the priority scale,
// the main-thread record, the current-thread test and termination.
#include <string>
#include <vector>

#include "tests/game/lib/sys/thread/thread_fixture.h"

namespace thread_test {
namespace {

// Calls the library's thread routines by guest address and checks three things: what they return,
// what they write into the thread record and the module's words, and what they pass to the import
// slots. Most tests run inside run_guest, where the calling thread is the first thread and the
// tests' own routines run on further emulated threads. Results are captured by reference in the
// routine bodies and usually compared once run_guest has returned. Recording stubs replace a
// slot's binding, so a test binds them after SetUp and before the library call that reads the
// slot.
constexpr uint32_t kMainThreadHandle = 0x1000;  // the kit's first thread, first value of the counter

class ThreadCreateTest : public ThreadTest {
 protected:
  // SetThreadPriority recorded and passed on to the emulated call.
  FakeStub& record_set_priority() {
    // Replaces the binding that SetUp put in the slot, so it has to be called again after every
    // SetUp. Forwarding to the emulated call keeps the change real: the scheduler order and
    // guest_thread_priority still follow the level while the arguments are recorded.
    FakeStub& f = bind_fake(kImportSlotSetThreadPriority, "SetThreadPriority", 2);
    f.fn = [](uint32_t args) { return SetThreadPriority(args); };
    return f;
  }
  // A nonzero pattern makes an unwritten field visible: a word the library skips reads back as
  // 0xABABABAB instead of a zero that might pass for a stored value.
  static void fill_record(uint32_t record, uint8_t byte) {
    for (uint32_t i = 0; i < kThreadRecordBytes; ++i) guest_w8(record + i, byte);
  }
};

// ---- the tables ----

TEST_F(ThreadCreateTest, BothTablesMergeWithOneRowPerEntryAddress) {
  const RoutineTableSource sources[] = {{sys_thread_routines, sys_thread_routine_count},
                                        {sys_background_routines, sys_background_routine_count}};
  std::vector<RoutineRow> merged;
  routine_table_merge(sources, 2, nullptr, 0, merged);
  // The expected size is the plain sum of both tables, 32 rows, so a routine added to either table
  // must be counted here too.
  EXPECT_EQ(merged.size(), 25u + 7u);
  for (const RoutineRow& row : merged) {
    EXPECT_NE(row.routine, nullptr) << row.name;
    // Both bounds are inclusive. A routine registered below 0x476720 or above 0x49D13C fails here,
    // and the message gives its name.
    EXPECT_GE(row.address, 0x476720u) << row.name;
    EXPECT_LE(row.address, 0x49D13Cu) << row.name;
  }
}

// ---- creation ----

TEST_F(ThreadCreateTest, CreatedThreadRunsItsRoutineWithTheRecordCompleteAndItsPrioritySet) {
  // One level followed through three places: the library argument, the word SetThreadPriority
  // receives, and the value the scheduler stores. For level 3 these are 3, 15 and 3. Negative
  // Windows values are kept as unsigned words because that is how the stub records them.
  struct Row {
    int32_t level;
    uint32_t windows_priority;
    int32_t stored;          // what the scheduler keeps for the emulated priority
    bool runs_before_return;  // preferred by the scheduler over the creator (level 0)
  };
  const Row rows[] = {
      {1, 1, 1, true},
      {3, 15, 3, true},
      {2, 2, 2, true},
      {-1, static_cast<uint32_t>(-1), -1, false},
      {-3, static_cast<uint32_t>(-15), -3, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.level);
    // Rebuilds the fixture for each row, in this order so that the framework's own SetUp and
    // TearDown stay paired. Resetting the handles makes the first thread's handle 0x1000 again,
    // and the recording stub has to be bound afterwards because the import bindings are reset as
    // well.
    TearDown();
    SetUp();
    FakeStub& set_priority = record_set_priority();
    std::vector<std::string> trace;
    uint32_t seen_eax = 0, seen_arg = 0, seen_id = 0;
    std::vector<uint32_t> record_at_run;
    routine(kRoutineA, [&] {
      GuestCpuState& c = *guest_running;
      // eax and the stack argument must be read before the GetCurrentThreadId call below, since
      // win returns its result through the same eax. guest_running is the state of the new thread
      // here, not the creator's.
      seen_eax = c.eax;
      seen_arg = arg<0>(c);
      seen_id = win(kImportSlotGetCurrentThreadId, {});
      // Copies the record while the new thread runs. For the rows that run before the create call
      // returns, this shows that the fields were written before the thread got its first turn.
      for (uint32_t off = 0; off < kThreadRecordBytes; off += 4) record_at_run.push_back(guest_r32(kRecordA + off));
      trace.push_back("routine");
    });
    run_guest([&](GuestCpuState&) {
      fill_record(kRecordA, 0xAB);
      EXPECT_EQ(lib(kThreadCreate, {kRoutineA, 0x8000, static_cast<uint32_t>(row.level), kInfinite, kRecordA}), 1u);
      trace.push_back("returned");
      const uint32_t handle = guest_r32(kRecordA);
      // The event wait also accepts a thread handle, which is signalled when the thread ends. For
      // levels -1 and -3 this is where the creator, at level 0, gives way and the routine first
      // runs, hence the order "returned", "routine".
      EXPECT_EQ(lib(kThreadWaitEvent, {handle}), handle) << "the ended thread's handle lets the wait through";
      EXPECT_TRUE(guest_thread_exited(thread_of(kRecordA)));
      EXPECT_EQ(guest_thread_priority(thread_of(kRecordA)), row.stored);
    });
    const std::vector<std::string> order = row.runs_before_return ? std::vector<std::string>{"routine", "returned"}
                                                                  : std::vector<std::string>{"returned", "routine"};
    EXPECT_EQ(trace, order);
    const uint32_t handle = guest_r32(kRecordA);
    EXPECT_NE(handle, 0u);
    // Compares the whole record as five words, so none may keep the 0xAB fill. The level is stored
    // as the library was given it: for level -3 the third word is 0xFFFFFFFD, not the -15 sent to
    // Windows.
    EXPECT_EQ(record_at_run, (std::vector<uint32_t>{handle, 0x8000, static_cast<uint32_t>(row.level), 0, 2}))
        << "the record is complete before the thread runs";
    EXPECT_EQ(guest_r32(kRecordA + kThreadRecordId), seen_id);
    EXPECT_EQ(seen_eax, kRoutineA) << "the routine gets its own address in eax";
    EXPECT_EQ(seen_arg, kRoutineA) << "and as its one stack argument";
    // Exactly one priority call per creation. The assertion stops the test here if there is none,
    // because the lines below index the first call.
    ASSERT_EQ(set_priority.calls.size(), 1u);
    EXPECT_EQ(set_priority.calls[0][0], handle);
    EXPECT_EQ(set_priority.calls[0][1], row.windows_priority);
    EXPECT_EQ(guest_r32(kThreadModuleReady), 1u) << "creation runs the module start when it has not run";
    // The main-thread words must name the creator, although the module start ran as part of
    // creating another thread.
    EXPECT_EQ(guest_r32(kThreadMainId), 1u);
    EXPECT_EQ(guest_r32(kThreadMainHandle), kMainThreadHandle);
  }
}

TEST_F(ThreadCreateTest, FailedCreateThreadReturnsZeroAndTouchesNothing) {
  // A null handle from CreateThread is the failure under test. The slot has to be replaced before
  // the library call, or a real emulated thread would be made.
  FakeStub& create = bind_fake(kImportSlotCreateThread, "CreateThread", 6);
  create.fn = [](uint32_t) { return 0u; };
  FakeStub& resume = bind_fake(kImportSlotResumeThread, "ResumeThread", 1);
  routine(kRoutineA, [] { ADD_FAILURE() << "no thread was made"; });
  fill_record(kRecordA, 0xAB);
  EXPECT_EQ(lib(kThreadCreate, {kRoutineA, 0x4000, 2, kInfinite, kRecordA}), 0u);
  for (uint32_t i = 0; i < kThreadRecordBytes; ++i) EXPECT_EQ(guest_r8(kRecordA + i), 0xABu) << i;
  EXPECT_EQ(guest_r32(kThreadModuleReady), 0u);
  ASSERT_EQ(create.calls.size(), 1u);
  // The recorder keeps the first four argument words of this six-argument call. The thread starts
  // at the library's trampoline, and the game's routine travels as the thread parameter, which is
  // why the trampoline can call it later.
  EXPECT_EQ(create.calls[0], (std::vector<uint32_t>{0, 0x4000, kThreadStartTrampoline, kRoutineA}));
  EXPECT_TRUE(resume.calls.empty());
}

TEST_F(ThreadCreateTest, StartRoutineCallsTheRoutineRemovesItsArgumentAndAnswersZero) {
  FakeRoutine& r = fake_routine(kRoutineA);
  // The routine's own result, 0x1234, must not become the thread's exit code, so the trampoline
  // has to clear eax after the call. The 0x77 set below likewise shows that the routine's eax
  // comes from the trampoline and not from the caller.
  r.eax = 0x1234;
  GuestCpuState& c = cpu;
  c.eax = 0x77;
  const uint32_t esp = c.esp;
  // Builds the frame by hand: the argument first, then the return address. esp was saved before
  // both pushes, so it matches again only if the trampoline pops the return address and also
  // removes the four argument bytes.
  push(c, kRoutineA);
  push(c, kKitEntryAddress);
  guest_dispatch(c, kThreadStartTrampoline);
  EXPECT_EQ(c.esp, esp) << "the start routine removes its argument";
  EXPECT_EQ(c.eax, 0u) << "the thread's exit code";
  ASSERT_EQ(r.calls.size(), 1u);
  EXPECT_EQ(r.calls[0].regs.eax, kRoutineA);
  EXPECT_EQ(r.calls[0].stack[0], kRoutineA);
}

// ---- priorities ----

TEST_F(ThreadCreateTest, LevelsMapOntoTheWindowsScaleAndOutsideLevelsBecomeNormal) {
  // The ends of the scale jump to -15 and 15 while -2 to 2 keep their number. Anything beyond -3
  // to 3, such as 4 or 100, is sent as 0 rather than clamped to the nearest end.
  const struct {
    int32_t level;
    int32_t windows;
  } rows[] = {{-3, -15}, {-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}, {3, 15}, {4, 0}, {-4, 0}, {100, 0}};
  FakeStub& set_priority = record_set_priority();
  routine(kRoutineA, [] {});
  run_guest([&](GuestCpuState&) {
    lib(kThreadModuleInit, {0});
    // Creation flag 4 is CREATE_SUSPENDED, so this thread stays alive and idle while its priority
    // is changed row after row. Only its handle is put into record B, which is enough for the
    // priority routine.
    const uint32_t other = win(kImportSlotCreateThread, {0, 0, kThreadStartTrampoline, kRoutineA, 4, 0});
    guest_w32(kRecordB + kThreadRecordHandle, other);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.level);
      const auto level = static_cast<uint32_t>(row.level);
      const auto windows = static_cast<uint32_t>(row.windows);
      // Starts each row with an empty list, so calls 0, 1 and 2 are the record, the calling thread
      // and the main thread, in the order of the library calls below.
      set_priority.calls.clear();
      EXPECT_EQ(lib(kThreadSetPriority, {kRecordB, level}), 1u);
      EXPECT_EQ(lib(kThreadSetPriority, {kThreadSelf, level}), 1u);
      lib(kThreadSetPriority, {kThreadMain, level});  // the emulated call does not list the first thread
      ASSERT_EQ(set_priority.calls.size(), 3u);
      EXPECT_EQ(set_priority.calls[0][0], other);
      EXPECT_EQ(set_priority.calls[1][0], kPseudoThread) << "-1: the calling thread's pseudo handle";
      EXPECT_EQ(set_priority.calls[2][0], kMainThreadHandle) << "0: the main thread's real handle";
      for (const auto& call : set_priority.calls) EXPECT_EQ(call[1], windows);
    }
    lib(kThreadSetPriority, {kThreadSelf, 0});
    EXPECT_EQ(lib(kThreadSetPriority, {kRecordA, 1}), 0u) << "a record naming no thread: the call's failure";
  });
}

TEST_F(ThreadCreateTest, PrioritiesReadBackThroughTheTableAndOthersReadAsNormal) {
  // Only the seven values that the library itself sets translate back. Windows 3 therefore reads
  // as level 0, not 3, because level 3 corresponds to Windows 15.
  const struct {
    int32_t windows;
    int32_t level;
  } rows[] = {{-15, -3}, {-2, -2}, {-1, -1}, {0, 0}, {1, 1}, {2, 2}, {15, 3}, {7, 0}, {-7, 0}, {3, 0}, {-3, 0}};
  FakeStub& get_priority = bind_fake(kImportSlotGetThreadPriority, "GetThreadPriority", 1);
  // The stub reads this variable by reference, so each row changes the answer without binding the
  // slot again.
  int32_t answer = 0;
  get_priority.fn = [&](uint32_t) { return static_cast<uint32_t>(answer); };
  run_guest([&](GuestCpuState&) {
    guest_w32(kRecordA + kThreadRecordHandle, 0x2468);
    for (const auto& row : rows) {
      SCOPED_TRACE(row.windows);
      answer = row.windows;
      get_priority.calls.clear();
      EXPECT_EQ(lib(kThreadGetPriority, {kRecordA}), static_cast<uint32_t>(row.level));
      EXPECT_EQ(lib(kThreadGetPriority, {kThreadSelf}), static_cast<uint32_t>(row.level));
      EXPECT_EQ(lib(kThreadGetPriority, {kThreadMain}), static_cast<uint32_t>(row.level));
      ASSERT_EQ(get_priority.calls.size(), 3u);
      EXPECT_EQ(get_priority.calls[0][0], 0x2468u);
      EXPECT_EQ(get_priority.calls[1][0], kPseudoThread);
      EXPECT_EQ(get_priority.calls[2][0], kMainThreadHandle);
    }
  });
  EXPECT_EQ(guest_r32(kThreadModuleReady), 1u) << "the first read ran the module start";
}

TEST_F(ThreadCreateTest, MiddleLevelsRoundTripThroughTheEmulatedCalls) {
  run_guest([&](GuestCpuState&) {
    // Covers the levels whose Windows value is the same number, with the emulated calls on both
    // sides and no stub between them.
    for (int32_t level = -2; level <= 2; ++level) {
      SCOPED_TRACE(level);
      EXPECT_EQ(lib(kThreadSetPriority, {kThreadSelf, static_cast<uint32_t>(level)}), 1u);
      EXPECT_EQ(guest_thread_priority(guest_current_thread()), level);
      EXPECT_EQ(lib(kThreadGetPriority, {kThreadSelf}), static_cast<uint32_t>(level));
    }
    // The loop leaves the calling thread at level 2; this puts it back to normal.
    lib(kThreadSetPriority, {kThreadSelf, 0});
  });
}

// ---- the main thread and the current thread ----

TEST_F(ThreadCreateTest, ModuleStartRecordsTheFirstCallerOnceAndTheCurrentThreadTestFollowsIt) {
  struct Answers {
    uint32_t self, main, record_a;
  };
  Answers on_main{}, on_a{};
  routine(kRoutineA, [&] {
    // A second module start, made on another thread. It must leave the recorded id and handle
    // alone, otherwise thread A would become the main thread and on_a.main would be 1.
    lib(kThreadModuleInit, {0});
    on_a = {lib(kThreadIsCurrent, {kThreadSelf}), lib(kThreadIsCurrent, {kThreadMain}), lib(kThreadIsCurrent, {kRecordA})};
  });
  run_guest([&](GuestCpuState&) {
    lib(kThreadModuleInit, {0});
    EXPECT_EQ(guest_r32(kThreadModuleReady), 1u);
    EXPECT_EQ(guest_r32(kThreadMainId), 1u);
    EXPECT_EQ(guest_r32(kThreadMainHandle), kMainThreadHandle) << "a real handle, not the pseudo handle";
    ASSERT_EQ(lib(kThreadCreate, {kRoutineA, 0, 1, kInfinite, kRecordA}), 1u);
    EXPECT_EQ(lib(kThreadWaitEvent, {guest_r32(kRecordA)}), guest_r32(kRecordA));
    on_main = {lib(kThreadIsCurrent, {kThreadSelf}), lib(kThreadIsCurrent, {kThreadMain}), lib(kThreadIsCurrent, {kRecordA})};
  });
  EXPECT_EQ(guest_r32(kThreadMainId), 1u) << "a later call on another thread changes nothing";
  EXPECT_EQ(guest_r32(kThreadMainHandle), kMainThreadHandle);
  EXPECT_EQ(on_main.self, 1u);
  EXPECT_EQ(on_main.main, 1u);
  EXPECT_EQ(on_main.record_a, 0u);
  EXPECT_EQ(on_a.self, 1u);
  EXPECT_EQ(on_a.main, 0u);
  EXPECT_EQ(on_a.record_a, 1u);
}

TEST_F(ThreadCreateTest, CurrentThreadTestRunsTheModuleStartFirst) {
  uint32_t answer = 0;
  // No module start is called beforehand. The answer can only be 1 if the routine records the
  // caller as main thread before it compares.
  run_guest([&](GuestCpuState&) { answer = lib(kThreadIsCurrent, {kThreadMain}); });
  EXPECT_EQ(answer, 1u) << "the thread that asks first becomes the main thread";
  EXPECT_EQ(guest_r32(kThreadModuleReady), 1u);
}

// ---- termination ----

TEST_F(ThreadCreateTest, TerminatingARecordEndsThatThreadAndKeepsTheStaleHandle) {
  bool ran = false;
  routine(kRoutineA, [&] { ran = true; });
  run_guest([&](GuestCpuState&) {
    // Level -1 is below the creator's 0, so the thread exists but has had no turn when it is
    // terminated.
    ASSERT_EQ(lib(kThreadCreate, {kRoutineA, 0, static_cast<uint32_t>(-1), kInfinite, kRecordA}), 1u);
    const uint32_t handle = guest_r32(kRecordA);
    EXPECT_FALSE(guest_thread_exited(thread_of(kRecordA))) << "a lower level has not run yet";
    EXPECT_EQ(lib(kThreadTerminate, {kRecordA}), 1u);
    EXPECT_EQ(guest_r32(kRecordA), handle);
    // Blocks the creator for 10 ms, which would give a surviving lower-level thread its turn and
    // set ran.
    lib(kThreadSleepMs, {10});
  });
  EXPECT_FALSE(ran);
}

TEST_F(ThreadCreateTest, TerminatingTheCallingThreadEndsItAtOnce) {
  std::vector<std::string> trace;
  routine(kRoutineA, [&] {
    trace.push_back("before");
    lib(kThreadTerminate, {kThreadSelf});
    trace.push_back("after");
  });
  run_guest([&](GuestCpuState&) {
    // The creator waits on the thread's handle, so the test also needs self-termination to signal
    // that handle. "after" must be missing from the trace because the terminate call does not come
    // back.
    ASSERT_EQ(lib(kThreadCreate, {kRoutineA, 0, 0, kInfinite, kRecordA}), 1u);
    EXPECT_EQ(lib(kThreadWaitEvent, {guest_r32(kRecordA)}), guest_r32(kRecordA));
    EXPECT_TRUE(guest_thread_exited(thread_of(kRecordA)));
    trace.push_back("joined");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"before", "joined"}));
}

TEST_F(ThreadCreateTest, TerminatingTheMainThreadIsAFatalError) {
  FakeStub& terminate = bind_fake(kImportSlotTerminateThread, "TerminateThread", 2);
  FakeStub& close = bind_fake(kImportSlotCloseHandle, "CloseHandle", 1);
  EXPECT_EQ(fatal_message_of([&] { lib(kThreadTerminate, {kThreadMain}); }), kTextTerminateMain);
  // From here the fatal stop returns instead of throwing, which exposes the code behind it. That
  // code must answer 0 without ending a thread or closing a handle. The final count of 2 covers
  // the throwing call and this one.
  diag_fatal_returns = true;
  EXPECT_EQ(lib(kThreadTerminate, {kThreadMain}), 0u);
  EXPECT_TRUE(terminate.calls.empty()) << "no thread is ended when the stop returns";
  EXPECT_TRUE(close.calls.empty());
  EXPECT_EQ(diag_fatal->calls.size(), 2u);
}

TEST_F(ThreadCreateTest, UnsupportedCallIsAFatalError) {
  EXPECT_EQ(fatal_message_of([&] { lib(kThreadUnsupported); }), kTextUnsupported);
  diag_fatal_returns = true;
  // A leftover value in eax, so the 0 has to be set by the routine itself.
  cpu.eax = 0x55;
  EXPECT_EQ(lib(kThreadUnsupported), 0u);
}

}  // namespace
}  // namespace thread_test
