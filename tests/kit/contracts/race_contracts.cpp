/*
 * Builds guest memory and registers for a set of race routines, from lap progress and car stage to
 * the replay configuration, range tests and car order, and states what each routine leaves behind.
 * Each contract pairs a routine's address with the registers it keeps, the ones it answers in and
 * a table of cases. A case holds a setup, an answer function and, where memory matters, the words
 * concerned. The answer functions either work the result out from the guest memory the setup wrote
 * or set a fixed one, so the setup has to come first. Those outside the unnamed namespaces can be
 * called from other sources too.
 */
#include "tests/kit/contracts/race_contracts.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_palette.h"
#include "game/race/race_cars.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/race_state.h"
#include "game/race/replay/replay.h"
#include "game/lib/crt/crt_io.h"
#include "host/runtime/guest_memory.h"
#include "game/scene/scene_track.h"
#include "host/runtime/arith.h"

namespace {

constexpr uint32_t kLapCar = 0x2000000;               // the car record of the cases
constexpr uint32_t kLapNearest = 0x2100000;           // the node the cases' track search finds
constexpr uint32_t kLapCarNode = kLapCar + car::kNode;
constexpr uint32_t kLapCarPosition = kLapCar + car::kTrackPosition;
constexpr uint32_t kLapCarLap = kLapCar + car::kLap;
constexpr uint32_t kLapCarRecord = kLapCar + car::kCarIndex;

// Puts the car on `node` in `lap` and makes the track search find `nearest`, so a case chooses the
// move the car makes in one step. The circuit flag also picks the lap length: 40 nodes on a
// circuit, 300 on an open road.
void lap_case(GuestCpuState& c, uint32_t circuit, int32_t node, int32_t lap, int32_t nearest) {
  guest_w32(kTsCircuit, circuit);
  guest_w32(kTsChunkCount, 10);                        // 40 nodes a lap
  // On a circuit this has to agree with four times the chunk count above: lap_progress_answer
  // takes the line's threshold from this word but the track position from the chunk count.
  guest_w32(rstate(kRsLapNodes), circuit != 0 ? 40 : 300);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(rstate(kRsBestLap), 99999);
  guest_w32(kLocalPlayerIndex, 5);                     // another car is announced: nothing spoken
  guest_w32(kRaceClock, 1400);
  guest_w32(kLapCarNode, x86_u32(node));
  guest_w32(kLapCarLap, x86_u32(lap));
  // A value no case arrives at, so a track position that was never written can be told from one
  // that was.
  guest_w32(kLapCarPosition, 0xDEADBEEF);
  guest_w32(kLapCarRecord, 0);
  guest_w32(kLapNearest, x86_u32(nearest));
  FakeRoutine& find = fake_routine(kTrackFindNode);   // moves the node word at edx to the nearest
  // Changes only the word edx points to; eax goes back as it came in.
  find.body = [](GuestCpuState& r) {
    const uint32_t eax = r.eax;
    guest_w32(r.edx, guest_r32(kLapNearest));
    r.eax = eax;
  };
  c.eax = kLapCar;
  c.edx = 1;  // as the track-relative step passes it
}

void lap_answer_case(GuestCpuState& c) { lap_progress_answer(c, guest_rs32(kLapNearest)); }

// The first case leaves the track position out of its words, because lap_progress_stays writes no
// memory and the position would still hold 0xDEADBEEF. On a circuit the position is written even
// when the node stays: node 12 in lap 2 gives 40 + 12 = 52. Going from 12 to 14 gives 54, forward
// over the line from 39 to 0 gives lap 2 and position 40, and back from 1 to 39 gives lap 1 and
// position 39.
const ContractCase kLapCases[] = {
    {"open road, the car stays on its node", [](GuestCpuState& c) { lap_case(c, 0, 50, 1, 50); }, lap_progress_stays,
     {{kLapCarNode, 4}, {kLapCarLap, 4}}},
    {"open road, the car enters the next node", [](GuestCpuState& c) { lap_case(c, 0, 50, 1, 51); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"open road, the car falls back a node", [](GuestCpuState& c) { lap_case(c, 0, 7, 1, 6); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, the car stays on its node", [](GuestCpuState& c) { lap_case(c, 1, 12, 2, 12); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, the car enters a new node mid-lap", [](GuestCpuState& c) { lap_case(c, 1, 12, 2, 14); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, forward over the line", [](GuestCpuState& c) { lap_case(c, 1, 39, 1, 0); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
    {"circuit, back over the line", [](GuestCpuState& c) { lap_case(c, 1, 1, 2, 39); }, lap_answer_case,
     {{kLapCarNode, 4}, {kLapCarPosition, 4}, {kLapCarLap, 4}}},
};

// A car on a circuit of three laps, or on an open road with the finish at node 300; no link.
void stage_case(GuestCpuState& c, uint32_t circuit, int32_t node, int32_t lap) {
  guest_w32(kTsCircuit, circuit);
  guest_w32(rstate(kRsLapNodes), circuit != 0 ? 40 : 300);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(kLapCarNode, x86_u32(node));
  guest_w32(kLapCarLap, x86_u32(lap));
  guest_w32(kLapCar + car::kPositionZ, 0x600000);  // past the hold behind the start
  guest_w32(kLapCarRecord, 0);
  c.eax = kLapCar;
}

// With three laps in all, lap 3 is still racing and lap 4 is finished, so the stage changes when
// the lap number exceeds the total, not when it reaches it. Lap 0 comes before the start. On the
// open road node 301 is the first one past the finish at 300.
const ContractCase kStageCases[] = {
    {"circuit, lap 0: before the start", [](GuestCpuState& c) { stage_case(c, 1, 38, 0); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageBeforeStart); }, {}},
    {"circuit, lap 2 of 3: racing", [](GuestCpuState& c) { stage_case(c, 1, 20, 2); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"circuit, the last lap: racing", [](GuestCpuState& c) { stage_case(c, 1, 20, 3); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"circuit, past the last lap: finished", [](GuestCpuState& c) { stage_case(c, 1, 2, 4); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); }, {}},
    {"open road, before the finish: racing", [](GuestCpuState& c) { stage_case(c, 0, 150, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"open road, past the finish: finished", [](GuestCpuState& c) { stage_case(c, 0, 301, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); }, {}},
};

}  // namespace

// Takes the stage from the caller instead of working it out, so a test can give a car any stage
// without setting up its lap or node.
void car_stage_answer(GuestCpuState& c, uint32_t stage) { c.eax = stage; }

namespace {
// These cases pin both ends of the open road: node 11 is before the start and 12 is racing, while
// 300 is still racing and 301 is finished. The circuit cases follow the same lap rule as those of
// kCarStageContract.
const ContractCase kStageSimpleCases[] = {
    {"circuit, lap 0: before the start", [](GuestCpuState& c) { stage_case(c, 1, 38, 0); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageBeforeStart); }, {}},
    {"circuit, the last lap: racing", [](GuestCpuState& c) { stage_case(c, 1, 20, 3); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"circuit, past the last lap: finished", [](GuestCpuState& c) { stage_case(c, 1, 2, 4); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); }, {}},
    {"open road, node 11: before the start", [](GuestCpuState& c) { stage_case(c, 0, 11, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageBeforeStart); }, {}},
    {"open road, node 12: racing", [](GuestCpuState& c) { stage_case(c, 0, 12, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"open road, at the finish: racing", [](GuestCpuState& c) { stage_case(c, 0, 300, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); }, {}},
    {"open road, past the finish: finished", [](GuestCpuState& c) { stage_case(c, 0, 301, 1); },
     [](GuestCpuState& c) { car_stage_answer(c, kStageFinished); }, {}},
};
}  // namespace

// The car comes in through eax and the stage goes out through it, so eax is the one register not
// kept.
const RoutineContract kCarStageSimpleContract = {
    kRaceCarStageSimple, "race_car_stage_simple", kCtAllButEax, kCtEax, 0, kStageSimpleCases,
    sizeof kStageSimpleCases / sizeof kStageSimpleCases[0]};

const RoutineContract kCarStageContract = {
    kRaceGetCarStage, "race_get_car_stage", kCtAllButEax, kCtEax, 0, kStageCases,
    sizeof kStageCases / sizeof kStageCases[0]};

// Moves the car to `nearest` as the routine does and answers in eax whether the node changed. On
// an open road the track position is simply the node and the lap is left alone. On a circuit the
// lap is corrected first and the position then counts nodes from the start of lap 1.
void lap_progress_answer(GuestCpuState& c, int32_t nearest) {
  // Copied first, because eax is overwritten with the result while the car's address is still
  // needed.
  const uint32_t car = c.eax;
  // Read before the node is overwritten; both the result and the line test compare against it.
  const int32_t old = guest_rs32(car + car::kNode);
  guest_w32(car + car::kNode, x86_u32(nearest));
  c.eax = nearest != old ? 1 : 0;
  if (guest_r32(kTsCircuit) == 0) {
    guest_w32(car + car::kTrackPosition, x86_u32(nearest));
    return;
  }
  // Over the line forward (from the last two nodes to the first two) or back.
  const int32_t m = guest_rs32(rstate(kRsLapNodes)) - 2;
  int32_t lap = guest_rs32(car + car::kLap);
  if (old > m && nearest <= 1) lap += 1;
  if (old <= 1 && nearest > m) lap -= 1;
  guest_w32(car + car::kLap, x86_u32(lap));
  // Laps count from 1, and 4 * 10 chunks make 40 nodes: lap 2, node 14 gives 54. A car still in
  // lap 0 gets a negative position, for example -2 at node 38, so it sorts behind cars that have
  // crossed the line.
  guest_w32(car + car::kTrackPosition, x86_u32((lap - 1) * 4 * guest_rs32(kTsChunkCount) + nearest));
}

// For a car that has not left its node: eax says so and no memory is touched, so the caller need
// not set up a track.
void lap_progress_stays(GuestCpuState& c) { c.eax = 0; }

const RoutineContract kLapProgressContract = {
    kRaceUpdateLapProgress, "race_update_lap_progress", kCtAllButEax, kCtEax, 0, kLapCases,
    sizeof kLapCases / sizeof kLapCases[0]};

// ---- the race routine, every callee stood in for ----
namespace {
constexpr uint32_t kRaceCtHide = 0x4A0F00;  // the case's routine in the pointer-hide slot

const ContractCase kRaceMainCases[] = {
    {"the link given up before the start: set up, one pass, torn down",
     [](GuestCpuState& c) {
       for (uint32_t a :
            {kDispSetMode, kRaceShowLoadingPicture, kFfEnableForces, kFfClearForces, kFfDisableForces,
             kSfxInitChannels, kSfxLoadRaceBanks, kSfxStartLoops, kSfxResumeLoops, kViewSetScreenSize,
             kSceneLoadBackdropSettings, kSceneRaceObjectsInit, kReplayBufferAlloc, kRaceSetupCars, kFxpLoadArt,
             kCollInitRace, kViewSetupRace, kAiSetupCars, kRaceBuildCarPalette, kFePointerLoadRace, kFeCursorLoad,
             kHudAddPalettePiece, kRaceLoadMiscArt, kGfxClearScreens, kGfxVblankSync, kFePaletteListApply,
             kHudRaceStartSetup, kRaceRemapCarArt, kFeRaceColoursBuild, kFeRemapListApply, kFePaletteSetGrey255,
             kFeMouseConfineRace, kSndPlayRaceMusic, kFeMusicPrebuffer, kGfxBeginBack, kGfxSetClip, kShapeDrawPlaced,
             kGfxPresent, kHudDrawWaitPicture, kCtlResetInputRing, kCtlPrimeInputRing, kFeMemoryMovableTotal,
             kFePointerFreeRace, kViewTeardownRace, kRaceFreeMiscArt, kHudFreeRaceBlocks, kTrackFreeArtBuffer,
             kCollFreeObjectFlags, kReplayBufferRelease, kRaceReleaseCars, kFxpFreeArt, kSceneRaceObjectsFree,
             kSfxFreeRaceBanks, kLinkStartWait, kLinkMarkAbsentPlayers, kTickService, kRaceInitState,
             kRaceUpdateWorld, kRaceStep, kSceneDrawFrameEntry, kLinkWaitAllPlayers, kRaceCtHide})
         fake_routine(a);
       // Without this the stack pointer would be four bytes off after the call, and the routine's
       // later pops would read the wrong words.
       fake_routine(kViewSetScreenSize).pop_bytes = 4;  // it removes its stack argument
       guest_w32(kMouseSlotHide2, kRaceCtHide);
       guest_w16(kLinkModeWord, 0);
       // Ends the race before it starts. race_main_answer tests the same word to decide whether
       // kRaceStateWord becomes kRaceLeft.
       guest_w16(kLinkAbort, 1);
       guest_w32(kRaceStateWord, 0);
       guest_w32(kRaceEndWord, 0);
       guest_w32(kRaceLinkLost, 0);
       guest_w32(kPlayerCount, 1);
       guest_w32(kRaceType, 1);
       guest_w32(kTsCircuit, 1);
       guest_w32(kTsChunkCount, 25);
       guest_w32(rc(kRcLaps), 3);
       guest_w16(rs(kRsMusicOn), 0);
       c.ebx = 0;
       // Recognisable patterns: the contract says every register is kept, and a changed one would
       // show against them.
       c.ecx = 0xC1C1C1C1;
       c.edx = 0xD2D2D2D2;
     },
     race_main_answer,
     {{kRaceRunning, 4}, {kRaceStarted, 4}, {kRaceStateWord, 4}, {kTimerHold, 4}, {kPacingStop, 4}}},
};
}  // namespace

// Writes the state the race routine leaves on return, without running any of it. The state word
// changes only when the link was given up; otherwise it keeps what the caller put there.
void race_main_answer(GuestCpuState&) {
  guest_w32(kRaceRunning, 0);
  guest_w32(kRaceStarted, 1);
  guest_w32(kTimerHold, 1);
  guest_w32(kPacingStop, 1);
  if (guest_r16(kLinkAbort) != 0) guest_w32(kRaceStateWord, kRaceLeft);
}

const RoutineContract kRaceMainContract = {kRaceMain, "race_main", kCtAll, 0, 0, kRaceMainCases,
                                           sizeof kRaceMainCases / sizeof kRaceMainCases[0]};

// ---- the replay file's race configuration ----
namespace {
constexpr uint32_t kReplayCtFile = 0x2300000;    // the configuration the case's file holds
constexpr uint32_t kReplayCtStream = 0x2310000;  // the stream the case's fopen answers

// Fills the configuration in memory and the one in the file with different values, so the outcome
// shows which of them won: track 2 and one player before, track 4 and two players from the file.
// Both blocks are zeroed first, so the bytes not set here are known as well.
void replay_ct_file(GuestCpuState&, bool opens) {
  for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kRaceConfig + i, 0);
  guest_string_write(rc(kRcTrackName), "old");
  guest_w32(rc(kRcPlayers), 1);
  guest_w32(rc(kRcTrack), 2);
  guest_w32(rc(race_nb::kRcCarCount), 1);
  for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kReplayCtFile + i, 0);
  guest_string_write(kReplayCtFile + kRcTrackName, "trk");
  guest_w32(kReplayCtFile + kRcPlayers, 2);
  guest_w32(kReplayCtFile + kRcTrack, 4);
  guest_w32(kReplayCtFile + race_nb::kRcCarCount, 3);
  // kRaceConfigLocalPlayer is an address and not an offset like the kRc names, so the block's base
  // is taken off to find its place in the file.
  guest_w32(kReplayCtFile + (kRaceConfigLocalPlayer - kRaceConfig), 1);
  guest_w32(kReplayPendingCommand, 4);
  guest_w32(kRaceStateWord, 0);
  guest_w32(kLocalPlayerIndex, 0);
  // A null stream is how fopen reports failure, and that alone separates the two cases.
  fake_routine(kRtFopen).eax = opens ? kReplayCtStream : 0;
  fake_routine(kRtFclose).eax = 0;
  // Takes the destination in eax and the byte count in edx. It copies from the start of the file
  // block on each call and keeps no file position, so it serves a configuration read in one piece.
  // The 1 returned is the number of items read.
  fake_routine(kRtFread).body = [](GuestCpuState& d) {
    for (uint32_t i = 0; i < d.edx; ++i) guest_w8(d.eax + i, guest_r8(kReplayCtFile + i));
    d.eax = 1;
  };
}
const ContractCase kReplayReadRaceConfigCases[] = {
    {"a sound configuration read", [](GuestCpuState& c) { replay_ct_file(c, true); },
     [](GuestCpuState& c) { replay_read_race_config_answer(c, kReplayCtFile); },
     {{rc(kRcTrack), 4}, {rc(kRcPlayers), 4}, {rc(race_nb::kRcCarCount), 4}, {kLocalPlayerIndex, 4},
      {kReplayPendingCommand, 4}, {kRaceStateWord, 4}}},
    {"a file that cannot be opened", [](GuestCpuState& c) { replay_ct_file(c, false); },
     [](GuestCpuState& c) { replay_read_race_config_answer(c, 0); },
     {{rc(kRcTrack), 4}, {rc(kRcPlayers), 4}, {kLocalPlayerIndex, 4}, {kReplayPendingCommand, 4},
      {kRaceStateWord, 4}}},
};
}  // namespace

// Pass the guest address of a configuration for a successful read, or 0 for a file that could not
// be opened. On failure the configuration in memory stays as it was, and the pending command and
// the race state tell the caller about it.
void replay_read_race_config_answer(GuestCpuState&, uint32_t file_config) {
  if (file_config != 0) {
    for (uint32_t i = 0; i < kRaceConfigBytes; ++i) guest_w8(kRaceConfig + i, guest_r8(file_config + i));
  } else {
    guest_w32(kReplayPendingCommand, kReplayCommandMissing);
    guest_w32(kRaceStateWord, kReplayViewingMode);
  }
  // Done on both paths: after a failure it takes the local player from the configuration already
  // in memory. The compare is unsigned, so a negative number counts as too large and leaves
  // kLocalPlayerIndex alone.
  const uint32_t local = guest_r32(kRaceConfigLocalPlayer);
  if (local < kMaxPlayers) guest_w32(kLocalPlayerIndex, local);
}

const RoutineContract kReplayReadRaceConfigContract = {
    kReplayReadRaceConfig, "replay_read_race_config", kCtAll, 0, 0, kReplayReadRaceConfigCases,
    sizeof kReplayReadRaceConfigCases / sizeof kReplayReadRaceConfigCases[0]};

namespace {
constexpr uint32_t kRangeCars = 0x2101000;  // car records 0x400 apart
// Sets two cars' nodes and passes the bounds in eax and edx: the distance, own node minus the
// other's, has to be above 0 and at most 5. `local` and `other` must differ, or the second node
// overwrites the first. The values in ecx and ebx are there to be found unchanged.
void range_case(GuestCpuState& c, int32_t own_node, int32_t other_node, uint32_t local, uint32_t other) {
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kCarTable + 4 * i, kRangeCars + 0x400 * i);
  guest_w32(kLocalPlayerIndex, local);
  guest_w32(kRangeCars + 0x400 * local + car::kNode, x86_u32(own_node));
  guest_w32(kRangeCars + 0x400 * other + car::kNode, x86_u32(other_node));
  c.eax = 0;
  c.edx = 5;
  c.ecx = 0x77;
  c.ebx = 0x88;
}
// The local player is car 0 and the pursuer car 2, which is why the flags go to record offset
// 0x800, two records of 0x400.
void pursuit_case(GuestCpuState& c, uint32_t on, uint16_t flags, int32_t own, int32_t police) {
  range_case(c, own, police, 0, 2);
  guest_w32(kPursuitSwitch, on);
  guest_w16(kRangeCars + 0x800 + car::kFlags373, flags);
}
void in_range(GuestCpuState& c) { c.eax = 1; }
void out_of_range(GuestCpuState& c) { c.eax = 0; }
// The camera's bounds (-1, 12] over three cars at nodes 40, 52 and 45, the local player `local`.
constexpr uint32_t kRangeWideCars = 0x2490000;  // car i at kRangeWideCars + 0x1000 i
// Here the lower bound is -1, written as 0xFFFFFFFF, so the routine has to compare signed. The
// nodes give a distance to car 2 of 52 - 45 = 7 for player 1 and 40 - 45 = -5 for player 0.
void range_wide_case(GuestCpuState& c, uint32_t local) {
  const uint32_t nodes[3] = {40, 52, 45};
  for (uint32_t i = 0; i < 3; ++i) {
    guest_w32(kCarTable + 4 * i, kRangeWideCars + 0x1000 * i);
    guest_w32(kRangeWideCars + 0x1000 * i + car::kNode, nodes[i]);
  }
  guest_w32(kLocalPlayerIndex, local);
  c.eax = 0xFFFFFFFFu;
  c.edx = 12;
}
void pursuit_wide_case(GuestCpuState& c, uint32_t local, uint32_t on, uint16_t flags) {
  range_wide_case(c, local);
  guest_w32(kPursuitSwitch, on);
  // Car 2 again, but these records lie 0x1000 apart, so its flags are at offset 0x2000.
  guest_w16(kRangeWideCars + 0x2000 + car::kFlags373, flags);
}
// A pursuer counts only when the pursuit is on, its flags mark it as chasing and the distance
// fits. Distances of 5 and 7 are in range for their bounds; 0 and 6 miss (0, 5], and -5 misses
// (-1, 12]. Flags 0x3 and 0x2 answer 0 even though their distances, 2 and 7, would fit.
const ContractCase kPursuerCases[] = {
    {"chasing, 5 nodes behind", [](GuestCpuState& c) { pursuit_case(c, 1, 0x4, 25, 20); }, in_range, {}},
    {"chasing, level", [](GuestCpuState& c) { pursuit_case(c, 1, 0x400, 20, 20); }, out_of_range, {}},
    {"chasing, 6 behind", [](GuestCpuState& c) { pursuit_case(c, 1, 0x20, 26, 20); }, out_of_range, {}},
    {"not chasing", [](GuestCpuState& c) { pursuit_case(c, 1, 0x3, 22, 20); }, out_of_range, {}},
    {"no pursuit", [](GuestCpuState& c) { pursuit_case(c, 0, 0x4, 22, 20); }, out_of_range, {}},
    {"(-1, 12]: chasing, 7 nodes ahead of the local player", [](GuestCpuState& c) { pursuit_wide_case(c, 1, 1, 0x4); },
     in_range, {}},
    {"(-1, 12]: chasing, 5 nodes behind the local player", [](GuestCpuState& c) { pursuit_wide_case(c, 0, 1, 0x400); },
     out_of_range, {}},
    {"(-1, 12]: the pursuit off", [](GuestCpuState& c) { pursuit_wide_case(c, 1, 0, 0x4); }, out_of_range, {}},
    {"(-1, 12]: the pursuer not chasing", [](GuestCpuState& c) { pursuit_wide_case(c, 1, 1, 0x2); }, out_of_range, {}},
};
// The rival is the other one of the first two cars, found as 1 - local, so `local` has to be 0 or
// 1.
void rival_case(GuestCpuState& c, uint32_t model, uint32_t local, int32_t own, int32_t other) {
  range_case(c, own, other, local, 1 - local);
  guest_w32(kSecondPlayerModel, model);
}
// Model 3 stands for a second car that is present and model 9 for none, which answers 0 whatever
// the distance. Otherwise the local player has to be ahead within the bounds: 31 - 30 = 1 and 35 -
// 30 = 5 fit, 29 - 30 = -1 does not. With the wide bounds 52 - 40 = 12 still fits, as the upper
// bound is included.
const ContractCase kRivalCases[] = {
    {"player 0, 1 ahead", [](GuestCpuState& c) { rival_case(c, 3, 0, 31, 30); }, in_range, {}},
    {"player 1, 5 ahead", [](GuestCpuState& c) { rival_case(c, 3, 1, 35, 30); }, in_range, {}},
    {"behind", [](GuestCpuState& c) { rival_case(c, 3, 0, 29, 30); }, out_of_range, {}},
    {"no second car", [](GuestCpuState& c) { rival_case(c, 9, 0, 31, 30); }, out_of_range, {}},
    {"(-1, 12]: the second player 12 nodes ahead: the upper bound counts",
     [](GuestCpuState& c) {
       range_wide_case(c, 1);
       guest_w32(kSecondPlayerModel, 3);
     },
     in_range, {}},
    {"(-1, 12]: the second player 12 nodes behind",
     [](GuestCpuState& c) {
       range_wide_case(c, 0);
       guest_w32(kSecondPlayerModel, 3);
     },
     out_of_range, {}},
    {"(-1, 12]: no second player car",
     [](GuestCpuState& c) {
       range_wide_case(c, 1);
       guest_w32(kSecondPlayerModel, 9);
     },
     out_of_range, {}},
};
}  // namespace

const RoutineContract kRacePursuerInRangeContract = {kRacePursuerInRange, "race_pursuer_in_range", kCtAllButEax, kCtEax,
                                                     0, kPursuerCases, sizeof kPursuerCases / sizeof kPursuerCases[0]};
const RoutineContract kRaceRivalInRangeContract = {kRaceRivalInRange, "race_rival_in_range", kCtAllButEax, kCtEax, 0,
                                                   kRivalCases, sizeof kRivalCases / sizeof kRivalCases[0]};

// Takes the car in eax and answers there how many nodes it has gone beyond the finish, or 0 while
// it has not passed it. On a circuit the finish is the start line, so once the lap exceeds the
// total the node itself is the distance: lap 4, node 6 gives 6. On an open road node 307 with the
// finish at 300 gives 7.
void race_distance_past_finish_answer(GuestCpuState& c) {
  const int32_t node = guest_rs32(c.eax + car::kNode);
  const int32_t lap_nodes = guest_rs32(rstate(kRsLapNodes));
  int32_t past = 0;
  if (guest_r32(kTsCircuit) != 0) {
    if (guest_rs32(c.eax + car::kLap) > guest_rs32(rstate(kRsLapTotal))) past = node;
  } else if (node > lap_nodes) {
    past = node - lap_nodes;
  }
  c.eax = x86_u32(past);
}

namespace {
// The stage cases' car: a circuit of three laps of 40 nodes, or an open road to node 300.
#define PAST_CASE(name, circuit, node, lap) \
  {name, [](GuestCpuState& c) { stage_case(c, circuit, node, lap); c.edx = 0x77; }, race_distance_past_finish_answer, {}}
// The numbers are pasted in by the macro because the setup lambdas capture nothing. Standing
// exactly on the finish answers 0, the same as being short of it. The 0x77 in edx has to survive
// the call.
const ContractCase kPastFinishCases[] = {
    PAST_CASE("circuit, racing", 1, 20, 3),
    PAST_CASE("circuit, past the last lap: the node", 1, 6, 4),
    PAST_CASE("open road, short of the finish", 0, 250, 1),
    PAST_CASE("open road, on the finish", 0, 300, 1),
    PAST_CASE("open road, past the finish", 0, 307, 1),
};
#undef PAST_CASE
}  // namespace

const RoutineContract kRaceDistancePastFinishContract = {kRaceDistancePastFinish, "race_distance_past_finish",
                                                         kCtAllButEax, kCtEax, 0, kPastFinishCases,
                                                         sizeof kPastFinishCases / sizeof kPastFinishCases[0]};

// Sorts two tables of car numbers in place, one by node and one by track position, both in
// ascending order, so the car furthest back comes first. Needs a valid car record behind each
// number in the sorted slots.
void race_sort_car_order_answer(GuestCpuState&) {
  uint32_t count = guest_r32(rc(race_nb::kRcCarCount));
  // Keeps the sort within the tables when the configured car count is larger than they are.
  if (count > kRaceOrderSlots) count = kRaceOrderSlots;
  const auto sort_table = [count](uint32_t table, uint32_t key) {
    std::vector<uint32_t> order(count);
    for (uint32_t k = 0; k < count; ++k) order[k] = guest_r32(table + 4 * k);
    // Stable, so cars equal in both the key and the offset within the node keep the order the
    // table already had. A plain sort could swap them. All compares are signed, which puts a
    // negative node before node 0.
    std::stable_sort(order.begin(), order.end(), [key](uint32_t a, uint32_t b) {
      const uint32_t car_a = race_car_at(a), car_b = race_car_at(b);
      const int32_t ka = guest_rs32(car_a + key), kb = guest_rs32(car_b + key);
      if (ka != kb) return ka < kb;
      return guest_rs32(car_a + car::kWithinNode) < guest_rs32(car_b + car::kWithinNode);
    });
    // Writes back only the first `count` slots; later ones keep what they held.
    for (uint32_t k = 0; k < count; ++k) guest_w32(table + 4 * k, order[k]);
  };
  sort_table(rstate(kRsNodeOrder), car::kNode);
  sort_table(rstate(kRsPositionOrder), car::kTrackPosition);
}

namespace {
constexpr uint32_t kSortCars = 0x2108000;
// `count` cars (records 0x200 apart) with nodes, track positions and within-node offsets; both
// tables in car order.
void sort_case(GuestCpuState& c, uint32_t count, std::initializer_list<int32_t> nodes,
               std::initializer_list<int32_t> positions, std::initializer_list<int32_t> within) {
  guest_w32(rc(race_nb::kRcCarCount), count);
  // Fills all the slots and not just the first `count`, so a slot beyond the cars in the race has
  // a known value that must not change.
  for (uint32_t i = 0; i < kRaceOrderSlots; ++i) {
    guest_w32(kCarTable + 4 * i, kSortCars + 0x200 * i);
    guest_w32(rstate(kRsNodeOrder) + 4 * i, i);
    guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
  }
  uint32_t i = 0;
  for (int32_t n : nodes) guest_w32(kSortCars + 0x200 * i++ + car::kNode, x86_u32(n));
  i = 0;
  for (int32_t p : positions) guest_w32(kSortCars + 0x200 * i++ + car::kTrackPosition, x86_u32(p));
  i = 0;
  for (int32_t w : within) guest_w32(kSortCars + 0x200 * i++ + car::kWithinNode, x86_u32(w));
  c.eax = 0x41;
}
// Lists the first four slots of both tables. In the three-car case the fourth slot is the one that
// shows whether the sort stayed within the count.
#define SORT_WORDS                                                                                     \
  {{rstate(kRsNodeOrder)}, {rstate(kRsNodeOrder) + 4}, {rstate(kRsNodeOrder) + 8}, {rstate(kRsNodeOrder) + 12}, \
   {rstate(kRsPositionOrder)}, {rstate(kRsPositionOrder) + 4}, {rstate(kRsPositionOrder) + 8},         \
   {rstate(kRsPositionOrder) + 12}}
// In the tie case the node table becomes 2, 1, 3, 0: car 2 is on node 5, and the three cars on
// node 7 follow by offset -10, 20 and 30. Its position table becomes 3, 1, 2, 0. In the last case
// car 3 would come first with node 1 but is not in the race, so the node table reads 2, 1, 0 and
// then the untouched 3.
const ContractCase kSortCases[] = {
    {"four cars in reverse", [](GuestCpuState& c) { sort_case(c, 4, {40, 30, 20, 10}, {3, 2, 1, 0}, {0, 0, 0, 0}); },
     race_sort_car_order_answer, SORT_WORDS},
    {"ties broken by the offset within the node",
     [](GuestCpuState& c) { sort_case(c, 4, {7, 7, 5, 7}, {9, 9, 9, 2}, {30, -10, 0, 20}); },
     race_sort_car_order_answer, SORT_WORDS},
    {"equal cars keep their order, a negative node first",
     [](GuestCpuState& c) { sort_case(c, 4, {3, 3, -2, 3}, {1, 1, 1, 1}, {5, 5, 5, 5}); },
     race_sort_car_order_answer, SORT_WORDS},
    {"three of four cars in the race", [](GuestCpuState& c) { sort_case(c, 3, {9, 8, 7, 1}, {9, 8, 7, 1}, {0, 0, 0, 0}); },
     race_sort_car_order_answer, SORT_WORDS},
};
#undef SORT_WORDS
}  // namespace

// Nothing is answered in a register and all are kept; the result is only in the two order tables.
const RoutineContract kRaceSortCarOrderContract = {kRaceSortCarOrder, "race_sort_car_order", kCtAll, 0, 0, kSortCases,
                                                   sizeof kSortCases / sizeof kSortCases[0]};
