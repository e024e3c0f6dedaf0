#include <cstdint>

#include "game/car/car_drivetrain.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_spec.h"
#include "game/car/car_surface.h"
#include "game/car/car_tyres.h"
#include "tests/game/car/car_test_kit.h"

namespace {

constexpr uint32_t kDriveCar = 0x3100000, kDriveSpec = 0x3200000;

class CarDrivetrainTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t a = kDriveCar; a < kDriveCar + car::kBytes; a += 4) guest_w32(a, 0);
    for (uint32_t a = kDriveSpec; a < kDriveSpec + kCarSpecBytes; a += 4) guest_w32(a, 0);
    guest_w32(kDriveCar + car::kSpec, kDriveSpec);
    put(84, 0x38000);    // final drive 3.5
    put(88, 7);          // five forward gears
    // Gear ratios with the wheel size in them: 56.0 in first gear.
    const int32_t ratios[7] = {-0x300000, 0, 0x380000, 0x200000, 0x160000, 0x110000, 0xE0000};
    for (uint32_t i = 0; i < 7; ++i) put(104 + 4 * i, ratios[i]);
    put(172, 7000);
    put(176, 900);
    for (uint32_t g = 0; g < 5; ++g) put(660 + 4 * g, 6500);
    put(656, 6500);
    put(856, 150);
    put(860, 90);
    put(864, 200);
    put(868, 300);
    put(872, 0x800);
    put(808, 256);  // drive scale: / 64 gives 4, and the force is a quarter of that
    for (uint32_t g = 0; g < 5; ++g) put(696 + 4 * g, 0x40);
    put(852, 6);
    put(136, 5);
    for (uint32_t i = 0; i < 5; ++i) {
      put(180 + 8 * i, 1000 + 200 * static_cast<int32_t>(i));
      put(184 + 8 * i, 0x1000 * static_cast<int32_t>(i + 1));
    }
    car_put(car::kClutch, 1);
    car_put(car::kGear, 0);
    car_put(car::kEngineSpeed, 3000);
    car_put(1290, 30);
    for (uint32_t k = 0; k < 3; ++k) {
      guest_w32(kSurfaceTable + 16 * k, 256);
      guest_w32(kSurfaceTable + 16 * k + 4, 256);
      guest_w32(kSurfaceTable + 16 * k + 8, 0x3333);
      guest_w32(kSurfaceTable + 16 * k + 12, k);
    }
  }
  void put(uint32_t offset, int32_t v) { guest_w32(kDriveSpec + offset, x86_u32(v)); }
  void car_put(uint32_t offset, int32_t v) { guest_w32(kDriveCar + offset, x86_u32(v)); }
  int32_t car_at(uint32_t offset) { return guest_rs32(kDriveCar + offset); }
};

TEST_F(CarDrivetrainTest, EngineSpeedFollowsTheWheelsAndStopsAt11000) {
  car_put(108, 0x100000);  // 16 m/s at the wheels
  reg_call(kCarUpdateEngineSpeed, kDriveCar, 0x11, 0x22, 0x33);
  EXPECT_EQ(cpu.edx, 0x11u);
  const int32_t w = ((0x1000 * (0x38000 >> 8)) >> 8) * (0x380000 >> 8);
  EXPECT_EQ(car_at(car::kWheelEngineSpeed), w >> 16);
  EXPECT_EQ(car_at(car::kEngineSpeed), std::min(3000 + 300, w >> 16));
  // Standing: the wheel speed is at least 700.
  car_put(108, 0);
  reg_call(kCarUpdateEngineSpeed, kDriveCar);
  EXPECT_EQ(car_at(car::kWheelEngineSpeed), 700);
  // Clutch open, full throttle: capped at throttle x limit; free revving past 11000 locks.
  car_put(car::kClutch, 0);
  car_put(car::kThrottle, 255);
  put(172, 20000);
  put(860, 20000);
  reg_call(kCarUpdateEngineSpeed, kDriveCar);
  EXPECT_EQ(car_at(car::kEngineSpeed), 11000);
  EXPECT_EQ(car_at(car::kRearLock), 1);
  // Throttle closed: back toward idle by the fall rate, half of it in neutral.
  car_put(car::kThrottle, 0);
  car_put(car::kEngineSpeed, 1000);
  reg_call(kCarUpdateEngineSpeed, kDriveCar);
  EXPECT_EQ(car_at(car::kEngineSpeed), 900);
  car_put(car::kEngineSpeed, 1000);
  car_put(car::kGear, -1);
  reg_call(kCarUpdateEngineSpeed, kDriveCar);
  EXPECT_EQ(car_at(car::kEngineSpeed), 925);
}

TEST_F(CarDrivetrainTest, GearChoiceAndTheGearboxTimer) {
  struct Case {
    int32_t gear, speed, want;
  };
  // rpm(k) = ((VF >> 8)(3.5 >> 8) >> 8)(ratio(k) >> 8) >> 16.
  auto rpm = [](int32_t v, int32_t r) { return (((v >> 8) * (0x38000 >> 8)) >> 8) * (r >> 8) >> 16; };
  ASSERT_GT(rpm(0x240000, 0x380000), 6500);  // 36 m/s in first: past the up-shift speed
  const Case cases[] = {
      {0, 0x240000, 1},   // up
      {4, 0x900000, 4},   // top gear, past its up-shift speed: never up
      {0, 0x10000, 0},    // first: never down
      {2, 0x100000, 1},   // well below 15/16 of the lower gear's up-shift speed: down
  };
  for (const Case& k : cases) {
    car_put(car::kGear, k.gear);
    car_put(104, k.speed);
    reg_call(kChooseGear, kDriveCar, kDriveSpec);
    EXPECT_EQ(car_at(car::kGear), k.want) << k.gear << " " << k.speed;
  }
  // Hysteresis: just below the up-shift speed of gear 1 in gear 2 does not shift down.
  car_put(car::kGear, 2);
  int32_t v = 0x10000;
  while (rpm(v, 0x200000) < 6500 * 15 / 16) v += 0x1000;
  car_put(104, v);
  reg_call(kChooseGear, kDriveCar, kDriveSpec);
  EXPECT_EQ(car_at(car::kGear), 2);
  // The automatic gearbox: a change opens the clutch and cuts the throttle for the change time.
  car_put(car::kGear, 0);
  car_put(104, 0x240000);
  car_put(car::kThrottle, 200);
  car_put(car::kGearTimer, -1);
  reg_call(kCarAutoGearboxStep, kDriveCar);
  EXPECT_EQ(car_at(car::kGear), 1);
  EXPECT_EQ(car_at(car::kClutch), 0);
  EXPECT_EQ(car_at(car::kThrottleCut), 1);
  EXPECT_EQ(car_at(car::kGearTimer), 6);
  for (int i = 0; i < 5; ++i) reg_call(kCarAutoGearboxStep, kDriveCar);
  EXPECT_EQ(car_at(car::kClutch), 0);
  car_put(car::kThrottle, 0);
  reg_call(kCarAutoGearboxStep, kDriveCar);  // the timer reaches 0: clutch in, throttle back
  EXPECT_EQ(car_at(car::kClutch), 1);
  EXPECT_EQ(car_at(car::kThrottle), 200);
}

TEST_F(CarDrivetrainTest, TorqueCurveSaturatesAtBothEnds) {
  struct Case {
    int32_t rpm, value;
  };
  const Case cases[] = {{0, 0x1000}, {1099, 0x1000}, {1100, 0x2000}, {1450, 0x3000}, {1800, 0x5000}, {9000, 0x5000}};
  for (const Case& k : cases) EXPECT_EQ(x86_i32(reg_call(kLookupRpmCurve, kDriveSpec, x86_u32(k.rpm))), k.value) << k.rpm;
  // A point count past the record is held to it: an engine speed far past the curve reads the
  // record's last whole point (1912 bytes hold 216 points from +180), never the bytes after it.
  put(136, 100000);
  guest_w32(kDriveSpec + 184 + 8 * 215, 0x7777);
  guest_w32(kDriveSpec + 184 + 8 * 216, 0xBAD);
  guest_w32(kDriveSpec + 184 + 8 * 5000, 0xBAD);
  EXPECT_EQ(reg_call(kLookupRpmCurve, kDriveSpec, 1000000), 0x7777u);
}

TEST_F(CarDrivetrainTest, DriveForceEngineBrakingAndAZeroGearProduct) {
  // Off the throttle at standstill: no force; moving slowly: at most -16 VF.
  car_put(car::kThrottle, 0);
  car_put(104, 0);
  EXPECT_EQ(reg_call(kCarDriveForce, kDriveCar), 0u);
  car_put(104, 0x100);
  const int32_t slow = x86_i32(reg_call(kCarDriveForce, kDriveCar));
  EXPECT_EQ(slow, -16 * 0x100);
  // Full throttle in first: the curve value times the ratio, at most 0x70000 times the throttle.
  car_put(car::kThrottle, 255);
  car_put(car::kEngineSpeed, 1400);
  car_put(car::kWheelEngineSpeed, 1000);
  // At the road speed of the engine speed: no wheelspin, the curve value times the ratio.
  car_put(104, (1400 << 16) / (((0x38000 >> 8) * (0x380000 >> 8)) >> 16));
  const int32_t m = static_cast<int32_t>(std::min<int64_t>(int64_t{0x3000 / 256} * (0x380000 / 256) * 0x40 / 256, 0x70000));
  EXPECT_EQ(x86_i32(reg_call(kCarDriveForce, kDriveCar)), (m * 255 >> 8) * 4 / 4);
  // A gear whose product with the final drive is below 1.0 (the game's divide error): the
  // engine's road speed is taken as the car's own.
  put(112, 0x100);
  car_put(104, 0x50000);
  car_put(108, 0);
  car_put(car::kEngineSpeed, 3000);
  reg_call(kCarDriveForce, kDriveCar);
  EXPECT_EQ(car_at(108), 0x50000);
}

TEST_F(CarDrivetrainTest, ResistanceOpposesMotionAndNeverStopsPastZero) {
  put(52, 0x100);  // drag 1/256
  for (uint32_t surface : {0u, 1u}) {
    car_put(1186, static_cast<int32_t>(surface));
    const int32_t fast = x86_i32(reg_call(kCarAxisResistance, kDriveCar, 0x200000, 1));  // 32 m/s
    EXPECT_EQ(fast, -(32 * 32 * ((256 * 0x100) / 256) + 0x3333));
    EXPECT_EQ(car_at(1190), surface == 1 ? 4 : 0);
    EXPECT_EQ(x86_i32(reg_call(kCarAxisResistance, kDriveCar, x86_u32(-0x200000), 0)), -fast);
    // Slow: no more than stops the car in the step (|v| x 30).
    EXPECT_EQ(x86_i32(reg_call(kCarAxisResistance, kDriveCar, 0x10, 1)), -0x10 * 30);
  }
  // On tracks above 2 a strongly rolled car has an eighth of it.
  guest_w32(kRaceTrack, 3);
  car_put(car::kAngles + 8, 0xB0000);
  EXPECT_EQ(x86_i32(reg_call(kCarAxisResistance, kDriveCar, 0x200000, 0)), -((32 * 32 * 256 + 0x3333) / 8));
}

}  // namespace
