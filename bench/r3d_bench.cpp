// The 3D library: transforming and projecting 10,000 points (matrix times point array, then the
// table projection), reported per point, and the depth sort of a draw list of 1,000 polygons.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "game/lib/r3d/r3d.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Each array gets its own stretch of guest memory: 10,000 points at 12 bytes are 0x1D4C0 bytes,
// well short of the 0x100000 up to kView.
constexpr uint32_t kPoints = 0x02000000, kView = 0x02100000, kScreen = 0x02200000;
constexpr uint32_t kMatrix = 0x02300000, kTable = 0x02310000, kKeys = 0x02400000, kList = 0x02410000;
constexpr uint32_t kSource = 0x02420000, kSourceKeys = 0x02430000;
constexpr uint32_t kCount = 10000, kPolygons = 1000;

// Builds the guest world on the first call only; later calls just renew the slice budget. The
// state is static because guest_running keeps pointing at it.
GuestCpuState& cpu() {
  static GuestCpuState c{};
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    install_routines(r3d_routines, r3d_routine_count);
    // A quarter wave scaled by 65536, both ends included: entry 0 is 0, entry 128 is 46341 and
    // entry 256 is 65536.
    for (uint32_t k = 0; k <= 256; ++k)
      guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(std::lround(std::sin(k * std::numbers::pi / 512) * 65536)));
    c.esp = 0x10FFFF0;
    guest_running = &c;
    call_args(c, kFxProjSetOrigin, 0x401000, {0, 0});
    guest_w32(kProjHalfWidth, 320);
    guest_w32(kProjHalfHeight, 240);
    guest_w32(kProjCentreX, 320);
    guest_w32(kProjCentreY, 240);
    guest_w32(kProjFocalX, 320);
    call_args(c, kFxProjSetTable, 0x401000, {kTable});
    call_args(c, kFxProjBuildTable, 0x401000, {});
    guest_w32(kProjectionNearLimit, 0x1000);
    call_args(c, kMatFromYaw, 0x401000, {kMatrix, 77});
    // The fixed seed gives the same points and keys on every run of a build, so timings can be
    // compared.
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> xy(-0x80000, 0x80000), z(0x20000, 0x400000);
    for (uint32_t i = 0; i < kCount; ++i) {
      guest_w32(kPoints + 12 * i, static_cast<uint32_t>(xy(rng)));
      guest_w32(kPoints + 12 * i + 4, static_cast<uint32_t>(xy(rng)));
      guest_w32(kPoints + 12 * i + 8, static_cast<uint32_t>(z(rng)));
    }
    // Each list entry is its own index. This pair of arrays stays unsorted and is the master copy
    // for the sort benchmark.
    for (uint32_t i = 0; i < kPolygons; ++i) {
      guest_w32(kSourceKeys + 4 * i, static_cast<uint32_t>(z(rng)));
      guest_w32(kSource + 4 * i, i);
    }
    made = true;
  }
  guest_slice_budget = 0x7FFFFFFF;
  return c;
}

void BM_TransformAndProject10000Points(benchmark::State& state) {
  GuestCpuState& c = cpu();
  for (auto _ : state) {
    // The transformed points left in kView are the input of the projection, so the two calls must
    // stay in this order.
    call_args(c, kVecMulMatArray, 0x401000, {kCount, kPoints, kMatrix, kView});
    call_args(c, kVecProjectArray, 0x401000, {kCount, kView, kScreen, 16});
    guest_slice_budget = 0x7FFFFFFF;
    benchmark::DoNotOptimize(guest_r32(kScreen));
  }
  // The flags multiply by the iterations, divide by the time and invert, which gives seconds per
  // point: 10,000 points in 100 us come out as 1e-8, printed as 10n.
  state.counters["ns_per_point"] =
      benchmark::Counter(static_cast<double>(kCount), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
}
BENCHMARK(BM_TransformAndProject10000Points)->Unit(benchmark::kMicrosecond);

void BM_SortDrawList1000Polygons(benchmark::State& state) {
  GuestCpuState& c = cpu();
  for (auto _ : state) {
    state.PauseTiming();
    // Restores the unsorted keys and list with the clock stopped; otherwise later iterations could
    // be handed an already sorted list.
    for (uint32_t i = 0; i < kPolygons; ++i) {
      guest_w32(kKeys + 4 * i, guest_r32(kSourceKeys + 4 * i));
      guest_w32(kList + 4 * i, guest_r32(kSource + 4 * i));
    }
    guest_slice_budget = 0x7FFFFFFF;
    state.ResumeTiming();
    call_args(c, kObj3dShellSort, 0x401000, {kPolygons, kKeys, kList});
    benchmark::DoNotOptimize(guest_r32(kList));
  }
}
BENCHMARK(BM_SortDrawList1000Polygons)->Unit(benchmark::kMicrosecond);

}  // namespace
