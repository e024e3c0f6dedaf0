// The engine sounds of one race step for eight cars: update_engine_sounds run for each car in
// turn, with the side, surface and throttle states moving; the voice services, the positioning
// formulas and the music service answer at once, so the figure is the engine sounds' own work.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/car/car_record.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/sys/sys_start.h"
#include "game/pending/race.h"
#include "game/race/race_cars.h"  // kCarTable
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_engine.h"
#include "game/sound/effects/sfx_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kBenchCars = 0x3900000;
// Spec blocks sit 0x800 apart and car records 0x1000 apart, so the eight cars end at 0x3908000,
// well below the first spec.
constexpr uint32_t kBenchSpecs = 0x3A00000;
constexpr uint32_t kBenchStride = 0x1000;
constexpr uint32_t kBenchCarCount = 8;

void sfx_bench_answer_zero(GuestCpuState& c) {
  c.eax = 0;
  ret(c);
}
// Keeps bits 17 to 23 of the angle, so 1 << 21 gives 16 and a full turn of 1 << 24 wraps back to
// 0.
void sfx_bench_pan(GuestCpuState& c) {
  c.eax = (c.eax >> 17) & 127;
  ret(c);
}
// Falls linearly from 127 at distance 0 to silence beyond 0x1FFFFF; 0x40000 gives 7168 * 127 /
// 8192 = 111. The shift before the multiplication keeps the product within 32 bits.
void sfx_bench_volume(GuestCpuState& c) {
  const int32_t d = static_cast<int32_t>(c.eax);
  c.eax = static_cast<uint32_t>(d > 0x1FFFFF ? 0 : ((0x200000 - d) >> 8) * 127 / 8192);
  ret(c);
}

// The static flag makes repeat calls return at once, because the benchmark library may enter the
// timed function several times while it settles the iteration count.
void sfx_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(snd_effects_routines, snd_effects_routine_count);
  install_routines(sys_start_routines, sys_start_routine_count);
  // Set after the real routines are installed, so these answers are the ones in force at their
  // addresses.
  for (uint32_t a : {kSndSetVolume, kSndSetPitch, kSndSetPan, kSndCheckPlaying, kSndPlayEffect, kSndStop})
    dispatch_table_set(a, sfx_bench_answer_zero);
  dispatch_table_set(kSfxPanFromAngle, sfx_bench_pan);
  dispatch_table_set(kSfxVolumeFromDistance, sfx_bench_volume);
  guest_w32(player_setup(0) + kPsVolume31, 100);
  guest_w32(kSfxLoopsRunning, 1);
  for (uint32_t n = 0; n < kSfxChannelCount; ++n) {
    guest_w32(sfx_channel_at(n) + kSfxChannelSound, n);
    guest_w32(sfx_channel_at(n) + kSfxChannelEffect, n == 0 ? 1 : 90);
  }
  // An identity curve with both ends included, 129 entries in all, so loudness passes through
  // unchanged.
  for (uint32_t i = 0; i <= 128; ++i) guest_w32(kSfxLoudnessCurve + 4 * i, i);
  for (uint32_t i = 0; i < kBenchCarCount; ++i) {
    const uint32_t car = kBenchCars + kBenchStride * i;
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(car + car::kSpec, kBenchSpecs + 0x800 * i);
    guest_w32(kBenchSpecs + 0x800 * i + kSfxSpecPitchBase, 3000);
    guest_w32(car + car::kEngineSpeed, 1000 + 500 * i);
    guest_w32(car + car::kSpeedShown, (20 + 10 * i) << 16);
  }
  made = true;
}

void BM_engine_sounds_8_cars(benchmark::State& state) {
  sfx_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  uint32_t step = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    for (uint32_t i = 0; i < kBenchCarCount; ++i) {
      const uint32_t car = kBenchCars + kBenchStride * i;
      // 37 is odd, so each car's throttle takes all 256 values over 256 steps, and the i * 50
      // offset keeps the cars out of phase.
      guest_w32(car + car::kThrottle, (step * 37 + i * 50) & 255);
      // The side flag flips every 16 steps and the band every 32, so 64 steps cover all four
      // combinations.
      guest_w32(car + car::kEnvironmentSideLeft, (step >> 4) & 1);
      guest_w32(car + car::kEnvironmentBand, (step >> 5) & 1);
      c.eax = car;
      c.edx = i << 21;
      c.ebx = 0x40000 * i;
      call(c, kUpdateEngineSounds, 0x401000);
    }
    ++step;
    benchmark::DoNotOptimize(guest_r32(kSfxEnginePitch));
  }
}
BENCHMARK(BM_engine_sounds_8_cars)->Unit(benchmark::kMicrosecond);

}  // namespace
