#include "host/runtime/host_clock.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/thread.h"

namespace {
bool g_started = false;
uint64_t g_frequency = 1;
uint64_t g_origin = 0;
int g_paused = 0;
double g_paused_at = 0;
double g_paused_total = 0;

bool g_driven = false;
std::atomic<double> g_driven_ms{0.0};

double raw_ms() {
  if (g_driven) return g_driven_ms.load();
  if (!g_started) {
    g_started = true;
    g_frequency = platform_counter_frequency();
    g_origin = platform_counter_now();
  }
  uint64_t ticks = platform_counter_now() - g_origin;
  // Whole seconds and the rest apart, so that large counts keep their precision.
  return static_cast<double>(ticks / g_frequency) * 1000.0 +
         static_cast<double>(ticks % g_frequency) * 1000.0 / static_cast<double>(g_frequency);
}
}  // namespace

double host_clock_ms() {
  if (g_paused) return g_paused_at;
  return raw_ms() - g_paused_total;
}

int host_clock_paused() { return g_paused; }

int host_clock_pause(int flag) {
  int want = flag ? 1 : 0;
  if (want == g_paused) return g_paused;
  if (want) {
    g_paused_at = raw_ms() - g_paused_total;
    g_paused = 1;
  } else {
    g_paused_total = raw_ms() - g_paused_at;
    g_paused = 0;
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
}
