// The edge drawer and the solid span routine: the worked records, random clipped lines drawn through
// the line routine against a reference of the drawer's 16-bit stepping, the falling steep edge's
// mirrored rounding, and the span rows handed to the rectangle fill as computed.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/game/lib/r3d/scan_fixture.h"

namespace {

using scan_test::Px;
using scan_test::Record;

class ScanEdgeTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    make_target(64, 48, 8, {0, 0, 64, 48});
  }
  void write(const Record& r, uint32_t at = kRecord) {
    std::vector<uint8_t> zero(kEdgeRecordBytes, 0);
    guest_write(at, zero.data(), kEdgeRecordBytes);
    guest_w32(at + kEdgeXFraction, r.x_fraction);
    guest_w32(at + kEdgeX, static_cast<uint32_t>(r.x));
    guest_w32(at + kEdgeRowFraction, r.y_fraction);
    guest_w32(at + kEdgeFirstRow, static_cast<uint32_t>(r.y));
    guest_w32(at + kEdgeCount, static_cast<uint32_t>(r.count));
    guest_w32(at + kEdgeColour, static_cast<uint32_t>(r.colour));
    guest_w32(at + kEdgeStep, r.slope);
    guest_w8(at + kEdgeKind, r.mode);
  }
  Record record(uint8_t mode, int32_t x, int32_t y, int32_t count, uint32_t slope = 0, uint32_t xf = 0, uint32_t yf = 0) {
    Record r{};
    r.mode = mode, r.x = x, r.y = y, r.count = count, r.slope = slope, r.x_fraction = xf, r.y_fraction = yf;
    r.colour = 0x2B;  // odd: the target's pattern holds even values
    return r;
  }
  std::vector<Px> lit(uint32_t colour) {
    std::vector<Px> out;
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        if (get(x, y) == colour) out.push_back({x, y});
    return out;
  }
};

// The drawer's pixels from its rules: the start rounded to a whole pixel from the fractions' upper
// 16 bits, then the accumulator's carries counted in closed form; a falling steep edge's x falls by
// the carries of a rising accumulator.
std::vector<Px> drawer_pixels(const Record& r) {
  const int64_t vx = (int64_t{r.x} << 16) + (r.x_fraction >> 16) + 0x8000;
  const int64_t vy = (int64_t{r.y} << 16) + (r.y_fraction >> 16) + 0x8000;
  const int64_t x = vx >> 16, y = vy >> 16, ax = vx & 0xFFFF, ay = vy & 0xFFFF, s = r.slope >> 16;
  std::vector<Px> out;
  for (int64_t k = 0; k < r.count; ++k) {
    const int64_t cx = (ax + k * s) >> 16, cy = (ay + k * s) >> 16;
    switch (r.mode) {
      case 3: out.push_back({static_cast<int32_t>(x - k), static_cast<int32_t>(r.y + k)}); break;
      case 4: out.push_back({static_cast<int32_t>(x + k), static_cast<int32_t>(r.y + k)}); break;
      case 5: out.push_back({static_cast<int32_t>(x - cx), static_cast<int32_t>(r.y + k)}); break;
      case 6: out.push_back({static_cast<int32_t>(x + cx), static_cast<int32_t>(r.y + k)}); break;
      case 7: out.push_back({static_cast<int32_t>(x - k), static_cast<int32_t>(y + cy)}); break;
      case 8: out.push_back({static_cast<int32_t>(x + k), static_cast<int32_t>(y + cy)}); break;
      default: break;
    }
  }
  return out;
}

TEST_F(ScanEdgeTest, WorkedRecords) {
  // Mode 2, count 5 at (3, 7): the 1 x 5 rectangle.
  write(record(2, 3, 7, 5));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(rects, (std::vector<Rect>{{3, 7, 1, 5}}));
  EXPECT_EQ(lit(0x2B), (std::vector<Px>{{3, 7}, {3, 8}, {3, 9}, {3, 10}, {3, 11}}));
  make_target(64, 48, 8, {0, 0, 64, 48});
  // Modes 0 and 1: one row of count pixels from the rounded start.
  rects.clear();
  write(record(0, 4, 9, 6, 0, 0, 0x80000000u));
  call_routine(kRasterDrawEdge, {kRecord});
  write(record(1, 4, 9, 0));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(rects, (std::vector<Rect>{{4, 10, 6, 1}})) << "the row rounded from its fraction; count 0 draws nothing";
  // Mode 9 draws its point even with a count of 0; mode 255 and any mode above 9 draw nothing.
  write(record(9, 20, 21, 0));
  call_routine(kRasterDrawEdge, {kRecord});
  write(record(255, 30, 30, 5));
  call_routine(kRasterDrawEdge, {kRecord});
  write(record(10, 30, 30, 5));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(lit(0x2B), (std::vector<Px>{{4, 10}, {5, 10}, {6, 10}, {7, 10}, {8, 10}, {9, 10}, {20, 21}}));
}

TEST_F(ScanEdgeTest, SteepRisingEdgeStepsBySixteenBitAccumulator) {
  // x = 10, fraction 0, slope a quarter: the accumulator starts at 0x8000 and gains 0x4000 a row.
  write(record(6, 10, 0, 7, 0x40000000u));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(lit(0x2B), (std::vector<Px>{{10, 0}, {10, 1}, {11, 2}, {11, 3}, {11, 4}, {11, 5}, {12, 6}}));
}

// The falling steep edge's accumulator grows as the rising one's, so its pixel in each row mirrors
// the rising edge's rounding: a half step rounds down in x, not up (the exact edge's pixels are
// 10, 10, 10, 9, 9, 9, 9 ...).
TEST_F(ScanEdgeTest, FallingSteepEdgeMirrorsTheRounding) {
  write(record(5, 10, 0, 7, 0x40000000u));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(lit(0x2B), (std::vector<Px>{{10, 0}, {10, 1}, {9, 2}, {9, 3}, {9, 4}, {9, 5}, {8, 6}}));
  EXPECT_EQ(scan_test::part_pixels(10, 0, 6, 16)[2].x, 10) << "the exact edge rounds the half up";
}

TEST_F(ScanEdgeTest, ShallowEdgesStepTheRow) {
  // Mode 8 from (2, 3) with row fraction 0x40000000 and slope 0.3: Y = 3, accumulator 0xC000.
  write(record(8, 2, 3, 5, 0x4CCCCCCDu, 0, 0x40000000u));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(lit(0x2B), (std::vector<Px>{{2, 3}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}));
  make_target(64, 48, 8, {0, 0, 64, 48});
  write(record(7, 40, 3, 4, 0x80000000u));
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(lit(0x2B), (std::vector<Px>{{40, 3}, {38, 4}, {39, 4}, {37, 5}}));
}

// Lines through the point-list fillers' line routine: the clipping converter's record drawn by the
// edge drawer, every pixel the drawer's reference and inside the clip rectangle.
TEST_F(ScanEdgeTest, RandomLinesThroughTheLineRoutine) {
  const raster_test::Clip clip{6, 4, 58, 40};
  std::mt19937 rng(205);
  std::uniform_int_distribution<int32_t> coord(-30, 90);
  for (int trial = 0; trial < 1500; ++trial) {
    make_target(64, 48, 8, clip);
    const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    const uint32_t outside = call_routine(kRasterDrawLine, {static_cast<uint32_t>(x0), static_cast<uint32_t>(y0),
                                                            static_cast<uint32_t>(x1), static_cast<uint32_t>(y1), 0x45});
    const Record r = convert(x0, y0, x1, y1, true);
    ASSERT_EQ(outside, r.code);
    std::vector<Px> want;
    if (r.code == 0 && r.count >= 1) {
      if (r.mode <= 2 || r.mode == 9) {
        for (const Px& p : scan_test::record_pixels(r)) want.push_back(p);
      } else {
        want = drawer_pixels(r);
      }
    }
    // The drawer's own rounding may step a pixel beside the clip rectangle; the pixel writer drops it.
    for (const Px& p : want)
      if (clip.inside(p.x, p.row)) expected_.at(p.x, p.row) = 0x45;
    expect_picture(std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," + std::to_string(y1));
    if (HasFailure()) break;
  }
}

TEST_F(ScanEdgeTest, SpanFillHandsEachRowToTheRectangleFill) {
  const uint32_t left = raster_test::kScratch, right = left + 2400;
  const int32_t ends[][2] = {{2, 5}, {1, 6}, {0, 7}, {9, 3}};
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(left + 4 * i, static_cast<uint32_t>(ends[i][0]));
    guest_w32(right + 4 * i, static_cast<uint32_t>(ends[i][1]));
  }
  cpu.ebx = 0x51, cpu.esi = 0x52, cpu.edi = 0x53, cpu.ebp = 0x54;
  call_routine(kRasterFillSpans, {left, right, 20, 4, 0x19});
  EXPECT_EQ(rects, (std::vector<Rect>{{2, 20, 4, 1}, {1, 21, 6, 1}, {0, 22, 8, 1}, {9, 23, -5, 1}}))
      << "widths 4, 6 and 8; a row ending before its start passed as computed";
  EXPECT_EQ(cpu.ebx, 0x51u);
  EXPECT_EQ(cpu.esi, 0x52u);
  EXPECT_EQ(cpu.edi, 0x53u);
  EXPECT_EQ(cpu.ebp, 0x54u);
  rects.clear();
  call_routine(kRasterFillSpans, {left, right, 20, 0, 0x19});
  call_routine(kRasterFillSpans, {left, right, 20, static_cast<uint32_t>(-2), 0x19});
  EXPECT_TRUE(rects.empty()) << "no rows";
  for (int32_t x = 2; x <= 5; ++x) expected_.at(x, 20) = 0x19;
  for (int32_t x = 1; x <= 6; ++x) expected_.at(x, 21) = 0x19;
  for (int32_t x = 0; x <= 7; ++x) expected_.at(x, 22) = 0x19;
  expect_picture("three spans, the fourth empty");
}

TEST_F(ScanEdgeTest, EdgeDrawerKeepsRegistersAndReadsItsColour) {
  write(record(4, 5, 5, 3));
  guest_w32(kRecord + kEdgeColour, 0x3B);
  cpu.eax = 0x99, cpu.ebx = 0x61, cpu.esi = 0x62, cpu.edi = 0x63, cpu.ebp = 0x64;
  call_routine(kRasterDrawEdge, {kRecord});
  EXPECT_EQ(lit(0x3B), (std::vector<Px>{{5, 5}, {6, 6}, {7, 7}}));
  EXPECT_EQ(cpu.ebx, 0x61u);
  EXPECT_EQ(cpu.esi, 0x62u);
  EXPECT_EQ(cpu.edi, 0x63u);
  EXPECT_EQ(cpu.ebp, 0x64u);
}

}  // namespace
