// The scan converter: records of hand-computed edges field by field; random edges against the
// reference edge (the pixels the record describes are the edge's pixels, and the clipped record's
// are the part inside the clip rectangle, with every other row of the edge in the clip rows
// counted beside it on its side); coordinates of any size end with a record inside the rectangle.
#include <gtest/gtest.h>

#include <cinttypes>
#include <random>
#include <string>

#include "tests/game/lib/r3d/scan_fixture.h"

namespace {

using scan_test::Px;
using scan_test::Record;

constexpr raster_test::Clip kWide{0, 0, 64, 48};

struct Expect {
  uint8_t mode;
  int32_t x;
  uint32_t x_fraction;
  int32_t y;
  uint32_t y_fraction;
  int32_t end_x, end_y, count;
  int32_t above_left, below_left, above_right, below_right;
  uint32_t slope;
  uint8_t code;
};

struct Case {
  const char* name;
  int32_t x0, y0, x1, y1;
  bool clip;
  raster_test::Clip rect;
  Expect e;
};

constexpr uint32_t kThreeSevenths = 1840700270;  // 3 * 2^32 / 7 = ...269.71, remainder 5 > 3: rounded up
constexpr uint32_t kTwoFifths = 1717986918;      // 4 * 2^32 / 10, remainder 4 <= 5
constexpr uint32_t kTwoNinths = 954437177;       // 2 * 2^32 / 9, remainder 8 > 4
constexpr uint32_t kThreeTenths = 1288490189;    // 3 * 2^32 / 10, remainder 8 > 5
constexpr uint32_t kHalf = 0x80000000u, kQuarter = 0x40000000u;

const Case kCases[] = {
    // Classification without clipping.
    {"horizontal given right to left", 10, 5, 3, 5, false, kWide, {0, 3, 0, 5, 0, 10, 5, 8, 0, 0, 0, 0, 0, 0}},
    {"horizontal given left to right", 3, 5, 10, 5, false, kWide, {1, 3, 0, 5, 0, 10, 5, 8, 0, 0, 0, 0, 0, 0}},
    {"a single point", 4, 4, 4, 4, false, kWide, {9, 4, 0, 4, 0, 4, 4, 1, 0, 0, 0, 0, 0, 0}},
    {"diagonal, x falls", 5, 0, 2, 3, false, kWide, {3, 5, 0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
    {"given bottom end first", 2, 3, 5, 0, false, kWide, {3, 5, 0, 0, 0, 2, 3, 4, 0, 0, 0, 0, 0, 0}},
    {"diagonal, x rises", 1, 1, 4, 4, false, kWide, {4, 1, 0, 1, 0, 4, 4, 4, 0, 0, 0, 0, 0, 0}},
    {"vertical", 7, 2, 7, 9, false, kWide, {2, 7, 0, 2, 0, 7, 9, 8, 0, 0, 0, 0, 0, 0}},
    {"shallow, slope rounded up", 0, 0, 7, 3, false, kWide, {8, 0, 0, 0, 0, 7, 3, 8, 0, 0, 0, 0, kThreeSevenths, 0}},
    {"shallow, plain quotient", 0, 0, 10, 4, false, kWide, {8, 0, 0, 0, 0, 10, 4, 11, 0, 0, 0, 0, kTwoFifths, 0}},
    {"shallow, x falls", 7, 0, 0, 3, false, kWide, {7, 7, 0, 0, 0, 0, 3, 8, 0, 0, 0, 0, kThreeSevenths, 0}},
    {"steep, x rises", 0, 0, 2, 9, false, kWide, {6, 0, 0, 0, 0, 2, 9, 10, 0, 0, 0, 0, kTwoNinths, 0}},
    {"steep, x falls", 0, 0, -2, 9, false, kWide, {5, 0, 0, 0, 0, -2, 9, 10, 0, 0, 0, 0, kTwoNinths, 0}},
    {"differences overflow: pre-clipped, rows counted with the clip rectangle", -2000000000, 0, 2000000000, 10, false,
     kWide, {2, 0, 0, 4, 0, 0, 6, 3, 4, 0, 0, 4, 0, 0}},

    // Rejections.
    {"wholly above", 5, -20, 9, -3, true, kWide, {255, 5, 0, 0, 0, 9, -1, 0, 0, 0, 0, 0, 0, 4}},
    {"wholly below", 5, 50, 9, 60, true, kWide, {255, 5, 0, 48, 0, 9, 60, 0, 0, 0, 0, 0, 0, 8}},
    {"wholly left, rows 10 to 20", -5, 10, -3, 20, true, kWide, {255, -5, 0, 10, 0, -3, 9, 0, 0, 11, 0, 0, 0, 2}},
    {"wholly right", 70, 10, 64, 20, true, kWide, {255, 70, 0, 10, 0, 64, 9, 0, 0, 0, 0, 11, 0, 1}},
    {"past the top-left corner", -20, 10, 10, -20, true, kWide, {3, -10, 0, 0, 0, -20, -1, 0, 0, 11, 0, 0, 0, 2}},
    {"horizontal above", 1, -2, 5, -2, true, kWide, {1, 1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 4}},
    {"horizontal below", 1, 50, 5, 50, true, kWide, {1, 1, 0, 48, 0, 5, 48, 0, 0, 0, 0, 0, 0, 8}},
    {"horizontal left", -9, 7, -2, 7, true, kWide, {1, -9, 0, 7, 0, -2, 6, 0, 0, 1, 0, 0, 0, 2}},
    {"a point right of the clip", 70, 7, 70, 7, true, kWide, {9, 70, 0, 7, 0, 70, 6, 0, 0, 0, 0, 1, 0, 1}},

    // Clipping.
    {"horizontal cut at the left", -5, 7, 3, 7, true, kWide, {1, 0, 0, 7, 0, 3, 7, 4, 0, 0, 0, 0, 0, 0}},
    {"horizontal cut on both sides", -5, 7, 90, 7, true, kWide, {1, 0, 0, 7, 0, 63, 7, 64, 0, 0, 0, 0, 0, 0}},
    {"long vertical from far above", 0, -100000, 0, 100, true, {0, 0, 640, 480},
     {2, 0, 0, 0, 0, 0, 100, 101, 0, 0, 0, 0, 0, 0}},
    {"the top-left corner cut", -10, -10, 20, 20, true, kWide, {4, 0, 0, 0, 0, 20, 20, 21, 0, 0, 0, 0, 0, 0}},
    {"steep edge with one visible row", 0, -10, 3, 0, true, kWide, {6, 3, 2, 0, 0, 3, 0, 1, 0, 0, 0, 0, kThreeTenths, 0}},
    {"shallow edge cut at the top", 0, 0, 10, 4, true, {0, 2, 64, 48},
     {8, 5, 0, 1, 4294967294u, 10, 4, 6, 0, 0, 0, 0, kTwoFifths, 0}},
    {"shallow edge cut at the bottom", 20, 0, 0, 8, true, {0, 0, 64, 4}, {7, 20, 0, 0, 0, 12, 3, 9, 0, 0, 0, 0, kTwoFifths, 0}},
    {"steep edge cut at the bottom", 0, 0, 4, 16, true, {0, 0, 64, 9}, {6, 0, 0, 0, 0, 2, 8, 9, 0, 0, 0, 0, kQuarter, 0}},
    {"diagonal ending left", 5, 0, 2, 3, true, {4, 0, 64, 48}, {3, 5, 0, 0, 0, 4, 1, 2, 0, 2, 0, 0, 0, 0}},
    {"diagonal ending right", 0, 0, 5, 5, true, {0, 0, 4, 48}, {4, 0, 0, 0, 0, 3, 3, 4, 0, 0, 0, 2, 0, 0}},
    {"steep edge starting left", -4, 0, 4, 16, true, kWide, {6, 0, 0, 8, 0, 4, 16, 9, 8, 0, 0, 0, kHalf, 0}},
    {"steep edge starting right", 10, 0, 2, 16, true, {0, 0, 8, 48}, {5, 7, 0, 6, 0, 2, 16, 11, 0, 0, 6, 0, kHalf, 0}},
    {"shallow edge ending right", 0, 0, 10, 4, true, {0, 0, 6, 48}, {8, 0, 0, 0, 0, 5, 2, 6, 0, 0, 0, 2, kTwoFifths, 0}},
    {"shallow edge ending left", 10, 0, 0, 4, true, {5, 0, 64, 48}, {7, 10, 0, 0, 0, 5, 2, 6, 0, 2, 0, 0, kTwoFifths, 0}},
    {"shallow edge starting left", -4, 0, 6, 4, true, kWide,
     {8, 0, 0, 1, 2576980376u, 6, 4, 7, 2, 0, 0, 0, kTwoFifths, 0}},
    {"shallow edge starting right", 10, 0, 0, 4, true, {0, 0, 6, 48},
     {7, 5, 0, 1, 4294967294u, 0, 4, 6, 0, 0, 2, 0, kTwoFifths, 0}},
    {"differences overflow, clipped", -2000000000, 0, 2000000000, 10, true, kWide, {2, 0, 0, 4, 0, 0, 6, 3, 4, 0, 0, 4, 0, 0}},
};

std::string show(const Record& r) {
  char b[400];
  std::snprintf(b, sizeof b,
                "mode %u x %d.%08x y %d.%08x end (%d, %d) count %d beside %d %d %d %d slope %08x code %u tail %u",
                r.mode, r.x, r.x_fraction, r.y, r.y_fraction, r.end_x, r.end_y, r.count, r.above_left, r.below_left,
                r.above_right, r.below_right, r.slope, r.code, r.tail);
  return b;
}

class ScanConvertTest : public ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    make_target(64, 48, 8, kWide);
  }
};

TEST_F(ScanConvertTest, RecordsOfHandComputedEdges) {
  for (const Case& k : kCases) {
    set_clip(k.rect);
    guest_w32(kRecord + kEdgeColour, 0x5A5A5A5A);
    const Record r = convert(k.x0, k.y0, k.x1, k.y1, k.clip);
    // The x fraction and the slope are only defined once classified; a rejected record's x fields
    // are what the converter had reached.
    const Expect& e = k.e;
    const Record want{e.x_fraction, e.y_fraction, e.slope, e.x, e.y, e.end_x, e.end_y, e.count,
                      static_cast<int32_t>(0xCCCCCCCC), e.above_left, e.below_left, e.above_right, e.below_right,
                      e.mode, e.code, 0};
    EXPECT_EQ(show(r), show(want)) << k.name;
    EXPECT_EQ(last_result, e.code) << k.name;
  }
}

TEST_F(ScanConvertTest, LeavesTheColourAndTheKeptRegisters) {
  guest_w32(kRecord + kEdgeColour, 0x12345678);
  cpu.ebx = 1, cpu.esi = 2, cpu.edi = 3, cpu.ebp = 4;
  call_routine(kScanConvertClipped, {static_cast<uint32_t>(-30), 5, 100, 40, kRecord});
  EXPECT_EQ(guest_r32(kRecord + kEdgeColour), 0x12345678u);
  EXPECT_EQ(cpu.ebx, 1u);
  EXPECT_EQ(cpu.esi, 2u);
  EXPECT_EQ(cpu.edi, 3u);
  EXPECT_EQ(cpu.ebp, 4u);
}

TEST_F(ScanConvertTest, ShortEdgesTakeTheirSlopeFromTheTable) {
  scan_test::write_slope_table(8);
  Record r = convert(0, 0, 7, 3, false);
  EXPECT_EQ(r.slope, uint32_t{(3u << 16) / 7} << 16) << "major 7 is below the table's count";
  r = convert(0, 0, 8, 3, false);
  EXPECT_EQ(r.slope, 1610612736u) << "major 8 is not: 3 * 2^32 / 8";
  guest_w32(kSlopeTableCount, static_cast<uint32_t>(-1));
  EXPECT_EQ(convert(0, 0, 7, 3, false).slope, kThreeSevenths) << "a negative count covers nothing";
}

// The pixels of unclipped records are the reference edge's, with and without a slope table.
TEST_F(ScanConvertTest, RandomEdgesDescribeTheReferencePixels) {
  std::mt19937 rng(201);
  std::uniform_int_distribution<int32_t> coord(-300, 300);
  for (int table : {0, 40}) {
    scan_test::write_slope_table(table);
    for (int trial = 0; trial < 3000; ++trial) {
      const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng) / (trial % 3 + 1), y1 = coord(rng) / (trial % 5 + 1);
      const Record r = convert(x0, y0, x1, y1, false);
      const std::vector<Px> want = scan_test::part_pixels(x0, y0, x1, y1);
      const std::vector<Px> got = scan_test::record_pixels(r);
      ASSERT_EQ(got, want) << x0 << "," << y0 << " to " << x1 << "," << y1 << ": " << show(r);
      ASSERT_EQ(r.end_x, want.back().x);
      ASSERT_EQ(r.end_y, want.back().row);
      ASSERT_EQ(r.above_left | r.below_left | r.above_right | r.below_right | r.code, 0);
    }
  }
}

// The clipped record against the reference edge: its pixels are the edge's inside the rectangle,
// one contiguous part; the rows of the edge in the clip rows that the part does not hold are counted
// beside it, just above or just after it, on the side the edge lies. Where the cut falls by the
// converter's rounded divisions the edge keeps two quirks, allowed here and nowhere else: a steep
// edge cut at the left or right starts (or ends) at the row where the exact edge reaches the clip's
// first (or last) column, so the rows before it whose pixel rounds onto that column are counted
// beside; and a shallow edge cut at the top or bottom starts (or ends) at the step whose exact row
// reaches the top (or bottom) row, losing the pixels of that row before (or after) it.
TEST_F(ScanConvertTest, RandomClippedEdgesKeepThePartInsideAndCountTheRest) {
  const raster_test::Clip clip{5, 7, 50, 40};
  set_clip(clip);
  std::mt19937 rng(2011);
  std::uniform_int_distribution<int32_t> coord(-40, 100);
  int quirks = 0;
  for (int trial = 0; trial < 6000; ++trial) {
    const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    const Record r = convert(x0, y0, x1, y1, true);
    const std::string what = std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," +
                             std::to_string(y1) + ": " + show(r);
    ASSERT_EQ(last_result, r.code) << what;
    const std::vector<Px> full = scan_test::part_pixels(x0, y0, x1, y1);
    const std::vector<Px> seen = r.code == 0 ? scan_test::record_pixels(r) : std::vector<Px>{};
    ASSERT_EQ(r.code == 0, !seen.empty()) << what;
    for (const Px& p : seen) ASSERT_TRUE(clip.inside(p.x, p.row)) << what;
    size_t at = 0;
    if (!seen.empty()) {
      at = static_cast<size_t>(std::find(full.begin(), full.end(), seen[0]) - full.begin());
      ASSERT_LE(at + seen.size(), full.size()) << what;
      for (size_t j = 0; j < seen.size(); ++j) ASSERT_EQ(full[at + j], seen[j]) << what << " pixel " << j;
    }
    const bool horizontal = y0 == y1;
    const bool shallow = !horizontal && std::abs(x1 - x0) > std::abs(y1 - y0);
    // Rows: the visible part, the rows counted just above and just after it.
    const int32_t first = r.code == 0 ? seen.front().row : r.y;
    const int32_t last = r.code == 0 ? seen.back().row : r.y - 1;
    if (r.code == 0) {
      ASSERT_EQ(last, r.end_y) << what;
    }
    ASSERT_TRUE(r.above_left == 0 || r.above_right == 0) << what;
    ASSERT_TRUE(r.below_left == 0 || r.below_right == 0) << what;
    const int32_t above = r.above_left + r.above_right, below = r.below_left + r.below_right;
    ASSERT_GE(above, 0) << what;
    ASSERT_GE(below, 0) << what;
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const Px& p : full)
      if (p.row >= clip.top && p.row < clip.bottom) lo = std::min(lo, p.row), hi = std::max(hi, p.row);
    if (horizontal) {
      // A horizontal edge beside the rectangle counts its one row after the (empty) part.
      if (r.code == kScanLeft || r.code == kScanRight) {
        ASSERT_EQ(below, 1) << what;
      }
      continue;
    }
    if (lo == INT32_MAX) {
      ASSERT_EQ(above + below, 0) << what << ": no row of the edge in the clip rows";
      ASSERT_NE(r.code, 0u) << what;
      continue;
    }
    ASSERT_EQ(first - above, lo) << what;
    ASSERT_EQ(last + below, hi) << what;
    // The side of the counted rows, and the pixels inside the rectangle left out.
    for (size_t i = 0; i < full.size(); ++i) {
      const Px& p = full[i];
      if (p.row < clip.top || p.row >= clip.bottom) continue;
      const bool in_part = !seen.empty() && i >= at && i < at + seen.size();
      const bool counted_left = (p.row < first && r.above_left > 0) || (p.row > last && r.below_left > 0);
      const bool counted_right = (p.row < first && r.above_right > 0) || (p.row > last && r.below_right > 0);
      // (A shallow edge's top and bottom rows follow its cut step, not its side.)
      const bool cut_row = shallow && (p.row == clip.top || p.row == clip.bottom - 1);
      if (counted_left && !cut_row) {
        ASSERT_LE(p.x, clip.left) << what << " row " << p.row;
      }
      if (counted_right && !cut_row) {
        ASSERT_GE(p.x, clip.right - 1) << what << " row " << p.row;
      }
      if (in_part || !clip.inside(p.x, p.row)) continue;
      const bool steep_cut = !shallow && (p.x == clip.left || p.x == clip.right - 1) && (p.row < first || p.row > last);
      const bool shallow_cut = shallow && (p.row == clip.top || p.row == clip.bottom - 1);
      ASSERT_TRUE(steep_cut || shallow_cut) << what << ": pixel " << p.x << "," << p.row << " inside but left out";
      ++quirks;
    }
  }
  EXPECT_GT(quirks, 0) << "the random edges reach the cut quirks";
}

// An edge far beyond the pre-clip's range keeps its own slope: the visible part is the pixels
// the segment covers, not those of an edge bent by clamping each end's coordinates alone.
TEST_F(ScanConvertTest, HugeEdgesKeepTheirSlopeThroughThePreClip) {
  const raster_test::Clip clip{334, 315, 467, 317};
  set_clip(clip);
  // From (352, 315) the segment runs some 133,000 pixels left a row: of row 315 it covers the
  // rectangle's columns 334 to 352.
  const Record r = convert(352, 315, -2147483645, 16454, true);
  std::vector<int32_t> row315;
  for (const Px& p : scan_test::record_pixels(r))
    if (p.row == 315) row315.push_back(p.x);
  std::sort(row315.begin(), row315.end());
  ASSERT_EQ(row315.size(), 19u) << show(r);
  EXPECT_EQ(row315.front(), 334);
  EXPECT_EQ(row315.back(), 352);
}

// Any coordinates: the call ends, the visible part lies inside the rectangle and no count is
// negative.
TEST_F(ScanConvertTest, CoordinatesOfAnySizeEndInsideTheRectangle) {
  const raster_test::Clip clip{3, 2, 60, 45};
  set_clip(clip);
  std::mt19937 rng(16000);
  auto any = [&]() -> int32_t {
    switch (rng() % 4) {
      case 0: return static_cast<int32_t>(rng());
      case 1: return static_cast<int32_t>(rng() % 40000) - 20000;
      case 2: return static_cast<int32_t>(rng() % 200) - 70;
      default: {
        const int32_t k = static_cast<int32_t>(rng() % 9);
        return rng() & 1 ? INT32_MAX - k : INT32_MIN + k;
      }
    }
  };
  for (int trial = 0; trial < 20000; ++trial) {
    const int32_t x0 = any(), y0 = any(), x1 = any(), y1 = any();
    const bool clipping = trial % 4 != 0;
    const Record r = convert(x0, y0, x1, y1, clipping);
    const std::string what = std::to_string(x0) + "," + std::to_string(y0) + " to " + std::to_string(x1) + "," +
                             std::to_string(y1) + ": " + show(r);
    ASSERT_GE(r.above_left, 0) << what;
    ASSERT_GE(r.below_left, 0) << what;
    ASSERT_GE(r.above_right, 0) << what;
    ASSERT_GE(r.below_right, 0) << what;
    if (!clipping || r.code != 0) continue;
    ASSERT_GE(r.count, 1) << what;
    ASSERT_LE(r.count, 64) << what;
    for (const Px& p : scan_test::record_pixels(r)) ASSERT_TRUE(clip.inside(p.x, p.row)) << what;
  }
  // The pre-clip's fixed quarter moves: an x that would jump over the range, and a zero quarter of
  // rows far above it, are clamped instead of moved for ever.
  for (const auto& [x0, y0, x1, y1] : {std::array<int32_t, 4>{INT32_MIN, 0, 1 << 29, 10},
                                       std::array<int32_t, 4>{-2000000000, -20000, 2000000000, -19998},
                                       std::array<int32_t, 4>{-2000000000, 30000, 2000000000, 30002}}) {
    const Record r = convert(x0, y0, x1, y1, true);
    EXPECT_NE(r.mode, 0xCC) << x0 << "," << y0;
    for (const Px& p : scan_test::record_pixels(r)) EXPECT_TRUE(clip.inside(p.x, p.row));
  }
}

}  // namespace
