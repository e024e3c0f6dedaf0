// A whole frame of a synthetic scene with two cars, drawn by the node walk through the routine
// table the program builds (routine_components.inc, as start-up fills the dispatcher) onto a
// fenced target by the real flat rasterizers: the shadows darkened and the markers filled and
// outlined. The expected picture is painted by the same rasterizers from a reference of the
// scene's geometry (view positions, shadow corners, marker triangles, painting order) written
// from the rules, over the body placement the car simulation's own routine leaves on a flat road;
// a mismatch writes both pictures as BMP files.
#include <map>
#include <string>

#include "game/lib/gfx/gfx_colour_tables.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_neighbours.h"
#include "host/runtime/routine_table.h"
#include "tests/game/lib/r3d/raster_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

constexpr uint32_t kFrameCars = 0x05500000, kFrameCarBytes = 0x1000;
constexpr uint32_t kFrameCamera = 0x05580000, kFrameMatrix = 0x05581000, kFrameEffects = 0x05582000;
constexpr uint32_t kFramePoints = 0x05583000;
constexpr uint32_t kFrameObjects = 0x05590000;
constexpr uint32_t kFrameNodes = 0x055A0000;

struct FrameV3 {
  int32_t x, y, z;
};
FrameV3 frame_read(uint32_t a) { return {guest_rs32(a), guest_rs32(a + 4), guest_rs32(a + 8)}; }
void frame_write(uint32_t a, FrameV3 v) {
  guest_w32(a, static_cast<uint32_t>(v.x));
  guest_w32(a + 4, static_cast<uint32_t>(v.y));
  guest_w32(a + 8, static_cast<uint32_t>(v.z));
}
// The scene's view: the camera looks along +z with a slight turn; v x M with 64-bit sums.
constexpr int32_t kFrameM[3][3] = {{0xFF00, 0, -0x0E00}, {0, 0x10000, 0}, {0x0E00, 0, 0xFF00}};
FrameV3 frame_mul(FrameV3 v) {
  auto col = [&](int j) {
    return static_cast<int32_t>((int64_t{v.x} * kFrameM[0][j] + int64_t{v.y} * kFrameM[1][j] + int64_t{v.z} * kFrameM[2][j]) >> 16);
  };
  return {col(0), col(1), col(2)};
}
// The screen of 320 x 200 with the centre at (160, 100).
std::pair<int32_t, int32_t> frame_project(FrameV3 p) {
  if (p.z < 1) return {INT32_MIN, INT32_MIN};
  return {static_cast<int32_t>(160 + int64_t{p.x} * 200 / p.z), static_cast<int32_t>(100 - int64_t{p.y} * 200 / p.z)};
}

class NodeCarsFrameTest : public RasterTest {
 protected:
  void SetUp() override {
    reference_stand_ins_ = false;  // the 3D library's own scan conversion and span fill draw
    RasterTest::SetUp();
    // The program's own routine table (its scan converters among them), then the stand-ins for
    // what the frame does not paint.
    const RoutineTableView table = routine_table();
    install_routines(table.rows, table.count);
    contract_fake(kRasterFillRectContract, [this](GuestCpuState& c) {
      const raster_test::Clip clip = context_clip();
      for (int32_t y = arg<1, int32_t>(c); y < arg<1, int32_t>(c) + arg<3, int32_t>(c); ++y)
        for (int32_t x = arg<0, int32_t>(c); x < arg<0, int32_t>(c) + arg<2, int32_t>(c); ++x)
          if (clip.inside(x, y)) put(x, y, arg<4>(c));
      raster_fill_rect_answer(c);
    });
    contract_fake(kRasterSpanFillContract, [this](GuestCpuState& c) {
      const uint32_t left = arg<0>(c), right = arg<1>(c);
      const int32_t first = arg<2, int32_t>(c), rows = arg<3, int32_t>(c);
      for (int32_t i = 0; i < rows; ++i)
        for (int32_t x = guest_rs32(left + 4 * static_cast<uint32_t>(i)); x <= guest_rs32(right + 4 * static_cast<uint32_t>(i)); ++x)
          put(x, first + i, arg<4>(c));
    });
    listed_fake(kVecMulMat, [](GuestCpuState& c) {
      frame_write(arg<2>(c), frame_mul(frame_read(arg<0>(c))));
      vec_mul_mat_answer(c);
    });
    listed_fake(kVecProject, [](GuestCpuState& c) {
      const auto s = frame_project(frame_read(arg<0>(c)));
      guest_w32(arg<1>(c), static_cast<uint32_t>(s.first));
      guest_w32(arg<1>(c) + 4, static_cast<uint32_t>(s.second));
      vec_project_answer(c);
    });
    fake_routine(kTrackProjectPoint).body = [](GuestCpuState& c) {
      const FrameV3 p = frame_read(c.eax), cam = frame_read(kFrameCamera + kCamViewPosition);
      const FrameV3 v = frame_mul({(p.x - cam.x) >> 9, (p.y - cam.y) >> 9, (p.z - cam.z) >> 9});
      frame_write(c.edx, v);
      const auto s = frame_project(v);
      guest_w32(c.ebx, static_cast<uint32_t>(s.first));
      guest_w32(c.ebx + 4, static_cast<uint32_t>(s.second));
    };
    // The body placement is the car simulation's own, over a flat road half a unit high: its
    // nodes 6.0 apart along +z. The cars are 4.0 long and 2.0 wide, heading along +z.
    for (uint32_t n = 0; n < 64; ++n) {
      const uint32_t node = kFrameNodes + 36 * n;
      for (uint32_t a = 0; a < 36; a += 4) guest_w32(node + a, 0);
      frame_write(node + 8, {0, 0x8000, static_cast<int32_t>(6 * n) << 16});
      guest_w16(node + 28, 0x4000);  // the edge point: twice this, 0.5 across
    }
    guest_w32(kTrackNodeTable, kFrameNodes);
    // The game image's quarter-wave sine table, which the placement's rotation reads.
    for (const GeneratedImageValue& v : generated_image_values(1))
      if (v.address == kSineTable) guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
    for (const uint32_t a : {kObj3dSetViewPosition, kObj3dSetOrientation, kObj3dTransform, kObj3dProject, kObj3dSortPolygons,
                             kObj3dDrawPolygons, kObj3dDepthSort, kObj3dDrawPolygonList, kObj3dSetMaterialImage,
                             kObj3dTransformAnimated, kPalSetEntries6bit, kMatMul, kMatFromAngle, kMatFromYaw, kMatFromRoll})
      bodies[a] = &listed_fake(a);  // (beyond their contracts: the bodies are recorded, not drawn)
    contract_fake(kFxScaleByTableContract, fx_scale_by_table_answer);  // over an empty scale table: 0
    listed_fake(kMemFill, mem_fill_answer);
    make_target(320, 200, 8, {0, 0, 320, 200});
    for (uint32_t i = 0; i < 256; ++i) guest_w8(kRemapTable + i, static_cast<uint8_t>(i / 2));

    // The scene: a circuit of 64 nodes, the main camera at node 10 looking along +z.
    guest_w32(kTsChunkCount, 16);
    guest_w32(kTsNodeMask, 63);
    guest_w32(kCurrentCamera, kFrameCamera);
    guest_w32(kFrameCamera + 56, 10);
    guest_w32(kMainCamera, 3);  // a chase view: every car is drawn
    frame_write(kFrameCamera + kCamViewPosition, {0x40000, 0x18000, 0});
    guest_w32(kCurrentViewMatrix, kFrameMatrix);
    guest_w32(kEffectsBuffer, kFrameEffects);
    guest_w32(kRaceHighResolution, 0);
    guest_w32(kRaceType, 2);
    guest_w32(kRacingCars, 8);
    guest_w32(kPlayerCount, 1);
    guest_w32(kCarsInRace, 2);
    guest_w32(kViewedCarIndex, 7);
    guest_w32((kFeRaceColours + 4 * 9), 0xF1);
    guest_w8(kFeRoadColourList + 0, 0xC0);
    guest_w8(kFeRoadColourList + 1, 0xC8);
    guest_w32(rstate(kRsDrawCount), 2);
    // Car 0 (a player's) nearer at node 12, car 1 farther at node 15 and to the left.
    const FrameV3 where[2] = {{0x30000, 0x10000, 0x80000}, {-0x48000, 0x10000, 0x100000}};
    const int32_t nodes[2] = {12, 15};
    for (uint32_t i = 0; i < 2; ++i) {
      const uint32_t car = kFrameCars + kFrameCarBytes * i;
      guest_w32(kCarTable + 4 * i, car);
      guest_w32(kRaceDrawList + 4 * i, car);
      frame_write(car, where[i]);
      guest_w32(car + car::kCarNumber, i);
      guest_w32(car + car::kMotionKind, 2);
      guest_w32(car + 833, static_cast<uint32_t>(nodes[i]));
      guest_w32(car + 837, static_cast<uint32_t>(nodes[i]));
      guest_w32(car + 925, 0x30000);
      guest_w32(car + car::kBodyLength, 0x40000);
      guest_w32(car + car::kBodyWidth, 0x20000);
      guest_w32(car + car::kDrawnHeading, 0);
      guest_w32(car + 1326, kFrameObjects + 0x100 * i);
      guest_w32(car + 1638, kFrameObjects + 0x100 * i + 0x80);
      guest_w32(kFrameObjects + 0x100 * i + 124, kFramePoints);
      for (uint32_t g = 0; g < 4; ++g) guest_w32(car + 1470 + 12 * g, 8);
    }
  }

  // The reference: for every node from far to near, the cars on it from the last entry of the
  // active list to the first: the shadow quadrilateral, then the marker triangles, painted by the
  // same rasterizers.
  void paint_reference() {
    const FrameV3 cam = frame_read(kFrameCamera + kCamViewPosition);
    struct Car {
      uint32_t car;
      int32_t node;
    };
    for (int32_t node = 10 + 34; node >= 10; --node) {
      for (int32_t i = 1; i >= 0; --i) {
        const uint32_t car = kFrameCars + kFrameCarBytes * static_cast<uint32_t>(i);
        if (guest_rs32(car + 833) != node) continue;
        const FrameV3 p = frame_read(car);
        const FrameV3 v = frame_mul({(p.x - cam.x) >> 9, (p.y - cam.y) >> 9, (p.z - cam.z) >> 9});
        if (v.z >= 32 && v.z <= 6400 && std::abs(v.x) <= v.z) {
          // The body as the car's placement leaves it: the drawn point on the road under the car,
          // the forward and side vectors of its length and width.
          const FrameV3 d = frame_read(car + car::kDrawnPoint);
          EXPECT_EQ(d.x, p.x);
          EXPECT_EQ(d.y, 0x8000) << "the road's height";
          EXPECT_EQ(d.z, p.z);
          const FrameV3 centre = frame_mul({(d.x - cam.x) >> 9, (d.y - cam.y) >> 9, (d.z - cam.z) >> 9});
          const FrameV3 fw = frame_read(car + car::kPlacedForward), sd = frame_read(car + car::kPlacedSide);
          EXPECT_GT(fw.z, 0x3F000) << "the length along the heading +z";
          EXPECT_LT(sd.x, -0x1F000) << "the width across it";
          const FrameV3 a{fw.x >> 10, fw.y >> 10, fw.z >> 10}, b{sd.x >> 10, sd.y >> 10, sd.z >> 10};
          const FrameV3 corners[4] = {{b.x - a.x, 0, b.z - a.z}, {-a.x - b.x, 0, -a.z - b.z}, {a.x - b.x, 0, a.z - b.z}, {a.x + b.x, 0, a.z + b.z}};
          for (uint32_t n = 0; n < 4; ++n) {
            const FrameV3 r = frame_mul(corners[n]);
            const auto s = frame_project({r.x + centre.x, r.y + centre.y, r.z + centre.z});
            guest_w32(raster_test::kScratch + 8 * n, static_cast<uint32_t>(s.first));
            guest_w32(raster_test::kScratch + 8 * n + 4, static_cast<uint32_t>(s.second));
          }
          call_routine(kRasterShadePolygonList, {4, raster_test::kScratch});
        }
        if (v.z < 32 || v.z > 23040 || std::abs(v.x) > 2 * v.z) continue;
        const auto s = frame_project(v);
        const int32_t tip = s.second - 7 - 0x2000 / v.z, w = 1, h = 3;
        const uint32_t fill = guest_r8(kFeRoadColourList + static_cast<uint32_t>(i)), outline = 0xF1;
        for (int t = 0; t < (i < 1 ? 2 : 1); ++t) {
          const int32_t y = tip - h * t, x = s.first;
          call_routine(kRasterFillPolygonArgs, {fill, 3, static_cast<uint32_t>(x - w), static_cast<uint32_t>(y - h),
                                                static_cast<uint32_t>(x + w - 1), static_cast<uint32_t>(y - h),
                                                static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
          call_routine(kRasterDrawLine, {static_cast<uint32_t>(x - w), static_cast<uint32_t>(y - h), static_cast<uint32_t>(x + w), static_cast<uint32_t>(y - h), outline});
          call_routine(kRasterDrawLine, {static_cast<uint32_t>(x + w), static_cast<uint32_t>(y - h), static_cast<uint32_t>(x), static_cast<uint32_t>(y), outline});
          call_routine(kRasterDrawLine, {static_cast<uint32_t>(x - w), static_cast<uint32_t>(y - h), static_cast<uint32_t>(x), static_cast<uint32_t>(y), outline});
        }
      }
    }
  }

  std::map<uint32_t, FakeRoutine*> bodies;
};

TEST_F(NodeCarsFrameTest, TwoCarsWithShadowsAndMarkers) {
  const raster_test::Picture before = actual();
  // The frame: the tables from the camera's node, then the walk from far to near.
  cpu.eax = 10;
  call_routine(kSceneBuildCarTables);
  EXPECT_EQ(guest_r32(kFrameCars + 833), 12u);
  EXPECT_EQ(guest_r32(kFrameCars + kFrameCarBytes + 833), 15u);
  for (int32_t node = 10 + 34; node >= 10; --node) {
    cpu.eax = static_cast<uint32_t>(node);
    call_routine(kSceneDrawChunkCars);
  }
  EXPECT_EQ(bodies[kObj3dSetViewPosition]->calls.size(), 2u) << "both bodies drawn";
  EXPECT_EQ(bodies[kObj3dDrawPolygons]->calls.size(), 0u) << "both detailed at these depths";
  const raster_test::Picture frame = actual();
  int changed = 0;
  for (size_t i = 0; i < frame.pixels.size(); ++i) changed += frame.pixels[i] != before.pixels[i];
  EXPECT_GT(changed, 200) << "shadows and markers reach the picture";
  // The reference on a fresh target.
  make_target(320, 200, 8, {0, 0, 320, 200});
  paint_reference();
  expected_ = actual();
  // The frame again onto a fresh target, compared with the reference picture.
  const raster_test::Picture reference = expected_;
  make_target(320, 200, 8, {0, 0, 320, 200});
  expected_ = reference;
  cpu.eax = 10;
  call_routine(kSceneBuildCarTables);
  for (int32_t node = 10 + 34; node >= 10; --node) {
    cpu.eax = static_cast<uint32_t>(node);
    call_routine(kSceneDrawChunkCars);
  }
  expect_picture("two cars");
}

}  // namespace
