// European-to-USA conversion on a buffer, driven by synthetic tables: release identification, the
// two block moves, the delta and mask records in order, the closing check.
#include "host/runtime/release_conversion.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "host/runtime/crc32.h"

namespace {

// The standard fixes mt19937's output for a given seed, so every run tests the same bytes. Random
// content is enough because the conversion goes by size, CRC and offsets, not by program
// structure.
std::vector<uint8_t> random_file(uint32_t seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> v(kReleaseFileSize);
  for (auto& b : v) b = static_cast<uint8_t>(gen());
  return v;
}

// Reads a little-endian word at any alignment. Each byte is widened to uint32_t before shifting,
// so a top byte of 0x80 or more does not shift into a signed int's sign bit. The caller keeps at +
// 3 inside the file.
uint32_t word_at(const std::vector<uint8_t>& f, uint32_t at) {
  return uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 | uint32_t{f[at + 3]} << 24;
}
// The inverse of word_at, with the same requirement on the offset.
void set_word(std::vector<uint8_t>& f, uint32_t at, uint32_t v) {
  for (int b = 0; b < 4; ++b) f[at + b] = static_cast<uint8_t>(v >> (8 * b));
}

// The moved file, byte by byte: 383 bytes from 0x38EA1 now at 0x38EA5, 471,504 bytes of the
// original from 0x39020 now at 0x39030.
std::vector<uint8_t> release_conversion_moved(const std::vector<uint8_t>& e) {
  // Built from an untouched source, so the overlapping ranges cannot disturb each other and the
  // result can serve as the reference for the in-place conversion.
  std::vector<uint8_t> u = e;
  for (uint32_t i = 0x38EA5; i < 0x38EA5 + 383; ++i) u[i] = e[i - 4];
  for (uint32_t i = 0x39030; i < 0x39030 + 471504; ++i) u[i] = e[i - 16];
  return u;
}

uint32_t release_conversion_prefix_crc(const std::vector<uint8_t>& f) { return crc32_compute(f.data(), kReleaseCheckedBytes); }

// Derives both CRCs from complete sample files. The result only points into deltas and masks, so
// non-empty vectors must outlive it; with {} the counts are 0 and there is no record to read.
ReleaseConversionData data_for(const std::vector<uint8_t>& european, const std::vector<uint8_t>& usa,
                               const std::vector<ReleaseDelta>& deltas, const std::vector<ReleaseMask>& masks) {
  return {true,
          release_conversion_prefix_crc(european),
          release_conversion_prefix_crc(usa),
          deltas.data(),
          static_cast<uint32_t>(deltas.size()),
          masks.data(),
          static_cast<uint32_t>(masks.size())};
}

// Returns the size of a when no byte differs, so the callers compare the result with the buffer's
// size. b must be at least as long as a.
size_t first_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return i;
  }
  return a.size();
}

TEST(ReleaseIdentify, OnlyKnownDataWithTheEuropeanValueIdentifiesTheEuropeanFile) {
  auto e = random_file(1);
  ReleaseConversionData d = data_for(e, e, {}, {});
  EXPECT_EQ(release_identify(e.data(), e.size(), d), kReleaseEuropean);
  d.known = false;
  EXPECT_EQ(release_identify(e.data(), e.size(), d), kReleaseOther) << "unknown data converts nothing";
  d.known = true;
  // Flips a bit in the first byte after the checked prefix, which must not affect identification.
  e[kReleaseCheckedBytes] ^= 1;  // beyond the checked prefix
  EXPECT_EQ(release_identify(e.data(), e.size(), d), kReleaseEuropean);
  // The last byte inside the prefix, so this one change must alter the CRC.
  e[kReleaseCheckedBytes - 1] ^= 1;
  EXPECT_EQ(release_identify(e.data(), e.size(), d), kReleaseOther);
  EXPECT_EQ(release_identify(e.data(), kReleaseCheckedBytes - 1, d), kReleaseOther);
}

TEST(ReleaseIdentify, ProgramDataIsMarkedUnknownWithEmptyTables) {
  // The program's own data, not a synthetic table. While it is marked unknown, no file is
  // identified as European.
  const ReleaseConversionData& d = release_conversion_data();
  EXPECT_FALSE(d.known);
  EXPECT_EQ(d.delta_count, 0u);
  EXPECT_EQ(d.mask_count, 0u);
  auto e = random_file(2);
  EXPECT_EQ(release_identify(e.data(), e.size(), d), kReleaseOther);
}

TEST(ReleaseConvert, BlockMovesAreMovesFromTheOriginal) {
  auto e = random_file(3);
  auto expected = release_conversion_moved(e);
  auto buffer = e;
  // Without records the moves alone must produce the expected file, since its CRC is the one the
  // closing check compares with.
  ASSERT_TRUE(release_convert(buffer.data(), buffer.size(), data_for(e, expected, {}, {})));
  EXPECT_EQ(first_difference(buffer, expected), buffer.size());
  // Spot checks at the seams: the overlapping move reads the original bytes, not moved ones.
  EXPECT_EQ(buffer[0x38EA4], e[0x38EA4]);
  EXPECT_EQ(buffer[0x38EA5], e[0x38EA1]);
  EXPECT_EQ(buffer[0x38EA9], e[0x38EA5]);
  EXPECT_EQ(buffer[0x39023], e[0x3901F]);
  EXPECT_EQ(buffer[0x39024], e[0x39024]) << "between the moves the file is kept";
  EXPECT_EQ(buffer[0x3902F], e[0x3902F]);
  EXPECT_EQ(buffer[0x39030], e[0x39020]);
  EXPECT_EQ(buffer[0xAC1FF], e[0xAC1EF]);
  EXPECT_EQ(buffer[0xAC200], e[0xAC200]);
}

TEST(ReleaseConvert, DeltasAddSignExtendedAndWrap) {
  struct Case {
    const char* what;
    uint32_t offset;
    uint32_t before;
    int8_t delta;
    uint32_t after;
  };
  // A delta is a signed byte added to a 32-bit word modulo 2^32. For -128, 0x12345678 - 0x80 gives
  // 0x123455F8. Without sign extension the borrow case would give 0xFF instead of 0xFFFFFFFF.
  const Case cases[] = {
      {"carry out of the word", 0x1000, 0xFFFFFFFF, 1, 0},
      {"borrow", 0x1010, 0, -1, 0xFFFFFFFF},
      {"most negative delta", 0x1020, 0x12345678, -128, 0x123455F8},
      {"most positive delta", 0x1030, 0x7FFFFFFF, 127, 0x8000007E},
      {"unaligned", 0x2003, 0x000000FF, 1, 0x00000100},
      {"inside the moved block", 0x50000, 0x00010000, -2, 0x0000FFFE},
      {"last word of the file", kReleaseFileSize - 4, 0x80000000, -1, 0x7FFFFFFF},
  };
  auto e = random_file(4);
  auto expected = release_conversion_moved(e);
  std::vector<ReleaseDelta> deltas;
  for (const Case& c : cases) {
    // Offsets are in the moved file: the value to adjust is placed where the moves put it.
    set_word(expected, c.offset, c.before);
    deltas.push_back({c.offset, c.delta});
  }
  // The European file that moves into `expected`'s pre-delta words.
  auto european = e;
  for (const Case& c : cases) {
    // Finds where the word sits before the move: 0x50000 in the moved file comes from 0x4FFF0. No
    // case falls in the first, 4-byte move, so only the second one needs handling.
    uint32_t source = c.offset >= 0x39030 && c.offset < 0x39030 + 471504 ? c.offset - 16 : c.offset;
    set_word(european, source, c.before);
  }
  auto pre_delta = release_conversion_moved(european);
  // Confirms the setup: moving the European file gives exactly the words the deltas start from.
  ASSERT_EQ(first_difference(pre_delta, expected), expected.size());
  auto result = expected;
  // The words after the deltas are written over the moved file, giving the USA file whose CRC the
  // closing check needs.
  for (const Case& c : cases) set_word(result, c.offset, c.after);

  auto buffer = european;
  ASSERT_TRUE(release_convert(buffer.data(), buffer.size(), data_for(european, result, deltas, {})));
  for (const Case& c : cases) EXPECT_EQ(word_at(buffer, c.offset), c.after) << c.what;
  // The whole file is compared, so a carry or borrow that spilled into bytes beside a word would
  // show up.
  EXPECT_EQ(first_difference(buffer, result), buffer.size());
}

TEST(ReleaseConvert, RecordsApplyInOrderDeltasBeforeMasks) {
  auto european = random_file(5);
  set_word(european, 0x3000, 0x000000FF);
  european[0x3100] = 0x5A;
  // All records here lie below 0x38EA5, where nothing moves, so their offsets are the same before
  // and after the moves.
  auto result = release_conversion_moved(european);
  // Delta then mask on one byte: (0xFF + 1) ^ 1 = 0x101; the other order would give 0xFF.
  set_word(result, 0x3000, 0x00000101);
  // Two masks on one byte cancel; a delta applied twice adds twice.
  set_word(result, 0x3200, word_at(result, 0x3200) + 6);
  const std::vector<ReleaseDelta> deltas = {{0x3000, 1}, {0x3200, 3}, {0x3200, 3}};
  // The last mask has no partner, so one bit at 0x3101 must stay flipped while the pair at 0x3100
  // leaves 0x5A.
  const std::vector<ReleaseMask> masks = {{0x3000, 0x01}, {0x3100, 0xFF}, {0x3100, 0xFF}, {0x3101, 0x80}};
  result[0x3101] = static_cast<uint8_t>(result[0x3101] ^ 0x80);
  auto buffer = european;
  ASSERT_TRUE(release_convert(buffer.data(), buffer.size(), data_for(european, result, deltas, masks)));
  EXPECT_EQ(word_at(buffer, 0x3000), 0x101u);
  EXPECT_EQ(buffer[0x3100], 0x5A);
  EXPECT_EQ(first_difference(buffer, result), buffer.size());
}

TEST(ReleaseConvert, FailsWhenTheResultDoesNotCheckOrTheInputIsUnsound) {
  auto european = random_file(6);
  auto result = release_conversion_moved(european);
  // Valid data, of which each block below changes one thing. The blocks work on their own copies
  // because conversion writes into the buffer.
  ReleaseConversionData good = data_for(european, result, {}, {});
  {
    ReleaseConversionData d = good;
    // The moves still run as usual; only the comparison with the USA CRC at the end can fail.
    d.usa_crc ^= 1;
    auto buffer = european;
    EXPECT_FALSE(release_convert(buffer.data(), buffer.size(), d)) << "wrong USA value";
  }
  {
    // A record whose word would reach past the file's end is refused, not applied.
    const std::vector<ReleaseDelta> deltas = {{kReleaseFileSize - 3, 1}};
    ReleaseConversionData d = data_for(european, result, deltas, {});
    auto buffer = european;
    EXPECT_FALSE(release_convert(buffer.data(), buffer.size(), d)) << "delta outside";
  }
  {
    // A mask changes a single byte, so the first offset outside is the file size itself.
    const std::vector<ReleaseMask> masks = {{kReleaseFileSize, 1}};
    ReleaseConversionData d = data_for(european, result, {}, masks);
    auto buffer = european;
    EXPECT_FALSE(release_convert(buffer.data(), buffer.size(), d)) << "mask outside";
  }
  {
    auto buffer = european;
    // One extra byte is enough to fail: the size must match exactly, not merely be large enough.
    buffer.push_back(0);
    EXPECT_FALSE(release_convert(buffer.data(), buffer.size(), good)) << "wrong size";
  }
  auto buffer = european;
  // The unchanged data and buffer convert, so each failure above comes from its own change and not
  // from the shared setup.
  EXPECT_TRUE(release_convert(buffer.data(), buffer.size(), good));
}

}  // namespace
