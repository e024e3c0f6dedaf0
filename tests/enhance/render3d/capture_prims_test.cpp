// Capture by draw kind: textured triangles and quads, corner notes against a double-precision
// projection, shading polygons with their tables, blended scaled images, and the probe.
#include <gtest/gtest.h>

#include <cmath>

#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/lib/gfx/gfx_span.h"
#include "game/lib/r3d/r3d.h"
#include "host/config/host_switches.h"
#include "tests/enhance/render3d/capture_fixture.h"

namespace render3d_test {
namespace {

// Calls the capture entry points for each draw kind directly, with images, corner lists and tables
// laid out in guest memory, and reads the resulting records from the open frame. SetUp opens the
// race frame and fills the reciprocal table that the corner notes are projected with. A corner
// note links the game's rounded screen point to an unrounded position, and a later quad looks its
// corners up by the rounded point. A return of 1 means the draw was taken and 0 that it was
// declined, so the tests check the return value together with the record count.
constexpr uint32_t kTexPoints = kData + 0x100;
constexpr uint32_t kScreenPoints = kData + 0x200;
constexpr uint32_t kViewPoints = kData + 0x300;
constexpr uint32_t kRecip = kData + 0x1000;  // the reciprocal table
constexpr int32_t kFocal = 400;
constexpr int32_t kCentreX = 320, kCentreY = 240;

class CapturePrimsTest : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    enh_capture_frame_begin();
    image(kData, 8, 8);
    // Texture corners in 16.16, going round the 8 x 8 image: (0,0), (8,0), (8,8), (0,8).
    pairs(kTexPoints, {0, 0, 8 << 16, 0, 8 << 16, 8 << 16, 0, 8 << 16});
    guest_w32(kProjTable, kRecip);
    // Entry j holds the focal length divided by j in 16.16, so entry 2 is 200.0. The loop starts
    // at 1 because entry 0 would divide by zero.
    for (uint32_t j = 1; j < 1024; ++j) guest_w32(kRecip + 4 * j, static_cast<uint32_t>((int64_t{kFocal} << 16) / j));
    guest_w32(kProjCentreX, kCentreX);
    guest_w32(kProjCentreY, kCentreY);
    // 0.5 in 16.16; the row with depth 0.4 below falls short of it.
    guest_w32(kProjectionNearLimit, 0x8000);
  }
  void TearDown() override {
    // Removes the lookup that the probe test installs, so that it cannot reach a later test, even
    // after a failed assertion.
    host_switches_set_environment(nullptr);
    CaptureTest::TearDown();
  }
  CaptureFrame& frame() { return *enh_capture_open_frame(); }
  // Needs at least one record in the open frame; with a count of 0 the index would be -1.
  const CapturePrimitive& last() { return frame().prims[frame().prim_count - 1]; }
  // Quad corners are whole pixels, unlike the 16.16 corners of triangles.
  int32_t quad(std::initializer_list<int32_t> screen) {
    pairs(kScreenPoints, screen);
    return enh_capture_tex_quad(1, kData, kTexPoints, kScreenPoints);
  }
  // The view point at `at`: x, y, z in 16.16.
  static void view_point(uint32_t at, double x, double y, double z) {
    // The casts cut toward zero: -1.7 becomes -111411, not -111412. The expected values further
    // down repeat this cut with trunc.
    pairs(at, {static_cast<int32_t>(x * 65536), static_cast<int32_t>(y * 65536), static_cast<int32_t>(z * 65536)});
  }
};

TEST_F(CapturePrimsTest, TexturesOutsideTheirSizesAreDeclined) {
  struct Row {
    uint16_t w, h;
    int32_t want;
  } rows[] = {{0, 8, 0}, {8, 0, 0}, {4097, 1, 0}, {1, 4097, 0}, {1, 1, 1}, {4096, 4096, 1}};
  // Both sizes must lie in 1 to 4096, ends included; one bad size is enough to decline the
  // texture.
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.w << " x " << row.h);
    int32_t before = enh_capture_primitive_count();
    // Width and height are 16-bit fields at offsets 4 and 6 of the image; its texels start at
    // offset 16.
    guest_w16(kData + 4, row.w);
    guest_w16(kData + 6, row.h);
    pairs(kScreenPoints, {0, 0, 1 << 16, 0, 0, 1 << 16});
    EXPECT_EQ(enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints), row.want);
    EXPECT_EQ(enh_capture_primitive_count(), before + row.want);
  }
}

TEST_F(CapturePrimsTest, TrianglesKeepTheirFractions) {
  // The points are (1.5, 2), (10, 2.5) and (-0.5, 30). No half pixel is added for triangles, and a
  // negative x is kept as it is.
  pairs(kScreenPoints, {0x18000, 2 << 16, 10 << 16, 0x28000, -0x8000, 30 << 16});
  ASSERT_EQ(enh_capture_tex_triangle(1, kData, kTexPoints, kScreenPoints), 1);
  const CapturePrimitive& p = last();
  EXPECT_EQ(p.kind, kCaptureTextured);
  EXPECT_EQ(p.variant, 1);
  EXPECT_EQ(p.vertex_count, 3);
  EXPECT_EQ(p.texels, kData + 16);
  EXPECT_EQ(p.tex_width, 8);
  EXPECT_FLOAT_EQ(p.vertices[0].x, 1.5f + kSpare);
  EXPECT_FLOAT_EQ(p.vertices[1].y, 2.5f);
  EXPECT_FLOAT_EQ(p.vertices[2].x, -0.5f + kSpare);
  EXPECT_FLOAT_EQ(p.vertices[1].u, 8.0f);
  EXPECT_FLOAT_EQ(p.vertices[3].x, 0.0f) << "entries beyond the count stay 0";
}

TEST_F(CapturePrimsTest, CornerNotesFollowTheUnroundedProjection) {
  struct Row {
    const char* what;
    double x, y, z;
    int32_t dx;  // the game's point off by this much in x
    bool noted;
  } rows[] = {
      {"ahead", 3.3, -1.7, 9.1, 0, true},
      {"far right", 41.0, 2.25, 50.5, 1, true},
      {"more than 2 pixels from the game's point", 3.3, -1.7, 9.1, 3, false},
      {"not beyond the near depth", 0.1, 0.1, 0.4, 0, false},
      {"behind", 1.0, 1.0, -3.0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    double fx = kFocal * row.x / row.z + kCentreX, fy = kCentreY - kFocal * row.y / row.z;  // the oracle
    // floor and not a plain cast, so that a negative coordinate would round down as well.
    int32_t sx = static_cast<int32_t>(std::floor(fx)) + row.dx, sy = static_cast<int32_t>(std::floor(fy));
    view_point(kViewPoints, row.x, row.y, row.z);
    pairs(kViewPoints + 0x40, {sx, sy});
    // Notes pile up over the rows, so the check is on the difference.
    int32_t notes = capture_state().corner_count;
    enh_capture_track_corner(kViewPoints, kViewPoints + 0x40);
    ASSERT_EQ(capture_state().corner_count, notes + (row.noted ? 1 : 0));
    // The first corner repeats the game's point exactly, which is how its note is found; the other
    // three lie 20 pixels off and have none.
    ASSERT_EQ(quad({sx, sy, sx + 20, sy, sx + 20, sy + 20, sx, sy + 20}), 1);
    const CaptureVertex& v = last().vertices[0];
    if (row.noted) {
      double x16 = row.x * 65536, y16 = row.y * 65536, z16 = row.z * 65536;  // the 16.16 inputs as written
      // The noted position gets half a pixel for the pixel centre and kSpare for the surface, so
      // noted and unnoted corners share one coordinate system.
      double ox = kFocal * std::trunc(x16) / std::trunc(z16) + kCentreX + 0.5 + kSpare;
      double oy = kCentreY - kFocal * std::trunc(y16) / std::trunc(z16) + 0.5;
      EXPECT_NEAR(v.x, ox, 0.02);
      EXPECT_NEAR(v.y, oy, 0.02);
    } else {
      EXPECT_FLOAT_EQ(v.x, sx + 0.5f + kSpare);
      EXPECT_FLOAT_EQ(v.y, sy + 0.5f);
    }
    EXPECT_FLOAT_EQ(last().vertices[1].x, sx + 20.5f + kSpare) << "corners without a note sit at pixel centres";
  }
}

TEST_F(CapturePrimsTest, ANoteOfZeroIsPassedOver) {
  CaptureState& s = capture_state();
  // The first pair is the game's point, the second the refined position. The lookup goes from the
  // newest note back, skips the refined (0, 0) and takes the older 30.25, 40.75 as stored, without
  // testing again how far it lies from (7, 8).
  s.corner_ring[0] = {7, 8, 30.25f, 40.75f};
  s.corner_ring[1] = {7, 8, 0.0f, 0.0f};  // newer, refined pair (0, 0)
  s.corner_count = 2;
  ASSERT_EQ(quad({7, 8, 27, 8, 27, 28, 7, 28}), 1);
  EXPECT_FLOAT_EQ(last().vertices[0].x, 30.25f + kSpare);
  EXPECT_FLOAT_EQ(last().vertices[0].y, 40.75f);
}

TEST_F(CapturePrimsTest, ShadingPolygons) {
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, 255 - i);
  pairs(kScreenPoints, {10, 10, 50, 10, 50, 60, 10, 60, 0, 0});
  // Three or four corners are accepted. Two and five return 0, and the fifth point in the list is
  // there so that the call with 5 has data to read.
  EXPECT_EQ(enh_capture_shade_polygon(2, kScreenPoints), 0);
  EXPECT_EQ(enh_capture_shade_polygon(5, kScreenPoints), 0);
  ASSERT_EQ(enh_capture_shade_polygon(4, kScreenPoints), 1);
  const CapturePrimitive& p = last();
  EXPECT_EQ(p.kind, kCaptureShaded);
  EXPECT_EQ(p.vertex_count, 4);
  EXPECT_EQ(p.shade_slot, 0);
  EXPECT_FLOAT_EQ(p.vertices[2].x, 50.5f + kSpare);
  EXPECT_FLOAT_EQ(p.vertices[2].y, 60.5f);
  // The frame keeps a copy of the remap table: entry 3 is 255 - 3 = 252.
  EXPECT_EQ(frame().shade_tables[0][3], 252);
  int32_t count = frame().prim_count;
  struct Row {
    const char* what;
    std::initializer_list<int32_t> points;
  } dropped[] = {
      {"one row", {10, 10, 50, 10, 30, 10}},
      {"left of the clip", {-30, 10, -1, 10, -10, 40}},
      {"right of the clip", {639, 10, 700, 10, 650, 40}},
      {"below the clip", {10, 480, 50, 480, 30, 500}},
  };
  for (const Row& row : dropped) {
    SCOPED_TRACE(row.what);
    pairs(kScreenPoints, row.points);
    // 1 without a new record: the polygon would show nothing, so it counts as handled.
    EXPECT_EQ(enh_capture_shade_polygon(3, kScreenPoints), 1) << "dropped: the routine is skipped too";
    EXPECT_EQ(frame().prim_count, count);
  }
}

TEST_F(CapturePrimsTest, ANinthShadeTableReplacesTheEighth) {
  pairs(kScreenPoints, {10, 10, 50, 10, 30, 60});
  for (uint32_t t = 0; t < 9; ++t) {
    // Table t is the identity shifted by t, so its entry 0 equals t and names the table in the
    // checks below.
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, (i + t) & 0xFF);
    ASSERT_EQ(enh_capture_shade_polygon(3, kScreenPoints), 1);
    // Slots 0 to 7 fill in order. The ninth table finds no free slot and goes into slot 7, whose
    // entry 0 then reads 8.
    EXPECT_EQ(last().shade_slot, t < 8 ? t : 7);
  }
  EXPECT_EQ(frame().shade_count, 8);
  EXPECT_EQ(frame().shade_tables[7][0], 8);
  // Rebuilds the table of t = 2; the match is by content, since all tables pass through the same
  // guest address.
  for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, (i + 2) & 0xFF);
  ASSERT_EQ(enh_capture_shade_polygon(3, kScreenPoints), 1);
  EXPECT_EQ(last().shade_slot, 2) << "an earlier table is found again";
}

TEST_F(CapturePrimsTest, ScaledImages) {
  constexpr uint32_t kBlendA = kData + 0x4000, kBlendB = kData + 0x5000;
  image(kData + 0x800, 16, 8);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, 0x7B);
  guest_w32(kSpanBlendTable, kBlendA);
  // The order is width, height, image, x, y. A negative width mirrors the image but the box still
  // runs right from x: it covers 100 to 132, with u going from 16 down to 0.
  ASSERT_EQ(enh_capture_scaled_image(-32, 16, kData + 0x800, 100, 50), 1);
  const CapturePrimitive& p = last();
  EXPECT_EQ(p.kind, kCaptureBlended);
  EXPECT_EQ(p.vertex_count, 4);
  const float want[4][4] = {{100, 50, 16, 0}, {132, 50, 0, 0}, {132, 66, 0, 8}, {100, 66, 16, 8}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(p.vertices[k].x, want[k][0] + kSpare) << k;
    EXPECT_FLOAT_EQ(p.vertices[k].y, want[k][1]) << k;
    EXPECT_FLOAT_EQ(p.vertices[k].u, want[k][2]) << k;
    EXPECT_FLOAT_EQ(p.vertices[k].v, want[k][3]) << k;
  }
  ASSERT_EQ(enh_capture_scaled_image(8, -8, kData + 0x800, 0, 0), 1);
  EXPECT_FLOAT_EQ(last().vertices[0].v, 8.0f) << "upside down";
  guest_w32(kSpanBlendTable, kBlendB);
  ASSERT_EQ(enh_capture_scaled_image(8, 8, kData + 0x800, 0, 0), 1);
  EXPECT_EQ(frame().blend_table, kBlendB) << "the frame keeps the latest table";
  // From here on every call must be refused. Each changed setting is put back before the next
  // case, so that one condition at a time causes the refusal.
  int32_t count = frame().prim_count;
  EXPECT_EQ(enh_capture_scaled_image(0, 8, kData + 0x800, 0, 0), 0);
  guest_w8(kData + 0x800, 0x7D);
  EXPECT_EQ(enh_capture_scaled_image(8, 8, kData + 0x800, 0, 0), 0) << "another format";
  guest_w8(kData + 0x800, 0x7B);
  guest_w8(kDrawContext + kBmpBits, 16);
  EXPECT_EQ(enh_capture_scaled_image(8, 8, kData + 0x800, 0, 0), 0) << "16-bit target";
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w32(kSpanBlendTable, 0);
  EXPECT_EQ(enh_capture_scaled_image(8, 8, kData + 0x800, 0, 0), 0) << "no blend table";
  EXPECT_EQ(frame().prim_count, count);
}

TEST_F(CapturePrimsTest, NothingIsTakenOutsideTheScopeOrOutOfForce) {
  // Ends the race frame that SetUp began, so the first triangle is tried at depth 0.
  enh_capture_frame_end(true);
  pairs(kScreenPoints, {0, 0, 10 << 16, 0, 0, 10 << 16});
  EXPECT_EQ(enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints), 0);
  enh_capture_force_in_force(0);
  // Now the scope is open but the capture is out of force, which must be enough to refuse each
  // kind of draw.
  enh_capture_frame_begin();
  EXPECT_EQ(enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints), 0);
  EXPECT_EQ(quad({0, 0, 5, 0, 5, 5, 0, 5}), 0);
  pairs(kScreenPoints, {10, 10, 50, 10, 30, 60});
  EXPECT_EQ(enh_capture_shade_polygon(3, kScreenPoints), 0);
  EXPECT_EQ(enh_capture_open_frame(), nullptr);
}

TEST_F(CapturePrimsTest, TheProbeCountsOddPrimitivesOnlyWithItsSwitch) {
  auto run = [&] {
    pairs(kScreenPoints, {5 << 16, 5 << 16, 5 << 16, 5 << 16, 5 << 16, 5 << 16});  // a dot
    enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints);
    pairs(kScreenPoints, {0, 5 << 16, 9 << 16, 5 << 16, 4 << 16, 5 << 16});  // one row
    enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints);
    pairs(kScreenPoints, {5 << 16, 0, 5 << 16, 9 << 16, 5 << 16, 4 << 16});  // one column
    enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints);
    // This one has a real area, so it must count as off screen and not among the zero areas.
    pairs(kScreenPoints, {-3000 << 16, 0, -2000 << 16, 0, -2500 << 16, 10 << 16});  // left of the screen
    enh_capture_tex_triangle(0, kData, kTexPoints, kScreenPoints);
  };
  run();
  CaptureProbeCounts c = enh_capture_probe_counts();
  EXPECT_EQ(c.zero_area + c.off_screen + c.dot + c.flat_row + c.flat_column, 0u) << "KVR_NPLOG unset";
  // The first run has already settled the switch as unset; -1 makes the next run look it up again.
  capture_state().nplog_enabled = -1;
  host_switches_set_environment([](const char* name) -> const char* {
    return std::string(name) == "KVR_NPLOG" ? "" : nullptr;
  });
  run();
  c = enh_capture_probe_counts();
  // The dot, the row and the column each count here as well as under their own heading, hence 3.
  EXPECT_EQ(c.zero_area, 3u);
  EXPECT_EQ(c.dot, 1u);
  EXPECT_EQ(c.flat_row, 1u);
  EXPECT_EQ(c.flat_column, 1u);
  EXPECT_EQ(c.off_screen, 1u);
}

}  // namespace
}  // namespace render3d_test
