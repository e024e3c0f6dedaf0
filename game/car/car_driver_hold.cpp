// Cars held still after a police stop (motion kind 1) and computer cars recovering after a crash
// (motion kind 5).
#include "game/car/car_calls.h"
#include "game/car/car_driver.h"
#include "game/car/car_driver_neighbours.h"
#include "game/car/car_keep.h"
#include "game/car/car_record.h"
#include "game/car/car_vec3.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Stops a car for a set number of motion steps, and brings a computer car back to driving after a
// crash. ai_hold_car stores the countdown and switches the motion kind; ai_motion_hold then counts
// it down and hands the car back to the track model. ai_motion_recover runs the normal drive step
// with a zero target speed while a human can see the car, and otherwise puts it at rest and
// returns it to computer driving.
void ai_hold_car(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  guest_w32(b + drv_body::kHoldCountdown, c.edx);
  const uint32_t viewed = guest_r32(kLocalPlayerIndex);
  if (guest_r32(kCarTable + 4 * viewed) == carp && guest_r32(carp + car::kMotionKind) == kMotionCrash) {
    c.eax = carp;
    c.edx = viewed;
    call(c, kSfxResumeLoops, kAiHoldCar);
  }
  guest_w32(carp + car::kMotionKind, kMotionHeld);
  c.eax = carp;
  ret(c);
}

void ai_motion_hold(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  const uint32_t b = guest_r32(carp + car::kBodyPointer);
  const int32_t left = guest_rs32(b + drv_body::kHoldCountdown);
  guest_w32(b + drv_body::kHoldCountdown, x86_u32(car_wrap_sub(left, 1)));
  // A hold of 3 releases the car on the third call; zero or a negative count releases it on the
  // first.
  if (left <= 1) {
    guest_w32(carp + car::kMotionKind, kMotionTrack);
    car_call_eax(c, kHudAckStopNotice, carp, kAiMotionHold);
    guest_w32(carp + car::kClutch, 0);
    guest_w32(carp + car::kGear, 0xFFFFFFFFu);
    if (guest_r32(carp + car::kGearSelector) != 0) guest_w32(carp + car::kGearSelector, 2);
    guest_w32(kReplayCrashFlag, 1);
  }
  c.eax = carp;
  ret(c);
}

// Steering must be zeroed together with the orientation copy, because ai_motion_drive treats the
// orientation as the road frame turned by that angle.
void ai_set_car_at_rest(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax;
  guest_w32(carp + car::kYawRate, 0);
  guest_w32(carp + car::kSteering, 0);
  guest_w32(carp + car::kTargetYaw, 0);
  car_write_mat3(carp + car::kOrientation, car_read_mat3(carp + car::kRoadLateral));
  car_write_vec3(carp + car::kVelocity, {{0, 0, 0}});
  guest_w32(carp + car::kRoadSpeed, 0);
  guest_w32(carp + car::kOnGround, 1);
  ret(c);
}

void ai_motion_recover(GuestCpuState& c) {
  CarKeepRegisters keep(c, true);
  const uint32_t carp = c.eax, index = c.edx;
  const uint8_t role = guest_r8(carp + car::kFlags372);
  if ((role & drv::kPoliceBit) != 0) car_call_eax(c, kAiEndPursuit, 1, kAiMotionRecover);
  const int32_t r = guest_rs32(carp + car::kYawRate);
  if (r > 0) {
    // A positive yaw rate is dropped at once, but a negative one climbs to zero in steps without
    // passing it. For an opponent, -0x30000 becomes -0xCCCD, then 0.
    guest_w32(carp + car::kYawRate, 0);
  } else if (r < 0) {
    const int32_t up = car_wrap_add(r, (role & drv::kOpponentBit) != 0 ? 0x23333 : 0x13333);
    guest_w32(carp + car::kYawRate, x86_u32(up > 0 ? 0 : up));
  }
  if (car_call_eax(c, kAiCarVisible, carp, kAiMotionRecover) == 1) {
    // The zero target is written again on each visible call, before the drive step can use it.
    guest_w32(carp + car::kTargetSpeed, 0);
    c.eax = carp;
    c.edx = index;
    call(c, kAiMotionDrive, kAiMotionRecover);
  } else {
    car_call_eax(c, kAiSetCarAtRest, carp, kAiMotionRecover);
    guest_w32(carp + car::kMotionKind, kMotionComputer);
  }
  c.eax = carp;
  ret(c);
}
