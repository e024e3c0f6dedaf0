// The driving decision of a computer-driven car: speed toward the target speed, lateral speed
// toward the target lateral position, target yaw, velocity, ground contact and the next
// decision's countdown; and the test whether a human player can see a car.
#include <algorithm>

#include "game/car/car_calls.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/arith.h"
#include "host/runtime/log.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

// Computes a computer car's speed, lateral velocity, target yaw and velocity once per decision
// period, not on each motion step. ai_motion_drive calls it when the decision countdown reaches
// zero, then moves the car by the stored velocity until the next decision. All rates are therefore
// scaled by the steps elapsed since the last decision. The visibility tests at the end compare
// node numbers along the track, and the decision uses them to choose whether an opponent may leave
// the ground.
int32_t decide_r(uint32_t a) { return guest_rs32(a); }
void decide_w(uint32_t a, int32_t v) { guest_w32(a, x86_u32(v)); }

// The yaw factor rules: the code address named by the table entry and its factor.
struct DecideYawRule {
  uint32_t address;
  int32_t factor;
};
// Read as 16.16 the factors run from 1.0 up to 1.55 and down to 0.3; they scale lateral velocity
// into target yaw.
constexpr DecideYawRule kDecideYawRules[] = {
    {0x46FC83, 0x10000}, {0x46FC8A, 101580}, {0x46FC91, 88473}, {0x46FC98, 72089},
    {0x46FC9F, 52428},   {0x46FCA6, 32768},  {0x46FCAD, 19660},
};

// A table entry that names none of the seven rules gives the factor 0, as the speeds beyond the
// table do; logged once for each such address.
void decide_unknown_yaw_rule(uint32_t u, uint32_t rule) {
  static bool any = false;
  static uint32_t logged = 0;
  if (any && rule == logged) return;
  any = true;
  logged = rule;
  host_log("car: the yaw factor table entry %u names 0x%08X, none of the seven rules: factor 0", u, rule);
}

}  // namespace

void ai_driving_decision(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t entry = kAiDrivingDecision;
  const uint32_t carp = c.eax;
  const int32_t w_entry = x86_i32(c.edx);
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  const uint8_t role = guest_r8(carp + car::kFlags372);
  const bool opp = (role & drv::kOpponentBit) != 0;
  const bool against = (guest_r8(carp + car::kFlags373) & drv::kAgainstBit) != 0;
  // The inverse is 65536 / period, rounded down (65536 / 6 = 10922), so the two must be changed
  // together.
  int32_t period = 8, inverse = 8192;
  if ((role & drv::kPoliceBit) != 0) {
    period = 6;
    inverse = 10922;
  } else if (opp) {
    period = 4;
    inverse = 0x4000;
  }
  // The caller passes the countdown as it stood when its step began. A new node can force a
  // decision early: with period 8 and 3 left, 5 steps have passed and the speed changes by 5
  // steps' worth.
  const int32_t steps = car_wrap_sub(period, w_entry);
  const int32_t align = guest_rs32(b + drv_body::kAlignCountdown);
  const int32_t align_reset = opp ? drv_body::kAlignResetOpponent : drv_body::kAlignResetOther;
  // Aligning means the countdown has started but not run out; both 0 and the full reset value
  // count as not aligning.
  const bool aligning = align != 0 && align != align_reset;
  const uint32_t node = ai_node_address(guest_r32(carp + car::kNode));

  // 1. Gains from the speed gain table.
  const int32_t g = std::min(x86_abs32(decide_r(carp + car::kRoadSpeed) >> 16), 98);
  int32_t gain_a = decide_r(carp + car::kSpeedGains + 4 * static_cast<uint32_t>(g));
  int32_t gain_b = decide_r(carp + car::kSpeedGains + 4 * static_cast<uint32_t>(g + 1));
  // 2. The catch-up factor of a racing opponent.
  int32_t rate = 45875;
  if (opp) {
    const uint32_t lead = guest_r32(kAiLeadingHumanCar);
    const uint32_t lead_kind = guest_r32(lead + car::kMotionKind);
    const bool skip = (decide_r(lead + car::kSpeedShown) <= 0x1FFFF && lead_kind == kMotionTrack) || lead_kind == kMotionCrash;
    if (!skip) {
      const int32_t d = car_wrap_sub(decide_r(carp + car::kTrackPosition), decide_r(lead + car::kTrackPosition));
      // The lead in track position picks one of 21 entries: level gives 10, 57 ahead gives 15, and
      // 110 or more ahead gives 20. The division truncates toward zero, so -9 to 9 all share entry
      // 10.
      const int32_t k = d < -109 ? 0 : d < 110 ? d / 10 + 10 : 20;
      const uint32_t ladder = guest_rs32(kRaceType) == 1 ? ai_params::kLadderFactorHeadToHead : ai_params::kLadderFactorOther;
      const int32_t f = decide_r(kAiParams + ladder + 4 * static_cast<uint32_t>(k));
      gain_a = fx_round_mul(gain_a, f);
      gain_b = fx_round_mul(gain_b, f);
    }
    rate = decide_r(kAiOpponentSlowdown);
  }
  // 3. No gain in the air or before the start.
  if (decide_r(carp + car::kOnGround) == 0) {
    // With both rates at zero an airborne car neither brakes nor accelerates, though the yaw loss
    // below can still slow it.
    rate = 0;
    gain_b = 0;
  }
  if (guest_rs32(kRaceClock) < 310) gain_b = 0;
  // 4. The speed lost while the car is turned away.
  const int32_t yaw = decide_r(carp + car::kSteering), target_yaw = decide_r(carp + car::kTargetYaw);
  int32_t yaw_loss = 0;
  // The speed test is signed, so a car with negative road speed loses nothing here. A deviation of
  // 0x80000 costs an opponent 8 * 3276 = 26208 and other cars 8 * 5957 = 47656.
  if (!(x86_abs32(car_wrap_sub(target_yaw, yaw)) < 0x60001 || decide_r(carp + car::kRoadSpeed) < 0x70001))
    yaw_loss = car_wrap_mul(x86_abs32(car_wrap_sub(yaw, target_yaw)) >> 16, opp ? 3276 : 5957);
  // 5. May the car accelerate; the acceleration lock timer.
  bool may = true;
  const int32_t lateral = decide_r(carp + car::kLateralOffset);
  // Outside a traffic zone neither the edges nor the lock matter. The lock is read here before the
  // timer below moves it.
  if (car_call_eax(c, kAiTrafficZoneOfNode, guest_r32(carp + car::kNode), entry) != 0)
    may = lateral >= ai_left_edge(node) && lateral <= ai_right_edge(node) && decide_r(b + drv_body::kAccelLock) < 1;
  {
    // A positive lock counts down once per decision; on reaching 0 it jumps to -20 and is raised
    // to -19 in the same pass, then climbs back to 0. Negative values do not block acceleration.
    int32_t lock = decide_r(b + drv_body::kAccelLock);
    if (lock > 0) {
      --lock;
      if (lock == 0) lock = -20;
    }
    if (lock < 0) ++lock;
    decide_w(b + drv_body::kAccelLock, lock);
  }
  // 6. The speed.
  int32_t v = decide_r(carp + car::kRoadSpeed);
  const int32_t t = decide_r(carp + car::kTargetSpeed);
  const int32_t dec = car_wrap_mul(steps, rate), inc = car_wrap_mul(steps, gain_b);
  // For a car driving against the road the signs are mirrored: gaining speed lowers v toward t,
  // and slowing raises it.
  if (against) {
    if (v < t) {
      v = std::min(car_wrap_add(v, dec), t);
    } else if (gain_a == 0) {
      v = car_wrap_add(v, dec);
    } else if (may) {
      v = car_wrap_sub(v, inc);
      if (v < t) v = t;
    }
  } else {
    if (t < v) {
      v = std::max(car_wrap_sub(v, dec), t);
      // The brake value is set when v, already reduced, is still more than 0xA0000 above the
      // target. Accelerating decisions release it by 4 at a time: 17, 13, 9, 5, 1, 0.
      if (opp && guest_r32(carp + car::kMotionKind) == kMotionComputer && t < car_wrap_sub(v, 0xA0000))
        decide_w(carp + car::kBrake, 17);
    } else if (gain_a == 0) {
      v = car_wrap_sub(v, dec);
    } else if (may) {
      v = std::min(car_wrap_add(v, inc), t);
      if (opp) decide_w(carp + car::kBrake, std::max(car_wrap_sub(decide_r(carp + car::kBrake), 4), 0));
    }
  }
  if (yaw_loss != 0) {
    // The loss pulls v toward zero from either side and stops there, so it can't reverse the car.
    if (x86_abs32(v) < yaw_loss) {
      v = 0;
    } else {
      v = v > 0 ? car_wrap_sub(v, yaw_loss) : car_wrap_add(v, yaw_loss);
    }
  }
  decide_w(carp + car::kRoadSpeed, v);
  // 7. The top speed record, where the road's racing speed allows it.
  {
    // Cars with index 8 and above share the last record. Four nodes make one chunk with three
    // speed bytes, of which the first, shifted to 16.16, is the highest v that may be recorded.
    const uint32_t index = std::min<uint32_t>(guest_r32(carp + car::kCarIndex), 8);
    const uint32_t top = kCarTimingRecords + kCarTimingBytes * index + kCarTimingTopSpeed;
    const int32_t chunk = decide_r(carp + car::kNode) / 4;
    const uint32_t speeds = guest_r32(kTrackChunkSpeedsPtr) + static_cast<uint32_t>(chunk) * 3u;
    if (decide_r(top) < v && static_cast<int32_t>(static_cast<uint32_t>(guest_r8(speeds)) << 16) >= v) decide_w(top, v);
  }
  // 8. The direction of travel and the velocity along it.
  CarVec3 f;
  // Near its target yaw, or while aligning, the car follows the road's forward axis; otherwise it
  // follows its own. ai_motion_drive reverses that axis for a car driving against the road, so it
  // is negated here to match the sign of v.
  if (aligning || x86_abs32(car_wrap_sub(yaw, target_yaw)) < 0x20000) {
    f = car_read_vec3(carp + car::kRoadForward);
  } else {
    f = car_read_vec3(carp + car::kOrientation + 24);
    if (against)
      for (int j = 0; j < 3; ++j) f.v[j] = car_wrap_neg(f.v[j]);
  }
  CarVec3 vel;
  for (int j = 0; j < 3; ++j) vel.v[j] = car_coarse_mul(v, f.v[j]);
  // 9. Lateral control.
  {
    const int32_t e = car_wrap_sub(decide_r(carp + car::kTargetLateral), lateral);
    const int32_t lane = ai_lane_of(node, lateral);
    const bool inner = lane != ai_leftmost_lane(node) && lane != ai_rightmost_lane(node);
    // In an inner lane, control is skipped when there is no error or the yaw is far off target;
    // lateral velocity and target yaw then keep their old values and no sideways part joins vel.
    // The outermost lanes are steered regardless.
    if (!(inner && (e == 0 || x86_abs32(car_wrap_sub(yaw, target_yaw)) > 0x7FFFF))) {
      c.eax = carp;
      c.edx = x86_u32(e);
      c.ebx = x86_u32(x86_abs32(v));
      call(c, kAiLateralRate, entry);
      int32_t r = x86_i32(c.eax);
      // If the rate would overshoot within one period, it is replaced by about e * 32 / period.
      // For e = 0x10000 and period 8: 256 * 32 * 32 = 0x40000, four times e.
      if (static_cast<uint32_t>(x86_abs32(e)) < (static_cast<uint32_t>(x86_abs32(car_wrap_mul(r, period))) >> 5))
        r = car_wrap_mul(car_wrap_mul(e >> 8, 32), inverse >> 8);
      int32_t q = decide_r(carp + car::kLateralVelocity);
      if (r > q) {
        // Building up speed on the same side takes |r| / 16 per step, while starting from zero or
        // undoing the opposite motion takes 45875. The min and max stop q at r.
        const int32_t step = car_wrap_mul(steps, q > 0 ? x86_abs32(r) >> 4 : 45875);
        q = std::min(car_wrap_add(q, step), r);
      } else if (r < q) {
        const int32_t step = car_wrap_mul(steps, q < 0 ? x86_abs32(r) >> 4 : 45875);
        q = std::max(car_wrap_sub(q, step), r);
      }
      decide_w(carp + car::kLateralVelocity, q);
      const CarVec3 row = car_read_vec3(carp + car::kRoadLateral);
      if (against) {
        decide_w(carp + car::kTargetYaw, 0);
      } else {
        // Each band spans 5 whole units of speed, so 23 falls in band 4. Table entries are code
        // addresses, matched against the known rules for their factor and not called.
        const uint32_t u = static_cast<uint32_t>(x86_abs32(v) >> 16) / 5;
        int32_t factor = 0;
        if (u < kAiYawFactorRuleCount) {
          const uint32_t rule = guest_r32(kAiYawFactorRules + 4 * u);
          bool known = false;
          for (const DecideYawRule& y : kDecideYawRules) {
            if (y.address == rule) {
              factor = y.factor;
              known = true;
            }
          }
          if (!known) decide_unknown_yaw_rule(u, rule);
        }
        decide_w(carp + car::kTargetYaw, fx_round_mul(factor, q));
      }
      for (int j = 0; j < 3; ++j) vel.v[j] = car_wrap_add(vel.v[j], fx_round_mul(row.v[j], q));
    }
  }
  // 10. On the road, or flying over a crest.
  {
    const int32_t h = ai_height_above_road(c, carp, entry);
    // The height test comes first, so visibility is asked just for a car already above the plane.
    // A car failing any condition is put back on the road, however high it is.
    const bool flies = h > 1638 && car_call_eax(c, kAiCarVisible, carp, entry) == 1 &&
                       decide_r(carp + car::kTrackPosition) > 100 && opp && decide_r(carp + car::kRoadSpeed) > 0x1B0000;
    if (flies) {
      decide_w(carp + car::kOnGround, 0);
    } else {
      decide_w(carp + car::kOnGround, 1);
      ai_drop_onto_road(carp, h);
    }
  }
  // 11. The velocity (x stored against the world axis); an airborne car keeps its own.
  if (decide_r(carp + car::kOnGround) == 1) {
    // While aligning, just the vertical part is refreshed and x and z keep their earlier values.
    if (aligning) {
      decide_w(carp + car::kVelocity + 4, vel.v[1]);
    } else {
      decide_w(carp + car::kVelocity, car_wrap_neg(vel.v[0]));
      decide_w(carp + car::kVelocity + 4, vel.v[1]);
      decide_w(carp + car::kVelocity + 8, vel.v[2]);
    }
  }
  // 12. The next decision.
  decide_w(b + drv_body::kDecisionCountdown, period);
  c.eax = carp;
  ret(c);
}

namespace {

bool decide_in_window(uint32_t human, uint32_t carp) {
  const uint32_t mask = guest_r32(kTsNodeMask);
  const int32_t nodes = car_wrap_mul(guest_rs32(kTsChunkCount), 4);
  const int32_t hn = decide_r(human + car::kNode);
  // The window runs from 20 nodes behind the human to 54 ahead. With 1024 nodes, mask 1023 and the
  // human at node 10, s = 1014, e = 64 and the length wraps to 74; node 5 has offset 15 and is
  // inside.
  const int32_t s = x86_i32(x86_u32(car_wrap_sub(hn, 20)) & mask);
  const int32_t e = x86_i32(x86_u32(car_wrap_add(hn, 54)) & mask);
  const int32_t n = decide_r(carp + car::kNode);
  int32_t length = car_wrap_sub(e, s);
  if (e < s) length = car_wrap_add(length, nodes);
  int32_t offset = car_wrap_sub(n, s);
  // Equality also adds a full lap, so the window's first node counts as outside.
  if (s >= n) offset = car_wrap_add(offset, nodes);
  return offset < length;
}

}  // namespace

void ai_in_view_window(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  c.eax = decide_in_window(c.eax, c.edx) ? 1u : 0u;
  ret(c);
}

void ai_car_visible(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  // With no players the loop doesn't run and the answer is 0, meaning not visible.
  const int32_t humans = std::clamp(guest_rs32(kPlayerCount), 0, 8);
  uint32_t seen = 0;
  for (int32_t i = 0; i < humans && seen == 0; ++i) {
    c.eax = guest_r32(kCarTable + 4 * static_cast<uint32_t>(i));
    c.edx = carp;
    call(c, kAiInViewWindow, kAiCarVisible);
    if (c.eax != 0) seen = 1;
    guest_loop_tick();
  }
  c.eax = seen;
  ret(c);
}
