/*
 * Collides a box-shaped body with a plane and advances a body by one time step, in wrapping
 * fixed-point arithmetic on records in guest memory. The plane test finds the deepest corner, may
 * push the body out, and calls the impulse routine only if that corner is moving into the plane.
 * The impulse routine works out bounce and friction and rewrites the body's linear and angular
 * velocity. Distance, impulse and corner velocity are left in shared contact words. Integration is
 * separate: it uses whatever velocities the body holds when it is called.
 */
#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

int32_t plane_contact_coarse_dot(const CarVec3& a, const CarVec3& b) {
  int32_t s = 0;
  for (int j = 0; j < 3; ++j) s = car_wrap_add(s, car_coarse_mul(a.v[j], b.v[j]));
  return s;
}
// (a_y b_z - a_z b_y, a_z b_x - a_x b_z, a_x b_y - a_y b_x) with coarse products.
CarVec3 coarse_cross(const CarVec3& a, const CarVec3& b) {
  return {{car_wrap_sub(car_coarse_mul(a.v[1], b.v[2]), car_coarse_mul(a.v[2], b.v[1])),
           car_wrap_sub(car_coarse_mul(a.v[2], b.v[0]), car_coarse_mul(a.v[0], b.v[2])),
           car_wrap_sub(car_coarse_mul(a.v[0], b.v[1]), car_coarse_mul(a.v[1], b.v[0]))}};
}
CarVec3 plane_contact_sub(const CarVec3& a, const CarVec3& b) {
  return {{car_wrap_sub(a.v[0], b.v[0]), car_wrap_sub(a.v[1], b.v[1]), car_wrap_sub(a.v[2], b.v[2])}};
}
CarVec3 add(const CarVec3& a, const CarVec3& b) {
  return {{car_wrap_add(a.v[0], b.v[0]), car_wrap_add(a.v[1], b.v[1]), car_wrap_add(a.v[2], b.v[2])}};
}

// Adds the spin's share, angular velocity × r, to the linear velocity, with r measured from the
// body's position. Both velocities are read from memory on each call, so a call after the impulse
// gives the new motion.
CarVec3 corner_velocity(uint32_t b, const CarVec3& r) {
  return add(car_read_vec3(b + body::kVelocity), coarse_cross(car_read_vec3(b + body::kAngularVelocity), r));
}

}  // namespace

void box_plane_test(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, true);
  const uint32_t b = c.eax, normal_address = c.edx;
  const CarVec3 n = car_read_vec3(c.edx), q = car_read_vec3(c.ebx);
  const CarMat3 axes = car_read_mat3(b + body::kOrientation);
  const CarVec3 half = car_read_vec3(b + body::kHalfExtents);
  CarVec3 p = car_read_vec3(b + body::kPosition);
  // Cleared before any exit, so a miss or a separating corner leaves an impulse of 0.
  guest_w32(kPlaneContactImpulse, 0);
  int32_t projection[3], sign[3];
  int32_t deepest = plane_contact_coarse_dot(plane_contact_sub(p, q), n);
  for (int i = 0; i < 3; ++i) {
    const CarVec3 row = {{axes.m[3 * i], axes.m[3 * i + 1], axes.m[3 * i + 2]}};
    projection[i] = car_coarse_mul(half.v[i], plane_contact_coarse_dot(row, n));
    // Steps against the normal along each axis, which subtracts every projection's size. A centre
    // at distance 1.0 with projections 0.5, -0.25 and 0.5 gives signs -1, 1, -1 and a deepest
    // distance of -0.25.
    sign[i] = projection[i] >= 0 ? -1 : 1;
    deepest = car_wrap_add(deepest, sign[i] < 0 ? car_wrap_neg(projection[i]) : projection[i]);
  }
  guest_w32(kPlaneContactDistance, x86_u32(deepest));
  // Exact touching counts as no contact, but the distance has already been stored.
  if (deepest >= 0) {
    ret(c);
    return;
  }
  CarVec3 corner = p;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const int32_t t = car_coarse_mul(half.v[i], axes.m[3 * i + j]);
      corner.v[j] = car_wrap_add(corner.v[j], sign[i] < 0 ? car_wrap_neg(t) : t);
    }
  const int32_t depth = car_wrap_neg(deepest);
  const bool pushout = guest_r32(kPlanePushoutEnabled) != 0;
  int32_t y_push = 0;
  if (pushout) {
    // Only half the depth is removed, so a penetration of 0.25 moves the body by 0.125.
    for (int j = 0; j < 3; ++j) p.v[j] = car_wrap_add(p.v[j], fx_round_mul(n.v[j], depth >> 1));
    car_write_vec3(b + body::kPosition, p);
    y_push = fx_round_mul(n.v[1], depth >> 1);
  }
  // The corner stays where it was found while p may have moved. This matches box_plane_impulse,
  // which rereads the stored position for its own lever, so the push must be written before that
  // call.
  const CarVec3 r = plane_contact_sub(corner, p);
  const CarVec3 u = corner_velocity(b, r);
  if (plane_contact_coarse_dot(u, n) < 0) {
    GuestFrame locals(c, 24);
    car_write_vec3(locals.at(0), corner);
    car_write_vec3(locals.at(12), u);
    c.eax = b;
    c.ecx = normal_address;
    c.edx = locals.at(0);
    c.ebx = locals.at(12);
    call(c, kBoxPlaneImpulse, kBoxPlaneTest);
    car_write_vec3(kPlaneContactVelocity, corner_velocity(b, r));
  }
  // Raising the body adds height, so 2 · gravity · rise is taken from the squared vertical speed,
  // keeping its sign. With a speed of -2 and a lift of 3, 4 - 3 leaves -1; if the lift exceeds the
  // square, the speed becomes 0. The speed is read after the impulse so that the bounce is
  // included.
  if (pushout && y_push > 0) {
    const uint32_t vy_address = b + body::kVelocity + 4;
    const int32_t vy = guest_rs32(vy_address);
    const int32_t vv = fx_round_mul(vy, vy);
    const int32_t lift = car_wrap_add(fx_round_mul(y_push, kGravity), fx_round_mul(y_push, kGravity));
    int32_t new_vy = 0;
    if (vv >= lift) {
      new_vy = car_call_sqrt8(c, car_wrap_sub(vv, lift), kBoxPlaneTest);
      if (vy <= 0) new_vy = car_wrap_neg(new_vy);
    }
    guest_w32(vy_address, x86_u32(new_vy));
  }
  ret(c);
}

// Takes the body in eax and the addresses of the normal, contact point and contact velocity in
// ecx, edx and ebx. The body is written only at the end, so both early returns leave its motion
// unchanged.
void box_plane_impulse(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  const uint32_t b = c.eax;
  const CarVec3 n = car_read_vec3(c.ecx), contact = car_read_vec3(c.edx), u = car_read_vec3(c.ebx);
  const CarVec3 v = car_read_vec3(b + body::kVelocity), w = car_read_vec3(b + body::kAngularVelocity);
  const int32_t inv_mass = guest_rs32(b + body::kInverseMass), inv_inertia = guest_rs32(b + body::kInverseInertia);
  const CarVec3 r = plane_contact_sub(contact, car_read_vec3(b + body::kPosition));
  const CarVec3 lever = coarse_cross(r, n);
  int32_t lever_squared;
  {
    GuestFrame local(c, 12);
    car_write_vec3(local.at(0), lever);
    lever_squared = car_call_eax(c, kVecLengthSquared, local.at(0), kBoxPlaneImpulse);
  }
  // (w × r) · n equals (r × n) · w, so the lever gives the spin's part of the normal speed without
  // another cross product.
  const int32_t vn = car_wrap_add(plane_contact_coarse_dot(v, n), plane_contact_coarse_dot(lever, w));
  // Both terms are halved, which doubles the quotient: an impulse factor of 1.0 would reverse the
  // normal speed and 0.5 would just cancel it.
  const int32_t denominator = car_wrap_add(fx_round_mul(inv_inertia, lever_squared) >> 1, inv_mass >> 1);
  // A zero denominator (the game's divide error) applies no impulse.
  if (denominator == 0) {
    ret(c);
    return;
  }
  const int32_t impulse = fx_round_mul(fx_div16(car_wrap_neg(vn), denominator), guest_rs32(kContactImpulseFactor));

  CarVec3 f{{0, 0, 0}};
  int32_t sliding = 0;
  if (u.v[0] != 0 || u.v[1] != 0 || u.v[2] != 0) {
    const int32_t along = plane_contact_coarse_dot(u, n) >> 8;
    CarVec3 t;
    int32_t sum = 0;
    for (int j = 0; j < 3; ++j) {
      // Removes the part of u along the normal. Shifting both factors right by 8 keeps a 16.16
      // result in 32 bits: 1.0 becomes 0x100, and 0x100 * 0x100 is 1.0 again.
      t.v[j] = car_wrap_sub(u.v[j], car_wrap_mul(n.v[j] >> 8, along));
      sum = car_wrap_add(sum, car_wrap_mul(t.v[j] >> 8, t.v[j] >> 8));
    }
    sliding = car_call_sqrt8(c, sum, kBoxPlaneImpulse);
    // A sliding speed of 0 has no reciprocal: no friction direction.
    if (sliding != 0) {
      const int32_t q = car_call_reciprocal(c, sliding, kBoxPlaneImpulse);
      // Negating the reciprocal makes f a unit direction opposite to the slide.
      for (int j = 0; j < 3; ++j) f.v[j] = fx_round_mul(t.v[j], car_wrap_neg(q));
    }
  }
  int32_t friction = fx_round_mul(guest_rs32(kContactFrictionFactor), impulse);
  {
    const int32_t linear_factor = fx_round_mul(inv_mass, friction);
    const int32_t angular_factor = fx_round_mul(inv_inertia, friction);
    const CarVec3 a = {{car_wrap_sub(car_coarse_mul(f.v[1], r.v[2]), car_coarse_mul(r.v[1], f.v[2])),
                        car_wrap_sub(car_coarse_mul(r.v[0], f.v[2]), car_coarse_mul(f.v[0], r.v[2])),
                        car_wrap_sub(car_coarse_mul(r.v[1], f.v[0]), car_coarse_mul(r.v[0], f.v[1]))}};
    CarVec3 bv;
    bv.v[0] = car_wrap_sub(car_coarse_mul(a.v[1], r.v[2]), car_coarse_mul(a.v[2], r.v[1]));
    bv.v[1] = car_wrap_sub(car_coarse_mul(r.v[0], a.v[2]), car_coarse_mul(r.v[2], bv.v[0]));
    bv.v[2] = car_wrap_sub(car_coarse_mul(bv.v[0], r.v[1]), car_coarse_mul(bv.v[1], r.v[0]));
    CarVec3 change;
    for (int j = 0; j < 3; ++j)
      change.v[j] = car_wrap_add(fx_round_mul(linear_factor, f.v[j]), fx_round_mul(bv.v[j], angular_factor));
    // k is the change along f that this friction would bring. If it exceeds the sliding speed,
    // friction is scaled so as not to overshoot: sliding 0.5 against k = 2.0 keeps a quarter.
    const int32_t k = plane_contact_coarse_dot(change, f);
    if (k > sliding) friction = fx_round_mul(fx_div16(sliding, k), friction);  // k > s >= 0: k is not 0
  }
  // The plane can only push, so a zero or negative impulse is dropped together with its friction.
  if (impulse <= 0) {
    ret(c);
    return;
  }
  guest_w32(kPlaneContactImpulse, x86_u32(impulse));
  CarVec3 total;
  for (int j = 0; j < 3; ++j) total.v[j] = car_wrap_add(fx_round_mul(n.v[j], impulse), fx_round_mul(f.v[j], friction));
  CarVec3 nv = v, nw = w;
  const CarVec3 torque = coarse_cross(r, total);
  for (int j = 0; j < 3; ++j) {
    nv.v[j] = car_wrap_add(nv.v[j], fx_round_mul(total.v[j], inv_mass));
    nw.v[j] = car_wrap_add(nw.v[j], fx_round_mul(inv_inertia, torque.v[j]));
  }
  car_write_vec3(b + body::kVelocity, nv);
  car_write_vec3(b + body::kAngularVelocity, nw);
  ret(c);
}

// Position moves with the velocity held on entry; drag and gravity affect only the next step. The
// angular velocity turns the body but is not changed here.
void body_integrate(GuestCpuState& c) {
  CarKeepRegisters keep(c, false);
  const uint32_t b = c.eax;
  CarVec3 p = car_read_vec3(b + body::kPosition), v = car_read_vec3(b + body::kVelocity);
  for (int j = 0; j < 3; ++j) p.v[j] = car_wrap_add(p.v[j], fx_round_mul(v.v[j], kStepTime));
  // Drag keeps 63/64 of the speed, so 64.0 becomes 63.0. The shift rounds down, so raw values from
  // 0 to 63 stay as they are while -1 goes to 0.
  for (int j = 0; j < 3; ++j) v.v[j] = car_wrap_sub(v.v[j], v.v[j] >> 6);
  // Gravity comes after drag, so this step's share is not damped.
  v.v[1] = car_wrap_sub(v.v[1], kGravityPerStep);
  car_write_vec3(b + body::kPosition, p);
  car_write_vec3(b + body::kVelocity, v);
  const int32_t length = car_call_eax(c, kVecLength, b + body::kAngularVelocity, kBodyIntegrate);
  const int32_t angle = fx_round_mul(fx_round_mul(length, kStepTime), kRadiansToAngle);
  GuestFrame rotation(c, 36);
  car_call_3(c, kMatAxisRotation, rotation.at(0), x86_u32(angle), b + body::kAngularVelocity, kBodyIntegrate);
  // The orientation is passed as two of the three arguments, so the multiply has to cope with them
  // overlapping.
  car_call_3(c, kMatrixMultiply, b + body::kOrientation, b + body::kOrientation, rotation.at(0), kBodyIntegrate);
  ret(c);
}
