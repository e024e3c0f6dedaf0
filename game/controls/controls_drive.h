#pragma once
// The player's driving controls: the control word read once per timer tick from the chosen
// devices, the input rings that carry the words to the race steps, the car input step that turns
// a step's word into steering, pedals and gears, and the fixed in-race command keys.
//
// Register arguments in eax, edx, ebx, ecx.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// Entry points.
constexpr uint32_t kCtlReadDrivingControls = 0x43915C;  // () -> control word
constexpr uint32_t kCtlReadMouseControls = 0x4380E8;
constexpr uint32_t kCtlResetInputRing = 0x439430;      // eax = ring
constexpr uint32_t kCtlResetAllInputRings = 0x4381AC;
constexpr uint32_t kCtlPrimeInputRing = 0x439478;      // eax = ring
constexpr uint32_t kCarInputStep = 0x401400;           // eax = car
constexpr uint32_t kSteerAlongTrack = 0x401010;        // eax = car -> heading error
constexpr uint32_t kCtlSteerTowardInput = 0x438954;    // eax = car, edx = word, ebx = T
constexpr uint32_t kCtlSteerProportional = 0x438AAC;   // eax = car, edx = word, ebx = T -> step
constexpr uint32_t kCtlPedalsDigital = 0x438F00;       // eax = car, edx = word
constexpr uint32_t kCtlPedalsAnalogue = 0x438FF0;      // eax = car, edx = word
constexpr uint32_t kCtlGearChange = 0x438C84;          // eax = car, edx = command, ecx = pedal
constexpr uint32_t kCtlThrottleToward = 0x438B70;      // eax = car, edx = target
constexpr uint32_t kCtlBrakeToward = 0x438BC8;         // eax = car, edx = target
constexpr uint32_t kTurnCarAround = 0x401180;          // eax = car
constexpr uint32_t kCtlRaceCommandKeys = 0x4381F8;
constexpr uint32_t kCtlCameraAdjust = 0x438820;        // eax = command-key word -> step

// ControlWord.
constexpr uint32_t kControlNeutral = 0x07A0;
constexpr uint32_t kControlOut = 0x87A0;
constexpr uint32_t kControlOutDword = 0xFFFF87A0;
constexpr uint32_t kFlagShiftUp = 1, kFlagShiftDown = 2, kFlagHorn = 4, kFlagHandbrake = 8;

// Mouse driving state.
constexpr uint32_t kMouseDriveButtons = 0x4FB794;
constexpr uint32_t kMouseDriveSteer = 0x4FB798;

// InputRing: eight records of 396 bytes.
constexpr uint32_t kInputRings = 0x4FAA7C;
constexpr uint32_t kInputRingBytes = 396;
constexpr uint32_t kRingInUse = 0, kRingLost = 4, kRingCounter = 8;
constexpr uint32_t kRingWords = 12, kRingFresh = 140, kRingReceived = 268;
constexpr uint32_t kRingSlots = 64;

// Proportional steering table: 33 dwords (16.16) for steering offsets 0 .. 32.
constexpr uint32_t kSteerTable = 0x4BAFF0;

// Command keys.
constexpr uint32_t kViewLatch = 0x4BB080;
constexpr uint32_t kFunctionLatch = 0x4BB084;
constexpr uint32_t kCommandKeys = 0x4FB7B4;
constexpr uint32_t kCameraStep = 0x4FB7B8;
constexpr uint32_t kSoundSwitch = 0x4BAFE0;
constexpr uint32_t kViewSet = 0x4FB789;
constexpr uint32_t kViewSetThree = 0x4FB78A;
constexpr uint32_t kDrawDepthMode = 0x4FB785;
constexpr uint32_t kBackdropSwitch = 0x4FB786;
constexpr uint32_t kRendererSwitch = 0x4FB78B;
constexpr uint32_t kAltMDisabled = 0x4C5CCC;    // halfword
constexpr uint32_t kAltMByte = 0x4C2D80;
constexpr uint32_t kLayout480 = 0x4FA0C0;
constexpr uint32_t kViewKeySlot = 0x4FB6FC;     // KeyBindings slot 8

void ctl_read_driving_controls(GuestCpuState& c);
void ctl_read_mouse_controls(GuestCpuState& c);
void ctl_reset_input_ring(GuestCpuState& c);
void ctl_reset_all_input_rings(GuestCpuState& c);
void ctl_prime_input_ring(GuestCpuState& c);
void car_input_step(GuestCpuState& c);
void steer_along_track(GuestCpuState& c);
void ctl_steer_toward_input(GuestCpuState& c);
void ctl_steer_proportional(GuestCpuState& c);
void ctl_pedals_digital(GuestCpuState& c);
void ctl_pedals_analogue(GuestCpuState& c);
void ctl_gear_change(GuestCpuState& c);
void ctl_throttle_toward(GuestCpuState& c);
void ctl_brake_toward(GuestCpuState& c);
void turn_car_around(GuestCpuState& c);
void ctl_race_command_keys(GuestCpuState& c);
void ctl_camera_adjust(GuestCpuState& c);
