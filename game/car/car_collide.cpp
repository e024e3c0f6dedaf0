/*
 * Separates two overlapping bodies and exchanges momentum between them. collide_bodies repeats the
 * box overlap test, moving both bodies a small step after each hit until they part or the pass
 * limit is reached, and leaves the contact normal and point with the caller. body_pair_impulse
 * then uses that normal and point to change the linear and angular velocities, so it has to run
 * after a reported contact. Working vectors live in guest stack frames because the vector routines
 * take guest addresses. kPairImpactStrength carries the size of the impulse to later code.
 */
#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"
#include "host/runtime/arith.h"

namespace {

int32_t largest_magnitude(const CarVec3& v) {
  int32_t m = 0;
  for (int i = 0; i < 3; ++i) m = x86_abs32(v.v[i]) > m ? x86_abs32(v.v[i]) : m;
  return m;
}
int32_t coarse_dot(const int32_t* a, const int32_t* b) {
  int32_t s = 0;
  for (int j = 0; j < 3; ++j) s = car_wrap_add(s, car_coarse_mul(a[j], b[j]));
  return s;
}
CarVec3 sub(const CarVec3& a, const CarVec3& b) {
  return {{car_wrap_sub(a.v[0], b.v[0]), car_wrap_sub(a.v[1], b.v[1]), car_wrap_sub(a.v[2], b.v[2])}};
}

// The argument blocks of the overlap test on the guest stack: B's axes in A, A's axes in B
// (both fixed for the routine), and the centre offset in both frames (formed anew each pass).
struct PoseBlocks {
  uint32_t b_in_a, a_in_b, offsets;
};

// Entry (i, j) starts as the dot product of A's axis i and B's axis j. Scaling it by B's half
// extent j gives B's half axis in A's frame; scaling it by A's half extent i gives A's half axis
// in B's frame. For boxes with equal orientation the diagonals are simply the half extents. The
// pushes change positions but not orientations, so one call serves the whole collision.
void write_axes_blocks(uint32_t a, uint32_t b, const PoseBlocks& blocks) {
  const CarMat3 ra = car_read_mat3(a + body::kOrientation), rb = car_read_mat3(b + body::kOrientation);
  const CarVec3 ea = car_read_vec3(a + body::kHalfExtents), eb = car_read_vec3(b + body::kHalfExtents);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int32_t r = coarse_dot(&ra.m[3 * i], &rb.m[3 * j]);
      const uint32_t at = 4u * static_cast<uint32_t>(3 * i + j);
      guest_w32(blocks.b_in_a + at, x86_u32(car_coarse_mul(r, eb.v[j])));
      guest_w32(blocks.a_in_b + at, x86_u32(car_coarse_mul(ea.v[i], r)));
    }
}

// Projects the offset from A's centre to B's on A's axes (first three words) and on B's axes (next
// three), and returns it in world axes. It must run again after the bodies are moved, or the next
// test would use old positions.
CarVec3 write_offsets(uint32_t a, uint32_t b, const PoseBlocks& blocks) {
  const CarMat3 ra = car_read_mat3(a + body::kOrientation), rb = car_read_mat3(b + body::kOrientation);
  const CarVec3 d = sub(car_read_vec3(b + body::kPosition), car_read_vec3(a + body::kPosition));
  for (uint32_t i = 0; i < 3; ++i) {
    guest_w32(blocks.offsets + 4 * i, x86_u32(coarse_dot(&ra.m[3 * i], d.v)));
    guest_w32(blocks.offsets + 12 + 4 * i, x86_u32(coarse_dot(&rb.m[3 * i], d.v)));
  }
  return d;
}

// The argument registers are loaded afresh for each call because the routine called answers in
// eax.
uint32_t overlap(GuestCpuState& c, uint32_t a, uint32_t b, uint32_t normal, uint32_t point, const PoseBlocks& blocks) {
  c.eax = a;
  c.edx = b;
  c.ecx = normal;
  c.ebx = point;
  return call_stdcall(c, kBoxOverlapTest, kCollideBodies, {blocks.b_in_a, blocks.a_in_b, blocks.offsets});
}

// A normaliser applied to a copy of v in the guest scratch vector.
CarVec3 normalised_copy(GuestCpuState& c, uint32_t routine, const CarVec3& v, uint32_t scratch) {
  car_write_vec3(scratch, v);
  car_call_eax(c, routine, scratch, kCollideBodies);
  return car_read_vec3(scratch);
}

// World displacement of each body for one push step.
struct Pushes {
  CarVec3 a, b;
};

// Chooses the step that drives the bodies apart. A fast pair that is close or meets at a suitable
// angle backs off along its own velocities; otherwise the switches select a step along the motion
// or a split by mass along the line of centres. The caller computes this once per collision and
// reuses the result.
Pushes push_vectors(GuestCpuState& c, uint32_t a, uint32_t b, const CarVec3& d, uint32_t scratch) {
  const CarVec3 va = car_read_vec3(a + body::kVelocity), vb = car_read_vec3(b + body::kVelocity);
  const CarVec3 rv = sub(va, vb);
  bool backoff = false;
  int32_t f = 0;
  if (largest_magnitude(rv) > guest_rs32(kBackoffMinSpeed)) {
    const int32_t dm = largest_magnitude(d);
    const int32_t gx = x86_abs32(d.v[0]), gz = x86_abs32(d.v[2]);
    const int32_t gap = gx < gz ? gx : gz;
    if (dm < guest_rs32(kBackoffNearDistance) && guest_r32(kBackoffAimWhenNear) == 0) {
      backoff = true;
    } else {
      const CarVec3 u = normalised_copy(c, kVecNormalizeDiv, rv, scratch);
      const CarVec3 n = normalised_copy(c, kVecNormalizeFast, d, scratch);
      // d runs from A to B and rv is A's velocity relative to B, so a positive cosine means that A
      // is approaching B.
      const int32_t cosine = coarse_dot(n.v, u.v);
      backoff = (cosine > guest_rs32(kBackoffHeadOnCos) && guest_r32(kBackoffHeadOnOff) == 0) ||
                (guest_r32(kBackoffGlancingOn) != 0 && cosine > guest_rs32(kBackoffGlancingCos) &&
                 gap < guest_rs32(kBackoffGlancingGap));
    }
    if (backoff) {
      car_write_vec3(scratch, rv);
      // f is the reciprocal of the relative speed. It stays 0 when there is no backoff.
      f = car_call_reciprocal(c, car_call_eax(c, kVecLength, scratch, kCollideBodies), kCollideBodies);
    }
  }
  Pushes p{};
  if (backoff || (guest_r32(kPushAlongMotion) == 0 && guest_r32(kPushByVelocityOnly) != 0)) {
    // Moves each body against its own velocity by 1/32 of its ratio to the relative speed. With f
    // = 0x800, q is -8, and a velocity of 0x200000 gives 0x2000 * -8 >> 5 = -0x800. When the
    // switches alone lead here f is 0, so both pushes are zero.
    const int32_t q = car_wrap_neg(f) >> 8;
    for (int i = 0; i < 3; ++i) {
      p.a.v[i] = car_wrap_mul(va.v[i] >> 8, q) >> 5;
      p.b.v[i] = car_wrap_mul(vb.v[i] >> 8, q) >> 5;
    }
  } else if (guest_r32(kPushAlongMotion) != 0) {
    const CarVec3 ua = normalised_copy(c, kVecNormalizeDiv, va, scratch);
    const CarVec3 ub = normalised_copy(c, kVecNormalizeDiv, vb, scratch);
    for (int i = 0; i < 3; ++i) {
      // A sixteenth of the unit vector, forwards along the body's own motion.
      p.a.v[i] = ua.v[i] >> 4;
      p.b.v[i] = ub.v[i] >> 4;
    }
  } else {
    const CarVec3 n = normalised_copy(c, kVecNormalize, d, scratch);
    const int32_t ma = guest_rs32(a + body::kMass), mb = guest_rs32(b + body::kMass);
    const int32_t total = car_wrap_add(ma, mb);
    // Each body moves by the other's share of the mass, so the heavier one moves less. Masses of 3
    // to 1 give shares 0xC000 and 0x4000; along a unit normal A then moves by -0x200 and B by
    // 0x600.
    const int32_t fa = car_quotient_limited(ma, total), fb = car_quotient_limited(mb, total);
    for (int i = 0; i < 3; ++i) {
      // The share loses two bits before the multiplication to keep the product within 32 bits: 1.0
      // times 1.0 becomes 2^30 instead of 2^32. The shifts of 14 and 5 here match the 19 used for
      // B.
      p.a.v[i] = car_wrap_neg(car_wrap_mul(n.v[i], fb >> 2) >> 14) >> 5;
      p.b.v[i] = car_wrap_mul(n.v[i], fa >> 2) >> 19;
    }
  }
  return p;
}

void move_by(uint32_t body_address, const CarVec3& push) {
  CarVec3 p = car_read_vec3(body_address + body::kPosition);
  for (int i = 0; i < 3; ++i) p.v[i] = car_wrap_add(p.v[i], push.v[i]);
  car_write_vec3(body_address + body::kPosition, p);
}

}  // namespace

// 16.16 quotient a / b, formed in 64 bits and limited to the 32-bit range; a zero divisor gives 0.
// For example 3 / 4 gives 0xC000, and 0x40000000 / 1 is limited to INT32_MAX.
int32_t car_quotient_limited(int32_t a, int32_t b) {
  if (b == 0) return 0;
  const int64_t q = int64_t{a} * 65536 / b;
  return q > INT32_MAX ? INT32_MAX : (q < INT32_MIN ? INT32_MIN : static_cast<int32_t>(q));
}

// Takes the bodies in eax and edx and the output addresses for normal and point in ecx and ebx.
// Answers 0 if the first test finds no contact and 1 otherwise, even when the pass limit ends the
// loop with the bodies still overlapping.
void collide_bodies(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t a = c.eax, b = c.edx, normal = c.ecx, point = c.ebx;
  // Two 3x3 matrices, two offset vectors and one scratch vector, matching the offsets used below.
  GuestFrame frame(c, 36 + 36 + 24 + 12);
  const PoseBlocks blocks{frame.at(0), frame.at(36), frame.at(72)};
  const uint32_t scratch = frame.at(96);
  write_axes_blocks(a, b, blocks);
  // In this mode the bodies are tested once and stay where they are.
  if (guest_r32(kBodyTestOnly) != 0) {
    write_offsets(a, b, blocks);
    c.eax = overlap(c, a, b, normal, point, blocks);
    ret(c);
    return;
  }
  bool pushed = false;
  Pushes pushes{};
  for (uint32_t k = 0; k < kCollidePassLimit; ++k) {
    const CarVec3 d = write_offsets(a, b, blocks);
    if (overlap(c, a, b, normal, point, blocks) == 0) {
      // After a push, the normal and point still describe the last overlapping pass, since a miss
      // does not write them.
      c.eax = pushed ? 1u : 0u;
      ret(c);
      return;
    }
    if (!pushed) {
      pushes = push_vectors(c, a, b, d, scratch);
      pushed = true;
    }
    // Pushes along the motion grow with the passes: one step in passes 0 and 1, two in 2 and 3,
    // three in 4 and 5.
    const uint32_t repeats = guest_r32(kPushAlongMotion) == 0 ? 1 : (k >> 1) + 1;
    for (uint32_t r = 0; r < repeats; ++r) {
      move_by(a, pushes.a);
      move_by(b, pushes.b);
      guest_loop_tick();
    }
    guest_loop_tick();
  }
  c.eax = 1;
  ret(c);
}

// Takes the cars in eax and edx, the normal in ecx and the contact point in ebx. Answers 1 if an
// impulse was applied, otherwise 0 with the velocities and kPairImpactStrength unchanged.
void body_pair_impulse(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t car_a = c.eax, car_b = c.edx, normal = c.ecx;
  const uint32_t a = guest_r32(car_a + car::kBodyPointer), b = guest_r32(car_b + car::kBodyPointer);
  const CarVec3 q = car_read_vec3(c.ebx);
  const uint32_t entry = kBodyPairImpulse;
  GuestFrame frame(c, 12 * 7);
  const uint32_t ra = frame.at(0), rb = frame.at(12), ca = frame.at(24), cb = frame.at(36), jv = frame.at(48),
                 ta = frame.at(60), tb = frame.at(72);
  car_write_vec3(ra, sub(q, car_read_vec3(a + body::kPosition)));
  car_write_vec3(rb, sub(q, car_read_vec3(b + body::kPosition)));
  car_call_3(c, kVecCross, ca, ra, normal, entry);
  car_call_3(c, kVecCross, cb, rb, normal, entry);
  auto dot = [&c](uint32_t x, uint32_t y) {
    c.eax = x;
    c.edx = y;
    call(c, kDot3, kBodyPairImpulse);
    return x86_i32(c.eax);
  };
  // Speed of B relative to A at the contact point along the normal, including the part due to
  // rotation. As the normal points from B to A, a positive value means that they are closing.
  int32_t closing = car_wrap_sub(dot(b + body::kVelocity, normal), dot(a + body::kVelocity, normal));
  closing = car_wrap_sub(closing, dot(a + body::kAngularVelocity, ca));
  closing = car_wrap_add(closing, dot(b + body::kAngularVelocity, cb));
  const int32_t inv_ma = guest_rs32(a + body::kInverseMass), inv_mb = guest_rs32(b + body::kInverseMass);
  const int32_t inv_ia = guest_rs32(a + body::kInverseInertia), inv_ib = guest_rs32(b + body::kInverseInertia);
  // Half the combined inverse mass at the contact, which doubles the quotient and so makes a full
  // bounce. With both inverse masses 0x10000, no lever arms and a closing speed of 0x20000, j0 is
  // 0x20000; at a factor of 1.0 the bodies then part at 0x20000.
  int32_t denominator = car_wrap_add(inv_mb >> 1, inv_ma >> 1);
  denominator = car_wrap_add(denominator, fx_round_mul(inv_ia, dot(ca, ca)) >> 1);
  denominator = car_wrap_add(denominator, fx_round_mul(inv_ib, dot(cb, cb)) >> 1);
  // A zero denominator (the game's divide error) applies no impulse.
  const int32_t j0 = car_quotient_limited(closing, denominator);
  // A negative quotient means that the bodies are already parting, so an impulse would pull them
  // together.
  if (denominator == 0 || j0 < 0) {
    c.eax = 0;
    ret(c);
    return;
  }
  const int32_t j = fx_round_mul(j0, guest_rs32(kPairImpulseFactor));
  guest_w32(kPairImpactStrength, x86_u32(j));
  const CarVec3 n = car_read_vec3(normal);
  const CarVec3 impulse = {{fx_round_mul(n.v[0], j), fx_round_mul(n.v[1], j), fx_round_mul(n.v[2], j)}};
  car_write_vec3(jv, impulse);
  if (guest_r16(kFfFlag) != 0) {
    const uint32_t watched = guest_r32(kWatchedCarIndex);
    if (watched == guest_r32(car_a + car::kCarNumber) || watched == guest_r32(car_b + car::kCarNumber)) {
      c.eax = car_a;
      c.edx = car_b;
      call_stdcall(c, kFfJoltImpact, entry,
                   {x86_u32(impulse.v[0]), x86_u32(impulse.v[1]), x86_u32(impulse.v[2]), x86_u32(j)});
    }
  }
  CarVec3 va = car_read_vec3(a + body::kVelocity), vb = car_read_vec3(b + body::kVelocity);
  for (int i = 0; i < 3; ++i) {
    // A gains the impulse and B loses the same amount, each scaled by its own inverse mass; the
    // angular part below follows the same signs.
    va.v[i] = car_wrap_add(va.v[i], fx_round_mul(inv_ma, impulse.v[i]));
    vb.v[i] = car_wrap_sub(vb.v[i], fx_round_mul(inv_mb, impulse.v[i]));
  }
  car_write_vec3(a + body::kVelocity, va);
  car_write_vec3(b + body::kVelocity, vb);
  car_call_3(c, kVecCross, ta, ra, jv, entry);
  CarVec3 wa = car_read_vec3(a + body::kAngularVelocity);
  const CarVec3 torque_a = car_read_vec3(ta);
  for (int i = 0; i < 3; ++i) wa.v[i] = car_wrap_add(wa.v[i], fx_round_mul(inv_ia, torque_a.v[i]));
  car_write_vec3(a + body::kAngularVelocity, wa);
  car_call_3(c, kVecCross, tb, rb, jv, entry);
  CarVec3 wb = car_read_vec3(b + body::kAngularVelocity);
  const CarVec3 torque_b = car_read_vec3(tb);
  for (int i = 0; i < 3; ++i) wb.v[i] = car_wrap_sub(wb.v[i], fx_round_mul(inv_ib, torque_b.v[i]));
  car_write_vec3(b + body::kAngularVelocity, wb);
  c.eax = 1;
  ret(c);
}
