// One whole frame of a synthetic straight road through the real rasterizers: the view points
// prepared, the objects' cursor placed, the chunk walk run, and the polygon routine table's slots
// and the track quad drawer stood in for by plain callers of the rasterizers (whole image as two
// triangles, whole image as a quadrilateral, one texture tile). The picture is compared with a
// reference ray caster that finds, for each pixel, the nearest of road, walls and signs in double
// precision; pixels within two pixels of an edge of the reference (the projection's reciprocal
// table and the rasterizers' rounding move edges by a pixel or so) are not compared. On a mismatch
// both pictures are written as BMP files.
#include <cmath>
#include <filesystem>
#include <string>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/game/scene/scene_draw_walk_fixture.h"

namespace {

using namespace walk_test;

constexpr int32_t kTdFrameWidth = 640, kTdFrameHeight = 480;
constexpr uint32_t kTdFramePixels = 0x06100000, kTdFrameRows = 0x060F0000, kTdFrameFence = 64;
constexpr uint32_t kTdFrameShapes = 0x06300000;  // 8x8 solid shapes, 0x100 bytes apart
constexpr uint32_t kTdFrameTexCorners = 0x06310000;
constexpr uint32_t kTdFrameStandIns[5] = {0x4ACE80, 0x4ACE90, 0x4ACEA0, 0x4ACEB0, 0x4ACEC0};
constexpr uint8_t kTdSky = 1, kTdLeftRoad = 40, kTdRightRoad = 80, kTdWall = 120, kTdSign = 200, kTdFrameGuard = 0xA5;
constexpr double kTdEyeY = 2.0, kTdEyeZ = 86.0;  // ten units before the window's first cross-section

uint32_t td_frame_shape(uint8_t colour) { return kTdFrameShapes + 0x100 * colour; }

class TrackDrawFrameTest : public TrackDrawWalkFixture {
 protected:
  void SetUp() override {
    TrackDrawWalkFixture::SetUp();
    for (uint32_t k = 0; k <= 256; ++k)
      guest_w32(kSineTable + 4 * k, x86_u32(camera_test::fx(std::sin(k * camera_test::kPi / 512.0))));
    for (uint8_t colour : {kTdLeftRoad, kTdRightRoad, kTdWall, kTdSign}) {
      const uint32_t s = td_frame_shape(colour);
      guest_w8(s, kFormat8);
      guest_w16(s + 4, 8);
      guest_w16(s + 6, 8);
      for (uint32_t i = 0; i < 64; ++i) guest_w8(s + 16 + i, colour);
    }
    for (uint32_t col = 0; col < 8; ++col) {
      guest_w32(kTrackTextures + 32 * kRoadRows[0] + 4 * col, td_frame_shape(kTdLeftRoad));
      guest_w32(kTrackTextures + 32 * kRoadRows[1] + 4 * col, td_frame_shape(kTdRightRoad));
      guest_w32(kTrackTextures + 32 * (32 + kWallBits) + 4 * col, td_frame_shape(kTdWall));
    }
    for (uint32_t w = 0; w < 256; ++w) guest_w32(kObjectTextures + 4 * w, td_frame_shape(kTdSign));
  }

  // The rasterizers and what they call, and the stand-ins of the polygon routines.
  void install_drawing() {
    install_routines(r3d_raster_routines, r3d_raster_routine_count);
    install_routines(r3d_scan_routines, r3d_scan_routine_count);
    install_routines(r3d_texture_routines, r3d_texture_routine_count);
    install_routines(r3d_texmap_routines, r3d_texmap_routine_count);
    install_routines(gfx_sprite_routines, gfx_sprite_routine_count);
    guest_w8(kPixelFormatBits + kFormat8, 8);
    // Slot 0: whole image on a quadrilateral; slot 3: as two triangles; slot 1: a tile.
    fake_routine(kTdFrameStandIns[0]).body = [](GuestCpuState& c) {
      if (c.eax != 0) call_args(c, kRasterDrawShapeQuad, kTdFrameStandIns[0], {c.eax, c.edx});
    };
    fake_routine(kTdFrameStandIns[3]).body = [](GuestCpuState& c) {
      if (c.eax != 0) call_args(c, kRasterDrawShapeTris, kTdFrameStandIns[3], {c.eax, c.edx});
    };
    fake_routine(kTdFrameStandIns[1]).body = [](GuestCpuState& c) {
      if (c.eax != 0) call_args(c, kRasterTexQuad, kTdFrameStandIns[1], {c.eax, c.edx, c.ebx});
    };
    for (uint32_t s = 0; s < 4; ++s) guest_w32(kPolyRoutineTable + 4 * s, kTdFrameStandIns[s == 2 ? 1 : s]);
    // The track quad as one tile of the whole texture, dropped when its far edge is too near or it
    // lies beyond the left, right or top clip edge.
    FakeRoutine& quad = fake_routine(kTrackDrawQuad);
    quad.pop_bytes = 16;
    quad.body = [](GuestCpuState& c) {
      const uint32_t corners = guest_r32(c.esp + 8), screen = guest_r32(c.esp + 12);
      const int32_t near = guest_rs32(c.esp + 16);
      if (guest_rs32(guest_r32(corners) + 8) < near && guest_rs32(guest_r32(corners + 12) + 8) < near) return;
      const uint32_t texture = c.eax;
      if ((call_args(c, kRasterPolyOutsideClip, kTdFrameStandIns[4], {4, screen}) & 7) != 0) return;
      const int32_t w = guest_rs16(texture + 4) - 1, h = guest_rs16(texture + 6) - 1;
      const int32_t uv[8] = {0, 0, w, 0, w, h, 0, h};
      for (uint32_t i = 0; i < 8; ++i) guest_w32(kTdFrameTexCorners + 4 * i, x86_u32(uv[i] << 16));
      c.eax = texture;
      c.edx = kTdFrameTexCorners;
      c.ebx = screen;
      push(c, kTdFrameStandIns[4]);
      guest_dispatch(c, guest_r32(kPolyRoutineTable + 4));
    };
    fake_routine(kViewQuadVisible).eax = 1;
    fake_routine(kViewQuadVisibleClipped).eax = 1;
    fake_routine(kSceneDrawTyreMarks).pop_bytes = 8;  // it removes its two stack arguments
    fake_routine(kSceneDrawChunkCars);
    fake_routine(kSceneDrawTracksideObject);
  }

  // A 640x480 8-bit target filled with the sky colour, fenced before, after and beside every row.
  void make_target() {
    const uint32_t pitch = kTdFrameWidth + kTdFrameFence;
    std::vector<uint8_t> fill(kTdFrameFence + pitch * kTdFrameHeight + kTdFrameFence, kTdFrameGuard);
    guest_write(kTdFramePixels - kTdFrameFence, fill.data(), static_cast<uint32_t>(fill.size()));
    for (int32_t y = 0; y < kTdFrameHeight; ++y) {
      guest_w32(kTdFrameRows + 4 * x86_u32(y), x86_u32(y) * pitch);
      for (int32_t x = 0; x < kTdFrameWidth; ++x) guest_w8(kTdFramePixels + x86_u32(y) * pitch + x86_u32(x), kTdSky);
    }
    guest_w32(kDrawContext + kBmpWidth, kTdFrameWidth);
    guest_w32(kDrawContext + kBmpHeight, kTdFrameHeight);
    guest_w8(kDrawContext + kBmpBits, 8);
    guest_w8(kDrawContext + kBmpFormat, kFormat8);
    guest_w32(kDrawContext + kBmpRowLength, pitch);
    guest_w32(kDrawContext + kBmpRowTable, kTdFrameRows);
    guest_w32(kDrawContext + kBmpImage, kTdFramePixels);
    guest_w32(kDrawContext + kBmpClipLeft, 0);
    guest_w32(kDrawContext + kBmpClipTop, 0);
    guest_w32(kDrawContext + kBmpClipRight, kTdFrameWidth);
    guest_w32(kDrawContext + kBmpClipBottom, kTdFrameHeight);
  }
  uint8_t pixel(int32_t x, int32_t y) const {
    return guest_r8(kTdFramePixels + x86_u32(y) * (kTdFrameWidth + kTdFrameFence) + x86_u32(x));
  }
  int fence_damage() const {
    const uint32_t pitch = kTdFrameWidth + kTdFrameFence;
    int bad = 0;
    for (uint32_t i = 0; i < kTdFrameFence; ++i) bad += guest_r8(kTdFramePixels - kTdFrameFence + i) != kTdFrameGuard;
    for (int32_t y = 0; y < kTdFrameHeight; ++y)
      for (uint32_t i = kTdFrameWidth; i < pitch; ++i) bad += guest_r8(kTdFramePixels + x86_u32(y) * pitch + i) != kTdFrameGuard;
    for (uint32_t i = 0; i < kTdFrameFence; ++i) bad += guest_r8(kTdFramePixels + kTdFrameHeight * pitch + i) != kTdFrameGuard;
    return bad;
  }

  // A sign: a vertical rectangle of the world, x0..x1 by y0..y1 at depth z.
  struct Sign {
    double x0, x1, y0, y1, z;
  };
  // The reference: the colour of the nearest surface on the ray through the pixel at (px, py).
  static uint8_t cast(double px, double py, double road_z0, double road_z1, const std::vector<Sign>& signs) {
    using namespace draw_test;
    const double dx = (px - kCentreX) / kFocal, dy = (kCentreY - py) / kFocal;  // per unit of depth
    double best = 1e30;
    uint8_t colour = kTdSky;
    auto consider = [&](double z, uint8_t c) {
      if (z > 0 && z < best) best = z, colour = c;
    };
    if (dy < 0) {  // the road plane y = 0
      const double z = kTdEyeY / -dy, x = dx * z, wz = kTdEyeZ + z;
      if (wz >= road_z0 && wz <= road_z1 && x >= -5 && x <= 5) consider(z, x < 0 ? kTdLeftRoad : kTdRightRoad);
    }
    for (double side : {-5.0, 5.0}) {  // walls two units high
      if (dx == 0 || side / dx < 0) continue;
      const double z = side / dx, y = kTdEyeY + dy * z, wz = kTdEyeZ + z;
      if (wz >= road_z0 && wz <= road_z1 && y >= 0 && y <= 2) consider(z, kTdWall);
    }
    for (const Sign& s : signs) {
      const double z = s.z - kTdEyeZ, x = dx * z, y = kTdEyeY + dy * z;
      if (x >= s.x0 && x <= s.x1 && y >= s.y0 && y <= s.y1) consider(z, kTdSign);
    }
    return colour;
  }
};

TEST_F(TrackDrawFrameTest, StraightRoadWithWallsAndSignsMatchesARayCastPicture) {
  TrackFileWriter w = road(40);
  // Signs two units wide and 1.5 high on the right half of the road, one per few nodes, drawn in
  // their node's own step (an early object would be painted over by its node's road polygon).
  w.types = {{0, 4, 0, 0, 0x20000, 0, 0x18000}};
  std::vector<Sign> signs;
  for (int32_t node : {14, 17, 23, 30, 38, 47, 55, 62}) {
    w.objects.push_back({node, 0, 0, 1, 512, 0, 0});
    signs.push_back({1.0, 3.0, 0.0, 1.5, 8.0 * node});
  }
  open_writer(w);
  constexpr int32_t kNode = 14;
  constexpr uint32_t kDrawn = 14;
  window(kNode, kDrawn);
  guest_w8(kDepthShift, 0);
  guest_w32(kNearDepthUnshifted, 0x8000);
  guest_w32(kNearLateralLimit, 0x7FFFFFFF);
  guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
  set_eye(0, camera_test::fx(kTdEyeY), camera_test::fx(kTdEyeZ));
  set_yaw(0.0);
  install_drawing();
  make_target();
  call_routine(kTrackPrepareViewPoints);
  call_routine(kTrackObjectsBeginFrame);
  cpu.eax = kDrawn;
  cpu.edx = kNode;
  call_routine(kWalkChunkRing);

  EXPECT_EQ(fence_damage(), 0) << "pixels written outside the target";
  // The window's signs: only those of the chunks whose objects were emitted (3 .. 3 + 14 - 2).
  std::vector<Sign> drawn;
  for (const Sign& s : signs)
    if (s.z < 8.0 * 4 * (3 + kDrawn - 1)) drawn.push_back(s);
  const double road_z0 = 8.0 * 12, road_z1 = 8.0 * 4 * (3 + kDrawn);
  raster_test::Picture want{kTdFrameWidth, kTdFrameHeight, std::vector<uint32_t>(kTdFrameWidth * kTdFrameHeight)};
  raster_test::Picture got = want;
  int compared = 0, differ = 0;
  std::string first;
  for (int32_t y = 0; y < kTdFrameHeight; ++y)
    for (int32_t x = 0; x < kTdFrameWidth; ++x) {
      const uint8_t c = cast(x, y, road_z0, road_z1, drawn);
      want.at(x, y) = c;
      got.at(x, y) = pixel(x, y);
      bool edge = false;
      for (int oy = -2; oy <= 2 && !edge; ++oy)
        for (int ox = -2; ox <= 2 && !edge; ++ox) edge = cast(x + ox, y + oy, road_z0, road_z1, drawn) != c;
      if (edge) continue;
      ++compared;
      if (pixel(x, y) != c && differ++ == 0)
        first = "(" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(pixel(x, y)) + " instead of " +
                std::to_string(c);
    }
  EXPECT_GT(compared, kTdFrameWidth * kTdFrameHeight / 2);
  // Each surface shows somewhere.
  for (uint8_t c : {kTdSky, kTdLeftRoad, kTdRightRoad, kTdWall, kTdSign}) {
    bool seen = false;
    for (uint32_t v : got.pixels) seen = seen || v == c;
    EXPECT_TRUE(seen) << "colour " << int{c};
  }
  if (differ != 0) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kvrpv-trackdraw";
    std::filesystem::create_directories(dir);
    const std::string stem = (dir / "straight-frame").string();
    raster_test::write_bmp(stem + "-expected.bmp", want);
    raster_test::write_bmp(stem + "-actual.bmp", got);
    ADD_FAILURE() << differ << " of " << compared << " pixels differ, first at " << first << "; pictures: " << stem
                  << "-expected.bmp, " << stem << "-actual.bmp";
  }
}

}  // namespace
