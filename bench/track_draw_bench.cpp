// One race view of a synthetic straight road drawn at 640x480: the view points prepared, the
// object cursor placed and the chunk walk run over 28 chunks (ten near, eighteen far) with both
// side walls and 20 track-side signs, through the rasterizers. The polygon routine table's slots,
// the track quad drawer (one tile of the whole texture), the chunk slot lookup and the visibility
// tests are stand-ins here; cars, tyre marks and models are left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_draw_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"
#include "bench/track_view_bench_kit.h"

namespace {
using namespace track_view_bench;

void BM_track_draw_race_view_640x480(benchmark::State& state) {
  track_view_bench_setup(true);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // The emission's counts, as the window rebuild leaves them.
    guest_w32(kTsObjectsHandled, kTrackViewBenchObjectCount);
    guest_w32(kTsObjectPointCount, 4 * kTrackViewBenchObjectCount);
    guest_w32(kTsObjectFirst, 0);
    call(c, kTrackPrepareViewPoints, 0x401000);
    call(c, kTrackObjectsBeginFrame, 0x401000);
    c.eax = kTrackViewBenchDrawn;
    c.edx = 2;
    call(c, kWalkChunkRing, 0x401000);
    benchmark::DoNotOptimize(guest_r8(kTrackViewBenchPixels + 640 * 300 + 320));
  }
  // How much of the view the frame covers (the target starts cleared), to show the frame is drawn.
  uint32_t covered = 0;
  for (uint32_t i = 0; i < 640 * 480; ++i) covered += guest_r8(kTrackViewBenchPixels + i) != 0;
  state.counters["pixels_covered"] = covered;
}
BENCHMARK(BM_track_draw_race_view_640x480)->Unit(benchmark::kMillisecond);

}  // namespace
