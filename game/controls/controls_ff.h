#pragma once
// The force-feedback effects: the calls the game makes into the force-feedback library (opening
// the stick, jolts for collisions, impacts, the road edge and gear changes, the per-step tyre
// force and vibrations, buffeting, and clearing, enabling and disabling all forces). Every
// routine keeps all registers but eax.
#include <cstdint>

#include "devices/input/ff_library.h"  // kFfFlag
#include "host/runtime/cpu_state.h"

constexpr uint32_t kFfOpen = 0x43CB50;
constexpr uint32_t kFfClose = 0x43CBA8;
constexpr uint32_t kFfDisableForces = 0x43CBCC;
constexpr uint32_t kFfEnableForces = 0x43CBE0;
constexpr uint32_t kFfClearForces = 0x43CBF4;
constexpr uint32_t kFfJoltCollision = 0x43CC10;   // eax = car, edx = side
constexpr uint32_t kFfJoltImpact = 0x43CC84;      // eax = car; stack: side, -, -, strength (removed)
constexpr uint32_t kFfJoltRoadEdge = 0x43CD58;    // edx = side
constexpr uint32_t kFfJoltGearChange = 0x43CDA0;  // eax = car
constexpr uint32_t kFfSetTyreForces = 0x43CE08;   // eax = car
constexpr uint32_t kFfUpdateVibrations = 0x43CE88;  // eax = car
constexpr uint32_t kFfSetBuffeting = 0x43D120;    // eax = start
constexpr uint32_t kFfJoltShake = 0x43CD7C;
constexpr uint32_t kCarSpeedMph = 0x43D164;       // eax = car -> mph

// The library's import slots.
constexpr uint32_t kSlotFfBuffeting = 0x531684;
constexpr uint32_t kSlotFfClearForces = 0x531688;
constexpr uint32_t kSlotFfCloseStick = 0x53168C;
constexpr uint32_t kSlotFfDisableForces = 0x531690;
constexpr uint32_t kSlotFfEcho = 0x531694;
constexpr uint32_t kSlotFfEnableForces = 0x531698;
constexpr uint32_t kSlotFfInitStick = 0x53169C;
constexpr uint32_t kSlotFfJolt = 0x5316A0;
constexpr uint32_t kSlotFfSetJoystickPort = 0x5316A4;
constexpr uint32_t kSlotFfXVibrationClear = 0x5316A8;
constexpr uint32_t kSlotFfXVibration = 0x5316AC;
constexpr uint32_t kSlotFfXYVectorForce = 0x5316B0;
constexpr uint32_t kSlotFfYVibrationClear = 0x5316B4;
constexpr uint32_t kSlotFfYVibration = 0x5316B8;

// Words.
constexpr uint32_t kFfSwitch = kFfFlag;          // halfword: the stick is open
constexpr uint32_t kFfXVibrationOn = 0x4BB8EC;
constexpr uint32_t kFfYVibrationOn = 0x4BB8F0;
constexpr uint32_t kFfLastImpactTick = 0x4BB8F4;
constexpr uint32_t kFfLastTyreX = 0x4BB8F8, kFfLastTyreY = 0x4BB8FC;
constexpr uint32_t kFfLastBandFrequency = 0x4BB900, kFfLastBandStrength = 0x4BB904;
// The game's table of four code addresses by ground kind, and the behaviours they name.
constexpr uint32_t kFfGroundTable = 0x43CE78;
constexpr uint32_t kFfGroundNone = 0x43CFAF;
constexpr uint32_t kFfGroundWeakX = 0x43CFD7;
constexpr uint32_t kFfGroundX = 0x43D023;
constexpr uint32_t kFfGroundXY = 0x43D069;

void ff_open(GuestCpuState& c);
void ff_close(GuestCpuState& c);
void ff_disable_forces(GuestCpuState& c);
void ff_enable_forces(GuestCpuState& c);
void ff_clear_forces(GuestCpuState& c);
void ff_jolt_collision(GuestCpuState& c);
void ff_jolt_impact(GuestCpuState& c);
void ff_jolt_road_edge(GuestCpuState& c);
void ff_jolt_gear_change(GuestCpuState& c);
void ff_set_tyre_forces(GuestCpuState& c);
void ff_update_vibrations(GuestCpuState& c);
void ff_set_buffeting(GuestCpuState& c);
void ff_jolt_shake(GuestCpuState& c);
void car_speed_mph(GuestCpuState& c);
