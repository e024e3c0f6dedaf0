// A whole race through the real race routine, race step, world update and race rules, with the
// cars, the track and the timer faked by small stand-ins: a fixed control-word script drives the
// player's car round a circuit to the finish; the race ends by the rules, and two runs end in the
// same state hash.
#include <cstring>

#include "game/link/session/link_session.h"
#include "game/race/race_main.h"
#include "tests/game/race/race_main_fixture.h"

namespace race_main_test {

namespace {

uint64_t race_run_hash_bytes(uint64_t h, uint32_t address, uint32_t bytes) {
  for (uint32_t i = 0; i < bytes; ++i) {
    h ^= guest_r8(address + i);
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace

class RaceMainRunTest : public RaceMainFixture {
 protected:
  static constexpr uint32_t kLapNodes = 400;
  static constexpr uint32_t kMouseHide = 0x4A0F00;

  void SetUp() override {
    RaceMainFixture::SetUp();
    // The link code's own routines: without a link they mark the race's absent players and run
    // its timed events.
    install_routines(link_session_routines, link_session_routine_count);
    // Everything race control calls that is not its own or the link code's: quiet fakes.
    for (uint32_t a :
         {kDispSetMode, kRaceShowLoadingPicture, kFfEnableForces, kFfClearForces, kFfDisableForces, kSfxInitChannels,
          kSfxLoadRaceBanks, kSfxStartLoops, kSfxResumeLoops, kViewSetScreenSize, kSceneLoadBackdropSettings,
          kSceneRaceObjectsInit, kReplayBufferAlloc, kRaceSetupCars, kFxpLoadArt, kCollInitRace, kViewSetupRace,
          kAiSetupCars, kRaceBuildCarPalette, kFePointerLoadRace, kFeCursorLoad, kHudAddPalettePiece, kRaceLoadMiscArt,
          kGfxClearScreens, kGfxVblankSync, kFePaletteListApply, kHudRaceStartSetup, kRaceRemapCarArt,
          kFeRaceColoursBuild, kFeRemapListApply, kFePaletteSetGrey255, kFeMouseConfineRace, kCtlResetInputRing,
          kCtlPrimeInputRing, kFeMemoryMovableTotal, kFePointerFreeRace,
          kViewTeardownRace, kRaceFreeMiscArt, kHudFreeRaceBlocks, kTrackFreeArtBuffer, kCollFreeObjectFlags,
          kReplayBufferRelease, kRaceReleaseCars, kFxpFreeArt, kSceneRaceObjectsFree, kSfxFreeRaceBanks, kMouseHide,
          kRaceInitTiming, kReplayStep, kCtlRaceCommandKeys, kCollContactsStep,
          kRaceCaptureSplits, kRaceUpdateSplitDifference, kCamTargetUsable, kCamSetMode, kCamUpdate, kKeyGet,
          kFfUpdateVibrations, kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine, kSfxUpdateTyreSounds,
          kSfxPickHeardOpponent, kSfxUpdateNearbyCarSounds, kFeSpeechPlayPath, kFeSpeechStart, kCamSetPlacement}) {
      FakeRoutine& f = logged(a, "call");
      // The screen size removes its stack argument, as the real one does.
      if (a == kViewSetScreenSize) f.pop_bytes = 4;
    }
    logged(kTickService, "tick", [this](GuestCpuState&) {
      // The pacing: the timer tick moves on by a fixed pattern, except while the race holds it.
      static constexpr uint32_t kPattern[7] = {1, 0, 0, 2, 0, 1, 0};
      if (guest_r32(kRaceStarted) == 1 && guest_r32(kTimerHold) == 0) {
        guest_w32(kRaceTimerTick, guest_r32(kRaceTimerTick) + kPattern[ticks_++ % 7]);
      }
      if (++calls_ > 100000) guest_w32(kRaceStateWord, 2);  // a race that never ends fails below
    });
    logged(kSceneDrawFrameEntry, "frame", [this](GuestCpuState& c) { frames_.push_back(c.eax); });
    fake_trigonometry();
    // The track: node = z / 1.0 (16.16 metres), wrapping each lap.
    logged(kTrackFindNode, "find", [](GuestCpuState& c) {
      const int32_t z = guest_rs32(c.eax + car::kPositionZ);
      guest_w32(c.edx, static_cast<uint32_t>((z >> 16) % static_cast<int32_t>(kLapNodes)));
    });
    // Input: the player's car follows its step control word (bit 0x0800 throttle, 0x0010 brake);
    // the computer car drives steadily.
    logged(kCarInputStep, "input", [](GuestCpuState& c) {
      const uint32_t word = guest_r32(kStepControlWords + 4 * guest_r32(c.eax + car::kCarIndex));
      int32_t speed = guest_rs32(c.eax + car::kSpeedShown);
      if (word & 0x0800) speed += 0x4000;
      if (word & 0x0010) speed -= 0x8000;
      if (guest_rs32(c.eax + car::kLap) > 2) speed -= 0x10000;  // finished: stop
      if (speed < 0) speed = 0;
      if (speed > 0x40000) speed = 0x40000;
      guest_w32(c.eax + car::kSpeedShown, static_cast<uint32_t>(speed));
    });
    logged(kAiInputNone, "ai", [](GuestCpuState& c) { guest_w32(c.eax + car::kSpeedShown, 0x28000); });
    // Motion: move along z by the speed and count laps through the real rule.
    for (uint32_t a : {kCarStepTrackModel, kAiMotionDrive}) {
      logged(a, "motion", [](GuestCpuState& c) {
        const uint32_t car = c.eax;
        guest_w32(car + car::kPositionZ, guest_r32(car + car::kPositionZ) + guest_r32(car + car::kSpeedShown) / 2);
        c.eax = car;
        call(c, kRaceUpdateLapProgress, kCarStepTrackModel);
      });
    }
  }

  // A fresh race: track, configuration, two cars on the grid.
  void prepare() {
    clear_race();
    configure_two_car_circuit(kLapNodes, 2, kMouseHide);
    place_two_cars();
    ticks_ = calls_ = 0;
    frames_.clear();
    log_.clear();
  }

  // The state the race owns, hashed.
  static uint64_t state_hash() {
    uint64_t h = 0xCBF29CE484222325ull;
    h = race_run_hash_bytes(h, kRaceState, kRaceStateBytes + 8);
    h = race_run_hash_bytes(h, kCarTimingRecords, 2 * kCarTimingBytes);
    for (uint32_t i = 0; i < 2; ++i) h = race_run_hash_bytes(h, car(i), kCarBytes);
    for (uint32_t a : {kRaceClock, kSimulatedTick, kStepTarget, kRaceTimerTick, kRacePhase, kStepPhaseMask,
                       kStepControlWords, kMenuRequest, kMenuKeyTime}) {
      h = race_run_hash_bytes(h, a, 4);
    }
    return h;
  }

  // Presses on the player's controls by race clock: throttle most of the time, a brake now and then.
  void control_script() {
    logged(kRaceMenuKeys, "menu", [](GuestCpuState&) {
      const uint32_t clock = guest_r32(kRaceClock);
      const uint32_t word = (clock / 50) % 5 == 3 ? 0x07B0 : 0x0FA0;
      guest_w32(kStepControlWords, word);
    });
  }

  uint32_t ticks_ = 0, calls_ = 0;
  std::vector<uint32_t> frames_;
};

TEST_F(RaceMainRunTest, FixedScriptRaceEndsByTheRulesAndRepeatsExactly) {
  control_script();
  prepare();
  call_routine(kRaceMain, {});
  const uint64_t first = state_hash();
  const std::vector<std::string> first_log = log_;
  const std::vector<uint32_t> first_frames = frames_;
  // The race ended by the finish rule: the player finished two laps with a positive time.
  EXPECT_EQ(guest_r32(kRaceEndWord), kRaceOverTimed);
  EXPECT_EQ(guest_r32(kRaceStateWord), kRaceOverTimed);
  EXPECT_EQ(get(0, car::kLap), 3);
  const int32_t lap1 = guest_rs32(car_timing(0) + 4), lap2 = guest_rs32(car_timing(0) + 8);
  EXPECT_GT(lap1, 0);
  EXPECT_GT(lap2, lap1);
  EXPECT_EQ(guest_rs32(car_timing(0) + kCtRaceTime), lap2);
  EXPECT_EQ(guest_rs32(rstate(kRsBestLap)), std::min(lap1, lap2 - lap1));
  // The race clock went up by 2 a step and the frames followed the simulated tick upward.
  EXPECT_EQ(guest_r32(kRaceClock) % 2, 0u);
  ASSERT_GT(frames_.size(), 10u);
  for (size_t k = 1; k < frames_.size(); ++k) EXPECT_GT(frames_[k], frames_[k - 1]);
  EXPECT_EQ(guest_r32(kRaceClock), 2 * (guest_r32(kSimulatedTick) + 1));
  // Tear-down came last: the timer held and the pacing stopped.
  EXPECT_EQ(guest_r32(kTimerHold), 1u);
  EXPECT_EQ(guest_r32(kPacingStop), 1u);

  prepare();
  call_routine(kRaceMain, {});
  EXPECT_EQ(state_hash(), first);
  EXPECT_EQ(log_, first_log);
  EXPECT_EQ(frames_, first_frames);
  std::printf("race state hash %016llx after %u steps\n", static_cast<unsigned long long>(first),
              guest_r32(kSimulatedTick) + 1);

  // Another script gives another race.
  logged(kRaceMenuKeys, "menu", [](GuestCpuState&) { guest_w32(kStepControlWords, 0x0FA0); });
  prepare();
  call_routine(kRaceMain, {});
  EXPECT_NE(state_hash(), first);
}

}  // namespace race_main_test
