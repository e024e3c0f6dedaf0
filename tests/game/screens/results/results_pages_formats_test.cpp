// The lap times page's three formatters, with the guest run-time's real formatter, against their
// closed forms over seeded random values and against the worked values.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "tests/game/screens/results/results_pages_fixture.h"

namespace {

constexpr uint32_t kRpFormatBuffer = 0x3500000;

class RpFormatTest : public RpPageTest {
 protected:
  // Runs one formatter on the guest CPU: the buffer goes in eax and the value in edx, and the text
  // is read back from the buffer. The 0xEE fill puts non-zero bytes after the text, so a routine
  // that forgets its terminating zero yields a longer string and fails. The patterns in ebx and
  // ecx and the saved esp show that the routine keeps those registers and balances the stack.
  std::string format(uint32_t routine, int32_t value) {
    for (uint32_t i = 0; i < 48; ++i) guest_w8(kRpFormatBuffer + i, 0xEE);
    cpu.eax = kRpFormatBuffer;
    cpu.edx = static_cast<uint32_t>(value);
    cpu.ebx = 0xB0B0B0B0;
    cpu.ecx = 0xC0C0C0C0;
    const uint32_t esp = cpu.esp;
    call(cpu, routine, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0xB0B0B0B0u);
    EXPECT_EQ(cpu.ecx, 0xC0C0C0C0u);
    const std::string s = rp_string(kRpFormatBuffer);
    EXPECT_EQ(cpu.eax, s.size()) << "eax holds the text's length";
    return s;
  }
};

// The closed forms, in 64-bit arithmetic.
std::string rp_tenths_closed(int64_t v) {
  // The smallest value with figures is 0x9FFF7. Negative values also stop here, so the remainder
  // below is never negative.
  if (v < 0x9FFF7) return "-";
  char b[96];
  // The tenths digit comes from the unscaled 16-bit fraction: for 0x9FFF7 that is 65527 * 10 /
  // 65536 = 9.
  std::snprintf(b, sizeof b, "%lld.%lld", static_cast<long long>((v / 65536) * 224 / 100 + 1),
                static_cast<long long>((v % 65536) * 10 / 65536));
  return b;
}
std::string rp_scaled_closed(int64_t v, int64_t factor, bool set) {
  if (v < 100 || v == 999) return "-";
  // The quotient is cut to a whole number before the second scaling, and the order matters: 1000 *
  // 3857 / 12000 = 321, then 321 * 33 / 10 = 1059, where a single division would give 1060.
  const int64_t q = v * factor / 12000;
  char b[96];
  if (set) {
    std::snprintf(b, sizeof b, "S%lld", static_cast<long long>(q));
  } else {
    std::snprintf(b, sizeof b, "C%lld", static_cast<long long>(q * 33 / 10));
  }
  return b;
}

TEST_F(RpFormatTest, WorkedValues) {
  EXPECT_EQ(format(kFeFormatSpeedTenths, 0x9FFF6), "-");
  EXPECT_EQ(format(kFeFormatSpeedTenths, 0xA0000), "23.0") << "10 * 224 / 100 + 1, tenths 0";
  EXPECT_EQ(format(kFeFormatSpeedTenths, 0x9FFF7), "21.9") << "9 * 224 / 100 + 1, the tenths of 0xFFF7";
  EXPECT_EQ(format(kFeFormatSpeedTenths, -5), "-");
  guest_w16(kLanguageFlag, 1);
  EXPECT_EQ(format(kFeFormatScaled3000, 999), "-");
  EXPECT_EQ(format(kFeFormatScaled3000, 99), "-");
  EXPECT_EQ(format(kFeFormatScaled3000, 1000), "S250");
  EXPECT_EQ(format(kFeFormatScaled3857, 1000), "S321");
  guest_w16(kLanguageFlag, 0);
  EXPECT_EQ(format(kFeFormatScaled3000, 1000), "C825");
  EXPECT_EQ(format(kFeFormatScaled3857, 1000), "C1059");
  EXPECT_EQ(format(kFeFormatScaled3857, 100), "C105") << "100 * 3857 / 12000 = 32, * 33 / 10";
}

TEST_F(RpFormatTest, SeededValuesAgreeWithTheClosedForms) {
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int32_t> speeds(0, 0x7FFFFF), figures(0, 500000);
  for (int i = 0; i < 300; ++i) {
    const int32_t v = speeds(random);
    ASSERT_EQ(format(kFeFormatSpeedTenths, v), rp_tenths_closed(v)) << "speed 0x" << std::hex << v;
    const int32_t f = figures(random);
    // Odd rounds use the S form, even rounds the C form.
    const bool set = (i & 1) != 0;
    guest_w16(kLanguageFlag, set ? 1 : 0);
    ASSERT_EQ(format(kFeFormatScaled3000, f), rp_scaled_closed(f, 3000, set)) << "figure " << f;
    ASSERT_EQ(format(kFeFormatScaled3857, f), rp_scaled_closed(f, 3857, set)) << "figure " << f;
  }
}

}  // namespace
