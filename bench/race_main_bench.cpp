// One race step with eight cars: the step's key and event calls, the world update with the
// finish rules, node offsets, both race order sorts and the draw list. Race control's own
// routines run for real; the cars' input and motion routines and the other components' routines
// are minimal native stand-ins, trigonometry from a table.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_trig_kit.h"
#include "game/race/race_main.h"
#include "game/race/race_main_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace race_main_bench {

using namespace race_nb;

constexpr uint32_t kBenchCars = 0x3A00000;
constexpr uint32_t kBenchCarBytes = 0x800;
constexpr uint32_t kBenchNodes = 0x3B00000;

void race_bench_nop(GuestCpuState& c) { ret(c); }
// Motion: the car moves on along z and its node and position follow.
void race_bench_motion(GuestCpuState& c) {
  const uint32_t car = c.eax;
  const uint32_t z = guest_r32(car + car::kPositionZ) + 0x9000 + 0x100 * guest_r32(car + car::kCarIndex);
  guest_w32(car + car::kPositionZ, z);
  guest_w32(car + car::kNode, (z >> 16) & 511);
  guest_w32(car + car::kTrackPosition, z >> 16);
  ret(c);
}

void race_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  for (uint32_t a :
       {kTickService, kFeMusicPumpRace, kLinkRunTimedEvents, kCtlRaceCommandKeys, kReplayStep, kCollContactsStep,
        kRaceCaptureSplits, kRaceUpdateSplitDifference, kCamTargetUsable, kCamSetMode, kCamUpdate, kKeyGet,
        kFfUpdateVibrations, kFfSetTyreForces, kSfxUpdateHeardCar, kSfxUpdatePlayerEngine, kSfxUpdateTyreSounds,
        kSfxPickHeardOpponent, kSfxUpdateNearbyCarSounds, kViewGetState, kViewSelectSet, kRaceInitTiming,
        kCarInputStep, kAiInputNone, kLinkPostTimedEvent, kHudStopNoticePending, kTrackClampDrawDepth}) {
    dispatch_table_set(a, race_bench_nop);
  }
  for (size_t i = 0; i < race_main_routine_count; ++i) {
    dispatch_table_set(race_main_routines[i].address, race_main_routines[i].routine);
  }
  bench_trig::install();
  dispatch_table_set(kCarStepTrackModel, race_bench_motion);
  dispatch_table_set(kAiMotionDrive, race_bench_motion);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  call(c, kRaceResetState, 0x401000);
  guest_w32(kTsCircuit, 1);
  guest_w32(kTsChunkCount, 128);
  guest_w32(kTsNodeMask, 511);
  guest_w32(kTrackNodeTable, kBenchNodes);
  for (uint32_t k = 0; k < 512; ++k) {
    guest_w32(kBenchNodes + 36 * k + 16, k << 16);
    guest_w16(kBenchNodes + 36 * k + 24, static_cast<uint16_t>(k * 7));
  }
  guest_w32(rc(kRcCarCount), 8);
  guest_w32(kPlayerCount, 1);
  guest_w32(rc(kRcRacingCars), 8);
  guest_w32(kRaceType, 2);
  guest_w32(rstate(kRsLapTotal), 3);
  guest_w32(rstate(kRsLapNodes), 512);
  guest_w32(rstate(kRsTimingRecords), 8);
  guest_w32(rstate(kRsTimedPlayers), 1);
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t car = kBenchCars + kBenchCarBytes * i;
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(car + car::kCarIndex, i);
    guest_w32(car + car::kLap, 1);
    guest_w32(car + car::kPositionZ, (20 + 3 * (7 - i)) << 16);
    guest_w8(car + car::kActiveFlags, 4);
    guest_w32(car + car::kInputKind, i == 0 ? 1 : 2);
    guest_w32(car + car::kMotionKind, i == 0 ? 2 : 3);
    guest_w32(rstate(kRsNodeOrder) + 4 * i, i);
    guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
  }
  guest_w32(kCurrentCamera, kMainCamera);
  guest_w32(kRaceStarted, 1);
  guest_w32(kRacePhase, 1);
  guest_w32(kRaceClock, 400);
  made = true;
}

void BM_race_step_eight_cars(benchmark::State& state) {
  race_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  uint32_t tick = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // Keep the cars on the road: back to the start every lap's worth of steps.
    if ((tick & 1023) == 0) {
      for (uint32_t i = 0; i < 8; ++i) guest_w32(kBenchCars + kBenchCarBytes * i + car::kPositionZ, (20 + 3 * (7 - i)) << 16);
      guest_w32(kRaceClock, 400);
    }
    c.eax = tick++;
    call(c, kRaceStep, 0x401000);
    benchmark::DoNotOptimize(guest_r32(kRaceClock));
  }
}
BENCHMARK(BM_race_step_eight_cars);

void BM_race_update_world_eight_cars(benchmark::State& state) {
  race_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_w32(kStepPhaseMask, 21);  // the fullest update: inputs, view set, finish rules, motion
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    call(c, kRaceUpdateWorld, 0x401000);
    benchmark::DoNotOptimize(guest_r32(rstate(kRsDrawCount)));
  }
}
BENCHMARK(BM_race_update_world_eight_cars);

}  // namespace race_main_bench
