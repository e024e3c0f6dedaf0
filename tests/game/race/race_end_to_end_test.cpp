// A whole headless race of two cars on a small circuit through the real race routine, race step,
// world update, race rules and race timing, then the real results and series points. The cars,
// the track and the timer are small stand-ins; a fixed control-word script drives the player's
// car. The test keeps its own record of where each car was at every world update and works the
// lap marks, split times, result order and series points out from it.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/flow/flow_config.h"
#include "game/lib/sys/sys_fill.h"
#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "game/race/race_results.h"
#include "game/race/race_results_neighbours.h"
#include "game/race/race_timing.h"
#include "tests/game/race/race_main_fixture.h"

namespace race_main_test {

namespace {

constexpr uint32_t kEndLapNodes = 400;
constexpr uint32_t kEndLaps = 2;
constexpr uint32_t kEndMouseHide = 0x4A0F00;
// The split points of the track inside one lap (nodes), as the game image's table holds them.
constexpr int32_t kEndSplitNodes[5] = {60, 140, 220, 300, 380};
// The series points table of the game image: points by place, winner first.
constexpr int32_t kEndPointsTable[8] = {15, 11, 8, 6, 4, 3, 2, 1};
// The player car's top speed (16.16 per step, the stand-in motion moves by half of it): under a
// node a step, so no car jumps over the line's two nodes; the computer car's speeds are under too.
constexpr int32_t kEndPlayerTop = 0x1C000;

uint64_t race_end_hash_bytes(uint64_t h, uint32_t address, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    h ^= guest_r8(address + i);
    h *= 0x100000001B3ull;
  }
  return h;
}

// One world update as the test saw it: the race clock and each car's distance along the track
// (whole nodes from the track start, from the test's own z).
struct RaceEndSample {
  int32_t clock;
  int32_t distance[2];
};

// The game's estimate of a race time for a car that did not finish: the whole race's nodes at the
// race clock's rate over the car's progress, in the game's 32-bit arithmetic (the start offset is
// taken off the product, not the clock).
int32_t race_end_estimate(uint32_t clock, int32_t distance) {
  const uint32_t laps = static_cast<uint32_t>(distance) / kEndLapNodes + 1;
  const uint32_t node = static_cast<uint32_t>(distance) % kEndLapNodes;
  const auto whole = static_cast<int32_t>(kEndLaps * kEndLapNodes * clock - 300u);
  const auto progress = static_cast<int32_t>((laps - 1) * kEndLapNodes + node + 1);
  return whole / progress;
}

}  // namespace

class RaceEndToEndTest : public RaceMainFixture {
 protected:
  void SetUp() override {
    RaceMainFixture::SetUp();
    install_routines(race_results_routines, race_results_routine_count);
    install_routines(sys_fill_routines, sys_fill_routine_count);
    // The link code's own routines: without a link they mark the race's absent players and run
    // its timed events.
    install_routines(link_session_routines, link_session_routine_count);
    // Everything race control calls that is not its own or timing's: quiet fakes.
    for (uint32_t a :
         {kDispSetMode, kRaceShowLoadingPicture, kFfEnableForces, kFfClearForces, kFfDisableForces, kSfxInitChannels,
          kSfxLoadRaceBanks, kSfxStartLoops, kSfxResumeLoops, kViewSetScreenSize, kSceneLoadBackdropSettings,
          kSceneRaceObjectsInit, kReplayBufferAlloc, kRaceSetupCars, kFxpLoadArt, kCollInitRace, kViewSetupRace,
          kAiSetupCars, kRaceBuildCarPalette, kFePointerLoadRace, kFeCursorLoad, kHudAddPalettePiece, kRaceLoadMiscArt,
          kGfxClearScreens, kGfxVblankSync, kFePaletteListApply, kHudRaceStartSetup, kRaceRemapCarArt,
          kFeRaceColoursBuild, kFeRemapListApply, kFePaletteSetGrey255, kFeMouseConfineRace, kCtlResetInputRing,
          kCtlPrimeInputRing, kFeMemoryMovableTotal, kFePointerFreeRace,
          kViewTeardownRace, kRaceFreeMiscArt, kHudFreeRaceBlocks, kTrackFreeArtBuffer, kCollFreeObjectFlags,
          kReplayBufferRelease, kFxpFreeArt, kSceneRaceObjectsFree, kSfxFreeRaceBanks,
          kEndMouseHide, kReplayStep, kCtlRaceCommandKeys, kCamTargetUsable, kCamSetMode,
          kCamUpdate, kKeyGet, kFfUpdateVibrations, kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine,
          kSfxUpdateTyreSounds, kSfxPickHeardOpponent, kSfxUpdateNearbyCarSounds, kFeSpeechPlayPath,
          kFeSpeechStart, kCamSetPlacement, kSceneDrawFrameEntry}) {
      logged(a, "call");
    }
    // The cars' release keeps the car values the results need before the records go, as the
    // real one does.
    logged(kRaceReleaseCars, "release", [](GuestCpuState&) { race_results_keep_car_values(); });
    fake_routine(kGameMapCarEntry).body = [](GuestCpuState& c) { c.eax = 0x700 + (c.eax & 0xFFFFu); };
    logged(kTickService, "tick", [this](GuestCpuState&) {
      static constexpr uint32_t kPattern[7] = {1, 0, 0, 2, 0, 1, 0};
      if (guest_r32(kRaceStarted) == 1 && guest_r32(kTimerHold) == 0) {
        guest_w32(kRaceTimerTick, guest_r32(kRaceTimerTick) + kPattern[ticks_++ % 7]);
      }
      if (++calls_ > 200000) guest_w32(kRaceStateWord, 2);  // a race that never ends fails below
    });
    fake_trigonometry();
    logged(kTrackFindNode, "find", [](GuestCpuState& c) {
      const int32_t z = guest_rs32(c.eax + car::kPositionZ);
      guest_w32(c.edx, static_cast<uint32_t>((z >> 16) % static_cast<int32_t>(kEndLapNodes)));
    });
    logged(kCarInputStep, "input", [](GuestCpuState& c) {
      const uint32_t word = guest_r32(kStepControlWords + 4 * guest_r32(c.eax + car::kCarIndex));
      int32_t speed = guest_rs32(c.eax + car::kSpeedShown);
      if (word & 0x0800) speed += 0x2000;
      if (word & 0x0010) speed -= 0x6000;
      if (guest_rs32(c.eax + car::kLap) > static_cast<int32_t>(kEndLaps)) speed -= 0x10000;  // finished: stop
      speed = std::clamp(speed, 0, kEndPlayerTop);
      guest_w32(c.eax + car::kSpeedShown, static_cast<uint32_t>(speed));
    });
    logged(kAiInputNone, "ai", [this](GuestCpuState& c) { guest_w32(c.eax + car::kSpeedShown, static_cast<uint32_t>(ai_speed_)); });
    for (uint32_t a : {kCarStepTrackModel, kAiMotionDrive}) {
      logged(a, "motion", [](GuestCpuState& c) {
        const uint32_t car = c.eax;
        guest_w32(car + car::kPositionZ, guest_r32(car + car::kPositionZ) + guest_r32(car + car::kSpeedShown) / 2);
        c.eax = car;
        call(c, kRaceUpdateLapProgress, kCarStepTrackModel);
      });
    }
    // The contact step comes after the cars moved and before the splits are taken: the test's
    // record of the update.
    logged(kCollContactsStep, "contacts", [this](GuestCpuState&) {
      RaceEndSample s{guest_rs32(kRaceClock), {}};
      for (uint32_t i = 0; i < 2; ++i) s.distance[i] = get(i, car::kPositionZ) >> 16;
      samples_.push_back(s);
    });
    logged(kRaceMenuKeys, "menu", [](GuestCpuState&) {
      const uint32_t clock = guest_r32(kRaceClock);
      guest_w32(kStepControlWords, (clock / 50) % 5 == 3 ? 0x07B0 : 0x0FA0);
    });
  }

  void prepare() {
    clear_race(0xEE);  // timing's set-up must clear what it uses
    for (uint32_t a = kSplitPositions; a < kSegmentRaceTimes + 12; ++a) guest_w8(a, 0xEE);
    configure_two_car_circuit(kEndLapNodes, kEndLaps, kEndMouseHide);
    guest_w32(rc(kRcTrack), 1);
    guest_w32(rc(kRcSegment), 0);
    guest_w32(rc(kRcPlayers), 1);
    // The game image's tables: split points of track 1 (segment 0) and the series points.
    for (uint32_t k = 0; k < 5; ++k) {
      guest_w32(kSplitNodeTable + 20 * 3 + 4 * k, static_cast<uint32_t>(kEndSplitNodes[k]));
      guest_w32(kSplitNodeTable + 4 * k, 999);  // another track's: must not be used
    }
    for (uint32_t p = 0; p < 8; ++p) guest_w32(kSeriesPointsTable + 4 * p, static_cast<uint32_t>(kEndPointsTable[p]));
    // The event so far: racers 0 and 1 level, the six others far behind.
    for (uint32_t k = 0; k < kRacerCount; ++k) {
      guest_w32(race_result(k) + kRrEventTotal, k < 2 ? 5000 : 100000 + 1000 * (7 - k));
      guest_w16(kEventSave + kEsSeriesPoints + 2 * k, static_cast<uint16_t>(20 - k));
      guest_w16(kEventSave + kEsExclusions + 2 * k, 0);
      guest_w16(kLinkOutFlags + 2 * k, 0);
    }
    guest_w16(rs(kRsReplayMode), 0);
    guest_w16(rs(kRsTrack), 3);  // the session's track word: lap times are kept on such tracks
    guest_w16(rs(kRsLaps), kEndLaps);
    guest_w16(kLinkModeWord, 0);
    place_two_cars();
    for (uint32_t i = 0; i < 2; ++i) set(i, car::kCarModel, static_cast<int32_t>(40 + i));
    ticks_ = calls_ = 0;
    samples_.clear();
    log_.clear();
  }

  // The race and its results: the race routine, then the results and the series points through
  // the routine table, as the session does after a race.
  void run_race() {
    prepare();
    call_routine(kRaceMain, {});
    run(kRaceFinaliseResults, 0, 0, true);
    run(kRaceAwardSeriesPoints, 0, 0, true);
  }

  static uint64_t state_hash() {
    uint64_t h = 0xCBF29CE484222325ull;
    h = race_end_hash_bytes(h, kRaceState, kRaceStateBytes + 8);
    h = race_end_hash_bytes(h, kCarTimingRecords, kCarTimingCount * kCarTimingBytes);
    h = race_end_hash_bytes(h, kSplitPositions, kSegmentRaceTimes + 12 - kSplitPositions);
    h = race_end_hash_bytes(h, kEventSave, kRaceResultBytes * kRacerCount);
    h = race_end_hash_bytes(h, kEventSave + kEsSeriesPoints, 16);
    h = race_end_hash_bytes(h, kResultOrder, 16);
    for (uint32_t a : {kRivalPlace, kRivalStanding, kLocalStanding, kLocalPlace, kRival, kRivalCarEntry}) {
      h = race_end_hash_bytes(h, a, 2);
    }
    for (uint32_t i = 0; i < 2; ++i) h = race_end_hash_bytes(h, car(i), kCarBytes);
    for (uint32_t a : {kRaceClock, kSimulatedTick, kStepTarget, kRaceTimerTick, kRacePhase, kStepPhaseMask,
                       kStepControlWords, kMenuRequest, kMenuKeyTime}) {
      h = race_end_hash_bytes(h, a, 4);
    }
    return h;
  }

  // The clock of the first recorded update at which car `i` was past `distance`, or -1.
  int32_t clock_when_past(uint32_t i, int32_t distance) const {
    for (const RaceEndSample& s : samples_) {
      if (s.distance[i] > distance) return s.clock;
    }
    return -1;
  }
  // The clock of the first recorded update at which car `i` had reached `distance`, and of the
  // update after it.
  int32_t clock_when_reached(uint32_t i, int32_t distance, int after = 0) const {
    for (size_t k = 0; k < samples_.size(); ++k) {
      if (samples_[k].distance[i] >= distance) {
        return k + static_cast<size_t>(after) < samples_.size() ? samples_[k + after].clock : -1;
      }
    }
    return -1;
  }
  static int32_t split_position(uint32_t k) {
    return static_cast<int32_t>(k / 5 * kEndLapNodes) + kEndSplitNodes[k % 5];
  }

  void check_race(bool ai_finishes);

  int32_t ai_speed_ = 0;
  uint32_t ticks_ = 0, calls_ = 0;
  std::vector<RaceEndSample> samples_;
};

void RaceEndToEndTest::check_race(bool ai_finishes) {
  run_race();
  ASSERT_EQ(guest_r32(kRaceEndWord), kRaceOverTimed);
  ASSERT_GT(samples_.size(), 100u);
  const uint32_t steps = guest_r32(kSimulatedTick) + 1;
  const uint64_t first = state_hash();

  // Lap marks: the race clock (less the start offset) at the update each car reached the line;
  // the last one is the race time, which the finish rule takes at the update after the line.
  int32_t race_time[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    const int32_t reached = clock_when_reached(i, kEndLaps * kEndLapNodes);
    if (reached < 0) continue;  // still racing when the race ended
    const int32_t finish = clock_when_reached(i, kEndLaps * kEndLapNodes, 1);
    ASSERT_GT(finish, reached);
    race_time[i] = finish - static_cast<int32_t>(kRaceTimeOffset);
    EXPECT_EQ(guest_rs32(car_timing(i) + kCtRaceTime), race_time[i]);
  }
  for (uint32_t i = 0; i < 2; ++i) {
    for (uint32_t lap = 0; lap < kCtLapMarkCount; ++lap) {
      SCOPED_TRACE(testing::Message() << "car " << i << " lap " << lap);
      const int32_t clock = lap == 0 ? -1 : clock_when_reached(i, static_cast<int32_t>(lap * kEndLapNodes));
      int32_t mark = clock < 0 ? 0 : clock - static_cast<int32_t>(kRaceTimeOffset);
      if (lap == kEndLaps && race_time[i] > 0) mark = race_time[i];
      EXPECT_EQ(guest_rs32(car_timing(i) + kCtLapMarks + 4 * lap), mark);
    }
  }
  // The computer car drove on past the finish.
  if (ai_finishes) {
    EXPECT_GT(clock_when_reached(1, 3 * kEndLapNodes), 0);
  }
  // The player finished; the computer car either finished first or is given the estimate.
  ASSERT_GT(race_time[0], 0);
  const int32_t end_clock = samples_.back().clock + 2;
  EXPECT_EQ(guest_rs32(kRaceClock), end_clock);
  if (ai_finishes) {
    ASSERT_GT(race_time[1], 0);
    ASSERT_LT(race_time[1], race_time[0]);
  } else {
    ASSERT_EQ(race_time[1], 0);
    race_time[1] = race_end_estimate(static_cast<uint32_t>(end_clock), samples_.back().distance[1]);
    EXPECT_GT(race_time[1], race_time[0]);
    EXPECT_EQ(guest_rs32(car_timing(1) + kCtRaceTime), race_time[1]);
    EXPECT_EQ(guest_rs32(car_timing(1) + kCtDistance), static_cast<int32_t>(kEndLapNodes * 48 / 10));
  }

  // Split times: the race clock at the update each car was first past each split point; the
  // player's split times are kept in its timing record for the next run.
  uint32_t passed[2] = {};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t table = i == 0 ? kSplitTimesA : kSplitTimesB;
    for (uint32_t k = 0; k < kSplitCount; ++k) {
      const int32_t clock = clock_when_past(i, split_position(k));
      SCOPED_TRACE(testing::Message() << "car " << i << " split " << k);
      EXPECT_EQ(guest_rs32(kSplitPositions + 4 * k), split_position(k));
      EXPECT_EQ(guest_rs32(table + 4 * k), clock < 0 ? 0 : clock);
      if (i == 0) {
        EXPECT_EQ(guest_rs32(car_timing(0) + kCtSplitMarks + 4 * k), clock < 0 ? 0 : clock);
      }
      if (clock >= 0) passed[i] = k + 1;
    }
    EXPECT_GE(passed[i], i == 0 || ai_finishes ? 10u : 5u);
  }
  EXPECT_EQ(guest_r32(kSplitCounterA), passed[0]);
  EXPECT_EQ(guest_r32(kSplitCounterB), passed[1]);
  const uint32_t both = std::min(passed[0], passed[1]);
  EXPECT_EQ(guest_rs32(kSplitDifference),
            clock_when_past(1, split_position(both - 1)) - clock_when_past(0, split_position(both - 1)));
  // Negative while the computer car was ahead at the last split both passed.
  EXPECT_EQ(guest_rs32(kSplitDifference) < 0, ai_finishes);
  EXPECT_EQ(guest_rs32(kSegmentRaceTimes), race_time[0]);

  // Result order: fastest first; the event's records and the standings follow it.
  const uint32_t order[2] = {ai_finishes ? 1u : 0u, ai_finishes ? 0u : 1u};
  for (uint32_t q = 0; q < 2; ++q) {
    EXPECT_EQ(guest_r32(rstate(kRsResultOrder) + 4 * q), order[q]);
    EXPECT_EQ(guest_r16(kResultOrder + 2 * q), order[q]);
  }
  EXPECT_EQ(guest_r16(kLocalPlace), ai_finishes ? 1u : 0u);
  for (uint32_t k = 0; k < 2; ++k) {
    EXPECT_EQ(guest_rs32(race_result(k) + kRrRaceTime), race_time[k]);
    EXPECT_EQ(guest_rs32(race_result(k) + kRrEventTotal), 5000 + race_time[k]);
    EXPECT_EQ(guest_r32(car_timing(k) + kCtModel), 40 + k);
  }
  // The player's lap times in its result record: from the lap marks.
  const int32_t mark1 = clock_when_reached(0, kEndLapNodes) - static_cast<int32_t>(kRaceTimeOffset);
  EXPECT_EQ(guest_rs32(race_result(0) + kRrLapTimes), mark1);
  EXPECT_EQ(guest_rs32(race_result(0) + kRrLapTimes + 4), race_time[0] - mark1);
  EXPECT_EQ(guest_rs32(race_result(0) + kRrLapTimes + 8), 0);
  // Series points: by the points table for the place in the event, the six far behind after the
  // two that raced.
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    const uint32_t place = k < 2 ? (k == order[0] ? 0 : 1) : 2 + (7 - k);
    SCOPED_TRACE(k);
    EXPECT_EQ(static_cast<int16_t>(guest_r16(car_timing(k) + kCtSeriesPoints)), kEndPointsTable[place]);
    EXPECT_EQ(static_cast<int16_t>(guest_r16(kEventSave + kEsSeriesPoints + 2 * k)),
              static_cast<int32_t>(20 - k) + kEndPointsTable[place]);
  }

  // The same race again: the same state.
  const std::vector<std::string> first_log = log_;
  run_race();
  EXPECT_EQ(state_hash(), first);
  EXPECT_EQ(log_, first_log);
  EXPECT_EQ(guest_r32(kSimulatedTick) + 1, steps);
  std::printf("race state after %u steps: %016llx\n", steps, static_cast<unsigned long long>(first));
}

TEST_F(RaceEndToEndTest, RaceEndsWithTimesSplitsResultsAndPointsFromTheCarsRecord) {
  struct Case {
    int32_t ai_speed;
    bool ai_finishes;  // the computer car finishes first; else the player wins and it is estimated
  };
  for (const Case& test : {Case{0x1E000, true}, Case{0x10000, false}}) {
    SCOPED_TRACE(testing::Message() << "computer car speed " << std::hex << test.ai_speed);
    ai_speed_ = test.ai_speed;
    check_race(test.ai_finishes);
  }
}

}  // namespace race_main_test
