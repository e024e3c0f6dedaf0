/*
 * Checks the decoder for streams in which single codes stand for pairs of bytes. The tests put
 * packed streams into guest memory, run the decoder and compare its return value, its output and
 * the fence bytes around that output; for damaged streams they also read the log. After the size
 * header a stream holds an escape byte, a pair count, that many triples (code, first half, second
 * half) and then the data, which ends at the escape followed by 0. The later tests also look at
 * the guest words that hold table addresses and stream positions, since the decoder and its
 * expansion routine share them.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "tests/kit/packed_data_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

// The size is stored high byte first in three bytes, so 0x012345 becomes 01 23 45; bits above the
// low 24 are dropped.
Bytes pair_header(uint32_t size) {
  return {0x46, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
}

Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct PairGolden {
  const char* name;
  Bytes packed;
  Bytes out;
};

TEST_F(UnpackTest, PairCodesExpandAsTheirTrees) {
  // In the nested case 0x80 = (0x81, 0x41) and 0x81 = (0x42, 0x43), so the single data byte 0x80
  // expands depth first to 42 43 and then 41. In the escape case F0 F0 gives a plain F0 and F0 80
  // a plain 80, while the bare 80 after them still expands to 1, 2.
  const PairGolden cases[] = {
      {"no pairs: the bytes up to escape 0", cat(pair_header(4), {0xF0, 0, 'a', 'b', 0x00, 'c', 0xF0, 0x00}),
       {'a', 'b', 0x00, 'c'}},
      {"nested pair", cat(pair_header(3), {0xF0, 2, 0x80, 0x81, 0x41, 0x81, 0x42, 0x43, 0x80, 0xF0, 0x00}),
       {0x42, 0x43, 0x41}},
      {"second half nests too",
       cat(pair_header(5), {0xF0, 3, 0x80, 0x41, 0x81, 0x81, 0x42, 0x82, 0x82, 0x43, 0x44, 0x80, 'z', 0xF0, 0x00}),
       {0x41, 0x42, 0x43, 0x44, 'z'}},
      {"escape writes the escape value and codes as themselves",
       cat(pair_header(4), {0xF0, 1, 0x80, 1, 2, 0xF0, 0xF0, 0xF0, 0x80, 0x80, 0xF0, 0x00}), {0xF0, 0x80, 1, 2}},
      {"a later entry for a code wins", cat(pair_header(2), {0xF0, 2, 0x80, 1, 2, 0x80, 3, 4, 0x80, 0xF0, 0x00}), {3, 4}},
      {"a pair half equal to the escape stands for itself",
       cat(pair_header(3), {0xF0, 1, 0x80, 0xF0, 0x55, 0x80, 'e', 0xF0, 0x00}), {0xF0, 0x55, 'e'}},
      {"kind 47 with marker FB skips three bytes",
       {0x47, 0xFB, 0x01, 0x02, 0x03, 0x00, 0x00, 0x02, 0xF0, 0x00, 'o', 'k', 0xF0, 0x00}, {'o', 'k'}},
      {"kind 47 with marker 32 has the normal header",
       {0x47, 0x32, 0x00, 0x00, 0x02, 0xF0, 0x00, 'o', 'k', 0xF0, 0x00}, {'o', 'k'}},
  };
  for (const PairGolden& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t size = static_cast<uint32_t>(k.out.size());
    EXPECT_EQ(unpack_fenced(k.packed, size, kUnpackKindF), size);
    EXPECT_EQ(get(kOut, size), k.out);
    // A decoder that writes the right bytes and then one too many passes the comparison above; the
    // fences catch it.
    EXPECT_TRUE(fences_intact(kOut, size));
  }
}

TEST_F(UnpackTest, PairCodesNestAsDeepAsThereAreCodes) {
  // Escape 0xFF, codes 1..254 each the next code followed by 0, the last (0, 0): every value but
  // 0 is taken, and code 1 expands through 254 levels into 255 zeros.
  Bytes packed = pair_header(255);
  packed.insert(packed.end(), {0xFF, 254});
  for (uint32_t k = 1; k <= 254; ++k) {
    // Code 254 gives two zeros and each earlier code adds one more: 253 gives 3, code k gives 256
    // - k, so code 1 gives 255.
    packed.insert(packed.end(), {static_cast<uint8_t>(k), static_cast<uint8_t>(k < 254 ? k + 1 : 0), 0});
  }
  // The data is the single code 1, then the end mark of this stream, escape FF and 0.
  packed.insert(packed.end(), {0x01, 0xFF, 0x00});
  EXPECT_EQ(unpack_fenced(packed, 255, kUnpackKindF), 255u);
  EXPECT_EQ(get(kOut, 255), Bytes(255, 0));
  EXPECT_TRUE(fences_intact(kOut, 255));
}

TEST_F(UnpackTest, PairDecoderOfNoBufferAnswersZero) {
  fence(kOut, 4);
  // Source address 0 must be answered before anything is written, so the four fence bytes stay in
  // the output area.
  EXPECT_EQ(call_kept(kUnpackKindF, {0, kOut}), 0u);
  EXPECT_TRUE(fences_intact(kOut, 0));
  EXPECT_EQ(get(kOut, 4), Bytes(4, kFenceByte));
}

TEST_F(UnpackTest, PairDecoderKeepsItsTablesAndPositionsInTheGameWords) {
  const Bytes packed = cat(pair_header(3), {0xF0, 1, 0x80, 0x61, 0x62, 0x80, 0x63, 0xF0, 0x00});
  const uint32_t esp = cpu.esp;
  EXPECT_EQ(unpack_fenced(packed, 3, kUnpackKindF), 3u);
  const uint32_t flags = guest_r32(kUnpackKindFFlagsAt);
  const uint32_t first = guest_r32(kUnpackKindFFirstAt);
  const uint32_t second = guest_r32(kUnpackKindFSecondAt);
  // Three 256-byte tables on the guest stack below the caller's frame.
  EXPECT_LT(flags, esp);
  EXPECT_GE(flags, esp - 0x1000);
  EXPECT_EQ(first, flags + 256);
  EXPECT_EQ(second, flags + 512);
  // The flag table sorts byte values into three kinds: 1 marks the escape, 0xFF a pair code, and 0
  // a byte that stands for itself. The halves of code 0x80 lie at index 0x80 of the other two
  // tables.
  EXPECT_EQ(guest_r8(flags + 0xF0), 1u);
  EXPECT_EQ(guest_r8(flags + 0x80), 0xFFu);
  EXPECT_EQ(guest_r8(flags + 0x61), 0u);
  EXPECT_EQ(guest_r8(first + 0x80), 0x61u);
  EXPECT_EQ(guest_r8(second + 0x80), 0x62u);
  // Both positions end one past the last byte handled: three bytes written, and the whole stream
  // read, end mark included.
  EXPECT_EQ(guest_r32(kUnpackKindFOutputAt), kOut + 3);
  EXPECT_EQ(guest_r32(kUnpackKindFInputAt), kPacked + static_cast<uint32_t>(packed.size()));
}

TEST_F(UnpackTest, PairExpansionRoutineWorksFromTheGameWords) {
  // Tables set up by hand: 0x90 = (0x91, 'c'), 0x91 = ('a', 'b').
  constexpr uint32_t kTables = 0x03000000;
  for (uint32_t i = 0; i < 768; ++i) guest_w8(kTables + i, 0);
  // The routine is called without the decoder, so the flags, both halves and the output position
  // have to be in place first. Here 0xFF in the flag table is what makes 0x90 and 0x91 expand.
  guest_w8(kTables + 0x90, 0xFF), guest_w8(kTables + 0x91, 0xFF);
  guest_w8(kTables + 256 + 0x90, 0x91), guest_w8(kTables + 512 + 0x90, 'c');
  guest_w8(kTables + 256 + 0x91, 'a'), guest_w8(kTables + 512 + 0x91, 'b');
  guest_w32(kUnpackKindFFlagsAt, kTables);
  guest_w32(kUnpackKindFFirstAt, kTables + 256);
  guest_w32(kUnpackKindFSecondAt, kTables + 512);
  guest_w32(kUnpackKindFOutputAt, kOut);
  fence(kOut, 4);
  cpu.eax = 0x90;
  cpu.ebx = 0x0B0B0B0B;
  const uint32_t esp = cpu.esp;
  call(cpu, kUnpackKindFExpand, kKitEntryAddress);
  EXPECT_EQ(cpu.esp, esp);
  EXPECT_EQ(cpu.ebx, 0x0B0B0B0Bu);
  // A plain byte goes through the same routine and is appended where the first call left the
  // output position, which gives "abcd" without setting that word again.
  cpu.eax = 'd';
  call(cpu, kUnpackKindFExpand, kKitEntryAddress);
  EXPECT_EQ(get(kOut, 4), (Bytes{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(guest_r32(kUnpackKindFOutputAt), kOut + 4);
  EXPECT_TRUE(fences_intact(kOut, 4));
}

TEST_F(UnpackTest, PairExpansionGoesThroughTheDispatchTable) {
  // A hook in place of the expansion routine sees every expansion, nested ones included.
  static std::vector<uint32_t> returns;
  returns.clear();
  dispatch_table_set(kUnpackKindFExpand, [](GuestCpuState& c) {
    // On entry the word at esp is the return address, which tells whether the decoder or the
    // routine itself made the call.
    returns.push_back(guest_r32(c.esp));
    unpack_kind_f_expand(c);
  });
  const Bytes packed = cat(pair_header(3), {0xF0, 2, 0x80, 0x81, 0x41, 0x81, 0x42, 0x43, 0x80, 0xF0, 0x00});
  EXPECT_EQ(unpack_fenced(packed, 3, kUnpackKindF), 3u);
  EXPECT_EQ(get(kOut, 3), (Bytes{0x42, 0x43, 0x41}));
  // 0x81 and 0x41 from the decoder; inside 0x81, its first half 0x42.
  EXPECT_EQ(returns, (std::vector<uint32_t>{kUnpackKindF, kUnpackKindFExpand, kUnpackKindF}));
}

// `written` holds the bytes that must be in the output before the stop, and `why` the text the log
// must contain.
struct PairDamage {
  const char* name;
  Bytes packed;
  Bytes written;
  const char* why;
};

TEST_F(UnpackTest, PairDamagedStreamsStopInsideTheOutput) {
  const PairDamage cases[] = {
      {"a code that is its own first half", cat(pair_header(8), {0xF0, 1, 0x80, 0x80, 0x41, 'a', 0x80, 0xF0, 0x00}),
       {'a'}, "nest in a loop"},
      {"a loop through first halves",
       cat(pair_header(8), {0xF0, 2, 0x80, 0x81, 0x41, 0x81, 0x80, 0x42, 0x80, 0xF0, 0x00}), {}, "nest in a loop"},
      {"a code that is its own second half", cat(pair_header(6), {0xF0, 1, 0x80, 0x41, 0x80, 0x80, 0xF0, 0x00}),
       Bytes(6, 0x41), "past the unpacked size"},
      {"more bytes than the size", cat(pair_header(2), {0xF0, 0, 1, 2, 3, 0xF0, 0x00}), {1, 2}, "past the unpacked size"},
      {"escaped byte past the size", cat(pair_header(1), {0xF0, 0, 1, 0xF0, 0xF0, 0xF0, 0x00}), {1},
       "past the unpacked size"},
  };
  for (const PairDamage& k : cases) {
    SCOPED_TRACE(k.name);
    CapturedLog log;
    const uint32_t size = unpack_read_size(k.packed);
    // Damage is answered with 0 although some bytes may already be written. In the first case 'a'
    // is out before the loop is met, so one byte is checked against `written` and the remaining 7
    // of 8 must still be fence bytes.
    EXPECT_EQ(unpack_fenced(k.packed, size, kUnpackKindF), 0u);
    const uint32_t n = static_cast<uint32_t>(k.written.size());
    EXPECT_EQ(get(kOut, n), k.written);
    EXPECT_EQ(get(kOut + n, size - n), Bytes(size - n, kFenceByte));
    EXPECT_TRUE(fences_intact(kOut, size));
    // The count must be exactly one, so a loop may not log again for each level it unwinds.
    EXPECT_EQ(log.count_containing(k.why), 1u);
  }
}

TEST_F(UnpackTest, PairStreamCutByTheEndOfMemoryStops) {
  // The three streams break off in different places: among the data bytes, inside a triple of the
  // pair table, and right after an escape whose second byte is missing.
  for (const Bytes& packed : {cat(pair_header(16), {0xF0, 0, 'a', 'b'}), cat(pair_header(16), {0xF0, 3, 0x80, 1}),
                              cat(pair_header(16), {0xF0, 0, 'a', 0xF0})}) {
    // The stream is placed so that its last byte is the last byte of guest memory; the next read
    // would fall outside.
    const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
    put(at, packed);
    fence(kOut, 16);
    CapturedLog log;
    EXPECT_EQ(call_kept(kUnpackKindF, {at, kOut}), 0u);
    EXPECT_TRUE(fences_intact(kOut, 16));
    EXPECT_EQ(log.count_containing("past the end of memory"), 1u);
  }
}

TEST_F(UnpackTest, PairRoundTripsEncodedInputs) {
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    for (const NamedInput& in : sample_inputs(seed + 200)) {
      PairOptions o;
      o.seed = seed;
      // Even seeds use the extended form, seed 3 the other marker, and seed 5 allows only three
      // pairs so that much of the input stays unpaired.
      o.extended = seed % 2 == 0;
      o.marker = seed == 3 ? 0x32 : 0xFB;
      o.max_pairs = seed == 5 ? 3 : 255;
      o.min_count = 2 + seed % 3;
      SCOPED_TRACE(testing::Message() << in.name << " seed " << seed);
      const Bytes packed = encode_pairs(in.bytes, o);
      const uint32_t size = static_cast<uint32_t>(in.bytes.size());
      // ASSERT ends the test at the first mismatch, and the trace line above names the input and
      // the seed that gave it.
      ASSERT_EQ(unpack_fenced(packed, size), size);
      ASSERT_EQ(get(kOut, size), in.bytes);
      ASSERT_TRUE(fences_intact(kOut, size));
    }
  }
}

}  // namespace
