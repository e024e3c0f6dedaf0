// The shadow-keyed textured quadrilateral against a reference drawer written from its rules (top
// and bottom vertex, chain direction and its one reversal, edge rows with their step taken in
// advance, both end rows drawn, u and v linear across each row and clipped at the left), with
// the texels read by the closed form of the row's u and v rather than by the span's fractions;
// the worked examples, the whole-image mapper and the guards on bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "tests/game/lib/r3d/tex_fixture.h"

namespace {

using raster_test::Clip;
using namespace tex_test;

// Draws quadrilaterals with the shadow-keyed textured drawer and compares the target with a
// picture computed in 64-bit arithmetic. A test makes a texture and a target, then gives four
// corners to reference(), which paints expected_, and to draw(), which writes them to guest memory
// and calls the routine; expect_picture() compares the two. Shadow texels change the pixel already
// there, so both pictures must start from the same background. Tests that put a fake in place of
// the span or quad routine look at the arguments handed over.
struct Q {
  int64_t x, y;  // whole pixels
  int64_t u, v;  // 16.16
};

// Rounds toward minus infinity without shifting a negative number: -1 gives -((1 + 0xFFFF) >> 16)
// = -1, where a plain division would give 0.
int64_t floor16(int64_t a) { return a >= 0 ? a >> 16 : -((-a + 0xFFFF) >> 16); }

class TexQuadTest : public TexTest {
 protected:
  static constexpr Clip kClip{6, 5, 90, 72};
  void SetUp() override {
    TexTest::SetUp();
    make_target(96, 80, 8, kClip);
  }

  // Draws into the expected picture what the rules say the quadrilateral covers.
  void reference(const Q (&p)[4], int32_t pitch, const Clip& clip) {
    // Vertices 0 and 2 are the first guesses, and the strict comparisons keep them on a tie: with
    // a flat bottom between vertices 2 and 3, vertex 2 stays the bottom.
    int top = 0, bottom = 2;
    int64_t min_y = p[0].y, max_y = p[2].y;
    for (int i = 0; i < 4; ++i) {
      if (p[i].y < min_y) {
        top = i;
        min_y = p[i].y;
      } else if (p[i].y > max_y) {
        bottom = i;
        max_y = p[i].y;
      }
    }
    if (min_y >= clip.bottom || max_y < clip.top) return;
    // The divisor is the number of rows with both ends included, so a flat edge divides by 1. For
    // the square from (10, 10) to (20, 20), vertex 1 has slope 10.0 and vertex 3 slope 0, so
    // direction is 1 and the left chain goes 0, 3, 2.
    auto slope = [&](int i) { return (p[i].x - p[top].x) * 65536 / (p[i].y - p[top].y + 1); };
    int direction = slope((top + 1) & 3) < slope((top + 3) & 3) ? -1 : 1;
    const int64_t first = std::max<int64_t>(min_y, clip.top), last = std::min<int64_t>(max_y, clip.bottom - 1);
    std::map<int64_t, int64_t> lx, lu, lv, rx, ru, rv;
    // The rows are zeroed only here. build() runs again after a reversal without clearing, so a
    // row that no edge reaches keeps its earlier value.
    for (int64_t y = first; y <= last; ++y) lx[y] = lu[y] = lv[y] = rx[y] = ru[y] = rv[y] = 0;
    auto edge = [&](const Q& a, const Q& b, bool left) {
      const int64_t dy = b.y - a.y;
      if (dy < 0) return;
      const int64_t n = dy + 1;
      const int64_t step = (b.x - a.x) * 65536 / n, su = (b.u - a.u) / n, sv = (b.v - a.v) / n;
      // The x step alone decides, and u and v use the same k + ahead, so all three describe the
      // same point of the edge. A flat right edge from 10 to 20 has n = 1 and step 10.0, and being
      // ahead puts 20 in its one row.
      const bool ahead = left ? step < 0 : step > 0;
      for (int64_t k = 0; k < n; ++k) {
        const int64_t y = a.y + k;
        if (y < clip.top || y >= clip.bottom) continue;
        (left ? lx : rx)[y] = floor16(a.x * 65536 + (k + ahead) * step);
        (left ? lu : ru)[y] = a.u + (k + ahead) * su;
        (left ? lv : rv)[y] = a.v + (k + ahead) * sv;
      }
    };
    auto build = [&] {
      // The two chains go from top to bottom in opposite directions round the corners, with s as a
      // limit on the walk. Consecutive edges share a vertex row, and the later edge overwrites it.
      for (int v = top, s = 0; s < 4 && v != bottom; ++s) {
        const int w = (v - direction + 4) & 3;
        edge(p[v], p[w], true);
        v = w;
      }
      for (int v = top, s = 0; s < 4 && v != bottom; ++s) {
        const int w = (v + direction + 4) & 3;
        edge(p[v], p[w], false);
        v = w;
      }
    };
    build();
    bool retried = false;
    for (int64_t y = first; y <= last;) {
      const int64_t xl = lx[y], xr = rx[y];
      // Crossed sides mean the chains were taken the wrong way round, so they are swapped and the
      // same row is tried again without advancing y. A second crossing ends the shape and keeps
      // the rows already drawn.
      if (xr < xl) {
        if (retried) break;
        retried = true;
        direction = -direction;
        build();
        continue;
      }
      if (xl < clip.right && xr >= clip.left) {
        const int64_t count = xr - xl + 1;
        const int64_t du = (ru[y] - lu[y]) / count, dv = (rv[y] - lv[y]) / count;
        for (int64_t x = std::max<int64_t>(xl, clip.left); x <= std::min<int64_t>(xr, clip.right - 1); ++x) {
          // Counted from the unclipped left end, so columns left of the clip still advance u and
          // v.
          const int64_t k = x - xl;
          const int64_t col = floor16(lu[y] + k * du), row = floor16(lv[y] + k * dv);
          expect_shadow(static_cast<int32_t>(x), static_cast<int32_t>(y),
                        guest_r8(kTexture + 16 + static_cast<uint32_t>(row * pitch + col)));
        }
      }
      ++y;
    }
  }

  void draw(const Q (&p)[4]) {
    std::vector<std::pair<int32_t, int32_t>> uv, xy;
    for (const Q& q : p) {
      uv.push_back({static_cast<int32_t>(q.u), static_cast<int32_t>(q.v)});
      xy.push_back({static_cast<int32_t>(q.x), static_cast<int32_t>(q.y)});
    }
    // The four u, v pairs take 32 bytes, so the points at kArgs + 64 do not overlap them.
    call_routine(kRasterTexQuadShadow, {kTexture, pairs(kArgs, uv), pairs(kArgs + 64, xy)});
  }
};

// An odd number modulo the even 254 stays odd, so the values lie between 1 and 253 and never reach
// 254 or 255.
uint8_t odd_texels(int32_t x, int32_t y) { return static_cast<uint8_t>((2 * (y * 16 + x) + 1) % 254); }
uint8_t keyed_marks(int32_t x, int32_t y) {
  if ((x / 3 + y / 3) % 5 == 1) return kTexelShadow;
  if ((x / 3 + y / 3) % 5 == 3) return kTexelTransparent;
  return static_cast<uint8_t>((y * 40 + x) % 254);
}

TEST_F(TexQuadTest, WholeImageOnASquareCoversBothEndRowsAndColumns) {
  make_texture(16, 12, odd_texels);
  const uint32_t points = pairs(kArgs + 64, {{10, 10}, {20, 10}, {20, 20}, {10, 20}});
  call_routine(kRasterDrawShapeQuadShadow, {kTexture, points});
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      const bool inside = x >= 10 && x <= 20 && y >= 10 && y <= 20;
      EXPECT_EQ(get(x, y) != expected_.at(x, y), inside) << "(" << x << ", " << y << ")";
    }
  // One less than 16 texels in 16.16, so the right corner still falls in texel 15 and not past the
  // row.
  const int64_t r = 16 * 65536 - 1, b = 12 * 65536 - 1;
  reference({{10, 10, 0, 0}, {20, 10, r, 0}, {20, 20, r, b}, {10, 20, 0, b}}, 16, kClip);
  expect_picture("11 x 11 pixels");
  // The corners handed on: (0, 0), (W x 65536 - 1, 0), ..., the width and height unsigned.
  FakeRoutine& quad = fake_routine(kRasterTexQuadShadow);
  std::vector<uint32_t> corners;
  quad.body = [&](GuestCpuState& c) {
    for (uint32_t i = 0; i < 8; ++i) corners.push_back(guest_r32(arg<1>(c) + 4 * i));
    EXPECT_EQ(arg<0>(c), kTexture);
    EXPECT_EQ(arg<2>(c), points);
  };
  // 0x8001 would be negative as a signed 16-bit width; the corner has to be 0x80010000 - 1 =
  // 0x8000FFFF.
  guest_w16(kTexture + kShapeWidth, 0x8001);
  call_routine(kRasterDrawShapeQuadShadow, {kTexture, points});
  const uint32_t w = 0x8001u * 65536 - 1, h = 12u * 65536 - 1;
  EXPECT_EQ(corners, (std::vector<uint32_t>{0, 0, w, 0, w, h, 0, h}));
}

TEST_F(TexQuadTest, EitherWindingGivesTheSamePixels) {
  make_texture(16, 12, keyed_marks);
  const Q a{12, 8, 0, 0}, b{60, 14, 15 << 16, 0}, c{70, 50, 15 << 16, 11 << 16}, d{8, 44, 0, 11 << 16};
  // Two orders wind one way and two the other, from different first corners. Only the first is
  // held against the reference; the rest must reproduce its pixels.
  const Q orders[][4] = {{a, b, c, d}, {d, c, b, a}, {b, c, d, a}, {c, b, a, d}};
  raster_test::Picture first;
  for (const auto& o : orders) {
    make_target(96, 80, 8, kClip);
    draw(o);
    if (first.pixels.empty()) {
      first = actual();
      reference(o, 16, kClip);
      expect_picture("reference");
    } else {
      expected_ = first;
      expect_picture("another order");
    }
  }
}

TEST_F(TexQuadTest, MatchesTheReferenceOnRandomQuadrilaterals) {
  make_texture(40, 24, keyed_marks);
  std::mt19937 rng(21);
  std::uniform_int_distribution<int32_t> px(-30, 120), py(-20, 100), tu(0, (40 << 16) - 1), tv(0, (24 << 16) - 1);
  int drawn = 0;
  for (int i = 0; i < 400; ++i) {
    make_target(96, 80, 8, kClip);
    Q p[4];
    if (i % 2 == 0) {
      // Convex: four points around an ellipse.
      std::uniform_real_distribution<double> angle(0, 6.283), radius(3, 60);
      const double cx = px(rng), cy = py(rng), rx = radius(rng), ry = radius(rng);
      double base = angle(rng);
      const bool clockwise = rng() & 1;
      for (int k = 0; k < 4; ++k) {
        // Each corner lies 0.3 to 1.5 radians on from the last, so the three gaps between the four
        // stay under 4.5, less than a full turn, and the order around the ellipse holds.
        base += (clockwise ? 1 : -1) * (0.3 + 1.2 * (rng() % 1000) / 1000.0);
        p[k] = {static_cast<int64_t>(cx + rx * std::cos(base)), static_cast<int64_t>(cy + ry * std::sin(base)), tu(rng), tv(rng)};
      }
    } else {
      // Unordered corners may cross, which exercises the reversal and the early end.
      for (Q& q : p) q = {px(rng), py(rng), tu(rng), tv(rng)};
    }
    const std::vector<uint32_t> background = expected_.pixels;
    reference(p, 40, kClip);
    drawn += expected_.pixels != background;
    draw(p);
    expect_picture("quadrilateral " + std::to_string(i));
    if (HasFailure()) break;
  }
  EXPECT_GT(drawn, 200);
}

TEST_F(TexQuadTest, RowsPastTheLeftClipStartWithUAndVAdvanced) {
  make_texture(40, 24);
  make_target(96, 80, 8, Clip{30, 0, 96, 80});
  FakeRoutine& span = fake_routine(kRasterSpanTexShadow);
  span.stack_words = 9;
  draw({{10, 10, 0, 0}, {49, 10, 39 << 16, 0}, {49, 20, 39 << 16, 10 << 16}, {10, 20, 0, 10 << 16}});
  ASSERT_EQ(span.calls.size(), 11u);
  // Row 10: x 10..49 with u 0 -> 39 over 40 pixels, v 0; 20 columns lie left of the clip.
  const std::vector<uint32_t>& s = span.calls[0].stack;
  // 39 * 65536 / 40 truncates to 63897; 20 columns on, u is 1277940, which lies in texel 19.
  const int32_t du = (39 << 16) / 40;
  EXPECT_EQ(static_cast<int32_t>(s[2]), 20 * du) << "u advanced by 20 columns";
  EXPECT_EQ(static_cast<int32_t>(s[3]), du);
  EXPECT_EQ(s[4], 0u);
  EXPECT_EQ(s[5], 0u);
  EXPECT_EQ(s[8], 20u) << "count from the clip edge";
  EXPECT_EQ(s[1], address_of(30, 10));
  EXPECT_EQ(s[0], texel_address((20 * du) >> 16, 0));
  EXPECT_EQ(s[7], 0u) << "du >> 16 texels per pixel";
  EXPECT_EQ(s[6], 40u) << "one row more when v carries";
}

TEST_F(TexQuadTest, QuadrilateralsOutsideTheClipRowsDrawNothing) {
  make_texture(16, 16);
  FakeRoutine& span = fake_routine(kRasterSpanTexShadow);
  // The shapes stop just short of the clip or start on its exclusive edge: rows end at 4 or start
  // at 72, columns end at 5 or start at 90.
  const Q above[4] = {{10, -20, 0, 0}, {30, -20, 0, 0}, {30, 4, 0, 0}, {10, 4, 0, 0}};
  const Q below[4] = {{10, 72, 0, 0}, {30, 72, 0, 0}, {30, 90, 0, 0}, {10, 90, 0, 0}};
  const Q left[4] = {{-20, 10, 0, 0}, {5, 10, 0, 0}, {5, 30, 0, 0}, {-20, 30, 0, 0}};
  const Q right[4] = {{90, 10, 0, 0}, {120, 10, 0, 0}, {120, 30, 0, 0}, {90, 30, 0, 0}};
  for (const auto* q : {&above, &below, &left, &right}) draw(*q);
  EXPECT_TRUE(span.calls.empty());
  // The last clip row is drawn, one row below is not.
  const Q touching[4] = {{10, 71, 0, 0}, {30, 71, 0, 0}, {30, 80, 0, 0}, {10, 80, 0, 0}};
  draw(touching);
  EXPECT_EQ(span.calls.size(), 1u);
}

TEST_F(TexQuadTest, AClipReachingPastTheEdgeTablesDrawsNothing) {
  make_texture(16, 16);
  make_target(32, 800, 8, Clip{0, 0, 32, 800});
  const Q q[4] = {{2, 700, 0, 0}, {20, 700, 0, 0}, {20, 790, 0, 0}, {2, 790, 0, 0}};
  draw(q);
  expect_picture("clip bottom 800");
  set_clip(Clip{0, 0, 32, 768});
  draw(q);
  reference(q, 16, Clip{0, 0, 32, 768});
  expect_picture("clip bottom 768");
  make_target(32, 40, 8, Clip{0, 0, 32, 40});
  // The shape itself lies in rows 2 to 20; the clip top of -1 alone is enough to refuse it.
  set_clip(Clip{0, -1, 32, 40});
  draw({{2, 2, 0, 0}, {20, 2, 0, 0}, {20, 20, 0, 0}, {2, 20, 0, 0}});
  expect_picture("clip top -1");
}

TEST_F(TexQuadTest, BadInputNeverWritesOutsideTheClip) {
  make_texture(16, 16);
  const int64_t big = 0x7FFFFFFF, small = -0x80000000LL;
  const Q shapes[][4] = {
      {{small, small, 0, 0}, {big, small, 0, 0}, {big, big, 0, 0}, {small, big, 0, 0}},
      {{-40000, 10, 0, 0}, {40000, 12, 0, 0}, {40000, 60, 0, 0}, {-40000, 60, 0, 0}},
      {{10, 10, big, small}, {80, 10, small, big}, {80, 60, big, big}, {10, 60, small, small}},
      {{10, 10, 0, 0}, {80, 60, 0, 0}, {80, 10, 0, 0}, {10, 60, 0, 0}},
      {{50, 50, 0, 0}, {50, 50, 0, 0}, {50, 50, 0, 0}, {50, 50, 0, 0}},
      {{0, -1000000, 0x100000, 0}, {60, 1000000, 0, 0x7FFF0000}, {-60, 30, 0, 0}, {3, 3, 0, 0}},
      {{32767, -32768, 0, 0}, {-32768, 32767, 0, 0}, {32767, 32767, 0, 0}, {-32768, -32768, 0, 0}},
  };
  for (const auto& q : shapes) {
    make_target(96, 80, 8, kClip);
    draw(q);
    raster_test::Picture got = actual();
    // Pixels inside the clip are taken over from the result, so the comparison judges only those
    // outside.
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 96; ++x)
        if (kClip.inside(x, y)) expected_.at(x, y) = got.at(x, y);
    expect_picture("outside the clip");
  }
  // An image with no bits per texel is a divide error, as on the processor.
  guest_w8(kTexture, kTexFormatNone);
  EXPECT_EQ(fatal_message_of([&] { draw(shapes[3]); }).find("divide error") != std::string::npos, true);
}

TEST_F(TexQuadTest, SixteenBitTargetsHalveUnderNonZeroTexels) {
  make_target(40, 30, 16, Clip{0, 0, 40, 30});
  guest_w8(kTexture, kTexFormat16);
  guest_w16(kTexture + kShapeWidth, 8);
  guest_w16(kTexture + kShapeHeight, 8);
  for (uint32_t i = 0; i < 64; ++i) guest_w16(kTexture + 16 + 2 * i, (i % 3) == 0 ? 0 : 0x1234 + i);
  const int32_t last = (8 << 16) - 1;
  const Q q[4] = {{4, 4, 0, 0}, {19, 4, last, 0}, {19, 19, last, last}, {4, 19, 0, last}};
  draw(q);
  // Rows 4..18 take v from the left edge 0 -> 3; row 19 from the edge 3 -> 2, drawn later.
  for (int32_t y = 4; y <= 19; ++y) {
    // last / 16 is 32767, so row 18 has v = 14 * 32767 = 458738, in texel row 6. In row 19 the
    // left edge holds 524287 and the right 15 * 32767 = 491505; v falls by 2048 a pixel but stays
    // in texel row 7.
    const int32_t vs = y == 19 ? last : (y - 4) * (last / 16), du = last / 16;
    for (int32_t x = 4; x <= 19; ++x) {
      const int32_t col = ((x - 4) * du) >> 16, row = vs >> 16;
      if (guest_r16(kTexture + 16 + 2 * static_cast<uint32_t>(row * 8 + col)) != 0)
        expected_.at(x, y) = (expected_.at(x, y) >> 1) & 0x7BEF;
    }
  }
  expect_picture("16-bit shadow");
}

}  // namespace
