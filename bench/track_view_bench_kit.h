#pragma once
// The synthetic race view the track-drawing and race-frame benchmarks draw at 640x480: a straight
// open road of 28 chunks (ten near, eighteen far) with both side walls and 20 track-side signs,
// the camera before its first cross-section, and the 640x480 8-bit target (or a wider one, as the
// widescreen view draws it: the projection's centre in the middle of the wider target and the same
// focal length, so the field of view widens with it). The polygon routine
// table's slots, the track quad drawer (one tile of the whole texture), the chunk slot look-up and
// the visibility tests are stand-ins; cars and models are left to the benchmark.
#include <cmath>
#include <cstdlib>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_context.h"
#include "game/lib/r3d/r3d_texmap.h"
#include "game/scene/scene_draw.h"
#include "game/scene/scene_draw_neighbours.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"

namespace track_view_bench {


// The pixels have 0x200000 bytes before the shapes begin, which at 480 rows leaves room for a
// width of up to 4369.
inline constexpr uint32_t kTrackViewBenchPixels = 0x6100000, kTrackViewBenchRows = 0x60F0000;
inline constexpr uint32_t kTrackViewBenchShapes = 0x6300000, kTrackViewBenchCorners = 0x6310000;
inline constexpr uint32_t kTrackViewBenchSlot = 0x6320000, kTrackViewBenchTiles = 0x6321000;
inline constexpr uint32_t kTrackViewBenchObjects = 0x6322000, kTrackViewBenchTypes = 0x6323000;
inline constexpr uint32_t kTrackViewBenchTable = 0x6324000, kTrackViewBenchWindow = 0x6326000;
// Guest addresses for the polygon table to hold, because guest code calls through addresses and
// not C++ pointers. Setup binds routines to entries 0, 1 and 3.
inline constexpr uint32_t kTrackViewBenchStandIns[5] = {0x4ACE80, 0x4ACE90, 0x4ACEA0, 0x4ACEB0, 0x4ACEC0};
inline constexpr uint32_t kTrackViewBenchDrawn = 28, kTrackViewBenchObjectCount = 20;

// Converts to 16.16 fixed point with rounding, so 1.5 becomes 98304. The value must stay within
// about 32767 either way; the farthest point in the scene is at 896.
inline int32_t track_view_bench_fx(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }
inline void track_view_bench_point(uint32_t at, double x, double y, double z) {
  guest_w32(at, static_cast<uint32_t>(track_view_bench_fx(x)));
  guest_w32(at + 4, static_cast<uint32_t>(track_view_bench_fx(y)));
  guest_w32(at + 8, static_cast<uint32_t>(track_view_bench_fx(z)));
}

inline void track_view_bench_nothing(GuestCpuState& c) { ret(c); }
inline void track_view_bench_visible(GuestCpuState& c) { ret_eax(c, 1); }
// The tyre-mark drawing removes its two stack arguments.
inline void track_view_bench_no_marks(GuestCpuState& c) { ret(c, 8); }
// Every chunk gets the same slot, so the wall flags and surface rows written once in setup hold
// for the whole road.
inline void track_view_bench_slot(GuestCpuState& c) { ret_eax(c, kTrackViewBenchSlot); }
// Turns register arguments into the stack arguments the rasterizer takes. A zero shape draws
// nothing but still returns to the caller.
inline void track_view_bench_shape_quad(GuestCpuState& c) {
  if (c.eax != 0) call_args(c, kRasterDrawShapeQuad, kTrackViewBenchStandIns[0], {c.eax, c.edx});
  ret(c);
}
inline void track_view_bench_tile(GuestCpuState& c) {
  if (c.eax != 0) call_args(c, kRasterTexQuad, kTrackViewBenchStandIns[1], {c.eax, c.edx, c.ebx});
  ret(c);
}
inline void track_view_bench_shape_tris(GuestCpuState& c) {
  if (c.eax != 0) call_args(c, kRasterDrawShapeTris, kTrackViewBenchStandIns[3], {c.eax, c.edx});
  ret(c);
}
// The track quad as one tile of the whole texture.
inline void track_view_bench_quad(GuestCpuState& c) {
  // The return address is at esp and the first stack argument, at esp + 4, is not used here. The
  // ret at the end removes all four stack arguments, 16 bytes, even when nothing is drawn.
  const uint32_t texture = c.eax, corners = guest_r32(c.esp + 8), screen = guest_r32(c.esp + 12);
  const int32_t near = guest_rs32(c.esp + 16);
  // Compares the depths of corners 0 and 3, the places where the polygon lambda in setup puts the
  // farther cross-section. A quad that merely straddles the near distance is therefore still
  // drawn.
  const bool too_near = guest_rs32(guest_r32(corners) + 8) < near && guest_rs32(guest_r32(corners + 12) + 8) < near;
  // The clip test runs only for quads that pass the depth test, and any of its low three result
  // bits rejects the quad.
  if (!too_near && (call_args(c, kRasterPolyOutsideClip, kTrackViewBenchStandIns[4], {4, screen}) & 7) == 0) {
    // One less than the size, so the corners land on the last texel and not past it: a 64-texel
    // side gives 63, stored as 63 << 16.
    const int32_t w = guest_rs16(texture + 4) - 1, h = guest_rs16(texture + 6) - 1;
    const int32_t uv[8] = {0, 0, w, 0, w, h, 0, h};
    // One scratch block is shared by all quads and rewritten each time, so its contents matter
    // only until the raster call below returns.
    for (uint32_t i = 0; i < 8; ++i) guest_w32(kTrackViewBenchCorners + 4 * i, static_cast<uint32_t>(uv[i] << 16));
    call_args(c, kRasterTexQuad, kTrackViewBenchStandIns[4], {texture, kTrackViewBenchCorners, screen});
  }
  ret(c, 16);
}

// Each shape needs a 16-byte header and 4096 pixels, 4112 bytes, which fits the 4352-byte spacing.
inline uint32_t track_view_bench_shape(uint32_t k) { return kTrackViewBenchShapes + 0x1100 * k; }

inline void track_view_bench_setup(bool stand_in_tyre_marks, uint32_t width = 640) {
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
  dispatch_table_set(kTrackChunkSlot, track_view_bench_slot);
  dispatch_table_set(kViewQuadVisible, track_view_bench_visible);
  dispatch_table_set(kViewQuadVisibleClipped, track_view_bench_visible);
  dispatch_table_set(kTrackDrawQuad, track_view_bench_quad);
  // With false, this address keeps whatever the registrations above gave it, so the caller can
  // time the marks too.
  if (stand_in_tyre_marks) dispatch_table_set(kSceneDrawTyreMarks, track_view_bench_no_marks);
  dispatch_table_set(kSceneDrawChunkCars, track_view_bench_nothing);
  dispatch_table_set(kSceneDrawTracksideObject, track_view_bench_nothing);
  dispatch_table_set(kTrackViewBenchStandIns[0], track_view_bench_shape_quad);
  dispatch_table_set(kTrackViewBenchStandIns[1], track_view_bench_tile);
  dispatch_table_set(kTrackViewBenchStandIns[3], track_view_bench_shape_tris);
  for (uint32_t s = 0; s < 4; ++s) guest_w32(kPolyRoutineTable + 4 * s, kTrackViewBenchStandIns[s == 2 ? 1 : s]);
  track_tables_write();
  guest_w8(kPixelFormatBits + kFormat8, 8);

  // Textures: 64x64 8-bit patterns for the road halves, the walls and the signs.
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t s = track_view_bench_shape(k);
    guest_w8(s, kFormat8);
    guest_w16(s + 4, 64);
    guest_w16(s + 6, 64);
    // Diagonal stripes of 16 colours, in a separate range for each shape: 1 to 16, 41 to 56, 81 to
    // 96 and 121 to 136. None is 0, so a drawn pixel can be told from a cleared one when coverage
    // is counted.
    for (uint32_t i = 0; i < 64 * 64; ++i) guest_w8(s + 16 + i, static_cast<uint8_t>(40 * k + 1 + (i % 64 + i / 64) % 16));
  }
  for (uint32_t col = 0; col < 8; ++col) {
    // Rows 3 and 4 must match the surface rows put in the chunk slot below, which send surface 0
    // to the first road texture and surface 1 to the second.
    guest_w32(kTrackTextures + 32 * 3 + 4 * col, track_view_bench_shape(0));
    guest_w32(kTrackTextures + 32 * 4 + 4 * col, track_view_bench_shape(1));
    guest_w32(kTrackTextures + 32 * 34 + 4 * col, track_view_bench_shape(2));
  }
  // All 256 entries hold the sign's shape, so any object texture number finds a valid one.
  for (uint32_t w = 0; w < 256; ++w) guest_w32(kObjectTextures + 4 * w, track_view_bench_shape(3));
  guest_w8(kTrackViewBenchSlot + kCsWallFlags, kWallFirstSide | kWallSecondSide | 2);
  guest_w8(kTrackViewBenchSlot + kCsSurfaceRows, 3);
  guest_w8(kTrackViewBenchSlot + kCsSurfaceRows + 1, 4);

  // Two chunk kinds: near (four cross-sections) and far (one); two polygons per cross-section.
  for (uint32_t kind = 1; kind <= 2; ++kind) {
    const uint32_t k = kChunkKinds + kChunkKindBytes * kind;
    const bool far = kind == 2;
    guest_w32(k + kCkPoints, far ? 11 : 44);
    guest_w32(k + kCkPolygons, far ? 2 : 8);
    // Near chunks use polygons 0 to 7 and far chunks 8 and 9, which relies on the order of the
    // polygon calls below.
    guest_w32(k + kCkFirstPolygon, far ? 8 : 0);
    for (uint32_t r = 0; r < 4; ++r) {
      // Point numbers count from the chunk's first point. The last near row joins 33 to 44, and 44
      // is one past the chunk's own points: it is the first cross-section of the next chunk, so
      // chunks must lie back to back in the point buffer. Far chunks repeat the single pair 0 and
      // 11 in all four rows.
      const uint32_t a = far ? 0 : 11 * r, b = far ? 11 : 11 * (r + 1);
      guest_w8(k + kCkSideFirst + 2 * r, static_cast<uint8_t>(a + 5));
      guest_w8(k + kCkSideFirst + 2 * r + 1, static_cast<uint8_t>(b + 5));
      guest_w8(k + kCkSideSecond + 2 * r, static_cast<uint8_t>(a + 10));
      guest_w8(k + kCkSideSecond + 2 * r + 1, static_cast<uint8_t>(b + 10));
    }
  }
  uint32_t index = 0;
  // Writes the next polygon in the table, with corners ordered far, near, near, far. For a = 0 and
  // b = 11 the left half is 16, 5, 0, 11 and the right half 11, 0, 10, 21, so both share the
  // centre edge 0 to 11.
  const auto polygon = [&](uint32_t a, uint32_t b, uint8_t surface, uint8_t nodes, bool left) {
    const uint32_t p = kTrackPolygons + kTrackPolygonBytes * index++;
    const uint8_t c[4] = {static_cast<uint8_t>(b + (left ? 5 : 0)), static_cast<uint8_t>(a + (left ? 5 : 0)),
                          static_cast<uint8_t>(a + (left ? 0 : 10)), static_cast<uint8_t>(b + (left ? 0 : 10))};
    for (uint32_t i = 0; i < 4; ++i) guest_w8(p + i, c[i]);
    guest_w8(p + kTpSurface, surface);
    guest_w32(p + kTpTile, kTrackViewBenchTiles);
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
  // Runs one chunk past the drawn count: chunk 28 has a single cross-section, there to close the
  // far edge of chunk 27.
  for (uint32_t k = 0; k <= kTrackViewBenchDrawn; ++k) {
    const bool far = k >= 10;
    // Near chunks have a cross-section every 8 units and far ones every 32, as k always advances
    // four nodes. In each, point 0 is the centre, 1 to 5 run left to -5 and 6 to 10 run right to
    // 5.
    const uint32_t rows = k == kTrackViewBenchDrawn ? 1 : (far ? 1 : 4);
    guest_w8(kTrackChunks + kTrackChunkBytes * k + kTcKind, far ? 2 : 1);
    guest_w16(kTrackChunks + kTrackChunkBytes * k + kTcFirst, static_cast<uint16_t>(next));
    guest_w16(kTrackChunks + kTrackChunkBytes * k + kTcCount, static_cast<uint16_t>(11 * rows));
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t j = 0; j <= 10; ++j)
        track_view_bench_point(kTrackPointBuffer + 12 * next++, j == 0 ? 0.0 : (j <= 5 ? -1.0 * j : 1.0 * (j - 5)), 0.0,
                               8.0 * (4 * k + r));
  }
  // Comes to 440 near points, 198 far ones and 11 closing ones, 649 in all.
  guest_w32(kTrackPointTotal, next);
  guest_w32(kTsWindowFirstChunk, 0);

  // Twenty signs two units wide on the right half, one every five nodes.
  guest_w32(kTrackFirstObjectPtr, kTrackViewBenchObjects);
  guest_w32(kTsObjectTypes, kTrackViewBenchTypes);
  guest_w8(kTrackViewBenchTypes + kTotForm, 4);
  for (uint32_t i = 0; i < kTrackViewBenchObjectCount; ++i) {
    const uint32_t o = kTrackViewBenchObjects + kTrackObjectBytes * i;
    // Sign 0 stands at node 3, z = 24, and sign 19 at node 98, z = 784, inside the road's end at
    // 896. Its four points take 48 bytes, going round from the top left corner to the bottom left.
    const double z = 8.0 * (5 * i + 3);
    guest_w32(o + kToNode, 5 * i + 3);
    guest_w8(o + kToDrawOrder, 1);
    track_view_bench_point(kObjectPointBuffer + 48 * i, 1.0, 1.5, z);
    track_view_bench_point(kObjectPointBuffer + 48 * i + 12, 3.0, 1.5, z);
    track_view_bench_point(kObjectPointBuffer + 48 * i + 24, 3.0, 0.0, z);
    track_view_bench_point(kObjectPointBuffer + 48 * i + 36, 1.0, 0.0, z);
  }
  // An all-ones word follows the last sign's record as an end mark, beyond the 20 counted objects.
  guest_w32(kTrackViewBenchObjects + kTrackObjectBytes * kTrackViewBenchObjectCount, 0xFFFFFFFFu);
  guest_w32(kTsObjectCount, kTrackViewBenchObjectCount);

  // The camera two units up, four units before the first cross-section, looking along +z.
  guest_w32(kCurrentCamera, kMainCamera);
  guest_w32(kCurrentViewMatrix, kMainCamera + kCamPrimaryMatrix);
  // Indexes 0, 4 and 8 are the diagonal, so this is the identity matrix with 1.0 as 0x10000.
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kMainCamera + kCamPrimaryMatrix + 4 * i, i % 4 == 0 ? 0x10000 : 0);
  track_view_bench_point(kMainCamera + kCamViewPosition, 0.0, 2.0, -4.0);
  guest_w32(kMainCamera + kCamNode, 2);
  guest_w32(kCurrentViewDescriptor, kViewDescriptors);
  guest_w32(kViewDescriptors + kVdWindowPtr, kTrackViewBenchWindow);
  guest_w32(kTrackViewBenchWindow + kVwDrawnWidth, width);
  guest_w32(kTrackViewBenchWindow + kVwDrawnHeight, 480);
  guest_w32(kNearDepthUnshifted, 0x8000);
  guest_w32(kNearLateralLimit, 0x7FFFFFFF);
  guest_w32(kNearVerticalLimit, 0x7FFFFFFF);
  guest_w32(kProjTable, kTrackViewBenchTable);
  guest_w32(kProjFocalX, 320);
  // At 640 the centre equals the focal length, giving 45 degrees to each side; a wider target
  // moves only the centre, so its sides see more.
  guest_w32(kProjCentreX, width / 2);
  guest_w32(kProjCentreY, 240);
  // Holds focal length over depth in 16.16: entry 320 is exactly 1.0. Entries below 10 reuse the
  // value for 10, which avoids dividing by zero and caps the scale at 32.
  for (uint32_t k = 0; k < 1024; ++k)
    guest_w32(kTrackViewBenchTable + 4 * k, static_cast<uint32_t>((320 << 16) / static_cast<int32_t>(k < 10 ? 10 : k)));

  // The 8-bit target, 480 rows.
  for (uint32_t y = 0; y < 480; ++y) guest_w32(kTrackViewBenchRows + 4 * y, width * y);
  guest_w32(kDrawContext + kBmpWidth, width);
  guest_w32(kDrawContext + kBmpHeight, 480);
  guest_w8(kDrawContext + kBmpBits, 8);
  guest_w8(kDrawContext + kBmpFormat, kFormat8);
  guest_w32(kDrawContext + kBmpRowLength, width);
  guest_w32(kDrawContext + kBmpRowTable, kTrackViewBenchRows);
  guest_w32(kDrawContext + kBmpImage, kTrackViewBenchPixels);
  guest_w32(kDrawContext + kBmpClipRight, width);
  guest_w32(kDrawContext + kBmpClipBottom, 480);
}

}  // namespace track_view_bench
