// The textured quadrilaterals against a reference that follows their rules: the two sides walked
// from the top to the bottom vertex into per-row lists, each row drawn with its own texture step,
// on textures whose every texel holds its own value, through both bodies on fenced targets; the
// rebuild of a wrongly wound outline, the clipping of rows, and bad input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/lib/r3d/texmap_fixture.h"

namespace {

using raster_test::Clip;
using texmap_test::kFormat16;
using texmap_test::kFormat8;
using texmap_test::kImage;
using texmap_test::kScreenPoints;
using texmap_test::kTexturePoints;
using texmap_test::Point16;

class TexmapQuadTest : public TexmapTest {
 protected:
  // A target and a texture of the same depth with unique texels (8-bit: 16 x 15, values 0..239).
  void make(uint32_t bits, Clip clip, int32_t height = 80) {
    make_target(100, height, bits, clip);
    if (bits == 8) {
      make_texture(kFormat8, 16, 15, [](int32_t x, int32_t y) { return static_cast<uint32_t>(y * 16 + x); });
      row_texels = 16;
    } else {
      make_texture(kFormat16, 40, 36, [](int32_t x, int32_t y) { return static_cast<uint32_t>(y * 40 + x + 1); });
      row_texels = 40;
    }
  }
  // Screen points in whole pixels, texture points in 16.16.
  void draw(uint32_t routine, const Point16 (&p)[4]) {
    for (uint32_t i = 0; i < 4; ++i) {
      write_points(kScreenPoints + 8 * i, {p[i].x, p[i].y});
      write_points(kTexturePoints + 8 * i, {p[i].u, p[i].v});
    }
    call_routine(routine, {kImage, kTexturePoints, kScreenPoints});
  }
  texmap_test::QuadResult draw_and_expect(uint32_t routine, const Point16 (&p)[4], const Clip& clip, const std::string& what) {
    draw(routine, p);
    const texmap_test::QuadResult r = texmap_test::reference_quad(p, row_texels, clip);
    expect_texels(r.pixels, routine == kRasterTexQuadKeyed);
    expect_picture(what);
    return r;
  }
  int32_t row_texels = 16;
};

constexpr int32_t kOne = 0x10000;

// The worked example: the square (10, 10), (19, 10), (19, 19), (10, 19) with the whole image's
// texture coordinates draws rows 10 to 19, each from x 10 to 19; the other winding draws the same.
TEST_F(TexmapQuadTest, SquareInBothWindings) {
  const Point16 forward[4] = {{10, 10, 0, 0}, {19, 10, 16 * kOne - 1, 0}, {19, 19, 16 * kOne - 1, 15 * kOne - 1}, {10, 19, 0, 15 * kOne - 1}};
  const Point16 backward[4] = {forward[0], forward[3], forward[2], forward[1]};
  for (const auto* p : {&forward, &backward}) {
    make(8, {0, 0, 100, 80});
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        put(x, y, 250);
        expected_.at(x, y) = 250;
      }
    draw(kRasterTexQuad, *p);
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x)
        EXPECT_EQ(get(x, y) != 250, x >= 10 && x <= 19 && y >= 10 && y <= 19) << x << ", " << y;
    expect_texels(texmap_test::reference_quad(*p, 16, {0, 0, 100, 80}).pixels, false);
    expect_picture("square");
  }
}

// A left side from (20, 0) to (10, 10) covers 11 rows with the step (-10 << 16) / 11: row 0 starts
// at x 19 (one step in, the step being negative) and row 10 at x 10.
TEST_F(TexmapQuadTest, LeftSideStartsOneStepIn) {
  make(8, {0, 0, 100, 80});
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      put(x, y, 250);
      expected_.at(x, y) = 250;
    }
  const Point16 p[4] = {{20, 0, 0, 0}, {40, 0, 15 * kOne, 0}, {40, 10, 15 * kOne, 14 * kOne}, {10, 10, 0, 14 * kOne}};
  draw(kRasterTexQuad, p);
  int32_t first0 = -1, first10 = -1;
  for (int32_t x = 99; x >= 0; --x) {
    if (get(x, 0) != 250) first0 = x;
    if (get(x, 10) != 250) first10 = x;
  }
  EXPECT_EQ(first0, 19);
  EXPECT_EQ(first10, 10);
  expect_texels(texmap_test::reference_quad(p, 16, {0, 0, 100, 80}).pixels, false);
  expect_picture("left side");
}

struct QuadCase {
  const char* name;
  Point16 p[4];
  Clip clip;
};

// Quadrilaterals of both windings, rotated and stretched textures, cut by every clip edge,
// compared with the reference pixel by pixel: the opaque body on 8-bit targets, the keyed one on
// 8- and 16-bit targets.
TEST_F(TexmapQuadTest, MatchesReference) {
  const int32_t U = 16 * kOne - 1, V = 15 * kOne - 1;
  const QuadCase cases[] = {
      {"convex", {{30, 5, 0, 0}, {90, 25, 8 * kOne, 0x8000}, {70, 70, U, V}, {8, 50, 0x4000, 12 * kOne}}, {0, 0, 100, 80}},
      {"convex other winding", {{30, 5, 0, 0}, {8, 50, 0x4000, 12 * kOne}, {70, 70, U, V}, {90, 25, 8 * kOne, 0x8000}}, {0, 0, 100, 80}},
      {"rotated texture", {{50, 2, U, 0}, {95, 40, U, V}, {50, 78, 0, V}, {5, 40, 0, 0}}, {0, 0, 100, 80}},
      {"shrunk texture", {{0, 0, 3 * kOne, 2 * kOne}, {99, 0, 5 * kOne, 2 * kOne}, {99, 79, 5 * kOne, 9 * kOne}, {0, 79, 3 * kOne, 9 * kOne}}, {0, 0, 100, 80}},
      {"cut left", {{-40, 10, 0, 0}, {60, 0, U, 0}, {50, 60, U, V}, {-20, 70, 0, V}}, {9, 0, 100, 80}},
      {"cut right", {{40, 10, 0, 0}, {160, 20, U, 0}, {130, 60, U, V}, {50, 70, 0, V}}, {0, 0, 77, 80}},
      {"cut top and bottom", {{40, -30, 0, 0}, {90, 10, U, 0}, {50, 120, U, V}, {10, 40, 0, V}}, {0, 11, 100, 65}},
      {"small clip", {{0, 0, 0, 0}, {99, 5, U, 0}, {90, 79, U, V}, {3, 70, 0, V}}, {23, 17, 61, 44}},
      {"tall thin", {{50, 0, 0, 0}, {51, 0, U, 0}, {51, 79, U, V}, {50, 79, 0, V}}, {0, 0, 100, 80}},
      {"one row", {{10, 30, 0, 0}, {60, 30, U, 0}, {60, 30, U, V}, {10, 30, 0, V}}, {0, 0, 100, 80}},
      {"concave", {{10, 10, 0, 0}, {90, 10, U, 0}, {50, 30, U / 2, V / 2}, {50, 70, 0, V}}, {0, 0, 100, 80}},
  };
  for (const QuadCase& k : cases) {
    for (const auto& [routine, bits] : {std::pair{kRasterTexQuad, 8u}, std::pair{kRasterTexQuadKeyed, 8u},
                                        std::pair{kRasterTexQuadKeyed, 16u}}) {
      SCOPED_TRACE(std::string(k.name) + (routine == kRasterTexQuad ? " opaque " : " keyed ") + std::to_string(bits));
      make(bits, k.clip);
      Point16 p[4];
      for (int i = 0; i < 4; ++i) {
        p[i] = k.p[i];
        if (bits == 16) {  // the 40 x 36 texture
          p[i].u = static_cast<int32_t>(int64_t{p[i].u} * 40 / 16);
          p[i].v = static_cast<int32_t>(int64_t{p[i].v} * 36 / 15);
        }
      }
      const texmap_test::QuadResult r = draw_and_expect(routine, p, k.clip, k.name);
      EXPECT_FALSE(r.pixels.empty());
    }
  }
}

// A row that crosses the clip left starts with the texture coordinates advanced by the columns
// cut; the arguments of each span are those of the row: source and destination addresses, u and
// its step, v and its step, the texel steps down and plain, the count.
TEST_F(TexmapQuadTest, SpanArguments) {
  make(8, {10, 0, 50, 80});
  const Point16 p[4] = {{0, 20, 0, 0}, {63, 20, 8 * kOne, 0}, {63, 40, 8 * kOne, 10 * kOne}, {0, 40, 0, 10 * kOne}};
  for (uint32_t i = 0; i < 4; ++i) {
    write_points(kScreenPoints + 8 * i, {p[i].x, p[i].y});
    write_points(kTexturePoints + 8 * i, {p[i].u, p[i].v});
  }
  call_keeping(kRasterTexQuadKeyed, {kImage, kTexturePoints, kScreenPoints});
  ASSERT_EQ(quad_spans->calls.size(), 21u);  // rows 20 to 40
  const std::vector<uint32_t>& s = quad_spans->calls[5].stack;  // row 25
  // Row 25: x 0 to 63, u 0 to 8 texels, v five of the left list's steps (10 << 16) / 21 down.
  const int32_t v_step = (10 * kOne) / 21;
  EXPECT_EQ(static_cast<int32_t>(s[4]), 5 * v_step) << "v at the cut";
  const int32_t du = (8 * kOne) / 64;
  EXPECT_EQ(static_cast<int32_t>(s[3]), du);
  EXPECT_EQ(static_cast<int32_t>(s[2]), 10 * du) << "u advanced over the 10 columns cut";
  EXPECT_EQ(static_cast<int32_t>(s[5]), 0) << "dv";
  EXPECT_EQ(s[1], raster_test::kPixels + 25 * pitch_ + 10) << "destination";
  EXPECT_EQ(s[0], kImage + 16 + (5 * v_step >> 16) * 16 + ((10 * du) >> 16)) << "source";
  EXPECT_EQ(static_cast<int32_t>(s[7]), 0) << "texel step";
  EXPECT_EQ(static_cast<int32_t>(s[6]), 16) << "texel step down";
  EXPECT_EQ(s[8], 40u) << "count: columns 10 to 49";
}

// A self-crossing outline is rebuilt once with the other direction and stops at the first row
// that is still inverted, leaving the rows above drawn; one whose rows all come right after the
// rebuild is drawn to its bottom row.
TEST_F(TexmapQuadTest, SelfCrossingIsRebuiltOnceThenStops) {
  const int32_t U = 16 * kOne - 1, V = 15 * kOne - 1;
  const Point16 crossing[4] = {{14, 5, 0, 0}, {74, 40, U, 0}, {57, 69, U, V}, {34, 16, 0, V}};
  make(8, {0, 0, 100, 80});
  const texmap_test::QuadResult r = draw_and_expect(kRasterTexQuad, crossing, {0, 0, 100, 80}, "stopped");
  EXPECT_TRUE(r.retried);
  EXPECT_TRUE(r.stopped);
  EXPECT_FALSE(r.pixels.empty());
  const Point16 bow[4] = {{10, 10, 0, 0}, {80, 60, U, V}, {80, 10, U, 0}, {10, 60, 0, V}};
  make(8, {0, 0, 100, 80});
  const texmap_test::QuadResult s = draw_and_expect(kRasterTexQuad, bow, {0, 0, 100, 80}, "bow tie");
  EXPECT_TRUE(s.retried);
  EXPECT_FALSE(s.stopped);
  EXPECT_EQ(s.pixels.back().y, 60);
}

// Keyed body: on an 8-bit target texels of index 255 leave the destination unchanged, on a 16-bit
// target texels of value 0 do; the opaque body writes every texel.
TEST_F(TexmapQuadTest, KeyedLeavesTransparentTexels) {
  const Point16 p[4] = {{5, 5, 0, 0}, {90, 8, 16 * kOne - 1, 0}, {85, 75, 16 * kOne - 1, 15 * kOne - 1}, {10, 70, 0, 15 * kOne - 1}};
  for (const auto& [routine, bits] : {std::pair{kRasterTexQuadKeyed, 8u}, std::pair{kRasterTexQuadKeyed, 16u},
                                      std::pair{kRasterTexQuad, 8u}}) {
    make(bits, {0, 0, 100, 80});
    const uint32_t key = bits == 8 ? 255 : 0;
    make_texture(bits == 8 ? kFormat8 : kFormat16, 16, 15,
                 [key](int32_t x, int32_t y) { return ((x ^ y) & 1) ? key : static_cast<uint32_t>(y * 16 + x + 1); });
    row_texels = 16;
    draw_and_expect(routine, p, {0, 0, 100, 80}, "checker");
  }
}

// A quadrilateral wholly above or below the clip rows draws nothing and builds no lists; one
// wholly left or right of the clip columns draws no row.
TEST_F(TexmapQuadTest, OutsideTheClip) {
  const Point16 above[4] = {{10, -30, 0, 0}, {50, -30, kOne, 0}, {50, 9, kOne, kOne}, {10, 9, 0, kOne}};
  const Point16 below[4] = {{10, 60, 0, 0}, {50, 60, kOne, 0}, {50, 90, kOne, kOne}, {10, 90, 0, kOne}};
  const Point16 left[4] = {{-50, 20, 0, 0}, {4, 20, kOne, 0}, {4, 40, kOne, kOne}, {-50, 40, 0, kOne}};
  const Point16 right[4] = {{70, 20, 0, 0}, {150, 20, kOne, 0}, {150, 40, kOne, kOne}, {70, 40, 0, kOne}};
  for (const auto* p : {&above, &below, &left, &right}) {
    make(8, {5, 10, 70, 60});
    edge_rows_left->calls.clear();
    draw(kRasterTexQuadKeyed, *p);
    if (p == &above || p == &below) {
      EXPECT_TRUE(edge_rows_left->calls.empty());
    } else {
      EXPECT_FALSE(edge_rows_left->calls.empty());
    }
    EXPECT_EQ(quad_spans->calls.size(), 0u);
    expect_picture("outside");
  }
}

// The row length comes from the row-length routine, which stops on a packed image.
TEST_F(TexmapQuadTest, PackedImageStops) {
  make(8, {0, 0, 100, 80});
  guest_w8(kImage, kFormat8 | 0x80);
  const Point16 p[4] = {{10, 10, 0, 0}, {20, 10, kOne, 0}, {20, 20, kOne, kOne}, {10, 20, 0, kOne}};
  EXPECT_NE(fatal_message_of([&] { draw(kRasterTexQuad, p); }).find("packed"), std::string::npos);
}

// Bad input draws inside the clip rectangle only and ends: huge and wrapping points, the
// projection's behind-the-eye points, texture coordinates far outside the image, an image format
// of no bits, and a quadrilateral whose clipped rows reach past the 768 rows the lists hold on a
// taller target (left out) while one inside them is drawn.
TEST_F(TexmapQuadTest, BadInputStaysInsideTheClip) {
  const int32_t M = INT32_MIN, X = INT32_MAX;
  const Point16 cases[][4] = {
      {{M, M, 0, 0}, {X, M, 0, 0}, {X, X, 0, 0}, {M, X, 0, 0}},
      {{M, M, 0, 0}, {20, 20, 0, 0}, {M, M, 0, 0}, {30, 50, 0, 0}},
      {{10, 10, M, M}, {60, 12, X, M}, {55, 50, X, X}, {12, 48, M, X}},
      {{40000, 10, 0, 0}, {-40000, 12, kOne, 0}, {40000, 50, kOne, kOne}, {-40000, 48, 0, kOne}},
      {{10, -2000000000, 0, 0}, {60, 12, kOne, 0}, {55, 2000000000, kOne, kOne}, {12, 48, 0, kOne}},
      {{10, 10, 0, 0}, {60, 10, 0x7FFF0000, 0}, {60, 50, 0x7FFF0000, 0x7FFF0000}, {10, 50, 0, 0x7FFF0000}},
  };
  for (const auto& p : cases) {
    for (const uint32_t routine : {kRasterTexQuad, kRasterTexQuadKeyed}) {
      make(8, {5, 6, 70, 60});
      draw(routine, p);
      for (int32_t y = 6; y < 60; ++y)
        for (int32_t x = 5; x < 70; ++x) expected_.at(x, y) = get(x, y);
      expect_picture("bad input");
    }
  }
  // Texture coordinates that would have the span read a gigabyte past the image, beyond the
  // guest's memory: those rows are left out (the guest would fault on the read).
  for (const uint32_t routine : {kRasterTexQuad, kRasterTexQuadKeyed}) {
    make(8, {0, 0, 100, 80});
    guest_w16(kImage + 4, 32767);
    const Point16 far[4] = {{10, 10, 0, 0x7FFF0000}, {60, 10, 0, 0x7FFF0000}, {60, 50, 0, 0x7FFF0000}, {10, 50, 0, 0x7FFF0000}};
    draw(routine, far);
    expect_picture("reads beyond memory");
  }
  // No bits per texel: nothing drawn.
  make(8, {0, 0, 100, 80});
  guest_w8(kImage, 9);  // a format code PixelFormatBits gives 0
  const Point16 square[4] = {{10, 10, 0, 0}, {20, 10, kOne, 0}, {20, 20, kOne, kOne}, {10, 20, 0, kOne}};
  draw(kRasterTexQuad, square);
  expect_picture("no bits");
  // A target of 800 rows: rows up to 767 are drawn, a quadrilateral reaching row 770 is not.
  make(8, {0, 0, 100, 800}, 800);
  const Point16 low[4] = {{10, 700, 0, 0}, {20, 700, kOne, 0}, {20, 767, kOne, kOne}, {10, 767, 0, kOne}};
  draw_and_expect(kRasterTexQuad, low, {0, 0, 100, 800}, "last rows");
  const Point16 lower[4] = {{10, 700, 0, 0}, {20, 700, kOne, 0}, {20, 770, kOne, kOne}, {10, 770, 0, kOne}};
  make(8, {0, 0, 100, 800}, 800);
  draw(kRasterTexQuad, lower);
  expect_picture("past the lists");
}

}  // namespace
