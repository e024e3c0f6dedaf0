// Step pacing: the timer callback's event cycle and the pacing tick's timer tick at every speed
// level, against a reference schedule written from the interval table.
#include "game/pending/race.h"
#include "tests/game/race/race_main_fixture.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/thread_contracts.h"

namespace race_main_test {

namespace {

struct RacePacingLevelRow {
  uint32_t level, short_interval, long_interval, result;
};
constexpr RacePacingLevelRow kRacePacingLevels[] = {{0, 3, 4, 0}, {1, 3, 3, 1}, {2, 3, 2, 2}, {3, 2, 3, 3}, {4, 2, 2, 2}, {5, 2, 1, 5}};

// The ticks (1-based callback numbers) at which the reference schedule signals: first after 3,
// then short, short, long repeating.
std::vector<uint32_t> race_pacing_reference_events(uint32_t short_interval, uint32_t long_interval, uint32_t ticks) {
  std::vector<uint32_t> out;
  uint32_t at = 3;
  const uint32_t gaps[3] = {short_interval, short_interval, long_interval};
  for (uint32_t k = 0; at <= ticks; ++k) {
    out.push_back(at);
    at += gaps[k % 3];
  }
  return out;
}

}  // namespace

class RacePacingTest : public RaceMainFixture {
 protected:
  void SetUp() override {
    RaceMainFixture::SetUp();
    guest_w32(kPacingEvent, 0x1234);
    guest_w32(kLinkControlMutex, 0x77);
    auto& set_event = contract_fake(kThreadSetEventContract, thread_set_event_answer);
    contract_answer(set_event, kThreadSetEventContract, [this](GuestCpuState& c) {
      EXPECT_EQ(guest_r32(c.esp + 4), kRacePacingThreadRecord);
      EXPECT_EQ(guest_r32(c.esp + 8), 0x1234u);
      events_.push_back(guest_r32(kTimerCallbackCount));
      if (pace_) run(kRacePacingTick, 0, 0, true);
      thread_set_event_answer(c);
    });
    // The control mutex is taken and released: both answer 1, as the system's wait and release do.
    locks_ = &contract_fake_eax(kThreadLockMutexContract, 1);
    unlocks_ = &contract_fake_eax(kThreadUnlockMutexContract, 1);
    controls_ = &contract_fake(kLinkTickControlsContract);
  }

  std::vector<uint32_t> events_;
  bool pace_ = false;
  FakeRoutine* locks_ = nullptr;
  FakeRoutine* unlocks_ = nullptr;
  FakeRoutine* controls_ = nullptr;
};

TEST_F(RacePacingTest, LevelsSetTheIntervals) {
  for (const RacePacingLevelRow& r : kRacePacingLevels) {
    guest_w32(kRaceSpeedLevel, r.level);
    guest_w32(kRaceTimerTick, 99);
    EXPECT_EQ(run(kRaceStartPacing, 0, 0, true), r.level);
    EXPECT_EQ(guest_r32(kPacingShort), r.short_interval) << r.level;
    EXPECT_EQ(guest_r32(kPacingLong), r.long_interval) << r.level;
    EXPECT_EQ(guest_r32(kPacingCountdown), 3u);
    EXPECT_EQ(guest_r32(kPacingPhase), 3u);
    EXPECT_EQ(guest_r32(kPacingOn), 1u);
    EXPECT_EQ(guest_r32(kRaceTimerTick), 0u);
    guest_w32(kPacingShort, 7);
    guest_w32(kPacingLong, 7);
    EXPECT_EQ(run(kRaceSetStepPacing, 0, 0, true), r.result) << r.level;
    EXPECT_EQ(guest_r32(kPacingShort), r.short_interval);
    EXPECT_EQ(guest_r32(kPacingLong), r.long_interval);
  }
  // Above 5: the start uses 3 and 4, the set leaves the intervals and answers the level.
  for (uint32_t level : {6u, 0x80000000u, 0xFFFFFFFFu}) {
    guest_w32(kRaceSpeedLevel, level);
    EXPECT_EQ(run(kRaceStartPacing, 0, 0, true), level);
    EXPECT_EQ(guest_r32(kPacingShort), 3u);
    EXPECT_EQ(guest_r32(kPacingLong), 4u);
    guest_w32(kPacingShort, 7);
    EXPECT_EQ(run(kRaceSetStepPacing, 0, 0, true), level);
    EXPECT_EQ(guest_r32(kPacingShort), 7u);
  }
  run(kRaceStopPacing);
  EXPECT_EQ(guest_r32(kPacingOn), 0u);
}

TEST_F(RacePacingTest, EventsAndTimerTickAtEachLevel) {
  constexpr uint32_t kTicks = 300;
  for (const RacePacingLevelRow& r : kRacePacingLevels) {
    SCOPED_TRACE(testing::Message() << "level " << r.level);
    events_.clear();
    pace_ = true;
    guest_w32(kRaceSpeedLevel, r.level);
    run(kRaceStartPacing, 0, 0, true);
    guest_w32(kTimerCallbackCount, 0);
    guest_w32(kMusicNumberCounter, 0xFFFFFFFFu);
    guest_w32(kTimerTickCounter, 5);
    guest_w32(kRacePhase, 1);
    guest_w32(kTimerHold, 0);
    guest_w32(kPacingStop, 0);
    controls_->calls.clear();
    for (uint32_t t = 0; t < kTicks; ++t) run(kRaceTimerCallback, 0, 0, true);
    const std::vector<uint32_t> want = race_pacing_reference_events(r.short_interval, r.long_interval, kTicks);
    EXPECT_EQ(events_, want);
    EXPECT_EQ(guest_r32(kTimerCallbackCount), kTicks);
    // Two 32-bit counts side by side: the first wraps without carrying into the second, which
    // counts every tick too.
    EXPECT_EQ(guest_r32(kMusicNumberCounter), kTicks - 1);
    EXPECT_EQ(guest_r32(kTimerTickCounter), 5 + kTicks);
    // One timer tick per event; three events take 2 x short + long ticks.
    EXPECT_EQ(guest_r32(kRaceTimerTick), want.size());
    // The controls are read on even timer ticks: one word per two timer ticks.
    ASSERT_EQ(controls_->calls.size(), (want.size() + 1) / 2);
    for (uint32_t k = 0; k < controls_->calls.size(); ++k) {
      const GuestCpuState& regs = controls_->calls[k].regs;
      EXPECT_EQ(regs.eax, k);
      EXPECT_EQ(regs.edx, 0u);
      EXPECT_EQ(regs.ebx, 2u);
      EXPECT_EQ(regs.esi, 1u);
    }
  }
}

TEST_F(RacePacingTest, LevelZeroGapsAreThreeThreeThreeFour) {
  guest_w32(kRaceSpeedLevel, 0);
  run(kRaceStartPacing, 0, 0, true);
  guest_w32(kTimerCallbackCount, 0);
  for (int t = 0; t < 26; ++t) run(kRaceTimerCallback, 0, 0, true);
  EXPECT_EQ(events_, (std::vector<uint32_t>{3, 6, 9, 13, 16, 19, 23, 26}));
}

TEST_F(RacePacingTest, HoldStopAndSeekKeepTheTimerTick) {
  struct Case {
    uint32_t hold, stop, state, tick;
    uint32_t tick_after;
    bool locked, controls;
  };
  const Case cases[] = {
      {1, 0, 1, 4, 4, false, false}, {0, 1, 1, 4, 4, false, false}, {0, 0, 3, 4, 4, true, false},
      {0, 0, 2, 4, 5, true, false},  {0, 0, 0, 5, 6, true, false},  {0, 0, 1, 5, 6, true, false},
      {0, 0, 1, 6, 7, true, true},   {0, 0, 4, 6, 7, true, false},
  };
  for (const Case& k : cases) {
    locks_->calls.clear();
    unlocks_->calls.clear();
    controls_->calls.clear();
    guest_w32(kTimerHold, k.hold);
    guest_w32(kPacingStop, k.stop);
    guest_w32(kRacePhase, k.state);
    guest_w32(kRaceTimerTick, k.tick);
    // eax comes back as the release answered it when the tick took the mutex, else as it came.
    EXPECT_EQ(run(kRacePacingTick, 0, 0, true), k.locked ? 1u : 0u);
    EXPECT_EQ(guest_r32(kRaceTimerTick), k.tick_after) << k.state << " " << k.tick;
    EXPECT_EQ(locks_->calls.size(), k.locked ? 1u : 0u);
    EXPECT_EQ(unlocks_->calls.size(), k.locked ? 1u : 0u);
    if (k.locked) {
      EXPECT_EQ(locks_->calls[0].stack[0], 0x77u);
      EXPECT_EQ(unlocks_->calls[0].stack[0], 0x77u);
    }
    EXPECT_EQ(controls_->calls.size(), k.controls ? 1u : 0u);
  }
  // A seek that begins while the controls are read keeps the tick where it is.
  // (Beyond its contract: the fake stands in for a seek that the reading lets begin.)
  contract_answer(*controls_, kLinkTickControlsContract, [](GuestCpuState&) { guest_w32(kRacePhase, 3); });
  guest_w32(kTimerHold, 0);
  guest_w32(kRacePhase, 1);
  guest_w32(kRaceTimerTick, 10);
  run(kRacePacingTick, 0, 0, true);
  EXPECT_EQ(guest_r32(kRaceTimerTick), 10u);
}

TEST_F(RacePacingTest, EventsDuringAHoldAreDropped) {
  pace_ = true;
  guest_w32(kRaceSpeedLevel, 4);  // an event every 2 ticks
  run(kRaceStartPacing, 0, 0, true);
  guest_w32(kRacePhase, 2);
  for (int t = 0; t < 7; ++t) run(kRaceTimerCallback, 0, 0, true);  // events at 3, 5, 7
  EXPECT_EQ(guest_r32(kRaceTimerTick), 3u);
  guest_w32(kTimerHold, 1);
  for (int t = 0; t < 10; ++t) run(kRaceTimerCallback, 0, 0, true);  // 9, 11, 13, 15, 17: dropped
  EXPECT_EQ(guest_r32(kRaceTimerTick), 3u);
  EXPECT_EQ(guest_r32(kTimerCallbackCount), 17u);
  guest_w32(kTimerHold, 0);
  for (int t = 0; t < 2; ++t) run(kRaceTimerCallback, 0, 0, true);  // 19
  EXPECT_EQ(guest_r32(kRaceTimerTick), 4u);
  // Pacing off: counting goes on, no events.
  run(kRaceStopPacing);
  const size_t before = events_.size();
  for (int t = 0; t < 10; ++t) run(kRaceTimerCallback, 0, 0, true);
  EXPECT_EQ(events_.size(), before);
  EXPECT_EQ(guest_r32(kTimerCallbackCount), 29u);
}

TEST_F(RacePacingTest, FreeRoutinesFreeTheirBlocks) {
  auto& free = contract_fake(kMemFreeContract);
  guest_w32(kBackdropRing, 0x4100000);
  run(kRaceFreeSceneBlock);
  run(kRaceFreeBlock, 0x4200000);
  ASSERT_EQ(free.calls.size(), 2u);
  EXPECT_EQ(free.calls[0].stack[0], 0x4100000u);
  EXPECT_EQ(free.calls[1].stack[0], 0x4200000u);
  EXPECT_EQ(guest_r32(kBackdropRing), 0x4100000u);  // the pointer itself stays
}

}  // namespace race_main_test
