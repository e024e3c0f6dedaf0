// The kit's reference builder of the race palette (tests/kit/race_palette.h) on the cases its rules
// single out: the colour filter's neutral, full-pull and clamped settings, the palette setter's
// widening, the grey entry 255, the entries kept from matching, and the nearest entry of a cube
// cell (ties to the lower index, unusable entries never).
#include <gtest/gtest.h>

#include "tests/kit/race_palette.h"

namespace {

using racepalette::Triplets;

TEST(RacePaletteBuilder, TheColourFilterFollowsItsSettings) {
  struct Case {
    const char* what;
    racepalette::ColourFilter filter;
    std::array<uint8_t, 3> in, out;
  };
  const Case cases[] = {
      {"neutral", {256, 256, 256, 0, 0x10000}, {10, 40, 63}, {10, 40, 63}},
      {"full pull: all as the brightest", {256, 256, 256, 0x10000, 0x10000}, {10, 40, 30}, {40, 40, 40}},
      {"a pull above 1 is taken as 1", {256, 256, 256, 0x30000, 0x10000}, {10, 40, 30}, {40, 40, 40}},
      {"half pull, rounded on bit 15", {256, 256, 256, 0x8000, 0x10000}, {11, 40, 30}, {26, 40, 35}},
      {"a level above 1 clamps at 63", {256, 256, 256, 0, 0x20000}, {10, 40, 63}, {20, 63, 63}},
      {"a negative factor gives 0", {-5, 256, 128, 0, 0x10000}, {50, 40, 63}, {0, 40, 31}},
  };
  for (const Case& c : cases) {
    Triplets t = {c.in};
    racepalette::filter(t, c.filter);
    EXPECT_EQ(t[0], c.out) << c.what;
  }
}

TEST(RacePaletteBuilder, TheDisplayPaletteWidensThePiecesOverTheLoadingPicture) {
  Triplets loading(256, {11, 32, 63});
  const framedumps::Palette p = racepalette::display_palette(loading, {{10, {{0, 1, 2}, {63, 63, 63}}}, {250, {{5, 5, 5}}}});
  EXPECT_EQ(p[0], (std::array<uint8_t, 3>{44, 130, 255})) << "(v << 2) | (v >> 4)";
  EXPECT_EQ(p[10], (std::array<uint8_t, 3>{0, 4, 8}));
  EXPECT_EQ(p[11], (std::array<uint8_t, 3>{255, 255, 255}));
  EXPECT_EQ(p[12], p[0]);
  EXPECT_EQ(p[250], (std::array<uint8_t, 3>{20, 20, 20}));
  EXPECT_EQ(p[255], (std::array<uint8_t, 3>{81, 81, 81})) << "entry 255 is set grey last";
}

TEST(RacePaletteBuilder, MatchingSkipsTheReservedEntriesAndTheCarColours) {
  const std::array<bool, 256> one = racepalette::usable_entries(1, {0, 120});
  const std::array<bool, 256> three = racepalette::usable_entries(3, {0});
  for (uint32_t i : {71u, 250u, 251u, 252u, 253u, 254u, 255u}) {
    EXPECT_FALSE(one[i]) << i;
    EXPECT_FALSE(three[i]) << i;
  }
  EXPECT_FALSE(one[95]);
  EXPECT_TRUE(three[95]) << "entry 95 is kept from matching in race types 0 and 1 only";
  EXPECT_FALSE(one[120]) << "a car's colour entry";
  EXPECT_TRUE(one[0] && one[249] && three[120]);
}

TEST(RacePaletteBuilder, ACubeCellTakesTheNearestUsableEntryToItsCentre) {
  framedumps::Palette p(256, {255, 255, 255});
  p[3] = {0, 0, 0};
  p[5] = {8, 8, 8};
  p[7] = {8, 8, 8};
  p[71] = {4, 4, 4};  // exact for cell 0's centre, but never chosen
  const std::array<bool, 256> usable = racepalette::usable_entries(1, {});
  // Black lies in cell 0, whose centre (4, 4, 4) is as near to 0 as to 8: the lower index wins.
  EXPECT_EQ(racepalette::cube_entry(p, usable, 0, 0, 0), 3);
  EXPECT_EQ(racepalette::cube_entry(p, usable, 9, 9, 9), 5) << "cell 1's centre is (12, 12, 12); of two equal entries the lower";
  EXPECT_EQ(racepalette::cube_entry(p, usable, 250, 250, 250), 0);
  // The map widens 6-bit colours by (v x 255 + 32) / 63 and keeps 255.
  Triplets six(256, {63, 63, 63});
  six[1] = {1, 1, 1};  // 4: cell 0
  six[2] = {2, 2, 2};  // 8: cell 1
  const std::array<uint8_t, 256> map = racepalette::colour_map(six, p, usable);
  EXPECT_EQ(map[1], 3);
  EXPECT_EQ(map[2], 5);
  EXPECT_EQ(map[0], 0);
  EXPECT_EQ(map[255], 255);
}

}  // namespace
