// The shadow palette and the display entries: setters, getters, the apply rule, fades, pixel
// values back to colours, the colour map built through the nearest-colour rules.
#include "tests/game/lib/gfx/gfx_fixture.h"

namespace {

// Checks the shadow palette of ARGB words, the display record's copy of it and the colour lookups
// that use the palette. The setters write both copies; if the screen state and depth allow, the
// change goes on to the display's apply routine, faked here so that its calls can be counted, and
// otherwise a changed flag stays set for a later apply. Pixel and colour conversions follow the
// format byte in the drawing context, so their tests set it before calling. At palette depths the
// colour search also reads the usable-entry flags and, once its pointer is set, the inverse cube.
class PaletteTest : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // Set after the base SetUp, which registers the library's own routines.
    apply = &fake_routine(kDispApplyPalette);
  }
  // A display entry holds red in its low byte, then green, blue and flags, so red and blue trade
  // places compared with the shadow's ARGB word.
  static uint32_t display_entry(uint32_t i) { return guest_r32(kDisplayObject + kDisplayPaletteEntries + 4 * i); }
  static uint32_t shadow(uint32_t i) { return guest_r32(kShadowPalette + 4 * i); }
  static uint8_t changed() { return guest_r8(kDisplayObject + kDisplayPaletteChanged); }
  FakeRoutine* apply = nullptr;
};

TEST_F(PaletteTest, SettersFillBothCopiesInTheirFormats) {
  const uint32_t six = scratch(9);
  const uint8_t comps[] = {0, 32, 63, 11, 48, 1, 63, 63, 63};
  guest_write(six, comps, 9);
  call_routine(kPalSetEntries6bit, {4, 3, six});
  EXPECT_EQ(shadow(4), 0xFF0082FFu);  // 0, 130, 255
  EXPECT_EQ(display_entry(4), 0x00FF8200u);
  // The values fit 4 * v + v / 16: 11 gives 44 + 0 and 48 gives 192 + 3. The rounded scale of the
  // run converters would give 45 and 194, so the two widenings are not interchangeable.
  EXPECT_EQ(shadow(5), 0xFF2CC304u);  // 11 -> 44, 48 -> 195, 1 -> 4
  EXPECT_EQ(shadow(6), 0xFFFFFFFFu);
  EXPECT_EQ(shadow(3), 0u);
  EXPECT_EQ(shadow(7), 0u);

  const uint32_t words = scratch(4);
  guest_w32(words, 0x12345678);
  call_routine(kPalSetEntriesArgb, {200, 1, words});
  EXPECT_EQ(shadow(200), 0x12345678u);
  EXPECT_EQ(display_entry(200), 0x00785634u);  // red 0x34, green 0x56, blue 0x78, flags 0

  const uint32_t trip = scratch(3);
  const uint8_t t[] = {255, 130, 7};
  guest_write(trip, t, 3);
  call_routine(kPalSetEntries, {0, 1, trip});
  EXPECT_EQ(shadow(0), 0xFFFF8207u);
  const uint32_t out = scratch(16);
  call_routine(kPalGetEntries6bit, {0, 1, out});
  EXPECT_EQ(guest_r8(out), 63);
  EXPECT_EQ(guest_r8(out + 1), 32);
  // 7 >> 2 is 1, where the rounded scale (7 * 63 + 128) / 255 would give 2; the getter's results
  // fit a plain shift.
  EXPECT_EQ(guest_r8(out + 2), 1);
  call_routine(kPalGetEntries, {0, 1, out});
  EXPECT_EQ(guest_r8(out), 255);
  EXPECT_EQ(guest_r8(out + 1), 130);
  EXPECT_EQ(guest_r8(out + 2), 7);
  call_routine(kPalGetEntriesArgb, {200, 1, out});
  EXPECT_EQ(guest_r32(out), 0x12345678u);
  guest_w32(out, 0xEEEEEEEE);
  // A count of 0 must leave the caller's buffer as it was.
  call_routine(kPalGetEntriesArgb, {200, 0, out});
  EXPECT_EQ(guest_r32(out), 0xEEEEEEEEu);
}

TEST_F(PaletteTest, ChangesReachTheDisplayOnlyWhenAPaletteDisplayIsUp) {
  struct Case {
    uint32_t state, depth;
    bool applied;
  };
  // Both conditions must hold: states 7 and 1 apply at 8 and 4 bits, state 7 fails at 16 bits, and
  // states 0 and 6 fail even at 8.
  const Case cases[] = {{0, 8, false}, {7, 16, false}, {7, 8, true}, {1, 4, true}, {6, 8, false}};
  const uint32_t trip = scratch(3);
  for (const Case& k : cases) {
    apply->calls.clear();
    guest_w32(kScreenState, k.state);
    guest_w32(kScreenDepth, k.depth);
    call_routine(kPalSetEntries, {0, 1, trip});
    EXPECT_EQ(apply->calls.size(), k.applied ? 1u : 0u) << k.state << "/" << k.depth;
    EXPECT_EQ(changed(), k.applied ? 0 : 1) << k.state << "/" << k.depth;
    if (k.applied) {
      EXPECT_EQ(apply->calls[0].stack[0], kDisplayObject);
    }
  }
  // Pending since the 8-bit display was not up: applied once when it is, then nothing more.
  guest_w32(kScreenState, 0);
  call_routine(kPalSetEntries, {0, 1, trip});
  apply->calls.clear();
  // The display is still down, so this call must neither apply nor drop the pending change, which
  // the later calls rely on.
  call_routine(kPalApplyPending, {0});
  EXPECT_TRUE(apply->calls.empty());
  guest_w32(kScreenState, 7);
  guest_w32(kScreenDepth, 8);
  call_routine(kPalApplyPending, {0});
  // The first call cleared the changed flag, so this second one finds nothing to do.
  call_routine(kPalApplyPending, {0});
  EXPECT_EQ(apply->calls.size(), 1u);
  EXPECT_EQ(changed(), 0);
}

TEST_F(PaletteTest, CopyToDisplayRewritesEveryEntryOfTheNamedRecord) {
  for (uint32_t i = 0; i < 256; ++i) guest_w32(kShadowPalette + 4 * i, 0xFF000000u | i << 16 | (255 - i) << 8 | (i ^ 0x5A));
  const uint32_t other = scratch(kDisplayObjectBytes);
  call_routine(kPalCopyToDisplay, {other});
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(guest_r32(other + kDisplayPaletteEntries + 4 * i), i | (255 - i) << 8 | (i ^ 0x5A) << 16) << i;
  }
  EXPECT_EQ(guest_r8(other + kDisplayPaletteChanged), 1);
  EXPECT_EQ(display_entry(9), 0u);  // the static record is another record
  // A record argument of 0 selects the static display record.
  call_routine(kPalCopyToDisplay, {0});
  EXPECT_EQ(display_entry(9), 9u | 246u << 8 | (9u ^ 0x5A) << 16);
  EXPECT_TRUE(apply->calls.empty());
}

TEST_F(PaletteTest, ScaleEntriesMultipliesByAFractionOf32FromTheFirstEntry) {
  const uint32_t src = scratch(768), dst = scratch(768);
  for (uint32_t i = 0; i < 768; ++i) guest_w8(src + i, static_cast<uint8_t>(255 - i % 256));
  for (uint32_t factor : {0u, 1u, 16u, 31u, 32u}) {
    call_routine(kPalScaleEntries, {src, dst, factor, 30, 10});
    for (uint32_t i = 0; i < 30; ++i) {
      // The first entry, 10, moves the source on by 30 bytes while the output starts at dst. At
      // factor 16 the first byte is 225 * 16 >> 5 = 112; factor 32 copies unchanged.
      ASSERT_EQ(guest_r8(dst + i), (factor * guest_r8(src + 30 + i)) >> 5) << factor << "/" << i;
    }
  }
  call_routine(kPalScaleEntries, {src, dst, 16, 1, 0});
  EXPECT_EQ(guest_r8(dst), 127);
}

TEST_F(PaletteTest, PixelValuesWidenToColoursByTheContextDepth) {
  struct Case {
    uint8_t format;
    uint32_t pixel, colour;
  };
  guest_w32(kShadowPalette + 4 * 200, 0x80102030);
  // The 5- and 6-bit fields are shifted up with their low bits left 0, so full white at 16 bits
  // comes back as F8FCF8, not FFFFFF. Palette depths return the whole shadow word, alpha included.
  const Case cases[] = {{kFormat16, 0xFFFF, 0xF8FCF8}, {kFormat16, 0xF800, 0xF80000}, {kFormat16, 0x07E0, 0x00FC00},
                        {kFormat15, 0x7FFF, 0xF8F8F8}, {kFormat15, 0x001F, 0x0000F8}, {kFormat24, 0xABCDEF, 0xABCDEF},
                        {kFormat32, 0xFF123456, 0xFF123456}, {kFormat8, 200, 0x80102030}, {kFormat4, 200, 0x80102030}};
  for (const Case& k : cases) {
    guest_w8(kDrawContext + kBmpFormat, k.format);
    EXPECT_EQ(call_routine(kGfxPixelToRgb, {k.pixel}), k.colour) << std::hex << int{k.format} << " " << k.pixel;
  }
  guest_w8(kDrawContext + kBmpFormat, kFormat8);
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kGfxPixelToRgb, {256}); }).empty());
  guest_w8(kDrawContext + kBmpFormat, kFormat16);
  EXPECT_FALSE(fatal_message_of([&] { call_routine(kGfxPixelToRgb, {0x10000}); }).empty());
  // One stop for each out-of-range value, 256 at 8 bits and 0x10000 at 16, and none from the table
  // of cases above.
  EXPECT_EQ(fatal->calls.size(), 2u);
}

TEST_F(PaletteTest, ColourMapHoldsTheNearestUsableIndexOfEachConvertedColour) {
  // Screen palette: 64 greys in entries 0..63 (even ones unusable), the rest black.
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t v = i < 64 ? i * 4 : 0;
    guest_w32(kShadowPalette + 4 * i, 0xFF000000u | v << 16 | v << 8 | v);
    // Black shows that the flags count: entry 0 and entries 64 to 255 match it exactly but are
    // unusable, so the answer is entry 1, grey 4.
    guest_w8(kUsableEntries + i, (i < 64 && i % 2 == 1) ? 1 : 0);
  }
  guest_w8(kDrawContext + kBmpFormat, kFormat16);  // a 16-bit screen still gets palette indexes
  const uint32_t six = scratch(768);
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w8(six + 3 * i, static_cast<uint8_t>(i % 64));
    guest_w8(six + 3 * i + 1, static_cast<uint8_t>((i * 3) % 64));
    guest_w8(six + 3 * i + 2, static_cast<uint8_t>((i * 7) % 64));
  }
  guest_w8(kColourMap + 255, 0x77);
  call_routine(kPalBuildColourMap6bit, {0, 255, six});
  for (uint32_t i = 0; i < 255; ++i) {
    const int32_t r = static_cast<int32_t>(pal_6_to_8(i % 64)), g = static_cast<int32_t>(pal_6_to_8((i * 3) % 64)),
                  b = static_cast<int32_t>(pal_6_to_8((i * 7) % 64));
    int32_t best = 99999, index = 0;
    for (int32_t e = 1; e < 64; e += 2) {
      const int32_t v = e * 4, d = (r - v) * (r - v) + (g - v) * (g - v) + (b - v) * (b - v);
      // The strict comparison keeps the lowest index when two greys are equally near.
      if (d < best) {
        best = d;
        index = e;
      }
    }
    ASSERT_EQ(guest_r8(kColourMap + i), index) << i;
  }
  // The count of 255 stops one short of the last entry, so its marker must survive.
  EXPECT_EQ(guest_r8(kColourMap + 255), 0x77);
  EXPECT_EQ(guest_r8(kDrawContext + kBmpFormat), kFormat16);

  const uint32_t words = scratch(1024);
  for (uint32_t i = 0; i < 256; ++i) guest_w32(words + 4 * i, 0x00FFFFFFu);
  call_routine(kPalBuildColourMapArgb, {0, 2, words});
  // White is nearest to grey 252 in entry 63, the brightest usable one; the zero alpha of the
  // source words plays no part.
  EXPECT_EQ(guest_r8(kColourMap), 63);
  EXPECT_EQ(guest_r8(kColourMap + 1), 63);
}

TEST_F(PaletteTest, RgbToPixelAtPaletteDepthsSearchesOnlyUsableEntriesLowestFirst) {
  guest_w8(kDrawContext + kBmpFormat, kFormat8);
  guest_w8(kUsableEntries + 10, 1);
  guest_w8(kUsableEntries + 20, 1);
  // Entries 10 and 20 hold the same colour, so the tie goes to the lower index.
  EXPECT_EQ(call_routine(kGfxRgbToPixel, {0}), 10u);
  std::memset(guest_ptr(kUsableEntries), 0, 256);
  // With no usable entry the search falls back to index 0.
  EXPECT_EQ(call_routine(kGfxRgbToPixel, {0x123456}), 0u);
  const uint32_t cube = scratch(kInverseCubeCells);
  guest_w8(cube + inverse_cube_cell(0x12, 0x34, 0x56), 99);
  guest_w32(kInverseCubePointer, cube);
  // The usable flags are still all 0, so 99 can only come from the cube cell.
  EXPECT_EQ(call_routine(kGfxRgbToPixel, {0x123456}), 99u);
  struct Case {
    uint8_t format;
    uint32_t colour, pixel;
  };
  const Case cases[] = {{kFormat16, 0xFF0000, 0xF800}, {kFormat15, 0xFF0000, 0x7C00}, {kFormat16, 0x00FF00, 0x07E0},
                        {kFormat24, 0xFF123456, 0xFF123456}, {kFormat32, 0x01020304, 0x01020304}, {kFormat1, 0xFFFFFF, 0}};
  for (const Case& k : cases) {
    guest_w8(kDrawContext + kBmpFormat, k.format);
    EXPECT_EQ(call_routine(kGfxRgbToPixel, {k.colour}), k.pixel) << std::hex << k.colour;
  }
}

TEST_F(PaletteTest, RemapPixelsReplacesEachByteThroughTheTable) {
  const uint32_t pixels = scratch(300), table = scratch(256);
  for (uint32_t i = 0; i < 300; ++i) guest_w8(pixels + i, static_cast<uint8_t>(i));
  for (uint32_t i = 0; i < 256; ++i) guest_w8(table + i, static_cast<uint8_t>(255 - i));
  call_routine(kPalRemapPixels, {pixels, table, 0});
  EXPECT_EQ(guest_r8(pixels + 5), 5);
  call_routine(kPalRemapPixels, {pixels, table, 299});
  for (uint32_t i = 0; i < 299; ++i) ASSERT_EQ(guest_r8(pixels + i), 255 - (i & 0xFF)) << i;
  // The byte just past the count keeps 299 & 0xFF = 43; the table would have made it 212.
  EXPECT_EQ(guest_r8(pixels + 299), 299 & 0xFF);
}

}  // namespace
