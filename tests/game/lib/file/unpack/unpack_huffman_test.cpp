#include <array>
#include <cstdint>
#include <string>

#include "tests/kit/packed_data_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// Builds streams bit by bit for the hand-made cases.
struct StreamBuilder {
  BitWriter w;
  std::array<bool, 256> used{};
  int previous = 255;

  // The step that picks `symbol` next: the free values passed over on the way to it.
  void symbol(uint8_t s) {
    uint32_t step = 0;
    for (int v = (previous + 1) & 255; v != s; v = (v + 1) & 255) step += used[v] ? 0 : 1;
    w.put_number(step + 4);
    used[s] = true;
    previous = s;
  }
  Bytes packed(uint8_t kind, uint8_t marker, uint32_t size) const {
    Bytes p{kind, marker, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
    p.insert(p.end(), w.bytes().begin(), w.bytes().end());
    p.insert(p.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // fetched by the reader, never used
    return p;
  }
};

// The code of the worked example: escape 0x00; four codes of length 2 for 0x00..0x03.
StreamBuilder four_symbol_code() {
  StreamBuilder b;
  b.w.put(0x00, 8);
  b.w.put_number(4);
  b.w.put_number(8);
  for (uint8_t s = 0; s < 4; ++s) b.symbol(s);
  return b;
}

TEST_F(UnpackTest, HuffmanWorkedExample) {
  const Bytes packed = {0x30, 0xFB, 0x00, 0x00, 0x07, 0x00, 0x88, 0x92, 0x46, 0xD3, 0x92, 0x11, 0x22, 0x33, 0x44};
  EXPECT_EQ(unpack_fenced(packed, 7, kUnpackHuffman), 7u);
  EXPECT_EQ(get(kOut, 7), (Bytes{0x01, 0x02, 0x03, 0x01, 0x01, 0x01, 0x01}));
  EXPECT_TRUE(fences_intact(kOut, 7));
  // The same code built bit by bit gives the same bytes.
  StreamBuilder b = four_symbol_code();
  b.w.put(1, 2), b.w.put(2, 2), b.w.put(3, 2), b.w.put(1, 2);
  b.w.put(0, 2), b.w.put_number(7);
  b.w.put(0, 2), b.w.put_number(4), b.w.put_bit(1);
  const Bytes built = b.packed(0x30, 0xFB, 7);
  EXPECT_EQ(Bytes(built.begin(), built.begin() + 11), Bytes(packed.begin(), packed.begin() + 11));
}

struct SumCase {
  uint8_t kind;
  uint8_t marker;
  Bytes out;
};

TEST_F(UnpackTest, HuffmanRunningSumsAfterDecoding) {
  // Decoded bytes 1 1 1: a code for 0x01, then a run of two more.
  StreamBuilder b = four_symbol_code();
  b.w.put(1, 2);
  b.w.put(0, 2), b.w.put_number(6);
  b.w.put(0, 2), b.w.put_number(4), b.w.put_bit(1);
  const SumCase cases[] = {
      {0x30, 0xFB, {1, 1, 1}}, {0x32, 0xFB, {1, 2, 3}}, {0x34, 0xFB, {1, 3, 6}},
      {0x33, 0xFB, {1, 2, 3}},  // kind 0x32 with the extended header
      {0x32, 0x32, {1, 1, 1}}, {0x34, 0x32, {1, 1, 1}},
  };
  for (const SumCase& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(k.kind) << " " << int(k.marker));
    Bytes packed = b.packed(k.kind, k.marker, 3);
    if (k.kind & 1) {  // extended header: three passed-over bytes before the size
      packed.insert(packed.begin() + 2, {0x77, 0x77, 0x77});
    }
    EXPECT_EQ(unpack_fenced(packed, 3), 3u);
    EXPECT_EQ(get(kOut, 3), k.out);
    EXPECT_TRUE(fences_intact(kOut, 3));
  }
}

TEST_F(UnpackTest, HuffmanRunningSumsOfTwoBytes) {
  // Decoded 2 3: the shortest output that gets a pass.
  StreamBuilder b = four_symbol_code();
  b.w.put(2, 2), b.w.put(3, 2);
  b.w.put(0, 2), b.w.put_number(4), b.w.put_bit(1);
  EXPECT_EQ(unpack_fenced(b.packed(0x32, 0xFB, 2), 2), 2u);
  EXPECT_EQ(get(kOut, 2), (Bytes{2, 5}));
  EXPECT_EQ(unpack_fenced(b.packed(0x34, 0xFB, 2), 2), 2u);
  EXPECT_EQ(get(kOut, 2), (Bytes{2, 7}));  // a1 = a2 = 2; a1 = 5, a2 = 7
}

TEST_F(UnpackTest, HuffmanRunningSumsOverTheWorkedExample) {
  Bytes packed = {0x32, 0xFB, 0x00, 0x00, 0x07, 0x00, 0x88, 0x92, 0x46, 0xD3, 0x92, 0, 0, 0, 0};
  EXPECT_EQ(unpack_fenced(packed, 7), 7u);
  EXPECT_EQ(get(kOut, 7), (Bytes{1, 3, 6, 7, 8, 9, 10}));
  packed[0] = 0x34;
  EXPECT_EQ(unpack_fenced(packed, 7), 7u);
  EXPECT_EQ(get(kOut, 7), (Bytes{1, 4, 10, 17, 25, 34, 44}));
  packed[1] = 0x32;
  EXPECT_EQ(unpack_fenced(packed, 7), 7u);
  EXPECT_EQ(get(kOut, 7), (Bytes{1, 2, 3, 1, 1, 1, 1}));
}

TEST_F(UnpackTest, HuffmanCodesOfEveryLengthUpTo16WithALongEscape) {
  // One symbol of each length 1..15 and two of length 16; the escape has the last 16-bit code.
  const uint8_t symbols[17] = {0x41, 0x10, 0xF0, 0x11, 0x00, 0xFF, 0x42, 0x80, 0x7F,
                               0x43, 0x05, 0x99, 0x44, 0x12, 0xE0, 0x45, 0xEE};
  const uint8_t escape = 0xEE;
  StreamBuilder b;
  b.w.put(escape, 8);
  for (int l = 1; l <= 15; ++l) b.w.put_number(5);
  b.w.put_number(6);
  for (uint8_t s : symbols) b.symbol(s);
  // Canonical codes: length L < 16 is L-1 ones and a zero; the two 16-bit codes are FFFE, FFFF.
  auto code = [&](int i) { b.w.put(i < 15 ? (1u << (i + 1)) - 2 : 0xFFFEu + (i - 15), i < 15 ? i + 1 : 16); };
  Bytes want;
  for (int i = 16; i >= 0; --i) {  // every symbol once, longest first; the escape as a literal
    if (symbols[i] == escape) {
      code(16), b.w.put_number(4), b.w.put_bit(0), b.w.put(escape, 8);
    } else {
      code(i);
    }
    want.push_back(symbols[i]);
  }
  code(15);  // 0x45, then a run of 3 through the 16-bit escape
  code(16), b.w.put_number(7);
  want.insert(want.end(), 4, 0x45);
  code(16), b.w.put_number(4), b.w.put_bit(1);
  const uint32_t size = static_cast<uint32_t>(want.size());
  EXPECT_EQ(unpack_fenced(b.packed(0x30, 0xFB, size), size), size);
  EXPECT_EQ(get(kOut, size), want);
  EXPECT_TRUE(fences_intact(kOut, size));
}

TEST_F(UnpackTest, HuffmanLongRunAndTheEscapeValueAsALiteral) {
  StreamBuilder b = four_symbol_code();  // escape 0x00
  b.w.put(2, 2);                         // 0x02
  b.w.put(0, 2), b.w.put_number(299 + 4);
  b.w.put(0, 2), b.w.put_number(4), b.w.put_bit(0), b.w.put(0x00, 8);  // the escape value itself
  b.w.put(0, 2), b.w.put_number(4), b.w.put_bit(0), b.w.put(0xC3, 8);  // any byte
  b.w.put(0, 2), b.w.put_number(5);                                     // one more 0xC3
  b.w.put(0, 2), b.w.put_number(4), b.w.put_bit(1);
  Bytes want(300, 0x02);
  want.insert(want.end(), {0x00, 0xC3, 0xC3});
  EXPECT_EQ(unpack_fenced(b.packed(0x30, 0xFB, 303), 303), 303u);
  EXPECT_EQ(get(kOut, 303), want);
  EXPECT_TRUE(fences_intact(kOut, 303));
}

TEST_F(UnpackTest, HuffmanDecodeFlagZeroOnlyReadsTheSize) {
  put(kPacked, {0x31, 0xFB, 9, 9, 9, 0x00, 0x01, 0x02, 0xFF});
  fence(kOut, 4);
  EXPECT_EQ(call_kept(kUnpackHuffman, {kPacked, kOut, 0}), 0x102u);
  EXPECT_EQ(call_kept(kUnpackHuffman, {0, kOut, 1}), 0u);
  EXPECT_EQ(get(kOut, 4), Bytes(4, kFenceByte));
}

TEST_F(UnpackTest, HuffmanStreamEndingAtTheLastByteOfMemoryDecodes) {
  // Without the bytes the reader fetches ahead: looking past memory sees zero bits.
  const Bytes packed = {0x30, 0xFB, 0x00, 0x00, 0x07, 0x00, 0x88, 0x92, 0x46, 0xD3, 0x92};
  const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
  put(at, packed);
  fence(kOut, 7);
  EXPECT_EQ(call_kept(kUnpackHuffman, {at, kOut, 1}), 7u);
  EXPECT_EQ(get(kOut, 7), (Bytes{1, 2, 3, 1, 1, 1, 1}));
}

struct HuffmanDamage {
  const char* name;
  Bytes packed;
  uint32_t written;  // bytes decoded before the stop
  const char* why;
};

TEST_F(UnpackTest, HuffmanDamagedStreamsStopInsideTheOutput) {
  auto with_code = [](auto&& body, uint32_t size) {
    StreamBuilder b = four_symbol_code();
    body(b.w);
    return b.packed(0x32, 0xFB, size);
  };
  const HuffmanDamage cases[] = {
      {"run before the first byte", with_code([](BitWriter& w) { w.put(0, 2), w.put_number(9); }, 8), 0,
       "run before the first byte"},
      {"run past the size",
       with_code([](BitWriter& w) { w.put(3, 2), w.put(0, 2), w.put_number(100); }, 8), 8, "past the unpacked size"},
      {"codes past the size",
       with_code([](BitWriter& w) { for (int i = 0; i < 9; ++i) w.put(1, 2); }, 8), 8, "past the unpacked size"},
      {"lengths never fill the code space",
       [] {
         StreamBuilder b;
         b.w.put(0x00, 8);
         for (int l = 1; l <= 17; ++l) b.w.put_number(4);
         return b.packed(0x30, 0xFB, 8);
       }(),
       0, "do not fill"},
      {"lengths overfill the code space",
       [] {
         StreamBuilder b;
         b.w.put(0x00, 8);
         b.w.put_number(7);  // three codes of length 1
         return b.packed(0x30, 0xFB, 8);
       }(),
       0, "overfill"},
      {"a number of endless zero bits", Bytes{0x30, 0xFB, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0,
       "code-length count"},
  };
  for (const HuffmanDamage& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    const uint32_t size = unpack_read_size(k.packed);
    EXPECT_EQ(unpack_fenced(k.packed, size, kUnpackHuffman), 0u);
    ASSERT_LE(k.written, size);
    const uint32_t rest = size - k.written;
    EXPECT_EQ(get(kOut + k.written, rest), Bytes(rest, kFenceByte));
    EXPECT_TRUE(fences_intact(kOut, size));
    EXPECT_EQ(log.count_containing(k.why), 1u);
  }
}

TEST_F(UnpackTest, HuffmanStreamWithoutEndCutByTheEndOfMemoryStops) {
  StreamBuilder b = four_symbol_code();
  for (int i = 0; i < 8; ++i) b.w.put(2, 2);  // eight 0x02 and no end
  Bytes packed = b.packed(0x30, 0xFB, 64);
  packed.erase(packed.end() - 4, packed.end());  // no bytes to fetch ahead
  const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
  put(at, packed);
  fence(kOut, 64);
  CapturedLog log;
  EXPECT_EQ(call_kept(kUnpackHuffman, {at, kOut, 1}), 0u);
  // Past the last byte the zero bits read as code 00, the escape, and its number never ends.
  EXPECT_EQ(get(kOut, 8), Bytes(8, 0x02));
  EXPECT_TRUE(fences_intact(kOut, 64));
  EXPECT_EQ(log.count_containing("unpack: kind 30"), 1u);
}

TEST_F(UnpackTest, HuffmanRoundTripsEncodedInputs) {
  const uint8_t kinds[] = {0x30, 0x32, 0x34};
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    for (const NamedInput& in : sample_inputs(seed + 100)) {
      HuffmanOptions o;
      o.seed = seed * 7 + static_cast<uint32_t>(in.bytes.size());
      o.kind = kinds[seed % 3];
      o.extended = seed % 2 == 1;
      o.marker = seed == 4 ? 0x32 : 0xFB;
      o.skewed = seed % 3 != 1;
      o.min_run = 1 + seed % 4;
      o.max_run = seed == 5 ? 17 : 0xFFFFFF;
      o.literal_percent = seed == 6 ? 20 : 0;
      o.drop_percent = seed % 4 == 2 ? 25 : 0;
      o.wrap_steps = seed % 2 == 0;
      o.escape = seed == 7 ? 0x00 : -1;
      SCOPED_TRACE(testing::Message() << in.name << " seed " << seed);
      const Bytes packed = encode_huffman(in.bytes, o);
      const uint32_t size = static_cast<uint32_t>(in.bytes.size());
      ASSERT_EQ(unpack_fenced(packed, size), size);
      ASSERT_EQ(get(kOut, size), in.bytes);
      ASSERT_TRUE(fences_intact(kOut, size));
    }
  }
}

}  // namespace
