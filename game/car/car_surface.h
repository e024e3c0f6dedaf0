#pragma once
// The road surfaces of a race, the constants derived once per car from its specification, and
// the extra vertical load of crests, dips, banking and downforce in each step.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"

constexpr uint32_t kCarDeriveSpecConstants = 0x42FF60;  // eax = car (its CarSpec set)
constexpr uint32_t kCarBuildSurfaceTable = 0x42F734;    // eax = 1
constexpr uint32_t kCarVerticalLoad = 0x430AEC;         // eax = car
// Three records of 16 bytes: grip (256 = 1.0), drag (256 = 1.0), rolling resistance (16.16),
// slide flag.
constexpr uint32_t kSurfaceTable = 0x4FA9B0;


void car_derive_spec_constants(GuestCpuState& c);
void car_build_surface_table(GuestCpuState& c);
void car_vertical_load(GuestCpuState& c);
