// The palette buffer and the fades: loads in both component widths, the copy kept for the popups,
// and every fade step against its closed form, one step a vertical blank of the driven clock.
#include <array>
#include <vector>

#include "tests/game/frontend/fe_screen_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"

namespace {

using namespace fescreentest;

// Checks clearing, loading and fading of a palette of 256 entries, three bytes each, 768 in all.
// The clear and load tests fill guest buffers with known patterns and compare the bytes
// afterwards. The fade tests first call display(), which puts a simulated display behind the
// palette calls: setting entries updates `shown` and saves a snapshot with its frame number, while
// waiting for the vertical blank moves the clock on. The expected palette of each step is then
// computed from the starting palette or the fade's target and compared with that step's snapshot.
constexpr uint32_t kFePalBuffer = 0x2300000, kFePalSource = 0x2301000, kFePalTarget = 0x2302000;
constexpr double kFePalFrameMs = 1000.0 / 60;

// Holds the simulated display and its history. `snapshots` and `frames` grow together, one element
// per set call, so the same index in both describes one fade step. Tests that run several cases
// clear both before each.
class FeScreenPaletteTest : public FeScreenFixture {
 protected:
  // A display stand-in: 256 entries, set and read by the palette calls; each vertical blank is one
  // frame of the driven clock, and every set records the clock's frame and the whole palette.
  void display() {
    // Starts from a varied, nonzero-looking pattern instead of black, so that entries wrongly
    // touched by a fade stand out.
    for (uint32_t i = 0; i < 768; ++i) shown[i] = static_cast<uint8_t>(i * 13 + 5);
    listed_fake(kGfxVblankWait, [](GuestCpuState& c) {
      host_clock_advance(kFePalFrameMs);
      gfx_vblank_wait_answer(c);
    });
    set = &contract_fake(kPalSetEntriesContract, [this](GuestCpuState& c) {
      const uint32_t first = arg<0>(c), count = arg<1>(c), from = arg<2>(c);
      for (uint32_t i = 0; i < count * 3; ++i) shown[first * 3 + i] = guest_r8(from + i);
      // The clock adds up fractions of a millisecond (1000/60), so the quotient may fall just
      // below a whole number. Adding 0.5 before the cast rounds to the nearest frame.
      frames.push_back(static_cast<int>(host_clock_ms() / kFePalFrameMs + 0.5));
      // The whole palette is saved, not just the entries set, so tests can also show that entries
      // outside the faded range kept their values.
      snapshots.push_back(shown);
    });
    contract_fake(kPalGetEntriesContract, [this](GuestCpuState& c) {
      const uint32_t first = arg<0>(c), count = arg<1>(c), to = arg<2>(c);
      for (uint32_t i = 0; i < count * 3; ++i) guest_w8(to + i, shown[first * 3 + i]);
    });
    cube = &contract_fake(kPalBuildInverseCubeContract, [this](GuestCpuState&) { cube_built_from = shown; });
  }
  std::array<uint8_t, 768> shown{};
  std::array<uint8_t, 768> cube_built_from{};
  std::vector<std::array<uint8_t, 768>> snapshots;
  std::vector<int> frames;
  FakeRoutine* set = nullptr;
  FakeRoutine* cube = nullptr;
};

TEST_F(FeScreenPaletteTest, ClearBlackensTheWholeBuffer) {
  // Two bytes more than the 768 of the palette are filled, so that a clear running too far would
  // be seen at byte 768.
  for (uint32_t i = 0; i < 770; ++i) guest_w8(kFePalBuffer + i, 0x5A);
  run(kFePaletteClear, kFePalBuffer);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(guest_r8(kFePalBuffer + i), 0u) << i;
  EXPECT_EQ(guest_r8(kFePalBuffer + 768), 0x5Au) << "nothing past the buffer";
}

TEST_F(FeScreenPaletteTest, LoadCopiesEntriesInEitherWidthAndKeepsTheMenuCopy) {
  struct Case {
    uint32_t first, count, kind;
  };
  // The count is a signed word: 0xFFFF means -1 and loads nothing, just as 0 does.
  const Case cases[] = {{0, 256, 36}, {0, 256, 34}, {240, 16, 34}, {10, 3, 36}, {5, 0, 36}, {7, 0xFFFF, 34}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.first << "+" << k.count << " kind " << k.kind);
    for (uint32_t i = 0; i < 768; ++i) {
      guest_w8(kFePalBuffer + i, static_cast<uint8_t>(i ^ 0x33));
      guest_w8(kFePalSource + i, static_cast<uint8_t>(i * 7 + 1));
      guest_w8(kMenuPalette + i, 0xEE);
    }
    guest_w8(kMenuPalette + 768, 0x77);
    // The kind is the one stack argument, and the routine removes its 4 bytes itself, hence the
    // final 4.
    run(kFePaletteLoad, kFePalBuffer, k.first, k.count, kFePalSource, kChangesAll, {k.kind}, 4);
    const int32_t count = static_cast<int16_t>(k.count);
    for (uint32_t i = 0; i < 768; ++i) {
      const uint32_t entry = i / 3;
      uint8_t want = static_cast<uint8_t>(i ^ 0x33);
      if (count > 0 && entry >= k.first && entry < k.first + static_cast<uint32_t>(count)) {
        // The source begins with the first entry to load, not with entry 0 of a full palette.
        // Loading at entry 240 puts source byte 0 into buffer byte 720.
        const uint8_t s = static_cast<uint8_t>((i - k.first * 3) * 7 + 1);
        // Kind 36 copies bytes as they are; kind 34 shifts them left by two and keeps the low 8
        // bits.
        want = k.kind == 36 ? s : static_cast<uint8_t>(s << 2);
      }
      ASSERT_EQ(guest_r8(kFePalBuffer + i), want) << i;
      // The menu copy must equal the complete buffer after the load, including entries that were
      // not loaded, and this holds even when the count loads nothing.
      ASSERT_EQ(guest_r8(kMenuPalette + i), want) << "menu copy " << i;
    }
    EXPECT_EQ(guest_r8(kMenuPalette + 768), 0x77u);
  }
}

TEST_F(FeScreenPaletteTest, LoadWidthExamples) {
  struct Case {
    uint8_t source;
    uint32_t kind;
    uint8_t stored;
  };
  // For kind 34, 63 becomes 252, while 0x41 becomes 0x104 and is stored as 0x04. In the last row
  // only the low word of the kind counts: 0x10024 is taken as 0x24 = 36, so the byte is copied.
  const Case cases[] = {{0xFF, 36, 0xFF}, {63, 34, 252}, {0x41, 34, 0x04}, {0x41, 0x10024, 0x41}};
  for (const Case& k : cases) {
    guest_w8(kFePalSource, k.source);
    run(kFePaletteLoad, kFePalBuffer, 0, 1, kFePalSource, kChangesAll, {k.kind}, 4);
    EXPECT_EQ(guest_r8(kFePalBuffer), k.stored) << int{k.source} << " kind " << k.kind;
  }
}

TEST_F(FeScreenPaletteTest, LoadLeavesOutEntriesPastTheBuffer) {
  for (uint32_t i = 0; i < 800; ++i) guest_w8(kFePalBuffer + i, 0x11);
  for (uint32_t i = 0; i < 768; ++i) guest_w8(kFePalSource + i, 0x22);
  // Of entries 250 to 269 only 250 to 255 fit, which are bytes 750 to 767. The rest must be
  // dropped and not written behind the buffer.
  run(kFePaletteLoad, kFePalBuffer, 250, 20, kFePalSource, kChangesAll, {36}, 4);
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(guest_r8(kFePalBuffer + i), i >= 750 ? 0x22u : 0x11u) << i;
  for (uint32_t i = 768; i < 800; ++i) ASSERT_EQ(guest_r8(kFePalBuffer + i), 0x11u) << "written past the buffer at " << i;
  // The first entry is signed too: 0xFFFE is -2. Entries -2 and -1 are dropped, and 0 and 1 are
  // still loaded, filling bytes 0 to 5.
  run(kFePaletteLoad, kFePalBuffer, 0xFFFE, 4, kFePalSource + 100, kChangesAll, {36}, 4);  // entries -2 .. 1
  EXPECT_EQ(guest_r8(kFePalBuffer + 0), 0x22u);
  EXPECT_EQ(guest_r8(kFePalBuffer + 5), 0x22u);
}

struct FePalFadeCase {
  uint32_t first, count;
};
// The ranges cover the whole palette, a stretch inside it, the last entry alone and a range that
// ends exactly at entry 256.
constexpr FePalFadeCase kFePalFadeCases[] = {{0, 256}, {16, 32}, {255, 1}, {100, 156}};

TEST_F(FeScreenPaletteTest, FadeInStepsThroughTheClosedFormOneFrameEach) {
  for (const FePalFadeCase& k : kFePalFadeCases) {
    SCOPED_TRACE(testing::Message() << k.first << "+" << k.count);
    snapshots.clear();
    frames.clear();
    display();
    const auto before = shown;
    // The fade's target is a full palette indexed by absolute entry, unlike the source of a load,
    // which starts at the first entry loaded.
    for (uint32_t i = 0; i < 768; ++i) guest_w8(kFePalTarget + i, static_cast<uint8_t>(255 - i * 3));
    const double start = host_clock_ms();
    run(kFeFadeIn, k.first, k.count, kFePalTarget, 0x0C0C0C0C, kChangesEbx | kChangesEdx);
    ASSERT_EQ(snapshots.size(), 17u);
    // Seventeen steps take exactly seventeen blanks, so the fade waits once per step and has no
    // extra wait before or after.
    EXPECT_NEAR(host_clock_ms() - start, 17 * kFePalFrameMs, 1e-6);
    const int first_frame = frames[0];
    for (size_t step = 0; step < snapshots.size(); ++step) {
      EXPECT_EQ(frames[step], first_frame + static_cast<int>(step)) << "one step a frame";
      // Levels run 0, 2, up to 32, and a byte becomes level * target / 32, rounded down. Target
      // byte 0 is 255: step 0 gives 0, step 1 gives 510 >> 5 = 15, and step 16 gives 255, so the
      // fade ends exactly on the target.
      const uint32_t level = 2 * static_cast<uint32_t>(step);
      for (uint32_t i = 0; i < 768; ++i) {
        const uint32_t e = i / 3;
        const uint8_t want = e >= k.first && e < k.first + k.count
                                 ? static_cast<uint8_t>((level * guest_r8(kFePalTarget + i)) >> 5)
                                 : before[i];
        ASSERT_EQ(snapshots[step][i], want) << "step " << step << " byte " << i;
      }
    }
    EXPECT_EQ(cube->calls.size(), 1u);
    EXPECT_EQ(cube_built_from, snapshots.back()) << "the cube is rebuilt for the faded-in palette";
  }
}

TEST_F(FeScreenPaletteTest, FadeOutScalesTheShownPaletteDownToBlack) {
  for (const FePalFadeCase& k : kFePalFadeCases) {
    SCOPED_TRACE(testing::Message() << k.first << "+" << k.count);
    snapshots.clear();
    frames.clear();
    display();
    const auto before = shown;
    run(kFeFadeOut, k.first, k.count, 0x0B0B0B0B, 0x0C0C0C0C, kChangesEdx);
    ASSERT_EQ(snapshots.size(), 17u);
    for (size_t step = 0; step < snapshots.size(); ++step) {
      EXPECT_EQ(frames[step], frames[0] + static_cast<int>(step));
      // Levels run from 32 down to 0, so step 0 sets the palette unchanged and step 16 is black.
      // Each step scales the palette from before the fade, not the previous step, so rounding does
      // not build up. Byte 15 starts at 200: step 1 gives 6000 >> 5 = 187, step 2 gives 5600 >> 5
      // = 175.
      const uint32_t level = 32 - 2 * static_cast<uint32_t>(step);
      for (uint32_t i = 0; i < 768; ++i) {
        const uint32_t e = i / 3;
        const uint8_t want =
            e >= k.first && e < k.first + k.count ? static_cast<uint8_t>((level * before[i]) >> 5) : before[i];
        ASSERT_EQ(snapshots[step][i], want) << "step " << step << " byte " << i;
      }
    }
    EXPECT_TRUE(cube->calls.empty()) << "the cube keeps describing the palette before the fade";
  }
}

TEST_F(FeScreenPaletteTest, AFadeOfNoEntriesStillTakesItsFramesAndTouchesNothing) {
  display();
  // Replaces the real scaling routine installed by the fixture with one that records its calls, so
  // the test can show that scaling is skipped altogether.
  FakeRoutine& scale = contract_fake(kPalScaleEntriesContract, pal_scale_entries_answer);
  const auto before = shown;
  const double start = host_clock_ms();
  run(kFeFadeOut, 10, 0, 0, 0, kChangesEdx);
  // Entry 300 lies beyond the last entry, 255, so this range is as empty as the count of 0 above.
  // Both fades still wait their 17 frames, 34 together.
  run(kFeFadeIn, 300, 5, kFePalTarget, 0, kChangesEbx | kChangesEdx);
  EXPECT_NEAR(host_clock_ms() - start, 34 * kFePalFrameMs, 1e-6);
  EXPECT_TRUE(scale.calls.empty());
  EXPECT_TRUE(set->calls.empty());
  EXPECT_EQ(shown, before);
}

}  // namespace
