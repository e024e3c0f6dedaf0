// One race step with eight cars and the world update, and where the step's time goes. Race
// control's routines (the step, the world update, lap counting, the finish check, node offsets,
// the order sorts, the camera rule) and race timing's split capture and split difference run for
// real; the cars' input and motion routines, the track's node finder and the other components'
// routines are minimal native stand-ins.
//
// BM_race_step_stages_plain: the time of one step.
// BM_race_step_stage_alone/N: stage N's routines alone on the same state, as often as an average
// step calls them; share_of_step_pct is that stage's time over the whole step's (the rest is the
// step's and the world update's own code and the stand-ins of other components).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "bench/bench_trig_kit.h"
#include "game/lib/sys/sys_fill.h"
#include "game/race/race_main.h"
#include "game/race/race_main_neighbours.h"
#include "game/race/race_timing.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"


namespace race_stages_bench {

using namespace race_nb;

constexpr uint32_t kStagesCars = 0x3A00000;
constexpr uint32_t kStagesCarBytes = 0x800;
constexpr uint32_t kStagesNodes = 0x3B00000;
constexpr uint32_t kStagesLapNodes = 512;

void stages_nop(GuestCpuState& c) { ret(c); }
// The track's node finder: node = whole metres of z, wrapping each lap.
void stages_find_node(GuestCpuState& c) {
  guest_w32(c.edx, (guest_r32(c.eax + car::kPositionZ) >> 16) % kStagesLapNodes);
  ret(c);
}
// Input: the player's car and the computer cars keep a steady speed each (under a node a step).
void stages_input(GuestCpuState& c) {
  guest_w32(c.eax + car::kSpeedShown, 0xC000 + 0x800 * guest_r32(c.eax + car::kCarIndex));
  ret(c);
}
// Motion: the car moves along z by half its speed and the real lap rule counts it.
void stages_motion(GuestCpuState& c) {
  const uint32_t car = c.eax;
  guest_w32(car + car::kPositionZ, guest_r32(car + car::kPositionZ) + guest_r32(car + car::kSpeedShown) / 2);
  c.eax = car;
  call(c, kRaceUpdateLapProgress, kCarStepTrackModel);
  ret(c);
}

// The stages of a step, each run alone on the same state as the step runs it: the routines the
// step and the world update call for it, as often as an average step calls them.
enum StagesStage : uint32_t {
  kStageInputs,      // the cars' input routines (every other step: the phase mask)
  kStageFinish,      // the finish check of each car
  kStageMotion,      // the motion routines with the real lap counting inside
  kStageNodeOffset,  // each car's offset inside its node
  kStageOrder,       // the two race order sorts
  kStageSplits,      // split capture and split difference
  kStageCamera,      // the camera target rule
  kStageMenuKeys,    // the step's menu keys
  kStageCount
};
const char* const kStageNames[kStageCount] = {"inputs", "finish", "motion", "node_offset",
                                              "order", "splits", "camera", "menu_keys"};

uint32_t stages_car(uint32_t i) { return guest_r32(kCarTable + 4 * i); }

void stages_run(GuestCpuState& c, uint32_t stage, uint32_t tick) {
  switch (stage) {
    case kStageInputs:
      if ((tick & 1) != 0) return;
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t car = stages_car(guest_r32(rstate(kRsNodeOrder) + 4 * i));
        c.eax = car;
        c.edx = i;
        call(c, guest_r32(rstate(kRsInputRoutines) + 4 * guest_r32(car + car::kInputKind)), 0x401000);
      }
      return;
    case kStageFinish:
      for (uint32_t i = 0; i < 8; ++i) {
        c.eax = stages_car(i);
        call(c, kRaceCheckCarFinish, 0x401000);
      }
      return;
    case kStageMotion:
      for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t car = stages_car(guest_r32(rstate(kRsNodeOrder) + 4 * i));
        c.eax = car;
        c.edx = car;
        c.ebx = i;
        call(c, guest_r32(rstate(kRsMotionRoutines) + 4 * guest_r32(car + car::kMotionKind)), 0x401000);
      }
      return;
    case kStageNodeOffset:
      for (uint32_t i = 0; i < 8; ++i) {
        c.eax = stages_car(i);
        call(c, kRaceCarNodeOffset, 0x401000);
      }
      return;
    case kStageOrder:
      call(c, kRaceSortCarOrder, 0x401000);
      call(c, kRaceSortCarOrder, 0x401000);
      return;
    case kStageSplits:
      c.eax = guest_r32(stages_car(0) + car::kTrackPosition);
      c.edx = guest_r32(stages_car(guest_r32(rstate(kRsPositionOrder) + 4 * 7)) + car::kTrackPosition);
      call(c, kRaceCaptureSplits, 0x401000);
      call(c, kRaceUpdateSplitDifference, 0x401000);
      return;
    case kStageCamera:
      c.eax = stages_car(0);
      call(c, kRaceCheckCameraTarget, 0x401000);
      return;
    case kStageMenuKeys:
      c.eax = tick;
      call(c, kRaceMenuKeys, 0x401000);
      return;
    default:
      return;
  }
}

// The step's state: eight cars spread behind the line on a 512-node circuit, three laps, the
// race running, the timing records and split points set up by the real timing set-up.
void stages_setup() {
  if (guest_base == nullptr && !guest_memory_make()) std::abort();
  for (uint32_t a : {kTickService, kFeMusicPumpRace, kLinkRunTimedEvents, kCtlRaceCommandKeys, kReplayStep,
                     kCollContactsStep, kCamTargetUsable, kCamSetMode, kCamUpdate, kKeyGet, kFfUpdateVibrations,
                     kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine, kSfxUpdateTyreSounds,
                     kSfxPickHeardOpponent, kSfxUpdateNearbyCarSounds, kViewGetState, kViewSelectSet,
                     kLinkPostTimedEvent, kHudStopNoticePending, kTrackClampDrawDepth, kFeSpeechPlayPath,
                     kFeSpeechStart, kCamSetPlacement}) {
    dispatch_table_set(a, stages_nop);
  }
  for (size_t i = 0; i < race_main_routine_count; ++i) {
    dispatch_table_set(race_main_routines[i].address, race_main_routines[i].routine);
  }
  for (size_t i = 0; i < race_results_routine_count; ++i) {
    dispatch_table_set(race_results_routines[i].address, race_results_routines[i].routine);
  }
  for (size_t i = 0; i < sys_fill_routine_count; ++i) {
    dispatch_table_set(sys_fill_routines[i].address, sys_fill_routines[i].routine);
  }
  bench_trig::install();
  dispatch_table_set(kTrackFindNode, stages_find_node);
  dispatch_table_set(kCarInputStep, stages_input);
  dispatch_table_set(kAiInputNone, stages_input);
  dispatch_table_set(kCarStepTrackModel, stages_motion);
  dispatch_table_set(kAiMotionDrive, stages_motion);

  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  call(c, kRaceResetState, 0x401000);
  guest_w32(kTsCircuit, 1);
  guest_w32(kTsChunkCount, kStagesLapNodes / 4);
  guest_w32(kTsNodeMask, kStagesLapNodes - 1);
  guest_w32(kTrackNodeTable, kStagesNodes);
  for (uint32_t k = 0; k < kStagesLapNodes; ++k) {
    guest_w32(kStagesNodes + 36 * k + 16, k << 16);
    guest_w16(kStagesNodes + 36 * k + 24, static_cast<uint16_t>(k * 7));
  }
  for (uint32_t k = 0; k < 5; ++k) guest_w32(kSplitNodeTable + 4 * k, 50 + 100 * k);
  guest_w32(rc(kRcTrack), 0);
  guest_w32(rc(kRcSegment), 0);
  guest_w32(rc(kRcLaps), 3);
  guest_w32(rc(kRcCarCount), 8);
  guest_w32(kPlayerCount, 1);
  guest_w32(rc(kRcRacingCars), 8);
  guest_w32(kRaceType, 2);
  guest_w32(kLocalPlayerIndex, 0);
  guest_w32(kWatchedCarIndex, 0);
  c.eax = kStagesLapNodes;
  c.edx = 3;
  call(c, kRaceInitState, 0x401000);  // the real timing set-up runs from here
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t car = kStagesCars + kStagesCarBytes * i;
    for (uint32_t k = 0; k < kStagesCarBytes; k += 4) guest_w32(car + k, 0);
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(car + car::kCarIndex, i);
    guest_w32(car + car::kLap, 1);
    guest_w32(car + car::kPositionZ, (20 + 3 * (7 - i)) << 16);
    guest_w32(car + car::kNode, 20 + 3 * (7 - i));
    guest_w32(car + car::kSpeedShown, 0xC000 + 0x800 * i);  // as the input stand-in sets it
    guest_w8(car + car::kActiveFlags, 4);
    guest_w32(car + car::kInputKind, i == 0 ? 1 : 2);
    guest_w32(car + car::kMotionKind, i == 0 ? 2 : 3);
    guest_w32(rstate(kRsNodeOrder) + 4 * i, i);
    guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
  }
  guest_w32(kCurrentCamera, kMainCamera);
  guest_w32(kRaceStarted, 1);
  guest_w32(kWorldUpdateHold, 0);
  guest_w32(kRacePhase, 1);
  guest_w32(kRaceClock, 400);

}

// Back to the grid every lap's worth of steps, so the cars never finish.
void stages_regrid(uint32_t tick) {
  if ((tick & 511) != 0) return;
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t car = kStagesCars + kStagesCarBytes * i;
    guest_w32(car + car::kPositionZ, (20 + 3 * (7 - i)) << 16);
    guest_w32(car + car::kNode, 20 + 3 * (7 - i));
    guest_w32(car + car::kLap, 1);
  }
  guest_w32(kSplitCounterA, 0);
  guest_w32(kSplitCounterB, 0);
  guest_w32(kRaceClock, 400);
}

void BM_race_step_stages_plain(benchmark::State& state) {
  stages_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  uint32_t tick = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    stages_regrid(tick);
    c.eax = tick++;
    call(c, kRaceStep, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kRaceClock));
  }
}
BENCHMARK(BM_race_step_stages_plain);

// The stage run alone, the race step's time beside it, and the stage's share of the step: both
// timed over the same fixed run of steps from the same state.
double stages_time_steps(GuestCpuState& c, int stage, uint32_t steps) {
  stages_setup();
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t tick = 0; tick < steps; ++tick) {
    guest_slice_budget = 0x7FFFFFFF;
    stages_regrid(tick);
    if (stage < 0) {
      c.eax = tick;
      call(c, kRaceStep, 0x401000);
    } else {
      stages_run(c, static_cast<uint32_t>(stage), tick);
      guest_w32(kRaceClock, guest_r32(kRaceClock) + 2);
    }
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_race_step_stage_alone(benchmark::State& state) {
  const auto stage = static_cast<uint32_t>(state.range(0));
  stages_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  uint32_t tick = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    stages_regrid(tick);
    stages_run(c, stage, tick++);
    guest_w32(kRaceClock, guest_r32(kRaceClock) + 2);
    benchmark::DoNotOptimize(guest_r32(kRaceClock));
  }
  state.SetLabel(kStageNames[stage]);
  // The share: the best of a few runs of each, against noise from the other work on the machine.
  constexpr uint32_t kSteps = 100000;
  double step = 1e30, alone = 1e30;
  for (int k = 0; k < 5; ++k) {
    step = std::min(step, stages_time_steps(c, -1, kSteps));
    alone = std::min(alone, stages_time_steps(c, static_cast<int>(stage), kSteps));
  }
  state.counters["share_of_step_pct"] = 100.0 * alone / step;
  state.counters["step_us"] = 1e6 * step / kSteps;
}
BENCHMARK(BM_race_step_stage_alone)->DenseRange(0, kStageCount - 1);

}  // namespace race_stages_bench
