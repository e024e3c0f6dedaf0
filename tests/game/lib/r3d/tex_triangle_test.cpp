// The shadow-keyed textured triangle against a reference drawer written from its rules (vertex
// order, the two parts, edge stepping from the top vertex, whole-pixel row ends, the per-triangle
// offset table and the row start it is added to), on textures whose every texel has its own
// value; the worked examples pixel for pixel; the whole-pixel entry and the whole-image mapper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "tests/game/lib/r3d/tex_fixture.h"
#include "tests/kit/contracts/gfx_shape_contracts.h"

namespace {

using raster_test::Clip;
using namespace tex_test;

struct V {
  int64_t x, y, u, v;  // 16.16
};

int64_t tri_floor16(int64_t a) { return a >= 0 ? a >> 16 : -((-a + 0xFFFF) >> 16); }
int64_t trunc_div(int64_t a, int64_t b) { return a / b; }

class TexTriangleTest : public TexTest {
 protected:
  void SetUp() override {
    TexTest::SetUp();
    make_target(96, 80, 8, kClip);
  }
  static constexpr Clip kClip{6, 5, 90, 72};

  // The reference: draws into the expected picture what the rules say the triangle covers.
  // Returns false when a row would read past the offset entries the triangle builds (the
  // rasterizer then reads older entries, which this reference does not model).
  bool reference(const V (&p)[3], int32_t pitch, const Clip& clip) {
    int t = 0, b = 0;
    if (p[1].y < p[t].y) t = 1;
    if (p[2].y < p[t].y) t = 2;
    if (p[b].y < p[1].y) b = 1;
    if (p[b].y < p[2].y) b = 2;
    const int64_t h = p[b].y - p[t].y;
    if (h < 0x10000) return true;
    const V T = p[t], B = p[b], M = p[3 - (t | b)];
    const int64_t xm = T.x + trunc_div((B.x - T.x) * (M.y - T.y), h);
    const int64_t w = M.x - xm, aw = w < 0 ? -w : w;
    if (aw < 0x10000 || aw >= 0x6000000) return true;
    const int64_t ul = B.u + trunc_div((T.u - B.u) * (B.y - M.y), h);
    const int64_t vl = B.v + trunc_div((T.v - B.v) * (B.y - M.y), h);
    const int64_t du = trunc_div((M.u - ul) * 65536, w), dv = trunc_div((M.v - vl) * 65536, w);
    const int64_t entries = 2 * (((aw >> 16) + 2) / 2);
    auto offset = [&](int64_t k) { return pitch * tri_floor16(0x8000 + k * dv) + tri_floor16(0x8000 + k * du); };
    auto per_row = [](int64_t d, int64_t dy) { return dy == 0 ? 0 : trunc_div(d * 65536, dy); };
    bool modelled = true;
    int64_t xl = T.x, xr = T.x, u = T.u, v = T.v;
    int64_t sl, sr, su, sv;
    const int64_t s_long = per_row(B.x - T.x, h);
    const bool left = w < 0;
    if (left) {
      sl = per_row(T.x - M.x, T.y - M.y);
      su = per_row(T.u - M.u, T.y - M.y);
      sv = per_row(T.v - M.v, T.y - M.y);
      sr = s_long;
    } else {
      sl = s_long;
      su = per_row(T.u - B.u, T.y - B.y);
      sv = per_row(T.v - B.v, T.y - B.y);
      sr = per_row(T.x - M.x, T.y - M.y);
    }
    int64_t r = tri_floor16(T.y);
    auto rows = [&](int64_t end) {
      for (; r < std::min<int64_t>(end, clip.bottom); ++r) {
        const int64_t a = tri_floor16(xl), bb = tri_floor16(xr);
        const int64_t skip = std::max<int64_t>(clip.left - a, 0);
        const int64_t count = std::min<int64_t>(bb, clip.right) - std::max<int64_t>(a, clip.left);
        if (count > 0 && r >= clip.top) {
          if (skip + 1 > entries || count > entries) modelled = false;
          const int64_t start = tri_floor16(v) * pitch + tri_floor16(u) + offset(skip);
          for (int64_t k = 0; k < count; ++k) {
            const int64_t at = start + offset(k);
            expect_shadow(static_cast<int32_t>(std::max<int64_t>(a, clip.left) + k), static_cast<int32_t>(r),
                          guest_r8(kTexture + 16 + static_cast<uint32_t>(at)));
          }
        }
        xl += sl;
        xr += sr;
        u += su;
        v += sv;
      }
    };
    rows(tri_floor16(M.y));
    if (r < tri_floor16(B.y)) {
      if (left) {
        xl = M.x;
        u = M.u;
        v = M.v;
        sl = per_row(M.x - B.x, M.y - B.y);
        su = per_row(M.u - B.u, M.y - B.y);
        sv = per_row(M.v - B.v, M.y - B.y);
      } else {
        xr = M.x;
        sr = per_row(M.x - B.x, M.y - B.y);
      }
      rows(tri_floor16(B.y));
    }
    return modelled;
  }

  // Calls the whole-pixel entry with texel and pixel coordinates.
  void draw_int(const std::vector<std::pair<int32_t, int32_t>>& uv, const std::vector<std::pair<int32_t, int32_t>>& xy) {
    call_routine(kRasterTexTriangleShadowInt, {kTexture, pairs(kArgs, uv), pairs(kArgs + 64, xy)});
  }
  static V centre(std::pair<int32_t, int32_t> uv, std::pair<int32_t, int32_t> xy) {
    return {int64_t{xy.first} * 65536 + 0x8000, int64_t{xy.second} * 65536 + 0x8000, int64_t{uv.first} * 65536 + 0x8000,
            int64_t{uv.second} * 65536 + 0x8000};
  }
};

uint8_t tri_keyed_marks(int32_t x, int32_t y) {
  if ((x / 3 + y / 3) % 5 == 1) return kTexelShadow;
  if ((x / 3 + y / 3) % 5 == 3) return kTexelTransparent;
  return static_cast<uint8_t>((y * 40 + x) % 254);
}

TEST_F(TexTriangleTest, RightAngleExampleCoversItsRowsUpToTheHypotenuse) {
  make_target(24, 16, 8, Clip{0, 0, 24, 16});
  // Odd texels over the target's even pattern: every drawn pixel changes.
  make_texture(16, 16, [](int32_t x, int32_t y) { return static_cast<uint8_t>((2 * (16 * y + x) + 1) % 254); });
  draw_int({{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}, {0, 10}});
  for (int32_t r = 0; r < 10; ++r)
    for (int32_t x = 0; x <= 9 - r; ++x) {
      EXPECT_NE(get(x, r), expected_.at(x, r)) << "(" << x << ", " << r << ") drawn";
      expected_.at(x, r) = texel(x, r);
    }
  expect_picture("the upper part has no rows; row 10 is not drawn");
}

TEST_F(TexTriangleTest, MatchesTheReferenceOnRandomTriangles) {
  make_texture(40, 6, tri_keyed_marks);
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> px(-20, 110), py(-15, 95), tu(0, 39), tv(0, 5);
  int drawn = 0;
  for (int i = 0; i < 300; ++i) {
    make_target(96, 80, 8, kClip);
    std::vector<std::pair<int32_t, int32_t>> uv, xy;
    V p[3];
    for (int k = 0; k < 3; ++k) {
      uv.push_back({tu(rng), tv(rng)});
      xy.push_back({px(rng), py(rng)});
      p[k] = centre(uv.back(), xy.back());
    }
    if (!reference(p, 40, kClip)) continue;
    keyed_shadow_calls = 0;
    draw_int(uv, xy);
    drawn += keyed_shadow_calls > 0;
    expect_picture("triangle " + std::to_string(i));
    if (HasFailure()) break;
  }
  EXPECT_GT(drawn, 150);
}

TEST_F(TexTriangleTest, SubPixelVerticesFollowTheTopVertexExactly) {
  make_texture(40, 6, tri_keyed_marks);
  std::mt19937 rng(12);
  std::uniform_int_distribution<int32_t> px(-10 << 16, 100 << 16), py(-10 << 16, 85 << 16), tu(0, 38 << 16), tv(0, 4 << 16);
  for (int i = 0; i < 200; ++i) {
    make_target(96, 80, 8, kClip);
    V p[3];
    std::vector<std::pair<int32_t, int32_t>> uv, xy;
    for (V& q : p) {
      q = {px(rng), py(rng), tu(rng), tv(rng)};
      uv.push_back({static_cast<int32_t>(q.u), static_cast<int32_t>(q.v)});
      xy.push_back({static_cast<int32_t>(q.x), static_cast<int32_t>(q.y)});
    }
    // Edges less than a pixel high but not flat divide by under a pixel and may not fit: keep
    // to triangles whose edge heights are 0 or a pixel or more.
    bool fits = true;
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b) {
        const int64_t dy = p[a].y > p[b].y ? p[a].y - p[b].y : p[b].y - p[a].y;
        fits = fits && (dy == 0 || dy >= 0x10000);
      }
    if (!fits || !reference(p, 40, kClip)) continue;
    call_routine(kTexturedSpanPolygon, {kTexture, pairs(kArgs, uv), pairs(kArgs + 64, xy)});
    expect_picture("triangle " + std::to_string(i));
    if (HasFailure()) break;
  }
}

TEST_F(TexTriangleTest, FlatNarrowAndOverWideTrianglesDrawNothing) {
  make_texture(16, 16);
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> xy;
  } cases[] = {
      {"three equal y", {{10, 20}, {40, 20}, {70, 20}}},
      {"middle on the long edge", {{10, 10}, {20, 20}, {30, 30}}},
      {"middle within one pixel of the long edge", {{10, 10}, {20, 20}, {31, 30}}},
      {"one point", {{10, 10}, {10, 10}, {10, 10}}},
  };
  for (const Case& k : cases) {
    keyed_shadow_calls = 0;
    draw_int({{0, 0}, {5, 0}, {0, 5}}, k.xy);
    EXPECT_EQ(keyed_shadow_calls, 0) << k.name;
    expect_picture(k.name);
  }
  // 1536 pixels wide at the middle: nothing; 1535.5: drawn with a 1536-entry offset table.
  for (uint32_t k = 0; k < 1540; ++k) guest_w32(kColumnOffsetTable + 4 * k, 0xEEEEEEEE);
  const std::vector<std::pair<int32_t, int32_t>> uv{{0, 0}, {0, 0}, {0, 0}};
  call_routine(kTexturedSpanPolygon, {kTexture, pairs(kArgs, uv), pairs(kArgs + 64, {{0, 10 << 16}, {1536 << 16, 11 << 16}, {0, 12 << 16}})});
  EXPECT_EQ(guest_r32(kColumnOffsetTable), 0xEEEEEEEEu) << "no table for 1536 pixels";
  keyed_shadow_calls = 0;
  call_routine(kTexturedSpanPolygon,
               {kTexture, pairs(kArgs, uv), pairs(kArgs + 64, {{0, 10 << 16}, {(1535 << 16) + 0x8000, 11 << 16}, {0, 12 << 16}})});
  EXPECT_NE(guest_r32(kColumnOffsetTable + 4 * 1535), 0xEEEEEEEEu);
  EXPECT_EQ(guest_r32(kColumnOffsetTable + 4 * 1536), 0xEEEEEEEEu);
  EXPECT_GT(keyed_shadow_calls, 0);
}

TEST_F(TexTriangleTest, RowsPastTheLeftClipStartAtTheTexelTheTableGivesForTheSkip) {
  make_texture(40, 6);
  make_target(96, 80, 8, Clip{20, 0, 96, 80});
  // u runs 0..39 across 40 pixels from x = 0: half of every row lies left of the clip.
  draw_int({{0, 0}, {39, 0}, {0, 5}}, {{0, 10}, {39, 10}, {0, 30}});
  const int32_t r = 10;
  ASSERT_NE(get(20, r), expected_.at(20, r));
  EXPECT_EQ(get(19, r), expected_.at(19, r));
  // Row 10 starts at the top vertex: u = 0.5; the table's entries step by du from half a texel.
  const int64_t du = (int64_t{39} << 16) * 65536 / (int64_t{39} << 16);
  const int64_t skip = 20;
  const int64_t table_skip = (0x8000 + skip * du) >> 16;
  EXPECT_EQ(get(20, r), texel(static_cast<int32_t>(table_skip + ((0x8000 + 0 * du) >> 16)), 0));
  EXPECT_EQ(get(25, r), texel(static_cast<int32_t>(table_skip + ((0x8000 + 5 * du) >> 16)), 0));
}

TEST_F(TexTriangleTest, TransparentShadowAndZeroTexels) {
  for (uint8_t value : {kTexelTransparent, kTexelShadow, uint8_t{0}}) {
    make_target(96, 80, 8, kClip);
    make_texture(8, 8, [value](int32_t, int32_t) { return value; });
    draw_int({{0, 0}, {7, 0}, {0, 7}}, {{10, 10}, {50, 12}, {14, 60}});
    V p[3] = {centre({0, 0}, {10, 10}), centre({7, 0}, {50, 12}), centre({0, 7}, {14, 60})};
    ASSERT_TRUE(reference(p, 8, kClip));
    expect_picture("texel " + std::to_string(value));
  }
}

TEST_F(TexTriangleTest, HugeCoordinatesNeverWriteOutsideTheClip) {
  make_texture(16, 16);
  const int32_t big = 0x7FFFFFFF, small = static_cast<int32_t>(0x80000000u);
  const std::vector<std::vector<std::pair<int32_t, int32_t>>> shapes = {
      {{small, small}, {big, 0}, {0, big}},       {{-30000, -30000}, {30000, 0}, {0, 30000}},
      {{-40000, 10}, {40000, 20}, {10, 70}},      {{32767, -32768}, {-32768, 32767}, {50, 50}},
      {{0, -1000000}, {60, 1000000}, {-60, 30}},  {{10, 10}, {big, 11}, {10, 12}},
  };
  const std::vector<std::pair<int32_t, int32_t>> uvs[] = {{{0, 0}, {15, 0}, {0, 15}},
                                                           {{big, small}, {-5, 100000}, {70000, -70000}}};
  for (const auto& xy : shapes)
    for (const auto& uv : uvs) {
      make_target(96, 80, 8, kClip);
      draw_int(uv, xy);
      raster_test::Picture got = actual();
      for (int32_t y = 0; y < 80; ++y)
        for (int32_t x = 0; x < 96; ++x)
          if (kClip.inside(x, y)) expected_.at(x, y) = got.at(x, y);
      expect_picture("outside the clip");
    }
}

TEST_F(TexTriangleTest, WholeImageAsTwoTrianglesInsetByOneTexel) {
  make_texture(12, 9);
  FakeRoutine& tri = fake_routine(kRasterTexTriangleShadowInt);
  std::vector<std::vector<int32_t>> seen;
  tri.body = [&](GuestCpuState& c) {
    std::vector<int32_t> words{static_cast<int32_t>(arg<0>(c))};
    for (uint32_t i = 0; i < 6; ++i) words.push_back(guest_rs32(arg<1>(c) + 4 * i));
    for (uint32_t i = 0; i < 6; ++i) words.push_back(guest_rs32(arg<2>(c) + 4 * i));
    seen.push_back(words);
  };
  FakeRoutine& convert = contract_fake_eax(kShapeGetTextureContract, 0);
  convert.stack_words = 2;
  FakeRoutine& release = contract_fake(kMemFreeContract);
  release.stack_words = 1;
  const uint32_t points = pairs(kArgs, {{0, 0}, {100, 1}, {110, 50}, {5, 60}, {200, 201}});
  const uint32_t indices = kArgs + 0x100;
  for (uint32_t i = 0; i < 4; ++i) guest_w32(indices + 4 * i, std::vector<uint32_t>{4, 1, 2, 3}[i]);
  // The image already in the screen's format: used as it is.
  guest_w8(kDrawContext + kBmpFormat, kTexFormat8);
  call_routine(kRasterDrawShapeTrisShadowIdx, {kTexture, points, indices});
  const int32_t image = static_cast<int32_t>(kTexture);
  EXPECT_EQ(seen, (std::vector<std::vector<int32_t>>{{image, 1, 1, 10, 1, 10, 7, 200, 201, 100, 1, 110, 50},
                                                     {image, 10, 7, 1, 7, 1, 1, 110, 50, 5, 60, 200, 201}}));
  EXPECT_TRUE(convert.calls.empty());
  EXPECT_TRUE(release.calls.empty());
  // In another format: the converted copy is drawn and freed.
  constexpr uint32_t kCopy = 0x06580000;
  guest_w16(kCopy + kShapeWidth, 20);
  guest_w16(kCopy + kShapeHeight, 4);
  convert.eax = kCopy;
  guest_w8(kDrawContext + kBmpFormat, kTexFormat16);
  seen.clear();
  call_routine(kRasterDrawShapeTrisShadowIdx, {kTexture, points, indices});
  ASSERT_EQ(convert.calls.size(), 1u);
  EXPECT_EQ(convert.calls[0].stack, (std::vector<uint32_t>{kTexture, kTexFormat16}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0][0], static_cast<int32_t>(kCopy));
  EXPECT_EQ(std::vector<int32_t>(seen[0].begin() + 1, seen[0].begin() + 7), (std::vector<int32_t>{1, 1, 18, 1, 18, 2}));
  ASSERT_EQ(release.calls.size(), 1u);
  EXPECT_EQ(release.calls[0].stack, (std::vector<uint32_t>{kCopy}));
  // A conversion that gives no image draws nothing and frees nothing.
  convert.eax = 0;
  seen.clear();
  call_routine(kRasterDrawShapeTrisShadowIdx, {kTexture, points, indices});
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(release.calls.size(), 1u);
}

TEST_F(TexTriangleTest, WholeImageTrianglesMeetAlongTheDiagonal) {
  make_texture(10, 10);
  guest_w8(kDrawContext + kBmpFormat, kTexFormat8);
  const uint32_t points = pairs(kArgs, {{20, 10}, {60, 14}, {64, 50}, {16, 54}});
  const uint32_t indices = kArgs + 0x100;
  for (uint32_t i = 0; i < 4; ++i) guest_w32(indices + 4 * i, i);
  call_routine(kRasterDrawShapeTrisShadowIdx, {kTexture, points, indices});
  V first[3] = {centre({1, 1}, {20, 10}), centre({8, 1}, {60, 14}), centre({8, 8}, {64, 50})};
  V second[3] = {centre({8, 8}, {64, 50}), centre({1, 8}, {16, 54}), centre({1, 1}, {20, 10})};
  ASSERT_TRUE(reference(first, 10, kClip));
  ASSERT_TRUE(reference(second, 10, kClip));
  expect_picture("two triangles");
}

}  // namespace

namespace {

class TexTriangleEdgeTest : public TexTriangleTest {};

// Texture coordinates far outside an image at the top of guest memory: the rows whose texels
// would lie past the end of memory are left undrawn instead of faulting; rows inside are drawn.
TEST_F(TexTriangleEdgeTest, RowsReadingPastGuestMemoryAreLeftUndrawn) {
  constexpr uint32_t kTop = kGuestMemorySize - 16 - 64;  // an 8 x 8 image ending memory
  guest_w8(kTop + kShapeType, kTexFormat8);
  guest_w16(kTop + kShapeWidth, 8);
  guest_w16(kTop + kShapeHeight, 8);
  for (uint32_t i = 0; i < 64; ++i) guest_w8(kTop + 16 + i, 1 + 2 * i);
  // v from 0 at the top to 40 rows at the bottom: rows past texel row 7 would read past memory.
  call_routine(kRasterTexTriangleShadowInt, {kTop, pairs(kArgs, {{0, 0}, {7, 0}, {0, 40}}), pairs(kArgs + 64, {{10, 10}, {50, 10}, {10, 60}})});
  int drawn_rows = 0, last_drawn = -1;
  for (int32_t y = 10; y < 60; ++y) {
    bool any = false;
    for (int32_t x = 10; x < 50; ++x) any = any || get(x, y) != expected_.at(x, y);
    if (any) {
      ++drawn_rows;
      last_drawn = y;
    }
  }
  EXPECT_GT(drawn_rows, 5);
  EXPECT_LT(last_drawn, 20) << "rows reading texel row 8 and beyond are not drawn";
  // The quadrilateral likewise.
  make_target(96, 80, 8, kClip);
  call_routine(kRasterTexQuadShadow, {kTop, pairs(kArgs, {{0, 0}, {7 << 16, 0}, {7 << 16, 400 << 16}, {0, 400 << 16}}),
                                      pairs(kArgs + 64, {{10, 10}, {50, 10}, {50, 60}, {10, 60}})});
  EXPECT_NE(get(20, 10), expected_.at(20, 10)) << "the first row reads texel row 0";
  EXPECT_EQ(get(20, 59), expected_.at(20, 59)) << "the last row would read texel row 392";
}

TEST_F(TexTriangleEdgeTest, AnEdgeTooShortForItsSlopeIsNotDividedAndTheRestIsDrawn) {
  make_texture(16, 16);
  // Top to middle 1/65536 of a pixel high and 100 pixels wide: that edge's slope does not fit 32
  // bits, but the upper part has no rows, so it is never needed; the lower part is drawn as the
  // rules give it, with no divide error.
  const V p[3] = {{0, 10 << 16, 0x8000, 0x8000}, {100 << 16, (10 << 16) + 1, 0x8000, 0x8000}, {0, 20 << 16, 0x8000, 0x8000}};
  ASSERT_TRUE(reference(p, 16, kClip));
  call_routine(kTexturedSpanPolygon, {kTexture, pairs(kArgs, {{0x8000, 0x8000}, {0x8000, 0x8000}, {0x8000, 0x8000}}),
                                      pairs(kArgs + 64, {{0, 10 << 16}, {100 << 16, (10 << 16) + 1}, {0, 20 << 16}})});
  expect_picture("the lower part only");
}

TEST_F(TexTriangleEdgeTest, TheSpanSourceIsSetOnEveryCallBeforeAnyTest) {
  make_texture(16, 16);
  FakeRoutine& source = contract_fake(kBmpSpanSetSourceContract, bmp_span_set_source_answer);
  source.stack_words = 2;
  draw_int({{0, 0}, {5, 0}, {0, 5}}, {{10, 20}, {40, 20}, {70, 20}});  // flat: nothing drawn
  ASSERT_EQ(source.calls.size(), 1u);
  EXPECT_EQ(source.calls[0].stack, (std::vector<uint32_t>{kTexture + 16, kColumnOffsetTable}));
}

}  // namespace

namespace {

class TexTriangleCallsTest : public TexTriangleTest {};

TEST_F(TexTriangleCallsTest, RowsHandTheSpanTheirByteOffsetsAndCount) {
  make_texture(16, 16);
  FakeRoutine& span = contract_fake(kBmpSpanKeyedShadowContract, bmp_span_keyed_shadow_answer);
  span.stack_words = 3;
  // A 16-bit image doubles the source offset; a 16-bit screen doubles the destination's.
  guest_w8(kTexture, kTexFormat16);
  guest_w8(kDrawContext + kBmpBits, 16);
  draw_int({{2, 3}, {12, 3}, {2, 13}}, {{20, 30}, {30, 30}, {20, 40}});
  ASSERT_EQ(span.calls.size(), 10u);
  // Row 30 starts at the top vertex: x 20.5, u 2.5, v 3.5 -> texel (2, 3) plus table[0] = 0.
  EXPECT_EQ(span.calls[0].stack, (std::vector<uint32_t>{guest_r32(raster_test::kRowTable + 4 * 30) + 2 * 20, 2 * (3 * 16 + 2), 10}));
  EXPECT_EQ(span.calls[9].stack[2], 1u);
}

// The shadow split dispatcher on an object's arrays draws the pixels of its two triangles.
TEST_F(TexTriangleCallsTest, TheSplitDispatcherDrawsTriangle012ThenTriangle230) {
  make_texture(16, 16, tri_keyed_marks);
  constexpr uint32_t kTexCoords = 0x06440000, kScreen = 0x06441000, kLists = 0x06442000;
  const std::vector<std::pair<int32_t, int32_t>> uv{{1, 1}, {14, 2}, {13, 14}, {2, 12}};
  const std::vector<std::pair<int32_t, int32_t>> xy{{12, 8}, {70, 16}, {80, 66}, {20, 60}};
  pairs(kTexCoords, uv);
  pairs(kScreen, xy);
  for (uint32_t i = 0; i < 4; ++i) {
    guest_w32(kLists + 4 * i, i);
    guest_w32(kLists + 16 + 4 * i, i);
  }
  guest_w32(kDrawSourceTexCoords, kTexCoords);
  guest_w32(kDrawSourceScreen, kScreen);
  guest_w32(kDrawTextureList, kLists);
  guest_w32(kDrawVertexList, kLists + 16);
  guest_w32(kDrawImage, kTexture);
  call_routine(kObj3dPolyQuadSplitShadow);
  V first[3] = {centre(uv[0], xy[0]), centre(uv[1], xy[1]), centre(uv[2], xy[2])};
  V second[3] = {centre(uv[2], xy[2]), centre(uv[3], xy[3]), centre(uv[0], xy[0])};
  ASSERT_TRUE(reference(first, 16, kClip));
  ASSERT_TRUE(reference(second, 16, kClip));
  expect_picture("two triangles, the second over the first");
}

}  // namespace
