// The race step and the world update through fakes of every routine they call: what runs, in
// which order, with which registers, by replay state and step phase; the finish rules, the view
// rules, the split positions and the chase camera rule.
#include <algorithm>

#include "game/scene/scene_camera.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_engine.h"
#include "tests/game/race/race_main_fixture.h"
#include "tests/kit/contracts/controls_ff_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_heard_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace race_main_test {

// The fakes only log their names, so log_ gives the call order of one step. What a callee was
// handed is copied into a field while the fake runs, since registers and memory may have changed
// by the time the step returns.
class RaceMainStepTest : public RaceMainFixture {
 protected:
  void SetUp() override {
    RaceMainFixture::SetUp();
    logged(kTickService, "tick");
    logged(kFeMusicPumpRace, "music");
    logged(kLinkRunTimedEventsContract, "events", [this](GuestCpuState& c) { events_eax_ = c.eax; });
    logged(kRaceMenuKeys, "menu", [this](GuestCpuState& c) { menu_eax_ = c.eax; });
    logged(kCtlRaceCommandKeys, "commands");
    // The mask is read inside the world fake: this is the value the world update would act on, not
    // whatever the step leaves behind.
    logged(kRaceUpdateWorld, "world", [this](GuestCpuState&) { mask_seen_ = guest_r32(kStepPhaseMask); });
  }
  uint32_t events_eax_ = 0, menu_eax_ = 0, mask_seen_ = 0;
};

// The routines before the world update run in every case; only the world call, the clock and the
// single-step count depend on the inputs.
TEST_F(RaceMainStepTest, StepRunsTheWorldAndAdvancesTheClockByState) {
  struct Case {
    uint32_t started, hold, state, rate;
    int32_t singles;
    bool world;
    int32_t clock_step, singles_after;
  };
  // The world runs only with started exactly 1 (2 does not count) and no hold. State 4 runs it
  // with the clock standing still. State 2 at rate 0 also stands still unless a single step is
  // pending: singles 2 gives clock 200 to 202 and singles 1. A pending step is used up at rate 4
  // too, 3 becoming 2, while the -1 in state 0 is left alone.
  const Case cases[] = {
      {1, 0, 1, 4, 0, true, 2, 0},  {0, 0, 1, 4, 0, false, 0, 0}, {1, 1, 1, 4, 0, false, 0, 0},
      {2, 0, 1, 4, 0, false, 0, 0}, {1, 0, 4, 4, 0, true, 0, 0},  {1, 0, 2, 0, 0, true, 0, 0},
      {1, 0, 2, 0, 2, true, 2, 1},  {1, 0, 2, 4, 0, true, 2, 0},  {1, 0, 2, 4, 3, true, 2, 2},
      {1, 0, 3, 0, 0, true, 2, 0},  {1, 0, 0, 0, -1, true, 2, -1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "started " << k.started << " hold " << k.hold << " state " << k.state
                                    << " rate " << k.rate << " singles " << k.singles);
    // The log gathers across runs, so each case starts it afresh.
    log_.clear();
    guest_w32(kRaceStarted, k.started);
    guest_w32(kWorldUpdateHold, k.hold);
    guest_w32(kRacePhase, k.state);
    guest_w32(kReplayPlayRate, k.rate);
    guest_w32(kReplaySingleSteps, static_cast<uint32_t>(k.singles));
    guest_w32(kRaceClock, 200);
    run(kRaceStep, 7, 0, true);
    std::vector<std::string> want = {"tick", "events", "menu", "commands"};
    if (k.world) want.push_back("world");
    EXPECT_EQ(log_, want);
    EXPECT_EQ(guest_rs32(kRaceClock), 200 + k.clock_step);
    EXPECT_EQ(guest_rs32(kReplaySingleSteps), k.singles_after);
  }
}

// The mask follows the clock as it stood before the step advanced it. A clock divisible by 8 gives
// 21 (bits 16, 4 and 1), by 4 only gives 5, other even values give 1 and odd values 0. Clock 12,
// for example, has 12 % 8 = 4 and so gives 5.
TEST_F(RaceMainStepTest, PhaseMaskCyclesWithTheClock) {
  guest_w32(kRaceStarted, 1);
  guest_w32(kRacePhase, 1);
  // All bits are set beforehand, so a step that merely added its bits to the old mask would fail
  // on the first pass.
  guest_w32(kStepPhaseMask, 0xFFFFFFFF);
  const uint32_t want[8] = {21, 0, 1, 0, 5, 0, 1, 0};
  // 520 clocks are 65 whole cycles, going past 256 and 512, so a mask taken from too few clock
  // bits or drifting over time would show.
  for (uint32_t clock = 0; clock < 520; ++clock) {
    guest_w32(kRaceClock, clock);
    run(kRaceStep, clock, 0, true);
    ASSERT_EQ(mask_seen_, want[clock % 8]) << clock;
  }
}

// The music word chooses which of the two services opens the step, never both. The events routine
// gets the tick's low 16 bits sign-extended, while the menu gets the whole tick: 0x18000 reaches
// the events as 0xFFFF8000 and the menu as 0x18000.
TEST_F(RaceMainStepTest, MusicOrTickAndTheTickArguments) {
  struct Case {
    uint16_t music;
    uint32_t tick, events_eax;
  };
  const Case cases[] = {{0, 0x12345, 0x2345}, {1, 0x18000, 0xFFFF8000}, {0, 0xFFFF, 0xFFFFFFFF}, {1, 5, 5}};
  for (const Case& k : cases) {
    log_.clear();
    guest_w16(rs(kRsMusicOn), k.music);
    run(kRaceStep, k.tick, 0, true);
    // Only the first entry matters here; the race is not set as started, and the events and menu
    // routines run all the same.
    EXPECT_EQ(log_.front(), k.music ? "music" : "tick");
    EXPECT_EQ(events_eax_, k.events_eax);
    EXPECT_EQ(menu_eax_, k.tick);
  }
}

// ---------------------------------------------------------------------------------------------

class RaceMainWorldTest : public RaceMainFixture {
 protected:
  // Fakes are set up first, then a small race of three cars whose node order, index order and
  // active flags differ enough for the log to tell which order a loop follows.
  void SetUp() override {
    RaceMainFixture::SetUp();
    // The sound's channel routines run as they are (the tyre sounds' stand-in switches the idle
    // engine channel through them).
    install_routines(snd_effects_routines, snd_effects_routine_count);
    // The reset runs before the cars and records are filled in below, so nothing it clears can
    // undo them.
    guest_w32(kRaceStateWord, 0);
    run(kRaceResetState);
    logged(kReplayStep, "replay");
    // The two input routines share one handler but keep separate names in the log, which shows
    // that each car's input kind chose its routine. The handler rewrites the entry just added,
    // because the car is known only from eax at call time.
    for (uint32_t a : {kCarInputStep, kAiInputNone}) {
      logged(a, "", [this, a](GuestCpuState& c) {
        log_.back() = std::string(a == kCarInputStep ? "input1" : "input2") + " car" + who(c.eax) + " i" +
                      std::to_string(c.edx);
      });
    }
    // Both motion routines take the car in eax and again in edx, and the index in ebx, where the
    // input routines have it in edx. They log the same word, so the log does not show which of the
    // two a car used.
    for (uint32_t a : {kCarStepTrackModel, kAiMotionDrive}) {
      logged(a, "", [this](GuestCpuState& c) {
        EXPECT_EQ(c.eax, c.edx);
        log_.back() = "motion car" + who(c.eax) + " i" + std::to_string(c.ebx);
      });
    }
    logged(kRaceCarNodeOffset, "", [this](GuestCpuState& c) { log_.back() = "offset car" + who(c.eax); });
    logged(kRaceCheckCarFinish, "", [this](GuestCpuState& c) { log_.back() = "finish car" + who(c.eax); });
    logged(kRaceSortCarOrder, "sort");
    logged(kCollContactsStep, "contacts");
    // The car's own track position comes in eax and the compared car's in edx, with 0 when there
    // is no car to compare with.
    logged(kRaceCaptureSplits, "", [this](GuestCpuState& c) {
      log_.back() = "splits " + std::to_string(c.eax) + " " + std::to_string(c.edx);
    });
    logged(kRaceUpdateSplitDifference, "gap");
    logged(kRaceCheckCameraTarget, "", [this](GuestCpuState& c) { log_.back() = "camera car" + who(c.eax); });
    // A wrong camera address is logged under another name, so the comparison of the whole list
    // fails on it.
    logged(kCamUpdate, "", [this](GuestCpuState& c) { log_.back() = c.eax == 0x4F9000 ? "cam_update" : "cam_update?"; });
    logged(kKeyGet, "key");
    // The local car is at rest (no velocity): its vibrations are cleared.
    logged(kFfUpdateVibrations, "", [this](GuestCpuState& c) {
      log_.back() = "vibrations car" + who(c.eax);
      ff_update_vibrations_at_rest_answer(c);
    });
    logged(kFfSetTyreForces, "", [this](GuestCpuState& c) {
      log_.back() = "tyres car" + who(c.eax);
      ff_set_tyre_forces_answer(c);
    });
    // No heard car counts down (the heard opponent's pick finds none) and channel 4 is idle.
    logged(kSfxUpdateHeardCar, "heard", sfx_update_heard_car_idle_answer);
    logged(kSfxUpdatePlayerEngine, "engine");
    // The effect loops are not running; the engine channel (idle) is stopped or started.
    logged(kSfxUpdateTyreSounds, "tyre_sounds", sfx_update_tyre_sounds_quiet_answer);
    logged(kSfxPickHeardOpponent, "pick", sfx_pick_heard_opponent_answer);
    // No car is within hearing of the camera (placed far off below) and the nearby channels are
    // idle.
    logged(kSfxUpdateNearbyCarSounds, "nearby", sfx_update_nearby_car_sounds_alone_answer);
    logged(kViewGetState, "view_get", view_get_state_answer);
    logged(kViewSelectSet, "", [this](GuestCpuState& c) { log_.back() = "view_select " + std::to_string(c.eax); });
    logged(kCamSetPlacement, "", [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, kMainCamera);
      EXPECT_EQ(c.ebx, 3u);
      log_.back() = "placement car" + who(c.edx);
    });
    // (Beyond its contract: the force feedback is on here; the resume only records its call.)
    logged(kSfxResumeLoopsContract, "resume");
    // This is the address the cam_update handler expects, so the update must pass on the current
    // camera and not the main one.
    guest_w32(kCurrentCamera, 0x4F9000);
    // Three cars; node order 2, 0, 1; car 1 inactive; car 0 a player car, car 2 a computer car.
    guest_w32(rc(kRcCarCount), 3);
    guest_w32(kPlayerCount, 1);
    guest_w32(rc(kRcRacingCars), 3);
    // The order differs from the car indices, so a loop by node order (2, 0) can be told from one
    // by index (0, 2).
    const uint32_t order[3] = {2, 0, 1};
    for (uint32_t i = 0; i < 3; ++i) {
      guest_w32(rstate(kRsNodeOrder) + 4 * i, order[i]);
      guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
      set(i, car::kCarIndex, static_cast<int32_t>(i));
      set(i, car::kTrackPosition, static_cast<int32_t>(100 + i));
      // Bit 4 marks a car as active here; car 1 has no flags and is left out of the full update.
      guest_w8(car(i) + car::kActiveFlags, i == 1 ? 0 : 4);
    }
    set(0, car::kInputKind, 1);
    set(0, car::kMotionKind, 2);
    set(1, car::kInputKind, 1);
    set(1, car::kMotionKind, 2);
    set(2, car::kInputKind, 2);
    set(2, car::kMotionKind, 3);
    guest_w32(rstate(kRsTimingRecords), 3);
    guest_w32(rstate(kRsTimedPlayers), 1);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(kWatchedCarIndex, 0);
    guest_w16(kFfFlag, 1);
    guest_w32(player_setup(0) + kPsVolume31, 5);
    // Clock 400 is well past the start period, so the control words are not forced to neutral
    // unless a test sets the clock back.
    guest_w32(kRaceClock, 400);
    guest_w32(kMainCamera + kCamViewPosition, 0x400000);
    // All ones marks a channel as idle, the condition the answers of the sound fakes above count
    // on.
    for (uint32_t channel : {2u, 3u, kSfxEngineChannel}) guest_w32(kSfxChannelTable + kSfxChannelBytes * channel, 0xFFFFFFFF);
  }
  // Turns a car address back into its index. An address that is no car's start gives "?", so a
  // wrong pointer shows up as a mismatch in the log.
  std::string who(uint32_t address) const {
    for (uint32_t i = 0; i < 9; ++i) {
      if (address == car(i)) return std::to_string(i);
    }
    return "?";
  }
  // Runs one update with the replay state and phase mask written directly, without the step that
  // would derive the mask. The log is cleared first, so log_ holds the latest update only.
  void world(uint32_t state, uint32_t mask) {
    log_.clear();
    guest_w32(kRacePhase, state);
    guest_w32(kStepPhaseMask, mask);
    run(kRaceUpdateWorld);
  }
};

// Mask 21 has all the phase bits, so this is the longest path. Inputs and motion follow node
// order, with all inputs done before the first car moves; finish checks go by index. The order is
// sorted before the contacts and again after them.
TEST_F(RaceMainWorldTest, FullUpdateRunsEverythingInOrder) {
  set(2, car::kNode, 77);
  set(2, car::kWithinNode, -5);
  // Twelve different bytes, so a copy that is short or shifted is caught.
  for (uint32_t k = 0; k < 12; ++k) guest_w8(car(2) + car::kAngles + k, static_cast<uint8_t>(0x30 + k));
  world(1, 21);
  const std::vector<std::string> want = {
      "replay",      "input2 car2 i0", "input1 car0 i1", "finish car0", "finish car2", "motion car2 i0",
      "offset car2", "motion car0 i1", "offset car0",    "sort",        "contacts",    "sort",
      "splits 100 102", "gap",         "camera car0",    "cam_update",  "key",         "vibrations car0",
      "tyres car0",  "heard",          "engine",         "tyre_sounds", "nearby"};
  EXPECT_EQ(log_, want);
  // Only the two active cars are listed, in node order.
  EXPECT_EQ(guest_r32(rstate(kRsDrawCount)), 2u);
  EXPECT_EQ(guest_r32(kRaceDrawList), car(2));
  EXPECT_EQ(guest_r32(kRaceDrawList + 4), car(0));
  EXPECT_EQ(get(2, car::kDrawNode), 77);
  EXPECT_EQ(get(2, car::kDrawNode2), 77);
  EXPECT_EQ(get(2, car::kDrawOffset), -5);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(guest_r8(car(2) + car::kDrawAngles + k), 0x30 + k);
  EXPECT_EQ(get(1, car::kDrawNode), 0);  // inactive: not listed, not copied
}

// Bit 4 alone governs the inputs and bit 1 the motion, keys, forces and sounds, so mask 4 gives
// inputs without motion. State 0 skips just the replay step, finish checks need state 1, and state
// 3 moves the cars without forces or nearby sounds.
TEST_F(RaceMainWorldTest, WhatRunsByStateAndPhase) {
  // Matches at the start of an entry only, so "input" finds both input routines for any car.
  auto has = [this](const std::string& prefix) {
    return std::any_of(log_.begin(), log_.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  for (uint32_t state : {0u, 1u, 2u, 3u}) {
    for (uint32_t mask : {0u, 1u, 5u, 21u, 4u}) {
      SCOPED_TRACE(testing::Message() << "state " << state << " mask " << mask);
      // State 2 at rate 0 with no single step pending would take the short update and run none of
      // the full part.
      guest_w32(kReplayPlayRate, 4);
      world(state, mask);
      EXPECT_EQ(has("replay"), state != 0);
      EXPECT_EQ(has("input"), (mask & 4) != 0);
      const bool full = (mask & 1) != 0;
      EXPECT_EQ(has("finish"), full && state == 1);
      EXPECT_EQ(has("motion"), full);
      EXPECT_EQ(has("key"), full);
      EXPECT_EQ(has("vibrations"), full && state != 3);
      EXPECT_EQ(has("nearby"), full && state != 3);
    }
  }
  // Sounds need an effects volume; the opponent pick needs two players; forces need the flag.
  guest_w32(player_setup(0) + kPsVolume31, 0);
  // Volume and force flag are cleared together, as each gates its own group of calls.
  guest_w16(kFfFlag, 0);
  world(1, 1);
  EXPECT_FALSE(has("heard"));
  EXPECT_FALSE(has("vibrations"));
  guest_w32(player_setup(0) + kPsVolume31, 1);
  guest_w32(kPlayerCount, 2);
  world(2, 1);
  EXPECT_TRUE(has("pick"));
}

// State 4 is always short, whatever the rate. State 2 is short at rate 0 unless the single-step
// count is above zero, so -3 counts as none pending and 1 gives a full update.
TEST_F(RaceMainWorldTest, ShortUpdateOnlyCopiesEveryCar) {
  struct Case {
    uint32_t state, rate;
    int32_t singles;
    bool short_form;
  };
  const Case cases[] = {{4, 4, 0, true}, {2, 0, 0, true}, {2, 0, -3, true}, {2, 0, 1, false}, {2, 4, 0, false}};
  for (const Case& k : cases) {
    for (uint32_t i = 0; i < 3; ++i) {
      set(i, car::kNode, static_cast<int32_t>(10 + i));
      set(i, car::kDrawNode, 0);
    }
    // A marker no real count could give: the short form must leave the draw list as it is, while
    // the full form rebuilds it with two cars.
    guest_w32(rstate(kRsDrawCount), 99);
    guest_w32(kReplayPlayRate, k.rate);
    guest_w32(kReplaySingleSteps, static_cast<uint32_t>(k.singles));
    // The full mask is given, so a short run can come only from the state, rate and single steps.
    world(k.state, 21);
    if (k.short_form) {
      EXPECT_EQ(log_, std::vector<std::string>{"replay"});
      for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(get(i, car::kDrawNode), static_cast<int32_t>(10 + i));  // inactive too
      EXPECT_EQ(guest_r32(rstate(kRsDrawCount)), 99u);
    } else {
      EXPECT_GT(log_.size(), 1u);
      EXPECT_EQ(guest_r32(rstate(kRsDrawCount)), 2u);
    }
  }
}

// Clock 119 is the last forced step and 120 the first free one. The mask is 0 throughout, so the
// forcing does not wait for a phase bit.
TEST_F(RaceMainWorldTest, StartForcesNeutralControlsAndAbortStops) {
  for (int32_t clock : {0, 119, 120}) {
    guest_w32(kRaceClock, static_cast<uint32_t>(clock));
    guest_w32(kPlayerCount, 3);
    for (uint32_t p = 0; p < 9; ++p) guest_w32(kStepControlWords + 4 * p, 0x1234);
    world(1, 0);
    for (uint32_t p = 0; p < 3; ++p) EXPECT_EQ(guest_r32(kStepControlWords + 4 * p), clock <= 119 ? 0x07A0u : 0x1234u);
    // Offset 12 is the fourth word, one past the three players, and must stay untouched at every
    // clock.
    EXPECT_EQ(guest_r32(kStepControlWords + 12), 0x1234u);
  }
  // Never more than the eight players' words, whatever the player count says.
  guest_w32(kRaceClock, 0);
  // A count of 40 must stop at eight words: offset 28 holds the eighth and is forced, offset 32
  // lies just past them and keeps its marker.
  guest_w32(kPlayerCount, 40);
  guest_w32(kStepControlWords + 32, 0x5555);
  world(1, 0);
  EXPECT_EQ(guest_r32(kStepControlWords + 28), 0x07A0u);
  EXPECT_EQ(guest_r32(kStepControlWords + 32), 0x5555u);
  guest_w32(kPlayerCount, 1);
  // An aborted linked race stops after the replay step.
  guest_w16(kLinkModeWord, 2);
  guest_w16(kLinkAbort, 1);
  world(1, 21);
  EXPECT_EQ(log_, std::vector<std::string>{"replay"});
  // The abort word is still set; outside a linked race it has no effect.
  guest_w16(kLinkModeWord, 0);
  world(1, 21);
  EXPECT_GT(log_.size(), 1u);
}

// A time of 0 means still racing, so {500, 0} does not end the race. With every timed player done,
// the outcome is 1 if one has a positive time and 16 if none has, which is also the result for an
// empty list. A finished car still moving at 0x8001 holds the end back.
TEST_F(RaceMainWorldTest, FinishEndsTheRaceByTheTimedPlayers) {
  struct Case {
    std::vector<int32_t> times;
    std::vector<int32_t> speeds;
    uint32_t outcome;
  };
  const Case cases[] = {
      {{500}, {0}, 1},           {{-999}, {0}, 16},        {{500}, {0x8001}, 0},      {{0}, {0}, 0},
      {{500, -999}, {0, 0}, 1},  {{-999, -999}, {0, 0}, 16}, {{500, 0}, {0, 0}, 0},  {{}, {}, 16},
  };
  for (const Case& k : cases) {
    // Both words are cleared for each case, or the outcome of an earlier one would pass for this
    // one's.
    guest_w32(kRaceEndWord, 0);
    guest_w32(kRaceStateWord, 0);
    guest_w32(rstate(kRsTimedPlayers), static_cast<uint32_t>(k.times.size()));
    guest_w32(kPlayerCount, 1);
    // Times left by a longer case must not count in a shorter one.
    for (uint32_t i = 0; i < 3; ++i) guest_w32(car_timing(i) + kCtRaceTime, 0);
    for (uint32_t i = 0; i < k.times.size(); ++i) {
      guest_w32(car_timing(i) + kCtRaceTime, static_cast<uint32_t>(k.times[i]));
      set(i, car::kSpeedShown, k.speeds[i]);
    }
    world(1, 1);
    EXPECT_EQ(guest_r32(kRaceEndWord), k.outcome) << k.times.size();
    EXPECT_EQ(guest_r32(kRaceStateWord), k.outcome);
  }
}

// Car 0 has finished and slowed to 0x8000. Car 1 is skipped because it has a time, even though it
// still rolls, so the view goes to car 2, the first with time 0. That car also keeps the race from
// ending.
TEST_F(RaceMainWorldTest, FinishedLocalPlayerViewMovesOnceToTheLowestRacingPlayer) {
  guest_w32(kPlayerCount, 3);
  guest_w32(rstate(kRsTimedPlayers), 3);
  // Car 1 is inactive in the common set-up; it is made active so that its finish time is what
  // rules it out.
  guest_w8(car(1) + car::kActiveFlags, 4);
  guest_w32(kLocalPlayerIndex, 0);
  guest_w32(kViewSwitched, 0);
  guest_w32(car_timing(0) + kCtRaceTime, 700);
  set(0, car::kSpeedShown, 0x8000);
  guest_w32(car_timing(1) + kCtRaceTime, 650);  // finished, still rolling fast
  set(1, car::kSpeedShown, 0x90000);
  guest_w32(car_timing(2) + kCtRaceTime, 0);
  world(1, 1);
  // Counts whole entries in the log of the latest update only, as world() clears it each time.
  auto count = [this](const std::string& s) { return std::count(log_.begin(), log_.end(), s); };
  EXPECT_EQ(count("placement car2"), 1);
  EXPECT_EQ(count("resume"), 1);
  EXPECT_EQ(guest_r32(kWatchedCarIndex), 2u);
  EXPECT_EQ(guest_r32(kViewSwitched), 1u);
  EXPECT_EQ(guest_r32(kViewMovedWord), 1u);
  EXPECT_EQ(guest_r32(kOverlayPressed), 5u);
  EXPECT_EQ(guest_r32(kOverlaySelectedButton), 5u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 0u);
  // The switched word left by the first update blocks a second move, although car 0 still meets
  // the conditions.
  world(1, 1);
  EXPECT_EQ(count("placement car2"), 0);
  // One player: the view stays.
  guest_w32(kPlayerCount, 1);
  // Both words are cleared, so that only the player count can keep the view in place.
  guest_w32(kViewSwitched, 0);
  guest_w32(kViewMovedWord, 0);
  world(1, 1);
  EXPECT_EQ(guest_r32(kViewMovedWord), 0u);
}

// Mode 5 picks set 0 up to 0x140000, then 1, and 2 above 0x2D0000 in high resolution only. Mode 4
// picks 0 up to 0x230000 and 1 above it, never 2. Other modes pick nothing. A set already current
// is not selected again: mode 5 at 0x2D0000 wants 1, has 1, and makes no call.
TEST_F(RaceMainWorldTest, AutomaticViewSet) {
  struct Case {
    uint8_t mode;
    uint32_t hires;
    int32_t speed;
    uint32_t current;
    int32_t selected;  // -1: none
  };
  const Case cases[] = {
      {5, 0, 0x140000, 1, 0},  {5, 0, 0x140001, 0, 1},  {5, 0, 0x2D0001, 0, 1}, {5, 1, 0x2D0001, 1, 2},
      {5, 1, 0x2D0000, 1, -1}, {4, 1, 0x230000, 1, 0},  {4, 0, 0x230001, 0, 1}, {4, 1, 0x900000, 1, -1},
      {3, 1, 0x900000, 0, -1}, {0, 0, 0x900000, 0, -1},
  };
  for (const Case& k : cases) {
    guest_w8(kRaceViewSetByte, k.mode);
    guest_w32(kRaceHighResolution, k.hires);
    set(0, car::kSpeedShown, k.speed);
    guest_w32(kViewSet, k.current);
    // Mask 4 lacks bit 1, so the view rule is shown to run outside the full part of the update.
    world(1, 4);
    // Stays empty when no selection was logged, which is what a case with -1 expects.
    std::string selected;
    for (const std::string& s : log_) {
      if (s.rfind("view_select", 0) == 0) selected = s;
    }
    EXPECT_EQ(selected, k.selected < 0 ? "" : "view_select " + std::to_string(k.selected))
        << int(k.mode) << " " << k.speed;
  }
}

// Two players are compared with each other, whichever is local. A lone player is compared with the
// last racing entry of the position order: 0, 1, 2 gives car 2. If that entry is the player, as in
// 1, 2, 0, the one before it is taken, again car 2. A lone racing car has none.
TEST_F(RaceMainWorldTest, SplitComparesWithTheRightCar) {
  struct Case {
    uint32_t players, racing, local;
    std::vector<uint32_t> position_order;
    uint32_t other;  // car whose position is compared; 9: none
  };
  const Case cases[] = {
      {2, 2, 0, {0, 1, 2}, 1}, {2, 2, 1, {0, 1, 2}, 0}, {1, 2, 0, {0, 1, 2}, 1}, {1, 3, 0, {0, 1, 2}, 2},
      {1, 3, 0, {1, 2, 0}, 2}, {1, 1, 0, {0, 1, 2}, 9},
  };
  for (const Case& k : cases) {
    guest_w32(kPlayerCount, k.players);
    guest_w32(rc(kRcRacingCars), k.racing);
    guest_w32(kLocalPlayerIndex, k.local);
    for (uint32_t i = 0; i < 3; ++i) guest_w32(rstate(kRsPositionOrder) + 4 * i, k.position_order[i]);
    world(1, 1);
    // Each car's track position is 100 plus its index, so the two numbers name the cars compared.
    std::string want = "splits " + std::to_string(100 + k.local) + " " + (k.other == 9 ? "0" : std::to_string(100 + k.other));
    EXPECT_NE(std::find(log_.begin(), log_.end(), want), log_.end()) << want;
  }
}

// ---------------------------------------------------------------------------------------------

class RaceMainCameraTest : public RaceMainFixture {
 protected:
  // The camera's first word is its mode and the word at offset 4 the wanted mode, to which it
  // returns after a lost target.
  static constexpr uint32_t kCamera = 0x4F9000;
  void SetUp() override {
    RaceMainFixture::SetUp();
    guest_w32(kCurrentCamera, kCamera);
    // The answer is read from usable_answer_ at each call, so a test can lose and regain the
    // target between runs without a new fake. The camera's mode is expected in ebx.
    usable_ = &contract_fake(kCamTargetUsableContract, [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, car(3));
      EXPECT_EQ(c.edx, car(3));
      EXPECT_EQ(c.ebx, guest_r32(kCamera));
      cam_target_usable_answer(c, usable_answer_ != 0);
    });
    set_mode_ = &contract_fake(kCamSetModeContract,
                               [this](GuestCpuState& c) { cam_set_mode_answer(c, usable_answer_ != 0); });
  }
  FakeRoutine* usable_ = nullptr;
  FakeRoutine* set_mode_ = nullptr;
  uint32_t usable_answer_ = 1;
};

// Losing the target switches to mode 13 and loads the timer with 60. Each usable step takes one
// off, and the step that brings it to 0 also restores the wanted mode, so the change comes on step
// 60 and not on 61.
TEST_F(RaceMainCameraTest, LostTargetHoldsSixtyUsableSteps) {
  guest_w32(kCamera, 2);
  guest_w32(kCamera + 4, 1);
  usable_answer_ = 0;
  run(kRaceCheckCameraTarget, car(3), 0, true);
  EXPECT_EQ(guest_r32(kCamera), 13u);
  EXPECT_EQ(guest_r32(kCrashViewTimer), 60u);
  usable_answer_ = 1;
  for (int step = 1; step <= 60; ++step) {
    // Cleared each step, so the size tells whether this very step changed the mode.
    set_mode_->calls.clear();
    run(kRaceCheckCameraTarget, car(3), 0, true);
    ASSERT_EQ(set_mode_->calls.size(), step == 60 ? 1u : 0u) << step;
  }
  EXPECT_EQ(guest_r32(kCamera), 11u);  // wanted 1 comes back as 11
  EXPECT_EQ(guest_r32(kCrashViewTimer), 0u);
}

// Modes 5 and 7 never ask about the target, yet a running hold still counts down, 4 to 3. A timer
// at 0 stays at 0. From mode 13, wanted 2 is restored as 2 but wanted 0 becomes 10. Mode 12 with
// wanted 5 loads the hold on an unusable target without leaving its mode.
TEST_F(RaceMainCameraTest, ModeRules) {
  struct Case {
    uint32_t mode, wanted, hold, usable;
    int32_t set_to;  // -1: no change
    uint32_t hold_after;
    bool asked;
  };
  const Case cases[] = {
      {5, 5, 0, 1, -1, 0, false},  {10, 10, 0, 0, 13, 60, true}, {3, 3, 0, 1, -1, 0, true},
      {13, 0, 0, 1, 10, 0, true},  {13, 2, 0, 1, 2, 0, true},    {13, 2, 2, 1, -1, 1, true},
      {11, 12, 0, 0, 13, 60, true}, {12, 5, 0, 0, -1, 60, true}, {7, 7, 4, 1, -1, 3, false},
  };
  for (const Case& k : cases) {
    usable_->calls.clear();
    set_mode_->calls.clear();
    guest_w32(kCamera, k.mode);
    guest_w32(kCamera + 4, k.wanted);
    guest_w32(kCrashViewTimer, k.hold);
    usable_answer_ = k.usable;
    run(kRaceCheckCameraTarget, car(3), 0, true);
    EXPECT_EQ(usable_->calls.size(), k.asked ? 1u : 0u) << k.mode << " " << k.wanted;
    ASSERT_EQ(set_mode_->calls.size(), k.set_to < 0 ? 0u : 1u) << k.mode << " " << k.wanted;
    // Guarded because a case without a mode change has no recorded call to look at.
    if (k.set_to >= 0) {
      EXPECT_EQ(set_mode_->calls[0].regs.eax, kCamera);
      EXPECT_EQ(set_mode_->calls[0].regs.edx, static_cast<uint32_t>(k.set_to));
    }
    EXPECT_EQ(guest_r32(kCrashViewTimer), k.hold_after);
  }
}

// ---------------------------------------------------------------------------------------------

class RaceMainFinishWaitTest : public RaceMainWorldTest {};

// The finish check itself waits, calling the tick service until the timer tick has moved far
// enough, and only then ends the race.
TEST_F(RaceMainFinishWaitTest, LinkedHostWaitsForTheDelayThenEnds) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  guest_w32(rc(kRcLinkDelay), 6);
  guest_w32(kRaceTimerTick, 40);
  guest_w32(car_timing(0) + kCtRaceTime, 500);
  uint32_t passes = 0;
  // This fake takes over from a real timer: unless it moves the tick, the wait could not end in
  // the normal way.
  logged(kTickService, "tick", [&](GuestCpuState&) {
    ++passes;
    guest_w32(kRaceTimerTick, guest_r32(kRaceTimerTick) + 1);
  });
  world(1, 1);
  // With a delay of 6 the wait lasts 8 ticks, two more than the delay, from 40 to 48.
  EXPECT_EQ(passes, 8u);
  EXPECT_EQ(guest_r32(kRaceTimerTick), 48u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 1u);
}

// The same wait as above, but with a tick that never moves: it must give up by itself instead of
// hanging the game.
TEST_F(RaceMainFinishWaitTest, AStalledTimerEndsTheWaitWithALogLine) {
  guest_w16(kLinkModeWord, 1);
  guest_w32(kRaceHosting, 1);
  guest_w32(rc(kRcLinkDelay), 6);
  guest_w32(kRaceTimerTick, 40);
  guest_w32(car_timing(0) + kCtRaceTime, 500);
  uint32_t passes = 0;
  // The tick service runs, the timer callback counts, but the pacing never moves the timer tick.
  logged(kTickService, "tick", [&](GuestCpuState&) {
    // Callbacks go on counting, so the timer looks alive and only the tick is stuck. One callback
    // comes with each pass, and the wait gives up on pass 1001.
    ++passes;
    guest_w32(kTimerCallbackCount, guest_r32(kTimerCallbackCount) + 1);
  });
  // The capture must begin before the update, as the log line is written to stderr during the
  // wait.
  testing::internal::CaptureStderr();
  world(1, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("race: finish wait: the timer tick stayed at 40"), std::string::npos) << err;
  EXPECT_EQ(passes, 1001u);
  EXPECT_EQ(guest_r32(kRaceStateWord), 1u);  // the race still ends
}

}  // namespace race_main_test
