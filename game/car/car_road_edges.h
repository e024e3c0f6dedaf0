#pragma once
// Where a track-relative car lies across the road: the surface under it, the walls beside the
// verges with their push, damping, shake, sound and turn, and the viewed car's environment.
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kRoadRelativePosition = 0x430600;     // eax = car
constexpr uint32_t kCarHalfExtentAcrossRoad = 0x4305A8;  // eax = car, edx = road heading: eax
// eax = car, ecx = push direction (-256 left, 256 right), edx = wall direction, ebx = impact
// speed; stack (removed): wall kind, angle offset.
constexpr uint32_t kCarWallTurn = 0x4302A4;
constexpr uint32_t kCarViewedEnvironment = 0x43045C;     // eax = car

void road_relative_position(GuestCpuState& c);
void car_half_extent_across_road(GuestCpuState& c);
void car_wall_turn(GuestCpuState& c);
void car_viewed_environment(GuestCpuState& c);
