// The instant replay per race step, with eight cars: recording (the control words on every second
// step, the snapshot of every car and its re-synchronisation every 900 steps) and playback (the
// recorded control words fed back, the snapshot put back every 900 steps). The replay's routines
// run for real; the other components' routines are native stand-ins.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "game/race/replay/replay.h"
#include "game/race/replay/replay_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace replay_bench {
using namespace replay_nb;
// Eight cars of 0x800 bytes end at 0x3C04000, below the bodies. The replay buffer has 0x20000
// bytes before the track block begins, so a larger recording would need the blocks moved apart.
constexpr uint32_t kBenchCars = 0x3C00000, kBenchCarBytes = 0x800, kBenchBodies = 0x3C10000;
constexpr uint32_t kBenchBuffer = 0x3C20000, kBenchTrack = 0x3C40000, kBenchFlags = 0x3C50000;

void replay_bench_nop(GuestCpuState& c) { ret(c); }
// The guest order is source, destination, byte count, the reverse of memmove's first two.
// Overlapping ranges are allowed.
void replay_bench_move(GuestCpuState& c) {
  std::memmove(guest_ptr(arg<1>(c)), guest_ptr(arg<0>(c)), arg<2>(c));
  ret(c);
}

void replay_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  for (uint32_t a : {kLinkWaitTickControls, kReplayCommand, kReplayPickCamera, kReplayNextClip, kSfxStartLoops,
                     kSfxResumeLoops, kSfxStopLoops, kSfxStopAllChannels, kCamSetPlacement, kCamPickTarget,
                     kCamAlignToTrack, kFxpClearPool, kHudAckStopNotice, kSceneResetSkidMarks, kHudRequestStripRedraw,
                     kViewReapplyLayout, kRaceRivalInRange, kRacePursuerInRange}) {
    dispatch_table_set(a, replay_bench_nop);
  }
  dispatch_table_set(kMemMove, replay_bench_move);
  for (size_t i = 0; i < race_replay_routine_count; ++i)
    dispatch_table_set(race_replay_routines[i].address, race_replay_routines[i].routine);
  guest_w32(kRaceHosting, 1);
  guest_w32(kPlayerCount, 2);
  guest_w32(rc(race_nb::kRcCarCount), 8);
  guest_w32(kReplayBufferPointer, kBenchBuffer);
  guest_w32(kTsHeader, kBenchTrack);
  guest_w32(kBenchTrack + kReplayHitFlagsCount, 200);
  guest_w32(kObjectHitFlags, kBenchFlags);
  guest_w32(kTsChunkCount, 128);
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t car = kBenchCars + kBenchCarBytes * i;
    // Fills the whole car with a pattern that differs from car to car. It must come before the
    // fields below, which it would otherwise overwrite; the product wraps at 32 bits by design of
    // unsigned arithmetic.
    for (uint32_t k = 0; k < kBenchCarBytes; k += 4) guest_w32(car + k, k * 2654435761u + i);
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(car + car::kBodyPointer, kBenchBodies + 0x100 * i);
    guest_w32(car + car::kCarNumber, i);
    guest_w32(car + car::kNode, 10 + i);
    guest_w32(car + car::kLap, 1);
  }
  made = true;
}

void BM_replay_record_step(benchmark::State& state) {
  replay_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_w32(kRacePhase, kReplayLive);
  guest_w32(kSnapshotCountdown, 0);
  uint32_t clock = 0;
  for (auto _ : state) {
    // Guest loops charge this budget, so it is refilled before the call to keep it from running
    // down over a long measurement.
    guest_slice_budget = 0x7FFFFFFF;
    guest_w32(kRaceClock, clock);
    guest_w32(kStepPhaseMask, replay_step_mask_for(clock));
    call(c, kReplayStep, 0x401000);
    // The clock moves by 2 a step and goes from 57598 back to 0, a cycle of 28800 steps. The phase
    // mask is worked out from the same clock value before the call.
    clock = (clock + 2) % 57600;
    benchmark::DoNotOptimize(guest_r32(kReplayRecordingEnd));
  }
}
BENCHMARK(BM_replay_record_step);

void BM_replay_play_step(benchmark::State& state) {
  replay_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  guest_w32(kReplayRecordingEnd, 28000);
  guest_w32(kReplayPlaybackEnd, 28000);
  guest_w32(kReplayPlayRate, 4);
  guest_w32(kReplayCurrentClip, static_cast<uint32_t>(-1));
  // Playback may run without the recording benchmark before it, so the slots are given their car
  // lists by hand: six other cars numbered 2 to 7, which with the two players make the eight set
  // up above.
  for (uint32_t s = 0; s < kReplaySlots; ++s) guest_w32(replay_snapshot(s) + kSnOtherCars, 6);
  for (uint32_t s = 0; s < kReplaySlots; ++s)
    for (uint32_t n = 0; n < 6; ++n) guest_w8(kBenchBuffer + replay_other_car(s, n) + kCarSnapshotNumber, 2 + n);
  uint32_t clock = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // Written again on each pass, so a phase change made by the step cannot end playback for the
    // rest of the run.
    guest_w32(kRacePhase, kReplayPlaying);
    guest_w32(kRaceClock, clock);
    guest_w32(kStepPhaseMask, replay_step_mask_for(clock));
    call(c, kReplayStep, 0x401000);
    // The clock wraps after 27898, below the 28000 stored as both the recording and playback ends.
    clock = (clock + 2) % 27900;
    benchmark::DoNotOptimize(guest_r32(kStepControlWords));
  }
}
BENCHMARK(BM_replay_play_step);

}  // namespace replay_bench
