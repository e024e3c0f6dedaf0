/*
 * Seats a car on the road and moves it vertically. The body's forward and side vectors are laid
 * out flat from a heading, road_plane_heights gives their ends the height of the road plane at the
 * car's track node, and those heights become pitch and roll. car_vertical_step runs this chain,
 * then decides whether the car is in the air, just above the road or on it. The pitch and roll
 * routines read the placed vectors from the car record, so car_place_on_track has to run before
 * them.
 */
#include "game/car/car_placement.h"

#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_surface.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "game/lib/crt/crt_text.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "game/lib/r3d/r3d_fixed.h"

namespace {

int32_t placement_rd(uint32_t a) { return guest_rs32(a); }
void placement_wr(uint32_t a, int32_t v) { guest_w32(a, x86_u32(v)); }
int32_t placement_magnitude(int32_t v) { return v < 0 ? car_wrap_neg(v) : v; }

uint32_t node_at(uint32_t index) {
  // The mask wraps the index, so node + 1 is valid at the end of the table: with a mask of 0x3FF,
  // index 0x400 is node 0.
  return guest_r32(kTrackNodeTable) + 36 * (index & guest_r32(kTsNodeMask));
}

// The 3D library's angle of (a, b) in 1024ths of a turn.
int32_t atan_10bit(GuestCpuState& c, int32_t a, int32_t b, uint32_t from) {
  return x86_i32(call_args(c, kFxAtan2_10, from, {x86_u32(a), x86_u32(b)}));
}

void body_vectors(GuestCpuState& c, uint32_t carp, int32_t heading, uint32_t from) {
  // The rotation returns its two results through guest addresses, so they need room on the guest
  // stack; the frame must outlive both calls.
  GuestFrame out(c, 8);
  const int32_t length = placement_rd(carp + car::kBodyLength), width = placement_rd(carp + car::kBodyWidth);
  c.eax = x86_u32(length);
  c.edx = 0;
  c.ebx = x86_u32(heading);
  c.ecx = out.at(0);
  call_stdcall(c, kFxRotateXy, from, {out.at(4)});
  // The y of 0 is a placeholder until road_plane_heights fills it in.
  car_write_vec3(carp + car::kPlacedForward, {{placement_rd(out.at(4)), 0, placement_rd(out.at(0))}});  // (L sin h, 0, L cos h)
  c.eax = x86_u32(width);
  c.edx = 0;
  c.ebx = x86_u32(heading);
  c.ecx = out.at(0);
  call_stdcall(c, kFxRotateXy, from, {out.at(4)});
  car_write_vec3(carp + car::kPlacedSide, {{car_wrap_neg(placement_rd(out.at(0))), 0, placement_rd(out.at(4))}});  // (-W cos h, 0, W sin h)
}

void settle(GuestCpuState& c, uint32_t carp, int32_t d, int32_t t) {
  c.eax = carp;
  c.edx = x86_u32(d);
  c.ebx = x86_u32(t);
  call(c, kCarSettlePitchRoll, kCarVerticalStep);
}

int32_t gravity_step(int32_t e) {
  // 642908 is 9.81 in 16.16, so this is the speed gained in a time step e. For e = 0x800, 1/32, it
  // gives 20090, about 0.307. Quartering e first keeps the product within 32 bits for steps up to
  // about 0.2.
  return car_wrap_mul(static_cast<int32_t>(x86_u32(e) >> 2), 642908) >> 14;
}

// Angle d moves toward target by a quarter of the gap, when it lies further away than that.
int32_t toward(int32_t d, int32_t target) {
  // From 0 toward 100 the angle goes to 25, then 43. The quarter truncates to zero once the gap is
  // under 4, and the angle rests there.
  const int32_t e = placement_magnitude(car_wrap_sub(target, d) / 4);
  const int32_t gap = car_wrap_sub(d, target);
  if (gap > e) return car_wrap_sub(d, e);
  if (gap < car_wrap_neg(e)) return car_wrap_add(d, e);
  return d;
}

}  // namespace

void car_body_vectors(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  body_vectors(c, c.eax, placement_rd(c.eax + car::kAngles + 4), kCarBodyVectors);
  ret(c);
}

// Writes the same two vector fields as car_body_vectors, so whichever ran last decides what the
// pitch and roll routines see.
void car_body_vectors_drawn(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  body_vectors(c, c.eax, placement_rd(c.eax + car::kDrawnHeading), kCarBodyVectorsDrawn);
  ret(c);
}

void road_plane_heights(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t forward = c.eax, side = c.edx, point = c.ebx;
  const CarVec3 centre = car_read_vec3(c.ecx), edge = car_read_vec3(arg<0>(c)), next = car_read_vec3(arg<1>(c));
  GuestFrame vectors(c, 36);
  CarVec3 u, v;
  for (int j = 0; j < 3; ++j) {
    // Two directions in the road plane from the shared edge point; their cross product is the
    // plane's normal. Its sign does not matter, as it cancels in the division by n.y.
    u.v[j] = car_wrap_sub(centre.v[j], edge.v[j]);
    v.v[j] = car_wrap_sub(next.v[j], edge.v[j]);
  }
  car_write_vec3(vectors.at(0), u);
  car_write_vec3(vectors.at(12), v);
  car_call_3(c, kVecCross, vectors.at(24), vectors.at(0), vectors.at(12), kRoadPlaneHeights);
  const CarVec3 n = car_read_vec3(vectors.at(24));
  // A vertical road plane has no heights (the game's divide error): the heights stay as they were.
  if (n.v[1] != 0) {
    const int32_t r = fx_div16(0x10000, n.v[1]) >> 8;
    // Solves the plane equation for y: -(n.x * x + n.z * z) / n.y. With a normal of (-1.0, 2.0, 0)
    // an x of 3.0 rises 1.5. Forward and side are offsets, so no base height is added.
    auto rise = [&n, r](int32_t x, int32_t z) {
      return car_wrap_mul(car_wrap_sub(car_wrap_neg(car_coarse_mul(n.v[0], x)), car_coarse_mul(n.v[2], z)) >> 8, r);
    };
    placement_wr(forward + 4, rise(placement_rd(forward), placement_rd(forward + 8)));
    placement_wr(side + 4, rise(placement_rd(side), placement_rd(side + 8)));
    // The point is a position, not an offset, so it is measured from the centre and the centre's
    // height is added back.
    const int32_t dz = car_wrap_sub(placement_rd(point + 8), centre.v[2]), dx = car_wrap_sub(placement_rd(point), centre.v[0]);
    placement_wr(point + 4, car_wrap_add(centre.v[1], car_wrap_mul(car_wrap_sub(car_wrap_neg(car_coarse_mul(n.v[2], dz)),
                                                                        car_coarse_mul(n.v[0], dx)) >> 8,
                                                           r)));
  }
  // Removes the two stack arguments, edge and next.
  ret(c, 8);
}

void car_place_on_track(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  const bool drawn = c.edx != 0;
  car_call_eax(c, drawn ? kCarBodyVectorsDrawn : kCarBodyVectors, carp, kCarPlaceOnTrack);
  const uint32_t point = carp + (drawn ? car::kDrawnPoint : car::kPlacedRoadPoint);
  // Works on a copy: x and z pick the spot, y is replaced by the road's height, and kPosition
  // keeps the car's own height for car_vertical_step to compare.
  car_write_vec3(point, car_read_vec3(carp + car::kPosition));
  const uint32_t node = guest_r32(carp + car::kNode);
  const uint32_t here = node_at(node), next = node_at(node + 1);
  GuestFrame points(c, 36);
  const CarVec3 centre = car_read_vec3(here + 8);
  CarVec3 edge;
  // The edge point lies along the node's signed 16-bit vector; with the next node's centre it
  // spans the plane. Its distance does not alter the plane, just the direction does.
  for (uint32_t j = 0; j < 3; ++j) edge.v[j] = car_wrap_add(centre.v[j], car_wrap_mul(2, guest_rs16(here + 28 + 2 * j)));
  car_write_vec3(points.at(0), centre);
  car_write_vec3(points.at(12), edge);
  car_write_vec3(points.at(24), car_read_vec3(next + 8));
  c.eax = carp + car::kPlacedForward;
  c.edx = carp + car::kPlacedSide;
  c.ebx = point;
  c.ecx = points.at(0);
  call_stdcall(c, kRoadPlaneHeights, kCarPlaceOnTrack, {points.at(12), points.at(24)});
  ret(c);
}

void car_settle_pitch_roll(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const int32_t d = x86_i32(c.edx), t = x86_i32(c.ebx);
  // Shifting by 14 turns 1024ths of a turn into the 24-bit angle, 256 becoming 0x400000. Offsets d
  // and t of zero aim at the road's own slope; a road rising ahead gives a negative pitch.
  const int32_t pitch_target = static_cast<int32_t>(x86_u32(atan_10bit(c, car_wrap_sub(d, placement_rd(carp + car::kPlacedForward + 4)),
                                                                   placement_rd(carp + car::kBodyLength), kCarSettlePitchRoll)) << 14);
  const int32_t roll_target = static_cast<int32_t>(
      x86_u32(atan_10bit(c, car_wrap_sub(car_wrap_neg(t), placement_rd(carp + car::kPlacedSide + 4)), placement_rd(carp + car::kBodyWidth),
                         kCarSettlePitchRoll))
      << 14);
  placement_wr(carp + car::kAngles, toward(placement_rd(carp + car::kAngles), pitch_target));
  placement_wr(carp + car::kAngles + 8, toward(placement_rd(carp + car::kAngles + 8), roll_target));
  ret(c);
}

void car_road_pitch_roll(GuestCpuState& c) {
  CarKeepRegisters keep(c, true, true);
  const uint32_t carp = c.eax, pitch_out = c.edx, roll_out = c.ebx;
  const int32_t p = atan_10bit(c, car_wrap_neg(placement_rd(carp + car::kPlacedForward + 4)), placement_rd(carp + car::kBodyLength), kCarRoadPitchRoll);
  const int32_t q = atan_10bit(c, car_wrap_neg(placement_rd(carp + car::kPlacedSide + 4)), placement_rd(carp + car::kBodyWidth), kCarRoadPitchRoll);
  // Stores the road's angles directly, without the easing of car_settle_pitch_roll and without
  // touching the car's own angles.
  guest_w32(pitch_out, x86_u32(p) << 14);
  guest_w32(roll_out, x86_u32(q) << 14);
  ret(c);
}

void car_vertical_step(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const bool track_model = c.edx != 0;
  c.eax = carp;
  c.edx = 0;
  call(c, kCarPlaceOnTrack, kCarVerticalStep);
  const int32_t e = placement_rd(carp + car::kTimeStep);
  const bool light = (guest_r8(kRaceFlags) & 0x20u) != 0;
  int32_t vy = car_wrap_sub(placement_rd(carp + car::kVelocityY), gravity_step(e));
  // Without race flag 0x20 the car falls with one and a half times the gravity step.
  if (!light) vy = car_wrap_sub(vy, gravity_step(e) / 2);
  // The height moves by 1.25 times the velocity; the shifts by 12 and 4 together remove the 16
  // fraction bits.
  const int32_t lifted = car_wrap_add(placement_rd(carp + car::kPosition + 4), car_wrap_mul(car_wrap_add(vy, vy / 4) >> 12, e >> 4));
  const int32_t road = placement_rd(carp + car::kPlacedRoadPoint + 4);
  // Outside the track model the car is pinned to the road and loses its vertical speed, and the
  // rest of the step is skipped.
  if (!track_model) {
    placement_wr(carp + car::kPosition + 4, road);
    placement_wr(carp + car::kVelocityY, 0);
    placement_wr(carp + car::kSlopeForce, 0);
    placement_wr(carp + car::kExtraLateral, 0);
    ret(c);
    return;
  }
  int32_t height;
  const bool above = car_wrap_sub(lifted, 64) > road;
  // More than a quarter unit above the road counts as flight. A smaller gap keeps the lifted
  // height but is treated as ground contact, and leaves the air time as it is.
  if (above && car_wrap_sub(lifted, road) > 0x3FFF) {
    placement_wr(carp + car::kClutch, 0);
    placement_wr(carp + car::kOnGround, 0);
    const int32_t air = placement_rd(carp + car::kAirTime) + 1;
    placement_wr(carp + car::kAirTime, air);
    // Settling negates this offset, so the roll is drawn further the way it already leans, while
    // the pitch offset lowers the nose; both grow with the air time.
    const int32_t roll_offset = placement_rd(carp + car::kAngles + 8) >= 0 ? car_wrap_mul(-655, air) : car_wrap_mul(655, air);
    settle(c, carp, car_wrap_mul(983, air), roll_offset);
    height = lifted;
  } else {
    if (above) {
      height = lifted;
      settle(c, carp, 0, 0);
    } else {
      height = road;
      settle(c, carp, 0, 0);
      const int32_t p = atan_10bit(c, car_wrap_neg(placement_rd(carp + car::kPlacedForward + 4)), placement_rd(carp + car::kBodyLength), kCarVerticalStep);
      const int32_t q = atan_10bit(c, car_wrap_neg(placement_rd(carp + car::kPlacedSide + 4)), placement_rd(carp + car::kBodyWidth), kCarVerticalStep);
      // On the road the vertical speed is that of following its slope. It carries into the next
      // step, which is what lifts the car off where the road drops away.
      vy = car_wrap_sub(car_wrap_neg(car_coarse_mul(placement_rd(carp + car::kForwardVelocity), r3d::table_sin10(static_cast<uint32_t>(p)))), car_coarse_mul(r3d::table_sin10(static_cast<uint32_t>(q)), placement_rd(carp + car::kLateralVelocity)));
      const int32_t air = placement_rd(carp + car::kAirTime);
      if (air > 20) {
        const int32_t g = gravity_step(e);
        bool other_text = false;
        if (light) {
          c.eax = kRaceTrackName;
          c.edx = kBounceReferenceText;
          call(c, kRtStrcmp, kCarVerticalStep);
          other_text = c.eax != 0;
        }
        // The bounce grows with the flight: 24 steps in the air add 6 gravity steps, or 4 when the
        // track name differs with the flag set.
        vy = car_wrap_add(vy, car_wrap_mul(other_text ? air / 6 : air / 4, g));
      }
      const bool viewed = guest_r32(carp + car::kCarIndex) == guest_r32(kLocalPlayerIndex);
      if (air > 10) {
        car_call_eax(c, kReplayAddHighlightScore, 84, kCarVerticalStep);
        // A landing after more than 10 steps snaps pitch and roll to the road instead of easing
        // them there.
        placement_wr(carp + car::kAngles, static_cast<int32_t>(x86_u32(p) << 14));
        placement_wr(carp + car::kAngles + 8, static_cast<int32_t>(x86_u32(q) << 14));
        if (viewed) placement_wr(kHudDashShakeTrigger, 5);
        guest_w8(carp + car::kShakeTimers + 1, 29);
        // The amplitude runs from -4.0 at 11 steps to -7.0 at 14 and beyond.
        placement_wr(carp + car::kShakeAmplitudeB, car_wrap_neg((air - 7 < 7 ? air - 7 : 7) << 16));
        placement_wr(carp + car::kAirTime, -2);
      }
      const int32_t now = placement_rd(carp + car::kAirTime);
      // The -2 set by a hard landing becomes -1 here in the same step and 0 in the next, so the
      // landing sound below plays once. Shorter flights go straight to 0.
      placement_wr(carp + car::kAirTime, now < -1 ? now + 1 : 0);
      if (placement_rd(carp + car::kAirTime) == -1 && viewed) {
        c.eax = 0xFFFFFFFFu;
        c.ecx = x86_u32(placement_magnitude(vy));
        c.edx = 4;
        c.ebx = 1;
        call_stdcall(c, kSfxPlayCarEffect, kCarVerticalStep, {1, 0});
      }
    }
    // Tests the old ground flag, so it must precede the write below: the clutch is engaged at
    // touchdown alone, and a gear change on the ground keeps it out.
    if (placement_rd(carp + car::kOnGround) == 0 && placement_rd(carp + car::kGear) != -1) placement_wr(carp + car::kClutch, 1);
    placement_wr(carp + car::kOnGround, 1);
  }
  placement_wr(carp + car::kExtraLateral2, 0);
  // Gravity along the road: 2511 is close to 9.81 * 256, so a pitch of an eighth turn gives about
  // 6.9. While the car is moving upward, 0x2666 keeps just 15 percent of it.
  int32_t slope = car_wrap_mul(2511, r3d::table_sin10(static_cast<uint32_t>(placement_rd(carp + car::kAngles) >> 14)) >> 8);
  placement_wr(carp + car::kExtraLateral, 0);
  if (vy > 0) slope = fx_round_mul(slope, 0x2666);
  placement_wr(carp + car::kSlopeForce, slope);
  if (placement_rd(kHudDashShakeTrigger) != 0) placement_wr(kHudDashShakeTrigger, placement_rd(kHudDashShakeTrigger) - 1);
  placement_wr(carp + car::kVelocityY, vy);
  placement_wr(carp + car::kPosition + 4, height);
  ret(c);
}
