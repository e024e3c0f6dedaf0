#pragma once
// The body of a track-relative car laid on the road plane at its node, and its vertical step:
// gravity, flight, landing, the settling of pitch and roll and the slope force.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"

constexpr uint32_t kCarPlaceOnTrack = 0x428918;      // eax = car, edx = mode
constexpr uint32_t kCarBodyVectors = 0x428804;       // eax = car (heading +16)
constexpr uint32_t kCarBodyVectorsDrawn = 0x42888C;  // eax = car (drawn heading +849)
// eax = forward, edx = side, ebx = point, ecx = node centre; stack: edge point, next centre
// (removed): the y components on the road plane.
constexpr uint32_t kRoadPlaneHeights = 0x4286C0;
constexpr uint32_t kCarVerticalStep = 0x428BD8;         // eax = car, edx = model (1, 0)
constexpr uint32_t kCarSettlePitchRoll = 0x428AEC;   // eax = car, edx = pitch offset, ebx = roll offset
constexpr uint32_t kCarRoadPitchRoll = 0x428B98;     // eax = car, edx, ebx = out addresses

void car_place_on_track(GuestCpuState& c);
void car_body_vectors(GuestCpuState& c);
void car_body_vectors_drawn(GuestCpuState& c);
void road_plane_heights(GuestCpuState& c);
void car_vertical_step(GuestCpuState& c);
void car_settle_pitch_roll(GuestCpuState& c);
void car_road_pitch_roll(GuestCpuState& c);
