#pragma once
// The game library's register-argument memory fills: a run of bytes, a run of 32-bit words.
//
// Both take eax = destination, ecx = count, edx = pattern, keep ebx, esi, edi and ebp, and leave
// ecx and edx undefined.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kMemFill = 0x481EF0;       // ecx bytes; eax = where the last 0..3 bytes went
constexpr uint32_t kMemFillWords = 0x481F27;  // ecx words of edx; eax = address after the last

void mem_fill(GuestCpuState& c);
void mem_fill_words(GuestCpuState& c);
