/*
 * Sets up a car and its rigid body from a data record. car_init_body passes the record's mass,
 * inertia and half extents to body_init by a guest call, then copies the remaining tuning values
 * into the car itself. Arguments arrive in guest registers and results go to guest memory. The
 * body must already be attached, since its address is read from kBodyPointer at the start.
 * Reciprocals are stored beside their values, so code that changes one must change the other.
 */
#include "game/car/car_body.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/scheduler.h"

namespace {

// The 16.16 reciprocal of the set-up, 2^32 / v; 0 for 0 (the gear speeds' rule, also taken for
// the curvature reference, where the game would stop with a divide error).
uint32_t reciprocal_or_zero(int32_t v) { return v == 0 ? 0u : static_cast<uint32_t>(fx_div16(0x10000, v)); }

}  // namespace

// Takes the mass in eax, the inertia in edx, the address of the half extents in ebx and the body
// in ecx. They are copied to locals first because the guest calls may change eax to edx.
void body_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const int32_t mass = x86_i32(c.eax), inertia = x86_i32(c.edx);
  const uint32_t half = c.ebx, b = c.ecx;
  guest_w32(b + body::kMass, x86_u32(mass));
  guest_w32(b + body::kInverseMass, x86_u32(car_call_reciprocal(c, mass, kBodyInit)));
  guest_w32(b + body::kInertia, x86_u32(inertia));
  guest_w32(b + body::kInverseInertia, x86_u32(car_call_reciprocal(c, inertia, kBodyInit)));
  car_write_vec3(b + body::kHalfExtents, car_read_vec3(half));
  car_call_eax(c, kMatrixIdentity, b + body::kOrientation, kBodyInit);
  // Clears the words from kPosition up to, but not including, kMass, so the mass stored above
  // survives.
  for (uint32_t offset = body::kPosition; offset < body::kMass; offset += 4) guest_w32(b + offset, 0);
  guest_w32(b + body::kCrashTimer, 0);
  c.ecx = ecx;
  ret(c);
}

void car_init_body(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t ecx = c.ecx;
  const uint32_t data = c.eax, carp = c.edx;
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  c.eax = guest_r32(data + body_data::kMass);
  c.edx = guest_r32(data + body_data::kInertia);
  c.ebx = data + body_data::kHalfExtents;
  c.ecx = b;
  call(c, kBodyInit, kCarInitBody);
  // Must follow the body_init call, which puts the half extents in place.
  guest_w32(b + body::kRadius, x86_u32(car_call_eax(c, kVecLength, b + body::kHalfExtents, kCarInitBody)));
  guest_w32(b + body::kGripFactor, 0);
  const int32_t curvature = guest_rs32(data + body_data::kCurvatureReference);
  guest_w32(carp + car::kCurvatureReference, x86_u32(curvature));
  guest_w32(carp + car::kCurvatureReciprocal, reciprocal_or_zero(curvature));
  guest_w32(carp + car::kBaseSpeedFactor, guest_r32(data + body_data::kBaseSpeedFactor));
  for (uint32_t k = 0; k < 6; ++k) {
    const int32_t speed = guest_rs32(data + body_data::kGearSpeeds + 4 * k);
    guest_w32(carp + car::kGearSpeeds + 4 * k, x86_u32(speed));
    // A speed of 0x20000 stores 0x8000 here; an unused gear with speed 0 stores 0.
    guest_w32(carp + car::kGearSpeedReciprocals + 4 * k, reciprocal_or_zero(speed));
  }
  guest_w32(carp + car::kDriveFactor, guest_r32(data + body_data::kDriveFactor));
  guest_w32(carp + car::kSoundVariant, guest_r32(data + body_data::kSoundVariant));
  for (uint32_t i = 0; i < 100; ++i) {
    guest_w32(carp + car::kSpeedGains + 4 * i, guest_r32(data + body_data::kSpeedGains + 4 * i));
    guest_loop_tick();
  }
  // Word 1 of the half extents is the height and word 0 the width, both measured from the centre.
  guest_w32(carp + car::kBodyCentreHeight, guest_r32(b + body::kHalfExtents + 4));
  guest_w32(carp + car::kHalfAcross, guest_r32(b + body::kHalfExtents));
  guest_w32(carp + car::kLateralOffset, 0);
  for (uint32_t offset : {body::kCrashTimer, body::kDriverCountdown, body::kDriverWord, body::kGearCountdown})
    guest_w32(b + offset, 0);
  car_call_eax(c, kMatrixIdentity, carp + car::kOrientation, kCarInitBody);
  c.ecx = ecx;
  ret(c);
}
