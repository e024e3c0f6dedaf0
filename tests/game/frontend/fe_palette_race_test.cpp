// The fixed race colours, the darkening table, entry 255's grey and the road colour list.
#include "host/runtime/routine_table.h"
#include "tests/game/frontend/fe_palette_fixture.h"

using namespace fe_palette_test;

namespace {
// Calls the palette routines on random palettes and compares what they leave in guest memory with
// answers worked out here by brute force. The fixture supplies the display palette and records the
// calls to the shade, remap and palette-setting routines, so the tests can check arguments as well
// as results. The race colours must be found before the road list is filled, because one road
// entry is the white just looked up.
class FePaletteRaceTest : public FePaletteTest {};

// The fixed colours as the race uses them: address, red, green, blue.
struct ColourRow {
  uint32_t address;
  int r, g, b;
};
// Red, green and blue run from 0 to 63, the range of the display's palette entries.
const ColourRow kColours[] = {
    {0x50B790, 63, 0, 0},   {0x50B794, 32, 0, 0},   {0x50B798, 0, 63, 0},    {0x50B79C, 0, 32, 0},
    {0x50B7A0, 0, 0, 63},   {0x50B7A4, 0, 0, 32},   {0x50B7A8, 63, 63, 0},   {0x50B7AC, 32, 32, 0},
    {0x50B7B0, 63, 63, 63}, {0x50B7B4, 0, 0, 0},    {0x50B7B8, 6, 6, 6},     {0x50B7BC, 16, 16, 16},
    {0x50B7C0, 32, 32, 32}, {0x50B7C4, 48, 48, 48}, {0x50B7C8, 63, 20, 0},   {0x50B7CC, 63, 0, 63},
    {0x50B7D0, 0, 63, 63},  {0x4F9B54, 10, 14, 18}, {0x4F9B60, 26, 26, 26},
};
}  // namespace

TEST_F(FePaletteRaceTest, RaceColoursAreTheNearestEntriesThenTheDarkeningTableAndRoadList) {
  std::mt19937 rng(5);
  for (int round = 0; round < 10; ++round) {
    display = random_palette(rng, round % 2 == 0 ? 64 : 5);
    std::vector<int> all;
    // Only entries 0 to 254 are candidates; entry 255 must not be chosen even when it is the
    // closest.
    for (int i = 0; i < 255; ++i) all.push_back(i);
    // No palette index equals this filler, so a word the routine fails to write cannot pass by
    // keeping the last round's answer.
    for (const ColourRow& row : kColours) guest_w32(row.address, 0xDEADBEEF);
    shade->calls.clear();
    set_remap->calls.clear();
    call_regs(kFeRaceColoursBuild, 1, 2, 3, 4);
    for (const ColourRow& row : kColours) {
      EXPECT_EQ(guest_r32(row.address), static_cast<uint32_t>(brute_nearest(display, all, row.r, row.g, row.b)))
          << std::hex << row.address;
    }
    ASSERT_EQ(shade->calls.size(), 1u);
    EXPECT_EQ(shade->calls[0].stack[0], 0x9999u);
    EXPECT_EQ(shade->calls[0].stack[1], kFePaletteCopy);
    EXPECT_EQ(shade->calls[0].stack[2], kFeDimTable);
    ASSERT_EQ(set_remap->calls.size(), 1u);
    EXPECT_EQ(set_remap->calls[0].stack[0], kFeDimTable);
    EXPECT_EQ(guest_r8(kFeDimTable + 3), 3 ^ 0x5A) << "the table the shade routine built";
    // White is whichever entry came nearest to 63, 63, 63 this round, so the fifth road byte
    // changes with the palette while the other seven are fixed.
    const uint8_t white = static_cast<uint8_t>(guest_r32(0x50B7B0));
    const std::vector<uint8_t> road = {245, 248, 240, 250, white, 249, 252, 251};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_r8(kFeRoadColourList + i), road[i]) << i;
  }
}

TEST_F(FePaletteRaceTest, DimTableIsBuiltFromAFreshPaletteCopyAndActivated) {
  std::mt19937 rng(9);
  display = random_palette(rng);
  call_regs(kFeDimTableBuild, 0x10, 0x20, 0x30, 0x40);
  // 768 bytes are 256 entries of three bytes each.
  EXPECT_EQ(bytes_at_copy(), std::string(reinterpret_cast<const char*>(display.data()), 768));
  ASSERT_EQ(get6->calls.size(), 1u);
  ASSERT_EQ(shade->calls.size(), 1u);
  EXPECT_EQ(shade->calls[0].stack[0], 0x9999u);
  EXPECT_EQ(shade->calls[0].stack[1], kFePaletteCopy);
  EXPECT_EQ(shade->calls[0].stack[2], kFeDimTable);
  ASSERT_EQ(set_remap->calls.size(), 1u);
  EXPECT_EQ(set_remap->calls[0].stack[0], kFeDimTable);
}

TEST_F(FePaletteRaceTest, Entry255BecomesGrey20AndTheEmptyCallsDoNothing) {
  call_regs(kFePaletteSetGrey255, 9, 8, 7, 6);
  ASSERT_EQ(set_calls.size(), 1u);
  EXPECT_EQ(set_calls[0].first, 255u);
  EXPECT_EQ(set_calls[0].count, 1u);
  EXPECT_EQ(set_calls[0].bytes, (std::vector<uint8_t>{20, 20, 20}));
  // The count stays at the one call made by the grey routine above.
  for (uint32_t a : {kFeEmptyCallCopy2, kFeEmptyCall, kFeEmptyCallCopy3}) call_regs(a, 1, 2, 3, 4);
  EXPECT_EQ(set_calls.size(), 1u);
}

