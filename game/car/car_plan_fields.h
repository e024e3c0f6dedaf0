#pragma once
// The flag bits the planning reads of the car record, the fields of the track node's
// lane bytes, and a switch of the Control Central screen.
#include <cstdint>

#include "game/car/car_record.h"

#include "game/car/car_driver.h"  // the drivers' parameters, profiles, zones and switches
#include "game/race/race_timing.h"  // the timing records

constexpr uint32_t kAiLadderEntries = 21;

// Switches of the computer drivers.
constexpr uint32_t kShoveEnable = 0x4C5CD4;          // int32, set by the Control Central screen

namespace plan_car {
// AI flags over +372..+374 as one word (bit numbers of the three bytes).
constexpr uint32_t kRacer = 1u << 2;
constexpr uint32_t kPolice = 1u << 3;
constexpr uint32_t kPursuing = 1u << 10;
constexpr uint32_t kPoliceNear = 1u << 11;
constexpr uint32_t kOncoming = 1u << 12;
constexpr uint32_t kEngagedAhead = 1u << 13;
constexpr uint32_t kLookOut = 1u << 15;
constexpr uint32_t kStopRequired = 1u << 16;
constexpr uint32_t kParked = 1u << 17;
constexpr uint32_t kBeenBehind = 1u << 19;
}  // namespace plan_car

// Track node lane bytes.
namespace lane_node {
constexpr uint32_t kLaneExtentNeg = 0;   // byte, 1/8 units
constexpr uint32_t kLaneExtentPos = 1;   // byte; >> 3 is the width class
constexpr uint32_t kEdgeNeg = 2;         // byte
constexpr uint32_t kEdgePos = 3;         // byte
constexpr uint32_t kLaneCounts = 4;      // byte: high nibble negative side, low nibble positive side
constexpr uint32_t kFlags = 26;          // int16: police point, side, drive off, chance index
}  // namespace lane_node

