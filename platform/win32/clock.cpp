#include "platform/clock.h"

#include <windows.h>

namespace {
// The counter's rate is fixed at boot; ask once.
uint64_t counter_frequency() {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<uint64_t>(f.QuadPart);
}
}  // namespace

uint64_t platform_counter_now() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<uint64_t>(c.QuadPart);
}

uint64_t platform_counter_frequency() {
  static const uint64_t frequency = counter_frequency();
  return frequency;
}
