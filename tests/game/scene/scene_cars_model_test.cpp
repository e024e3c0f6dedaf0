// Car model drawing: the detail choice at its depth thresholds, the orientation from the body
// angles, the body's steps in order, the wheel images over race clock changes against a reference
// of the toggles, the front wheel turned on the side the camera sees, and the markers.
#include <map>
#include <string>

#include "tests/game/scene/scene_cars_fixture.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/flow_fixed_contracts.h"
#include "tests/kit/contracts/r3d_contracts.h"
#include "tests/kit/contracts/r3d_object_contracts.h"
#include "tests/kit/contracts/r3d_raster_contracts.h"

namespace {
using namespace cars_test;

// The model addresses lie 0x1000 apart, so the tests can use offset 16 in both objects and offset
// 124 in the detailed one without touching another model.
constexpr uint32_t kModelDetailed = 0x5800000, kModelLow = 0x5801000, kModelPoints = 0x5802000;

// Shared fixture: SetUp replaces the routines around the car drawing with fakes that append their
// address to log, and draw runs the drawing for one car. Tests read the result from log, from the
// captured viewer and oriented values, from the recorded calls and from guest memory.
class CarModelTest : public NodeCarsSceneBase {
 protected:
  void SetUp() override {
    NodeCarsSceneBase::SetUp();
    for (const uint32_t a : {kObj3dSetViewPosition, kObj3dSetOrientation, kObj3dTransform, kObj3dProject, kObj3dSortPolygons,
                             kObj3dDrawPolygons, kObj3dDepthSort, kObj3dDrawPolygonList, kObj3dSetMaterialImage,
                             kObj3dTransformAnimated, kPalSetEntries6bit, kCarDrawTyreSmoke, kSceneDrawParticles,
                             kCarDrawMarker, kRasterFillPolygonArgs, kRasterDrawLine}) {
      // Another component's routine answers through its contract as it does; the view-space and
      // screen points, the polygons and the pixels are not looked at.
      FakeRoutine& f = listed_fake(a, [this, a](GuestCpuState& c) {
        // Logged before any answer is given, so the vector holds the order in which the routines
        // were entered.
        log.push_back(a);
        if (a == kObj3dSetViewPosition) {
          // The argument is copied at call time, because a test looks at it only after the whole
          // drawing has returned.
          viewer = read_v3(arg<0>(c));
          obj3d_set_view_position_answer(c);
        }
        if (a == kObj3dSetOrientation) {
          oriented = read_m3(arg<1>(c));
          obj3d_set_orientation_answer(c);
        }
        if (a == kObj3dTransform) obj3d_transform_answer(c);
        if (a == kObj3dDrawPolygonList) obj3d_draw_polygon_list_answer(c);
        if (a == kObj3dSetMaterialImage) obj3d_set_material_image_answer(c);
        if (a == kObj3dTransformAnimated) obj3d_transform_animated_answer(c);
        if (a == kRasterDrawLine) raster_draw_line_drawn_answer(c);
      });
      // Kept so that a test can later fetch the same fake by address and read its calls or replace
      // its body.
      fakes[a] = &f;
      // Eight stack words are recorded per call. Tests that compare a whole stack vector set the
      // exact argument count instead.
      f.stack_words = 8;
    }
    // Matrices named by their angle; the products by the reference rule.
    listed_fake(kMatFromAngle, [](GuestCpuState& c) {
      // The angle sits in one cell and the other cells hold small unlike numbers. A wrong angle, a
      // swapped factor or a transposed matrix therefore tends to change the product the
      // orientation test compares.
      write_m3(arg<0>(c), {{{0x10000, 0, 0}, {0, arg<1, int32_t>(c), 1}, {0, 2, 3}}});
      mat_from_angle_answer(c);
    });
    listed_fake(kMatFromRoll, [](GuestCpuState& c) {
      write_m3(arg<0>(c), {{{4, arg<1, int32_t>(c), 0}, {5, 6, 0}, {0, 0, 0x10000}}});
      mat_from_roll_answer(c);
    });
    listed_fake(kMatFromYaw, [](GuestCpuState& c) {
      write_m3(arg<0>(c), {{{7, 0, 8}, {0, 0x10000, 0}, {arg<1, int32_t>(c), 0, 9}}});
      mat_from_yaw_answer(c);
    });
    // Both operands are read and the product is finished before the result is written, so the
    // output may be the same matrix as either input.
    listed_fake(kMatMul, [](GuestCpuState& c) { write_m3(arg<2>(c), matmul(read_m3(arg<0>(c)), read_m3(arg<1>(c)))); });
    atan = &contract_fake(kFxAtan2_24bitContract, fx_atan2_24bit_answer);
    // The shake's scale table: three times the amplitude at timer 5, five times at 6.
    guest_w32(kFxScaleTable + 4 * 5, 48);
    guest_w32(kFxScaleTable + 4 * 6, 80);
    contract_fake(kFxScaleByTableContract, fx_scale_by_table_answer);
    car = cars_car(3);
    guest_w32(car + 1326, kModelDetailed);
    guest_w32(car + 1638, kModelLow);
    guest_w32(kModelDetailed + 124, kModelPoints);
    // Selector 9 is outside the range 0 to 7 that the order test treats as present, so a test
    // without its own groups gets no depth sort calls.
    for (uint32_t g = 0; g < 4; ++g) guest_w32(car + 1470 + 12 * g, 9);  // no groups
    guest_w32(kViewedCarIndex, 0);
    // A turned matrix rather than the identity, so that leaving out the last multiplication shows
    // in the car view matrix.
    write_m3(kCarsMatrix, yaw(0.2));
  }
  // Reference product of 16.16 matrices. The three terms are summed in 64 bits and shifted once at
  // the end, so the rounding down happens once per cell; shifting each term could differ in the
  // lowest bit. For example, 0x10000 times 0x10000 shifts back to 0x10000.
  static M3 matmul(const M3& a, const M3& b) {
    M3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        int64_t s = 0;
        for (int k = 0; k < 3; ++k) s += int64_t{a.m[i][k]} * b.m[k][j];
        r.m[i][j] = static_cast<int32_t>(s >> 16);
      }
    return r;
  }
  static bool same(const M3& a, const M3& b) {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (a.m[i][j] != b.m[i][j]) return false;
    return true;
  }
  // Draws the fixture's car once, with the car in eax and the mirror flag in edx. The log is
  // emptied first, so counts belong to this drawing alone. The odd values in ebx and esi must come
  // back unchanged, which checks that the routine preserves those registers.
  void draw(uint32_t mirror) {
    log.clear();
    cpu.eax = car;
    cpu.edx = mirror;
    cpu.ebx = 0xB;
    cpu.esi = 0x5;
    call_routine(kDrawCar);
    EXPECT_EQ(cpu.ebx, 0xBu);
    EXPECT_EQ(cpu.esi, 0x5u);
  }
  // Works only for addresses in SetUp's list; at() throws for another one instead of inserting a
  // null pointer.
  FakeRoutine& fake_routine_at(uint32_t a) { return *fakes.at(a); }
  size_t count(uint32_t a) const { return static_cast<size_t>(std::count(log.begin(), log.end(), a)); }

  uint32_t car = 0;
  FakeRoutine* atan = nullptr;
  std::map<uint32_t, FakeRoutine*> fakes;
  // Entry order of the logged fakes since the last draw. Tests that replace a body must push the
  // address themselves if they want it to appear here.
  std::vector<uint32_t> log;
  V3 viewer;
  M3 oriented{};
};

TEST_F(CarModelTest, DetailChoiceAtTheDepthThresholds) {
  // One position in view space and what is expected of it: x at offset 913 and depth at 921, with
  // near_flag standing for bit 1 of the model's byte 16.
  struct Case {
    uint32_t mirror, number;
    int32_t x, z;
    bool drawn, low, near_flag;
  };
  // The rows sit on both sides of each limit. The main view draws depths 32 to 23040 while x is
  // within twice the depth, so at depth 32 x may be 64 but not 65. Car 3 goes to the low model
  // from 6401, while car 2 stays detailed. The mirror stops at 8448 and uses the low model from
  // 2561, for car 2 as well. The near flag ends after depth 536.
  const Case cases[] = {
      {0, 3, 0, 31, false, false, false},     {0, 3, 0, 32, true, false, true},       {0, 3, 64, 32, true, false, true},
      {0, 3, 65, 32, false, false, false},    {0, 3, -65, 32, false, false, false},   {0, 3, -64, 32, true, false, true},
      {0, 3, 0, 536, true, false, true},      {0, 3, 0, 537, true, false, false},     {0, 3, 0, 6400, true, false, false},
      {0, 3, 0, 6401, true, true, false},     {0, 3, 0, 23040, true, true, false},    {0, 3, 0, 23041, false, false, false},
      {0, 2, 0, 6401, true, false, false},    {0, 2, 46080, 23040, true, false, false}, {0, 2, 0, 23041, false, false, false},
      {1, 3, 0, 2560, true, false, false},    {1, 3, 0, 2561, true, true, false},     {1, 2, 0, 2561, true, true, false},
      {1, 3, 0, 8448, true, true, false},     {1, 3, 0, 8449, false, false, false},   {1, 3, 0, 31, false, false, false},
  };
  for (const Case& k : cases) {
    guest_w32(car + car::kCarNumber, k.number);
    guest_w32(car + 913, x86_u32(k.x));
    guest_w32(car + 917, 77);
    guest_w32(car + 921, x86_u32(k.z));
    // A marker value that is neither 0 nor 1: a car that is not drawn must leave the detail field
    // untouched, and a drawn one must overwrite it.
    guest_w32(car + 1934, 0xEE);
    // Bit 1 starts as the opposite of what is expected, so the drawing has to set it (0x21 to
    // 0x23) or clear it (0x23 to 0x21). The remaining bits must survive.
    guest_w8(kModelDetailed + 16, k.near_flag ? 0x21 : 0x23);
    guest_w8(kModelLow + 16, 0x40);
    draw(k.mirror);
    const std::string what = (k.mirror ? "mirror " : "main ") + std::to_string(k.number) + " at " + std::to_string(k.x) + ", " + std::to_string(k.z);
    EXPECT_EQ(count(kObj3dSetViewPosition), k.drawn ? 1u : 0u) << what;
    if (!k.drawn) {
      EXPECT_EQ(guest_r32(car + 1934), 0xEEu) << what;
      continue;
    }
    EXPECT_EQ(guest_r32(car + 1934), k.low ? 1u : 0u) << what;
    // The viewer position is the car's view space position negated, that is, the camera as seen
    // from the car.
    EXPECT_EQ(viewer, (V3{-k.x, -77, -k.z})) << what;
    EXPECT_EQ(guest_r8(kModelDetailed + 16), k.near_flag ? 0x23 : 0x21) << what;
    EXPECT_EQ(guest_r8(kModelLow + 16), k.near_flag ? 0x42 : 0x40) << what;
    // With no groups present, the detailed model makes no whole-object polygon call, so this count
    // tells the two models apart.
    EXPECT_EQ(count(kObj3dDrawPolygons), k.low ? 1u : 0u) << what << ": the low object drawn whole";
    EXPECT_EQ(count(kObj3dProject), 1u) << what;
  }
}

TEST_F(CarModelTest, OrientationFromTheAnglesOrTheMatrix) {
  guest_w32(car + car::kCarNumber, 3);
  guest_w32(car + 921, 1000);
  // From the angles: a1 from the pitch terms, a2 from the roll terms, the yaw from the drawn heading.
  guest_w32(car + 12, 0x123456);
  // A negative term makes the roll sum negative, so the shift by 14 must be arithmetic and round
  // down.
  guest_w32(car + 20, x86_u32(-0x40000));
  guest_w32(car + 869, x86_u32(-0x1003));
  guest_w32(car + 873, 0x8000);
  guest_w32(car + 1065, 0x111);
  guest_w32(car + 1069, 0x222);
  guest_w8(car + 1063, 5);
  guest_w8(car + 1064, 6);
  guest_w32(car + 849, 0xABCDEF);
  draw(0);
  // The shift by 14 turns a 24-bit angle into one of 1024 steps. Here 2730 + 1193046 + 32768 =
  // 1228544, which gives 74.
  const int32_t a1 = (0x222 * 5 + 0x123456 + 0x8000) >> 14;
  // The division truncates toward zero: -4099 / 4 is -1024, leaving -3075. With 819 and -262144
  // the sum is -264400, and the shift rounds it down to -17.
  const int32_t a2 = (0x111 * 3 + (-0x1003 - (-0x1003 / 4)) - 0x40000) >> 14;
  const M3 m1{{{0x10000, 0, 0}, {0, a1, 1}, {0, 2, 3}}}, m2{{{4, a2, 0}, {5, 6, 0}, {0, 0, 0x10000}}};
  const M3 m3{{{7, 0, 8}, {0, 0x10000, 0}, {0xABCDEF >> 14, 0, 9}}};
  // The order matters: roll times pitch, then yaw, then the cars matrix on the right.
  const M3 expected = matmul(matmul(matmul(m2, m1), m3), yaw(0.2));
  EXPECT_TRUE(same(read_m3(kCarViewMatrix), expected));
  EXPECT_TRUE(same(oriented, expected)) << "the body is drawn with the car view matrix";
  // A valid orientation matrix is taken unchanged.
  const M3 r{{{0x10000, 5, 0}, {0, 0xF000, 9}, {3, 0, 0x10000}}};
  write_m3(car + 36, r);
  // The word at offset 32 marks the matrix at 36 as valid. The angles set above stay in place, so
  // the result also shows that they are ignored.
  guest_w32(car + 32, 1);
  draw(0);
  EXPECT_TRUE(same(read_m3(kCarViewMatrix), matmul(r, yaw(0.2))));
  EXPECT_EQ(read_m3(car + 36).m[0][1], 5) << "the car's matrix is left as it is";
}

TEST_F(CarModelTest, TheDetailedBodyOfTheViewedCarInOrder) {
  guest_w32(car + car::kCarNumber, 3);
  guest_w32(kViewedCarIndex, 3);
  guest_w32(car + 921, 1000);
  guest_w16(kLinkWatchOnly, 1);  // no particles in this case
  // These two are replaced by bodies that only log, so their own calls do not mix into the order
  // being checked.
  fake_routine(kCarSelectWheelImages).body = [this](GuestCpuState&) { log.push_back(kCarSelectWheelImages); };
  fake_routine(kCarTurnFrontWheels).body = [this](GuestCpuState&) { log.push_back(kCarTurnFrontWheels); };
  // Groups 0 and 3 exist with selector 7 and 0; 1 has selector 8 and 2 a negative one.
  const uint32_t sel[4] = {7, 8, 0xFFFFFFFF, 0};
  // Each group takes 12 bytes: the selector, the number that reaches the sort as its second stack
  // word, and an address. The selectors test both ends of the accepted range, with 7 and 0 inside,
  // 8 and -1 outside.
  for (uint32_t g = 0; g < 4; ++g) {
    guest_w32(car + 1470 + 12 * g, sel[g]);
    guest_w32(car + 1470 + 12 * g + 4, 10 + g);
    guest_w32(car + 1470 + 12 * g + 8, 0x5900000 + g);
  }
  draw(0);
  // The wheel images and the front wheels are dealt with before the body is transformed, and the
  // smoke is drawn on both sides of the sorted groups. Comparing the whole vector also rejects
  // extra calls, such as a marker or a whole-object polygon call.
  const std::vector<uint32_t> order = {kObj3dSetViewPosition, kCarSelectWheelImages, kCarTurnFrontWheels, kObj3dSetOrientation,
                                       kObj3dTransform, kObj3dProject, kCarDrawTyreSmoke, kObj3dDepthSort,
                                       kObj3dDrawPolygonList, kObj3dDepthSort, kObj3dDrawPolygonList, kCarDrawTyreSmoke};
  EXPECT_EQ(log, order);
  const FakeRoutine& sort = fake_routine_at(kObj3dDepthSort);
  ASSERT_EQ(sort.calls.size(), 2u);
  EXPECT_EQ(sort.calls[0].stack[1], 10u) << "group +1470 first";
  EXPECT_EQ(sort.calls[1].stack[1], 13u) << "then +1506 (+1494 and +1482 absent)";
  const FakeRoutine& smoke = fake_routine_at(kCarDrawTyreSmoke);
  ASSERT_EQ(smoke.calls.size(), 2u);
  // edx tells the two smoke passes apart: 1 before the groups and 0 after them.
  EXPECT_EQ(smoke.calls[0].regs.edx, 1u);
  EXPECT_EQ(smoke.calls[1].regs.edx, 0u);
}

TEST_F(CarModelTest, BrakeLightsAndTheBeacon) {
  guest_w32(car + 921, 1000);
  guest_w32(car + 1162, 4);
  // Four records are in use, so car number 3 is the last one with brake lights and number 4 is
  // already past the end.
  guest_w32(rstate(kRsTimingRecords), 4);
  struct Case {
    uint32_t number;
    uint8_t entry;
    int32_t brake;
    uint32_t notice_long, notice_short;
    uint8_t beacon;
    int32_t clock;
    std::vector<uint32_t> expected;  // stack words of pal_set_entries_6bit, empty for none
    uint32_t phase_after;
  };
  // Brake lights switch to the on colours above 10, and a colour entry of 0 means no write. The
  // beacon needs a notice and bit 0x04 or 0x08, and writes four entries from 250. Its phase flips
  // once 16 clock units have passed: 116 - 100 flips it on, 131 - 116 = 15 keeps it, 132 - 116 =
  // 16 flips it off.
  const Case cases[] = {
      {3, 200, 10, 0, 0, 0, 100, {200, 1, kBrakeColoursOff + 12}, 0},
      {3, 200, 11, 0, 0, 0, 100, {200, 1, kBrakeColoursOn + 12}, 0},
      {3, 0, 11, 0, 0, 0, 100, {}, 0},
      {4, 200, 11, 0, 0, 0, 100, {}, 0},  // beyond the timing records in use
      {3, 200, 11, 1, 0, 0, 100, {}, 0},  // a stop notice: only the beacon step
      {2, 200, 0, 1, 0, 0x04, 116, {250, 4, kBeaconColoursOn}, 1},
      {2, 200, 0, 0, 1, 0x08, 131, {250, 4, kBeaconColoursOn}, 1},  // 15 since the switch: no flip
      {2, 200, 0, 0, 1, 0x08, 132, {250, 4, kBeaconColoursOff}, 0},
      {2, 200, 0, 0, 1, 0x00, 500, {}, 0},
  };
  // Set once before the loop, not per row: the beacon rows build on the clock and phase left by
  // the row before, so their order must be kept.
  guest_w32(kBeaconClock, 100);
  guest_w32(kBeaconPhase, 0);
  for (const Case& k : cases) {
    FakeRoutine& pal = fake_routine_at(kPalSetEntries6bit);
    // draw empties only the log, so the recorded calls must be cleared here for the count to cover
    // one row.
    pal.calls.clear();
    guest_w32(car + car::kCarNumber, k.number);
    guest_w8(kCarColourBytes + k.number, k.entry);
    guest_w32(car + 953, x86_u32(k.brake));
    guest_w32(kHudStopNoticeA, k.notice_long);
    guest_w32(kHudStopNoticeB, k.notice_short);
    guest_w8(car + 374, k.beacon);
    guest_w32(kRaceClock, x86_u32(k.clock));
    draw(0);
    if (k.expected.empty()) {
      EXPECT_TRUE(pal.calls.empty()) << k.number << " " << k.clock;
    } else {
      ASSERT_EQ(pal.calls.size(), 1u) << k.number << " " << k.clock;
      // Only the first three of the eight recorded stack words are arguments; the rest is whatever
      // lay above them.
      EXPECT_EQ(std::vector<uint32_t>(pal.calls[0].stack.begin(), pal.calls[0].stack.begin() + 3), k.expected) << k.clock;
    }
    EXPECT_EQ(guest_r32(kBeaconPhase), k.phase_after) << k.clock;
  }
}

// The wheel toggles against a reference over race clock values and speeds.
TEST_F(CarModelTest, WheelImagesAlternateWithTheRaceClock) {
  install_routines(scene_cars_routines, scene_cars_routine_count);
  FakeRoutine& material = contract_fake(kObj3dSetMaterialImageContract, obj3d_set_material_image_answer);
  for (uint32_t i = 0; i < 4; ++i) guest_w32(car + 1518 + 4 * i, 0x5A00000 + i);
  // Offsets 1534 and 1542 hold the front and rear material numbers, 1538 and 1546 the images now
  // shown. Image 9 matches none of the four, so the first step must write both.
  guest_w32(car + 1534, 6);
  guest_w32(car + 1542, 7);
  guest_w32(car + 1538, 9);
  guest_w32(car + 1546, 9);
  guest_w32(car + 1162, 1);  // no movement test for this model
  // The reference keeps its own copy of the toggle state, started at the same zeros as the guest's
  // words below.
  uint32_t toggle = 0, slow = 0, clock_seen = 0;
  guest_w32(kWheelToggle, 0);
  guest_w32(kWheelSlowToggle, 0);
  guest_w32(kWheelClock, 0);
  uint32_t front_shown = 9, rear_shown = 9;
  struct Step {
    int32_t speed;
    uint32_t clock;
    uint8_t front_slide, rear_slide;
    int32_t phase;
  };
  // The steps cover the speed limits in both directions, an unchanged clock, slides and phase 4.
  // Clock 4 comes twice on purpose: a still step does not record the clock, so the next rolling
  // step at the same value must still toggle. The state runs through the whole list, so inserting
  // a step changes the results after it.
  const Step steps[] = {{0xCCC, 2, 0, 0, 1},    {0xCCC, 4, 0, 0, 1},     {-0x1999, 4, 0, 0, 1},   {0x1999, 6, 0, 0, 1},
                        {0x1999, 8, 0, 0, 1},   {0x50000, 10, 0, 0, 1},  {0x50000, 12, 0, 0, 1},  {0x50000, 12, 0, 0, 1},
                        {0x9FFFF, 14, 0, 0, 1}, {0xA0000, 16, 0, 0, 1},  {0xA0000, 18, 0, 0, 1},  {-0xA0000, 20, 0, 0, 1},
                        {0x1E0000, 22, 0, 0, 1}, {0x1E0001, 24, 0, 0, 1}, {0x1F0000, 26, 1, 2, 1}, {0x60000, 28, 2, 1, 1},
                        {0x60000, 30, 0, 0, 4}, {0x60000, 32, 0, 0, 4},  {0x60000, 34, 0, 0, 1},  {0x1999, 36, 3, 3, 1}};
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& st = steps[i];
    guest_w32(car + 104, x86_u32(st.speed));
    guest_w32(kRaceClock, st.clock);
    guest_w32(kRacePhase, x86_u32(st.phase));
    guest_w8(car + 1061, st.front_slide);
    guest_w8(car + 1062, st.rear_slide);
    material.calls.clear();
    cpu.eax = car;
    const uint32_t got = call_routine(kCarSelectWheelImages);
    // Reference.
    const int32_t s = std::abs(st.speed);
    // Image 0 is for speeds below 6553 and image 3 for those above 0x1E0000. Neither case touches
    // the toggles or the remembered clock.
    uint32_t c = 0;
    if (s > 0x1E0000) {
      c = 3;
    } else if (s >= 6553) {
      // Image 1 also serves when the clock has not moved or the phase is 4, so the wheel holds
      // that image whatever was shown before.
      c = 1;
      if (st.clock != clock_seen && st.phase != 4) {
        const uint32_t o = toggle;
        toggle = 1 - o;
        if (s < 0xA0000) {
          // Below 0xA0000 the slow toggle flips only on every second clock change, so steps 2 to 5
          // show 2, 2, 1, 1. From 0xA0000 up the image changes each time: steps 9 to 12 show 2, 1,
          // 2, 1.
          if (o != 1) slow = 1 - slow;
          c = slow + 1;
        } else {
          c = 2 - o;
        }
      }
      // Recorded in phase 4 too, though nothing toggles then, so clock changes during that phase
      // are not made up for later.
      clock_seen = st.clock;
    }
    // Bit 0 of the slide byte wins over bit 1: a value of 3 gives image 0, not image 3.
    auto image = [c](uint8_t slide) { return (slide & 1) ? 0u : (slide & 2) ? 3u : c; };
    const uint32_t f = image(st.front_slide), r = image(st.rear_slide);
    std::vector<std::vector<uint32_t>> writes;
    // A material is set only when its image differs from the one shown, front before rear.
    if (f != front_shown) writes.push_back({kModelDetailed, 6, 0x5A00000 + f});
    if (r != rear_shown) writes.push_back({kModelDetailed, 7, 0x5A00000 + r});
    front_shown = f;
    rear_shown = r;
    // The returned image is the rolling one, before a slide replaces it for either axle.
    EXPECT_EQ(got, c) << "step " << i;
    std::vector<std::vector<uint32_t>> seen;
    for (const FakeCall& k : material.calls) seen.push_back({k.stack[0], k.stack[1], k.stack[2]});
    EXPECT_EQ(seen, writes) << "step " << i;
    EXPECT_EQ(guest_r32(car + 1538), f) << "step " << i;
    EXPECT_EQ(guest_r32(car + 1546), r) << "step " << i;
  }
}

TEST_F(CarModelTest, AStandingCarShowsItsStillFrontWheels) {
  install_routines(scene_cars_routines, scene_cars_routine_count);
  contract_fake(kObj3dSetMaterialImageContract, obj3d_set_material_image_answer);
  // With model 5 the movement test applies, unlike model 1 in the test above.
  guest_w32(car + 1162, 5);
  guest_w32(car + 104, 0x50000);
  guest_w32(kRaceClock, 10);
  // The first call only records this position, from which the next call measures the movement.
  write_v3(car, {0x10000, 0x20000, 0});
  cpu.eax = car;
  call_routine(kCarSelectWheelImages);
  // Moved by 6552 in x and y together: the front shows image 0, the rear the rolling one.
  write_v3(car, {0x10000 + 3000, 0x20000 - 3552, 0});
  guest_w32(kRaceClock, 12);
  cpu.eax = car;
  const uint32_t c = call_routine(kCarSelectWheelImages);
  EXPECT_NE(c, 0u);
  // The distance is the sum of absolute differences, 3000 + 3552 = 6552, one short of the limit.
  // The speed alone would have the wheels rolling, which the rear still shows.
  EXPECT_EQ(guest_r32(car + 1538), 0u);
  EXPECT_EQ(guest_r32(car + 1546), c);
  // Measured from the position of the second call, not the first, so a step of 6553 in x alone
  // reaches the limit.
  write_v3(car, {0x10000 + 3000 + 6553, 0x20000 - 3552, 0});
  guest_w32(kRaceClock, 14);
  cpu.eax = car;
  const uint32_t rolling = call_routine(kCarSelectWheelImages);
  EXPECT_EQ(guest_r32(car + 1538), rolling) << "moved by 6553: rolling";
}

TEST_F(CarModelTest, TheFrontWheelTurnsOnTheSideTheCameraSees) {
  install_routines(scene_cars_routines, scene_cars_routine_count);
  FakeRoutine& animated = contract_fake(kObj3dTransformAnimatedContract, obj3d_transform_animated_answer);
  animated.stack_words = 3;
  guest_w32(car + 1550, 11);
  guest_w32(car + 1554, 12);
  guest_w32(car + 24, x86_u32(-0x1F));  // trunc(-31 / 32) = 0: use a larger steering
  guest_w32(car + 24, 0x4000);
  // Car minus camera is 0x100000 in x and 0x200000 in z, and the shift by 8 makes these 0x1000 and
  // 0x2000.
  set_camera({0x50000, 0, 0x70000});
  write_v3(car, {0x150000, 0, 0x270000});
  // The camera sees the car along (x 0x1000, z 0x2000) after the shift by 8; each case turns the
  // drawn heading so that the direction differs from it by `turn`.
  const int32_t direction = fx_true_atan2_24(0x2000, 0x1000);
  struct Case {
    int64_t turn;
    int32_t angle;
    int32_t a, b;
  };
  // The wheel angle is the steering divided by 32 and negated: 0x4000 gives -512.
  const int32_t t = -(0x4000 / 32);
  // Turns from 0xA0000 to 0x760000, about 14 to 166 degrees, move the first wheel; the same band
  // on the negative side moves the second. Angles wrap into -0x7FFFFF to 0x800000, so 0x800001
  // becomes -0x7FFFFF while 0x800000 stays positive.
  const Case cases[] = {{0x9FFFF, 0x9FFFF, 0, 0},   {0xA0000, 0xA0000, t, 0},   {0x760000, 0x760000, t, 0},
                        {0x760001, 0x760001, 0, 0}, {-0xA0000, -0xA0000, 0, t}, {-0x760000, -0x760000, 0, t},
                        {-0x9FFFF, -0x9FFFF, 0, 0}, {0x800000, 0x800000, 0, 0}, {0x800001, -0x7FFFFF, 0, 0},
                        {-1, -1, 0, 0}};
  for (const Case& k : cases) {
    // Heading = direction - turn, kept to 24 bits, so direction minus heading gives the wanted
    // turn again, modulo a full circle.
    guest_w32(car + 849, static_cast<uint32_t>(direction - k.turn) & 0xFFFFFF);
    atan->calls.clear();
    animated.calls.clear();
    cpu.eax = car;
    EXPECT_EQ(x86_i32(call_routine(kCarViewAngle)), k.angle) << std::hex << k.turn;
    ASSERT_EQ(atan->calls.size(), 1u);
    EXPECT_EQ(atan->calls[0].regs.eax, 0x200000u >> 8) << "z difference";
    EXPECT_EQ(atan->calls[0].regs.edx, 0x100000u >> 8) << "x difference";
    cpu.eax = car;
    call_routine(kCarTurnFrontWheels);
    // Both wheels are transformed in each case. The one not turned gets angle 0, which sets it
    // straight again.
    ASSERT_EQ(animated.calls.size(), 2u);
    EXPECT_EQ(animated.calls[0].stack, (std::vector<uint32_t>{kModelDetailed, 11, x86_u32(k.a)})) << std::hex << k.turn;
    EXPECT_EQ(animated.calls[1].stack, (std::vector<uint32_t>{kModelDetailed, 12, x86_u32(k.b)})) << std::hex << k.turn;
  }
}

TEST_F(CarModelTest, MarkersBySizeAndPlayer) {
  // SetUp put a logging fake on the marker routine, so the real routines are installed before it
  // is called directly. The raster fakes are then set up anew with exact argument counts.
  install_routines(scene_cars_routines, scene_cars_routine_count);
  FakeRoutine& fill = contract_fake(kRasterFillPolygonArgsContract);
  FakeRoutine& line = contract_fake(kRasterDrawLineContract, raster_draw_line_drawn_answer);
  fill.stack_words = 8;
  line.stack_words = 5;
  // Cars numbered below the player count get two triangles, the others one.
  guest_w32(kPlayerCount, 2);
  guest_w32((kFeRaceColours + 4 * 9), 0x33);
  for (uint32_t n = 0; n < 8; ++n) guest_w8(kFeRoadColourList + n, static_cast<uint8_t>(0x40 + n));
  struct Case {
    bool high;
    int32_t depth;
    int32_t number;
    int32_t w, h;
  };
  // In high resolution the half width and height shrink after depths 1000, 2000 and 3000. Low
  // resolution uses the smallest size even at depth 100. A negative number draws nothing, so its
  // size is not used.
  const Case cases[] = {{true, 1000, 3, 4, 9}, {true, 1001, 3, 3, 8}, {true, 2000, 1, 3, 8}, {true, 2001, 3, 2, 5},
                        {true, 3000, 3, 2, 5}, {true, 3001, 3, 1, 3}, {false, 100, 0, 1, 3}, {true, 500, -1, 0, 0}};
  for (const Case& k : cases) {
    fill.calls.clear();
    line.calls.clear();
    guest_w32(kRaceHighResolution, k.high);
    cpu.eax = 100;
    cpu.edx = 50;
    cpu.ebx = x86_u32(k.number);
    cpu.ecx = x86_u32(k.depth);
    call_routine(kCarDrawMarker);
    if (k.number < 0) {
      EXPECT_TRUE(fill.calls.empty());
      continue;
    }
    const uint32_t colour = 0x40u + static_cast<uint32_t>(k.number);
    const size_t triangles = k.number < 2 ? 2 : 1;
    ASSERT_EQ(fill.calls.size(), triangles) << k.depth;
    ASSERT_EQ(line.calls.size(), 3 * triangles) << k.depth;
    for (size_t t = 0; t < triangles; ++t) {
      // The second triangle stands on the first: with height 8 the first runs from 42 down to its
      // tip at 50, the second from 34 to 42.
      const int32_t tip = 50 - k.h * static_cast<int32_t>(t), top = tip - k.h;
      // The filled right corner is one pixel inside the outline's, at 100 + w - 1 against 100 + w.
      // The 3 is the number of corners that follow as x, y pairs.
      EXPECT_EQ(fill.calls[t].stack, (std::vector<uint32_t>{colour, 3, x86_u32(100 - k.w), x86_u32(top), x86_u32(100 + k.w - 1),
                                                            x86_u32(top), 100, x86_u32(tip)}))
          << k.depth;
      EXPECT_EQ(line.calls[3 * t].stack, (std::vector<uint32_t>{x86_u32(100 - k.w), x86_u32(top), x86_u32(100 + k.w), x86_u32(top), 0x33}));
      EXPECT_EQ(line.calls[3 * t + 1].stack, (std::vector<uint32_t>{x86_u32(100 + k.w), x86_u32(top), 100, x86_u32(tip), 0x33}));
      EXPECT_EQ(line.calls[3 * t + 2].stack, (std::vector<uint32_t>{x86_u32(100 - k.w), x86_u32(top), 100, x86_u32(tip), 0x33}));
    }
  }
  guest_w8(kMarkerToggle, 1);
  fill.calls.clear();
  cpu.eax = 100;
  cpu.ebx = 3;
  cpu.ecx = 500;
  call_routine(kCarDrawMarker);
  EXPECT_TRUE(fill.calls.empty()) << "markers hidden";
}

TEST_F(CarModelTest, AfterTheBodyTheParticlesOrTheMarker) {
  FakeRoutine& project = fake_routine(kTrackProjectPoint);
  // Fixes the projected point at depth 700 and screen position 150, 90, from which the marker and
  // particle numbers below are derived.
  project.body = [](GuestCpuState& c) {
    write_v3(c.edx, {0, 0, 700});
    guest_w32(c.ebx, 150);
    guest_w32(c.ebx + 4, 90);
  };
  guest_w32(car + 921, 700);
  guest_w32(kRaceType, 2);
  guest_w32(kRacingCars, 8);
  guest_w32(kRaceHighResolution, 1);
  // Point 3 lies at byte 24 of the point list, at 8 bytes a point. Its 170, 60 less the projected
  // 150, 90 gives the particle offset 20, -30.
  guest_w32(car + 1558, 3);
  guest_w32(kModelPoints + 24, 170);
  guest_w32(kModelPoints + 28, 60);
  struct Case {
    uint32_t number, viewed;
    uint8_t flags373;
    uint16_t hold;
    bool low;
    bool particles, marker;
    int32_t ox, oy;
  };
  // Particles need the viewed car, bit 1 of byte 373 and no hold; the low model uses offset 0, 0.
  // A hold or another viewed car brings the marker instead. The viewed car without the bit gets
  // neither, and number 8 is past the eight racing cars.
  const Case cases[] = {
      {3, 3, 2, 0, false, true, false, 20, -30}, {3, 3, 2, 0, true, true, false, 0, 0}, {3, 3, 0, 0, false, false, false, 0, 0},
      {3, 3, 2, 1, false, false, true, 0, 0},    {3, 0, 2, 0, false, false, true, 0, 0}, {8, 0, 0, 0, false, false, false, 0, 0},
  };
  for (const Case& k : cases) {
    guest_w32(car + car::kCarNumber, k.number);
    guest_w32(kViewedCarIndex, k.viewed);
    guest_w8(car + 373, k.flags373);
    guest_w16(kLinkWatchOnly, k.hold);
    guest_w32(car + 921, k.low ? 7000 : 700);
    if (k.number == 2) continue;
    FakeRoutine& particles = fake_routine_at(kSceneDrawParticles);
    FakeRoutine& marker = fake_routine_at(kCarDrawMarker);
    particles.calls.clear();
    marker.calls.clear();
    // This body replaces the one from SetUp, so it has to add the log entry itself.
    particles.body = [this, &k](GuestCpuState& c) {
      EXPECT_EQ(c.eax, kParticlePool);
      EXPECT_EQ(guest_rs32(c.edx), k.ox);
      EXPECT_EQ(guest_rs32(c.edx + 4), k.oy);
      log.push_back(kSceneDrawParticles);
    };
    draw(0);
    EXPECT_EQ(particles.calls.size(), k.particles ? 1u : 0u) << k.number << " " << k.viewed;
    ASSERT_EQ(marker.calls.size(), k.marker ? 1u : 0u) << k.number << " " << k.viewed;
    if (k.marker) {
      EXPECT_EQ(marker.calls[0].regs.eax, 150u);
      // The tip is raised by a fixed 15 and by a part that shrinks with depth: 14336 / 700
      // truncates to 20, so y is 55.
      EXPECT_EQ(x86_i32(marker.calls[0].regs.edx), 90 - 15 - 0x3800 / 700);
      EXPECT_EQ(marker.calls[0].regs.ebx, k.number);
      EXPECT_EQ(marker.calls[0].regs.ecx, 700u);
    }
  }
  // On the 320x200 screen the tip is nearer; no marker in a time trial.
  guest_w32(kViewedCarIndex, 0);
  guest_w32(car + car::kCarNumber, 3);
  guest_w32(kRaceHighResolution, 0);
  FakeRoutine& marker = fake_routine_at(kCarDrawMarker);
  marker.calls.clear();
  draw(0);
  ASSERT_EQ(marker.calls.size(), 1u);
  // Here 8192 / 700 truncates to 11, so y is 90 - 7 - 11 = 72.
  EXPECT_EQ(x86_i32(marker.calls[0].regs.edx), 90 - 7 - 0x2000 / 700);
  guest_w32(kRaceType, 0);
  marker.calls.clear();
  draw(0);
  EXPECT_TRUE(marker.calls.empty());
}

}  // namespace
