// The backdrop panel ring: the record's texture sets and ring points against the build's rules,
// the first sector for given yaws, the panels' corners, order tests, far-x rejection and texture
// sets against a reference of the drawing rules, the plain-sky polygons, and the sky and ground
// rectangles against the fill's formulas.
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "game/lib/gfx/gfx_bitmap.h"
#include "game/lib/gfx/gfx_shape.h"
#include "game/scene/scene_backdrop.h"
#include "game/scene/scene_backdrop_neighbours.h"
#include "host/runtime/arith.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"
#include "tests/kit/contracts/gfx_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/guest_test.h"

namespace backdrop_ring_test {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kRecord = 0x05700000;
constexpr uint32_t kShapeAt = 0x05200000;
constexpr uint32_t kArchive = 0x05300000;
constexpr uint32_t kCamera = 0x05310000;
constexpr uint32_t kDescriptor = 0x05320000;
constexpr uint32_t kWindow = 0x05320100;
constexpr uint32_t kMatrix = 0x05320200;
constexpr uint32_t kOffset = 0x05320300;
constexpr uint32_t kHorizon = 0x05320400;

// Angles count 65536 to a turn and the mask wraps anything beyond, so 0x14000 gives the same sine
// as 0x4000. The result is 16.16: a quarter turn yields 65536.
int32_t sin16(uint32_t a) { return static_cast<int32_t>(std::lround(std::sin(2 * kPi * (a & 0xFFFF) / 65536.0) * 65536.0)); }
int32_t cos16(uint32_t a) { return static_cast<int32_t>(std::lround(std::cos(2 * kPi * (a & 0xFFFF) / 65536.0) * 65536.0)); }
// Drops 16 fraction bits and adds bit 15 back, which rounds halves upward for both signs: 0x18000
// becomes 1 + 1 = 2, and -0x8000 becomes -1 + 1 = 0.
int32_t round16(int64_t p) { return static_cast<int32_t>((p >> 16) + ((p >> 15) & 1)); }

struct Pt {
  int32_t x, y;
  bool operator==(const Pt&) const = default;
};
// One textured panel as the fake of the triangle routine saw it.
struct Panel {
  uint32_t set;  // address of the texture set
  // Corner order is upper at point j, upper at point j + 1, lower at point j + 1, lower at point
  // j. The order and far-x rules index the corners by this layout.
  Pt q[4];
};
struct FlatPolygon {
  uint32_t colour;
  Pt p[4];
};
// Equality by value lets a test compare the whole list of fills at once, so the order of the fills
// is checked together with their numbers.
struct Rect {
  int32_t x, y, w, h;
  uint32_t colour;
  bool operator==(const Rect&) const = default;
};

// Runs the real backdrop routines on guest memory, with the neighbours they call replaced by
// fakes. The fakes append what they were asked to draw to panels, flats and rects; a test builds
// the record first, sets the globals it cares about, then calls draw and reads those lists.
class BackdropRingTest : public GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    install_routines(scene_backdrop_routines, scene_backdrop_routine_count);
    listed_fake(kFxSin, fx_sin_answer);
    listed_fake(kFxCos, fx_cos_answer);
    // The allocation is answered with a fixed address, so tests can fill the record's memory with
    // a pattern before the build and find its words afterwards.
    alloc = &contract_fake_eax(kMemAllocContract, kRecord);
    listed_fake(kShapeFind, [](GuestCpuState& c) {
      EXPECT_EQ(arg<0>(c), kArchive);
      EXPECT_EQ(arg<1>(c), kBackdropShapeName);
      c.eax = kShapeAt;
    });
    // The vector routines by their contracts.
    listed_fake(kVecShiftAddArray, [this](GuestCpuState& c) {
      shift_seen = arg<2>(c);
      // The stack carries count, source, shift, offset vector and destination. The shift is
      // arithmetic, so negative coordinates keep their sign, and it applies to the source alone:
      // the offset is added as it stands.
      for (uint32_t i = 0; i < arg<0>(c); ++i)
        for (uint32_t k = 0; k < 3; ++k)
          guest_w32(arg<4>(c) + 12 * i + 4 * k,
                    x86_sar32(guest_r32(arg<1>(c) + 12 * i + 4 * k), arg<2>(c)) + guest_r32(arg<3>(c) + 4 * k));
    });
    // The points are left unchanged, which amounts to an identity matrix. What is checked is that
    // the current view matrix is passed and that source and destination are the same array.
    listed_fake(kVecMulMatArray, [](GuestCpuState& c) {
      EXPECT_EQ(arg<2>(c), kMatrix);
      EXPECT_EQ(arg<1>(c), arg<3>(c));  // in place
    });
    listed_fake(kVecProjectArray, [this](GuestCpuState& c) {
      projected_count = arg<0>(c);
      for (uint32_t i = 0; i < arg<0>(c); ++i) {
        // Scripted points, when there are some, replace the projection altogether. This lets a
        // test place panel corners at exact screen positions; the remainder repeats the list if
        // more points are asked for than it holds.
        const Pt p = scripted.empty() ? project(guest_rs32(arg<1>(c) + 12 * i), guest_rs32(arg<1>(c) + 12 * i + 4),
                                                guest_rs32(arg<1>(c) + 12 * i + 8))
                                      : scripted[i % scripted.size()];
        guest_w32(arg<2>(c) + 8 * i, x86_u32(p.x));
        guest_w32(arg<2>(c) + 8 * i + 4, x86_u32(p.y));
      }
    });
    // The arguments come in registers: the shape in eax, the texture set in edx and a pointer to
    // four x, y pairs in ebx. The corners are copied at once, so a later panel that reuses the
    // same buffer cannot change this one.
    fake_routine(kPolyTexTris).body = [this](GuestCpuState& c) {
      EXPECT_EQ(c.eax, kShapeAt);
      Panel p{c.edx, {}};
      for (uint32_t i = 0; i < 4; ++i) p.q[i] = {guest_rs32(c.ebx + 8 * i), guest_rs32(c.ebx + 8 * i + 4)};
      panels.push_back(p);
    };
    contract_fake(kRasterFillPolygonArgsContract, [this](GuestCpuState& c) {
      EXPECT_EQ(arg<1>(c), 4u);
      FlatPolygon f{arg<0>(c), {}};
      // The vertices lie on the stack itself, not behind a pointer: they start at esp + 12, after
      // the return address, the colour and the vertex count.
      for (uint32_t i = 0; i < 4; ++i) f.p[i] = {x86_i32(guest_r32(c.esp + 12 + 8 * i)), x86_i32(guest_r32(c.esp + 16 + 8 * i))};
      flats.push_back(f);
    });
    listed_fake(kRasterFillRect, [this](GuestCpuState& c) {
      rects.push_back({arg<0, int32_t>(c), arg<1, int32_t>(c), arg<2, int32_t>(c), arg<3, int32_t>(c), arg<4>(c)});
      raster_fill_rect_answer(c);
    });
    guest_w32(kArtSetExtra, kArchive);
    guest_w32(kCurrentCamera, kCamera);
    guest_w32(kCurrentViewMatrix, kMatrix);
    guest_w32(kCurrentViewDescriptor, kDescriptor);
    // The draw reaches the window through the descriptor, so this pointer must be in place for the
    // values written by set_window to have an effect.
    guest_w32(kDescriptor + kVdWindowPtr, kWindow);
    set_window(0, 0, 640, 480, 0x10000);
    guest_w32(kRaceScreenWidth, 640);
    guest_w32(kRaceScreenWidthCopy, 640);
    guest_w32(kViewBackdropWords, 0);
    // The backdrop picture: 256 x 64, first pixel 11, last pixel 99.
    guest_w16(kShapeAt + kShapeWidth, 256);
    guest_w16(kShapeAt + kShapeHeight, 64);
    // Pixels begin 16 bytes into the shape. The two end pixels differ from each other so that the
    // sky colour (first pixel, 11) and the ground colour (last pixel, 99) can be told apart in the
    // recorded fills.
    guest_w8(kShapeAt + 16, 11);
    guest_w8(kShapeAt + 16 + 256 * 64 - 1, 99);
    guest_w32(kRingModeFlag, 1);
    // The centre is off zero in y and z, in 16.16, so a build that forgot to add it to the points
    // would be noticed.
    guest_w32(kBdRingCentreY, x86_u32(12 << 16));
    guest_w32(kBdRingCentreZ, x86_u32(-40 << 16));
  }
  // Writes the width to both width fields, so the tests here always work with a drawn width equal
  // to the window width. The vertical scale is 16.16, with 0x10000 meaning 1.
  void set_window(int32_t x, int32_t y, int32_t w, int32_t h, int32_t vscale) {
    guest_w32(kWindow + kVwWidth, x86_u32(w));
    guest_w32(kWindow + kVwVerticalScale, x86_u32(vscale));
    guest_w32(kWindow + kVwLeft, x86_u32(x));
    guest_w32(kWindow + kVwTop, x86_u32(y));
    guest_w32(kWindow + kVwDrawnWidth, x86_u32(w));
    guest_w32(kWindow + kVwDrawnHeight, x86_u32(h));
  }
  // The stand-in projection: x to the right, z forward, y up, focal length 256, centre (320, 240).
  static Pt project(int32_t x, int32_t y, int32_t z) {
    // Points at or behind the viewer, up to a depth of 1/256, get a marker instead of a division
    // by zero or a negative depth. The marker is the lowest 32-bit number, which the far-x rule
    // then rejects.
    if (z <= 0x100) return {INT32_MIN, INT32_MIN};
    return {static_cast<int32_t>(std::lround(320.0 + 256.0 * x / z)), static_cast<int32_t>(std::lround(240.0 - 256.0 * y / z))};
  }
  uint32_t build(int32_t enable, int32_t radius) {
    cpu.eax = x86_u32(enable);
    cpu.edx = x86_u32(radius);
    cpu.ecx = kCamera;
    // The value in esi is arbitrary; it must come back unchanged because the callers of the
    // routine rely on that register.
    cpu.esi = 0x51;
    const uint32_t b = call_routine(kSceneBuildBackdropRing);
    EXPECT_EQ(cpu.esi, 0x51u);
    return b;
  }
  // Puts the yaw in its global and the roll in the third word of the camera's view angles, then
  // empties the recordings, so the lists afterwards describe this one call. The record must
  // already have been built. Both eax and ecx have to survive the call.
  void draw(int32_t yaw, int32_t roll = 0) {
    guest_w32(kMainCameraViewYaw, x86_u32(yaw));
    guest_w32(kCamera + kCamViewAngles + 8, x86_u32(roll));
    panels.clear();
    flats.clear();
    rects.clear();
    cpu.eax = kRecord;
    cpu.edx = kOffset;
    cpu.ebx = kHorizon;
    cpu.ecx = 0xC0;
    call_routine(kSceneDrawBackdropRing);
    EXPECT_EQ(cpu.eax, kRecord);
    EXPECT_EQ(cpu.ecx, 0xC0u);
  }
  FakeRoutine* alloc = nullptr;
  std::vector<Pt> scripted;
  std::vector<Panel> panels;
  std::vector<FlatPolygon> flats;
  std::vector<Rect> rects;
  // Both keep the value of the latest call, unlike the lists above them, and draw does not reset
  // them.
  uint32_t projected_count = 0, shift_seen = 0;
};

TEST_F(BackdropRingTest, TheRecordHoldsTheRingAndTheTextureSets) {
  // The pattern marks words the build has not written, which is how the check on the point copies
  // further down can tell that they were left alone.
  for (uint32_t i = 0; i < kBackdropRingBytes / 4; ++i) guest_w32(kRecord + 4 * i, 0xEEEEEEEE);
  const int32_t radius = 900 << 16;
  EXPECT_EQ(build(5, radius), kRecord);
  ASSERT_EQ(alloc->calls.size(), 1u);
  EXPECT_EQ(alloc->calls[0].stack[0], kBackdropRingName);
  EXPECT_EQ(alloc->calls[0].stack[1], kBackdropRingBytes);
  EXPECT_EQ(alloc->calls[0].stack[2], 0u);
  // An enable argument of 5 is stored as 1: the record holds a yes or no, not the number passed.
  EXPECT_EQ(guest_r32(kRecord + kBrEnable), 1u);
  EXPECT_EQ(guest_r32(kRecord + kBrFirstSector), 0u);
  EXPECT_EQ(guest_r32(kRecord + kBrPanelCount), 7u);
  EXPECT_EQ(guest_rs32(kRecord + kBrCentre), 0);
  EXPECT_EQ(guest_rs32(kRecord + kBrCentre + 4), 12 << 16);
  EXPECT_EQ(guest_rs32(kRecord + kBrCentre + 8), -40 << 16);
  EXPECT_EQ(guest_rs32(kRecord + kBrRadius), radius);
  // The 32 points go round the circle twice, 16 to a turn. A draw may begin at sector 15 and needs
  // eight points, up to index 22, so the second turn lets it read on without wrapping.
  for (uint32_t w = 0; w < 32; ++w) {
    const uint32_t p = kRecord + kBrPoints + 12 * w;
    // Point 0 lies straight ahead at x = 0, z = 900 - 40 = 860, and point 4, a quarter turn on, at
    // x = 900, z = -40.
    EXPECT_EQ(guest_rs32(p), round16(int64_t{radius} * sin16(w * 0x1000))) << w;
    EXPECT_EQ(guest_rs32(p + 4), 12 << 16);
    EXPECT_EQ(guest_rs32(p + 8), round16(int64_t{radius} * cos16(w * 0x1000)) + (-40 << 16)) << w;
    // Geometrically: point w at w/16 of a turn on a circle of 900 round the centre.
    EXPECT_NEAR(guest_rs32(p) / 65536.0, 900 * std::sin(w * kPi / 8), 0.02);
    EXPECT_EQ(guest_r32(kRecord + kBrPointCopies + 4 * w), 0xEEEEEEEEu);
  }
  // Part k of a 256 x 64 picture: u from 32k to 32k + 31, v from row 1 to row 62.
  for (uint32_t k = 0; k < 8; ++k) {
    const int32_t u0 = static_cast<int32_t>(32 * k) << 16, u1 = u0 + (31 << 16);
    // The mirrored set k takes part 7 - k with its ends exchanged: set 0 runs from u = 255 down to
    // 224. Eight mirrored sets in a row therefore show the picture reversed as a whole, not eight
    // parts each reversed in place.
    const int32_t m0 = static_cast<int32_t>(32 * (7 - k)) << 16, m = m0 + (31 << 16);
    const int32_t want[8] = {u0, 1 << 16, u1, 1 << 16, u1, 62 << 16, u0, 62 << 16};
    const int32_t want_m[8] = {m, 1 << 16, m0, 1 << 16, m0, 62 << 16, m, 62 << 16};
    for (uint32_t i = 0; i < 8; ++i) {
      EXPECT_EQ(guest_rs32(kRecord + kBrTextureSets + 32 * k + 4 * i), want[i]) << "set " << k << " word " << i;
      EXPECT_EQ(guest_rs32(kRecord + kBrMirroredSets + 32 * k + 4 * i), want_m[i]) << "mirrored " << k << " word " << i;
    }
  }
}

TEST_F(BackdropRingTest, WithoutRingModeOnlyTheEnableWordIsFilled) {
  guest_w32(kRingModeFlag, 0);
  for (int32_t enable : {0, -3, 1}) {
    for (uint32_t i = 0; i < kBackdropRingBytes / 4; ++i) guest_w32(kRecord + 4 * i, 0xEEEEEEEE);
    build(enable, 100 << 16);
    EXPECT_EQ(guest_r32(kRecord + kBrEnable), enable > 0 ? 1u : 0u);
    // The loop starts at word 1 because the enable word is the one the build does write; the rest
    // must still hold the pattern.
    for (uint32_t i = 1; i < kBackdropRingBytes / 4; ++i) ASSERT_EQ(guest_r32(kRecord + 4 * i), 0xEEEEEEEEu) << i;
  }
}

TEST_F(BackdropRingTest, TheFirstSectorStartsThreeSectorsBeforeTheYaw) {
  build(1, 900 << 16);
  // With no panels to draw, the call still works out the first sector, which is all this test
  // reads.
  guest_w32(kRecord + kBrPanelCount, 0);
  struct Case {
    int32_t yaw;
    uint32_t sector;
  };
  // A turn is 0x1000000 and a sector 0x100000, so the sector is (yaw >> 20) - 3, kept to four
  // bits. Yaw 0x420000 gives 4 - 3 = 1, yaw 0 gives -3, which wraps to 13, and 0xFFFFFF gives 15 -
  // 3 = 12. Negative yaws and yaws past a full turn wrap the same way.
  const Case cases[] = {{0x320000, 0}, {0x420000, 1}, {0, 13}, {0xFFFFFF, 12}, {0x31FFFF, 0}, {-0x1000000, 13},
                        {0x1320000, 0}, {0x220000, 15}};
  for (const Case& k : cases) {
    draw(k.yaw);
    EXPECT_EQ(guest_r32(kRecord + kBrFirstSector), k.sector) << std::hex << k.yaw;
  }
}

// The reference of the panel rules over given projected points p[0..n].
struct PanelRule {
  bool mirrored = false, alternation = false;
  int32_t left = 0, right = 640;
  // Panel j hangs between points j and j + 1, so eight points give at most seven panels. A panel
  // is left out if it is beyond one side of the window, if its corners run the wrong way, or if a
  // corner is too far out.
  std::vector<Panel> panels(const std::vector<Pt>& p, uint32_t first, Pt up, Pt down) const {
    std::vector<Panel> out;
    for (uint32_t j = 0; j + 1 < p.size(); ++j) {
      // 32-bit sums as the processor forms them (a point behind the viewer carries the marker).
      const auto add = [](int32_t a, int32_t b) { return x86_i32(x86_u32(a) + x86_u32(b)); };
      const auto sub = [](int32_t a, int32_t b) { return x86_i32(x86_u32(a) - x86_u32(b)); };
      // The lower corners subtract their vector while the upper ones add theirs. Screen y grows
      // downward, so {0, -20} for both puts the upper edge 20 rows above the ring line and the
      // lower edge 20 rows below it.
      const Pt q[4] = {{add(p[j].x, up.x), add(p[j].y, up.y)}, {add(p[j + 1].x, up.x), add(p[j + 1].y, up.y)},
                       {sub(p[j + 1].x, down.x), sub(p[j + 1].y, down.y)}, {sub(p[j].x, down.x), sub(p[j].y, down.y)}};
      // Beyond the right side the upper edge is tested, beyond the left side the lower edge, and a
      // mirrored track swaps the two. The choice matters once a roll gives the two edges different
      // x.
      const bool off = mirrored ? (q[2].x > right && q[3].x > right) || (q[0].x < left && q[1].x < left)
                                : (q[0].x > right && q[1].x > right) || (q[2].x < left && q[3].x < left);
      // The comparisons are strict, so a panel of zero width passes. On a mirrored track x must
      // fall from point j to j + 1 instead of rising.
      const bool backwards = mirrored ? q[0].x < q[1].x || q[3].x < q[2].x : q[0].x > q[1].x || q[3].x > q[2].x;
      bool far = false;
      // The limits are inclusive: 3071 passes and 3072 does not. One bad corner is enough to drop
      // the panel.
      for (const Pt& v : q) far |= v.x < -3071 || v.x > 3071;
      if (off || backwards || far) continue;
      const uint32_t idx = first + j;
      // Bit 3 of the index picks the second half of the ring: index 8 takes mirrored set 0 and
      // index 16 is back at plain set 0. The index may run past 15 without a mask, as bit 3 and
      // the remainder by 8 repeat every 16.
      const uint32_t base = alternation && (idx & 8) ? kBrMirroredSets : kBrTextureSets;
      Panel panel{kRecord + base + 32 * (idx % 8), {q[0], q[1], q[2], q[3]}};
      out.push_back(panel);
    }
    return out;
  }
};

TEST_F(BackdropRingTest, PanelsFollowTheRulesOverGivenPoints) {
  build(1, 900 << 16);
  guest_w32(kPanelDrop, 0);
  guest_w32(kPanelHalfHeight, 20 << 16 >> 16);  // e2 = 20 lines at full height
  struct Case {
    const char* name;
    std::vector<Pt> points;
    bool mirrored, alternation;
    int32_t yaw;
  };
  // In the first case the yaw gives sector 5 and three panels remain: -300 to 100, 100 to 500 and
  // 500 to 700, with sets 6, 7 and 0. The panel from 700 to 900 goes, since both ends are right of
  // 640. In the second, -3071 to 0 stays, because its right end is not left of 0.
  const Case cases[] = {
      {"increasing x, some off each side", {{-900, 200}, {-300, 210}, {100, 220}, {500, 230}, {700, 240}, {900, 240}, {1200, 250}, {1300, 250}},
       false, false, 0x820000},
      {"a corner at 3071 is drawn, at 3072 not", {{2000, 100}, {3071, 100}, {3072, 100}, {-3072, 100}, {-3071, 100}, {0, 100}, {10, 100}, {20, 100}},
       false, false, 0x320000},
      {"decreasing x on a mirrored track", {{900, 240}, {600, 240}, {300, 240}, {0, 240}, {-300, 240}, {-200, 240}, {-700, 240}, {-800, 240}},
       true, false, 0x320000},
      {"increasing x rejected on a mirrored track", {{0, 240}, {100, 240}, {200, 240}, {300, 240}, {400, 240}, {500, 240}, {600, 240}, {700, 240}},
       true, false, 0x320000},
      {"alternation from sector 5", {{0, 240}, {80, 240}, {160, 240}, {240, 240}, {320, 240}, {400, 240}, {480, 240}, {560, 240}},
       false, true, 0x820000},
      {"no alternation from sector 5", {{0, 240}, {80, 240}, {160, 240}, {240, 240}, {320, 240}, {400, 240}, {480, 240}, {560, 240}},
       false, false, 0x820000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    scripted = k.points;
    guest_w32(kMirroredTrack, k.mirrored ? 1 : 0);
    guest_w32(kPanelAlternation, k.alternation ? 1 : 0);
    draw(k.yaw);
    EXPECT_EQ(projected_count, 8u);
    PanelRule rule{k.mirrored, k.alternation};
    // Roll 0, e1 = 0, e2 = 20: 20 rows above and below the ring line.
    const std::vector<Panel> want = rule.panels(k.points, guest_r32(kRecord + kBrFirstSector), {0, -20}, {0, -20});
    ASSERT_EQ(panels.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(panels[i].set, want[i].set) << i;
      for (int v = 0; v < 4; ++v) EXPECT_EQ(panels[i].q[v], want[i].q[v]) << "panel " << i << " corner " << v;
    }
    // These sets are written out by hand, so this case does not depend on the rule above: sectors
    // 5, 6 and 7 use plain sets, and from index 8 on the mirrored sets start again at 0.
    if (std::string(k.name) == "alternation from sector 5") {
      ASSERT_EQ(panels.size(), 7u);
      const uint32_t sets[7] = {kBrTextureSets + 160, kBrTextureSets + 192, kBrTextureSets + 224, kBrMirroredSets,
                                kBrMirroredSets + 32, kBrMirroredSets + 64, kBrMirroredSets + 96};
      for (int i = 0; i < 7; ++i) EXPECT_EQ(panels[static_cast<size_t>(i)].set, kRecord + sets[i]) << i;
    }
  }
}

TEST_F(BackdropRingTest, ThePanelsOfTheRingFromAViewInsideIt) {
  // The real ring seen from its centre looking along the yaw: the points the shift-add, the
  // matrix (identity here) and the projection give, through the panel rules.
  build(1, 900 << 16);
  guest_w8(kRingScaleShift, 2);
  // The offset's z of 160 << 14 is 40.0 in 16.16, which cancels the ring centre's -40, so the view
  // really is from the middle of the ring.
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kOffset + 4 * i, 0);
  guest_w32(kOffset + 8, x86_u32(160 << 14));  // the camera 160 behind... shifted by 2 below
  guest_w32(kPanelDrop, 4);
  guest_w32(kPanelHalfHeight, 30);
  set_window(0, 0, 640, 480, 0x8000);
  draw(0x020000, 0x40000);  // yaw just past a sector boundary, a small roll
  EXPECT_EQ(shift_seen, 2u);
  const uint32_t f = guest_r32(kRecord + kBrFirstSector);
  std::vector<Pt> pts;
  for (uint32_t j = 0; j <= 7; ++j) {
    const uint32_t p = kRecord + kBrPoints + 12 * (f + j);
    // The offset is shifted by 2 like the points. The fake adds its offset unshifted, so the draw
    // has to pass one that is already scaled: 40.0 becomes 10.0.
    pts.push_back(project(guest_rs32(p) >> 2, guest_rs32(p + 4) >> 2, (guest_rs32(p + 8) >> 2) + ((160 << 14) >> 2)));
  }
  // Extents: k = 640 x 0.5 / 640; e1 = round(k x 4), e2 = round(k x 30); roll 0x40000 >> 8.
  const int32_t k = 640 * 0x8000 / 640, e1 = round16(int64_t{k} * 4), e2 = round16(int64_t{k} * 30);
  const int32_t s = sin16(0x400), c = cos16(0x400);
  // The drop moves the panel down: e2 - e1 = 13 rows go above the ring line and e1 + e2 = 17
  // below. After the roll and the cut to whole pixels, up is (1, -12) and down is (1, -16).
  const Pt up{(s * (e2 - e1)) >> 16, -((c * (e2 - e1)) >> 16)}, down{(s * (e1 + e2)) >> 16, -((c * (e1 + e2)) >> 16)};
  const std::vector<Panel> want = PanelRule{}.panels(pts, f, up, down);
  // First sector 13 ends at point 20, a quarter turn to the side, where z is 0 and the marker
  // drops the last panel. This check makes sure that something is left to compare.
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(panels.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i)
    for (int v = 0; v < 4; ++v) EXPECT_EQ(panels[i].q[v], want[i].q[v]) << "panel " << i << " corner " << v;
  // The fill came first, with the sky and ground colours of the picture.
  ASSERT_EQ(rects.size(), 4u);
  EXPECT_EQ(rects[0].colour, 11u);
  EXPECT_EQ(rects[1].colour, 99u);
}

TEST_F(BackdropRingTest, APlainSkyDrawsTwoFlatPolygonsPerPanelAndNoFills) {
  build(1, 900 << 16);
  guest_w8(kRacePlainSkyByte, 1);
  set_window(10, 20, 600, 400, 0x10000);
  scripted = {{0, 240}, {80, 250}, {160, 260}, {240, 270}, {320, 280}, {400, 290}, {480, 300}, {560, 310}};
  draw(0x320000);
  EXPECT_TRUE(rects.empty());
  EXPECT_TRUE(panels.empty());
  ASSERT_EQ(flats.size(), 14u);
  for (size_t j = 0; j < 7; ++j) {
    const Pt a = scripted[j], b = scripted[j + 1];
    const FlatPolygon& sky = flats[2 * j];
    const FlatPolygon& ground = flats[2 * j + 1];
    EXPECT_EQ(sky.colour, 11u);
    EXPECT_EQ(ground.colour, 99u);
    // Sky and ground share the ring line b, a as their common edge. The sky reaches up to the
    // window's top row 20 and the ground down to 20 + 400 = 420.
    const Pt want_sky[4] = {{a.x, 20}, {b.x, 20}, b, a}, want_ground[4] = {{a.x, 420}, {b.x, 420}, b, a};
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(sky.p[v], want_sky[v]) << j << " " << v;
      EXPECT_EQ(ground.p[v], want_ground[v]) << j << " " << v;
    }
  }
}

class BackdropRingFillTest : public BackdropRingTest {
 protected:
  // The roll, horizon pointer and two extents go in registers; 7 and 8 on the stack are the sky
  // and ground colours. The routine removes these two stack words itself, hence the check that esp
  // is back where it was.
  void fill(int32_t roll, Pt hp, int32_t upper, int32_t lower) {
    guest_w32(kHorizon, x86_u32(hp.x));
    guest_w32(kHorizon + 4, x86_u32(hp.y));
    rects.clear();
    cpu.eax = x86_u32(roll);
    cpu.edx = kHorizon;
    cpu.ebx = x86_u32(upper);
    cpu.ecx = x86_u32(lower);
    const uint32_t esp = cpu.esp;
    call_stdcall(cpu, kSceneFillRingSkyGround, kKitEntryAddress, {7, 8});
    EXPECT_EQ(cpu.esp, esp);
    EXPECT_EQ(cpu.ebx, x86_u32(upper));
  }
};

TEST_F(BackdropRingFillTest, ALevelRingSplitsTheWindowAtTheHorizon) {
  set_window(0, 0, 640, 480, 0x10000);
  fill(0, {300, 200}, 20, 20);
  // Up = Down = 15: left sky to row 184, right sky to row 187, both grounds from row 215.
  const std::vector<Rect> want = {{0, 0, 344, 185, 7}, {0, 215, 344, 265, 8}, {300, 0, 340, 188, 7}, {300, 215, 340, 265, 8}};
  EXPECT_EQ(rects, want);
}

TEST_F(BackdropRingFillTest, ARolledRingFollowsTheFormulas) {
  struct Case {
    int32_t roll;
    Pt hp;
    int32_t upper, lower;
    int32_t vscale;
  };
  const Case cases[] = {{0x100000, {320, 240}, 30, 50, 0x10000}, {-0x200000, {100, 150}, 12, 40, 0xC000},
                        {0x380000, {500, 300}, 25, 25, 0x10000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.roll);
    set_window(8, 4, 600, 440, k.vscale);
    fill(k.roll, k.hp, k.upper, k.lower);
    const uint32_t a = x86_sar32(x86_u32(k.roll), 8);
    const int64_t c = cos16(a), s = sin16(a);
    // Dividing by the cosine gives the vertical distance to a tilted edge. For the first case, 29
    // / 0.924 is cut to 31, less 4 is 27; the lower side gives 53 - 4 = 49.
    const int32_t up = static_cast<int32_t>((int64_t{k.upper - 1} << 16) / c) - 4;
    const int32_t down = static_cast<int32_t>((int64_t{k.lower - 1} << 16) / c) - 4;
    const int32_t t = static_cast<int32_t>((s << 16) / c);
    const int32_t r = 8 + 600 - k.hp.x;
    // There are two roundings, first to whole pixels and then after the vertical scale. In the
    // first case the slope 0.414 over r = 288 gives 119. The geometric check allows one pixel
    // because of these steps.
    const int32_t dy = round16(int64_t{round16(int64_t{t} * r)} * k.vscale);
    // Geometric sense: dy is the horizon's fall over r pixels at the roll's slope.
    EXPECT_NEAR(dy, std::tan(2 * kPi * static_cast<int32_t>(a) / 65536.0) * r * k.vscale / 65536.0, 1.0);
    const int32_t top = k.hp.y - up, bottom = k.hp.y + down;
    // Sky goes down to the lower end of the sloping edge and ground starts at its upper end. In
    // the first case the left sky ends at 213 while the left ground starts at 289 - 119 = 170, so
    // the two overlap and their order matters.
    const int32_t a_l = top + std::max(-dy, 0), b_r = top + std::max(dy, 0);
    const int32_t g_l = bottom - std::max(dy, 0), g_r = bottom - std::max(-dy, 0);
    const std::vector<Rect> want = {{8, 4, r + 4, a_l - 4, 7}, {8, g_l, r + 4, 444 - g_l, 8},
                                    {k.hp.x, 4, r, b_r - 4 + 3, 7}, {k.hp.x, g_r, r, 444 - g_r, 8}};
    EXPECT_EQ(rects, want);
  }
}

TEST_F(BackdropRingFillTest, AQuarterTurnRollFillsNothing) {
  // At a quarter turn the cosine is 0 and the extents and slope, which divide by it, have no
  // value. The fill must return without drawing.
  fill(0x400000, {320, 240}, 20, 20);
  EXPECT_TRUE(rects.empty());
}

}  // namespace backdrop_ring_test
