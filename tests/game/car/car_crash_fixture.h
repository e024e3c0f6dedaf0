#pragma once
// A synthetic straight road for the crash model: flat nodes along z with walls 5.0 to either
// side, cars whose road frame is that of the nodes, bodies set up as the car set-up does, and
// contacts with the ground plastic, the neighbours of the crash step faked (lap progress, road placement, sounds,
// computer drivers) and the particles real.
#include <cstdint>

#include "game/car/car_body.h"
#include "game/car/car_placement.h"
#include "game/car/car_drivetrain.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/scene/scene_cars.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

constexpr uint32_t kCrashNodes = 0x3800000;       // 64 nodes of 36 bytes
constexpr uint32_t kCrashCars = 0x3900000;        // car records, 0x1000 apart
constexpr uint32_t kCrashCarStride = 0x1000;

inline uint32_t crash_car(uint32_t i) { return kCrashCars + kCrashCarStride * i; }

class CarCrashFixture : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    guest_w32(kTrackNodeTable, kCrashNodes);
    guest_w32(kTsNodeMask, 63);
    for (uint32_t n = 0; n < 64; ++n) {
      const uint32_t node = kCrashNodes + 36 * n;
      for (uint32_t a = node; a < node + 36; a += 4) guest_w32(a, 0);
      guest_w8(node + 1, 40);    // width class 5
      guest_w8(node + 2, 40);    // walls 5.0 to the left and right
      guest_w8(node + 3, 40);
      guest_w8(node + 4, 0x22);  // two lanes each side
      guest_w8(node + 5, 0x00);  // plain edges: the narrow margin
      guest_w32(node + 16, (6 * n) << 16);
    }
    for (uint32_t lanes = 0; lanes < 4; ++lanes)
      for (uint32_t j = 0; j < 40; ++j)
        guest_w16(kLaneWidthTable + 2 * (40 * lanes + j), lanes == 0 ? 0 : static_cast<uint16_t>(256 * j / lanes));
    guest_w32(kPlanePushoutEnabled, 1);
    guest_w32(kContactImpulseFactor, 0x8000);  // plastic contacts
    guest_w32(kContactFrictionFactor, 0x8000);
    guest_w32(kRestSpeedLimit, 0x8000);
    guest_w32(kRestSpinLimit, 0x8000);
    guest_w32(kSettlingTiltLimit, 0x1000);
    guest_w32(kEdgeMarginNarrow, 0x10000);
    guest_w32(kEdgeMarginWide, 0x34000);
    guest_w32(kContactSoundThreshold, 0x6666);
    guest_w32(kPlayerCount, 1);
    guest_w32(kRacingCars, 1);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(kRacePhase, 1);
    guest_w32(rstate(kRsRaceTypeWord), 1);
    contract_fake(kLapProgressContract, lap_progress_stays);
    fake_routine(kPlaceCarOnRoad);
    for (uint32_t a : {kAiResetComputerCars, kAiEndPursuit, kCarVerticalStep, kCarStepEmpty}) fake_routine(a);
    // A crashed player's smoke runs in the scene's own particle pool.
    dispatch_table_set(kFxpEmit, fxp_emit);
    dispatch_table_set(kFxpUpdate, fxp_update);
    contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    contract_fake(kSfxStopLoopsContract, sfx_stop_loops_answer);
    contract_fake(kFxpClearPoolContract, fxp_clear_pool_answer);
    contract_fake(kSfxPlayContactContract);
    contract_fake(kSfxSourceAngleDistanceContract, sfx_source_angle_distance_answer);
    visible_ = &fake_routine(kAiCarVisible);
    upright_ = &fake_routine(kCarOrientUpright);
  }

  // Car i at (x, y, z) of the track frame, the road frame of a straight road, its body a box of
  // half extents (1.0, 0.7, 2.3) and mass 1024, in the crash model with the body aligned to the
  // road (as the re-placement puts it).
  uint32_t make_car(uint32_t i, double x, double y, double z, uint32_t node) {
    const uint32_t carp = crash_car(i);
    for (uint32_t a = carp; a < carp + car::kBytes; a += 4) guest_w32(a, 0);
    guest_w32(kCarTable + 4 * i, carp);
    guest_w32(carp + car::kBodyPointer, carp + car::kBody);
    guest_w32(carp + car::kCarIndex, i);
    guest_w32(carp + car::kCarNumber, i);
    guest_w32(carp + car::kNode, node);
    guest_w32(carp + car::kMotionKind, kMotionKindBody);
    guest_w32(carp + car::kBodyCentreHeight, 0xB333);
    put_vec(carp + car::kRoadLateral, 1, 0, 0);
    put_vec(carp + car::kRoadUp, 0, 1, 0);
    put_vec(carp + car::kRoadForward, 0, 0, 1);
    put_vec(carp + car::kRoadPoint, 0, 0, 6.0 * node);
    const uint32_t b = carp + car::kBody;
    car_write_mat3(b, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
    put_vec(b + body::kPosition, x, y, -z);
    put_vec(b + body::kHalfExtents, 1.0, 0.7, 2.3);
    guest_w32(b + body::kMass, 1024 << 16);
    guest_w32(b + body::kInverseMass, 64);
    guest_w32(b + body::kInertia, 2048 << 16);
    guest_w32(b + body::kInverseInertia, 32);
    guest_w32(b + body::kRadius, double_to_fx(2.6));
    return carp;
  }
  uint32_t body(uint32_t carp) const { return carp + car::kBody; }
  void step(uint32_t carp) { reg_call(kCarWorldContact, carp, guest_r32(carp + car::kCarIndex)); }

  FakeRoutine* visible_ = nullptr;
  FakeRoutine* upright_ = nullptr;
};
