// The formatter against the host's snprintf, and sprintf/vsprintf/fprintf called as the game does.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "game/lib/crt/crt_format.h"
#include "game/lib/crt/crt_io.h"
#include "tests/kit/guest_test.h"

namespace {
// The guest areas lie 1 MiB apart, so a long result in kBuffer does not run into the argument text
// at kText.
constexpr uint32_t kFormat = 0x05000000;
constexpr uint32_t kBuffer = 0x05100000;
constexpr uint32_t kText = 0x05200000;
constexpr uint32_t kVaList = 0x05300000;
constexpr uint32_t kVsprintfAt = 0x4AC000;  // a test address: vsprintf has no game address

// Binds sprintf and vsprintf in the dispatch table and keeps one sample text in guest memory,
// whose address serves as the argument for %s.
class CrtPrintfTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dispatch_table_set(kRtSprintf, rt_sprintf);
    dispatch_table_set(kVsprintfAt, rt_vsprintf);
    guest_string_write(kText, "kvr text");
  }
  // Formats through the guest sprintf: writes the format to guest memory, builds the stack frame,
  // calls, and reads the text back from kBuffer. A value is one 32-bit word, so a double has to be
  // passed as two. len receives the count that sprintf returns in eax.
  std::string sprintf_words(const std::string& format, std::initializer_list<uint32_t> values, uint32_t* len = nullptr) {
    guest_string_write(kFormat, format.c_str());
    std::vector<uint32_t> args{kBuffer, kFormat};
    args.insert(args.end(), values.begin(), values.end());
    GuestCpuState& c = *guest_running;
    uint32_t esp0 = c.esp;
    // Pushed last to first, so the buffer address ends up lowest, next to the return address. The
    // test-then-decrement form lets the unsigned index reach 0 without wrapping.
    for (size_t i = args.size(); i-- > 0;) push(c, args[i]);
    call(c, kRtSprintf, 0x401000);
    EXPECT_EQ(c.esp, esp0 - 4 * args.size()) << "sprintf leaves its arguments to the caller";
    // Dropping the arguments here keeps the stack level over the hundreds of calls that one test
    // makes.
    c.esp = esp0;
    if (len) *len = c.eax;
    return crt_guest_text(kBuffer);
  }
};

// Declared apart from the definition because GCC does not accept a trailing attribute on a
// function definition.
std::string host_format(const char* f, ...) __attribute__((format(printf, 1, 2)));
// The oracle for the comparisons. Output beyond 8191 characters would be cut, so widths and values
// have to stay below that.
std::string host_format(const char* f, ...) {
  char out[8192];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(out, sizeof out, f, ap);
  va_end(ap);
  return out;
}

// One conversion per entry. The test below classifies an entry by searching the whole string for
// d, i, h, l and o, so literal text added here must not contain those letters.
const char* kIntegerFormats[] = {
    "%d", "%i", "%u", "%x", "%X", "%o", "%5d", "%-5d|", "%05d", "%+d", "% d", "%+05d", "%-+7d|",
    "%.3d", "%8.3d", "%-8.3d|", "%08.3d", "%.0d", "%#x", "%#X", "%#o", "%#08x", "%#.5o", "%.0x",
    "%hd", "%hu", "%hx", "%ld", "%lu", "%lx", "%02d", "%3u", "%+.0d", "% 7.2i", "%#.0o", "%010u",
};

TEST_F(CrtPrintfTest, IntegerConversionsMatchHostPrintf) {
  // The seed is fixed, so a failure comes back with the same values on the next run.
  std::mt19937 rng(1996);
  // The last few target the 16-bit forms: as a short, 0xFFFF8000 is -32768, 65535 is -1 and 65536
  // is 0.
  std::vector<uint32_t> values = {0, 1, 7, 9, 10, 255, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0xFFFF8000u, 65535, 65536};
  for (int i = 0; i < 40; ++i) values.push_back(rng());
  for (const char* f : kIntegerFormats) {
#ifdef _WIN32
    // The Windows run-times drop the zero that '#' gives an octal number; glibc follows C.
    if (std::strchr(f, '#') && std::strchr(f, 'o')) continue;
#endif
    for (uint32_t v : values) {
      std::string expect;
      bool is_h = std::strchr(f, 'h') != nullptr;
      bool is_signed = std::strpbrk(f, "di") != nullptr;
      // The h forms use only the low 16 bits of the word. 65535 prints as -1 with %hd, while
      // 0xFFFF8000 prints as 32768 with %hu.
      if (is_h && is_signed) expect = host_format(f, static_cast<int>(static_cast<int16_t>(v)));
      else if (is_h) expect = host_format(f, static_cast<unsigned>(v & 0xFFFF));
      else if (std::strchr(f, 'l')) {
        // host long is 64-bit; give it the 32-bit value's meaning
        std::string g(f);
        g.erase(g.find('l'), 1);
        expect = is_signed ? host_format(g.c_str(), static_cast<int32_t>(v)) : host_format(g.c_str(), v);
      } else {
        expect = is_signed ? host_format(f, static_cast<int32_t>(v)) : host_format(f, v);
      }
      uint32_t len = 0;
      EXPECT_EQ(sprintf_words(f, {v}, &len), expect) << f << " of " << v;
      EXPECT_EQ(len, expect.size()) << f;
    }
  }
}

TEST_F(CrtPrintfTest, TextCharacterAndStarFieldsMatchHostPrintf) {
  const char* formats[] = {"%s", "%10s|", "%-10s|", "%.3s", "%10.2s|", "%-3.0s|", "[%c]", "[%3c]", "[%-3c]", "%%", "a%%b%s"};
  for (const char* f : formats) {
    std::string expect = std::strchr(f, 'c') ? host_format(f, 'Q') : host_format(f, "kvr text");
    uint32_t value = std::strchr(f, 'c') ? 'Q' : kText;
    // For "%%" the extra word is pushed but not read, and the host ignores its spare argument in
    // the same way.
    EXPECT_EQ(sprintf_words(f, {value}), expect) << f;
  }
  // A star takes its own word ahead of the value.
  EXPECT_EQ(sprintf_words("%*d|", {6, 42}), host_format("%*d|", 6, 42));
  // A negative width means left alignment in the same width, giving "42" and four spaces before
  // the bar.
  EXPECT_EQ(sprintf_words("%*d|", {static_cast<uint32_t>(-6), 42}), host_format("%*d|", -6, 42));
  EXPECT_EQ(sprintf_words("%.*d|", {4, 42}), host_format("%.*d|", 4, 42));
  // A negative precision counts as none, so this prints "42|" where the line above prints "0042|".
  EXPECT_EQ(sprintf_words("%.*d|", {static_cast<uint32_t>(-4), 42}), host_format("%.*d|", -4, 42));
  EXPECT_EQ(sprintf_words("%s/%s.dat", {kText, kText}), "kvr text/kvr text.dat");
  EXPECT_EQ(sprintf_words("%s", {0}), "(null)");
}

TEST_F(CrtPrintfTest, FloatConversionsTakeTwoWordsAndMatchHostPrintf) {
  const char* formats[] = {"%f", "%.2f", "%5.1f", "%-9.3f|", "%+f", "% .0f", "%#.0f", "%010.3f", "%e", "%.3E",
                           "%g", "%G", "%.10g", "%#g", "%Lf", "%12.4e"};
  std::mt19937 rng(7);
  std::vector<double> values = {0.0, -0.0, 1.0, -1.5, 0.1, 123456.789, 1e-7, 3.5e20, -2.25e-300, 0.5, 2.5};
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  for (int i = 0; i < 20; ++i) values.push_back(d(rng));
  for (const char* f : formats) {
    for (double v : values) {
      uint64_t bits;
      std::memcpy(&bits, &v, 8);
      std::string hf(f);
      // The guest reads %Lf as an ordinary 8-byte double. The host would expect a long double
      // there, so its format loses the L.
      if (hf.find('L') != std::string::npos) hf.erase(hf.find('L'), 1);
      // The trailing %d checks the argument step: if the double took only one word, its high half
      // would be printed in place of 77.
      std::string g = std::string(f) + "<%d>";
      std::string expect = host_format((hf + "<%d>").c_str(), v, 77);
      EXPECT_EQ(sprintf_words(g, {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32), 77}), expect) << f << " " << v;
    }
  }
}

TEST_F(CrtPrintfTest, PercentNConsumesItsWordAndWritesNothing) {
  guest_w32(0x05400000, 0xAABBCCDD);
  // The 5 is printed only if %n steps over its address word, and the marker below shows that
  // nothing was stored there.
  EXPECT_EQ(sprintf_words("ab%ncd%d", {0x05400000, 5}), "abcd5");
  EXPECT_EQ(guest_r32(0x05400000), 0xAABBCCDDu);
}

TEST_F(CrtPrintfTest, UnknownAndCutOffConversionsAreCopiedAndTakeNoArgument) {
  EXPECT_EQ(sprintf_words("%q%d", {3}), "%q3");
  EXPECT_EQ(sprintf_words("x%-5", {3}), "x%-5");
  // A width in front of a percent sign is dropped and gives no padding.
  EXPECT_EQ(sprintf_words("%5%", {}), "%");
}

TEST_F(CrtPrintfTest, ReadsOnlyTheWordsItsConversionsConsume) {
  // The words after the consumed ones are the end of the thread's stack area... put the argument
  // list at the very end of guest memory: a format asking for more words reads zeros, no fault.
  uint32_t last = kGuestMemorySize - 4;
  guest_w32(last, 9);
  guest_string_write(kFormat, "%d %d %d");
  CrtFormatSink sink;
  // crt_format returns the list address after the last word taken. That address advances even for
  // words beyond memory, hence 12 bytes for three conversions.
  uint32_t after = crt_format(sink, kFormat, last);
  EXPECT_EQ(sink.text, "9 0 0");
  EXPECT_EQ(after, last + 12);
  guest_string_write(kFormat, "%d%s");
  guest_w32(kVaList, 1);
  guest_w32(kVaList + 4, kText);
  CrtFormatSink s2;
  EXPECT_EQ(crt_format(s2, kFormat, kVaList), kVaList + 8);
}

TEST_F(CrtPrintfTest, WritesStopAtTheEndOfGuestMemory) {
  // Leaves room for four bytes, while the text has eight characters.
  uint32_t near_end = kGuestMemorySize - 4;
  guest_string_write(kFormat, "%s");
  GuestCpuState& c = *guest_running;
  uint32_t esp0 = c.esp;
  push(c, kText);
  push(c, kFormat);
  push(c, near_end);
  call(c, kRtSprintf, 0x401000);
  c.esp = esp0;
  // The return value is the full length, including the characters that were not stored.
  EXPECT_EQ(c.eax, 8u);
  EXPECT_EQ(guest_r32(near_end), 0x2072766Bu);  // "kvr " and nothing past the end
}

TEST_F(CrtPrintfTest, VsprintfTakesAGuestArgumentList) {
  guest_string_write(kFormat, "%s=%03d");
  guest_w32(kVaList, kText);
  guest_w32(kVaList + 4, 7);
  GuestCpuState& c = *guest_running;
  // Unlike sprintf, this takes its arguments in registers: buffer in eax, format in edx, list
  // address in ebx.
  c.eax = kBuffer;
  c.edx = kFormat;
  c.ebx = kVaList;
  call(c, kVsprintfAt, 0x401000);
  // Eight characters of text, the equals sign and three digits.
  EXPECT_EQ(c.eax, 12u);
  EXPECT_EQ(crt_guest_text(kBuffer), "kvr text=007");
}
}  // namespace
