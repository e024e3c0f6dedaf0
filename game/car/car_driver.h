#pragma once
// The computer drivers: their set-up at race start (profiles, lane widths, parameters, grid
// places), the traffic zones around the racing cars, the road frame of a node with the lateral
// bias and the crash pushes, the motion step and driving decision of a computer-driven car, and
// the held and recovering cars.
//
// Register arguments (eax, edx, ebx, ecx), result in eax; every other register is kept unless a
// routine says otherwise.
#include <cstdint>

#include "game/car/car_record.h"

#include "host/runtime/cpu_state.h"
#include "host/runtime/guest_memory.h"

// ---------------------------------------------------------------------------------------------
// Records and words of the computer drivers.

// AiProfile: 141 bytes, packed (fields at odd offsets), one per driver; the table is game data.
constexpr uint32_t kAiProfileTable = 0x4C2888;
constexpr uint32_t kAiProfileBytes = 141;
namespace ai_profile {
constexpr uint32_t kSpeedLadder = 1;        // 21 x 16.16, by the gap to the leading human car
constexpr uint32_t kSpeedFactor = 85;
constexpr uint32_t kCurvatureFactor = 89;
constexpr uint32_t kBlockReach = 93;        // nodes ahead of the human player
constexpr uint32_t kBlockBehind = 97;       // distance of the human player behind
constexpr uint32_t kLateralRateCap = 101;   // 16.16
constexpr uint32_t kLateralRateGain = 105;  // 16.16
constexpr uint32_t kOncomingLookAhead = 109;  // nodes
constexpr uint32_t kLateralBiases = 121;    // 4 x 16.16
constexpr uint32_t kBiasChance = 137;       // about 1 in this value on each new node
}  // namespace ai_profile
// Capital letters name the profiles ('A' = profile 0), so a profile index is 0 .. 25; an index
// outside that range (a damaged race configuration) is taken as profile 0.
constexpr int32_t kAiProfileIndexLimit = 26;

// Rows of 8 capital letters, one per grid slot: the profile letter of each opponent.
constexpr uint32_t kAiProfileLetters = 0x4C2850;
constexpr uint32_t kAiProfileLetterColumns = 8;
constexpr uint32_t kAiCurrentProfileTable = 0x50BAE0;  // address of the profile table in use
// One AiProfile address per car index (0 for cars that are not racing opponents).
constexpr uint32_t kAiCarProfiles = 0x52B49C;
constexpr uint32_t kAiCarProfileSlots = 9;

// LaneWidthTable: 4 rows (lane count) of 40 int16 (road width class) in 8.8: floor(256 j / r).
constexpr uint32_t kLaneWidthTable = 0x52B338;
constexpr uint32_t kLaneWidthColumns = 40;
constexpr uint32_t kLaneWidthRows = 4;

// AiParams: 107 int32 at 0x52B4C0, built-in defaults or the parameter text file.
constexpr uint32_t kAiParams = 0x52B4C0;
constexpr uint32_t kAiParamsBytes = 428;
namespace ai_params {
constexpr uint32_t kSpeedMargin = 24;       // 16.16 over the leading car
constexpr uint32_t kPursuitThreshold = 28;
constexpr uint32_t kHoldStepsA = 36;        // steps
constexpr uint32_t kHoldStepsB = 40;
constexpr uint32_t kReserveWait = 48;       // longest random wait, steps
constexpr uint32_t kTrafficOnRoad = 52;     // most traffic cars on the road at once
constexpr uint32_t kGripFactors = 56;       // 4 x 16.16
constexpr uint32_t kTrafficSpeed = 72;      // 16.16 m/s
constexpr uint32_t kLateralBiases = 76;     // 4 x 16.16, cars that are not racing opponents
constexpr uint32_t kLadderSpeedHeadToHead = 92;   // 21 x 16.16
constexpr uint32_t kLadderSpeedOther = 176;
constexpr uint32_t kLadderFactorHeadToHead = 260;
constexpr uint32_t kLadderFactorOther = 344;
constexpr uint32_t kLadderSteps = 21;
}  // namespace ai_params

// Globals the set-up resets.
constexpr uint32_t kAiTrafficAgainst = 0x52B330;     // traffic against the race direction
constexpr uint32_t kAiTrafficWith = 0x52B334;        // traffic with the race direction
constexpr uint32_t kAiPursuitsReached = 0x52B66C;
constexpr uint32_t kAiOpponentSlowdown = 0x52B670;   // 16.16 per step above the target speed
constexpr uint32_t kAiLeadingHumanIndex = 0x52B674;
constexpr uint32_t kAiReserveCount = 0x52B680;
constexpr uint32_t kAiLaneChangeCap = 0x52B688;
constexpr uint32_t kAiLeadingHumanCar = 0x52B68C;    // CarRecord address
constexpr uint32_t kAiPursuitEngaged = 0x4C5CD8;
constexpr uint32_t kAiPlanningSuspended = 0x4C5CDC;
constexpr uint32_t kAiLastPoliceScanNode = 0x4C5D40;
// The lateral bias chance divisor of the cars that are not racing opponents, and the switch of
// the push-every-car routine (4 = on); both game data.
constexpr uint32_t kAiBiasChanceOthers = 0x4C5D20;
constexpr uint32_t kCarPushAllSwitch = 0x4C5D28;

// The profile row rules: code addresses in the game image naming a rule, by race type and by
// car model.
constexpr uint32_t kAiRowRulesByRaceType = 0x470208;  // 4 entries
constexpr uint32_t kAiRowRulesByModel = 0x470218;     // 8 entries
constexpr uint32_t kAiRowRuleTimeTrial = 0x470250;    // row 7
constexpr uint32_t kAiRowRuleFlags = 0x470259;        // 6 with race flags bit 2, else 5
constexpr uint32_t kAiRowRuleSameModel = 0x470274;    // 4 when cars 2 and 3 match, else 3
constexpr uint32_t kAiRowRuleByModel = 0x47029F;
constexpr uint32_t kAiRowRuleModelA = 0x4702B8;       // row 2
constexpr uint32_t kAiRowRuleModelB = 0x4702C1;       // row 0
constexpr uint32_t kAiRowRuleModelC = 0x4702CA;       // row 1

// The mode string of the parameter file's open.
constexpr uint32_t kAiParamsOpenMode = 0x4B1C64;

// TrafficZone: two slots of 12 bytes, int16 fields.
constexpr uint32_t kTrafficZones = 0x52B478;
constexpr uint32_t kTrafficZoneBytes = 12;
namespace zone {
constexpr uint32_t kCar = 0;         // car table index of the owner
constexpr uint32_t kOuterEnd = 2;
constexpr uint32_t kOuterStart = 4;
constexpr uint32_t kPosition = 6;
constexpr uint32_t kEnd = 8;
constexpr uint32_t kStart = 10;
}  // namespace zone
constexpr int32_t kZoneAhead = 43, kZoneBehind = 12, kZoneOuterAhead = 11, kZoneOuterBehind = 8;

// The yaw factor rules of the driving decision: 12 code addresses by (|speed| >> 16) / 5.
constexpr uint32_t kAiYawFactorRules = 0x46F3B8;
constexpr uint32_t kAiYawFactorRuleCount = 12;

// Bits of the car record's flag bytes +372 .. +374 that the computer drivers use.
namespace drv {
constexpr uint8_t kOpponentBit = 0x04;      // +372
constexpr uint8_t kPoliceBit = 0x08;        // +372
constexpr uint32_t kPoliceStateBit10 = 0x400;  // +372 as a word
constexpr uint8_t kAgainstBit = 0x10;       // +373
constexpr uint8_t kNoYawCrashBit = 0x02;    // +374
}  // namespace drv

// RigidBody words while a car is computer-driven (car_body.h holds the record).
namespace drv_body {
constexpr uint32_t kDecisionCountdown = 128;
constexpr uint32_t kHoldCountdown = 132;
constexpr uint32_t kAlignCountdown = 136;
constexpr uint32_t kAccelLock = 140;
constexpr int32_t kAlignResetOpponent = 100;
constexpr int32_t kAlignResetOther = 160;
}  // namespace drv_body

// Motion and input kinds.
constexpr uint32_t kMotionHeld = 1;
constexpr uint32_t kMotionTrack = 2;
constexpr uint32_t kMotionComputer = 3;
constexpr uint32_t kMotionCrash = 4;
constexpr uint32_t kMotionRecover = 5;

// ---------------------------------------------------------------------------------------------
// Routines.

// Set-up and parameters.
constexpr uint32_t kAiSetupCars = 0x4702D4;            // eax low byte = fallback profile row
constexpr uint32_t kAiSelectProfileTable = 0x449400;
constexpr uint32_t kAiChooseProfileRow = 0x470238;     // eax low byte = fallback: eax = row
constexpr uint32_t kAiProfileLetter = 0x44940C;        // eax = column, edx = row: eax = letter - 65
constexpr uint32_t kAiProfileRecord = 0x44941C;        // eax = index: eax = profile address
constexpr uint32_t kAiPlaceCarOnGrid = 0x46ED88;       // eax = car: eax = its new z
constexpr uint32_t kAiSetDefaultParams = 0x456410;     // eax = table: eax = the converted speed
constexpr uint32_t kLoadAiParameters = 0x47065C;       // eax = file name
constexpr uint32_t kAiLowercaseWord = 0x470DE8;        // eax = text

// Traffic zones.
constexpr uint32_t kAiInitTrafficZones = 0x46A59C;
constexpr uint32_t kAiUpdateTrafficZones = 0x46A3C0;
constexpr uint32_t kAiOrderZoneSlots = 0x46A344;
constexpr uint32_t kAiSwapZoneSlots = 0x46A29C;        // eax = car index, edx = slot b, ebx = slot c
constexpr uint32_t kAiNodeInZone = 0x46A0F4;           // eax = node, edx = slot: eax = 1 inside
constexpr uint32_t kAiTrafficZoneOfNode = 0x46A14C;    // eax = node: eax = slot + 1, or 0

// Road frame, lateral bias, crash pushes.
constexpr uint32_t kPlaceCarOnRoad = 0x470028;         // eax = car
constexpr uint32_t kAiDrawLateralBias = 0x470A34;      // eax = car
constexpr uint32_t kCarOrientUpright = 0x46FF3C;       // eax = matrix, edx = up vector
constexpr uint32_t kCarRoadSpeed = 0x46D580;           // eax = car: eax = speed along the road
constexpr uint32_t kCarCrashPush = 0x46A654;           // eax = car, ecx lateral, ebx forward, edx up
constexpr uint32_t kCarPushAllCars = 0x46B080;
constexpr uint32_t kCarBumpResponse = 0x470ED8;        // eax = car, ebx = strength; stack side flag

// Motion step and driving decision.
constexpr uint32_t kAiMotionDrive = 0x46D79C;          // eax = car, edx = car index
constexpr uint32_t kAiInputNone = 0x46D5C4;
constexpr uint32_t kAiReboundFromEdge = 0x46D5C8;      // eax = car
constexpr uint32_t kAiDrivingDecision = 0x46F3E8;      // eax = car, edx = countdown at entry
constexpr uint32_t kAiCarVisible = 0x46E3E4;           // eax = car: eax = 1 when a human sees it
constexpr uint32_t kAiInViewWindow = 0x46E388;         // eax = human car, edx = car

// Held and recovering cars.
constexpr uint32_t kAiHoldCar = 0x470E30;              // eax = car, edx = steps
constexpr uint32_t kAiMotionHold = 0x470E70;           // eax = car, edx = car index
constexpr uint32_t kAiMotionRecover = 0x46FE34;        // eax = car, edx = car index
constexpr uint32_t kAiSetCarAtRest = 0x46E428;         // eax = car

void ai_setup_cars(GuestCpuState& c);
void ai_select_profile_table(GuestCpuState& c);
void ai_choose_profile_row(GuestCpuState& c);
void ai_profile_letter(GuestCpuState& c);
void ai_profile_record(GuestCpuState& c);
void ai_place_car_on_grid(GuestCpuState& c);
void ai_set_default_params(GuestCpuState& c);
void load_ai_parameters(GuestCpuState& c);
void ai_lowercase_word(GuestCpuState& c);

void ai_init_traffic_zones(GuestCpuState& c);
void ai_update_traffic_zones(GuestCpuState& c);
void ai_order_zone_slots(GuestCpuState& c);
void ai_swap_zone_slots(GuestCpuState& c);
void ai_node_in_zone(GuestCpuState& c);
void ai_traffic_zone_of_node(GuestCpuState& c);

void place_car_on_road(GuestCpuState& c);
void ai_draw_lateral_bias(GuestCpuState& c);
void car_orient_upright(GuestCpuState& c);
void car_road_speed(GuestCpuState& c);
void car_crash_push(GuestCpuState& c);
void car_push_all_cars(GuestCpuState& c);
void car_bump_response(GuestCpuState& c);

void ai_motion_drive(GuestCpuState& c);
void ai_input_none(GuestCpuState& c);
void ai_rebound_from_edge(GuestCpuState& c);
void ai_driving_decision(GuestCpuState& c);
void ai_car_visible(GuestCpuState& c);
void ai_in_view_window(GuestCpuState& c);

void ai_hold_car(GuestCpuState& c);
void ai_motion_hold(GuestCpuState& c);
void ai_motion_recover(GuestCpuState& c);
void ai_set_car_at_rest(GuestCpuState& c);

// ---------------------------------------------------------------------------------------------
// Helpers the computer drivers share.

// One draw of the game's random generator: p = multiplier x seed (32 bits) is stored as the last
// product and its low 16 bits become the seed; returns p.
uint32_t ai_random_draw();
inline uint32_t ai_random_r16(uint32_t p) { return (p >> 8) & 0xFFFFu; }
inline uint32_t ai_random_pick4(uint32_t p) { return (p >> 6) & 0xCu; }  // byte offset 0, 4, 8, 12

// The address of track node `n` (masked by the node mask).
uint32_t ai_node_address(uint32_t n);
// The lane width of a node (16.16): the LaneWidthTable entry of row = lane count on the
// positive side, column = byte +1 / 8, shifted left by 8. A track whose lane count reaches the
// table's rows is refused when it opens; a count past them reads the last row.
int32_t ai_lane_width(uint32_t node_address);
// The lane (0 .. 7) of a lateral offset on a node, and the leftmost and rightmost usable lanes.
int32_t ai_lane_of(uint32_t node_address, int32_t offset);
inline int32_t ai_leftmost_lane(uint32_t node_address) {
  return 3 - static_cast<int32_t>(guest_r8(node_address + 4) >> 4);
}
inline int32_t ai_rightmost_lane(uint32_t node_address) {
  return 4 + static_cast<int32_t>(guest_r8(node_address + 4) & 0x0Fu);
}
// The road edges of a node, 16.16 lateral offsets from the node line.
inline int32_t ai_left_edge(uint32_t node_address) {
  return static_cast<int32_t>(0u - guest_r8(node_address + 2) * 8192u);
}
inline int32_t ai_right_edge(uint32_t node_address) {
  return static_cast<int32_t>(static_cast<uint32_t>(guest_r8(node_address + 3)) << 13);
}

// The height of a car above the road plane of its node (dot3 of its position less the node
// point with the road's up row), and the car moved back onto that plane by (h >> 8)(up >> 8).
int32_t ai_height_above_road(GuestCpuState& c, uint32_t carp, uint32_t from);
void ai_drop_onto_road(uint32_t carp, int32_t h);
