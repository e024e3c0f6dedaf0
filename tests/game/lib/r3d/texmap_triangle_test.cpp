// The textured triangles against a reference that follows their rules in closed form: the rows
// from the top vertex down in two halves, the texel of each pixel from the left edge's texture
// coordinates and the triangle's one gradient, on textures whose every texel holds its own value,
// through the keyed and the opaque body, the 16.16 and the integer entries, on fenced targets.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/game/lib/r3d/texmap_fixture.h"

namespace {

using raster_test::Clip;
using texmap_test::kFormat16;
using texmap_test::kFormat32;
using texmap_test::kFormat8;
using texmap_test::kImage;
using texmap_test::kScreenPoints;
using texmap_test::kTexturePoints;
using texmap_test::Point16;

constexpr int32_t kCentre = 0x8000;
int32_t centre(int32_t whole) { return static_cast<int32_t>(static_cast<uint32_t>(whole) << 16) + kCentre; }

class TexmapTriangleTest : public TexmapTest {
 protected:
  // A target and a texture of the same depth; texel values unique (8-bit: the 16 x 15 texels
  // hold 0..239).
  void make(uint32_t bits, Clip clip, int32_t target_width = 96, int32_t target_height = 80) {
    make_target(target_width, target_height, bits, clip);
    guest_w8(kDrawContext + kBmpFormat, bits == 8 ? kFormat8 : bits == 16 ? kFormat16 : kFormat32);
    if (bits == 8) {
      make_texture(kFormat8, 16, 15, [](int32_t x, int32_t y) { return static_cast<uint32_t>(y * 16 + x); });
      pitch = 16;
    } else {
      make_texture(bits == 16 ? kFormat16 : kFormat32, 40, 36,
                   [bits](int32_t x, int32_t y) { return static_cast<uint32_t>(y * 40 + x + 1) | (bits == 32 ? 0x5A000000u : 0); });
      pitch = 40;
    }
  }
  void draw(uint32_t routine, const Point16 (&p)[3]) {
    for (uint32_t i = 0; i < 3; ++i) {
      write_points(kScreenPoints + 8 * i, {p[i].x, p[i].y});
      write_points(kTexturePoints + 8 * i, {p[i].u, p[i].v});
    }
    call_routine(routine, {kImage, kTexturePoints, kScreenPoints});
  }
  void draw_int(uint32_t routine, const Point16 (&p)[3]) {
    for (uint32_t i = 0; i < 3; ++i) {
      write_points(kScreenPoints + 8 * i, {p[i].x, p[i].y});
      write_points(kTexturePoints + 8 * i, {p[i].u, p[i].v});
    }
    call_routine(routine, {kImage, kTexturePoints, kScreenPoints});
  }
  static Point16 centred(int32_t x, int32_t y, int32_t u, int32_t v) { return {centre(x), centre(y), centre(u), centre(v)}; }
  int32_t pitch = 16;
};

// The worked example: (0, 0), (10, 0), (0, 10) through the integer entry. The top vertex's row
// holds the full top edge; row r spans x 0 .. 9 - r; the bottom vertex's row is not drawn.
TEST_F(TexmapTriangleTest, IntegerExampleRowsAndTexels) {
  make(8, {0, 0, 96, 80});
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 96; ++x) {
      put(x, y, 250);  // a value no texel holds
      expected_.at(x, y) = 250;
    }
  const Point16 p[3] = {{0, 0, 0, 0}, {10, 0, 10, 0}, {0, 10, 0, 10}};
  draw_int(kRasterTexTriangleInt, p);
  for (int32_t row = 0; row < 12; ++row) {
    int32_t first = -1, last = -1;
    for (int32_t x = 0; x < 20; ++x)
      if (get(x, row) != expected_.at(x, row)) {
        if (first < 0) first = x;
        last = x;
      }
    if (row < 10) {
      EXPECT_EQ(first, 0) << "row " << row;
      EXPECT_EQ(last, 9 - row) << "row " << row;
    } else {
      EXPECT_EQ(first, -1) << "row " << row << " is drawn";
    }
  }
  // Texel of pixel (x, r): the texture coordinates of pixel centres, u = x + 0.5, v = r + 0.5
  // (a gradient of one texel per pixel): texel (x, r).
  for (int32_t row = 0; row < 10; ++row)
    for (int32_t x = 0; x < 10 - row; ++x) expected_.at(x, row) = static_cast<uint32_t>(row * 16 + x);
  expect_picture("integer example");
}

struct TriangleCase {
  const char* name;
  bool integer;
  Point16 p[3];  // whole pixels and texels for the integer entries, 16.16 otherwise
  Clip clip;
};

class TexTriangleTable : public TexmapTriangleTest, public ::testing::WithParamInterface<uint32_t> {};

// Triangles of every orientation, clipped on each side, through both bodies, compared with the
// reference pixel by pixel on targets of 8, 16 and 32 bits.
TEST_P(TexTriangleTable, MatchesReference) {
  const uint32_t bits = GetParam();
  const int32_t T = bits == 8 ? 15 : 39;  // the largest texel coordinate of the texture
  const TriangleCase cases[] = {
      {"middle right", true, {{10, 5, 0, 0}, {60, 30, 14, 3}, {20, 70, 2, 14}}, {0, 0, 96, 80}},
      {"middle left", true, {{50, 4, T, 0}, {5, 40, 0, 7}, {70, 75, 10, 14}}, {0, 0, 96, 80}},
      {"flat top", true, {{8, 10, 0, 0}, {80, 10, T, 0}, {40, 60, 7, 14}}, {0, 0, 96, 80}},
      {"flat bottom", true, {{40, 2, 7, 0}, {80, 60, T, 14}, {3, 60, 0, 14}}, {0, 0, 96, 80}},
      // The lower half of a flat bottom under the clip bottom has no height to divide by, and
      // no rows: it draws nothing rather than stopping on the division.
      {"flat bottom cut at the bottom", true, {{40, 2, 7, 0}, {80, 60, T, 14}, {3, 60, 0, 14}}, {0, 0, 96, 31}},
      {"shrunk texture", true, {{0, 0, 2, 2}, {90, 10, 5, 3}, {30, 78, 3, 6}}, {0, 0, 96, 80}},
      {"mirrored texture", true, {{5, 5, T, 14}, {90, 20, 0, 14}, {10, 70, T, 0}}, {0, 0, 96, 80}},
      {"cut left", true, {{-30, 10, 0, 0}, {50, 25, 14, 5}, {-10, 70, 3, 14}}, {7, 0, 96, 80}},
      {"cut right", true, {{30, 10, 0, 0}, {140, 40, 14, 5}, {50, 70, 3, 14}}, {0, 0, 83, 80}},
      {"cut top and bottom", true, {{30, -20, 0, 0}, {80, 40, 14, 5}, {10, 120, 3, 14}}, {0, 9, 96, 61}},
      {"inside a small clip", true, {{0, 0, 0, 0}, {95, 30, 14, 5}, {20, 79, 3, 14}}, {21, 17, 44, 50}},
      {"16.16 on centres", false, {{centre(12), centre(7), centre(0), centre(0)}, {centre(70), centre(33), centre(14), centre(2)}, {centre(18), centre(66), centre(1), centre(13)}}, {0, 0, 96, 80}},
      {"16.16 other fractions", false, {{0xC1234, 0x73210, 0x8000, 0x4000}, {0x45F000, 0x21A000, 0xE8000, 0x29000}, {0x12C00, 0x4180F0, 0x1A000, 0xD8000}}, {0, 0, 96, 80}},
      {"16.16 fractions, cut", false, {{-0x1F0000, 0x52345, 0x8000, 0x4000}, {0x45F000, 0x21A000, 0xE8000, 0x29000}, {0x12C00, 0x6180F0, 0x1A000, 0xD8000}}, {5, 3, 90, 71}},
  };
  for (const TriangleCase& k : cases) {
    for (const uint32_t routine : {kRasterTexTriangle, kRasterTexTriangleKeyed}) {
      SCOPED_TRACE(std::string(k.name) + (routine == kRasterTexTriangle ? " opaque" : " keyed"));
      make(bits, k.clip);
      Point16 p16[3];
      for (int i = 0; i < 3; ++i)
        p16[i] = k.integer ? centred(k.p[i].x, k.p[i].y, k.p[i].u, k.p[i].v) : k.p[i];
      if (k.integer)
        draw_int(routine == kRasterTexTriangle ? kRasterTexTriangleInt : kRasterTexTriangleKeyedInt, k.p);
      else
        draw(routine, p16);
      const auto drawn = texmap_test::reference_triangle(p16, pitch, k.clip);
      ASSERT_FALSE(drawn.empty());
      expect_texels(drawn, routine == kRasterTexTriangleKeyed);
      expect_picture(k.name);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TexTriangleTable, ::testing::Values(8u, 16u, 32u));

// Keyed body: on an 8-bit target texels of index 255 leave the destination unchanged, on 16- and
// 32-bit targets texels of value 0 do; the opaque body writes them.
TEST_F(TexmapTriangleTest, KeyedLeavesTransparentTexels) {
  for (const uint32_t bits : {8u, 16u, 32u}) {
    for (const bool keyed : {true, false}) {
      SCOPED_TRACE(std::to_string(bits) + (keyed ? " keyed" : " opaque"));
      make(bits, {0, 0, 96, 80});
      const uint32_t key = bits == 8 ? 255 : 0;
      const int32_t w = bits == 8 ? 16 : 40;
      make_texture(bits == 8 ? kFormat8 : bits == 16 ? kFormat16 : kFormat32, w, bits == 8 ? 15 : 36,
                   [key, w](int32_t x, int32_t y) { return ((x + y) & 1) ? key : static_cast<uint32_t>(y * w + x + 1); });
      const Point16 p[3] = {{4, 4, 0, 0}, {80, 12, 14, 1}, {30, 70, 3, 13}};
      draw_int(keyed ? kRasterTexTriangleKeyedInt : kRasterTexTriangleInt, p);
      Point16 p16[3];
      for (int i = 0; i < 3; ++i) p16[i] = centred(p[i].x, p[i].y, p[i].u, p[i].v);
      const auto drawn = texmap_test::reference_triangle(p16, w, {0, 0, 96, 80});
      int transparent = 0;
      for (const auto& d : drawn) transparent += texel(d.texel) == key;
      EXPECT_GT(transparent, 100);
      expect_texels(drawn, keyed);
      expect_picture("checker");
    }
  }
}

// What draws nothing: three equal y, a height under one pixel, a width under one pixel or of
// 1536 pixels and more at the middle row; the span source is installed all the same. A width of
// exactly one pixel is drawn, and 1535.5 pixels are drawn with a table of 1536 entries.
TEST_F(TexmapTriangleTest, SizeLimits) {
  struct Case {
    const char* name;
    Point16 p[3];
    bool drawn;
    uint32_t table_count;  // the builder's count when drawn
  };
  const Case cases[] = {
      {"all points equal", {{0x100000, 0x100000, 0, 0}, {0x100000, 0x100000, 0, 0}, {0x100000, 0x100000, 0, 0}}, false, 0},
      {"three equal y", {{0x18000, 0x58000, 0, 0}, {0x408000, 0x58000, 0, 0}, {0x208000, 0x58000, 0, 0}}, false, 0},
      {"under a pixel high", {{0x18000, 0x50000, 0, 0}, {0x408000, 0x5F000, 0, 0}, {0x208000, 0x5FFFF, 0, 0}}, false, 0},
      {"under a pixel wide", {{0x108000, 0x18000, 0, 0}, {0x10FFFF, 0x208000, 0, 0}, {0x108000, 0x408000, 0, 0}}, false, 0},
      {"one pixel wide", {{0x108000, 0x18000, 0, 0}, {0x118000, 0x208000, 0, 0}, {0x108000, 0x408000, 0, 0}}, true, 2},
      {"1536 pixels wide", {{0x108000, 0x18000, 0, 0}, {0x6108000, 0x208000, 0, 0}, {0x108000, 0x408000, 0, 0}}, false, 0},
      {"1535.5 pixels wide", {{0x108000, 0x18000, 0, 0}, {0x6100000, 0x208000, 0, 0}, {0x108000, 0x408000, 0, 0}}, true, 1536},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    make(8, {0, 0, 96, 80});
    builds->calls.clear();
    guest_w32(kSpanSourceBase, 0);
    draw(kRasterTexTriangle, k.p);
    EXPECT_EQ(guest_r32(kSpanSourceBase), kImage + 16);
    EXPECT_EQ(guest_r32(kSpanColumnTable), kColumnOffsetTable);
    ASSERT_EQ(builds->calls.size(), k.drawn ? 1u : 0u);
    if (k.drawn) {
      EXPECT_EQ(builds->calls[0].stack[6], k.table_count) << "entries asked for";
      expect_texels(texmap_test::reference_triangle(k.p, pitch, {0, 0, 96, 80}), false);
    }
    expect_picture(k.name);
  }
}

// The calls of a body, in order: the span source, the texel offsets once (table, half-texel
// starts, the gradient, the pitch, the middle width in pixels + 1), then one span a visible row.
TEST_F(TexmapTriangleTest, CallsSpanSourceTableAndSpans) {
  make(8, {0, 0, 96, 80});
  const Point16 p[3] = {{10, 10, 0, 0}, {50, 30, 8, 2}, {20, 40, 2, 12}};
  for (uint32_t i = 0; i < 3; ++i) {
    write_points(kScreenPoints + 8 * i, {centre(p[i].x), centre(p[i].y)});
    write_points(kTexturePoints + 8 * i, {centre(p[i].u), centre(p[i].v)});
  }
  call_keeping(kRasterTexTriangle, {kImage, kTexturePoints, kScreenPoints});
  ASSERT_EQ(builds->calls.size(), 1u);
  const std::vector<uint32_t>& s = builds->calls[0].stack;
  EXPECT_EQ(s[0], kColumnOffsetTable);
  EXPECT_EQ(s[1], 0x8000u);
  EXPECT_EQ(s[2], 0x8000u);
  EXPECT_EQ(s[5], 16u);
  // Middle (50.5, 30.5); the long edge from (10.5, 10.5) to (20.5, 40.5) is at x 17.1666 there.
  const int64_t x_mid = 0xA8000 + int64_t{10 << 16} * (20 << 16) / (30 << 16);
  const int64_t width = 0x328000 - x_mid;
  EXPECT_EQ(s[6], static_cast<uint32_t>((width >> 16) + 1));
  const int64_t ul = 0x28000 + int64_t{-(2 << 16)} * (10 << 16) / (30 << 16);
  EXPECT_EQ(static_cast<int32_t>(s[3]), static_cast<int32_t>((0x88000 - ul) * 65536 / width));
  EXPECT_EQ(spans, 29);  // rows 11 to 39: the pointed top vertex's own row holds no pixel
}

// Two vertices at the smallest y: the lower index is the top vertex, the other the middle, and
// the upper half is empty; the picture is that of the reference either way the points are given.
TEST_F(TexmapTriangleTest, TiedTopVerticesAndIntegerTexelCentres) {
  const Point16 orders[2][3] = {{{10, 5, 0, 0}, {60, 5, 14, 0}, {30, 50, 7, 14}},
                                {{60, 5, 14, 0}, {10, 5, 0, 0}, {30, 50, 7, 14}}};
  for (const auto& p : orders) {
    make(8, {0, 0, 96, 80});
    draw_int(kRasterTexTriangleInt, p);
    Point16 p16[3];
    for (int i = 0; i < 3; ++i) p16[i] = centred(p[i].x, p[i].y, p[i].u, p[i].v);
    expect_texels(texmap_test::reference_triangle(p16, pitch, {0, 0, 96, 80}), false);
    expect_picture("tied top");
  }
  // Texture coordinates (3, 5) at every corner address the centre of texel column 3, row 5.
  make(8, {0, 0, 96, 80});
  const Point16 flat[3] = {{10, 10, 3, 5}, {60, 20, 3, 5}, {20, 60, 3, 5}};
  draw_int(kRasterTexTriangleKeyedInt, flat);
  int shown = 0;
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 96; ++x)
      if (get(x, y) != expected_.at(x, y)) {
        EXPECT_EQ(get(x, y), 5u * 16 + 3) << x << ", " << y;
        ++shown;
      }
  EXPECT_GT(shown, 500);
}

// A row cut at the clip left starts at the texel the uncut row shows at its first visible pixel
// and goes on with the table's first entries, which can differ by one texel from the uncut row's:
// with a gradient of 0.7 texels a pixel some cut rows show it. Rows above the clip top are not
// drawn, and the rows below stand where they stand without the clip.
TEST_F(TexmapTriangleTest, ClipLeftRestartsTheTableAndClipTopKeepsRows) {
  const Point16 p[3] = {{centre(0), centre(0), centre(0), centre(0)},
                        {centre(90), centre(20), 0x3F0000 * 7 / 10 + kCentre, centre(2)},
                        {centre(10), centre(78), centre(1), centre(14)}};
  make(8, {13, 0, 96, 80});
  make_texture(kFormat8, 64, 3, [](int32_t x, int32_t y) { return static_cast<uint32_t>(x * 3 + y); });
  Point16 q[3] = {p[0], p[1], p[2]};
  for (auto& v : q) v.v = centre(1);
  q[1].u = centre(63);
  draw(kRasterTexTriangle, q);
  const auto cut = texmap_test::reference_triangle(q, 64, {13, 0, 96, 80});
  const auto uncut = texmap_test::reference_triangle(q, 64, {0, 0, 96, 80});
  int differ = 0;
  for (const auto& d : cut)
    for (const auto& e : uncut)
      if (e.x == d.x && e.y == d.y && e.texel != d.texel) ++differ;
  EXPECT_GT(differ, 0) << "no row shows the cut's restart of the table";
  expect_texels(cut, false);
  expect_picture("cut left");

  make(8, {0, 0, 96, 80});
  draw(kRasterTexTriangle, p);
  const raster_test::Picture whole = actual();
  make(8, {0, 23, 96, 80});
  draw(kRasterTexTriangle, p);
  for (int32_t y = 0; y < 80; ++y)
    for (int32_t x = 0; x < 96; ++x) expected_.at(x, y) = y < 23 ? expected_.at(x, y) : whole.at(x, y);
  expect_picture("clip top");
}

// Vertices whose y values have different fractions: the lower half's first row, its long edge a
// step further on than its new short edge, is wider than the middle row the table was built
// for. The table is continued with the triangle's gradient for it, and the row shows the texels
// the rule gives.
TEST_F(TexmapTriangleTest, RowWiderThanTheMiddleContinuesTheTable) {
  make(16, {0, 0, 96, 80});
  const Point16 p[3] = {{100 << 16, 0xF333, 0x8000, 0x8000}, {130 << 16, 0x10CCC, 30 << 16, 0x18000}, {0, 0x28000, 0x8000, 0x208000}};
  draw(kRasterTexTriangle, p);
  ASSERT_EQ(builds->calls.size(), 2u);
  const uint32_t written = 2 * ((builds->calls[0].stack[6] + 1) / 2);  // what the first call wrote
  EXPECT_EQ(builds->calls[1].stack[0], kColumnOffsetTable + 4 * written);
  const auto drawn = texmap_test::reference_triangle(p, pitch, {0, 0, 96, 80});
  ASSERT_GT(drawn.size(), 50u);
  expect_texels(drawn, false);
  expect_picture("wider row");
}

// The integer entries hand the body every coordinate as (c << 16) + 0x8000, in the same order.
TEST_F(TexmapTriangleTest, IntegerEntriesConvertToCentres) {
  for (const auto& [entry, body] : {std::pair{kRasterTexTriangleInt, kRasterTexTriangle},
                                    std::pair{kRasterTexTriangleKeyedInt, kRasterTexTriangleKeyed}}) {
    FakeRoutine& fake = fake_routine(body);
    std::vector<uint32_t> texture, screen;
    fake.body = [&](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kImage);
      for (uint32_t i = 0; i < 6; ++i) {
        texture.push_back(guest_r32(arg<1>(c) + 4 * i));
        screen.push_back(guest_r32(arg<2>(c) + 4 * i));
      }
    };
    const Point16 p[3] = {{-3, 7, 3, 5}, {40000, -1, 0, -2}, {12, 0, 32767, 9}};
    cpu.ebx = 0x1111;
    cpu.esi = 0x2222;
    cpu.edi = 0x3333;
    cpu.ebp = 0x4444;
    draw_int(entry, p);
    const std::vector<int32_t> t = {3, 5, 0, -2, 32767, 9}, s = {-3, 7, 40000, -1, 12, 0};
    for (uint32_t i = 0; i < 6; ++i) {
      EXPECT_EQ(texture[i], (static_cast<uint32_t>(t[i]) << 16) + 0x8000) << i;
      EXPECT_EQ(screen[i], (static_cast<uint32_t>(s[i]) << 16) + 0x8000) << i;
    }
    EXPECT_EQ(cpu.ebx, 0x1111u);
    EXPECT_EQ(cpu.esi, 0x2222u);
    EXPECT_EQ(cpu.edi, 0x3333u);
    EXPECT_EQ(cpu.ebp, 0x4444u);
  }
}

// Bad input draws inside the clip rectangle only and ends: huge and wrapping coordinates, slivers
// whose steps do not fit 32 bits (the processor would stop on the division), texture
// coordinates far outside the image, rows wider than the table the middle row asks for.
TEST_F(TexmapTriangleTest, BadInputStaysInsideTheClip) {
  const Point16 cases[][3] = {
      {{INT32_MIN, INT32_MIN, 0, 0}, {INT32_MAX, 0, 0, 0}, {0, INT32_MAX, 0, 0}},
      {{0x7FFF0000, 0x100000, 0, 0}, {-0x7FFF0000, 0x100001, 0, 0}, {0x200000, 0x7FFF0000, 0, 0}},
      {{0x100000, 0x1FFFF, 0, 0}, {0x3000000, 0x20000, 0x7FFFFFFF, 0}, {0x200000, 0x400000, 0, 0x7FFFFFFF}},
      {{0x100000, 0x10000, 0, INT32_MIN}, {0x500000, 0x380000, INT32_MAX, 0}, {0x200000, 0x400000, INT32_MIN, INT32_MAX}},
      {{0x100000, 0x1FFFF, 0, 0}, {0x3000000, 0x20000, 0, 0}, {0x2000000, 0x30000, 0, 0}},
      {{0x10000, 0x10000, 0, 0}, {0x200000, 0x1F000, 0, 0}, {0x5F0000, 0x4FFFF, 0, 0}},
      {{-0x40000000, 0x8000, 0, 0}, {0x40000000, 0x20000, 0, 0}, {0x5F0000, 0x4FFFF, 0, 0}},
  };
  for (const auto& p : cases) {
    for (const uint32_t routine : {kRasterTexTriangle, kRasterTexTriangleKeyed, kRasterTexTriangleInt}) {
      make(8, {5, 6, 70, 60});
      draw(routine, p);
      // Nothing outside the clip rectangle changes; inside it anything may be drawn.
      for (int32_t y = 6; y < 60; ++y)
        for (int32_t x = 5; x < 70; ++x) expected_.at(x, y) = get(x, y);
      expect_picture("bad input");
    }
  }
  // Texture coordinates that would have the span read a gigabyte past the image, beyond the
  // guest's memory: those spans are left out (the guest would fault on the read).
  for (const uint32_t routine : {kRasterTexTriangle, kRasterTexTriangleKeyed}) {
    make(8, {0, 0, 96, 80});
    guest_w16(kImage + 4, 32767);
    const Point16 far[3] = {{centre(10), centre(10), 0x8000, 0x7FFF0000}, {centre(60), centre(20), 0x8000, 0x7FFF0000},
                            {centre(20), centre(60), 0x8000, 0x7FFF0000}};
    draw(routine, far);
    expect_picture("reads beyond memory");
  }
}

}  // namespace
