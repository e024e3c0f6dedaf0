// The flat polygon filler against a reference drawer written from its rules: top and bottom corners,
// the reject and clip tests, the two walks from the top corner, the first side's rows taken from
// the later edge, the second side merged by min-max or by the convex rule, and the clipped row
// range; every edge pixel is the exact edge point rounded half up.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "tests/game/lib/r3d/raster_fixture.h"

namespace {

using raster_test::Clip;
using raster_test::EdgePixel;

struct Pt {
  int32_t x, y;
};

// One row of an edge: its run in walking order, and whether the line's next pixel lies on the next
// row (the run ends by a carry).
struct RefRun {
  // Both x values follow the walk, so on an edge running to the left first is larger than last;
  // users that need the left and right ends take the min and max.
  int32_t row, first, last;
  bool carried;
};

// An edge as the filler sees it: the runs of its visible part, and the clip rows beyond that part
// in which it lies left or right of the clip rectangle (all of it when the polygon needs no clip).
struct RefEdge {
  // With a clip but no visible pixel, runs stays empty and the rows of the edge inside the clip
  // rows all go to the two below lists.
  std::vector<RefRun> runs;
  std::vector<int32_t> above_left, above_right, below_left, below_right;
};

// p must be the upper end. edge_pixels would swap the ends by itself, but the carry of the last
// run is computed from p and would be wrong for a swapped edge.
RefEdge reference_edge(Pt p, Pt q, const Clip* clip) {
  const std::vector<EdgePixel> px = raster_test::edge_pixels(p.x, p.y, q.x, q.y);
  size_t first = 0, last = px.size() - 1;
  RefEdge e;
  if (clip != nullptr) {
    first = 0;
    while (first < px.size() && !clip->inside(px[first].x, px[first].row)) ++first;
    // The visible part is the unbroken stretch of inside pixels. With none inside, first and last
    // both equal px.size(), which is not a valid index.
    last = first;
    while (last + 1 < px.size() && clip->inside(px[last + 1].x, px[last + 1].row)) ++last;
    const bool any = first < px.size();
    for (const EdgePixel& d : px) {
      if (d.row < clip->top || d.row >= clip->bottom) continue;
      // A flat edge can enter or leave the clip rectangle partway along a row. That row already
      // gets a run, so its outside pixels must not list it a second time.
      if (any && d.row >= px[first].row && d.row <= px[last].row) continue;
      const bool left = d.x < clip->left;
      // Testing any first keeps px[first] from being read when nothing is visible.
      auto& rows = any && d.row < px[first].row ? (left ? e.above_left : e.above_right) : (left ? e.below_left : e.below_right);
      // A flat edge has several pixels on one row, so the row is listed at its first pixel only.
      if (rows.empty() || rows.back() != d.row) rows.push_back(d.row);
    }
    // Returning here also protects the code below, which indexes px with first and last and calls
    // runs.back().
    if (!any) return e;
  }
  // Consecutive pixels of one row join into a run. From (0,0) to (4,2) the rounded rows are 0, 1,
  // 1, 2, 2, giving the runs 0..0, 1..2 and 3..4.
  for (size_t i = first; i <= last; ++i) {
    const EdgePixel& d = px[i];
    if (!e.runs.empty() && e.runs.back().row == d.row) {
      e.runs.back().last = d.x;
    } else {
      if (!e.runs.empty()) e.runs.back().carried = true;
      e.runs.push_back({d.row, d.x, d.x, false});
    }
  }
  // The last run: the line's next pixel beyond the visible part.
  const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y, adx = dx < 0 ? -dx : dx;
  // k may lie past the end of the edge; the line is simply continued. For (0,0) to (4,2), k = 5
  // gives row 2.5, rounded to 3, so the last run on row 2 counts as carried.
  const int64_t k = static_cast<int64_t>(last) + 1;
  // A steep edge has one pixel per row, so its next pixel is on the next row without any
  // calculation.
  e.runs.back().carried = adx <= dy || raster_test::round_half_up(p.y, k, dy, adx) > px[last].row;
  return e;
}

// What the filler draws: the rows and their spans.
struct RefFill {
  bool drawn = false;
  int32_t first = 0, last = 0;
  std::map<int32_t, std::pair<int32_t, int32_t>> rows;  // row -> (left, right)
};

// pts needs at least one point, because pts[0] is read before the count is tested. A result with
// drawn false means no spans are expected.
RefFill reference_fill(const std::vector<Pt>& pts, bool min_max, Clip clip) {
  RefFill out;
  const size_t n = pts.size();
  size_t top = 0, bottom = 0;
  int32_t min_x = pts[0].x, max_x = pts[0].x, min_y = pts[0].y, max_y = pts[0].y;
  for (size_t i = 1; i < n; ++i) {
    // On equal y the top corner is the last such point, while the bottom corner below is the
    // first. For the square (10,8) (30,8) (30,28) (10,28) that gives top = 1 and bottom = 2, so
    // the forward walk takes the right side and the backward walk the left.
    if (pts[i].y <= min_y) min_y = pts[i].y, top = i;
    if (pts[i].y > max_y) max_y = pts[i].y, bottom = i;
    min_x = std::min(min_x, pts[i].x);
    max_x = std::max(max_x, pts[i].x);
  }
  // The tests are not symmetric: with clip right 56, a polygon whose smallest x is 55 is rejected
  // although column 55 is inside the clip rectangle.
  if (n < 2 || max_y == min_y || max_x < clip.left || min_x >= clip.right - 1 || max_y < clip.top || min_y >= clip.bottom)
    return out;
  // A column has no spans; the filler hands it to the line routine, which a separate test checks.
  if (min_x == max_x) return out;
  // Clipping is decided once for the whole polygon, so edges lying fully inside are also split
  // against the clip rectangle when another corner is outside.
  const bool needs_clip = max_x > clip.right - 1 || min_x < clip.left || max_y >= clip.bottom || min_y < clip.top;
  const Clip* edge_clip = needs_clip ? &clip : nullptr;
  std::map<int32_t, std::pair<int32_t, int32_t>> span;
  // The first side walks forward through the points from top to bottom. Assigning to span replaces
  // what an earlier edge stored, so the row of a shared corner belongs to the later edge.
  for (size_t i = top;;) {
    const size_t j = (i + 1) % n;
    // Horizontal and upward edges add nothing to either side.
    if (pts[i].y < pts[j].y) {
      const RefEdge e = reference_edge(pts[i], pts[j], edge_clip);
      // A row hidden beyond a clip edge starts as an empty span at that edge, such as {8, 7} on
      // the left or {56, 55} on the right for clip columns 8 to 55. The second side then extends
      // it: a pixel at x = 20 makes {8, 20} or {20, 55}.
      for (int32_t r : e.above_left) span[r] = {clip.left, clip.left - 1};
      for (int32_t r : e.above_right) span[r] = {clip.right, clip.right - 1};
      for (int32_t r : e.below_left) span[r] = {clip.left, clip.left - 1};
      for (int32_t r : e.below_right) span[r] = {clip.right, clip.right - 1};
      for (const RefRun& r : e.runs) span[r.row] = {std::min(r.first, r.last), std::max(r.first, r.last)};
    }
    i = j;
    if (i == bottom) break;
  }
  // The second side walks backward from the same top corner and merges into the spans, so it
  // depends on the first walk having finished.
  for (size_t i = top;;) {
    const size_t j = (i + n - 1) % n;
    if (pts[i].y < pts[j].y) {
      const bool steep = std::abs(int64_t{pts[j].x} - pts[i].x) <= int64_t{pts[j].y} - pts[i].y;
      const bool falling = pts[j].x < pts[i].x;
      const RefEdge e = reference_edge(pts[i], pts[j], edge_clip);
      // The decision is made anew for each edge; a left or right choice does not carry over to the
      // next one.
      int side = 0;  // 0 undecided, 1 left, 2 right
      for (const RefRun& r : e.runs) {
        // These are references into the map, so assigning to l or rr changes the stored span
        // directly.
        auto& [l, rr] = span[r.row];
        const int32_t low = std::min(r.first, r.last), high = std::max(r.first, r.last);
        if (min_max) {
          if (steep) {
            // A steep run is a single x, so it can move just one end of the span. The right end is
            // tested first, which matters for the empty spans of hidden rows.
            if (r.first > rr) rr = r.first;
            else if (r.first < l) l = r.first;
          } else {
            // A flat run can reach past both ends at once, so the two tests are independent.
            if (high > rr) rr = high;
            if (low < l) l = low;
          }
          continue;
        }
        // The edge takes its side from the first run that reaches outside the span. A leftward
        // flat run starts at its high end, so right is tested before left; the other kinds test
        // left first. On a rightward flat run the right end counts only when the run ends by a
        // carry.
        if (side == 0) {
          if (steep) side = r.first < l ? 1 : r.first > rr ? 2 : 0;
          else if (falling) side = r.first > rr ? 2 : r.last < l ? 1 : 0;
          else side = r.first < l ? 1 : (r.carried && r.last > rr) ? 2 : 0;
        }
        // Once decided, the end is overwritten without a comparison. It may therefore move inward,
        // or even past the other end, which leaves a row with left > right.
        if (side == 1) l = low;
        if (side == 2) rr = high;
      }
      // Rows where this edge is hidden extend to the clip edge in both merge modes, whatever side
      // the visible runs chose.
      for (int32_t r : e.above_left) span[r].first = clip.left;
      for (int32_t r : e.below_left) span[r].first = clip.left;
      for (int32_t r : e.above_right) span[r].second = clip.right - 1;
      for (int32_t r : e.below_right) span[r].second = clip.right - 1;
    }
    i = j;
    if (i == bottom) break;
  }
  out.first = std::max(min_y, clip.top);
  out.last = std::min(max_y, clip.bottom - 1);
  // A single remaining row is not drawn either. With clip bottom 42, a polygon starting at row 41
  // has first = last = 41 and is dropped.
  if (out.last - out.first <= 0) return out;
  out.drawn = true;
  // at() throws when neither walk set the row, so a gap in the reference shows up as a test error
  // and not as a span of zeros.
  for (int32_t row = out.first; row <= out.last; ++row) out.rows[row] = span.at(row);
  return out;
}

// Stores x and y as consecutive 32-bit words, 8 bytes per point. The same scratch area is reused,
// so a new call overwrites the previous points.
uint32_t place_points(const std::vector<Pt>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) {
    guest_w32(raster_test::kScratch + 8 * static_cast<uint32_t>(i), static_cast<uint32_t>(pts[i].x));
    guest_w32(raster_test::kScratch + 8 * static_cast<uint32_t>(i) + 4, static_cast<uint32_t>(pts[i].y));
  }
  return raster_test::kScratch;
}

std::string describe(const std::vector<Pt>& pts) {
  std::string s;
  for (const Pt& p : pts) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
  return s;
}

// Drawing and expectation both start from the state reset() makes, so a test that draws more than
// once calls reset() in between.
class FillPolygonTest : public RasterTest {
 protected:
  // Right and bottom are exclusive: columns 8 to 55 and rows 6 to 41 may change in the 64 x 48
  // target.
  static constexpr Clip kClip{8, 6, 56, 42};
  void SetUp() override {
    RasterTest::SetUp();
    reset();
  }
  // A fresh target and remap table.
  void reset() {
    make_target(64, 48, 8, kClip);
    // No byte equals 255 minus itself, so each shaded pixel changes visibly, and shading one twice
    // would restore it and be noticed.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(255 - i));
  }
  // Expected picture after filling (or shading) with the reference.
  void expect_fill(const std::vector<Pt>& pts, bool min_max, bool shade, uint32_t colour) {
    // The clip rectangle is read back from the drawing context, so the expectation follows
    // whatever target the test has set.
    const RefFill f = reference_fill(pts, min_max, context_clip());
    if (!f.drawn) return;
    const Clip clip = context_clip();
    for (const auto& [row, lr] : f.rows) {
      // A crossed span is legal and paints nothing, so it is skipped before the clip checks.
      if (lr.first > lr.second) continue;
      ASSERT_GE(lr.first, clip.left) << describe(pts) << "row " << row;
      ASSERT_LT(lr.second, clip.right) << describe(pts) << "row " << row;
      for (int32_t x = lr.first; x <= lr.second; ++x) {
        uint32_t& v = expected_.at(x, row);
        // The target here has 8 bits per pixel, so only the low byte of the colour arrives.
        if (!shade) v = colour & 0xFF;
        else if (bpp_ == 2) v = (v >> 1) & 0x7BEF;
        else v = guest_r8(kRemapTable + v);
      }
    }
  }
  void fill(const std::vector<Pt>& pts, uint32_t colour) {
    call_routine(kRasterFillPolygon, {colour, static_cast<uint32_t>(pts.size()), place_points(pts)});
  }
  void shade(const std::vector<Pt>& pts, uint8_t mode) {
    // The merge mode is the low byte of eax; the other bytes are filled so that a routine reading
    // the whole register would not see mode 0 as zero.
    cpu.eax = 0xABCDEF00u | mode;
    // The colour argument 0x77 plays no part in the expected picture, which comes from the remap
    // table alone.
    call_routine(kRasterShadePolygon, {0x77, static_cast<uint32_t>(pts.size()), place_points(pts)});
  }
};

struct PolygonCase {
  const char* name;
  std::vector<Pt> pts;
};

// "half steps" hits exact halves: from (10,10) to (11,16) row 13 has x = 10.5, drawn at 11, and
// from (10,10) to (20,11) column 15 has row 10.5, drawn on 11.
const PolygonCase kPolygons[] = {
    {"square", {{10, 8}, {30, 8}, {30, 28}, {10, 28}}},
    {"square the other way", {{10, 8}, {10, 28}, {30, 28}, {30, 8}}},
    {"triangle of steep edges", {{20, 7}, {33, 38}, {12, 30}}},
    {"flat triangle", {{9, 20}, {54, 14}, {40, 24}}},
    {"flat sliver", {{9, 10}, {55, 12}, {54, 13}}},
    {"diagonal diamond", {{30, 8}, {45, 23}, {30, 38}, {15, 23}}},
    {"pentagon", {{25, 7}, {44, 15}, {40, 37}, {15, 40}, {10, 18}}},
    {"flat top two corners", {{12, 10}, {50, 10}, {40, 30}}},
    {"flat bottom", {{30, 9}, {50, 35}, {11, 35}}},
    {"corner with runs on both sides", {{14, 9}, {40, 12}, {52, 30}, {20, 33}}},
    {"half steps", {{10, 10}, {11, 16}, {41, 18}, {20, 11}}},
    {"clipped on every side", {{-20, 20}, {30, -15}, {80, 25}, {35, 70}}},
    {"covers the clip rectangle", {{-100, -100}, {200, -90}, {190, 200}, {-90, 190}}},
    {"clipped left", {{-30, 12}, {20, 9}, {25, 33}}},
    {"clipped right", {{40, 8}, {90, 20}, {42, 39}}},
    {"clipped top and bottom", {{30, -5}, {45, 20}, {28, 60}, {12, 21}}},
    {"flat edges leaving the sides", {{-40, 15}, {90, 10}, {100, 30}, {-50, 36}}},
};

TEST_F(FillPolygonTest, FillsConvexPolygonsAsTheReferenceDoes) {
  for (const PolygonCase& pc : kPolygons) {
    reset();
    fill(pc.pts, 0x1234560B);
    expect_fill(pc.pts, false, false, 0x0B);
    expect_picture(pc.name);
  }
}

TEST_F(FillPolygonTest, ShadesInBothMergeModesAsTheReferenceDoes) {
  for (uint8_t mode : {0, 1})
    for (const PolygonCase& pc : kPolygons) {
      reset();
      shade(pc.pts, mode);
      expect_fill(pc.pts, mode != 0, true, 0);
      expect_picture(std::string(pc.name) + (mode ? " min-max" : " convex"));
    }
}

TEST_F(FillPolygonTest, RandomConvexPolygonsInEitherWinding) {
  // The fixed seed repeats the same sequence of shapes from run to run, so a failing trial can be
  // reproduced.
  std::mt19937 rng(20);
  std::uniform_int_distribution<int32_t> coord(-30, 95);
  for (int trial = 0; trial < 400; ++trial) {
    // The convex hull of a few random points, started anywhere, in either winding.
    std::vector<Pt> cloud(3 + trial % 6);
    // x runs from -30 to 95 and y from -20 to 63, so corners fall beyond all four sides of the
    // clip rectangle.
    for (Pt& p : cloud) p = {coord(rng), coord(rng) * 2 / 3};
    // The hull construction below needs the points ordered by x, then y.
    std::sort(cloud.begin(), cloud.end(), [](Pt a, Pt b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
    std::vector<Pt> hull;
    auto cross = [](Pt o, Pt a, Pt b) { return int64_t{a.x - o.x} * (b.y - o.y) - int64_t{a.y - o.y} * (b.x - o.x); };
    // One pass builds one chain of the hull; the cloud is then reversed for the opposite chain.
    // base keeps the second pass from removing points of the first, and a cross product of 0 drops
    // points in line.
    for (int pass = 0; pass < 2; ++pass) {
      const size_t base = hull.size();
      for (const Pt& p : cloud) {
        while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
        hull.push_back(p);
      }
      // The last point of a chain is the first of the next, so it is removed to avoid a duplicate
      // corner.
      hull.pop_back();
      std::reverse(cloud.begin(), cloud.end());
    }
    // Points all in one line leave fewer than three corners.
    if (hull.size() < 3) continue;
    std::rotate(hull.begin(), hull.begin() + static_cast<long>(rng() % hull.size()), hull.end());
    if (rng() & 1) std::reverse(hull.begin(), hull.end());
    reset();
    // Six trials in a row give fill, min-max, convex, fill, convex, min-max.
    const bool use_shade = trial % 3 != 0;
    const uint8_t mode = static_cast<uint8_t>(trial % 2);
    if (use_shade) shade(hull, mode);
    else fill(hull, 0x3C);
    expect_fill(hull, use_shade && mode != 0, use_shade, 0x3C);
    expect_picture(describe(hull) + (use_shade ? (mode ? "shade min-max" : "shade convex") : "fill"));
    // Stops at the first bad shape, so one fault does not write pictures for hundreds of trials.
    if (HasFailure()) break;
  }
}

TEST_F(FillPolygonTest, ConcavePolygonsByMergeMode) {
  // A notch in the left side, reached by the second side: min-max fills from the outline's
  // leftmost pixel; the convex rule lets the notch's edges set the rows after their first decision.
  const std::vector<Pt> notch{{20, 8}, {48, 10}, {50, 38}, {14, 36}, {34, 22}};
  // Reversing the order swaps which side is walked first, so the notch is met once by the merging
  // walk and once by the walk that sets the spans.
  const std::vector<Pt> reversed(notch.rbegin(), notch.rend());
  for (const auto& pts : {notch, reversed}) {
    for (uint8_t mode : {0, 1}) {
      reset();
      shade(pts, mode);
      expect_fill(pts, mode != 0, true, 0);
      expect_picture(describe(pts) + (mode ? "min-max" : "convex"));
    }
  }
}

TEST_F(FillPolygonTest, ConvexRuleFollowsTheFirstDecisionOfAnEdge) {
  // First side: the column x = 30 from (30, 10) to (30, 40). Second side back from the top: to
  // (20, 20) (left of the column from row 11), then the flat edge to (50, 30), which decides
  // "left" at row 21 and keeps writing the left ends as it crosses the column, and then back to
  // (30, 40), which decides "right" at row 30.
  const std::vector<Pt> crossing{{30, 10}, {30, 40}, {50, 30}, {20, 20}};
  fill(crossing, 0x0F);  // odd: the background holds even values
  auto row_of = [&](int32_t y) {
    std::vector<int32_t> xs;
    for (int32_t x = 0; x < width_; ++x)
      if (get(x, y) == 0x0F) xs.push_back(x);
    return xs;
  };
  // The flat edge climbs one row in three pixels, so row 21 has its pixels 22 to 24. The left end
  // becomes 22, and the column keeps the right end at 30.
  EXPECT_EQ(row_of(21), (std::vector<int32_t>{22, 23, 24, 25, 26, 27, 28, 29, 30}));
  EXPECT_EQ(row_of(23), (std::vector<int32_t>{28, 29, 30}));
  // On row 24 the edge covers 31 to 33, so left is 31 and right is still 30.
  for (int32_t y = 24; y <= 29; ++y) EXPECT_TRUE(row_of(y).empty()) << "row " << y << " has left > right";
  // The flat edge ends with 49 and 50, setting left to 49; the last edge starts at 50 and sets
  // right to 50.
  EXPECT_EQ(row_of(30), (std::vector<int32_t>{49, 50}));
  EXPECT_EQ(row_of(35).front(), 30);
  // Min-max merge keeps the crossing edge's pixels on the right.
  const RefFill min_max = reference_fill(crossing, true, kClip);
  EXPECT_EQ(min_max.rows.at(24), (std::pair<int32_t, int32_t>{30, 33}));
}

TEST_F(FillPolygonTest, SquareCoversItsCornersBothIncluded) {
  fill({{10, 8}, {20, 8}, {20, 18}, {10, 18}}, 0x40);
  for (int32_t y = 8; y <= 18; ++y)
    for (int32_t x = 10; x <= 20; ++x) expected_.at(x, y) = 0x40;
  expect_picture("11 x 11 square");
}

TEST_F(FillPolygonTest, DrawsNothingForRejectedPolygons) {
  // Against clip columns 8 to 55 and rows 6 to 41, each case sits just on the rejecting side of
  // one test, for instance a largest x of 7 or a smallest y of 42.
  const PolygonCase cases[] = {
      {"all on one row", {{10, 20}, {30, 20}, {50, 20}}},
      {"left of the clip", {{0, 10}, {7, 20}, {2, 30}}},
      {"smallest x on clip right - 1", {{55, 10}, {60, 20}, {58, 30}}},
      {"above the clip", {{10, 0}, {30, 5}, {20, 2}}},
      {"below the clip", {{10, 42}, {30, 47}, {20, 44}}},
      {"bottom corner on the clip top row", {{10, 0}, {30, 2}, {20, 6}}},
      {"one row into the clip at the bottom", {{10, 41}, {30, 47}, {20, 45}}},
  };
  FakeRoutine& line = fake_routine(kRasterDrawLine);
  for (const PolygonCase& pc : cases) {
    reset();
    fill(pc.pts, 0x11);
    EXPECT_TRUE(line.calls.empty()) << pc.name;
    expect_picture(pc.name);
  }
  EXPECT_TRUE(line.calls.empty());
}

TEST_F(FillPolygonTest, SinglePointsAndColumnsGoToTheLineRoutine) {
  struct Case {
    const char* name;
    std::vector<Pt> pts;
    std::vector<uint32_t> line;
  };
  // Points go to the line routine unclipped, even (-5, 90). The column's points are out of order,
  // and the line must run from the smallest y, 10, to the largest, 40.
  const Case cases[] = {
      {"one point inside", {{20, 20}}, {20, 20, 20, 20, 0x21}},
      {"one point outside", {{-5, 90}}, {static_cast<uint32_t>(-5), 90, static_cast<uint32_t>(-5), 90, 0x21}},
      {"a column", {{30, 25}, {30, 10}, {30, 40}, {30, 12}}, {30, 10, 30, 40, 0x21}},
  };
  FakeRoutine& line = fake_routine(kRasterDrawLine);
  line.stack_words = 5;
  for (const Case& k : cases) {
    reset();
    // reset() renews the target but not the recorded calls, so they are cleared here for the count
    // of one below.
    line.calls.clear();
    fill(k.pts, 0x21);
    ASSERT_EQ(line.calls.size(), 1u) << k.name;
    EXPECT_EQ(line.calls[0].stack, k.line) << k.name;
    EXPECT_EQ(line.calls[0].return_address, kRasterFillPolygon) << k.name;
    expect_picture(k.name);
  }
}

TEST_F(FillPolygonTest, EntriesStoreTheirRoutinesAndShareTheBody) {
  const std::vector<Pt> quad{{12, 9}, {47, 14}, {41, 35}, {16, 30}};
  fill(quad, 0x0C);
  EXPECT_EQ(guest_r32(kPolyFillSpanRoutine), kRasterFillSpans);
  EXPECT_EQ(guest_r32(kPolyFillLineRoutine), kRasterDrawLine);
  // Serves as the reference picture for the other fill entries, which must give the same pixels
  // from their own argument layouts.
  const raster_test::Picture by_list = actual();

  reset();
  call_routine(kRasterFillQuad, {0x0C, place_points(quad)});
  EXPECT_EQ(actual().pixels, by_list.pixels) << "the quad entry";

  reset();
  call_routine(kRasterFillPolygonArgs, {0x0C, 4, 12, 9, 47, 14, 41, 35, 16, 30});
  EXPECT_EQ(actual().pixels, by_list.pixels) << "points as arguments";

  reset();
  shade(quad, 0);
  EXPECT_EQ(guest_r32(kPolyFillSpanRoutine), kRasterShadeSpans);
  const raster_test::Picture shaded = actual();
  reset();
  call_routine(kRasterShadePolygonList, {4, place_points(quad)});
  EXPECT_EQ(actual().pixels, shaded.pixels) << "the shade list entry";
  reset();
  // The shading body is replaced only now, after the comparisons that need it to draw. From here
  // on its arguments are examined instead of a picture.
  FakeRoutine& body = fake_routine(kRasterShadePolygon);
  body.stack_words = 3;
  // The low byte starts as 1, so finding 0 in the recorded call proves that the entry sets the
  // mode itself.
  cpu.eax = 0x12345601;
  call_routine(kRasterShadePolygonArgs, {4, 12, 9, 47, 14, 41, 35, 16, 30});
  ASSERT_EQ(body.calls.size(), 1u);
  EXPECT_EQ(body.calls[0].regs.eax & 0xFF, 0u) << "convex merge";
  EXPECT_EQ(body.calls[0].stack[0], 0u) << "colour 0";
  EXPECT_EQ(body.calls[0].stack[1], 4u);
  // Offset 8 is the x of the second point, so the pointer must lead to the coordinates passed on
  // the stack.
  EXPECT_EQ(guest_rs32(body.calls[0].stack[2] + 8), 47) << "its own point arguments";
}

TEST_F(FillPolygonTest, KeepsTheCallersRegisters) {
  cpu.ebx = 0x1111;
  cpu.esi = 0x2222;
  cpu.edi = 0x3333;
  cpu.ebp = 0x4444;
  // The triangle leaves the clip rectangle on several sides, so the registers must survive the
  // clipped path too.
  fill({{-10, 3}, {70, 20}, {20, 45}}, 5);
  EXPECT_EQ(cpu.ebx, 0x1111u);
  EXPECT_EQ(cpu.esi, 0x2222u);
  EXPECT_EQ(cpu.edi, 0x3333u);
  EXPECT_EQ(cpu.ebp, 0x4444u);
}

TEST_F(FillPolygonTest, ATargetTallerThanTheRowArraysIsNotWrittenPastThem) {
  // A clip rectangle beyond the 600 rows the frame holds: the rows past them are left undrawn
  // instead of read from (and written to) the guest stack above the frame.
  make_target(8, 700, 8, {0, 0, 8, 700});
  // Taken before the call: memory from this address upward belongs to the caller, while the call
  // uses the stack below it.
  const uint32_t above = cpu.esp;
  std::vector<uint8_t> before(4096);
  guest_read(above - 2048, before.data(), 4096);
  fill({{0, 590}, {6, 590}, {6, 690}, {0, 690}}, 0x33);
  for (int32_t y = 590; y < 600; ++y)
    for (int32_t x = 0; x <= 6; ++x) expected_.at(x, y) = 0x33;
  expect_picture("rows up to 599");
  std::vector<uint8_t> after(4096);
  guest_read(above - 2048, after.data(), 4096);
  // Only the upper 2048 bytes are compared, since the lower half may change as the routine's own
  // stack.
  EXPECT_TRUE(std::equal(before.begin() + 2048, before.end(), after.begin() + 2048)) << "caller's stack";
}

TEST_F(FillPolygonTest, ACountBelowOneDrawsNothing) {
  FakeRoutine& line = fake_routine(kRasterDrawLine);
  call_routine(kRasterFillPolygon, {1, 0, place_points({{20, 20}})});
  // The count is signed: -3 must be refused and not taken as a huge unsigned number. Colour 1 is
  // odd, so any pixel drawn would stand out from the even background.
  call_routine(kRasterFillPolygon, {1, static_cast<uint32_t>(-3), place_points({{20, 20}})});
  EXPECT_TRUE(line.calls.empty());
  expect_picture("no points");
}

}  // namespace
