/*
 * Checks the run decoder, whose control bytes hold a class in the top two bits and a count from 0
 * to 63 in the low six. The class picks a handler address from a four-entry table in guest memory,
 * so the tests set that table as well as the stream and see the decoder follow it. Hand-made
 * streams cover the runs, zero counts, counts past the size and broken input. Encoded samples then
 * go through the decoder under four table orders, where encoder and guest table must agree.
 */
#include <array>
#include <cctype>
#include <cstdint>
#include <string>

#include "tests/kit/packed_data_fixture.h"
#include "tests/kit/captured_log.h"

namespace {

Bytes run_header(uint32_t size) {
  return {0x4A, 0xFB, static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8), static_cast<uint8_t>(size)};
}

Bytes runs_cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Control bytes of the table the fixture sets: 00 literal, 40 new fill, 80 repeated fill, C0 nibbles.
struct RunGolden {
  const char* name;
  Bytes packed;
  Bytes out;
};

TEST_F(UnpackTest, RunControlsWriteTheirRuns) {
  // In a nibble run the first byte is written whole and its high half is kept for the rest. C4 30
  // 12 34 writes 30, then takes nibbles 1, 2 and 3 to give 31 32 33; the last nibble, 4, is read
  // with its byte but not used. In C5 A7 9F 01 the four further nibbles fill two bytes exactly. A
  // new fill of count 0 (40 99) still takes its fill byte from the stream. After C0 11 two counted
  // bytes are still owed, so 42 EE runs one byte past the size and is cut there.
  const RunGolden cases[] = {
      {"literal run", runs_cat(run_header(5), {0x05, 1, 2, 3, 4, 5}), {1, 2, 3, 4, 5}},
      {"new fill then repeated fill", runs_cat(run_header(8), {0x45, 0x7E, 0x83}), Bytes(8, 0x7E)},
      {"repeated fill before any new fill is zeros", runs_cat(run_header(4), {0x84}), Bytes(4, 0x00)},
      {"nibble run", runs_cat(run_header(4), {0xC4, 0x30, 0x12, 0x34}), {0x30, 0x31, 0x32, 0x33}},
      {"nibble run of odd count uses whole bytes", runs_cat(run_header(5), {0xC5, 0xA7, 0x9F, 0x01}),
       {0xA7, 0xA9, 0xAF, 0xA0, 0xA1}},
      {"nibble run of one is its byte", runs_cat(run_header(2), {0xC1, 0x5C, 0x01, 0x77}), {0x5C, 0x77}},
      {"empty controls write nothing", runs_cat(run_header(2), {0x00, 0x40, 0x99, 0x80, 0x02, 'h', 'i'}), {'h', 'i'}},
      {"nibble run of zero still writes its byte, uncounted", runs_cat(run_header(2), {0xC0, 0x11, 0x42, 0xEE}),
       {0x11, 0xEE}},
      {"a new fill replaces the remembered byte", runs_cat(run_header(7), {0x42, 0x01, 0x43, 0x02, 0x82}),
       {1, 1, 2, 2, 2, 2, 2}},
      {"full-length controls", runs_cat(runs_cat(run_header(126), {0x7F, 0x33, 0x3F}), Bytes(63, 0x44)),
       runs_cat(Bytes(63, 0x33), Bytes(63, 0x44))},
      {"signature 4B31: 16-bit size, stream from byte 4", {0x4B, 0x31, 0x00, 0x03, 0x43, 0x09}, {9, 9, 9}},
      {"marker 32", {0x4A, 0x32, 0x00, 0x00, 0x02, 0x42, 0x08}, {8, 8}},
  };
  for (const RunGolden& k : cases) {
    SCOPED_TRACE(k.name);
    const uint32_t size = static_cast<uint32_t>(k.out.size());
    EXPECT_EQ(unpack_fenced(k.packed, size, kUnpackKindJ), size);
    EXPECT_EQ(get(kOut, size), k.out);
    EXPECT_TRUE(fences_intact(kOut, size));
  }
}

TEST_F(UnpackTest, RunSizeZeroWritesNothing) {
  // With size 0 the decoder must be finished before it takes the fill control that follows the
  // header.
  EXPECT_EQ(unpack_fenced(runs_cat(run_header(0), {0x45, 0x7E}), 0, kUnpackKindJ), 0u);
  EXPECT_TRUE(fences_intact(kOut, 0));
}

TEST_F(UnpackTest, RunPastTheSizeIsCutAtTheSize) {
  // The last control counts past the size: the bytes beyond it are not written.
  CapturedLog log;
  // After 'a' and 'b' one byte of the size is left, and control 7F asks for 63: one 0x66 is
  // written, and the call still answers the full size.
  EXPECT_EQ(unpack_fenced(runs_cat(run_header(3), {0x02, 'a', 'b', 0x7F, 0x66}), 3, kUnpackKindJ), 3u);
  EXPECT_EQ(get(kOut, 3), (Bytes{'a', 'b', 0x66}));
  EXPECT_TRUE(fences_intact(kOut, 3));
  // Uncounted nibble bytes past the size likewise.
  EXPECT_EQ(unpack_fenced(runs_cat(run_header(1), {0xC0, 1, 0xC0, 2, 0xC0, 3, 0x01, 4}), 1, kUnpackKindJ), 1u);
  EXPECT_EQ(get(kOut, 1), Bytes{1});
  EXPECT_TRUE(fences_intact(kOut, 1));
  // Cutting a run at the size is normal, not damage, so neither stream may leave a log line.
  EXPECT_EQ(log.count_containing("unpack:"), 0u);
}

TEST_F(UnpackTest, RunHandlersComeFromTheGameTable) {
  // Classes 1 to 3 in another order: 40 repeated fill, 80 nibbles, C0 new fill.
  set_run_table({kUnpackKindJLiteralRun, kUnpackKindJRepeatedFill, kUnpackKindJNibbleRun, kUnpackKindJNewFill});
  // Traced with this table: C3 21 fills three bytes, 42 repeats 21 twice, 84 70 12 F0 is a nibble
  // run giving 70 71 72 7F, and 01 FF is a literal, 3 + 2 + 4 + 1 = 10 bytes.
  const Bytes packed = runs_cat(run_header(10), {0xC3, 0x21, 0x42, 0x84, 0x70, 0x12, 0xF0, 0x01, 0xFF});
  EXPECT_EQ(unpack_fenced(packed, 10, kUnpackKindJ), 10u);
  EXPECT_EQ(get(kOut, 10), (Bytes{0x21, 0x21, 0x21, 0x21, 0x21, 0x70, 0x71, 0x72, 0x7F, 0xFF}));
}

TEST_F(UnpackTest, RunHandlerTableNamingNoRoutineStopsInTheDispatcher) {
  set_run_table({kUnpackKindJLiteralRun, kUnpackKindJNewFill, 0x4A99D0, kUnpackKindJNibbleRun});
  // 42 01 runs through the known new fill handler; the next control, 82, has class 2 and so
  // reaches the slot with the odd address.
  put(kPacked, runs_cat(run_header(4), {0x42, 0x01, 0x82}));
  std::string message = fatal_message_of([&] { call_routine(kUnpackKindJ, {kPacked, kOut}); });
  // Lower case on both sides keeps the check independent of how the message prints its hex digits.
  for (char& ch : message) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_NE(message.find("4a99d0"), std::string::npos) << message;
}

TEST_F(UnpackTest, RunStreamOfEmptyControlsStopsWithoutScanningMemory) {
  // A stream whose controls write nothing (here: empty literal runs to the end of memory) is
  // damage once it reads far more than its size could need; the output is not written past.
  constexpr uint32_t kSize = 9;
  const Bytes head = runs_cat(run_header(kSize), {0x03, 'a', 'b', 'c'});
  put(kPacked, head);
  const uint32_t empties = 64 * 1024;
  for (uint32_t i = 0; i < empties; ++i) guest_w8(kPacked + static_cast<uint32_t>(head.size()) + i, 0x00);
  // A literal run of 6 would complete the 9 bytes, so a decoder without the limit would get here
  // and answer 9 instead of 0.
  guest_w8(kPacked + static_cast<uint32_t>(head.size()) + empties, 0x06);  // what would end it
  fence(kOut, kSize);
  CapturedLog log;
  EXPECT_EQ(call_kept(kUnpackKindJ, {kPacked, kOut}), 0u);
  EXPECT_TRUE(fences_intact(kOut, kSize));
  EXPECT_EQ(log.count_containing("reads more than twice its size"), 1u) << log.text();
  // A stream that ends within the bound still unpacks.
  Bytes ok = runs_cat(run_header(kSize), Bytes(200, 0x00));
  ok = runs_cat(ok, {0x49, 0x5A});
  EXPECT_EQ(unpack_fenced(ok, kSize, kUnpackKindJ), kSize);
  EXPECT_EQ(get(kOut, kSize), Bytes(kSize, 0x5A));
}

TEST_F(UnpackTest, RunStreamCutByTheEndOfMemoryStops) {
  // The four cuts fall inside a literal run, before the byte of a new fill, inside the nibbles of
  // a nibble run (5 nibbles need 3 bytes, one is there), and where the next control should be.
  for (const Bytes& packed : {runs_cat(run_header(9), {0x05, 1, 2}), runs_cat(run_header(9), {0x01, 1, 0x45}),
                              runs_cat(run_header(9), {0xC6, 0x10, 0x12}), runs_cat(run_header(9), {0x01, 1})}) {
    const uint32_t at = kGuestMemorySize - static_cast<uint32_t>(packed.size());
    put(at, packed);
    fence(kOut, 9);
    CapturedLog log;
    EXPECT_EQ(call_kept(kUnpackKindJ, {at, kOut}), 0u);
    EXPECT_TRUE(fences_intact(kOut, 9));
    EXPECT_EQ(log.count_containing("past the end of memory"), 1u);
  }
}

TEST_F(UnpackTest, RunRoundTripsEncodedInputs) {
  using K = RunClass;
  // Literal runs stay in class 0 throughout. The last table has them in class 3 as well and offers
  // no repeated fill, so the encoder has to do without that class.
  const std::array<std::array<RunClass, 4>, 4> tables = {{
      {K::kLiteral, K::kNewFill, K::kRepeatedFill, K::kNibble},
      {K::kLiteral, K::kNibble, K::kNewFill, K::kRepeatedFill},
      {K::kLiteral, K::kRepeatedFill, K::kNibble, K::kNewFill},
      {K::kLiteral, K::kNewFill, K::kNibble, K::kLiteral},  // no repeated fill
  }};
  // Turns the encoder's class names into the handler addresses the guest table holds. The 0 at the
  // end is reached only for a value outside the enumeration.
  auto address = [](RunClass k) {
    switch (k) {
      case RunClass::kLiteral: return kUnpackKindJLiteralRun;
      case RunClass::kNewFill: return kUnpackKindJNewFill;
      case RunClass::kRepeatedFill: return kUnpackKindJRepeatedFill;
      case RunClass::kNibble: return kUnpackKindJNibbleRun;
    }
    return 0u;
  };
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    // Eight seeds modulo 4 use each table twice.
    const auto& table = tables[seed % 4];
    set_run_table({address(table[0]), address(table[1]), address(table[2]), address(table[3])});
    for (const NamedInput& in : sample_inputs(seed + 300)) {
      RunOptions o;
      o.seed = seed;
      // The encoder must get the same order as the guest table set above; otherwise its control
      // bytes would select other handlers.
      o.table = table;
      o.min_fill = 2 + seed % 3;
      o.min_nibbles = 2 + seed % 4;
      o.marker = seed == 2 ? 0x32 : 0xFB;
      SCOPED_TRACE(testing::Message() << in.name << " seed " << seed);
      const Bytes packed = encode_runs(in.bytes, o);
      const uint32_t size = static_cast<uint32_t>(in.bytes.size());
      ASSERT_EQ(unpack_fenced(packed, size), size);
      ASSERT_EQ(get(kOut, size), in.bytes);
      ASSERT_TRUE(fences_intact(kOut, size));
    }
  }
}

}  // namespace

namespace {

// A handler table naming a code address of no known handler: the decoder jumps there, and the
// code there answers the caller.
TEST_F(UnpackTest, RunTableNamingOtherCodeJumpsThere) {
  constexpr uint32_t kElsewhere = 0x4A9000;
  FakeRoutine& elsewhere = fake_routine(kElsewhere);
  elsewhere.eax = 0x1234;
  set_run_table({kElsewhere, kUnpackKindJNewFill, kUnpackKindJRepeatedFill, kUnpackKindJNibbleRun});
  // Control 03 has class 0, so the very first control goes to the foreign address.
  put(kPacked, runs_cat(run_header(3), {0x03, 1, 2, 3}));
  // The value 0x1234 comes out of the decoder call itself: the code returned to the decoder's
  // caller and not into the decoding loop, which is also why there is just one call.
  EXPECT_EQ(call_routine(kUnpackKindJ, {kPacked, kOut}), 0x1234u);
  ASSERT_EQ(elsewhere.calls.size(), 1u);
}

}  // namespace
