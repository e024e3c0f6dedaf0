// Object instances: the block layout, flags known from creation, placement, the lazy combined
// matrix, transform and projection against a reference of the library's steps, morph sets and
// the material records.
#include <random>

#include "tests/game/lib/r3d/r3d_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/bitmap_format_contracts.h"
#include "tests/kit/data/model_file_writer.h"

using namespace r3d_test;
namespace mf = model_file;

namespace {
constexpr uint32_t kMatrix = kScratch, kVector = kScratch + 0x100, kObjectOut = kScratch + 0x200;
constexpr uint32_t kObjectTable = kScratch + 0x10000;

// A made-up mapping that gives the three test materials different pixels: low bytes 0x33, 0x34 and
// 0x35 become 0x65, 0x6C and 0x73.
uint32_t pixel_of(uint32_t colour) { return (colour * 7u) & 0xFFu; }

// Ten points with x rising by 1.0 and depth from 2.0 to 4.25 in steps of 0.25, and eight triangles
// on neighbouring points, the last being {7, 8, 9}. The counts 10, 8 and 3 fix the block sizes
// below. The morph set moves points 2 and 5 by the vectors stored at vertices 8 and 9.
mf::Model ten_point_model() {
  mf::Model m;
  for (int i = 0; i < 10; ++i) m.vertices.push_back({i * 0x10000, (i % 3) * 0x8000, 0x20000 + i * 0x4000});
  for (uint32_t p = 0; p < 8; ++p) m.polygons.push_back({0, {p, p + 1, p + 2}, {}, -1, p % 3});
  for (int i = 0; i < 3; ++i) m.materials.push_back({"m" + std::to_string(i), "t" + std::to_string(i), 0xFF112233u + i});
  m.morphs = {{"bend", {2, 5}, 8}};
  return m;
}

// Creates instances through the guest routines and reads their records straight from guest memory.
// Creation needs a prepared model, so tests call model() before create().
class R3dObjectTest : public R3dTest {
 protected:
  void SetUp() override {
    R3dTest::SetUp();
    // An 8-bit context whose palette the test picks (beyond the contract's direct-colour cases).
    listed_fake(kGfxRgbToPixel, [](GuestCpuState& c) { c.eax = pixel_of(arg<0>(c)); });
    put_words(kIdentityMatrix, {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000});
    put_vec(kObjectStartPosition, 0, 0, 0);
    // Starts clear, so a matrix rebuilt in a test is due to the object's own flag unless that test
    // sets a view.
    guest_w32(kViewChanged, 0);
  }
  uint32_t model(const mf::Model& m) {
    const uint32_t data = place_block(mf::write(m));
    call_routine(kObj3dPrepareModel, {data, 0});
    return data;
  }
  // Model, second argument and options go in eax, edx and ebx, and the new instance returns in
  // eax. The odd values in esi and ecx are there to show that the routine preserves both
  // registers.
  uint32_t create(uint32_t data, uint32_t options) {
    cpu.eax = data;
    cpu.edx = 0x40;
    cpu.ebx = options;
    cpu.esi = 0x51;
    cpu.ecx = 0x52;
    call_routine(kObj3dCreate);
    EXPECT_EQ(cpu.esi, 0x51u);
    EXPECT_EQ(cpu.ecx, 0x52u);
    return cpu.eax;
  }
  uint32_t field(uint32_t obj, uint32_t offset) { return guest_r32(obj + offset); }
};

TEST_F(R3dObjectTest, BlockLayoutFollowsTheOptions) {
  const uint32_t m = model(ten_point_model());
  const uint32_t obj = create(m, kObjOptionOwnVertices | kObjOptionSubpixel);
  EXPECT_EQ(block_size(obj), 632u);
  EXPECT_EQ(block_name(obj), read_text(kObjectBlockName));
  // The parts follow one another after 140 fixed bytes: 10 vertices of 12 bytes end at 260, as
  // many view points at 380, 10 sub-pixel pairs of 8 at 460, the screen pairs at 540, 8 list words
  // at 572 and 3 materials of 20 at 632. With no extra records, their address equals the end of
  // the block.
  struct Row {
    uint32_t field, offset;
  } rows[] = {{kObjVertices, 140}, {kObjView, 260}, {kObjSubpixel, 380}, {kObjScreen, 460}, {kObjList, 540},
              {kObjMaterials, 572}, {kObjExtra, 632}};
  for (const Row& r : rows) EXPECT_EQ(field(obj, r.field), obj + r.offset) << r.field;
  // Without the option for a second vertex copy, both fields refer to the same table.
  EXPECT_EQ(field(obj, kObjVertices2), field(obj, kObjVertices));
  EXPECT_EQ(field(obj, kObjModel), m);
  EXPECT_EQ(field(obj, kObjVertexCount), 10u);
  EXPECT_EQ(field(obj, kObjMaterialCount), 3u);
  // Option 1 copies the model's vertices; without it the model's table is used.
  EXPECT_EQ(get_words(field(obj, kObjVertices), 30), get_words(field(m, kModelVertices), 30));
  // With neither option the two optional parts take no room, so the block shrinks to 432 bytes and
  // the sub-pixel address is 0.
  const uint32_t plain = create(m, 0);
  EXPECT_EQ(block_size(plain), 140u + 120 + 80 + 32 + 60);
  EXPECT_EQ(field(plain, kObjVertices), field(m, kModelVertices));
  EXPECT_EQ(field(plain, kObjSubpixel), 0u);
  // The second copy lies directly behind the first one's 120 bytes.
  const uint32_t both = create(m, kObjOptionOwnVertices | kObjOptionOwnVertices2);
  EXPECT_EQ(field(both, kObjVertices2), both + 140 + 120);
}

// The block comes uncleared (0xCD here): every flag the library reads is set at creation.
TEST_F(R3dObjectTest, FlagsAreKnownFromCreation) {
  const uint32_t m = model(ten_point_model());
  // 0x05 is present in every row. Option 1 adds 0x10, option 2 adds 0x08 and option 4 adds 0x20,
  // so 7 gives 0x05 + 0x38 = 0x3D.
  struct Row {
    uint32_t options, flags;
  } rows[] = {{0, 0x05}, {1, 0x15}, {2, 0x0D}, {4, 0x25}, {7, 0x3D}};
  for (const Row& r : rows) {
    const uint32_t obj = create(m, r.options);
    EXPECT_EQ(guest_r8(obj + kObjFlags), r.flags) << r.options;  // placed, matrix out of date, options
    EXPECT_EQ(field(obj, kObjSpare), 0u);
  }
  // The loop made five instances and destroyed none. The sixth below raises the model's count and
  // its release lowers it again, so 5 is expected once more.
  EXPECT_EQ(field(m, kModelInstances), 5u);
  const uint32_t obj = create(m, 0);
  call_routine(kObj3dDestroy, {obj});
  EXPECT_EQ(field(m, kModelInstances), 5u);
  EXPECT_FALSE(live(obj));
}

TEST_F(R3dObjectTest, CreationMapsMaterialsAndSelectsEveryPolygon) {
  const uint32_t m = model(ten_point_model());
  const uint32_t obj = create(m, 0);
  for (uint32_t n = 0; n < 3; ++n) {
    const uint32_t mat = field(obj, kObjMaterials) + kObjMatBytes * n;
    EXPECT_EQ(guest_r32(mat + kObjMatColour), 0xFF112233u + n);
    EXPECT_EQ(guest_r32(mat + kObjMatPixel), pixel_of(0x112233u + n));  // top byte dropped
    // The block arrives filled with 0xCD, so a zero here was written by creation and not left over
    // by chance.
    EXPECT_EQ(guest_r32(mat + kObjMatImage), 0u);
    EXPECT_EQ(guest_r32(mat + kObjMatHandler), 0u);
  }
  EXPECT_EQ(field(obj, kObjListCount), 8u);
  // The default list holds the polygon numbers in model order.
  EXPECT_EQ(get_words(field(obj, kObjList), 8), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  // The default selection looks at the first polygon's flag 0x400 only: set, the list is empty.
  mf::Model first_exempt = ten_point_model();
  first_exempt.polygons[0].flags = kPolyNoFacing2;
  EXPECT_EQ(field(create(model(first_exempt), 0), kObjListCount), 0u);
  mf::Model other_exempt = ten_point_model();
  // The same flag on a later polygon leaves the selection whole, which is why the first polygon's
  // flag matters for the entire model.
  other_exempt.polygons[3].flags = kPolyNoFacing2;
  EXPECT_EQ(field(create(model(other_exempt), 0), kObjListCount), 8u);
}

TEST_F(R3dObjectTest, MaterialSetters) {
  const uint32_t obj = create(model(ten_point_model()), 0);
  // Material 1 is used so that a setter that ignored its index would hit record 0 and be noticed.
  const uint32_t mat1 = field(obj, kObjMaterials) + kObjMatBytes;
  call_routine(kObj3dSetMaterialColour, {obj, 1, 0x00ABCDEF});
  EXPECT_EQ(guest_r32(mat1 + kObjMatColour), 0x00ABCDEFu);
  EXPECT_EQ(guest_r32(mat1 + kObjMatPixel), pixel_of(0xABCDEF));
  // Written past the setter, so the pixel is now out of date until the update routine works it out
  // again from the stored colour.
  guest_w32(mat1 + kObjMatColour, 0x7F000010);
  call_routine(kObj3dUpdateMaterialPixel, {obj, 1});
  EXPECT_EQ(guest_r32(mat1 + kObjMatPixel), pixel_of(0x10));
  // Answers one palette entry as three bytes and checks that the library asks for exactly index 77
  // and a count of 1.
  contract_fake(kPalGetEntriesContract, [](GuestCpuState& c) {
    guest_w8(arg<2>(c), 0x11);
    guest_w8(arg<2>(c) + 1, 0x22);
    guest_w8(arg<2>(c) + 2, 0x33);
    EXPECT_EQ(arg<0>(c), 77u);
    EXPECT_EQ(arg<1>(c), 1u);
  });
  call_routine(kObj3dSetMaterialIndex, {obj, 1, 77});
  // Setting by index stores the index itself as the pixel, without the colour mapping. The colour
  // is then filled from the palette, and its top byte 0x7F stays from the value written earlier.
  EXPECT_EQ(guest_r32(mat1 + kObjMatPixel), 77u);
  EXPECT_EQ(guest_r32(mat1 + kObjMatColour), 0x7F332211u);  // red, green, blue over bytes 0..2
  EXPECT_EQ(call_routine(kObj3dSetMaterialImage, {obj, 1, 0x1234}), 0x1234u);
  call_routine(kObj3dSetMaterialHandler, {obj, 1, 0x4A0000});
  EXPECT_EQ(guest_r32(mat1 + kObjMatImage), 0x1234u);
  EXPECT_EQ(guest_r32(mat1 + kObjMatHandler), 0x4A0000u);
  // Textures: a name the archive lacks leaves the image as it was.
  listed_fake(kShapeFindOrNull, [](GuestCpuState& c) {
    EXPECT_EQ(arg<0>(c), 0x7000u);
    const std::string name = read_text(arg<1>(c)).substr(0, 2);
    c.eax = name == "t0" ? 0xA000 : name == "t2" ? 0xA200 : 0;
  });
  // Returns how many textures were found, here two of three.
  EXPECT_EQ(call_routine(kObj3dBindTextures, {obj, 0x7000}), 2u);
  EXPECT_EQ(guest_r32(field(obj, kObjMaterials) + kObjMatImage), 0xA000u);
  EXPECT_EQ(guest_r32(mat1 + kObjMatImage), 0x1234u);
  EXPECT_EQ(guest_r32(mat1 + kObjMatBytes + kObjMatImage), 0xA200u);
}

// The transform by the library's own steps: combined = orientation x view (each product truncated),
// offset = (position - viewer) x view (one truncation), vertex x combined (one truncation) + offset.
TEST_F(R3dObjectTest, TransformFollowsTheStepsAndRebuildsTheMatrixLazily) {
  const uint32_t m = model(ten_point_model());
  const uint32_t obj = create(m, 0);
  call_routine(kObj3dSetYaw, {obj, 100});
  call_routine(kMatFromRoll, {kMatrix, 40});
  call_routine(kObj3dSetViewMatrix, {kMatrix});
  // Setting the view matrix raised this mark. Clearing it leaves the object's own flag, set since
  // creation, as the reason for the rebuild that follows.
  guest_w32(kViewChanged, 0);
  put_vec(kVector, 0x30000, -0x10000, 0x50000);
  call_routine(kObj3dSetPosition, {obj, kVector});
  put_vec(kVector, 0x8000, 0x4000, -0x20000);
  call_routine(kObj3dSetViewPosition, {kVector});
  call_routine(kObj3dTransform, {obj});
  EXPECT_EQ(guest_r8(obj + kObjFlags) & kObjFlagStale, 0);
  // The orientation and view are read back from guest memory, so the reference starts from the
  // same rounded words the library uses.
  const auto o = get_words(obj + kObjOrientation, 9), v = get_words(kViewMatrix, 9);
  std::vector<int32_t> combined(9);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) combined[3 * i + j] += static_cast<int32_t>((int64_t{o[3 * i + k]} * v[3 * k + j]) >> 16);
  EXPECT_EQ(get_words(obj + kObjCombined, 9), combined);
  // The offset before the view turns it is 0x28000, -0x14000 and 0x70000.
  const int32_t t[3] = {0x30000 - 0x8000, -0x10000 - 0x4000, 0x50000 + 0x20000};
  // Multiplies a row vector by column j, adding three exact products before the single shift.
  auto times = [](const int32_t* p, const std::vector<int32_t>& mat, int j) {
    return static_cast<int32_t>((int64_t{p[0]} * mat[j] + int64_t{p[1]} * mat[3 + j] + int64_t{p[2]} * mat[6 + j]) >> 16);
  };
  const auto verts = get_words(field(m, kModelVertices), 30), view = get_words(field(obj, kObjView), 30);
  for (int i = 0; i < 10; ++i) {
    // Vertex and offset are truncated apart and then added. Truncating their joint sum could come
    // out one unit higher, so the two must not be merged.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(view[3 * i + j], times(&verts[3 * i], combined, j) + times(t, v, j)) << i << j;
  }
  // Orientation changed behind the library's back: not seen until set_orientation or a view change.
  put_words(obj + kObjOrientation, {0, 0, 0x10000, 0, 0x10000, 0, -0x10000, 0, 0});
  call_routine(kObj3dTransform, {obj});
  EXPECT_EQ(get_words(obj + kObjCombined, 9), combined);
  // The same matrix as before, yet setting it marks the view as changed, and that alone makes the
  // transform take in the new orientation.
  call_routine(kObj3dSetViewMatrix, {kMatrix});
  call_routine(kObj3dTransform, {obj});
  EXPECT_NE(get_words(obj + kObjCombined, 9), combined);
  EXPECT_EQ(guest_r32(kViewChanged), 1u);  // stays set
}

TEST_F(R3dObjectTest, ProjectionWholeAndSubpixel) {
  const uint32_t m = model(ten_point_model());
  // Origin, field of view and table address are given before the build, which works from them; the
  // projections below then read the finished table.
  call_routine(kFxProjSetOrigin, {0, 0});
  call_routine(kFxProjSetFov, {45, 0, 640, 480});
  call_routine(kFxProjSetTable, {kObjectTable});
  call_routine(kFxProjBuildTable);
  call_routine(kObj3dSetNearDepth, {0x28000});
  const uint32_t whole = create(m, 0), sub = create(m, kObjOptionSubpixel);
  // Written directly, without marking the view as changed. That is enough here because new
  // instances start with their matrix out of date.
  put_words(kViewMatrix, {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000});
  put_vec(kViewPosition, 0, 0, 0);
  for (uint32_t obj : {whole, sub}) {
    call_routine(kObj3dTransform, {obj});
    call_routine(kObj3dProject, {obj});
  }
  const auto sp = get_words(field(sub, kObjSubpixel), 20), screen = get_words(field(sub, kObjScreen), 20);
  // Adds half a pixel and shifts, so halves round up. The addition is unsigned so that it wraps
  // instead of overflowing a signed int.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(screen[i], static_cast<int32_t>(static_cast<uint32_t>(sp[i]) + 0x8000) >> 16) << i;
  // Vertices 0 and 1 (z 2.0 and 2.25) lie before the near limit: marked, and -32768 after rounding.
  EXPECT_EQ(static_cast<uint32_t>(sp[0]), kScreenPointBehind);
  EXPECT_EQ(screen[0], -32768);
  EXPECT_EQ(screen[1], -32768);
  const auto ws = get_words(field(whole, kObjScreen), 20);
  // The whole-pixel path stores the mark itself, unrounded, so code that looks for hidden points
  // must know which of the two arrays it reads.
  EXPECT_EQ(static_cast<uint32_t>(ws[0]), kScreenPointBehind);
  // The sub-pixel array is the point projection of each view-space vertex; the whole-pixel array
  // is the table projection of the same points.
  for (uint32_t i = 0; i < 10; ++i) {
    call_routine(kVecProjectSubpixel, {field(sub, kObjView) + 12 * i, kObjectOut});
    EXPECT_EQ(get_words(kObjectOut, 2), std::vector<int32_t>(sp.begin() + 2 * i, sp.begin() + 2 * i + 2)) << i;
    call_routine(kVecProject, {field(whole, kObjView) + 12 * i, kObjectOut});
    EXPECT_EQ(get_words(kObjectOut, 2), std::vector<int32_t>(ws.begin() + 2 * i, ws.begin() + 2 * i + 2)) << i;
  }
  // The stored limit is one unit below the requested depth, while the depth itself is kept as
  // given. The setter returns the lowered value, so 30 gives 29.
  EXPECT_EQ(guest_r32(kProjectionNearLimit), 0x28000u - 1);
  EXPECT_EQ(guest_r32(kViewNearDepth), 0x28000u);
  EXPECT_EQ(call_routine(kObj3dSetNearDepth, {30}), 29u);
}

TEST_F(R3dObjectTest, MorphSetsMoveByTheRoundedFraction) {
  const uint32_t m = model(ten_point_model());
  // Morphing writes to the vertices, so the instance needs its own copy; otherwise the model
  // shared with other instances would change.
  const uint32_t obj = create(m, kObjOptionOwnVertices);
  const uint32_t verts = field(obj, kObjVertices), base = field(m, kModelVertices);
  const auto model_before = get_words(base, 30);
  const auto d0 = get_words(base + 12 * 8, 3), d1 = get_words(base + 12 * 9, 3);
  auto vertex = [&](uint32_t k) { return get_words(verts + 12 * k, 3); };
  // Reference for one point: model position plus the displacement times f, rounded half up. Point
  // 2 has x 0x20000 and vertex 8 supplies 0x80000, so f = 0x8000 adds 0x40000 and gives 0x60000.
  auto moved = [&](uint32_t k, const std::vector<int32_t>& d, int32_t f) {
    std::vector<int32_t> v = get_words(base + 12 * k, 3);
    for (int i = 0; i < 3; ++i) v[i] += static_cast<int32_t>((int64_t{d[i]} * f + 0x8000) >> 16);
    return v;
  };
  call_routine(kObj3dAddMorph, {obj, 0, 0});
  EXPECT_EQ(get_words(verts, 30), model_before);
  call_routine(kObj3dAddMorph, {obj, 0, 0x8000});
  EXPECT_EQ(vertex(2), moved(2, d0, 0x8000));
  EXPECT_EQ(vertex(5), moved(5, d1, 0x8000));
  // The previous call left the points half moved. Expecting the full move from the model's
  // position, and not one and a half, shows that this routine restores the vertices before it
  // applies the set.
  call_routine(kObj3dTransformAnimated, {obj, 0, 0x10000});
  EXPECT_EQ(vertex(2), moved(2, d0, 0x10000));
  call_routine(kObj3dTransformAnimated, {obj, 0, 0x3000});
  EXPECT_EQ(vertex(5), moved(5, d1, 0x3000));
  // A fraction of zero therefore brings back the model's shape.
  call_routine(kObj3dTransformAnimated, {obj, 0, 0});
  EXPECT_EQ(get_words(verts, 30), model_before);
  // The model has one morph set, number 0. A negative number or one at or past the count must
  // leave the vertices alone.
  for (int32_t bad : {-1, 1, 5}) {
    call_routine(kObj3dAddMorph, {obj, static_cast<uint32_t>(bad), 0x10000});
    EXPECT_EQ(get_words(verts, 30), model_before);
  }
  EXPECT_EQ(get_words(base, 30), model_before);  // the model's own table is untouched
}

TEST_F(R3dObjectTest, ScreenBounds) {
  const uint32_t obj = create(model(ten_point_model()), 0);
  const uint32_t screen = field(obj, kObjScreen);
  // Screen points as x, y pairs, stored directly without a projection. The extremes come from
  // different points: (-3, 9), (12, -4) and (7, 100).
  std::vector<int32_t> pts = {5, 5, -3, 9, 12, -4, 7, 100, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 6, 6};
  put_words(screen, pts);
  put_words(kObjectOut, {111, 111, 111, 111});
  // The outputs are, in order, lowest x, highest x, lowest y and highest y.
  call_routine(kObj3dScreenBounds, {obj, kObjectOut, kObjectOut + 4, kObjectOut + 8, kObjectOut + 12});
  EXPECT_EQ(get_words(kObjectOut, 4), (std::vector<int32_t>{-3, 12, -4, 100}));
  // With no vertices the routine leaves its outputs untouched, so the 111s remain and a caller has
  // to set its own starting values.
  guest_w32(obj + kObjVertexCount, 0);
  put_words(kObjectOut, {111, 111, 111, 111});
  call_routine(kObj3dScreenBounds, {obj, kObjectOut, kObjectOut + 4, kObjectOut + 8, kObjectOut + 12});
  EXPECT_EQ(get_words(kObjectOut, 4), (std::vector<int32_t>{111, 111, 111, 111}));
}

}  // namespace
