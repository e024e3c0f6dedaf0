// A whole race recorded and played back through the program's routine table: the real race
// routine, race step, world update and race rules with the replay's recorder, file and playback,
// the cars, the track and the timer faked by small stand-ins (as race control's own whole-race
// test has them). The live race writes its replay file; a second race, the viewing of that file,
// reads it and plays it from the start or from a seek target: at every race clock the state of
// the race equals the recorded race's at that clock.
#include <map>

#include "tests/game/race/race_main_fixture.h"
#include "tests/game/race/replay/replay_fixture.h"
#include "tests/game/race/replay/replay_race_answers.h"

namespace replay_test {
namespace {

uint64_t replay_race_hash_bytes(uint64_t h, uint32_t address, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    h ^= guest_r8(address + i);
    h *= 0x100000001B3ull;
  }
  return h;
}

// The player's control word for the race step of `tick`, into ring 0's slot for that step.
void replay_race_feed(uint32_t tick, uint16_t word) {
  const uint32_t slot = static_cast<uint32_t>(static_cast<int32_t>(tick) / 2) % kInputRingSlots;
  guest_w16(kInputRings + kRingWords + 2 * slot, word);
  guest_w16(kInputRings + kRingFresh + 2 * slot, 1);
}

}  // namespace

class ReplayPlayRaceTest : public race_main_test::RaceMainFixture {
 protected:
  static constexpr uint32_t kLapNodes = 4000;
  static constexpr uint32_t kMouseHide = 0x4A0F00;
  static constexpr uint32_t kBodies = 0x6100000;

  void SetUp() override {
    RaceMainFixture::SetUp();
    // Every routine of the program's table at its address, as the start-up installs them; the
    // neighbours below are then faked over it.
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    using namespace race_nb;
    for (uint32_t a :
         {kDispSetMode, kRaceShowLoadingPicture, kFfEnableForces, kFfClearForces, kFfDisableForces, kSfxInitChannels,
          kSfxLoadRaceBanks, kSfxStartLoops, kSfxResumeLoops, kSfxStopLoops, kSfxStopAllChannels, kViewSetScreenSize,
          kSceneLoadBackdropSettings, kSceneRaceObjectsInit, kRaceSetupCars, kFxpLoadArt, kCollInitRace,
          kViewSetupRace, kAiSetupCars, kRaceBuildCarPalette, kFePointerLoadRace, kFeCursorLoad, kHudAddPalettePiece,
          kRaceLoadMiscArt, kGfxClearScreens, kGfxVblankSync, kFePaletteListApply, kHudRaceStartSetup,
          kRaceRemapCarArt, kFeRaceColoursBuild, kFeRemapListApply, kFePaletteSetGrey255, kFeMouseConfineRace,
          kCtlResetInputRing, kCtlPrimeInputRing, kFeMemoryMovableTotal, kFePointerFreeRace, kViewTeardownRace, kRaceFreeMiscArt, kHudFreeRaceBlocks, kTrackFreeArtBuffer,
          kCollFreeObjectFlags, kRaceReleaseCars, kFxpFreeArt, kSceneRaceObjectsFree, kSfxFreeRaceBanks,
          kMouseHide, kRaceInitTiming, kCtlRaceCommandKeys, kCollContactsStep,
          kRaceCaptureSplits, kRaceUpdateSplitDifference, kCamTargetUsable, kCamSetMode, kKeyGet, kFfUpdateVibrations,
          kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine, kSfxUpdateTyreSounds, kSfxPickHeardOpponent,
          kSfxUpdateNearbyCarSounds, kFeSpeechPlayPath, kFeSpeechStart, kCamSetPlacement, kCamPickTarget,
          kCamAlignToTrack, kFxpClearPool, kHudAckStopNotice, kSceneResetSkidMarks, kHudRequestStripRedraw,
          kViewReapplyLayout, kReplayPickCamera,
          kReplayNextClip}) {
      logged(a, "call", replay_race_answer(a));
    }
    replay_race_answer_callees();
    contract_fake_eax(kDispSetModeContract, 1);  // the display's switch succeeds
    kit_.install();
    // (Goes beyond its contract: the service tick stands in for the race timer's thread, moving
    // the race timer on by a fixed pattern.)
    logged(kTickService, "tick", [this](GuestCpuState&) {
      static constexpr uint32_t kPattern[7] = {1, 0, 0, 2, 0, 1, 0};
      if (guest_r32(kRaceStarted) == 1 && guest_r32(kTimerHold) == 0) {
        guest_w32(kRaceTimerTick, guest_r32(kRaceTimerTick) + kPattern[ticks_++ % 7]);
      }
      if (++calls_ > 200000) guest_w32(kRaceStateWord, 2);
    });
    logged(kSceneDrawFrameEntry, "frame");
    fake_trigonometry();
    // (Goes beyond its contract: the node is the car's distance along the stand-in circuit, which
    // has no node geometry to walk.)
    logged(kTrackFindNode, "find", [](GuestCpuState& c) {
      const int32_t z = guest_rs32(c.eax + car::kPositionZ);
      guest_w32(c.edx, static_cast<uint32_t>((z >> 16) % static_cast<int32_t>(kLapNodes)));
    });
    logged(kCarInputStep, "input", [](GuestCpuState& c) {
      const uint32_t word = guest_r32(kStepControlWords + 4 * guest_r32(c.eax + car::kCarIndex));
      int32_t speed = guest_rs32(c.eax + car::kSpeedShown);
      if (word & 0x0800) speed += 0x4000;
      if (word & 0x0010) speed -= 0x8000;
      if (guest_rs32(c.eax + car::kLap) > 2) speed -= 0x10000;
      if (speed < 0) speed = 0;
      if (speed > 0x40000) speed = 0x40000;
      guest_w32(c.eax + car::kSpeedShown, static_cast<uint32_t>(speed));
      // The car's body turns with its input, so the body copies matter.
      guest_w32(guest_r32(c.eax + car::kBodyPointer) + 20, word * 3 + static_cast<uint32_t>(speed));
    });
    // The computer car's input entry does nothing; its stand-in motion drives it.
    logged(kAiInputNone, "ai");
    for (uint32_t a : {kCarStepTrackModel, kAiMotionDrive}) {
      logged(a, "motion", [a](GuestCpuState& c) {
        const uint32_t car = c.eax;
        if (a == kAiMotionDrive) {
          // The computer car speeds up and slows down by its own state, which the snapshots carry.
          const int32_t speed = guest_rs32(car + car::kSpeedShown);
          guest_w32(car + car::kSpeedShown, static_cast<uint32_t>(speed > 0x30000 ? 0x20000 : speed + 0x800));
        }
        guest_w32(car + car::kPositionZ, guest_r32(car + car::kPositionZ) + guest_r32(car + car::kSpeedShown) / 2);
        c.eax = car;
        call(c, kRaceUpdateLapProgress, kCarStepTrackModel);
      });
    }
    // The camera update runs once a step after the cars moved: the state is taken there.
    logged(kCamUpdate, "camera", [this](GuestCpuState&) {
      const uint32_t phase = guest_r32(kRacePhase);
      if (phase == kReplayIdle) return;  // the start block's world updates
      auto& into = phase == kReplayLive ? live_ : played_;
      into.emplace(guest_r32(kRaceClock), state_hash());
    });
    // The driver: a fixed control-word script by race clock, put into the player's input ring at
    // the step's slot as the race timer would, so the link code's control exchange takes it.
    // (Goes beyond its contract: the menu keys' stand-in is where the test's driver acts.)
    logged(kRaceMenuKeys, "menu", [](GuestCpuState& c) {
      const uint32_t clock = guest_r32(kRaceClock);
      replay_race_feed(c.eax, (clock / 50) % 5 == 3 ? 0x07B0 : (clock / 700) % 3 == 1 ? 0x07A0 : 0x0FA0);
    });
    write_text(kReplayFileFormat, "%s%s");
    write_text(kReplayFolderPath, "replays/");
    write_text(kReplayFileName, "last.rpl");
    write_text(kReplayWriteMode, "wb");
    write_text(kReplayReadMode, "rb");
  }

  static void write_text(uint32_t at, const char* s) {
    for (; *s; ++s, ++at) guest_w8(at, static_cast<uint8_t>(*s));
    guest_w8(at, 0);
  }

  // A fresh race: track, configuration, two cars on the grid, the replay's blocks cleared.
  void prepare() {
    using namespace race_nb;
    clear_race();
    for (uint32_t a = kReplaySnapshotArea; a < kReplaySnapshotArea + kReplaySnapshotAreaBytes; ++a) guest_w8(a, 0);
    for (uint32_t a = kReplayStateBlock; a < kReplayStateBlock + kReplayStateBlockBytes; ++a) guest_w8(a, 0);
    for (uint32_t i = 0; i < 9; ++i) {
      for (uint32_t k = 0; k < 0x100; k += 4) guest_w32(kBodies + 0x100 * i + k, 0);
      guest_w32(car(i) + car::kBodyPointer, kBodies + 0x100 * i);
    }
    guest_w32(kReplayBufferPointer, 0);
    guest_w32(kRaceHosting, 1);
    configure_two_car_circuit(kLapNodes, 2, kMouseHide);
    place_two_cars();
    for (uint32_t i = 0; i < 2; ++i) set(i, car::kCarNumber, static_cast<int32_t>(i));
    // The planning countdown as the contact pass's race set-up leaves it (its steps are faked).
    guest_w32(kAiPlanCountdown, 1);
    ticks_ = calls_ = 0;
  }

  // What the race's steps change: the cars with their bodies and the order tables. The state is
  // taken in the middle of a step, so the draw copies that the step's end makes (node, offset and
  // angles, from fields that are taken) are left out.
  static uint64_t state_hash() {
    using namespace race_nb;
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t i = 0; i < 2; ++i) {
      h = replay_race_hash_bytes(h, car(i), car::kDrawNode);
      h = replay_race_hash_bytes(h, car(i) + car::kDrawAngles + 12, kCarBytes - car::kDrawAngles - 12);
      h = replay_race_hash_bytes(h, kBodies + 0x100 * i, 0x100);
    }
    h = replay_race_hash_bytes(h, rstate(kRsPositionOrder), 72);
    return h;
  }

  // The live race, recorded; its replay file is written at its end.
  void record() {
    prepare();
    logged(kReplayCommand, "command");
    live_.clear();
    call_routine(kRaceMain, {});
    ASSERT_EQ(guest_r32(kRaceStateWord), kRaceOverTimed);
    ASSERT_EQ(kit_.files_.count("replays/last.rpl"), 1u);
    ASSERT_EQ(kit_.files_["replays/last.rpl"].size(), kReplayFileBytes);
    recorded_end_ = guest_r32(kReplayRecordingEnd);
    ASSERT_GT(recorded_end_, 3 * kReplaySlotClock);  // the race spans several snapshots
  }

  // The viewing of the replay file from race clock `from`, as the launcher and the replay
  // command start it: the configuration read before the set-up, the rest at the first step.
  void play(uint32_t from) {
    prepare();
    for (uint32_t a = kRaceConfig; a < kRaceConfig + kRaceConfigBytes; a += 4) guest_w32(a, 0);
    write_text(kReplayPlaybackPath, "replays/last.rpl");
    call_routine(kReplayReadRaceConfig);
    ASSERT_EQ(guest_r32(kPlayerCount), 1u);
    played_.clear();
    bool started = false;
    logged(kReplayCommand, "command", [this, from, started](GuestCpuState& c) mutable {
      if (!started) {
        started = true;
        call(c, kReplayReadFile, kReplayCommand);
        EXPECT_EQ(c.eax, 1u);
        guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-1));
        guest_w32(kReplayReturnState, kReplayPositioning);
        guest_w32(kReplayPlayRate, 4);
        c.eax = from;
        c.edx = guest_r32(kReplayRecordingEnd);
        call(c, kReplayStartPlayback, kReplayCommand);
      } else if (guest_r32(kRaceClock) >= guest_r32(kReplayRecordingEnd)) {
        guest_w32(kRaceStateWord, kReplayViewingMode);
      }
    });
    const size_t files_before = kit_.files_.size();
    const std::vector<uint8_t> file_before = kit_.files_["replays/last.rpl"];
    call_routine(kRaceMain, {});
    EXPECT_EQ(kit_.files_.size(), files_before);
    EXPECT_EQ(kit_.files_["replays/last.rpl"], file_before);  // a viewing writes no replay
  }

  // Every race clock from `from` to the recording end played with the recorded race's state.
  void expect_same_from(uint32_t from) {
    size_t compared = 0;
    for (uint32_t clock = from; clock < recorded_end_; clock += 2) {
      auto live = live_.find(clock);
      auto seen = played_.find(clock);
      ASSERT_NE(live, live_.end()) << clock;
      ASSERT_NE(seen, played_.end()) << "playback from " << from << " missed race clock " << clock;
      ASSERT_EQ(seen->second, live->second) << "playback from " << from << " differs at race clock " << clock;
      ++compared;
    }
    EXPECT_EQ(compared, (recorded_end_ - from) / 2);
  }

  ReplayStandIns kit_;
  std::map<uint32_t, uint64_t> live_, played_;
  uint32_t recorded_end_ = 0;
  uint32_t ticks_ = 0, calls_ = 0;
};

TEST_F(ReplayPlayRaceTest, RecordedRacePlaysBackStepForStep) {
  record();
  play(0);
  expect_same_from(0);
}

TEST_F(ReplayPlayRaceTest, SeekToAStepGivesTheStateOfPlayingToIt) {
  record();
  // Targets inside slots (a forward run from the slot's start) and on a slot boundary.
  for (uint32_t from : {2404u, 1800u, 3604u, 4u}) {
    play(from);
    ASSERT_FALSE(played_.empty()) << from;
    expect_same_from(from);
  }
}

TEST_F(ReplayPlayRaceTest, AnotherScriptGivesAnotherRace) {
  // The hashes compared above tell races apart: a race driven otherwise differs early.
  record();
  const std::map<uint32_t, uint64_t> first = live_;
  logged(kRaceMenuKeys, "menu", [](GuestCpuState& c) { replay_race_feed(c.eax, 0x0FA0); });
  record();
  EXPECT_NE(live_.at(400), first.at(400));
}

}  // namespace replay_test
