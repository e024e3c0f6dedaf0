// The release check's CRC-32: reflected 0xEDB88320, register started at all ones, no final
// inversion. zlib's crc32 inverts at both ends, so ours equals the complement of zlib's.
#include "host/runtime/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#if defined(KVRPV_WITH_ZLIB)
#include <zlib.h>
#endif

#include "host/runtime/release_data.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Bit-at-a-time reference, straight from the polynomial.
uint32_t crc32_bitwise(const uint8_t* p, size_t n) {
  uint32_t r = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    r ^= p[i];
    for (int k = 0; k < 8; ++k) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
  }
  return r;
}

TEST(Crc32, KnownValues) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  // The standard check value of "123456789" is 0xCBF43926 with the final inversion.
  const Case cases[] = {
      {"", 0xFFFFFFFFu},
      {"123456789", ~0xCBF43926u},
      {"a", ~0xE8B7BE43u},
      {"The quick brown fox jumps over the lazy dog", ~0x414FA339u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(crc32_compute(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text)), c.crc) << '"' << c.text << '"';
  }
}

TEST(Crc32, MatchesBitwiseReferenceAndChunkedFeeding) {
  auto data = random_bytes(70000, 1);
  for (size_t n : {size_t{1}, size_t{3}, size_t{255}, size_t{4096}, data.size()}) {
    uint32_t whole = crc32_compute(data.data(), n);
    EXPECT_EQ(whole, crc32_bitwise(data.data(), n)) << n;
    size_t half = n / 3;
    EXPECT_EQ(crc32_update(crc32_update(kCrc32Start, data.data(), half), data.data() + half, n - half), whole) << n;
  }
}

#if defined(KVRPV_WITH_ZLIB)
TEST(Crc32, EqualsComplementOfZlib) {
  auto data = random_bytes(kReleaseFileSize, 7);
  for (size_t n : {size_t{0}, size_t{1}, size_t{17}, size_t{1000}, size_t{kReleaseCheckedBytes}, data.size()}) {
    // zlib starts from 0 (its own initial value, inverted inside to all ones) and inverts the
    // result; ours keeps the register.
    uLong z = crc32(0L, Z_NULL, 0);
    z = crc32(z, data.data(), static_cast<uInt>(n));
    EXPECT_EQ(crc32_compute(data.data(), n), static_cast<uint32_t>(~z)) << n;
  }
}
#else
TEST(Crc32, EqualsComplementOfZlib) { GTEST_SKIP() << "built without zlib (KVRPV_WITH_ZLIB)"; }
#endif

}  // namespace
