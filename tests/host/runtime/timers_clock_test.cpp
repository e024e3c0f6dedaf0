// The host clock with its pauses, and one-shot guest timers served by the timer thread.
#include <vector>

#include "host/runtime/guest_timers.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/scheduler.h"
#include "tests/kit/guest_test.h"

namespace {

class TimerTest : public GuestTest {};

constexpr uint32_t kTimersClockCallback = 0x402000, kOther = 0x402100;

TEST_F(TimerTest, ClockStandsStillWhilePausedAndContinuesWithoutAJump) {
  host_clock_advance(100);
  // The result is the paused state after the call, not a nesting count: two pauses are undone by
  // one resume.
  EXPECT_EQ(host_clock_pause(1), 1);
  EXPECT_EQ(host_clock_pause(1), 1);  // already paused: nothing changes
  // Time added during a pause is dropped, not saved up: the clock stays at 100, and the later 7 ms
  // bring it to 107 instead of 5107.
  host_clock_advance(5000);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 100.0);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 100.0);
  EXPECT_EQ(host_clock_pause(0), 0);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 100.0);
  host_clock_advance(7);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 107.0);
  EXPECT_EQ(host_clock_pause(0), 0);  // resuming when running changes nothing
  EXPECT_EQ(host_clock_paused(), 0);
}

TEST(HostClock, RealClockIsMonotonicAndStartsNearZero) {
  host_clock_reset();
  double a = host_clock_ms();
  double b = host_clock_ms();
  EXPECT_GE(a, 0.0);
  EXPECT_LT(a, 100.0);
  EXPECT_GE(b, a);
}

// A callback that re-arms itself 50 ms on, as the game's tick callback does.
std::vector<double> g_rearmed;
void rearm(GuestCpuState& c) {
  // Only the next due time is recorded and no new timer is added, so each case leaves exactly one
  // entry in g_rearmed.
  double due = guest_timer_base(kTimersClockCallback) + 50;
  g_rearmed.push_back(due);
  ret(c);
}

TEST_F(TimerTest, SelfRearmingCallbackKeepsItsCadenceUntilFarBehind) {
  struct Case {
    double clock;
    double due;
    double rearmed;
  };
  // Less than 100 ms late, the base is the timer's due time: at clock 1099 it is 1000, giving
  // 1050. From 100 ms on it is the clock itself: at 1100 it is 1100, giving 1150.
  const Case cases[] = {{1040, 1000, 1050}, {1150, 1000, 1200}, {1099, 1000, 1050}, {1100, 1000, 1150}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.clock);
    // Every case needs its own clock, since host_clock_advance adds to the current time. The
    // fixture is rebuilt by hand within the one test, and the callback must be registered after
    // that.
    TearDown();
    SetUp();
    g_rearmed.clear();
    dispatch_table_set(kTimersClockCallback, rearm);
    host_clock_advance(k.clock);
    run_guest([&](GuestCpuState&) {
      guest_timer_add(k.due, 1, kTimersClockCallback, 0);
      guest_wait([](void*) { return !g_rearmed.empty(); }, nullptr, -1);
    });
    ASSERT_EQ(g_rearmed.size(), 1u);
    EXPECT_DOUBLE_EQ(g_rearmed[0], k.rearmed);
  }
}

TEST_F(TimerTest, OrdinaryThreadCountsFromTheClock) {
  host_clock_advance(1040);
  // No timer is being served on this thread, so the base is the current clock even for a
  // callback's address.
  run_guest([&](GuestCpuState&) { EXPECT_DOUBLE_EQ(guest_timer_base(kTimersClockCallback), 1040.0); });
}

TEST_F(TimerTest, EarliestDueTimerRunsFirstAndEachFiresOnce) {
  std::vector<uint32_t> fired;
  fake_routine(kTimersClockCallback).body = [&](GuestCpuState& c) { fired.push_back(arg<0>(c)); };
  host_clock_advance(600);
  run_guest([&](GuestCpuState&) {
    guest_timer_add(500, 1, kTimersClockCallback, 0);
    guest_timer_add(400, 2, kTimersClockCallback, 0);
    guest_timer_add(400, 3, kTimersClockCallback, 0);  // same due: the one nearer the start of the table first
    guest_timer_add(900, 4, kTimersClockCallback, 0);  // not due yet
    // All but the timer due at 900 can fire at clock 600, so a count of 1 means that the other
    // three are done.
    guest_wait([](void*) { return guest_timer_count() == 1; }, nullptr, -1);
  });
  EXPECT_EQ(fired, (std::vector<uint32_t>{2, 3, 1}));
}

TEST_F(TimerTest, TimerFiresWhenTheClockReachesItsDueTime) {
  double fired_at = -1;
  fake_routine(kTimersClockCallback).body = [&](GuestCpuState&) { fired_at = host_clock_ms(); };
  run_guest([&](GuestCpuState&) {
    guest_timer_add(25, 1, kTimersClockCallback, 0);
    // The false predicate keeps main idle until 40, which lets the clock move past 25. The check
    // below allows the callback less than 2 ms of lateness.
    guest_wait([](void*) { return false; }, nullptr, 40);
  });
  EXPECT_GE(fired_at, 25.0);
  EXPECT_LT(fired_at, 27.0);
}

TEST_F(TimerTest, SixtyFifthPendingTimerIsFatal) {
  run_guest([&](GuestCpuState&) {
    // The due time of 1e9 ms is far off, so no timer fires and frees its entry while the table is
    // being filled.
    for (uint32_t i = 0; i < 64; ++i) guest_timer_add(1e9, i, kTimersClockCallback, 0);
    EXPECT_EQ(guest_timer_count(), 64);
    EXPECT_EQ(fatal_message_of([] { guest_timer_add(1e9, 64, kTimersClockCallback, 0); }), "timer table full");
  });
}

TEST_F(TimerTest, NextDueIsTheEarliestOfTheCallbacksTimers) {
  run_guest([&](GuestCpuState&) {
    // 0.0 stands for no pending timer of that callback. Timers are told apart by callback address,
    // so the one of kOther due at 100 does not affect the answer of 200 below.
    EXPECT_EQ(guest_timer_next_due(kTimersClockCallback), 0.0);
    guest_timer_add(300, 1, kTimersClockCallback, 0);
    guest_timer_add(200, 2, kTimersClockCallback, 0);
    guest_timer_add(100, 3, kOther, 0);
    EXPECT_EQ(guest_timer_next_due(kTimersClockCallback), 200.0);
    EXPECT_EQ(guest_timer_next_due(kOther), 100.0);
    EXPECT_EQ(guest_timer_next_due(0x403000), 0.0);
  });
}

}  // namespace

namespace {

// Loop back-edges of a busy guest loop, `slices` time slices' worth; answers the driven clock's
// advance over them.
double busy_loop_advance(uint32_t slices) {
  const double before = host_clock_ms();
  for (uint32_t i = 0; i < slices * static_cast<uint32_t>(kSliceBudget); ++i) guest_loop_tick();
  return host_clock_ms() - before;
}

class BusyStepTest : public GuestTest {
 protected:
  // The busy step is cleared here as well, so that a test which stops early does not hand its step
  // to the next one.
  void TearDown() override {
    host_clock_set_busy_step(0);
    GuestTest::TearDown();
  }
};

TEST_F(BusyStepTest, ABusyLoopMovesTheDrivenClockOnlyWithABusyStep) {
  double idle = -1, busy = -1, cleared = -1;
  run_guest([&](GuestCpuState&) {
    idle = busy_loop_advance(40);
    host_clock_set_busy_step(0.5);
    busy = busy_loop_advance(40);
    host_clock_set_busy_step(0);
    cleared = busy_loop_advance(40);
  });
  EXPECT_DOUBLE_EQ(idle, 0.0) << "without a busy step the clock waits for idle sleeps";
  // One step for each used-up slice: 40 slices, give or take the one the loop began inside.
  EXPECT_GE(busy, 0.5 * 39);
  // 40 slices at 0.5 ms make 20 ms. The loop may start in the middle of a slice, which shifts the
  // count by one at most: 19.5 to 20.5.
  EXPECT_LE(busy, 0.5 * 41);
  EXPECT_DOUBLE_EQ(cleared, 0.0);
}

TEST(HostClock, AResetClearsTheBusyStep) {
  host_clock_set_driven(true);
  host_clock_set_busy_step(2.0);
  host_clock_reset();
  // Driven mode is chosen again after the reset, so the reading below can move only by a step that
  // survived it.
  host_clock_set_driven(true);
  host_clock_busy_slice();
  EXPECT_DOUBLE_EQ(host_clock_ms(), 0.0);
  host_clock_set_busy_step(2.0);
  host_clock_busy_slice();
  EXPECT_DOUBLE_EQ(host_clock_ms(), 2.0);
  host_clock_reset();
}

TEST(HostClock, AReadStepMovesTheDrivenClockAfterEachReading) {
  host_clock_set_driven(true);
  host_clock_advance(5.0);
  host_clock_set_read_step(1.5);
  // The two readings are taken in the order written. The first gives 5.0 and moves the clock to
  // 6.5; the second gives 6.5 and leaves it at 8.0, which the third sees with the step already
  // off.
  const double first = host_clock_ms(), second = host_clock_ms();
  host_clock_set_read_step(0);
  const double third = host_clock_ms(), fourth = host_clock_ms();
  EXPECT_DOUBLE_EQ(first, 5.0) << "a reading gives the time before its step";
  EXPECT_DOUBLE_EQ(second, 6.5);
  EXPECT_DOUBLE_EQ(third, 8.0);
  EXPECT_DOUBLE_EQ(fourth, 8.0) << "with no step the clock stands between readings";
  host_clock_set_read_step(2.0);
  host_clock_reset();
  host_clock_set_driven(true);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 0.0);
  EXPECT_DOUBLE_EQ(host_clock_ms(), 0.0) << "a reset clears the read step";
  host_clock_reset();
}

}  // namespace
