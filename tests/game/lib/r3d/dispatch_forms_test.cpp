// The fifteen polygon dispatchers: which index lists each reads and how far it moves the
// cursors, the argument layout it hands its rasterizer, that the three modes of a form differ
// only in the rasterizer, and the object drawer reaching them through its routine rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/lib/r3d/r3d.h"
#include "tests/game/lib/r3d/dispatch_fixture.h"

namespace {

using namespace dispatch_test;

// Runs polygon dispatchers over index lists in guest memory and compares the rasterizer calls
// recorded in `calls` with a prediction. A row of kDispatchers gives address, form and rasterizer,
// and expected_calls turns the form into the points and coordinates to expect. The last test goes
// one level up and lets the object drawer choose the dispatcher from a polygon's flag word. A run
// moves the list cursors, so they are put back before the next one.
enum class Form { kTriangle, kQuadSplit, kQuad, kImageSplit, kImage };

struct Dispatcher {
  const char* name;
  uint32_t address;
  Form form;
  uint32_t rasterizer;
};

// Three consecutive rows per form, opaque first; the tests take rows as 3 * form + m or by number,
// so the order matters. Shadow and keyed do not keep one order: row 1 is the triangle's shadow,
// row 4 the split quad's keyed one.
const Dispatcher kDispatchers[] = {
    {"obj3d_poly_tri", kObj3dPolyTri, Form::kTriangle, kRasterTexTriangleInt},
    {"obj3d_poly_tri_shadow", kObj3dPolyTriShadow, Form::kTriangle, kRasterTexTriangleShadowInt},
    {"obj3d_poly_tri_keyed", kObj3dPolyTriKeyed, Form::kTriangle, kRasterTexTriangleKeyedInt},
    {"obj3d_poly_quad_split", kObj3dPolyQuadSplit, Form::kQuadSplit, kRasterTexTriangleInt},
    {"obj3d_poly_quad_split_keyed", kObj3dPolyQuadSplitKeyed, Form::kQuadSplit, kRasterTexTriangleKeyedInt},
    {"obj3d_poly_quad_split_shadow", kObj3dPolyQuadSplitShadow, Form::kQuadSplit, kRasterTexTriangleShadowInt},
    {"obj3d_poly_quad", kObj3dPolyQuad, Form::kQuad, kRasterTexQuad},
    {"obj3d_poly_quad_keyed", kObj3dPolyQuadKeyed, Form::kQuad, kRasterTexQuadKeyed},
    {"obj3d_poly_quad_shadow", kObj3dPolyQuadShadow, Form::kQuad, kRasterTexQuadShadow},
    {"obj3d_poly_image_split", kObj3dPolyImageSplit, Form::kImageSplit, kRasterDrawShapeTrisIndexed},
    {"obj3d_poly_image_split_shadow", kObj3dPolyImageSplitShadow, Form::kImageSplit, kRasterDrawShapeTrisShadowIdx},
    {"obj3d_poly_image_split_keyed", kObj3dPolyImageSplitKeyed, Form::kImageSplit, kRasterDrawShapeTrisIndexedKeyed},
    {"obj3d_poly_image", kObj3dPolyImage, Form::kImage, kRasterDrawShapeQuad},
    {"obj3d_poly_image_shadow", kObj3dPolyImageShadow, Form::kImage, kRasterDrawShapeQuadShadow},
    {"obj3d_poly_image_keyed", kObj3dPolyImageKeyed, Form::kImage, kRasterDrawShapeQuadKeyed},
};

// The texture lists read as {7, 2, 11, 5} and the vertex lists as {9, 4, 14, 1} (fixture).
std::vector<Call> expected_calls(const Dispatcher& d) {
  auto tex = [](std::vector<uint32_t> e, int shift = 0) { return DispatchTest::tex_of(e, shift); };
  auto pts = [](std::vector<uint32_t> v) { return DispatchTest::pts_of(v); };
  switch (d.form) {
    case Form::kTriangle: return {{d.rasterizer, {}, tex({7, 2, 11}), pts({9, 4, 14})}};
    case Form::kQuadSplit:
      // The quad is cut along the diagonal from its first to its third corner: entries 0, 1, 2 and
      // then 2, 3, 0. From {7, 2, 11, 5} the second triangle therefore takes {11, 5, 7}.
      return {{d.rasterizer, {}, tex({7, 2, 11}), pts({9, 4, 14})}, {d.rasterizer, {}, tex({11, 5, 7}), pts({14, 1, 9})}};
    case Form::kQuad: return {{d.rasterizer, {}, tex({7, 2, 11, 5}, 16), pts({9, 4, 14, 1})}};
    // This form hands over the addresses of the screen points and of the vertex list themselves,
    // so the arguments are predicted whole and no arrays are.
    case Form::kImageSplit: return {{d.rasterizer, {kImage, kScreen, kVertexList}, {}, {}}};
    case Form::kImage: return {{d.rasterizer, {}, {}, pts({9, 4, 14, 1})}};
  }
  return {};
}

class DispatchFormsTest : public DispatchTest {};

TEST_F(DispatchFormsTest, EachDispatcherHandsItsRasterizerThePolygonsPointsAndCoordinates) {
  for (const Dispatcher& d : kDispatchers) {
    calls.clear();
    set_lists({7, 2, 11, 5}, {9, 4, 14, 1});
    cpu.ebx = 0x11;
    cpu.esi = 0x22;
    cpu.edi = 0x33;
    cpu.ebp = 0x44;
    const uint32_t esp = cpu.esp;
    call_routine(d.address);
    EXPECT_EQ(cpu.esp, esp) << d.name;
    EXPECT_EQ(cpu.ebx + cpu.esi + cpu.edi + cpu.ebp, 0xAAu) << d.name << " keeps ebx, esi, edi, ebp";
    std::vector<Call> want = expected_calls(d);
    ASSERT_EQ(calls.size(), want.size()) << d.name;
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(calls[i].rasterizer, want[i].rasterizer) << d.name;
      if (d.form != Form::kImageSplit) {
        EXPECT_EQ(calls[i].args[0], kImage) << d.name << ": the image first";
        EXPECT_EQ(calls[i].tex, want[i].tex) << d.name << " call " << i;
        EXPECT_EQ(calls[i].pts, want[i].pts) << d.name << " call " << i;
      } else {
        EXPECT_EQ(calls[i].args, want[i].args) << d.name;
      }
    }
    // The cursors: advanced by 4 after each index but the last.
    const uint32_t tex_moved = guest_r32(kDrawTextureList) - kTexList, vertex_moved = guest_r32(kDrawVertexList) - kVertexList;
    // Three indices mean two steps, 8 bytes; four mean three steps, 12. The split quad also stops
    // at 12, although its second triangle closes on entry 0. Both image forms leave the texture
    // cursor alone.
    const uint32_t expect_tex = d.form == Form::kTriangle ? 8 : d.form == Form::kImageSplit || d.form == Form::kImage ? 0 : 12;
    // The whole-image form does read the four vertex indices, hence 12 here and 0 above; the split
    // one passes the list's address on and moves nothing.
    const uint32_t expect_vertex = d.form == Form::kTriangle ? 8 : d.form == Form::kImageSplit ? 0 : 12;
    EXPECT_EQ(tex_moved, expect_tex) << d.name;
    EXPECT_EQ(vertex_moved, expect_vertex) << d.name;
  }
}

TEST_F(DispatchFormsTest, TheThreeModesOfAFormPassTheSameArguments) {
  for (size_t form = 0; form < 5; ++form) {
    std::vector<std::vector<Call>> seen;
    for (size_t m = 0; m < 3; ++m) {
      calls.clear();
      set_lists({3, 0, 8, 6}, {2, 12, 5, 7});
      call_routine(kDispatchers[3 * form + m].address);
      for (Call& c : calls) {
        // The rasterizer is the one difference allowed between modes, so it is blanked before the
        // calls are compared. Image-split calls keep their full argument list, as they record no
        // arrays.
        c.rasterizer = 0;
        // Array arguments live in each call's frame; their contents are compared instead.
        if (!c.tex.empty() || !c.pts.empty()) c.args.resize(1);
      }
      seen.push_back(calls);
    }
    EXPECT_EQ(seen[0], seen[1]) << kDispatchers[3 * form].name;
    EXPECT_EQ(seen[0], seen[2]) << kDispatchers[3 * form].name;
  }
}

TEST_F(DispatchFormsTest, QuadrilateralFormsMakeTexelsSixteenSixteenAndTrianglesKeepThem) {
  // Only texture point 0 is set, and the texture indices below are all 0. The quad's dispatcher
  // must shift it, 3 to 0x30000 and 5 to 0x50000, while the triangle's passes 3 and 5 unchanged.
  guest_w32(kTexCoords, 3);
  guest_w32(kTexCoords + 4, 5);
  set_lists({0, 0, 0, 0}, {0, 1, 2, 3});
  call_routine(kObj3dPolyQuadShadow);
  set_lists({0, 0, 0}, {0, 1, 2});
  call_routine(kObj3dPolyTriShadow);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].tex[0], 0x30000);
  EXPECT_EQ(calls[0].tex[1], 0x50000);
  EXPECT_EQ(calls[1].tex[0], 3);
  EXPECT_EQ(calls[1].tex[1], 5);
}

// The object drawer picks the dispatcher from its five routine rows and reaches it by address;
// the rows here hold one form each, modes in the order opaque, keyed, shadow.
TEST_F(DispatchFormsTest, TheObjectDrawerReachesTheDispatchersThroughItsRows) {
  install_routines(r3d_routines, r3d_routine_count);
  const uint32_t rows[5][3] = {
      {kObj3dPolyTri, kObj3dPolyTriKeyed, kObj3dPolyTriShadow},
      {kObj3dPolyQuad, kObj3dPolyQuadKeyed, kObj3dPolyQuadShadow},
      {kObj3dPolyQuadSplit, kObj3dPolyQuadSplitKeyed, kObj3dPolyQuadSplitShadow},
      {kObj3dPolyImage, kObj3dPolyImageKeyed, kObj3dPolyImageShadow},
      {kObj3dPolyImageSplit, kObj3dPolyImageSplitKeyed, kObj3dPolyImageSplitShadow},
  };
  // A row is three 4-byte addresses: r = 3, m = 2 lands at offset 44 and holds the image form's
  // shadow routine.
  for (uint32_t r = 0; r < 5; ++r)
    for (uint32_t m = 0; m < 3; ++m) guest_w32(kTexRowTriangle + 12 * r + 4 * m, rows[r][m]);
  constexpr uint32_t kPolygons = 0x06040000, kMaterials = 0x06041000;
  guest_w32(kDrawPolygons, kPolygons);
  guest_w32(kDrawMaterials, kMaterials);
  guest_w32(kDrawNearReject, 0);
  guest_w32(kDrawAltRows, 0);
  // Material 1, matching the 1u << 16 in the flag word; it has an image and no handler, so the
  // polygon goes on to a textured routine.
  guest_w32(kMaterials + kObjMatBytes + kObjMatImage, kImage);
  guest_w32(kMaterials + kObjMatBytes + kObjMatHandler, 0);
  guest_w32(kPolygons + kPolyVertexList, kVertexList);
  guest_w32(kPolygons + kPolyTextureList, kTexList);
  struct Case {
    uint32_t count, flags, mode;
    Dispatcher d;
  } cases[] = {
      {3, 0, 2, kDispatchers[1]},
      {4, kPolySecondRows, 0, kDispatchers[6]},
      {4, kPolySecondRows | kPolyFlatQuad, 1, kDispatchers[4]},
      {4, 0, 2, kDispatchers[13]},
      {4, kPolyFlatQuad, 0, kDispatchers[9]},
  };
  for (const Case& k : cases) {
    calls.clear();
    // Zeroed so that the expected points can only come from the drawer loading the cursors from
    // the polygon record.
    guest_w32(kDrawTextureList, 0);
    guest_w32(kDrawVertexList, 0);
    // Vertex count in the low bits, mode from bit 3, material number from bit 16. Count 3 with
    // mode 2 gives 3 | 0x10 = 0x13 before the other flags are added.
    guest_w32(kPolygons + kPolyFlags, k.count | kPolyTextured | kPolyNoFacing | k.mode << 3 | 1u << 16 | k.flags);
    call_routine(kDrawObject, {0});
    const std::vector<Call> want = expected_calls(k.d);
    ASSERT_EQ(calls.size(), want.size()) << k.d.name;
    EXPECT_EQ(calls[0].rasterizer, k.d.rasterizer) << k.d.name;
    EXPECT_EQ(calls[0].pts, want[0].pts) << k.d.name;
    EXPECT_EQ(calls[0].tex, want[0].tex) << k.d.name;
  }
}

}  // namespace

namespace {

}  // namespace
