/*
 * Moves a car between the track model's record and its rigid body record, in both directions, and
 * starts the two kinds of crash. The helper enter converts position, velocity, yaw rate and
 * orientation into the body's frame and leaves the motion kind to its callers; the crash routines
 * set it, and car_enter_body_model does not. car_leave_body_model converts position, velocity and
 * spin back and stores the motion kind passed in edx. The watched car also has its sound loops
 * stopped or resumed.
 */
#include "game/car/car_body.h"
#include "game/car/car_drivetrain.h"
#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {

uint32_t switch_body_of(uint32_t carp) { return guest_r32(carp + car::kBodyPointer); }

// Compares guest addresses: the car table holds pointers to car records, so the watched index
// selects the pointer to match.
bool switch_is_watched_car(uint32_t carp) {
  return guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex)) == carp;
}

// Element (i, j) of a matrix changes sign between the car's and the body's frames when exactly
// one of i, j is the z axis: elements 2, 5, 6 and 7.
constexpr bool kZFlipped[9] = {false, false, true, false, false, true, true, true, false};

// Reads the car record and writes the body. The orientation has to be stored before the position,
// because the offset to the body centre is taken along the matrix row just written.
void enter(GuestCpuState& c, uint32_t carp, uint32_t from) {
  const uint32_t b = switch_body_of(carp);
  CarVec3 p = car_read_vec3(carp + car::kPosition);
  p.v[2] = car_wrap_neg(p.v[2]);
  CarVec3 v = car_read_vec3(carp + car::kVelocity);
  // Velocity x changes sign although position x does not: the track model subtracts its x velocity
  // from the position, whereas z is added there and mirrored here.
  v.v[0] = car_wrap_neg(v.v[0]);
  v.v[2] = car_wrap_neg(v.v[2]);
  car_write_vec3(b + body::kVelocity, v);
  car_write_vec3(b + body::kGravity, {{0, -kGravity, 0}});
  car_write_vec3(b + body::kAngularVelocity,
                 {{0, car_wrap_neg(fx_round_mul(guest_rs32(carp + car::kYawRate), kYawRateToSpin)), 0}});
  if (guest_r32(carp + car::kOrientationValid) != 0) {
    CarMat3 m = car_read_mat3(carp + car::kOrientation);
    for (int i = 0; i < 9; ++i)
      if (kZFlipped[i]) m.m[i] = car_wrap_neg(m.m[i]);
    car_write_mat3(b + body::kOrientation, m);
  } else {
    // Without a valid matrix the orientation is built from the three angles, the first two negated
    // to match the mirrored z axis. This overwrites eax, so callers must keep the car address in a
    // local of their own.
    c.eax = b + body::kOrientation;
    c.edx = x86_u32(car_wrap_neg(guest_rs32(carp + car::kAngles)));
    c.ebx = guest_r32(carp + car::kAngles + 8);
    c.ecx = x86_u32(car_wrap_neg(guest_rs32(carp + car::kAngles + 4)));
    call(c, kMatFromAnglesXzy, from);
  }
  // The body centre lies above the car's reference point along the body's up axis.
  const int32_t h = guest_rs32(carp + car::kBodyCentreHeight);
  const CarVec3 up = car_read_vec3(b + body::kOrientation + 12);
  for (int j = 0; j < 3; ++j) p.v[j] = car_wrap_add(p.v[j], car_coarse_mul(h, up.v[j]));
  car_write_vec3(b + body::kPosition, p);
}

}  // namespace

void car_enter_body_model(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  enter(c, c.eax, kCarEnterBodyModel);
  ret(c);
}

void car_leave_body_model(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax, kind = c.edx;
  const uint32_t b = switch_body_of(carp);
  // The old motion kind is tested here, before it is overwritten below; testing it later would
  // compare the new kind and miss a car that is leaving the body model.
  if (switch_is_watched_car(carp)) {
    guest_w32(carp + car::kWatchedWordA, 0xFFFFFFFFu);
    guest_w32(carp + car::kWatchedWordB, 0xFFFFFFFFu);
    if (guest_r32(carp + car::kMotionKind) == kMotionKindBody) {
      c.eax = carp;
      c.edx = guest_r32(kWatchedCarIndex);
      call(c, kSfxResumeLoops, kCarLeaveBodyModel);
    }
  }
  guest_w32(carp + car::kMotionKind, kind);
  const int32_t h = guest_rs32(carp + car::kBodyCentreHeight);
  const CarVec3 bp = car_read_vec3(b + body::kPosition), up = car_read_vec3(b + body::kOrientation + 12);
  // Undoes the offset of enter: the centre height along the up axis comes off first, and z is
  // mirrored after that.
  const CarVec3 p = {{car_wrap_sub(bp.v[0], car_coarse_mul(up.v[0], h)), car_wrap_sub(bp.v[1], car_coarse_mul(up.v[1], h)),
                      car_wrap_neg(car_wrap_sub(bp.v[2], car_coarse_mul(up.v[2], h)))}};
  car_write_vec3(carp + car::kPosition, p);
  CarVec3 v = car_read_vec3(b + body::kVelocity);
  v.v[0] = car_wrap_neg(v.v[0]);
  v.v[2] = car_wrap_neg(v.v[2]);
  car_write_vec3(carp + car::kVelocity, v);
  // The yaw rate becomes the mean of its old value and the body's spin about y.
  const int32_t y = guest_rs32(carp + car::kYawRate);
  const int32_t spin = fx_round_mul(guest_rs32(b + body::kAngularVelocity + 4), kRadiansToAngle);
  // The body spins with the opposite sign, so the mean is taken with -spin. With y = 1000 and spin
  // = -600, the sum 400 is negated and halved to -200, which leaves 800.
  guest_w32(carp + car::kYawRate, x86_u32(car_wrap_add(y, car_wrap_neg(car_wrap_add(spin, y)) >> 1)));
  guest_w32(b + body::kCrashTimer, 0);
  guest_w32(carp + car::kFrontSkid, 0);
  guest_w32(carp + car::kRearSkid, 0);
  const int32_t index = guest_rs32(carp + car::kCarIndex);
  // Runs for cars whose index is below the player count; a negative index is skipped.
  if (index >= 0 && index < guest_rs32(kPlayerCount)) car_call_eax(c, kCarStepEmpty, carp, kCarLeaveBodyModel);
  ret(c);
}

void car_start_crash(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  enter(c, carp, kCarStartCrash);
  guest_w32(carp + car::kMotionKind, kMotionKindBody);
  // The timer is set after enter, which does not touch it. A hard crash uses 300 here, five times
  // as long.
  guest_w32(switch_body_of(carp) + body::kCrashTimer, 60);
  if (switch_is_watched_car(carp)) call(c, kSfxStopLoops, kCarStartCrash);
  ret(c);
}

void car_start_hard_crash(GuestCpuState& c) {
  CarKeepRegisters keep(c);
  const uint32_t carp = c.eax;
  enter(c, carp, kCarStartHardCrash);
  guest_w32(carp + car::kCrashed, 1);
  guest_w32(carp + car::kMotionKind, kMotionKindBody);
  car_call_eax(c, kFxpClearPool, kParticlePool, kCarStartHardCrash);
  // Clears bit 1 alone; the other flags in the byte survive.
  guest_w8(carp + car::kFlags373, guest_r8(carp + car::kFlags373) & ~0x02u);
  guest_w32(switch_body_of(carp) + body::kCrashTimer, 300);
  car_call_eax(c, kReplayAddHighlightScore, 92, kCarStartHardCrash);
  if (switch_is_watched_car(carp)) call(c, kSfxStopLoops, kCarStartHardCrash);
  ret(c);
}
