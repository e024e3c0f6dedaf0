// The graphics library: building the inverse colour cube for a full palette, and a full-screen
// copy of 480 rows of 640 pixels through the 8-bit copy row beside memcpy of the same size.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_rows.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

// Inputs and outputs sit in separate guest areas: a palette of 1024 bytes, the cube build's
// distances and cube, and two images of 307,200 bytes (0x4B000) that fit the 0x100000 between
// them. ensure_setup fills the inputs once, cpu hands out the shared register state, and the
// memcpy baseline uses host vectors instead.
constexpr uint32_t kColours = 0x02000000;
constexpr uint32_t kDistances = 0x02100000;
constexpr uint32_t kCube = 0x02200000;
constexpr uint32_t kFrom = 0x03000000;
constexpr uint32_t kTo = 0x03100000;
constexpr uint32_t kWidth = 640, kHeight = 480;

void ensure_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  install_routines(gfx_routines, gfx_routine_count);
  install_routines(sys_util_routines, sys_util_routine_count);
  // The fixed seed makes the data repeatable. Palette colours are drawn before pixels, so changing
  // the number of draws in the first loop also changes the image.
  std::mt19937 rng(1996);
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w32(kColours + 4 * i, 0xFF000000u | (rng() & 0xFFFFFF));
    guest_w8(kUsableEntries + i, 1);
  }
  for (uint32_t i = 0; i < kWidth * kHeight; ++i) guest_w8(kFrom + i, static_cast<uint8_t>(rng()));
  made = true;
}

// One register state serves the guest benchmarks. Each call puts esp back at the stack top but
// leaves the other registers as the last benchmark left them.
GuestCpuState& cpu() {
  static GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  return c;
}

void BM_inverse_cube_build(benchmark::State& state) {
  ensure_setup();
  GuestCpuState& c = cpu();
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    c.eax = 256;
    c.edx = kColours;
    c.ebx = kInverseCubeBits;
    c.ecx = kDistances;
    // Four arguments travel in registers and the fifth on the stack, so it must be pushed before
    // the call. Nothing here raises esp afterwards: the loop relies on the routine to remove the
    // argument, or the stack would creep down on every pass.
    push(c, kCube);
    call(c, kPalInverseMap, 0x401000);
    benchmark::DoNotOptimize(guest_r8(kCube + 12345));
  }
}
BENCHMARK(BM_inverse_cube_build)->Unit(benchmark::kMillisecond);

void BM_row_copy_full_screen(benchmark::State& state) {
  ensure_setup();
  GuestCpuState& c = cpu();
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // Rows are packed without gaps, so row 2 starts at byte 1280 in both images and one memcmp can
    // compare them whole after the loop.
    for (uint32_t y = 0; y < kHeight; ++y) {
      c.eax = kFrom + y * kWidth;
      c.edx = kTo + y * kWidth;
      c.ebx = kWidth;
      call(c, kGfxRowCopy8, 0x401000);
    }
    benchmark::ClobberMemory();
  }
  if (std::memcmp(guest_ptr(kFrom), guest_ptr(kTo), kWidth * kHeight) != 0) state.SkipWithError("the copy differs");
  // The product needs 64 bits: at 307,200 bytes a pass, a signed 32-bit count would overflow after
  // 6,990 passes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_row_copy_full_screen)->Unit(benchmark::kMicrosecond);

void BM_memcpy_full_screen(benchmark::State& state) {
  std::vector<uint8_t> from(kWidth * kHeight, 7), to(kWidth * kHeight);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    // Makes the compiler assume the copied bytes are read, so it cannot drop the repeated memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_memcpy_full_screen)->Unit(benchmark::kMicrosecond);

}  // namespace
