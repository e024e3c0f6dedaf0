#pragma once
// The standard CRC-32 (reflected polynomial 0xEDB88320, initial and final inversion).
#include <cstddef>
#include <cstdint>

// CRC-32 of `n` bytes, continuing from `crc` (0 to start), as zlib's crc32(crc, data, n).
uint32_t emu_crc32(const void* data, size_t n, uint32_t crc = 0);
