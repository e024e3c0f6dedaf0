// The inverse colour cube against a brute-force nearest search, and the tint and shade remaps
// against their formulas.
#include <random>

#include "tests/game/lib/gfx/gfx_fixture.h"
#include "tests/kit/contracts/mem_contracts.h"

namespace {

// Sets the palette and the usable flags in guest memory, builds the cube there and compares it
// with a plain search over the same data.
class ColourTablesTest : public GfxTest {
 protected:
  static void set_palette(const std::vector<uint32_t>& words) {
    // Palette words hold red, green and blue from bit 16 down. Entries past the given words become
    // black, and brute_force_cube has to fill in the same value.
    for (uint32_t i = 0; i < 256; ++i) guest_w32(kShadowPalette + 4 * i, i < words.size() ? words[i] : 0xFF000000u);
  }
  static void set_usable(const std::vector<bool>& usable) {
    // `usable` is indexed without a check and must have 256 elements.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kUsableEntries + i, usable[i] ? 1 : 0);
  }
  // The cube as a plain search computes it: for each cell centre the usable entry at the least
  // squared distance, the lowest index on a tie.
  static std::vector<uint8_t> brute_force_cube(const std::vector<uint32_t>& words, const std::vector<bool>& usable) {
    std::vector<uint8_t> cube(kInverseCubeCells, 0);
    for (uint32_t cell = 0; cell < kInverseCubeCells; ++cell) {
      // A cell number holds five bits each of red, green and blue, and each value stands for a
      // step of 8 with its centre at +4. Cell 32767 is 31, 31, 31 and its centre 252, 252, 252.
      const int32_t cr = static_cast<int32_t>(((cell >> 10) & 31) * 8 + 4);
      const int32_t cg = static_cast<int32_t>(((cell >> 5) & 31) * 8 + 4);
      const int32_t cb = static_cast<int32_t>((cell & 31) * 8 + 4);
      int64_t best = INT64_MAX;
      for (uint32_t i = 0; i < 256; ++i) {
        if (!usable[i]) continue;
        const uint32_t w = i < words.size() ? words[i] : 0xFF000000u;
        const int32_t dr = cr - static_cast<int32_t>((w >> 16) & 0xFF), dg = cg - static_cast<int32_t>((w >> 8) & 0xFF),
                      db = cb - static_cast<int32_t>(w & 0xFF);
        const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
        // A strict comparison keeps the earlier entry on equal distance, which is the tie rule the
        // built cube must follow. With no usable entry the cell keeps its initial 0.
        if (d < best) {
          best = d;
          cube[cell] = static_cast<uint8_t>(i);
        }
      }
    }
    return cube;
  }
  std::vector<uint8_t> build() {
    EXPECT_EQ(call_routine(kPalBuildInverseCube), 1u);
    const uint32_t table = guest_r32(kInverseCubePointer);
    std::vector<uint8_t> cube(kInverseCubeCells);
    // The pointer stays 0 when building failed; the zero-filled cube is then returned, so the test
    // goes on to report a failure instead of reading at address 0.
    if (table != 0) guest_read(table, cube.data(), kInverseCubeCells);
    return cube;
  }
  static void expect_same(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, const std::string& what) {
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      // Counts all wrong cells but remembers the first one: the count is raised only on a mismatch
      // and is still 0 just then.
      if (got[i] != want[i] && wrong++ == 0) first = i;
    }
    EXPECT_EQ(wrong, 0u) << what << ": first wrong cell " << first << " holds " << int{got[first]} << ", nearest is "
                         << int{want[first]};
  }
};

TEST_F(ColourTablesTest, CubeEqualsTheBruteForceSearchOverRandomPalettes) {
  std::mt19937 rng(1996);
  for (int round = 0; round < 12; ++round) {
    std::vector<uint32_t> words(256);
    std::vector<bool> usable(256);
    // The spread limits each colour component, so with 16 the whole palette lies between 0 and 15
    // and many entries are equally near to a cell.
    const uint32_t spread = round % 3 == 0 ? 256 : round % 3 == 1 ? 64 : 16;  // clustered palettes make ties
    for (uint32_t i = 0; i < 256; ++i) {
      words[i] = 0xFF000000u | (rng() % spread) << 16 | (rng() % spread) << 8 | (rng() % spread);
      usable[i] = (rng() % 4) != 0;
    }
    // The commas keep all the assignments under the `if`. Both entries are made usable so that the
    // tie is real, and index 3 must win over 7.
    if (round == 5) words[7] = words[3], usable[3] = usable[7] = true;  // an exact duplicate
    set_palette(words);
    set_usable(usable);
    auto got = build();
    auto want = brute_force_cube(words, usable);
    expect_same(got, want, "round " + std::to_string(round));
  }
}

TEST_F(ColourTablesTest, CubeEdgeCasesOfThePaletteAndUsableEntries) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    std::vector<uint32_t> usable;
  };
  // `usable` lists indexes, and their order has no effect: for the colour given twice, index 0
  // wins although 1 is listed first. Entries without a word are black but unusable, so they must
  // not be chosen.
  const Case cases[] = {
      {"black and white", {0xFF000000, 0xFFFFFFFF}, {0, 1}},
      {"same colour twice", {0xFF808080, 0xFF808080, 0xFF101010}, {1, 0, 2}},
      {"exact colour unusable", {0xFF00FF00, 0xFFFF0000, 0xFF0000FF}, {1, 2}},
      {"one usable entry", {0xFF000000, 0xFF123456}, {1}},
      {"corners", {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF},
       {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  for (const Case& k : cases) {
    std::vector<bool> usable(256, false);
    for (uint32_t i : k.usable) usable[i] = true;
    set_palette(k.words);
    set_usable(usable);
    const auto cube = build();
    expect_same(cube, brute_force_cube(k.words, usable), k.name);
  }
  // Black and white: cell 0 black, the last cell white.
  set_palette({0xFF000000, 0xFFFFFFFF});
  std::vector<bool> two(256, false);
  two[0] = two[1] = true;
  set_usable(two);
  const auto bw = build();
  // The centre of cell 0 is 4, 4, 4 and lies 3 x 16 = 48 from black; the last centre, 252 in each
  // component, lies 3 x 9 = 27 from white.
  EXPECT_EQ(bw[0], 0);
  EXPECT_EQ(bw[32767], 1);
}

TEST_F(ColourTablesTest, CubeWithNoUsableEntryGivesIndexZeroEverywhere) {
  set_usable(std::vector<bool>(256, false));
  // build() also expects a return value of 1, so an empty selection counts as a successful build.
  const auto cube = build();
  EXPECT_EQ(std::count(cube.begin(), cube.end(), 0), static_cast<long>(kInverseCubeCells));
}

TEST_F(ColourTablesTest, BuildingAgainReleasesTheFirstCubeAndFailuresLeaveNone) {
  std::vector<bool> usable(256, true);
  set_usable(usable);
  build();
  const uint32_t first = guest_r32(kInverseCubePointer);
  build();
  // The address differs because the second build takes a new block; the first one is released in
  // the same call.
  EXPECT_NE(guest_r32(kInverseCubePointer), first);
  EXPECT_EQ(live_blocks(), 1u);  // the work buffer and the first cube are gone
  for (const auto& b : blocks) EXPECT_EQ(b.flags, 0u);
  call_routine(kPalFreeInverseCube);
  EXPECT_EQ(guest_r32(kInverseCubePointer), 0u);
  EXPECT_EQ(live_blocks(), 0u);
  call_routine(kPalFreeInverseCube);  // nothing to free
  // The table cannot be had; then the work buffer cannot be had.
  for (int fails : {1, 2}) {
    blocks.clear();
    // The first round fails the very first allocation, the table itself.
    fail_allocations = fails == 1 ? 1 : 0;
    if (fails == 2) {
      // The second round grants only a request of exactly the cube's size and refuses others, so
      // the table is there when the work buffer fails. The table must then be released again and
      // the pointer left at 0.
      contract_fake(kMemTryAllocContract, [this](GuestCpuState& c) {
        if (arg<1>(c) == kInverseCubeCells) {
          gfxtest::Block b{"cube", heap_next, arg<1>(c), 0, false};
          heap_next += 0x10000;
          blocks.push_back(b);
          c.eax = b.data;
        } else {
          c.eax = 0;
        }
      });
    }
    EXPECT_EQ(call_routine(kPalBuildInverseCube), 0u) << fails;
    EXPECT_EQ(guest_r32(kInverseCubePointer), 0u);
    EXPECT_EQ(live_blocks(), 0u);
  }
}

// pal_nearest_scaled by its rules: scaled components rounded half up and clamped to 63, weighted
// distance 2, 3, 1, lowest index on a tie.
uint32_t nearest_scaled(const std::vector<uint8_t>& p, const std::vector<bool>& usable, uint32_t h, int64_t rs,
                        int64_t gs, int64_t bs) {
  auto scale = [](int64_t f, int64_t v) {
    const int64_t prod = f * v;
    // Factors are 16.16 fixed point and bit 15 of the product is the half. 0x8000 x 5 = 0x28000
    // gives 2 + 1 = 3, which is 2.5 rounded up; 0x18000 x 63 is 94.5 and ends at 63.
    int64_t s = (prod >> 16) + ((prod & 0x8000) ? 1 : 0);
    return s > 63 ? 63 : s;
  };
  const int64_t sr = scale(rs, p[3 * h]), sg = scale(gs, p[3 * h + 1]), sb = scale(bs, p[3 * h + 2]);
  // An entry has to be nearer than 9999 to count. The index 1000 lies outside the table and tells
  // the caller that none was.
  int64_t best = 9999;
  uint32_t index = 1000;
  for (uint32_t i = 0; i < 256; ++i) {
    if (!usable[i]) continue;
    const int64_t d = 2 * (sr - p[3 * i]) * (sr - p[3 * i]) + 3 * (sg - p[3 * i + 1]) * (sg - p[3 * i + 1]) +
                      (sb - p[3 * i + 2]) * (sb - p[3 * i + 2]);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

TEST_F(ColourTablesTest, TintAndShadeRemapsFollowTheirFormulasForSelectedIndexesOnly) {
  std::mt19937 rng(7);
  std::vector<uint8_t> p(768);
  std::vector<bool> usable(256);
  for (auto& v : p) v = static_cast<uint8_t>(rng() % 64);
  for (uint32_t i = 0; i < 256; ++i) usable[i] = (rng() % 3) != 0;
  const uint32_t palette = scratch(768), out = scratch(256), select = scratch(256), use = scratch(256);
  guest_write(palette, p.data(), 768);
  for (uint32_t i = 0; i < 256; ++i) {
    // Every fifth index, from 0 on, is not selected, and the remaps must leave its output byte
    // alone.
    guest_w8(select + i, i % 5 != 0 ? 1 : 0);
    guest_w8(use + i, usable[i] ? 1 : 0);
  }
  call_routine(kPalSetMatchTables, {select, use});
  struct Scales {
    uint32_t r, g, b;
  };
  const Scales cases[] = {{0x10000, 0x10000, 0x10000}, {0x8000, 0x8000, 0x8000}, {0, 0, 0},
                          {0x18000, 0xC000, 0x4000}, {0x20000, 0x20000, 0x20000}, {0x5555, 0x12345, 0x8001}};
  for (const Scales& s : cases) {
    // 0xEE is put in before each build, so an untouched byte can be told from a value left over
    // from the previous scales.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(out + i, 0xEE);
    // Equal scales go through the shade routine with its single factor and unequal ones through
    // the tint routine, so both are held to the same formula.
    if (s.r == s.g && s.g == s.b) {
      call_routine(kPalBuildShadeRemap, {s.r, palette, out});
    } else {
      call_routine(kPalBuildTintRemap, {s.r, s.g, s.b, palette, out});
    }
    for (uint32_t h = 0; h < 256; ++h) {
      const uint32_t want = h % 5 == 0 ? 0xEE : nearest_scaled(p, usable, h, s.r, s.g, s.b);
      // Makes sure the model found an entry, so that its marker 1000 is not compared with a byte.
      ASSERT_LT(want, 256u) << "no entry within the limit for " << h;
      ASSERT_EQ(guest_r8(out + h), want) << std::hex << s.r << "/" << s.g << "/" << s.b << std::dec << " index " << h;
    }
  }
  // Scale 1: a usable selected index maps to the lowest usable index of its own colour.
  call_routine(kPalBuildShadeRemap, {0x10000, palette, out});
  // Starting at 1 in steps of 5 never meets a multiple of 5, so all these indexes are selected.
  for (uint32_t h = 1; h < 256; h += 5) {
    if (!usable[h]) continue;
    const uint32_t got = guest_r8(out + h);
    // The index itself is usable and at distance 0, so the answer can only be itself or a lower
    // one. The three weights are positive, so distance 0 means the same colour.
    EXPECT_LE(got, h);
    EXPECT_TRUE(usable[got]);
    EXPECT_TRUE(p[3 * got] == p[3 * h] && p[3 * got + 1] == p[3 * h + 1] && p[3 * got + 2] == p[3 * h + 2]) << h;
  }
}

TEST_F(ColourTablesTest, NearestScaledBeyondTheLimitGivesTheNearestUsableEntry) {
  // Only white is usable; a black colour lies 2 x 63^2 + 3 x 63^2 + 63^2 = 23814 away, beyond 9999.
  std::vector<uint8_t> p(768, 0);
  p[3 * 9] = p[3 * 9 + 1] = p[3 * 9 + 2] = 63;
  const uint32_t palette = scratch(768);
  guest_write(palette, p.data(), 768);
  std::memset(guest_ptr(kUsableEntries), 0, 256);
  guest_w8(kUsableEntries + 9, 1);
  guest_w32(kRemapScaleRed, 0x10000);
  guest_w32(kRemapScaleGreen, 0x10000);
  guest_w32(kRemapScaleBlue, 0x10000);
  cpu.eax = 0xFFFFFF00;  // index 0
  // Entry 9 is the answer despite its distance of 23814, so in the routine the limit does not rule
  // out the only usable entry; nearest_scaled above would return 1000 here.
  EXPECT_EQ(call_regs(kPalNearestScaled, 0, palette) & 0xFF, 9u);
  std::memset(guest_ptr(kUsableEntries), 0, 256);
  // With no usable entry at all the answer is index 0, also when the index asked for is 3.
  EXPECT_EQ(call_regs(kPalNearestScaled, 3, palette) & 0xFF, 0u);
}

TEST_F(ColourTablesTest, RemapTableCopiesInAndOut) {
  const uint32_t src = scratch(256), out = scratch(256);
  for (uint32_t i = 0; i < 256; ++i) guest_w8(src + i, static_cast<uint8_t>(i ^ 0x33));
  call_routine(kPalSetRemap, {src});
  call_routine(kPalGetRemap, {out});
  for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(guest_r8(out + i), i ^ 0x33);
  call_routine(kPalSetRemapRange, {100, 3, src});
  // The range copy reads its source from the start, not from offset 100: entry 100 changes from
  // 100 ^ 0x33 = 0x57 to src[0] = 0x33. The entries on both sides of the three must keep the
  // earlier values.
  for (uint32_t i = 98; i < 105; ++i) EXPECT_EQ(guest_r8(kRemapTable + i), (i >= 100 && i < 103) ? (i - 100) ^ 0x33 : i ^ 0x33);
  // 0x5A differs from the copied value 1 ^ 0x33 = 0x32, so the check shows that the copy took
  // place.
  std::memset(guest_ptr(kUsableEntries), 0x5A, 256);
  call_routine(kPalSetMatchTables, {0, src});
  EXPECT_EQ(guest_r8(kUsableEntries + 1), 1 ^ 0x33);
  // An address of 0 means that table is kept, so the usable entries still hold the copy from the
  // call before.
  call_routine(kPalSetMatchTables, {0, 0});
  EXPECT_EQ(guest_r8(kUsableEntries + 1), 1 ^ 0x33);
}

}  // namespace
