/*
 * Counts monotonic nanoseconds, which wall-clock jumps don't move: 2 s 5 ns gives 2000000005.
 */
#include "platform/clock.h"

#include <time.h>

uint64_t platform_counter_now() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_counter_frequency() { return 1000000000ull; }
