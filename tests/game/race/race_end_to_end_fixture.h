#pragma once
// A whole headless race of two cars on a small circuit through the real race routine, race step,
// world update, race rules and race timing, then the real results and series points. The cars,
// the track and the timer are small stand-ins; a fixed control-word script drives the player's
// car. The fixture keeps its own record of where each car was at every world update.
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
#include "tests/kit/contracts/fe_race_colours_contracts.h"
#include "tests/kit/contracts/file_layer_contracts.h"
#include "tests/kit/contracts/flow_config_contracts.h"
#include "tests/kit/contracts/scene_race_objects_contracts.h"
#include "tests/kit/contracts/scene_replay_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace race_main_test {

constexpr uint32_t kEndLapNodes = 400;
constexpr uint32_t kEndLaps = 2;
constexpr uint32_t kEndMouseHide = 0x4A0F00;
constexpr uint32_t kEndEffectsBlock = 0x6400000;  // the heap's block for the scene's effects buffer
// The split points of the track inside one lap (nodes), as the game image's table holds them.
constexpr int32_t kEndSplitNodes[5] = {60, 140, 220, 300, 380};
// The series points table of the game image: points by place, winner first.
constexpr int32_t kEndPointsTable[8] = {15, 11, 8, 6, 4, 3, 2, 1};
// The player car's top speed (16.16 per step, the stand-in motion moves by half of it): under a
// node a step, so no car jumps over the line's two nodes; the computer car's speeds are under too.
constexpr int32_t kEndPlayerTop = 0x1C000;

inline uint64_t race_end_hash_bytes(uint64_t h, uint32_t address, uint32_t bytes) {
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
          kReplayBufferAlloc, kRaceSetupCars, kFxpLoadArt, kCollInitRace, kViewSetupRace,
          kAiSetupCars, kRaceBuildCarPalette, kFePointerLoadRace, kFeCursorLoad, kHudAddPalettePiece, kRaceLoadMiscArt,
          kGfxClearScreens, kGfxVblankSync, kFePaletteListApply, kHudRaceStartSetup, kRaceRemapCarArt,
          kFeRemapListApply, kFePaletteSetGrey255, kFeMouseConfineRace, kCtlResetInputRing,
          kCtlPrimeInputRing, kFeMemoryMovableTotal, kFePointerFreeRace,
          kRaceFreeMiscArt, kHudFreeRaceBlocks, kTrackFreeArtBuffer, kCollFreeObjectFlags,
          kReplayBufferRelease, kFxpFreeArt, kSfxFreeRaceBanks,
          kEndMouseHide, kReplayStep, kCtlRaceCommandKeys, kCamTargetUsable, kCamSetMode,
          kCamUpdate, kKeyGet, kFfUpdateVibrations, kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine,
          kSfxUpdateTyreSounds, kSfxPickHeardOpponent, kSfxUpdateNearbyCarSounds, kFeSpeechPlayPath,
          kFeSpeechStart, kCamSetPlacement, kSceneDrawFrameEntry}) {
      FakeRoutine& f = logged(a, "call");
      // The screen size removes its stack argument, as the real one does.
      if (a == kViewSetScreenSize) f.pop_bytes = 4;
    }
    // The scene's race objects: the effects buffer from the heap, the tyre marks afresh, and the
    // buffer given back at the end, with the race view's blocks and the track.
    logged(kSceneRaceObjectsInit, "call", scene_race_objects_init_answer);
    logged(kSceneRaceObjectsFree, "call", scene_race_objects_free_answer);
    logged(kViewTeardownRace, "call", view_teardown_race_answer);
    logged(kFeRaceColoursBuild, "call", fe_race_colours_build_answer);
    contract_fake_eax(kFileCloseContract, 0);  // the track's file is not open
    contract_fake(kMemAllocContract, [](GuestCpuState& c) { c.eax = kEndEffectsBlock; });
    contract_fake(kMemFreeContract);
    contract_fake(kSceneResetSkidMarksContract, scene_reset_skid_marks_answer);
    // The cars' release keeps the car values the results need before the records go, as the
    // real one does.
    logged(kRaceReleaseCars, "release", [](GuestCpuState&) { race_results_keep_car_values(); });
    // Stand-in entries of the game image's car entry table: model m maps to 0x700 + m.
    for (uint32_t m = 0; m < 16; ++m) guest_w16(kCarEntryTable + 2 * m, static_cast<uint16_t>(0x700 + m));
    contract_fake(kGameMapCarEntryContract, game_map_car_entry_answer);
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
    // The computer car's input entry does nothing; its stand-in motion drives it at its set speed.
    logged(kAiInputNone, "ai");
    for (uint32_t a : {kCarStepTrackModel, kAiMotionDrive}) {
      logged(a, "motion", [this, a](GuestCpuState& c) {
        const uint32_t car = c.eax;
        if (a == kAiMotionDrive) guest_w32(car + car::kSpeedShown, static_cast<uint32_t>(ai_speed_));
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
    for (uint32_t i = 0; i < 2; ++i) set(i, car::kCarModel, static_cast<int32_t>(4 + i));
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

  // The race's state; `menu_words` takes in the in-race menu's request and time stamp.
  static uint64_t state_hash(bool menu_words = true) {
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
                       kStepControlWords}) {
      h = race_end_hash_bytes(h, a, 4);
    }
    if (menu_words) {
      for (uint32_t a : {kMenuRequest, kMenuKeyTime}) h = race_end_hash_bytes(h, a, 4);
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

}  // namespace race_main_test
