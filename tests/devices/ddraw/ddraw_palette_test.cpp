// Palettes: creation from a colour table, entries read and written within 256, new screens
// (screen_generation), the shown palette's presents and whole-palette time, reference counts,
// removal, and the table growing by doubling.
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/devices/ddraw/ddraw_fixture.h"

namespace {

// Exercises palettes through their guest methods and compares the result with the host-side RGB
// bytes, the palette table, the screen generation and the present counters. The tests build their
// entry arrays in guest memory from a known colour pattern, and for change counting from what the
// palette holds at that moment. Attachment to the primary decides whether a change is presented
// and timed. The last tests follow a palette's counts to zero and check what its removal does to
// surfaces and to the table.
class DdrawPaletteTest : public DdrawTest {
 protected:
  // Gives each entry a distinct colour and sets two bits in the flags byte, so a test that masks
  // with 0xFFFFFF also shows that the flags are dropped. Entry 100 is red 100, green 155, blue 44
  // (300 less 256).
  static uint32_t colour(uint32_t i) {
    return pal_entry(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 3)) | 0xC0000000u;
  }
  // Packs three host bytes in the same order as an entry word. An unknown palette gives
  // 0xFFFFFFFF, which cannot be mistaken for a colour because the top byte of a packed one is 0.
  uint32_t rgb_of(uint32_t palette, uint32_t i) {
    const uint8_t* rgb = ddraw_palette_rgb(palette);
    return rgb ? pal_entry(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]) : 0xFFFFFFFFu;
  }
  // SetEntries of `count` entries from `first` in which exactly `changes` differ from what the
  // palette holds.
  uint32_t set_with_changes(uint32_t palette, uint32_t first, uint32_t count, uint32_t changes) {
    // Flipping the lowest red bit is enough to make an entry differ. The array is built from the
    // present contents, so repeated calls need no reset; entries past 255 take 0 as their present
    // value and are beyond what the palette can store.
    uint32_t table = entries(count, [&](uint32_t k) {
      uint32_t n = first + k;
      uint32_t now = n < 256 ? rgb_of(palette, n) : 0;
      return k < changes ? (now ^ 0x000001u) : now;
    });
    return com(palette, kPalSetEntries, {0, first, count, table});
  }
};

TEST_F(DdrawPaletteTest, CreatePaletteTakesRedGreenBlueOfTheColourTable) {
  uint32_t p = create_palette(colour);
  ASSERT_NE(p, 0u);
  EXPECT_EQ(guest_r32(p), ddraw_method_tables().palette);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(rgb_of(p, i), colour(i) & 0xFFFFFF) << i;
  // Without a colour table the palette must start all black rather than with leftover bytes.
  uint32_t blank = create_palette_from(0);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(rgb_of(blank, i), 0u) << i;
}

TEST_F(DdrawPaletteTest, GetEntriesWritesRecordsWithZeroFlagsUpToEntry255) {
  uint32_t p = create_palette(colour);
  struct Row {
    uint32_t first, count, written;
  };
  // The rows cover both ends of the range: 250+10 stops after 6 entries, 256 starts beyond the
  // end, and a count of 0xFFFFFFFF must be cut to 256 without first + count wrapping.
  const Row rows[] = {{0, 256, 256}, {10, 5, 5}, {250, 10, 6}, {255, 1, 1}, {256, 4, 0}, {3, 0, 0}, {0, 0xFFFFFFFF, 256}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + "+" + std::to_string(row.count));
    // One record more than a palette can fill, so that even the full 256-entry read has a filled
    // record after it to check.
    uint32_t out = scratch(4 * 257);
    std::memset(guest_ptr(out), 0xAB, 4 * 257);
    EXPECT_EQ(com(p, kPalGetEntries, {0, row.first, row.count, out}), kDdOk);
    for (uint32_t k = 0; k < row.written; ++k) ASSERT_EQ(guest_r32(out + 4 * k), colour(row.first + k) & 0xFFFFFF) << k;
    EXPECT_EQ(guest_r32(out + 4 * row.written), 0xABABABABu);
  }
}

TEST_F(DdrawPaletteTest, SetEntriesWritesWithin256AndIgnoresFlags) {
  uint32_t p = create_palette_from(0);
  // The array has 100 entries but only 56 fit from 200 on: entry 255 takes element 55 and the rest
  // is ignored.
  uint32_t table = entries(100, [](uint32_t k) { return pal_entry(1, 2, static_cast<uint8_t>(k)) | 0xFF000000u; });
  EXPECT_EQ(com(p, kPalSetEntries, {0, 200, 100, table}), kDdOk);
  for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(rgb_of(p, i), 0u) << i;
  for (uint32_t i = 200; i < 256; ++i) ASSERT_EQ(rgb_of(p, i), pal_entry(1, 2, static_cast<uint8_t>(i - 200))) << i;
  EXPECT_EQ(com(p, kPalSetEntries, {0, 256, 1, table}), kDdOk);  // entirely beyond: nothing
}

TEST_F(DdrawPaletteTest, SixtyFourChangedEntriesMakeANewScreen) {
  uint32_t p = create_palette(colour);
  struct Row {
    uint32_t first, count, changes;
    int32_t rises;
  };
  // What counts is the number of entries that differ, not the number passed: 256 passed with 63
  // changes is no new screen, while a partial set of 64 with 64 changes is. In the row 200+100
  // only the 56 entries up to 255 exist, which stays under the limit.
  const Row rows[] = {
      {0, 256, 63, 0},   {0, 256, 64, 1},   {0, 256, 256, 1}, {100, 64, 64, 1},
      {0, 256, 0, 0},    {200, 100, 56, 0},  {192, 64, 64, 1}, {0, 63, 63, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.first) + "+" + std::to_string(row.count) + " changing " +
                 std::to_string(row.changes));
    int32_t before = screen_generation();
    EXPECT_EQ(set_with_changes(p, row.first, row.count, row.changes), kDdOk);
    // Compared as a difference because the generation carries over from row to row; 256 changes in
    // one call still raise it by one.
    EXPECT_EQ(screen_generation() - before, row.rises);
    EXPECT_EQ(ddraw_state().screen_generation, static_cast<uint32_t>(screen_generation()));
  }
}

TEST_F(DdrawPaletteTest, OnlyTheShownPalettePresentsAndAlwaysDoes) {
  uint32_t primary = create_primary(true);
  uint32_t other = create_surface(32, 32);
  uint32_t shown = create_palette(colour);
  uint32_t elsewhere = create_palette(colour);
  ASSERT_EQ(com(primary, kSurfSetPalette, {shown}), kDdOk);
  ASSERT_EQ(com(other, kSurfSetPalette, {elsewhere}), kDdOk);

  // Changes all 256 entries, the strongest case, on a palette attached to an ordinary surface: no
  // present and no time recorded.
  EXPECT_EQ(set_with_changes(elsewhere, 0, 256, 256), kDdOk);
  EXPECT_EQ(present_stats().kind[kPresentPalette], 0u);
  EXPECT_DOUBLE_EQ(ddraw_state().whole_palette_ms, -1000.0);

  host_clock_advance(40);
  EXPECT_EQ(set_with_changes(shown, 0, 256, 0), kDdOk);  // nothing changed: presents all the same
  EXPECT_EQ(present_stats().kind[kPresentPalette], 1u);
  EXPECT_DOUBLE_EQ(ddraw_state().whole_palette_ms, -1000.0);

  EXPECT_EQ(set_with_changes(shown, 0, 255, 255), kDdOk);  // not the whole palette
  EXPECT_DOUBLE_EQ(ddraw_state().whole_palette_ms, -1000.0);
  EXPECT_EQ(set_with_changes(shown, 1, 256, 5), kDdOk);  // not from entry 0
  EXPECT_DOUBLE_EQ(ddraw_state().whole_palette_ms, -1000.0);
  // One changed entry is enough for the time, as long as the call covers 0 to 255. The clock still
  // stands at 40.
  EXPECT_EQ(set_with_changes(shown, 0, 256, 1), kDdOk);
  EXPECT_DOUBLE_EQ(ddraw_state().whole_palette_ms, 40.0);
  // Four SetEntries calls went to the shown palette and each presented, including the one that
  // changed nothing.
  EXPECT_EQ(present_stats().kind[kPresentPalette], 4u);

  // The published frame is the primary's, coloured by the shown palette.
  FrameHandoff f = frame_handoff_snapshot();
  EXPECT_EQ(f.pixels, guest_ptr(surface(primary).pixels));
  EXPECT_EQ(std::memcmp(f.palette, ddraw_palette_rgb(shown), kDdPaletteRgbBytes), 0);
  EXPECT_EQ(f.palette_only, 1u);
}

TEST_F(DdrawPaletteTest, ReferenceCountsAndRemoval) {
  uint32_t p = create_palette(colour);
  EXPECT_EQ(com(p, kPalAddRef), 2u);
  EXPECT_EQ(com(p, kPalRelease), 1u);
  EXPECT_EQ(com(p, kPalRelease), 0u);
  EXPECT_EQ(ddraw_palette_rgb(p), nullptr);
  // The address is no longer a known palette: Release answers 0 and AddRef 1 without bringing it
  // back, so the entry calls below must fail.
  EXPECT_EQ(com(p, kPalRelease), 0u);
  EXPECT_EQ(com(p, kPalAddRef), 1u);
  uint32_t out = scratch(16);
  EXPECT_EQ(com(p, kPalGetEntries, {0, 0, 4, out}), kDdErrGeneric);
  EXPECT_EQ(com(p, kPalSetEntries, {0, 0, 4, out}), kDdErrGeneric);
  EXPECT_EQ(ddraw_palette_release(p), 0u);
}

TEST_F(DdrawPaletteTest, ARemovedPaletteIsDetachedFromEverySurface) {
  uint32_t primary = create_primary(true);
  uint32_t back = ddraw_surface_at(1)->object;
  uint32_t p = create_palette(colour);
  // Raises the count to 2, one for the creation and one for the primary. The back buffer shows the
  // palette without a count of its own, so two releases are enough to remove it.
  ASSERT_EQ(com(primary, kSurfSetPalette, {p}), kDdOk);
  EXPECT_EQ(ddraw_palette_release(p), 1u);  // the creation's count
  EXPECT_EQ(surface(primary).palette, p);
  EXPECT_EQ(ddraw_palette_release(p), 0u);  // the primary's count
  EXPECT_EQ(surface(primary).palette, 0u);
  // The back buffer held no count, yet its reference must be cleared too or it would name a
  // removed palette.
  EXPECT_EQ(surface(back).palette, 0u);
}

TEST_F(DdrawPaletteTest, TheTableDoublesFrom16AndTheNewestFillsAGap) {
  std::vector<uint32_t> palettes;
  std::vector<uint32_t> capacities;
  for (uint32_t n = 0; n < 40; ++n) {
    // The palette's number goes into red, so a mix-up of blocks while the table grows would show
    // as a wrong colour.
    palettes.push_back(create_palette([n](uint32_t i) { return pal_entry(static_cast<uint8_t>(n), 0, static_cast<uint8_t>(i)); }));
    capacities.push_back(ddraw_palettes().capacity);
  }
  EXPECT_EQ(capacities[0], 16u);
  EXPECT_EQ(capacities[15], 16u);
  // The 17th palette finds 16 entries in use and doubles the table; the 33rd doubles it again to
  // 64.
  EXPECT_EQ(capacities[16], 32u);
  EXPECT_EQ(capacities[32], 64u);
  EXPECT_EQ(ddraw_palettes().used, 40u);
  for (uint32_t n = 0; n < 40; ++n) {
    ASSERT_EQ(rgb_of(palettes[n], 7), pal_entry(static_cast<uint8_t>(n), 0, 7)) << n;
  }

  // Both addresses must be read before the release, after which the freed palette can no longer be
  // looked up.
  const uint8_t* freed_block = ddraw_palette_rgb(palettes[5]);
  const uint8_t* newest_block = ddraw_palette_rgb(palettes[39]);
  EXPECT_EQ(ddraw_palette_release(palettes[5]), 0u);
  EXPECT_EQ(ddraw_palettes().used, 39u);
  // The last entry moves from index 39 into the gap at 5. Only the entry moves: the palette keeps
  // its object address and its colour block, so pointers to the block stay valid.
  EXPECT_EQ(ddraw_palettes().object[5], palettes[39]);
  EXPECT_EQ(ddraw_palette_rgb(palettes[39]), newest_block);
  EXPECT_EQ(rgb_of(palettes[39], 7), pal_entry(39, 0, 7));
  // The freed block is not given back while the run lasts: the next palette reuses it, cleared.
  uint32_t next = create_palette_from(0);
  EXPECT_EQ(ddraw_palette_rgb(next), freed_block);
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(rgb_of(next, i), 0u);
  // 39 palettes remained and one was added; 40 distinct addresses show that the new object does
  // not share one with a living palette.
  std::set<uint32_t> objects(ddraw_palettes().object, ddraw_palettes().object + ddraw_palettes().used);
  EXPECT_EQ(objects.size(), 40u);
}

}  // namespace
