// The multimedia timer calls: timer ids, the callback on the timer thread at its due time, the
// cadence of a callback that re-arms itself, and the device capabilities record.
#include <vector>

#include "host/runtime/guest_timers.h"
#include "host/runtime/scheduler_state.h"
#include "host/win32/window_calls.h"
#include "tests/host/win32/window_family_fixture.h"

namespace {

constexpr uint32_t kCallback = 0x404000;
constexpr uint32_t kCaps = 0x500000;

class WinmmTest : public WindowFamilyTest {};

struct Fired {
  double at;
  bool on_timer_thread;
  std::vector<uint32_t> args;  // id, message, user, two reserved words
};

TEST_F(WinmmTest, IdsCountUpFromOne) {
  fake_routine(kCallback);
  run_guest([&](GuestCpuState& c) {
    EXPECT_EQ(game_call(c, "timeSetEvent", {1000, 1, kCallback, 0, 0}), 1u);
    EXPECT_EQ(left_on_stack, 0u);
    EXPECT_EQ(game_call(c, "timeSetEvent", {1000, 1, kCallback, 0, 0}), 2u);
    EXPECT_EQ(guest_timer_count(), 2);
    EXPECT_EQ(game_call(c, "timeSetEvent", {1000, 1, 0, 0, 0}), 0u);  // no callback: refused
    EXPECT_EQ(guest_timer_count(), 2);
    EXPECT_EQ(game_call(c, "timeSetEvent", {1000, 1, kCallback, 0, 0}), 3u);
  });
}

TEST_F(WinmmTest, CallbackRunsOnTheTimerThreadAtItsDueTime) {
  std::vector<Fired> fired;
  FakeRoutine& cb = fake_routine(kCallback);
  cb.stack_words = 5;
  cb.body = [&](GuestCpuState& c) {
    GuestThread* t = guest_current_thread();
    fired.push_back({host_clock_ms(), t == g_sched.timer_thread && t->timer_thread != 0,
                     {arg<0>(c), arg<1>(c), arg<2>(c), arg<3>(c), arg<4>(c)}});
  };
  host_clock_advance(100);
  run_guest([&](GuestCpuState& c) {
    // resolution and flags (periodic) are not looked at: the timer fires once
    EXPECT_EQ(game_call(c, "timeSetEvent", {50, 10, kCallback, 0xABCD, 1}), 1u);
    EXPECT_DOUBLE_EQ(guest_timer_next_due(kCallback), 150.0);
    guest_wait([](void*) { return false; }, nullptr, 149);
    EXPECT_TRUE(fired.empty());  // not before its time
    guest_wait([](void*) { return false; }, nullptr, 300);
  });
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_DOUBLE_EQ(fired[0].at, 150.0);
  EXPECT_TRUE(fired[0].on_timer_thread);
  EXPECT_EQ(fired[0].args, (std::vector<uint32_t>{1, 0, 0xABCD, 0, 0}));
  EXPECT_EQ(guest_timer_count(), 0);
}

TEST_F(WinmmTest, SelfRearmingCallbackKeepsItsCadenceUntilFarBehind) {
  // The game's tick callback arms the next timer from inside itself. The first call of each row
  // comes late by `late` ms (the main thread keeps the processor); the next one is due on the
  // cadence base when the lateness is within 100 ms, else counted from the moment of re-arming.
  struct Row {
    double late;
    double second_due;
    double second_fired;  // at once when the second due time has passed already
  };
  const Row rows[] = {{0, 100, 100}, {30, 100, 100}, {99, 100, 149}, {100, 200, 200}, {170, 270, 270}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.late);
    TearDown();
    SetUp();
    std::vector<double> fired, armed;
    std::vector<uint32_t> ids;
    fake_routine(kCallback).body = [&](GuestCpuState& c) {
      fired.push_back(host_clock_ms());
      ids.push_back(arg<0>(c));
      if (fired.size() < 3) {
        game_call(c, "timeSetEvent", {50, 1, kCallback, 0, 0});
        armed.push_back(guest_timer_next_due(kCallback));
      }
    };
    run_guest([&](GuestCpuState& c) {
      game_call(c, "timeSetEvent", {50, 1, kCallback, 0, 0});  // due at 50
      host_clock_advance(50 + row.late);  // busy: no hand-over meanwhile
      guest_wait([](void*) { return false; }, nullptr, 400);
    });
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(armed, (std::vector<double>{row.second_due, row.second_due + 50}));
    EXPECT_EQ(fired, (std::vector<double>{50 + row.late, row.second_fired, row.second_due + 50}));
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3}));
  }
}

TEST_F(WinmmTest, DevCapsAreWrittenOnlyWithinTheGivenSize) {
  struct Row {
    const char* name;
    uint32_t caps;
    uint32_t size;
    uint32_t result;
    uint32_t min, max;  // the words at kCaps afterwards
  };
  const Row rows[] = {
      {"full record", kCaps, 8, 0, 1, 1000000},
      {"larger size", kCaps, 64, 0, 1, 1000000},
      {"too small", kCaps, 4, 97, 0xCCCCCCCC, 0xCCCCCCCC},
      {"null record", 0, 8, 97, 0xCCCCCCCC, 0xCCCCCCCC},
  };
  for (const Row& row : rows) {
    for (uint32_t i = 0; i < 12; ++i) guest_w8(kCaps + i, 0xCC);
    EXPECT_EQ(game_call("timeGetDevCaps", {row.caps, row.size}), row.result) << row.name;
    EXPECT_EQ(left_on_stack, 0u) << row.name;
    EXPECT_EQ(guest_r32(kCaps), row.min) << row.name;
    EXPECT_EQ(guest_r32(kCaps + 4), row.max) << row.name;
    EXPECT_EQ(guest_r32(kCaps + 8), 0xCCCCCCCCu) << row.name;
    EXPECT_EQ(guest_r32(0), 0u) << row.name;
  }
}

}  // namespace
