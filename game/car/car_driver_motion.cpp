// The motion step of a computer-driven car on the road (motion kind 3), its empty input routine
// and the rebound from the road edge.
#include <algorithm>

#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

int32_t motion_r(uint32_t carp, uint32_t f) { return guest_rs32(carp + f); }
void motion_w(uint32_t carp, uint32_t f, int32_t v) { guest_w32(carp + f, x86_u32(v)); }

bool motion_in_zone(GuestCpuState& c, uint32_t carp) {
  return car_call_eax(c, kAiTrafficZoneOfNode, guest_r32(carp + car::kNode), kAiMotionDrive) != 0;
}

// The orientation turned about the vertical by `angle`: R = rotate_y(angle), orientation = R x
// orientation.
void motion_turn(GuestCpuState& c, uint32_t carp, int32_t angle) {
  GuestFrame frame(c, 36);
  const uint32_t r = frame.at(0);
  c.eax = r;
  c.edx = x86_u32(angle);
  call(c, kRotateY, kAiMotionDrive);
  car_call_3(c, kMatrixMultiply, carp + car::kOrientation, r, carp + car::kOrientation, kAiMotionDrive);
}

// The sum of shifts that moves a position by about v / 24.1 in one step.
int32_t motion_step_of(int32_t v) {
  return car_wrap_add(car_wrap_add(v >> 5, v >> 9), car_wrap_add(v >> 7, v >> 11));
}

}  // namespace

// The height of the car above the road plane of its node, and the car put back onto that plane.
int32_t ai_height_above_road(GuestCpuState& c, uint32_t carp, uint32_t from) {
  const CarVec3 pos = car_read_vec3(carp + car::kPosition), point = car_read_vec3(carp + car::kRoadPoint);
  GuestFrame frame(c, 12);
  const uint32_t p = frame.at(0);
  car_write_vec3(p, {{car_wrap_sub(pos.v[0], point.v[0]), car_wrap_sub(pos.v[1], point.v[1]),
                      car_wrap_sub(pos.v[2], point.v[2])}});
  car_call_3(c, kDot3, p, carp + car::kRoadUp, 0, from);
  return x86_i32(c.eax);
}
void ai_drop_onto_road(uint32_t carp, int32_t h) {
  CarVec3 pos = car_read_vec3(carp + car::kPosition);
  const CarVec3 up = car_read_vec3(carp + car::kRoadUp);
  for (int j = 0; j < 3; ++j) pos.v[j] = car_wrap_sub(pos.v[j], car_coarse_mul(h, up.v[j]));
  car_write_vec3(carp + car::kPosition, pos);
}

void ai_input_none(GuestCpuState& c) { ret(c); }

void ai_rebound_from_edge(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const CarVec3 l = car_read_vec3(carp + car::kRoadLateral);
  int32_t vx = motion_r(carp, car::kVelocity), vz = motion_r(carp, car::kVelocity + 8);
  const int32_t offset = motion_r(carp, car::kLateralOffset);
  auto normal = [&]() { return car_wrap_add(car_coarse_mul(vz, l.v[2]), car_coarse_mul(vx, car_wrap_neg(l.v[0]))); };
  int32_t j = fx_round_mul(normal(), 81920);
  if ((j > 0 && offset < 0) || (j < 0 && offset > 0)) j = 0;
  vx = car_wrap_add(vx, fx_round_mul(j, l.v[0]));
  vz = car_wrap_sub(vz, fx_round_mul(j, l.v[2]));
  const int32_t n2 = normal();
  if (offset > 0 && n2 >= -0xFFFF) {
    vx = car_wrap_add(vx, l.v[0]);
    vz = car_wrap_sub(vz, l.v[2]);
  }
  if (offset < 0 && n2 <= 0xFFFF) {
    vx = car_wrap_sub(vx, l.v[0]);
    vz = car_wrap_add(vz, l.v[2]);
  }
  motion_w(carp, car::kVelocity, vx);
  motion_w(carp, car::kVelocity + 8, vz);
  ret(c);
}

void ai_motion_drive(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t entry = kAiMotionDrive;
  const uint32_t carp = c.eax, index = c.edx;
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  const bool opp = (guest_r8(carp + car::kFlags372) & drv::kOpponentBit) != 0;
  const bool police = (guest_r8(carp + car::kFlags372) & drv::kPoliceBit) != 0;
  const bool against = (guest_r8(carp + car::kFlags373) & drv::kAgainstBit) != 0;
  const int32_t align_reset = opp ? drv_body::kAlignResetOpponent : drv_body::kAlignResetOther;
  const int32_t yaw_step = opp ? 0x23333 : 0x13333;
  const int32_t countdown_at_entry = guest_rs32(b + drv_body::kDecisionCountdown);

  // 1. The speed estimate of a racing opponent.
  if (opp) {
    const int32_t ax = x86_abs32(motion_r(carp, car::kVelocity)), az = x86_abs32(motion_r(carp, car::kVelocity + 8));
    motion_w(carp, car::kSpeedShown, car_wrap_add(std::max(ax, az), std::min(ax, az) >> 2));
  }
  // 2. Orientation held in the record; the traffic check.
  motion_w(carp, car::kOrientationValid, 1);
  if (!(opp && motion_r(carp, car::kTrackPosition) > 1)) car_call_eax(c, kAiTrafficCheck, carp, entry);

  // 3. A new node: the road frame, the orientation from it, a decision in this step.
  c.eax = carp;
  c.edx = index;
  call(c, kRaceUpdateLapProgress, entry);
  if (c.eax != 0) {
    car_call_eax(c, kPlaceCarOnRoad, carp, entry);
    CarMat3 m = car_read_mat3(carp + car::kRoadLateral);
    if (against)
      for (int i : {0, 1, 2, 6, 7, 8}) m.m[i] = car_wrap_neg(m.m[i]);
    car_write_mat3(carp + car::kOrientation, m);
    if (motion_r(carp, car::kSteering) != 0) motion_turn(c, carp, motion_r(carp, car::kSteering));
    guest_w32(b + drv_body::kDecisionCountdown, 0);
  }
  const uint32_t node = ai_node_address(guest_r32(carp + car::kNode));

  // 4. Slide values, and the crash from too large a yaw deviation.
  motion_w(carp, car::kRearSkid, 0);
  motion_w(carp, car::kFrontSkid, 0);
  if (motion_r(carp, car::kSteering) != 0) {
    if (!motion_in_zone(c, carp)) {
      motion_w(carp, car::kSteering, 0);
      motion_w(carp, car::kTargetYaw, 0);
      motion_w(carp, car::kYawRate, 0);
    }
    const int32_t yaw = motion_r(carp, car::kSteering), target = motion_r(carp, car::kTargetYaw);
    if (x86_abs32(car_wrap_sub(yaw, target)) >= 0xA0001 && x86_abs32(motion_r(carp, car::kRoadSpeed)) > 0x90000) {
      const int32_t lane = ai_lane_of(node, motion_r(carp, car::kLateralOffset));
      const bool outer = lane <= ai_leftmost_lane(node) || lane >= ai_rightmost_lane(node);
      motion_w(carp, car::kRearSkid, outer ? 1032 : 1025);
      motion_w(carp, car::kFrontSkid, car_wrap_mul(x86_abs32(car_wrap_sub(target, yaw)), 20));
    }
    const bool wide = (guest_r32(carp + car::kFlags372) & (0x04u | drv::kPoliceStateBit10)) != 0;
    const int32_t limit = wide ? 0x200000 : 0x160000;
    if (x86_abs32(yaw) > limit && (guest_r8(carp + car::kFlags374) & drv::kNoYawCrashBit) == 0) {
      car_call_eax(c, kCarStartCrash, carp, entry);
      if (police) {
        if (motion_in_zone(c, carp)) car_call_eax(c, kReplayAddHighlightScore, 82, entry);
        car_call_eax(c, kAiEndPursuit, 0, entry);
      }
      // The crash model owns the car from its next step; this step still ends as for any car.
    }
  }

  // 5. The alignment countdown.
  {
    const int32_t yaw = motion_r(carp, car::kSteering);
    if (yaw != motion_r(carp, car::kTargetYaw) && x86_abs32(yaw) <= 0xEFFFF && motion_r(carp, car::kOnGround) != 0) {
      const int32_t a = guest_rs32(b + drv_body::kAlignCountdown);
      if (a > 0) guest_w32(b + drv_body::kAlignCountdown, x86_u32(a - 1));
    } else {
      guest_w32(b + drv_body::kAlignCountdown, x86_u32(align_reset));
    }
  }
  // 6. No yaw deviation at the start of the race.
  if (motion_r(carp, car::kTrackPosition) <= 149) {
    motion_w(carp, car::kYawRate, 0);
    motion_w(carp, car::kSteering, 0);
    motion_w(carp, car::kTargetYaw, 0);
  }
  // 7. The yaw deviation follows its rate.
  if (motion_r(carp, car::kYawRate) != 0) {
    if (x86_abs32(motion_r(carp, car::kYawRate)) > 0x12C0000 || x86_abs32(motion_r(carp, car::kSteering)) > 0x12C0000) {
      motion_w(carp, car::kYawRate, 0);
      motion_w(carp, car::kSteering, 0);
    }
    const int32_t turn = fx_round_mul(motion_r(carp, car::kYawRate), 1092);
    motion_w(carp, car::kSteering, car_wrap_add(motion_r(carp, car::kSteering), turn));
    motion_turn(c, carp, turn);
  }
  // 8. The yaw deviation relaxes toward its target.
  {
    const int32_t w = motion_r(carp, car::kSteering), t = motion_r(carp, car::kTargetYaw);
    const int32_t s = x86_abs32(motion_r(carp, car::kRoadSpeed));
    int32_t r = motion_r(carp, car::kYawRate);
    if (w == t) {
      r = 0;
      motion_w(carp, car::kSteering, t);
    } else if (w > t) {
      if (r < 1) {
        if (s >= 0x30001) {
          r = car_wrap_mul(w, -9);
          if (w < car_wrap_add(t, 0x30000)) {
            r = 0;
            motion_w(carp, car::kSteering, t);
          }
        }
      } else {
        r = car_wrap_sub(r, yaw_step);
      }
    } else {
      if (r < 0) {
        r = car_wrap_add(r, yaw_step);
      } else if (s >= 0x30001) {
        r = car_wrap_mul(w, -9);
        if (car_wrap_sub(t, 0x30000) < w) {
          r = 0;
          motion_w(carp, car::kSteering, t);
        }
      }
    }
    motion_w(carp, car::kYawRate, r);
  }
  // 9. The driving decision when its countdown has run out.
  if (guest_rs32(b + drv_body::kDecisionCountdown) == 0) {
    c.eax = carp;
    c.edx = x86_u32(countdown_at_entry);
    call(c, kAiDrivingDecision, entry);
  }
  guest_w32(b + drv_body::kDecisionCountdown, guest_r32(b + drv_body::kDecisionCountdown) - 1u);
  // 10. On an open road a car in an outer lane of a zone slows a little.
  if (guest_r32(kTsCircuit) == 0 && motion_in_zone(c, carp)) {
    const int32_t lane = ai_lane_of(node, motion_r(carp, car::kLateralOffset));
    if ((lane == ai_leftmost_lane(node) || lane == ai_rightmost_lane(node)) && motion_r(carp, car::kTrackPosition) > 70)
      motion_w(carp, car::kRoadSpeed, car_wrap_mul(motion_r(carp, car::kRoadSpeed) >> 8, 255));
  }
  // 11. The road edges.
  {
    const int32_t offset = motion_r(carp, car::kLateralOffset);
    if (offset < ai_left_edge(node) || offset > ai_right_edge(node)) {
      if (motion_in_zone(c, carp)) {
        if (motion_r(carp, car::kLateralBias) < -0x40000) {
          for (uint32_t f : {car::kTargetSpeed, car::kRoadSpeed, car::kVelocity, car::kVelocity + 4, car::kVelocity + 8})
            motion_w(carp, f, 0);
        } else {
          car_call_eax(c, kAiReboundFromEdge, carp, entry);
        }
      } else {
        motion_w(carp, car::kSteering, 0);
        motion_w(carp, car::kTargetYaw, 0);
      }
    }
  }
  // 12. Gravity while airborne.
  if (motion_r(carp, car::kOnGround) == 0) motion_w(carp, car::kVelocity + 4, car_wrap_sub(motion_r(carp, car::kVelocity + 4), 26680));
  // 13. The position (x runs against the stored x velocity).
  {
    CarVec3 pos = car_read_vec3(carp + car::kPosition);
    const CarVec3 v = car_read_vec3(carp + car::kVelocity);
    pos.v[0] = car_wrap_sub(pos.v[0], motion_step_of(v.v[0]));
    pos.v[1] = car_wrap_add(pos.v[1], motion_step_of(v.v[1]));
    pos.v[2] = car_wrap_add(pos.v[2], motion_step_of(v.v[2]));
    car_write_vec3(carp + car::kPosition, pos);
  }
  // 14. Back onto the road plane while the alignment countdown runs.
  {
    const int32_t a = guest_rs32(b + drv_body::kAlignCountdown);
    if (a != 0 && a != align_reset) ai_drop_onto_road(carp, ai_height_above_road(c, carp, entry));
  }
  c.eax = carp;
  ret(c);
}
