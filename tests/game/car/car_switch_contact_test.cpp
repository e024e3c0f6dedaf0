/*
 * Checks how a car passes between its track model and its body model, and what one contact between
 * two cars does to both. Two car records are built in guest memory, the routines are called
 * through their register interface, and the results are read back from the records and from the
 * recorded calls of faked neighbours. The contact fixture extends the switching fixture and fakes
 * the collision and impulse routines too, so a test can choose the impact strength. The last test
 * puts the real two back and lets the bodies collide.
 */
#include <cstdint>

#include "game/car/car_body.h"
#include "game/car/car_drivetrain.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "tests/game/car/car_test_kit.h"
#include "tests/kit/contracts/race_replay_contracts.h"
#include "tests/kit/contracts/controls_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/scene_contracts.h"

namespace {

constexpr uint32_t kCarA = 0x3100000, kCarB = 0x3200000;
constexpr uint32_t kMatrixOut = 0x3300000;

// Keeps the two cars in fixed roles: A is the human's car and the one the camera follows, B is a
// computer car that is not watched. Tests rely on this to tell which calls belong to which car, so
// a changed index or number here shifts the expected call counts.
class CarSwitchTest : public CarTest {
 protected:
  void SetUp() override {
    CarTest::SetUp();
    for (uint32_t carp : {kCarA, kCarB}) {
      for (uint32_t a = carp; a < carp + car::kBytes; a += 4) guest_w32(a, 0);
      // The body is a block inside the car's own record, and the car reaches it through this
      // pointer. It has to be written after the loop above, which zeroes the whole record, pointer
      // included.
      guest_w32(carp + car::kBodyPointer, carp + car::kBody);
      // 0.5 in 16.16, the distance by which entering the body model lifts the centre.
      guest_w32(carp + car::kBodyCentreHeight, 0x8000);
    }
    guest_w32(kCarA + car::kCarIndex, 0);
    guest_w32(kCarA + car::kCarNumber, 0);
    guest_w32(kCarB + car::kCarIndex, 4);
    guest_w32(kCarB + car::kCarNumber, 4);
    guest_w32(kPlayerCount, 1);
    guest_w32(kWatchedCarIndex, 0);
    guest_w32(kCarTable, kCarA);
    guest_w32(kCarTable + 4, kCarB);
    // Neither address is that of A or B, so no contact counts as one with the rival or the police
    // until a test points one of these words at a car.
    guest_w32(rstate(kRsRivalCar), 0x3900000);
    guest_w32(rstate(kRsPoliceCar), 0x3A00000);
    guest_w16(kFfFlag, 1);
    // Entry i holds 100 + i, so a recorded score shows which entry was read: 108 can only come
    // from entry 8.
    for (uint32_t i = 0; i < 16; ++i) guest_w32(kContactScores + 4 * i, 100 + i);
    // (Beyond its contract: the force feedback is on here, so the resume only records its call.)
    resume_ = &contract_fake(kSfxResumeLoopsContract);
    stop_ = &contract_fake(kSfxStopLoopsContract, sfx_stop_loops_answer);
    step_empty_ = &fake_routine(kCarStepEmpty);
    clear_pool_ = &contract_fake(kFxpClearPoolContract, fxp_clear_pool_answer);
    highlight_ = &contract_fake(kReplayAddHighlightScoreContract, replay_add_highlight_score_answer);
    place_ = &fake_routine(kPlaceCarOnRoad);
    buffeting_ = &contract_fake(kFfSetBuffetingContract, ff_set_buffeting_answer);
  }
  // Angles have 24 bits to a full turn, so the heading 0x300000 is 3/16 of a turn, or 67.5
  // degrees. All three angles are non-zero and the velocity has mixed signs, which lets a swapped
  // axis or a lost sign show up.
  void place_car(uint32_t carp, double x, double y, double z) {
    put_vec(carp + car::kPosition, x, y, z);
    guest_w32(carp + car::kAngles, 0x40000);        // pitch
    guest_w32(carp + car::kAngles + 4, 0x300000);   // heading
    guest_w32(carp + car::kAngles + 8, 0xFFF80000); // roll
    put_vec(carp + car::kVelocity, -20, 1, 30);
    guest_w32(carp + car::kYawRate, 0x60000);
  }
  uint32_t body(uint32_t carp) const { return carp + car::kBody; }

  FakeRoutine *resume_, *stop_, *step_empty_, *clear_pool_, *highlight_, *place_, *buffeting_;
};

TEST_F(CarSwitchTest, EnteringTheBodyModelFlipsZAndLiftsTheCentre) {
  place_car(kCarA, 10, 2, 30);
  reg_call(kCarEnterBodyModel, kCarA, 0x11, 0x22, 0x33);
  // The second and fourth register arguments are markers: the routine must hand ebx and ecx back
  // unchanged, which reg_call does not check by itself.
  EXPECT_EQ(cpu.ebx, 0x22u);
  EXPECT_EQ(cpu.ecx, 0x33u);
  const uint32_t b = body(kCarA);
  // No matrix in the car: from its angles, with pitch and heading negated.
  reg_call(kMatFromAnglesXzy, kMatrixOut, x86_u32(-0x40000), 0xFFF80000, x86_u32(-0x300000));
  const CarMat3 want = car_read_mat3(kMatrixOut), got = car_read_mat3(b);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(got.m[k], want.m[k]) << k;
  const CarVec3 up = {{want.m[3], want.m[4], want.m[5]}};
  const CarVec3 p = car_read_vec3(b + body::kPosition);
  // The lift is 0.5 along the matrix's second row, with 8 bits dropped from each factor before
  // multiplying. For a row element of 1.0 that is 0x80 * 0x100 = 0x8000. The comparison is exact,
  // so a fully rounded product could miss by a few low bits.
  EXPECT_EQ(p.v[0], (10 << 16) + x86_i32(x86_u32(0x8000 >> 8) * x86_u32(up.v[0] >> 8)));
  EXPECT_EQ(p.v[2], -(30 << 16) + x86_i32(x86_u32(0x8000 >> 8) * x86_u32(up.v[2] >> 8)));
  const CarVec3 v = car_read_vec3(b + body::kVelocity);
  // Velocity has both x and z negated, whereas position has only z negated.
  EXPECT_EQ(v.v[0], 20 << 16);
  EXPECT_EQ(v.v[1], 1 << 16);
  EXPECT_EQ(v.v[2], -(30 << 16));
  // -9.81 in 16.16.
  EXPECT_EQ(car_read_vec3(b + body::kGravity).v[1], -0x9CF5C);
  // The yaw rate is scaled by 0x648 and changes sign: 6.0 gives 6 * 1608 = 9648, so the body turns
  // at -9648 about y.
  EXPECT_EQ(car_read_vec3(b + body::kAngularVelocity).v[1], -ref_rmul(0x60000, 0x648));
  // With a matrix in the car: copied with elements 2, 5, 6 and 7 negated.
  guest_w32(kCarA + car::kOrientationValid, 1);
  // Nine different values, 0x1000 to 0x9000, so an element copied to the wrong place is caught as
  // well as one with the wrong sign.
  for (uint32_t i = 0; i < 9; ++i) guest_w32(kCarA + car::kOrientation + 4 * i, 0x1000 * (i + 1));
  reg_call(kCarEnterBodyModel, kCarA);
  const int32_t signs[9] = {1, 1, -1, 1, 1, -1, -1, -1, 1};
  for (uint32_t i = 0; i < 9; ++i) EXPECT_EQ(guest_rs32(b + 4 * i), signs[i] * 0x1000 * static_cast<int32_t>(i + 1)) << i;
}

TEST_F(CarSwitchTest, LeavingGivesBackPositionVelocityAndTheMeanYawRate) {
  place_car(kCarA, 10, 2, 30);
  guest_w32(kCarA + car::kMotionKind, 2);
  reg_call(kCarEnterBodyModel, kCarA);
  // This timer and the skid below are made non-zero so that the later checks for 0 prove that
  // leaving clears them.
  guest_w32(body(kCarA) + body::kCrashTimer, 77);
  guest_w32(kCarA + car::kFrontSkid, 5);
  reg_call(kCarLeaveBodyModel, kCarA, 2);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), 2u);
  EXPECT_EQ(car_read_vec3(kCarA + car::kPosition).v[0], 10 << 16);
  EXPECT_EQ(car_read_vec3(kCarA + car::kPosition).v[1], 2 << 16);
  EXPECT_EQ(car_read_vec3(kCarA + car::kPosition).v[2], 30 << 16);
  EXPECT_EQ(car_read_vec3(kCarA + car::kVelocity).v[0], -(20 << 16));
  EXPECT_EQ(car_read_vec3(kCarA + car::kVelocity).v[2], 30 << 16);
  // Only near, since the rate was scaled on entering and is scaled back on leaving, and both
  // conversions round. The tolerance 0x100 is 1/256.
  EXPECT_NEAR(guest_rs32(kCarA + car::kYawRate), 0x60000, 0x100);
  EXPECT_EQ(guest_r32(body(kCarA) + body::kCrashTimer), 0u);
  EXPECT_EQ(guest_r32(kCarA + car::kFrontSkid), 0u);
  // The car the camera follows: its two words cleared to -1; a human's car: the empty step.
  EXPECT_EQ(guest_r32(kCarA + car::kWatchedWordA), 0xFFFFFFFFu);
  EXPECT_TRUE(resume_->calls.empty());  // it was not in the crash model
  EXPECT_EQ(step_empty_->calls.size(), 1u);
  // Spin only about x and z: half the yaw rate stays.
  guest_w32(kCarA + car::kMotionKind, kMotionKindBody);
  // The result is the mean of the car's old yaw rate and the body's own. With no spin about y that
  // is (6.0 + 0) / 2 = 3.0, the 0x30000 expected below.
  car_write_vec3(body(kCarA) + body::kAngularVelocity, {{0x10000, 0, -0x20000}});
  guest_w32(kCarA + car::kYawRate, 0x60000);
  reg_call(kCarLeaveBodyModel, kCarA, 2);
  EXPECT_EQ(guest_rs32(kCarA + car::kYawRate), 0x30000);
  ASSERT_EQ(resume_->calls.size(), 1u);
  EXPECT_EQ(resume_->calls[0].regs.eax, kCarA);
  EXPECT_EQ(resume_->calls[0].regs.edx, 0u);
  // A computer car: no empty step.
  reg_call(kCarLeaveBodyModel, kCarB, 3);
  // Still the two calls from car A's two departures.
  EXPECT_EQ(step_empty_->calls.size(), 2u);
  EXPECT_EQ(guest_r32(kCarB + car::kMotionKind), 3u);
}

TEST_F(CarSwitchTest, StartingACrash) {
  place_car(kCarA, 1, 0, 1);
  guest_w8(kCarA + car::kFlags373, 0xFF);
  reg_call(kCarStartCrash, kCarA);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(guest_r32(body(kCarA) + body::kCrashTimer), 60u);
  EXPECT_EQ(stop_->calls.size(), 1u);
  // An ordinary crash sets a timer of 60 and leaves this mark at 0; the hard crash below sets 300
  // and the mark.
  EXPECT_EQ(guest_r32(kCarA + car::kCrashed), 0u);
  reg_call(kCarStartHardCrash, kCarB);  // not the car the camera follows
  EXPECT_EQ(guest_r32(kCarB + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(guest_r32(body(kCarB) + body::kCrashTimer), 300u);
  EXPECT_EQ(guest_r32(kCarB + car::kCrashed), 1u);
  EXPECT_EQ(stop_->calls.size(), 1u);
  ASSERT_EQ(clear_pool_->calls.size(), 1u);
  EXPECT_EQ(clear_pool_->calls[0].regs.eax, kParticlePool);
  ASSERT_EQ(highlight_->calls.size(), 1u);
  // Below 100, so this score is not one of the contact table's entries.
  EXPECT_EQ(highlight_->calls[0].regs.eax, 92u);
  guest_w8(kCarB + car::kFlags373, 0xFF);
  reg_call(kCarStartHardCrash, kCarB);
  EXPECT_EQ(guest_r8(kCarB + car::kFlags373), 0xFDu);  // smoke bit cleared only
}

// Both neighbours of the contact routine answer 1 by default, meaning a contact was found and an
// impulse applied. A test then steers the outcome through strength_ alone, or makes one of them
// answer 0 to get no contact.
class CarContactTest : public CarSwitchTest {
 protected:
  void SetUp() override {
    CarSwitchTest::SetUp();
    collide_ = &fake_routine(kCollideBodies);
    collide_->eax = 1;
    impulse_ = &fake_routine(kBodyPairImpulse);
    // Captures the fixture and not a copy of the number, so a test can change strength_ between
    // two calls. The value goes to the guest word from which the contact routine takes the impact
    // strength.
    impulse_->body = [this](GuestCpuState& c) {
      guest_w32(kPairImpactStrength, x86_u32(strength_));
      c.eax = 1;
    };
    guest_w32(kContactHardnessComputer, 0x50000);
    guest_w32(kContactHardnessHuman, 0x90000);
    guest_w32(kCarA + car::kCarNumber, 5);  // both computer cars unless a test says
    guest_w32(kCarA + car::kMotionKind, 3);
    guest_w32(kCarB + car::kMotionKind, 3);
    // A moves at 32.0 and B at only 0.25, which puts them on opposite sides of both speed limits
    // tested below, 16.0 for a highlight and 0.5 for the crash timer.
    car_write_vec3(body(kCarA) + body::kVelocity, {{0x200000, 0, 0}});
    car_write_vec3(body(kCarB) + body::kVelocity, {{0, 0, 0x4000}});
    put_vec(kCarA + car::kRoadForward, 1, 0, 0);
    put_vec(kCarB + car::kRoadForward, 0, 0, 1);
  }
  int32_t strength_ = 0;
  FakeRoutine *collide_, *impulse_;
};

TEST_F(CarContactTest, HardnessThresholdDecidesBetweenBounceAndCrash) {
  // The threshold for two computer cars is 0x50000, and only a strength above it is hard. The test
  // takes the value itself and then one more, so a change from > to >= would fail.
  strength_ = 0x50000;  // equal: mild
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB, 0x55, 0x66), 1u);
  EXPECT_EQ(cpu.ebx, 0x55u);
  EXPECT_EQ(cpu.ecx, 0x66u);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), 3u);
  EXPECT_EQ(guest_r32(kCarB + car::kMotionKind), 3u);
  ASSERT_EQ(collide_->calls.size(), 1u);
  EXPECT_EQ(collide_->calls[0].regs.eax, body(kCarA));
  EXPECT_EQ(collide_->calls[0].regs.esi, kCarA);
  EXPECT_EQ(collide_->calls[0].regs.edi, kCarB);
  EXPECT_EQ(impulse_->calls[0].regs.ecx, collide_->calls[0].regs.ecx);
  // The body's speed along the road: A forward along x at 32.0; B along z, negated (body frame).
  EXPECT_EQ(guest_rs32(kCarA + car::kRoadSpeed), 0x200000);
  EXPECT_EQ(guest_rs32(kCarB + car::kRoadSpeed), -0x4000);
  EXPECT_TRUE(highlight_->calls.empty());  // B below 16.0
  strength_ = 0x50001;  // one more: both crash
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 1u);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(guest_r32(kCarB + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(guest_r32(body(kCarA) + body::kCrashTimer), 300u);  // moving faster than 0.5
  EXPECT_EQ(guest_r32(body(kCarB) + body::kCrashTimer), 0u);    // slower: kept
  ASSERT_EQ(highlight_->calls.size(), 1u);
  EXPECT_EQ(highlight_->calls[0].regs.eax, 108u);  // entry 8
  EXPECT_TRUE(place_->calls.empty());
}

TEST_F(CarContactTest, HumanCarsRivalAndPoliceScoresAndTheKick) {
  guest_w32(kCarA + car::kCarNumber, 0);  // the human player's, the local one
  guest_w32(rstate(kRsRivalCar), kCarB);
  strength_ = 0x90001;
  // The factors become 0.5, 1.0, 1.5 and 2.0, all different so that a mixed-up index changes the
  // result.
  for (uint32_t i = 0; i < 4; ++i) guest_w32(kBodyKickFactors + 4 * i, 0x8000 * (i + 1));
  car_write_vec3(body(kCarA) + body::kAngularVelocity, {{0x10000, 0x20000, 0}});
  car_write_vec3(body(kCarA), {{0x10000, 0, 0}});
  car_write_vec3(body(kCarA) + 12, {{0, 0x10000, 0}});
  put_vec(kCarA + car::kRoadLateral, 0, 0, 1);
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 1u);
  ASSERT_EQ(highlight_->calls.size(), 1u);
  // The entry number is a sum of parts: 8 for a hard contact, 4 and 2 shared between the human's
  // car and the rival, and 1 for the police, as the other tests show one by one. Here 8 + 4 + 2 =
  // 14 gives 114.
  EXPECT_EQ(highlight_->calls[0].regs.eax, 100u + 8 + 4 + 2);
  EXPECT_EQ(stop_->calls.size(), 1u);  // the local car entered the crash
  EXPECT_EQ(guest_r32(kCarA + car::kCrashed), 1u);
  ASSERT_EQ(place_->calls.size(), 1u);
  // The kick: w = k0 w + k1 lateral + k2 forward; v += k3 up (coarse products).
  const CarVec3 w = car_read_vec3(body(kCarA) + body::kAngularVelocity);
  // In numbers: x is 0.5 * 1.0 + 1.5 * 1.0 = 2.0, y is 0.5 * 2.0 = 1.0 and z is 1.0 * 1.0 = 1.0.
  EXPECT_EQ(w.v[0], ref_rmul(0x8000, 0x10000) + ref_rmul(0x18000, 0x10000));
  EXPECT_EQ(w.v[1], ref_rmul(0x8000, 0x20000));
  EXPECT_EQ(w.v[2], ref_rmul(0x10000, 0x10000));
  EXPECT_EQ(car_read_vec3(body(kCarA) + body::kVelocity).v[1], 0x20000);
  EXPECT_EQ(buffeting_->calls.size(), 1u);
  // Already crashed: every contact is a crash, the kick not again.
  strength_ = 0;
  // The kind is set back while the crashed mark stays 1 from the first contact. That mark, not the
  // strength of 0, must bring the body model back.
  guest_w32(kCarA + car::kMotionKind, 2);
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 1u);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(place_->calls.size(), 1u);
}

TEST_F(CarContactTest, MildContactsAndNoContact) {
  strength_ = 0;
  guest_w32(kCarA + car::kMotionKind, kMotionKindBody);  // stays a body
  // A mild contact must not restart a crash already under way, so 40 has to survive.
  guest_w32(body(kCarA) + body::kCrashTimer, 40);
  car_write_vec3(body(kCarB) + body::kVelocity, {{0, 0, -0x180000}});
  guest_w32(rstate(kRsPoliceCar), kCarA);
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 1u);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), kMotionKindBody);
  EXPECT_EQ(guest_r32(body(kCarA) + body::kCrashTimer), 40u);
  EXPECT_EQ(guest_rs32(kCarB + car::kRoadSpeed), 0x180000);
  ASSERT_EQ(highlight_->calls.size(), 1u);  // both faster than 16.0
  EXPECT_EQ(highlight_->calls[0].regs.eax, 101u);  // police only
  // No contact, or a separating one: 0 and nothing changed.
  collide_->eax = 0;
  // A marker: a contact that counted would overwrite it with 0x180000 again, as above.
  guest_w32(kCarB + car::kRoadSpeed, 0x1234);
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 0u);
  collide_->eax = 1;
  impulse_->body = [](GuestCpuState& c) { c.eax = 0; };
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 0u);
  EXPECT_EQ(guest_r32(kCarB + car::kRoadSpeed), 0x1234u);
}

TEST_F(CarContactTest, RealBodiesBounceOffEachOther) {
  // Replaces the fakes installed by SetUp, so strength_ no longer matters and the impact strength
  // is computed from the bodies.
  dispatch_table_set(kCollideBodies, collide_bodies);
  dispatch_table_set(kBodyPairImpulse, body_pair_impulse);
  for (uint32_t a : {kBoxFaceOrder, kCornerNormalByMotion, kCornerNormalSpeedSwitch, kBodyTestOnly, kPushAlongMotion,
                     kPushByVelocityOnly})
    guest_w32(a, 0);
  guest_w32(kBackoffMinSpeed, 0x7FFFFFFF);
  guest_w32(kPairImpulseFactor, 0xC000);
  guest_w32(kContactHardnessComputer, 0x7FFFFFFF);  // never hard
  for (uint32_t carp : {kCarA, kCarB}) {
    const uint32_t b = body(carp);
    car_write_mat3(b, {{0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000}});
    put_vec(b + body::kHalfExtents, 1, 0.7, 2.3);
    guest_w32(b + body::kMass, 1024 << 16);
    // 1/1024 in 16.16, which is 65536 / 1024 = 64. It has to be kept in step with the mass above.
    guest_w32(b + body::kInverseMass, 64);
    guest_w32(b + body::kInverseInertia, 32);
  }
  put_vec(body(kCarA) + body::kPosition, 0, 0.7, 0);
  // The half widths add up to 2.0 and the centres are 1.95 apart, so the boxes overlap by 0.05 in
  // x but by much more in y and z. They close at 6.0 along x with equal speed along z.
  put_vec(body(kCarB) + body::kPosition, 1.95, 0.7, 0.5);
  put_vec(body(kCarA) + body::kVelocity, 3, 0, 20);
  put_vec(body(kCarB) + body::kVelocity, -3, 0, 20);
  EXPECT_EQ(reg_call(kTestCarContact, kCarA, kCarB), 1u);
  // Pushed apart along x, and now separating: A moves towards -x, B towards +x.
  EXPECT_LT(car_read_vec3(body(kCarA) + body::kVelocity).v[0], 0);
  EXPECT_GT(car_read_vec3(body(kCarB) + body::kVelocity).v[0], 0);
  EXPECT_GT(guest_rs32(kPairImpactStrength), 0);
  EXPECT_EQ(guest_r32(kCarA + car::kMotionKind), 3u);  // handed back to the track model
}

}  // namespace
