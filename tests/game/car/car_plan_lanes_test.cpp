#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/game/car/car_plan_kit.h"

namespace {

constexpr uint32_t kLanesPlan = 0x3C00000;  // a working record of the tick, for the direct calls

// One other car of a case: nodes ahead, mask of lanes, speed, and what it is.
struct LanesOther {
  int32_t dn;
  uint32_t mask;
  double speed;
  double dz = 0.0;         // metres beyond its node
  uint32_t flags = 0;      // AI flags
  bool active = true;
  int32_t kind = 3;
  int32_t number = 8;      // outside every role range unless said
};
struct LanesCase {
  const char* name;
  int32_t lane;
  int32_t number;          // the planned car's number
  uint32_t flags;          // its AI flags
  double target;
  std::vector<LanesOther> others;
};

struct LanesResult {
  std::array<int32_t, 3> lenient, strict;
  std::array<uint32_t, 3> ahead;
};

class LaneAllowanceTest : public CarPlanKit {
 protected:
  // Lays the case out: the planned car is car 0 at node 20, the others follow in road order
  // sorted by node (oncoming cases walk the order downwards).
  void lay_out(const LanesCase& k) {
    guest_w32(kCarsInRace, 0);
    const uint32_t me = make_car(0, (k.lane - 4) * 2.5 + 1.25, 20, k.number);
    set_flags(me, k.flags);
    speed(me, 5.0);
    guest_w32(me + car::kTargetSpeed, x86_u32(fx(k.target)));
    std::vector<std::pair<int32_t, uint32_t>> by_node{{20, 0}};
    for (uint32_t i = 0; i < k.others.size(); ++i) {
      const LanesOther& o = k.others[i];
      const uint32_t carp = make_car(i + 1, 0, 20 + o.dn, o.number, o.dz);
      speed(carp, o.speed);
      set_flags(carp, o.flags);
      if (!o.active) guest_w8(carp + car::kActiveFlags, 0x03);
      guest_w32(carp + car::kMotionKind, x86_u32(o.kind));
      by_node.push_back({20 + o.dn, i + 1});
    }
    std::stable_sort(by_node.begin(), by_node.end());
    std::vector<uint32_t> ord;
    for (auto& e : by_node) ord.push_back(e.second);
    order(ord);
    for (uint32_t p = 0; p < ord.size(); ++p)
      guest_w32(kLanesPlan + lane_plan::kMasks + 4 * p, ord[p] == 0 ? 1u << k.lane : k.others[ord[p] - 1].mask);
    for (uint32_t j = 0; j < 3; ++j) {
      guest_w32(kLanesPlan + lane_plan::kLenient + 4 * j, x86_u32(fx(k.target)));
      guest_w32(kLanesPlan + lane_plan::kStrict + 4 * j, x86_u32(fx(k.target)));
      guest_w32(kLanesPlan + lane_plan::kAhead + 4 * j, 0);
    }
    guest_w32(kLanesPlan + lane_plan::kClaimed, 0);
  }

  LanesResult run_scan(int32_t lane) {
    const uint32_t ebx = x86_u32(lane);
    caller_pops_call(kAiScanCarsAhead, test_car(0), kLanesPlan + lane_plan::kMasks, ebx, kLanesPlan + lane_plan::kClaimed,
             {kLanesPlan + lane_plan::kLenient, kLanesPlan + lane_plan::kStrict, kLanesPlan + lane_plan::kAhead});
    EXPECT_EQ(cpu.ebx, ebx);
    LanesResult r{};
    for (uint32_t j = 0; j < 3; ++j) {
      r.lenient[j] = guest_rs32(kLanesPlan + lane_plan::kLenient + 4 * j);
      r.strict[j] = guest_rs32(kLanesPlan + lane_plan::kStrict + 4 * j);
      r.ahead[j] = guest_r32(kLanesPlan + lane_plan::kAhead + 4 * j);
    }
    return r;
  }

  // The reference: lane by lane, the first car met in walk order that may be counted and covers
  // the lane; then the traffic and shoulder halvings. Cases keep the planned car slower than
  // 10.0 and off the racing numbers, so the racing rules stay out.
  LanesResult reference(const LanesCase& k) {
    LanesResult r{};
    const int32_t t = fx(k.target);
    r.lenient = {t, t, t};
    r.strict = {t, t, t};
    r.ahead = {0, 0, 0};
    const bool oncoming = (k.flags & plan_car::kOncoming) != 0;
    const bool at_least_one = (k.flags & 0x404) != 0;
    std::vector<std::pair<int32_t, int32_t>> walk;  // (dn, other index) in walk order
    for (int32_t i = 0; i < static_cast<int32_t>(k.others.size()); ++i) walk.push_back({k.others[i].dn, i});
    std::stable_sort(walk.begin(), walk.end());
    if (oncoming) std::reverse(walk.begin(), walk.end());
    const int32_t lanes[3] = {k.lane - 1, k.lane, k.lane + 1};
    for (int j : {1, 0, 2}) {
      if (lanes[j] < 0 || lanes[j] > 7) continue;
      for (auto& [dn, i] : walk) {
        if ((oncoming && dn > 0) || (!oncoming && dn < 0)) continue;  // the other way round the order
        const LanesOther& o = k.others[i];
        if (!o.active || o.kind == 6) continue;
        int32_t dist;
        if (!oncoming) {
          if (dn < 2 && 6.0 * dn + o.dz < 5.0) continue;
          if (dn <= 0 || dn >= 27) continue;
          dist = at_least_one ? std::max(dn - 2, 1) : dn - 2;
        } else {
          if (dn <= -27 || dn > 0) continue;
          dist = dn + 2;
        }
        if ((o.mask & (1u << lanes[j])) == 0) continue;
        r.lenient[j] = fx(o.speed) + dist * 0x50000;
        r.strict[j] = fx(o.speed) + dist * 0x1B6DB;
        r.ahead[j] = test_car(static_cast<uint32_t>(i) + 1);
        break;
      }
    }
    const bool traffic = k.number >= 3 && k.number < 9;  // racing 2 + police 1, traffic 6
    if (traffic && r.ahead[1] != 0) {
      const int32_t dn = k.others[(r.ahead[1] - test_car(1)) / 0x1000].dn;
      if ((oncoming ? -dn : dn) <= 2) {
        r.lenient[1] >>= 1;
        r.strict[1] >>= 1;
        if (t >= fx(k.others[(r.ahead[1] - test_car(1)) / 0x1000].speed))
          for (int j : {0, 2}) r.lenient[j] >>= 1, r.strict[j] >>= 1;
      }
    }
    if (!oncoming) {
      if (k.lane + 1 == 6) r.lenient[2] >>= 1, r.strict[2] >>= 1;       // two lanes each side
      else if (k.lane - 1 == 1) r.lenient[0] >>= 1, r.strict[0] >>= 1;
    }
    return r;
  }
};

TEST_F(LaneAllowanceTest, TheNearestCarAheadInEachLaneSetsItsAllowancesAsTheReference) {
  const uint32_t L3 = 1u << 3, L4 = 1u << 4, L5 = 1u << 5, L2 = 1u << 2;
  const LanesCase cases[] = {
      {"one car three nodes ahead", 4, 9, 0, 30, {{3, L4, 20}}},
      {"one node ahead, 6.5 apart", 4, 9, 0, 30, {{1, L4, 20, 0.5}}},
      {"one node ahead, 4.0 apart: too near to count", 4, 9, 0, 30, {{1, L4, 20, -2.0}}},
      {"two nodes ahead: allowance at its speed", 4, 9, 0, 30, {{2, L4, 20}}},
      {"a nearer car keeps the lane", 4, 9, 0, 30, {{3, L4, 20}, {5, L4, 10}}},
      {"both neighbours", 4, 9, 0, 30, {{4, L3, 12}, {6, L5, 16}}},
      {"a wide car fills three lanes", 4, 9, 0, 30, {{5, L3 | L4 | L5, 18}}},
      {"26 ahead counts, 27 does not", 4, 9, 0, 30, {{26, L4, 20}, {27, L3, 20}}},
      {"inactive and reserve cars do not count", 4, 9, 0, 30, {{3, L4, 20, 0, 0, false}, {4, L4, 20, 0, 0, true, 6}}},
      {"a car behind does not count", 4, 9, 0, 30, {{-3, L4, 20}}},
      {"positive shoulder halves the right lane", 5, 9, 0, 30, {{3, L5, 20}, {4, 1u << 6, 24}}},
      {"negative shoulder halves the left lane", 2, 9, 0, 30, {{3, 1u << 1, 20}}},
      {"pursuing: at least one node", 4, 9, 0x400, 30, {{2, L4, 20}}},
      {"traffic close behind halves its lane", 4, 4, 0, 30, {{2, L4, 20}, {5, L3, 20}}},
      {"traffic slower than the car ahead keeps the neighbours", 4, 4, 0, 15, {{1, L4, 20, 1.0}, {5, L5, 20}}},
      {"traffic three ahead halves nothing", 4, 5, 0, 30, {{3, L4, 20}}},
      {"oncoming: cars at lower nodes", 3, 9, 0x1000, -20, {{-3, L3, -15}, {-1, L2, -10}, {2, L3, -5}}},
      {"oncoming traffic close ahead", 3, 6, 0x1000, -20, {{-2, L3, -15}, {-9, L4, -12}}},
      {"lane 0 has no left lane", 0, 9, 0, 30, {{3, 1u << 0 | 1u << 1, 20}}},
      {"lane 7 has no right lane", 7, 9, 0, 30, {{3, 1u << 7 | 1u << 6, 20}}},
  };
  for (const LanesCase& k : cases) {
    SCOPED_TRACE(k.name);
    lay_out(k);
    const LanesResult got = run_scan(k.lane);
    const LanesResult want = reference(k);
    for (uint32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(got.lenient[j], want.lenient[j]) << "lenient " << j;
      EXPECT_EQ(got.strict[j], want.strict[j]) << "strict " << j;
      EXPECT_EQ(got.ahead[j], want.ahead[j]) << "ahead " << j;
    }
  }
}

TEST_F(LaneAllowanceTest, ARacingCarCloseBehindAFastCarAndTheClosingRule) {
  // A racing car (number 1) with a car 1 node ahead doing 24: its lane becomes 24 - 24/8 = 21.
  LanesCase k{"", 4, 1, 0, 30, {{1, 1u << 4, 24, 2.0}}};
  lay_out(k);
  LanesResult r = run_scan(4);
  EXPECT_EQ(r.lenient[1], fx(24) - (fx(24) >> 3));
  EXPECT_EQ(r.strict[1], fx(24) - (fx(24) >> 3));
  // At 20.0 exactly the rule does not apply: 20 + (1 - 2) x 5.
  k.others[0].speed = 20;
  lay_out(k);
  r = run_scan(4);
  EXPECT_EQ(r.lenient[1], fx(20) - 0x50000);

  // Closing on a racing car (number 0) 5 nodes ahead at 30 against 20, neighbours free: with the
  // rate 30 x 0.25 = 7.5 held to 3.2, 2 x (5 x 10) = 100 > 3.2 x 30 = 96: the lane is closed.
  LanesCase close{"", 4, 9, 0, 40, {{5, 1u << 4, 20, 0, 0, true, 3, 0}}};
  lay_out(close);
  speed(test_car(0), 30);
  r = run_scan(4);
  EXPECT_EQ(r.lenient[1], 0);
  EXPECT_EQ(r.strict[1], 0);
  // Closing at 9.5: 95 < 96: the allowance stands.
  lay_out(close);
  speed(test_car(0), 29.5);
  r = run_scan(4);
  EXPECT_EQ(r.lenient[1], fx(20) + 3 * 0x50000);
  // The gap counts from 3 to 14 nodes: at 50 against 20, 2 x (5 x 30) = 300 > 3.2 x 84 at 14.
  for (int32_t gap : {2, 3, 14, 15}) {
    LanesCase far{"", 4, 9, 0, 100, {{gap, 1u << 4, 20, 1.0, 0, true, 3, 0}}};
    lay_out(far);
    speed(test_car(0), 50);
    r = run_scan(4);
    const int32_t stands = fx(20) + (gap - 2) * 0x50000;
    EXPECT_EQ(r.lenient[1], gap >= 3 && gap <= 14 ? 0 : stands) << gap;
  }
  // Against a car that is not a racing car it stands as well.
  close.others[0].number = 8;
  lay_out(close);
  speed(test_car(0), 30);
  r = run_scan(4);
  EXPECT_EQ(r.lenient[1], fx(20) + 3 * 0x50000);
}

TEST_F(LaneAllowanceTest, AnEmptyRoadOrderIsLeftAlone) {
  LanesCase k{"", 4, 9, 0, 30, {}};
  lay_out(k);
  guest_w32(kCarsInRace, 0);
  const LanesResult r = run_scan(4);
  EXPECT_EQ(r.lenient[1], fx(30));
  EXPECT_EQ(r.ahead[1], 0u);
}

TEST_F(LaneAllowanceTest, ScoresFallByTheShortfallAndTheTargetTakesTheOwnLane) {
  struct Row {
    bool oncoming;
    double t, v;
    std::array<double, 3> l, s;
  };
  const Row rows[] = {
      {false, 30, 25, {{10, 28, 40}}, {{8, 26, 35}}},
      {false, 30, 35, {{40, 40, 40}}, {{31, 33, 36}}},
      {false, 0.5, 0, {{-5, -5, -5}}, {{-5, -5, -5}}},  // the floor -1.3
      {true, -30, -25, {{-10, -28, -40}}, {{-8, -26, -35}}},
      {true, -0.5, 0, {{5, 5, 5}}, {{5, 5, 5}}},  // the ceiling 1.3
  };
  const uint32_t carp = make_car(0, 1.25, 20, 9);
  for (const Row& row : rows) {
    set_flags(carp, row.oncoming ? plan_car::kOncoming : 0);
    const int32_t t = fx(row.t), v = fx(row.v);
    guest_w32(carp + car::kTargetSpeed, x86_u32(t));
    guest_w32(carp + car::kRoadSpeed, x86_u32(v));
    std::array<int32_t, 3> want{};
    for (uint32_t j = 0; j < 3; ++j) {
      const int32_t l = fx(row.l[j]), s = fx(row.s[j]);
      guest_w32(kLanesPlan + lane_plan::kLenient + 4 * j, x86_u32(l));
      guest_w32(kLanesPlan + lane_plan::kStrict + 4 * j, x86_u32(s));
      guest_w32(kLanesPlan + lane_plan::kScores + 4 * j, 0x70000);
      const int32_t sg = row.oncoming ? -1 : 1;  // the mirrored tests
      int64_t score = 0x70000;
      if (sg * (t - l) > 0) score -= int64_t{(sg * (t - l)) >> 8} * 205;
      if (sg * (t - s) > 0) score -= int64_t{(sg * (t - s)) >> 8} * 128;
      if (sg * (v - l) > 0) score -= (sg * (v - l)) / 256 * 256;
      if (sg * (v - s) > 0) score -= int64_t{(sg * (v - s)) >> 8} * 26;
      want[j] = static_cast<int32_t>(score);
    }
    reg_call(kAiScoreLaneSpeeds, carp, kLanesPlan + lane_plan::kLenient, kLanesPlan + lane_plan::kStrict,
             kLanesPlan + lane_plan::kScores);
    for (uint32_t j = 0; j < 3; ++j) EXPECT_EQ(guest_rs32(kLanesPlan + lane_plan::kScores + 4 * j), want[j]) << row.t << " " << j;
    int32_t target = row.oncoming ? std::max(t, fx(row.l[1])) : std::min(t, fx(row.l[1]));
    target = row.oncoming ? std::min(target, 0x14CCC) : std::max(target, static_cast<int32_t>(0xFFFEB334u));
    EXPECT_EQ(i32(carp, car::kTargetSpeed), target) << row.t;
  }
}

TEST_F(LaneAllowanceTest, TheLateralRateAndTheLaneChangeCap) {
  const uint32_t carp = make_car(0, 1.25, 20, 9);
  // Lateral rate: b x 0.25 held to 3.2, by the sign of a; a racing opponent uses its profile.
  struct Rate {
    uint32_t flags;
    int32_t a, b, want;
  } rates[] = {{0, 1, fx(8), fx(2)}, {0, 0, fx(8), -fx(2)}, {0, 5, fx(20), 0x33333}, {0, -1, fx(20), -0x33333},
               {plan_car::kRacer, 1, fx(8), fx(4)}, {plan_car::kRacer, 1, fx(40), fx(5)}};
  const uint32_t profile = make_profile(0);
  guest_w32(profile + ai_profile::kLateralRateGain, 0x8000);
  guest_w32(profile + ai_profile::kLateralRateCap, 0x50000);
  for (const Rate& r : rates) {
    set_flags(carp, r.flags);
    EXPECT_EQ(x86_i32(reg_call(kAiLateralRate, carp, x86_u32(r.a), x86_u32(r.b), 0x77)), r.want) << r.a << " " << r.b;
    EXPECT_EQ(cpu.ecx, 0x77u);
  }
  set_flags(carp, 0);

  // The lane change: the car ahead in its lane, 4 track positions below the car's (gap 4):
  // D = 24, dv = 10, dy = 2.5, r = 20 x 0.25 = 5 held to 3.2:
  // 10 x 2.5 x 1.2 = 30 < 24 x 3.2 = 76.8: the new lane's allowance is taken.
  const uint32_t f = make_car(1, 1.25, 24, 9);
  guest_w32(f + car::kTrackPosition, 16);
  speed(carp, 20);
  speed(f, 10);
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(30)));
  guest_w32(carp + car::kTargetLateral, x86_u32(fx(3.75)));
  guest_w32(kLanesPlan + lane_plan::kAhead + 4, f);
  const double lenient[3] = {12, 18, 26};
  for (uint32_t j = 0; j < 3; ++j) guest_w32(kLanesPlan + lane_plan::kLenient + 4 * j, x86_u32(fx(lenient[j])));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 5, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(26));
  // To the left: lane 3, allowance 12.
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(30)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 3, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(12));
  // Far off sideways (dy = 10): 10 x 10 x 1.2 = 120 > 76.8: the own lane's 18.
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(30)));
  guest_w32(carp + car::kTargetLateral, x86_u32(fx(11.25)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 5, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(18));
  // A car 4 positions above the car's counts round the road: gap -4 + 64, D = 360: the new lane.
  guest_w32(f + car::kTrackPosition, 24);
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(30)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 5, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(26));
  guest_w32(f + car::kTrackPosition, 16);
  // A crashed car ahead, or none: the own lane.
  guest_w32(carp + car::kTargetLateral, x86_u32(fx(3.75)));
  guest_w32(f + car::kMotionKind, 4);
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(30)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 5, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(18));
  // A target already below the allowance stays; the floor holds.
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(10)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 4, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(10));
  guest_w32(kLanesPlan + lane_plan::kLenient + 4, x86_u32(fx(-3)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 4, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(guest_r32(carp + car::kTargetSpeed), 0xFFFEB334u);
  // Oncoming: the target rises to the allowance and is held to 1.3.
  set_flags(carp, plan_car::kOncoming);
  guest_w32(carp + car::kTargetSpeed, x86_u32(fx(-30)));
  guest_w32(kLanesPlan + lane_plan::kLenient + 4, x86_u32(fx(-18)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 4, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), fx(-18));
  guest_w32(kLanesPlan + lane_plan::kLenient + 4, x86_u32(fx(5)));
  caller_pops_call(kAiLaneChangeSpeed, carp, kLanesPlan + lane_plan::kAhead, 4, 4, {kLanesPlan + lane_plan::kLenient});
  EXPECT_EQ(i32(carp, car::kTargetSpeed), 0x14CCC);
}

}  // namespace
