// The positioning formulas against their rules: pan by angle, volume by distance, the angle and
// distance of a source from the camera, the Doppler factor and the speed level of a car.
#include "tests/game/sound/effects/sfx_pos_fixture.h"

namespace {

// Checks the formulas by running one guest routine at a time and comparing its result with
// hand-worked tables, with the sfx_pos_model reference formulas, or with both. Inputs go in
// through registers or through guest memory that holds the camera, a source position or a car
// record, and results come back in eax or at addresses the caller passes. The angle tests also
// read the arguments recorded by the arctangent fake. Guest memory lasts for the whole test, so a
// case must rewrite every word that an earlier call may have changed, such as the camera heading
// or a car's stored Doppler distance.
class SfxPosFormulaTest : public SfxPosFixture {};

TEST_F(SfxPosFormulaTest, PanFollowsTheAngleAndKeepsEdx) {
  struct Case {
    int32_t angle, pan;
  };
  // The top bits, angle >> 16, select the pan. 0x200000 gives step 32 and pan 64 - 32 = 32, while
  // 0xE00000 gives step 224 and pan 319 - 224 = 95. A full turn yields 63 although angle 0 yields
  // 64.
  const Case cases[] = {{0, 64},        {0x200000, 32},   {0x400000, 0},   {0x800000, 64},  {0xBF0000, 127},
                        {0xC00000, 127}, {0xE00000, 95},   {0x1000000, 63}, {-0x10000, 0},   {0x7FFFFFFF, 127},
                        {0x40FFFF, 0},   {0x410000, 1},    {0x10000, 63},   {0xFFFF, 64},    {0x1010000, 127}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.angle);
    EXPECT_EQ(as(run(kSfxPanFromAngle, static_cast<uint32_t>(k.angle), 0xABCD, 0x1234, 0x5678)), k.pan);
    EXPECT_EQ(cpu.edx, 0xABCDu);
    EXPECT_EQ(sfx_pos_model::pan(k.angle), k.pan);
  }
  // The odd stride lands inside steps as well as near their edges, and the range runs from below
  // zero to beyond a full turn. The table above has already tied the model to fixed numbers.
  for (int32_t a = -0x20000; a < 0x1200000; a += 0x3333) {
    ASSERT_EQ(as(run(kSfxPanFromAngle, static_cast<uint32_t>(a))), sfx_pos_model::pan(a)) << a;
  }
}

TEST_F(SfxPosFormulaTest, VolumeFallsWithDistance) {
  struct Case {
    int32_t distance, volume;
  };
  // Halfway out, 0x100000 / 256 = 4096 and 4096 * 127 / 8192 truncates to 63. A negative distance
  // is not capped at 127, so -0x100000 gives 190.
  const Case cases[] = {{0, 127},        {0x100000, 63}, {0x180000, 31}, {0x1F0000, 3},  {0x1FC000, 0},
                        {0x1FFFFF, 0},   {0x200000, 0},  {-0x100000, 190}, {0x7FFFFFFF, 0}, {0x1FFF00, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.distance);
    EXPECT_EQ(as(run(kSfxVolumeFromDistance, static_cast<uint32_t>(k.distance), 0x4444)), k.volume);
    EXPECT_EQ(cpu.edx, 0x4444u);
  }
  for (int32_t d = -0x300000; d < 0x220000; d += 0x1357) {
    ASSERT_EQ(as(run(kSfxVolumeFromDistance, static_cast<uint32_t>(d))), sfx_pos_model::volume(d)) << d;
  }
  struct Near {
    int32_t distance, volume;
  };
  // The near range ends at 1024 instead of 0x200000: 512 gives 512 * 127 / 1024, truncated to 63,
  // and a negative distance again exceeds 127.
  const Near near[] = {{0, 127}, {512, 63}, {1023, 0}, {1024, 0}, {-1024, 254}, {100, 114}};
  for (const Near& k : near) EXPECT_EQ(as(run(kSfxVolumeNear, static_cast<uint32_t>(k.distance))), k.volume) << k.distance;
}

TEST_F(SfxPosFormulaTest, SourceAngleAndDistanceFromTheCamera) {
  struct Case {
    int32_t cx, cy, cz, heading;
    int32_t px, py, pz;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 100, 0, 40},                 // the worked example: distance 110
      {1000, 50, -2000, 0x400000, 1000, 50, -1000},
      {0, 0, 0, 0xFFFFFF, -300000, 20000, 5000},
      {-5000, 0, 5000, -1, 5000, -7000, -5000},  // heading below 0 is made positive in the record
      {0, 0, 0, 0x800000, 0, 0, -100},
      {0x7FFFFF00, 0, 0, 0x100, -0x7FFFFF00, 0, 0},  // offsets wrap as the processor's do
      {0, 0, 0, 0x10, 0, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.px << "," << k.py << "," << k.pz << " heading " << k.heading);
    camera(k.cx, k.cy, k.cz, k.heading);
    guest_w32(kScratch, static_cast<uint32_t>(k.px));
    guest_w32(kScratch + 4, static_cast<uint32_t>(k.py));
    guest_w32(kScratch + 8, static_cast<uint32_t>(k.pz));
    // Calls accumulate across cases, so the list is emptied for the size check and calls[0] to
    // refer to this run.
    atan->calls.clear();
    run(kSfxSourceAngleDistance, kScratch, kScratch + 16, kScratch + 20, 0x9999);
    EXPECT_EQ(cpu.ecx, 0x9999u);
    // Unsigned subtraction wraps without signed overflow. In the 0x7FFFFF00 case the offset
    // becomes 0x200, a source slightly to the right.
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(k.px) - static_cast<uint32_t>(k.cx));
    const int32_t dy = k.py - k.cy, dz = k.pz - k.cz;
    const int32_t heading = k.heading < 0 ? k.heading + 0x1000000 : k.heading;
    EXPECT_EQ(as(guest_r32(kMainCamera + kCamViewAngles + 4)), heading);
    ASSERT_EQ(atan->calls.size(), 1u);
    EXPECT_EQ(as(atan->calls[0].regs.eax), dz);
    EXPECT_EQ(as(atan->calls[0].regs.edx), dx);
    EXPECT_EQ(as(guest_r32(kScratch + 16)), model_relative(heading, dz, dx));
    // The larger offset plus a quarter of the smaller stands in for the square root, first across
    // the ground and then with height. Offsets 10000, -7000 and -10000 give 12500, then 12500 +
    // 1750 = 14250.
    const int64_t m = sfx_pos_model::approx(std::llabs(dz), std::llabs(dx));
    EXPECT_EQ(as(guest_r32(kScratch + 20)), sfx_pos_model::approx(m, std::llabs(dy)));

    // The angle alone: the offsets are scaled down by 256 before the arctangent.
    atan->calls.clear();
    run(kSfxSourceAngle, kScratch, 0, kScratch + 24);
    ASSERT_EQ(atan->calls.size(), 1u);
    // The shift rounds towards minus infinity, so an offset of -100 becomes -1 while 100 becomes
    // 0.
    EXPECT_EQ(as(atan->calls[0].regs.eax), dz >> 8);
    EXPECT_EQ(as(atan->calls[0].regs.edx), dx >> 8);
    EXPECT_EQ(as(guest_r32(kScratch + 24)), model_relative(heading, dz >> 8, dx >> 8));
  }
  camera(0, 0, 0, 0);
  guest_w32(kScratch, 100);
  guest_w32(kScratch + 4, 0);
  guest_w32(kScratch + 8, 40);
  run(kSfxSourceAngleDistance, kScratch, kScratch + 16, kScratch + 20);
  EXPECT_EQ(guest_r32(kScratch + 20), 110u);
}

TEST_F(SfxPosFormulaTest, RelativeAngleWrapsIntoOneTurn) {
  // With the arctangent answering a fixed angle, heading - angle lands in 0 .. 0x1000000.
  struct Case {
    int32_t heading, atan, rel;
  };
  // The first case goes below zero and gains a turn: -0x400000 + 0x1000000 = 0xC00000. The last
  // gives 0x1700000 and loses one.
  const Case cases[] = {{0, 0x400000, 0xC00000}, {0x400000, 0x400000, 0}, {0xFFFFFF, 0, 0xFFFFFF},
                        {0x100, 0xFFFF00, 0x200}, {-0x800000, 0x100000, 0x700000}, {0x1800000, 0x100000, 0x700000}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.heading);
    atan->body = [&k](GuestCpuState& c) { c.eax = static_cast<uint32_t>(k.atan); };
    camera(0, 0, 0, k.heading);
    guest_w32(kScratch, 5);
    run(kSfxSourceAngle, kScratch, 0, kScratch + 24);
    EXPECT_EQ(as(guest_r32(kScratch + 24)), k.rel);
  }
}

TEST_F(SfxPosFormulaTest, DopplerFactorFromTheChangeOfDistance) {
  struct Case {
    int32_t change, factor;
  };
  // A growing distance lowers the factor below 256 and a shrinking one raises it. A change of
  // 614400 or more either way answers 0.
  const Case cases[] = {{0, 256},     {-182190, 284}, {100000, 242}, {614399, 191},
                        {-614399, 386}, {614400, 0},  {-614400, 0},  {0x7FFFFFFF, 0}};
  const uint32_t car = place_car(0, 0, 0, 0);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.change);
    camera(0, 0, 0, 0, 10);
    // The stored mode must match the camera's, or the routine answers 0 whatever the distance. The
    // stored distance is reset too, because each call replaces it.
    guest_w32(car + car::kDopplerCameraMode, 10);
    guest_w32(car + car::kDopplerDistance, 1000000);
    // The car at a horizontal distance of 1000000 + change (approximated: z alone).
    guest_w32(car + 8, static_cast<uint32_t>(1000000 + static_cast<int64_t>(k.change)));
    if (k.change == 0x7FFFFFFF) guest_w32(car + 8, 0x80000000u);
    EXPECT_EQ(as(run(kSfxDopplerFactor, car)), k.factor);
    if (k.change != 0x7FFFFFFF) {
      EXPECT_EQ(as(guest_r32(car + car::kDopplerDistance)), 1000000 + k.change);
    } else {
      // |-2^31| stays -2^31 on the processor: the distance is -2^31 >> 2.
      EXPECT_EQ(as(guest_r32(car + car::kDopplerDistance)), -0x20000000);
    }
  }
  // The horizontal distance uses x and z, never y.
  guest_w32(car + car::kDopplerDistance, 0);
  place_car(0, 4000, 99999, -8000);
  run(kSfxDopplerFactor, car);
  EXPECT_EQ(guest_r32(car + car::kDopplerDistance), 9000u);
  // A changed camera mode answers 0 once and is remembered.
  camera(0, 0, 0, 0, 3);
  EXPECT_EQ(run(kSfxDopplerFactor, car), 0u);
  EXPECT_EQ(guest_r32(car + car::kDopplerCameraMode), 3u);
  // The mode now matches and the car has not moved from distance 9000, so the change is zero and
  // the factor neutral.
  EXPECT_EQ(run(kSfxDopplerFactor, car), 256u);
}

TEST_F(SfxPosFormulaTest, SpeedLevelAgainstTheCameraTarget) {
  struct Case {
    int32_t vx, vz, tx, tz, level;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {0x100000, 0, 0, 0, 32},          // own speed doubled: 0x200000 >> 16
      {0x100000, 0, -0x300000, 0, 64},  // relative 0x400000 wins
      {0, 0x80000, 0, 0x80000, 16},
      {0x7FFFFFFF, 0, 0, 0, 64},
      {-0x120000, 0x40000, 0x10000, 0x10000, 38},
  };
  const uint32_t car = place_car(3, 0, 0, 0);
  const uint32_t target = place_car(0, 0, 0, 0);
  guest_w32(kMainCamera + kCamTarget, target);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.level);
    guest_w32(car + car::kVelocity, static_cast<uint32_t>(k.vx));
    guest_w32(car + car::kVelocityZ, static_cast<uint32_t>(k.vz));
    guest_w32(target + car::kVelocity, static_cast<uint32_t>(k.tx));
    guest_w32(target + car::kVelocityZ, static_cast<uint32_t>(k.tz));
    const int64_t rel = sfx_pos_model::approx(std::llabs(int64_t{k.vz} - k.tz), std::llabs(int64_t{k.vx} - k.tx));
    const int64_t own = sfx_pos_model::approx(std::llabs(k.vz), std::llabs(k.vx));
    // Doubling wraps as a 32-bit register does: 0x7FFFFFFF becomes -2, so the relative speed wins
    // and is then capped at 64.
    const int32_t twice = static_cast<int32_t>(static_cast<uint32_t>(own) * 2u);
    int64_t model = (rel > twice ? rel : twice) >> 16;
    if (model > 64) model = 64;
    EXPECT_EQ(as(run(kSfxCarSpeedLevel, car)), model);
    if (k.vx != 0x7FFFFFFF) {
      EXPECT_EQ(model, k.level);
    }
  }
}

}  // namespace
