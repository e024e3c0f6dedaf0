#include <cstdlib>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/game/car/car_plan_kit.h"

namespace {

class TrafficPlaceTest : public CarPlanKit {
 protected:
  void SetUp() override {
    CarPlanKit::SetUp();
    // The zone test of the zones' own component, by its rule: start <= n < end round the road.
    zone_of_->body = [](GuestCpuState& c) {
      const int32_t n = x86_i32(c.eax) & 63;
      c.eax = 0;
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t z = kTrafficZones + kTrafficZoneBytes * k;
        const int32_t s = guest_rs16(z + zone::kStart), e = guest_rs16(z + zone::kEnd);
        const int32_t length = e - s + (e < s ? 64 : 0), offset = n - s + (s >= n ? 64 : 0);
        if (offset < length) {
          c.eax = k + 1;
          return;
        }
      }
    };
    guest_w32(kRacingCars, 2);
    guest_w32(kSecondPlayerModel, 9);
  }
  // Slot k: start s, end e, the outer window 8 before and 11 beyond, owned by car index `owner`.
  void zone(uint32_t k, int32_t s, int32_t e, uint16_t owner) {
    const uint32_t z = kTrafficZones + kTrafficZoneBytes * k;
    guest_w16(z + zone::kCar, owner);
    guest_w16(z + zone::kStart, static_cast<uint16_t>(s & 63));
    guest_w16(z + zone::kEnd, static_cast<uint16_t>(e & 63));
    guest_w16(z + zone::kOuterStart, static_cast<uint16_t>(std::max(s - 8, 0) & 63));
    guest_w16(z + zone::kOuterEnd, static_cast<uint16_t>((e + 11) & 63));
  }
  bool in_outer(int32_t n) { return reg_call(kAiZoneOfNode, x86_u32(n) & 63) != 0; }
};

TEST_F(TrafficPlaceTest, OuterWindowsAreOpenAtBothEndsAndWrapRoundTheRoad) {
  zone(0, 20, 30, 0);  // outer 12 .. 41
  zone(1, 58, 60, 1);  // outer 50 .. 71 & 63 = 7: round the end of the road
  struct Row {
    int32_t n;
    uint32_t slot0, slot1, zone;
  } rows[] = {{12, 0, 0, 0}, {13, 1, 0, 1}, {40, 1, 0, 1}, {41, 0, 0, 0}, {50, 0, 0, 0}, {51, 0, 1, 2},
              {63, 0, 1, 2}, {0, 0, 1, 2}, {6, 0, 1, 2}, {7, 0, 0, 0}};
  for (const Row& r : rows) {
    EXPECT_EQ(reg_call(kAiZoneWindowTest, x86_u32(r.n), 0, 0x33), r.slot0) << r.n;
    EXPECT_EQ(reg_call(kAiZoneWindowTest, x86_u32(r.n), 1, 0x33), r.slot1) << r.n;
    EXPECT_EQ(cpu.ebx, 0x33u);
    EXPECT_EQ(reg_call(kAiZoneOfNode, x86_u32(r.n), 0x22), r.zone) << r.n;
    EXPECT_EQ(cpu.edx, 0x22u);
  }
}

TEST_F(TrafficPlaceTest, TrafficLeavingItsZonesComesBackAheadOfAZone) {
  // Car 0 (slot 0, zone 10 .. 20, outer 2 .. 31) and car 1 (slot 1, zone 40 .. 45, outer
  // 32 .. 56); traffic car 5 at node 60 has left both outer windows; the real placement puts it
  // back (the road frame faked).
  const uint32_t car0 = make_car(0, 1.25, 15, 0), car1 = make_car(1, 1.25, 42, 1);
  guest_w32(car0 + car::kSpeedShown, x86_u32(fx(20)));
  guest_w32(car1 + car::kSpeedShown, x86_u32(fx(20)));
  guest_w32(car1 + car::kZoneSlot, 1);
  zone(0, 10, 20, 0);
  zone(1, 40, 45, 1);
  guest_w32(kAiTrafficWith, 3);
  guest_w32(kAiTrafficAgainst, 3);
  std::vector<int32_t> nodes;
  for (uint32_t trial = 0; trial < 24; ++trial) {
    const uint32_t carp = make_car(5, -1.25, 60, 7);
    const uint32_t slot = trial % 2;
    guest_w32(carp + car::kZoneSlot, slot);
    const int32_t waiting = guest_rs32(kAiReserveCount);
    ASSERT_FALSE(in_outer(60));
    EXPECT_EQ(reg_call(kAiTrafficCheck, carp, 0x22, 0x33, 0x44), 0u);
    EXPECT_EQ(cpu.ecx, 0x44u);
    const int32_t n = i32(carp, car::kNode);
    nodes.push_back(n);
    // The next slot's zone: slot 0 moves to slot 1 and is placed 0 .. 10 nodes beyond its end
    // (its car is moving); beyond slot 1 it comes round to slot 0, placed with the reserve flag.
    if (slot == 0) {
      EXPECT_EQ(guest_r32(carp + car::kZoneSlot), 1u);
      EXPECT_TRUE(n >= 45 && n <= 55) << n;
      EXPECT_EQ(i32(carp, car::kMotionKind), 3);
      EXPECT_EQ(guest_rs32(kAiReserveCount), waiting);
    } else {
      EXPECT_EQ(guest_r32(carp + car::kZoneSlot), 0u);
      EXPECT_TRUE(n >= 20 && n <= 30) << n;
      EXPECT_EQ(i32(carp, car::kMotionKind), 6);
      EXPECT_EQ(guest_rs32(kAiReserveCount), waiting + 1);
    }
    EXPECT_TRUE(in_outer(n)) << n;
    EXPECT_EQ(i32(carp, car::kTrackPosition), n);  // lap 1
    // Its lane is a lane of its direction: with the race on the positive side, else negative.
    const bool with = (plan_flags_of(carp) & plan_car::kOncoming) == 0;
    EXPECT_EQ(i32(carp, car::kTargetLateral) > 0, with) << n;
    EXPECT_EQ(std::abs(i32(carp, car::kTargetLateral)) == fx(1.25) || std::abs(i32(carp, car::kTargetLateral)) == fx(3.75), true);
    // Inside a window the check says so and leaves the car.
    EXPECT_EQ(reg_call(kAiTrafficCheck, carp), 1u);
    EXPECT_EQ(i32(carp, car::kNode), n);
  }
  // The direction counters stay within the traffic count.
  EXPECT_LE(guest_rs32(kAiTrafficWith) + guest_rs32(kAiTrafficAgainst), 7);
  // Eight-car races never re-place through the check.
  guest_w32(kRacingCars, 8);
  const uint32_t carp = make_car(5, -1.25, 45, 7);
  guest_w32(carp + car::kTrackPosition, 45);
  EXPECT_EQ(reg_call(kAiTrafficCheck, carp), 0u);
  EXPECT_EQ(i32(carp, car::kNode), 45);
}

TEST_F(TrafficPlaceTest, ChoosingThePlaceByDirectionAndZoneCar) {
  const uint32_t car0 = make_car(0, 1.25, 30, 0);
  zone(0, 20, 50, 0);
  const uint32_t words = 0x3C00000;
  struct Row {
    uint32_t flags;
    bool one_way;
    double zone_speed;
  } rows[] = {{0, false, 20}, {0, false, 0.5}, {0, true, 0.5}, {plan_car::kPolice, false, 20}, {plan_car::kPolice, true, 20},
              {plan_car::kPursuing, false, 20}, {plan_car::kRacer, false, 0.5}, {plan_car::kOncoming, false, 20}};
  for (const Row& r : rows) {
    for (uint32_t seed = 3; seed < 200; seed += 37) {
      road(0, 40, 40, 48, 48, r.one_way ? 0x02 : 0x22);
      guest_w32(car0 + car::kSpeedShown, x86_u32(fx(r.zone_speed)));
      const uint32_t carp = make_car(3, 1.25, 10, 4);
      set_flags(carp, r.flags);
      guest_w32(kAiTrafficWith, 2);
      guest_w32(kAiTrafficAgainst, 5);
      guest_w32(kRandomState, seed);
      // The test's reference.
      int32_t d, n;
      const bool police = (r.flags & plan_car::kPolice) != 0, racer = (r.flags & plan_car::kRacer) != 0;
      int32_t with = 2, against = 5;
      if ((r.flags & 0x2400) != 0 || (police && r.one_way)) {
        d = 1;
        n = 30 - (police ? 18 : 12);
      } else {
        d = police ? 0 : static_cast<int32_t>((ref_random() >> 23) & 1);
        if (!police && r.one_way) d = 1;
        if (!police && !racer) {
          if ((r.flags & plan_car::kOncoming) != 0) against = std::max(against - 1, 0);
          else with = std::max(with - 1, 0);
          if ((d == 1 ? with : against) >= 5 && !r.one_way) d = 1 - d;
          (d == 1 ? with : against) += 1;
        }
        const uint32_t p = ref_random();
        if (fx(r.zone_speed) > 0xFFFF || d != 1 || racer) n = 50 + static_cast<int32_t>((((p >> 8) & 0xFFFF) * 11) >> 16);
        else n = 20 - static_cast<int32_t>((p >> 8) & 0xF);
      }
      const uint32_t state = guest_r32(kRandomState);
      guest_w32(kRandomState, seed);
      reg_call(kAiChoosePlace, carp, words, words + 4, 0x44);
      EXPECT_EQ(guest_r32(kRandomState), state);
      EXPECT_EQ(guest_rs32(words), d) << r.flags << " seed " << seed;
      EXPECT_EQ(guest_rs32(words + 4), std::max(n, 0) & 63) << r.flags << " seed " << seed;
      if (!police && !racer && (r.flags & 0x2400) == 0) {
        EXPECT_EQ(guest_rs32(kAiTrafficWith), with);
        EXPECT_EQ(guest_rs32(kAiTrafficAgainst), against);
      }
    }
  }
}

TEST_F(TrafficPlaceTest, TheReserveParksOutOfSightUntilAPlaceIsFree) {
  FakeRoutine& replace = fake_routine(kAiReplaceCar);
  // The racing cars: car 0 at node 70, car 1 at node 40.
  make_car(0, 1.25, 70, 0);
  make_car(1, 1.25, 40, 1);
  struct Row {
    int32_t number;
    int32_t lead;
    int32_t on_road;   // the parameter: most traffic on the road
    int32_t reserve;   // cars waiting
    uint32_t flags;
    bool released;
  } rows[] = {{4, 79, 4, 3, 0, true},  {4, 78, 4, 3, 0, false}, {4, 100, 4, 2, 0, false},
              {4, 100, 0, 6, 0, false}, {4, 100, 4, 3, plan_car::kRacer, false}, {2, 50, 4, 3, 0, true}};
  for (const Row& r : rows) {
    guest_w32(test_car(0) + car::kNode, x86_u32(r.lead));
    const uint32_t carp = make_car(6, 1.25, 33, r.number);
    set_flags(carp, r.flags);
    guest_w32(carp + car::kMotionKind, 6);
    guest_w32(carp + car::kBody + body::kDriverCountdown, 3);
    guest_w32(kAiParams + ai_params::kTrafficOnRoad, x86_u32(r.on_road));
    guest_w32(kAiReserveCount, x86_u32(r.reserve));
    const size_t before = replace.calls.size();
    for (int step = 0; step < 3; ++step) reg_call(kAiMotionReserve, carp, 6, 0x33, 0x44);
    // Parked out of sight, high above node 1.
    EXPECT_EQ(i32(carp, car::kNode), 1);
    EXPECT_EQ(i32(carp, car::kTrackPosition), 1);
    EXPECT_EQ(i32(carp, car::kPosition), 0x80000);
    EXPECT_EQ(i32(carp, car::kPosition + 4), r.number * 0xA0000 + 0xC80000);
    EXPECT_EQ(i32(carp, car::kPosition + 8), 0x80000);
    if (r.released) {
      EXPECT_EQ(i32(carp, car::kMotionKind), 3) << r.number << " " << r.lead;
      EXPECT_EQ(guest_rs32(kAiReserveCount), r.reserve - 1);
      ASSERT_EQ(replace.calls.size(), before + 1);
      EXPECT_EQ(replace.calls.back().regs.eax, carp);
    } else {
      EXPECT_EQ(i32(carp, car::kMotionKind), 6) << r.number << " " << r.lead;
      EXPECT_EQ(i32(carp, car::kBody + body::kDriverCountdown), 1);
      EXPECT_EQ(replace.calls.size(), before);
    }
  }
  // Traffic in the reserve follows zone 1 when the racing cars are early on the road and the draw
  // says so; a draw that leaves bit 8 clear keeps slot 0.
  guest_w32(test_car(0) + car::kNode, 50);
  int slot1 = 0;
  for (uint32_t seed = 1; seed < 60; ++seed) {
    const uint32_t carp = make_car(6, 1.25, 33, 5);
    guest_w32(carp + car::kBody + body::kDriverCountdown, 10);
    guest_w32(kRandomState, seed);
    const uint32_t p = ref_random();
    guest_w32(kRandomState, seed);
    reg_call(kAiMotionReserve, carp, 6);
    EXPECT_EQ(guest_r32(carp + car::kZoneSlot), (p & 0x100) != 0 ? 1u : 0u);
    slot1 += (p & 0x100) != 0;
  }
  EXPECT_GT(slot1, 0);
}

TEST_F(TrafficPlaceTest, PuttingACarOnTheRoadAndIntoTheReserve) {
  const uint32_t car0 = make_car(0, 1.25, 30, 0);
  guest_w32(car0 + car::kSpeedShown, x86_u32(fx(20)));
  zone(0, 20, 50, 0);
  for (bool oncoming : {false, true}) {
    for (uint32_t reserve : {0u, 1u}) {
      const uint32_t carp = make_car(4, 0, 0, 6);
      guest_w32(carp + car::kLap, 2);
      guest_w32(carp + car::kYawRate, 0x1234);
      guest_w32(carp + car::kSteering, 0x1234);
      guest_w32(carp + car::kTargetYaw, 0x1234);
      guest_w32(carp + car::kBody + body::kCrashTimer, 9);
      // The road frame the faked placement leaves: node 40's point and frame.
      on_road_->body = [carp](GuestCpuState&) {
        car_write_vec3(carp + car::kRoadPoint, {{0, 0, 240 << 16}});
      };
      guest_w32(kAiReserveCount, 2);
      guest_w32(kRandomState, 77);
      const uint32_t p1 = ref_random();                        // the first grip
      const int32_t v = fx(20) / 2 + 0x29AA68 / 2;            // the first speeds
      const uint32_t p2 = ref_random();                        // the lane's z jitter
      const uint32_t p3 = ref_random();                        // the second grip
      const uint32_t p4 = ref_random();                        // the reserve wait
      const int32_t grip1 = guest_rs32(kAiParams + ai_params::kGripFactors + ((p1 >> 6) & 0xC));
      int32_t want_speed = std::max(ref_rmul(v, grip1), v - 0xD6666);
      if (want_speed < 0x8E667) want_speed = 0x8E666;
      const size_t biases = bias_->calls.size();
      guest_w32(kRandomState, 77);
      reg_call(kAiPutCarOnRoad, carp, 40, oncoming ? 0 : 1, x86_u32(oncoming ? fx(-3.75) : fx(3.75)), {reserve});
      EXPECT_EQ(i32(carp, car::kNode), 40);
      EXPECT_EQ(i32(carp, car::kTrackPosition), 4 * 16 + 40);
      EXPECT_EQ(guest_r32(carp + car::kBody + body::kGripFactor), guest_r32(kAiParams + ai_params::kGripFactors + ((p3 >> 6) & 0xC)));
      ASSERT_EQ(bias_->calls.size(), biases + 1);
      EXPECT_EQ(bias_->calls.back().regs.eax, carp);
      EXPECT_EQ(i32(carp, car::kYawRate), 0);
      EXPECT_EQ(i32(carp, car::kSteering), 0);
      EXPECT_EQ(i32(carp, car::kTargetYaw), 0);
      EXPECT_EQ(i32(carp, car::kBody + body::kCrashTimer), 0);
      EXPECT_EQ(i32(carp, car::kBody + body::kDriverWord), 160);
      EXPECT_EQ(i32(carp, car::kTargetLateral), oncoming ? fx(-3.75) : fx(3.75));
      // The lane: the road point, z jittered by 0 .. 1, moved sideways by the target.
      EXPECT_EQ(i32(carp, car::kPosition), fx(oncoming ? -3.75 : 3.75));
      EXPECT_EQ(i32(carp, car::kPosition + 8), (240 << 16) + static_cast<int32_t>((p2 >> 8) & 0xFFFF));
      if (!oncoming) {
        EXPECT_EQ(i32(carp, car::kRoadSpeed), want_speed);
        EXPECT_EQ(i32(carp, car::kTargetSpeed), want_speed);
        EXPECT_EQ(plan_flags_of(carp) & plan_car::kOncoming, 0u);
        EXPECT_EQ(i32(carp, car::kOrientation), 0x10000);
      } else {
        EXPECT_EQ(i32(carp, car::kRoadSpeed), -0x136666);  // the zone car stands: 19.4 against the race
        EXPECT_NE(plan_flags_of(carp) & plan_car::kOncoming, 0u);
        EXPECT_EQ(i32(carp, car::kOrientation), -0x10000);      // turned half a turn
        EXPECT_EQ(i32(carp, car::kOrientation + 16), 0x10000);  // the up row kept
        EXPECT_EQ(i32(carp, car::kOrientation + 32), -0x10000);
      }
      if (reserve != 0) {
        EXPECT_EQ(i32(carp, car::kMotionKind), 6);
        EXPECT_EQ(guest_r32(carp + car::kBody + body::kDriverCountdown), ((((p4 >> 8) & 0xFFFF) * 500u) >> 16) + 1);
        EXPECT_EQ(guest_rs32(kAiReserveCount), 3);
      } else {
        EXPECT_EQ(i32(carp, car::kMotionKind), 3);
        EXPECT_EQ(guest_rs32(kAiReserveCount), 2);
      }
    }
  }
  // A negative longest wait is held to 0: the car waits one step, never forever.
  guest_w32(kAiParams + ai_params::kReserveWait, 0xFFFFFF00u);
  const uint32_t carp = make_car(4, 0, 0, 6);
  reg_call(kAiPutCarOnRoad, carp, 40, 1, 0, {1});
  EXPECT_EQ(guest_r32(carp + car::kBody + body::kDriverCountdown), 1u);
  // Human players' cars and police cars never go to the reserve.
  const uint32_t police = make_car(2, 0, 0, 2);
  set_flags(police, plan_car::kPolice);
  reg_call(kAiPutCarOnRoad, police, 40, 1, 0, {1});
  EXPECT_EQ(i32(police, car::kMotionKind), 3);
}

TEST_F(TrafficPlaceTest, GridPlacesEndOfPursuitAndGrip) {
  guest_w32(kRacingCars, 8);
  guest_w32(kSecondPlayerModel, 0);
  const uint32_t words = 0x3C00000;
  for (int32_t g = 0; g < 8; ++g) {
    const uint32_t carp = make_car(1 + static_cast<uint32_t>(g % 7), 0, 0, 1);
    set_flags(carp, plan_car::kRacer);
    guest_w32(kRaceGridSlots + 4 * (1 + static_cast<uint32_t>(g % 7)), x86_u32(g));
    guest_w32(carp + car::kLateralBias, 0x100);
    reg_call(kAiPlaceOpponentOnGrid, carp, words);
    EXPECT_EQ(guest_rs32(words), 32 - 2 * g);
    EXPECT_EQ(i32(carp, car::kTargetLateral), -fx(2.5) / 2 + (g % 2) * fx(2.5) + 0x100) << g;
  }
  // Two racing cars share node 32 and 28 in pairs; a one-way road shifts a lane right.
  guest_w32(kRacingCars, 2);
  road(0, 40, 40, 48, 48, 0x02);
  const uint32_t carp = make_car(1, 0, 0, 1);
  set_flags(carp, plan_car::kRacer);
  guest_w32(kRaceGridSlots + 4, 3);
  reg_call(kAiPlaceOpponentOnGrid, carp, words);
  EXPECT_EQ(guest_rs32(words), 28);
  EXPECT_EQ(i32(carp, car::kTargetLateral), -fx(2.5) / 2 + fx(2.5) + fx(2.5));
  // Not with a second player's car.
  guest_w32(kSecondPlayerModel, 9);
  guest_w32(words, 77);
  reg_call(kAiPlaceOpponentOnGrid, carp, words);
  EXPECT_EQ(guest_r32(words), 77u);

  // The end of a pursuit.
  const uint32_t car0 = make_car(0, 0, 0, 0), police = make_car(2, 0, 0, 2);
  guest_w32(car0 + car::kFlags372, 0xFFFFFFFFu);
  guest_w32(police + car::kFlags372, 0xFFFFFFFFu);
  guest_w32(kAiPursuitEngaged, 1);
  reg_call(kAiEndPursuit, 0);
  EXPECT_EQ(guest_r32(car0 + car::kFlags372), ~0x12400u);
  EXPECT_EQ(guest_r32(police + car::kFlags372), 0xFF87DBFFu);
  EXPECT_EQ(guest_r32(kAiPursuitEngaged), 0u);
  guest_w32(police + car::kFlags372, 0xFFFFFFFFu);
  reg_call(kAiEndPursuit, 1);
  EXPECT_EQ(guest_r32(police + car::kFlags372), 0xFF87DBFFu);  // +374 bit 3 is word bit 19, in the mask
  guest_w32(kRacePoliceCars, 0);
  guest_w32(police + car::kFlags372, 0xFFFFFFFFu);
  reg_call(kAiEndPursuit, 1);
  EXPECT_EQ(guest_r32(police + car::kFlags372), 0xFFFFFFFFu);

  // The grip draw and the grid row test.
  for (uint32_t seed = 1; seed < 9; ++seed) {
    guest_w32(kRandomState, seed * 1234);
    const uint32_t p = ref_random();
    guest_w32(kRandomState, seed * 1234);
    reg_call(kAiDrawGrip, carp);
    EXPECT_EQ(guest_r32(carp + car::kBody + body::kGripFactor), guest_r32(kAiParams + 56 + ((p >> 6) & 0xC)));
  }
  guest_w32(kRaceGridSlots + 12, 5);
  EXPECT_EQ(reg_call(kAiGridRowTest, 3, 4), 1u);
  EXPECT_EQ(reg_call(kAiGridRowTest, 3, 3), 0u);
}

}  // namespace
