// The nearest-colour search and the range-limited match table against a brute-force search over
// random palettes, with ties, the never-chosen entries and the clipped range.
#include <numeric>

#include "tests/game/frontend/fe_palette_fixture.h"

using namespace fe_palette_test;

namespace {
// Compares the nearest-colour search and the match table with a brute-force search in host code.
// Both routines fetch the display palette through a fake that copies `display` into the guest's
// palette copy, so a test sets `display` before it calls them. Distance is the sum of the three
// channel differences, and the lowest index wins a tie.
class FePaletteMatchTest : public FePaletteTest {};

// The end is exclusive, and a start at or past it gives an empty list.
std::vector<int> range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}
}  // namespace

TEST_F(FePaletteMatchTest, NearestIsTheFirstClosestOfTheFirst255Entries) {
  std::mt19937 rng(7);
  // Few levels make many equal distances, so ties are common.
  for (int levels : {64, 4, 2}) {
    SCOPED_TRACE(levels);
    for (int round = 0; round < 20; ++round) {
      // With 2 levels a channel is 0 or 63, so the 256 entries share at most eight colours and
      // equal distances are certain.
      display = random_palette(rng, levels);
      std::uniform_int_distribution<int> d(0, 63);
      for (int k = 0; k < 20; ++k) {
        const int r = d(rng), g = d(rng), b = d(rng);
        // Cleared for each query, so the count below shows one palette fetch per search.
        get6->calls.clear();
        const uint32_t got = call_regs(kFePaletteNearest, r, g, b, 0x7777, true);
        EXPECT_EQ(static_cast<int>(got), brute_nearest(display, range(0, 255), r, g, b)) << r << "," << g << "," << b;
        ASSERT_EQ(get6->calls.size(), 1u);
        // The fourth stack value is compared with itself, so only the first three are checked.
        EXPECT_EQ(get6->calls[0].stack, (std::vector<uint32_t>{0, 256, kFePaletteCopy, get6->calls[0].stack[3]}));
      }
    }
  }
  EXPECT_EQ(bytes_at_copy(), std::string(reinterpret_cast<const char*>(display.data()), 768))
      << "the palette copy is refreshed";
}

TEST_F(FePaletteMatchTest, EqualDistancesGiveTheLowerIndexAndEntry255IsNeverChosen) {
  display.fill(40);
  for (int i = 0; i < 256; ++i) display[3 * i] = 0;
  // Every entry is at distance 2 from (1, 41, 40): the first wins.
  EXPECT_EQ(call_regs(kFePaletteNearest, 1, 41, 40, 0, true), 0u);
  // Entries 3 and 10 both become 30,40,40, at distance 1 from the query, while the others are at
  // 31.
  display[3 * 3] = 30, display[3 * 10] = 30;
  EXPECT_EQ(call_regs(kFePaletteNearest, 31, 40, 40, 0, true), 3u);
  // Only entry 255 matches exactly: the nearest of the others is returned.
  display[3 * 255] = 9, display[3 * 255 + 1] = 9, display[3 * 255 + 2] = 9;
  // Entry 200 is at distance 1 and entry 255 at 0, so 200 is right only if 255 is left out.
  display[3 * 200] = 8, display[3 * 200 + 1] = 9, display[3 * 200 + 2] = 9;
  EXPECT_EQ(call_regs(kFePaletteNearest, 9, 9, 9, 0, true), 200u);
}

TEST_F(FePaletteMatchTest, MatchTableSearchesItsClippedRangeWithoutEntries94And95) {
  std::mt19937 rng(11);
  struct Case {
    int first, count;
    int searched_to;  // one past the last entry searched
  };
  // The end is first + count held to 249: 240 + 20 stops there, and 249 + 1 leaves nothing to
  // search. The range from 93 to 96 has just 93 and 96 as candidates.
  const Case cases[] = {{240, 20, 249}, {0, 255, 249}, {0, 249, 249}, {90, 10, 100}, {93, 4, 97},
                        {100, 1, 101},  {200, 49, 249}, {249, 1, 249}, {0, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    SCOPED_TRACE(k.count);
    // Ranges that start at 0 use three levels, so that ties occur in the table as well.
    display = random_palette(rng, k.first == 0 ? 3 : 64);
    const Palette source = random_palette(rng);
    put_palette(kScratch, source);
    // What was in the table before: kept where no candidate exists.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kFeMatchTable + i, static_cast<uint8_t>(i * 7 + 1));
    std::vector<int> candidates;
    for (int j : range(k.first, k.searched_to)) {
      if (j != 94 && j != 95) candidates.push_back(j);
    }
    call_regs(kFeMatchTableBuild, static_cast<uint32_t>(k.first), static_cast<uint32_t>(k.count), kScratch);
    for (int i = 0; i < 255; ++i) {
      const int want = brute_nearest(display, candidates, source[3 * i], source[3 * i + 1], source[3 * i + 2]);
      // With no candidate brute_nearest gives -1, and the entry must keep the value written before
      // the call.
      EXPECT_EQ(guest_r8(kFeMatchTable + static_cast<uint32_t>(i)), want < 0 ? static_cast<uint8_t>(i * 7 + 1) : want)
          << "colour " << i;
    }
    // The earlier fill left 250 here, so the routine must write 255 itself, even for an empty
    // range.
    EXPECT_EQ(guest_r8(kFeMatchTable + 255), 255);
  }
}

TEST_F(FePaletteMatchTest, MatchTableRefreshesThePaletteCopyFirst) {
  std::mt19937 rng(3);
  display = random_palette(rng);
  put_palette(kFePaletteCopy, random_palette(rng));  // a stale copy
  const Palette source = random_palette(rng);
  put_palette(kScratch, source);
  call_regs(kFeMatchTableBuild, 0, 200, kScratch);
  EXPECT_EQ(bytes_at_copy(), std::string(reinterpret_cast<const char*>(display.data()), 768));
  for (int i = 0; i < 255; ++i) {
    std::vector<int> c;
    // The range ends at 200, below the limit of 249, so no clipping is needed here.
    for (int j = 0; j < 200; ++j) {
      if (j != 94 && j != 95) c.push_back(j);
    }
    EXPECT_EQ(guest_r8(kFeMatchTable + static_cast<uint32_t>(i)),
              brute_nearest(display, c, source[3 * i], source[3 * i + 1], source[3 * i + 2]));
  }
}
