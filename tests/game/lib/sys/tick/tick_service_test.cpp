// The tick service: start-up checks and their failures, the timer callback's delays, the table
// of tick routines, the stop; and, with the emulated threads and timers on the driven clock, the
// worker counting ticks at the game's rate.
#include <cstdint>
#include <string>
#include <vector>

#include "host/runtime/scheduler_state.h"
#include "tests/game/lib/sys/tick/tick_fixture.h"

namespace {

// These are guest addresses. Most tests only store them in the table and compare them. They get
// code to run only where recording_routine installs a body, so nothing may call them before that.
constexpr uint32_t kServiceRoutineA = 0x402000;
constexpr uint32_t kServiceRoutineB = 0x402010;
constexpr uint32_t kServiceRoutineC = 0x402020;
constexpr uint32_t kServiceRoutineD = 0x402030;
constexpr uint32_t kRoutineE = 0x402040;
constexpr uint32_t kHook = 0x402100;

// The time in ms at which the k-th timer after the start fires: the delays telescope, so their
// sum is the exact multiple of the 16.16 period, truncated.
uint32_t firing_time(int32_t rate, uint32_t k) {
  // The period is ms per tick in 16.16 form, truncated by the integer division: 60 gives 1092266
  // (0x10AAAA). The product needs 64 bits, since 300 periods at rate 1 are about 19.7 thousand
  // million. At 60 the firings come at 16, 33 and 49 ms; the third is 49 and not 50 because 3 *
  // 1092266 falls two units short of 50 * 65536.
  const uint64_t period = static_cast<uint64_t>(65536000 / rate);
  return static_cast<uint32_t>(k * period / 65536);
}

// Scales the whole elapsed time at once, so no rounding error builds up from tick to tick: 54 ms
// still gives 0, 55 ms gives 1 and 1000 ms gives 18.
uint32_t pc_count_at(uint32_t ms) { return static_cast<uint32_t>(static_cast<uint64_t>(ms) * 1193 / 65536); }

class TickServiceTest : public TickTest {
 protected:
  // A negative rate travels as its two's complement word, so -5 arrives as 0xFFFFFFFB.
  void start(uint32_t rate) { guest(kTickStart, {rate}); }
  // The five callback words; the callback removes them itself.
  void fire_callback() {
    // The stack pointer is taken before the five words are pushed. It matches again only if the
    // callback pops exactly those five.
    const uint32_t esp = cpu.esp;
    call_stdcall(cpu, kTickTimerCallback, kReturn, {7, 0, 0, 0, 0});
    EXPECT_EQ(cpu.esp, esp);
  }
};

// ---- start ----

struct RateCase {
  int32_t rate;
  uint32_t first_fatal;  // 0: none
  // The value left in kTickRate after the start. It differs from the requested rate only where
  // that was out of range; a rate whose period is too short stays stored although the service does
  // not run.
  int32_t rate_used;
};

TEST_F(TickServiceTest, RateOutsideTheRangeIsFatalAndFallsBackToOneHundred) {
  // The rows sit on both edges of each limit: 10000 is still in range and 10001 is not, while 1000
  // gives exactly 65536, which is 1 ms, and 1001 gives 65470, just under it.
  const RateCase cases[] = {
      {0, kMsgTickBadRate, 100},          {10001, kMsgTickBadRate, 100},
      {-5, kMsgTickBadRate, 100},         {1, 0, 1},
      {60, 0, 60},                        {1000, 0, 1000},
      {1001, kMsgTickPeriodTooShort, 1001}, {10000, kMsgTickPeriodTooShort, 10000},
  };
  for (const RateCase& k : cases) {
    SCOPED_TRACE(k.rate);
    // A fresh fixture for each row. Otherwise the service would still be running from the row
    // before, and the recorded calls would add up.
    TearDown();
    SetUp();
    start(static_cast<uint32_t>(k.rate));
    if (k.first_fatal == 0) {
      EXPECT_TRUE(diag_fatal->calls.empty());
      EXPECT_EQ(guest_r32(kTickRunning), 1u);
    } else {
      // The recorded fatal routine returns to its caller, unlike a real abort, so the test can see
      // what the start does afterwards: it goes on after a bad rate but gives up after a short
      // period.
      ASSERT_FALSE(diag_fatal->calls.empty());
      EXPECT_EQ(diag_fatal->calls[0].stack[0], k.first_fatal);
      if (k.first_fatal == kMsgTickBadRate) {
        EXPECT_EQ(diag_fatal->calls[0].stack[1], static_cast<uint32_t>(k.rate));  // the rate as argument
        EXPECT_EQ(guest_r32(kTickRunning), 1u);                                   // goes on at 100
      } else {
        EXPECT_EQ(guest_r32(kTickRunning), 0u);
        EXPECT_TRUE(thread_create->calls.empty());
      }
    }
    EXPECT_EQ(guest_rs32(kTickRate), k.rate_used);
    // Derived from the rate actually used, so the rejected rates all show 655360, the period of
    // 100.
    EXPECT_EQ(guest_r32(kTickPeriod), static_cast<uint32_t>(65536000 / k.rate_used));
    EXPECT_EQ(mutex_depth, 0u);  // the tick mutex is released on every path
  }
}

TEST_F(TickServiceTest, StartResetsTheCountsAndSetsUpWorkerTimerAndExitRoutine) {
  // Non-zero values in all four words, so that a word the start forgot to reset would show.
  guest_w32(kTickCounter, 55);
  guest_w32(kTickPcTimerCount, 66);
  guest_w32(kTickFraction, 77);
  guest_w32(kTickClearedWord, 88);
  start(60);
  EXPECT_EQ(guest_r32(kTickPeriod), 0x10AAAAu);
  EXPECT_EQ(guest_r32(kTickCounter), 0u);
  EXPECT_EQ(guest_r32(kTickPcTimerCount), 0u);
  EXPECT_EQ(guest_r32(kTickClearedWord), 0u);
  EXPECT_EQ(guest_r32(kTickResolution), 1u);
  EXPECT_EQ(guest_r32(kTickMutex), next_recorded_handle);
  EXPECT_EQ(create_mutex->calls.size(), 1u);

  ASSERT_EQ(thread_create->calls.size(), 1u);
  EXPECT_EQ(thread_create->calls[0].stack,
            (std::vector<uint32_t>{kTickThread, 0, 3, 0xFFFFFFFF, kTickWorker}));
  ASSERT_EQ(begin_period->calls.size(), 1u);
  EXPECT_EQ(begin_period->calls[0][0], 1u);
  ASSERT_EQ(sys_on_exit->calls.size(), 1u);
  EXPECT_EQ(sys_on_exit->calls[0].stack[0], kTickStop);

  // The first timer is armed by the start itself, which also wakes the worker once.
  ASSERT_EQ(set_timer->calls.size(), 1u);
  // 16 is the whole part of the period 0x10AAAA, and 1 is the resolution also passed to
  // begin_period.
  EXPECT_EQ(set_timer->calls[0], (std::vector<uint32_t>{16, 1, kTickTimerCallback, 0}));
  EXPECT_EQ(guest_r32(kTickPendingTimer), recorded_timer_id);
  ASSERT_EQ(set_event->calls.size(), 1u);
  EXPECT_EQ(set_event->calls[0].stack[0], kTickWorker);
  EXPECT_EQ(background_signal->calls.size(), 1u);
  // The part of a ms not yet waited for is kept for the next delay: 0xAAAA + 0x10AAAA = 0x115554
  // gives 17 ms and leaves 0x5554.
  EXPECT_EQ(guest_r32(kTickFraction), 0x10AAAAu & 0xFFFFu);
  EXPECT_EQ(mutex_depth, 0u);
}

TEST_F(TickServiceTest, SecondStartChangesTheRateWithoutNewThreadOrTimer) {
  start(60);
  // One firing after the start leaves the fraction at 0x5554, so the zero expected after the
  // second start is a real reset.
  fire_callback();
  guest_w32(kTickCounter, 500);
  guest_w32(kTickPcTimerCount, 9);
  start(100);
  EXPECT_EQ(guest_rs32(kTickRate), 100);
  EXPECT_EQ(guest_r32(kTickPeriod), 655360u);
  EXPECT_EQ(guest_r32(kTickCounter), 0u);
  EXPECT_EQ(guest_r32(kTickPcTimerCount), 0u);
  EXPECT_EQ(guest_r32(kTickFraction), 0u);
  EXPECT_EQ(thread_create->calls.size(), 1u);
  EXPECT_EQ(sys_on_exit->calls.size(), 1u);
  EXPECT_EQ(set_timer->calls.size(), 2u);  // the pending timer re-arms with the new period
  fire_callback();
  // 655360 is 10 ms exactly, and no remainder of the old rate is carried over.
  EXPECT_EQ(timer_delays.back(), 10u);
}

struct CapsCase {
  uint32_t min, max, resolution;
};

TEST_F(TickServiceTest, ResolutionComesFromTheTimerCapabilities) {
  // The expected resolution is the minimum raised to at least 1 and then limited to the maximum.
  // The order matters in the row {5, 3}: the maximum is applied last and gives 3. All results stay
  // below the 16.67 ms of rate 60, so each start succeeds.
  const CapsCase cases[] = {{1, 1000000, 1}, {0, 1000000, 1}, {0, 5, 1}, {5, 3, 3}, {2, 2, 2}, {4, 100, 4}};
  for (const CapsCase& k : cases) {
    SCOPED_TRACE(testing::Message() << k.min << " " << k.max);
    TearDown();
    SetUp();
    caps_min = k.min;
    caps_max = k.max;
    start(60);
    EXPECT_EQ(guest_r32(kTickResolution), k.resolution);
    ASSERT_EQ(begin_period->calls.size(), 1u);
    EXPECT_EQ(begin_period->calls[0][0], k.resolution);
    ASSERT_EQ(set_timer->calls.size(), 1u);
    // The timer must be armed with the same resolution that was requested for the period.
    EXPECT_EQ(set_timer->calls[0][1], k.resolution);
  }
}

TEST_F(TickServiceTest, PeriodShorterThanTheResolutionIsFatal) {
  caps_min = 17;  // 60 a second needs 16.67 ms
  start(60);
  EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{kMsgTickPeriodTooShort}));
  EXPECT_EQ(guest_r32(kTickRunning), 0u);
  EXPECT_TRUE(thread_create->calls.empty());
  // Started again on the same fixture: the failed start must leave nothing behind that blocks a
  // later one. 16 ms is 1048576 in 16.16 and fits into the period 1092266, while 17 ms is 1114112
  // and does not.
  caps_min = 16;
  start(60);
  EXPECT_EQ(guest_r32(kTickRunning), 1u);
}

TEST_F(TickServiceTest, FailuresDuringSetUpAreFatalAndLeaveTheServiceStopped) {
  struct Case {
    const char* what;
    uint32_t message;
    size_t thread_create_calls;
    bool worker_woken;
  };
  // The rows follow the order of the set-up, and the call counts show how far it got: the
  // capabilities are read before the thread is created, and the period is begun after it. Only in
  // the last row is there a worker to wake.
  const Case cases[] = {
      {"caps", kMsgTickDevCapsFailed, 0, false},
      {"thread", kMsgTickNoWorker, 1, false},
      {"begin", kMsgTickBeginPeriodFailed, 1, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TearDown();
    SetUp();
    const std::string what = k.what;
    if (what == "caps") caps_result = 97;
    if (what == "thread") thread_create_fails = true;
    if (what == "begin") begin_period->fn = [](uint32_t) { return 97u; };
    start(60);
    // The exact list also proves that the start gives up at the first failure, with no second
    // message from a later step.
    EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{k.message}));
    EXPECT_EQ(guest_r32(kTickRunning), 0u);
    EXPECT_EQ(thread_create->calls.size(), k.thread_create_calls);
    // A woken worker finds the service not running and ends.
    EXPECT_EQ(set_event->calls.size(), k.worker_woken ? 1u : 0u);
    EXPECT_TRUE(set_timer->calls.empty());
    // The stop is registered as exit routine only once everything else has succeeded, so a failed
    // start leaves none registered.
    EXPECT_TRUE(sys_on_exit->calls.empty());
    EXPECT_EQ(mutex_depth, 0u);
  }
}

// ---- the timer callback ----

TEST_F(TickServiceTest, TimerDelaysAverageTheExactPeriod) {
  start(60);
  for (int i = 0; i < 11; ++i) fire_callback();
  // Twelve delays come from eleven callbacks because the start arms the first timer itself. Their
  // running sums are 16, 33, 49, 66, 83, 99 and so on.
  EXPECT_EQ(timer_delays, (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16, 17, 17, 16}));

  for (int32_t rate : {1, 7, 60, 70, 100, 333, 1000}) {
    SCOPED_TRACE(rate);
    TearDown();
    SetUp();
    start(static_cast<uint32_t>(rate));
    for (int i = 0; i < 299; ++i) fire_callback();
    ASSERT_EQ(timer_delays.size(), 300u);
    uint32_t total = 0;
    // The sum is compared after every firing and not just at the end, so an error of 1 ms shows at
    // the firing where it begins, even if a later delay would make up for it.
    for (uint32_t k = 0; k < timer_delays.size(); ++k) {
      total += timer_delays[k];
      ASSERT_EQ(total, firing_time(rate, k + 1)) << "firing " << k + 1;
    }
    // One wake-up per armed timer: the one from the start and 299 from the callbacks.
    EXPECT_EQ(set_event->calls.size(), 300u);
    EXPECT_EQ(background_signal->calls.size(), 300u);
  }
}

TEST_F(TickServiceTest, CallbackOfAStoppedServiceArmsNothingButWakesTheWorker) {
  start(60);
  // The flag is cleared directly, without kTickStop, to look at the callback alone in the state it
  // meets while a stop is waiting.
  guest_w32(kTickRunning, 0);
  fire_callback();
  EXPECT_EQ(guest_r32(kTickPendingTimer), 0u);
  EXPECT_EQ(set_timer->calls.size(), 1u);  // only the one of the start
  // The wake-up must come even without a new timer, because a worker waiting for its event would
  // otherwise not notice that the service has stopped.
  EXPECT_EQ(set_event->calls.size(), 2u);
  EXPECT_EQ(background_signal->calls.size(), 2u);
}

TEST_F(TickServiceTest, TimerThatCannotBeArmedIsFatalAndTheWorkerIsStillWoken) {
  start(60);
  // Set after the start, so that the first timer is armed normally and the failure falls on the
  // re-arming in the callback.
  set_timer_fails = true;
  fire_callback();
  EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{kMsgTickSetEventFailed}));
  // The id of the fired timer must not stay here: a stop waits for the pending timer, and this one
  // will not fire again.
  EXPECT_EQ(guest_r32(kTickPendingTimer), 0u);
  EXPECT_EQ(set_event->calls.size(), 2u);
  EXPECT_EQ(background_signal->calls.size(), 2u);
}

// ---- the table of tick routines ----

TEST_F(TickServiceTest, AddingKeepsTheTableCompactAndIgnoresListedRoutinesAndZero) {
  guest(kTickAddCallback, {kServiceRoutineA});
  guest(kTickAddCallback, {kServiceRoutineB});
  guest(kTickAddCallback, {kServiceRoutineA});
  guest(kTickAddCallback, {0});
  guest(kTickAddCallback, {kServiceRoutineC});
  EXPECT_EQ(tick_table(), (std::vector<uint32_t>{kServiceRoutineA, kServiceRoutineB, kServiceRoutineC, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(lock_mutex->calls.empty());  // before the first start there is no mutex
  EXPECT_TRUE(diag_fatal->calls.empty());

  start(60);
  guest(kTickAddCallback, {kServiceRoutineD});
  guest(kTickAddCallback, {kServiceRoutineB});
  EXPECT_EQ(tick_table(), (std::vector<uint32_t>{kServiceRoutineA, kServiceRoutineB, kServiceRoutineC, kServiceRoutineD, 0, 0, 0, 0}));
  // The second add finds its routine already listed but still takes the mutex, because the search
  // itself reads the shared table.
  EXPECT_EQ(lock_mutex->calls.size(), 3u);  // the start's and one per add
  EXPECT_EQ(lock_mutex->calls.back().stack[0], guest_r32(kTickMutex));
  EXPECT_EQ(mutex_depth, 0u);
}

TEST_F(TickServiceTest, AddingAFreedSlotAfterAHoleUsesTheFirstEmptySlot) {
  set_tick_table({kServiceRoutineA, 0, kServiceRoutineB});  // not compact: the add still finds B listed
  // The search has to pass the hole in slot 1 before it may conclude that B is missing. Taking the
  // first empty slot at once would list B twice.
  guest(kTickAddCallback, {kServiceRoutineB});
  guest(kTickAddCallback, {kServiceRoutineC});
  EXPECT_EQ(tick_table(), (std::vector<uint32_t>{kServiceRoutineA, kServiceRoutineC, kServiceRoutineB, 0, 0, 0, 0, 0}));
}

TEST_F(TickServiceTest, NinthRoutineIsFatalAndChangesNothing) {
  std::vector<uint32_t> full;
  for (uint32_t i = 0; i < 8; ++i) {
    // The entries are 0x402000, 0x402100 and so on up to 0x402700, so they are all different and
    // the later 0x403040 is not among them.
    guest(kTickAddCallback, {kServiceRoutineA + 0x100 * i});
    full.push_back(kServiceRoutineA + 0x100 * i);
  }
  EXPECT_TRUE(diag_fatal->calls.empty());
  guest(kTickAddCallback, {kServiceRoutineA + 0x100 * 3});  // listed: no error even when full
  EXPECT_TRUE(diag_fatal->calls.empty());
  guest(kTickAddCallback, {kRoutineE + 0x1000});
  EXPECT_EQ(fatal_messages(), (std::vector<uint32_t>{kMsgTickTableFull}));
  EXPECT_EQ(tick_table(), full);
}

struct ServiceRemoveCase {
  const char* name;
  std::vector<uint32_t> before;
  uint32_t routine;
  std::vector<uint32_t> after;
};

TEST_F(TickServiceTest, RemovingMovesTheLaterRoutinesDown) {
  const uint32_t A = kServiceRoutineA, B = kServiceRoutineB, C = kServiceRoutineC, D = kServiceRoutineD, E = kRoutineE;
  const uint32_t F = 0x402050, G = 0x402060, H = 0x402070;
  // The rows share one fixture, since each one writes its own table first. In the full tables the
  // freed last slot must become 0: moving the others down without clearing it would leave H listed
  // twice. Removing from slot 7 has nothing to move.
  const ServiceRemoveCase cases[] = {
      {"slot 2 of five", {A, B, C, D, E}, C, {A, B, D, E, 0, 0, 0, 0}},
      {"first", {A, B, C}, A, {B, C, 0, 0, 0, 0, 0, 0}},
      {"last of three", {A, B, C}, C, {A, B, 0, 0, 0, 0, 0, 0}},
      {"not listed", {A, B, C}, D, {A, B, C, 0, 0, 0, 0, 0}},
      {"from a full table", {A, B, C, D, E, F, G, H}, B, {A, C, D, E, F, G, H, 0}},
      {"slot 7 of a full table", {A, B, C, D, E, F, G, H}, H, {A, B, C, D, E, F, G, 0}},
      {"only", {A}, A, {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const ServiceRemoveCase& k : cases) {
    SCOPED_TRACE(k.name);
    set_tick_table(k.before);
    guest(kTickRemoveCallback, {k.routine});
    EXPECT_EQ(tick_table(), k.after);
  }
}

TEST_F(TickServiceTest, CountIsTheNumberOfLeadingRoutines) {
  guest(kTickAddCallback, {kServiceRoutineA});
  guest(kTickAddCallback, {kServiceRoutineB});
  guest(kTickAddCallback, {kServiceRoutineC});
  // The removal closes the gap, leaving A and C in the first two slots. That is why the count is 2
  // and not 1.
  guest(kTickRemoveCallback, {kServiceRoutineB});
  // A marker, so that the 2 expected in EDX can only come from the routine, which returns the
  // count in both registers.
  cpu.edx = 0xDEAD;
  EXPECT_EQ(guest(kTickCallbackCount), 2u);
  EXPECT_EQ(cpu.edx, 2u);
  set_tick_table({kServiceRoutineA, 0, kServiceRoutineB});
  // The count ends at the first zero slot, so B behind the hole is not included.
  EXPECT_EQ(guest(kTickCallbackCount), 1u);
  set_tick_table({1, 2, 3, 4, 5, 6, 7, 8});
  guest_w32(kTickRoutines + 32, 9);  // the word after the table is not looked at
  EXPECT_EQ(guest(kTickCallbackCount), 8u);
  EXPECT_EQ(cpu.edx, 8u);
  set_tick_table({});
  EXPECT_EQ(guest(kTickCallbackCount), 0u);
}

TEST_F(TickServiceTest, PriorityHookIsStoredAndReturned) {
  EXPECT_EQ(guest(kTickSetPriorityHook, {kHook}), kHook);
  EXPECT_EQ(guest_r32(kTickPriorityHook), kHook);
  // The result is the hook just stored and not the one before it, which was still kHook at this
  // call.
  EXPECT_EQ(guest(kTickSetPriorityHook, {0}), 0u);
  EXPECT_EQ(guest_r32(kTickPriorityHook), 0u);
  EXPECT_TRUE(lock_mutex->calls.empty());
}

// ---- stop ----

TEST_F(TickServiceTest, StopOfAServiceNotRunningDoesNothing) {
  guest(kTickStop);
  EXPECT_TRUE(lock_mutex->calls.empty());
  EXPECT_TRUE(end_period->calls.empty());
}

TEST_F(TickServiceTest, StopEndsThePeriodClosesTheMutexAndKeepsRegisters) {
  // A minimum of 2 makes the resolution differ from the usual 1, so the test sees that the period
  // is ended with the value it was begun with.
  caps_min = 2;
  start(60);
  const uint32_t mutex = guest_r32(kTickMutex);
  // Timers do not fire by themselves in this fixture, so a stop that found one pending would have
  // nothing to end its wait.
  guest_w32(kTickPendingTimer, 0);  // as after the last firing
  // ECX and EDX may normally be changed by a call. This routine has to keep them, so both get
  // markers.
  cpu.ecx = 0x1111;
  cpu.edx = 0x2222;
  guest(kTickStop);
  EXPECT_EQ(cpu.ecx, 0x1111u);
  EXPECT_EQ(cpu.edx, 0x2222u);
  EXPECT_EQ(guest_r32(kTickRunning), 0u);
  ASSERT_EQ(end_period->calls.size(), 1u);
  EXPECT_EQ(end_period->calls[0][0], 2u);
  ASSERT_EQ(close_handle->calls.size(), 1u);
  EXPECT_EQ(close_handle->calls[0].stack[0], mutex);
  EXPECT_EQ(guest_r32(kTickMutex), 0u);
  EXPECT_TRUE(sleep_ms_fake->calls.empty());
  guest(kTickStop);
  // Begin and end of the period must pair up, so the second stop may not end it again.
  EXPECT_EQ(end_period->calls.size(), 1u);
}

// ---- with the worker on a guest thread ----

class TickWorkerTest : public TickServiceTest {
 protected:
  void SetUp() override {
    TickServiceTest::SetUp();
    // Goes on top of the base set-up, and the rate loop below calls this override again to get
    // fresh threads and a fresh clock for each rate.
    use_emulated_threads();
  }

  // A snapshot taken inside a call. The counter already includes the tick being served, so the
  // first tick shows 1.
  struct TickSeen {
    uint32_t routine;
    uint32_t ms;
    uint32_t counter;
    uint32_t pc_count;
    bool on_worker;
    bool mutex_held;
  };

  // A tick routine (or hook) at `address` that records what it sees.
  void recording_routine(uint32_t address) {
    fake_routine(address).body = [this, address](GuestCpuState&) {
      const HandleEntry* m = emu_handle_entry(guest_r32(kTickMutex));
      seen.push_back({address, static_cast<uint32_t>(host_clock_ms()), guest_r32(kTickCounter),
                      guest_r32(kTickPcTimerCount), worker && guest_current_thread() == worker,
                      m && m->owner == guest_current_thread() && m->lock_count > 0});
    };
  }

  // Belongs to the fixture object and so survives a manual TearDown and SetUp. A test that loops
  // has to clear it.
  std::vector<TickSeen> seen;
};

TEST_F(TickWorkerTest, CountsTheFirstTickAtOnceThenOneTickPerFiringAtTheRate) {
  for (int32_t rate : {60, 100, 1000, 7}) {
    SCOPED_TRACE(rate);
    TearDown();
    SetUp();
    seen.clear();
    recording_routine(kServiceRoutineA);
    recording_routine(kHook);
    // At 7 a second the ticks are about 143 ms apart, so the longer run yields 15 of them instead
    // of 8.
    const uint32_t run_ms = rate == 7 ? 2000 : 1000;
    run_guest([&](GuestCpuState& c) {
      guest(c, kTickAddCallback, {kServiceRoutineA});
      guest(c, kTickSetPriorityHook, {kHook});
      guest(c, kTickStart, {static_cast<uint32_t>(rate)});
      // Lets the worker run without moving the clock, which is why the first tick is counted at 0
      // ms.
      settle();
      EXPECT_EQ(guest_r32(kTickCounter), 1u);  // without waiting a period
      EXPECT_EQ(host_clock_ms(), 0.0);
      sleep_ms(c, run_ms);
    });
    ASSERT_TRUE(worker);
    EXPECT_EQ(guest_thread_priority(worker), 3);  // time-critical
    // Every tick: the hook first, then the routine, both on the worker with the mutex held.
    ASSERT_GE(seen.size(), 4u);
    ASSERT_EQ(seen.size() % 2, 0u);
    uint32_t ticks = static_cast<uint32_t>(seen.size() / 2);
    for (uint32_t k = 0; k < ticks; ++k) {
      SCOPED_TRACE(k);
      const TickSeen& hook = seen[2 * k];
      const TickSeen& routine = seen[2 * k + 1];
      EXPECT_EQ(hook.routine, kHook);
      EXPECT_EQ(routine.routine, kServiceRoutineA);
      // Tick k is served at the k-th firing time, with the start as time 0. At 60 the third tick
      // has k = 2, comes at 33 ms and shows counter 3.
      EXPECT_EQ(routine.counter, k + 1);
      EXPECT_EQ(routine.ms, firing_time(rate, k));
      EXPECT_EQ(hook.ms, routine.ms);
      EXPECT_EQ(routine.pc_count, pc_count_at(routine.ms));
      EXPECT_TRUE(routine.on_worker);
      EXPECT_TRUE(routine.mutex_held);
      EXPECT_TRUE(hook.mutex_held);
    }
    // All firings up to the end of the sleep were served.
    EXPECT_LE(firing_time(rate, ticks - 1), run_ms);
    // Together with the line above this fixes the number of ticks: none is missing and none is
    // extra. At 100 there are 101, since the firing at exactly 1000 ms is still served.
    EXPECT_GT(firing_time(rate, ticks), run_ms);
    if (rate == 1000) {
      EXPECT_EQ(guest_r32(kTickPcTimerCount), 18u);
    }
    EXPECT_TRUE(diag_fatal->calls.empty());
  }
}

TEST_F(TickWorkerTest, TicksWithoutRoutinesStillAdvanceTheCounters) {
  run_guest([&](GuestCpuState& c) {
    guest(c, kTickStart, {1000});
    sleep_ms(c, 500);
    // The timer due at 500 ms coincides with the end of the sleep, so the worker gets its turn
    // before the counters are read.
    settle();
  });
  EXPECT_EQ(guest_r32(kTickCounter), 501u);  // at 0, 1, ..., 500 ms
  EXPECT_EQ(guest_r32(kTickPcTimerCount), pc_count_at(500));
}

TEST_F(TickWorkerTest, StopWaitsForThePendingTimerAndTheWorkerEnds) {
  recording_routine(kServiceRoutineA);
  double stop_returned = -1;
  run_guest([&](GuestCpuState& c) {
    guest(c, kTickAddCallback, {kServiceRoutineA});
    guest(c, kTickStart, {60});
    sleep_ms(c, 20);  // ticks at 0 and 16; the next timer is due at 33
    EXPECT_EQ(guest_r32(kTickCounter), 2u);
    EXPECT_NE(guest_r32(kTickPendingTimer), 0u);
    // Called at 20 ms with a timer still pending. It blocks until that timer has fired at 33 ms,
    // since the callback would otherwise run after the mutex is closed.
    guest(c, kTickStop);
    stop_returned = host_clock_ms();
    EXPECT_EQ(guest_r32(kTickPendingTimer), 0u);
    settle();
    // Far longer than a period: a timer armed again by mistake would fire here and change the
    // counts checked below.
    sleep_ms(c, 100);
    guest(c, kTickStop);  // a second stop does nothing
  });
  EXPECT_EQ(stop_returned, 33.0);
  EXPECT_EQ(guest_r32(kTickCounter), 2u);  // the last wake-up counts no tick
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(guest_r32(kTickRunning), 0u);
  EXPECT_EQ(guest_r32(kTickMutex), 0u);
  EXPECT_EQ(guest_r32(kTickWakeEvent), 0u);
  ASSERT_TRUE(worker);
  EXPECT_TRUE(guest_thread_exited(worker));
  EXPECT_EQ(end_period->calls.size(), 1u);
  EXPECT_EQ(guest_timer_count(), 0);
}

TEST_F(TickWorkerTest, StartAfterStopMakesANewMutexWorkerAndTimer) {
  GuestThread* first_worker = nullptr;
  uint32_t first_mutex = 0;
  run_guest([&](GuestCpuState& c) {
    guest(c, kTickStart, {100});
    sleep_ms(c, 35);
    // Both values are saved before the stop, because the stop clears the mutex word and the next
    // start replaces the worker.
    first_worker = worker;
    first_mutex = guest_r32(kTickMutex);
    guest(c, kTickStop);
    settle();
    guest(c, kTickStart, {100});
    settle();
    EXPECT_EQ(guest_r32(kTickCounter), 1u);
    // Ticks follow 10 and 20 ms after the new start. With the one at once that makes the 3
    // expected below, and nothing of the first run remains in the count.
    sleep_ms(c, 25);  // 10 ms ticks from the new start
  });
  EXPECT_EQ(guest_r32(kTickCounter), 3u);
  EXPECT_EQ(thread_create->calls.size(), 2u);
  EXPECT_NE(worker, first_worker);
  EXPECT_TRUE(guest_thread_exited(first_worker));
  EXPECT_NE(guest_r32(kTickMutex), first_mutex);
  // A start after a stop registers the exit routine anew, while a start of a running service does
  // not.
  EXPECT_EQ(sys_on_exit->calls.size(), 2u);
}

TEST_F(TickWorkerTest, RoutinesAddedAndRemovedWhileRunningTakeEffectAtTheNextTick) {
  recording_routine(kServiceRoutineA);
  recording_routine(kServiceRoutineB);
  run_guest([&](GuestCpuState& c) {
    guest(c, kTickStart, {100});
    // The first tick is over before A is added, so the first call of A is at tick 2.
    settle();
    guest(c, kTickAddCallback, {kServiceRoutineA});
    sleep_ms(c, 15);  // tick at 10
    guest(c, kTickAddCallback, {kServiceRoutineB});
    sleep_ms(c, 10);  // tick at 20
    guest(c, kTickRemoveCallback, {kServiceRoutineA});
    sleep_ms(c, 10);  // tick at 30
  });
  std::vector<std::pair<uint32_t, uint32_t>> calls;  // routine, tick
  for (const TickSeen& s : seen) calls.push_back({s.routine, s.counter});
  EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{
                       {kServiceRoutineA, 2}, {kServiceRoutineA, 3}, {kServiceRoutineB, 3}, {kServiceRoutineB, 4}}));
  for (const TickSeen& s : seen) EXPECT_TRUE(s.mutex_held);
  // Every lock has its unlock, including those of the adds and the removal made while the worker
  // was running.
  EXPECT_EQ(lock_mutex->calls.size() - unlock_mutex->calls.size(), 0u);
}

}  // namespace
