// The either-side and edge-list filler entries with the real scan converter and edge walkers,
// against a reference filler written from the rules: the top and bottom corners, the first chain
// forward from the top writing each row's pixels (a corner row keeps the later edge's), the second
// chain backward merged by smallest and largest x, the row range clipped, each row cut to the clip
// rectangle; every edge pixel by the converter's fixed point. The spans are drawn unclipped, so a
// row end outside the clip rectangle shows in the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/game/lib/r3d/scan_fixture.h"

namespace {

using raster_test::Clip;
using scan_test::Px;

struct Pt {
  int32_t x, y;
};
using Edge = std::pair<Pt, Pt>;

struct RefFill {
  bool drawn = false;
  std::map<int32_t, std::pair<int32_t, int32_t>> rows;  // row -> (left, right) inside the clip
  std::vector<int32_t> holes;                           // rows no edge writes
};

// A steep edge cut at the clip's first or last column keeps the steps the converter's rounded
// division gives (the cut quirk of the converter's tests): the range of step indices from its upper
// end that it keeps, the steps before and after lying beside the clip on the side they leave it.
struct SteepCut {
  int64_t first = INT64_MIN, last = INT64_MAX;
  int32_t before_x = 0, after_x = 0;  // a column beside the clip for the steps cut off
};

SteepCut steep_cut(Pt p, Pt q, Clip clip) {
  SteepCut cut;
  if (p.y > q.y) std::swap(p, q);
  const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y, adx = dx < 0 ? -dx : dx;
  if (dx == 0 || adx >= dy) return cut;
  const uint32_t s = scan_test::part_slope(static_cast<uint32_t>(adx), static_cast<uint32_t>(dy));
  const raster_test::Wide one = raster_test::Wide(1) << 32;
  auto at = [&](int64_t k) { return raster_test::Wide(p.x) * one + (dx < 0 ? -1 : 1) * raster_test::Wide(k) * s; };
  auto rounded = [&](raster_test::Wide v) { return static_cast<int64_t>((v + (one >> 1)) >> 32); };
  auto round_div = [&](raster_test::Wide v) {
    raster_test::Wide qt = v / s;
    if (v % s > s / 2) ++qt;
    return static_cast<int64_t>(qt);
  };
  const int32_t right_last = clip.right - 1;
  // The start after the top cut, the end after the bottom cut.
  const int64_t k_top = p.y < clip.top ? int64_t{clip.top} - p.y : 0;
  const raster_test::Wide start = at(k_top);
  const int64_t end_x = q.y >= clip.bottom ? rounded(at(int64_t{clip.bottom} - 1 - p.y)) : q.x;
  if (dx > 0) {
    const bool start_left = p.y < clip.top ? (start >> 32) < clip.left : p.x < clip.left;
    if (start_left) cut.first = round_div(raster_test::Wide(clip.left) * one - at(0));
    if (end_x >= clip.right) cut.last = round_div(raster_test::Wide(right_last) * one - at(0));
    cut.before_x = clip.left - 1;
    cut.after_x = clip.right;
  } else {
    const bool start_right = p.y < clip.top ? rounded(start) >= clip.right : p.x >= clip.right;
    if (start_right) cut.first = round_div(at(0) - raster_test::Wide(right_last) * one);
    if (end_x < clip.left) cut.last = round_div(at(0) - raster_test::Wide(clip.left) * one);
    cut.before_x = clip.right;
    cut.after_x = clip.left - 1;
  }
  return cut;
}

// The pixels of an edge as the filler's walkers see them: the steps a steep edge's cut leaves beside
// the clip moved to a column beside it.
std::vector<Px> filler_pixels(Pt p, Pt q, const Clip* clip) {
  std::vector<Px> px = scan_test::part_pixels(p.x, p.y, q.x, q.y);
  if (clip == nullptr) return px;
  const SteepCut cut = steep_cut(p, q, *clip);
  for (size_t k = 0; k < px.size(); ++k) {
    if (static_cast<int64_t>(k) < cut.first) px[k].x = cut.before_x;
    if (static_cast<int64_t>(k) > cut.last) px[k].x = cut.after_x;
  }
  return px;
}

// `clipped`: the polygon reaches outside the clip rectangle, so its edges are cut.
RefFill reference_fill(const std::vector<Edge>& first_chain, const std::vector<Edge>& second_chain, int32_t top,
                       int32_t bottom, Clip clip, bool clipped) {
  const Clip* cut = clipped ? &clip : nullptr;
  std::map<int32_t, std::pair<int32_t, int32_t>> span;
  for (const auto& [p, q] : first_chain) {
    std::map<int32_t, std::pair<int32_t, int32_t>> own;
    for (const Px& d : filler_pixels(p, q, cut)) {
      auto [it, fresh] = own.try_emplace(d.row, d.x, d.x);
      it->second = {std::min(it->second.first, d.x), std::max(it->second.second, d.x)};
    }
    for (const auto& [row, lr] : own) span[row] = lr;  // a shared corner row keeps the later edge's
  }
  for (const auto& [p, q] : second_chain)
    for (const Px& d : filler_pixels(p, q, cut)) {
      auto [it, fresh] = span.try_emplace(d.row, d.x, d.x);
      it->second = {std::min(it->second.first, d.x), std::max(it->second.second, d.x)};
    }
  RefFill out;
  const int32_t first = std::max(top, clip.top), last = std::min(bottom, clip.bottom - 1);
  if (last - first <= 0) return out;
  out.drawn = true;
  for (int32_t row = first; row <= last; ++row) {
    if (!span.contains(row)) {
      out.holes.push_back(row);
      continue;
    }
    const auto& lr = span.at(row);
    out.rows[row] = {std::max(lr.first, clip.left), std::min(lr.second, clip.right - 1)};
  }
  return out;
}

// The chains of a point list: forward and backward from the top point (the last on the top row) to
// the bottom point (the first on the bottom row), descending edges only.
struct Chains {
  std::vector<Edge> first, second;
  int32_t top = 0, bottom = 0, min_x = 0, max_x = 0;
};

Chains point_chains(const std::vector<Pt>& pts) {
  Chains ch;
  const size_t n = pts.size();
  size_t top = 0, bottom = 0;
  ch.top = ch.bottom = pts[0].y;
  ch.min_x = ch.max_x = pts[0].x;
  for (size_t i = 1; i < n; ++i) {
    if (pts[i].y <= ch.top) ch.top = pts[i].y, top = i;
    if (pts[i].y > ch.bottom) ch.bottom = pts[i].y, bottom = i;
    ch.min_x = std::min(ch.min_x, pts[i].x);
    ch.max_x = std::max(ch.max_x, pts[i].x);
  }
  for (size_t i = top; i != bottom;) {
    const size_t j = (i + 1) % n;
    if (pts[i].y < pts[j].y) ch.first.push_back({pts[i], pts[j]});
    i = j;
  }
  for (size_t i = top; i != bottom;) {
    const size_t j = (i + n - 1) % n;
    if (pts[i].y < pts[j].y) ch.second.push_back({pts[i], pts[j]});
    i = j;
  }
  return ch;
}

bool needs_clip(const Chains& ch, Clip clip) {
  return ch.max_x > clip.right - 1 || ch.min_x < clip.left || ch.bottom >= clip.bottom || ch.top < clip.top;
}

// A shallow edge crossing the clip rectangle's top or bottom row keeps the converter's cut step
// (see the converter's tests); such polygons have their own cases below.
bool shallow_edge_cut(const std::vector<Pt>& pts, Clip clip) {
  for (size_t i = 0; i < pts.size(); ++i) {
    const Pt p = pts[i], q = pts[(i + 1) % pts.size()];
    const int32_t lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
    if (std::abs(q.x - p.x) <= hi - lo) continue;
    if ((lo < clip.top && clip.top <= hi) || (lo <= clip.bottom - 1 && clip.bottom - 1 < hi)) return true;
  }
  return false;
}

std::string describe(const std::vector<Pt>& pts) {
  std::string s;
  for (const Pt& p : pts) s += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ") ";
  return s;
}

// The convex hull of a few random points, started anywhere, in either winding.
std::vector<Pt> random_convex(std::mt19937& rng, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
  std::uniform_int_distribution<int32_t> cx(x0, x1), cy(y0, y1);
  std::vector<Pt> cloud(3 + rng() % 6);
  for (Pt& p : cloud) p = {cx(rng), cy(rng)};
  std::sort(cloud.begin(), cloud.end(), [](Pt a, Pt b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  cloud.erase(std::unique(cloud.begin(), cloud.end(), [](Pt a, Pt b) { return a.x == b.x && a.y == b.y; }), cloud.end());
  auto cross = [](Pt o, Pt a, Pt b) { return int64_t{a.x - o.x} * (b.y - o.y) - int64_t{a.y - o.y} * (b.x - o.x); };
  std::vector<Pt> hull;
  for (int pass = 0; pass < 2 && cloud.size() >= 3; ++pass) {
    const size_t base = hull.size();
    for (const Pt& p : cloud) {
      while (hull.size() >= base + 2 && cross(hull[hull.size() - 2], hull.back(), p) <= 0) hull.pop_back();
      hull.push_back(p);
    }
    hull.pop_back();
    std::reverse(cloud.begin(), cloud.end());
  }
  if (hull.size() < 3) return {};
  std::rotate(hull.begin(), hull.begin() + static_cast<long>(rng() % hull.size()), hull.end());
  if (rng() & 1) std::reverse(hull.begin(), hull.end());
  return hull;
}

class ScanFillTest : public ScanTest {
 protected:
  static constexpr Clip kClip{8, 6, 56, 42};
  static constexpr uint32_t kRecords = raster_test::kScratch + 0x20000;
  void SetUp() override {
    ScanTest::SetUp();
    use_raw_spans();
    reset();
  }
  void reset() { make_target(64, 48, 8, kClip); }

  uint32_t place_points(const std::vector<Pt>& pts) {
    for (size_t i = 0; i < pts.size(); ++i) {
      guest_w32(raster_test::kScratch + 8 * static_cast<uint32_t>(i), static_cast<uint32_t>(pts[i].x));
      guest_w32(raster_test::kScratch + 8 * static_cast<uint32_t>(i) + 4, static_cast<uint32_t>(pts[i].y));
    }
    return raster_test::kScratch;
  }
  void fill_any(const std::vector<Pt>& pts, uint32_t colour) {
    call_routine(kRasterFillPolygonAny, {colour, static_cast<uint32_t>(pts.size()), place_points(pts)});
  }
  // Edge i of the polygon, from point i to point i + 1, converted by the clipping converter.
  std::vector<uint32_t> make_records(const std::vector<Pt>& pts) {
    std::vector<uint32_t> at;
    for (size_t i = 0; i < pts.size(); ++i) {
      const Pt p = pts[i], q = pts[(i + 1) % pts.size()];
      at.push_back(kRecords + 64 * static_cast<uint32_t>(i));
      convert(p.x, p.y, q.x, q.y, true, at.back());
    }
    return at;
  }
  void fill_edges(uint32_t entry, uint32_t colour, const std::vector<uint32_t>& records) {
    std::vector<uint32_t> args{colour, static_cast<uint32_t>(records.size())};
    args.insert(args.end(), records.begin(), records.end());
    // Arguments pushed right to left, as the game's callers do.
    for (size_t i = args.size(); i-- > 0;) push(cpu, args[i]);
    call(cpu, entry, kKitEntryAddress);
    cpu.esp += 4 * static_cast<uint32_t>(args.size());
  }
  void expect_rows(const RefFill& f, uint32_t colour) {
    if (!f.drawn) return;
    EXPECT_TRUE(f.holes.empty()) << f.holes.size() << " rows written by no edge, the first " << f.holes[0];
    for (const auto& [row, lr] : f.rows)
      for (int32_t x = lr.first; x <= lr.second; ++x) expected_.at(x, row) = colour;
  }
};

TEST_F(ScanFillTest, RandomConvexPolygonsInsideTheClip) {
  std::mt19937 rng(204);
  int drawn = 0;
  for (int trial = 0; trial < 2500; ++trial) {
    const std::vector<Pt> pts = random_convex(rng, kClip.left, kClip.right - 1, kClip.top, kClip.bottom - 1);
    if (pts.empty()) continue;
    const Chains ch = point_chains(pts);
    if (ch.min_x == ch.max_x) continue;
    reset();
    fill_any(pts, 0x3D);
    const RefFill f = reference_fill(ch.first, ch.second, ch.top, ch.bottom, kClip, needs_clip(ch, kClip));
    drawn += f.drawn;
    expect_rows(f, 0x3D);
    expect_picture(describe(pts));
    if (HasFailure()) break;
  }
  EXPECT_GT(drawn, 2000);
}

TEST_F(ScanFillTest, RandomConvexPolygonsAcrossTheClip) {  // with and without a slope table
  std::mt19937 rng(2040);
  int compared = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    // Half of them with short edges' slopes from a slope table.
    scan_test::write_slope_table(trial % 2 ? 48 : 0);
    const std::vector<Pt> pts = random_convex(rng, -40, 100, -30, 80);
    if (pts.empty() || shallow_edge_cut(pts, kClip)) continue;
    const Chains ch = point_chains(pts);
    if (ch.min_x == ch.max_x || ch.top == ch.bottom || ch.max_x < kClip.left || ch.min_x >= kClip.right - 1 ||
        ch.bottom < kClip.top || ch.top >= kClip.bottom)
      continue;
    reset();
    fill_any(pts, 0x51);
    expect_rows(reference_fill(ch.first, ch.second, ch.top, ch.bottom, kClip, needs_clip(ch, kClip)), 0x51);
    expect_picture(describe(pts) + (needs_clip(ch, kClip) ? "clipped" : "inside"));
    ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GT(compared, 1000);
}

// The edge-list entry with records from the clipping converter: its chains start at the top record
// and end at the bottom record chosen by the records' rows (their visible rows and the rows counted
// beside the clip rectangle) and the tie rules.
TEST_F(ScanFillTest, RandomEdgeListsAsTheReferenceDoes) {
  std::mt19937 rng(2041);
  int compared = 0;
  for (int trial = 0; trial < 3000; ++trial) {
    const std::vector<Pt> pts =
        trial % 2 ? random_convex(rng, -40, 100, -30, 80) : random_convex(rng, kClip.left, kClip.right - 1, kClip.top, kClip.bottom - 1);
    if (pts.empty() || shallow_edge_cut(pts, kClip)) continue;
    reset();
    const std::vector<uint32_t> records = make_records(pts);
    const size_t n = pts.size();
    // Top and bottom records by the tie rules.
    // (The first visible row is the record's rounded row.)
    auto top_of = [](uint32_t r) {
      return guest_rs32(r + kEdgeFirstRow) + static_cast<int32_t>(guest_r32(r + kEdgeRowFraction) >> 31) -
             guest_rs32(r + kEdgeAboveLeft) - guest_rs32(r + kEdgeAboveRight);
    };
    auto bottom_of = [](uint32_t r) { return guest_rs32(r + kEdgeLastRow) + guest_rs32(r + kEdgeBelowLeft) + guest_rs32(r + kEdgeBelowRight); };
    size_t ti = 0, bi = 0;
    int32_t top = top_of(records[0]), bottom = bottom_of(records[0]);
    int32_t min_x = INT32_MAX, max_x = INT32_MIN;
    bool tie_top = true, tie_bottom = true;
    for (size_t i = 0; i < n; ++i) {
      const int32_t t = top_of(records[i]), b = bottom_of(records[i]);
      if (i > 0) {
        if (t < top) top = t, ti = i, tie_top = true;
        else if (t == top && tie_top) ti = i;
        else if (t > top) tie_top = false;
        if (b > bottom) bottom = b, bi = i, tie_bottom = true;
        else if (b == bottom && !tie_bottom) bi = i, tie_bottom = true;
        else if (b < bottom) tie_bottom = false;
      }
      min_x = std::min({min_x, guest_rs32(records[i] + kEdgeX), guest_rs32(records[i] + kEdgeEndX)});
      max_x = std::max({max_x, guest_rs32(records[i] + kEdgeX), guest_rs32(records[i] + kEdgeEndX)});
    }
    if (top == bottom || min_x == max_x || max_x < kClip.left || min_x >= kClip.right - 1 || bottom < kClip.top ||
        top >= kClip.bottom)
      continue;
    auto edge = [&](size_t i) { return Edge{pts[i], pts[(i + 1) % n]}; };
    auto descends = [&](size_t i) { return pts[i].y != pts[(i + 1) % n].y; };
    std::vector<Edge> first, second;
    for (size_t i = ti;; i = (i + 1) % n) {
      if (descends(i)) first.push_back(edge(i));
      if (i == bi) break;
    }
    for (size_t i = (ti + n - 1) % n; i != bi; i = (i + n - 1) % n)
      if (descends(i)) second.push_back(edge(i));
    fill_edges(kRasterFillEdgesAny, 0x47, records);
    expect_rows(reference_fill(first, second, top, bottom, kClip, true), 0x47);
    expect_picture(describe(pts) + "as edges");
    ++compared;
    if (HasFailure()) break;
  }
  EXPECT_GT(compared, 1000);
}

// Without the either-side flag the edge list takes its second chain as the right-hand side, as the
// point-list filler without it does: the same pictures for polygons with one top and one bottom
// point.
TEST_F(ScanFillTest, EdgeListsWithoutTheFlagMatchThePointListFiller) {
  std::mt19937 rng(2042);
  for (int trial = 0; trial < 800; ++trial) {
    const std::vector<Pt> pts = random_convex(rng, kClip.left, kClip.right - 1, kClip.top, kClip.bottom - 1);
    if (pts.size() < 3) continue;
    std::vector<int32_t> ys;
    for (const Pt& p : pts) ys.push_back(p.y);
    std::sort(ys.begin(), ys.end());
    if (ys[0] == ys[1] || ys[ys.size() - 1] == ys[ys.size() - 2]) continue;
    reset();
    call_routine(kRasterFillPolygon, {0x29, static_cast<uint32_t>(pts.size()), place_points(pts)});
    const raster_test::Picture by_points = actual();
    reset();
    fill_edges(kRasterFillEdges, 0x29, make_records(pts));
    ASSERT_EQ(actual().pixels, by_points.pixels) << describe(pts);
  }
}

TEST_F(ScanFillTest, TriangleFillsItsRowsInEveryOrder) {
  std::vector<Pt> pts{{10, 10}, {20, 20}, {0, 20}};
  std::sort(pts.begin(), pts.end(), [](Pt a, Pt b) { return a.x < b.x; });
  make_target(64, 48, 8, {0, 0, 64, 48});
  do {
    make_target(64, 48, 8, {0, 0, 64, 48});
    fill_any(pts, 0x0F);
    for (int32_t y = 0; y < 48; ++y) {
      int32_t lit = 0;
      for (int32_t x = 0; x < 64; ++x) lit += get(x, y) == 0x0F;
      // Rows 10 to 20, one pixel wider each row (x = 20 - y .. y rounded), the bottom row 0 .. 20.
      EXPECT_EQ(lit, y >= 10 && y <= 20 ? 2 * (y - 10) + 1 : 0) << describe(pts) << " row " << y;
    }
  } while (std::next_permutation(pts.begin(), pts.end(), [](Pt a, Pt b) { return a.x < b.x; }));
}

TEST_F(ScanFillTest, DegeneratePolygons) {
  // One row: nothing. One column: the vertical line from the top to the bottom y. A single point:
  // that point.
  fill_any({{10, 20}, {30, 20}, {50, 20}}, 0x11);
  expect_picture("points on one row");
  fill_any({{30, 25}, {30, 10}, {30, 40}, {30, 12}}, 0x13);
  for (int32_t y = 10; y <= 40; ++y) expected_.at(30, y) = 0x13;
  expect_picture("points on one column");
  reset();
  fill_any({{20, 20}}, 0x15);
  expected_.at(20, 20) = 0x15;
  expect_picture("one point");
  reset();
  fill_any({{-5, 20}}, 0x15);
  expect_picture("one point outside the clip");
}

TEST_F(ScanFillTest, PolygonsAtTheClipEdges) {
  // Smallest x on the clip's last column: nothing; largest x on its first column: that column.
  fill_any({{kClip.right - 1, 10}, {kClip.right + 5, 20}, {kClip.right + 2, 30}}, 0x17);
  expect_picture("smallest x = clip right - 1");
  fill_any({{kClip.left - 9, 10}, {kClip.left, 20}, {kClip.left - 3, 30}}, 0x19);
  expected_.at(kClip.left, 20) = 0x19;
  expect_picture("largest x = clip left");
  // Visible in one row only (rows 41 to 60 with clip bottom 42): first = last, not filled.
  reset();
  fill_any({{20, 41}, {40, 60}, {10, 60}}, 0x1B);
  expect_picture("one visible row");
}

TEST_F(ScanFillTest, BothChainsStartAtTheLaterOfTwoTopPoints) {
  std::vector<std::pair<int32_t, int32_t>> starts;
  FakeRoutine& fake = fake_routine(kScanConvert);
  fake.body = [&](GuestCpuState& c) {
    starts.push_back({arg<0, int32_t>(c), arg<1, int32_t>(c)});
    scan_convert(c);
    c.esp -= 4;  // the fake returns for the routine
  };
  fill_any({{12, 10}, {40, 10}, {30, 30}}, 0x21);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], (std::pair<int32_t, int32_t>{40, 10})) << "first chain from the later top point";
  EXPECT_EQ(starts[1], (std::pair<int32_t, int32_t>{12, 10})) << "second chain back over the top row from it";
}

TEST_F(ScanFillTest, OneRecordIsDrawnAsALineInTheGivenColour) {
  const std::vector<uint32_t> one{kRecords};
  convert(10, 12, 30, 20, true, kRecords);
  fill_edges(kRasterFillEdgesAny, 0x23, one);
  EXPECT_EQ(guest_r32(kRecords + kEdgeColour), 0x23u);
  EXPECT_EQ(guest_r32(kPolyFillLineRoutine), kRasterDrawEdge);
  int lit = 0;
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      if (get(x, y) == 0x23) {
        ++lit;
        EXPECT_TRUE(y >= 12 && y <= 20 && x >= 10 && x <= 30) << x << "," << y;
      }
  EXPECT_EQ(lit, 21) << "one pixel per column";
}

TEST_F(ScanFillTest, FlatEdgeListsDrawTheirFirstRecord) {
  // Two records on one row: top = bottom, drawn as the first record's line in its own colour.
  std::vector<uint32_t> records{kRecords, kRecords + 64};
  convert(10, 15, 30, 15, true, kRecords);
  convert(30, 15, 10, 15, true, kRecords + 64);
  guest_w32(kRecords + kEdgeColour, 0x31);
  guest_w32(kRecords + 64 + kEdgeColour, 0x33);
  fill_edges(kRasterFillEdges, 0x35, records);
  for (int32_t x = 10; x <= 30; ++x) expected_.at(x, 15) = 0x31;
  expect_picture("first record in its colour");
}

// A shallow edge cut at the clip top starts at the step whose exact row reaches the top row, so
// the top row loses the edge's pixels before it (the converter's cut quirk, kept).
TEST_F(ScanFillTest, ShallowEdgeCutAtTheTopKeepsItsCutStep) {
  // The left side (8, 0) to (48, 10), a quarter row per column: its pixels on row 6 are x = 30 .. 33
  // (exact rows 5.5 .. 6.25); the cut step is round(6 / 0.25) = 24, x = 32. The right side (60, 0)
  // to (52, 10) is steep.
  const std::vector<Pt> pts{{8, 0}, {60, 0}, {52, 10}, {48, 10}};
  make_target(64, 48, 8, {0, 6, 64, 48});
  fill_any(pts, 0x3F);
  auto lit = [&](int32_t y) {
    std::vector<int32_t> xs;
    for (int32_t x = 0; x < 64; ++x)
      if (get(x, y) == 0x3F) xs.push_back(x);
    return xs;
  };
  ASSERT_FALSE(lit(6).empty());
  EXPECT_EQ(lit(6).front(), 32) << "the top row starts at the cut step";
  EXPECT_EQ(lit(6).back(), 55);
  ASSERT_FALSE(lit(7).empty());
  EXPECT_EQ(lit(7).front(), 34) << "the next row as the edge gives it";
  EXPECT_TRUE(lit(5).empty());
}

TEST_F(ScanFillTest, ShadeWrappersEnterTheShadeBodyWithTheFlag) {
  FakeRoutine& body = fake_routine(kRasterShadePolygon);
  body.stack_words = 3;
  cpu.eax = 0x12345600;
  cpu.ebx = 0x77;
  call_routine(kRasterShadePolygonListAny, {4, 0xABC0});
  cpu.eax = 0x12345600;
  call_routine(kRasterShadePolygonArgsAny, {3, 12, 9, 47, 14, 41, 35});
  ASSERT_EQ(body.calls.size(), 2u);
  EXPECT_EQ(body.calls[0].regs.eax & 0xFF, 1u);
  EXPECT_EQ(body.calls[0].stack, (std::vector<uint32_t>{0, 4, 0xABC0}));
  EXPECT_EQ(body.calls[0].return_address, kRasterShadePolygonListAny);
  EXPECT_EQ(body.calls[1].regs.eax & 0xFF, 1u);
  EXPECT_EQ(body.calls[1].stack[0], 0u);
  EXPECT_EQ(body.calls[1].stack[1], 3u);
  EXPECT_EQ(guest_rs32(body.calls[1].stack[2] + 16), 41) << "the wrapper's own point arguments";
  EXPECT_EQ(cpu.ebx, 0x77u);
}

TEST_F(ScanFillTest, EntriesSetTheirRoutineSlots) {
  const std::vector<Pt> quad{{12, 9}, {47, 14}, {41, 35}, {16, 30}};
  fill_any(quad, 0x0C);
  EXPECT_EQ(guest_r32(kPolyFillSpanRoutine), kRasterFillSpans);
  EXPECT_EQ(guest_r32(kPolyFillLineRoutine), kRasterDrawLine);
  const raster_test::Picture by_list = actual();
  reset();
  call_routine(kRasterFillPolygonArgsAny, {0x0C, 4, 12, 9, 47, 14, 41, 35, 16, 30});
  EXPECT_EQ(actual().pixels, by_list.pixels) << "points as arguments";
  reset();
  fill_edges(kRasterFillEdgesAny, 0x0C, make_records(quad));
  EXPECT_EQ(guest_r32(kPolyFillLineRoutine), kRasterDrawEdge);
  EXPECT_EQ(actual().pixels, by_list.pixels) << "as edges";
}

// Any coordinates through every entry: nothing is written outside the clip rectangle (the spans are
// drawn unclipped) and every call ends.
TEST_F(ScanFillTest, WildPolygonsNeverDrawOutsideTheClip) {
  std::mt19937 rng(6204);
  auto any = [&]() -> int32_t {
    switch (rng() % 4) {
      case 0: return static_cast<int32_t>(rng());
      case 1: return static_cast<int32_t>(rng() % 40000) - 20000;
      case 2: return static_cast<int32_t>(rng() % 120) - 30;
      default: return static_cast<int32_t>(rng() % 12) - 6 + (rng() & 1 ? kClip.left : kClip.bottom);
    }
  };
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<Pt> pts(1 + rng() % 7);
    for (Pt& p : pts) p = {any(), any()};
    if (trial % 5 == 0) std::fill(pts.begin(), pts.end(), pts[0]);
    reset();
    switch (trial % 3) {
      case 0: fill_any(pts, 0x61); break;
      case 1: fill_edges(kRasterFillEdgesAny, 0x61, make_records(pts)); break;
      default: fill_edges(kRasterFillEdges, 0x61, make_records(pts)); break;
    }
    // Inside the clip rectangle anything may be drawn; outside it and in the guards nothing.
    const raster_test::Picture got = actual();
    for (int32_t y = kClip.top; y < kClip.bottom; ++y)
      for (int32_t x = kClip.left; x < kClip.right; ++x) expected_.at(x, y) = got.at(x, y);
    expect_picture(describe(pts) + "outside the clip");
    if (HasFailure()) break;
  }
}

}  // namespace

namespace {

// An edge from x = -2000000000 to 2000000000 over six rows: the converter's pre-clip moves it by
// quarter extents and counts rows 8 and 9 as beside the clip after its end, where the walkers cannot
// place them. Those rows are left empty, not drawn from what the frame held before (x = 60 in
// every word here, a span reaching beside the clip).
TEST_F(ScanFillTest, RowsThePreClipCannotPlaceStayEmpty) {
  const std::vector<Pt> pts{{-2000000000, 3}, {2000000000, 9}, {39, 40}};
  for (uint32_t entry : {kRasterFillPolygon, kRasterFillPolygonAny}) {
    make_target(64, 48, 8, {4, 3, 39, 46});
    for (uint32_t a = cpu.esp - 0x4000; a < cpu.esp; a += 4) guest_w32(a, 60);
    call_routine(entry, {0x2B, 3, place_points(pts)});
    const raster_test::Picture got = actual();
    for (int32_t y = 0; y < height_; ++y)
      for (int32_t x = 0; x < width_; ++x)
        if (!context_clip().inside(x, y)) {
          EXPECT_EQ(got.at(x, y), expected_.at(x, y)) << x << "," << y;
        }
    for (int32_t x = 4; x < 39; ++x) EXPECT_NE(got.at(x, 8), 0x2Bu) << "row 8 empty, x " << x;
  }
}

// Two corners near the ends of the 32-bit range: the converter's pre-clip keeps each edge's own
// slope, so the triangle covers the rectangle's rows 17 to 25 whole, and its two edges, each
// hundreds of thousands of pixels wide a row, cover row 26 on both sides of the corner (420, 26).
TEST_F(ScanFillTest, HugeCornersFillTheRowsTheTriangleCovers) {
  const std::vector<Pt> pts{{420, 26}, {INT32_MIN, -10009}, {2147483646, -1553}};
  const raster_test::Clip clip{181, 17, 428, 38};
  for (uint32_t entry : {kRasterFillPolygon, kRasterFillPolygonAny}) {
    make_target(480, 48, 8, clip);
    call_routine(entry, {0x33, 3, place_points(pts)});
    const raster_test::Picture got = actual();
    for (int32_t y = 0; y < 48; ++y) {
      int32_t filled = 0, first = -1;
      for (int32_t x = 0; x < 480; ++x) {
        if (got.at(x, y) != 0x33) continue;
        ASSERT_TRUE(clip.inside(x, y)) << x << "," << y;
        if (first < 0) first = x;
        ++filled;
      }
      if (y >= 17 && y <= 26) {
        EXPECT_EQ(filled, clip.right - clip.left) << "row " << y;
        EXPECT_EQ(first, clip.left) << "row " << y;
      } else {
        EXPECT_EQ(filled, 0) << "row " << y;
      }
    }
  }
}

}  // namespace

namespace {

// The edge lists' tie rules keep record 0 as the bottom while every later bottom equals it: a
// flat-bottomed triangle listed from the edge that leaves its bottom-left corner takes all its
// edges into the first chain, whose later edge overwrites each row, and is drawn as that edge
// alone; listed from its top corner it is filled.
TEST_F(ScanFillTest, EdgeListTiesAtAFlatBottom) {
  const std::vector<Pt> from_corner{{10, 30}, {25, 11}, {40, 30}};
  fill_edges(kRasterFillEdgesAny, 0x2D, make_records(from_corner));
  for (const Px& p : scan_test::part_pixels(10, 30, 25, 11)) expected_.at(p.x, p.row) = 0x2D;
  expect_picture("drawn as its left edge");
  reset();
  const std::vector<Pt> from_top{{25, 11}, {40, 30}, {10, 30}};
  fill_edges(kRasterFillEdgesAny, 0x2D, make_records(from_top));
  const Chains ch = point_chains(from_top);
  expect_rows(reference_fill(ch.first, ch.second, ch.top, ch.bottom, kClip, false), 0x2D);
  expect_picture("filled");
}

}  // namespace
