#pragma once
// The CRC-32 that identifies a release of the program file: reflected polynomial 0xEDB88320, the
// register starting at all ones and no final inversion (the register is the result).
#include <cstddef>
#include <cstdint>

constexpr uint32_t kCrc32Start = 0xFFFFFFFFu;

// Runs `size` bytes through the register `crc` and returns the new register; chunks may be fed
// one after another starting from kCrc32Start.
uint32_t crc32_update(uint32_t crc, const uint8_t* data, size_t size);

// The register after the whole buffer, started at all ones.
inline uint32_t crc32_compute(const uint8_t* data, size_t size) { return crc32_update(kCrc32Start, data, size); }
