// Front-end text: a shadowed text (two 4160-byte table copies around two string draws) and a
// fitted text whose cut search measures every prefix of a 60-character string (43 copies and
// measurements), in texts per second. Measuring and drawing stand in as plain host routines (a
// width of 8 pixels a character, no pixels), so the figures are the front-end routines' own cost.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "game/frontend/fe_screen_neighbours.h"
#include "game/frontend/fe_text.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kFeBenchText = 0x02000000, kFeBenchLibraryTable = 0x02100000;

void fe_bench_width(GuestCpuState& c) {
  uint32_t n = 0;
  for (uint32_t a = arg<0>(c); guest_r8(a) != 0; ++a) ++n;
  c.eax = 8 * n;
  ret(c);
}
void fe_bench_draw(GuestCpuState& c) { ret(c); }

void fe_bench_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(fe_screen_routines, fe_screen_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  install_routines(crt_text_routines, crt_text_routine_count);
  dispatch_table_set(kFontTextWidth, fe_bench_width);
  dispatch_table_set(kFontDrawStringAt, fe_bench_draw);
  guest_w32(kTextState + kTsBlendTable, kFeBenchLibraryTable);
  for (uint32_t i = 0; i < 60; ++i) guest_w8(kFeBenchText + i, static_cast<uint8_t>('A' + i % 26));
  guest_w8(kFeBenchText + 60, 0);
  made = true;
}

void BM_fe_text(benchmark::State& state) {
  fe_bench_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  const bool fitted = state.range(0) != 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    c.eax = kFeBenchText;
    c.edx = 10;
    c.ebx = 20;
    c.ecx = 10000;  // wider than the text: the search runs to 49 characters
    call(c, fitted ? kTextDrawFitted : kTextDrawShadowed, 0x401000);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_fe_text)->Arg(0)->Arg(1)->ArgNames({"fitted"});

}  // namespace
