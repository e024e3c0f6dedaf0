// Palette run conversions and the colour map copies.
#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

// Runs the palette converters over small tables in guest scratch memory and compares their output
// with formulas worked out here. Colours come in two layouts, byte triplets and 32-bit words with
// alpha in the top byte, and each converter takes a count, a source and a destination. The last
// test writes a range of the 256-byte colour map and reads the whole map back.
class PaletteConvertTest : public GfxTest {};

// Every 6-bit value through the run converters against the closed forms.
TEST_F(PaletteConvertTest, SixBitComponentsWidenByTheRoundedScaleOverAllValues) {
  const uint32_t src = scratch(3 * 64), trip = scratch(3 * 64), words = scratch(4 * 64);
  for (uint32_t v = 0; v < 64; ++v) {
    guest_w8(src + 3 * v, static_cast<uint8_t>(v));
    guest_w8(src + 3 * v + 1, static_cast<uint8_t>(63 - v));
    // Since 5 is odd, v * 5 modulo 64 hits each value once, so all three components cover the full
    // 6-bit range, each in its own order.
    guest_w8(src + 3 * v + 2, static_cast<uint8_t>((v * 5) & 63));
  }
  call_routine(kPalTripletsFrom6bit, {64, src, trip});
  call_routine(kPalColoursFrom6bit, {64, src, words});
  for (uint32_t v = 0; v < 64; ++v) {
    const uint32_t r = (v * 255 + 32) / 63, g = ((63 - v) * 255 + 32) / 63, b = (((v * 5) & 63) * 255 + 32) / 63;
    EXPECT_EQ(guest_r8(trip + 3 * v), r) << v;
    EXPECT_EQ(guest_r8(trip + 3 * v + 1), g) << v;
    EXPECT_EQ(guest_r8(trip + 3 * v + 2), b) << v;
    EXPECT_EQ(guest_r32(words + 4 * v), 0xFF000000u | r << 16 | g << 8 | b) << v;  // a run of 64: all opaque
  }
  EXPECT_EQ(guest_r8(trip), 0);
  // 32 * 255 + 32 = 8192, and 8192 / 63 gives 130.
  EXPECT_EQ(guest_r8(trip + 3 * 32), 130);
  EXPECT_EQ(guest_r8(trip + 3 * 63), 255);
}

TEST_F(PaletteConvertTest, EightBitComponentsNarrowByTheRoundedScaleOverAllValues) {
  const uint32_t src = scratch(3 * 256), out = scratch(3 * 256), words = scratch(4 * 256), out2 = scratch(3 * 256);
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t k = 0; k < 3; ++k) guest_w8(src + 3 * v + k, static_cast<uint8_t>(v ^ (k * 0x55)));
    // The word carries the same red, green and blue as the triplet, so both converters must give
    // equal bytes; the alpha of 0x80 must leave no trace.
    guest_w32(words + 4 * v, 0x80000000u | (v ^ 0x55) << 8 | v << 16 | (v ^ 0xAA));
  }
  call_routine(kPalTripletsTo6bit, {256, src, out});
  call_routine(kPalColoursTo6bit, {256, words, out2});
  for (uint32_t v = 0; v < 256; ++v) {
    for (uint32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(guest_r8(out + 3 * v + k), ((v ^ (k * 0x55)) * 63 + 128) / 255) << v << "/" << k;
      EXPECT_EQ(guest_r8(out2 + 3 * v + k), ((v ^ (k * 0x55)) * 63 + 128) / 255) << v << "/" << k;
    }
  }
  // 2 * 63 + 128 = 254 falls just short of 255 and gives 0, while 3 * 63 + 128 = 317 gives 1.
  EXPECT_EQ(guest_r8(out + 3 * 2), 0);
  EXPECT_EQ(guest_r8(out + 3 * 3), 1);
}

TEST_F(PaletteConvertTest, ColourWordsGetAlphaFromTheRunPositionAndLoseItAsTriplets) {
  const uint32_t src = scratch(3 * 256), words = scratch(4 * 256), back = scratch(3 * 256);
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w8(src + 3 * i, 1);
    guest_w8(src + 3 * i + 1, 2);
    guest_w8(src + 3 * i + 2, 3);
  }
  call_routine(kPalColoursFrom8bit, {256, src, words});
  // Position 255 alone gets alpha 0, so it takes a run of 256 to show it.
  for (uint32_t i = 0; i < 256; ++i) EXPECT_EQ(guest_r32(words + 4 * i), (i == 255 ? 0u : 0xFF000000u) | 0x010203u) << i;
  guest_w32(words, 0x80112233);
  call_routine(kPalColoursToTriplets, {256, words, back});
  EXPECT_EQ(guest_r8(back), 0x11);
  EXPECT_EQ(guest_r8(back + 1), 0x22);
  EXPECT_EQ(guest_r8(back + 2), 0x33);
  EXPECT_EQ(guest_r8(back + 3), 1);
}

TEST_F(PaletteConvertTest, NonPositiveCountsConvertNothing) {
  const uint32_t src = scratch(16), out = scratch(16);
  std::memset(guest_ptr(out), 0xEE, 16);
  for (uint32_t routine : {kPalTripletsFrom6bit, kPalColoursFrom6bit, kPalTripletsTo6bit, kPalColoursFrom8bit,
                           kPalColoursToTriplets, kPalColoursTo6bit}) {
    // 0xFFFFFFFF is -1 as a signed count; taken as unsigned it would run far past the 16-byte
    // buffers.
    for (uint32_t count : {0u, 0xFFFFFFFFu}) {
      call_routine(routine, {count, src, out});
      for (uint32_t i = 0; i < 16; ++i) ASSERT_EQ(guest_r8(out + i), 0xEE) << std::hex << routine;
    }
  }
}

TEST_F(PaletteConvertTest, ColourMapRangeWritesOnlyItsEntriesAndCopiesOutWhole) {
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kColourMap + i, static_cast<uint8_t>(i));
  const uint32_t src = scratch(16), out = scratch(256);
  for (uint32_t i = 0; i < 16; ++i) guest_w8(src + i, static_cast<uint8_t>(0xF0 + i));
  for (uint32_t count : {5u, 8u, 0u}) {
    call_routine(kPalSetColourMap, {10, count, src});
    call_routine(kPalGetColourMap, {out});
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t want = (i >= 10 && i < 10 + count) ? 0xF0 + i - 10 : i;
      ASSERT_EQ(guest_r8(out + i), want) << "count " << count << " entry " << i;
    }
    // Without this reset, entries 10 to 17 from the pass with count 8 would still differ when
    // count 0 is checked.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kColourMap + i, static_cast<uint8_t>(i));
  }
}

}  // namespace
