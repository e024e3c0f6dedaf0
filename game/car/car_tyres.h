#pragma once
// The tyre forces of an axle: the demand turned into the wheel's frame, limited by the slip
// angle curve, combined with drive and brake, and limited by the axle's grip.
#include <cstdint>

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
constexpr uint32_t kOnGround = 1021;
constexpr uint32_t kRearLock = 1013;
constexpr uint32_t kTractionControlFitted = 1166;
constexpr uint32_t kAntiLockFitted = 1170;
constexpr uint32_t kTractionControlActive = 1202;
constexpr uint32_t kAntiLockActive = 1206;
constexpr uint32_t kRearWheelspinExcess = 1037;
constexpr uint32_t kFrontSkid = 1029;
constexpr uint32_t kRearSkid = 1033;
constexpr uint32_t kFrontSliding = 1061;  // byte
constexpr uint32_t kRearSliding = 1062;   // byte
constexpr uint32_t kSpecLargestSlip = 164;
constexpr uint32_t kSpecCapacityCurves = 884;  // 512 bytes an axle
constexpr int32_t kSkidLimit = 0x960000;
}  // namespace car_tyre

void tyre_axle_forces(GuestCpuState& c);
void tyre_slide_limit(GuestCpuState& c);
void tyre_friction_circle(GuestCpuState& c);
