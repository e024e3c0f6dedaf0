#pragma once
// The host's monotonic high-resolution counter.
#include <cstdint>

uint64_t platform_counter_now();
uint64_t platform_counter_frequency();  // counts per second
