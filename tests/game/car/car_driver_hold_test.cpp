// Cars held after a police stop and computer cars recovering after a crash; a crashed computer
// car through the crash model back onto the road; the computer drivers in the program's merged
// routine table.
#include <cmath>
#include <cstdint>

#include "game/car/car_body.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/routine_table.h"
#include "tests/game/car/car_crash_fixture.h"
#include "tests/game/car/car_driver_fixture.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/race_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"

namespace {

class DriverMotionHoldTest : public DriverFixture {
 protected:
  void SetUp() override {
    DriverFixture::SetUp();
    for (uint32_t i = 0; i < 4; ++i) make_car(i);
    ack_ = &contract_fake(kHudAckStopNoticeContract, hud_ack_stop_notice_answer);
    loops_ = &contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    pursuit_ = &fake_routine(kAiEndPursuit);
  }
  FakeRoutine* ack_ = nullptr;
  FakeRoutine* loops_ = nullptr;
  FakeRoutine* pursuit_ = nullptr;
};

TEST_F(DriverMotionHoldTest, AHeldCarReturnsToTheTrackModelWhenItsStepsRunOut) {
  struct Case {
    int32_t steps;
    int returns_in;  // the hold step in which it goes back
    uint32_t selector, selector_after;
  };
  for (const Case& k : {Case{60, 60, 3, 2}, Case{1, 1, 0, 0}, Case{0, 1, 1, 2}, Case{-4, 1, 2, 2}, Case{2, 2, 3, 2}}) {
    SCOPED_TRACE("steps " + std::to_string(k.steps));
    const uint32_t carp = drv_car(1);
    guest_w32(kLocalPlayerIndex, 0);
    guest_w32(carp + car::kMotionKind, 2);
    reg_call(kAiHoldCar, carp, x86_u32(k.steps));
    EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionHeld);
    EXPECT_EQ(r32(body_of(carp), drv_body::kHoldCountdown), k.steps);
    guest_w32(carp + car::kGearSelector, k.selector);
    guest_w32(carp + car::kClutch, 1);
    guest_w32(carp + car::kGear, 3);
    guest_w32(kReplayCrashFlag, 0);
    ack_->calls.clear();
    int step = 0;
    while (guest_r32(carp + car::kMotionKind) == kMotionHeld && step < 100) {
      ++step;
      reg_call(kAiMotionHold, carp, 1);
      if (guest_r32(carp + car::kMotionKind) == kMotionHeld) {
        EXPECT_EQ(guest_r32(carp + car::kClutch), 1u);
        EXPECT_EQ(guest_r32(kReplayCrashFlag), 0u);
      }
    }
    EXPECT_EQ(step, k.returns_in);
    EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionTrack);
    EXPECT_EQ(guest_r32(carp + car::kClutch), 0u);
    EXPECT_EQ(guest_rs32(carp + car::kGear), -1);
    EXPECT_EQ(guest_r32(carp + car::kGearSelector), k.selector_after);
    EXPECT_EQ(guest_r32(kReplayCrashFlag), 1u);
    ASSERT_EQ(ack_->calls.size(), 1u);
    EXPECT_EQ(ack_->calls[0].regs.eax, carp);
  }
}

TEST_F(DriverMotionHoldTest, OnlyTheViewedCarHeldWhileCrashingGetsItsSoundsBack) {
  struct Case {
    uint32_t car, viewed, kind;
    bool sounds;
  };
  for (const Case& k : {Case{2, 2, 4, true}, Case{2, 2, 3, false}, Case{2, 1, 4, false}, Case{1, 1, 2, false}}) {
    loops_->calls.clear();
    guest_w32(kLocalPlayerIndex, k.viewed);
    const uint32_t carp = drv_car(k.car);
    guest_w32(carp + car::kMotionKind, k.kind);
    reg_call(kAiHoldCar, carp, 60);
    ASSERT_EQ(loops_->calls.size(), k.sounds ? 1u : 0u) << k.car << " " << k.kind;
    if (k.sounds) {
      EXPECT_EQ(loops_->calls[0].regs.eax, carp);
      EXPECT_EQ(loops_->calls[0].regs.edx, k.viewed);
    }
  }
}

TEST_F(DriverMotionHoldTest, ARecoveringCarStopsWhileSeenAndIsSetAtRestWhenNot) {
  FakeRoutine& drive = fake_routine(kAiMotionDrive);
  const uint32_t human = drv_car(0), carp = drv_car(2);
  w32(human, car::kNode, 20);
  w32(carp, car::kNode, 30);  // inside the human's window (0 .. 74)
  guest_w8(carp + car::kFlags372, drv::kOpponentBit);
  guest_w32(carp + car::kMotionKind, kMotionRecover);
  struct Rate {
    uint8_t role;
    int32_t before, after;
  };
  for (const Rate& k : {Rate{drv::kOpponentBit, -0x30000, -0xCCCD}, Rate{drv::kOpponentBit, -0xCCCD, 0}, Rate{0, -0x30000, -0x1CCCD},
                        Rate{0, 0x50000, 0}, Rate{drv::kPoliceBit, -0x10000, 0}, Rate{0, 0, 0}}) {
    guest_w8(carp + car::kFlags372, k.role);
    w32(carp, car::kYawRate, k.before);
    w32(carp, car::kTargetSpeed, 0x100000);
    drive.calls.clear();
    pursuit_->calls.clear();
    reg_call(kAiMotionRecover, carp, 2);
    EXPECT_EQ(r32(carp, car::kYawRate), k.after) << k.before;
    EXPECT_EQ(r32(carp, car::kTargetSpeed), 0);
    ASSERT_EQ(drive.calls.size(), 1u);
    EXPECT_EQ(drive.calls[0].regs.eax, carp);
    EXPECT_EQ(drive.calls[0].regs.edx, 2u);
    EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionRecover);
    ASSERT_EQ(pursuit_->calls.size(), k.role == drv::kPoliceBit ? 1u : 0u);
    if (k.role == drv::kPoliceBit) {
      EXPECT_EQ(pursuit_->calls[0].regs.eax, 1u);
    }
  }
  // Out of sight: at rest on its road frame, back to the computer driving.
  w32(human, car::kNode, 100);  // window 80 .. 154 masked: node 30 is outside
  put_frame(carp, 30);
  car_write_mat3(carp + car::kOrientation, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
  car_write_vec3(carp + car::kVelocity, {{0x1000, 0x2000, 0x3000}});
  for (uint32_t f : {car::kSteering, car::kTargetYaw, car::kYawRate, car::kRoadSpeed}) w32(carp, f, 0x1234);
  w32(carp, car::kOnGround, 0);
  drive.calls.clear();
  reg_call(kAiMotionRecover, carp, 2);
  EXPECT_TRUE(drive.calls.empty());
  EXPECT_EQ(guest_r32(carp + car::kMotionKind), kMotionComputer);
  const CarMat3 m = car_read_mat3(carp + car::kOrientation), frame = car_read_mat3(carp + car::kRoadLateral);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], frame.m[i]) << i;
  for (uint32_t f : {car::kSteering, car::kTargetYaw, car::kYawRate, car::kRoadSpeed, car::kVelocity, car::kVelocity + 4, car::kVelocity + 8})
    EXPECT_EQ(r32(carp, f), 0) << f;
  EXPECT_EQ(r32(carp, car::kOnGround), 1);
}

TEST_F(DriverMotionHoldTest, AHumanCarSeesTheWindowFromTwentyBehindToFiftyFourAhead) {
  struct Case {
    int32_t humans, h0, h1, node;
    uint32_t seen;
  };
  const Case cases[] = {{1, 40, 0, 20, 0},   {1, 40, 0, 21, 1},   {1, 40, 0, 93, 1},   {1, 40, 0, 94, 0},
                        {1, 5, 0, 113, 0},   {1, 5, 0, 114, 1},   {1, 5, 0, 127, 1},   {1, 5, 0, 0, 1},
                        {1, 5, 0, 58, 1},    {1, 5, 0, 59, 0},    {1, 5, 0, 108, 0},   {2, 120, 40, 30, 1},
                        {2, 120, 40, 96, 0}, {2, 120, 40, 110, 1}, {2, 120, 40, 50, 1}, {0, 40, 40, 50, 0}};
  for (const Case& k : cases) {
    guest_w32(kPlayerCount, x86_u32(k.humans));
    w32(drv_car(0), car::kNode, k.h0);
    w32(drv_car(1), car::kNode, k.h1);
    w32(drv_car(3), car::kNode, k.node);
    EXPECT_EQ(reg_call(kAiCarVisible, drv_car(3)), k.seen) << k.h0 << " " << k.h1 << " " << k.node;
  }
}

// A traffic car on the crash model's straight road: turned too far it crashes, tumbles to rest in
// the crash model, waits in sight of the human player and is set back on the road once out of it.
class DriverMotionRecoveryTest : public CarCrashFixture {
 protected:
  void SetUp() override {
    CarCrashFixture::SetUp();
    install_routines(car_driver_routines, car_driver_routine_count);
    for (uint32_t n = 0; n < 64; ++n) guest_w16(kCrashNodes + 36 * n + 28, 0x7FFF);
    guest_w32(kTsChunkCount, 16);
    guest_w32(kRacingCars, 8);
    guest_w32(kCarsInRace, 4);
    guest_w32(kRaceClock, 1000);
    fake_routine(kAiTrafficCheck).eax = 1;
    FakeRoutine& rate = fake_routine(kAiLateralRate);
    rate.body = [](GuestCpuState& c) { c.eax = x86_u32(x86_i32(c.edx) / 8); };
    const uint32_t yaw_rules[12] = {0x46FC83, 0x46FC8A, 0x46FC91, 0x46FC91, 0x46FC98, 0x46FC98,
                                    0x46FC9F, 0x46FC9F, 0x46FCA6, 0x46FCA6, 0x46FCAD, 0x46FCAD};
    for (uint32_t u = 0; u < 12; ++u) guest_w32(kAiYawFactorRules + 4 * u, yaw_rules[u]);
    guest_w32(kTrackChunkSpeedsPtr, 0x3A00000);
  }
};

TEST_F(DriverMotionRecoveryTest, ACrashedComputerCarComesBackOntoTheRoad) {
  const uint32_t human = make_car(0, 0, 0.7, 6.0 * 35, 35);
  guest_w32(human + car::kMotionKind, 2);
  const uint32_t carp = make_car(3, 0, 0.7, 6.0 * 20, 20);
  // In the computer driving, turned 0x170000 off the road at 12 m/s.
  guest_w32(carp + car::kMotionKind, kMotionComputer);
  car_write_vec3(carp + car::kPosition, {{0, 0, 20 * 0x60000}});
  guest_w32(carp + car::kTrackPosition, 400);
  guest_w32(carp + car::kSteering, 0x170000);
  guest_w32(carp + car::kTargetYaw, 0x170000);
  const int32_t cy = ref_cos24(0x170000), sy = ref_sin24(0x170000);
  car_write_mat3(carp + car::kOrientation, {{cy, 0, -sy, 0, 0x10000, 0, sy, 0, cy}});
  guest_w32(carp + car::kRoadSpeed, 12 << 16);
  guest_w32(carp + car::kTargetSpeed, 12 << 16);
  car_write_vec3(carp + car::kVelocity, {{0, 0, 12 << 16}});
  guest_w32(carp + car::kOnGround, 1);
  guest_w32(body(carp) + drv_body::kDecisionCountdown, 3);
  for (uint32_t k = 0; k < 100; ++k) guest_w32(carp + car::kSpeedGains + 4 * k, 0x8000);
  reg_call(kAiMotionDrive, carp, 3);
  ASSERT_EQ(guest_r32(carp + car::kMotionKind), kMotionCrash);
  // Each step by its motion kind, as the car update loop calls them.
  auto step_by_kind = [this, carp]() {
    switch (guest_r32(carp + car::kMotionKind)) {
      case kMotionCrash:
        step(carp);
        break;
      case kMotionRecover:
        reg_call(kAiMotionRecover, carp, 3);
        break;
      default:
        reg_call(kAiMotionDrive, carp, 3);
        break;
    }
  };
  // In sight of the human car (15 nodes behind it; on this 64-node circuit its window is 16 .. 24)
  // the wreck stays in the crash model or recovers with its target speed 0, and crashes again while
  // it is still turned away: it is never set back on the road.
  bool recovered_in_view = false;
  for (int s = 0; s < 600; ++s) {
    guest_w32(carp + car::kTargetSpeed, 0x100000);
    const uint32_t before = guest_r32(carp + car::kMotionKind);
    step_by_kind();
    const uint32_t kind = guest_r32(carp + car::kMotionKind);
    ASSERT_TRUE(kind == kMotionCrash || kind == kMotionRecover) << "step " << s << " kind " << kind;
    if (before == kMotionRecover) {
      recovered_in_view = true;
      EXPECT_EQ(guest_r32(carp + car::kTargetSpeed), 0u);
    }
  }
  EXPECT_TRUE(recovered_in_view);
  // The human car drives out of sight: the car is stood at rest on its road frame and drives on.
  guest_w32(human + car::kNode, 60);
  int steps = 0;
  while (guest_r32(carp + car::kMotionKind) != kMotionComputer && steps < 2000) {
    step_by_kind();
    ++steps;
  }
  ASSERT_EQ(guest_r32(carp + car::kMotionKind), kMotionComputer) << "after " << steps << " steps";
  const CarMat3 m = car_read_mat3(carp + car::kOrientation), frame = car_read_mat3(carp + car::kRoadLateral);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], frame.m[i]) << i;
  EXPECT_EQ(guest_r32(carp + car::kRoadSpeed), 0u);
  EXPECT_EQ(guest_r32(carp + car::kSteering), 0u);
  EXPECT_EQ(guest_r32(carp + car::kOnGround), 1u);
  EXPECT_NEAR(fx_to_double(frame.m[3 + 1]), 1.0, 1.0 / 64);  // the road's up row is up
  EXPECT_LT(std::abs(fx_to_double(guest_rs32(carp + car::kPosition))), 5.0);
  // Driving on toward 8 m/s: it moves forward along the road between the walls.
  guest_w32(carp + car::kTargetSpeed, 8 << 16);
  guest_w32(carp + car::kTargetLateral, guest_r32(carp + car::kLateralOffset));
  const int32_t z0 = guest_rs32(carp + car::kPosition + 8);
  for (int s = 0; s < 90; ++s) {
    reg_call(kAiMotionDrive, carp, 3);
    ASSERT_EQ(guest_r32(carp + car::kMotionKind), kMotionComputer) << s;
  }
  EXPECT_GT(guest_rs32(carp + car::kRoadSpeed), 0);
  EXPECT_GT(guest_rs32(carp + car::kPosition + 8), z0);
  EXPECT_LT(std::abs(fx_to_double(guest_rs32(carp + car::kPosition))), 5.0);
}

// The computer drivers stand in the program's merged routine table, and a car update pass that
// calls the motion routine of kind 3 through it steps a computer car.
class DriverMotionWiringTest : public DriverFixture {};

TEST_F(DriverMotionWiringTest, TheMergedRoutineTableCarriesTheComputerDrivers) {
  const RoutineTableView table = routine_table();
  // Every routine of the program at its address, as the loader binds them; then the neighbours
  // this test stands in for.
  for (size_t k = 0; k < table.count; ++k) dispatch_table_set(table.rows[k].address, table.rows[k].routine);
  fake_routine(kAiTrafficCheck).eax = 1;
  contract_fake(kLapProgressContract, lap_progress_stays);
  FakeRoutine& rate = fake_routine(kAiLateralRate);
  rate.body = [](GuestCpuState& c) { c.eax = 0; };
  const uint32_t human = make_car(0), carp = make_car(1);
  w32(human, car::kNode, 5);
  put_frame(carp, 10);
  w32(carp, car::kNode, 10);
  car_write_vec3(carp + car::kPosition, {{0, 0, 10 * kDrvNodeSpacing}});
  w32(carp, car::kRoadSpeed, 0x100000);
  w32(carp, car::kTargetSpeed, 0x100000);
  w32(carp, car::kOnGround, 1);
  for (uint32_t k = 0; k < 100; ++k) w32(carp, car::kSpeedGains + 4 * k, 0x8000);
  guest_w32(carp + car::kMotionKind, kMotionComputer);
  // The motion routine table of the race state, entry 3 as the game image holds it.
  constexpr uint32_t kMotionTable = 0x509DAC;
  guest_w32(kMotionTable + 4 * 3, kAiMotionDrive);
  for (int s = 0; s < 8; ++s) {
    cpu.eax = carp;
    cpu.edx = 1;
    cpu.ecx = 4;
    push(cpu, kKitEntryAddress);
    guest_dispatch(cpu, guest_r32(kMotionTable + 4 * guest_r32(carp + car::kMotionKind)));
  }
  // Eight steps of 16 m/s straight ahead: 8 x (v / 24.1 per step).
  const int32_t per_step = (0x100000 >> 5) + (0x100000 >> 9) + (0x100000 >> 7) + (0x100000 >> 11);
  EXPECT_EQ(r32(carp, car::kPosition + 8), 10 * kDrvNodeSpacing + 8 * per_step);
  EXPECT_EQ(r32(carp, car::kVelocity + 8), 0x100000);
  EXPECT_EQ(r32(carp, car::kOrientationValid), 1);
}

}  // namespace
