// The counter routines: intervals, the one lap start and deadline, their comparisons at the wrap of
// the counter, the busy wait and the delay through the service tick.
#include <cstdint>
#include <vector>

#include "tests/game/lib/sys/tick/tick_fixture.h"

namespace {

class TickCounterTest : public TickTest {
 protected:
  static void set_counter(uint32_t v) { guest_w32(kTickCounter, v); }
  static uint32_t counter() { return guest_r32(kTickCounter); }
};

TEST_F(TickCounterTest, NowAndSinceReadTheCounter) {
  const uint32_t counters[] = {0, 1, 12345, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (uint32_t now : counters) {
    SCOPED_TRACE(now);
    set_counter(now);
    EXPECT_EQ(guest(kTickNow), now);
    EXPECT_EQ(guest(kTickSince, {now - 17}), 17u);
    EXPECT_EQ(guest(kTickSince, {now + 3}), 0xFFFFFFFDu);  // a later value: negative
  }
}

TEST_F(TickCounterTest, ConstantRoutines) {
  cpu.eax = 0x55;
  EXPECT_EQ(guest(kSysReturnZero), 0u);
  EXPECT_EQ(guest(kSysReturnOne), 1u);
  cpu.eax = 0x1234;
  cpu.edx = 0x5678;
  const uint32_t esp = cpu.esp;
  call(cpu, kSysPrePresentNop, kReturn);
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_EQ(cpu.eax, 0x1234u);
  EXPECT_EQ(cpu.edx, 0x5678u);
}

TEST_F(TickCounterTest, LapMeasuresFromThePreviousLap) {
  guest_w32(kTickLapStart, 0);
  set_counter(100);
  EXPECT_EQ(guest(kTickLap), 100u);
  EXPECT_EQ(cpu.edx, 0u);
  set_counter(110);
  EXPECT_EQ(guest(kTickLap), 10u);
  EXPECT_EQ(cpu.edx, 100u);  // the tick of the first call
  EXPECT_EQ(guest_r32(kTickLapStart), 110u);
  EXPECT_EQ(guest(kTickLap), 0u);
  EXPECT_EQ(cpu.edx, 110u);
  // Across the wrap of the counter.
  set_counter(5);
  guest_w32(kTickLapStart, 0xFFFFFFFB);
  EXPECT_EQ(guest(kTickLap), 10u);
  EXPECT_EQ(cpu.edx, 0xFFFFFFFBu);
}

struct DeadlineCase {
  uint32_t counter_at_set;
  uint32_t n;
  uint32_t counter_at_test;
  uint32_t passed;  // unsigned comparison
  bool sign_passed;  // the busy wait's and the delay's test: counter - deadline >= 0
};

TEST_F(TickCounterTest, DeadlinePassedComparesUnsignedAndTheWaitTestsTheSign) {
  const DeadlineCase cases[] = {
      {100, 10, 109, 0, false},
      {100, 10, 110, 1, true},
      {100, 10, 111, 1, true},
      {100, 0, 100, 1, true},
      {0, 0x7FFFFFFF, 0x7FFFFFFE, 0, false},
      // They agree below 2^31; past it the two tests part.
      {0x7FFFFFF0, 0x20, 0x7FFFFFFF, 0, false},
      {0x7FFFFFF0, 0x20, 0x80000010, 1, true},
      // A deadline that wraps past 0: unsigned, the counter is already past it; by sign it is not.
      {0xFFFFFFF0, 0x20, 0xFFFFFFF8, 1, false},
      {0xFFFFFFF0, 0x20, 0x00000010, 1, true},
      {0xFFFFFFF0, 0x20, 0x0000000F, 0, false},
      // A negative count sets a deadline in the past.
      {100, 0xFFFFFFF6, 100, 1, true},
  };
  for (const DeadlineCase& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.counter_at_set << " + " << k.n << " @ " << k.counter_at_test);
    set_counter(k.counter_at_set);
    EXPECT_EQ(guest(kTickSetDeadline, {k.n}), k.counter_at_set + k.n);
    EXPECT_EQ(guest_r32(kTickDeadline), k.counter_at_set + k.n);
    set_counter(k.counter_at_test);
    cpu.edx = 0xDEAD;
    EXPECT_EQ(guest(kTickDeadlinePassed), k.passed);
    EXPECT_EQ(cpu.edx, k.counter_at_test - (k.counter_at_set + k.n));
    if (k.sign_passed) {  // the wait returns at once with the difference
      EXPECT_EQ(guest(kTickWaitDeadline), k.counter_at_test - (k.counter_at_set + k.n));
    }
  }
}

TEST_F(TickCounterTest, SecondDeadlineReplacesTheFirst) {
  set_counter(50);
  guest(kTickSetDeadline, {100});
  guest(kTickSetDeadline, {5});
  set_counter(60);
  EXPECT_EQ(guest(kTickDeadlinePassed), 1u);
  EXPECT_EQ(cpu.edx, 5u);
}

// A pure busy wait gives the scheduler no idle time, so the driven clock would stand still: this
// one runs the service on the real clock at 1000 ticks a second and checks only what the wait
// returns, never how long it took.
TEST_F(TickCounterTest, WaitDeadlineSpinsUntilTheRunningServiceReachesTheDeadline) {
  const struct {
    uint32_t start, n;
  } cases[] = {{0, 5}, {0x7FFFFFFD, 6}, {0xFFFFFFFE, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.start << " + " << k.n);
    TearDown();
    SetUp();
    use_emulated_threads();
    host_clock_set_driven(false);
    uint32_t eax = 0, deadline = 0, counter_at_return = 0;
    run_guest([&](GuestCpuState& c) {
      guest(c, kTickStart, {1000});
      settle();
      sleep_ms(c, 3);
      if (counter() < 2) {  // a service that does not tick would keep the wait spinning
        ADD_FAILURE() << "the service does not tick";
        return;
      }
      set_counter(k.start);
      deadline = guest(c, kTickSetDeadline, {k.n});
      eax = guest(c, kTickWaitDeadline);
      counter_at_return = counter();
      guest(c, kTickStop);
    });
    EXPECT_EQ(deadline, k.start + k.n);
    EXPECT_GE(static_cast<int32_t>(eax), 0);
    EXPECT_LT(eax, 0x1000u);
    EXPECT_EQ(eax, counter_at_return - deadline);
  }
}

// ---- the delay ----

class TickDelayTest : public TickCounterTest {
 protected:
  void SetUp() override {
    TickCounterTest::SetUp();
    service = &fake_routine(kTickService);
    service->body = [this](GuestCpuState& c) {
      set_counter(counter() + step);
      c.eax = 0;
    };
  }
  FakeRoutine* service = nullptr;
  uint32_t step = 1;
};

TEST_F(TickDelayTest, CallsTheServiceTickUntilTheTargetIsReached) {
  const struct {
    uint32_t start, n, step;
    size_t calls;
    uint32_t edx;
  } cases[] = {
      {100, 0, 0, 1, 0},            // 0 ticks: still one service tick
      {100, 0, 1, 1, 1},
      {100, 3, 1, 3, 0},
      {100, 3, 2, 2, 1},
      {0xFFFFFFFE, 5, 1, 5, 0},     // across the wrap of the counter
      {0x7FFFFFFE, 4, 1, 4, 0},     // across the sign change
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.start << " + " << k.n << " step " << k.step);
    service->calls.clear();
    step = k.step;
    set_counter(k.start);
    cpu.edx = 0xDEAD;
    guest(kTickDelay, {k.n});
    ASSERT_EQ(service->calls.size(), k.calls);
    for (const FakeCall& call : service->calls) EXPECT_EQ(call.stack[0], 0u);  // argument 0
    EXPECT_EQ(cpu.edx, k.edx);
  }
}

TEST_F(TickDelayTest, WaitsTheTicksOfTheRunningService) {
  use_emulated_threads();
  // A service tick that gives the processor away for a millisecond.
  service->body = [this](GuestCpuState& c) {
    sleep_ms(c, 1);
    if (host_clock_ms() > 1000) {  // a service that does not tick: end the delay
      ADD_FAILURE() << "the service does not tick";
      set_counter(counter() + 0x10000);
    }
    c.eax = 0;
  };
  double returned_at = -1;
  uint32_t counter_at_return = 0;
  run_guest([&](GuestCpuState& c) {
    guest(c, kTickStart, {100});
    settle();
    sleep_ms(c, 3);
    guest(c, kTickDelay, {5});
    returned_at = host_clock_ms();
    counter_at_return = counter();
  });
  EXPECT_EQ(counter_at_return, 6u);  // 1 at the start, then one every 10 ms
  EXPECT_EQ(returned_at, 50.0);
  EXPECT_EQ(service->calls.size(), 47u);  // from 3 ms to 50 ms, a millisecond each
}

}  // namespace
