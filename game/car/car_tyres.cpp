/*
 * Limits the forces on one axle of a car to what its tyres can carry. tyre_axle_forces turns the
 * front axle's demand into the wheel's frame, then passes a rolling wheel to tyre_friction_circle
 * and a locked one to tyre_slide_limit. Both edit the two forces in place in guest memory and put
 * the excess over the grip in the axle's skid cell, which the caller then scales and caps. Within
 * grip they leave that cell alone, so its value on entry carries through.
 */
#include "game/car/car_tyres.h"

#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_surface.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {

int32_t with_sign_of(int32_t sign_source, int32_t v) { return sign_source < 0 ? car_wrap_neg(v) : v; }
// max(|a|, |b|) + min(|a|, |b|) / 4: the friction circle's measure.
int32_t circle_measure(int32_t a, int32_t b) {
  // Approximates the vector length without a root: 3.0 and 4.0 give 4.0 + 0.75 = 4.75, against a
  // true 5.0.
  const int32_t x = x86_abs32(a), y = x86_abs32(b);
  return car_wrap_add(x > y ? x : y, (x > y ? y : x) >> 2);
}
// The scale s counts in 256ths, so 256 leaves v unchanged.
int32_t scaled(int32_t s, int32_t v) { return car_wrap_mul(s, v) / 256; }

void rotate(GuestCpuState& c, int32_t x, int32_t y, int32_t angle, uint32_t x_out, uint32_t y_out) {
  c.eax = x86_u32(x);
  c.edx = x86_u32(y);
  c.ebx = x86_u32(angle);
  c.ecx = x_out;
  call_stdcall(c, kFxRotateXy, kTyreAxleForces, {y_out});
}

}  // namespace

// One common factor shrinks both forces, keeping their direction, to a total near 5/8 of the grip.
// With grip 4.0 and m 8.0, k is 2.5, s is 0x28000 / 0x800 = 80 and the skid cell gets 5.5.
void tyre_slide_limit(GuestCpuState& c) {
  CarKeepRegisters keep(c, true, true, true);
  const uint32_t la_at = c.eax, lo_at = c.edx, skid_at = c.ecx;
  const int32_t grip = x86_i32(c.ebx);
  const int32_t la = guest_rs32(la_at), lo = guest_rs32(lo_at);
  const int32_t m = circle_measure(la, lo);
  if (grip < m) {
    const int32_t k = car_wrap_sub(grip, car_wrap_mul(grip, 3) / 8);
    // A demand above a grip below 1/256 has no scale (the game's divide error): no force.
    const int32_t s = m / 256 == 0 ? 0 : k / (m / 256);
    guest_w32(la_at, x86_u32(scaled(la, s)));
    guest_w32(lo_at, x86_u32(scaled(s, lo)));
    guest_w32(skid_at, x86_u32(car_wrap_sub(m, k)));
  }
  ret(c);
}

void tyre_friction_circle(GuestCpuState& c) {
  CarKeepRegisters keep(c, true, true, true);
  const uint32_t carp = c.eax, la_at = c.edx, lo_at = c.ebx, skid_at = arg<0>(c);
  const int32_t grip = x86_i32(c.ecx);
  int32_t la = guest_rs32(la_at), lo = guest_rs32(lo_at);
  int32_t m = circle_measure(la, lo);
  // Traction control takes the excess off the longitudinal force alone, stopping at zero. At grip
  // 4.0, forces of 4.0 and 4.0 become 4.0 and 3.0, still measuring 4.75, so m is taken again for
  // the limit below.
  if (guest_r32(carp + car::kTractionControlActive) != 0 && m > grip) {
    const int32_t excess = car_wrap_sub(m, grip);
    lo = excess >= x86_abs32(lo) ? 0 : with_sign_of(lo, car_wrap_sub(x86_abs32(lo), excess));
    m = circle_measure(la, lo);
  }
  int32_t x = 0;
  if (m > grip) {
    guest_w32(skid_at, x86_u32(car_wrap_sub(m, grip)));
    // The force allowed falls as the demand passes the grip, down to 7/8 of it once m reaches 9/8.
    // Grip 4.0 and m 8.0 give cap 4.5, x 0.5, reduced 3.5 and s = 0x38000 / 0x800 = 112.
    const int32_t cap = car_wrap_mul(18, grip) / 16;
    x = car_wrap_sub(m < cap ? m : cap, grip);
    const int32_t reduced = car_wrap_sub(grip, x);
    const bool no_scale = m / 256 == 0;  // a grip below 1/256: no force rather than a divide error
    const int32_t s = no_scale ? 0 : reduced / (m / 256);
    const bool locked = (guest_rs32(carp + car::kBrake) >= 151 && guest_r32(carp + car::kAntiLockFitted) == 0) ||
                        guest_r32(carp + car::kRearLock) != 0;
    if (no_scale) {
      la = 0;
      lo = 0;
    } else if (locked) {
      la = scaled(s, la);
      lo = scaled(s, lo);
    } else {
      // A wheel that still turns keeps lateral force up to the full grip; the longitudinal force
      // is scaled instead of clamped from throttle 50 up.
      if (la > grip) la = grip;
      if (la < car_wrap_neg(grip)) la = car_wrap_neg(grip);
      if (guest_rs32(carp + car::kThrottle) < 50) {
        if (lo > grip) lo = grip;
        if (lo < car_wrap_neg(grip)) lo = car_wrap_neg(grip);
      } else {
        lo = scaled(s, lo);
      }
    }
  }
  guest_w32(la_at, x86_u32(la));
  guest_w32(lo_at, x86_u32(lo));
  // The skid address identifies the rear axle. Its excess, 0 within grip, is stored when the
  // remaining force points the way the car moves; otherwise the old value stays.
  if (skid_at == carp + car::kRearSkid) {
    const int32_t forward = guest_rs32(carp + car::kForwardVelocity);
    if ((lo >= 1 && forward >= 1) || (lo < 0 && forward < 0)) guest_w32(carp + car::kRearWheelspinExcess, x86_u32(x));
  }
  ret(c, 4);
}

void tyre_axle_forces(GuestCpuState& c) {
  CarKeepRegisters keep(c, false, false, false);
  // The arguments are copied out first because the nested calls below load the same registers.
  const uint32_t carp = c.eax, lat_out = c.edx, lon_out = c.ebx;
  const int32_t lat = x86_i32(c.ecx), lon = arg<0, int32_t>(c), steer = arg<1, int32_t>(c);
  const int32_t drive = arg<2, int32_t>(c), brake = arg<3, int32_t>(c);
  const uint32_t axle = arg<4>(c);
  if (guest_r32(carp + car::kOnGround) == 0) {
    guest_w32(lat_out, 0);
    guest_w32(lon_out, 0);
    ret(c, 20);
    return;
  }
  const bool front = axle == 1;
  const uint32_t spec = guest_r32(carp + car::kSpec);
  const uint32_t sliding_at = carp + (front ? car::kFrontSliding : car::kRearSliding);
  const uint32_t skid_at = carp + (front ? car::kFrontSkid : car::kRearSkid);
  const int32_t grip = guest_rs32(carp + (front ? car::kFrontGripLimit : car::kRearGripLimit));
  GuestFrame forces(c, 8);
  const uint32_t la_at = forces.at(0), lo_at = forces.at(4);
  if (front) {
    rotate(c, lat, lon, car_wrap_neg(steer), la_at, lo_at);
  } else {
    guest_w32(la_at, x86_u32(lat));
    guest_w32(lo_at, x86_u32(lon));
  }
  int32_t la = guest_rs32(la_at), lo = guest_rs32(lo_at);
  uint8_t sliding = 0;
  int32_t extra = 0;
  // The angle runs from 0 for a purely longitudinal demand to a quarter turn, 0x400000, for a
  // purely lateral one.
  int32_t slip = car_call_atan2_24(c, x86_abs32(lo), x86_abs32(la), kTyreAxleForces);
  const int32_t largest = guest_rs32(spec + car_tyre::kSpecLargestSlip);
  if (slip > largest) {
    slip = largest;
    sliding |= 1;
  }
  // With anti-lock brakes the brake force test counts just while kRearLock is set.
  const bool anti_lock = guest_r32(carp + car::kAntiLockFitted) != 0;
  // The wheels lock on a pedal pressed past 245 of its 250 without anti-lock brakes (the pedal, as the
  // friction circle's 151 is: as a 16.16 force 245 would lock them under any braking), or on a brake
  // force beyond 5/4 of the grip.
  const bool locked = (guest_rs32(carp + car::kBrake) > 245 && !anti_lock) ||
                      (car_wrap_mul(5, grip) / 4 < x86_abs32(brake) &&
                       !(anti_lock && guest_r32(carp + car::kRearLock) == 0));
  if (!locked) {
    // The cap keeps the index at 511, the last byte of an axle's curve; axle must be 1 or 2.
    const int32_t index = (slip < 0x1FFFFE ? slip : 0x1FFFFE) >> 12;
    const uint32_t q = guest_r8(spec + car_tyre::kSpecCapacityCurves + 512 * (axle - 1) + static_cast<uint32_t>(index));
    // A curve byte is a factor in 128ths: 128 * 512 is 1.0 in 16.16.
    const int32_t capacity = fx_round_mul(grip, static_cast<int32_t>(q * 512));
    if (capacity < x86_abs32(la)) {
      // Demand beyond eight times the capacity becomes extra skid. Capacity 1.0 and demand 10.0
      // leave 2.0, counted in full above slip 0x1E0000 and as 0.5 from there down to 0xF0000.
      const int32_t beyond = car_wrap_sub(x86_abs32(la), car_wrap_mul(8, capacity));
      if (car_wrap_mul(8, capacity) < x86_abs32(la) && slip > 0xF0000) {
        if (slip > 0x1E0000) {
          sliding |= 1;
          extra = beyond;
        } else {
          extra = beyond / 4;
          sliding |= 4;
        }
      }
      la = la < 1 ? car_wrap_neg(capacity) : capacity;
    }
    // The brake acts in the demand's direction. Unless the drive outweighs it, the result can
    // lower the demand but not raise it: demand 3.0 with brake 5.0 stays 3.0, with brake 2.0
    // becomes 2.0.
    const int32_t v = lo < 1 ? car_wrap_sub(drive, brake) : car_wrap_add(drive, brake);
    const bool driving = x86_abs32(brake) < x86_abs32(drive);
    if (driving) {
      lo = v;
      if (grip < car_wrap_add(x86_abs32(v), x86_abs32(la))) {
        sliding = 2;
        if (grip < x86_abs32(v) && guest_r32(kWheelspinFlag) != 0 &&
            guest_r32(carp + car::kTractionControlFitted) == 0)
          la = la / 8;
      }
    } else if (x86_abs32(v) < x86_abs32(lo)) {
      lo = with_sign_of(lo, x86_abs32(v));
    }
    guest_w32(la_at, x86_u32(la));
    guest_w32(lo_at, x86_u32(lo));
    c.eax = carp;
    c.ecx = x86_u32(grip);
    c.edx = la_at;
    c.ebx = lo_at;
    call_stdcall(c, kTyreFrictionCircle, kTyreAxleForces, {skid_at});
    int32_t skid = guest_rs32(skid_at);
    if (driving) {
      skid = car_wrap_mul(8, skid);
      if (skid < extra) skid = extra;
    } else {
      // This is a bitwise or, not a sum: it is non-zero when either part is.
      skid = static_cast<int32_t>(x86_u32(skid) | x86_u32(extra));
      if (guest_r32(carp + car::kAntiLockActive) != 0) skid = 0;
    }
    guest_w32(skid_at, x86_u32(skid));
  } else {
    guest_w32(la_at, x86_u32(la));
    guest_w32(lo_at, x86_u32(lo));
    if (grip < x86_abs32(lo)) sliding |= 1;
    c.eax = la_at;
    c.edx = lo_at;
    c.ebx = x86_u32(grip);
    c.ecx = skid_at;
    call(c, kTyreSlideLimit, kTyreAxleForces);
  }
  guest_w8(sliding_at, sliding);
  if (guest_rs32(skid_at) > car_tyre::kSkidLimit) guest_w32(skid_at, x86_u32(car_tyre::kSkidLimit));
  la = guest_rs32(la_at);
  lo = guest_rs32(lo_at);
  // The rear demand was not turned in above, so a rear call needs steer 0 to get its result in the
  // car's frame.
  if (steer != 0) {
    rotate(c, la, lo, steer, lat_out, lon_out);
  } else {
    guest_w32(lat_out, x86_u32(la));
    guest_w32(lon_out, x86_u32(lo));
  }
  ret(c, 20);
}
