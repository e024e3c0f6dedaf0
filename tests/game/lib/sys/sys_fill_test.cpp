#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "game/lib/sys/sys_fill.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kArea = 0x3000000;  // 32-byte aligned; the fills work inside [kArea, kArea + kAreaSize)
constexpr uint32_t kAreaSize = 1024;
constexpr uint8_t kUntouched = 0xCC;

int g_fill_words_calls = 0;

class SysFillTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    dispatch_table_set(kMemFill, mem_fill);
    dispatch_table_set(kMemFillWords, [](GuestCpuState& c) {
      ++g_fill_words_calls;
      mem_fill_words(c);
    });
    reset_area();
  }

  void reset_area() {
    g_fill_words_calls = 0;
    std::vector<uint8_t> fresh(kAreaSize, kUntouched);
    guest_write(kArea, fresh.data(), kAreaSize);
  }

  // Calls the routine as the game does: registers in, return address pushed; checks that the
  // kept registers and the stack come back unchanged and returns eax.
  uint32_t run(uint32_t address, uint32_t dest, uint32_t count, uint32_t pattern) {
    cpu.eax = dest;
    cpu.ecx = count;
    cpu.edx = pattern;
    cpu.ebx = 0x11111111;
    cpu.esi = 0x22222222;
    cpu.edi = 0x33333333;
    cpu.ebp = 0x44444444;
    const uint32_t esp = cpu.esp;
    call(cpu, address, kKitEntryAddress);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, 0x11111111u);
    EXPECT_EQ(cpu.esi, 0x22222222u);
    EXPECT_EQ(cpu.edi, 0x33333333u);
    EXPECT_EQ(cpu.ebp, 0x44444444u);
    return cpu.eax;
  }

  std::vector<uint8_t> area() const {
    std::vector<uint8_t> bytes(kAreaSize);
    guest_read(kArea, bytes.data(), kAreaSize);
    return bytes;
  }

  // The area as it must be: untouched except `bytes` at `offset`.
  static std::vector<uint8_t> expected(uint32_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out(kAreaSize, kUntouched);
    if (!bytes.empty()) std::memcpy(out.data() + offset, bytes.data(), bytes.size());
    return out;
  }
};

struct ByteFillCase {
  uint32_t offset;  // from the 32-byte aligned area start
  uint32_t count;
  uint8_t byte;
  uint32_t words_expected;  // words mem_fill hands on
};

TEST_F(SysFillTest, ByteFillSetsExactlyTheRunForEveryAlignmentAndLength) {
  const ByteFillCase cases[] = {
      {5, 7, 0x01, 1},     // 3 leading bytes, one word, no trailing bytes
      {0, 1, 0x00, 0},     {0, 4, 0xAB, 1},   {0, 5, 0x7F, 1},     {3, 1, 0xFF, 0},
      {1, 2, 0x55, 0},     // shorter than the gap to the next word boundary
      {2, 2, 0x10, 0},     {1, 3, 0x20, 0},   {6, 13, 0x99, 2},    {7, 100, 0x00, 24},
      {32, 256, 0xEE, 64}, {33, 259, 0x42, 64}, {100, 600, 0x01, 150},
  };
  for (const ByteFillCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset << " count " << k.count);
    reset_area();
    const uint32_t pattern = 0x01010101u * k.byte;
    const uint32_t eax = run(kMemFill, kArea + k.offset, k.count, pattern);
    EXPECT_EQ(area(), expected(k.offset, std::vector<uint8_t>(k.count, k.byte)));
    const uint32_t lead = std::min<uint32_t>((4 - (k.offset & 3)) & 3, k.count);
    const uint32_t words = (k.count - lead) / 4;
    EXPECT_EQ(words, k.words_expected);
    EXPECT_EQ(eax, kArea + k.offset + lead + 4 * words);  // where the last 0..3 bytes went
    EXPECT_EQ(g_fill_words_calls, 1);                     // the words go through the dispatch table
  }
}

TEST_F(SysFillTest, ByteFillOfNothingWritesNothing) {
  EXPECT_EQ(run(kMemFill, kArea + 9, 0, 0x01010101), kArea + 9);
  EXPECT_EQ(area(), expected(0, {}));
  EXPECT_EQ(g_fill_words_calls, 0);
}

TEST_F(SysFillTest, ByteFillWithMixedPatternRotatesLeadingBytesAndRepeatsLowByteAtTheEnd) {
  // Leading bytes 11 22 33, the word of the pattern rotated three times, then low, second, low.
  const uint32_t eax = run(kMemFill, kArea + 1, 10, 0x44332211);
  EXPECT_EQ(area(), expected(1, {0x11, 0x22, 0x33, 0x44, 0x11, 0x22, 0x33, 0x44, 0x11, 0x44}));
  EXPECT_EQ(eax, kArea + 8);
}

TEST_F(SysFillTest, ByteFillWorksAtAnUnalignedAddressNearTheTopOfTheArea) {
  const uint32_t eax = run(kMemFill, kArea + kAreaSize - 11, 10, 0x5A5A5A5A);
  EXPECT_EQ(area(), expected(kAreaSize - 11, std::vector<uint8_t>(10, 0x5A)));
  EXPECT_EQ(eax, kArea + kAreaSize - 4);
}

struct WordFillCase {
  uint32_t offset;
  uint32_t count;
  uint32_t value;
};

TEST_F(SysFillTest, WordFillSetsExactlyCountWords) {
  const WordFillCase cases[] = {
      {0, 100, 0xFFFFFFFF},  // 400 bytes of 0xFF from a 32-byte boundary
      {0, 1, 99},         {4, 1, 1},          {4, 7, 99999},     {4, 8, 0x12345678},
      {28, 9, 0},         {8, 3, 0xDEADBEEF}, {0, 4, 7},         {0, 12, 5},
      {0, 15, 0x80000000}, {12, 31, 0xA5A5A5A5}, {2, 5, 0x01020304}, {1, 40, 0xFEDCBA98},
      {64, 200, 0x7FFFFFFF},
  };
  for (const WordFillCase& k : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << k.offset << " count " << k.count);
    reset_area();
    const uint32_t eax = run(kMemFillWords, kArea + k.offset, k.count, k.value);
    std::vector<uint8_t> words(4 * k.count);
    for (uint32_t i = 0; i < k.count; ++i) {
      for (uint32_t b = 0; b < 4; ++b) words[4 * i + b] = static_cast<uint8_t>(k.value >> (8 * b));
    }
    EXPECT_EQ(area(), expected(k.offset, words));
    EXPECT_EQ(eax, kArea + k.offset + 4 * k.count);
  }
}

TEST_F(SysFillTest, WordFillOfNothingWritesNothing) {
  EXPECT_EQ(run(kMemFillWords, kArea + 4, 0, 0xFFFFFFFF), kArea + 4);
  EXPECT_EQ(area(), expected(0, {}));
}

}  // namespace
