// The HUD's per-frame key handling and gear lever of the in-car view: hud_handle_keys with no key
// held and the strip hold not passed, then hud_draw_gear_lever through a whole gear change (16
// phases, a four-frame stick), with the drawing routines as minimal native stand-ins.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/car/car_record.h"
#include "game/race/hud/hud_keys.h"
#include "game/race/hud/hud_setup_neighbours.h"
#include "game/race/hud/hud_state.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

extern const RoutineRow race_hud_setup_routines[];
extern const size_t race_hud_setup_routine_count;

namespace {

constexpr uint32_t kHudBenchCar = 0x3A00000;
constexpr uint32_t kHudBenchKnobs = 0x3B00000;

// Returns at once with the registers as they were.
void hud_bench_nop(GuestCpuState& c) { ret(c); }

void hud_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(race_hud_setup_routines, race_hud_setup_routine_count);
  // These calls are reduced to a return, so the time measured is that of the key and lever logic,
  // not of drawing.
  for (uint32_t a : {kGfxBeginScreen, kHudSetStripClip, kShapeDrawPlaced, kShapeDrawKeyedAt, kHudDrawStatusStrip}) {
    dispatch_table_set(a, hud_bench_nop);
  }
  // Nine x, y pairs in columns 20 apart, alternating between y 30 and 70: (100, 30), (100, 70),
  // (120, 30) and so on up to (180, 30).
  for (uint32_t i = 0; i < 9; ++i) {
    guest_w32(kHudGearGatePoints + 8 * i, 100 + 20 * (i / 2));
    guest_w32(kHudGearGatePoints + 8 * i + 4, i % 2 == 0 ? 30 : 70);
  }
  // Only two header words of each frame are filled; pixels aren't needed while the drawing calls
  // do nothing.
  for (uint32_t k = 0; k < 4; ++k) {
    guest_w32(kHudGearKnobFrames + 4 * k, kHudBenchKnobs + 0x40 * k);
    guest_w16(kHudBenchKnobs + 0x40 * k + 4, 8);
    guest_w16(kHudBenchKnobs + 0x40 * k + 6, 6);
  }
  guest_w32(kHudGearKnobCount, 4);
  guest_w32(kHudKeysReleased, 1);
  // The largest signed 32-bit value, so the hold stays in force for the whole run.
  guest_w32(kHudStripHoldUntil, 0x7FFFFFFF);
  guest_w32(kHudBenchCar + car::kGear, 2);
  guest_w32(kHudBenchCar + car::kGearBefore2, 1);
  made = true;
}

void BM_hud_keys_and_gear_change(benchmark::State& state) {
  hud_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // The timer runs down from 16 to 1, one key call and one lever call per phase.
    for (int32_t phase = 16; phase >= 1; --phase) {
      guest_w32(kHudBenchCar + car::kGearSoundTimer, static_cast<uint32_t>(phase));
      call(c, kHudHandleKeys, 0x401000);
      // Loaded after the key call, which may change eax; the lever routine expects the car there.
      c.eax = kHudBenchCar;
      call(c, kHudDrawGearLever, 0x401000);
    }
  }
  benchmark::DoNotOptimize(guest_r32(kHudDrawnGearLever));
  // Counts phases rather than gear changes, so the item rate is per simulated frame.
  state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_hud_keys_and_gear_change);

}  // namespace
