// Step pacing on the driven clock: the race timer callback registered with the real tick service
// as the game's main routine registers it, the pacing thread started as a guest thread as it
// starts it, and the timer tick counted against the interval table at every speed level.
#include "game/race/race_main.h"
#include "game/race/race_main_neighbours.h"
#include "tests/game/lib/sys/tick/tick_fixture.h"

namespace {

struct RacePacingClockLevel {
  uint32_t level, short_interval, long_interval;
};
constexpr RacePacingClockLevel kRacePacingClockLevels[] = {{0, 3, 4}, {1, 3, 3}, {2, 3, 2}, {3, 2, 3}, {4, 2, 2}, {5, 2, 1}};

// Events the reference schedule signals within `ticks` callbacks: the first after 3 ticks, then
// short, short, long.
uint32_t race_pacing_clock_events(uint32_t short_interval, uint32_t long_interval, uint32_t ticks) {
  uint32_t n = 0, at = 3;
  const uint32_t gaps[3] = {short_interval, short_interval, long_interval};
  while (at <= ticks) at += gaps[n++ % 3];
  return n;
}

}  // namespace

class RacePacingClockTest : public TickTest {
 protected:
  void SetUp() override {
    TickTest::SetUp();
    install_routines(race_main_routines, race_main_routine_count);
    use_emulated_threads();
  }
};

TEST_F(RacePacingClockTest, TimerTickFollowsTheTickServiceAtEachLevel) {
  for (const RacePacingClockLevel& row : kRacePacingClockLevels) {
    SCOPED_TRACE(testing::Message() << "level " << row.level);
    TearDown();
    SetUp();
    uint32_t callbacks = 0, timer = 0, ms = 0;
    run_guest([&](GuestCpuState& c) {
      // As the game's main routine: the callback joins the tick service, the pacing thread starts.
      guest(c, kTickAddCallback, {kRaceTimerCallback});
      guest(c, kThreadCreate, {kRacePacingThread, 0, 1, 0xFFFFFFFFu, kRacePacingThreadRecord});
      settle();
      guest_w32(kLinkControlMutex, api(c, "CreateMutexA", {0, 0, 0}));
      // As the race session launcher: pacing on at the level, a race in playback (no controls).
      guest_w32(kRaceSpeedLevel, row.level);
      c.eax = 0;
      call(c, kRaceStartPacing, kReturn);
      EXPECT_EQ(c.eax, row.level);
      guest_w32(kRacePhase, 2);
      guest(c, kTickStart, {60});
      sleep_ms(c, 2000);
      settle();
      callbacks = guest_r32(kTimerCallbackCount);
      timer = guest_r32(kRaceTimerTick);
      ms = static_cast<uint32_t>(host_clock_ms());
    });
    // The tick service ran at its rate on the driven clock, and every signalled event moved the
    // timer tick once.
    EXPECT_GE(callbacks, 110u) << ms;
    EXPECT_LE(callbacks, 125u) << ms;
    EXPECT_EQ(timer, race_pacing_clock_events(row.short_interval, row.long_interval, callbacks)) << callbacks;
    EXPECT_TRUE(diag_fatal->calls.empty());
  }
}
