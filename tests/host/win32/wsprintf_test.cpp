// wsprintfA: conversions against the host's snprintf where both define them, the rules where the
// call goes its own way, its limits (format, collected text, piece, string, output), guest memory
// bounds, and the call as the game makes it (caller removes the arguments).
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "host/win32/wsprintf.h"
#include "tests/host/win32/window_family_fixture.h"

namespace {

constexpr uint32_t kFormat = 0x500000;
constexpr uint32_t kStrings = 0x510000;
constexpr uint32_t kArgs = 0x520000;
constexpr uint32_t kBuffer = 0x530000;
constexpr uint32_t kNTarget = 0x540000;  // a target a %n must never write
constexpr uint32_t kWide = 0x550000;

std::string rep(char ch, size_t n) { return std::string(n, ch); }

// The host's answer for one conversion, cut as a piece is.
template <typename T>
std::string host_piece(const std::string& conversion, T value) {
  char host[kWsprintfPieceChars + 1];
#ifdef _WIN32
  // The C99 formatter of the toolchain, not Microsoft's run-time, which departs from C.
  __mingw_snprintf(host, sizeof host, conversion.c_str(), value);
#else
  std::snprintf(host, sizeof host, conversion.c_str(), value);
#endif
  return host;
}

class WsprintfTest : public WindowFamilyTest {
 protected:
  // Formats with the argument words placed at kArgs; returns the text.
  std::string format(const std::string& fmt, const std::vector<uint32_t>& words) {
    guest_string_write(kFormat, fmt.c_str());
    for (size_t i = 0; i < words.size(); ++i) guest_w32(kArgs + 4 * static_cast<uint32_t>(i), words[i]);
    char out[kWsprintfOutputChars + 1];
    uint32_t n = emu_wsprintf_format(kFormat, kArgs, out, sizeof out);
    EXPECT_EQ(n, std::string(out).size()) << fmt;
    return std::string(out, n);
  }
  uint32_t guest_text(const std::string& s) {
    uint32_t a = kStrings + next_string_;
    guest_string_write(a, s.c_str());
    next_string_ += static_cast<uint32_t>(s.size()) + 1;
    return a;
  }
  uint32_t next_string_ = 0;
};

// 300 characters, more than a string argument gives.
std::string long_text() {
  std::string s;
  for (int i = 0; i < 300; ++i) s += static_cast<char>('A' + i % 26);
  return s;
}

struct GuestText {
  uint32_t address;
  std::string text;
};

// One conversion drawn at random, with its word and the host's answer for it.
struct OracleCase {
  std::string fmt;
  uint32_t word;
  std::string expected;
};

OracleCase random_case(std::mt19937& rng, const std::vector<GuestText>& strings) {
  static const char* const kTypes[] = {"d",  "i",  "u",  "o",  "x", "X",  "ld", "li",
                                       "lu", "lo", "lx", "lX", "c", "lc", "s",  "ls"};
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  std::string type = kTypes[pick(sizeof kTypes / sizeof kTypes[0])];
  char t = type.back();
  // The flags C defines for the letter: '#' only on o x X, only '-' on s. A character ignores
  // all of them, so it gets every one.
  std::string flag_set = t == 's' ? "-" : (t == 'o' || t == 'x' || t == 'X' || t == 'c') ? "-+ #0" : "-+ 0";
#ifdef _WIN32
  // The toolchain's formatter drops the zero that '#' gives an octal number; glibc follows C.
  if (t == 'o') flag_set = "-+ 0";
#endif
  std::string flags;
  for (char f : flag_set) {
    if (pick(3) == 0) flags += f;
  }
  std::shuffle(flags.begin(), flags.end(), rng);
  std::string width;
  switch (pick(8)) {
    case 0: case 1: case 2: case 3: break;
    case 7: width = std::to_string(250 + pick(150)); break;  // near and past the piece limit
    default: width = std::to_string(1 + pick(20)); break;
  }
  std::string precision;
  switch (pick(10)) {
    case 0: case 1: case 2: case 3: case 4: break;
    case 5: precision = "."; break;
    case 6: precision = ".0"; break;
    case 9: precision = "." + std::to_string(250 + pick(150)); break;
    default: precision = "." + std::to_string(1 + pick(12)); break;
  }
  std::string field = "%" + flags + width + precision;

  OracleCase k;
  k.fmt = field + type;
  k.word = static_cast<uint32_t>(rng());
  static const uint32_t kEdges[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  switch (pick(4)) {  // small and edge values as often as wide ones
    case 0: k.word &= 0xFF; break;
    case 1: k.word = kEdges[pick(5)]; break;
    default: break;
  }
  if (t == 'c') {
    // The text around a character is ignored; a zero byte gives nothing, as the host's C string.
    k.expected = host_piece("%c", static_cast<int>(k.word & 0xFF));
  } else if (t == 's') {
    const GuestText& s = strings[pick(static_cast<uint32_t>(strings.size()))];
    k.word = s.address;
    k.expected = host_piece(field + "s", s.text.substr(0, kWsprintfStringChars).c_str());
  } else if (t == 'd' || t == 'i') {
    k.expected = host_piece(field + t, static_cast<int>(static_cast<int32_t>(k.word)));
  } else {
    // '+' and ' ' have no effect on unsigned conversions in C; Microsoft's run-time applies them
    // anyway, so the oracle is asked without them.
    std::string unsigned_flags;
    for (char f : flags) {
      if (f != '+' && f != ' ') unsigned_flags += f;
    }
    k.expected = host_piece("%" + unsigned_flags + width + precision + t, static_cast<unsigned>(k.word));
  }
  return k;
}

TEST_F(WsprintfTest, ConversionsMatchTheHostsSnprintf) {
  std::vector<GuestText> strings;
  for (const std::string& s : {std::string("Kvr racing 1996"), std::string(), long_text()}) {
    strings.push_back({guest_text(s), s});
  }
  std::mt19937 rng(20240611);
  for (int i = 0; i < 6000; ++i) {
    OracleCase k = random_case(rng, strings);
    EXPECT_EQ(format(k.fmt, {k.word}), k.expected) << k.fmt << " of " << std::hex << k.word;
  }
}

// Whole formats of random conversions and text, against the host's pieces put together and cut
// at the output limit.
TEST_F(WsprintfTest, RandomFormatsMatchTheHostsPiecesUpToTheOutputLimit) {
  std::vector<GuestText> strings;
  for (const std::string& s : {std::string("track"), long_text()}) strings.push_back({guest_text(s), s});
  std::mt19937 rng(99);
  const std::string literal_chars = "ab XY:/[]-0";
  for (int i = 0; i < 400; ++i) {
    std::string fmt;
    std::string expected;
    std::vector<uint32_t> words;
    uint32_t count = 1 + static_cast<uint32_t>(rng() % 10);
    for (uint32_t c = 0; c < count; ++c) {
      uint32_t literal = static_cast<uint32_t>(rng() % 8);
      for (uint32_t j = 0; j < literal; ++j) {
        char ch = literal_chars[rng() % literal_chars.size()];
        fmt += ch;
        expected += ch;
      }
      OracleCase k = random_case(rng, strings);
      fmt += k.fmt;
      expected += k.expected;
      words.push_back(k.word);
    }
    ASSERT_LE(fmt.size(), kWsprintfFormatChars);
    expected = expected.substr(0, kWsprintfOutputChars);
    EXPECT_EQ(format(fmt, words), expected) << fmt;
  }
}

TEST_F(WsprintfTest, MixedFormatMatchesSnprintfWithTextAround) {
  std::mt19937 rng(7);
  const char* fmt = "lap %-6d of %08X, car %#x: %5u%% % d %+i %#o";
  for (int i = 0; i < 300; ++i) {
    int32_t a = static_cast<int32_t>(rng());
    uint32_t b = static_cast<uint32_t>(rng());
    uint32_t c = static_cast<uint32_t>(rng()) & 0xFFFF;
    int32_t d = static_cast<int32_t>(rng());
    int32_t e = static_cast<int32_t>(rng());
    char host[256];
    std::snprintf(host, sizeof host, fmt, a, b, c, b, d, e, c);
    EXPECT_EQ(format(fmt, {static_cast<uint32_t>(a), b, c, b, static_cast<uint32_t>(d), static_cast<uint32_t>(e), c}),
              host)
        << i;
  }
}

struct RuleRow {
  const char* name;
  const char* fmt;
  std::vector<uint32_t> words;
  const char* expected;
};

TEST_F(WsprintfTest, ConversionRulesAndEdgeCases) {
  uint32_t s = guest_text("SIMDATA");
  guest_w32(kNTarget, 0xDEADBEEF);
  // "Zu\x263A" as 16-bit units.
  const uint16_t wide[] = {'Z', 0xFC, 0x263A, 0};
  for (uint32_t i = 0; i < 4; ++i) guest_w16(kWide + 2 * i, wide[i]);
  const RuleRow rows[] = {
      {"percent percent takes no argument", "%%%d", {5}, "%5"},
      {"width and flags do not apply to percent", "[%-5%|%05%]", {}, "[%|%]"},
      {"zero character is left out", "[%c]", {0}, "[]"},
      {"zero character still takes its word", "%c%d", {0x100, 9}, "9"},
      {"character is the low byte, text ignored", "[%c|%-5c|%05c|%.3c]", {0x12345641, 'B', 'C', 'D'}, "[A|B|C|D]"},
      {"l and i format like d", "%ld %li %i %lu", {0xFFFFFFFF, 0xFFFFFFFE, 42, 0xFFFFFFFF}, "-1 -2 42 4294967295"},
      {"l anywhere in the text is dropped", "[%l5d|%5l.3ld|%-lll4lx|%lc]", {7, 7, 0xab, 'Q'}, "[    7|  007|ab  |Q]"},
      {"width on a string", "[%10s]", {s}, "[   SIMDATA]"},
      {"precision on a string", "[%.3s]", {s}, "[SIM]"},
      {"width and precision on a string", "[%-6.4s]", {s}, "[SIMD  ]"},
      {"precision 0 on a string", "[%5.0s|%.s]", {s, s}, "[     |]"},
      {"only minus applies to a string", "[%+ #09s|%-0+9s]", {s, s}, "[  SIMDATA|SIMDATA  ]"},
      {"string at address 0 is empty", "[%s|%3s]", {0, 0}, "[|   ]"},
      {"string reads 8-bit characters of a wide one", "%ls|%s", {kWide, kWide}, "Z|Z"},
      {"precision 0 of zero gives no digit", "[%.0d|%.d|%3.0u|%+.0d|%#.0x|%#.0o]", {0, 0, 0, 0, 0, 0}, "[||   |+||0]"},
      {"plus and space flags", "%+d|% d|% +d|%+d|%+u|% x", {3, 4, 5, 0xFFFFFFFF, 6, 10}, "+3| 4|+5|-1|6|a"},
      {"alternate forms", "%#x|%#X|%#o|%#o|%#x|%#5.3o", {0xab, 0xAB, 8, 0, 0, 8}, "0xab|0XAB|010|0|0|  010"},
      {"octal", "%o|%5o|%-5o|%.4o", {8, 0xFFFFFFFF, 7, 9}, "10|37777777777|7    |0011"},
      {"minus wins over zero", "[%-05d]", {42}, "[42   ]"},
      {"flags in any order", "[%0-5d|%+-05d]", {42, 42}, "[42   |+42  ]"},
      {"zero fill after the sign or prefix", "%06d|%#06x|%+06d|% 06d", {0xFFFFFFD6, 0x1F, 42, 42},
       "-00042|0x001f|+00042| 00042"},
      {"precision turns zero fill off", "[%08.3d]", {42}, "[     042]"},
      {"width and precision together", "[%8.5d]", {0xFFFFFFD6}, "[  -00042]"},
      {"most negative number", "%d|%i|%u", {0x80000000, 0x80000000, 0x80000000}, "-2147483648|-2147483648|2147483648"},
      {"h is not collected: it takes the word, the letter after it is text", "%hd|%d", {1, 2}, "d|2"},
      {"n writes nothing and outputs nothing", "%n%5n%d", {kNTarget, kNTarget, 5}, "5"},
      {"floating-point letters take one word and output nothing", "%.1f=%d|%e%g%a%E%G%A%F|%d",
       {3, 4, 1, 2, 3, 4, 5, 6, 7, 8}, "=4||8"},
      {"pointer, wide and unknown letters output nothing", "%p%S%C%q%Z%w%8.3p|%d", {1, 2, 3, 4, 5, 6, 7, 8}, "|8"},
      {"star is not a width", "%*d|%d", {4, 9}, "d|9"},
      {"other characters decide like letters", "%!|%\xE9|%5\"|%d", {1, 2, 3, 4}, "|||4"},
      {"ill-formed text takes its word and outputs nothing", "[%5-3d|%1.2.3d|%.5-d|%3 s|%d]", {1, 2, 3, s, 5},
       "[||||5]"},
      {"format ending in a conversion", "end%-08", {1}, "end"},
      {"format ending after percent", "end%", {1}, "end"},
  };
  for (const RuleRow& row : rows) {
    EXPECT_EQ(format(row.fmt, row.words), row.expected) << row.name;
  }
  EXPECT_EQ(guest_r32(kNTarget), 0xDEADBEEFu);
}

TEST_F(WsprintfTest, EachConversionTakesOneWordAndPercentNone) {
  guest_w32(kNTarget, 0xDEADBEEF);
  EXPECT_EQ(format("%d %f %e %g %a %p %n %S %C %Z %% %c%d", {1, 2, 3, 4, 5, 6, kNTarget, 8, 9, 10, 'Q', 11}),
            "1" + rep(' ', 10) + "% Q11");
  EXPECT_EQ(guest_r32(kNTarget), 0xDEADBEEFu);
}

// Through the call as the game makes it: the text, its length, the terminator, and nothing
// written past it.
TEST_F(WsprintfTest, LimitsOfFormatCollectionPieceStringAndOutput) {
  const std::string long_string = long_text();
  const std::string cut = long_string.substr(0, 255);
  const std::string three_pieces = rep(' ', 298) + "1" + rep(' ', 298) + "2" + rep(' ', 298) + "3";
  struct Row {
    const char* name;
    std::string fmt;
    std::vector<uint32_t> words;  // at most 4; kStrings is the long string, kStrings + 400 "abc"
    std::string expected;
  };
  const uint32_t ls = kStrings;
  const uint32_t abc = kStrings + 400;
  const Row rows[] = {
      {"output stops at a thousand", "%299d%299d%299d%299d", {1, 2, 3, 4}, three_pieces + rep(' ', 103)},
      {"last piece cut to the room left", "%299d%299d%299d" + rep('b', 100) + "%d", {1, 2, 3, 12345},
       three_pieces + rep('b', 100) + "123"},
      {"nothing read once the output is full", "%299d%299d%299d" + rep('b', 102) + "%%%c", {1, 2, 3, 'Q'},
       three_pieces + rep('b', 102) + "%"},
      {"strings stop at a thousand", "%s%s%s%s|", {ls, ls, ls, ls}, (cut + cut + cut + cut).substr(0, 1000)},
      {"string cut at 255", "[%s]", {ls}, "[" + cut + "]"},
      {"precision beyond the string cut", "%.300s", {ls}, cut},
      {"width around a cut string", "%-280s|", {ls}, cut + rep(' ', 25) + "|"},
      {"wide field cut at 299", "%400d|", {7}, rep(' ', 299) + "|"},
      {"left field cut at 299", "%-400d|", {7}, "7" + rep(' ', 298) + "|"},
      {"precision cut at 299", "%.400d|", {7}, rep('0', 299) + "|"},
      {"zero fill cut at 299", "%+0400d|", {5}, "+" + rep('0', 298) + "|"},
      {"string fields cut at 299", "%400s|%-400s|", {abc, ls}, rep(' ', 299) + "|" + cut + rep(' ', 44) + "|"},
      {"26-digit width", "%99999999999999999999999999d|", {7}, rep(' ', 299) + "|"},
      {"26-digit precision", "%.99999999999999999999999999d|", {7}, rep('0', 299) + "|"},
      {"width far beyond a long precision", "%9999999999999.1000000000000d|", {7}, rep(' ', 299) + "|"},
      {"precision beyond a long width", "%1000000000000.9999999999999d|", {7}, rep('0', 299) + "|"},
      {"format read up to 511 characters", rep('a', 511) + "bcd", {}, rep('a', 511)},
      {"conversion inside the first 511", rep('a', 509) + "%dtail", {7}, rep('a', 509) + "7"},
      {"format cut inside a conversion", rep('a', 510) + "%d", {7}, rep('a', 510)},
      {"27 collected characters", "%" + rep('0', 25) + "12d", {42}, "000000000042"},
      {"the 28th character decides", "%" + rep('0', 26) + "12d|%d", {42, 5}, "d|5"},
      {"l is not counted", "%" + rep('l', 40) + "5d", {7}, "    7"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    guest_memory_reset();
    guest_string_write(ls, long_string.c_str());
    guest_string_write(abc, "abc");
    for (uint32_t i = 0; i < 1100; ++i) guest_w8(kBuffer + i, 0xCC);
    guest_string_write(kFormat, row.fmt.c_str());
    uint32_t w[4] = {0, 0, 0, 0};
    std::copy(row.words.begin(), row.words.end(), w);
    uint32_t n = game_call("wsprintfA", {kBuffer, kFormat, w[0], w[1], w[2], w[3]});
    ASSERT_EQ(n, row.expected.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kBuffer))), row.expected);
    EXPECT_EQ(guest_r8(kBuffer + n), 0u);
    EXPECT_EQ(guest_r8(kBuffer + n + 1), 0xCCu);  // nothing past the terminator
  }
}

TEST_F(WsprintfTest, GuestReadsAndTheBufferWriteStayInsideGuestMemory) {
  constexpr uint32_t kEnd = kGuestMemorySize;
  char out[kWsprintfOutputChars + 1];
  // A format with no terminator before the end of guest memory ends there.
  guest_w8(kEnd - 3, 'a');
  guest_w8(kEnd - 2, 'b');
  guest_w8(kEnd - 1, 'c');
  EXPECT_EQ(emu_wsprintf_format(kEnd - 3, kArgs, out, sizeof out), 3u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(emu_wsprintf_format(0xFFFFFFF0, kArgs, out, sizeof out), 0u);
  EXPECT_STREQ(out, "");
  // So does a string argument; one beyond guest memory is empty.
  EXPECT_EQ(format("[%s]", {kEnd - 3}), "[abc]");
  EXPECT_EQ(format("[%s]", {0xFFFFFF00}), "[]");
  // Argument words beyond guest memory read as 0.
  guest_string_write(kFormat, "%d|%d|%d");
  guest_w32(kEnd - 4, 77);
  EXPECT_EQ(emu_wsprintf_format(kFormat, kEnd - 4, out, sizeof out), 6u);
  EXPECT_STREQ(out, "77|0|0");
  // A buffer that ends exactly at the end of guest memory is written; one the text would run past
  // is not.
  guest_string_write(kFormat, "xyz");
  EXPECT_EQ(game_call("wsprintfA", {kEnd - 4, kFormat}), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kEnd - 4))), "xyz");
  for (uint32_t a = kEnd - 3; a < kEnd; ++a) guest_w8(a, 0xCC);
  EXPECT_EQ(game_call("wsprintfA", {kEnd - 3, kFormat}), 0u);
  for (uint32_t a = kEnd - 3; a < kEnd; ++a) EXPECT_EQ(guest_r8(a), 0xCCu) << a;
}

TEST_F(WsprintfTest, CalledAsTheGameCallsItTheCallerRemovesTheArguments) {
  uint32_t name = guest_text("track3.trk");
  guest_string_write(kFormat, "%s: lap %d/%u time %02d:%02d.%03d [%c] %08lx");
  for (uint32_t i = 0; i < 32; ++i) guest_w8(kBuffer + i, 0xCC);
  uint32_t esp_before = cpu.esp;
  uint32_t n = game_call("wsprintfA", {kBuffer, kFormat, name, 2, 5, 1, 7, 45, 'P', 0xBEEF});
  char host[128];
  std::snprintf(host, sizeof host, "%s: lap %d/%u time %02d:%02d.%03d [%c] %08lx", "track3.trk", 2, 5u, 1, 7, 45,
                'P', 0xBEEFul);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kBuffer))), host);
  EXPECT_EQ(n, std::string(host).size());
  // Only the return address was removed: the ten argument words are still on the stack.
  EXPECT_EQ(left_on_stack, 40u);
  EXPECT_EQ(cpu.esp, esp_before);
}

TEST_F(WsprintfTest, NullBufferStoresNothing) {
  guest_string_write(kFormat, "abc");
  EXPECT_EQ(game_call("wsprintfA", {0, kFormat}), 0u);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r8(i), 0u);
}

}  // namespace
