#pragma once
// The fields the planning reads of the computer drivers' set-up (parameters, profiles, lane
// widths, traffic zones, switches), of the car record beyond car_record.h, of the track node's
// lane bytes, and of the car timing record.
#include <cstdint>

// AiParams: 107 int32 at a fixed address, filled at race start.
namespace ai_params {
constexpr uint32_t kAddress = 0x52B4C0;
constexpr uint32_t kSpeedMargin = 24;     // 16.16 over the leading player
constexpr uint32_t kPursuitThreshold = 28;
constexpr uint32_t kShortStopHold = 36;   // steps
constexpr uint32_t kLongStopHold = 40;    // steps
constexpr uint32_t kReserveWait = 48;     // longest random wait in the reserve, steps
constexpr uint32_t kTrafficOnRoad = 52;   // most traffic cars on the road; 0 = none and no police
constexpr uint32_t kGripFactors = 56;     // 4 x 16.16
constexpr uint32_t kTrafficSpeed = 72;    // 16.16 m/s
constexpr uint32_t kLateralBiases = 76;   // 4 x 16.16
constexpr uint32_t kLadderHeadToHead = 92;  // 21 x 16.16, race type 1
constexpr uint32_t kLadderOther = 176;      // 21 x 16.16
}  // namespace ai_params

// AiProfile: 141 packed bytes; a racing opponent's address in AiCarProfiles by car index.
namespace ai_profile {
constexpr uint32_t kLadder = 1;           // 21 x 16.16
constexpr uint32_t kSpeedFactor = 85;
constexpr uint32_t kCurvatureFactor = 89;
constexpr uint32_t kBlockReach = 93;      // nodes ahead of the player
constexpr uint32_t kBlockDistance = 97;   // 16.16
constexpr uint32_t kLateralCap = 101;     // 16.16
constexpr uint32_t kLateralGain = 105;    // 16.16
constexpr uint32_t kOncomingLimit = 109;  // nodes
}  // namespace ai_profile
constexpr uint32_t kAiCarProfiles = 0x52B49C;  // int32 profile address by car index
constexpr uint32_t kAiLadderEntries = 21;

// TrafficZone: two slots of 12 bytes, int16 fields.
namespace traffic_zone {
constexpr uint32_t kSlots = 0x52B478;
constexpr uint32_t kBytes = 12;
constexpr uint32_t kCar = 0;
constexpr uint32_t kOuterEnd = 2;
constexpr uint32_t kOuterStart = 4;
constexpr uint32_t kPosition = 6;
constexpr uint32_t kEnd = 8;
constexpr uint32_t kStart = 10;
}  // namespace traffic_zone

// Switches of the computer drivers.
constexpr uint32_t kAiPlanningSuspended = 0x4C5CDC;  // int32: nonzero = no planning
constexpr uint32_t kAiLaneChangeCap = 0x52B688;      // int32: nonzero = the lane-change speed cap on
constexpr uint32_t kShoveEnable = 0x4C5CD4;          // int32, set by the Control Central screen

// Car record fields beyond car_record.h.
namespace plan_car {
constexpr uint32_t kTargetYaw = 28;
constexpr uint32_t kTrackPosition = 76;
constexpr uint32_t kLap = 80;
constexpr uint32_t kLateralVelocity = 96;
constexpr uint32_t kForwardSpeed = 104;
constexpr uint32_t kZoneSlot = 344;
constexpr uint32_t kTargetSpeed = 352;
constexpr uint32_t kTargetLateral = 356;
constexpr uint32_t kLateralBias = 828;
constexpr uint32_t kRevLimit = 826;        // int16, the drive factor's integer part
constexpr uint32_t kOnGround = 1021;
constexpr uint32_t kCarModel = 1162;
constexpr uint32_t kShoveFlag = 1210;
constexpr uint32_t kInputKind = 1294;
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

// The car timing record of a car (466 bytes).
namespace plan_timing {
constexpr uint32_t kLongStops = 432;
constexpr uint32_t kShortStops = 436;
constexpr uint32_t kClearedA = 444;
constexpr uint32_t kClearedB = 448;
}  // namespace plan_timing
