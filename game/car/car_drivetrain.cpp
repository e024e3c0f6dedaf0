/*
 * Steps a car's engine, automatic gearbox and drive in fixed point on guest memory, taking
 * arguments and giving results in guest registers. The routines meet in the car record:
 * car_drive_force leaves a driven wheel speed, car_update_engine_speed turns it into the engine
 * speed the wheels ask for, and the next drive force depends on which of the two engine speeds is
 * higher. The gearbox step takes the clutch out and cuts the throttle while a change runs, which
 * both of the others obey. Road speeds and ratios are 16.16, engine speeds whole numbers.
 */
#include "game/car/car_drivetrain.h"

#include "game/car/car_calls.h"
#include "game/car/car_keep.h"
#include "game/car/car_neighbours.h"
#include "game/car/car_record.h"
#include "game/car/car_spec.h"
#include "game/car/car_surface.h"
#include "game/car/car_tyres.h"
#include "game/car/car_vecmat.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/arith.h"

namespace {

int32_t rd(uint32_t a) { return guest_rs32(a); }
void wr(uint32_t a, int32_t v) { guest_w32(a, x86_u32(v)); }
uint32_t spec_of(uint32_t carp) { return guest_r32(carp + car::kSpec); }
int32_t gear_of(uint32_t carp) { return rd(carp + car::kGear); }
// Gear -1 is usable here: the unsigned offset wraps, so it reads the word at spec + 108, just
// before that of gear 0.
int32_t ratio(uint32_t spec, int32_t gear) { return rd(spec + 112 + 4 * static_cast<uint32_t>(gear)); }
uint32_t surface_of(uint32_t carp) { return kSurfaceTable + 16 * guest_r32(carp + car::kSurface); }
bool surface_slides(uint32_t carp) { return guest_r32(surface_of(carp) + 12) != 0; }

// The road speed of an engine speed: (R << 16) / (cp(final drive, ratio) >> 16). A gear whose
// product with the final drive is below 1.0 has no such speed (the game's divide error): the
// car's own road speed stands for it.
int32_t road_speed_of(int32_t dividend, int32_t product, int32_t forward) {
  const int32_t divisor = product >> 16;
  // The second test keeps out INT32_MIN / -1, whose quotient does not fit an int32. In the plain
  // case 5000 rpm with a product of 10.0 gives 5000.0 / 10 = 500.0.
  if (divisor == 0 || (divisor == -1 && dividend == INT32_MIN)) return forward;
  return dividend / divisor;
}

// rpm(k) of the gear choice: ((VF >> 8)(final >> 8) >> 8)(ratio(k) >> 8) >> 16.
int32_t gear_rpm(uint32_t spec, int32_t forward, int32_t gear) {
  // The shifts split the 16.16 scaling to stay in 32 bits: speed 50.0, final drive 4.0 and ratio
  // 2.0 come out as 400 whole rpm.
  const int32_t s = car_coarse_mul(forward, rd(spec + 84)) >> 8;
  return car_wrap_mul(s, ratio(spec, gear) >> 8) >> 16;
}

}  // namespace

void car_step_empty(GuestCpuState& c) { ret(c); }

void car_update_engine_speed(GuestCpuState& c) {
  // The keeper's destructor runs after ret(c) and puts back ebx, ecx, edx, esi, edi and ebp, so
  // what the body or a nested call leaves there does not reach the caller.
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, spec = spec_of(carp);
  // The cut overwrites the throttle field itself, so the gearbox step has to hold the old value in
  // kSavedThrottle until the change ends.
  if (rd(carp + car::kThrottleCut) != 0) wr(carp + car::kThrottle, 0);
  const int32_t throttle = rd(carp + car::kThrottle), gear = gear_of(carp);
  const int32_t w = car_wrap_mul(car_coarse_mul(rd(carp + car::kDrivenWheelSpeed), rd(spec + 84)) >> 8, ratio(spec, gear) >> 8);
  int32_t wheel = w >> 16;
  if (w < (700 << 16)) wheel = 700;
  wr(carp + car::kWheelEngineSpeed, wheel);
  int32_t r = rd(carp + car::kEngineSpeed);
  const bool neutral = gear == -1;
  // A nonzero clutch word couples engine and wheels: the engine speed closes on the wheels' by a
  // limited step and stops there instead of passing it.
  if (rd(carp + car::kClutch) != 0) {
    if (r > wheel) {
      int32_t fall = rd(spec + 864);
      // With the sliding bit set under heavy throttle the engine gives up its speed at an eighth
      // of the usual rate.
      if ((guest_r8(carp + car::kRearSliding) & 2u) != 0 && throttle > 220) fall /= 8;
      r = car_wrap_sub(r, fall);
      if (r < wheel) r = wheel;
    } else {
      r = car_wrap_add(r, rd(spec + 868));
      if (r > wheel) r = wheel;
    }
  } else if (throttle < 13) {
    const int32_t idle = rd(spec + 176);
    const int32_t step = neutral ? rd(spec + 856) / 2 : rd(spec + 856);
    if (r > idle) {
      r = car_wrap_sub(r, step);
      if (r < idle) r = idle;
    } else if (r < idle) {
      r = car_wrap_add(r, step);
      if (r > idle) r = idle;
    }
  } else {
    const int32_t o = car_wrap_mul(throttle, rd(spec + 860));
    r = car_wrap_add(r, neutral ? (o / 2) >> 8 : o >> 8);
    // The throttle sets a ceiling as well as a rate: 128 with 8000 at spec + 172 allows 4000, and
    // easing off to 128 from a higher speed drops the engine to 4000 at once.
    const int32_t cap = car_wrap_mul(throttle, rd(spec + 172)) >> 8;
    if (r > cap) r = cap;
  }
  if (rd(carp + car::kGearSelector) != 0 && gear == 0 && r < rd(spec + 176)) r = rd(spec + 176);
  // The limit is applied after every branch above; passing it also raises the rear lock flag,
  // which the wheels' own clamp below does not.
  if (r > static_cast<int32_t>(kEngineSpeedLimit)) {
    r = static_cast<int32_t>(kEngineSpeedLimit);
    wr(carp + car::kRearLock, 1);
  }
  if (rd(carp + car::kWheelEngineSpeed) > static_cast<int32_t>(kEngineSpeedLimit))
    wr(carp + car::kWheelEngineSpeed, static_cast<int32_t>(kEngineSpeedLimit));
  wr(carp + car::kEngineSpeed, r);
  ret(c);
}

void car_auto_gearbox_step(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, spec = spec_of(carp);
  int32_t t = rd(carp + car::kGearTimer);
  // A change is running while the timer is positive. A time of 5 gives four early returns; the
  // fifth step reaches zero, couples the engine again and goes on to a fresh gear choice.
  if (t > 0) {
    --t;
    wr(carp + car::kGearTimer, t);
    if (t == 0) {
      wr(carp + car::kClutch, 1);
      wr(carp + car::kGearTimer, -1);
      wr(carp + car::kThrottleCut, 0);
      wr(carp + car::kThrottle, rd(carp + car::kSavedThrottle));
    } else {
      ret(c);
      return;
    }
  }
  const int32_t before = gear_of(carp);
  c.eax = carp;
  c.edx = spec;
  call(c, kChooseGear, kCarAutoGearboxStep);
  if (gear_of(carp) != before) {
    // The throttle must be saved before the cut is set, since car_update_engine_speed then zeroes
    // it. The release above needs a positive timer to count down from.
    wr(carp + car::kSavedThrottle, rd(carp + car::kThrottle));
    wr(carp + car::kThrottleCut, 1);
    wr(carp + car::kClutch, 0);
    int32_t time = rd(spec + 852);
    if (rd(carp + car::kCarModel) == 4 && (guest_r32(kRaceClock) & 0x31u) == 0x10u) time += 3;
    wr(carp + car::kGearTimer, time);
  }
  ret(c);
}

void choose_gear(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, spec = c.edx;
  const int32_t gear = gear_of(carp), forward = rd(carp + car::kForwardVelocity);
  // The last gear is the one where gear + 3 equals the count, so a count of 8 ends at gear 5;
  // there the test fails and a downshift is still considered.
  if (gear + 3 != rd(spec + spec::kGearCount) &&
      rd(spec + 660 + 4 * static_cast<uint32_t>(gear)) < gear_rpm(spec, forward, gear)) {
    wr(carp + car::kGear, gear + 1);
    wr(carp + car::kWheelEngineSpeed, gear_rpm(spec, forward, gear + 1));
  } else if (gear != 0) {
    const int32_t lower = gear_rpm(spec, forward, gear - 1);
    // spec + 656 + 4 * gear is the upshift speed of the gear below. Asking for 15/16 of it keeps
    // the box from hunting: with 6400, it shifts up above 6400 and back below 6000.
    if (lower < car_wrap_mul(rd(spec + 656 + 4 * static_cast<uint32_t>(gear)), 15) / 16) {
      wr(carp + car::kWheelEngineSpeed, lower);
      wr(carp + car::kGear, gear - 1);
    }
  }
  ret(c);
}

void lookup_rpm_curve(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t spec = c.eax;
  const int32_t rpm = x86_i32(c.edx);
  const int32_t rounded = car_wrap_add(rpm, 100);
  // Rounds to the nearest multiple of 200 and counts from the first point, which assumes points
  // 200 apart. With a first point at 1000, 2350 becomes 2400 and picks index 7; there is no
  // interpolation.
  const int32_t a = car_wrap_sub(car_wrap_sub(rounded, rounded % 200), rd(spec + spec::kCurve));
  int32_t i = a / 200;
  if (i < 0) i = 0;
  const int32_t count = rd(spec + spec::kCurvePointCount);
  if (i >= count) i = count - 1;
  // A point count from the file past the record (or none at all) is held to the record.
  constexpr int32_t kPointsInRecord = static_cast<int32_t>((kCarSpecBytes - spec::kCurve) / 8);
  if (i < 0) i = 0;
  if (i >= kPointsInRecord) i = kPointsInRecord - 1;
  c.eax = guest_r32(spec + spec::kCurve + 4 + 8 * static_cast<uint32_t>(i));
  ret(c);
}

void car_drive_force(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, spec = spec_of(carp);
  const int32_t gear = gear_of(carp), forward = rd(carp + car::kForwardVelocity), r_gear = ratio(spec, gear);
  const bool clutch_in = rd(carp + car::kClutch) != 0;
  bool boost = false;
  if (clutch_in) {
    const uint32_t index = guest_r32(carp + car::kCarIndex);
    if (index == guest_r32(kLocalPlayerIndex) && guest_r16(kLinkModeWord) == 0 && guest_r32(kBoostUnlock) != 0) {
      const bool keys = guest_r8(kKeyStateTable + 0x31) != 0 &&
                        (guest_r8(kKeyStateTable + 0x2A) != 0 || guest_r8(kKeyStateTable + 0x36) != 0 ||
                         guest_r8(kKeyStateTable + 0x30) != 0);
      const int32_t tick = rd(kTimerTickCounter);
      // The active word is a latch. Started at tick 1000, the boost holds full throttle through
      // 1199, and no new one can start until the latch clears after 1400; a tick below 100 clears
      // it too.
      if (keys && guest_r32(kKeyBoostActive) == 0) {
        wr(kKeyBoostActive, 1);
        wr(kKeyBoostFirstEnd, car_wrap_add(tick, 200));
        wr(kKeyBoostSecondEnd, car_wrap_add(tick, 400));
        wr(carp + car::kEngineSpeed, car_wrap_add(rd(spec + 172), 1200));
      }
      if (guest_r32(kKeyBoostActive) != 0) {
        if (tick < rd(kKeyBoostFirstEnd)) {
          wr(carp + car::kThrottle, 255);
          boost = true;
        }
        if (tick > rd(kKeyBoostSecondEnd) || tick < 100) wr(kKeyBoostActive, 0);
      }
    } else if (static_cast<int32_t>(index) < rd(kPlayerCount) && guest_r32(kLinkBothFlags + 4 * index) != 0) {
      wr(carp + car::kThrottle, 255);
      wr(carp + car::kEngineSpeed, car_wrap_add(rd(spec + 172), 1200));
      boost = true;
    }
  }
  // Read after the boost blocks, because they overwrite both the throttle and the engine speed.
  const int32_t throttle = rd(carp + car::kThrottle);
  int32_t r = rd(carp + car::kEngineSpeed);
  const int32_t wheel = rd(carp + car::kWheelEngineSpeed);
  int32_t a = 0;
  if (clutch_in) {
    const int32_t demand = car_wrap_mul(throttle, rd(spec + 172)) >> 8;
    if (r < wheel) {
      // The difference is negative here, so with a positive ratio and factor the wheels driving
      // the engine brake the car.
      a = car_wrap_mul(r_gear >> 8, car_wrap_mul(car_wrap_mul(car_wrap_sub(r, wheel), rd(spec + 872)), 8) >> 8);
    } else if (boost || demand >= r) {
      c.eax = spec;
      c.edx = x86_u32(r);
      call(c, kLookupRpmCurve, kCarDriveForce);
      const int32_t curve = x86_i32(c.eax);
      int32_t m = car_wrap_mul(car_wrap_mul(curve / 256, r_gear / 256), rd(spec + 696 + 4 * static_cast<uint32_t>(gear))) / 256;
      if (m > 0x70000) m = 0x70000;
      const int32_t road = road_speed_of(car_wrap_mul(r, 65536), car_coarse_mul(rd(spec + 84), r_gear), forward);
      const int32_t over = car_wrap_sub(road, forward);
      // In gear 0 or lower at full throttle, a gap above 3.0 between the engine's road speed and
      // the car's replaces the torque result with 1.25 times that gap.
      if (x86_abs32(over) > 0x30000 && gear <= 0 && throttle > 250) {
        guest_w32(kWheelspinFlag, 1);
        a = car_wrap_add(over, over / 4);
      } else {
        a = car_wrap_mul(m, throttle) >> 8;
      }
      if (boost) a = car_wrap_mul(a, 4);
    } else {
      const int32_t e = car_wrap_mul(x86_abs32(car_wrap_mul(car_wrap_sub(r, demand), rd(spec + 872))) >> 8, r_gear >> 8);
      a = x86_abs32(e);
      // Engine drag is held to 16 times the road speed and set against the motion, so it fades out
      // as the car stops.
      if (car_wrap_mul(16, x86_abs32(forward)) < a) {
        a = car_wrap_neg(car_wrap_mul(16, forward));
      } else {
        a = forward > 0 ? car_wrap_neg(a) : (forward < 0 ? a : 0);
      }
    }
  }
  // The factor is a whole number after the division: 256 to 319 all give 4, which the quarter
  // below cancels.
  a = car_wrap_mul(a, rd(spec + 808) / 64);
  int32_t d = a / 4;
  bool launch = false;
  const bool rally = guest_r32(kRaceRallyFlag) != 0;
  if (rally && surface_slides(carp) && rd(carp + car::kRearGripLimit) < x86_abs32(d) && r < rd(spec + 172) &&
      throttle > 240) {
    launch = true;
    d = car_wrap_mul(d, 4);
  }
  const int32_t product = car_coarse_mul(rd(spec + 84), r_gear);
  int32_t wheel_speed = rd(carp + car::kDrivenWheelSpeed);
  // Wheels break loose when the force exceeds the remaining grip; their speed then comes from the
  // engine. spec + 664 is also the upshift speed of gear 1 in choose_gear.
  if ((throttle > 240 && car_wrap_sub(rd(carp + car::kRearGripLimit), rd(carp + car::kRearWheelspinExcess)) < x86_abs32(d) &&
       r < car_wrap_sub(rd(spec + 664), 500) && rd(spec + 24) == 0) ||
      launch) {
    wheel_speed = road_speed_of(car_wrap_mul(r, 65536), product, forward);
    if (launch && car_wrap_add(r, 200) < rd(spec + 172)) {
      r = car_wrap_add(r, 150);
      wr(carp + car::kEngineSpeed, r);
      // 0xC80000 is 200.0: an engine at 4000 is raised to 4150, and the wheel speed is worked out
      // for 3950.
      wheel_speed = road_speed_of(car_wrap_sub(car_wrap_mul(r, 65536), 0xC80000), car_coarse_mul(r_gear, rd(spec + 84)), forward);
    }
    if (forward > 0 && wheel_speed < forward) wheel_speed = forward;
    if (forward <= 0 && wheel_speed > forward) wheel_speed = forward;
  } else if (wheel_speed > 0 && forward < wheel_speed) {
    // Spin left over from earlier steps dies away toward road speed: a table entry of 10 removes
    // 76800, about 1.17.
    const int32_t decay = car_wrap_mul(rd(kWheelSpeedDecay + 4 * static_cast<uint32_t>(gear)), 0x1E0000) / 256;
    wheel_speed = car_wrap_sub(wheel_speed, decay);
    if (wheel_speed < forward) wheel_speed = forward;
  } else {
    wheel_speed = forward;
  }
  wr(carp + car::kDrivenWheelSpeed, wheel_speed);
  // Doubled after the grip tests, so this extra force below 25.0 does not itself cause wheelspin.
  if (rally && throttle > 250 && gear > 0 && forward < 0x190000) d = car_wrap_mul(d, 2);
  c.eax = x86_u32(d);
  ret(c);
}

void car_axis_resistance(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, spec = spec_of(carp);
  const int32_t v = x86_i32(c.edx);
  const uint32_t kind = c.ebx & 0xFFu;
  const uint32_t surface = surface_of(carp);
  wr(carp + car::kSurfaceSlides, surface_slides(carp) ? 4 : 0);
  int32_t e = car_wrap_mul(rd(surface + 4), rd(spec + 52)) / 256;
  if (kind != 0) e = car_wrap_add(e, guest_rs16(carp + car::kDragFront) + guest_rs16(carp + car::kDragRear));
  // Drag grows with the square of the whole part of the speed, 20.5 counting as 20, on top of a
  // constant from the surface.
  int32_t h = car_wrap_add(car_wrap_mul(car_wrap_mul(v >> 16, v >> 16), e), rd(surface + 8));
  if (rd(kRaceTrack) > 2) {
    int32_t roll = rd(carp + car::kAngles + 8);
    // Folds a 24-bit turn to a signed angle; the limit 0xA0000 is about 14 degrees either way.
    if (roll > 0x800000) roll -= 0x1000000;
    if (x86_abs32(roll) > 0xA0000) h /= 8;
  }
  // The cap shrinks to zero with the speed, so the constant surface part cannot push a standing
  // car.
  const int32_t stop = x86_abs32(car_wrap_mul(v, rd(carp + car::kStepsDivisor)));
  const int32_t l = h < stop ? h : stop;
  c.eax = x86_u32(v < 0 ? l : car_wrap_neg(l));
  ret(c);
}
