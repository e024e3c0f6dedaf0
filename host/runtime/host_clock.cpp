/*
 * Gives the time in milliseconds from either the platform counter or a driven value for tests,
 * less paused time. raw_ms chooses the source, and host_clock_ms applies the pause state on top,
 * so pausing works alike for both. The atomics are separate, so the order in which they are stored
 * matters to readers on other threads.
 */
#include "host/runtime/host_clock.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/thread.h"

namespace {
// The clock is read on every thread (guest threads, the main thread, the audio thread), so its
// state is atomic. The origin is taken once, at the first reading after start or reset.
std::atomic<bool> g_started{false};
std::atomic<uint64_t> g_frequency{1};
std::atomic<uint64_t> g_origin{0};
std::atomic<int> g_paused{0};
// The clock's frozen reading, already less earlier pauses; g_paused_total is in raw milliseconds.
std::atomic<double> g_paused_at{0};
std::atomic<double> g_paused_total{0};

std::atomic<bool> g_driven{false};
std::atomic<double> g_driven_ms{0.0};
std::atomic<double> g_busy_step{0.0};
std::atomic<double> g_read_step{0.0};

double raw_ms() {
  if (g_driven) {
    const double step = g_read_step.load();
    if (step <= 0.0) return g_driven_ms.load();
    double v = g_driven_ms.load();
    // A failed exchange reloads v, so concurrent readings each add their own step. With a step of
    // 0.5 at 10.0, the caller gets 10.0 and the clock moves to 10.5.
    while (!g_driven_ms.compare_exchange_weak(v, v + step)) {
    }
    return v;
  }
  if (!g_started.load(std::memory_order_acquire)) {
    static std::atomic_flag starting = ATOMIC_FLAG_INIT;
    while (starting.test_and_set(std::memory_order_acquire)) {
    }
    // Checked again under the spin lock, or a thread that had waited would move the origin a
    // second time.
    if (!g_started.load(std::memory_order_relaxed)) {
      g_frequency = platform_counter_frequency();
      g_origin = platform_counter_now();
      // Stored last, so a thread that sees it set also sees the frequency and origin.
      g_started.store(true, std::memory_order_release);
    }
    starting.clear(std::memory_order_release);
  }
  uint64_t frequency = g_frequency.load();
  uint64_t ticks = platform_counter_now() - g_origin.load();
  // Whole seconds and the rest apart, so that large counts keep their precision.
  return static_cast<double>(ticks / frequency) * 1000.0 +
         static_cast<double>(ticks % frequency) * 1000.0 / static_cast<double>(frequency);
}
}  // namespace

double host_clock_ms() {
  if (g_paused.load(std::memory_order_acquire)) return g_paused_at.load();
  return raw_ms() - g_paused_total.load();
}

int host_clock_paused() { return g_paused; }

int host_clock_pause(int flag) {
  int want = flag ? 1 : 0;
  if (want == g_paused) return g_paused;
  if (want) {
    // The frozen value is stored before the flag, so a reader that sees the pause finds it ready.
    g_paused_at = raw_ms() - g_paused_total.load();
    g_paused.store(1, std::memory_order_release);
  } else {
    // Covers all pauses so far: paused at raw 5000 and resumed at raw 8000, the total becomes 3000
    // and the clock goes on from 5000.
    g_paused_total = raw_ms() - g_paused_at.load();
    g_paused.store(0, std::memory_order_release);
  }
  return g_paused;
}

void host_idle_sleep_ms(unsigned ms) {
  if (g_driven) {
    host_clock_advance(ms);
    platform_sleep_ms(0);
    return;
  }
  platform_sleep_ms(ms);
}

void host_clock_set_driven(bool driven) {
  // The reset must come first because it clears g_driven. It also clears both steps, so set those
  // after this call.
  host_clock_reset();
  g_driven = driven;
}

void host_clock_advance(double ms) {
  double v = g_driven_ms.load();
  while (!g_driven_ms.compare_exchange_weak(v, v + ms)) {
  }
}

void host_clock_reset() {
  g_started = false;
  g_paused = 0;
  g_paused_at = 0;
  g_paused_total = 0;
  g_driven = false;
  g_driven_ms = 0.0;
  g_busy_step = 0.0;
  g_read_step = 0.0;
}

void host_clock_set_busy_step(double ms) { g_busy_step = ms; }

void host_clock_set_read_step(double ms) { g_read_step = ms; }

void host_clock_busy_slice() {
  if (g_driven && g_busy_step.load() > 0.0) host_clock_advance(g_busy_step.load());
}
