/*
 * Advances one car by one step of the track model: controls and gear become axle forces, forces
 * become velocity and yaw rate, and these move position and heading. update_track_car does its
 * force work in the car's frame and rotates the velocity from and to the world frame around it.
 * The grip limits link one step to the next: the brake split uses those left by the previous step,
 * and new ones are stored once the tyre forces are known. car_step_track_model runs this update,
 * then lap progress, then the vertical step.
 */
#include "game/car/car_track_step.h"

#include "game/car/car_calls.h"
#include "game/car/car_drivetrain.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_placement.h"
#include "game/car/car_record.h"
#include "game/car/car_road_edges.h"
#include "game/car/car_surface.h"
#include "game/car/car_tyres.h"
#include "game/car/car_vecmat.h"
#include "game/flow/flow_fixed.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"
#include "game/lib/r3d/r3d_fixed.h"

namespace {

int32_t track_step_rd(uint32_t a) { return guest_rs32(a); }
void track_step_wr(uint32_t a, int32_t v) { guest_w32(a, x86_u32(v)); }
// The limit must not be negative: with -5, an input of 3 gives -5 and an input of -10 gives 5.
// Callers that compute a limit floor it at 0 first.
int32_t clamp(int32_t v, int32_t limit) { return v > limit ? limit : (v < car_wrap_neg(limit) ? car_wrap_neg(limit) : v); }
int32_t cp(int32_t a, int32_t b) { return car_coarse_mul(a, b); }
int32_t rp(int32_t a, int32_t b) { return fx_round_mul(a, b); }
int32_t add(int32_t a, int32_t b) { return car_wrap_add(a, b); }
int32_t sub(int32_t a, int32_t b) { return car_wrap_sub(a, b); }
int32_t mul(int32_t a, int32_t b) { return car_wrap_mul(a, b); }
// A 24-bit angle as a signed one in (-0x800000, 0x800000].
int32_t track_step_signed_24(int32_t v) {
  // The mask accepts an angle that has run past a full turn or below zero: -0x400 becomes 0xFFFC00
  // and then -0x400 again.
  const int32_t w = static_cast<int32_t>(x86_u32(v) & 0xFFFFFFu);
  return w > 0x800000 ? w - 0x1000000 : w;
}

// The mask wraps the index, so asking for node + 1 at the end of the table comes round to its
// start.
uint32_t track_step_node_at(uint32_t index) {
  return guest_r32(kTrackNodeTable) + 36 * (index & guest_r32(kTsNodeMask));
}
// Widens the signed 16-bit heading at +24 to 24-bit angle units: 0x2000 becomes 0x800000, half a
// turn. The shift is done unsigned so that a negative heading is well defined.
int32_t node_heading(uint32_t node) { return static_cast<int32_t>(x86_u32(guest_rs16(node + 24)) << 10); }

// Takes its two results through guest stack slots, the first by pointer in ecx and the second by
// pointer on the stack. Both are read back before the frame goes out of scope. The negated heading
// turns world values into the car's frame, the plain heading turns them back.
std::pair<int32_t, int32_t> rotate(GuestCpuState& c, int32_t p, int32_t q, int32_t angle) {
  GuestFrame out(c, 8);
  c.eax = x86_u32(p);
  c.edx = x86_u32(q);
  c.ebx = x86_u32(angle);
  c.ecx = out.at(0);
  call_stdcall(c, kFxRotateXy, kUpdateTrackCar, {out.at(4)});
  return {track_step_rd(out.at(0)), track_step_rd(out.at(4))};
}

void highlight(GuestCpuState& c, uint32_t score) { car_call_eax(c, kReplayAddHighlightScore, score, kUpdateTrackCar); }

// Times acceleration and braking while the car is on nodes below 98 or above 464. The running
// state lives in the guest words at kTestTrackTimers, and the best results go to the car's timing
// record. The sliding highlight at the end is tested on the other nodes too.
void test_track(GuestCpuState& c, uint32_t carp, uint32_t timing, int32_t vf, int32_t throttle, int32_t brake) {
  const int32_t node = track_step_rd(carp + car::kNode);
  const int32_t clock = track_step_rd(kRaceClock);
  const uint32_t brake_high = kTestTrackTimers, brake_low = kTestTrackTimers + 4, best_low = kTestTrackTimers + 8,
                 best_high = kTestTrackTimers + 12, best_run = kTestTrackTimers + 16, start_clock = kTestTrackTimers + 20,
                 start_position = kTestTrackTimers + 24;
  auto accel = [&c](int32_t eax, int32_t ecx, int32_t edx, int32_t ebx) {
    c.eax = x86_u32(eax);
    c.ecx = x86_u32(ecx);
    c.edx = x86_u32(edx);
    c.ebx = x86_u32(ebx);
    call(c, kHudSetAccelReadout, kUpdateTrackCar);
  };
  auto braking = [&c](int32_t eax, int32_t edx, int32_t ebx) {
    c.eax = x86_u32(eax);
    c.edx = x86_u32(edx);
    c.ebx = x86_u32(ebx);
    call(c, kHudSetBrakingReadouts, kUpdateTrackCar);
  };
  auto keep_min = [](uint32_t at, int32_t v) {
    if (v < track_step_rd(at)) track_step_wr(at, v);
  };
  if (node < 98 || node > 464) {
    // Below 0.2 the start mark moves along with the clock, so a run is timed from the last step at
    // which the car was nearly still. The bests of the previous run are reset at the same time.
    if (vf < 0x3333) {
      track_step_wr(start_clock, clock);
      track_step_wr(start_position, track_step_rd(carp + car::kTrackPosition));
      track_step_wr(best_low, 99999);
      track_step_wr(best_high, 99999);
      track_step_wr(best_run, 99999);
    }
    int32_t s = sub(clock, track_step_rd(start_clock));
    if (throttle > 50 && s >= 101 && s <= 1499) {
      // The elapsed time grows from step to step, so once best_low is stored this test fails until
      // the car has stood still again. The first crossing of the speed is thus reported once per
      // run.
      if (vf > 0x1AC937 && s < track_step_rd(best_low)) {
        track_step_wr(best_low, s);
        accel(s, 0, 0, 0);
        keep_min(timing + 408, s);
      }
      if (vf > 0x2CA666 && s < track_step_rd(best_high)) {
        track_step_wr(best_high, s);
        accel(0, 0, s, 0);
        keep_min(timing + 412, s);
      }
    }
    if (sub(track_step_rd(carp + car::kTrackPosition), track_step_rd(start_position)) > 83) {
      s = sub(clock, track_step_rd(start_clock));
      // A start position of 999999 makes the distance strongly negative, which stops the distance
      // test from firing again until a new standstill sets a real position.
      track_step_wr(start_position, 999999);
      if (s < track_step_rd(best_run) && s < 1000) {
        if (s < track_step_rd(timing + 428)) {
          track_step_wr(timing + 428, s);
          track_step_wr(timing + 424, vf);
        }
        accel(0, vf, 0, s);
        track_step_wr(best_run, s);
      }
    }
    if (brake > 50) {
      // While the speed is above the threshold the mark follows the clock, so it ends up at the
      // last step above it. The time to a near stop is counted from there, and a mark of 0 means
      // that no braking run is pending.
      if (vf > 0x23B5C2) track_step_wr(brake_high, clock);
      if (vf > 0x1AC937) {
        track_step_wr(brake_low, clock);
      } else if (vf < 0x1999 && track_step_rd(brake_low) > 0) {
        const int32_t t = sub(clock, track_step_rd(brake_low));
        braking(t, 0, t);
        keep_min(timing + 420, t);
        track_step_wr(brake_low, 0);
      }
      if (vf <= 0x1998 && track_step_rd(brake_high) > 0) {
        const int32_t t = sub(clock, track_step_rd(brake_high));
        braking(0, t, t);
        keep_min(timing + 416, t);
        track_step_wr(brake_high, 0);
      }
    }
  }
  if (guest_r8(carp + car::kRearSliding) != 0 && x86_abs32(track_step_rd(carp + car::kYawRate)) > 0x320000) highlight(c, 87);
}

}  // namespace

void update_track_car(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t spec = guest_r32(carp + car::kSpec);
  auto s = [spec](uint32_t offset) { return track_step_rd(spec + offset); };
  const uint32_t surface = kSurfaceTable + 16 * guest_r32(carp + car::kSurface);
  const uint32_t index = guest_r32(carp + car::kCarIndex);
  const uint32_t timing = kCarTimingRecords + kCarTimingBytes * index;
  const bool rally = guest_r32(kRaceRallyFlag) != 0;
  const uint8_t phase = guest_r8(kStepPhaseMask);
  auto gear = [carp]() { return track_step_rd(carp + car::kGear); };

  // 1. Prelude.
  track_step_wr(kWheelspinFlag, 0);
  {
    const int32_t x = x86_abs32(track_step_rd(carp + car::kVelocity)), z = x86_abs32(track_step_rd(carp + car::kVelocity + 8));
    // Approximates the length of the velocity as the larger component plus a quarter of the
    // smaller: 30 and 20 give 35, where the exact length is about 36.
    track_step_wr(carp + car::kSpeedShown, add(x > z ? x : z, (x > z ? z : x) >> 2));
  }
  // In a rally the rear lock is turned into a brake value of 250. That is above 240, so step 4
  // uses the full brake forces and the lock in step 5 is not reached.
  if (track_step_rd(carp + car::kRearLock) == 1 && rally) {
    track_step_wr(carp + car::kRearLock, 0);
    track_step_wr(carp + car::kBrake, 250);
  }
  track_step_wr(carp + car::kTimeStep, 2184);
  track_step_wr(carp + car::kStepsDivisor, 30);
  const int32_t level = track_step_rd(kCatchUpLevel);
  if (track_step_rd(kPlayerCount) == 2 && level != 0) {
    const uint32_t other = guest_r32(kCarTable + (index == 0 ? 4 : 0));
    // Positive when this car trails, so the leader keeps the normal step. Trailing by 20 at level
    // 6 gives half = 10 and k = 6: the divisor becomes 24 and the time step 2730 instead of 2184,
    // which makes each step move the car further.
    const int32_t half = sub(track_step_rd(other + car::kTrackPosition), track_step_rd(carp + car::kTrackPosition)) / 2;
    if (half > 0) {
      int32_t k = half < level ? half : level;
      if (k > 29) k = 29;  // the steps a second stay above 0 whatever the level
      track_step_wr(carp + car::kStepsDivisor, 30 - k);
      track_step_wr(carp + car::kTimeStep, 65536 / (30 - k));
    }
  }
  // The aids are set afresh in each step. With bit 0x10 of the phase mask clear, or with the rear
  // wheels locked, both are off for this step even when fitted.
  if ((phase & 0x10u) != 0 && track_step_rd(carp + car::kRearLock) == 0) {
    track_step_wr(carp + car::kAntiLockActive, track_step_rd(carp + car::kAntiLockFitted));
    track_step_wr(carp + car::kTractionControlActive, track_step_rd(carp + car::kTractionControlFitted));
  } else {
    track_step_wr(carp + car::kAntiLockActive, 0);
    track_step_wr(carp + car::kTractionControlActive, 0);
  }
  // 2. Engine and gearbox.
  if ((phase & 0x04u) != 0 || gear() == -1) {
    car_call_eax(c, kCarUpdateEngineSpeed, carp, kUpdateTrackCar);
    // Step 6 treats gear -2 as driving backwards and 0 upwards as driving forwards, and step 16
    // counts -1 as idle.
    switch (track_step_rd(carp + car::kGearSelector)) {
      case 1: track_step_wr(carp + car::kGear, -2); break;
      case 2: track_step_wr(carp + car::kGear, -1); break;
      case 3: car_call_eax(c, kCarAutoGearboxStep, carp, kUpdateTrackCar); break;
      default: break;
    }
  }
  // 3. Drive force.
  int32_t h = car_call_eax(c, kCarDriveForce, carp, kUpdateTrackCar);
  track_step_wr(carp + car::kDriveForce, h);
  // The cut of a quarter applies to h alone, after kDriveForce has been stored, so the record
  // keeps the full force: 400 is stored while 300 is split between the axles.
  if (track_step_rd(carp + car::kTractionControlActive) != 0 && gear() == 0) h = sub(h, h / 4);
  track_step_wr(carp + car::kRearWheelspinExcess, 0);
  // 4. Split between the axles.
  const int32_t brake = track_step_rd(carp + car::kBrake);
  // The rear takes the remainder rather than a product of its own, so the two parts add up to h
  // exactly, without a rounding loss.
  int32_t df = cp(h, s(24)), dr = sub(h, df), bf, br;
  if (brake > 240) {
    bf = br = 0x140000;
  } else {
    // The grip limits are still those of the previous step. A brake of 200 gives a factor of
    // 66000, about 1.007 in 16.16, so the two axles together ask for roughly the whole grip.
    const int32_t t = cp(add(track_step_rd(carp + car::kRearGripLimit), track_step_rd(carp + car::kFrontGripLimit)), mul(brake, 330));
    bf = cp(s(28), t);
    br = sub(t, bf);
  }
  // 5. Rear lock.
  if (track_step_rd(carp + car::kRearLock) == 1) {
    call(c, kCarPushAllCars, kUpdateTrackCar);
    dr = 0;
    br = 0x280000;
  }
  // 6. Braking against the direction of travel.
  {
    // These are the car-frame velocities stored by the previous step; the current ones are not
    // computed until step 13.
    const int32_t vl = track_step_rd(carp + car::kLateralVelocity), vf = track_step_rd(carp + car::kForwardVelocity);
    if (x86_abs32(vl) < 0x1999 && ((vf > 0x10000 && gear() == -2) || (vf < -0x10000 && gear() >= 0))) {
      // Drive that opposes the motion is replaced by a brake force from the specification,
      // provided it stays below the axle's grip limit. A negative drive force passes this test
      // whenever the limit is not negative.
      if (df != 0 && df < track_step_rd(carp + car::kFrontGripLimit)) {
        df = 0;
        bf = s(40);
      }
      if (dr != 0 && dr < track_step_rd(carp + car::kRearGripLimit)) {
        dr = 0;
        br = s(40);
      }
    }
  }
  // 7, 8. Traction control throttle cut, anti-lock release.
  if (track_step_rd(carp + car::kThrottle) < 40) {
    track_step_wr(carp + car::kTractionControlActive, 0);
  } else if (track_step_rd(carp + car::kTractionControlActive) != 0 && x86_abs32(h) > 0x70000 && track_step_rd(carp + car::kThrottle) >= 84) {
    // At least 72 remains, since the cut needs a throttle of 84 or more. The drive force of this
    // step is already computed; the lowered value reaches the idle test of step 16 and the rally
    // steering of step 21.
    track_step_wr(carp + car::kThrottle, track_step_rd(carp + car::kThrottle) - 12);
  }
  if (brake <= 39) track_step_wr(carp + car::kAntiLockActive, 0);
  const int32_t throttle = track_step_rd(carp + car::kThrottle);
  // 9, 10. Gear change bookkeeping and sound.
  const bool feedback_car = index == guest_r32(kWatchedCarIndex);
  if (gear() != track_step_rd(carp + car::kGearBefore)) {
    if (guest_r16(kFfFlag) != 0 && feedback_car) car_call_eax(c, kFfJoltGearChange, carp, kUpdateTrackCar);
    track_step_wr(carp + car::kGearSoundTimer, 16);
    // The older gear has to be saved before kGearBefore takes the new one, or the history would
    // hold the same gear twice.
    track_step_wr(carp + car::kGearBefore2, track_step_rd(carp + car::kGearBefore));
    track_step_wr(carp + car::kGearBefore, gear());
  }
  if (track_step_rd(carp + car::kGearSoundTimer) > 0) {
    // The timer runs from 16 down to 12 and then waits there until kGearTimer has run out. The
    // sound is played on the step that brings it to 11, so a change is heard once and not before
    // the shift is over.
    if (track_step_rd(carp + car::kGearSoundTimer) > 12 || track_step_rd(carp + car::kGearTimer) < 1) track_step_wr(carp + car::kGearSoundTimer, track_step_rd(carp + car::kGearSoundTimer) - 1);
    if (feedback_car && track_step_rd(carp + car::kGearSoundTimer) == 11 && track_step_rd(kMainCamera) == 0 && track_step_rd(carp + car::kGearTimer) < 1) {
      c.eax = 0xFFFFFFFFu;
      c.ecx = 0;
      c.edx = 13;
      call_stdcall(c, kSfxPlayPositioned, kUpdateTrackCar, {1, 0xF00000});
    }
  }
  // 11, 12. Resistances and the top speed.
  auto resistance = [&c, carp](int32_t v, uint32_t kind) {
    c.eax = carp;
    c.edx = x86_u32(v);
    c.ebx = kind;
    call(c, kCarAxisResistance, kUpdateTrackCar);
    return x86_i32(c.eax);
  };
  const int32_t rl = resistance(track_step_rd(carp + car::kLateralVelocity), 0);
  int32_t rf = resistance(track_step_rd(carp + car::kForwardVelocity), 1);
  if (track_step_rd(carp + car::kForwardVelocity) > s(56) && track_step_rd(kRaceTrack) != 6) {
    // Above the top speed a resistance weaker than the drive is raised to match it: with h = 500,
    // an rf of -300 becomes -500 and the car gains nothing from its engine. A resistance that is
    // already stronger stays as it is.
    if (rf > 0 && rf < h) {
      rf = h;
    } else if (rf < 0 && car_wrap_neg(rf) < x86_abs32(h)) {
      rf = car_wrap_neg(x86_abs32(h));
    }
  }
  // 13. Car-frame velocity.
  const int32_t heading = track_step_rd(carp + car::kAngles + 4);
  auto [vl, vf] = rotate(c, track_step_rd(carp + car::kVelocity), track_step_rd(carp + car::kVelocity + 8), car_wrap_neg(heading));
  // 14. Axle inputs.
  const int32_t n = track_step_rd(carp + car::kStepsDivisor), omega = track_step_rd(carp + car::kYawRate);
  const int32_t coupling = track_step_rd(carp + car::kFrontStopShare);
  const int32_t yaw = rp(track_step_rd(carp + car::kYawCoupling), mul(n, omega));
  // n times a velocity is the acceleration that would stop it within one step, and coupling is the
  // front axle's part of it. With n = 30, vl = 2, a share of one half, no yaw and no resistance,
  // lf and lr are both -30, together the -60 that cancels vl.
  const int32_t q = rp(coupling, mul(n, vl)), g = rp(coupling, mul(n, vf));
  const int32_t lf = sub(sub(yaw, q), rl / 2);
  const int32_t lr = sub(add(sub(car_wrap_neg(yaw), mul(n, vl)), q), rl / 2);
  const int32_t gf = sub(car_wrap_neg(g), rf / 2);
  const int32_t gr = sub(sub(g, mul(n, vf)), rf / 2);
  const int32_t st = track_step_rd(carp + car::kSteering);
  int32_t steer;
  if (track_step_rd(carp + car::kSpeedShown) < 0xC0000) {
    steer = brake < 10 ? add(st, st / 2) : st;
  } else if (brake <= 200) {
    // Steering weakens with forward speed: at 32.0, vf / 256 is 8192 and a quarter of the angle is
    // lost; at 64.0 it is half.
    steer = sub(st, mul(st, vf / 256) / 32768);
  } else {
    steer = st / 2;
  }
  // Cleared before the tyre calls because step 25 reads both flags after them, and a skid of the
  // previous step would otherwise count again.
  track_step_wr(carp + car::kFrontSkid, 0);
  track_step_wr(carp + car::kRearSkid, 0);
  GuestFrame forces(c, 16);
  auto axle = [&c, carp, &forces](uint32_t at, int32_t lat, int32_t lon, int32_t angle, int32_t drive, int32_t brk, uint32_t k) {
    c.eax = carp;
    c.ecx = x86_u32(lat);
    c.edx = forces.at(at);
    c.ebx = forces.at(at + 4);
    call_stdcall(c, kTyreAxleForces, kUpdateTrackCar, {x86_u32(lon), x86_u32(angle), x86_u32(drive), x86_u32(brk), k});
  };
  // The front axle writes its lateral and longitudinal force to slots 0 and 4, the rear to 8 and
  // 12. The rear wheels do not steer, hence their angle of 0.
  axle(0, lf, gf, steer, df, bf, 1);
  axle(8, lr, gr, 0, dr, br, 2);
  const int32_t ff_lat = track_step_rd(forces.at(0)), ff_long = track_step_rd(forces.at(4)), fr_lat = track_step_rd(forces.at(8)), fr_long = track_step_rd(forces.at(12));
  // 15. Totals and loads.
  int32_t fl = add(ff_long, fr_long), ft = add(ff_lat, fr_lat);
  const int32_t speed = track_step_rd(carp + car::kSpeedShown);
  if (brake > 100 || track_step_rd(carp + car::kRearLock) != 0) {
    int32_t a = speed < 0x1AC7AE ? s(40) : s(44);
    if (speed > 0x27FFFF) a = s(40) > s(44) ? s(40) : s(44);
    fl = clamp(fl, a);
    const int32_t node = track_step_rd(carp + car::kNode);
    if (track_step_rd(kRaceTrack) == 3 && (node < 98 || node > 464)) ft = clamp(ft, a);
  }
  const int32_t grip = track_step_rd(surface);
  const int32_t x = cp(track_step_rd(carp + car::kLoadTransfer), fl);
  // Acceleration moves load from front to rear, braking the other way, and the sum of the two
  // loads stays the same. With static loads of 1000, x = 200 and grip = 204, the limits become 637
  // and 956.
  track_step_wr(carp + car::kFrontGripLimit, mul(sub(track_step_rd(carp + car::kFrontStaticLoad), x), grip) / 256);
  track_step_wr(carp + car::kRearGripLimit, mul(add(x, track_step_rd(carp + car::kRearStaticLoad)), grip) / 256);
  // kExtraLoad still holds the previous step's value here, as kCarVerticalLoad replaces it further
  // down. The floor of 0 keeps the limit valid for clamp.
  int32_t allowance = add(track_step_rd(carp + car::kExtraLoad), s(796));
  if (allowance < 0) allowance = 0;
  ft = clamp(ft, allowance);
  // Has to follow the two grip limits written above, since it adds to them in place; an earlier
  // call would have its contribution overwritten.
  car_call_eax(c, kCarVerticalLoad, carp, kUpdateTrackCar);
  track_step_wr(carp + car::kLateralForce, ft);
  track_step_wr(carp + car::kLongitudinalForce, mul(fl, s(812)) / 256);
  // 16. Velocity integration.
  const int32_t e = track_step_rd(carp + car::kTimeStep);
  const bool idle = gear() == -1 || throttle == 0;
  // Below 0.3 in total, resistance, slope and extra lateral force are left out, and an idle car is
  // set to exactly zero. Without this a car without throttle would creep on a slope instead of
  // standing.
  if (add(x86_abs32(vf), x86_abs32(vl)) < 0x4CCC) {
    vl = add(vl, rp(ft, e));
    vf = add(vf, rp(track_step_rd(carp + car::kLongitudinalForce), e));
    if (idle) vf = vl = 0;
  } else {
    vl = add(vl, rp(add(add(ft, rl), track_step_rd(carp + car::kExtraLateral)), e));
    vf = add(vf, rp(add(add(track_step_rd(carp + car::kLongitudinalForce), rf), track_step_rd(carp + car::kSlopeForce)), e));
    if (x86_abs32(vf) <= 0x9FFFF && idle) {
      // An idle car below 10.0 also loses a 64th of its speed in each step. The division
      // truncates, so a remainder under 64 no longer shrinks; the near-standstill case above
      // removes it.
      vf = sub(vf, vf / 64);
      vl = sub(vl, vl / 64);
    }
  }
  track_step_wr(carp + car::kLateralVelocity, vl);
  track_step_wr(carp + car::kForwardVelocity, vf);
  // 17. World velocity.
  const auto world = rotate(c, vl, vf, heading);
  track_step_wr(carp + car::kVelocity, world.first);
  track_step_wr(carp + car::kVelocity + 8, world.second);
  // 18, 19. Road guidance moves the position; the velocity keeps its unguided value.
  {
    const int32_t road = node_heading(track_step_node_at(guest_r32(carp + car::kNode)));
    auto [across, along] = rotate(c, world.first, world.second, car_wrap_neg(road));
    if (along > 0) {
      const uint32_t table = rally ? kGuidanceShiftsRally : kGuidanceShifts;
      // The table has one 4-byte entry for each 8.0 of speed, because the shift by 19 drops 16
      // fraction bits and 3 more. With a shift of 3, an across of 1.0 falls to 0.875 and along
      // gains 0.125, which bends the path towards the road's direction.
      const uint32_t shift = guest_r8(table + 4 * (x86_u32(add(along, x86_abs32(across))) >> 19)) & 31u;
      along = add(along, x86_abs32(across) >> shift);
      across = sub(across, across >> shift);
    }
    const auto guided = rotate(c, across, along, road);
    // Position advances by five quarters of velocity times time step, the same factor that the
    // heading gets in step 22. The x component is subtracted because position x runs against
    // velocity x.
    track_step_wr(carp + car::kPosition + 8, add(track_step_rd(carp + car::kPosition + 8), rp(e, add(guided.second, guided.second / 4))));
    track_step_wr(carp + car::kPosition, sub(track_step_rd(carp + car::kPosition), rp(e, add(guided.first, guided.first / 4))));
  }
  // 20. Body roll and pitch for drawing.
  if (add(vf, vl) > 0x1999) {
    // Goes half of the remaining way to a target proportional to the force in each step: from 0
    // towards 800 it passes 400, 600 and 700, so the drawn body leans smoothly.
    track_step_wr(carp + car::kBodyRoll, add(track_step_rd(carp + car::kBodyRoll), sub(car_wrap_neg(cp(track_step_rd(carp + car::kLateralForce), s(724))), track_step_rd(carp + car::kBodyRoll)) / 2));
    track_step_wr(carp + car::kBodyPitch, add(track_step_rd(carp + car::kBodyPitch), sub(car_wrap_neg(cp(track_step_rd(carp + car::kLongitudinalForce), s(728))), track_step_rd(carp + car::kBodyPitch)) / 2));
  } else {
    track_step_wr(carp + car::kBodyRoll, sub(track_step_rd(carp + car::kBodyRoll), track_step_rd(carp + car::kBodyRoll) / 2));
    track_step_wr(carp + car::kBodyPitch, sub(track_step_rd(carp + car::kBodyPitch), track_step_rd(carp + car::kBodyPitch) / 2));
  }
  // 21. Yaw torque.
  int32_t torque = 0;
  if (!rally) {
    // Outside a rally the torque is the difference between the rear and front lateral forces, each
    // weighted with the lever derived from the specification.
    torque = sub(rp(track_step_rd(carp + car::kRearLever), fr_lat), rp(ff_lat, track_step_rd(carp + car::kFrontLever)));
  } else if (track_step_rd(carp + car::kOnGround) != 0) {
    // In a rally the steering sets a target yaw rate, scaled by forward speed up to 1.0 and
    // reversed when rolling backwards. Off the ground the torque stays 0, so the car keeps turning
    // at its present rate.
    int32_t u = clamp(vf, 0x10000);
    if (vf >= 1 && vf <= 0x7FFF && track_step_rd(carp + car::kEngineSpeed) > 3000 && gear() > 0) u = 0x8000;
    int32_t k = add(st, st / 4);
    if (x86_abs32(vf) < x86_abs32(vl)) k = add(k, throttle >= 10 ? omega / 8 : omega / 2);
    k = mul(k, u >> 10);
    int32_t t = k / 64;
    if (track_step_rd(kWheelspinFlag) != 0) t = static_cast<int32_t>(x86_u32(t) << 1);
    // Without longitudinal force the factor is 10240 / 40 = 256, which cancels the division of t
    // by 256. A force of 20.0 halves the target, and a braking force raises it.
    const int32_t target = mul(sub(0x280000, track_step_rd(carp + car::kLongitudinalForce)) / 256, t / 256) / 40;
    torque = target == omega ? 0 : clamp(mul(16, sub(target, omega)), 0x4B0000);
  }
  int32_t new_omega = clamp(add(omega, rp(torque, e)), 0x960000);
  track_step_wr(carp + car::kYawRate, new_omega);
  // 22. Heading, with the turn of a banked road.
  const int32_t d = rp(new_omega, e);
  int32_t new_heading = add(heading, add(d, d / 4));
  const int32_t roll = track_step_rd(carp + car::kAngles + 8);
  // The bend between this node and the next, multiplied by forward speed and the sine of the roll,
  // is taken off the heading. The shift by 14 turns the 24-bit roll into an index of 1024 steps
  // per turn.
  if (x86_abs32(track_step_signed_24(roll)) > 0x30000) {
    const uint32_t node = guest_r32(carp + car::kNode);
    const int32_t bend = sub(track_step_signed_24(node_heading(track_step_node_at(node + 1))), track_step_signed_24(node_heading(track_step_node_at(node))));
    const int32_t qq = mul(bend, vf / 256) / 256;
    new_heading = sub(new_heading, rp(r3d::table_sin10(static_cast<uint32_t>(roll >> 14)), qq) / 128);
  }
  // Brings the heading back into 0 to 0xFFFFFF, so turns do not accumulate.
  track_step_wr(carp + car::kAngles + 4, static_cast<int32_t>(x86_u32(new_heading) & 0xFFFFFFu));
  // 23, 24. Road edges, the viewed car's environment.
  car_call_eax(c, kRoadRelativePosition, carp, kUpdateTrackCar);
  if (index == guest_r32(kLocalPlayerIndex)) car_call_eax(c, kCarViewedEnvironment, carp, kUpdateTrackCar);
  // 25. Replay highlights.
  const int32_t vl_now = track_step_rd(carp + car::kLateralVelocity), vf_now = track_step_rd(carp + car::kForwardVelocity);
  if ((phase & 0x04u) != 0 && track_step_rd(kRacePhase) == 1) {
    if (x86_abs32(vl_now) > 0x8000 && x86_abs32(vf_now / 2) < x86_abs32(vl_now)) highlight(c, 87);
    if ((track_step_rd(carp + car::kFrontSkid) != 0 || track_step_rd(carp + car::kRearSkid) != 0) && speed > 0x140000 &&
        ((guest_r8(carp + car::kRearSliding) & 1u) != 0 || (guest_r8(carp + car::kFrontSliding) & 1u) != 0))
      highlight(c, 40);
    if (track_step_rd(rstate(kRsFirstMovementClock)) == 0 && x86_abs32(vf_now) > 0xCCC) {
      highlight(c, 120);
      // Zero marks the clock as unset, so 1 is added: a car that moves at clock 0 stores 1 and the
      // highlight is not given twice.
      track_step_wr(rstate(kRsFirstMovementClock), add(track_step_rd(kRaceClock), 1));
    }
  }
  // 26, 27. Statistics and the test track.
  if (x86_abs32(vf_now) > track_step_rd(timing + 452)) track_step_wr(timing + 452, x86_abs32(vf_now));
  if (track_step_rd(kRaceType) == 0 && track_step_rd(kRaceTrack) == 3) test_track(c, carp, timing, vf_now, throttle, brake);
  // 28. Shake timers.
  if (guest_r8(carp + car::kShakeTimers) > 1) guest_w8(carp + car::kShakeTimers, guest_r8(carp + car::kShakeTimers) - 2);
  // This timer falls by 1 to 0, whereas the one before it falls by 2 while above 1, so an odd
  // start value comes to rest at 1.
  if (guest_r8(carp + car::kShakeTimers + 1) > 0)
    guest_w8(carp + car::kShakeTimers + 1, guest_r8(carp + car::kShakeTimers + 1) - 1);
  ret(c);
}

void car_step_track_model(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, index = c.edx;
  // The registers are loaded again before each call, since a called routine may leave something
  // else in them. Lap progress and the vertical step come after the update because they follow the
  // car's new position.
  c.eax = carp;
  c.edx = index;
  call(c, kUpdateTrackCar, kCarStepTrackModel);
  c.eax = carp;
  c.edx = 1;
  call(c, kRaceUpdateLapProgress, kCarStepTrackModel);
  c.eax = carp;
  c.edx = 1;
  call(c, kCarVerticalStep, kCarStepTrackModel);
  ret(c);
}
