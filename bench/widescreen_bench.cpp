// The widescreen race view per frame: the race frame's widescreen stages (frame start, the 3D
// view's clip widened, the 3D view filled across the context, the HUD's drawing set-up narrowing
// again, the frame image copied to a 640-wide screen surface with its spare columns, frame end) at
// 848 and at 640 columns (pixels per second); and the run-list hook's look-up of a list among 48
// re-cut copies and one re-cut of a 480-row list.
//
// Stand-ins: the bitmap routine's page pool is left out (the wide bitmap is laid out by hand as
// the bitmap hook leaves it), the main-thread test of the surface lock answers yes, and the 3D
// scene is a host fill of the clip rectangle through the context's row table.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "enhance/render3d/race_frame.h"
#include "enhance/widescreen/wide_run_list.h"
#include "enhance/widescreen/widescreen.h"
#include "enhance/widescreen/widescreen_neighbours.h"
#include "game/call_sites.h"
#include "game/lib/gfx/gfx_rows.h"
#include "game/lib/r3d/r3d_raster.h"
#include "game/lib/sys/sys_thread.h"
#include "host/config/host_switches.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kWbBitmap = 0x3000000, kWbRows = 0x3000100, kWbImage = 0x3001000;
constexpr uint32_t kWbScreenRows = 0x3200000, kWbScreenColumns = 0x3210000, kWbScreen = 0x3300000;
constexpr uint32_t kWbLayout = 0x4B7700, kWbWindow = 0x4B7800;
constexpr uint32_t kWbLists = 0x3800000, kWbListStride = 0x4000;

void wb_yes(GuestCpuState& c) { ret_eax(c, 1); }

void wb_add(const RoutineRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
}

void wb_setup() {
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    made = true;
  }
  guest_memory_reset();
  wb_add(gfx_routines, gfx_routine_count);
  wb_add(gfx_shape_routines, gfx_shape_routine_count);
  wb_add(sys_util_routines, sys_util_routine_count);
  wb_add(widescreen_routines, widescreen_routine_count);
  dispatch_table_set(kThreadIsCurrent, wb_yes);
  wide_state_reset();
  wide_run_list_cache_reset();
  race_frame_reset();
  guest_w32(kWbBitmap + kBmpWidth, 640);
  guest_w32(kWbBitmap + kBmpHeight, 480);
  guest_w32(kWbBitmap + kBmpClipRight, 640);
  guest_w32(kWbBitmap + kBmpClipBottom, 480);
  guest_w32(kWbBitmap + kBmpRowTable, kWbRows);
  guest_w32(kWbBitmap + kBmpImage, kWbImage);
  guest_w8(kWbBitmap + kBmpBits, 8);
  guest_w8(kWbBitmap + kBmpFormat, kFormat8);
  guest_w8(kWbImage + kShapeType, kFormat8);
  guest_w16(kWbImage + kShapeWidth, 848);
  guest_w16(kWbImage + kShapeHeight, 480);
  for (uint32_t r = 0; r < 480; ++r) guest_w32(kWbRows + 4 * r, 16 + 104 + 848 * r);
  guest_w32(kRaceViewBitmap, kWbBitmap);
  wide_state().wide_bitmap = kWbBitmap;
  for (uint32_t r = 0; r < 480; ++r) guest_w32(kWbScreenRows + 4 * r, 848 * r);
  for (uint32_t x = 0; x < 640; ++x) guest_w32(kWbScreenColumns + 4 * x, x);
  const uint32_t copies[] = {kGfxRowCopy4, kGfxRowCopy8, kGfxRowCopy16, kGfxRowCopy24, kGfxRowCopy32};
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kDefaultDrawMode + 4 * i, copies[i]);
  guest_w8(kDefaultDrawMode + kDrawModeConversion, 1);
  guest_w32(kCurrentViewDescriptor, kViewDescriptorScreen);
  guest_w32(kViewDescriptorScreen + kVdLayoutPtr, kWbLayout);
  guest_w32(kViewDescriptorScreen + kVdWindowPtr, kWbWindow);
  guest_w32(kWbWindow + kVwDrawnWidth, 640);
  guest_w32(kWbLayout + 48, 400);
  guest_w32(kScreenHeader + kBmpHeight, 480);
  guest_w32(kRaceScreenWidthCopy, 640);
  guest_w32(kRelockPixels, 0x7FFFFFFF);
}

void wb_screen_target() {
  guest_w32(kDrawContext + kBmpWidth, 640);
  guest_w32(kDrawContext + kBmpHeight, 480);
  guest_w32(kDrawContext + kBmpClipLeft, 0);
  guest_w32(kDrawContext + kBmpClipTop, 0);
  guest_w32(kDrawContext + kBmpClipRight, 640);
  guest_w32(kDrawContext + kBmpClipBottom, 480);
  guest_w32(kDrawContext + kBmpRowTable, kWbScreenRows);
  guest_w32(kDrawContext + kBmpColumnTable, kWbScreenColumns);
  guest_w32(kDrawContext + kBmpRowLength, 848);
  guest_w32(kDrawContext + kBmpImage, kWbScreen + 104);
  guest_w32(kDrawContext + kBmpSurface, 0);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, kFormat8);
}

void wb_fill_clip(uint8_t colour) {
  const GuestView m = guest_view();
  const uint32_t table = m.r32(kDrawContext + kBmpRowTable), base = m.r32(kDrawContext + kBmpImage);
  const int32_t left = m.rs32(kDrawContext + kBmpClipLeft), right = m.rs32(kDrawContext + kBmpClipRight);
  for (int32_t r = m.rs32(kDrawContext + kBmpClipTop); r < m.rs32(kDrawContext + kBmpClipBottom); ++r)
    std::memset(m.ptr(base + m.r32(table + 4 * static_cast<uint32_t>(r)) + static_cast<uint32_t>(left)), colour,
                static_cast<size_t>(right - left));
}

void BM_wide_race_frame(benchmark::State& state) {
  wb_setup();
  host_options().widescreen = state.range(0) == 848;
  GuestCpuState c{};
  c.esp = 0x10FFF00;
  guest_running = &c;
  uint8_t colour = 1;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    race_frame_state().in_race_frame = true;
    wide_frame_begin();
    call_args(c, kGfxBegin, kDrawRaceFrame, {kWbBitmap});
    call_args(c, kGfxSetClip, kSiteRaceFrameClip, {0, 640, 0, 400});
    wb_fill_clip(colour++);
    call_args(c, kGfxBegin, kDrawRaceFrame, {kWbBitmap});
    wide_frame_end();
    race_frame_state().in_race_frame = false;
    wb_screen_target();
    c.eax = kWbImage;
    c.edx = 0;
    c.ebx = 0;
    c.ecx = kDefaultDrawMode;
    call(c, kShapeDrawImage, 0x44C940);
    benchmark::DoNotOptimize(guest_r8(kWbScreen + 848 * 200 + 10));
  }
  host_options().widescreen = false;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 480);
}
BENCHMARK(BM_wide_race_frame)->Arg(640)->Arg(848)->Unit(benchmark::kMicrosecond);

// A list of 480 rows of two runs, as the game's run lists of a full view hold.
void wb_write_list(uint32_t at) {
  guest_w16(at + kRunListGroups, 480);
  guest_w32(at + kRunListStep, 0x10000);
  uint32_t p = at + kWideRunListHeader;
  for (uint32_t i = 0; i < 480; ++i) {
    guest_w16(p, 2);
    for (uint32_t k = 0; k < 2; ++k) {
      guest_w32(p + 2 + 8 * k, 640 * (i / 4) + 300 * k + 20);
      guest_w16(p + 6 + 8 * k, static_cast<uint16_t>(300 * k));
      guest_w16(p + 8 + 8 * k, 300);
    }
    p += 2 + 16;
  }
  guest_w32(at + 4, p - at);
}

void BM_wide_run_list_recut(benchmark::State& state) {
  wb_setup();
  wb_write_list(kWbLists);
  const uint32_t bytes = wide_run_list_measure(kWbLists);
  for (auto _ : state) {
    const uint32_t n = wide_run_list_measure(kWbLists);
    wide_run_list_write(kWbLists, 0x5000000, n);
    benchmark::DoNotOptimize(guest_r32(0x5000004));
  }
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_wide_run_list_recut);

// The hook's step before the game's routine for the last of 48 cached lists (47 compares first).
void BM_wide_run_list_lookup(benchmark::State& state) {
  wb_setup();
  GuestCpuState c{};
  c.esp = 0x10FFF00;
  guest_running = &c;
  for (uint32_t i = 0; i < kWideRunListCacheSize; ++i) {
    wb_write_list(kWbLists + kWbListStride * i);
    c.esp = 0x10FFF00;
    push(c, kWbLists + kWbListStride * i);
    push(c, kWbImage);
    push(c, 0x401000);
    wide_run_list_end(wide_run_list_begin(c));
  }
  const uint32_t last = kWbLists + kWbListStride * (kWideRunListCacheSize - 1);
  c.esp = 0x10FFF00;
  push(c, last);
  push(c, kWbImage);
  push(c, 0x401000);
  for (auto _ : state) {
    const WideRunListCall w = wide_run_list_begin(c);
    benchmark::DoNotOptimize(guest_r32(c.esp + 8));
    wide_run_list_end(w);
  }
  state.counters["cached"] = wide_run_list_cache().count;
}
BENCHMARK(BM_wide_run_list_lookup);

}  // namespace
