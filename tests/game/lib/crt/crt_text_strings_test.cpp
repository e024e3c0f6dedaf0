/*
 * Runs the guest string routines for copying, comparing, measuring and case conversion, and holds
 * their results against the host C library given the same text. Inputs go to kA and kB and copies
 * to kDest, and the routines are called either directly or through guest registers. Some tests put
 * unterminated text at the very top of guest memory, where the end of memory has to stop the scan.
 * On Windows the case-insensitive comparisons leave out bytes of 0x80 and above, because the host
 * orders them differently there.
 */
#include <strings.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/game/lib/crt/crt_text_fixture.h"

namespace {

constexpr uint32_t kA = 0x600000;
constexpr uint32_t kB = 0x601000;
constexpr uint32_t kDest = 0x602000;

using CrtStrings = CrtTextTest;

// ---- strncpy ----

struct CopyCase {
  std::string source;  // written with its terminator
  uint32_t count;
};

TEST_F(CrtStrings, StrncpyMatchesHostPaddingAndMissingTerminator) {
  // Counts lie below, at and above the text length: "abc" with 3 gets no terminator, with 4
  // exactly one, and with 10 seven zero bytes.
  const CopyCase cases[] = {
      {"", 0},          {"", 5},       {"abc", 0},      {"abc", 2},     {"abc", 3},
      {"abc", 4},       {"abc", 10},   {"hello world", 41}, {"\xff\x80z", 3}, {std::string(48, 'k'), 48},
      {std::string(47, 'k'), 48},
  };
  for (const CopyCase& k : cases) {
    SCOPED_TRACE(k.source + " / " + std::to_string(k.count));
    // Eight bytes beyond the count carry the same 0xAA fill on both sides, so one comparison
    // covers text, padding and any write past the end.
    std::vector<char> host(k.count + 8, static_cast<char>(0xAA));
    std::vector<char> guest(k.count + 8);
    std::memset(guest_ptr(kDest), 0xAA, k.count + 8);
    guest_string_write(kA, k.source.c_str());
    std::strncpy(host.data(), k.source.c_str(), k.count);
    EXPECT_EQ(call_regs(kRtStrncpy, kDest, kA, k.count), kDest);
    guest_read(kDest, guest.data(), k.count + 8);
    EXPECT_EQ(guest, host);  // bytes past count untouched on both sides
  }
}

TEST_F(CrtStrings, StrncpyStopsAtTheEndOfGuestMemory) {
  // An unterminated source at the top of memory ends there; a destination near the top is
  // written only up to it.
  const uint32_t top = kGuestMemorySize - 3;
  put_bytes(top, "xyz");
  std::memset(guest_ptr(kDest), 0xAA, 8);
  call_regs(kRtStrncpy, kDest, top, 6);
  // The explicit length 7 keeps the embedded zeros: three source bytes, three bytes of padding up
  // to the count of 6, and one byte that must keep its fill.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kDest)), 7), std::string("xyz\0\0\0\xAA", 7));
  // Length 9 takes in the literal's own terminator.
  put_bytes(kA, std::string("abcdefgh", 9));
  // The huge count would pad far past the end of memory, yet only the three bytes that exist may
  // be written.
  call_regs(kRtStrncpy, top, kA, 0x7FFFFFFF);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(top)), 3), "abc");
}

// ---- strcmp, strncmp, stricmp ----

const char* const kCompareTexts[] = {"", "a", "b", "ab", "abc", "abd", "ABC", "Abc", "abC", "a\xff", "a\x7f",
                                     "\x80", "zz", "Z", "[", "_", "@", "`", "hello", "HELLO", "hellO!"};

TEST_F(CrtStrings, StrcmpAnswersMinusOneZeroOneAsHostSign) {
  for (const char* a : kCompareTexts) {
    for (const char* b : kCompareTexts) {
      SCOPED_TRACE(std::string(a) + " vs " + b);
      guest_string_write(kA, a);
      guest_string_write(kB, b);
      // The guest result must be exactly -1, 0 or 1, while the host promises only a sign, so just
      // the host side is reduced.
      EXPECT_EQ(static_cast<int32_t>(call_regs(kRtStrcmp, kA, kB)), sign_of(std::strcmp(a, b)));
    }
  }
  guest_string_write(kA, "same");
  EXPECT_EQ(call_regs(kRtStrcmp, kA, kA), 0u);
}

// The table holds the neighbours of the letter ranges on purpose. Folding by setting bit 0x20
// without a range check would turn '@' (0x40) into '`' (0x60) and call them equal.
TEST_F(CrtStrings, StricmpFoldsOnlyAsciiLettersAsHostStrcasecmp) {
  for (const char* a : kCompareTexts) {
    for (const char* b : kCompareTexts) {
#ifdef _WIN32
      // Microsoft's run-time compares bytes above 0x7F as signed; C compares them unsigned.
      auto high = [](const char* t) {
        for (; *t; ++t) {
          if (static_cast<unsigned char>(*t) >= 0x80) return true;
        }
        return false;
      };
      if (high(a) || high(b)) continue;
#endif
      SCOPED_TRACE(std::string(a) + " vs " + b);
      guest_string_write(kA, a);
      guest_string_write(kB, b);
      // Only the sign is compared here, so the size of the guest result is left open.
      EXPECT_EQ(sign_of(static_cast<int32_t>(call_regs(kRtStricmp, kA, kB))), sign_of(strcasecmp(a, b)));
    }
  }
}

TEST_F(CrtStrings, StrncmpMatchesHostOverCounts) {
  for (const char* a : kCompareTexts) {
    for (const char* b : kCompareTexts) {
      // Count 0 makes any pair equal, and 100 exceeds every text. "abc" and "abd" are equal at 2
      // and differ at 3.
      for (uint32_t n : {0u, 1u, 2u, 3u, 100u}) {
        SCOPED_TRACE(std::string(a) + " vs " + b + " n " + std::to_string(n));
        guest_string_write(kA, a);
        guest_string_write(kB, b);
        EXPECT_EQ(crt_strncmp(kA, kB, n), sign_of(std::strncmp(a, b, n)));
        // The same comparison again through the register entry: strings in eax and edx, count in
        // ebx, return address on the stack.
        cpu.eax = kA;
        cpu.edx = kB;
        cpu.ebx = n;
        push(cpu, kCaller);
        rt_strncmp(cpu);
        EXPECT_EQ(static_cast<int32_t>(cpu.eax), sign_of(std::strncmp(a, b, n)));
      }
    }
  }
}

TEST_F(CrtStrings, RandomStringsCompareAsHost) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> len(0, 6);
  // Starts at 1 because a zero byte would end the string early.
  std::uniform_int_distribution<int> byte(1, 255);
  for (int i = 0; i < 2000; ++i) {
    std::string a, b;
    for (int n = len(rng); n > 0; --n) a.push_back(static_cast<char>(byte(rng) % 4 == 0 ? 'A' + byte(rng) % 3 : 'a' + byte(rng) % 3));
    b = a;
    // About half the time one byte of the copy is replaced, so equal pairs and pairs with a long
    // common prefix both come up often, which two independent strings would rarely give.
    if (!b.empty() && byte(rng) % 2) b[static_cast<size_t>(byte(rng)) % b.size()] = static_cast<char>(byte(rng));
    guest_string_write(kA, a.c_str());
    guest_string_write(kB, b.c_str());
    ASSERT_EQ(crt_strcmp(kA, kB), sign_of(std::strcmp(a.c_str(), b.c_str()))) << a << " / " << b;
#ifdef _WIN32
    // Microsoft's run-time compares bytes above 0x7F as signed; C compares them unsigned.
    bool high = false;
    // Decided only after the strcmp check above, so high bytes are still covered for that routine.
    for (char ch : a + b) high = high || static_cast<unsigned char>(ch) >= 0x80;
    if (high) continue;
#endif
    ASSERT_EQ(crt_stricmp(kA, kB), sign_of(strcasecmp(a.c_str(), b.c_str()))) << a << " / " << b;
  }
}

TEST_F(CrtStrings, ComparisonEndsAtTheEndOfGuestMemory) {
  const uint32_t top = kGuestMemorySize - 2;
  put_bytes(top, "ab");  // no terminator before the end
  guest_string_write(kA, "ab");
  // The end of memory counts as a terminator, which makes the two-byte text equal to the
  // terminated "ab".
  EXPECT_EQ(crt_strcmp(top, kA), 0);
  EXPECT_EQ(crt_stricmp(top, kA), 0);
  EXPECT_EQ(crt_strlen(top), 2u);
}

// ---- length, unbounded copy, case ----

TEST_F(CrtStrings, StrlenAndStrcpyMatchHost) {
  for (const char* t : kCompareTexts) {
    guest_string_write(kA, t);
    std::memset(guest_ptr(kDest), 0xAA, 32);
    EXPECT_EQ(crt_strlen(kA), std::strlen(t));
    EXPECT_EQ(crt_strcpy(kDest, kA), kDest);
    EXPECT_EQ(std::memcmp(guest_ptr(kDest), t, std::strlen(t) + 1), 0);
    // The byte after the terminator must keep its fill, so the copy may not write even one byte
    // too many.
    EXPECT_EQ(guest_r8(kDest + static_cast<uint32_t>(std::strlen(t)) + 1), 0xAAu);
  }
}

TEST_F(CrtStrings, CaseConversionIsTheCLocale) {
  // -1 is EOF, the one value outside 0 to 255 that the host functions accept.
  for (int ch = -1; ch <= 255; ++ch) {
    SCOPED_TRACE(ch);
    EXPECT_EQ(crt_tolower(ch), std::tolower(ch));
    EXPECT_EQ(crt_toupper(ch), std::toupper(ch));
  }
}

}  // namespace
