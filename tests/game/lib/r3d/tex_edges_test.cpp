// The edge row interpolators (rows, clipping, the step taken in advance, the row limit) and the
// texture spans (the two fractions, their carries, the texel rules of each mode at 8 and 16 bits).
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/lib/r3d/tex_fixture.h"
#include "tests/kit/contracts/sys_util_contracts.h"

namespace {

using raster_test::Clip;
using namespace tex_test;

// Calls the edge, gradient and span routines with hand-worked arguments and checks what they leave
// in guest memory and eax. The row tests set the clip rows, fill the table at kTable with a
// sentinel, call an interpolator and collect the changed rows, so a row counts as written once it
// no longer holds kSentinel, and no expected value may equal it. The span tests place texels, run
// one span over a fresh target and compare the whole picture with expected_. Clip and table
// outlive a call, so the tests reset them wherever old rows would disturb a new case.
constexpr uint32_t kSentinel = 0x5A5A5A5A;

class TexEdgesTest : public TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    make_target(64, 48, 8, Clip{0, 0, 64, 48});
  }
  // Narrows only the rows and keeps columns 0 to 64. The interpolators write to the row table and
  // not to the target, so a test can pass a bottom of 480 although the target has 48 rows.
  void clip_rows(int32_t top, int32_t bottom) { set_clip(Clip{0, top, 64, bottom}); }
  void clear_table(uint32_t rows) {
    for (uint32_t r = 0; r < rows; ++r) guest_w32(kTable + 4 * r, kSentinel);
  }
  // Rows of the table that were written, as (row, value).
  std::vector<std::pair<int32_t, int32_t>> written(uint32_t rows) const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (uint32_t r = 0; r < rows; ++r)
      if (guest_r32(kTable + 4 * r) != kSentinel) out.push_back({static_cast<int32_t>(r), guest_rs32(kTable + 4 * r)});
    return out;
  }
};

using Rows = std::vector<std::pair<int32_t, int32_t>>;

// The step is (end - start) * 65536 / n, truncated, and comes back in eax. For 20 to 10 over 5
// rows it is -2.0; the left edge runs left, so its first row already holds 18 and its last reaches
// 10, while the right edge with the same numbers goes from 20 to 12. For 0 to 6 over 4 rows the
// step is 1.5, and 1.5, 3, 4.5, 6 are stored as 1, 3, 4, 6.
TEST_F(TexEdgesTest, EdgeRowsStepAndTakeOneStepAheadOnTheirOwnSide) {
  clip_rows(0, 480);
  struct Case {
    const char* name;
    uint32_t routine;
    int32_t y, n, start, end;
    Rows rows;
    int32_t step;
  } cases[] = {
      {"left edge running left: one step ahead", kRasterEdgeRowsLeft, 10, 5, 20, 10,
       {{10, 18}, {11, 16}, {12, 14}, {13, 12}, {14, 10}}, -2 * 65536},
      {"right edge running left: none ahead", kRasterEdgeRowsRight, 10, 5, 20, 10,
       {{10, 20}, {11, 18}, {12, 16}, {13, 14}, {14, 12}}, -2 * 65536},
      {"right edge running right: one step ahead", kRasterEdgeRowsRight, 2, 4, 0, 6,
       {{2, 1}, {3, 3}, {4, 4}, {5, 6}}, 0x18000},
      {"left edge running right: none ahead", kRasterEdgeRowsLeft, 2, 4, 0, 6, {{2, 0}, {3, 1}, {4, 3}, {5, 4}}, 0x18000},
      {"vertical edge", kRasterEdgeRowsLeft, 0, 3, 7, 7, {{0, 7}, {1, 7}, {2, 7}}, 0},
      {"fractions drop toward minus infinity", kRasterEdgeRowsRight, 0, 3, 0, -1,
       {{0, 0}, {1, -1}, {2, -1}}, -21845},
  };
  for (const Case& k : cases) {
    clear_table(600);
    const uint32_t eax = call_routine(k.routine, {kTable, static_cast<uint32_t>(k.y), static_cast<uint32_t>(k.n),
                                                  static_cast<uint32_t>(k.start), static_cast<uint32_t>(k.end)});
    EXPECT_EQ(written(600), k.rows) << k.name;
    EXPECT_EQ(static_cast<int32_t>(eax), k.step) << k.name;
  }
}

TEST_F(TexEdgesTest, EdgeRowsWriteOnlyTheClipRows) {
  clip_rows(0, 480);
  clear_table(600);
  // Three rows above the clip top are skipped: row 0 holds start + 3 steps, plus the step ahead.
  call_routine(kRasterEdgeRowsLeft, {kTable, static_cast<uint32_t>(-3), 6, 30, 0});
  EXPECT_EQ(written(600), (Rows{{0, 30 - 15 - 5}, {1, 30 - 20 - 5}, {2, 30 - 25 - 5}}));
  clear_table(600);
  // The step is 100 / 10 = 10 and the right edge runs right, so row 478 holds 0 + 10 and row 479
  // holds 20; rows 480 to 487 fall past the clip bottom.
  call_routine(kRasterEdgeRowsRight, {kTable, 478, 10, 0, 100});
  EXPECT_EQ(written(600), (Rows{{478, 10}, {479, 20}})) << "only rows 478 and 479";
  // Wholly outside: nothing written, eax 0.
  clip_rows(20, 40);
  // The clip bottom is exclusive, so a start at row 40 is outside, and 10 + 9 = 19 falls short of
  // the top row 20. Both calls return 0 in place of a step.
  clear_table(600);
  EXPECT_EQ(call_routine(kRasterEdgeRowsLeft, {kTable, 40, 5, 0, 50}), 0u);
  EXPECT_EQ(call_routine(kRasterEdgeRowsRight, {kTable, 10, 9, 0, 50}), 0u) << "y + n below the clip top";
  EXPECT_TRUE(written(600).empty());
  // y + n equal to the clip top is not below it: the step is taken, no row lies inside.
  EXPECT_EQ(static_cast<int32_t>(call_routine(kRasterEdgeRowsLeft, {kTable, 10, 10, 0, 50})), 5 * 65536);
  EXPECT_TRUE(written(600).empty());
  // A count of 0 outside the clip rows returns before dividing.
  EXPECT_EQ(call_routine(kRasterEdgeRowsLeft, {kTable, 100, 0, 0, 50}), 0u);
}

// Gradient rows keep the full 16.16 value, whereas edge rows hold whole pixels. Their own step is
// (0x19000 - 0x10000) / 3 = 0x3000, but the sixth argument, the x step of the edge, decides
// whether they start one step ahead: negative on the left, positive on the right. That keeps each
// value paired with the x stored for the same row.
TEST_F(TexEdgesTest, GradientRowsFollowTheEdgeStep) {
  clip_rows(0, 480);
  struct Case {
    const char* name;
    uint32_t routine;
    int32_t sixth;
    Rows rows;
  } cases[] = {
      {"left, x step negative: ahead", kRasterGradRowsLeft, -65536, {{4, 0x13000}, {5, 0x16000}, {6, 0x19000}}},
      {"left, x step 0: not ahead", kRasterGradRowsLeft, 0, {{4, 0x10000}, {5, 0x13000}, {6, 0x16000}}},
      {"left, x step positive: not ahead", kRasterGradRowsLeft, 1, {{4, 0x10000}, {5, 0x13000}, {6, 0x16000}}},
      {"right, x step 1: ahead", kRasterGradRowsRight, 1, {{4, 0x13000}, {5, 0x16000}, {6, 0x19000}}},
      {"right, x step 0: not ahead", kRasterGradRowsRight, 0, {{4, 0x10000}, {5, 0x13000}, {6, 0x16000}}},
      {"right, x step negative: not ahead", kRasterGradRowsRight, -5, {{4, 0x10000}, {5, 0x13000}, {6, 0x16000}}},
  };
  for (const Case& k : cases) {
    clear_table(600);
    call_routine(k.routine, {kTable, 4, 3, 0x10000, 0x19000, static_cast<uint32_t>(k.sixth)});
    EXPECT_EQ(written(600), k.rows) << k.name;
  }
  // Clipped like the edges: 2 rows skipped above the top.
  clip_rows(6, 480);
  clear_table(600);
  call_routine(kRasterGradRowsRight, {kTable, 4, 3, 0x10000, 0x19000, 0});
  EXPECT_EQ(written(600), (Rows{{6, 0x16000}}));
}

TEST_F(TexEdgesTest, MoreThan768ClippedRowsStopTheGameButTheRightEdge) {
  make_target(64, 1000, 8, Clip{0, 0, 64, 1000});
  // The fixture's fake for the fatal routine raises a host error carrying the message address and
  // the count, so a stop ends the call and its text can be compared.
  auto stop = [&](uint32_t routine, std::initializer_list<uint32_t> args) {
    return fatal_message_of([&] { call_routine(routine, args); });
  };
  EXPECT_EQ(stop(kRasterEdgeRowsLeft, {kTable, 0, 800, 0, 10}), "diag_fatal 004B6168 800");
  EXPECT_EQ(stop(kRasterGradRowsLeft, {kTable, 0, 769, 0, 10, 0}), "diag_fatal 004B61A4 769");
  EXPECT_EQ(stop(kRasterGradRowsRight, {kTable, static_cast<uint32_t>(-200), 1000, 0, 10, 0}), "diag_fatal 004B6220 800")
      << "the limit counts the rows left after clipping";
  clear_table(1000);
  call_routine(kRasterEdgeRowsLeft, {kTable, static_cast<uint32_t>(-100), 800, 0, 0});
  EXPECT_EQ(written(1000).size(), 700u) << "800 rows of which 100 lie above the clip";
  clear_table(1000);
  call_routine(kRasterEdgeRowsLeft, {kTable, 0, 768, 0, 0});
  EXPECT_EQ(written(1000).size(), 768u) << "768 rows are allowed";
  clear_table(1000);
  call_routine(kRasterEdgeRowsRight, {kTable, 0, 900, 0, 0});
  EXPECT_EQ(written(1000).size(), 900u) << "no limit on the right edge";
  // Should the stop return, the rows are not written; the left gradient stops a second time.
  FakeRoutine& fatal = contract_fake(kDiagFatalContract);
  // Replaces the fixture's stopping fake by one that records its two stack words and returns,
  // which shows what the routine does once the stop comes back.
  contract_answer(fatal, kDiagFatalContract, nullptr);
  fatal.stack_words = 2;
  clear_table(1000);
  call_routine(kRasterGradRowsLeft, {kTable, 0, 800, 0, 10, 0});
  ASSERT_EQ(fatal.calls.size(), 2u);
  EXPECT_EQ(fatal.calls[0].stack, (std::vector<uint32_t>{kGradRowsLeftMessage, 800}));
  EXPECT_EQ(fatal.calls[1].stack, (std::vector<uint32_t>{kGradRowsLeftMessage2, 800}));
  EXPECT_TRUE(written(1000).empty());
}

TEST_F(TexEdgesTest, HugeCountsNeitherWrapNorWriteOutsideTheClipRows) {
  clip_rows(0, 48);
  clear_table(600);
  // first + n would wrap past 2^31 in 32 bits; the rows end at the clip bottom all the same.
  call_routine(kRasterEdgeRowsRight, {kTable, 5, 0x7FFFFFFF, 0, 0});
  const Rows rows = written(600);
  ASSERT_EQ(rows.size(), 43u);
  EXPECT_EQ(rows.front().first, 5);
  EXPECT_EQ(rows.back().first, 47);
  clear_table(600);
  // A start of -2^31 plus 2^31 - 1 rows gives -1, which is less than the clip top 0.
  call_routine(kRasterEdgeRowsLeft, {kTable, 0x80000000u, 0x7FFFFFFF, 0, 0});
  EXPECT_TRUE(written(600).empty()) << "ends one row above the clip top";
}

// ---------------------------------------------------------------------------------------------
// Spans.

struct SpanCase {
  // 16.16 values of which the span uses the low 16 bits; whole texel steps have to be folded into
  // the two advances by the caller.
  uint32_t u, du, v, dv;
  // advance_carry is the texel step for a pixel where the v fraction carries, advance the step
  // where it does not; a u carry adds one texel to either.
  int32_t advance_carry, advance, count;
};

class TexSpansTest : public TexTest {
 protected:
  static constexpr int32_t kPitch = 32;
  void SetUp() override {
    TexTest::SetUp();
    make_target(64, 8, 8, Clip{0, 0, 64, 8});
    make_texture(kPitch, 8);
  }
  // Fixes the order of the nine stack arguments; advance_carry comes before advance, and both are
  // signed texel counts.
  uint32_t call_span(uint32_t routine, uint32_t source, uint32_t destination, const SpanCase& s) {
    return call_routine(routine, {source, destination, s.u, s.du, s.v, s.dv, static_cast<uint32_t>(s.advance_carry),
                                  static_cast<uint32_t>(s.advance), static_cast<uint32_t>(s.count)});
  }
  // The texel offsets (from the first) a span reads, by the closed form of its two fractions.
  static std::vector<int32_t> reads(const SpanCase& s) {
    std::vector<int32_t> out;
    int64_t position = 0;
    for (int32_t k = 0; k < s.count; ++k) {
      out.push_back(static_cast<int32_t>(position));
      // The fraction sum shifted right by 16 counts the carries so far, so the difference between
      // k + 1 and k is this step's carry, 0 or 1. With the low bits of u and du both 0x8000 and an
      // advance of 2, the sums 0x10000, 0x18000, 0x20000 carry 1, 0, 1 and the offsets are 0, 3,
      // 5, 8.
      const int64_t u_carry = (((s.u & 0xFFFF) + int64_t{k + 1} * (s.du & 0xFFFF)) >> 16) -
                              (((s.u & 0xFFFF) + int64_t{k} * (s.du & 0xFFFF)) >> 16);
      const int64_t v_carry = (((s.v & 0xFFFF) + int64_t{k + 1} * (s.dv & 0xFFFF)) >> 16) -
                              (((s.v & 0xFFFF) + int64_t{k} * (s.dv & 0xFFFF)) >> 16);
      position += (v_carry != 0 ? s.advance_carry : s.advance) + u_carry;
    }
    return out;
  }
};

TEST_F(TexSpansTest, FractionsCarryIntoTheAdvances) {
  const uint32_t source = texel_address(2, 1);
  struct Named {
    const char* name;
    SpanCase s;
    std::vector<int32_t> offsets;
  } cases[] = {
      {"half a texel per pixel: every texel twice", {0, 0x8000, 0, 0, 0, 0, 6}, {0, 0, 1, 1, 2, 2}},
      {"v step of one half alternates the advances", {0, 0, 0, 0x8000, kPitch, 1, 5}, {0, 1, 1 + kPitch, 2 + kPitch, 2 + 2 * kPitch}},
      {"only the low 16 bits of u and v count", {0x7FFF8000, 0x30008000, 0x12340000, 0, 0, 2, 4}, {0, 3, 5, 8}},
      {"whole steps are in the advances", {0, 0x10000, 0, 0x10000, kPitch + 1, 1, 3}, {0, 1, 2}},
  };
  for (const Named& k : cases) {
    // The closed form is held against hand-worked offsets first, because the expected picture
    // below is built from it.
    EXPECT_EQ(reads(k.s), k.offsets) << k.name << " (reference)";
    make_target(64, 8, 8, Clip{0, 0, 64, 8});
    const std::vector<int32_t> offsets = reads(k.s);
    for (int32_t i = 0; i < k.s.count; ++i)
      expected_.at(3 + i, 2) = guest_r8(source + static_cast<uint32_t>(offsets[static_cast<size_t>(i)]));
    call_span(kRasterSpanTex, source, address_of(3, 2), k.s);
    expect_picture(k.name);
  }
}

TEST_F(TexSpansTest, EachModeAppliesItsTexelRuleOn8BitTargets) {
  // Texels 0, 17, 253, 254, 255 in a row.
  const uint8_t row[] = {0, 17, 253, 254, 255, 254, 255, 9};
  for (uint32_t i = 0; i < sizeof row; ++i) guest_w8(texel_address(static_cast<int32_t>(i), 0), row[i]);
  const SpanCase s{0, 0, 0, 0, 0, 1, 8};  // the whole u step lies in the advance
  struct Mode {
    uint32_t routine;
    const char* name;
  } modes[] = {{kRasterSpanTex, "opaque"}, {kRasterSpanTexKeyed, "keyed"}, {kRasterSpanTexShadow, "shadow"}};
  for (const Mode& m : modes) {
    make_target(64, 8, 8, Clip{0, 0, 64, 8});
    for (uint32_t i = 0; i < sizeof row; ++i) {
      uint32_t& e = expected_.at(10 + static_cast<int32_t>(i), 3);
      const uint8_t t = row[i];
      if (m.routine == kRasterSpanTex) e = t;
      if (m.routine == kRasterSpanTexKeyed && t != 255) e = t;
      if (m.routine == kRasterSpanTexShadow) expect_shadow(10 + static_cast<int32_t>(i), 3, t);
    }
    call_span(m.routine, texel_address(0, 0), address_of(10, 3), s);
    expect_picture(m.name);
  }
}

TEST_F(TexSpansTest, SixteenBitTargetsKeyOnZeroAndHalveUnderShadow) {
  make_target(32, 4, 16, Clip{0, 0, 32, 4});
  const uint32_t texels = kTexture + 16;
  const uint16_t row[] = {0, 0xF800, 0x07E0, 0, 0xFFFF, 0x0001};
  for (uint32_t i = 0; i < 6; ++i) guest_w16(texels + 2 * i, row[i]);
  put(4, 1, 0xFFFF);
  expected_.at(4, 1) = 0xFFFF;
  for (uint32_t routine : {kRasterSpanTexKeyed, kRasterSpanTexShadow}) {
    make_target(32, 4, 16, Clip{0, 0, 32, 4});
    put(4, 1, 0xFFFF);
    expected_.at(4, 1) = 0xFFFF;
    for (int32_t i = 0; i < 6; ++i) {
      uint32_t& e = expected_.at(4 + i, 1);
      if (routine == kRasterSpanTexKeyed && row[i] != 0) e = row[i];
      // Halving moves the lowest bit of one colour field into the top of the next; the mask clears
      // bits 10 and 4, where those land. 0xFFFF becomes 0x7FFF and then 0x7BEF.
      if (routine == kRasterSpanTexShadow && row[i] != 0) e = (e >> 1) & 0x7BEF;
    }
    // The source address is halved: an odd byte address reads the same texels.
    call_routine(routine, {texels + 1, address_of(4, 1), 0, 0, 0, 0, 0, 1, 6});
    expect_picture(routine == kRasterSpanTexKeyed ? "keyed 16-bit" : "shadow 16-bit");
  }
  EXPECT_EQ(get(4, 1), 0xFFFFu) << "texel 0 leaves the pixel";
  make_target(32, 4, 16, Clip{0, 0, 32, 4});
  put(0, 0, 0xFFFF);
  call_routine(kRasterSpanTexShadow, {texels + 2, address_of(0, 0), 0, 0, 0, 0, 0, 0, 1});
  EXPECT_EQ(get(0, 0), 0x7BEFu) << "a nonzero texel over 0xFFFF leaves 0x7BEF";
}

TEST_F(TexSpansTest, OpaqueSpanWritesEveryCountAtEveryAlignment) {
  const SpanCase base{0, 0, 0, 0, 0, 1, 0};
  for (int32_t start : {0, 1, 2, 3}) {
    // Counts of -1 and 0 must draw nothing. The others lie on and around multiples of 4 and 16 and
    // meet four start alignments, so a write past either end shows in the picture. From 33 pixels
    // on, the source runs into the next texture row.
    for (int32_t count : {-1, 0, 1, 3, 4, 15, 16, 17, 21, 33, 40}) {
      make_target(64, 8, 8, Clip{0, 0, 64, 8});
      SpanCase s = base;
      s.count = count;
      for (int32_t i = 0; i < count; ++i) expected_.at(8 + start + i, 4) = texel(i, 0);
      call_span(kRasterSpanTex, texel_address(0, 0), address_of(8 + start, 4), s);
      expect_picture("start " + std::to_string(start) + " count " + std::to_string(count));
    }
  }
}

}  // namespace
