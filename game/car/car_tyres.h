#pragma once
// The tyre forces of an axle: the demand turned into the wheel's frame, limited by the slip
// angle curve, combined with drive and brake, and limited by the axle's grip.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"

// eax = car, ecx = lateral demand, edx = lateral result address, ebx = longitudinal result
// address; stack (removed): longitudinal demand, steering angle, drive, brake, axle (1, 2).
constexpr uint32_t kTyreAxleForces = 0x42FB88;
// eax = lateral force address, edx = longitudinal force address, ebx = grip, ecx = skid address.
constexpr uint32_t kTyreSlideLimit = 0x42F93C;
// eax = car, ecx = grip, edx = lateral address, ebx = longitudinal address; stack (removed):
// skid address.
constexpr uint32_t kTyreFrictionCircle = 0x42F9DC;
constexpr uint32_t kWheelspinFlag = 0x4BAD40;

namespace car_tyre {
constexpr uint32_t kSpecLargestSlip = 164;
constexpr uint32_t kSpecCapacityCurves = 884;  // 512 bytes an axle
constexpr int32_t kSkidLimit = 0x960000;
}  // namespace car_tyre

void tyre_axle_forces(GuestCpuState& c);
void tyre_slide_limit(GuestCpuState& c);
void tyre_friction_circle(GuestCpuState& c);
