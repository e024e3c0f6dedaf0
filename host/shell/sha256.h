#pragma once
// SHA-256 (FIPS 180-4).
#include <cstddef>
#include <cstdint>

struct Sha256 {
  uint32_t state[8];
  uint64_t length;  // bytes taken so far
  uint8_t block[64];
  uint32_t block_used;
};

void sha256_start(Sha256& h);
void sha256_update(Sha256& h, const void* data, size_t n);
// The digest; `h` must be started again before further use.
void sha256_finish(Sha256& h, uint8_t digest[32]);
// The digest as 64 lower-case hexadecimal digits and a terminating zero.
void sha256_hex(const uint8_t digest[32], char text[65]);
