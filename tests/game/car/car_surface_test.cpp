/*
 * Checks three guest routines: one builds the surface table from the race settings, one derives a
 * car's constants from its specification, and one works out the vertical load from track pitch,
 * bank, speed and downforce. Each test stores its inputs in guest memory, calls the routine by
 * register and reads the results back from the table, the car or the specification. The first two
 * are compared exactly, the load with a floating-point model within a small tolerance. The last
 * two routines also update some of their own inputs, so repeated calls need those values set
 * again.
 */
#include <cmath>
#include <cstdint>

#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_surface.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kSurfaceCar = 0x3100000, kSurfaceSpec = 0x3200000, kSurfaceNodes = 0x3300000;

// Truncating 16.16 quotient, widened to 64 bits so that the scaled numerator cannot overflow; b
// must not be 0.
int32_t surface_q16(int32_t a, int32_t b) { return static_cast<int32_t>(int64_t{a} * 65536 / b); }

class CarSurfaceTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    // A quarter wave in 256 steps, hence 1024 steps per turn. The loop includes entry 256 so that
    // the table ends on sin(90 degrees), exactly 1.0.
    for (uint32_t i = 0; i <= 256; ++i) guest_w32(kSineTable + 4 * i, x86_u32(double_to_fx(std::sin(kPi / 2 * i / 256))));
    for (uint32_t a = kSurfaceCar; a < kSurfaceCar + car::kBytes; a += 4) guest_w32(a, 0);
    for (uint32_t a = kSurfaceSpec; a < kSurfaceSpec + 1912; a += 4) guest_w32(a, 0);
    guest_w32(kSurfaceCar + car::kSpec, kSurfaceSpec);
    guest_w32(kTrackNodeTable, kSurfaceNodes);
    // The mask 15 matches the sixteen 36-byte nodes cleared below.
    guest_w32(kTsNodeMask, 15);
    for (uint32_t a = kSurfaceNodes; a < kSurfaceNodes + 36 * 16; a += 4) guest_w32(a, 0);
  }
  void pitch(uint32_t node, int16_t p) { guest_w16(kSurfaceNodes + 36 * node + 20, static_cast<uint16_t>(p)); }
};

TEST_F(CarSurfaceTest, SurfaceTableByTrackSegmentAndRally) {
  struct Case {
    int32_t track, segment, rally;
    int32_t r1[4], r2[4];
  };
  // Tracks 0 and -1 give the same records as track 2 with segment 1, while segment 2 of track 2
  // has values of its own. The rally case repeats track 3 to show that the flag replaces the
  // track's values.
  const Case cases[] = {
      {2, 2, 0, {76, 256, 0x1999, 1}, {76, 256, 0x1999, 7}},  // record 2 keeps its flag
      {2, 1, 0, {204, 3840, 0x5999, 1}, {204, 3840, 0x5999, 1}},
      {3, 0, 0, {256, 5120, 0x3333, 1}, {256, 5120, 0x3333, 1}},
      {5, 0, 0, {307, 256, 0x3333, 1}, {307, 256, 0x3333, 1}},
      {0, 0, 0, {204, 3840, 0x5999, 1}, {204, 3840, 0x5999, 1}},
      {-1, 0, 0, {204, 3840, 0x5999, 1}, {204, 3840, 0x5999, 1}},
      {3, 0, 1, {384, 128, 0x1999, 1}, {384, 128, 0x1999, 1}},
  };
  for (const Case& k : cases) {
    guest_w32(kRaceTrack, x86_u32(k.track));
    guest_w32(kRaceSegment, x86_u32(k.segment));
    guest_w32(kRaceRallyFlag, x86_u32(k.rally));
    // Sets the flag of record 2 to 7 before every call: the first case must keep it, the others
    // must overwrite it with 1.
    guest_w32(kSurfaceTable + 16 * 2 + 12, 7);
    EXPECT_EQ(reg_call(kCarBuildSurfaceTable, 0), 1u);
    // Record 0 depends on the rally flag alone, not on track or segment.
    const int32_t road[4] = {k.rally ? 384 : 256, k.rally ? 128 : 256, k.rally ? 0x1999 : 0x3333, k.rally ? 1 : 0};
    for (uint32_t f = 0; f < 4; ++f) {
      EXPECT_EQ(guest_rs32(kSurfaceTable + 4 * f), road[f]) << k.track << " " << k.segment;
      EXPECT_EQ(guest_rs32(kSurfaceTable + 16 + 4 * f), k.r1[f]) << k.track << " " << k.segment;
      EXPECT_EQ(guest_rs32(kSurfaceTable + 32 + 4 * f), k.r2[f]) << k.track << " " << k.segment;
    }
  }
}

TEST_F(CarSurfaceTest, DerivedConstantsFromTheSpecification) {
  const struct {
    uint32_t offset;
    int32_t value;
  } spec[] = {{0, 0x9000}, {4, 0x7000}, {20, 0x11000}, {36, 0x4000}, {52, 0x2000}, {64, 0x28000},
              {68, 0x6000}, {732, 0x8800}, {736, 0x7800}};
  for (const auto& f : spec) guest_w32(kSurfaceSpec + f.offset, x86_u32(f.value));
  guest_w16(kSurfaceCar + car::kDownforceFront, 3);
  guest_w16(kSurfaceCar + car::kDownforceRear, 5);
  reg_call(kCarDeriveSpecConstants, kSurfaceCar, 0x12, 0x34, 0x56);
  EXPECT_EQ(cpu.edx, 0x12u);
  // In 16.16 these are 0x9000 * 1.0625 = 0x9900 and 0x7000 * 1.0625 = 0x7700.
  const int32_t fs = ref_rmul(0x11000, 0x9000), rs = ref_rmul(0x11000, 0x7000);
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kFrontStopShare), fs);
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kRearStopShare), rs);
  // The routine scales this specification field in place, from 0x2000 to 0x2200, so calling it
  // again on the same specification scales it again.
  EXPECT_EQ(guest_rs32(kSurfaceSpec + 52), ref_rmul(0x11000, 0x2000));
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kLoadTransfer), ref_rmul(0x6000, 0x4000));
  // 642908 is 9.81 in 16.16. The resulting static loads are also the starting grip limits.
  const int32_t front = ref_rmul(0x8800, ref_rmul(fs, 642908)), rear = ref_rmul(0x7800, ref_rmul(rs, 642908));
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kFrontStaticLoad), front);
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kRearStaticLoad), rear);
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kFrontGripLimit), front);
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kRearGripLimit), rear);
  // The drag values are twice the downforce values as they stood before the call, 3 and 5,
  // although the call replaces those as well.
  EXPECT_EQ(guest_rs16(kSurfaceCar + car::kDragFront), 6);
  EXPECT_EQ(guest_rs16(kSurfaceCar + car::kDragRear), 10);
  // In whole numbers: 136 * 3 * 10 / 256 = 15 at the front and 120 * 5 * 10 / 256 = 23 at the
  // rear, fractions dropped.
  EXPECT_EQ(guest_rs16(kSurfaceCar + car::kDownforceFront), (0x8800 / 256) * 3 * 10 / 256);
  EXPECT_EQ(guest_rs16(kSurfaceCar + car::kDownforceRear), (0x7800 / 256) * 5 * 10 / 256);
  const int32_t d = ref_rmul(ref_rmul(0x28000, 0x28000), 804);
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kYawCoupling), surface_q16(d, 0x28000));
  // The shares cross over: the front lever uses the rear share and the rear lever the front one.
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kFrontLever), surface_q16(ref_rmul(0x28000, rs), d));
  EXPECT_EQ(guest_rs32(kSurfaceCar + car::kRearLever), surface_q16(ref_rmul(0x28000, fs), d));
  // A zero length: the constants that divide by it are 0 instead of the divide error.
  guest_w32(kSurfaceSpec + 64, 0);
  // With a length of 0, d is 0 too, so both the yaw coupling, which divides by the length, and the
  // levers, which divide by d, lose their divisor.
  reg_call(kCarDeriveSpecConstants, kSurfaceCar);
  EXPECT_EQ(guest_r32(kSurfaceCar + car::kYawCoupling), 0u);
  EXPECT_EQ(guest_r32(kSurfaceCar + car::kFrontLever), 0u);
  EXPECT_EQ(guest_r32(kSurfaceCar + car::kRearLever), 0u);
}

TEST_F(CarSurfaceTest, VerticalLoadOfCrestsDipsBankingAndDownforce) {
  struct Case {
    int16_t p0, p1;      // node pitches (14-bit)
    int32_t roll, speed;  // 24-bit, 16.16
    int16_t down_front, down_rear;
  };
  const Case cases[] = {{0, 0, 0, 0x140000, 0, 0},          {0, 0x80, 0, 0x140000, 0, 0},
                        {0x80, 0, 0, 0x140000, 0, 0},       {0, 0, 0x100000, 0x140000, 0, 0},
                        {0, 0, -0x100000, -0x140000, 0, 0}, {0, 0, 0, 0x280000, 2, 3},
                        {0x100, -0x100, 0x80000, 0x300000, 1, 1}};
  for (const Case& k : cases) {
    // The car stands on node 3, so the pitch change is that of node 4 minus node 3.
    pitch(3, k.p0);
    pitch(4, k.p1);
    guest_w32(kSurfaceCar + car::kNode, 3);
    guest_w32(kSurfaceCar + car::kAngles + 8, x86_u32(k.roll) & 0xFFFFFF);
    guest_w32(kSurfaceCar + 104, x86_u32(k.speed));
    // The routine adds the load to these limits in place, so every case starts again from 2.0 and
    // 1.5.
    guest_w32(kSurfaceCar + car::kFrontGripLimit, 0x20000);
    guest_w32(kSurfaceCar + car::kRearGripLimit, 0x18000);
    guest_w16(kSurfaceCar + car::kDownforceFront, static_cast<uint16_t>(k.down_front));
    guest_w16(kSurfaceCar + car::kDownforceRear, static_cast<uint16_t>(k.down_rear));
    reg_call(kCarVerticalLoad, kSurfaceCar, 1, 2, 3);
    EXPECT_EQ(cpu.edx, 1u);
    // In double: the pitch change in 1024ths of a turn, its sine times the speed, four times,
    // a dip counted 1.5 times; the bank term |roll| |v| / 64 in 24-bit angle units.
    const int32_t d = ((int32_t{k.p1} << 10) - (int32_t{k.p0} << 10)) >> 14;
    const double l = 4 * std::sin(2 * kPi * d / 1024.0) * fx_to_double(k.speed);
    const double roll = std::fabs(fx_to_double(k.roll < 0 ? k.roll : (k.roll > 0x800000 ? k.roll - 0x1000000 : k.roll)));
    double load = l + std::max(l, 0.0) / 2 + roll * std::fabs(fx_to_double(k.speed)) / 64;
    // Only the limits are held at 0; the extra load may stay negative. Downforce is added after
    // this clamp.
    double front = std::max(2.0 + load, 0.0), rear = std::max(1.5 + load, 0.0);
    if (k.speed > 0) {
      // Only the whole part of the speed is squared: at 40 a front value of 2 adds 1600 * 2 /
      // 65536, about 0.049.
      const double a = std::pow(std::floor(fx_to_double(k.speed)), 2);
      const double f = a * k.down_front / 65536, r = a * k.down_rear / 65536;
      front += f;
      rear += r;
      load += (f + r) * 0.375;
    }
    EXPECT_NEAR(fx_to_double(guest_rs32(kSurfaceCar + car::kExtraLoad)), load, 2e-3) << k.p0 << " " << k.p1;
    EXPECT_NEAR(fx_to_double(guest_rs32(kSurfaceCar + car::kFrontGripLimit)), front, 2e-3) << k.p0 << " " << k.p1;
    EXPECT_NEAR(fx_to_double(guest_rs32(kSurfaceCar + car::kRearGripLimit)), rear, 2e-3) << k.p0 << " " << k.p1;
  }
  // Over a sharp crest the limits reach 0 and stay there.
  pitch(3, 0x200);
  pitch(4, 0);
  // Pitch falls by 32 steps at speed 64, a load of about -50, far more than the limits left by the
  // last case.
  guest_w32(kSurfaceCar + 104, 0x400000);
  // Bank would offset the crest, and downforce, added after the clamp, would lift the limits off 0
  // again, so both are cleared.
  guest_w32(kSurfaceCar + car::kAngles + 8, 0);
  guest_w16(kSurfaceCar + car::kDownforceFront, 0);
  guest_w16(kSurfaceCar + car::kDownforceRear, 0);
  reg_call(kCarVerticalLoad, kSurfaceCar);
  EXPECT_EQ(guest_r32(kSurfaceCar + car::kFrontGripLimit), 0u);
  EXPECT_EQ(guest_r32(kSurfaceCar + car::kRearGripLimit), 0u);
}

}  // namespace
