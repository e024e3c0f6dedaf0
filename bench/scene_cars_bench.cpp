// The race scene's particles and tyre marks for 8 cars a step: each car emits into the particle
// pool and the pool is moved, and each car lays its tyre marks with the drawing of the newest
// records after laying; trigonometry from a table, vectors and projection by plain native fakes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/bench_trig_kit.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// The cars lie 0x1000 bytes apart and end at 0x3A08000, well below the camera and matrix blocks.
constexpr uint32_t kCarsBenchCars = 0x3A00000;
constexpr uint32_t kCarsBenchCamera = 0x3B00000;
constexpr uint32_t kCarsBenchMatrix = 0x3B01000;

// Multiplies a row vector by a 3 x 3 matrix whose rows are 12 bytes apart, all in 16.16 fixed
// point. The products are summed in 64 bits and shifted once, so 0x20000 times 0x10000 gives
// 0x20000 again.
void cars_bench_mul_mat(GuestCpuState& c) {
  const uint32_t v = arg<0>(c), m = arg<1>(c), out = arg<2>(c);
  int32_t r[3];
  for (uint32_t j = 0; j < 3; ++j) {
    int64_t s = 0;
    for (uint32_t i = 0; i < 3; ++i) s += int64_t{guest_rs32(v + 4 * i)} * guest_rs32(m + 12 * i + 4 * j);
    r[j] = static_cast<int32_t>(s >> 16);
  }
  // Stored only after all three sums are done, so the output may be the input vector itself.
  for (uint32_t j = 0; j < 3; ++j) guest_w32(out + 4 * j, static_cast<uint32_t>(r[j]));
  ret(c);
}
// Perspective division about the centre (160, 100) with a focal length of 256; y is subtracted
// because rows grow downwards. For x 0x10000, y 0x8000 and z 0x40000 the result is (224, 68). A
// depth of zero or less gives 0x80000000 for both, which also avoids dividing by zero.
void cars_bench_project(GuestCpuState& c) {
  const int32_t z = guest_rs32(arg<0>(c) + 8);
  const uint32_t out = arg<1>(c);
  guest_w32(out, z > 0 ? static_cast<uint32_t>(160 + guest_rs32(arg<0>(c)) * 256 / z) : 0x80000000u);
  guest_w32(out + 4, z > 0 ? static_cast<uint32_t>(100 - guest_rs32(arg<0>(c) + 4) * 256 / z) : 0x80000000u);
  ret(c);
}
void cars_bench_nothing(GuestCpuState& c) { ret(c); }

void cars_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  for (size_t i = 0; i < scene_cars_routine_count; ++i)
    dispatch_table_set(scene_cars_routines[i].address, scene_cars_routines[i].routine);
  for (size_t i = 0; i < sys_fill_routine_count; ++i)
    dispatch_table_set(sys_fill_routines[i].address, sys_fill_routines[i].routine);
  bench_trig::install();
  // Set after the routine tables, so these fakes replace any entry already installed at the same
  // addresses.
  dispatch_table_set(kVecMulMat, cars_bench_mul_mat);
  dispatch_table_set(kVecProject, cars_bench_project);
  dispatch_table_set(kRasterShadeThickLine, cars_bench_nothing);
  guest_w32(kCurrentCamera, kCarsBenchCamera);
  guest_w32(kCurrentViewMatrix, kCarsBenchMatrix);
  // Steps of 16 bytes hit words 0, 4 and 8, the diagonal. With the other six words zero this is
  // the identity, and vectors pass through unchanged.
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kCarsBenchMatrix + 16 * i, 0x10000);
  guest_w32(kRaceHighResolution, 1);
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t car = kCarsBenchCars + 0x1000 * i;
    guest_w32(car + car::kBodyPointer, car + car::kBody);
    guest_w32(car + 1029, 0x500000);
    guest_w32(car + 1033, 0x480000);
    guest_w8(car + 1061, 1);
    guest_w8(car + 1062, 2);
    guest_w32(car + car::kNode, 10);
  }
  made = true;
}

void BM_cars_particles_8_cars(benchmark::State& state) {
  cars_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  c.eax = kParticlePool;
  call(c, kFxpClearPool, 0x401000);
  int32_t t = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t car = kCarsBenchCars + 0x1000 * i;
      // Spaces the cars 0x40000 apart and moves them 0x800 a pass, so car 2 at t = 3 gets 0x81800
      // and emission does not repeat at one spot.
      guest_w32(car + car::kBody + 36, static_cast<uint32_t>(t * 0x800 + static_cast<int32_t>(i) * 0x40000));
      c.eax = kParticlePool;
      c.edx = car;
      c.ebx = 0x18000;
      call(c, kFxpEmit, 0x401000);
      // Arguments go in registers, and eax is loaded again because the emit call may have changed
      // it. The update runs after each car's emission, so one iteration times eight emissions and
      // eight pool updates.
      c.eax = kParticlePool;
      c.edx = 0x888;
      call(c, kFxpUpdate, 0x401000);
    }
    ++t;
    benchmark::DoNotOptimize(guest_r32(kParticlePool + kPpRingIndex));
  }
}
BENCHMARK(BM_cars_particles_8_cars);

void BM_cars_tyre_marks_8_cars(benchmark::State& state) {
  cars_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  // Clears the marks left by an earlier run before any are laid.
  call(c, kSceneResetSkidMarks, 0x401000);
  int32_t t = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    for (uint32_t i = 0; i < 8; ++i) {
      c.eax = kCarsBenchCars + 0x1000 * i;
      // Advances per car rather than per pass, so successive calls get new positions: t = 1 gives
      // 0x49000 and 0x109000. The mask repeats the path after 4096 calls, or 512 iterations, which
      // keeps the coordinates bounded.
      ++t;
      call_stdcall(c, kSceneLayTyreMarks, 0x401000,
                   {10, 0, 200, 90, 0, 0, static_cast<uint32_t>(0x40000 + (t & 0xFFF) * 0x9000), 0,
                    static_cast<uint32_t>(0x100000 + (t & 0xFFF) * 0x9000)});
    }
    benchmark::DoNotOptimize(guest_r32(kTyreMarkHead));
  }
}
BENCHMARK(BM_cars_tyre_marks_8_cars);

}  // namespace
