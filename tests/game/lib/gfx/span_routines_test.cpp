// The span routines against a reference written from their pixel rules, pixel for pixel on a
// fenced target: every rule, the depths the depth-selecting spans serve, counts around the fast
// paths' steps, and the spans that read the source in order.
#include <random>

#include "tests/game/lib/gfx/sprite_fixture.h"

namespace {

using spritetest::u;

// Each rule fixes what a span does with one source value: whether it goes through the colour map
// first, whether a key value leaves the destination alone, and whether the old destination byte
// takes part in the result. rule_pixel gives each one its meaning.
enum class Rule { kOpaque, kKeyed, kMappedKeyed, kMapped, kKeyedShadow, kMappedShadow, kBlend };

struct SpanRow {
  uint32_t address;
  Rule rule;
  const char* name;
  bool all_depths;  // 8, 16 and 32-bit targets; else bytes only
  // When set, a count below 1 still writes one pixel, so counts of 0 and -3 both expect a single
  // pixel. When clear, such counts write nothing.
  bool at_least_one;
};
// The main test walks this table, so a span added here is run at every count and alignment. Its
// two flags must match the routine, because the expected picture is built from them.
const SpanRow kSpans[] = {
    {kBmpSpanOpaque, Rule::kOpaque, "opaque", true, false},
    {kBmpSpanKeyed, Rule::kKeyed, "keyed", true, false},
    {kBmpSpanMappedKeyed, Rule::kMappedKeyed, "mapped keyed", false, false},
    {kBmpSpanMapped, Rule::kMapped, "mapped", false, true},
    {kBmpSpanKeyedShadow, Rule::kKeyedShadow, "keyed shadow", false, true},
    {kBmpSpanMappedShadow, Rule::kMappedShadow, "mapped shadow", false, true},
    {kBmpSpanBlend, Rule::kBlend, "blend", false, false},
};

constexpr uint32_t kSource = 0x3600000;
// Holds one 32-bit source column per destination pixel. The spans fetch their source pixel through
// it, so columns may repeat or run backwards.
constexpr uint32_t kTable = 0x3610000;
constexpr uint32_t kBlend = 0x3620000;
// In pixels. The byte length of a source row is this times the pixel size, so row 1 starts at 50,
// 100 or 200 bytes for 8, 16 and 32 bits.
constexpr int32_t kSourceWidth = 50;

// Sets up the lookup tables that the spans and rule_pixel both read, so the reference and the
// routine work from the same guest memory.
class SpanTest : public SpriteTest {
 protected:
  void SetUp() override {
    SpriteTest::SetUp();
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w8(kColourMap + i, static_cast<uint8_t>(i ^ 0x0F));  // 0xF0 maps to the key, 0xF1 to the shadow
      // No byte remaps to itself, since 5i + 3 = i modulo 256 would need 4i + 3 to be a multiple
      // of 256, and it is odd. A shaded pixel therefore always differs from one left alone.
      guest_w8(kRemapTable + i, static_cast<uint8_t>(i * 5 + 3));
    }
    guest_w8(kColourMap + 7, 255);  // another index mapped to the key
    install_blend_table(kBlend);
  }

  // Source rows of `bytes` bytes a pixel, often holding the key, shadow and zero values.
  void fill_source(uint32_t bytes, std::mt19937& rng) {
    const uint8_t special[] = {0, 253, 254, 255, 7, 0xF0, 0xF1};
    // Fills four rows, of which the main test reads row 1. About a third of the bytes are replaced
    // by special values, which plain random bytes would seldom hit.
    for (uint32_t i = 0; i < 4 * kSourceWidth * bytes; ++i) {
      uint8_t v = static_cast<uint8_t>(rng());
      if (rng() % 3 == 0) v = special[rng() % 7];
      guest_w8(kSource + i, v);
    }
    // Whole 16- and 32-bit pixels of value 0 and of value 255 now and then.
    for (uint32_t p = 0; p < 4 * kSourceWidth; p += 5) {
      for (uint32_t k = 0; k < bytes; ++k) guest_w8(kSource + p * bytes + k, 0);
    }
    // Runs after the zero pass, so where both hit, as at pixel 30, the value is 255. Byte-sized
    // pixels need no such pass, as 255 is already among the special values.
    for (uint32_t p = 2; bytes > 1 && p < 4 * kSourceWidth; p += 7) {
      guest_w8(kSource + p * bytes, 255);
      for (uint32_t k = 1; k < bytes; ++k) guest_w8(kSource + p * bytes + k, 0);
    }
  }
};

// The pixel rule of a span for source value s over destination d; false leaves d.
bool rule_pixel(Rule rule, uint32_t bytes, uint32_t s, uint32_t d, uint32_t& out) {
  auto map = [](uint32_t v) { return uint32_t{guest_r8(kColourMap + v)}; };
  // Below 254 the value is written as it is, 254 replaces the destination by its remap, and 255
  // leaves it alone.
  auto shadow = [&](uint32_t v) {
    if (v < 254) {
      out = v;
      return true;
    }
    if (v == 254) {
      out = guest_r8(kRemapTable + d);
      return true;
    }
    return false;
  };
  switch (rule) {
    case Rule::kOpaque: out = s; return true;
    // The key depends on the depth: 255 for byte pixels, 0 for wider ones. A wide pixel of value
    // 255 is thus drawn, and a zero byte is too.
    case Rule::kKeyed: out = s; return s != (bytes == 1 ? 255u : 0u);
    // The key test comes after the mapping: source 0xF0 maps to 255 and is skipped, while source
    // 255 maps to 0xF0 and is written.
    case Rule::kMappedKeyed: out = map(s); return out != 255;
    case Rule::kMapped: out = map(s); return true;
    case Rule::kKeyedShadow: return shadow(s);
    case Rule::kMappedShadow: return shadow(map(s));
    // The blend table holds 32-bit row addresses indexed by the source value, and the destination
    // byte selects the entry within that row.
    case Rule::kBlend: out = guest_r8(guest_r32(kBlend + 4 * s) + d); return true;
  }
  return false;
}

TEST_F(SpanTest, EveryRuleWritesThePixelsOfItsReference) {
  // The fixed seed makes each run draw the same data, so a failing case can be repeated.
  std::mt19937 rng(5);
  const int32_t counts[] = {-3, 0, 1, 2, 3, 4, 5, 15, 16, 17, 19, 40};
  for (const SpanRow& row : kSpans) {
    for (uint8_t format : {kFormat8, kFormat16, kFormat32}) {
      if (!row.all_depths && format != kFormat8) continue;
      for (int32_t count : counts) {
        for (int32_t first : {0, 1, 3}) {  // destination alignment
          const spritetest::Target t = target(format, 64, 4, 0, 0, 64, 4);
          const uint32_t bytes = t.bits / 8;
          fill_source(bytes, rng);
          for (uint32_t k = 0; k < 64; ++k) guest_w32(kTable + 4 * k, rng() % kSourceWidth);
          call_routine(kBmpSpanSetSource, {kSource, kTable});
          const auto before = area(t);
          auto want = before;
          // The loop below does not run for zero or negative n, so want then stays equal to before
          // and any write by the span shows.
          const int32_t n = row.at_least_one && count < 1 ? 1 : count;
          for (int32_t i = 0; i < n; ++i) {
            const uint32_t e = guest_r32(kTable + 4 * u(i));
            uint32_t s = 0;
            // Assembles the pixel low byte first from row 1, at the column the table names for
            // this destination pixel.
            for (uint32_t k = 0; k < bytes; ++k) s |= uint32_t{guest_r8(kSource + kSourceWidth * bytes + e * bytes + k)} << (8 * k);
            uint32_t out = 0;
            if (rule_pixel(row.rule, bytes, s, pixel_at(before, t, first + i, 1), out)) set_pixel(want, t, first + i, 1, out);
          }
          // Four distinct values, so a register that is lost or swapped with another shows in the
          // checks after the call.
          const uint32_t keep_ebx = cpu.ebx = 0x1111, keep_esi = cpu.esi = 0x2222, keep_edi = cpu.edi = 0x3333,
                         keep_ebp = cpu.ebp = 0x4444;
          // The arguments are the destination byte offset, here row 1 at pixel first, the source
          // row's byte offset, and the count in pixels.
          call_routine(row.address, {t.pitch + u(first) * bytes, kSourceWidth * bytes, u(count)});
          expect_picture(area(t), want, t.pitch,
                         std::string(row.name) + " bits " + std::to_string(t.bits) + " count " +
                             std::to_string(count) + " at " + std::to_string(first));
          EXPECT_EQ(cpu.ebx, keep_ebx);
          EXPECT_EQ(cpu.esi, keep_esi);
          EXPECT_EQ(cpu.edi, keep_edi);
          EXPECT_EQ(cpu.ebp, keep_ebp);
        }
      }
    }
  }
}

TEST_F(SpanTest, NamedValuesOfTheRules) {
  // Source columns 0..5 hold 0, 255, 253, 254, 7, 0xF0; the destination bytes are 40..45.
  const uint8_t source[] = {0, 255, 253, 254, 7, 0xF0};
  struct Case {
    uint32_t address;
    const char* name;
    uint8_t want[6];
  };
  const uint8_t shaded = static_cast<uint8_t>(43 * 5 + 3);  // the remap of destination byte 3
  // Pixels left alone keep their starting bytes 40 to 45. In the mapped rows 7 and 0xF0 both map
  // to 255, which leaves 44 and 45, while 254 becomes 0xF1 and is written plainly.
  const Case cases[] = {
      {kBmpSpanKeyed, "keyed skips 255 and writes 0", {0, 41, 253, 254, 7, 0xF0}},
      {kBmpSpanMappedKeyed, "mapped keyed tests the mapped value", {0x0F, 0xF0, 0xF2, 0xF1, 44, 45}},
      {kBmpSpanKeyedShadow, "254 remaps the destination", {0, 41, 253, shaded, 7, 0xF0}},
      {kBmpSpanMappedShadow, "mapped 254 remaps", {0x0F, 0xF0, 0xF2, 0xF1, 44, 45}},
  };
  for (const Case& k : cases) {
    const spritetest::Target t = target(kFormat8, 16, 1, 0, 0, 16, 1);
    for (uint32_t i = 0; i < 6; ++i) {
      guest_w8(kSource + i, source[i]);
      guest_w32(kTable + 4 * i, i);
      guest_w8(t.image + i, static_cast<uint8_t>(40 + i));
    }
    call_routine(kBmpSpanSetSource, {kSource, kTable});
    call_routine(k.address, {0, 0, 6});
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(guest_r8(t.image + i), k.want[i]) << k.name << " pixel " << i;
  }
  // The mapped shadow span over 0xF1 (mapped to 254) shades the destination.
  const spritetest::Target t = target(kFormat8, 16, 1, 0, 0, 16, 1);
  // None of the six source values above maps to 254, so this pixel is what reaches the remap after
  // mapping: 90 * 5 + 3 = 453, stored as 197.
  guest_w8(kSource, 0xF1);
  guest_w32(kTable, 0);
  guest_w8(t.image, 90);
  call_routine(kBmpSpanSetSource, {kSource, kTable});
  call_routine(kBmpSpanMappedShadow, {0, 0, 1});
  EXPECT_EQ(guest_r8(t.image), static_cast<uint8_t>(90 * 5 + 3));
}

TEST_F(SpanTest, KeyedSpansOnDeeperTargetsSkipZeroAndWrite255) {
  for (uint8_t format : {kFormat16, kFormat15, kFormat24, kFormat32}) {
    const spritetest::Target t = target(format, 8, 1, 0, 0, 8, 1);
    const uint32_t bytes = format == kFormat24 ? 4 : t.bits / 8;  // 24-bit targets take 32-bit pixels
    for (uint32_t i = 0; i < 4 * bytes; ++i) guest_w8(kSource + i, 0);
    // Sets the low byte of the second pixel, giving it the value 255. The first pixel stays 0, the
    // key at these depths.
    guest_w8(kSource + bytes, 255);
    for (uint32_t i = 0; i < 2; ++i) guest_w32(kTable + 4 * i, i);
    call_routine(kBmpSpanSetSource, {kSource, kTable});
    const auto before = area(t);
    call_routine(kBmpSpanKeyed, {0, 0, 2});
    const auto after = area(t);
    for (uint32_t k = 0; k < bytes; ++k) {
      EXPECT_EQ(after[spritetest::kFence + k], before[spritetest::kFence + k]) << int{format} << ": value 0 is the key";
    }
    EXPECT_EQ(after[spritetest::kFence + bytes], 255) << int{format};
    for (uint32_t k = 1; k < bytes; ++k) EXPECT_EQ(after[spritetest::kFence + bytes + k], 0) << int{format};
  }
}

TEST_F(SpanTest, DoublingAndCopyingSpansReadTheSourceInOrder) {
  struct Case {
    uint32_t address;
    int32_t count;
    std::vector<uint8_t> want;  // of source bytes b0 = 10, b1 = 11, ...
  };
  // Whole groups of four output pixels take two source bytes, each doubled. The one to three left
  // over all repeat the next source byte: for 7 the groups give 10, 10, 11, 11 and the rest is 12,
  // 12, 12.
  auto doubled = [](int32_t n) {
    std::vector<uint8_t> v;
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) {
      for (uint8_t b : {k / 2, k / 2, k / 2 + 1, k / 2 + 1}) v.push_back(static_cast<uint8_t>(10 + b));
    }
    for (; k < n; ++k) v.push_back(static_cast<uint8_t>(10 + (n / 4) * 2));
    return v;
  };
  auto copied = [](int32_t n) {
    std::vector<uint8_t> v;
    for (int32_t i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(10 + i));
    return v;
  };
  // These expectations are written out by hand, independent of the two helpers. Counts of zero or
  // less must write nothing.
  std::vector<Case> cases = {{kBmpSpanDouble, 6, {10, 10, 11, 11, 12, 12}}, {kBmpSpanDouble, 7, {10, 10, 11, 11, 12, 12, 12}},
                             {kBmpSpanDouble, 0, {}},                         {kBmpSpanDouble, -4, {}},
                             {kBmpSpanCopy, 0, {}},                           {kBmpSpanCopy, -1, {}}};
  for (int32_t n : {1, 2, 3, 4, 5, 15, 16, 17, 18, 19, 33}) {
    cases.push_back({kBmpSpanDouble, n, doubled(n)});
    cases.push_back({kBmpSpanCopy, n, copied(n)});
  }
  for (const Case& k : cases) {
    for (int32_t first : {0, 1, 2, 3}) {
      const spritetest::Target t = target(kFormat8, 48, 1, 0, 0, 48, 1);
      for (uint32_t i = 0; i < 40; ++i) guest_w8(kSource + 5 + i, static_cast<uint8_t>(10 + i));
      // Only the source base is set, because these spans take consecutive bytes from base plus
      // offset, here 5, and need no column table.
      guest_w32(kSpanSourceBase, kSource);
      auto want = area(t);
      for (size_t i = 0; i < k.want.size(); ++i) want[spritetest::kFence + u(first) + i] = k.want[i];
      call_routine(k.address, {u(first), 5, u(k.count)});
      expect_picture(area(t), want, t.pitch,
                     std::string(k.address == kBmpSpanDouble ? "double" : "copy") + " count " +
                         std::to_string(k.count) + " at " + std::to_string(first));
    }
  }
}

TEST_F(SpanTest, SetUpRoutinesStoreTheSpanStateAndAnswerTheTable) {
  // Each setter answers its last argument. The final check shows that setting the blend table
  // leaves the source base as it was.
  EXPECT_EQ(call_routine(kBmpSpanSetSource, {0x1234, 0x5678}), 0x5678u);
  EXPECT_EQ(guest_r32(kSpanSourceBase), 0x1234u);
  EXPECT_EQ(guest_r32(kSpanColumnTable), 0x5678u);
  EXPECT_EQ(call_routine(kBmpSpanSetBlendTable, {0x9ABC}), 0x9ABCu);
  EXPECT_EQ(guest_r32(kSpanBlendTable), 0x9ABCu);
  EXPECT_EQ(guest_r32(kSpanSourceBase), 0x1234u);
}

}  // namespace
