// The text data readers (over real files and the run-time streams) and the start-up options file.
#include "host/win32/environment_files.h"
#include "tests/game/flow/flow_file_fixture.h"

namespace {
// Guest addresses the tests use as scratch: the text to be parsed, the destination of copied text,
// and the words the options reader fills. They lie 0x10000 apart, so the strings written here do
// not run into one another.
constexpr uint32_t kText = 0x05900000;
constexpr uint32_t kDest = 0x05910000;
constexpr uint32_t kResults = 0x05920000;

class FlowTextTest : public FlowFileTest {
 protected:
  void SetUp() override {
    FlowFileTest::SetUp();
    // Divisors by digit count: 10 to the count.
    uint32_t p = 1;
    // Entry d holds 10 to the d, so entry 3 is 1000. The last value stored is 10 to the 9, which
    // still fits 32 bits; the multiplication after it wraps, but the loop ends before that value
    // is written.
    for (uint32_t d = 0; d < 10; ++d, p *= 10) guest_w32(kCfgFractionDivisors + 4 * d, p);
    guest_string_write(0x4B1000, "r");
  }
  // Takes the file's contents from content_, so a test sets that first. The result is the stream,
  // or 0 when the open fails, and the test closes it.
  uint32_t open(const std::string& file) {
    tree.write("game/" + file, content_);
    guest_string_write(0x4B1010, file.c_str());
    return call_reg(kCfgOpenDataFile, 0x4B1010, 0x4B1000);
  }
  void close(uint32_t stream) { call_reg(kCfgCloseDataFile, stream); }
  // Writes the text anew for each call because the parser changes it in place. The other three
  // arguments are marker values for edx, ebx and ecx, which let a test see whether the routine
  // kept them.
  uint32_t parse(const std::string& text) {
    guest_string_write(kText, text.c_str());
    return call_reg(kCfgParseFixed, kText, 0xEDEDEDED, 0xEBEBEBEB, 0xECECECEC);
  }
  std::string content_;
};

// The 16.16 value of a decimal text with at most `digits` fraction digits kept, truncated:
// integer part << 16 plus floor(fraction * 65536), with the sign.
int32_t reference(bool negative, uint32_t whole, uint64_t fraction, uint64_t scale) {
  // For 2.75 this is 0x20000 plus (75 << 16) / 100 = 49152, giving 0x2C000. The sign is applied
  // after the division has truncated, so negative values round toward zero as well.
  const uint32_t v = (whole << 16) + static_cast<uint32_t>((fraction << 16) / scale);
  return negative ? -static_cast<int32_t>(v) : static_cast<int32_t>(v);
}

TEST_F(FlowTextTest, ParseFixedAgreesWithTheDecimalValue) {
  struct Case {
    const char* text;
    int32_t expected;
  };
  // At most four fraction digits count, starting from the first non-zero one: 0.123456 is taken as
  // 1234 / 10000, while 0.012345 is taken as 1234 / 100000, because the leading zero raises the
  // divisor without using up a digit.
  const Case cases[] = {
      {"7", 0x70000},
      {"-3", -0x30000},
      {" 12", 0xC0000},
      {"   12", 0xC0000},
      {".5", reference(false, 0, 5, 10)},
      {"-.5", reference(true, 0, 5, 10)},
      {"3.", 0x30000},
      {"1.25", reference(false, 1, 25, 100)},
      {"-2.75", reference(true, 2, 75, 100)},
      {"0.123456", reference(false, 0, 1234, 10000)},
      {"0.05", reference(false, 0, 5, 100)},
      {"0.012345", reference(false, 0, 1234, 100000)},
      {"10.0001", reference(false, 10, 1, 10000)},
      {"32767.9999", reference(false, 32767, 9999, 10000)},
  };
  for (const Case& k : cases) EXPECT_EQ(static_cast<int32_t>(parse(k.text)), k.expected) << k.text;
  // The registers other than eax are kept.
  parse("1.5");
  EXPECT_EQ(guest_running->edx, 0xEDEDEDEDu);
  EXPECT_EQ(guest_running->ecx, 0xECECECECu);
  EXPECT_EQ(guest_running->ebx, 0xEBEBEBEBu);
}

TEST_F(FlowTextTest, ParseFixedWritesIntoTheText) {
  // The parser ends the whole part at the point and the fraction after its fourth digit, so the
  // buffer no longer holds the complete number afterwards. The text passed in must be writable.
  guest_string_write(kText, "4.123456");
  call_reg(kCfgParseFixed, kText);
  EXPECT_EQ(guest_string(kText), "4");
  EXPECT_EQ(guest_string(kText + 2), "1234");
}

TEST_F(FlowTextTest, ADivisorOfZeroIsADivideError) {
  // Three fraction digits select entry 3, so 1.234 divides by the entry cleared here.
  guest_w32(kCfgFractionDivisors + 4 * 3, 0);
  EXPECT_NE(fatal_message_of([&] { parse("1.234"); }).find("divide error"), std::string::npos);
}

TEST_F(FlowTextTest, LongRunsOfLeadingZerosStayInsideTheDivisorTable) {
  // A non-zero word after the table would give a wrong value if it were read; a zero word there
  // would be a divide error.
  guest_w32(kCfgFractionDivisors + 4 * kCfgFractionDivisorCount, 7);
  struct Case {
    const char* text;
    int32_t expected;
  };
  // Each fraction here is below 1/65536, so it truncates to nothing: for 3.000009, (9 << 16) /
  // 1000000 is 589824 / 1000000, which is 0.
  const Case cases[] = {
      {"2.000000000000000000000000000000005", 0x20000},
      {"-2.000000000000000000000000000000005", -0x20000},
      {"1.00000099", 0x10000},
      {"0.0000001", 0},
      {"3.000009", reference(false, 3, 9, 1000000)},
      {"0.00001234567", reference(false, 0, 1234, 100000000)},
  };
  for (const Case& k : cases) EXPECT_EQ(static_cast<int32_t>(parse(k.text)), k.expected) << k.text;
}

TEST_F(FlowTextTest, NumberReadersSkipCommentsAndEndWithZero) {
  content_ = "# first\n#second\n\n\r\n 12\n-1.5\n#x\n42\n";
  const uint32_t s = open("car.txt");
  ASSERT_NE(s, 0u);
  EXPECT_EQ(call_reg(kCfgReadFixed, s), 0xC0000u);
  EXPECT_EQ(static_cast<int32_t>(call_reg(kCfgReadFixed, s)), -0x18000);
  // Both readers advance the same stream, and the integer reader returns the number unscaled,
  // after passing over the #x line.
  EXPECT_EQ(call_reg(kCfgReadInt, s), 42u);
  EXPECT_EQ(call_reg(kCfgReadInt, s), 0u);  // end of file
  EXPECT_EQ(call_reg(kCfgReadFixed, s), 0u);
  close(s);
}

TEST_F(FlowTextTest, DataLinesSkipCommentsAndKeepLinesStartingWithBlanks) {
  content_ = "#c\n\n\tvalue one\n" + std::string(150, 'L') + "\n";
  const uint32_t s = open("drv.txt");
  EXPECT_EQ(call_reg(kCfgReadDataLine, kDest, 99, s), kDest);
  EXPECT_EQ(guest_string(kDest), "\tvalue one\n");
  EXPECT_NE(call_reg(kCfgReadDataLine, kDest, 99, s), 0u);  // a long line comes in pieces
  // The size of 99 includes the terminator, so one call delivers at most 98 characters. The
  // 150-character line therefore leaves 52 and its newline for the next call.
  EXPECT_EQ(guest_string(kDest), std::string(98, 'L'));
  EXPECT_NE(call_reg(kCfgReadDataLine, kDest, 99, s), 0u);
  EXPECT_EQ(guest_string(kDest), std::string(52, 'L') + "\n");
  EXPECT_EQ(call_reg(kCfgReadDataLine, kDest, 99, s), 0u);
  close(s);
  guest_string_write(0x4B1010, "none.txt");
  EXPECT_EQ(call_reg(kCfgOpenDataFile, 0x4B1010, 0x4B1000), 0u);
}

TEST_F(FlowTextTest, TokensAreSkippedAndCopied) {
  struct Case {
    const char* text;
    const char* token;  // what copy_token copies
    uint32_t copy_end;  // where it stops
    uint32_t next;      // where skip_token goes
  };
  // Copying stops right after the token, while skipping also passes the blanks behind it, to the
  // next token: 6 against 9 in the second case. Space, tab and newline separate tokens; a carriage
  // return is an ordinary character of one.
  const Case cases[] = {
      {"abc def", "abc", 3, 4},   {" \t\nabc\t \nx", "abc", 6, 9}, {"abc", "abc", 3, 3},
      {"", "", 0, 0},             {"a\rb c", "a\rb", 3, 4},        {"\rb c", "\rb", 2, 3},
      {"   ", "", 3, 3},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    guest_string_write(kText, k.text);
    EXPECT_EQ(call_reg(kCfgCopyToken, kDest, kText), kText + k.copy_end);
    EXPECT_EQ(guest_string(kDest), k.token);
    EXPECT_EQ(call_reg(kCfgSkipToken, kText), kText + k.next);
  }
}

TEST_F(FlowTextTest, ATokenLongerThanAnyLineIsCutToItsBuffer) {
  const std::string long_token(300, 't');
  guest_string_write(kText, (long_token + " x").c_str());
  for (uint32_t i = 0; i < 200; ++i) guest_w8(kDest + i, 0xEE);
  // The returned position is past all 300 characters although fewer were copied, so a following
  // read does not start in the middle of the token.
  EXPECT_EQ(call_reg(kCfgCopyToken, kDest, kText), kText + 300);
  EXPECT_EQ(guest_string(kDest), std::string(kCfgTokenMax, 't'));
  EXPECT_EQ(guest_r8(kDest + kCfgTokenMax + 1), 0xEEu) << "nothing written past the token's end";
}

class FlowStartupFlagsTest : public FlowTextTest {
 protected:
  void SetUp() override {
    FlowTextTest::SetUp();
    guest_string_write(kCfgOptionsFileName, "kvr.cfg");
    guest_string_write(kCfgOptionsFileMode, "r");
    guest_string_write(kCfgOptionSoundWord, "YESSOUND");
    guest_string_write(kCfgOptionMovieWord0, "STILLS");
    guest_string_write(kCfgOptionMovieWord1, "VIDEO");
    guest_string_write(kCfgOptionLanguageWord, "GERMAN");
    guest_string_write(kCfgOptionRemoteWord, "NOREMOTE");
  }
  std::vector<int32_t> read() {
    // The filler makes a result the reader leaves unwritten show up as a wrong value. The four
    // results are sound, movie, language and remote, in that order.
    for (uint32_t i = 0; i < 4; ++i) guest_w32(kResults + 4 * i, 0x77777777);
    call_reg(kCfgReadStartupFlags, kResults, kResults + 4, kResults + 8, kResults + 12);
    std::vector<int32_t> v;
    for (uint32_t i = 0; i < 4; ++i) v.push_back(static_cast<int32_t>(guest_r32(kResults + 4 * i)));
    return v;
  }
};

TEST_F(FlowStartupFlagsTest, TheHostsOptionsFileGivesSoundVideoFirstLanguageAndNoRemote) {
  emu_environment_block_reset();
  emu_guest_environment_setup();  // writes kvr.cfg into the user folder
  EXPECT_EQ(read(), (std::vector<int32_t>{-1, 1, 0, 0}));
}

TEST_F(FlowStartupFlagsTest, EachWordAndItsKeywords) {
  struct Case {
    std::string line;
    std::vector<int32_t> expected;
  };
  // A word that matches no keyword has its own result: 0 for sound, 2 for movie, 0 for language
  // and 1 for remote, which is what an empty file gives. Case matters, so yessound counts as no
  // match.
  const Case cases[] = {
      {"YESSOUND STILLS GERMAN NOREMOTE \r\n", {-1, 0, 1, 0}},
      {"NOSOUND OTHER ENGLISH REMOTE \r\n", {0, 2, 0, 1}},
      {"yessound VIDEO GERMAN NOREMOTE \r\n", {0, 1, 1, 0}},
      {"YESSOUND VIDEO ENGLISH NOREMOTE", {-1, 1, 0, 0}},  // the last word ends at the line's end
      {std::string(40, 'W') + " VIDEO GERMAN NOREMOTE ", {0, 1, 1, 0}},
      {"", {0, 2, 0, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    tree.write("user/kvr.cfg", k.line);
    EXPECT_EQ(read(), k.expected);
  }
}

TEST_F(FlowStartupFlagsTest, AWordLongerThanItsBufferDoesNotSpill) {
  // The single letters after the long word also show that a keyword must match whole: V is not
  // taken for VIDEO, nor G for GERMAN.
  tree.write("user/kvr.cfg", std::string(70, 'Y') + " V G N ");
  const std::vector<int32_t> v = read();
  EXPECT_EQ(v, (std::vector<int32_t>{0, 2, 0, 1}));
}

TEST_F(FlowStartupFlagsTest, WithoutTheFileAllFourAreZero) {
  // A missing file differs from an empty one, which gives 2 for the movie and 1 for remote.
  EXPECT_EQ(read(), (std::vector<int32_t>{0, 0, 0, 0}));
}
}  // namespace
