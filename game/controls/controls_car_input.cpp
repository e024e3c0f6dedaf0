// The car input step of a player-driven car: its step control word becomes the steering angle
// (toward a lock for keys, toward a table angle for analogue devices), throttle, brake, gears,
// handbrake and horn; a car that is not racing is turned square to the road and stopped.
#include "game/controls/controls_car_fields.h"
#include "game/controls/controls_drive.h"
#include "game/controls/controls_neighbours.h"
#include "game/controls/controls_regs.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {
constexpr int32_t kFullLock = 0x1B0000;   // 27.0
constexpr int32_t kTurnLock = 0x1E0000;   // 30.0
// Just below 25.0, so winding from 0 in steps of 3.0 passes 24.0 and stops at 27.0 after nine
// steps.
constexpr int32_t kTurnStopLimit = 0x18FFFF;
constexpr int32_t kTurnStopStep = 0x30000;
constexpr int32_t kHalfTurn = 0x800000, kTurn = 0x1000000;

int32_t i32(uint32_t v) { return static_cast<int32_t>(v); }
uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }
// The arithmetic goes through unsigned values so that overflow wraps; signed overflow is undefined
// in C++.
int32_t add(int32_t a, int32_t b) { return i32(u32(a) + u32(b)); }
int32_t sub(int32_t a, int32_t b) { return i32(u32(a) - u32(b)); }
int32_t mul(int32_t a, int32_t b) { return i32(u32(a) * u32(b)); }
// The count is masked to 0..31, as x86 shifts do, because the counts come from car data.
int32_t sar(int32_t v, uint32_t n) { return v >> (n & 31); }

int32_t car_field(uint32_t car, uint32_t offset) { return i32(guest_r32(car + offset)); }
void set_car_field(uint32_t car, uint32_t offset, int32_t v) { guest_w32(car + offset, u32(v)); }
int32_t spec_field(uint32_t car, uint32_t offset) { return i32(guest_r32(guest_r32(car + car::kSpec) + offset)); }

// The low six bits hold the steering with 32 as centre. The result runs from -32 to 32 and skips
// 1: 31 gives -1, 32 gives 0, 33 gives 2 and 63 gives 32.
int32_t steering_offset(uint32_t w) {
  int32_t v = static_cast<int32_t>(w & 63);
  return v <= 32 ? v - 32 : v - 31;
}
uint32_t pedal_level(uint32_t w) { return (w >> 6) & 63; }
// Bits 6 to 11 hold one combined pedal value with 30 at rest: lower levels accelerate, down to
// -30, and higher ones brake, up to 34.
int32_t pedal_offset(uint32_t w) {
  int32_t p = static_cast<int32_t>(pedal_level(w));
  return p <= 30 ? p - 30 : p - 29;
}
uint32_t flags_of(uint32_t w) { return (w >> 12) & 15; }
// 1 asks for a shift down and 2 for a shift up; down wins when both flags are set.
uint32_t gear_command(uint32_t w) {
  uint32_t f = flags_of(w);
  return (f & kFlagShiftDown) ? 1 : (f & kFlagShiftUp) ? 2 : 0;
}

// Masking the index wraps it round the node table, so looking ahead past the last node continues
// at the first. This needs a mask of a power of two less one.
uint32_t node_at(uint32_t index) {
  return guest_r32(kTrackNodeTable) + kTrackNodeBytes * (index & guest_r32(kTsNodeMask));
}
// Node headings have 0x4000 to a turn; times 4 gives the 16-bit angle used for the sine and cosine
// here, and turn_car_around multiplies by 0x400 for the 24-bit one.
int32_t node_heading16(uint32_t node) { return mul(static_cast<int16_t>(guest_r16(node + kTrackNodeHeading)), 4); }

int32_t trig(GuestCpuState& c, uint32_t routine, int32_t angle, uint32_t caller) {
  return i32(call_args(c, routine, caller, {u32(angle)}));
}

// Moves `from` toward `to` by at most `up` (rising) or `down` (falling), landing on `to` within a step.
int32_t toward(int32_t from, int32_t to, int32_t up, int32_t down) {
  if (from < to) return sub(to, from) > up ? add(from, up) : to;
  if (from > to) return sub(from, to) > down ? sub(from, down) : to;
  return from;
}

// The gear request, handbrake and horn of a control word (both pedal models).
void gear_handbrake_horn(GuestCpuState& c, uint32_t car, uint32_t w, uint32_t caller) {
  // The gear change runs before the pedals are applied: at the end of a shift it restores the
  // saved throttle and engages the clutch, and the pedal code then works from those values.
  c.eax = car;
  c.edx = gear_command(w);
  c.ecx = pedal_level(w);
  call(c, kCtlGearChange, caller);
  uint32_t f = flags_of(w);
  // Both fields are rewritten on each step, so letting go of the handbrake or horn clears them.
  guest_w32(car + car::kRearLock, (f & kFlagHandbrake) ? 1 : 0);
  guest_w32(car + car::kControlFlag, (f & kFlagHorn) ? 1 : 0);
}

void throttle_toward(GuestCpuState& c, uint32_t car, int32_t target, uint32_t caller) {
  c.eax = car;
  c.edx = u32(target);
  call(c, kCtlThrottleToward, caller);
}

void brake_toward(GuestCpuState& c, uint32_t car, int32_t target, uint32_t caller) {
  c.eax = car;
  c.edx = u32(target);
  call(c, kCtlBrakeToward, caller);
}
}  // namespace

// Order matters: steering first, then gears and pedals, and last the turn of a car whose stage is
// not zero, which overwrites what the controls have just set. The registers are loaded again
// before each call because the calls pass arguments and results in them.
void car_input_step(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kCarInputStep;
  uint32_t car = c.eax;
  c.eax = car;
  call(c, kSteerAlongTrack, r);
  int32_t t = i32(c.eax);
  // The steering routines get the along-track angle while it is within 64 units either way, and 0
  // otherwise.
  if (x86_abs32(t) > 64) t = 0;
  uint32_t player = guest_r32(car + car::kCarIndex);
  uint32_t w = guest_r32(kStepControlWords + 4 * player);
  uint32_t devices = kPlayerDevices + kPlayerDevicesBytes * player;
  c.eax = car;
  c.edx = w;
  c.ebx = u32(t);
  // Two separate device words choose the steering and the pedal model, so proportional steering
  // can go with digital pedals and the reverse.
  call(c, guest_r32(devices) != 0 ? kCtlSteerProportional : kCtlSteerTowardInput, r);
  c.eax = car;
  c.edx = w;
  call(c, guest_r32(devices + 4) == 1 ? kCtlPedalsAnalogue : kCtlPedalsDigital, r);
  c.eax = car;
  call(c, kRaceGetCarStage, r);
  if (c.eax != 0) {
    c.eax = car;
    call(c, kTurnCarAround, r);
  } else {
    // Clearing the phase makes the next turn start from phase 0, where its counter and offset are
    // set up.
    guest_w32(car + car::kTurnPhase, 0);
  }
  ret(c);
}

// Returns the angle from the car's heading to a point six nodes ahead, within half a turn either
// way. The point keeps to the car's side of the track line.
void steer_along_track(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kSteerAlongTrack;
  uint32_t car = c.eax;
  uint32_t index = guest_r32(car + car::kNode);
  uint32_t n = node_at(index);
  int32_t cx = car_field(car, car::kPosition), cz = car_field(car, car::kPositionZ);
  int32_t h = node_heading16(n);
  int32_t sin_h = trig(c, kFxSin, h, r), cos_h = trig(c, kFxCos, h, r);
  // The car's offset from the node, measured across the road along (cos h, -sin h).
  int32_t l = sub(x86_fxmul_round(sin_h, sub(i32(guest_r32(n + kTrackNodeZ)), cz)),
                  x86_fxmul_round(cos_h, sub(i32(guest_r32(n + kTrackNodeX)), cx)));
  // More than about 0.7 to one side aims 2.0 to that side of the node ahead; nearer the middle
  // aims at the node itself.
  int32_t b = l < -45875 ? -0x20000 : l >= 45876 ? 0x20000 : 0;
  uint32_t m = node_at(index + 6);
  int32_t h2 = node_heading16(m);
  int32_t cos_h2 = trig(c, kFxCos, h2, r), sin_h2 = trig(c, kFxSin, h2, r);
  int32_t tx = add(i32(guest_r32(m + kTrackNodeX)), x86_fxmul_round(cos_h2, b));
  int32_t tz = sub(i32(guest_r32(m + kTrackNodeZ)), x86_fxmul_round(sin_h2, b));
  c.eax = u32(sub(tz, cz));
  c.edx = u32(sub(tx, cx));
  call(c, kFxAtan2_24bit, r);
  int32_t d = sub(i32(c.eax), car_field(car, car::kHeading));
  // Takes the short way round: direction 0x10000 with heading 0xFF0000 gives -0xFE0000, which
  // becomes 0x20000.
  if (d < -kHalfTurn) d = add(d, kTurn);
  if (d > kHalfTurn) d = sub(d, kTurn);
  ret_eax(c, u32(d));
}

// Moves the steering angle toward a target by a limited rate. The key position picks a full lock,
// and near the centre the target is 0 or the along-track angle t.
void ctl_steer_toward_input(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t car = c.eax;
  int32_t s = steering_offset(c.edx);
  int32_t t = i32(c.ebx);
  int32_t speed = car_field(car, car::kForwardVelocity);
  int32_t e;
  if (s > 15) {
    e = kFullLock;
  } else if (s <= -16) {
    e = -kFullLock;
  } else if (speed < 0) {
    e = 0;
  } else {
    // Going forward with no key held, the car follows t if it is smaller than a limit that grows
    // with the whole part of the speed; otherwise the wheels return to centre.
    e = x86_abs32(t) < mul(sar(speed, 16), spec_field(car, kSpecCentreHold)) ? t : 0;
  }
  // Higher speed lowers the rate. With base 2.0, speed 20.0 and a speed coefficient of 0x1000,
  // slowing is 0x14000 and the factor 0.75; a steer rate of 2 then gives 1.5 per step. The rate is
  // a plain integer multiplier, so the product is not shifted back.
  int32_t slowing = mul(sar(x86_abs32(speed), 16), spec_field(car, kSpecRateSpeed));
  if (slowing > 0x18000) slowing = 0x18000;
  int32_t factor = sub(spec_field(car, kSpecRateBase), slowing);
  if (factor > 0x19999) factor = 0x19999;
  int32_t rate = mul(spec_field(car, kSpecSteerRate), factor);
  int32_t h = car_field(car, car::kSteering);
  // Moving forward, steering is quicker when the target and the along-track angle lie on the same
  // side of the present angle, and slower when they do not. A return to centre doubles the quick
  // rate and halves the slow one.
  if (speed > 0 && x86_abs32(t) <= 0x3FFFFF) {
    int32_t dt = sub(t, h), de = sub(e, h);
    if ((dt > 0 && de > 0) || (dt < 0 && de < 0)) {
      rate = i32(u32(rate) << (u32(spec_field(car, kSpecShiftFaster)) & 31));
      if (e == 0) rate = mul(rate, 2);
    } else {
      rate = sar(rate, u32(spec_field(car, kSpecShiftSlower)));
      if (e == 0) rate /= 2;
    }
  }
  set_car_field(car, car::kSteering, toward(h, e, rate, rate));
  ret(c);
}

// Steers toward the table angle for the device position and returns the step taken in eax. The
// table is indexed by the size of the offset, and the sign is applied afterwards.
void ctl_steer_proportional(GuestCpuState& c) {
  KeepAllButEax keep(c);
  uint32_t car = c.eax;
  int32_t s = steering_offset(c.edx);
  int32_t t = i32(c.ebx);
  int32_t e = s >= 0 ? i32(guest_r32(kSteerTable + 4 * u32(s))) : sub(0, i32(guest_r32(kSteerTable + 4 * u32(-s))));
  int32_t speed = car_field(car, car::kForwardVelocity);
  if (speed < 0) t = 0;
  // Above speed 18.0 the step limit shrinks by 1/128 of the surplus: speed 50.0 gives k = 0x200000
  // >> 7 = 0.25, so a limit of 1.5 becomes 1.25.
  int32_t k = speed > 0x120000 ? i32((u32(speed) - 0x120000u) >> 7) : 0;
  int32_t h = car_field(car, car::kSteering);
  int32_t de = sub(e, h), dt = sub(t, h);
  int32_t step;
  // When the device angle and t lie on the same side, the wheels go straight to the nearer of the
  // two, with no rate limit. Otherwise the step is limited to 1.5 when the target is within 12.0,
  // and to 4.0 beyond that, less k.
  if (de > 0 && dt > 0) {
    step = de < dt ? de : dt;
  } else if (de < 0 && dt < 0) {
    step = de > dt ? de : dt;
  } else if (de > 0) {
    int32_t limit = sub(de <= 0xC0000 ? 0x18000 : 0x40000, k);
    step = limit > de ? de : limit;
  } else {
    int32_t limit = sub(k, de < -0xC0000 ? 0x40000 : 0x18000);
    step = limit < de ? de : limit;
  }
  set_car_field(car, car::kSteering, add(h, step));
  ret_eax(c, u32(step));
}

// Levels of 14 and below accelerate and 45 and above brake. Accelerating drops the brake at once,
// while braking lets the throttle fall at its own rate.
void ctl_pedals_digital(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kCtlPedalsDigital;
  uint32_t car = c.eax;
  uint32_t w = c.edx;
  gear_handbrake_horn(c, car, w, r);
  int32_t q = pedal_offset(w);
  if (q <= -16) {
    guest_w32(car + car::kBrake, 0);
    throttle_toward(c, car, 255, r);
  } else if (q >= 16) {
    brake_toward(c, car, 255, r);
    throttle_toward(c, car, 0, r);
  } else {
    // With neither pedal pressed, the brake is cut to 100 at most and held there until the
    // throttle has fallen to 0; then it is released gradually.
    if (car_field(car, car::kBrake) > 100) guest_w32(car + car::kBrake, 100);
    if (car_field(car, car::kThrottle) != 0) {
      throttle_toward(c, car, 0, r);
    } else if (car_field(car, car::kBrake) != 0) {
      brake_toward(c, car, 0, r);
    }
  }
  ret(c);
}

void ctl_pedals_analogue(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kCtlPedalsAnalogue;
  uint32_t car = c.eax;
  uint32_t w = c.edx;
  gear_handbrake_horn(c, car, w, r);
  int32_t q = pedal_offset(w);
  int32_t target;
  if (q > 0) {
    // About 8.5 units per level: 10 gives 85 and 30 gives 256, which the cap at the end brings to
    // 255.
    int32_t t = q * 2185 / 256;
    guest_w32(car + car::kThrottle, 0);
    // With anti-lock brakes the brake follows the pedal directly; without them it moves at the
    // rates in the car's spec.
    if (car_field(car, car::kAntiLockFitted) != 0) {
      set_car_field(car, car::kBrake, t);
    } else {
      brake_toward(c, car, t, r);
    }
    target = 0;
  } else {
    target = -q * 2185 / 256;
    guest_w32(car + car::kBrake, 0);
  }
  // The throttle falls by up to 51 a step with the clutch engaged but by 12 while it is not.
  // Rising at 76 a step, full throttle from 0 takes four steps: 76, 152, 228, 255.
  int32_t down = car_field(car, car::kClutch) != 0 ? 51 : 12;
  set_car_field(car, car::kThrottle, toward(car_field(car, car::kThrottle), target, 76, down));
  if (car_field(car, car::kThrottle) > 255) guest_w32(car + car::kThrottle, 255);
  if (car_field(car, car::kBrake) > 255) guest_w32(car + car::kBrake, 255);
  ret(c);
}

void ctl_throttle_toward(GuestCpuState& c) {
  uint32_t car = c.eax;
  int32_t target = i32(c.edx);
  set_car_field(car, car::kThrottle,
                toward(car_field(car, car::kThrottle), target, spec_field(car, kSpecThrottleRise),
                       spec_field(car, kSpecThrottleFall)));
  ret(c);
}

void ctl_brake_toward(GuestCpuState& c) {
  uint32_t car = c.eax;
  int32_t target = i32(c.edx);
  int32_t brake = car_field(car, car::kBrake);
  // The present brake, not the target, picks the rates: from 144 up, the offset of 4 selects the
  // High words that follow the Low ones. The rise gets a quarter added, so a stored 16 acts as 20.
  uint32_t k = brake >= 144 ? 4 : 0;
  int32_t u = spec_field(car, kSpecBrakeRiseLow + k);
  set_car_field(car, car::kBrake, toward(brake, target, add(u, u / 4), spec_field(car, kSpecBrakeFallLow + k)));
  ret(c);
}

// Shifts on a change of command, so a held lever shifts once. A selector of 0 steps through the
// gears with a timed shift; above 0 the command moves the selector between positions 1, 2 and 3.
void ctl_gear_change(GuestCpuState& c) {
  uint32_t car = c.eax;
  uint32_t g = c.edx;
  int32_t clock = i32(guest_r32(kRaceClock));
  // Early in the race clock the command is just recorded, so a lever held since then does not
  // count as fresh when shifting opens.
  if (clock <= 299) {
    guest_w32(car + car::kPrevGearCommand, g);
    ret(c);
    return;
  }
  bool fresh = g != guest_r32(car + car::kPrevGearCommand);
  int32_t selector = car_field(car, car::kGearSelector);
  int32_t gear = car_field(car, car::kGear);
  int32_t shift_time = spec_field(car, kSpecShiftTime);
  // Opens the clutch, cuts the throttle and saves its value; the countdown at the end of the
  // routine undoes this.
  auto begin_shift = [&](int32_t new_gear, int32_t countdown) {
    set_car_field(car, car::kGear, new_gear);
    guest_w32(car + car::kClutch, 0);
    guest_w32(car + car::kThrottleCut, 1);
    set_car_field(car, car::kGearTimer, countdown);
    guest_w32(car + car::kSavedThrottle, guest_r32(car + car::kThrottle));
  };
  if (g != 0 && fresh && selector > 0) {
    if (g == 1 && selector != 1) {
      set_car_field(car, car::kGearSelector, selector - 1);
      // Position 2 sets gear -1 with the clutch open, and position 1 sets gear 0 with the clutch
      // engaged and the throttle cut lifted.
      if (selector - 1 == 2) {
        set_car_field(car, car::kGear, -1);
        guest_w32(car + car::kClutch, 0);
      } else if (selector - 1 == 1) {
        set_car_field(car, car::kGear, 0);
        guest_w32(car + car::kClutch, 1);
        guest_w32(car + car::kThrottleCut, 0);
      }
    } else if (g == 2 && selector <= 2) {
      set_car_field(car, car::kGearSelector, selector + 1);
      if (selector + 1 == 2) {
        set_car_field(car, car::kGear, -1);
        guest_w32(car + car::kClutch, 0);
      } else {
        set_car_field(car, car::kGear, 0);
        guest_w32(car + car::kClutch, 0);
        guest_w32(car + car::kThrottleCut, 1);
        set_car_field(car, car::kGearTimer, add(shift_time, 1));
        guest_w32(car + car::kSavedThrottle, guest_r32(car + car::kThrottle));
      }
    }
  } else if (g != 0 && fresh && selector == 0) {
    // Gears run from -2 to the entry count less 3, so 8 entries allow -2 to 5. A shift down takes
    // half the time of a shift up.
    if (g == 1 && gear >= -1) {
      begin_shift(sub(gear, 1), shift_time / 2);
    } else if (g == 2 && gear < sub(spec_field(car, kSpecGearEntries), 3)) {
      int32_t countdown = shift_time;
      // For car model 4, shifts up take 3 steps longer on even clock values whose remainder modulo
      // 64 is 16 to 30.
      if (car_field(car, car::kCarModel) == 4 && (u32(clock) & 0x31) == 0x10) countdown = add(countdown, 3);
      begin_shift(add(gear, 1), countdown);
    }
  }
  guest_w32(car + car::kPrevGearCommand, g);
  int32_t countdown = car_field(car, car::kGearTimer);
  // The count also drops in the step that starts the shift, so a countdown of 10 ends ten steps
  // later. Gear -1 leaves the clutch open, and the final decrement to -1 stops the timer.
  if (selector == 0 && countdown >= 0) {
    if (countdown == 0) {
      guest_w32(car + car::kThrottleCut, 0);
      guest_w32(car + car::kThrottle, guest_r32(car + car::kSavedThrottle));
      if (car_field(car, car::kGear) != -1) guest_w32(car + car::kClutch, 1);
    }
    set_car_field(car, car::kGearTimer, sub(countdown, 1));
  }
  ret(c);
}

// Phase 0 measures the car's place on the road, phase 1 swings it round with the handbrake, and
// phase 2 holds it stopped. Once phase 2 is reached it stays until car_input_step clears the
// phase.
void turn_car_around(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t r = kTurnCarAround;
  uint32_t car = c.eax;
  uint32_t node = node_at(guest_r32(car + car::kNode));
  int32_t big_r = mul(static_cast<int16_t>(guest_r16(node + kTrackNodeHeading)), 0x400);
  // Folds the angle between car and road into 0 to half a turn; x is then its distance from a
  // right angle. Road 0 and heading 0x400000 give d = 0xC00000, e = 0x400000 and x = 0. Below
  // 0x80000, 1/32 of a turn, counts as square.
  int32_t d = i32(u32(sub(big_r, car_field(car, car::kHeading))) & 0xFFFFFF);
  int32_t e = d > kHalfTurn ? kTurn - d : d;
  int32_t x = x86_abs32(e - 0x400000);
  int32_t phase = car_field(car, car::kTurnPhase);
  if (x < 0x80000 || phase == 2) {
    guest_w32(car + car::kRearLock, 0);
    guest_w32(car + car::kBrake, 250);
    guest_w32(car + car::kThrottle, 0);
    int32_t m116 = car_field(car, car::kYawRate);
    set_car_field(car, car::kYawRate, sub(m116, m116 / 8));
    guest_w32(car + car::kForwardVelocity, 0);
    int32_t m96 = car_field(car, car::kLateralVelocity);
    int32_t steer = car_field(car, car::kTurnSteer);
    // The wheels wind 3.0 a step against the sideways motion, up to 27.0 either way.
    if (m96 > 0 && steer >= -kTurnStopLimit) steer = sub(steer, kTurnStopStep);
    if (m96 <= 0 && steer <= kTurnStopLimit) steer = add(steer, kTurnStopStep);
    set_car_field(car, car::kTurnSteer, steer);
    set_car_field(car, car::kSteering, steer);
    guest_w32(car + car::kTurnPhase, 2);
  } else {
    if (phase == 0) {
      guest_w32(car + car::kTurnCounter, 0);
      guest_w32(car + car::kTurnSteer, 0);
      // Sine, cosine and distances drop to 8 fraction bits so that the 32-bit products come out in
      // 16.16. The offset is taken once, so the choice of side below does not follow the car's
      // movement.
      int32_t sin_r = sar(trig(c, kFxSin, sar(big_r, 8), r), 8);
      int32_t cos_r = sar(trig(c, kFxCos, sar(big_r, 8), r), 8);
      int32_t dz = sar(sub(i32(guest_r32(node + kTrackNodeZ)), car_field(car, car::kPositionZ)), 8);
      int32_t dx = sar(sub(i32(guest_r32(node + kTrackNodeX)), car_field(car, car::kPosition)), 8);
      set_car_field(car, car::kTurnOffset, sub(mul(sin_r, dz), mul(cos_r, dx)));
    }
    guest_w32(car + car::kThrottle, 0);
    guest_w32(car + car::kRearLock, 1);
    guest_w32(car + car::kTurnPhase, 1);
    int32_t offset = car_field(car, car::kTurnOffset);
    // Room bytes count in eighths, so 40 is 5.0. The wheels go to the nearer edge's side for the
    // first six steps and to the opposite lock after that: offset 1.0 with 5.0 of room each way
    // gives a = 6.0 and b = 4.0, hence the positive lock first.
    int32_t a = x86_abs32(add(offset, mul(guest_r8(node + kTrackNodeRoomLeft), 0x2000)));
    int32_t b = x86_abs32(sub(offset, mul(guest_r8(node + kTrackNodeRoomRight), 0x2000)));
    bool late = car_field(car, car::kTurnCounter) >= 6;
    set_car_field(car, car::kSteering, (a < b) != late ? -kTurnLock : kTurnLock);
  }
  // Both phases share this part: the counter advances and the two velocities lose an eighth per
  // step. The division truncates toward zero, so remainders below 8 units are left as they are.
  set_car_field(car, car::kTurnCounter, add(car_field(car, car::kTurnCounter), 1));
  int32_t m96 = car_field(car, car::kLateralVelocity);
  set_car_field(car, car::kLateralVelocity, sub(m96, m96 / 8));
  int32_t speed = car_field(car, car::kForwardVelocity);
  set_car_field(car, car::kForwardVelocity, sub(speed, speed / 8));
  ret(c);
}
