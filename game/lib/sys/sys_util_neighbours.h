#pragma once
// Entry addresses outside the utility component that it calls.
#include <cstdint>

constexpr uint32_t kDiagFatal = 0x477A40;  // diag_fatal(format, ...): returns only while a stop is under way
constexpr uint32_t kMemAlloc = 0x474C8C;   // mem_alloc(name, size, flags) -> data address or 0
constexpr uint32_t kMemFree = 0x475260;    // mem_free(data address)
