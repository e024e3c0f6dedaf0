#pragma once
// The track-relative car step of the players' cars (motion kind 2).
#include <cstdint>

#include "host/runtime/cpu_state.h"

constexpr uint32_t kCarStepTrackModel = 0x4286A0;  // eax = car, edx = car index
constexpr uint32_t kUpdateTrackCar = 0x430CB0;     // eax = car, edx = car index

void car_step_track_model(GuestCpuState& c);
void update_track_car(GuestCpuState& c);
