#pragma once
// The race launcher with a replay named in the race settings, over the program's own routine table
// (hooks included): the real race routine and race step on the small stand-in circuit of the
// whole-race tests, the devices, art, sound and scene stood in as those tests do, files in memory.
#include <cstring>
#include <map>
#include "game/car/car_spec.h"
#include "game/flow/flow_config.h"
#include "game/flow/flow_session.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/race/replay/vcr.h"
#include "tests/game/race/race_main_fixture.h"
#include "tests/game/race/replay/replay_fixture.h"
#include "tests/game/race/replay/replay_race_answers.h"
#include "tests/kit/captured_log.h"
#include "tests/kit/data/replay_file_writer.h"

namespace replay_test {
namespace {

constexpr uint32_t kLaunchVector = 0x05000000;
constexpr uint32_t kLaunchName0 = 0x05000100, kLaunchName1 = 0x05000120;
constexpr uint32_t kLaunchFenceBytes = 64;
constexpr uint8_t kLaunchFence = 0xA7;

// A guest block with fence bytes after it.
struct LaunchFenced {
  const char* name;
  uint32_t address, bytes;
};

// A block at a fixed guest address that the replay path writes, and how many bytes after it are
// watched (up to the next such block). Those bytes are the race's own words, so they cannot hold a
// pattern: a damaged file must leave them as a launch refused at the same point for another reason
// leaves them, from the same start.
struct LaunchFixedBlock {
  const char* name;
  uint32_t address, bytes, watched;
};

}  // namespace

class ReplayLaunchTest : public race_main_test::RaceMainFixture {
 protected:
  static constexpr uint32_t kLapNodes = 400;
  static constexpr uint32_t kMouseHide = 0x4A0F00;
  static constexpr uint32_t kBodies = 0x6100000;

  void SetUp() override {
    RaceMainFixture::SetUp();
    // The race configuration carries the calendar time of its launch: a fixed time keeps two
    // launches comparable byte for byte when a second turns between them.
    crt_time_set_source([]() -> int64_t { return 850000000; });
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) dispatch_table_set(table.rows[i].address, table.rows[i].routine);
    using namespace race_nb;
    // The devices, the art, the sound and the scene of the race, as the whole-race tests stand
    // them in.
    for (uint32_t a :
         {kDispSetMode, kRaceShowLoadingPicture, kFfEnableForces, kFfClearForces, kFfDisableForces, kSfxInitChannels,
          kSfxLoadRaceBanks, kSfxStartLoops, kSfxResumeLoops, kSfxStopLoops, kSfxStopAllChannels, kViewSetScreenSize,
          kSceneLoadBackdropSettings, kSceneRaceObjectsInit, kRaceSetupCars, kFxpLoadArt, kCollInitRace,
          kViewSetupRace, kAiSetupCars, kRaceBuildCarPalette, kFePointerLoadRace, kFeCursorLoad, kHudAddPalettePiece,
          kRaceLoadMiscArt, kGfxClearScreens, kGfxVblankSync, kFePaletteListApply, kHudRaceStartSetup,
          kRaceRemapCarArt, kFeRaceColoursBuild, kFeRemapListApply, kFePaletteSetGrey255, kFeMouseConfineRace,
          kCtlResetInputRing, kCtlPrimeInputRing, kFeMemoryMovableTotal, kFePointerFreeRace, kViewTeardownRace,
          kRaceFreeMiscArt, kHudFreeRaceBlocks, kTrackFreeArtBuffer, kCollFreeObjectFlags, kRaceReleaseCars,
          kFxpFreeArt, kSceneRaceObjectsFree, kSfxFreeRaceBanks, kMouseHide, kRaceInitTiming, kCtlRaceCommandKeys,
          kCollContactsStep, kRaceCaptureSplits, kRaceUpdateSplitDifference, kCamTargetUsable, kCamSetMode, kKeyGet,
          kFfUpdateVibrations, kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine, kSfxUpdateTyreSounds,
          kSfxPickHeardOpponent, kSfxUpdateNearbyCarSounds, kFeSpeechPlayPath, kFeSpeechStart, kCamSetPlacement,
          kCamPickTarget, kCamAlignToTrack, kFxpClearPool, kHudAckStopNotice, kSceneResetSkidMarks,
          kHudRequestStripRedraw, kViewReapplyLayout, kReplayPickCamera, kSceneDrawFrameEntry, kCamUpdate,
          kGfxBeginBack, kGfxEnd}) {
      logged(a, "call", replay_race_answer(a));
    }
    // The launcher's devices: the mouse, the keyboard lights, the music and the track art buffer.
    for (uint32_t a : {kMouseSetArea, kKeyNumLockOff, kFeMusicFadeOut, kFeMusicClose, kFeMusicPump,
                       kTrackAllocArtBuffer}) {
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
      if (++calls_ > 200000) guest_w32(kRaceStateWord, 2);  // a race that never ends fails below
    });
    fake_trigonometry();
    // (Goes beyond its contract: the node is the car's distance along the stand-in circuit, which
    // has no node geometry to walk.)
    logged(kTrackFindNode, "find", [](GuestCpuState& c) {
      const int32_t z = guest_rs32(c.eax + car::kPositionZ);
      guest_w32(c.edx, static_cast<uint32_t>((z >> 16) % static_cast<int32_t>(kLapNodes)));
    });
    for (uint32_t a : {kCarInputStep, kAiInputNone}) logged(a, "input");
    for (uint32_t a : {kCarStepTrackModel, kAiMotionDrive}) {
      logged(a, "motion", [](GuestCpuState& c) {
        const uint32_t car = c.eax;
        guest_w32(car + car::kPositionZ, guest_r32(car + car::kPositionZ) + guest_r32(car + car::kSpeedShown) / 2);
        c.eax = car;
        call(c, kRaceUpdateLapProgress, kCarStepTrackModel);
      });
    }
    // The player's neutral control word into ring 0's slot for the step, as the race timer
    // puts it; the viewer leaves the viewing once it has run a while, as the VCR's end key does.
    // (Goes beyond its contract: the menu keys' stand-in is where the test's driver and viewer act.)
    logged(kRaceMenuKeys, "menu", [](GuestCpuState& c) {
      const uint32_t slot = static_cast<uint32_t>(static_cast<int32_t>(c.eax) / 2) % kInputRingSlots;
      guest_w16(kInputRings + kRingWords + 2 * slot, 0x0FA0);
      guest_w16(kInputRings + kRingFresh + 2 * slot, 1);
      if (guest_r32(kRaceClock) >= 1200) guest_w32(kReplayPendingCommand, kReplayCmdEndViewing);
    });
    // The names of the blocks the art buffer's and the effects buffer's stand-ins ask the memory
    // manager for (the game image's, stand-ins here): a heap refuses a block without a name.
    write_text(kTrackArtBlockName, "trackart");
    write_text(kEffectsBlockName, "effects");
    write_text(kReplayFileFormat, "%s%s");
    write_text(kReplayFolderPath, "gamedata/replay/");
    write_text(kReplayFileName, "last.rpl");
    write_text(kReplayWriteMode, "wb");
    write_text(kReplayReadMode, "rb");
    write_text(kReplayPathPattern, "%s%s");
    write_text(path_entry(8), "gamedata/replay/");
    guest_w32(kLaunchVector, kLaunchName0);
    guest_w32(kLaunchVector + 4, kLaunchName1);
    write_text(kLaunchName0, "slot0");
    write_text(kLaunchName1, "ignored");
  }

  void TearDown() override {
    crt_time_set_source(nullptr);
    RaceMainFixture::TearDown();
  }

  static void write_text(uint32_t at, const char* s) {
    for (; *s; ++s, ++at) guest_w8(at, static_cast<uint8_t>(*s));
    guest_w8(at, 0);
  }

  // The race's blocks and the allocated buffers, each with its fence.
  static std::vector<LaunchFenced> fenced() {
    return {{"replay buffer", ReplayStandIns::kBlock, kReplayBufferBytes},
            {"car records", kCars, 9 * kCarBytes},
            {"car bodies", kBodies, 9 * 0x100}};
  }
  static void write_fences() {
    for (const LaunchFenced& f : fenced())
      for (uint32_t i = 0; i < kLaunchFenceBytes; ++i) guest_w8(f.address + f.bytes + i, kLaunchFence);
  }
  static void expect_fences() {
    for (const LaunchFenced& f : fenced())
      for (uint32_t i = 0; i < kLaunchFenceBytes; ++i)
        ASSERT_EQ(guest_r8(f.address + f.bytes + i), kLaunchFence) << "after the " << f.name << ", byte " << i;
  }

  // The fixed blocks: the file's blocks and the race words a playback puts back.
  static std::vector<LaunchFixedBlock> fixed_blocks() {
    return {{"race configuration", kRaceConfig, kRaceConfigBytes, 64},
            {"player control words", kStepControlWords, 4 * kMaxPlayers, 64},
            {"race and road orders", rstate(kRsPositionOrder), 2 * 4 * kReplayCars, 64},
            {"snapshot area", kReplaySnapshotArea, kReplaySnapshotAreaBytes, kReplayStateBlock - (kReplaySnapshotArea + kReplaySnapshotAreaBytes)},
            {"replay state block", kReplayStateBlock, kReplayStateBlockBytes, 64},
            {"timing records", kCarTimingRecords, kCarTimingCount * kCarTimingBytes, 64},
            {"traffic zones", kTrafficZones, 24, 64}};
  }
  // The watched bytes after every fixed block, in the list's order.
  static std::vector<uint8_t> fixed_block_neighbours() {
    std::vector<uint8_t> bytes;
    for (const LaunchFixedBlock& b : fixed_blocks())
      for (uint32_t i = 0; i < b.watched; ++i) bytes.push_back(guest_r8(b.address + b.bytes + i));
    return bytes;
  }
  // Fails naming the first block whose watched bytes differ from `reference`.
  static void expect_fixed_block_neighbours(const std::vector<uint8_t>& reference) {
    const std::vector<uint8_t> now = fixed_block_neighbours();
    ASSERT_EQ(now.size(), reference.size());
    size_t at = 0;
    for (const LaunchFixedBlock& b : fixed_blocks()) {
      for (uint32_t i = 0; i < b.watched; ++i, ++at)
        ASSERT_EQ(now[at], reference[at]) << "after the " << b.name << ", byte " << i;
    }
  }

  // From now on every launch starts from the game data as it is now (the words a launch leaves
  // behind do not reach the next one), so that two launches can be compared byte for byte.
  void launch_from_here() {
    start_data_.resize(kLaunchDataEnd - kGuestCodeEnd);
    guest_read(kGuestCodeEnd, start_data_.data(), static_cast<uint32_t>(start_data_.size()));
  }

  // A fresh race on the stand-in circuit with the replay named in the settings, then the launcher.
  uint32_t launch(const std::vector<uint8_t>& file) {
    using namespace race_nb;
    if (!start_data_.empty()) guest_write(kGuestCodeEnd, start_data_.data(), static_cast<uint32_t>(start_data_.size()));
    clear_race();
    for (uint32_t a = kReplaySnapshotArea; a < kReplaySnapshotArea + kReplaySnapshotAreaBytes; ++a) guest_w8(a, 0);
    for (uint32_t a = kReplayStateBlock; a < kReplayStateBlock + kReplayStateBlockBytes; ++a) guest_w8(a, 0);
    for (uint32_t i = 0; i < 9; ++i) {
      for (uint32_t k = 0; k < 0x100; k += 4) guest_w32(kBodies + 0x100 * i + k, 0);
      guest_w32(car(i) + car::kBodyPointer, kBodies + 0x100 * i);
    }
    guest_w32(kReplayBufferPointer, 0);
    configure_two_car_circuit(kLapNodes, 2, kMouseHide);
    place_two_cars();
    guest_w32(kAiPlanCountdown, 1);
    guest_w16(::rs(kRsReplayMode), 1);
    write_text(::rs(kRsReplayName), "test.rpl");
    kit_.files_.clear();
    kit_.files_["gamedata/replay/test.rpl"] = file;
    write_fences();
    // What follows the fixed blocks starts from zero, as the game's data does, so that every launch
    // leaves it alike unless something writes past a block.
    for (const LaunchFixedBlock& b : fixed_blocks())
      for (uint32_t i = 0; i < b.watched; ++i) guest_w8(b.address + b.bytes + i, 0);
    ticks_ = calls_ = 0;
    log_.clear();
    cpu.eax = 1;
    cpu.edx = kLaunchVector;
    return call_routine(kGameRunRace, {});
  }

  ReplayStandIns kit_;
  uint32_t ticks_ = 0, calls_ = 0;
  static constexpr uint32_t kLaunchDataEnd = 0x540000;  // past the game's data
  std::vector<uint8_t> start_data_;
};

}  // namespace replay_test
