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

// Race control: the car table (nine CarRecord addresses), the rival car (entry 1 as kept in the
// race state), the human player count, the replay highlight score (eax = score; registers kept).
constexpr uint32_t kCarTable = 0x509E1C;
constexpr uint32_t kPoliceCarPointer = 0x509E24;  // car table entry 2
constexpr uint32_t kRivalCarPointer = 0x509E40;
constexpr uint32_t kHumanPlayers = 0x4FB7E0;       // int32
constexpr uint32_t kReplayAddHighlightScore = 0x44D744;
// Sound: the local player's engine loops stopped, and restarted (eax = car, edx = local index).
constexpr uint32_t kSfxStopLoops = 0x44435C;
constexpr uint32_t kSfxResumeLoops = 0x444394;
// Race scene: the smoke and spark particle pool, cleared (eax = pool).
constexpr uint32_t kFxpClearPool = 0x456A48;
constexpr uint32_t kParticlePool = 0x5146AC;
// Controls: force-feedback buffeting (eax = 1 starts it).
constexpr uint32_t kFfSetBuffeting = 0x43D120;
// The car step routines of the track-relative model used here: the empty step (returns at once)
// and the road frame at the car's node (eax = car).
constexpr uint32_t kCarStepEmpty = 0x4302A0;
constexpr uint32_t kPlaceCarOnRoad = 0x470028;
