// One race frame at 640x480 through the race frame routine: the view points prepared, the object
// cursor placed, the tyre-mark and car node tables built, the flat backdrop drawn from a 1280x120
// panorama, and the chunk walk run over 28 chunks of a synthetic straight road (ten near,
// eighteen far) with both side walls and 20 track-side signs through the rasterizers, drawing the
// tyre marks and calling back the 8 cars of each node as the frame does. The tyre marks are laid
// at set-up by 96 driven steps of a car sliding on all four wheels.
//
// Stand-ins (native, no guest work): the camera update and view matrices (the matrix is set
// once), the HUD stages, the mirror's stages (full detail: it would be drawn every frame), the
// frame services and presenting; the polygon routine table's slots, the track quad drawer (one
// tile of the whole texture), the chunk slot look-up and the visibility tests as in the track
// drawing bench; the backdrop panorama's look-up in the art and the rectangle fills above and
// below it (plain row fills); each car's shadow and body by a fill of a box at its node's
// projected point, so the car models and the particles drawn with them are left out.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/lib/r3d/r3d.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "game/scene/scene_cars.h"
#include "game/scene/scene_cars_internal.h"  // the car fields the node tables read
#include "game/scene/scene_draw.h"
#include "game/scene/scene_draw_neighbours.h"
#include "game/scene/scene_race.h"
#include "game/scene/scene_race_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kSceneFrameBenchPixels = 0x6100000, kSceneFrameBenchRows = 0x60F0000;
constexpr uint32_t kSceneFrameBenchShapes = 0x6300000, kSceneFrameBenchCorners = 0x6310000;
constexpr uint32_t kSceneFrameBenchSlot = 0x6320000, kSceneFrameBenchTiles = 0x6321000;
constexpr uint32_t kSceneFrameBenchObjects = 0x6322000, kSceneFrameBenchTypes = 0x6323000;
constexpr uint32_t kSceneFrameBenchTable = 0x6324000, kSceneFrameBenchWindow = 0x6326000;
constexpr uint32_t kSceneFrameBenchStandIns[5] = {0x4ACE80, 0x4ACE90, 0x4ACEA0, 0x4ACEB0, 0x4ACEC0};
constexpr uint32_t kSceneFrameBenchDrawn = 28, kSceneFrameBenchObjectCount = 20;

int32_t scene_frame_bench_fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
void scene_frame_bench_point(uint32_t at, double x, double y, double z) {
  guest_w32(at, static_cast<uint32_t>(scene_frame_bench_fx(x)));
  guest_w32(at + 4, static_cast<uint32_t>(scene_frame_bench_fx(y)));
  guest_w32(at + 8, static_cast<uint32_t>(scene_frame_bench_fx(z)));
}

void scene_frame_bench_nothing(GuestCpuState& c) { ret(c); }
void scene_frame_bench_visible(GuestCpuState& c) { ret_eax(c, 1); }
void scene_frame_bench_slot(GuestCpuState& c) { ret_eax(c, kSceneFrameBenchSlot); }
void scene_frame_bench_shape_quad(GuestCpuState& c) {
  if (c.eax != 0) call_args(c, kRasterDrawShapeQuad, kSceneFrameBenchStandIns[0], {c.eax, c.edx});
  ret(c);
}
void scene_frame_bench_tile(GuestCpuState& c) {
  if (c.eax != 0) call_args(c, kRasterTexQuad, kSceneFrameBenchStandIns[1], {c.eax, c.edx, c.ebx});
  ret(c);
}
void scene_frame_bench_shape_tris(GuestCpuState& c) {
  if (c.eax != 0) call_args(c, kRasterDrawShapeTris, kSceneFrameBenchStandIns[3], {c.eax, c.edx});
  ret(c);
}
// The track quad as one tile of the whole texture.
void scene_frame_bench_quad(GuestCpuState& c) {
  const uint32_t texture = c.eax, corners = guest_r32(c.esp + 8), screen = guest_r32(c.esp + 12);
  const int32_t near = guest_rs32(c.esp + 16);
  const bool too_near = guest_rs32(guest_r32(corners) + 8) < near && guest_rs32(guest_r32(corners + 12) + 8) < near;
  if (!too_near && (call_args(c, kRasterPolyOutsideClip, kSceneFrameBenchStandIns[4], {4, screen}) & 7) == 0) {
    const int32_t w = guest_rs16(texture + 4) - 1, h = guest_rs16(texture + 6) - 1;
    const int32_t uv[8] = {0, 0, w, 0, w, h, 0, h};
    for (uint32_t i = 0; i < 8; ++i) guest_w32(kSceneFrameBenchCorners + 4 * i, static_cast<uint32_t>(uv[i] << 16));
    call_args(c, kRasterTexQuad, kSceneFrameBenchStandIns[4], {texture, kSceneFrameBenchCorners, screen});
  }
  ret(c, 16);
}

uint32_t scene_frame_bench_shape(uint32_t k) { return kSceneFrameBenchShapes + 0x1100 * k; }

void scene_frame_bench_setup() {
  if (!guest_memory_make()) std::abort();
  guest_memory_reset();
  const auto add = [](const RoutineRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
  };
  add(scene_draw_routines, scene_draw_routine_count);
  add(r3d_routines, r3d_routine_count);
  add(r3d_raster_routines, r3d_raster_routine_count);
  add(r3d_scan_routines, r3d_scan_routine_count);
  add(r3d_texture_routines, r3d_texture_routine_count);
  add(r3d_texmap_routines, r3d_texmap_routine_count);
  add(gfx_sprite_routines, gfx_sprite_routine_count);
  add(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kTrackChunkSlot, scene_frame_bench_slot);
  dispatch_table_set(kViewQuadVisible, scene_frame_bench_visible);
  dispatch_table_set(kViewQuadVisibleClipped, scene_frame_bench_visible);
  dispatch_table_set(kTrackDrawQuad, scene_frame_bench_quad);
  dispatch_table_set(kSceneDrawChunkCars, scene_frame_bench_nothing);
  dispatch_table_set(kSceneDrawTracksideObject, scene_frame_bench_nothing);
  dispatch_table_set(kSceneFrameBenchStandIns[0], scene_frame_bench_shape_quad);
  dispatch_table_set(kSceneFrameBenchStandIns[1], scene_frame_bench_tile);
  dispatch_table_set(kSceneFrameBenchStandIns[3], scene_frame_bench_shape_tris);
  for (uint32_t s = 0; s < 4; ++s) guest_w32(kPolyRoutineTable + 4 * s, kSceneFrameBenchStandIns[s == 2 ? 1 : s]);
  track_tables_write();
  guest_w8(kPixelFormatBits + kFormat8, 8);

  // Textures: 64x64 8-bit patterns for the road halves, the walls and the signs.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t s = scene_frame_bench_shape(k);
    guest_w8(s, kFormat8);
    guest_w16(s + 4, 64);
    guest_w16(s + 6, 64);
    for (uint32_t i = 0; i < 64 * 64; ++i) guest_w8(s + 16 + i, static_cast<uint8_t>(40 * k + 1 + (i % 64 + i / 64) % 16));
  }
  for (uint32_t col = 0; col < 8; ++col) {
    guest_w32(kTrackTextures + 32 * 3 + 4 * col, scene_frame_bench_shape(0));
    guest_w32(kTrackTextures + 32 * 4 + 4 * col, scene_frame_bench_shape(1));
    guest_w32(kTrackTextures + 32 * 34 + 4 * col, scene_frame_bench_shape(2));
  }
  for (uint32_t w = 0; w < 256; ++w) guest_w32(kObjectTextures + 4 * w, scene_frame_bench_shape(3));
  guest_w8(kSceneFrameBenchSlot + kCsWallFlags, kWallFirstSide | kWallSecondSide | 2);
  guest_w8(kSceneFrameBenchSlot + kCsSurfaceRows, 3);
  guest_w8(kSceneFrameBenchSlot + kCsSurfaceRows + 1, 4);

  // Two chunk kinds: near (four cross-sections) and far (one); two polygons per cross-section.
  for (uint32_t kind = 1; kind <= 2; ++kind) {
    const uint32_t k = kChunkKinds + kChunkKindBytes * kind;
    const bool far = kind == 2;
    guest_w32(k + kCkPoints, far ? 11 : 44);
    guest_w32(k + kCkPolygons, far ? 2 : 8);
    guest_w32(k + kCkFirstPolygon, far ? 8 : 0);
    for (uint32_t r = 0; r < 4; ++r) {
      const uint32_t a = far ? 0 : 11 * r, b = far ? 11 : 11 * (r + 1);
      guest_w8(k + kCkSideFirst + 2 * r, static_cast<uint8_t>(a + 5));
      guest_w8(k + kCkSideFirst + 2 * r + 1, static_cast<uint8_t>(b + 5));
      guest_w8(k + kCkSideSecond + 2 * r, static_cast<uint8_t>(a + 10));
      guest_w8(k + kCkSideSecond + 2 * r + 1, static_cast<uint8_t>(b + 10));
    }
  }
  uint32_t index = 0;
  const auto polygon = [&](uint32_t a, uint32_t b, uint8_t surface, uint8_t nodes, bool left) {
    const uint32_t p = kTrackPolygons + kTrackPolygonBytes * index++;
    const uint8_t c[4] = {static_cast<uint8_t>(b + (left ? 5 : 0)), static_cast<uint8_t>(a + (left ? 5 : 0)),
                          static_cast<uint8_t>(a + (left ? 0 : 10)), static_cast<uint8_t>(b + (left ? 0 : 10))};
    for (uint32_t i = 0; i < 4; ++i) guest_w8(p + i, c[i]);
    guest_w8(p + kTpSurface, surface);
    guest_w32(p + kTpTile, kSceneFrameBenchTiles);
    guest_w8(p + kTpNodes, nodes);
  };
  for (uint32_t r = 0; r < 4; ++r) {
    polygon(11 * r, 11 * (r + 1), 0, 0, true);
    polygon(11 * r, 11 * (r + 1), 1, 1, false);
  }
  polygon(0, 11, 0, 2, true);
  polygon(0, 11, 1, 2, false);

  // The window: chunks 0..27 of an open road along +z, eight units between nodes, points 5, 0, 10
  // of each cross-section its left edge, centre and right edge.
  guest_w32(kTsChunkMask, 0xFFFFFFFFu);
  guest_w32(kTsNodeMask, 0xFFFFFFFFu);
  uint32_t next = 0;
  for (uint32_t k = 0; k <= kSceneFrameBenchDrawn; ++k) {
    const bool far = k >= 10;
    const uint32_t rows = k == kSceneFrameBenchDrawn ? 1 : (far ? 1 : 4);
    guest_w8(kTrackChunks + kTrackChunkBytes * k + kTcKind, far ? 2 : 1);
    guest_w16(kTrackChunks + kTrackChunkBytes * k + kTcFirst, static_cast<uint16_t>(next));
    guest_w16(kTrackChunks + kTrackChunkBytes * k + kTcCount, static_cast<uint16_t>(11 * rows));
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t j = 0; j <= 10; ++j)
        scene_frame_bench_point(kTrackPointBuffer + 12 * next++, j == 0 ? 0.0 : (j <= 5 ? -1.0 * j : 1.0 * (j - 5)), 0.0,
                               8.0 * (4 * k + r));
  }
  guest_w32(kTrackPointTotal, next);
  guest_w32(kTsWindowFirstChunk, 0);

  // Twenty signs two units wide on the right half, one every five nodes.
  guest_w32(kTrackFirstObjectPtr, kSceneFrameBenchObjects);
  guest_w32(kTsObjectTypes, kSceneFrameBenchTypes);
  guest_w8(kSceneFrameBenchTypes + kTotForm, 4);
  for (uint32_t i = 0; i < kSceneFrameBenchObjectCount; ++i) {
    const uint32_t o = kSceneFrameBenchObjects + kTrackObjectBytes * i;
    const double z = 8.0 * (5 * i + 3);
    guest_w32(o + kToNode, 5 * i + 3);
    guest_w8(o + kToDrawOrder, 1);
    scene_frame_bench_point(kObjectPointBuffer + 48 * i, 1.0, 1.5, z);
    scene_frame_bench_point(kObjectPointBuffer + 48 * i + 12, 3.0, 1.5, z);
    scene_frame_bench_point(kObjectPointBuffer + 48 * i + 24, 3.0, 0.0, z);
    scene_frame_bench_point(kObjectPointBuffer + 48 * i + 36, 1.0, 0.0, z);
  }
  guest_w32(kSceneFrameBenchObjects + kTrackObjectBytes * kSceneFrameBenchObjectCount, 0xFFFFFFFFu);
  guest_w32(kTsObjectCount, kSceneFrameBenchObjectCount);

  // The camera two units up, four units before the first cross-section, looking along +z.
  guest_w32(kCurrentCamera, kMainCamera);
  guest_w32(kCurrentViewMatrix, kMainCamera + kCamPrimaryMatrix);
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kMainCamera + kCamPrimaryMatrix + 4 * i, i % 4 == 0 ? 0x10000 : 0);
  scene_frame_bench_point(kMainCamera + kCamViewPosition, 0.0, 2.0, -4.0);
  guest_w32(kMainCamera + kCamNode, 2);
  guest_w32(kCurrentViewDescriptor, kViewDescriptors);
  guest_w32(kViewDescriptors + kVdWindowPtr, kSceneFrameBenchWindow);
  guest_w32(kSceneFrameBenchWindow + kVwDrawnWidth, 640);
  guest_w32(kSceneFrameBenchWindow + kVwDrawnHeight, 480);
  guest_w32(kNearDepthUnshifted, 0x8000);
  guest_w32(kNearLateralLimit, 0x7FFFFFFF);
  guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
  guest_w32(kProjTable, kSceneFrameBenchTable);
  guest_w32(kProjFocalX, 320);
  guest_w32(kProjCentreX, 320);
  guest_w32(kProjCentreY, 240);
  for (uint32_t k = 0; k < 1024; ++k)
    guest_w32(kSceneFrameBenchTable + 4 * k, static_cast<uint32_t>((320 << 16) / static_cast<int32_t>(k < 10 ? 10 : k)));

  // The 640x480 target.
  for (uint32_t y = 0; y < 480; ++y) guest_w32(kSceneFrameBenchRows + 4 * y, 640 * y);
  guest_w32(kDrawContext + kBmpWidth, 640);
  guest_w32(kDrawContext + kBmpHeight, 480);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, kFormat8);
  guest_w32(kDrawContext + kBmpRowLength, 640);
  guest_w32(kDrawContext + kBmpRowTable, kSceneFrameBenchRows);
  guest_w32(kDrawContext + kBmpImage, kSceneFrameBenchPixels);
  guest_w32(kDrawContext + kBmpClipRight, 640);
  guest_w32(kDrawContext + kBmpClipBottom, 480);
}


constexpr uint32_t kSceneFrameBenchCars = 0x6400000, kSceneFrameBenchCarBytes = 0x800, kSceneFrameBenchCarCount = 8;
uint64_t g_scene_frame_bench_cars_drawn = 0;

void scene_frame_bench_fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint8_t colour) {
  const GuestView m = guest_view();
  for (uint32_t y = y0; y < y1 && y < 480; ++y)
    for (uint32_t x = x0; x < x1 && x < 640; ++x) m.w8(kSceneFrameBenchPixels + 640 * y + x, colour);
}
constexpr uint32_t kSceneFrameBenchPanorama = 0x6500000, kSceneFrameBenchRing = 0x6540000;
void scene_frame_bench_find_shape(GuestCpuState& c) { ret_eax(c, kSceneFrameBenchPanorama); }
// Rectangle fill (x, y, w, h, colour) of the 640x480 target.
void scene_frame_bench_fill_rect(GuestCpuState& c) {
  const int32_t x = x86_i32(arg<0>(c)), y = x86_i32(arg<1>(c)), w = x86_i32(arg<2>(c)), h = x86_i32(arg<3>(c));
  if (w > 0 && h > 0)
    scene_frame_bench_fill(static_cast<uint32_t>(x < 0 ? 0 : x), static_cast<uint32_t>(y < 0 ? 0 : y),
                           static_cast<uint32_t>(x + w < 0 ? 0 : x + w), static_cast<uint32_t>(y + h < 0 ? 0 : y + h),
                           static_cast<uint8_t>(arg<4>(c)));
  ret(c);
}

// A car: its node's point projected, a box drawn there.
void scene_frame_bench_car(GuestCpuState& c) {
  const uint32_t car = c.eax;
  const double z = 8.0 * static_cast<double>(guest_rs32(car + cars_f::kTableNodeAhead)) + 4.0;
  if (z > 1.0) {
    const double sx = 320.0 + 320.0 * 0.5 / z, sy = 240.0 + 320.0 * 2.0 / z;
    const double half = 320.0 * 1.0 / z;
    const auto clamp = [](double v, double hi) { return static_cast<uint32_t>(v < 0 ? 0 : v > hi ? hi : v); };
    scene_frame_bench_fill(clamp(sx - half, 640), clamp(sy - half / 2, 480), clamp(sx + half, 640), clamp(sy, 480),
                           static_cast<uint8_t>(230 + (car >> 11) % 8));
    ++g_scene_frame_bench_cars_drawn;
  }
  ret(c);
}
void scene_frame_bench_shadow(GuestCpuState& c) { ret_eax(c, 0); }

void scene_frame_bench_frame_setup() {
  static bool made = false;
  if (made) return;
  if (!guest_memory_make()) std::abort();
  scene_frame_bench_setup();
  const auto add = [](const RoutineRow* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) dispatch_table_set(rows[i].address, rows[i].routine);
  };
  add(scene_race_routines, scene_race_routine_count);
  add(scene_cars_routines, scene_cars_routine_count);
  add(sys_fill_routines, sys_fill_routine_count);
  add(sys_int64_routines, sys_int64_routine_count);
  for (uint32_t a : {kCamUpdate, kViewMirrorCreate, kCamApplyPendingPlacement, kTrackResetCachedChunks,
                     kTrackUpdateForCamera, kViewActivate, kTickService, kGfxBegin, kViewApplyLayoutCurrent,
                     kHudDrawCentredShapes, kCamBuildViewMatrices,
                     kViewMirrorPreparePoints, kViewMirrorDrawBackdrop, kViewMirrorWalkChunks, kShapeMirror,
                     kGfxSetClip, kHudDrawRoadDisplay, kHudRequestFullRedraw, kHudDrawDashboard, kHudDrawOverlay, kGfxEnd,
                     kTickLap, kTrackMeasureFrameRate, kFeMusicPrebuffer, kSceneLayIncarMarks,
                     kSceneDrawTracksideObject})
    dispatch_table_set(a, scene_frame_bench_nothing);
  add(scene_backdrop_routines, scene_backdrop_routine_count);
  dispatch_table_set(kShapeFind, scene_frame_bench_find_shape);
  dispatch_table_set(kRasterFillRect, scene_frame_bench_fill_rect);
  for (uint32_t k = 0; k <= 256u; ++k) {
    guest_w32(kSineTable + 4 * k, static_cast<uint32_t>(scene_frame_bench_fx(std::sin(k * 3.14159265358979323846 / 512.0))));
    guest_w32(kAtanTable + 4 * k, static_cast<uint32_t>(std::lround(std::atan(k / 256.0) / (2 * 3.14159265358979323846) * 65536.0)));
  }
  // The flat backdrop: a 1280 x 120 panorama, its columns set up for the 640-wide view; a ring
  // record that is not enabled, so the flat drawing is chosen.
  guest_w16(kSceneFrameBenchPanorama + kShapeWidth, 1280);
  guest_w16(kSceneFrameBenchPanorama + kShapeHeight, 120);
  guest_w16(kSceneFrameBenchPanorama + kShapeYCentre, 80);
  for (uint32_t i = 0; i < 1280 * 120; ++i) guest_w8(kSceneFrameBenchPanorama + 16 + i, static_cast<uint8_t>(1 + i * 7 % 200));
  guest_w32(kBackdropRing, kSceneFrameBenchRing);
  guest_w32(kRingModeFlag, 0);
  {
    GuestCpuState c{};
    c.esp = 0x10FFF00;
    guest_running = &c;
    guest_slice_budget = 0x7FFFFFFF;
    c.eax = 640;
    c.edx = 30;
    c.ebx = 5 * (60 * 256 / 360);
    c.ecx = 0x20000;
    call(c, kSceneSetupBackdropColumns, 0x401000);
  }
  dispatch_table_set(kSceneDrawCarShadow, scene_frame_bench_shadow);
  dispatch_table_set(kDrawCar, scene_frame_bench_car);
  guest_w32(kMainCamera + kCamMainView, kViewDescriptors);
  guest_w32(kMainCamera + kCamMirrorWord, 1);
  guest_w32(kRaceScreenWidth, 640);
  guest_w32(kRaceScreenHeight, 480);
  guest_w32(kDrawDepthRequest, 0xFFFFFFFFu);
  guest_w32(kTsDrawn, kSceneFrameBenchDrawn);
  guest_w32(kTsMirrorDrawn, 4);
  guest_w8(kRaceOptionByte787, 0);  // full detail: tyre marks drawn, the mirror every frame
  // Eight cars along the road ahead, two nodes apart, none in the reserve; an open road of
  // 0x8000 nodes.
  guest_w32(kTsChunkCount, 0x2000);
  guest_w32(kCarsInRace, kSceneFrameBenchCarCount);
  guest_w32(kActiveCarCount, kSceneFrameBenchCarCount);
  guest_w32(kViewedCarIndex, 8);
  for (uint32_t i = 0; i < kSceneFrameBenchCarCount; ++i) {
    const uint32_t car = kSceneFrameBenchCars + kSceneFrameBenchCarBytes * i;
    guest_w32(kCarTable + 4 * i, car);
    guest_w32(kRaceDrawList + 4 * i, car);
    guest_w32(car + car::kMotionKind, 2);
    guest_w32(car + cars_f::kNodeProgress, 0x30000);
  }
  // Tyre marks laid by driven steps: a car sliding on all wheels down the left half of the road
  // from node 3 to node 12, three quarters of a unit a step, the marks ring filled as it goes.
  {
    GuestCpuState c{};
    c.esp = 0x10FFF00;
    guest_running = &c;
    guest_slice_budget = 0x7FFFFFFF;
    call(c, kSceneResetSkidMarks, 0x401000);
    const uint32_t slider = kSceneFrameBenchCars + kSceneFrameBenchCarBytes * kSceneFrameBenchCarCount;
    guest_w32(slider + cars_f::kFrontSkid, 0x500000);
    guest_w32(slider + cars_f::kRearSkid, 0x500000);
    guest_w8(slider + cars_f::kFrontSlide, 1);
    guest_w8(slider + cars_f::kRearSlide, 1);
    const int32_t a = scene_frame_bench_fx(4.0) >> 10, b = scene_frame_bench_fx(1.6) >> 10;
    for (uint32_t step = 0; step < 96u; ++step) {
      const double z = 24.0 + 0.75 * step;
      guest_w32(slider + car::kNode, static_cast<uint32_t>(z / 8.0));
      c.eax = slider;
      call_stdcall(c, kSceneLayTyreMarks, 0x401000,
                   {0, 0, static_cast<uint32_t>(a), static_cast<uint32_t>(b), 0, 0,
                    static_cast<uint32_t>(scene_frame_bench_fx(-1.5 + 0.01 * step)), 0,
                    static_cast<uint32_t>(scene_frame_bench_fx(z))});
    }
  }
  made = true;
}

void BM_scene_race_frame_640x480(benchmark::State& state) {
  scene_frame_bench_frame_setup();
  GuestCpuState c{};
  c.esp = 0x10FFFF0;
  guest_running = &c;
  g_scene_frame_bench_cars_drawn = 0;
  uint64_t frames = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    // What the step between frames leaves: the emission's counts of the window rebuild and the
    // cars' nodes set again by the car update loop.
    guest_w32(kTsObjectsHandled, kSceneFrameBenchObjectCount);
    guest_w32(kTsObjectPointCount, 4 * kSceneFrameBenchObjectCount);
    guest_w32(kTsObjectFirst, 0);
    for (uint32_t i = 0; i < kSceneFrameBenchCarCount; ++i) {
      const uint32_t car = kSceneFrameBenchCars + kSceneFrameBenchCarBytes * i;
      guest_w32(car + cars_f::kTableNodeAhead, 4 + 2 * i);
      guest_w32(car + cars_f::kTableNodeBehind, 4 + 2 * i);
    }
    call(c, kDrawRaceFrame, 0x401000);
    ++frames;
    benchmark::DoNotOptimize(guest_r8(kSceneFrameBenchPixels + 640 * 300 + 320));
  }
  uint32_t covered = 0;
  for (uint32_t i = 0; i < 640 * 480; ++i) covered += guest_r8(kSceneFrameBenchPixels + i) != 0;
  state.counters["pixels_covered"] = covered;
  // How many colours the picture holds (sky fill, panorama, road and wall textures, signs, cars).
  bool seen[256] = {};
  uint32_t colours = 0;
  for (uint32_t i = 0; i < 640 * 480; ++i) {
    const uint8_t v = guest_r8(kSceneFrameBenchPixels + i);
    if (!seen[v]) ++colours;
    seen[v] = true;
  }
  state.counters["colours"] = colours;
  uint32_t marks = 0;
  for (uint32_t n = 0; n < kTyreMarkRecords; ++n)
    marks += guest_r32(tyre_mark_record(n) + kTmFrontFlag) != 0 || guest_r32(tyre_mark_record(n) + kTmRearFlag) != 0;
  state.counters["mark_records"] = marks;
  state.counters["cars_per_frame"] = frames ? static_cast<double>(g_scene_frame_bench_cars_drawn) / static_cast<double>(frames) : 0;
}
BENCHMARK(BM_scene_race_frame_640x480)->Unit(benchmark::kMillisecond);

}  // namespace
