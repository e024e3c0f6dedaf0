/*
 * Finds how far a car lies sideways from its track node's line, picks the surface there and, past
 * the road's edge, tests the car against the wall on that side. road_relative_position drives the
 * work: it asks car_half_extent_across_road for the car's reach, moves the car back, damps its
 * velocity in the road's frame and last hands the impact to car_wall_turn, which pushes or
 * realigns the car. Arguments travel in the guest registers and results land in the car record.
 * car_viewed_environment stands apart and derives flags from the node's kind byte.
 */
#include "game/car/car_road_edges.h"

#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {

int32_t road_edges_rd(uint32_t a) { return guest_rs32(a); }
void road_edges_wr(uint32_t a, int32_t v) { guest_w32(a, x86_u32(v)); }
// Reads a 24-bit turn as a signed angle: 0xF00000 becomes -0x100000. The input has to lie in 0 ..
// 0xFFFFFF, since one turn at most is taken off.
int32_t signed_24(int32_t v) { return v > 0x7FFFFF ? v - 0x1000000 : v; }

// (p, q) turned by angle through fx_rotate_xy.
std::pair<int32_t, int32_t> rotate(GuestCpuState& c, int32_t p, int32_t q, int32_t angle, uint32_t from) {
  // The routine stores its two results through guest addresses, one in ecx and one on the stack,
  // so they need room in a guest frame that lives until both are read back.
  GuestFrame out(c, 8);
  c.eax = x86_u32(p);
  c.edx = x86_u32(q);
  c.ebx = x86_u32(angle);
  c.ecx = out.at(0);
  call_stdcall(c, kFxRotateXy, from, {out.at(4)});
  return {road_edges_rd(out.at(0)), road_edges_rd(out.at(4))};
}

bool rally() { return guest_r32(kRaceRallyFlag) != 0; }

}  // namespace

// Blends linearly between half the width (car along the road) and half the length (car square
// across it), without sine or cosine. With length 4.0, width 2.0 and an eighth of a turn, a is 32
// and the result is (2.0 + 32 * 2.0 / 64) / 2 = 1.5.
void car_half_extent_across_road(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  int32_t a = x86_abs32(car_wrap_sub(x86_i32(c.edx), road_edges_rd(carp + car::kAngles + 4))) >> 16;
  // Folds the angle, in 256ths of a turn, to 0 .. 64, because front and rear, left and right reach
  // equally far: 200 becomes 56, 150 becomes 22 and 100 becomes 28.
  if (a > 192) {
    a = 256 - a;
  } else if (a > 128) {
    a = a - 128;
  } else if (a > 64) {
    a = 128 - a;
  }
  const int32_t length = road_edges_rd(carp + car::kBodyLength), width = road_edges_rd(carp + car::kBodyWidth);
  c.eax = x86_u32(car_wrap_add(width, car_wrap_mul(a, car_wrap_sub(length, width)) >> 6) >> 1);
  ret(c);
}

// Turns the car relative to the wall after a contact: a hard impact goes to the crash push, a
// shallow forward one sets the heading directly, and anything else leaves the car as it is. The
// two stack arguments are removed on return.
void car_wall_turn(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  const bool left = x86_i32(c.ecx) < 1;
  const int32_t wall = x86_i32(c.edx), impact = x86_i32(c.ebx);
  const uint32_t kind = arg<0>(c);
  const int32_t offset = arg<1, int32_t>(c);
  const int32_t heading = road_edges_rd(carp + car::kAngles + 4);
  const int32_t l = car_wrap_sub(left ? car_wrap_add(wall, offset) : car_wrap_sub(wall, offset), heading);
  const int32_t m = l < 0 ? car_wrap_add(l, 0x1000000) : l;
  int32_t o = m <= 0x800000 ? m : car_wrap_sub(0x1000000, m);
  int32_t t = m;
  // The car points more than a quarter turn away, so it is measured against the wall's opposite
  // direction instead. Afterwards o is the unsigned angle to the nearer of the two directions, at
  // most 0x400000, and t the turn that leads there.
  if (o > 0x400000) {
    t = static_cast<int32_t>(x86_u32(car_wrap_add(m, 0x800000)) % 0x1000000u);
    o = 0x800000 - o;
  }
  const int32_t speed = road_edges_rd(carp + car::kSpeedShown);
  // Impact and speed must both be high: from 24.0 and just over 35.0 normally, from 34.0 and just
  // over 45.0 in a rally.
  const bool hard = rally() ? (impact > 0x21FFFF && speed > 0x2D0000) : (impact > 0x17FFFF && speed > 0x230000);
  if (hard) {
    t = t > 0x7FFFFF ? 0x1000000 - (0x1000000 - t) / 8 : t / 8;
    // k grows with the angle to the wall, from 0 when parallel to 0xE0000 at a quarter turn, while
    // v shrinks by the same amount. At an eighth of a turn both are 0x70000 in size.
    const int32_t k = car_wrap_mul(static_cast<int32_t>(x86_u32(o) >> 16), 0xE0000) / 64;
    const int32_t s = kind == 0 ? k : car_wrap_neg(k);
    const int32_t u = car_wrap_mul(3, s);
    const bool turning = signed_24(t) > 0;
    const int32_t w = turning ? 0xE0000 : -0xE0000;
    const int32_t v = turning ? car_wrap_sub(0xE0000, k) : car_wrap_sub(k, 0xE0000);
    c.eax = guest_r32(carp + car::kSelf);
    c.ecx = x86_u32(u / 4);
    c.edx = x86_u32(w / 4);
    c.ebx = x86_u32(kind == 0 ? car_wrap_neg(v) : v);
    call(c, kCarCrashPush, kCarWallTurn);
  } else if (o <= 0x12FFFF && road_edges_rd(carp + car::kForwardVelocity) > 0 && (left ? t <= 0x12FFFF : t > 0xED0000)) {
    // Within about 27 degrees the heading takes the whole turn at once. On the left only a rising
    // heading qualifies, on the right only a falling one, where t lies just below a full turn:
    // 0xF00000 stands for -0x100000.
    road_edges_wr(carp + car::kAngles + 4, car_wrap_add(heading, t));
  }
  ret(c, 8);
}

// Uses the car's centre to choose the side: while it lies between the road's edges, only the
// surface is set and no wall is tested. The surface is stored even when there is no contact.
void road_relative_position(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t node = guest_r32(kTrackNodeTable) + 36 * (guest_r32(carp + car::kNode) & guest_r32(kTsNodeMask));
  // The node keeps its heading in 16384ths of a turn; ten bits up gives the 24-bit turn used by
  // the car's angles.
  const int32_t h = static_cast<int32_t>(x86_u32(guest_rs16(node + 24)) << 10);
  const int32_t si = car_call_sin(c, h, kRoadRelativePosition), co = car_call_cos(c, h, kRoadRelativePosition);
  // Projects the car's distance from the node onto the road's sideways direction, (cos h, -sin h)
  // in x and z, so d is positive to the right.
  const int32_t d = car_wrap_sub(car_coarse_mul(si, car_wrap_sub(road_edges_rd(node + 16), road_edges_rd(carp + car::kPosition + 8))),
                                 car_coarse_mul(co, car_wrap_sub(road_edges_rd(node + 8), road_edges_rd(carp + car::kPosition))));
  // Widths and wall distances are bytes in eighths of a unit: 32 means 4.0.
  const int32_t road_left = 8192 * static_cast<int32_t>(guest_r8(node + 0));
  const int32_t road_right = 8192 * static_cast<int32_t>(guest_r8(node + 1));
  bool contact = false, left = false;
  int32_t penetration = 0, sound_angle = 0x280000;
  uint32_t kind = 0;
  auto half_extent = [&c, carp, h]() {
    c.eax = carp;
    c.edx = x86_u32(h);
    call(c, kCarHalfExtentAcrossRoad, kRoadRelativePosition);
    return x86_i32(c.eax);
  };
  if (d < car_wrap_neg(road_left)) {
    left = true;
    guest_w32(carp + car::kSurface, guest_r8(node + 6) >> 4);
    const int32_t b = car_wrap_sub(half_extent(), 8192 * static_cast<int32_t>(guest_r8(node + 2)));
    kind = guest_r8(node + 5) >> 4;
    // The track data decides how its wall distance is measured: one at least as wide as the
    // road's half-width lies beyond the road's edge from the centre line; a smaller one counts
    // from the road's edge.
    if (guest_r8(node + 2) >= guest_r8(node + 0)) {
      // With a wall at 5.0 and a half extent of 1.0, b is -4.0. A car at d = -4.5 touches, and its
      // penetration is 0.5 plus the fixed margin of 0.3 (0x4CCC) that moves it clear of the wall.
      contact = d < b;
      penetration = car_wrap_add(car_wrap_sub(b, d), 0x4CCC);
      sound_angle = d < 1 ? 0x280000 : 0xD70000;
    } else {
      contact = b > 0;
      penetration = car_wrap_add(b, 0x4CCC);
    }
  } else if (d > road_right) {
    guest_w32(carp + car::kSurface, guest_r8(node + 6) & 15u);
    // Mirror of the left side: o is the furthest the centre may go to the right before the car's
    // flank reaches the wall.
    const int32_t o = car_wrap_sub(8192 * static_cast<int32_t>(guest_r8(node + 3)), half_extent());
    kind = guest_r8(node + 5) & 15u;
    if (guest_r8(node + 3) >= guest_r8(node + 1)) {
      contact = d > o;
      penetration = car_wrap_add(car_wrap_sub(d, o), 0x4CCC);
      sound_angle = d < 1 ? 0x280000 : 0xD70000;
    } else {
      contact = o < 0;
      penetration = car_wrap_add(car_wrap_neg(o), 0x4CCC);
    }
  } else {
    guest_w32(carp + car::kSurface, guest_r32(kOnRoadSurface));
  }
  if (!contact) {
    ret(c);
    return;
  }
  const int32_t direction = left ? -256 : 256;
  const bool watched = guest_r32(carp + car::kCarIndex) == guest_r32(kWatchedCarIndex);
  if (guest_r16(kFfFlag) != 0 && watched) {
    c.eax = carp;
    c.ecx = x86_u32(direction);
    c.edx = left ? 0 : 1;
    call(c, kFfJoltRoadEdge, kRoadRelativePosition);
  }
  const int32_t p = car_wrap_mul(x86_abs32(penetration), direction) / 256;
  const auto push = rotate(c, p, 0, h, kRoadRelativePosition);
  // x and z take the push with opposite signs to match the direction d is measured along; both
  // walls then send the car back towards the road.
  road_edges_wr(carp + car::kPosition, car_wrap_sub(road_edges_rd(carp + car::kPosition), push.first));
  road_edges_wr(carp + car::kPosition + 8, car_wrap_add(road_edges_rd(carp + car::kPosition + 8), push.second));
  // Turning by -h splits the velocity into parts across and along the road. x keeps the impact
  // speed from before the damping, and the sound, friction, shake and turn below all depend on
  // that undamped value.
  auto [across, along] = rotate(c, road_edges_rd(carp + car::kVelocity), road_edges_rd(carp + car::kVelocity + 8), car_wrap_neg(h), kRoadRelativePosition);
  const int32_t x = x86_abs32(across);
  if (kind == 0 && x > 0x60000) {
    if (watched) {
      GuestFrame where(c, 8);
      int32_t distance = 1, angle = sound_angle;
      if (guest_rs32(kMainCamera) >= 2) {
        c.eax = carp;
        c.edx = where.at(0);
        c.ebx = where.at(4);
        call(c, kSfxSourceAngleDistance, kRoadRelativePosition);
        angle = road_edges_rd(where.at(0));
        distance = road_edges_rd(where.at(4));
      }
      c.eax = 0xFFFFFFFFu;
      c.ecx = x86_u32(x);
      c.edx = 2;
      c.ebx = 9;
      call_stdcall(c, kSfxPlayContact, kRoadRelativePosition, {x86_u32(distance), x86_u32(angle)});
    }
    if (x > 0x140000) car_call_eax(c, kReplayAddHighlightScore, 50, kRoadRelativePosition);
  }
  // From 24.0 up a quarter of the sideways speed survives, below that at most 2.0: 30.0 becomes
  // 7.5 and 10.0 becomes 2.0.
  if (x > 0x17FFFF) {
    across /= 4;
  } else if (across > 0x20000) {
    across = 0x20000;
  } else if (across < -0x20000) {
    across = -0x20000;
  }
  // The scrape costs speed along the road in proportion to the impact, but stops at zero so that
  // it never reverses the car. With along 40.0 and x 10.0, 27.5 remains, or 33.75 in a rally.
  if (along < -0x30000) {
    along = car_wrap_add(along, rally() ? x / 2 : car_wrap_add(x, x / 4));
    if (along > 0) along = 0;
  }
  if (along > 0x30000) {
    along = car_wrap_sub(along, rally() ? car_wrap_add(x / 2, x / 8) : car_wrap_add(x, x / 4));
    if (along < 0) along = 0;
  }
  const int32_t shake = x / 4 < 0xA0000 ? x / 4 : 0xA0000;
  road_edges_wr(carp + car::kShakeAmplitudeA, left ? car_wrap_neg(shake) : shake);
  road_edges_wr(carp + car::kShakeAmplitudeB, car_wrap_neg(shake));
  // One 16-bit write starts both byte timers at 30.
  guest_w16(carp + car::kShakeTimers, 30 | (30 << 8));
  // Rotating back by slightly more or less than h, 2/256 of a turn, bends the velocity instead of
  // restoring its old direction. car_wall_turn gets the same angle and adds its own offset to it.
  const int32_t wall = left ? car_wrap_add(h, 0x20000) : car_wrap_sub(h, 0x20000);
  const auto velocity = rotate(c, across, along, wall, kRoadRelativePosition);
  road_edges_wr(carp + car::kVelocity, velocity.first);
  road_edges_wr(carp + car::kVelocity + 8, velocity.second);
  c.eax = carp;
  c.ecx = x86_u32(direction);
  c.edx = x86_u32(wall);
  c.ebx = x86_u32(x);
  call_stdcall(c, kCarWallTurn, kRoadRelativePosition, {kind, kind != 0 ? 0x18000u : 0x30000u});
  if (road_edges_rd(carp + car::kVelocityY) > 0) road_edges_wr(carp + car::kVelocityY, 0);
  ret(c);
}

// Each flag is written as 0 or 1 on every call, so nothing stays set from an earlier node. Kinds
// can overlap: 18 sets both the band and the right-side flag.
void car_viewed_environment(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t node = guest_r32(kTrackNodeTable) + 36 * (guest_r32(carp + car::kNode) & guest_r32(kTsNodeMask));
  const uint32_t k = guest_r8(node + 7);
  const bool covered = k == 4 || k == 7 || k == 9 || k == 12 || k == 13;
  road_edges_wr(carp + car::kEnvironmentCovered, covered ? 1 : 0);
  road_edges_wr(carp + car::kEnvironmentCovered2, covered ? 1 : (k == 8 ? 1 : 0));
  road_edges_wr(carp + car::kEnvironmentBand, (k == 18 || k == 5) ? 1 : 0);
  road_edges_wr(carp + car::kEnvironmentSideLeft, (k == 17 || k == 14) ? 1 : 0);
  road_edges_wr(carp + car::kEnvironmentSideRight, (k == 18 || k == 15) ? 1 : 0);
  ret(c);
}
