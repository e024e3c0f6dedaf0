#pragma once
// Address space for the guest: a large reservation of which only the front is usable.
#include <cstddef>
#include <cstdint>

// Reserves `reserve_bytes` of address space and makes the first `commit_bytes` readable,
// writable and zero. Returns nullptr when the host refuses either step.
uint8_t* platform_memory_reserve(size_t reserve_bytes, size_t commit_bytes);

// Returns the committed front of a reservation to all zeros (cheaply, by giving the pages back).
void platform_memory_zero(uint8_t* base, size_t commit_bytes);
