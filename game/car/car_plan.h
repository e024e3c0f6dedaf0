#pragma once
// The computer drivers' planning: the planning tick every fourth race step, the lane allowances
// from the cars ahead, the road measures and target speeds by kind of car, the traffic placement
// and the reserve, the racing opponents' finish, engine speed, blocking, horns and shove, the
// police placement, putting a car on the road, and the police pursuit with its stop.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; registers a routine does not return
// are kept unless its line says otherwise.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/car/car_driver.h"

// The planning tick and the lane allowances.
constexpr uint32_t kPlanAiDrivers = 0x46C490;        // no arguments
constexpr uint32_t kAiScanCarsAhead = 0x46B0D8;      // eax car, ecx claimed*, edx masks*, ebx lane; stack lenient*, strict*, ahead*
constexpr uint32_t kAiScoreLaneSpeeds = 0x46AED0;    // eax car, ecx scores*, edx lenient*, ebx strict*
constexpr uint32_t kAiLaneChangeSpeed = 0x46A95C;    // eax car, ecx new lane, edx ahead*, ebx lane; stack lenient*
constexpr uint32_t kAiLateralRate = 0x46F354;        // eax car, edx sign source, ebx value: eax = rate

// Road measures and target speeds.
constexpr uint32_t kAiCarRoadMeasures = 0x46AB24;    // eax = car
constexpr uint32_t kAiOncomingSpeed = 0x46AAB0;      // eax = car: eax = speed
constexpr uint32_t kAiScaleByGrip = 0x470998;        // eax = car, edx = speed: eax = scaled speed
constexpr uint32_t kAiTargetSpeed = 0x470A9C;        // eax = car: eax = target speed

// Traffic placement and the reserve.
constexpr uint32_t kAiTrafficCheck = 0x46A238;       // eax = car: eax = 1 inside a zone window
constexpr uint32_t kAiZoneWindowTest = 0x46A070;     // eax = node, edx = slot: eax = 1 inside
constexpr uint32_t kAiZoneOfNode = 0x46A0C8;         // eax = node: eax = slot + 1 or 0
constexpr uint32_t kAiReplaceCar = 0x46A18C;         // eax = car
constexpr uint32_t kAiPlaceCar = 0x46EF18;           // eax = car, edx = reserve flag
constexpr uint32_t kAiChoosePlace = 0x46EA04;        // eax = car, edx = direction word*, ebx = node word*
constexpr uint32_t kAiPlaceOpponentOnGrid = 0x46EC38;  // eax = car, edx = node word*
constexpr uint32_t kAiEndPursuit = 0x46A5FC;         // eax = 1: the police state bit cleared too
constexpr uint32_t kAiDrawGrip = 0x4709EC;           // eax = car
constexpr uint32_t kAiMotionReserve = 0x470518;      // eax = car, edx = car index (motion kind 6)
constexpr uint32_t kAiGridRowTest = 0x46A934;        // eax = car index, edx = grid slot: eax = 1 or 0

// Racing opponents.
constexpr uint32_t kAiRacerStep = 0x46C278;          // eax car, edx lane, ebx scores*
constexpr uint32_t kAiRacerPlayerCues = 0x46BFB0;    // eax car, ecx node, edx lane, ebx scores*; stack position
constexpr uint32_t kAiShoveCar = 0x46A7C0;           // eax car, ecx, edx, ebx = spin about the body axes
constexpr uint32_t kAiShoveNearPlayer = 0x46C44C;    // eax = car: eax = distance to car 0

// Police placement and putting cars on the road.
constexpr uint32_t kAiPlacePolice = 0x46B950;        // no arguments
constexpr uint32_t kAiPutCarOnRoad = 0x46F110;       // eax car, ecx lateral, edx node, ebx direction; stack reserve flag (popped)
constexpr uint32_t kAiResetPlacedFlags = 0x46E848;   // eax = car
constexpr uint32_t kAiInitialSpeed = 0x46E924;       // eax = car, edx = direction: eax = speed magnitude
constexpr uint32_t kAiSetCarOnLane = 0x46E6E4;       // eax = car

// Police pursuit and the stop.
constexpr uint32_t kAiPoliceStep = 0x46BB78;         // eax police car, edx lane, ebx scores*
constexpr uint32_t kAiResetComputerCars = 0x46E480;  // no arguments
constexpr uint32_t kAiPullOverCar = 0x46D308;        // eax = car, edx = side (nonzero: positive side)

// Words of the planning.
constexpr uint32_t kAiPursuitCounter = 0x52B694;     // int32, +4 a tick
constexpr uint32_t kAiLastLaneWidth = 0x52B698;      // the last lane width looked up (16.16)
constexpr uint32_t kAiLastHeadingChange = 0x52B67C;
constexpr uint32_t kAiLastCurvatureTerm = 0x52B678;
constexpr uint32_t kAiLastLadderIndex = 0x52B684;
// Game data the planning reads.
constexpr uint32_t kAiPoliceChances = 0x4C5D30;      // 4 int32: chance out of 128 by chance index
constexpr uint32_t kAiGearChangeTimes = 0x4C5D00;    // int32 by car model 0..7
constexpr uint32_t kAiModelSpeedFactors = 0x4C5CE0;  // int32 16.16 by car model 0..7

// The tick's working record, on the guest stack for one call (its pointers go to the callees).
namespace lane_plan {
constexpr uint32_t kMasks = 0;       // 9 int32 by road-order position: bit k = covers lane k
constexpr uint32_t kCounts = 36;     // 8 int32: cars covering lane k
constexpr uint32_t kLenient = 68;    // 3 int32 16.16 for lanes I - 1, I, I + 1
constexpr uint32_t kStrict = 80;     // 3 int32
constexpr uint32_t kAhead = 92;      // 3 CarRecord addresses, 0 = none
constexpr uint32_t kScores = 104;    // 3 int32 16.16
constexpr uint32_t kClaimed = 116;   // int32 lane mask
constexpr uint32_t kInZone = 120;    // int32
constexpr uint32_t kWidthRow = 124;  // byte: lo nibble of the car's node
constexpr uint32_t kBytes = 128;
constexpr uint32_t kPositions = 9;   // the car table's size
}  // namespace lane_plan

void plan_ai_drivers(GuestCpuState& c);
void ai_scan_cars_ahead(GuestCpuState& c);
void ai_score_lane_speeds(GuestCpuState& c);
void ai_lane_change_speed(GuestCpuState& c);
void ai_lateral_rate(GuestCpuState& c);

void ai_car_road_measures(GuestCpuState& c);
void ai_oncoming_speed(GuestCpuState& c);
void ai_scale_by_grip(GuestCpuState& c);
void ai_target_speed(GuestCpuState& c);

void ai_traffic_check(GuestCpuState& c);
void ai_zone_window_test(GuestCpuState& c);
void ai_zone_of_node(GuestCpuState& c);
void ai_replace_car(GuestCpuState& c);
void ai_place_car(GuestCpuState& c);
void ai_choose_place(GuestCpuState& c);
void ai_place_opponent_on_grid(GuestCpuState& c);
void ai_end_pursuit(GuestCpuState& c);
void ai_draw_grip(GuestCpuState& c);
void ai_motion_reserve(GuestCpuState& c);
void ai_grid_row_test(GuestCpuState& c);

void ai_racer_step(GuestCpuState& c);
void ai_racer_player_cues(GuestCpuState& c);
void ai_shove_car(GuestCpuState& c);
void ai_shove_near_player(GuestCpuState& c);

void ai_place_police(GuestCpuState& c);
void ai_put_car_on_road(GuestCpuState& c);
void ai_reset_placed_flags(GuestCpuState& c);
void ai_initial_speed(GuestCpuState& c);
void ai_set_car_on_lane(GuestCpuState& c);

void ai_police_step(GuestCpuState& c);
void ai_reset_computer_cars(GuestCpuState& c);
void ai_pull_over_car(GuestCpuState& c);
