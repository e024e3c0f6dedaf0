#include <array>
#include <cstdint>
#include <vector>

#include "tests/game/car/car_crash_fixture.h"
#include "tests/kit/contracts/scene_contracts.h"
#include "tests/kit/contracts/sound_contracts.h"
#include "tests/kit/contracts/sys_contracts.h"
#include "tests/kit/contract_fake.h"
#include "tests/kit/contracts/controls_contracts.h"

namespace {

constexpr uint32_t kHeader = 0x3A00000;
constexpr uint32_t kObjects = 0x3B00000;
constexpr uint32_t kFlags = 0x3C00000;

class CarContactPassTest : public CarCrashFixture {
 protected:
  void SetUp() override {
    CarCrashFixture::SetUp();
    guest_w32(kTsHeader, kHeader);
    guest_w32(kTsChunkCount, 16);  // 64 nodes
    guest_w32(kCarsInRace, 0);
    guest_w32(kAiPlanCountdown, 1);
    guest_w32(kContactSoundCountdown, 0);
    plan_ = &fake_routine(kPlanAiDrivers);
    pair_ = &fake_routine(kCollideCarPair);
    alloc_ = &contract_fake_eax(kMemAllocContract, kFlags);
    contract_fake(kMemFreeContract);
    contract_fake(kTrackResetCachedChunksContract, track_reset_cached_chunks_answer);
    contract_fake(kSfxPlayPositionedContract);
    jolt_ = &contract_fake(kFfJoltCollisionContract);
    rand_ = &rand_below_draw_fake(0);
    const char name[] = "tracks/al1.trk";
    guest_write(kTrackName, name, sizeof name);
  }
  // Cars i = 0 .. positions.size() - 1, in road order, active, starting and taking pair tests.
  void cars_at(const std::vector<std::array<double, 3>>& at) {
    guest_w32(kCarsInRace, static_cast<uint32_t>(at.size()));
    for (uint32_t i = 0; i < at.size(); ++i) {
      const uint32_t carp = make_car(i, at[i][0], 0.7, at[i][1], static_cast<uint32_t>(at[i][2]));
      put_vec(carp + car::kPosition, at[i][0], 0.7, at[i][1]);
      guest_w32(carp + car::kCarNumber, 10 + i);  // computer cars
      guest_w32(carp + car::kMotionKind, 3);
      guest_w8(carp + car::kActiveFlags, 0x07);
      guest_w32(kRoadOrder + 4 * i, i);
    }
  }
  void objects(const std::vector<std::array<int32_t, 2>>& list, int32_t header_count) {
    guest_w32(kTrackFirstObjectPtr, kObjects);
    uint32_t k = 0;
    for (const auto& o : list) {
      guest_w32(kObjects + 16 * k, x86_u32(o[0]));
      guest_w16(kObjects + 16 * k + 10, static_cast<uint16_t>(o[1]));  // x offset, 1/256 units
      guest_w16(kObjects + 16 * k + 12, 0);
      guest_w16(kObjects + 16 * k + 14, 0);
      ++k;
    }
    guest_w32(kObjects + 16 * k, 0xFFFFFFFFu);
    guest_w32(kHeader + kTrackHeaderObjectCount, x86_u32(header_count));
    for (uint32_t a = kFlags; a < kFlags + 64; a += 4) guest_w32(a, 0xA5A5A5A5);
    guest_w32(kObjectHitFlags, 0);
    reg_call(kCollAllocObjectFlags, 0);
  }
  FakeRoutine *plan_, *pair_, *alloc_, *jolt_, *rand_;
};

TEST_F(CarContactPassTest, SoundThresholdAndThePlanningTick) {
  guest_w32(kContactSoundThreshold, 0x20000);
  guest_w32(kContactSoundCountdown, 2);
  for (int s = 0; s < 9; ++s) reg_call(kCollContactsStep, 0, 0x11, 0x22, 0x33);
  EXPECT_EQ(cpu.ecx, 0x33u);
  EXPECT_EQ(guest_r32(kContactSoundThreshold), 0x6666u);  // back at 0.4 after the countdown
  EXPECT_EQ(plan_->calls.size(), 3u);                      // steps 1, 5 and 9
  EXPECT_EQ(guest_r32(kAiPlanCountdown), 4u);
}

TEST_F(CarContactPassTest, PairsCloseAlongTheTrackWithOverlappingCircles) {
  // Two cars at node 5, 1.0 apart; a third 3 nodes ahead; radii 2.6 each.
  cars_at({{{0, 30, 5}}, {{1, 30, 5}}, {{0, 48, 8}}});
  reg_call(kCollContactsStep, 0);
  ASSERT_EQ(pair_->calls.size(), 1u);
  EXPECT_EQ(pair_->calls[0].regs.eax, crash_car(0));
  EXPECT_EQ(pair_->calls[0].regs.edx, crash_car(1));
  // A car of kind 6 starts none, but the car behind still tests it.
  guest_w32(crash_car(0) + car::kMotionKind, 6);
  reg_call(kCollContactsStep, 0);
  EXPECT_EQ(pair_->calls.size(), 1u);
  guest_w32(crash_car(0) + car::kMotionKind, 3);
  guest_w32(crash_car(1) + car::kMotionKind, 6);
  reg_call(kCollContactsStep, 0);
  EXPECT_EQ(pair_->calls.size(), 2u);
  // Within 4 nodes of the end of the node range the next four entries of the order are tested,
  // counted round the table: with two cars that comes to car 0, car 1 itself, car 0, car 1, of which
  // only car 0 is a partner, tested once.
  cars_at({{{0, 2, 0}}, {{0, 380, 62}}});
  put_vec(crash_car(1) + car::kPosition, 0, 0.7, 3);  // close in world coordinates
  reg_call(kCollContactsStep, 0);
  ASSERT_EQ(pair_->calls.size(), 3u);
  EXPECT_EQ(pair_->calls[2].regs.eax, crash_car(1));
  EXPECT_EQ(pair_->calls[2].regs.edx, crash_car(0));
  // Both cars near the end: the pair the first car tests is not tested again from the second.
  cars_at({{{0, 370, 61}}, {{0, 380, 62}}});
  put_vec(crash_car(1) + car::kPosition, 0, 0.7, 370.7);
  reg_call(kCollContactsStep, 0);
  ASSERT_EQ(pair_->calls.size(), 4u);
  EXPECT_EQ(pair_->calls[3].regs.eax, crash_car(0));
  EXPECT_EQ(pair_->calls[3].regs.edx, crash_car(1));
}

TEST_F(CarContactPassTest, ACarPairContactSoundsAndShakes) {
  dispatch_table_set(kCollideCarPair, collide_car_pair);
  FakeRoutine& contact = fake_routine(kTestCarContact);
  contact.body = [](GuestCpuState& c) {
    guest_w32(kPairImpactStrength, 0xC0000);
    c.eax = 1;
  };
  FakeRoutine& enter = fake_routine(kCarEnterBodyModel);
  FakeRoutine& play = contract_fake(kSfxPlayContactContract);
  cars_at({{{0, 30, 5}}, {{1, 30, 5}}});
  guest_w32(crash_car(1) + car::kMotionKind, kMotionKindBody);
  rand_->eax = 3;  // below 6: positive
  EXPECT_EQ(reg_call(kCollideCarPair, crash_car(0), crash_car(1)), 1u);
  EXPECT_EQ(enter.calls.size(), 1u);  // only the car not yet a body
  ASSERT_EQ(play.calls.size(), 1u);
  EXPECT_EQ(play.calls[0].regs.ecx, 0xC0000u);
  EXPECT_EQ(guest_r32(kContactSoundThreshold), 0xC8000u);
  EXPECT_EQ(guest_r32(kContactSoundCountdown), 10u);
  EXPECT_EQ(guest_rs32(crash_car(0) + car::kShakeAmplitudeA), 0xA0000);  // held to 10.0
  EXPECT_EQ(guest_rs32(crash_car(1) + car::kShakeAmplitudeA), -0xA0000);
  EXPECT_EQ(guest_r8(crash_car(1) + car::kShakeTimers + 1), 28u);
  // The same impact again while the threshold is raised: silent, still a contact.
  EXPECT_EQ(reg_call(kCollideCarPair, crash_car(0), crash_car(1)), 1u);
  EXPECT_EQ(play.calls.size(), 1u);
}

TEST_F(CarContactPassTest, HeldByThePoliceSteersTowardsThePoliceCar) {
  cars_at({{{0, 30, 5}}, {{20, 30, 5}}});
  guest_w32(rstate(kRsPoliceCar), crash_car(1));
  guest_w8(crash_car(0) + car::kFlags374, 1);
  guest_w32(crash_car(0) + car::kThrottle, 200);
  guest_w32(crash_car(0) + car::kAngles + 4, 0);  // heading 0; the police car a quarter turn away
  reg_call(kCollSteerToPolice, crash_car(0));
  EXPECT_EQ(std::abs(guest_rs32(crash_car(0) + car::kSteering)), 0x140000);
  EXPECT_EQ(guest_r32(crash_car(0) + car::kThrottle), 0u);
  reg_call(kCollSteerToPolice, crash_car(0));
  EXPECT_EQ(std::abs(guest_rs32(crash_car(0) + car::kSteering)), 0x140000);
  guest_w8(crash_car(0) + car::kFlags374, 0);
  guest_w32(crash_car(0) + car::kSteering, 5);
  reg_call(kCollSteerToPolice, crash_car(0));
  EXPECT_EQ(guest_r32(crash_car(0) + car::kSteering), 5u);
}

TEST_F(CarContactPassTest, ObjectsAtTheCarsNodeAreTestedOnceAndMarked) {
  // Objects at nodes 4, 5 (at x 0.5), 5 (at x 30), 6, and a last one at 5 that is never tested.
  objects({{{4, 0}}, {{5, 128}}, {{5, 30 * 256}}, {{6, 0}}}, 4);
  cars_at({{{0, 30, 5}}});
  const uint32_t carp = crash_car(0);
  guest_w32(carp + car::kMeasuredLength, 0x48000);
  guest_w32(carp + car::kMeasuredWidth, 0x20000);
  guest_w32(kRaceClock, 1800 * 2 + 5);
  guest_w16(kFfFlag, 1);
  guest_w32(kMainCameraNode, 5);
  EXPECT_EQ(reg_call(kCollTestObjects, carp), 1u);
  EXPECT_EQ(guest_r8(kFlags + 2), 3u);  // object 1, in the third half-minute
  EXPECT_EQ(guest_r8(kFlags + 4), 0u);
  EXPECT_EQ(guest_r32(carp + car::kObjectCursorIndex), 1u);
  EXPECT_EQ(jolt_->calls.size(), 1u);
  // Hit once: not tested again.
  EXPECT_EQ(reg_call(kCollTestObjects, carp), 0u);
  EXPECT_EQ(guest_r8(kFlags + 6), 0u);
  // Finding the entry at a node moves the cursor without testing.
  EXPECT_EQ(reg_call(kCollFindObjectAtNode, carp, 6), 0u);  // the last entry is never found
  guest_w32(carp + car::kObjectCursorIndex, 0);
  guest_w32(carp + car::kObjectCursorNode, 4);
  EXPECT_EQ(reg_call(kCollFindObjectAtNode, carp, 5), 1u);
  EXPECT_EQ(guest_r32(carp + car::kObjectCursorIndex), 1u);
}

TEST_F(CarContactPassTest, ObjectFlagsAreBoundedByTheTrackHeader) {
  // A header with fewer objects than the list: the entries past it are neither tested nor marked.
  objects({{{5, 0}}, {{5, 0}}, {{5, 0}}, {{7, 0}}}, 1);
  EXPECT_EQ(alloc_->calls[0].stack[1], 2u);
  cars_at({{{0, 30, 5}}});
  guest_w32(crash_car(0) + car::kMeasuredLength, 0x48000);
  guest_w32(crash_car(0) + car::kMeasuredWidth, 0x20000);
  reg_call(kCollTestObjects, crash_car(0));
  // The header's one object is the last one the flags know: never tested (as the last entry of
  // a list), and nothing past the two bytes of flags is written.
  EXPECT_EQ(guest_r8(kFlags), 0u);
  for (uint32_t a = kFlags + 2; a < kFlags + 64; ++a) ASSERT_EQ(guest_r8(a), 0xA5u) << a - kFlags;
  // A damaged count ends in a stop naming the track file.
  for (int32_t count : {-1, kTrackObjectLimit + 1}) {
    guest_w32(kObjectHitFlags, 0);
    guest_w32(kHeader + kTrackHeaderObjectCount, x86_u32(count));
    const std::string message = fatal_message_of([&] { reg_call(kCollAllocObjectFlags, 0); });
    EXPECT_NE(message.find("\"tracks/al1.trk\" is damaged"), std::string::npos) << message;
  }
  // Set already: nothing allocated again.
  guest_w32(kObjectHitFlags, kFlags);
  const size_t allocations = alloc_->calls.size();
  reg_call(kCollAllocObjectFlags, 0);
  EXPECT_EQ(alloc_->calls.size(), allocations);
  reg_call(kCollFreeObjectFlags, 0);
  EXPECT_EQ(guest_r32(kObjectHitFlags), 0u);
  reg_call(kCollInitRace, 0);
  EXPECT_EQ(guest_r32(kAiPlanCountdown), 1u);
  EXPECT_EQ(guest_r32(kEdgeMarginWide), 0x34000u);
}

}  // namespace
