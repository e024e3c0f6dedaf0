// Whole-shape mapping: the two-triangle family (image inset by one texel, converted to the
// target's format when it is not in it, the copy freed after both triangles) and the
// quadrilateral family (the whole image in one piece), through the real triangle and
// quadrilateral bodies on fenced targets, and the calls they make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/game/lib/r3d/texmap_fixture.h"
#include "tests/kit/contracts/gfx_shape_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

using raster_test::Clip;
using texmap_test::kFormat16;
using texmap_test::kFormat8;
using texmap_test::kImage;
using texmap_test::kIndexes;
using texmap_test::kScreenPoints;
using texmap_test::Point16;

constexpr uint32_t kCopy = raster_test::kScratch + 0x40000;  // the converted image
constexpr int32_t kSide = 64;

class ShapeMapTest : public TexmapTest {
 protected:
  // A 16-bit target and a 64 x 64 16-bit image whose texel (x, y) holds 0x4000 | y << 6 | x.
  void make(Clip clip = {0, 0, 100, 80}) {
    make_target(100, 80, 16, clip);
    guest_w8(kDrawContext + kBmpFormat, kFormat16);
    make_texture(kFormat16, kSide, kSide, [](int32_t x, int32_t y) { return 0x4000u | static_cast<uint32_t>(y << 6 | x); });
    get_texture = &contract_fake_eax(kShapeGetTextureContract, kCopy);
    freed = &contract_fake(kMemFreeContract);
  }
  void set_points(std::initializer_list<int32_t> xy) { write_points(kScreenPoints, xy); }
  // The pixels of the two triangles (corners 0, 1, 2 and 2, 3, 0) by the triangle reference.
  std::vector<texmap_test::Drawn> reference_tris(const int32_t (&xy)[8], int32_t w, int32_t h, const Clip& clip) {
    auto c = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) << 16) + 0x8000; };
    const Point16 first[3] = {{c(xy[0]), c(xy[1]), c(1), c(1)}, {c(xy[2]), c(xy[3]), c(w - 2), c(1)},
                              {c(xy[4]), c(xy[5]), c(w - 2), c(h - 2)}};
    const Point16 second[3] = {{c(xy[4]), c(xy[5]), c(w - 2), c(h - 2)}, {c(xy[6]), c(xy[7]), c(1), c(h - 2)},
                               {c(xy[0]), c(xy[1]), c(1), c(1)}};
    std::vector<texmap_test::Drawn> out = texmap_test::reference_triangle(first, w, clip);
    const auto more = texmap_test::reference_triangle(second, w, clip);
    out.insert(out.end(), more.begin(), more.end());
    return out;
  }
  FakeRoutine* get_texture = nullptr;
  FakeRoutine* freed = nullptr;
};

// The 64 x 64 image on (0, 0), (63, 0), (63, 63), (0, 63): the triangle family never shows texel
// column or row 0 or 63 and matches the triangle reference; the image is in the target's format,
// so nothing is converted or freed. The indexed forms draw the same pixels from the points they
// pick, and so do the keyed forms of this image, which has no transparent texel.
TEST_F(ShapeMapTest, TrianglesInsetByOneTexel) {
  const int32_t xy[8] = {0, 0, 63, 0, 63, 63, 0, 63};
  const std::vector<int32_t> indexes = {5, 2, 7, 0};
  for (const uint32_t routine : {kRasterDrawShapeTris, kRasterDrawShapeTrisKeyed, kRasterDrawShapeTrisIndexed,
                                 kRasterDrawShapeTrisIndexedKeyed}) {
    SCOPED_TRACE(routine);
    make();
    const bool indexed = routine == kRasterDrawShapeTrisIndexed || routine == kRasterDrawShapeTrisIndexedKeyed;
    if (indexed) {
      for (uint32_t i = 0; i < 8; ++i) write_points(kScreenPoints + 8 * i, {-999, 999});
      for (uint32_t k = 0; k < 4; ++k) {
        write_points(kScreenPoints + 8 * static_cast<uint32_t>(indexes[k]), {xy[2 * k], xy[2 * k + 1]});
        write_points(kIndexes + 4 * k, {indexes[k]});
      }
      call_keeping(routine, {kImage, kScreenPoints, kIndexes});
    } else {
      set_points({0, 0, 63, 0, 63, 63, 0, 63});
      call_routine(routine, {kImage, kScreenPoints});
    }
    EXPECT_TRUE(get_texture->calls.empty());
    EXPECT_TRUE(freed->calls.empty());
    for (int32_t y = 0; y < 80; ++y)
      for (int32_t x = 0; x < 100; ++x) {
        const uint32_t v = get(x, y);
        if (v == expected_.at(x, y)) continue;
        const uint32_t col = v & 63, row = (v >> 6) & 63;
        EXPECT_TRUE(col != 0 && col != 63 && row != 0 && row != 63) << x << ", " << y << ": texel " << col << ", " << row;
      }
    expect_texels(reference_tris(xy, kSide, kSide, {0, 0, 100, 80}), false);
    expect_picture("inset");
  }
}

// An image in another format (here packed: its packed bit never matches the target's format code)
// is converted with shape_get_texture(image, target format), both triangles are drawn from the
// copy (its width and height), and the copy is freed afterwards. A conversion that gives no image
// draws nothing and frees nothing.
TEST_F(ShapeMapTest, ConvertedCopyIsDrawnAndFreed) {
  make();
  // The copy: a 20 x 12 image in the target's format.
  make_texture(kFormat16, 20, 12, [](int32_t x, int32_t y) { return 0x2000u | static_cast<uint32_t>(y << 6 | x); }, kCopy);
  guest_w8(kImage, kFormat16 | 0x80);
  bool freed_after_drawing = false;
  contract_answer(*freed, kMemFreeContract, [&](GuestCpuState&) { freed_after_drawing = spans > 0; });
  set_points({10, 5, 70, 10, 60, 60, 5, 50});
  call_keeping(kRasterDrawShapeTris, {kImage, kScreenPoints});
  ASSERT_EQ(get_texture->calls.size(), 1u);
  EXPECT_EQ(get_texture->calls[0].stack[0], kImage);
  EXPECT_EQ(get_texture->calls[0].stack[1], kFormat16);
  ASSERT_EQ(freed->calls.size(), 1u);
  EXPECT_EQ(freed->calls[0].stack[0], kCopy);
  EXPECT_TRUE(freed_after_drawing);
  const int32_t xy[8] = {10, 5, 70, 10, 60, 60, 5, 50};
  expect_texels(reference_tris(xy, 20, 12, {0, 0, 100, 80}), false);
  expect_picture("converted");

  make();
  guest_w8(kImage, kFormat8);
  get_texture->eax = 0;
  set_points({10, 5, 70, 10, 60, 60, 5, 50});
  call_routine(kRasterDrawShapeTrisKeyed, {kImage, kScreenPoints});
  EXPECT_EQ(get_texture->calls.size(), 1u);
  EXPECT_TRUE(freed->calls.empty());
  expect_picture("no conversion");
}

// The triangle calls: corners 0, 1, 2 with texels (1, 1), (w - 2, 1), (w - 2, h - 2), the plain
// forms passing the caller's own points; then corners 2, 3, 0 with (w - 2, h - 2), (1, h - 2),
// (1, 1): the diagonal runs from corner 2 to corner 0.
TEST_F(ShapeMapTest, TriangleCallsAndTheDiagonal) {
  for (const auto& [routine, triangle] : {std::pair{kRasterDrawShapeTris, kRasterTexTriangleInt},
                                          std::pair{kRasterDrawShapeTrisKeyed, kRasterTexTriangleKeyedInt}}) {
    make();
    FakeRoutine& tri = fake_routine(triangle);
    std::vector<std::vector<int32_t>> texels, points;
    std::vector<uint32_t> point_arrays;
    tri.body = [&](GuestCpuState& c) {
      texels.emplace_back();
      points.emplace_back();
      point_arrays.push_back(arg<2>(c));
      for (uint32_t i = 0; i < 6; ++i) {
        texels.back().push_back(guest_rs32(arg<1>(c) + 4 * i));
        points.back().push_back(guest_rs32(arg<2>(c) + 4 * i));
      }
    };
    set_points({1, 2, 3, 4, 5, 6, 7, 8});
    call_routine(routine, {kImage, kScreenPoints});
    ASSERT_EQ(texels.size(), 2u);
    EXPECT_EQ(texels[0], (std::vector<int32_t>{1, 1, 62, 1, 62, 62}));
    EXPECT_EQ(texels[1], (std::vector<int32_t>{62, 62, 1, 62, 1, 1}));
    EXPECT_EQ(points[0], (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(points[1], (std::vector<int32_t>{5, 6, 7, 8, 1, 2}));
    EXPECT_EQ(point_arrays[0], kScreenPoints);
    EXPECT_NE(point_arrays[1], kScreenPoints);
  }
}

// The quadrilateral family: one call with the image unchanged (never converted), the texture
// corners (0, 0), (w x 65536 - 1, 0), (w x 65536 - 1, h x 65536 - 1), (0, h x 65536 - 1) and the
// caller's points. On (0, 0), (63, 0), (63, 63), (0, 63) row 0 shows texel columns 0, 0, 1, ...,
// 62 (the step (64 x 65536 - 1) / 64 truncates to 65535) and the bottom row texel row 63.
TEST_F(ShapeMapTest, QuadrilateralWholeImage) {
  make();
  guest_w8(kDrawContext + kBmpBits, 16);
  set_points({0, 0, 63, 0, 63, 63, 0, 63});
  call_keeping(kRasterDrawShapeQuadKeyed, {kImage, kScreenPoints});
  EXPECT_TRUE(get_texture->calls.empty());
  for (int32_t x = 0; x < 64; ++x) EXPECT_EQ(get(x, 0), 0x4000u | static_cast<uint32_t>(x == 0 ? 0 : x - 1)) << x;
  for (int32_t x = 0; x < 64; ++x) EXPECT_EQ((get(x, 63) >> 6) & 63, 63u) << x;
  const Point16 p[4] = {{0, 0, 0, 0}, {63, 0, 64 * 65536 - 1, 0}, {63, 63, 64 * 65536 - 1, 64 * 65536 - 1}, {0, 63, 0, 64 * 65536 - 1}};
  expect_texels(texmap_test::reference_quad(p, kSide, {0, 0, 100, 80}).pixels, true);
  expect_picture("whole image");

  for (const auto& [routine, quad] : {std::pair{kRasterDrawShapeQuad, kRasterTexQuad},
                                      std::pair{kRasterDrawShapeQuadKeyed, kRasterTexQuadKeyed}}) {
    make();
    guest_w8(kImage, kFormat8);  // not the target's format: handed on as it is
    guest_w16(kImage + 4, 0xFFF0);  // width -16
    guest_w16(kImage + 6, 7);
    FakeRoutine& fake = fake_routine(quad);
    std::vector<uint32_t> corners;
    fake.body = [&](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kImage);
      EXPECT_EQ(arg<2>(c), kScreenPoints);
      for (uint32_t i = 0; i < 8; ++i) corners.push_back(guest_r32(arg<1>(c) + 4 * i));
    };
    call_routine(routine, {kImage, kScreenPoints});
    const uint32_t w = static_cast<uint32_t>(-16) << 16, h = 7u << 16;
    EXPECT_EQ(corners, (std::vector<uint32_t>{0, 0, w - 1, 0, w - 1, h - 1, 0, h - 1}));
    EXPECT_TRUE(get_texture->calls.empty());
  }
}

}  // namespace
