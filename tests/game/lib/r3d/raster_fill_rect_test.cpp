// Solid rectangles through the shape drawer and the solid row fills, rectangle frames, clip-area
// fills, and shade tables against the blending rule.
#include <gtest/gtest.h>

#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_neighbours.h"
#include "game/lib/sys/sys_mem.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/gfx_shape_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

using raster_test::Clip;
using raster_test::kScratch;

// Right and bottom are exclusive, so columns 6 to 49 and rows 5 to 39 can be painted.
constexpr Clip kRectClip{6, 5, 50, 40};

struct Rect {
  int32_t x, y, w, h;
};

class FillRectTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    // The solid draw-mode record as the game's data holds it.
    guest_w32(kSolidDrawMode + 4, kRasterSolidRow8);
    // The record holds one row routine per depth, in the order 8, 16, 24 and 32 bits from offset
    // 4.
    guest_w32(kSolidDrawMode + 8, kRasterSolidRow16);
    guest_w32(kSolidDrawMode + 12, kRasterSolidRow24);
    guest_w32(kSolidDrawMode + 16, kRasterSolidRow32);
    // The shape drawer by its contract: the image clipped, each visible row through the record's
    // row routine of the target's depth.
    contract_fake(kShapeDrawImageContract, [this](GuestCpuState& c) {
      // eax points to the image header. Its first two words are copied at the moment of the call,
      // before the contract's answer draws.
      headers.push_back({guest_r32(c.eax), guest_r32(c.eax + 4)});
      shape_draw_image_answer(c);
    });
  }
  // The reference: the rectangle's pixels inside the clip rectangle take `pixel`.
  void expect_rect(Rect r, uint32_t pixel) {
    const Clip clip = context_clip();
    for (int32_t y = r.y; y < r.y + r.h; ++y)
      for (int32_t x = r.x; x < r.x + r.w; ++x)
        if (clip.inside(x, y)) expected_.at(x, y) = pixel;
  }
  struct Header {
    uint32_t type_word, size_word;
  };
  std::vector<Header> headers;
};

TEST_F(FillRectTest, FillsTheClippedRectangleInEveryDepth) {
  // Besides plain and clipped rectangles, the list has some fully outside, such as x = 51 beyond
  // the last column 49, and empty or negative sizes. {45, 35, 30, 30} keeps only columns 45 to 49
  // and rows 35 to 39.
  const Rect rects[] = {{10, 8, 20, 12}, {0, 0, 64, 48}, {45, 35, 30, 30}, {-5, 20, 12, 3}, {51, 10, 5, 5},
                        {10, 40, 5, 5},  {10, 10, 0, 5}, {10, 10, 5, 0},   {10, 10, -4, 5}, {10, 10, 5, -1},
                        {7, 6, 1, 1}};
  struct Depth {
    uint32_t bits, format;
    uint32_t pixel, word;
  };
  const uint32_t colour = 0xABCD1234;
  // The fill word repeats the pixel where several fit: 0x34 four times, 0x1234 twice. For 24 bits
  // the word stays whole, while the pixel takes its low three bytes, 0xCD1234.
  const Depth depths[] = {{8, 2, 0x34, 0x34343434}, {16, 5, 0x1234, 0x12341234}, {24, 6, 0xCD1234, colour},
                          {32, 7, colour, colour}};
  for (const Depth& d : depths)
    for (const Rect& r : rects) {
      make_target(64, 48, d.bits, kRectClip);
      // make_target leaves the format byte alone, so it is set here after the target is made.
      guest_w8(kDrawContext + kBmpFormat, static_cast<uint8_t>(d.format));
      headers.clear();
      call_routine(kRasterFillRect, {static_cast<uint32_t>(r.x), static_cast<uint32_t>(r.y), static_cast<uint32_t>(r.w),
                                     static_cast<uint32_t>(r.h), colour});
      EXPECT_EQ(guest_r32(kSolidFillWord), d.word) << d.bits;
      // The shape drawer is called once even for an empty or hidden rectangle; discarding it is
      // the drawer's task.
      ASSERT_EQ(headers.size(), 1u);
      EXPECT_EQ(headers[0].type_word, d.format) << "format code, next block 0";
      // Height is in the high half and width in the low half: 20 x 12 gives 0x000C0014. The mask
      // keeps a width of -4 as 0xFFFC from spilling into the height.
      EXPECT_EQ(headers[0].size_word, (static_cast<uint32_t>(r.h) << 16) | (static_cast<uint32_t>(r.w) & 0xFFFF));
      expect_rect(r, d.pixel);
      expect_picture(std::to_string(d.bits) + " bits, rect " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                     std::to_string(r.w) + "x" + std::to_string(r.h));
    }
}

TEST_F(FillRectTest, WidthAndHeightAreTakenAsSixteenBits) {
  make_target(64, 48, 8, kRectClip);
  // 0x10005 is cut to 5 and 0x20003 to 3.
  call_routine(kRasterFillRect, {10, 10, 0x10005, 0x20003, 0x77});
  expect_rect({10, 10, 5, 3}, 0x77);
  expect_picture("low 16 bits");
}

TEST_F(FillRectTest, ClipFillCoversTheClipRectangle) {
  make_target(64, 48, 16, kRectClip);
  call_routine(kRasterFillClipRect, {0x5555AAAA});
  // Asking for the whole target is enough, because expect_rect limits it to the clip rectangle.
  expect_rect({0, 0, 64, 48}, 0xAAAA);
  expect_picture("clip area");
}

TEST_F(FillRectTest, OutlinesDrawTheFrameWithBothCornersIncluded) {
  struct Case {
    const char* name;
    int32_t x0, y0, x1, y1;
  };
  // The corners may come in any order, and a frame can shrink to a line or a pixel. In "clipped"
  // only the top side shows, on row 30 from column 6 to 49; the other three sides lie outside.
  const Case cases[] = {
      {"frame", 10, 8, 30, 20}, {"corners reversed", 30, 20, 10, 8}, {"other diagonal", 30, 8, 10, 20},
      {"one row", 12, 15, 40, 15}, {"one column", 20, 9, 20, 33}, {"one pixel", 20, 20, 20, 20},
      {"two rows", 12, 15, 40, 16}, {"clipped", 0, 30, 60, 60},
  };
  for (const Case& k : cases) {
    make_target(64, 48, 8, kRectClip);
    call_routine(kRasterDrawRectOutline, {static_cast<uint32_t>(k.x0), static_cast<uint32_t>(k.y0),
                                          static_cast<uint32_t>(k.x1), static_cast<uint32_t>(k.y1), 0x99});
    const int32_t xmin = std::min(k.x0, k.x1), xmax = std::max(k.x0, k.x1);
    const int32_t ymin = std::min(k.y0, k.y1), ymax = std::max(k.y0, k.y1);
    for (int32_t y = ymin; y <= ymax; ++y)
      for (int32_t x = xmin; x <= xmax; ++x)
        if ((x == xmin || x == xmax || y == ymin || y == ymax) && kRectClip.inside(x, y)) expected_.at(x, y) = 0x99;
    expect_picture(k.name);
  }
}

// The row fills on a fenced strip: exactly the count pixels change, whatever the alignment.
TEST_F(FillRectTest, RowFillsWriteExactlyTheirPixels) {
  struct Row {
    uint32_t routine, bytes, word;
    int32_t max_count;
  };
  const Row rows[] = {{kRasterSolidRow8, 1, 0x5A5A5A5A, 21},
                      {kRasterSolidRow16, 2, 0xBEEFBEEF, 13},
                      {kRasterSolidRow24, 3, 0x00C0FFEE, 6},
                      {kRasterSolidRow32, 4, 0x89ABCDEF, 6}};
  constexpr uint32_t kStrip = kScratch + 0x1000;
  // Counts start at 1 for the 8 and 16 bit fills and at 0 for the other two, so an empty row is
  // tried only on the latter.
  for (const Row& r : rows)
    for (uint32_t offset = 0; offset < 4; ++offset)
      for (int32_t count = r.routine == kRasterSolidRow8 || r.routine == kRasterSolidRow16 ? 1 : 0; count <= r.max_count;
           ++count) {
        // 16-bit pixels are tried at even addresses only; the 24 and 32 bit fills run at all four
        // offsets.
        if (r.bytes == 2 && (offset & 1) != 0) continue;
        std::vector<uint8_t> strip(128, raster_test::kGuard);
        guest_write(kStrip, strip.data(), 128);
        guest_w32(kSolidFillWord, r.word);
        // 32 guard bytes or more lie before the first pixel, and the longest row ends well before
        // byte 128, so a write on either side is seen.
        const uint32_t first = kStrip + 32 + offset;
        // The row routine takes the address in edx and the pixel count in ebx; the colour comes
        // from the fill word stored above.
        cpu.edx = first;
        cpu.ebx = static_cast<uint32_t>(count);
        cpu.esi = 0x51;
        call_routine(r.routine);
        EXPECT_EQ(cpu.esi, 0x51u);
        std::vector<uint8_t> expected = strip;
        // Bytes come from the word lowest first and start again at each pixel, so 0x00C0FFEE in 24
        // bits gives EE FF C0, EE FF C0 and so on.
        for (uint32_t i = 0; i < static_cast<uint32_t>(count) * r.bytes; ++i)
          expected[32 + offset + i] = static_cast<uint8_t>(r.word >> (8 * (i % r.bytes)));
        std::vector<uint8_t> got(128);
        guest_read(kStrip, got.data(), 128);
        EXPECT_EQ(got, expected) << "routine " << std::hex << r.routine << std::dec << " offset " << offset << " count " << count;
      }
}

// --- shade tables ---------------------------------------------------------------------------------

uint32_t pixel_332(uint32_t rgb) { return ((rgb >> 16 & 0xE0)) | ((rgb >> 8 & 0xE0) >> 3) | ((rgb & 0xC0) >> 6); }

// fx_lerp by its rule: a + (b - a) t / 65536 from the 64-bit product, rounded half up.
int32_t lerp(int32_t a, int32_t b, int32_t t) {
  // Bit 15 is the half that rounds. From 0 to 200 at t = 4096 the product is 819200, or 12.5
  // steps, giving 13; from 200 to 0 it is -12.5, giving -12 and the result 188.
  const int64_t p = (int64_t{b} - a) * t;
  return a + static_cast<int32_t>((p >> 16) + ((p >> 15) & 1));
}

class ShadeTableTest : public RasterTest {
 protected:
  static constexpr uint32_t kBlock = 0x06800000;
  static constexpr uint32_t kPalette = kScratch;
  void SetUp() override {
    RasterTest::SetUp();
    // The allocator hands out a fixed block, so the test knows where the table will be.
    alloc = &contract_fake_eax(kMemAllocContract, kBlock);
    alloc->stack_words = 3;
    // A palette the test picks (beyond the contract's direct-colour cases), the high bytes set
    // as a wider context's pixel has them, so only the low byte may be taken.
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = 0xFFFFFF00u | pixel_332(arg<0>(c)); });
    fake_routine(kFxLerp).body = [](GuestCpuState& c) { c.eax = static_cast<uint32_t>(lerp(arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c))); };
    // Components range from 0 to 63, and the table is expected to multiply them by 4 before
    // blending.
    for (uint32_t i = 0; i < 256; ++i) {
      guest_w8(kPalette + 3 * i, static_cast<uint8_t>(i % 64));
      guest_w8(kPalette + 3 * i + 1, static_cast<uint8_t>((i * 5) % 64));
      guest_w8(kPalette + 3 * i + 2, static_cast<uint8_t>(63 - i % 64));
    }
    guest_w8(kPalette + 3 * 77, 200 / 4);  // a palette colour equal to the target
    guest_w8(kPalette + 3 * 77 + 1, 40 / 4);
    guest_w8(kPalette + 3 * 77 + 2, 120 / 4);
  }
  FakeRoutine* alloc = nullptr;
};

TEST_F(ShadeTableTest, LevelsMoveEachColourTowardTheTarget) {
  cpu.eax = 200;
  cpu.edx = 40;
  cpu.ebx = 120;
  cpu.ecx = kPalette;
  cpu.esi = 0x1234;
  EXPECT_EQ(call_routine(kRasterBuildShadeTable), kBlock);
  EXPECT_EQ(cpu.ebx, 120u);
  EXPECT_EQ(cpu.esi, 0x1234u);
  ASSERT_EQ(alloc->calls.size(), 1u);
  // 4100 bytes are 4 for the header and 16 levels of 256 entries.
  EXPECT_EQ(alloc->calls[0].stack, (std::vector<uint32_t>{kShadeTableName, 4100, 0}));
  const uint32_t target = pixel_332(200 << 16 | 40 << 8 | 120);
  // The header holds the target's pixel followed by its red, green and blue. For 200, 40, 120 the
  // pixel is 0xC0 | 0x04 | 0x01 = 0xC5.
  EXPECT_EQ(guest_r8(kBlock), target);
  EXPECT_EQ(guest_r8(kBlock + 1), 200);
  EXPECT_EQ(guest_r8(kBlock + 2), 40);
  EXPECT_EQ(guest_r8(kBlock + 3), 120);
  int wrong = 0;
  for (uint32_t k = 0; k < 16; ++k)
    for (uint32_t i = 0; i < 256; ++i) {
      // Level 0 moves 1/16 of the way and level 15 the full 65536/65536, so the last level must
      // equal the target for every palette entry.
      const int32_t t = static_cast<int32_t>((k + 1) * 4096);
      const int32_t r = lerp(guest_r8(kPalette + 3 * i) * 4, 200, t);
      const int32_t g = lerp(guest_r8(kPalette + 3 * i + 1) * 4, 40, t);
      const int32_t b = lerp(guest_r8(kPalette + 3 * i + 2) * 4, 120, t);
      // A blend stays between its two ends, both within a byte, so the shifted components cannot
      // overlap.
      const uint32_t want = pixel_332(static_cast<uint32_t>(r << 16 | g << 8 | b));
      // Mismatches are counted, so a wrong table gives one failure here and not up to 4096.
      wrong += guest_r8(kBlock + 4 + 256 * k + i) != want;
      if (k == 15) {
        EXPECT_EQ(guest_r8(kBlock + 4 + 256 * k + i), target) << "level 15, entry " << i;
      }
    }
  EXPECT_EQ(wrong, 0);
  // Entry 77 is 50, 10, 30, which times 4 is the target itself, so blending has no distance to
  // cover at any level.
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(guest_r8(kBlock + 4 + 256 * k + 77), target) << "the target colour, level " << k;
}

}  // namespace
