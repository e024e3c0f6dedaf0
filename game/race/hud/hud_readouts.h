#pragma once
// The HUD's number drawers and readouts: digits from the race misc art's digit sets, each readout
// drawing only what differs from what it drew last (the caches of the HUD state).
#include <cstdint>

#include "game/race/race_state.h"  // the start-light sound flags
#include "host/runtime/cpu_state.h"

constexpr uint32_t kHudSplitTimeAfterStart = 0x41E48C;  // eax time; eax = tenths
constexpr uint32_t kHudSplitTime = 0x41E4FC;            // eax time; eax = tenths
constexpr uint32_t kHudDrawNumber = 0x41E55C;           // eax value, edx x, ebx y, ecx step; (n, set)
constexpr uint32_t kHudDrawNumberBlanked = 0x41E5EC;    // as kHudDrawNumber
constexpr uint32_t kHudDrawRaceTime = 0x41E6BC;         // eax time, edx x, ebx y, ecx step; (gap)
constexpr uint32_t kHudDrawTime = 0x41E794;             // as kHudDrawRaceTime
constexpr uint32_t kHudDrawTestTime = 0x41E8D0;         // eax time; edx x, ebx y, ecx step or (x, y, step)
constexpr uint32_t kHudDrawTestReadouts = 0x41E9A0;
constexpr uint32_t kHudDrawBlinkLight = 0x41EB54;       // eax time
constexpr uint32_t kHudDrawStartLights = 0x41EC88;
constexpr uint32_t kHudDrawSpeed = 0x41EE8C;            // eax car, edx x, ebx y, ecx step
constexpr uint32_t kHudDrawGear = 0x41EFB4;             // eax car, edx x, ebx y
constexpr uint32_t kHudDrawDistanceToGo = 0x41F044;     // eax car, edx x, ebx y, ecx step; (gap)
constexpr uint32_t kHudDrawLap = 0x41F1CC;              // eax car, edx x, ebx y, ecx step; (total x, y)
constexpr uint32_t kHudDrawGap = 0x41F2A8;              // eax x, edx y, ebx step, ecx gap
constexpr uint32_t kHudDrawPosition = 0x41F434;         // eax x, edx y, ebx step

// Entries of the readout digit set besides the digits.
constexpr uint32_t kHudBelowReverse = 10;
constexpr uint32_t kHudReverse = 11;
constexpr uint32_t kHudGapNegative = 12;
constexpr uint32_t kHudGapPositive = 13;
constexpr uint32_t kHudBlank = 14;
constexpr uint32_t kHudSpeedBlank = 10;

// Labels in the misc shape bank, looked up by name.
constexpr uint32_t kHudDistanceLabelName = 0x4ADDC4;
constexpr uint32_t kHudLapLabelName = 0x4ADDCC;
constexpr uint32_t kHudGapLabelName = 0x4ADDD4;

// Start-light sound flags (i16), set by the race routine at the start.
constexpr uint32_t kStartLightSoundFlags[5] = {kStartLightSounds + 6, kStartLightSounds + 4, kStartLightSounds + 10,
                                               kStartLightSounds + 2, kStartLightSounds + 8};
constexpr uint32_t kStartGoSoundFlag = kStartLightSounds;

void hud_split_time_after_start(GuestCpuState& c);
void hud_split_time(GuestCpuState& c);
void hud_draw_number(GuestCpuState& c);
void hud_draw_number_blanked(GuestCpuState& c);
void hud_draw_race_time(GuestCpuState& c);
void hud_draw_time(GuestCpuState& c);
void hud_draw_test_time(GuestCpuState& c);
void hud_draw_test_readouts(GuestCpuState& c);
void hud_draw_blink_light(GuestCpuState& c);
void hud_draw_start_lights(GuestCpuState& c);
void hud_draw_speed(GuestCpuState& c);
void hud_draw_gear(GuestCpuState& c);
void hud_draw_distance_to_go(GuestCpuState& c);
void hud_draw_lap(GuestCpuState& c);
void hud_draw_gap(GuestCpuState& c);
void hud_draw_position(GuestCpuState& c);
