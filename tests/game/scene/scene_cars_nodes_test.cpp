// Cars and track-side objects by track node: the node tables against a reference, the cars drawn
// for a node in the walk's order, the shadows' corners and limits, the in-car marks, and the
// track-side objects' depth and side limits.
#include <map>
#include <string>

#include "tests/game/scene/scene_cars_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/r3d_object_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {
using namespace cars_test;

// Runs the scene's car and track-side routines on guest memory and checks what they store, return
// and call. SetUp puts the camera at node 20 of 128 and fakes the routines around them: the maths
// fakes compute with the same helpers as the expected values, while the drawing fakes append the
// routine, eax and edx to one shared log. A test clears the log before a call and compares it
// afterwards, so the order of calls is checked along with their arguments. A test of a routine
// that SetUp has faked must first put the real one back in the dispatch table.
class NodeCarsTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    listed_fake(kVecMulMat, [](GuestCpuState& c) {
      write_v3(arg<2>(c), mul(read_v3(arg<0>(c)), read_m3(arg<1>(c))));
      vec_mul_mat_answer(c);
    });
    listed_fake(kVecProject, [](GuestCpuState& c) {
      const Sp s = project(read_v3(arg<0>(c)));
      guest_w32(arg<1>(c), x86_u32(s.x));
      guest_w32(arg<1>(c) + 4, x86_u32(s.y));
      vec_project_answer(c);
    });
    listed_fake(kMemFill, mem_fill_answer);
    for (const uint32_t a : {kSceneDrawCarShadow, kDrawCar, kSceneLayIncarMarks, kCarPlaceOnTrack, kRasterShadePolygonList,
                             kSceneLayTyreMarks, kObj3dSetViewPosition, kObj3dSetOrientation, kObj3dTransform, kObj3dProject,
                             kObj3dSortPolygons, kObj3dDrawPolygons}) {
      // Another component's routine answers through its contract as it does.
      FakeRoutine& f = listed_fake(a, [this, a](GuestCpuState& c) {
        // One log serves all of these fakes, so it shows the order of calls across routines, which
        // the separate call lists cannot.
        log.push_back({a, c.eax, c.edx});
        if (a == kObj3dSetViewPosition) obj3d_set_view_position_answer(c);
        if (a == kObj3dSetOrientation) obj3d_set_orientation_answer(c);
        if (a == kObj3dTransform) obj3d_transform_answer(c);
      });
      // Nine words cover the longest argument list checked here, that of the tyre marks. A test
      // that compares a whole shorter list has to lower this first.
      f.stack_words = 9;
      fakes[a] = &f;
    }
    // The tyre mark routine removes its nine 4-byte arguments itself. Without this the caller
    // would go on with its stack 36 bytes off.
    fakes[kSceneLayTyreMarks]->pop_bytes = 36;
    guest_w32(kCurrentCamera, kMainCamera);
    guest_w32(kMainCamera + 56, 20);
    guest_w32(kCarsInRace, 8);
    set_nodes(128);
    guest_w32(kEffectsBuffer, kEffects);
  }
  struct Entry {
    uint32_t routine, eax, edx;
    bool operator==(const Entry&) const = default;
  };
  static constexpr uint32_t kEffects = 0x5B00000;
  std::vector<Entry> log;
  std::map<uint32_t, FakeRoutine*> fakes;
};

TEST_F(NodeCarsTest, TablesMarkTheNodesAheadAndBehind) {
  struct Car {
    int32_t ahead, behind, progress, kind;
  };
  struct Case {
    uint32_t camera;
    std::vector<Car> cars;
  };
  // The rows sit on both sides of the limits. With the camera at 20, the first car stays at node
  // 54 and marks ahead entry 34, the last one; its behind node moves from 10 to 11 and marks entry
  // 9. The second car stays at 55, 35 ahead, and marks nothing there, but its behind node becomes
  // 10 and marks entry 10. The camera at node 2 takes the behind distances across the join of the
  // circuit: node 127 is 3 behind.
  const Case cases[] = {
      {20, {{54, 10, 0x30000, 2}, {55, 9, 0x30000, 3}, {21, 30, 0x29998, 2}, {20, 20, 0x29999, 2}, {0, 127, 0x10000, 3}, {40, 14, 0x26668, 6}, {19, 21, 0x26667, 2}, {60, 8, 0x26668, 4}}},
      {2, {{0, 127, 0x10000, 2}, {127, 120, 0x30000, 2}, {36, 0, 0x10000, 2}, {37, 1, 0x10000, 2}, {1, 3, 0x30000, 2}, {2, 2, 0, 2}, {100, 119, 0x26668, 2}, {3, 4, 0x29999, 2}}},
  };
  for (const Case& k : cases) {
    std::vector<int> ahead(35), behind(11);
    for (uint32_t i = 0; i < 8; ++i) {
      const uint32_t car = cars_car(i);
      const Car& r = k.cars[i];
      guest_w32(car + 833, x86_u32(r.ahead));
      guest_w32(car + 837, x86_u32(r.behind));
      guest_w32(car + 925, x86_u32(r.progress));
      guest_w32(car + car::kMotionKind, x86_u32(r.kind));
    }
    // Both tables start with a value that is neither 0 nor 1, so an entry the build forgets to
    // clear fails as surely as a wrong mark.
    for (uint32_t d = 0; d < 35; ++d) guest_w8(kCarsAheadTable + d, 0xEE);
    for (uint32_t d = 0; d < 11; ++d) guest_w8(kCarsBehindTable + d, 0xEE);
    cpu.eax = k.camera;
    cpu.esi = 0x99;
    call_routine(kSceneBuildCarTables);
    EXPECT_EQ(cpu.esi, 0x99u);
    for (uint32_t i = 0; i < 8; ++i) {
      const Car& r = k.cars[i];
      int32_t a = r.ahead, b = r.behind;
      // A car of kind 6 keeps its nodes and marks nothing. The one at 40 and 14 would otherwise
      // mark entry 19 ahead and entry 5 behind.
      if (r.kind != 6) {
        // The two limits overlap: from 0x26668 to 0x29998 the ahead node steps back and the behind
        // node steps on. Below that range only the ahead node moves, above it only the behind
        // node.
        if (r.progress < 0x29999) --a;
        if (a < 0) a += 128;
        if (r.progress >= 0x26668) ++b;
        if (b >= 128) b -= 128;
        // Adding 128 before the remainder keeps the distance from going negative: a behind node of
        // 31 against camera 20 gives 117, outside the 11 entries, and not -11.
        const int32_t da = (a - static_cast<int32_t>(k.camera) + 128) % 128, db = (static_cast<int32_t>(k.camera) - b + 128) % 128;
        if (da <= 34) ahead[da] = 1;
        if (db <= 10) behind[db] = 1;
      }
      // The build stores the moved nodes back in the car, so the fields must be set afresh before
      // each build, as the loop above does.
      EXPECT_EQ(guest_rs32(cars_car(i) + 833), a) << "car " << i;
      EXPECT_EQ(guest_rs32(cars_car(i) + 837), b) << "car " << i;
    }
    for (uint32_t d = 0; d < 35; ++d) EXPECT_EQ(guest_r8(kCarsAheadTable + d), ahead[d]) << "camera " << k.camera << " ahead " << d;
    for (uint32_t d = 0; d < 11; ++d) EXPECT_EQ(guest_r8(kCarsBehindTable + d), behind[d]) << "camera " << k.camera << " behind " << d;
  }
}

TEST_F(NodeCarsTest, TheCarsOfANodeInTheWalksOrder) {
  // Active list: cars 0, 1, 2, 3, 4; node 30 holds 1, 2 (reserve), 3 and the viewed car 0.
  const uint32_t list[5] = {0, 1, 2, 3, 4};
  // The ahead walk takes this list from its end to its start and the behind walk from start to
  // end: node 30 gives car 3 before car 1, node 15 gives car 1 before car 4.
  for (uint32_t i = 0; i < 5; ++i) guest_w32(kRaceDrawList + 4 * i, cars_car(list[i]));
  guest_w32(rstate(kRsDrawCount), 5);
  const int32_t ahead[5] = {30, 30, 30, 30, 31}, behind[5] = {15, 15, 15, 16, 15};
  for (uint32_t i = 0; i < 5; ++i) {
    guest_w32(cars_car(i) + 833, x86_u32(ahead[i]));
    guest_w32(cars_car(i) + 837, x86_u32(behind[i]));
    guest_w32(cars_car(i) + car::kMotionKind, i == 2 ? 6 : 2);
  }
  guest_w32(kViewedCarIndex, 0);
  // Entries are distances from the camera's node 20: 30 - 20 = 10 ahead, 20 - 15 = 5 behind.
  guest_w8(kCarsAheadTable + 10, 1);
  guest_w8(kCarsBehindTable + 5, 1);
  struct Case {
    uint32_t mode;
    uint8_t detail;
    std::vector<Entry> ahead, behind;
  };
  const uint32_t c0 = cars_car(0), c1 = cars_car(1), c3 = cars_car(3), c4 = cars_car(4);
  // In mode 0 the viewed car is not drawn; the ahead walk lays its in-car marks last, and a detail
  // byte of 1 drops even those. In mode 3 it is drawn at its place in the list like the others.
  const Case cases[] = {
      {0, 0,
       {{kSceneDrawCarShadow, c3, 0}, {kDrawCar, c3, 0}, {kSceneDrawCarShadow, c1, 0}, {kDrawCar, c1, 0}, {kSceneLayIncarMarks, c0, 0}},
       {{kSceneDrawCarShadow, c1, 1}, {kDrawCar, c1, 1}, {kSceneDrawCarShadow, c4, 1}, {kDrawCar, c4, 1}}},
      {0, 1, {{kSceneDrawCarShadow, c3, 0}, {kDrawCar, c3, 0}, {kSceneDrawCarShadow, c1, 0}, {kDrawCar, c1, 0}}, {}},
      {3, 0,
       {{kSceneDrawCarShadow, c3, 0}, {kDrawCar, c3, 0}, {kSceneDrawCarShadow, c1, 0}, {kDrawCar, c1, 0}, {kSceneDrawCarShadow, c0, 0}, {kDrawCar, c0, 0}},
       {{kSceneDrawCarShadow, c0, 1}, {kDrawCar, c0, 1}, {kSceneDrawCarShadow, c1, 1}, {kDrawCar, c1, 1}, {kSceneDrawCarShadow, c4, 1}, {kDrawCar, c4, 1}}},
  };
  for (const Case& k : cases) {
    guest_w32(kMainCamera, k.mode);
    guest_w8(kSceneDetailByte, k.detail);
    log.clear();
    cpu.eax = 30;
    cpu.ebx = 1;
    cpu.ecx = 2;
    cpu.edx = 3;
    call_routine(kSceneDrawChunkCars);
    EXPECT_EQ(cpu.ebx, 1u);
    EXPECT_EQ(cpu.ecx, 2u);
    EXPECT_EQ(cpu.edx, 3u);
    std::vector<Entry> got = log;
    // For shadows and cars edx tells the ahead walk (0) from the behind walk (1). For the in-car
    // marks it is not part of the check, so it is set to the 0 of the table.
    for (auto& e : got) e.edx = e.routine == kSceneLayIncarMarks ? 0 : e.edx;
    EXPECT_EQ(got, k.ahead) << "mode " << k.mode << " detail " << int(k.detail);
    if (k.detail) continue;
    log.clear();
    cpu.eax = 15;
    call_routine(kSceneDrawBehindCars);
    EXPECT_EQ(log, k.behind) << "mode " << k.mode;
  }
  // Nodes whose table byte is clear or that lie outside the tables draw nothing.
  guest_w32(kMainCamera, 3);
  // Car 4 is at node 31, but entry 11 was not marked. Node 55 is 35 ahead, one past the last
  // entry, and 19 lies behind the camera.
  for (const uint32_t n : {31u, 55u, 19u}) {
    log.clear();
    cpu.eax = n;
    call_routine(kSceneDrawChunkCars);
    EXPECT_TRUE(log.empty()) << n;
  }
  // Car 3 is at node 16, but entry 4 was not marked. Node 21 lies ahead of the camera, and 9 is 11
  // behind, one past the last entry.
  for (const uint32_t n : {16u, 21u, 9u}) {
    log.clear();
    cpu.eax = n;
    call_routine(kSceneDrawBehindCars);
    EXPECT_TRUE(log.empty()) << n;
  }
}

TEST_F(NodeCarsTest, ShadowCornersAndTheirLimits) {
  // Replaces the logging fake with the routine under test; the routines it calls stay faked.
  dispatch_table_set(kSceneDrawCarShadow, scene_draw_car_shadow);
  fakes[kRasterShadePolygonList]->stack_words = 2;
  const uint32_t car = cars_car(4);
  guest_w32(kViewedCarIndex, 4);
  const M3 m = yaw(-0.3);
  write_m3(kCarsMatrix, m);
  const V3 camera{0x100000, 0x20000, -0x300000};
  set_camera(camera);
  struct Case {
    V3 offset;  // of the car from the camera, world 16.16
    uint32_t flag;
    bool ready;
  };
  // Depths in view units are about offset.z / 512 after the turn.
  const Case cases[] = {{{0, 0, 0x300000}, 0, true},  {{0x60000, 0, 0x200000}, 0, true},  {{0, 0, 0x3300000}, 0, false},
                        {{0, 0, 0x300000}, 1, false}, {{0, 0, -0x40000}, 0, false},      {{0x900000, 0, 0x300000}, 0, false}};
  // An offset of 0x300000 is 6144 after the shift by 9 and about 5870 deep after the turn, just
  // inside the limit of 6400. The refused cases are, in order, too far, flagged in edx, behind the
  // camera and too far to the side.
  for (const Case& k : cases) {
    log.clear();
    fakes[kRasterShadePolygonList]->calls.clear();
    fakes[kSceneLayTyreMarks]->calls.clear();
    const V3 pos{camera.x + k.offset.x, camera.y + k.offset.y, camera.z + k.offset.z};
    write_v3(car, pos);
    write_v3(car + 857, {pos.x + 0x100, pos.y - 0x8000, pos.z + 0x300});
    write_v3(car + 877, {0x1000, 0x200, 0x40000});
    write_v3(car + 889, {0x20000, -0x300, -0x2000});
    guest_w32(car + 32, 1);
    guest_w32(car + 36 + 24, 0x4000);
    guest_w32(car + 36 + 32, 0xC000);
    FakeRoutine& atan = contract_fake(kFxAtan2_24bitContract, fx_atan2_24bit_answer);
    cpu.eax = car;
    cpu.edx = k.flag;
    const uint32_t r = call_routine(kSceneDrawCarShadow);
    // The differences are cut to view units before the turn. Turning first and shifting afterwards
    // would round differently.
    const V3 view = mul({(pos.x - camera.x) >> 9, (pos.y - camera.y) >> 9, (pos.z - camera.z) >> 9}, m);
    // The view position and the direction are expected for refused cases too, so a refusal must
    // not skip storing them.
    EXPECT_EQ(read_v3(car + 913), view);
    EXPECT_EQ(guest_rs32(car + 849), fx_true_atan2_24(0xC000, 0x4000)) << "the direction of the shadow's vector";
    ASSERT_EQ(atan.calls.size(), 1u);
    EXPECT_EQ(atan.calls[0].regs.eax, 0xC000u);
    EXPECT_EQ(atan.calls[0].regs.edx, 0x4000u);
    const bool expected = k.flag == 0 && view.z >= 32 && view.z <= 6400 && std::abs(view.x) <= view.z;
    // Checks the table against the limits themselves, so a changed offset cannot quietly turn a
    // case into another one.
    EXPECT_EQ(expected, k.ready) << "the case is what it says";
    EXPECT_EQ(r, expected ? 1u : 0u);
    if (!expected) {
      EXPECT_TRUE(fakes[kRasterShadePolygonList]->calls.empty());
      EXPECT_TRUE(fakes[kSceneLayTyreMarks]->calls.empty());
      continue;
    }
    // The shadow is centred on the position at 857, not on the car's own, which decides only
    // whether it is drawn.
    const V3 centre = mul({(pos.x + 0x100 - camera.x) >> 9, (pos.y - 0x8000 - camera.y) >> 9, (pos.z + 0x300 - camera.z) >> 9}, m);
    // The shift rounds down, also below zero: a is {4, 0, 256} and b is {128, -1, -8}, so the
    // first corner, b - a, is {124, -1, -264}.
    const V3 a{0x1000 >> 10, 0x200 >> 10, 0x40000 >> 10}, b{0x20000 >> 10, -0x300 >> 10, -0x2000 >> 10};
    const V3 corners[4] = {{b.x - a.x, b.y - a.y, b.z - a.z}, {-a.x - b.x, -a.y - b.y, -a.z - b.z}, {a.x - b.x, a.y - b.y, a.z - b.z}, {a.x + b.x, a.y + b.y, a.z + b.z}};
    for (uint32_t n = 0; n < 4; ++n) {
      EXPECT_EQ(read_v3(kShadowCorners + 12 * n), corners[n]) << n;
      // Corners are stored unturned; each is turned on its own and then moved to the centre before
      // it is projected.
      const V3 r3 = mul(corners[n], m);
      const Sp s = project({r3.x + centre.x, r3.y + centre.y, r3.z + centre.z});
      EXPECT_EQ((Sp{guest_rs32(kEffects + 8 * n), guest_rs32(kEffects + 8 * n + 4)}), s) << n;
    }
    ASSERT_EQ(fakes[kRasterShadePolygonList]->calls.size(), 1u);
    EXPECT_EQ(fakes[kRasterShadePolygonList]->calls[0].stack, (std::vector<uint32_t>{4, kEffects}));
    ASSERT_EQ(fakes[kSceneLayTyreMarks]->calls.size(), 1u) << "the viewed car lays its marks";
    EXPECT_EQ(fakes[kSceneLayTyreMarks]->calls[0].stack,
              (std::vector<uint32_t>{x86_u32(a.x), x86_u32(a.y), x86_u32(a.z), x86_u32(b.x), x86_u32(b.y), x86_u32(b.z),
                                     x86_u32(pos.x + 0x100), x86_u32(pos.y - 0x8000), x86_u32(pos.z + 0x300)}));
    const FakeRoutine& place = *fakes[kCarPlaceOnTrack];
    // This fake's calls are not cleared between cases, so the last one is looked at.
    ASSERT_FALSE(place.calls.empty());
    EXPECT_EQ(place.calls.back().regs.edx, 1u);
    EXPECT_EQ(place.calls.back().regs.ebx, 0u);
  }
}

TEST_F(NodeCarsTest, InCarMarksPlaceTheBodyAndLay) {
  dispatch_table_set(kSceneLayIncarMarks, scene_lay_incar_marks);
  const uint32_t car = cars_car(2);
  write_v3(car + 857, {1, 2, 3});
  write_v3(car + 877, {0x400, -0x800, 0x10000});
  write_v3(car + 889, {-0x400, 0x7FF, 0x2000});
  cpu.eax = car;
  call_routine(kSceneLayIncarMarks);
  const FakeRoutine& place = *fakes[kCarPlaceOnTrack];
  ASSERT_EQ(place.calls.size(), 1u);
  EXPECT_EQ(place.calls[0].regs.eax, car);
  EXPECT_EQ(place.calls[0].regs.edx, 1u);
  // Here ebx carries the car, where the shadow routine passes 0.
  EXPECT_EQ(place.calls[0].regs.ebx, car);
  ASSERT_EQ(fakes[kSceneLayTyreMarks]->calls.size(), 1u);
  EXPECT_EQ(fakes[kSceneLayTyreMarks]->calls[0].regs.eax, car);
  // The same shift by 10 as for the shadow: -0x800 gives -2 and 0x7FF gives 1. The position goes
  // through unshifted.
  EXPECT_EQ(fakes[kSceneLayTyreMarks]->calls[0].stack,
            (std::vector<uint32_t>{1, x86_u32(-2), 0x40, x86_u32(-1), 1, 8, 1, 2, 3}));
}

TEST_F(NodeCarsTest, TracksideObjectsWithinTheirLimits) {
  const uint32_t record = kTrackObjectModels + 312 * 3, object = 0x5C00000;
  guest_w32(record + 16, object);
  listed_fake(kMatFromYaw, [](GuestCpuState& c) {
    // The scale of 0.001 is arbitrary; it only has to give a matrix that shows which angle
    // arrived.
    write_m3(arg<0>(c), yaw(arg<1, int32_t>(c) * 0.001));
    mat_from_yaw_answer(c);
  });
  listed_fake(kMatMul, [](GuestCpuState& c) {
    const M3 a = read_m3(arg<0>(c)), b = read_m3(arg<1>(c));
    M3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        int64_t s = 0;
        // The sum is kept in 64 bits and shifted once, so the three products are not rounded one
        // by one.
        for (int k = 0; k < 3; ++k) s += int64_t{a.m[i][k]} * b.m[k][j];
        r.m[i][j] = static_cast<int32_t>(s >> 16);
      }
    write_m3(arg<2>(c), r);
  });
  set_camera({0x10000, 0, 0x20000});
  // With an identity camera matrix the combined matrix is the object's own yaw, which the check
  // below relies on.
  write_m3(kCarsMatrix, kCarsIdentity);
  struct Case {
    int32_t x, z;  // view units of 1/16: world = 4096 x
    uint32_t track, segment;
    bool drawn, near_flag;
  };
  // Depth must be from -64 to 8000, and the side distance at most 1280 or at most the depth. With
  // track 0 and segment 2 twice the depth counts: 1281 passes at depth 641 (1282) and fails at 639
  // (1278). The near flag holds up to depth 536.
  const Case cases[] = {{0, -64, 1, 2, true, true},       {0, -65, 1, 2, false, false},   {0, 8000, 1, 2, true, false},
                        {0, 8001, 1, 2, false, false},    {1280, 0, 1, 2, true, true},     {-1280, 5, 1, 2, true, true},
                        {1281, 1280, 1, 2, false, false}, {1281, 1281, 1, 2, true, false}, {-1300, 1300, 1, 2, true, false},
                        {1281, 641, 0, 2, true, false},   {1281, 639, 0, 2, false, false}, {1281, 641, 0, 1, false, false},
                        {0, 536, 1, 2, true, true},       {0, 537, 1, 2, true, false}};
  for (const Case& k : cases) {
    log.clear();
    guest_w32(rc(kRcTrack), k.track);
    guest_w32(rc(kRcSegment), k.segment);
    write_v3(kCarsScratch, {0x10000 + k.x * 4096, 0x3000, 0x20000 + k.z * 4096});
    // Bit 1 starts as the opposite of what is expected, so the routine has to set it or clear it;
    // bit 4 must survive.
    guest_w8(object + 16, k.near_flag ? 0x10 : 0x12);
    cpu.eax = record;
    cpu.edx = kCarsScratch;
    // The angle comes in shifted up by 14 bits; the yaw routine has to receive 0x123.
    cpu.ebx = 0x123 << 14;
    const uint32_t r = call_routine(kSceneDrawTracksideObject);
    EXPECT_EQ(r, k.drawn ? 1u : 0u) << k.x << ", " << k.z;
    if (!k.drawn) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    EXPECT_EQ(guest_r8(object + 16), k.near_flag ? 0x12 : 0x10) << k.z;
    std::vector<uint32_t> routines;
    for (const Entry& e : log) routines.push_back(e.routine);
    EXPECT_EQ(routines, (std::vector<uint32_t>{kObj3dSetViewPosition, kObj3dSetOrientation, kObj3dTransform, kObj3dProject,
                                               kObj3dSortPolygons, kObj3dDrawPolygons}));
    const FakeRoutine& viewer = *fakes[kObj3dSetViewPosition];
    EXPECT_EQ(viewer.calls.back().stack.size(), 9u);
    const M3 expected = yaw(0x123 * 0.001);
    EXPECT_EQ(read_m3(kCarViewMatrix).m[0][2], expected.m[0][2]);
    EXPECT_EQ(fakes[kObj3dSetOrientation]->calls.back().stack[0], object);
    EXPECT_EQ(fakes[kObj3dSetOrientation]->calls.back().stack[1], kCarViewMatrix);
  }
}

TEST_F(NodeCarsTest, NodeTestsAheadAndBehindTheCamera) {
  struct Case {
    uint32_t circuit;
    int32_t ahead, behind;
    uint32_t is_ahead, is_behind;
  };
  // Camera at node 20 of 128.
  const Case cases[] = {{1, 55, 9, 1, 1},  {1, 56, 8, 0, 0},   {1, 20, 20, 1, 1}, {1, 19, 21, 0, 0},
                        {1, 0, 127, 0, 0}, {0, 10, 30, 0, 0}, {0, 40, 10, 1, 1}};
  for (const Case& k : cases) {
    guest_w32(kTsCircuit, k.circuit);
    guest_w32(cars_car(1) + 833, x86_u32(k.ahead));
    guest_w32(cars_car(1) + 837, x86_u32(k.behind));
    cpu.eax = cars_car(1);
    EXPECT_EQ(call_routine(kCarNodeAheadOfCamera), k.is_ahead) << k.ahead;
    cpu.eax = cars_car(1);
    EXPECT_EQ(call_routine(kCarNodeBehindCamera), k.is_behind) << k.behind;
  }
  // The camera close to the start makes both distances cross the join: 1 - 2 + 128 = 127 ahead, 2
  // - 127 + 128 = 3 behind.
  guest_w32(kMainCamera + 56, 2);
  guest_w32(kTsCircuit, 1);
  guest_w32(cars_car(1) + 833, 1);
  guest_w32(cars_car(1) + 837, 127);
  cpu.eax = cars_car(1);
  EXPECT_EQ(call_routine(kCarNodeAheadOfCamera), 0u) << "127 nodes ahead round the circuit";
  cpu.eax = cars_car(1);
  EXPECT_EQ(call_routine(kCarNodeBehindCamera), 1u) << "3 behind round the circuit";
}

}  // namespace
