// The service tick and its list of periodic routines: once per tick at most, due ticks and
// lateness, the drawing ended around the routines, re-entry, the main-thread check, and the list's
// compaction and limits.
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/lib/sys/tick/tick_fixture.h"

namespace {

constexpr uint32_t kRoutineA = 0x404000;
constexpr uint32_t kRoutineB = 0x404100;
constexpr uint32_t kRoutineC = 0x404200;
constexpr uint32_t kRoutineD = 0x404300;

struct Record {
  uint32_t routine;
  uint32_t interval;
  uint32_t due;
  bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Record& r) {
  return o << std::hex << "{" << r.routine << ", " << r.interval << ", " << r.due << "}";
}

class TickPeriodicTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    guest_w32(kServiceResultStart, 0);
    guest_w32(kServiceLastTick, 0);
    order.clear();
    contract_answer(*gfx_save, kGfxSaveContextContract, [this](GuestCpuState& c) {
      order.push_back("save");
      gfx_save_context_answer(c);
    });
    contract_answer(*gfx_end, kGfxEndContract, [this](GuestCpuState& c) {
      order.push_back("end");
      gfx_end_answer(c);
    });
    contract_answer(*gfx_restore, kGfxRestoreContextContract, [this](GuestCpuState& c) {
      order.push_back("restore");
      gfx_restore_context_answer(c, 1);
    });
  }

  static void set_counter(uint32_t v) { guest_w32(kTickCounter, v); }
  uint32_t service(uint32_t word = 0) { return guest(kTickService, {word}); }

  static std::vector<Record> records() {
    std::vector<Record> v;
    for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
      const uint32_t a = kServiceCallbacks + kServiceCallbackBytes * i;
      v.push_back({guest_r32(a), guest_r32(a + 4), guest_r32(a + 8)});
    }
    return v;
  }
  static void set_records(const std::vector<Record>& v) {
    for (uint32_t i = 0; i < kServiceCallbackSlots; ++i) {
      const uint32_t a = kServiceCallbacks + kServiceCallbackBytes * i;
      const Record r = i < v.size() ? v[i] : Record{0, 0, 0};
      guest_w32(a, r.routine);
      guest_w32(a + 4, r.interval);
      guest_w32(a + 8, r.due);
    }
  }

  // A periodic routine that records its calls and answers `result`.
  FakeRoutine& periodic(uint32_t address, uint32_t result = 0) {
    FakeRoutine& f = fake_routine(address);
    f.body = [this, address, result](GuestCpuState& c) {
      order.push_back("run " + std::to_string(address));
      c.eax = result;
    };
    return f;
  }

  std::vector<std::string> order;
};

TEST_F(TickPeriodicTest, RoutineRunsFirstAtItsDueTickWithItsLateness) {
  FakeRoutine& a = periodic(kRoutineA);
  set_counter(100);
  guest(kTickAddServiceCallback, {kRoutineA, 4, 0});
  EXPECT_EQ(records()[0], (Record{kRoutineA, 4, 104}));
  for (uint32_t t = 101; t <= 103; ++t) {
    set_counter(t);
    service(0x77);
  }
  EXPECT_TRUE(a.calls.empty());
  set_counter(107);
  service(0x77);
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].stack[0], 0x77u);   // the service tick's own word
  EXPECT_EQ(a.calls[0].stack[1], 3u);      // lateness
  EXPECT_EQ(a.calls[0].regs.eax, 3u);      // also in eax
  EXPECT_EQ(records()[0].due, 111u);
  EXPECT_EQ(guest_r32(kServiceLastTick), 107u);
}

TEST_F(TickPeriodicTest, AtMostOnePassPerTick) {
  FakeRoutine& a = periodic(kRoutineA);
  set_counter(10);
  guest(kTickAddServiceCallback, {kRoutineA, 0, 0});
  for (uint32_t t : {11u, 11u, 11u, 12u, 12u, 14u}) {
    set_counter(t);
    service();
  }
  ASSERT_EQ(a.calls.size(), 3u);  // at 11, 12 and 14: interval 0 runs in every pass
  EXPECT_EQ(a.calls[2].stack[1], 2u);  // due at the pass of 12, run at 14
  EXPECT_EQ(gfx_save->calls.size(), 3u);  // a call that finds no new tick touches nothing
  EXPECT_EQ(gfx_end->calls.size(), 3u);
  EXPECT_EQ(gfx_restore->calls.size(), 3u);
}

TEST_F(TickPeriodicTest, NewTickIsComparedSigned) {
  periodic(kRoutineA);
  set_records({{kRoutineA, 0, 0}});
  guest_w32(kServiceLastTick, 0x7FFFFFFF);
  set_counter(0x80000000);  // not greater, signed
  service();
  EXPECT_TRUE(order.empty());
  guest_w32(kServiceLastTick, 0xFFFFFFFF);
  set_counter(0);
  service();
  EXPECT_EQ(order.size(), 4u);  // save, end, run, restore
}

TEST_F(TickPeriodicTest, DueTickIsComparedSigned) {
  FakeRoutine& a = periodic(kRoutineA);
  // Due at -5: the pass at tick 5 is at or past it.
  set_records({{kRoutineA, 2, 0xFFFFFFFB}});
  set_counter(5);
  service();
  ASSERT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(a.calls[0].stack[1], 10u);
  EXPECT_EQ(records()[0].due, 7u);
  // Due at 0x80000000, the most negative tick: already passed.
  set_records({{kRoutineA, 2, 0x80000000}});
  set_counter(6);
  service();
  EXPECT_EQ(a.calls.size(), 2u);
  // Due at 0x7FFFFFFF: not reached by any pass.
  set_records({{kRoutineA, 2, 0x7FFFFFFF}});
  set_counter(7);
  service();
  EXPECT_EQ(a.calls.size(), 2u);
}

TEST_F(TickPeriodicTest, DrawingIsEndedAroundTheRoutinesAndRestoredFromTheSameBuffer) {
  periodic(kRoutineA);
  periodic(kRoutineB);
  set_records({{kRoutineA, 0, 0}, {kRoutineB, 0, 0}});
  set_counter(1);
  service();
  EXPECT_EQ(order, (std::vector<std::string>{"save", "end", "run " + std::to_string(kRoutineA),
                                             "run " + std::to_string(kRoutineB), "restore"}));
  ASSERT_EQ(gfx_save->calls.size(), 1u);
  ASSERT_EQ(gfx_restore->calls.size(), 1u);
  const uint32_t buffer = gfx_save->calls[0].stack[0];
  EXPECT_EQ(gfx_restore->calls[0].stack[0], buffer);
  // 112 bytes below the caller's stack words.
  EXPECT_LE(buffer + kServiceContextBytes, cpu.esp - 8);
  EXPECT_EQ(guest_r32(kServiceBusy), 0u);
}

TEST_F(TickPeriodicTest, ResultIsTheStartWordOredWithTheResultsOfTheRoutinesRun) {
  periodic(kRoutineA, 0x01);
  periodic(kRoutineB, 0x10);
  periodic(kRoutineC, 0x100);
  guest_w32(kServiceResultStart, 0x8000);
  set_records({{kRoutineA, 0, 0}, {kRoutineB, 5, 100}, {kRoutineC, 0, 0}});
  set_counter(1);
  EXPECT_EQ(service(), 0x8101u);  // B is not due
  EXPECT_EQ(service(), 0x8000u);  // same tick: no pass
  set_counter(100);
  EXPECT_EQ(service(), 0x8111u);
}

TEST_F(TickPeriodicTest, ServiceTickFromInsideAPassReturnsAtOnce) {
  uint32_t inner = 0xFFFF;
  FakeRoutine& a = fake_routine(kRoutineA);
  a.body = [&](GuestCpuState& c) {
    set_counter(guest_r32(kTickCounter) + 1);  // even with a new tick
    inner = guest(c, kTickService, {0});
    c.eax = 2;
  };
  guest_w32(kServiceResultStart, 0x40);
  set_records({{kRoutineA, 0, 0}});
  set_counter(1);
  EXPECT_EQ(service(), 0x42u);
  EXPECT_EQ(inner, 0x40u);
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_EQ(gfx_save->calls.size(), 1u);
  EXPECT_EQ(guest_r32(kServiceLastTick), 1u);
}

TEST_F(TickPeriodicTest, CallOffTheMainThreadIsFatal) {
  FakeRoutine& a = periodic(kRoutineA);
  contract_answer(*is_current, kThreadIsCurrentContract, [](GuestCpuState& c) { c.eax = 0; });
  set_records({{kRoutineA, 0, 0}});
  set_counter(1);
  service();
  EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{kMsgServiceNotMainThread}));
  ASSERT_FALSE(is_current->calls.empty());
  EXPECT_EQ(is_current->calls[0].stack[0], 0u);  // 0: the main thread
  EXPECT_EQ(a.calls.size(), 1u);  // should the fatal routine return, the pass goes on
}

TEST_F(TickPeriodicTest, MainThreadCheckUnderTheScheduler) {
  use_emulated_threads();
  constexpr uint32_t kOtherThread = 0x405000;
  FakeRoutine& other = fake_routine(kOtherThread);
  other.pop_bytes = 4;
  other.body = [this](GuestCpuState& c) {
    set_counter(5);
    guest(c, kTickService, {0});
  };
  run_guest([&](GuestCpuState& c) {
    main_thread = guest_current_thread();
    set_counter(1);
    guest(c, kTickService, {0});
    EXPECT_TRUE(diag_fatal->calls.empty());
    api(c, "CreateThread", {0, 0, kOtherThread, 0, 0, 0});
    sleep_ms(c, 5);
  });
  EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{kMsgServiceNotMainThread}));
  EXPECT_EQ(guest_r32(kServiceLastTick), 5u);
}

TEST_F(TickPeriodicTest, ListMutexIsMadeOnceAndGuardsTheDueTickUpdate) {
  std::vector<uint32_t> depth_when_updated;
  FakeRoutine& a = periodic(kRoutineA);
  a.body = [&](GuestCpuState& c) {
    EXPECT_EQ(mutex_depth, 0u);  // the routines run without the list mutex
    c.eax = 0;
  };
  set_counter(1);
  guest(kTickAddServiceCallback, {kRoutineA, 3, 0});
  EXPECT_EQ(create_mutex->calls.size(), 1u);
  const uint32_t mutex = guest_r32(kServiceListMutex);
  EXPECT_NE(mutex, 0u);
  set_counter(4);
  service();
  guest(kTickRemoveServiceCallback, {kRoutineA});
  EXPECT_EQ(create_mutex->calls.size(), 1u);
  EXPECT_EQ(mutex_depth, 0u);
  for (const FakeCall& call : lock_mutex->calls) EXPECT_EQ(call.stack[0], mutex);
  EXPECT_EQ(lock_mutex->calls.size(), 3u);  // add, due-tick update, remove

  // The first use may be a pass or a removal.
  for (int first : {0, 1}) {
    TearDown();
    SetUp();
    guest_w32(kServiceListMutex, 0);
    set_counter(1);
    if (first == 0) {
      service();
    } else {
      guest(kTickRemoveServiceCallback, {kRoutineA});
    }
    EXPECT_EQ(create_mutex->calls.size(), 1u);
    EXPECT_NE(guest_r32(kServiceListMutex), 0u);
  }
}

TEST_F(TickPeriodicTest, RoutineThatRemovesItselfKeepsTheListConsistent) {
  // The serial-line pattern: interval 0, removing itself. The record at its place then holds the
  // next routine, whose due tick is left alone and which waits for the next pass.
  FakeRoutine& a = fake_routine(kRoutineA);
  a.body = [this](GuestCpuState& c) {
    guest(c, kTickRemoveServiceCallback, {kRoutineA});
    c.eax = 0;
  };
  FakeRoutine& b = periodic(kRoutineB);
  set_records({{kRoutineA, 0, 0}, {kRoutineB, 0, 0}});
  set_counter(1);
  service();
  EXPECT_EQ(a.calls.size(), 1u);
  EXPECT_TRUE(b.calls.empty());
  EXPECT_EQ(records()[0], (Record{kRoutineB, 0, 0}));
  set_counter(2);
  service();
  EXPECT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(records()[0].due, 2u);
}

TEST_F(TickPeriodicTest, AddingAListedRoutineKeepsItsIntervalAndDueTick) {
  set_counter(10);
  guest(kTickAddServiceCallback, {kRoutineA, 4, 0});
  set_counter(12);
  guest(kTickAddServiceCallback, {kRoutineA, 9, 0});
  guest(kTickAddServiceCallback, {kRoutineB, 1, 0});
  guest(kTickAddServiceCallback, {0, 1, 0});  // 0 is never added
  EXPECT_EQ(records(), (std::vector<Record>{{kRoutineA, 4, 14}, {kRoutineB, 1, 13}, {0, 0, 0}, {0, 0, 0},
                                            {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  EXPECT_EQ(mutex_depth, 0u);
}

TEST_F(TickPeriodicTest, NinthRoutineIsFatalAndAddsNothing) {
  std::vector<Record> full;
  for (uint32_t i = 0; i < 8; ++i) full.push_back({kRoutineA + 0x10 * i, i, 100 + i});
  set_records(full);
  guest(kTickAddServiceCallback, {kRoutineA + 0x10 * 5, 1, 0});
  EXPECT_TRUE(diag_fatal->calls.empty());
  guest(kTickAddServiceCallback, {kRoutineD, 1, 0});
  EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{kMsgServiceListFull}));
  EXPECT_EQ(records(), full);
  EXPECT_EQ(mutex_depth, 0u);
}

struct RemoveCase {
  const char* name;
  std::vector<Record> before;
  uint32_t routine;
  std::vector<Record> after;
};

TEST_F(TickPeriodicTest, RemovingMovesTheLaterRecordsDownWhole) {
  const Record A{kRoutineA, 1, 11}, B{kRoutineB, 2, 22}, C{kRoutineC, 3, 33}, D{kRoutineD, 4, 44};
  const Record Z{0, 0, 0};
  std::vector<Record> eight;
  for (uint32_t i = 0; i < 8; ++i) eight.push_back({0x406000 + 0x10 * i, i + 1, 1000 + i});
  std::vector<Record> eight_less_2 = eight;
  eight_less_2.erase(eight_less_2.begin() + 2);
  // The last record's routine word is cleared; its interval and due tick stay as they were.
  eight_less_2.push_back({0, eight[7].interval, eight[7].due});
  const RemoveCase cases[] = {
      {"second of three", {A, B, C}, kRoutineB, {A, C, Z, Z, Z, Z, Z, Z}},
      {"first", {A, B, C}, kRoutineA, {B, C, Z, Z, Z, Z, Z, Z}},
      {"not listed", {A, B, C}, kRoutineD, {A, B, C, Z, Z, Z, Z, Z}},
      {"third of a full list", eight, eight[2].routine, eight_less_2},
      {"last of a full list", eight, eight[7].routine,
       {eight[0], eight[1], eight[2], eight[3], eight[4], eight[5], eight[6], {0, 8, 1007}}},
      {"only", {D}, kRoutineD, {Z, Z, Z, Z, Z, Z, Z, Z}},
  };
  for (const RemoveCase& k : cases) {
    SCOPED_TRACE(k.name);
    set_records(k.before);
    guest(kTickRemoveServiceCallback, {k.routine});
    EXPECT_EQ(records(), k.after);
    EXPECT_EQ(mutex_depth, 0u);
  }
}

TEST_F(TickPeriodicTest, RoutineOfIntervalFourAcrossManyPasses) {
  FakeRoutine& a = periodic(kRoutineA);
  set_counter(100);
  guest(kTickAddServiceCallback, {kRoutineA, 4, 0});
  // Passes at irregular ticks: the routine runs at the first pass at or past each due tick, and
  // the next due tick counts from the pass, not from the old due tick.
  const uint32_t passes[] = {101, 104, 105, 106, 109, 113, 120, 121, 124, 125};
  std::vector<std::pair<uint32_t, uint32_t>> runs;  // tick, lateness
  for (uint32_t t : passes) {
    set_counter(t);
    const size_t before = a.calls.size();
    service();
    if (a.calls.size() > before) runs.push_back({t, a.calls.back().stack[1]});
  }
  EXPECT_EQ(runs, (std::vector<std::pair<uint32_t, uint32_t>>{{104, 0}, {109, 1}, {113, 0}, {120, 3}, {124, 0}}));
}

}  // namespace
