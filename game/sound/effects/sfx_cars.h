#pragma once
// Other cars' sounds: the heard car (another player, or a car the computer drivers name), the two
// loudest cars near the camera on channels 2 and 3, and in pursuit races the police car's siren,
// its extra road effect and the warning level the HUD and the beep read.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kSfxHearCar = 0x472F20;             // eax = car number, edx = kind
constexpr uint32_t kSfxPickHeardOpponent = 0x472348;   // eax = 1 when found
constexpr uint32_t kSfxUpdateHeardCar = 0x472E34;
constexpr uint32_t kSfxHeardCarEffect = 0x472F70;      // eax = effect of the heard car
constexpr uint32_t kSfxHeardKindPitch = 0x472F94;      // eax = base pitch of the heard-car kind
constexpr uint32_t kSfxUpdateNearbyCarSounds = 0x472560;

// State (int32).
constexpr uint32_t kSfxEffect100Flag = 0x4C5FA0;
constexpr uint32_t kSfxHeardKind = 0x4C5FA4;
constexpr uint32_t kSfxHeardCountdown = 0x4C5FA8;
constexpr uint32_t kSfxHeardCar = 0x4C5FAC;
constexpr uint32_t kSfxSirenOn = 0x4C5FB0;
constexpr uint32_t kSfxEffect100Repeat = 0x4C5FB4;
constexpr uint32_t kSfxPoliceLastNode = 0x4C5FB8;
constexpr uint32_t kSfxSirenPitch = 0x4C5FBC;
constexpr uint32_t kSfxChannel2Car = 0x4C5FC0;
constexpr uint32_t kSfxChannel3Car = 0x4C5FC4;
constexpr uint32_t kSfxHeardCountdownBase = 0x4BC764;   // game data
constexpr uint32_t kSfxHeardCountdownRange = 0x4BC768;  // game data
constexpr uint32_t kSfxWarningLevel = 0x4B92D4;            // 0..6
constexpr uint32_t kWarningBlink = 0x4F9B48;            // 0 or 1
// Game data tables.
constexpr uint32_t kSfxHeardEffects = 0x471F40;   // 10 int32 by heard car
constexpr uint32_t kSfxHeardPitches = 0x471F68;   // 10 int32 by heard-car kind
constexpr uint32_t kSfxHeardTableEntries = 10;
constexpr uint32_t kSfxNearbyPitchOffsets = 0x4C5FC8;  // int32 by car number

void sfx_hear_car(GuestCpuState& c);
void sfx_pick_heard_opponent(GuestCpuState& c);
void sfx_update_heard_car(GuestCpuState& c);
void sfx_heard_car_effect(GuestCpuState& c);
void sfx_heard_kind_pitch(GuestCpuState& c);
void sfx_update_nearby_car_sounds(GuestCpuState& c);
