// Whole races of computer-driven cars on a synthetic circuit: the drivers' set-up, then each race
// step the motion routine of every active car chosen by its motion kind, the race order and the
// contact pass, which runs the planning tick every fourth step. Everything of the computer drivers
// runs through the routine table, with the game's own trigonometry, reciprocal, race order, random
// numbers and distance past the finish, over the generated copy's tables and instructions. The
// human car 0, race control's lap bookkeeping (the track module's node search behind it needs a
// track file), the race stage, and the sound, force-feedback, camera, track-cache and memory calls
// are the test's stand-ins.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/car/car_plan.h"
#include "game/car/car_plan_fields.h"
#include "game/car/car_plan_neighbours.h"
#include "game/car/car_track_step.h"
#include "game/controls/controls_drive.h"
#include "game/flow/flow_race_config.h"
#include "game/lib/crt/crt_text.h"
#include "game/lib/r3d/r3d.h"
#include "game/lib/sys/sys_int64.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/routine_table.h"
#include "game/race/race_state.h"
#include "game/race/race_timing.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_pos.h"
#include "tests/game/car/car_driver_fixture.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/generated_copy_files.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contracts/controls_contracts.h"

namespace {

constexpr uint32_t kScenMotionKinds = 7;
constexpr uint32_t kScenLetterRows = 7;

// The race world the scenarios set up: how many cars of each role, the human car's lane and
// speed, the generator's seed.
struct ScenRace {
  uint32_t racing = 8;    // human car 0 and the racing opponents 1 .. racing - 1
  uint32_t traffic = 0;   // traffic cars after the opponents
  uint32_t seed = 0x2468;
  uint32_t nodes = 128;   // nodes round the circuit, a power of two
  int32_t type = 3;       // race type
  int32_t human_offset = -0x18000;  // middle of the first lane left of the centre line
  int32_t human_speed = 38 << 16;
};

int32_t scen_lround(double v) { return static_cast<int32_t>(std::lround(v)); }
uint32_t scen_nodes() { return guest_r32(kTsNodeMask) + 1; }
uint32_t scen_node(uint32_t n) { return kDrvNodes + 36 * (n & guest_r32(kTsNodeMask)); }

class CarScenarioTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    install_routines(car_plan_routines, car_plan_routine_count);
    // Profile letters: row r, slot s names profile (r + s) % 8; profiles differ in their speed
    // factor.
    for (uint32_t r = 0; r < kScenLetterRows; ++r)
      for (uint32_t s = 0; s < 8; ++s) guest_w8(kAiProfileLetters + 8 * r + s, static_cast<uint8_t>('A' + (r + s) % 8));
    for (uint32_t p = 0; p < 26; ++p) {
      const uint32_t a = kAiProfileTable + kAiProfileBytes * p;
      for (uint32_t b = a; b < a + kAiProfileBytes; ++b) guest_w8(b, 0);
      for (uint32_t k = 0; k < 21; ++k) guest_w32(a + ai_profile::kSpeedLadder + 4 * k, 0x10000);
      guest_w32(a + ai_profile::kSpeedFactor, x86_u32(0xE000 + 0x400 * static_cast<int32_t>(p % 8)));
      guest_w32(a + ai_profile::kCurvatureFactor, 0x10000);
      guest_w32(a + ai_profile::kBlockReach, 10);
      guest_w32(a + ai_profile::kBlockBehind, 0x20000);
      guest_w32(a + ai_profile::kLateralRateCap, 0x33333);
      guest_w32(a + ai_profile::kLateralRateGain, 0x4000);
      guest_w32(a + ai_profile::kOncomingLookAhead, 27);
      for (uint32_t k = 0; k < 4; ++k)
        guest_w32(a + ai_profile::kLateralBiases + 4 * k, x86_u32(0x4000 * static_cast<int32_t>(k) - 0x6000));
      guest_w32(a + ai_profile::kBiasChance, 40);
    }
    guest_w32(kAiBiasChanceOthers, 30);
    // The game image's tables by car model: speed factors of traffic and gear change times.
    for (uint32_t m = 0; m < 8; ++m) {
      guest_w32(kAiModelSpeedFactors + 4 * m, 0xE000 + 0x800 * m);
      guest_w32(kAiGearChangeTimes + 4 * m, 8 + m);
    }
    // Race control's stand-ins: the lap bookkeeping of the circuit, the race order by track
    // position, the race stage and the distance past the finish.
    contract_fake(kLapProgressContract, [](GuestCpuState& c) { c.eax = scen_lap_progress(c.eax) ? 1u : 0u; });
    // The race order and the distance past the finish are race control's own routines.
    for (uint32_t a : {kRaceSortCarOrder, kRaceDistancePastFinish, kRaceNoopStub, kRandBelow, kSysRandom})
      scen_use_product_routine(a);
    contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
    // The human car's driving input: the controls' own input step over the step's control words;
    // its own model: a stand-in holding its lane at its speed.
    for (uint32_t a : {kCarInputStep, kSteerAlongTrack, kCtlSteerProportional, kCtlSteerTowardInput, kCtlPedalsAnalogue,
                       kCtlPedalsDigital, kCtlGearChange, kCtlThrottleToward, kCtlBrakeToward, kTurnCarAround, kFxAtan2_24bit})
      scen_use_product_routine(a);
    install_routines(sys_int64_routines, sys_int64_routine_count);  // the arctangent's 64-bit arithmetic
    fake_routine(kCarStepTrackModel).body = [this](GuestCpuState& c) { human_step(c.eax); };
    // Sound, force feedback, the camera, the highlight score.
    contract_fake(kFfJoltCollisionContract);
    for (uint32_t a : {kReplayAddHighlightScore, kMemFree})
      fake_routine(a);
    contract_fake(kSfxHearCarContract, [](GuestCpuState& c) { sfx_hear_car_answer(c); });
    contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    contract_fake(kSfxSourceAngleDistanceContract, sfx_source_angle_distance_answer);
    // (Beyond its contract: the camera is not placed; the placement is recorded.)
    contract_fake(kCamSetPlacementContract);
    contract_fake(kTrackResetCachedChunksContract, track_reset_cached_chunks_answer);
    contract_fake(kSfxPlayPositionedContract);
    contract_fake(kSfxPlayContactContract);
    contract_fake_eax(kMemAllocContract, kScenObjectFlags);
    // The 3D library's sine, cosine and arctangent and the fixed-point reciprocal: the game's own,
    // over the generated copy's quarter-wave sine and arctangent tables and the reciprocal's x87
    // instructions.
    for (uint32_t a : {kFxSin, kFxCos, kFxAtan2, kFxReciprocal, kRtRoundTowardZero}) scen_use_product_routine(a);
    for (const GeneratedImageValue& v : generated_image_values(1)) {
      if (v.address == kSineTable || v.address == kAtanTable || v.address == kAtanByteTable)
        guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
    }
    for (const GeneratedImageValue& v : generated_reciprocal_program(kScenX87Constants))
      guest_write(v.address, v.bytes.data(), static_cast<uint32_t>(v.bytes.size()));
  }

  // The product's routine at `address` in the dispatch table, in the place of the fixture's fake.
  static void scen_use_product_routine(uint32_t address) {
    const RoutineTableView table = routine_table();
    for (size_t i = 0; i < table.count; ++i) {
      if (table.rows[i].address == address) {
        dispatch_table_set(address, table.rows[i].routine);
        return;
      }
    }
    FAIL() << "no routine of the program at " << std::hex << address;
  }

  // The circuit: `nodes` nodes 6.0 apart round a circle (the road turns right all the way), node
  // centres and lateral rows written from the circle, headings a whole turn of 14-bit units.
  void build_circuit(uint32_t nodes) {
    guest_w32(kTsNodeMask, nodes - 1);
    guest_w32(kTsChunkCount, nodes / 4);
    guest_w32(kScenHeader + 4, nodes << 14);
    const double radius = nodes * 6.0 * 65536.0 / (2 * kPi);
    for (uint32_t n = 0; n < nodes; ++n) {
      const uint32_t node = scen_node(n);
      for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
      guest_w8(node + 0, 48);
      guest_w8(node + 1, 48);  // width class 6: lanes of 3.0 with two lanes a side
      guest_w8(node + 2, 64);  // walls 8.0 to the left and right
      guest_w8(node + 3, 64);
      guest_w8(node + 4, 0x22);
      const double a = 2 * kPi * n / nodes;
      guest_w32(node + 8, x86_u32(scen_lround(radius * (1 - std::cos(a)))));
      guest_w32(node + 16, x86_u32(scen_lround(radius * std::sin(a))));
      guest_w16(node + 24, static_cast<uint16_t>((16384 * n / nodes) & 0x3FFF));
      guest_w16(node + 28, static_cast<uint16_t>(scen_lround(32767 * std::cos(a))));
      guest_w16(node + 32, static_cast<uint16_t>(scen_lround(-32767 * std::sin(a))));
    }
    // Chunk speeds: racing 45, pursuit 35, traffic 25 m/s.
    for (uint32_t k = 0; k < nodes / 4; ++k) {
      guest_w8(kDrvChunkSpeeds + 3 * k, 45);
      guest_w8(kDrvChunkSpeeds + 3 * k + 1, 35);
      guest_w8(kDrvChunkSpeeds + 3 * k + 2, 25);
    }
  }

  static CarVec3 scen_point(uint32_t n) { return car_read_vec3(scen_node(n) + 8); }
  static int64_t scen_dot_xz(int64_t ax, int64_t az, int64_t bx, int64_t bz) { return ax * bx + az * bz; }
  // Whether position p lies at or past the start line of node n (across the road at its centre,
  // square to the chord toward node n + 1).
  static bool scen_past_start(const CarVec3& p, uint32_t n) {
    const CarVec3 a = scen_point(n), b = scen_point(n + 1);
    return scen_dot_xz(int64_t{p.v[0]} - a.v[0], int64_t{p.v[2]} - a.v[2], int64_t{b.v[0]} - a.v[0], int64_t{b.v[2]} - a.v[2]) >= 0;
  }
  // Lateral offset of p from node n's line, along its lateral row (16.16).
  static int32_t scen_offset(const CarVec3& p, uint32_t n) {
    const CarVec3 a = scen_point(n);
    const int64_t lx = 2 * guest_rs16(scen_node(n) + 28), lz = 2 * guest_rs16(scen_node(n) + 32);
    return static_cast<int32_t>(scen_dot_xz(int64_t{p.v[0]} - a.v[0], int64_t{p.v[2]} - a.v[2], lx, lz) >> 16);
  }
  // The lap bookkeeping: the node found by walking start lines from the car's node, the lap
  // counted across the finish at node 0, the track position, the lateral offset; true when the
  // node changed.
  static bool scen_lap_progress(uint32_t carp) {
    const CarVec3 p = car_read_vec3(carp + car::kPosition);
    const uint32_t nodes = scen_nodes();
    const uint32_t old = guest_r32(carp + car::kNode) & (nodes - 1);
    uint32_t n = old;
    int32_t lap = std::max(guest_rs32(carp + car::kLap), 1);
    for (uint32_t k = 0; k < nodes && scen_past_start(p, n + 1); ++k) {
      n = (n + 1) & (nodes - 1);
      if (n == 0) lap += 1;
    }
    for (uint32_t k = 0; k < nodes && !scen_past_start(p, n); ++k) {
      if (n == 0) lap -= 1;
      n = (n - 1) & (nodes - 1);
    }
    guest_w32(carp + car::kNode, n);
    guest_w32(carp + car::kLap, x86_u32(lap));
    guest_w32(carp + car::kTrackPosition, x86_u32((lap - 1) * static_cast<int32_t>(nodes) + static_cast<int32_t>(n)));
    guest_w32(carp + car::kLateralOffset, x86_u32(scen_offset(p, n)));
    return n != old;
  }
  // The human car along the circuit at its distance, on its lateral offset.
  void human_place(uint32_t carp) {
    const int64_t length = int64_t{scen_nodes()} * kDrvNodeSpacing;
    const int64_t s = ((human_distance_ % length) + length) % length;
    const uint32_t n = static_cast<uint32_t>(s / kDrvNodeSpacing);
    const int64_t f = s % kDrvNodeSpacing;
    const CarVec3 a = scen_point(n), b = scen_point(n + 1);
    const int64_t lx = 2 * guest_rs16(scen_node(n) + 28), lz = 2 * guest_rs16(scen_node(n) + 32);
    const int64_t x = a.v[0] + (int64_t{b.v[0]} - a.v[0]) * f / kDrvNodeSpacing + ((lx * race_.human_offset) >> 16);
    const int64_t z = a.v[2] + (int64_t{b.v[2]} - a.v[2]) * f / kDrvNodeSpacing + ((lz * race_.human_offset) >> 16);
    car_write_vec3(carp + car::kPosition, {{static_cast<int32_t>(x), 0, static_cast<int32_t>(z)}});
    guest_w32(carp + car::kRoadSpeed, x86_u32(race_.human_speed));
    guest_w32(carp + car::kSpeedShown, x86_u32(race_.human_speed));
    if (scen_lap_progress(carp)) reg_call(kPlaceCarOnRoad, carp);
  }
  void human_step(uint32_t carp) {
    human_distance_ += race_.human_speed / 30;
    human_place(carp);
  }

  // The race's cars as the race car set-up leaves them, then the drivers' set-up.
  void start(const ScenRace& race) {
    race_ = race;
    build_circuit(race.nodes);
    guest_w32(kRandomState, race.seed);
    guest_w32(kPlayerCount, 1);
    guest_w32(kRacingCars, race.racing);
    guest_w32(kCarsInRace, race.racing + race.traffic);
    guest_w32(kRacePoliceCars, 0);
    guest_w32(kRaceTrafficCars, race.traffic);
    guest_w32(rc(kRcOpenRoadSix), race.traffic);
    guest_w32(kRaceType, x86_u32(race.type));
    guest_w8(kRaceFlags, 0);
    guest_w32(kRaceSegment, 0);
    guest_w32(kRacePhase, 1);
    guest_w32(kRaceClock, 0);
    guest_w32(kSecondPlayerModel, 0);
    guest_w32(kAiPlanCountdown, 1);
    for (uint32_t i = 0; i < 8; ++i) {
      guest_w32(rc(kRcRanks) + 4 * i, i);
      guest_w32(kRaceGridSlots + 4 * i, i);
    }
    // The order tables as the race's set-up leaves them: every car in its index order; the race
    // order sorts them in place.
    for (uint32_t i = 0; i < 9; ++i) {
      guest_w32(kRoadOrder + 4 * i, i);
      guest_w32(rstate(kRsPositionOrder) + 4 * i, i);
    }
    for (uint32_t k = 0; k < kScenMotionKinds; ++k) guest_w32(kScenMotionTable + 4 * k, kScenMotionRoutines[k]);
    guest_w32(kScenInputTable + 4, kCarInputStep);
    guest_w32(kScenInputTable + 8, kAiInputNone);
    const uint32_t cars = race.racing + race.traffic;
    for (uint32_t i = 0; i < 9; ++i) guest_w32(kCarTable + 4 * i, drv_car(i));
    for (uint32_t i = 0; i < cars; ++i) {
      const uint32_t carp = make_car(i);
      guest_w32(carp + car::kMotionKind, i == 0 ? kMotionTrack : 3u);
      guest_w32(carp + car::kInputKind, i == 0 ? 1u : 2u);
      guest_w8(carp + car::kActiveFlags, 0x07);
      guest_w32(carp + car::kCarModel, i % 4);
      guest_w32(carp + car::kLap, 1);
      guest_w8(carp + car::kFlags372, i > 0 && i < race.racing ? drv::kOpponentBit : 0);
      car_write_mat3(carp + car::kOrientation, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
      car_write_mat3(body_of(carp), {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
      put_vec(body_of(carp) + body::kHalfExtents, 1.0, 0.7, 2.3);
      guest_w32(body_of(carp) + body::kRadius, x86_u32(double_to_fx(std::sqrt(1.0 + 0.49 + 5.29))));  // half extents' length
      guest_w32(carp + car::kHalfAcross, x86_u32(double_to_fx(1.0)));
      w32(carp, car::kOnGround, 1);
      // The car data the race car set-up copies: speed gains falling with speed, the curvature
      // reference and its reciprocal, the base speed factor, six gears and the rev limit.
      for (uint32_t k = 0; k < 100; ++k) w32(carp, car::kSpeedGains + 4 * k, 0x6000 - 0x30 * static_cast<int32_t>(k));
      w32(carp, car::kCurvatureReference, 0x80000);
      w32(carp, car::kCurvatureReciprocal, ref_reciprocal(0x80000));
      w32(carp, car::kBaseSpeedFactor, 0x10000);
      for (uint32_t k = 0; k < 6; ++k) {
        const int32_t gear = static_cast<int32_t>(12 * (k + 1)) << 16;
        w32(carp, car::kGearSpeeds + 4 * k, gear);
        w32(carp, car::kGearSpeedReciprocals + 4 * k, ref_reciprocal(gear));
      }
      w32(carp, car::kDriveFactor, 6500 << 16);
      put_frame(carp, 0);
    }
    // The human car starts behind the grid.
    human_distance_ = 2 * kDrvNodeSpacing;
    guest_w32(drv_car(0) + car::kNode, 2);
    human_place(drv_car(0));
    reg_call(kPlaceCarOnRoad, drv_car(0));
    reg_call(kAiSetupCars, 0);
  }

  // One race step: the input and motion routines of each active car by its input and motion
  // kinds, the race order, the contact pass, the race order again.
  void race_step() {
    const uint32_t cars = guest_r32(kCarsInRace);
    for (uint32_t i = 0; i < cars; ++i) {
      const uint32_t carp = guest_r32(kCarTable + 4 * i);
      if ((guest_r8(carp + car::kActiveFlags) & 0x04) == 0) continue;
      const uint32_t input = guest_r32(carp + car::kInputKind);
      if (input == 1 || input == 2) reg_call(guest_r32(kScenInputTable + 4 * input), carp);
      const uint32_t kind = guest_r32(carp + car::kMotionKind);
      if (kind == 0 || kind >= kScenMotionKinds) continue;
      before_[i] = {r32(carp, car::kRoadSpeed), r32(carp, car::kTargetSpeed), r32(carp, car::kSteering), r32(carp, car::kTargetYaw)};
      reg_call(guest_r32(kScenMotionTable + 4 * kind), carp, i, 0, 4 * i);
      after_[i] = {r32(carp, car::kRoadSpeed), r32(carp, car::kTargetSpeed), r32(carp, car::kSteering), r32(carp, car::kTargetYaw)};
    }
    call(cpu, kRaceSortCarOrder, kKitEntryAddress);
    reg_call(kCollContactsStep, 0);
    call(cpu, kRaceSortCarOrder, kKitEntryAddress);
    guest_w32(kRaceClock, guest_r32(kRaceClock) + 1);
  }

  static constexpr uint32_t kScenHeader = 0x3B00000;
  static constexpr uint32_t kScenObjectFlags = 0x3C00000;
  static constexpr uint32_t kScenX87Constants = 0x3D00000;  // the reciprocal's two float constants
  static constexpr uint32_t kScenMotionTable = 0x509DAC;  // motion routine by motion kind
  static constexpr uint32_t kScenInputTable = 0x509DD4;   // input routine by input kind
  static constexpr std::array<uint32_t, kScenMotionKinds> kScenMotionRoutines = {
      0, kAiMotionHold, kCarStepTrackModel, kAiMotionDrive, kCarWorldContact, kAiMotionRecover, kAiMotionReserve};
  // Each car's speed, target speed, yaw deviation and its target around its last motion step.
  struct ScenDrive {
    int32_t speed = 0, target = 0, yaw = 0, target_yaw = 0;
  };
  std::array<ScenDrive, 9> before_{}, after_{};
  ScenRace race_;
  int64_t human_distance_ = 0;

};

// The most a racing opponent's speed falls in one decision: four steps of the slowdown rate.
constexpr int32_t kScenMostSlowdown = 4 * 0x5999;

// Racing opponents keep between the road edges every step of three laps and drive at their target
// speeds: each motion step moves the speed toward the target and never past it, a fall by at most
// one decision's slowdown; from the second lap on they run within that of the target in more than
// four steps of five (the rest is the climb back after a slower lane's target).
TEST_F(CarScenarioTest, OpponentsKeepToTheRoadAtTheirTargetSpeedsForThreeLaps) {
  start(ScenRace{});
  int steps = 0, worst_lap = 0, settled = 0, on_target = 0, yawing = 0;
  int32_t widest = 0;
  while (worst_lap <= 3 && steps < 4000) {
    race_step();
    ++steps;
    worst_lap = 1 << 30;
    for (uint32_t i = 1; i < 8; ++i) {
      const uint32_t carp = drv_car(i);
      SCOPED_TRACE("car " + std::to_string(i) + " step " + std::to_string(steps));
      const uint32_t node = scen_node(guest_r32(carp + car::kNode));
      const int32_t x = r32(carp, car::kLateralOffset);
      ASSERT_EQ(r32(carp, car::kMotionKind), 3);
      ASSERT_GE(x, ai_left_edge(node));
      ASSERT_LE(x, ai_right_edge(node));
      widest = std::max(widest, std::abs(x));
      const int lap = r32(carp, car::kLap);
      worst_lap = std::min(worst_lap, lap);
      const ScenDrive& b = before_[i];
      const ScenDrive& a = after_[i];
      if (steps == 1) continue;  // the first motion step puts the car on its grid place
      ASSERT_EQ(a.target, b.target);  // the plan sets targets; the motion step follows them
      if (std::abs(b.yaw - b.target_yaw) >= 0x60001) {
        ++yawing;  // the speed lost to a large yaw deviation
        continue;
      }
      if (b.speed <= b.target) {
        EXPECT_GE(a.speed, b.speed);
        EXPECT_LE(a.speed, b.target);
      } else {
        EXPECT_LE(a.speed, b.speed);
        EXPECT_GE(a.speed, b.target);
        EXPECT_LE(b.speed - a.speed, kScenMostSlowdown);
      }
      if (lap >= 2) {
        ++settled;
        on_target += std::abs(a.speed - a.target) <= kScenMostSlowdown ? 1 : 0;
      }
    }
  }
  EXPECT_GT(worst_lap, 3) << "after " << steps << " steps";
  EXPECT_GT(on_target, settled * 8 / 10) << settled;
  EXPECT_EQ(yawing, 0);
  // They used the road: the field spread across the lanes.
  EXPECT_GT(widest, 0x20000);
}

// A five-minute race (9000 steps) of seven computer cars beside the human car ends in the same
// state on every run from the same seed, and in another from another seed; the computer cars keep
// between the road edges all the way.
uint64_t scen_hash_state() {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint32_t v) {
    for (int k = 0; k < 4; ++k) h = (h ^ ((v >> (8 * k)) & 0xFF)) * 1099511628211ull;
  };
  for (uint32_t i = 0; i < 8; ++i)
    for (uint32_t a = drv_car(i); a < drv_car(i) + car::kBytes; a += 4) mix(guest_r32(a));
  for (uint32_t a = kTrafficZones; a < kTrafficZones + 2 * kTrafficZoneBytes; a += 4) mix(guest_r32(a));
  for (uint32_t p = 0; p < 8; ++p) mix(guest_r32(kRoadOrder + 4 * p));
  for (uint32_t a : {kRandomState, kRandomProduct, kAiReserveCount, kAiPlanCountdown}) mix(guest_r32(a));
  return h;
}

TEST_F(CarScenarioTest, AFiveMinuteRaceEndsInTheSameStateOnEveryRun) {
  int off_road = 0;
  auto run = [this, &off_road](uint32_t seed) {
    ScenRace race;
    race.seed = seed;
    start(race);
    off_road = 0;
    for (int s = 0; s < 9000; ++s) {
      race_step();
      for (uint32_t i = 1; i < 8; ++i) {
        const uint32_t node = scen_node(guest_r32(drv_car(i) + car::kNode));
        const int32_t x = r32(drv_car(i), car::kLateralOffset);
        off_road += x < ai_left_edge(node) || x > ai_right_edge(node) ? 1 : 0;
      }
    }
    return scen_hash_state();
  };
  const uint64_t first = run(0x1357);
  EXPECT_EQ(off_road, 0);
  // The race went on all the way: every computer car many laps on, none out of the race.
  for (uint32_t i = 1; i < 8; ++i) {
    EXPECT_GT(r32(drv_car(i), car::kLap), 12) << "car " << i;
    EXPECT_EQ(r32(drv_car(i), car::kMotionKind), 3) << "car " << i;
  }
  const uint64_t second = run(0x1357);
  EXPECT_EQ(first, second);
  EXPECT_NE(run(0x1358), first);
  // Printed so that the native and the Windows builds can be compared.
  std::printf("computer race state after 9000 steps: %016llx\n", static_cast<unsigned long long>(first));
}

// A traffic zone as the rules build it from the racing cars' track positions.
struct ScenZone {
  int32_t car = 0, outer_end = 0, outer_start = 0, position = 0, end = 0, start = 0;
};
ScenZone scen_zone_words(uint32_t k) {
  const uint32_t z = kTrafficZones + kTrafficZoneBytes * k;
  return {guest_rs16(z + zone::kCar),      guest_rs16(z + zone::kOuterEnd), guest_rs16(z + zone::kOuterStart),
          guest_rs16(z + zone::kPosition), guest_rs16(z + zone::kEnd),      guest_rs16(z + zone::kStart)};
}
// The two zones of a race of two racing cars: slot 0 round the leader (the later of the two in
// the position order), 43 nodes ahead and 12 behind, overlapping zones moved apart by half the
// overlap each, outer windows 11 ahead and 8 behind, every word at least 0 and masked to the road.
std::array<ScenZone, 2> scen_zone_model() {
  std::array<ScenZone, 2> z{};
  uint32_t slot = 0;
  for (uint32_t e = 9; e-- > 0 && slot < 2;) {
    const uint32_t index = guest_r32(rstate(kRsPositionOrder) + 4 * e);
    if (e >= guest_r32(kCarsInRace) || index >= 2) continue;
    const int32_t p = guest_rs32(drv_car(index) + car::kTrackPosition);
    z[slot] = {static_cast<int32_t>(index), 0, 0, p, p + 43, p - 12};
    ++slot;
  }
  if (z[0].start < z[1].end) {
    const int32_t f = z[1].end - z[0].start;
    z[1].start -= f / 2;
    z[0].end += f / 2;
  }
  const int32_t mask = guest_rs32(kTsNodeMask) & 0xFFFF;
  for (ScenZone& w : z) {
    w.outer_end = w.end + 11;
    w.outer_start = w.start - 8;
    for (int32_t* v : {&w.outer_end, &w.outer_start, &w.position, &w.end, &w.start}) *v = std::max(*v, 0) & mask;
  }
  return z;
}
// Whether node n lies in the window [start, end) round the circuit.
bool scen_in_window(int32_t n, int32_t start, int32_t end, int32_t nodes) {
  const int32_t length = end - start + (start >= end ? nodes : 0);
  const int32_t offset = n - start + (start >= n ? nodes : 0);
  return offset < length;
}
int32_t scen_wrap_node(int32_t n, int32_t nodes) { return ((n % nodes) + nodes) % nodes; }

// In a race of two racing cars on a long circuit, six traffic cars keep coming onto the road ahead
// of the zones round the racing cars and leaving them: the zones follow the racing cars by the
// rules at every planning tick; a traffic car on the road began each step inside a zone's outer
// window, or was put back this step where the rules place it (up to 10 nodes past a zone's end or
// 15 before its start); cars go into the reserve and come out of it; every traffic car drives.
TEST_F(CarScenarioTest, TrafficComesAndGoesWithinTheZonesAroundTheRacingCars) {
  ScenRace race;
  race.racing = 2;
  race.traffic = 6;
  race.nodes = 256;
  race.type = 2;
  race.human_speed = 30 << 16;
  start(race);
  const int32_t nodes = static_cast<int32_t>(race.nodes);
  int ticks = 0, replaced = 0, left = 0, came = 0;
  std::array<int32_t, 8> driven{};
  for (int s = 0; s < 6000; ++s) {
    const std::array<ScenZone, 2> zones = {scen_zone_words(0), scen_zone_words(1)};
    std::array<int32_t, 8> node0{}, kind0{};
    for (uint32_t i = 2; i < 8; ++i) {
      node0[i] = r32(drv_car(i), car::kNode);
      kind0[i] = r32(drv_car(i), car::kMotionKind);
    }
    race_step();
    SCOPED_TRACE("step " + std::to_string(s));
    if (guest_r32(kAiPlanCountdown) == 4) {
      ++ticks;
      const std::array<ScenZone, 2> model = scen_zone_model();
      for (uint32_t k = 0; k < 2; ++k) {
        const ScenZone w = scen_zone_words(k);
        EXPECT_EQ(w.car, model[k].car) << "slot " << k;
        EXPECT_EQ(w.position, model[k].position) << "slot " << k;
        EXPECT_EQ(w.start, model[k].start) << "slot " << k;
        EXPECT_EQ(w.end, model[k].end) << "slot " << k;
        EXPECT_EQ(w.outer_start, model[k].outer_start) << "slot " << k;
        EXPECT_EQ(w.outer_end, model[k].outer_end) << "slot " << k;
      }
    }
    for (uint32_t i = 2; i < 8; ++i) {
      const uint32_t carp = drv_car(i);
      const int32_t kind = r32(carp, car::kMotionKind);
      ASSERT_TRUE(kind == 3 || kind == 6) << "car " << i << " kind " << kind;
      if (kind0[i] == 3 && kind == 6) ++left;
      if (kind0[i] == 6 && kind == 3) ++came;
      if (kind != 3) continue;
      const int32_t n = r32(carp, car::kNode);
      const uint32_t node = scen_node(static_cast<uint32_t>(n));
      EXPECT_GE(r32(carp, car::kLateralOffset), ai_left_edge(node)) << "car " << i;
      EXPECT_LE(r32(carp, car::kLateralOffset), ai_right_edge(node)) << "car " << i;
      if (std::abs(r32(carp, car::kRoadSpeed)) > 0x10000) ++driven[i];
      if (kind0[i] != 3) continue;  // out of the reserve: placed at its first step
      const int32_t moved = scen_wrap_node(n - node0[i] + 1, nodes) - 1;  // -1, 0 or +1 when it drove on
      bool began_inside = false, placed = false;
      for (const ScenZone& w : zones) {
        began_inside = began_inside || scen_in_window(node0[i], w.outer_start, w.outer_end, nodes);
        placed = placed || scen_in_window(n, scen_wrap_node(w.start - 15, nodes), scen_wrap_node(w.end + 11, nodes), nodes);
      }
      if (moved >= -1 && moved <= 1 && began_inside) continue;
      ++replaced;
      EXPECT_TRUE(placed) << "car " << i << " from node " << node0[i] << " to " << n;
    }
  }
  EXPECT_EQ(ticks, 1500);
  EXPECT_GT(replaced, 0);
  EXPECT_GT(left, 0);
  EXPECT_GT(came, 0);
  for (uint32_t i = 2; i < 8; ++i) EXPECT_GT(driven[i], 0) << "car " << i;
}

}  // namespace
