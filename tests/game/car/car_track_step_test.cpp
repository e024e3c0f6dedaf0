/*
 * Runs the track model's step on one car over a made-up road and checks rest, ranges and
 * repeatability. The fixture writes the road, then the specification, then the car, whose last
 * action derives constants from the specification. Each test then calls step() many times; the
 * driving tests first set the clock, the phase flags and the controls through script_step. State
 * carries over from step to step in the car record, and some of it in guest words outside that
 * record.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "game/car/car_drivetrain.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_placement.h"
#include "game/car/car_record.h"
#include "game/car/car_road_edges.h"
#include "game/car/car_spec.h"
#include "game/car/car_surface.h"
#include "game/car/car_track_step.h"
#include "game/car/car_tyres.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/race_replay_contracts.h"
#include "tests/kit/contracts/controls_contracts.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

constexpr uint32_t kCar = 0x3100000, kSpec = 0x3200000, kNodes = 0x3300000;

// One player's car on a synthetic flat straight road of 64 nodes 6.0 apart along z (4.0 of road
// and a wall at 6.0 each side), its specification written field by field, the neighbours
// outside the car simulation faked.
class CarTrackStepTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t i = 0; i <= 256; ++i) guest_w32(kSineTable + 4 * i, x86_u32(double_to_fx(std::sin(kPi / 2 * i / 256))));
    contract_fake(kFxAtan2_10bitContract, fx_atan2_10bit_answer);
    // Nodes 6.0 apart along z.
    contract_fake(kLapProgressContract,
                  [](GuestCpuState& c) { lap_progress_answer(c, guest_rs32(c.eax + car::kPosition + 8) / (6 << 16)); });
    contract_fake(kFfJoltGearChangeContract);
    contract_fake(kFfJoltRoadEdgeContract);
    contract_fake(kHudSetAccelReadoutContract, hud_set_accel_readout_answer);
    contract_fake(kHudSetBrakingReadoutsContract, hud_set_braking_readouts_answer);
    for (uint32_t a : {kCarPushAllCars, kCarCrashPush}) fake_routine(a);
    contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    // The positioned effects remove their distance and angle. (Beyond their contracts: the race is
    // on, and the stand-ins only record the effects asked for.)
    for (const RoutineContract* effect : {&kSfxPlayPositionedContract, &kSfxPlayContactContract, &kSfxPlayCarEffectContract})
      contract_fake(*effect);
    contract_fake(kSfxSourceAngleDistanceContract, sfx_source_angle_distance_answer);
    guest_w32(kTrackNodeTable, kNodes);
    // Node numbers wrap by this mask, so it must be the node count less one, and the count a power
    // of two: 64 & 63 is 0.
    guest_w32(kTsNodeMask, 63);
    for (uint32_t n = 0; n < 64; ++n) {
      const uint32_t node = kNodes + 36 * n;
      for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
      // Widths are bytes in eighths: 32 is 4.0 and 48 is 6.0.
      guest_w8(node + 0, 32);
      guest_w8(node + 1, 32);
      guest_w8(node + 2, 48);
      guest_w8(node + 3, 48);
      put_vec(node + 8, 0, 0, 6.0 * n);
      guest_w16(node + 28, 0x8000);
    }
    for (uint32_t i = 0; i < 19; ++i) guest_w32(kGuidanceShifts + 4 * i, 3);
    guest_w32(kRaceTrack, 5);
    guest_w32(kPlayerCount, 1);
    guest_w8(kStepPhaseMask, 0x05);
    // The specification has to exist before make_car, which ends by deriving constants from it;
    // the other way round they would come from unwritten memory.
    make_spec();
    make_car();
  }
  void sp(uint32_t offset, int32_t v) { guest_w32(kSpec + offset, x86_u32(v)); }
  void cr(uint32_t offset, int32_t v) { guest_w32(kCar + offset, x86_u32(v)); }
  int32_t at(uint32_t offset) { return guest_rs32(kCar + offset); }

  void make_spec() {
    for (uint32_t a = kSpec; a < kSpec + kCarSpecBytes; a += 4) guest_w32(a, 0);
    sp(0, 0x8000);
    sp(4, 0x8000);
    sp(20, 0x10000);
    sp(28, 0x9999);
    sp(36, 0x10000);
    sp(40, 0x200000);
    sp(44, 0x180000);
    sp(52, 0x80);
    sp(56, 0x400000);
    sp(64, 0x28000);
    sp(68, 0x4000);
    sp(84, 0x38000);
    sp(88, 7);
    // One negative ratio, one of zero, then five falling ones: 56.0, 32.0, 22.0, 17.0 and 14.0.
    const int32_t ratios[7] = {-0x300000, 0, 0x380000, 0x200000, 0x160000, 0x110000, 0xE0000};
    for (uint32_t i = 0; i < 7; ++i) sp(104 + 4 * i, ratios[i]);
    sp(136, 5);
    // Five pairs of 8 bytes each, rising evenly from (1000, 2.0) to (1800, 10.0).
    for (uint32_t i = 0; i < 5; ++i) {
      sp(180 + 8 * i, 1000 + 200 * static_cast<int32_t>(i));
      sp(184 + 8 * i, 0x20000 * static_cast<int32_t>(i + 1));
    }
    sp(164, 0x300000);
    sp(172, 7000);
    sp(176, 900);
    for (uint32_t g = 0; g < 6; ++g) sp(656 + 4 * g, 6500);
    for (uint32_t g = 0; g < 5; ++g) sp(696 + 4 * g, 0x40);
    sp(724, 0x1000);
    sp(728, 0x1000);
    sp(732, 0x8000);
    sp(736, 0x8000);
    sp(796, 0x100000);
    sp(808, 256);
    sp(812, 256);
    sp(852, 6);
    sp(856, 150);
    sp(860, 90);
    sp(864, 200);
    sp(868, 300);
    sp(872, 0x800);
    // A curve byte is a share of the grip in 128ths, so 128 throughout gives the full grip at
    // every slip angle and keeps the tyre curves out of these tests.
    for (uint32_t i = 0; i < 1024; ++i) guest_w8(kSpec + car_tyre::kSpecCapacityCurves + i, 128);
  }
  void make_car() {
    // Clears the whole record, so a second call leaves nothing of an earlier run in it.
    for (uint32_t a = kCar; a < kCar + car::kBytes; a += 4) guest_w32(a, 0);
    cr(car::kSpec, x86_i32(kSpec));
    cr(car::kSelf, x86_i32(kCar));
    cr(120, 0x48000);
    cr(124, 0x20000);
    // Must agree with the position below: nodes are 6.0 apart, and 33 / 6 truncated is 5.
    cr(car::kNode, 5);
    put_vec(kCar + car::kPosition, 0, 0, 33);
    cr(car::kGearSelector, 3);
    cr(car::kGear, 0);
    cr(car::kClutch, 1);
    cr(car::kOnGround, 1);
    cr(car::kEngineSpeed, 900);
    cr(car::kGearTimer, -1);
    cr(1049, 0);
    // Comes last because it needs the specification pointer set above.
    reg_call(kCarDeriveSpecConstants, kCar);
  }
  void step() { reg_call(kCarStepTrackModel, kCar, 0, 0x11, 0x22); }
  // Folds the record's bytes in order into 64 bits, by xor and then multiplication, so a change in
  // a byte or in its place alters the result. Only the car record is covered, not the guest words
  // outside it.
  uint64_t hash() {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t a = kCar; a < kCar + car::kBytes; ++a) h = (h ^ guest_r8(a)) * 1099511628211ull;
    return h;
  }
};

TEST_F(CarTrackStepTest, ARestingCarOnAFlatRoadStaysAtRest) {
  // Many steps, so that even a drift of one unit per step would build up and fail the exact
  // comparisons.
  for (int i = 0; i < 300; ++i) step();
  EXPECT_EQ(cpu.ecx, 0x22u);
  EXPECT_EQ(at(car::kPosition), 0);
  EXPECT_EQ(at(car::kPosition + 4), 0);
  EXPECT_EQ(at(car::kPosition + 8), 33 << 16);
  EXPECT_EQ(at(96), 0);
  EXPECT_EQ(at(104), 0);
  EXPECT_EQ(at(car::kYawRate), 0);
  EXPECT_EQ(at(car::kAngles + 4), 0);
}

// A fixed input script: throttle on and off, a slow weave of the steering, braking now and then;
// the race clock and the phase flags advance as the race step sets them.
void script_step(uint32_t carp, int s) {
  guest_w32(kRaceClock, static_cast<uint32_t>(2 * s));
  // Bit 0x10 is set for two steps and clear for two: steps 0 and 1 get 0x15, steps 2 and 3 get
  // 0x05.
  guest_w8(kStepPhaseMask, (s / 2) % 2 == 0 ? 0x15 : 0x05);
  // Phases of 90 steps: two with throttle, then one without, in which the brake is pressed for
  // three steps out of seven.
  guest_w32(carp + car::kThrottle, (s / 90) % 3 == 2 ? 0 : 230);
  guest_w32(carp + car::kBrake, (s / 90) % 3 == 2 && s % 7 < 3 ? 180 : 0);
  // Climbs from -120 * 0x600 through 0 at step 120 to 119 * 0x600, then jumps back to the start
  // every 240 steps.
  guest_w32(carp + car::kSteering, x86_u32(((s % 240) - 120) * 0x600));
}

TEST_F(CarTrackStepTest, DrivingKeepsHeadingYawAndSpeedInRange) {
  int32_t fastest = 0;
  for (int s = 0; s < 600; ++s) {
    script_step(kCar, s);
    step();
    // The cast turns a negative heading into a huge number, so this one comparison checks both
    // ends of the range 0 to 0xFFFFFF.
    ASSERT_LE(static_cast<uint32_t>(at(car::kAngles + 4)), 0xFFFFFFu) << s;
    ASSERT_LE(std::abs(at(car::kYawRate)), 0x960000) << s;
    // The peak is kept because the script also brakes, so the speed at the end need not be the
    // highest.
    fastest = std::max(fastest, at(104));
  }
  EXPECT_GT(fastest, 0x50000);                      // the throttle moved it forward,
  EXPECT_GT(at(car::kPosition + 8), (33 + 10) << 16);  // along the road
  EXPECT_EQ(at(car::kPosition + 4), 0);                // on the flat road
}

TEST_F(CarTrackStepTest, TenThousandStepsUnderAnInputScriptTwiceGiveTheSameState) {
  auto run = [this]() {
    make_car();
    // This word lies outside the car record, so make_car does not reset it, and the second run
    // would otherwise start from the first one's value. The clock and the phase flags need no
    // reset, as script_step writes them before each step.
    for (uint32_t a = rstate(kRsFirstMovementClock); a < rstate(kRsFirstMovementClock) + 4; ++a) guest_w8(a, 0);
    for (int s = 0; s < 10000; ++s) {
      script_step(kCar, s);
      step();
    }
    return hash();
  };
  const uint64_t first = run();
  const uint64_t second = run();
  // The two runs are compared only with each other; no expected hash is fixed here, and the
  // printed value is not checked.
  EXPECT_EQ(first, second);
  std::printf("track model state after 10000 steps: %016llx\n", static_cast<unsigned long long>(first));
}

}  // namespace
