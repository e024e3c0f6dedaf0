// The object polygon pipeline: the depth sort against std::sort, the per-polygon tests at their
// boundaries, draw_object's rejection, handlers, textured rows and links, and a whole object drawn
// through the real pipeline with fills that record their points.
#include <algorithm>
#include <random>

#include "game/lib/r3d/r3d_draw_kind.h"
#include "tests/game/lib/r3d/r3d_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/data/model_file_writer.h"

using namespace r3d_test;
namespace mf = model_file;

namespace {
// Runs the routines that sort, reject, choose and draw an object's polygons, with recorders in
// place of the routines that put pixels down. A drawing test builds a small model, turns it into
// an object with object(), writes depths and screen points straight into it with place(), and
// starts the drawing. Flat polygons and lines then show up in `fills`, textured ones in
// `textured`, and the value a recorder returns tells which one ended the call. The shell sort, the
// boundary tests and the thick line need no object and work on scratch memory or plain arguments;
// the last two tests check tables only.
constexpr uint32_t kKeys = kScratch, kValues = kScratch + 0x4000, kList = kScratch + 0x8000;
constexpr uint32_t kTable = kScratch + 0x10000, kOut = kScratch + 0xC000;
constexpr uint32_t kTexRoutine = 0x4A5000;  // fakes of the textured routines: 15 of them, 16 apart
constexpr uint32_t kHandler = 0x4A6000;

class R3dDrawTest : public R3dTest {
 protected:
  void SetUp() override {
    R3dTest::SetUp();
    install_draw_fakes();
    // An 8-bit context whose palette the test picks (beyond the contract's direct-colour cases).
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = arg<0>(c) & 0xFF; });
    put_words(kIdentityMatrix, {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000});
    put_vec(kObjectStartPosition, 0, 0, 0);
    for (uint32_t i = 0; i < 15; ++i) {
      guest_w32(kTexRowTriangle + 4 * i, kTexRoutine + 16 * i);
      FakeRoutine& f = fake_routine(kTexRoutine + 16 * i);
      // Returns 0x70 plus its number, so the result of a draw names the routine: row 2, slot 1 is
      // number 7 and gives 0x77. The two globals are read during the call, while they still
      // describe this polygon.
      f.body = [this, i](GuestCpuState& c) {
        textured.push_back({i, c.eax, c.edx, guest_r32(kDrawImage), guest_r32(kDrawTextureList)});
        c.eax = 0x70 + i;
      };
    }
  }
  uint32_t object(const mf::Model& m, uint32_t options = 0) {
    const uint32_t data = place_block(mf::write(m));
    call_routine(kObj3dPrepareModel, {data, 0});
    // The create routine takes its arguments in registers, here the model, 0 and the options, and
    // returns the object's address in eax.
    cpu.eax = data;
    cpu.edx = 0;
    cpu.ebx = options;
    call_routine(kObj3dCreate);
    return cpu.eax;
  }
  // Writes view-space depths and screen points of an object's vertices directly.
  static void place(uint32_t obj, const std::vector<std::array<int32_t, 3>>& xyz) {
    for (size_t i = 0; i < xyz.size(); ++i) {
      const uint32_t k = static_cast<uint32_t>(i);
      // View and screen positions are written independently, so no projection has to run and the
      // two need not agree. Vertices beyond the end of xyz keep what they had.
      put_vec(guest_r32(obj + kObjView) + 12 * k, 0, 0, xyz[i][2]);
      guest_w32(guest_r32(obj + kObjScreen) + 8 * k, static_cast<uint32_t>(xyz[i][0]));
      guest_w32(guest_r32(obj + kObjScreen) + 8 * k + 4, static_cast<uint32_t>(xyz[i][1]));
    }
  }
  // Draws the list, then calls the drawer once more for the last entry to get at its result, using
  // the globals the list's draw left behind. The last polygon is thus recorded twice: {0} gives
  // two records, {0, 1} three.
  uint32_t draw(uint32_t obj, std::vector<int32_t> list) {
    put_words(kList, list);
    call_routine(kObj3dDrawPolygonList, {obj, static_cast<uint32_t>(list.size()), kList});
    return call_routine(kDrawObject, {static_cast<uint32_t>(list.empty() ? 0 : list.back())});
  }
  struct Textured {
    uint32_t routine, eax, edx, image, texture_list;
  };
  std::vector<Textured> textured;
};

TEST_F(R3dDrawTest, ShellSortOrdersKeysAsStdSortDoes) {
  std::mt19937 rng(2);
  for (uint32_t count : {0u, 1u, 2u, 3u, 7u, 64u, 999u, 1000u}) {
    std::uniform_int_distribution<int32_t> d(-50, 50);
    std::vector<int32_t> keys(count), values(count);
    // There are at most 101 distinct keys, of both signs, so the longer lists must hold
    // duplicates; the values remember where each key started.
    for (uint32_t i = 0; i < count; ++i) keys[i] = d(rng) * 1000003, values[i] = static_cast<int32_t>(i);
    put_words(kKeys, keys);
    put_words(kValues, values);
    call_routine(kObj3dShellSort, {count, kKeys, kValues});
    std::vector<int32_t> want = keys;
    std::sort(want.begin(), want.end(), std::greater<>());
    const auto got = get_words(kKeys, count), moved = get_words(kValues, count);
    ASSERT_EQ(got, want) << count;
    // Equal keys may leave the sort in either order, so a value is checked through the key it
    // started with, not against a fixed position.
    for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(keys[static_cast<size_t>(moved[i])], got[i]) << "pairs kept";
  }
  put_words(kKeys, {3, 9, 1, 9});
  put_words(kValues, {0xA, 0xB, 0xC, 0xD});
  call_routine(kObj3dShellSort, {4, kKeys, kValues});
  EXPECT_EQ(get_words(kKeys, 4), (std::vector<int32_t>{9, 9, 3, 1}));
}

// Polygon p is the triangle p, p + 1, p + 2, so n polygons need n + 2 vertices and neighbours
// share two. They start unlinked and with the facing test off, all on the material with colour
// 0x44.
mf::Model strip(uint32_t polygons) {
  mf::Model m;
  for (uint32_t i = 0; i < polygons + 2; ++i) m.vertices.push_back({0, 0, 0});
  for (uint32_t p = 0; p < polygons; ++p) m.polygons.push_back({kPolyNoFacing, {p, p + 1, p + 2}, {}, -1, 0});
  m.materials.push_back({"flat", "", 0x44});
  return m;
}

TEST_F(R3dDrawTest, DepthSortKeysTheFirstTwoDepthsOfAtMostAThousandPolygons) {
  const uint32_t obj = object(strip(1500));
  std::mt19937 rng(3);
  std::vector<std::array<int32_t, 3>> pts(1502);
  for (auto& p : pts) p = {0, 0, static_cast<int32_t>(rng() % 100000)};
  place(obj, pts);
  std::vector<int32_t> list(1500);
  for (int i = 0; i < 1500; ++i) list[i] = 1499 - i;
  put_words(kList, list);
  call_routine(kObj3dDepthSort, {obj, 1500, kList});
  const auto got = get_words(kList, 1500);
  auto key = [&](int32_t p) { return pts[p][2] + pts[p + 1][2]; };
  std::vector<int32_t> keys_got, keys_want;
  // Keys are compared instead of polygon numbers, since two polygons may have the same depth sum.
  for (int i = 0; i < 1000; ++i) keys_got.push_back(key(got[i])), keys_want.push_back(key(list[i]));
  std::sort(keys_want.begin(), keys_want.end(), std::greater<>());
  EXPECT_EQ(keys_got, keys_want);
  // Entries from 1000 on must stay where they were, even where they lie deeper than sorted ones.
  EXPECT_EQ(std::vector<int32_t>(got.begin() + 1000, got.end()), std::vector<int32_t>(list.begin() + 1000, list.end()));
  // Two or three entries: insertion only, equal keys keep their order; one entry is not sorted.
  place(obj, {{0, 0, 5}, {0, 0, 5}, {0, 0, 9}, {0, 0, 9}});
  // Polygon 0 has the key 5 + 5 = 10 and polygon 1 has 5 + 9 = 14; the third vertex does not
  // count.
  put_words(kList, {0, 1});
  call_routine(kObj3dDepthSort, {obj, 2, kList});
  EXPECT_EQ(get_words(kList, 2), (std::vector<int32_t>{1, 0}));  // 14 before 10
  place(obj, {{0, 0, 5}, {0, 0, 5}, {0, 0, 5}, {0, 0, 5}, {0, 0, 5}});
  put_words(kList, {2, 0, 1});
  call_routine(kObj3dDepthSort, {obj, 3, kList});
  EXPECT_EQ(get_words(kList, 3), (std::vector<int32_t>{2, 0, 1}));
  // Through the object's own list.
  place(obj, {{0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}});
  guest_w32(obj + kObjListCount, 3);
  put_words(guest_r32(obj + kObjList), {0, 1, 2});
  call_routine(kObj3dSortPolygons, {obj});
  EXPECT_EQ(get_words(guest_r32(obj + kObjList), 3), (std::vector<int32_t>{2, 1, 0}));
}

TEST_F(R3dDrawTest, NearAndFlatnessTestsAtTheirBoundaries) {
  guest_w32(kViewNearDepth, 100);
  const uint32_t view = kScratch + 0x20000;
  guest_w32(kDrawSourceView, view);
  auto depths = [&](std::vector<int32_t> z) {
    for (size_t i = 0; i < z.size(); ++i) put_vec(view + 12 * static_cast<uint32_t>(i), 0, 0, z[i]);
  };
  put_words(kList, {0, 1, 2, 3});
  // A depth equal to the near depth of 100 already counts as near, and only the first `count`
  // entries are looked at: a 100 in fourth place matters with count 4 and not with 3. In the
  // flatness rows a spread of 49 passes, rising or falling, and one of 50 does not.
  struct Row {
    std::vector<int32_t> z;
    uint32_t count, near, flat;
  } rows[] = {
      {{101, 200, 300, 149}, 3, 0, 0},   {{101, 200, 100, 149}, 3, 1, 0}, {{101, 200, 300, 100}, 3, 0, 0},
      {{101, 200, 300, 100}, 4, 1, 0},   {{50, 200, 300, 400}, 0, 0, 0},  {{100, 120, 140, 149}, 4, 1, 1},
      {{100, 120, 140, 150}, 4, 1, 0},   {{149, 140, 120, 100}, 4, 1, 1}, {{1000, 1000, 1000, 1000}, 4, 0, 1},
  };
  for (const Row& r : rows) {
    depths(r.z);
    EXPECT_EQ(call_routine(kObj3dPolyNearTest, {r.count, kList}), r.near) << r.z[0] << " " << r.count;
    EXPECT_EQ(call_routine(kObj3dQuadDepthFlat, {kList}), r.flat) << r.z[0] << " " << r.z[3];
  }
}

// Facing: drawn when (area > 0) matches flag 0x200 clear; 0x100 and 0x400 skip the test.
TEST_F(R3dDrawTest, DrawObjectRejectsByFacingAndNearDepth) {
  mf::Model m = strip(1);
  const uint32_t obj = object(m);
  const uint32_t flags_at = guest_r32(guest_r32(obj + kObjModel) + kModelPolygons);
  // strip() turns the facing test off; the flag bits from 0x100 to 0x800 are cleared so that each
  // row sets just its own.
  const uint32_t base = guest_r32(flags_at) & ~0xF00u;
  // (0,0), (0,10), (10,10): area 100; swapped first and last: -100.
  const std::vector<std::array<int32_t, 3>> positive = {{0, 0, 500}, {0, 10, 500}, {10, 10, 500}};
  const std::vector<std::array<int32_t, 3>> negative = {{10, 10, 500}, {0, 10, 500}, {0, 0, 500}};
  struct Row {
    uint32_t flags;
    bool positive, drawn;
  } rows[] = {{0, true, true},           {0, false, false},          {kPolyReversed, true, false},
              {kPolyReversed, false, true}, {kPolyNoFacing, false, true}, {kPolyNoFacing2, false, true},
              {kPolyNoFacing | kPolyReversed, true, true}};
  for (const Row& r : rows) {
    guest_w32(flags_at, base | r.flags);
    place(obj, r.positive ? positive : negative);
    fills.clear();
    const uint32_t result = draw(obj, {0});
    EXPECT_EQ(fills.size(), r.drawn ? 2u : 0u) << std::hex << r.flags;  // the list's draw and ours
    EXPECT_EQ(result, r.drawn ? 0x5Fu : 1u);
  }
  // Near rejection is the object's flag 0x02; a vertex exactly at the near depth is rejected.
  guest_w32(flags_at, base | kPolyNoFacing);
  // Equal to the depth of all three vertices. With the object's flag clear the polygon is still
  // drawn; setting the flag rejects it.
  guest_w32(kViewNearDepth, 500);
  fills.clear();
  draw(obj, {0});
  EXPECT_EQ(fills.size(), 2u);
  guest_w8(obj + kObjFlags, static_cast<uint8_t>(guest_r8(obj + kObjFlags) | kObjFlagNearReject));
  fills.clear();
  EXPECT_EQ(draw(obj, {0}), 1u);
  EXPECT_TRUE(fills.empty());
}

TEST_F(R3dDrawTest, HandlersTexturedRowsAndFlatFills) {
  mf::Model m = strip(2);
  m.polygons[1].vertices = {0, 1};  // a line
  m.materials.push_back({"tex", "t", 0x55});
  const uint32_t obj = object(m);
  const uint32_t model = guest_r32(obj + kObjModel), polys = guest_r32(model + kModelPolygons);
  place(obj, {{1, 2, 500}, {3, 4, 500}, {5, 6, 500}, {7, 8, 500}});
  // Flat: material pixel value; a line through the line routine.
  fills.clear();
  draw(obj, {0, 1});
  ASSERT_GE(fills.size(), 2u);
  EXPECT_EQ(fills[0].colour, 0x44u);
  EXPECT_EQ(fills[0].points, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 4}, {5, 6}}));
  EXPECT_EQ(fills[1].points, (std::vector<std::pair<int32_t, int32_t>>{{1, 2}, {3, 4}}));
  // Textured without an image: drawn flat.
  guest_w32(polys, kPolyNoFacing | kPolyTextured | 3u | 1u << 16 | 2u << 3);
  fills.clear();
  draw(obj, {0});
  EXPECT_EQ(fills.back().colour, 0x55u);
  EXPECT_TRUE(textured.empty());
  // With an image: the row by count, flag 0x1000, flag 0x2000 and the object's flag 0x40.
  const uint32_t mat1 = guest_r32(obj + kObjMaterials) + kObjMatBytes;
  call_routine(kObj3dSetMaterialImage, {obj, 1, 0xBEEF0});
  // Three vertices take the triangle row even with both polygon flags and the object's set. With
  // four, kPolySecondRows chooses the second pair of rows over the first, and either kPolyFlatQuad
  // or the object's flag is enough for that pair's flat row.
  struct Row {
    uint32_t count, flags;
    bool alt_rows;
    uint32_t row;
  } rows[] = {{3, kPolySecondRows | kPolyFlatQuad, true, kTexRowTriangle},
              {4, kPolySecondRows, false, kTexRowSecond},
              {4, kPolySecondRows | kPolyFlatQuad, false, kTexRowSecondFlat},
              {4, kPolySecondRows, true, kTexRowSecondFlat},
              {4, 0, false, kTexRowFirst},
              {4, kPolyFlatQuad, false, kTexRowFirstFlat},
              {4, 0, true, kTexRowFirstFlat}};
  m.polygons[0].vertices = {0, 1, 2, 3};
  for (const Row& r : rows) {
    for (uint32_t slot = 0; slot < 3; ++slot) {
      guest_w32(polys, kPolyNoFacing | kPolyTextured | r.count | r.flags | 1u << 16 | slot << 3);
      guest_w8(obj + kObjFlags, static_cast<uint8_t>(r.alt_rows ? 0x40 : 0));
      textured.clear();
      const uint32_t result = draw(obj, {0});
      ASSERT_EQ(textured.size(), 2u);
      // Entries are 4 bytes, so the row's byte offset over 4 plus the slot is the recorder's
      // number; eax carries the slot's own byte offset, 8 for slot 2.
      EXPECT_EQ(textured[0].routine, (r.row - kTexRowTriangle) / 4 + slot) << std::hex << r.flags;
      EXPECT_EQ(textured[0].eax, 4 * slot);
      EXPECT_EQ(textured[0].edx, mat1);
      EXPECT_EQ(textured[0].image, 0xBEEF0u);
      EXPECT_EQ(textured[0].texture_list, guest_r32(polys + kPolyTextureList));
      EXPECT_EQ(result, 0x70 + (r.row - kTexRowTriangle) / 4 + slot);
    }
  }
  // A handler takes the polygon: eax object, edx polygon record, ebx material; 0 stops the chain.
  call_routine(kObj3dSetMaterialHandler, {obj, 1, kHandler});
  FakeRoutine& handler = fake_routine(kHandler);
  handler.eax = 0;
  textured.clear();
  fills.clear();
  guest_w32(polys, kPolyNoFacing | kPolyTextured | kPolyLinked | 4u | 1u << 16);
  // For four vertices the link is the fifth word of the vertex list, 4 * 4 = 16 bytes in.
  guest_w32(guest_r32(polys + kPolyVertexList) + 16, 1);  // the link: polygon 1
  EXPECT_EQ(draw(obj, {0}), 0u);
  ASSERT_EQ(handler.calls.size(), 2u);
  EXPECT_EQ(handler.calls[0].regs.eax, obj);
  EXPECT_EQ(handler.calls[0].regs.edx, polys);
  EXPECT_EQ(handler.calls[0].regs.ebx, mat1);
  EXPECT_TRUE(textured.empty());
  EXPECT_TRUE(fills.empty());  // the linked polygon is not drawn
  // A result of 9 lets the chain go on, still without filling polygon 0 itself: the two fills are
  // polygon 1's line, once for each call made by draw().
  handler.eax = 9;
  EXPECT_EQ(draw(obj, {0}), 0x6Fu);  // the linked line's result
  EXPECT_EQ(fills.size(), 2u);
}

mf::Model chain(uint32_t length, bool cycle) {
  mf::Model m = strip(length);
  for (uint32_t p = 0; p + 1 < length; ++p) m.polygons[p].link = static_cast<int32_t>(p + 1);
  // The last polygon links back to the middle, not to the start: with six polygons 5 goes to 3 and
  // the loop is 3, 4, 5. A check that only looked for the first polygon again would miss it.
  if (cycle) m.polygons[length - 1].link = static_cast<int32_t>(length / 2);
  return m;
}

TEST_F(R3dDrawTest, LinkedPolygonsAreDrawnInChainOrderAndACycleStops) {
  FakeRoutine& draws = fake_routine(kRasterFillPolygon);
  std::vector<uint32_t> order;
  // Reads the x of the polygon's first point. The points below have x equal to the vertex number,
  // and polygon p starts at vertex p, so the recorded value is the polygon number.
  draws.body = [&](GuestCpuState& c) { order.push_back(guest_r32(arg<2>(c))); };
  const uint32_t obj = object(chain(5, false));
  std::vector<std::array<int32_t, 3>> pts;
  for (int i = 0; i < 7; ++i) pts.push_back({i, i, 500});
  place(obj, pts);
  put_words(kList, {0});
  call_routine(kObj3dDrawPolygonList, {obj, 1, kList});
  EXPECT_EQ(order, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
  // A long chain: drawn without running out of stack.
  const uint32_t long_obj = object(chain(20000, false));
  order.clear();
  call_routine(kObj3dDrawPolygonList, {long_obj, 1, kList});
  EXPECT_EQ(order.size(), 20000u);
  // A cycle ends in one logged stop naming the model.
  const uint32_t cyclic = object(chain(6, true));
  const std::string message = fatal_message_of([&] { call_routine(kObj3dDrawPolygonList, {cyclic, 1, kList}); });
  EXPECT_NE(message.find("cycle"), std::string::npos) << message;
  char at[16];
  std::snprintf(at, sizeof at, "%08X", guest_r32(cyclic + kObjModel));
  EXPECT_NE(message.find(at), std::string::npos) << message;
}

TEST_F(R3dDrawTest, FlatQuadMarkingCoversEveryTexturedQuadrilateral) {
  mf::Model m = strip(3);
  m.texture_points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // Depths by vertex are 100, 120, 140, 149, 300. Polygon 0 spans 49 and must gain the mark;
  // polygon 1 runs from 120 to 300 and must lose the one it starts with.
  m.polygons[0] = {kPolyTextured, {0, 1, 2, 3}, {0, 1, 2, 3}, -1, 0};
  m.polygons[1] = {kPolyTextured | kPolyFlatQuad, {1, 2, 3, 4}, {0, 1, 2, 3}, -1, 0};
  m.polygons[2] = {kPolyFlatQuad, {0, 1, 2, 3}, {}, -1, 0};  // not textured: left alone
  const uint32_t obj = object(m);
  // An empty selection shows that the marking goes over the model's polygons and not over the
  // object's list.
  guest_w32(obj + kObjListCount, 0);  // selected or not
  place(obj, {{0, 0, 100}, {0, 0, 120}, {0, 0, 140}, {0, 0, 149}, {0, 0, 300}});
  call_routine(kObj3dMarkFlatQuads, {obj});
  const uint32_t polys = guest_r32(guest_r32(obj + kObjModel) + kModelPolygons);
  EXPECT_NE(guest_r32(polys) & kPolyFlatQuad, 0u);
  EXPECT_EQ(guest_r32(polys + 12) & kPolyFlatQuad, 0u);
  EXPECT_NE(guest_r32(polys + 24) & kPolyFlatQuad, 0u);
  EXPECT_EQ(guest_r32(kDrawSourceTexCoords), 0u);
  EXPECT_EQ(guest_r32(kDrawSourceView), guest_r32(obj + kObjView));
}

TEST_F(R3dDrawTest, ShadedThickLineCorners) {
  FakeRoutine& shade = fake_routine(kRasterShadePolygonList);
  std::vector<std::vector<int32_t>> quads;
  shade.body = [&](GuestCpuState& c) {
    EXPECT_EQ(arg<0>(c), 4u);
    quads.push_back(get_words(arg<1>(c), 8));
  };
  // Vertical: a band w wide at x - ceil(w / 2) .. x + floor(w / 2), no vertical offset.
  call_routine(kRasterShadeThickLine, {50, 10, 50, 90, 5});
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0], (std::vector<int32_t>{47, 10, 47, 90, 52, 90, 52, 10}));
  // A slanted line, against the steps with libm's table values.
  call_routine(kRasterShadeThickLine, {0, 0, 40, 30, 8});
  // The vertical distance is stretched by a quarter before the angle is taken, 30 to 37; L below
  // cuts the vertical offset to about 13/16, which roughly undoes it.
  const int32_t dy = 30 + (30 >> 2);
  const uint32_t a = call_routine(kFxAtan2_10, {40, static_cast<uint32_t>(dy)});
  const int64_t s = static_cast<int32_t>(call_routine(kFxSin10, {a})), co = static_cast<int32_t>(call_routine(kFxCos10, {a}));
  // Drops 16 fraction bits and rounds to the nearest by adding the highest dropped bit: 0x18000
  // gives 1 + 1 = 2, and -0x8000 gives -1 + 1 = 0.
  auto round16 = [](int64_t p) { return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1)); };
  // h and C - h are two parts that add up to the full width even when it is odd. In the vertical
  // case above C is -5, so h is -3 and C - h is -2: 50 - 3 = 47 on one side, 50 + 2 = 52 on the
  // other.
  const int32_t S = round16(8 * s), C = round16(-8 * co), L = S - (S >> 2) + (S >> 4), h = C >> 1, k = L >> 1;
  EXPECT_EQ(quads[1], (std::vector<int32_t>{h, k, 40 + h, 30 + k, 40 - (C - h), 30 - (L - k), -(C - h), -(L - k)}));
}

TEST(R3dDrawKinds, NumberingNamesEachHookedRoutine) {
  std::vector<uint32_t> kinds, addresses;
  for (const DrawKindRow& row : kDrawKindRows) {
    EXPECT_LT(row.kind, kDrawKindSlots);
    EXPECT_EQ(draw_kind_of(row.address), static_cast<int32_t>(row.kind)) << row.name;
    kinds.push_back(row.kind);
    addresses.push_back(row.address);
  }
  std::sort(kinds.begin(), kinds.end());
  std::vector<uint32_t> want;
  // Equality with 0 to 23 after sorting means no number is missing or used twice.
  for (uint32_t k = 0; k <= 23; ++k) want.push_back(k);
  EXPECT_EQ(kinds, want);
  std::sort(addresses.begin(), addresses.end());
  EXPECT_EQ(std::unique(addresses.begin(), addresses.end()), addresses.end());
  EXPECT_EQ(draw_kind_of(kDrawObject), 15);
  EXPECT_EQ(draw_kind_of(kRasterFillPolygon), 18);
  EXPECT_EQ(draw_kind_of(kRasterDrawLine), 6);
  EXPECT_EQ(draw_kind_of(0x473615), -1);
}

// The program's routine table carries the library: the hooked draw_object entry and the
// projection set-up that start-up calls are there under their names.
TEST(R3dRoutineTable, TheLibraryIsInTheProgramsTable) {
  const RoutineTableView table = routine_table();
  // Gives the name of the first row with that address, or an empty string if there is none, which
  // then fails the comparison.
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return table.rows[i].name;
    return "";
  };
  EXPECT_EQ(name_at(kDrawObject), "enh_object_draw") << "the draw statistics' hook, which calls draw_object";
  bool own = false;
  for (size_t i = 0; i < r3d_routine_count; ++i)
    own = own || (r3d_routines[i].address == kDrawObject && std::string(r3d_routines[i].name) == "draw_object");
  EXPECT_TRUE(own);
  EXPECT_EQ(name_at(kFxProjSetFov), "wide_fx_proj_set_fov") << "the widescreen view's hook, which calls fx_proj_set_fov";
  EXPECT_EQ(name_at(kFxProjBuildTable), "fx_proj_build_table");
  EXPECT_EQ(name_at(kObj3dShellSort), "obj3d_shell_sort");
}

}  // namespace
