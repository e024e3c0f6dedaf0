// The palette and remap lists, the conversion of shape files and car art to the race palette.
#include "tests/game/frontend/fe_palette_fixture.h"

using namespace fe_palette_test;

namespace {
// Covers two lists kept in guest memory and the conversion of shape archives to the race palette.
// Add calls queue entries, and an apply call works through them and sets the count back to zero. A
// conversion first builds the colour map from the palette it is given, then replaces image pixels
// in place with their map entries. The fakes of the base fixture record the palette calls, and the
// helpers here build archives and copy pixels out, so a test can compare before and after.
class FePaletteListsTest : public FePaletteTest {
 protected:
  // An archive with a palette attachment named "!pal" and two images; answers its address.
  uint32_t art(uint32_t at, uint32_t seed) {
    // The attachment sits between the two images, so a conversion that stopped at it, instead of
    // passing over it, would leave the wheel unconverted.
    shapefile::Image pal = image8("!pal", 16, 3, seed);
    return put_archive(at, {image8("car0", 5, 4, seed + 1), pal, image8("wh01", 3, 7, seed + 2)});
  }
  // Finds image n through the archive directory, whose 8-byte entries start at offset 16 with the
  // image offset in their second half: for n = 2 it is read at 16 + 16 + 4 = 36. The result is a
  // copy, so it still holds the old pixels after a conversion in place.
  std::vector<uint8_t> pixels_of(uint32_t archive, uint32_t n) {
    const uint32_t image = archive + guest_r32(archive + 16 + 8 * n + 4);
    const uint32_t bytes = uint32_t{guest_r16(image + 4)} * guest_r16(image + 6);
    return std::vector<uint8_t>(guest_ptr(image + 16), guest_ptr(image + 16) + bytes);
  }
  // What the conversion must leave: each pixel through the colour map as it stands after the
  // routine (entries the routine sets included).
  std::vector<uint8_t> through_map(const std::vector<uint8_t>& before) {
    std::vector<uint8_t> out;
    for (uint8_t p : before) out.push_back(guest_r8(kColourMap + p));
    return out;
  }
};
}  // namespace

TEST_F(FePaletteListsTest, PaletteListSetsItsPiecesInOrderAndEmpties) {
  // Each piece is a first entry, a count and the address of its triplets. The first entries are
  // not in rising order, so a list that sorted them would fail.
  const uint32_t pieces[3][3] = {{0, 16, kScratch}, {200, 3, kScratch + 0x100}, {16, 1, kScratch + 0x200}};
  for (uint32_t i = 0; i < 0x300; ++i) guest_w8(kScratch + i, static_cast<uint8_t>(i * 13));
  for (const auto& p : pieces) call_regs(kFePaletteListAdd, p[0], p[1], p[2], 0x99);
  EXPECT_EQ(guest_r32(kFePaletteListCount), 3u);
  // List entries take 12 bytes, with the address at offset 8, so this reads the address of the
  // second piece.
  EXPECT_EQ(guest_r32(kFePaletteListEntries + 12 + 8), kScratch + 0x100);
  call_regs(kFePaletteListApply, 5, 6, 7, 8);
  ASSERT_EQ(set_calls.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(set_calls[i].first, pieces[i][0]);
    EXPECT_EQ(set_calls[i].count, pieces[i][1]);
    EXPECT_EQ(set_calls[i].bytes, std::vector<uint8_t>(guest_ptr(pieces[i][2]), guest_ptr(pieces[i][2]) + 3 * pieces[i][1]));
  }
  EXPECT_EQ(guest_r32(kFePaletteListCount), 0u);
  call_regs(kFePaletteListApply, 5, 6, 7, 8);
  EXPECT_EQ(set_calls.size(), 3u) << "an empty list sets nothing";
}

TEST_F(FePaletteListsTest, FullListsAreNotGrownOverTheTablesAfterThem) {
  // Marks the two tables with known bytes, so that an entry written past the end of a list shows.
  for (uint32_t i = 0; i < 256; ++i) {
    guest_w8(kFeDimTable + i, 0x33);
    guest_w8(kFeMatchTable + i, 0x44);
  }
  // Both loops add one entry more than there is room for, 100 and 50. The extra one is dropped,
  // and the last slot still holds i = 99.
  for (uint32_t i = 0; i < 101; ++i) call_regs(kFeRemapListAdd, 0x1000 + i, 0x2000 + i, i, 250);
  for (uint32_t i = 0; i < 51; ++i) call_regs(kFePaletteListAdd, i, 1, 0x3000 + i);
  EXPECT_EQ(guest_r32(kFeRemapCount), 100u);
  EXPECT_EQ(guest_r32(kFePaletteListCount), 50u);
  const uint32_t last = kFeRemapEntries + 16 * 99;
  EXPECT_EQ(guest_r32(last), 0x1000u + 99);
  EXPECT_EQ(guest_r32(last + 4), 0x2000u + 99);
  EXPECT_EQ(guest_r32(last + 8), 99u);
  EXPECT_EQ(guest_r32(last + 12), 250u);
  for (uint32_t i = 0; i < 256; ++i) {
    ASSERT_EQ(guest_r8(kFeDimTable + i), 0x33) << i;
    ASSERT_EQ(guest_r8(kFeMatchTable + i), 0x44) << i;
  }
  // A count beyond the room (written by anyone) is held to it when applied.
  guest_w32(kFePaletteListCount, 5000);
  call_regs(kFePaletteListApply, 0, 0, 0);
  EXPECT_EQ(set_calls.size(), 50u);
  EXPECT_EQ(guest_r32(kFePaletteListCount), 0u);
}

TEST_F(FePaletteListsTest, ShapeRemapConvertsEveryImageButTheAttachmentsThroughTheColourMap) {
  std::mt19937 rng(2);
  put_palette(kScratch + 0x10000, random_palette(rng));
  const uint32_t file = art(kScratch, 1);
  const std::vector<uint8_t> car = pixels_of(file, 0), pal = pixels_of(file, 1), wheel = pixels_of(file, 2);
  // The map is built for entries 0 to 254, so this wrong value shows that the routine sets entry
  // 255 to itself.
  guest_w8(kColourMap + 255, 9);
  call_regs(kFeShapeRemap, file, kScratch + 0x10000, 3, 4);
  ASSERT_EQ(colour_map->calls.size(), 1u);
  EXPECT_EQ(colour_map->calls[0].stack[0], 0u);
  EXPECT_EQ(colour_map->calls[0].stack[1], 255u);
  EXPECT_EQ(colour_map->calls[0].stack[2], kScratch + 0x10000);
  EXPECT_EQ(guest_r8(kColourMap + 255), 255);
  for (uint32_t i = 0; i < 255; ++i) ASSERT_EQ(guest_r8(kColourMap + i), map_of(kScratch + 0x10000, i));
  EXPECT_EQ(pixels_of(file, 0), through_map(car));
  EXPECT_EQ(pixels_of(file, 1), pal) << "a \"!\" shape is left alone";
  EXPECT_EQ(pixels_of(file, 2), through_map(wheel));
}

TEST_F(FePaletteListsTest, RemapListConvertsEachFileOnceThenBuildsTheBlendTables) {
  std::mt19937 rng(4);
  put_palette(kScratch + 0x10000, random_palette(rng));
  put_palette(kScratch + 0x20000, random_palette(rng));
  const uint32_t a = art(kScratch, 1), b = art(kScratch + 0x8000, 5);
  const std::vector<uint8_t> a0 = pixels_of(a, 0), b2 = pixels_of(b, 2);
  call_regs(kFeRemapListAdd, a, kScratch + 0x10000, 0, 250);
  call_regs(kFeRemapListAdd, b, kScratch + 0x20000, 0, 250);
  std::vector<uint8_t> want_a, want_b;
  // The expected pixels come from each file's own palette. The map cannot be used for this after
  // the call, because converting the second file overwrites what the first one used.
  for (uint8_t p : a0) want_a.push_back(p == 255 ? 255 : map_of(kScratch + 0x10000, p));
  for (uint8_t p : b2) want_b.push_back(p == 255 ? 255 : map_of(kScratch + 0x20000, p));
  call_regs(kFeRemapListApply, 1, 2, 3, 4);
  EXPECT_EQ(pixels_of(a, 0), want_a);
  EXPECT_EQ(pixels_of(b, 2), want_b);
  EXPECT_EQ(guest_r32(kFeRemapCount), 0u);
  EXPECT_EQ(blend->calls.size(), 1u);
  call_regs(kFeRemapListApply, 1, 2, 3, 4);
  EXPECT_EQ(pixels_of(a, 0), want_a) << "the emptied list converts nothing again";
  EXPECT_EQ(blend->calls.size(), 2u) << "an empty list still builds the blend tables";
}

TEST_F(FePaletteListsTest, CarArtKeepsTheFixedEntriesAndTakesTheCarColour) {
  std::mt19937 rng(6);
  put_palette(kScratch + 0x10000, random_palette(rng));
  struct Case {
    uint32_t car;
    uint8_t colour;
    uint32_t pursuit;
    bool police;  // entries 250..253 fixed to themselves
  };
  // The fixed entries need both car 2 and the switch: car 2 without it and car 3 with it leave
  // them alone.
  const Case cases[] = {{0, 0, 0, false}, {5, 77, 0, false}, {2, 0, 0, false}, {2, 0, 1, true}, {2, 99, 1, true},
                        {3, 12, 1, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.car);
    SCOPED_TRACE(k.pursuit);
    for (uint32_t i = 0; i < 256; ++i) {
      // The two tables get different marks, so an entry that is left alone can be told from one
      // that is written. They are renewed for each case because guest memory keeps the writes of
      // the case before.
      guest_w8(kColourMap + i, 0xC0);
      guest_w8(kFeMatchTable + i, 0xC1);
    }
    // Clears the other cars' bytes, so a colour read at the wrong index would come out as 0.
    for (uint32_t i = 0; i < 12; ++i) guest_w8(kCarColourBytes + i, 0);
    guest_w8(kCarColourBytes + k.car, k.colour);
    guest_w32(kPursuitSwitch, k.pursuit);
    // The archive is written again for each case, since the conversion changes its pixels in
    // place.
    const uint32_t file = art(kScratch, k.car);
    const std::vector<uint8_t> before = pixels_of(file, 0);
    colour_map->calls.clear();
    call_regs(kFeCarArtRemap, file, kScratch + 0x10000, k.car, 4);
    ASSERT_EQ(colour_map->calls.size(), 1u);
    // Here the map is built for entries 0 to 249 only, which leaves 250 to 255 to the checks
    // below.
    EXPECT_EQ(colour_map->calls[0].stack[1], 250u);
    for (uint32_t i = 0; i < 250; ++i) ASSERT_EQ(guest_r8(kColourMap + i), map_of(kScratch + 0x10000, i));
    for (uint32_t i = 250; i < 254; ++i) {
      EXPECT_EQ(guest_r8(kColourMap + i), k.police ? i : 0xC0u) << i;
      EXPECT_EQ(guest_r8(kFeMatchTable + i), k.police ? i : 0xC1u) << i;
    }
    // Colour 77 puts 77 in entry 254 of both tables; colour 0 means none, and the marks stay.
    EXPECT_EQ(guest_r8(kColourMap + 254), k.colour != 0 ? k.colour : 0xC0);
    EXPECT_EQ(guest_r8(kFeMatchTable + 254), k.colour != 0 ? k.colour : 0xC1);
    EXPECT_EQ(guest_r8(kColourMap + 255), 0xC0) << "entry 255 is left";
    EXPECT_EQ(pixels_of(file, 0), through_map(before));
  }
}
