#include <utility>
#include <cstdint>

#include "tests/game/car/car_plan_kit.h"
#include "tests/kit/contracts/hud_contracts.h"
#include "tests/kit/contracts/race_results_contracts.h"

namespace {

// A head-to-head race on the straight road run for a while: planning ticks every fourth step,
// cars moved along the road by their target speeds between them, traffic re-placed through the
// zone check and the reserve stepped, all with the game's random generator.
class DriverPlanReplayTest : public CarPlanKit {
 protected:
  void SetUp() override {
    CarPlanKit::SetUp();
    install_routines(sys_fill_routines, sys_fill_routine_count);
    contract_fake(kHudRequestStopNoticeAContract, hud_request_stop_notice_a_answer);
    contract_fake(kHudRequestStopNoticeBContract, hud_request_stop_notice_b_answer);
    for (uint32_t a : {kCollFindObjectAtNode, kCarStartHardCrash, kCarBodyKick}) fake_routine(a);
    // (Beyond its contract: the stand-in road loops its 64 nodes with no start or finish line, so
    // every car is racing.)
    contract_fake(kCarStageContract, [](GuestCpuState& c) { car_stage_answer(c, kStageRacing); });
    contract_fake(kRaceNoopStubContract);
    contract_fake(kSfxResumeLoopsContract, sfx_resume_loops_answer);
    contract_fake(kRaceDistancePastFinishContract, race_distance_past_finish_answer);
    // The zones follow the two racing cars: 12 behind to 43 ahead, outer 8 and 11 more.
    zones_->body = [](GuestCpuState&) {
      for (uint32_t k = 0; k < 2; ++k) {
        const int32_t p = guest_rs32(test_car(k) + car::kNode);
        const uint32_t z = kTrafficZones + kTrafficZoneBytes * k;
        guest_w16(z + zone::kCar, static_cast<uint16_t>(k));
        guest_w16(z + zone::kStart, static_cast<uint16_t>((p - 12) & 63));
        guest_w16(z + zone::kEnd, static_cast<uint16_t>((p + 43) & 63));
        guest_w16(z + zone::kOuterStart, static_cast<uint16_t>((p - 20) & 63));
        guest_w16(z + zone::kOuterEnd, static_cast<uint16_t>((p + 54) & 63));
      }
    };
    zone_of_->eax = 1;
  }
  void start(uint32_t seed) {
    guest_w32(kRandomState, seed);
    guest_w32(kCarsInRace, 0);
    guest_w32(kAiPursuitCounter, 0);
    guest_w32(kAiReserveCount, 0);
    guest_w32(kAiTrafficWith, 6);
    guest_w32(kAiTrafficAgainst, 0);
    const uint32_t player = make_car(0, 1.25, 5, 0);
    guest_w32(player + car::kMotionKind, 2);
    guest_w32(rstate(kRsPlayerCar), player);
    guest_w32(kAiLeadingHumanCar, player);
    set_flags(make_car(1, 3.75, 6, 1), plan_car::kRacer);
    make_profile(1);
    set_flags(make_car(2, -1.25, 4, 2), plan_car::kPolice);
    guest_w8(test_car(2) + car::kActiveFlags, 0x03);
    for (uint32_t i = 3; i < 9; ++i) {
      const uint32_t carp = make_car(i, 0, 0, static_cast<int32_t>(i));
      guest_w32(carp + car::kTrackPosition, 0);  // never placed: placed in their first check
    }
    order({0, 1, 2, 3, 4, 5, 6, 7, 8});
  }
  // Moves every car on the road by its target speed (4 steps of 1/30 s), along z, nodes 6.0 apart.
  void move() {
    for (uint32_t i = 0; i < 9; ++i) {
      const uint32_t carp = test_car(i);
      if (i == 0) {
        put_vec(carp + car::kVelocity, 0, 0, 35);
      } else if (i32(carp, car::kMotionKind) == 6) {
        reg_call(kAiMotionReserve, carp, i);
        continue;
      } else {
        guest_w32(carp + car::kRoadSpeed, guest_r32(carp + car::kTargetSpeed));
        if (i != 1 && i32(carp, car::kTrackPosition) >= 0) reg_call(kAiTrafficCheck, carp);
      }
      const int32_t v = i == 0 ? fx(35) : i32(carp, car::kRoadSpeed);
      int32_t z = i32(carp, car::kPosition + 8) + (v / 30) * 4;
      if (z < 0) z += 64 * fx(6);
      if (z >= 64 * fx(6)) z -= 64 * fx(6);
      guest_w32(carp + car::kPosition + 8, x86_u32(z));
      guest_w32(carp + car::kPosition, guest_r32(carp + car::kTargetLateral));
      const int32_t n = z / fx(6);
      if (n != i32(carp, car::kNode)) {
        guest_w32(carp + car::kTrackPosition, x86_u32(i32(carp, car::kTrackPosition) + ((n - i32(carp, car::kNode)) & 63)));
        guest_w32(carp + car::kNode, x86_u32(n));
      }
      put_vec(carp + car::kRoadPoint, 0, 0, 6.0 * n);
    }
    // The road order by node.
    uint32_t ord[9];
    for (uint32_t i = 0; i < 9; ++i) ord[i] = i;
    for (uint32_t a = 0; a < 9; ++a)
      for (uint32_t b = a + 1; b < 9; ++b)
        if (i32(test_car(ord[b]), car::kNode) < i32(test_car(ord[a]), car::kNode)) std::swap(ord[a], ord[b]);
    for (uint32_t p = 0; p < 9; ++p) guest_w32(kRoadOrder + 4 * p, ord[p]);
  }
  uint64_t run(uint32_t seed, int ticks) {
    start(seed);
    for (int t = 0; t < ticks; ++t) {
      reg_call(kPlanAiDrivers, 0);
      move();
    }
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint32_t a, uint32_t bytes) {
      for (uint32_t k = 0; k < bytes; ++k) h = (h ^ guest_r8(a + k)) * 1099511628211ull;
    };
    for (uint32_t i = 0; i < 9; ++i) mix(test_car(i), car::kBytes);
    mix(kAiPursuitCounter, 4);
    mix(kAiReserveCount, 4);
    mix(kAiTrafficWith, 4);
    mix(kAiTrafficAgainst, 4);
    mix(kRandomState, 4);
    return h;
  }
};

TEST_F(DriverPlanReplayTest, TheSameSeedGivesTheSameRaceAndAnotherSeedAnother) {
  const uint64_t a = run(0x2345, 150);
  int32_t placed = 0, reserve = 0;
  for (uint32_t i = 3; i < 9; ++i) {
    placed += i32(test_car(i), car::kTrackPosition) > 1;
    reserve += i32(test_car(i), car::kMotionKind) == 6;
  }
  EXPECT_GT(placed + reserve, 0);  // the traffic took part
  EXPECT_EQ(guest_rs32(kAiReserveCount), reserve);
  const uint64_t b = run(0x2345, 150);
  EXPECT_EQ(a, b);
  const uint64_t c = run(0x2346, 150);
  EXPECT_NE(a, c);
}

}  // namespace
