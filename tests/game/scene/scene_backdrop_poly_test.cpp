// The track polygon routines: keyed or opaque by the transparency mark, the null-shape tests, the
// triangle split with whole texels and the screen point shift, the counting wrappers around the
// visibility tool's count, and the routine table the program installs.
#include <string>
#include <vector>

#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "host/runtime/routine_table.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/guest_test.h"

namespace backdrop_poly_test {

// Calls the polygon routines on small shapes and corner lists in guest memory and checks which
// rasterizer entry each one reaches, and with what. The fixture replaces nine rasterizer entries
// with recorders that append to one shared list, so nothing is really drawn and the order of the
// calls is kept. Its run helper loads the registers, calls the routine and checks the preserved
// ones. The tests then read the list, the shape's type byte and a few guest variables. Loops that
// draw repeatedly clear the list before each run.
constexpr uint32_t kShape = 0x05000000;
constexpr uint32_t kCorners = 0x05001000;
constexpr uint32_t kPoints = 0x05002000;

// One rasterizer call as the fake saw it: the target, the type byte during the call, the words.
struct RasterCall {
  uint32_t target;
  uint8_t type_during;
  std::vector<uint32_t> words;
};

class TrackPolyTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    for (uint32_t a : {kRasterTexQuadKeyed, kRasterTexQuad, kRasterDrawShapeTrisKeyed, kRasterDrawShapeTris,
                       kRasterDrawShapeQuadKeyed, kRasterDrawShapeQuad, kRasterFillQuad, kRasterTexTriangleKeyedInt,
                       kRasterTexTriangleInt}) {
      // The type byte is read at the moment of the call, because the routine puts a transparency
      // mark back before it returns and a later read would miss the temporary value.
      listed_fake(a, [this, a](GuestCpuState& c) {
        RasterCall r{a, guest_r8(kShape), {}};
        // The word at esp is the return address, so the arguments start at esp + 4. Three words
        // are read whatever the entry takes; the flat fill test looks at the first two.
        for (uint32_t i = 0; i < 3; ++i) r.words.push_back(guest_r32(c.esp + 4 + 4 * i));
        // The triangle entries get pointers: keep what they point at.
        if (a == kRasterTexTriangleInt || a == kRasterTexTriangleKeyedInt) {
          // Replaces the raw argument words by twelve values: words 0 to 5 are the three texture
          // corners as u, v pairs and words 6 to 11 the three screen points as x, y pairs. Copying
          // them here keeps them readable once the routine has returned.
          r.words.clear();
          for (uint32_t i = 0; i < 6; ++i) r.words.push_back(guest_r32(arg<1>(c) + 4 * i));
          for (uint32_t i = 0; i < 6; ++i) r.words.push_back(guest_r32(arg<2>(c) + 4 * i));
        }
        raster.push_back(r);
      });
    }
    // Tests that don't set a type byte themselves, such as the counting one, rely on this opaque
    // default.
    guest_w8(kShape, kShapeType8Bit);
  }
  void run(uint32_t routine, uint32_t shape, uint32_t edx, uint32_t ebx) {
    cpu.eax = shape;
    cpu.edx = edx;
    cpu.ebx = ebx;
    // Marker values for registers the routine must hand back unchanged. ebx is checked too
    // although it may carry an argument, while eax, ecx and edx are free to change.
    cpu.esi = 0x51;
    cpu.edi = 0xD1;
    cpu.ebp = 0xB9;
    const uint32_t esp = cpu.esp;
    call_routine(routine);
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, ebx);
    EXPECT_EQ(cpu.esi, 0x51u);
    EXPECT_EQ(cpu.edi, 0xD1u);
    EXPECT_EQ(cpu.ebp, 0xB9u);
  }
  std::vector<RasterCall> raster;
};

struct MarkCase {
  const char* name;
  uint32_t routine;
  bool texture_form;  // edx = corners, ebx = points; else edx = points
  uint32_t keyed, opaque;
};
// Raw and null-testing forms are listed with the same targets, since they must behave alike for a
// shape that exists.
const MarkCase kMarkCases[] = {
    {"poly_tex_quad_raw", kPolyTexQuadRaw, true, kRasterTexQuadKeyed, kRasterTexQuad},
    {"poly_tex_quad", kPolyTexQuad, true, kRasterTexQuadKeyed, kRasterTexQuad},
    {"poly_shape_quad_raw", kPolyShapeQuadRaw, false, kRasterDrawShapeQuadKeyed, kRasterDrawShapeQuad},
    {"poly_shape_quad", kPolyShapeQuad, false, kRasterDrawShapeQuadKeyed, kRasterDrawShapeQuad},
    {"poly_shape_tris_raw", kPolyShapeTrisRaw, false, kRasterDrawShapeTrisKeyed, kRasterDrawShapeTris},
    {"poly_shape_tris", kPolyShapeTris, false, kRasterDrawShapeTrisKeyed, kRasterDrawShapeTris},
};

TEST_F(TrackPolyTest, TheMarkChoosesKeyedOrOpaqueAndSurvivesTheCall) {
  for (const MarkCase& k : kMarkCases) {
    for (bool marked : {false, true}) {
      SCOPED_TRACE(std::string(k.name) + (marked ? " marked" : " plain"));
      raster.clear();
      guest_w8(kShape, marked ? kTransparencyMark : kShapeType8Bit);
      // The shape forms take no argument in ebx, so 0x77 is filler whose survival run checks.
      run(k.routine, kShape, k.texture_form ? kCorners : kPoints, k.texture_form ? kPoints : 0x77);
      ASSERT_EQ(raster.size(), 1u);
      EXPECT_EQ(raster[0].target, marked ? k.keyed : k.opaque);
      // Expected for marked shapes as well: the rasterizer must see the plain type, and the next
      // check wants the mark back in place.
      EXPECT_EQ(raster[0].type_during, kShapeType8Bit);
      EXPECT_EQ(guest_r8(kShape), marked ? kTransparencyMark : kShapeType8Bit);
      EXPECT_EQ(raster[0].words[0], kShape);
      if (k.texture_form) {
        EXPECT_EQ(raster[0].words[1], kCorners);
        EXPECT_EQ(raster[0].words[2], kPoints);
      } else {
        EXPECT_EQ(raster[0].words[1], kPoints);
      }
    }
  }
}

TEST_F(TrackPolyTest, TheTestingFormsDrawNothingForANullShape) {
  // The raw forms are left out, as the null test belongs to the other forms. Passing the same two
  // addresses to all four is enough because neither may reach a rasterizer.
  for (uint32_t r : {kPolyTexQuad, kPolyShapeQuad, kPolyShapeTris, kPolyTexTris}) {
    SCOPED_TRACE(r);
    run(r, 0, kCorners, kPoints);
    EXPECT_TRUE(raster.empty());
  }
}

TEST_F(TrackPolyTest, TheFlatQuadTakesTheFirstPixelsColour) {
  guest_w8(kShape + 16, 0xA7);
  guest_w8(kShape, kTransparencyMark);
  run(kPolyFlatQuadEntry, kShape, 0, kPoints);
  ASSERT_EQ(raster.size(), 1u);
  // A marked shape still goes to the one fill entry, with the byte at offset 16 as a colour in the
  // place where the other entries get the shape pointer.
  EXPECT_EQ(raster[0].target, kRasterFillQuad);
  EXPECT_EQ(raster[0].words[0], 0xA7u);
  EXPECT_EQ(raster[0].words[1], kPoints);
  EXPECT_EQ(guest_r8(kShape), kTransparencyMark);
}

TEST_F(TrackPolyTest, TrianglesTakeWholeTexelsAndUnshiftedPoints) {
  // Texture corners with fractions, some negative; screen points carried with `shift` fraction bits.
  const int32_t tex[4][2] = {{0x00030000 + 0x8000, 0x00050000}, {0x00400000 - 1, 0x00050000},
                             {0x003F0000, -0x00010000 + 0x4000}, {-0x00020000, 0x001F8000}};
  const int32_t pts[4][2] = {{160, 96}, {300, 90}, {-40, 200}, {10, 400}};
  for (uint32_t shift : {0u, 4u}) {
    for (bool marked : {false, true}) {
      SCOPED_TRACE(testing::Message() << "shift " << shift << (marked ? " marked" : ""));
      raster.clear();
      guest_w8(kShape, marked ? kTransparencyMark : kShapeType8Bit);
      guest_w8(kScreenPointShift, static_cast<uint8_t>(shift));
      for (uint32_t i = 0; i < 4; ++i) {
        guest_w32(kCorners + 8 * i, x86_u32(tex[i][0]));
        guest_w32(kCorners + 8 * i + 4, x86_u32(tex[i][1]));
        // Scaling by 1 << shift works for the negative coordinate too: at shift 4 the x of -40 is
        // stored as -640, and the rasterizer must receive -40 again.
        guest_w32(kPoints + 8 * i, x86_u32(pts[i][0] * (1 << shift)));
        guest_w32(kPoints + 8 * i + 4, x86_u32(pts[i][1] * (1 << shift)));
      }
      run(kPolyTexTris, kShape, kCorners, kPoints);
      ASSERT_EQ(raster.size(), 2u);
      // The two triangles share the diagonal from corner 0 to corner 2. The comparison goes by
      // position, so the second must start at corner 2 and not merely hold the same three corners.
      const uint32_t order[2][3] = {{0, 1, 2}, {2, 3, 0}};
      for (uint32_t t = 0; t < 2; ++t) {
        EXPECT_EQ(raster[t].target, marked ? kRasterTexTriangleKeyedInt : kRasterTexTriangleInt);
        EXPECT_EQ(raster[t].type_during, kShapeType8Bit);
        for (uint32_t k = 0; k < 3; ++k) {
          const uint32_t i = order[t][k];
          // The whole texel is the floor of the 16.16 value.
          EXPECT_EQ(x86_i32(raster[t].words[2 * k]), tex[i][0] >> 16) << "triangle " << t << " corner " << i;
          // Rounding down matters for corner 2, whose v is -0x10000 + 0x4000, or -0.75: the shift
          // gives -1 where dropping the fraction would give 0. Likewise u of corner 1, one step
          // below 64, must give 63.
          EXPECT_EQ(x86_i32(raster[t].words[2 * k + 1]), tex[i][1] >> 16);
          EXPECT_EQ(x86_i32(raster[t].words[6 + 2 * k]), pts[i][0]);
          EXPECT_EQ(x86_i32(raster[t].words[7 + 2 * k]), pts[i][1]);
        }
      }
      EXPECT_EQ(guest_r8(kShape), marked ? kTransparencyMark : kShapeType8Bit);
      // The caller's points are left as they were.
      EXPECT_EQ(guest_rs32(kPoints), pts[0][0] * (1 << shift));
    }
  }
}

struct CountCase {
  const char* name;
  uint32_t routine;
  uint32_t drawn_by;  // the rasterizer its drawing routine reaches (opaque shape)
  // Tells which register holds the screen points. The wrapper has to pass these, not the texture
  // corners, to the count.
  bool points_in_ebx;
};
const CountCase kCountCases[] = {
    {"poly_count_tex_quad", kPolyCountTexQuad, kRasterTexQuad, true},
    {"poly_count_tex_tris", kPolyCountTexTris, kRasterTexTriangleInt, true},
    {"poly_count_shape_quad", kPolyCountShapeQuad, kRasterDrawShapeQuad, false},
    {"poly_count_shape_tris", kPolyCountShapeTris, kRasterDrawShapeTris, false},
};

TEST_F(TrackPolyTest, CountingWrappersClearTheSeenFlagOnlyWhenNothingNewWasCovered) {
  // One scripted outcome: the first count call answers before and later ones answer after. counts
  // is the number of count calls expected, and seen_after whether the flag is still set at the
  // end.
  struct Step {
    int32_t before, after;
    bool shape;
    bool seen_after;
    uint32_t counts;
  };
  const Step steps[] = {
      {10, 10, true, false, 2},   // drawn over nothing uncovered
      {10, 7, true, true, 2},     // covered three uncovered pixels
      {-1, -1, true, true, 1},    // the box was off the screen: one count only, flag kept
      {4, 4, false, false, 2},    // no shape: counted, not drawn, nothing changed
      {0, 0, true, false, 2},
  };
  for (const CountCase& k : kCountCases) {
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << k.name << " before " << s.before << " after " << s.after);
      raster.clear();
      std::vector<uint32_t> counted;
      int n = 0;
      // The count takes the points in eax and answers in eax, so the argument is saved before it
      // is overwritten. The body refers to locals of this iteration and is therefore assigned anew
      // for each step, before the routine runs.
      fake_routine(kVisCountUncovered).body = [&](GuestCpuState& c) {
        counted.push_back(c.eax);
        c.eax = x86_u32(n++ == 0 ? s.before : s.after);
      };
      // Starting from 1 makes a clear visible. An equal pair such as 10 and 10 must bring it to 0,
      // while 10 and 7, or a first answer of -1, must leave it. A first answer of 0 is not treated
      // like -1: it still leads to a second count.
      guest_w32(kVisSeen, 1);
      run(k.routine, s.shape ? kShape : 0, k.points_in_ebx ? kCorners : kPoints, k.points_in_ebx ? kPoints : 0x33);
      EXPECT_EQ(guest_r32(kVisSeen), s.seen_after ? 1u : 0u);
      ASSERT_EQ(counted.size(), s.counts);
      for (uint32_t p : counted) EXPECT_EQ(p, kPoints);
      // The triangle split reaches the rasterizer twice per quad and the other forms once; without
      // a shape the list stays empty even though both counts are made.
      ASSERT_EQ(raster.size(), s.shape ? (k.drawn_by == kRasterTexTriangleInt ? 2u : 1u) : 0u);
      if (s.shape) {
        EXPECT_EQ(raster[0].target, k.drawn_by);
      }
    }
  }
}

TEST_F(TrackPolyTest, TheSkipCycleCountsModuloThree) {
  // The counter lives in guest memory and carries over from run to run: from 0 it goes to 1 and 2,
  // wraps to 0 instead of reaching 3, and starts again at 1.
  const uint32_t seen[] = {1, 2, 0, 1};
  guest_w32(kPolySkipCounter, 0);
  for (uint32_t v : seen) {
    run(kPolySkipCycle, kShape, 0, 0);
    EXPECT_EQ(guest_r32(kPolySkipCounter), v);
  }
  EXPECT_TRUE(raster.empty());
}

TEST(TrackPolyRoutineTable, TheProgramsTableHoldsTheRoutinesAtTheirAddresses) {
  const RoutineTableView table = routine_table();
  // Searches the table by address and returns the name in the first matching row.
  auto name_at = [&](uint32_t address) -> std::string {
    for (size_t i = 0; i < table.count; ++i)
      if (table.rows[i].address == address) return table.rows[i].name;
    return "";
  };
  // The drawing set the race view installs in the polygon routine table.
  EXPECT_EQ(name_at(0x425460), "poly_shape_quad");
  // The addresses are written out as numbers, so these checks don't depend on the routine
  // constants used by the tests above.
  EXPECT_EQ(name_at(0x4252A8), "poly_tex_quad");
  EXPECT_EQ(name_at(0x4252EC), "poly_tex_tris");
  EXPECT_EQ(name_at(0x4254A4), "poly_shape_tris");
}

}  // namespace backdrop_poly_test
