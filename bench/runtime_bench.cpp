// Costs of the guest runtime's hot paths, each beside the plain host operation it stands for.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {
constexpr uint32_t kTarget = 0x401000;
constexpr uint32_t kEntry = 0x401100;
constexpr uint32_t kPartner = 0x401200;

void ensure_memory() {
  static bool made = false;
  if (!made) {
    made = guest_memory_make();
    if (!made) std::abort();
  }
}

void leaf(GuestCpuState& c) {
  c.eax += 1;
  ret(c);
}

using HostFn = void (*)(GuestCpuState&);
HostFn volatile g_plain = leaf;

void BM_guest_dispatch(benchmark::State& state) {
  ensure_memory();
  dispatch_table_set(kTarget, leaf);
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  for (auto _ : state) {
    call(c, kTarget, 0x401005);
    benchmark::DoNotOptimize(c.eax);
  }
}
BENCHMARK(BM_guest_dispatch);

void BM_plain_indirect_call(benchmark::State& state) {
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  ensure_memory();
  for (auto _ : state) {
    c.esp -= 4;  // the same stack work the guest call does
    g_plain(c);
    benchmark::DoNotOptimize(c.eax);
  }
}
BENCHMARK(BM_plain_indirect_call);

void BM_guest_memory_read_write32(benchmark::State& state) {
  ensure_memory();
  uint32_t base = 0x4000000;
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t a = base + (i & 0xFFFF) * 4 + 1;  // unaligned on purpose
    guest_w32(a, guest_r32(a) + i);
    ++i;
  }
  benchmark::DoNotOptimize(guest_r32(base + 1));
}
BENCHMARK(BM_guest_memory_read_write32);

// The same loop over a base held in a local: no reload of guest_base after each store.
void BM_guest_view_read_write32(benchmark::State& state) {
  ensure_memory();
  const GuestView m = guest_view();
  uint32_t base = 0x4000000;
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t a = base + (i & 0xFFFF) * 4 + 1;  // unaligned on purpose
    m.w32(a, m.r32(a) + i);
    ++i;
  }
  benchmark::DoNotOptimize(m.r32(base + 1));
}
BENCHMARK(BM_guest_view_read_write32);

void BM_raw_array_read_write32(benchmark::State& state) {
  std::vector<uint32_t> raw(0x10000);
  uint32_t i = 0;
  for (auto _ : state) {
    uint32_t& w = raw[i & 0xFFFF];
    w = w + i;
    ++i;
  }
  benchmark::DoNotOptimize(raw[1]);
}
BENCHMARK(BM_raw_array_read_write32);

// The raw loop at the guest loops' unaligned addresses (one access in sixteen splits a cache
// line), which the guest view's loop compiles to the same instructions as.
void BM_raw_bytes_unaligned_read_write32(benchmark::State& state) {
  std::vector<uint8_t> raw(4 * 0x10000 + 8);
  uint8_t* const bytes = raw.data();
  uint32_t i = 0;
  for (auto _ : state) {
    uint8_t* const at = bytes + (i & 0xFFFF) * 4 + 1;
    uint32_t w;
    std::memcpy(&w, at, 4);
    w += i;
    std::memcpy(at, &w, 4);
    ++i;
  }
  benchmark::DoNotOptimize(raw[1]);
}
BENCHMARK(BM_raw_bytes_unaligned_read_write32);

void BM_loop_back_edge_charge(benchmark::State& state) {
  guest_slice_budget = kSliceBudget;
  for (auto _ : state) {
    guest_loop_tick();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_loop_back_edge_charge);

benchmark::State* g_state = nullptr;

void partner(GuestCpuState&) {
  for (;;) guest_yield_now();
}

void entry(GuestCpuState&) {
  guest_thread_create(kPartner, 0, nullptr, false, false);
  for (auto _ : *g_state) guest_yield_now();  // one round trip: to the partner and back
  guest_exit_process(0);
}

void BM_guest_thread_round_trip(benchmark::State& state) {
  ensure_memory();
  guest_memory_reset();
  dispatch_table_set(kEntry, entry);
  dispatch_table_set(kPartner, partner);
  g_state = &state;
  guest_start(kEntry);
  guest_scheduler_reset();
}
BENCHMARK(BM_guest_thread_round_trip)->UseRealTime();

void BM_host_condvar_ping_pong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv_a, cv_b;
  int turn = 0;  // 0: a, 1: b, 2: stop
  std::thread b([&] {
    std::unique_lock<std::mutex> lk(m);
    for (;;) {
      cv_b.wait(lk, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      cv_a.notify_one();
    }
  });
  {
    std::unique_lock<std::mutex> lk(m);
    for (auto _ : state) {
      turn = 1;
      cv_b.notify_one();
      cv_a.wait(lk, [&] { return turn == 0; });
    }
    turn = 2;
    cv_b.notify_one();
  }
  b.join();
}
BENCHMARK(BM_host_condvar_ping_pong)->UseRealTime();
}  // namespace
