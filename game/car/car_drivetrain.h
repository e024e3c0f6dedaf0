#pragma once
// The engine speed, the automatic gearbox, the torque curve, the drive force and the
// resistances of the track-relative car model.
#include <cstdint>

#include "game/link/session/link_session.h"  // the link words
#include "host/runtime/cpu_state.h"

constexpr uint32_t kCarUpdateEngineSpeed = 0x42EE68;  // eax = car
constexpr uint32_t kCarAutoGearboxStep = 0x42ED94;    // eax = car
constexpr uint32_t kChooseGear = 0x4098A0;            // eax = car, edx = CarSpec
constexpr uint32_t kLookupRpmCurve = 0x409A04;        // eax = CarSpec, edx = engine speed: eax = value
constexpr uint32_t kCarDriveForce = 0x42F138;         // eax = car: eax = drive force
constexpr uint32_t kCarAxisResistance = 0x42F630;     // eax = car, edx = velocity, bl = kind: eax
constexpr uint32_t kCarStepEmpty = 0x4302A0;          // returns at once

constexpr uint32_t kBoostUnlock = 0x4FAA50;
constexpr uint32_t kKeyBoostActive = 0x4BADD4;
constexpr uint32_t kKeyBoostFirstEnd = 0x4BADCC;
constexpr uint32_t kKeyBoostSecondEnd = 0x4BADD0;
constexpr uint32_t kWheelSpeedDecay = 0x4BAD28;       // int32 per gear
constexpr uint32_t kEngineSpeedLimit = 11000;

void car_update_engine_speed(GuestCpuState& c);
void car_auto_gearbox_step(GuestCpuState& c);
void choose_gear(GuestCpuState& c);
void lookup_rpm_curve(GuestCpuState& c);
void car_drive_force(GuestCpuState& c);
void car_axis_resistance(GuestCpuState& c);
void car_step_empty(GuestCpuState& c);
