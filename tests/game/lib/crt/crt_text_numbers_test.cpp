/*
 * Checks the guest's character test and its text-to-integer conversion by calling them through the
 * shared fixture and comparing with the host's C library. Where the host's atoi is defined it
 * serves as the oracle directly. For larger values, which C leaves undefined, the expected result
 * is computed in 64 bits and reduced to 32.
 */
#include <cctype>
#include <cstdlib>
#include <string>

#include "tests/game/lib/crt/crt_text_fixture.h"

namespace {

constexpr uint32_t kTextNumbersText = 0x600000;
using CrtNumbers = CrtTextTest;

TEST_F(CrtNumbers, IsalnumOverEveryByteIsTheCLocale) {
  for (uint32_t ch = 0; ch <= 255; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(call_regs(kRtIsalnum, ch) != 0, std::isalnum(static_cast<int>(ch)) != 0);
  }
  // 0x141 and 0xFFFFFF41 both end in the byte for 'A', so a routine that looked at the low byte
  // alone would accept them.
  for (uint32_t ch : {0xFFFFFFFFu, 0x100u, 0x141u, 0xFFFFFF41u}) EXPECT_EQ(call_regs(kRtIsalnum, ch), 0u) << ch;
}

// Inputs whose value fits in 32 bits: the host's atoi is the oracle.
const char* const kDefined[] = {"0",      "1",          "-1",          "+1",         "42abc",  "  \t\n\v\f\r17",
                                "-0",     "+-3",        "-+3",         "--3",        "",       "abc",
                                "   ",    " - 5",       "007",         "2147483647", "-2147483648",
                                "12 34",  "\xa0" "5",   "9x9",         "+",          "-",      "1e5",
                                "0x1F",   "  -000123"};

TEST_F(CrtNumbers, AtoiMatchesHostWhereDefined) {
  for (const char* t : kDefined) {
    SCOPED_TRACE(t);
    guest_string_write(kTextNumbersText, t);
    // Only one sign is taken, so "+-3" gives 0. Byte 0xA0 is not white space in the C locale, so
    // the 5 after it is not reached.
    EXPECT_EQ(static_cast<int32_t>(call_regs(kRtAtoi, kTextNumbersText)), std::atoi(t));
  }
}

// Out of range: the value wraps modulo 2^32 (digits accumulated in 32 bits, negated last).
// The oracle parses the digits with the host's 64-bit strtoull and reduces.
TEST_F(CrtNumbers, AtoiWrapsOnOverflowAsA32BitRunTime) {
  // No magnitude exceeds 2^64 - 1, beyond which strtoull would saturate and stop being a usable
  // oracle.
  const char* const cases[] = {"2147483648", "-2147483649", "4294967295", "4294967296", "-4294967297",
                               "99999999999", "-99999999999", "  +18446744073709551615", "12345678901234567"};
  for (const char* t : cases) {
    SCOPED_TRACE(t);
    std::string s = t;
    size_t p = s.find_first_not_of(" ");
    bool negative = s[p] == '-';
    if (s[p] == '-' || s[p] == '+') ++p;
    uint64_t magnitude = std::strtoull(s.c_str() + p, nullptr, 10);
    uint32_t expected = static_cast<uint32_t>(magnitude);
    // For -4294967297 the magnitude reduces to 1 and the result is 0xFFFFFFFF.
    if (negative) expected = 0u - expected;
    guest_string_write(kTextNumbersText, t);
    EXPECT_EQ(call_regs(kRtAtoi, kTextNumbersText), expected);
  }
  guest_string_write(kTextNumbersText, "2147483648");
  EXPECT_EQ(static_cast<int32_t>(call_regs(kRtAtoi, kTextNumbersText)), INT32_MIN);
}

TEST_F(CrtNumbers, AtoiStopsAtTheEndOfGuestMemory) {
  const uint32_t top = kGuestMemorySize - 3;
  // No terminating zero follows, so the end of memory is what has to stop the scan.
  guest_write(top, "123", 3);
  EXPECT_EQ(call_regs(kRtAtoi, top), 123u);
}

}  // namespace
