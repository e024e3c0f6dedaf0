// The colour filter against its formula: scaled channels, the pull toward the brightest, the level,
// the clamps, and the out-of-range settings stored back.
#include "tests/game/frontend/fe_palette_fixture.h"

using namespace fe_palette_test;

namespace {
// Checks the colour filter by running it over guest memory and comparing with a model written in
// host code. The settings live in guest memory between calls, so a test first calls set and then
// applies the filter to a run of triplets or to a picture, both changed in place. ref_filter gives
// the expected triplet and ref_mul its rounding. Further tests use settings whose results can be
// worked out by hand.
class FePaletteFilterTest : public FePaletteTest {
 protected:
  struct Filter {
    int32_t red, green, blue, pull, level;
  };
  // Passes red, green, blue and pull in eax, edx, ebx and ecx, and the level on the stack.
  void set(const Filter& f) {
    cpu.esi = 1;
    cpu.edi = 2;
    push(cpu, static_cast<uint32_t>(f.level));
    // Taken after the push, so esp + 4 on return shows that the routine itself dropped the level.
    const uint32_t esp = cpu.esp;
    cpu.eax = static_cast<uint32_t>(f.red);
    cpu.edx = static_cast<uint32_t>(f.green);
    cpu.ebx = static_cast<uint32_t>(f.blue);
    cpu.ecx = static_cast<uint32_t>(f.pull);
    call(cpu, kFeColourFilterSet, kFePaletteCaller);
    EXPECT_EQ(cpu.esp, esp + 4) << "the level is removed by the routine";
    EXPECT_EQ(cpu.eax, static_cast<uint32_t>(f.level));
  }
};

// Rounded 16.16 product, written from the rounding rule (add a half, then floor).
int64_t ref_mul(int64_t a, int64_t b) {
  // Division in C++ truncates toward zero, so a negative sum needs its own branch to floor. With b
  // = 0x8000, a = 3 gives 1.5 and rounds to 2, while a = -3 gives -1.5 and rounds to -1.
  const int64_t p = a * b + 0x8000;
  return p >= 0 ? p / 65536 : -((-p + 65535) / 65536);
}

// The order of steps matters because each one rounds. Colour 40,40,40 with factors 300,200,100
// scales to 46,31,15; a pull of 0x8000 moves it to 46,39,31; a level of 0xC000 then gives
// 35,29,23.
std::array<uint8_t, 3> ref_filter(std::array<int, 3> c, const std::array<int64_t, 3>& f, int64_t pull,
                                  int64_t level) {
  std::array<int64_t, 3> v{};
  for (int k = 0; k < 3; ++k) v[static_cast<size_t>(k)] = std::max<int64_t>(f[static_cast<size_t>(k)], 0) * c[static_cast<size_t>(k)] / 256;
  pull = std::min<int64_t>(pull, 0x10000);
  const int64_t m = std::max({v[0], v[1], v[2]});
  std::array<uint8_t, 3> out{};
  for (size_t k = 0; k < 3; ++k) {
    if (v[k] != m) v[k] += ref_mul(m - v[k], pull);
    v[k] = ref_mul(v[k], level);
    out[k] = static_cast<uint8_t>(std::clamp<int64_t>(v[k], 0, 63));
  }
  return out;
}
}  // namespace

TEST_F(FePaletteFilterTest, FilteredTripletsFollowTheFormula) {
  std::mt19937 rng(21);
  // A factor of 256 and a pull or level of 0x10000 each mean 1. The fifth row has a negative red
  // and a pull of 2, to reach both limits that are stored back.
  const Filter filters[] = {
      {256, 256, 256, 0, 0x10000},    {256, 256, 256, 0x10000, 0x10000}, {300, 200, 100, 0x8000, 0xC000},
      {512, 128, 256, 0x4000, 0x20000}, {-50, 256, 700, 0x20000, 0x18000}, {256, 0, 256, 0x1234, 0x8001},
  };
  for (const Filter& f : filters) {
    SCOPED_TRACE(f.red);
    SCOPED_TRACE(f.pull);
    set(f);
    const Palette source = random_palette(rng);
    put_palette(kScratch, source);
    // Entries 10..199 of a table starting at entry 10.
    call_regs(kFeColourFilterApply, 10, 200, kScratch, 9);
    for (int i = 0; i < 190; ++i) {
      const auto want = ref_filter({source[3 * i], source[3 * i + 1], source[3 * i + 2]}, {f.red, f.green, f.blue},
                                   f.pull, f.level);
      for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_EQ(guest_r8(kScratch + 3 * static_cast<uint32_t>(i) + k), want[k]) << "triplet " << i << " channel " << k;
      }
    }
    // The range covers 190 triplets, or 570 bytes, which leaves 198 of the palette's 768.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kScratch + 570)), 198),
              std::string(reinterpret_cast<const char*>(source.data() + 570), 198))
        << "bytes after the range stay";
    EXPECT_EQ(guest_rs32(kFeFilterRed), std::max(f.red, 0)) << "a negative factor is stored back as 0";
    EXPECT_EQ(guest_rs32(kFeFilterPull), std::min(f.pull, 0x10000)) << "the pull is stored back held to 1";
  }
}

TEST_F(FePaletteFilterTest, NeutralFilterKeepsAndFullPullEqualises) {
  std::mt19937 rng(8);
  const Palette source = random_palette(rng);
  set({256, 256, 256, 0, 0x10000});
  EXPECT_EQ(guest_r32(kFeFilterSet), 1u);
  put_palette(kScratch, source);
  call_regs(kFeColourFilterApply, 0, 256, kScratch);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(guest_ptr(kScratch)), 768),
            std::string(reinterpret_cast<const char*>(source.data()), 768));
  set({256, 256, 256, 0x10000, 0x10000});
  // The neutral pass left the source values in the buffer, so this pass starts from them without a
  // new copy.
  call_regs(kFeColourFilterApply, 0, 256, kScratch);
  for (uint32_t i = 0; i < 256; ++i) {
    const uint8_t m = std::max({source[3 * i], source[3 * i + 1], source[3 * i + 2]});
    for (uint32_t k = 0; k < 3; ++k) ASSERT_EQ(guest_r8(kScratch + 3 * i + k), m) << i;
  }
  // A level that lifts a component above 63 writes 63.
  set({256, 256, 256, 0, 0x30000});
  // At level 3 the channels become 120, 63 and 0: one above the limit, one exactly on it and one
  // that stays at zero.
  guest_w8(kScratch, 40), guest_w8(kScratch + 1, 21), guest_w8(kScratch + 2, 0);
  call_regs(kFeColourFilterApply, 0, 1, kScratch);
  EXPECT_EQ(guest_r8(kScratch), 63);
  EXPECT_EQ(guest_r8(kScratch + 1), 63);
  EXPECT_EQ(guest_r8(kScratch + 2), 0);
}

TEST_F(FePaletteFilterTest, PalettePictureFiltersWidthTimesHeightOverThreeTriplets) {
  set({128, 128, 128, 0, 0x10000});
  // A 7 x 5 picture: 35 bytes, 11 whole triplets; the 34th and 35th bytes stay.
  const uint32_t pic = kScratch;
  guest_w16(pic + 4, 7);
  guest_w16(pic + 6, 5);
  // Fills five bytes more than the 35 of the picture, from offset 16 where its pixels start.
  for (uint32_t i = 0; i < 40; ++i) guest_w8(pic + 16 + i, 60);
  call_regs(kFeColourFilterPicture, pic, 1, 2, 3);
  // A factor of 128 halves 60 to 30, and 11 triplets reach byte 32.
  for (uint32_t i = 0; i < 33; ++i) ASSERT_EQ(guest_r8(pic + 16 + i), 30) << i;
  EXPECT_EQ(guest_r8(pic + 16 + 33), 60);
  EXPECT_EQ(guest_r8(pic + 16 + 34), 60);
}
