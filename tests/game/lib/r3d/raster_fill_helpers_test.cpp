// The polygon filler's helpers: the outcode reject test, the shade span routine in 8 and 16 bits,
// and the segment drawer's hand-off to the edge drawer.
#include <gtest/gtest.h>

#include <vector>

#include "tests/game/lib/r3d/raster_fixture.h"

namespace {

using raster_test::Clip;
using raster_test::kScratch;

// Left, top, right, bottom, with right and bottom exclusive: the cases below treat (55, 41) as
// inside and (56, 42) as beyond both.
constexpr Clip kClip{8, 6, 56, 42};

class FillHelpersTest : public RasterTest {
 protected:
  void SetUp() override {
    RasterTest::SetUp();
    make_target(64, 48, 8, kClip);
  }
};

TEST_F(FillHelpersTest, OutsideClipSharesOutcodesOnUnsignedComparisons) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> pts;
    uint32_t expected;
  };
  // Outcode bits are 1 left, 2 right, 4 above and 8 below, and the result is the AND over the
  // points. For "corners share one side" the points give 1|4 = 5, 1|8 = 9 and 1, which leaves 1. A
  // negative coordinate compares as a huge unsigned one, so -10 sets the right bit, not the left;
  // -1 sets neither.
  const Case cases[] = {
      {"all x <= -2 count as beyond the right", {{-2, 10}, {-5, 20}, {-100, 30}, {-3, 40}}, 2},
      {"far left and far right", {{-10, 10}, {66, 20}, {-10, 30}}, 2},
      {"x = -1 is beyond neither side", {{-10, 10}, {-1, 20}, {66, 30}}, 0},
      {"left of the clip", {{0, 10}, {7, 20}, {3, 41}}, 1},
      {"above", {{10, 0}, {50, 5}, {20, 2}}, 4},
      {"below", {{10, 42}, {50, 47}, {20, 400}}, 8},
      {"y = -1 is beyond neither edge", {{10, -1}, {20, -5}}, 0},
      {"last column and row are inside", {{55, 41}, {60, 50}}, 0},
      {"first column and row beyond", {{56, 42}, {60, 50}}, 10},
      {"corners share one side", {{0, 0}, {1, 45}, {2, 20}}, 1},
      {"one point", {{70, 3}}, 6},
  };
  for (const Case& k : cases) {
    for (size_t i = 0; i < k.pts.size(); ++i) {
      guest_w32(kScratch + 8 * static_cast<uint32_t>(i), static_cast<uint32_t>(k.pts[i].first));
      guest_w32(kScratch + 8 * static_cast<uint32_t>(i) + 4, static_cast<uint32_t>(k.pts[i].second));
    }
    EXPECT_EQ(call_routine(kRasterPolyOutsideClip, {static_cast<uint32_t>(k.pts.size()), kScratch}), k.expected) << k.name;
  }
  // With no point to clear a bit, the starting value of 15 comes back, so an empty polygon also
  // reads as outside.
  EXPECT_EQ(call_routine(kRasterPolyOutsideClip, {0, kScratch}), 15u) << "no points";
  EXPECT_EQ(call_routine(kRasterPolyOutsideClip, {static_cast<uint32_t>(-4), kScratch}), 15u) << "negative count";
}

// Writes row values and calls the shade span routine for rows first .. first + count - 1.
struct SpanRows {
  int32_t first;
  // Both ends are inclusive, so left == right is one pixel and left > right, as in {10, 9}, is an
  // empty row.
  std::vector<std::pair<int32_t, int32_t>> rows;  // (left, right)
};

TEST_F(FillHelpersTest, ShadeSpansDarkenEveryPixelOnce) {
  // Row 5 lies above the clip and {0, 63} runs past both its sides, yet their pixels are expected
  // to change: the spans must already be clipped by the caller.
  const SpanRows spans{5, {{3, 9}, {4, 4}, {10, 9}, {0, 63}, {2, 5}, {1, 2}}};
  for (uint32_t bits : {8u, 16u}) {
    make_target(64, 48, bits, kClip);
    // XOR with a nonzero constant changes each index and undoes itself when repeated, so both a
    // missed pixel and one shaded twice show up.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(i ^ 0x5A));
    for (size_t i = 0; i < spans.rows.size(); ++i) {
      guest_w32(kScratch + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(spans.rows[i].first));
      guest_w32(kScratch + 2400 + 4 * static_cast<uint32_t>(i), static_cast<uint32_t>(spans.rows[i].second));
      const int32_t y = spans.first + static_cast<int32_t>(i);
      for (int32_t x = spans.rows[i].first; x <= spans.rows[i].second; ++x) {
        uint32_t& v = expected_.at(x, y);
        // The mask drops the bit each 5-6-5 field would shift into the field below it: 0xFFFF
        // becomes 0x7FFF, then 0x7BEF.
        v = bits == 16 ? (v >> 1) & 0x7BEF : guest_r8(kRemapTable + v);
      }
    }
    call_routine(kRasterShadeSpans, {kScratch, kScratch + 2400, static_cast<uint32_t>(spans.first),
                                     static_cast<uint32_t>(spans.rows.size()), 0x12345678});
    expect_picture(bits == 16 ? "16-bit halving" : "8-bit remap");
  }
}

TEST_F(FillHelpersTest, ShadeSpansTestTheRowCountAfterEachRow) {
  guest_w32(kScratch, 10);
  guest_w32(kScratch + 2400, 12);
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(~i));
  call_routine(kRasterShadeSpans, {kScratch, kScratch + 2400, 20, 0, 0});
  for (int32_t x = 10; x <= 12; ++x) expected_.at(x, 20) = static_cast<uint8_t>(~expected_.at(x, 20));
  expect_picture("a count of 0 still shades its first row");
}

TEST_F(FillHelpersTest, DrawLineHandsTheClippedEdgeToTheEdgeDrawer) {
  FakeRoutine& edge = fake_routine(kRasterDrawEdge);
  std::vector<uint32_t> colours, counts;
  edge.body = [&](GuestCpuState& c) {
    colours.push_back(guest_r32(c.ebx + kEdgeColour));
    counts.push_back(guest_r32(c.ebx + kEdgeCount));
  };
  // A marker value: the routine passes its record in ebx, and must still restore the caller's ebx,
  // as checked below.
  cpu.ebx = 0xB0B0;
  EXPECT_EQ(call_routine(kRasterDrawLine, {0, 10, 40, 30, 0x2A}), 0u);
  ASSERT_EQ(edge.calls.size(), 1u);
  EXPECT_EQ(edge.calls[0].regs.eax, 0x2Au);
  EXPECT_EQ(edge.calls[0].stack[0], edge.calls[0].regs.ebx) << "the record also as the stack argument";
  EXPECT_EQ(edge.calls[0].return_address, kRasterDrawLine);
  EXPECT_EQ(colours[0], 0x2Au);
  // The line runs from (0, 10) to (40, 30); the clip cuts its start to x = 8, and 40 - 8 + 1 = 33.
  EXPECT_EQ(counts[0], 33u) << "pixels x = 8 .. 40";
  EXPECT_EQ(guest_r8(edge.calls[0].regs.ebx + kEdgeKind), kEdgeFlatRight);
  EXPECT_EQ(cpu.ebx, 0xB0B0u);

  EXPECT_NE(call_routine(kRasterDrawLine, {0, 0, 5, 40, 0x2B}), 0u) << "wholly left of the clip";
  EXPECT_EQ(edge.calls.size(), 1u) << "nothing drawn";
}

}  // namespace
