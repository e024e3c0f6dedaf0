// Guest handles and kernel objects: handle values, threads, TLS, events, mutexes, waits, sleeps
// and closing, all called through their stubs as the game calls them.
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/runtime/scheduler_state.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/guest_test.h"

namespace {

// Guest addresses that thread_entry binds test routines to. One test expects kEntryA in the log as
// 00401000, so that text has to change with it.
constexpr uint32_t kEntryA = 0x401000;
constexpr uint32_t kEntryB = 0x401100;
constexpr uint32_t kEntryC = 0x401200;
constexpr uint32_t kCallReturn = 0x402345;  // return address of the game's calls
constexpr uint32_t kScratch = 0x05000000;   // guest words the tests hand to the calls
constexpr uint32_t kCreateSuspended = 4;
constexpr uint32_t kInfinite = 0xFFFFFFFF;

// The file closer the tests register: records what CloseHandle closes.
std::vector<PlatformFile*> g_closed_files;
// Closes nothing: the pointers come from fake_file and must not reach a closer that would use
// them.
void record_close(PlatformFile* f) { g_closed_files.push_back(f); }
// A stand-in for an open host file; only compared, never used.
PlatformFile* fake_file(uint32_t n) { return reinterpret_cast<PlatformFile*>(static_cast<uintptr_t>(0x10000 + 16 * n)); }

// Runs the kernel-object calls through guest stubs. SetUp binds one stub to each row of the export
// table, api() calls a stub by name, and the short helpers below wrap api(). Tests in which
// threads have to run or wait put their body in run_guest and their thread routines in
// thread_entry.
class KernelObjectsTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    // Starts the handle counter again, which is why tests can expect 0x1000 as the first value.
    emu_handles_reset();
    previous_closer_ = emu_handle_set_file_closer(record_close);
    g_closed_files.clear();
    // The table has no length; a row without a name ends it.
    for (const EmuExport* row = emu_kernel_object_exports; row->name; ++row) {
      stubs_[row->name] = guest_stub_create(row->name, row->arg_count, row->function);
    }
  }
  void TearDown() override {
    GuestTest::TearDown();
    emu_handles_reset();
    // The previous closer comes back last, so whatever the reset does with entries left by
    // take_file, their made-up pointers can only reach the recorder.
    emu_handle_set_file_closer(previous_closer_);
  }

  // Calls an emulated function as the game does: arguments pushed right to left, the return
  // address, a call to the stub bound for the name. The stub must remove exactly the words pushed.
  uint32_t api(const std::string& name, std::initializer_list<uint32_t> args) {
    auto it = stubs_.find(name);
    if (it == stubs_.end()) {
      ADD_FAILURE() << name << " is not in the kernel-object table";
      // The failure is already recorded; an unlikely value is returned so that the test can go on.
      return 0xDEADBEEF;
    }
    GuestCpuState& c = *guest_running;
    // Kept from before the pushes, as the reference for the balance check below.
    uint32_t esp = c.esp;
    const uint32_t* first = args.begin();
    // Counts an unsigned index down without wrapping: for two arguments it visits 1, then 0. The
    // first argument is pushed last and so lies next to the return address.
    for (size_t i = args.size(); i-- > 0;) push(c, first[i]);
    push(c, kCallReturn);
    guest_dispatch(c, it->second);
    // These calls are stdcall, so the stub removes the arguments as well as the return address.
    // For CreateEventA that is 16 + 4 = 20 bytes; a wrong count in the table leaves esp off by the
    // difference.
    EXPECT_EQ(c.esp, esp) << name << " removed the wrong number of argument words";
    return c.eax;
  }

  // A thread entry at `address` (stdcall, one parameter) running `body` with the parameter.
  static void thread_entry(uint32_t address, std::function<void(uint32_t param)> body) {
    FakeRoutine& f = fake_routine(address);
    // The entry itself removes its one parameter word, as a stdcall thread routine does.
    f.pop_bytes = 4;
    // The routine keeps the body, and the tests' lambdas hold references to locals; those locals
    // must live until run_guest has returned.
    f.body = [body = std::move(body)](GuestCpuState& c) { body(arg<0>(c)); };
  }

  uint32_t create_event(uint32_t manual, uint32_t initial) { return api("CreateEventA", {0, manual, initial, 0}); }
  uint32_t create_mutex(uint32_t owned) { return api("CreateMutexA", {0, owned, 0}); }
  uint32_t set_event(uint32_t h) { return api("SetEvent", {h}); }
  uint32_t release_mutex(uint32_t h) { return api("ReleaseMutex", {h}); }
  uint32_t close(uint32_t h) { return api("CloseHandle", {h}); }
  uint32_t wait(uint32_t h, uint32_t timeout) { return api("WaitForSingleObject", {h, timeout}); }
  uint32_t sleep(uint32_t ms) { return api("SleepEx", {ms, 0}); }
  uint32_t create_thread(uint32_t start, uint32_t param, uint32_t flags = 0, uint32_t id_address = 0) {
    return api("CreateThread", {0, 0, start, param, flags, id_address});
  }
  // The count is passed apart from the list, so a test can claim zero, a negative number or more
  // handles than the call considers. The handles are laid out as consecutive guest words at
  // kScratch.
  uint32_t wait_multiple(const std::vector<uint32_t>& handles, uint32_t count, uint32_t wait_all, uint32_t timeout) {
    for (size_t i = 0; i < handles.size(); ++i) guest_w32(kScratch + 4 * static_cast<uint32_t>(i), handles[i]);
    return api("WaitForMultipleObjectsEx", {count, kScratch, wait_all, timeout, 0});
  }
  // Option 1 closes the source and 2 keeps the same access, as in Win32; 3 is both together.
  uint32_t duplicate(uint32_t h, uint32_t target, uint32_t options) {
    return api("DuplicateHandle", {kPseudoProcess, h, kPseudoProcess, target, 0, 0, options});
  }
  // Takes a file handle straight from the table without opening anything. The number makes the
  // pointer recognisable when record_close receives it.
  static uint32_t take_file(uint32_t n) {
    uint32_t h = emu_handle_take(kHandleFile);
    emu_handle_entry(h)->file = fake_file(n);
    return h;
  }

  std::map<std::string, uint32_t> stubs_;
  HandleFileCloser previous_closer_ = nullptr;
};

// ---- the table ----

TEST_F(KernelObjectsTest, TableBindsEveryCallWithItsStackArgumentCount) {
  struct Row {
    const char* name;
    int32_t args;
  };
  // The counts are the argument words each stub takes off the guest's stack. One that is wrong
  // would shift the game's stack after the call.
  const Row expected[] = {
      {"GetCurrentThread", 0}, {"GetCurrentThreadId", 0}, {"DuplicateHandle", 7},    {"TlsAlloc", 0},
      {"TlsFree", 1},          {"TlsGetValue", 1},        {"TlsSetValue", 2},        {"ExitThread", 1},
      {"SetThreadPriority", 2}, {"GetThreadPriority", 1}, {"CreateThread", 6},       {"ResumeThread", 1},
      {"TerminateThread", 2},  {"SleepEx", 2},            {"CreateEventA", 4},       {"SetEvent", 1},
      {"CreateMutexA", 3},     {"ReleaseMutex", 1},       {"WaitForSingleObject", 2}, {"WaitForMultipleObjectsEx", 5},
      {"CloseHandle", 1},
  };
  std::map<std::string, const EmuExport*> rows;
  for (const EmuExport* row = emu_kernel_object_exports; row->name; ++row) {
    EXPECT_TRUE(rows.emplace(row->name, row).second) << row->name << " listed twice";
    EXPECT_NE(row->function, nullptr) << row->name;
  }
  // Equal sizes together with every expected name being found mean that the table has no further
  // rows.
  EXPECT_EQ(rows.size(), std::size(expected));
  for (const Row& e : expected) {
    auto it = rows.find(e.name);
    ASSERT_NE(it, rows.end()) << e.name;
    EXPECT_EQ(it->second->arg_count, e.args) << e.name;
  }
  // Slot 5 was never allocated; TlsFree answers 1 all the same.
  EXPECT_EQ(api("TlsFree", {5}), 1u);
}

// ---- handle values ----

TEST_F(KernelObjectsTest, HandlesOfEveryKindComeFromOneCounterInterleavedWithThreads) {
  thread_entry(kEntryA, [](uint32_t) {});
  std::vector<uint32_t> got;
  uint32_t duplicated = 0;
  run_guest([&](GuestCpuState&) {
    // The main thread already has the first handle, 0x1000. Seven more objects follow in steps of
    // 4, so the last is 0x1000 + 7 * 4 = 0x101C, whatever the kinds in between.
    got.push_back(guest_thread_handle(guest_current_thread()));
    got.push_back(create_event(0, 0));
    got.push_back(create_thread(kEntryA, 0, kCreateSuspended));
    got.push_back(create_mutex(0));
    got.push_back(emu_handle_take(kHandleFile));
    got.push_back(emu_handle_take(kHandleSearch));
    got.push_back(create_thread(kEntryA, 0, kCreateSuspended));
    got.push_back(create_event(1, 1));
    guest_w32(kScratch, 0);
    EXPECT_EQ(duplicate(kPseudoThread, kScratch, 2), 1u);
    duplicated = guest_r32(kScratch);
  });
  EXPECT_EQ(got, (std::vector<uint32_t>{0x1000, 0x1004, 0x1008, 0x100C, 0x1010, 0x1014, 0x1018, 0x101C}));
  EXPECT_EQ(duplicated, 0x1000u) << "the pseudo handle is duplicated as the thread's own handle";
}

TEST_F(KernelObjectsTest, DuplicateHandleWritesTheSameValueAndMakesNoNewHandle) {
  uint32_t e = create_event(0, 0);
  guest_w32(kScratch, 0x55555555);
  EXPECT_EQ(duplicate(e, kScratch, 2), 1u);
  EXPECT_EQ(guest_r32(kScratch), e);
  // 0x7777 names no object, and still the call reports success.
  EXPECT_EQ(duplicate(0x7777, 0, 2), 1u) << "no target address: nothing written";
  EXPECT_EQ(create_event(0, 0), e + 4) << "the duplicate took no value";
}

TEST_F(KernelObjectsTest, ClosedFileHandleNamesNothingEvenWhenItsEntryIsReused) {
  uint32_t first = take_file(1);
  // Kept to see below whether the next object gets the same place in the table.
  HandleEntry* entry = emu_handle_entry(first);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(close(first), 1u);
  EXPECT_EQ(g_closed_files, (std::vector<PlatformFile*>{fake_file(1)}));
  EXPECT_EQ(emu_handle_entry(first), nullptr);
  uint32_t second = create_event(0, 0);
  EXPECT_EQ(emu_handle_entry(second), entry) << "the lowest free entry is taken again";
  // The place in the table is reused but the value is new, as it comes from the counter. That is
  // what stops a stale handle from reaching the object that took over the entry.
  EXPECT_NE(second, first);
  EXPECT_EQ(emu_handle_entry(first), nullptr);
  EXPECT_EQ(close(first), 1u) << "closing again is harmless";
  EXPECT_NE(emu_handle_entry(second), nullptr);
  // The second close answered 1 without calling the closer again; a file must be closed once only.
  EXPECT_EQ(g_closed_files.size(), 1u);
}

TEST_F(KernelObjectsTest, HandleTestRejectsValuesOutsideTheTable) {
  uint32_t h = create_event(0, 0);
  // h + 1 and h + 2 are not multiples of 4; 0x0FFC is one step below the first handle, and 0x11000
  // is above the range. The pseudo handles have no table entry either.
  for (uint32_t v : {0u, h + 1, h + 2, 0x0FFCu, 0x11000u, kPseudoThread, kPseudoProcess}) {
    EXPECT_EQ(emu_handle_entry(v), nullptr) << std::hex << v;
  }
  EXPECT_NE(emu_handle_entry(h), nullptr);
}

TEST_F(KernelObjectsTest, FullTableIsAFatalStop) {
  std::vector<uint32_t> live;
  // The loop begins at 1: kHandleEntries - 1 objects fit, and the next one stops the program.
  for (int i = 1; i < kHandleEntries; ++i) live.push_back(create_event(0, 0));
  EXPECT_EQ(fatal_message_of([&] { create_event(0, 0); }), "handle table full");
  close(live[100]);
  EXPECT_NE(emu_handle_entry(create_mutex(0)), nullptr) << "a closed entry makes room";
}

// ---- threads ----

TEST_F(KernelObjectsTest, CreateThreadSuspendedRunsOnlyAfterResumeThread) {
  std::vector<std::string> trace;
  uint32_t seen_param = 0, seen_id = 0, seen_pseudo = 0;
  thread_entry(kEntryA, [&](uint32_t param) {
    seen_param = param;
    seen_id = api("GetCurrentThreadId", {});
    seen_pseudo = api("GetCurrentThread", {});
    trace.push_back("thread");
  });
  CapturedLog log;
  run_guest([&](GuestCpuState&) {
    EXPECT_EQ(api("GetCurrentThreadId", {}), 1u);
    guest_w32(kScratch, 0);
    uint32_t h = create_thread(kEntryA, 0xBEEF, kCreateSuspended, kScratch);
    EXPECT_EQ(guest_r32(kScratch), 2u) << "the id is the thread's number";
    // Gives the new thread time in which it could run. "slept" ahead of "thread" in the trace
    // shows that it really was suspended.
    sleep(5);
    trace.push_back("slept");
    // As in Win32, the answer is the suspend count before the call: 1 for the thread made
    // suspended, then 0 once it runs.
    EXPECT_EQ(api("ResumeThread", {h}), 1u);
    EXPECT_EQ(api("ResumeThread", {h}), 0u);
    EXPECT_EQ(wait(h, kInfinite), 0u);
    trace.push_back("joined");
    EXPECT_EQ(api("ResumeThread", {0x7770}), 0u) << "names no thread";
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"slept", "thread", "joined"}));
  EXPECT_EQ(seen_param, 0xBEEFu);
  EXPECT_EQ(seen_id, 2u);
  EXPECT_EQ(seen_pseudo, kPseudoThread);
  EXPECT_TRUE(log.has("CreateThread start 00401000 param 0000beef")) << log.text();
}

TEST_F(KernelObjectsTest, ThreadWithoutIdAddressStartsAtOnceAndIsWaitedFor) {
  int runs = 0;
  thread_entry(kEntryA, [&](uint32_t) {
    sleep(3);
    ++runs;
  });
  run_guest([&](GuestCpuState&) {
    uint32_t h = create_thread(kEntryA, 0, 0, 0);
    // The thread sleeps 3 ms and this wait allows 1, so it has to time out.
    EXPECT_EQ(wait(h, 1), kWaitTimeout) << "still running";
    EXPECT_EQ(wait(h, kInfinite), 0u);
    EXPECT_EQ(runs, 1);
  });
}

TEST_F(KernelObjectsTest, SetThreadPriorityMapsTheExtremesAndLogsTheRequest) {
  struct Row {
    int32_t requested;
    int32_t stored;
  };
  // 15 and -15 are the Win32 values for time-critical and idle. They are stored as 3 and -3, one
  // step beyond 2 and -2, so the order of the priorities is kept.
  const Row rows[] = {{15, 3}, {-15, -3}, {2, 2}, {-2, -2}, {0, 0}, {1, 1}};
  thread_entry(kEntryA, [](uint32_t) {});
  CapturedLog log;
  run_guest([&](GuestCpuState&) {
    uint32_t other = create_thread(kEntryA, 0, kCreateSuspended);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.requested);
      // Arguments travel as unsigned guest words: -15 is passed as 0xFFFFFFF1 and has to be read
      // as signed again.
      auto req = static_cast<uint32_t>(row.requested);
      EXPECT_EQ(api("SetThreadPriority", {kPseudoThread, req}), 1u);
      EXPECT_EQ(guest_thread_priority(guest_current_thread()), row.stored);
      EXPECT_EQ(api("GetThreadPriority", {kPseudoThread}), static_cast<uint32_t>(row.stored));
      // The log shows the value asked for, not the mapped one: "-> 15" although 3 is stored.
      EXPECT_TRUE(log.has("SetThreadPriority t1 -> " + std::to_string(row.requested))) << log.text();
      EXPECT_EQ(api("SetThreadPriority", {other, req}), 1u);
      EXPECT_EQ(api("GetThreadPriority", {other}), static_cast<uint32_t>(row.stored));
      EXPECT_TRUE(log.has("SetThreadPriority t2 -> " + std::to_string(row.requested))) << log.text();
    }
    api("SetThreadPriority", {kPseudoThread, 0});
    EXPECT_EQ(api("SetThreadPriority", {0x7770, 2}), 0u) << "names no thread";
    // 0 is also the answer for normal priority, so the result alone does not tell that the handle
    // was wrong.
    EXPECT_EQ(api("GetThreadPriority", {0x7770}), 0u);
  });
}

TEST_F(KernelObjectsTest, ThreadLocalStorageIsPerThreadWithSixtyFourSlots) {
  // Starts at 1, so the 0 expected below must come from TlsGetValue in the new thread.
  uint32_t seen_fresh = 1, seen_own = 0;
  thread_entry(kEntryA, [&](uint32_t slot) {
    seen_fresh = api("TlsGetValue", {slot});
    EXPECT_EQ(api("TlsSetValue", {slot, 222}), 1u);
    seen_own = api("TlsGetValue", {slot});
  });
  run_guest([&](GuestCpuState&) {
    for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(api("TlsAlloc", {}), i);
    EXPECT_EQ(api("TlsAlloc", {}), 0xFFFFFFFFu);
    EXPECT_EQ(api("TlsFree", {3}), 1u);
    EXPECT_EQ(api("TlsAlloc", {}), 0xFFFFFFFFu) << "freed slots are not handed out again";
    // Slot 3 was freed above and still holds values; freeing neither blocks a slot nor returns it
    // to TlsAlloc.
    EXPECT_EQ(api("TlsSetValue", {3, 111}), 1u);
    EXPECT_EQ(api("TlsSetValue", {63, 6363}), 1u);
    uint32_t h = create_thread(kEntryA, 3);
    EXPECT_EQ(wait(h, kInfinite), 0u);
    // The other thread stored 222 in the same slot, and this thread's 111 is unchanged.
    EXPECT_EQ(api("TlsGetValue", {3}), 111u);
    EXPECT_EQ(api("TlsSetValue", {64, 9}), 1u) << "a slot above 63 is ignored";
    EXPECT_EQ(api("TlsGetValue", {64}), 0u);
    EXPECT_EQ(api("TlsGetValue", {63}), 6363u);
    EXPECT_EQ(api("TlsGetValue", {0xFFFFFFFF}), 0u);
  });
  EXPECT_EQ(seen_fresh, 0u);
  EXPECT_EQ(seen_own, 222u);
}

TEST_F(KernelObjectsTest, ExitThreadEndsTheThreadFromNestedCalls) {
  std::vector<std::string> trace;
  thread_entry(kEntryB, [&](uint32_t) {
    trace.push_back("inner");
    // Does not return: the thread has to end from inside two nested routines, so neither "after
    // exit" nor "after inner" may be in the trace.
    api("ExitThread", {7});
    trace.push_back("after exit");
  });
  thread_entry(kEntryA, [&](uint32_t) {
    call_routine(kEntryB, {0});
    trace.push_back("after inner");
  });
  run_guest([&](GuestCpuState&) {
    uint32_t h = create_thread(kEntryA, 0);
    EXPECT_EQ(wait(h, kInfinite), 0u);
    EXPECT_TRUE(guest_thread_exited(emu_thread_listed(h)));
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"inner"}));
}

TEST_F(KernelObjectsTest, TerminateThreadEndsItselfOrMarksAnotherEnded) {
  std::vector<std::string> trace;
  thread_entry(kEntryA, [&](uint32_t how) {
    trace.push_back("self");
    // A thread can name itself by the pseudo handle or by its real one. Both must end it at once,
    // so the line below never runs.
    api("TerminateThread", {how == 0 ? kPseudoThread : guest_thread_handle(guest_current_thread()), 0});
    trace.push_back("after terminate");
  });
  thread_entry(kEntryB, [&](uint32_t) { trace.push_back("never"); });
  run_guest([&](GuestCpuState&) {
    for (uint32_t how : {0u, 1u}) {
      uint32_t h = create_thread(kEntryA, how);
      EXPECT_EQ(wait(h, kInfinite), 0u);
    }
    uint32_t other = create_thread(kEntryB, 0, kCreateSuspended);
    EXPECT_EQ(api("TerminateThread", {other, 5}), 1u);
    EXPECT_TRUE(guest_thread_exited(emu_thread_listed(other)));
    EXPECT_EQ(wait(other, kInfinite), 0u) << "an ended thread is signalled";
    // The suspend count is still 1 and is answered as usual, but the ended thread must not start;
    // the sleep that follows gives it the chance to do so wrongly.
    EXPECT_EQ(api("ResumeThread", {other}), 1u);
    sleep(5);
    EXPECT_EQ(api("TerminateThread", {0x7770, 0}), 1u) << "names no thread";
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"self", "self"}));
}

TEST_F(KernelObjectsTest, TerminatedThreadsGiveTheirSlotsBack) {
  // The next thread creation joins the terminated thread's host thread, which still waits to be
  // woken while the creator holds the guest lock: the process hangs.
  thread_entry(kEntryA, [](uint32_t) {});
  run_guest([&](GuestCpuState&) {
    std::vector<uint32_t> parked;
    // Starts at 1 because the running main thread holds a slot itself.
    for (int i = 1; i < kGuestThreadSlots; ++i) parked.push_back(create_thread(kEntryA, 0, kCreateSuspended));
    EXPECT_EQ(fatal_message_of([&] { create_thread(kEntryA, 0, kCreateSuspended); }), "too many guest threads");
    EXPECT_EQ(api("TerminateThread", {parked[7], 0}), 1u);
    uint32_t again = create_thread(kEntryA, 0, kCreateSuspended);
    // parked[7] was made with i = 8 and held slot 8, so the new thread's stack top lies 8 stacks
    // above that of slot 0. The thread is suspended and has not moved its esp yet.
    EXPECT_EQ(guest_thread_cpu(emu_thread_listed(again)).esp, 0x10FFFF0u + 8 * kGuestStackBytes)
        << "the terminated thread's slot is taken";
  });
}

// A thread made after 64 others must still be found by its handle (it used not to be listed).
TEST_F(KernelObjectsTest, ThreadMadeAfterSixtyFourOthersCanBeResumedAndWaitedOn) {
  int early = 0;
  bool late_done = false;
  thread_entry(kEntryA, [&](uint32_t) { ++early; });
  thread_entry(kEntryB, [&](uint32_t) {
    sleep(5);
    late_done = true;
  });
  run_guest([&](GuestCpuState&) {
    // Each thread is waited for before the next is made, so this fills the list with ended threads
    // and not with running ones.
    for (int i = 0; i < kThreadListCapacity; ++i) {
      uint32_t h = create_thread(kEntryA, 0);
      EXPECT_EQ(wait(h, kInfinite), 0u);
    }
    EXPECT_EQ(early, kThreadListCapacity);
    // Several rounds, so that more than the first thread beyond the capacity is tried.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      late_done = false;
      uint32_t late = create_thread(kEntryB, 0, kCreateSuspended);
      EXPECT_EQ(api("SetThreadPriority", {late, 1}), 1u);
      EXPECT_EQ(api("ResumeThread", {late}), 1u);
      // The time-out matters: a wait on a handle that names nothing returns 0 at once, so only a
      // thread that was found can give this answer.
      EXPECT_EQ(wait(late, 2), kWaitTimeout) << "still sleeping";
      EXPECT_EQ(wait(late, kInfinite), 0u);
      EXPECT_TRUE(late_done);
    }
  });
}

// ---- events ----

struct EventRow {
  const char* name;
  uint32_t manual;
  // How many of the two waiting threads one SetEvent lets through. An auto-reset event passes one
  // and is unset again (1, 0); a manual one passes both and stays set (2, 1).
  int through_after_one_set;
  int32_t signalled_after;
};
// GoogleTest calls this to print the parameter, which otherwise would show as raw bytes.
void PrintTo(const EventRow& row, std::ostream* os) { *os << row.name; }

class KernelEventTest : public KernelObjectsTest, public ::testing::WithParamInterface<EventRow> {};

TEST_P(KernelEventTest, OneSetLetsWaitersThroughByResetKind) {
  const EventRow& row = GetParam();
  int through = 0;
  for (uint32_t entry : {kEntryA, kEntryB}) {
    thread_entry(entry, [&](uint32_t e) {
      EXPECT_EQ(wait(e, kInfinite), 0u);
      ++through;
    });
  }
  run_guest([&](GuestCpuState&) {
    uint32_t e = create_event(row.manual, 0);
    create_thread(kEntryA, e);
    create_thread(kEntryB, e);
    // Lets both threads reach their wait. An event set before that would not test the release of
    // parked waiters.
    sleep(5);
    EXPECT_EQ(through, 0);
    EXPECT_EQ(set_event(e), 1u);
    sleep(5);
    EXPECT_EQ(through, row.through_after_one_set);
    EXPECT_EQ(emu_handle_entry(e)->signalled, row.signalled_after);
    // Frees the second waiter of the auto-reset event; for the manual one, both are through
    // already.
    set_event(e);
    sleep(5);
    EXPECT_EQ(through, 2);
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelEventTest,
                         ::testing::Values(EventRow{"auto_reset", 0, 1, 0}, EventRow{"manual_reset", 1, 2, 1}),
                         [](const ::testing::TestParamInfo<EventRow>& p) { return std::string(p.param.name); });

TEST_F(KernelObjectsTest, EventStartsAsCreatedAndSetEventAnswersOneForAnyHandle) {
  uint32_t on = create_event(0, 1);
  uint32_t off = create_event(5, 0);
  EXPECT_EQ(emu_handle_entry(on)->signalled, 1);
  EXPECT_EQ(emu_handle_entry(on)->manual_reset, 0);
  // The event was created with 5: any value other than zero is stored as 1.
  EXPECT_EQ(emu_handle_entry(off)->manual_reset, 1);
  uint32_t m = create_mutex(0);
  EXPECT_EQ(set_event(m), 1u);
  EXPECT_EQ(emu_handle_entry(m)->signalled, 0) << "only events are set";
  // Zero, like a handle that names nothing, is answered with 1, so the game cannot learn from
  // SetEvent that a handle was bad.
  EXPECT_EQ(set_event(0), 1u);
  EXPECT_EQ(set_event(0x7770), 1u);
}

// ---- mutexes ----

TEST_F(KernelObjectsTest, MutexTakenTwiceNeedsTwoReleasesBeforeAnotherThreadGetsIt) {
  bool b_has_it = false;
  uint32_t b_release = 0;
  thread_entry(kEntryA, [&](uint32_t m) {
    EXPECT_EQ(wait(m, kInfinite), 0u);
    b_has_it = true;
    b_release = release_mutex(m);
  });
  run_guest([&](GuestCpuState&) {
    // Created as owned, which already counts as one lock; the wait below makes it two.
    uint32_t m = create_mutex(1);
    EXPECT_EQ(emu_handle_entry(m)->lock_count, 1);
    EXPECT_EQ(wait(m, kInfinite), 0u) << "the owner takes it again";
    EXPECT_EQ(emu_handle_entry(m)->lock_count, 2);
    create_thread(kEntryA, m);
    sleep(5);
    EXPECT_FALSE(b_has_it);
    EXPECT_EQ(release_mutex(m), 1u);
    // One release brings the count from 2 to 1, so the other thread has to stay parked through
    // this sleep.
    sleep(5);
    EXPECT_FALSE(b_has_it);
    EXPECT_EQ(release_mutex(m), 1u);
    sleep(5);
    EXPECT_TRUE(b_has_it);
    EXPECT_EQ(b_release, 1u);
    EXPECT_EQ(release_mutex(m), 0u) << "no longer the owner";
    // The other thread took the mutex and released it, so it has no owner and this thread's extra
    // release was refused.
    EXPECT_EQ(emu_handle_entry(m)->owner, nullptr);
  });
}

TEST_F(KernelObjectsTest, ReleaseMutexRefusesNonOwnersAndOtherHandles) {
  thread_entry(kEntryA, [&](uint32_t m) { EXPECT_EQ(release_mutex(m), 0u) << "not the owner"; });
  run_guest([&](GuestCpuState&) {
    uint32_t free_mutex = create_mutex(0);
    // A mutex that nobody holds cannot be released either; only its owner gets a 1.
    EXPECT_EQ(release_mutex(free_mutex), 0u);
    uint32_t owned = create_mutex(1);
    EXPECT_EQ(emu_handle_entry(owned)->owner, guest_current_thread());
    // Waits for the thread to end, so its refused release has happened before the lock count is
    // checked.
    EXPECT_EQ(wait(create_thread(kEntryA, owned), kInfinite), 0u);
    EXPECT_EQ(emu_handle_entry(owned)->lock_count, 1);
    EXPECT_EQ(release_mutex(create_event(0, 1)), 0u);
    EXPECT_EQ(release_mutex(0x7770), 0u);
    EXPECT_EQ(release_mutex(owned), 1u);
  });
}

// ---- waits ----

TEST_F(KernelObjectsTest, WaitsOnValuesThatNameNothingPassAtOnce) {
  run_guest([&](GuestCpuState&) {
    uint32_t closed_file = take_file(1);
    close(closed_file);
    uint32_t closed_search = emu_handle_take(kHandleSearch);
    close(closed_search);
    // Open files count among the values a wait passes over, although this handle does name an
    // entry.
    uint32_t live_file = take_file(2);
    struct Row {
      const char* name;
      uint32_t handle;
    };
    const Row rows[] = {{"zero", 0},
                        {"not a multiple of 4", 0x1002},
                        {"below the table", 0x0FFC},
                        {"above the table", 0x11000},
                        {"never handed out", 0x8000},
                        {"closed file", closed_file},
                        {"closed search", closed_search},
                        {"open file", live_file},
                        {"current process", kPseudoProcess}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      double start = host_clock_ms();
      // The time-out is infinite, so a row that parked the thread instead of passing would never
      // come back.
      EXPECT_EQ(wait(row.handle, kInfinite), 0u);
      // Compared exactly: these waits must not let any time pass on the emulated clock.
      EXPECT_EQ(host_clock_ms(), start);
    }
    std::vector<uint32_t> all;
    for (const Row& row : rows) all.push_back(row.handle);
    // Values that name nothing also count as signalled in a wait for all, so they cannot block the
    // other handles.
    EXPECT_EQ(wait_multiple(all, static_cast<uint32_t>(all.size()), 1, kInfinite), 0u);
  });
}

TEST_F(KernelObjectsTest, TimedWaitEndsAtItsDeadlineOrWhenTheEventIsSet) {
  thread_entry(kEntryA, [&](uint32_t e) {
    sleep(20);
    set_event(e);
  });
  run_guest([&](GuestCpuState&) {
    uint32_t e = create_event(0, 0);
    double start = host_clock_ms();
    EXPECT_EQ(wait(e, 10), kWaitTimeout);
    EXPECT_GE(host_clock_ms() - start, 10.0);
    // Allows less than 2 ms over the 10 asked for.
    EXPECT_LT(host_clock_ms() - start, 12.0);
    create_thread(kEntryA, e);
    EXPECT_EQ(wait(e, 1000), 0u);
    // The thread starts at about 10 ms and sets the event 20 ms later, near 30. Ending below 40
    // shows that the event ended the wait and not its time-out of 1000.
    EXPECT_LT(host_clock_ms() - start, 40.0);
    EXPECT_EQ(emu_handle_entry(e)->signalled, 0) << "the auto-reset event was taken";
  });
}

TEST_F(KernelObjectsTest, WaitWithTimeoutZeroYieldsOnceAndTimesOut) {
  std::vector<std::string> trace;
  thread_entry(kEntryA, [&](uint32_t) { trace.push_back("other"); });
  run_guest([&](GuestCpuState&) {
    uint32_t e = create_event(0, 0);
    create_thread(kEntryA, 0);
    double start = host_clock_ms();
    // The other thread has not run yet. The yield inside this wait lets it, which is why "other"
    // comes before "timed out", yet the clock stands still.
    EXPECT_EQ(wait(e, 0), kWaitTimeout);
    trace.push_back("timed out");
    EXPECT_EQ(host_clock_ms(), start);
    set_event(e);
    // The event is set now, and a time-out of zero is enough to take it.
    EXPECT_EQ(wait(e, 0), 0u);
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"other", "timed out"}));
}

TEST_F(KernelObjectsTest, WaitCountsBelowOneFollowTheWaitAllFlag) {
  struct Row {
    const char* name;
    uint32_t count;
    uint32_t wait_all;
    uint32_t timeout;
    uint32_t result;
    double waited;
  };
  // Waiting for all of no handles is fulfilled at once, while waiting for any of none can only run
  // out. The count is taken as signed: 0xFFFFFFFF is -1 and behaves like 0.
  const Row rows[] = {{"wait-all, count 0", 0, 1, kInfinite, 0, 0},
                      {"wait-any, count 0", 0, 0, 10, kWaitTimeout, 10},
                      {"wait-all, negative count", 0xFFFFFFFF, 1, kInfinite, 0, 0},
                      {"wait-any, negative count", 0x80000000, 0, 7, kWaitTimeout, 7}};
  run_guest([&](GuestCpuState&) {
    // The event is set and stays set, so a wait-any that looked at the list in spite of its count
    // would return 0 instead of timing out.
    uint32_t e = create_event(1, 1);
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      double start = host_clock_ms();
      EXPECT_EQ(wait_multiple({e}, row.count, row.wait_all, row.timeout), row.result);
      EXPECT_GE(host_clock_ms() - start, row.waited);
      EXPECT_LT(host_clock_ms() - start, row.waited + 2);
    }
  });
}

TEST_F(KernelObjectsTest, WaitForMultipleConsidersOnlyTheFirstSixtyFourHandles) {
  run_guest([&](GuestCpuState&) {
    std::vector<uint32_t> any;
    // Only the handles from 64 to 69 are set, the ones that the call leaves out.
    for (int i = 0; i < 70; ++i) any.push_back(create_event(0, i >= 64 ? 1 : 0));
    EXPECT_EQ(wait_multiple(any, 70, 0, 5), kWaitTimeout) << "the signalled handles lie beyond 64";
    // 40 is set before 20, so the answer 20 must follow the order of the list and not the order of
    // setting.
    set_event(any[40]);
    set_event(any[20]);
    EXPECT_EQ(wait_multiple(any, 70, 0, 5), 20u) << "the first signalled handle in list order";
    EXPECT_EQ(emu_handle_entry(any[20])->signalled, 0);
    // A wait for any takes only the handle that ended it; the other event stays set for a later
    // wait.
    EXPECT_EQ(emu_handle_entry(any[40])->signalled, 1);

    std::vector<uint32_t> all;
    for (int i = 0; i < 70; ++i) all.push_back(create_event(0, i < 64 ? 1 : 0));
    EXPECT_EQ(wait_multiple(all, 70, 1, 5), 0u) << "the unsignalled handles lie beyond 64";
    // All 64 auto-reset events that were considered have been taken by the one wait.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(emu_handle_entry(all[static_cast<size_t>(i)])->signalled, 0) << i;
  });
}

TEST_F(KernelObjectsTest, WaitAllTakesNothingUntilEveryHandleIsSignalled) {
  thread_entry(kEntryA, [&](uint32_t m) {
    EXPECT_EQ(wait(m, kInfinite), 0u);
    sleep(20);
    EXPECT_EQ(release_mutex(m), 1u);
  });
  run_guest([&](GuestCpuState&) {
    uint32_t e = create_event(0, 1);
    uint32_t m = create_mutex(0);
    GuestThread* holder = emu_thread_listed(create_thread(kEntryA, m));
    // Lets the other thread take the mutex first, which the rest of the test relies on. It then
    // holds it for 20 ms, longer than the 5 ms wait below.
    sleep(1);
    ASSERT_EQ(emu_handle_entry(m)->owner, holder);
    EXPECT_EQ(wait_multiple({e, m}, 2, 1, 5), kWaitTimeout);
    // A wait that took the event early and then timed out on the mutex would lose the signal for
    // everyone else.
    EXPECT_EQ(emu_handle_entry(e)->signalled, 1) << "the event was not taken";
    EXPECT_EQ(emu_handle_entry(m)->owner, holder);
    EXPECT_EQ(emu_handle_entry(m)->lock_count, 1);
    EXPECT_EQ(wait_multiple({e, m}, 2, 1, kInfinite), 0u);
    EXPECT_EQ(emu_handle_entry(e)->signalled, 0);
    EXPECT_EQ(emu_handle_entry(m)->owner, guest_current_thread());
    EXPECT_EQ(emu_handle_entry(m)->lock_count, 1);
  });
}

TEST_F(KernelObjectsTest, WaitAnyReturnsTheIndexOfTheHandleThatEndsIt) {
  thread_entry(kEntryA, [&](uint32_t e) {
    sleep(3);
    set_event(e);
  });
  thread_entry(kEntryB, [&](uint32_t) { sleep(50); });
  run_guest([&](GuestCpuState&) {
    uint32_t never_set = create_event(0, 0);
    uint32_t later = create_event(1, 0);
    uint32_t slow = create_thread(kEntryB, 0);
    create_thread(kEntryA, later);
    // The event is set after 3 ms and the thread ends after 50, so index 2 wins although the
    // thread stands before it in the list.
    EXPECT_EQ(wait_multiple({never_set, slow, later}, 3, 0, kInfinite), 2u);
    EXPECT_LT(host_clock_ms(), 50.0);
    EXPECT_EQ(wait_multiple({never_set, slow}, 2, 0, kInfinite), 1u) << "the thread ended";
  });
}

TEST_F(KernelObjectsTest, SleepExWaitsItsTimeAndZeroOnlyYields) {
  std::vector<std::string> trace;
  thread_entry(kEntryA, [&](uint32_t) { trace.push_back("other"); });
  run_guest([&](GuestCpuState&) {
    double start = host_clock_ms();
    EXPECT_EQ(sleep(15), 0u);
    EXPECT_GE(host_clock_ms() - start, 15.0);
    create_thread(kEntryA, 0);
    double before = host_clock_ms();
    EXPECT_EQ(sleep(0), 0u);
    // A sleep of zero lets the other thread run, as the trace shows, without moving the clock.
    EXPECT_EQ(host_clock_ms(), before);
    trace.push_back("back");
  });
  EXPECT_EQ(trace, (std::vector<std::string>{"other", "back"}));
}

// ---- closing and long sessions ----

// Every stream of a long session makes and closes events, a mutex and files: neither the entries
// nor the handle values may run out, live handles are never handed out twice, and a closed value
// comes back only after the whole handle space has been gone through.
TEST_F(KernelObjectsTest, LongSessionOfCreateAndCloseNeverRunsOut) {
  thread_entry(kEntryA, [](uint32_t) {});
  run_guest([&](GuestCpuState&) {
    uint32_t kept_event = create_event(1, 0);
    uint32_t kept_thread = create_thread(kEntryA, 0, kCreateSuspended);
    uint32_t main_thread = guest_thread_handle(guest_current_thread());
    // One cell for each handle value, at (h - kHandleFirst) / 4, so 0x1004 uses cell 1 if the
    // range starts at 0x1000. It holds the number of the hand-out that last gave the value, or -1.
    std::vector<int64_t> last_seen(kHandleValues, -1);
    // Faults are counted and checked once at the end; a check in each round could flood the output
    // with the same failure.
    int64_t n = 0, bad_value = 0, reused_live = 0, reused_soon = 0, still_named = 0;
    auto check = [&](uint32_t h) {
      if ((h & 3) != 0 || h < kHandleFirst || h > kHandleLast) {
        ++bad_value;
        // A value outside the range would index outside last_seen, so it is counted and goes no
        // further.
        return;
      }
      if (h == kept_event || h == kept_thread || h == main_thread) ++reused_live;
      int64_t& seen = last_seen[(h - kHandleFirst) / 4];
      // A value may return only after nearly all others have been used. The margin of 8 covers the
      // values that are skipped because the three kept handles are still live.
      if (seen >= 0 && n - seen < static_cast<int64_t>(kHandleValues) - 8) ++reused_soon;
      seen = n++;
    };
    // This loop takes 120000 values and the next one 100000. No more than 16384 multiples of 4 fit
    // between 0x1000 and 0x11000, so the counter goes round many times.
    for (uint32_t cycle = 0; cycle < 30000; ++cycle) {
      uint32_t objects[4] = {create_event(0, 0), create_event(1, 1), create_mutex(1), take_file(cycle)};
      for (uint32_t h : objects) check(h);
      for (uint32_t h : objects) {
        // The mutex is closed while this thread still owns it; ownership must not keep the entry
        // in use.
        close(h);
        if (emu_handle_entry(h)) ++still_named;
      }
    }
    for (uint32_t cycle = 0; cycle < 100000; ++cycle) {
      uint32_t e = create_event(0, 0);
      check(e);
      close(e);
      if (emu_handle_entry(e)) ++still_named;
    }
    EXPECT_EQ(bad_value, 0);
    EXPECT_EQ(reused_live, 0);
    EXPECT_EQ(reused_soon, 0);
    EXPECT_EQ(still_named, 0);
    EXPECT_EQ(g_closed_files.size(), 30000u);
    // The last cycle made file 29999, so the recorder shows that the files were closed in the
    // order they were made.
    EXPECT_EQ(g_closed_files.back(), fake_file(29999));
    // The handles kept all along still name their objects.
    EXPECT_EQ(wait(kept_event, 0), kWaitTimeout);
    set_event(kept_event);
    EXPECT_EQ(wait(kept_event, 0), 0u);
    EXPECT_EQ(api("ResumeThread", {kept_thread}), 1u);
    EXPECT_EQ(wait(kept_thread, kInfinite), 0u);
  });
}

TEST_F(KernelObjectsTest, ClosedObjectNobodyWaitsOnNamesNothing) {
  uint32_t e = create_event(1, 0);
  uint32_t m = create_mutex(1);
  EXPECT_EQ(close(e), 1u);
  EXPECT_EQ(close(m), 1u);
  EXPECT_EQ(emu_handle_entry(e), nullptr);
  EXPECT_EQ(emu_handle_entry(m), nullptr);
  // A closed handle answers like one that never existed: setting gives 1, releasing 0, and an
  // infinite wait passes at once.
  EXPECT_EQ(set_event(e), 1u);
  EXPECT_EQ(release_mutex(m), 0u);
  EXPECT_EQ(wait(e, kInfinite), 0u);
  EXPECT_EQ(create_event(0, 0), m + 4) << "closed values are not handed out again soon";
}

// Which kind of object is closed while a thread waits on it.
struct WaitedCloseRow {
  const char* name;
  bool mutex;
};
void PrintTo(const WaitedCloseRow& row, std::ostream* os) { *os << row.name; }

class KernelWaitedCloseTest : public KernelObjectsTest, public ::testing::WithParamInterface<WaitedCloseRow> {};

// An object closed while a thread is parked on it stays usable until that wait ends.
TEST_P(KernelWaitedCloseTest, ObjectStaysUntilTheParkedWaitEnds) {
  const WaitedCloseRow& row = GetParam();
  // Neither 0 nor a time-out, so the 0 expected later can only come from the wait that has
  // returned.
  uint32_t result = 0xFFFF;
  thread_entry(kEntryA, [&](uint32_t h) { result = wait(h, kInfinite); });
  run_guest([&](GuestCpuState&) {
    // The mutex is made as owned and the event as unset, so in both cases the other thread has to
    // park.
    uint32_t h = row.mutex ? create_mutex(1) : create_event(0, 0);
    create_thread(kEntryA, h);
    // Needed before the close: if the thread were not parked yet, nothing would hold the object
    // and it would be freed at once.
    sleep(2);
    EXPECT_EQ(close(h), 1u);
    ASSERT_NE(emu_handle_entry(h), nullptr) << "a thread waits on it";
    // The closed handle has to work once more, since this is the call that lets the parked thread
    // go.
    EXPECT_EQ(row.mutex ? release_mutex(h) : set_event(h), 1u);
    sleep(2);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(emu_handle_entry(h), nullptr) << "freed when the wait ended";
  });
}

INSTANTIATE_TEST_SUITE_P(Kinds, KernelWaitedCloseTest,
                         ::testing::Values(WaitedCloseRow{"event", false}, WaitedCloseRow{"mutex", true}),
                         [](const ::testing::TestParamInfo<WaitedCloseRow>& p) { return std::string(p.param.name); });

TEST_F(KernelObjectsTest, TerminatedWaiterDoesNotKeepAClosedObjectAlive) {
  thread_entry(kEntryA, [&](uint32_t h) { wait(h, kInfinite); });
  // Tries both orders. The first event is closed and then loses its waiter, so it is freed by
  // TerminateThread; the second loses its waiter first and is freed by the close itself.
  run_guest([&](GuestCpuState&) {
    uint32_t first = create_event(0, 0);
    uint32_t second = create_event(0, 0);
    uint32_t a = create_thread(kEntryA, first);
    uint32_t b = create_thread(kEntryA, second);
    sleep(2);
    close(first);
    ASSERT_NE(emu_handle_entry(first), nullptr);
    api("TerminateThread", {a, 0});
    EXPECT_EQ(emu_handle_entry(first), nullptr) << "freed once its only waiter was terminated";
    api("TerminateThread", {b, 0});
    close(second);
    EXPECT_EQ(emu_handle_entry(second), nullptr) << "a terminated waiter does not count";
    for (int i = 0; i < 100; ++i) wait(create_event(0, 1), kInfinite);  // waits reuse the places
  });
}

TEST_F(KernelObjectsTest, DuplicatedHandleStaysOpenUntilClosedAsOftenAsOpened) {
  struct Row {
    const char* name;
    bool file;
    uint32_t options;
    // A duplicate has the same value, so the entry counts how often it is open. Option 2 adds one
    // and needs two closes; option 3 adds one and closes the source, which leaves one.
    int closes_to_free;
  };
  const Row rows[] = {{"event", false, 2, 2},
                      {"file", true, 2, 2},
                      {"event, close source", false, 3, 1},
                      {"file, close source", true, 3, 1}};
  uint32_t n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    g_closed_files.clear();
    uint32_t h = row.file ? take_file(++n) : create_event(0, 0);
    EXPECT_EQ(duplicate(h, kScratch, row.options), 1u);
    EXPECT_EQ(guest_r32(kScratch), h);
    // Runs one time fewer than closes_to_free: once for the rows with 2, not at all for those with
    // 1. The close after the loop is the one that must free the entry.
    for (int i = 1; i < row.closes_to_free; ++i) {
      close(h);
      EXPECT_NE(emu_handle_entry(h), nullptr) << "still open after close " << i;
      EXPECT_TRUE(g_closed_files.empty());
    }
    close(h);
    EXPECT_EQ(emu_handle_entry(h), nullptr);
    // The file reaches the closer with the last close only, and exactly once; events never reach
    // it.
    EXPECT_EQ(g_closed_files.size(), row.file ? 1u : 0u);
  }
}

}  // namespace
