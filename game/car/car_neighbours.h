#pragma once
// Routines and data of other components that the car simulation calls or reads.
#include <cstdint>

#include "devices/input/ff_library.h"          // kFfFlag: force feedback on (int16)
#include "game/flow/flow_fixed.h"             // fx_sqrt, fx_reciprocal, fx_atan2_24bit, vec_cross, ...
#include "game/flow/flow_fixed_neighbours.h"  // kFxSin, kFxCos (3D library trigonometry)
#include "game/lib/sys/sys_mem.h"              // kMemAlloc

// Controls: the force-feedback jolt of a car contact: eax = car A, edx = car B, four stack
// arguments J.x, J.y, J.z, j (first nearest the return address), removed by the routine.
constexpr uint32_t kFfJoltImpact = 0x43CC84;
// Race control: index of the local player's car (int32).
constexpr uint32_t kLocalPlayerCarIndex = 0x4FBB04;

// Session flow: the text value readers of the data files.
constexpr uint32_t kCfgOpenDataFile = 0x429010;   // eax = name, edx = mode string: eax = handle or 0
constexpr uint32_t kCfgCloseDataFile = 0x429018;  // eax = handle
constexpr uint32_t kCfgReadFixed = 0x429134;      // eax = handle: eax = next value line as 16.16
constexpr uint32_t kCfgReadInt = 0x429178;        // eax = handle: eax = next value line as int32
