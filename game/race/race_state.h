#pragma once
// The race's rules and tables (`RaceState`), the race-wide words of the race routine and the race
// step, and the routines that apply the race rules to a car: lap counting at the line with its
// announcements, a car's stage, the finish check, the offset inside its node, the race order and
// the small distance tests of the camera and the replay.
//
// Register arguments (eax, edx); every register the routine does not return is kept.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "game/scene/scene_race.h"

// ---------------------------------------------------------------------------------------------
// RaceState (312 bytes, static).
constexpr uint32_t kRaceState = 0x509D54;
constexpr uint32_t kRaceStateBytes = 312;
constexpr uint32_t kRsLapTotal = 0;          // laps of a circuit race; 1 on an open road
constexpr uint32_t kRsLapNodes = 4;          // nodes of one lap (circuit) or the finish node (open road)
constexpr uint32_t kRsRaceTypeWord = 8;      // race type; 1 after the race's set-up
constexpr uint32_t kRsWord12 = 12;
constexpr uint32_t kRsFirstMovementClock = 16;  // race clock + 1 at the race's first movement, 0 before
constexpr uint32_t kRsWord20 = 20;
constexpr uint32_t kRsOutcome = 24;          // race outcome
constexpr uint32_t kRsMode = 28;             // race mode word: non-zero ends the live race
constexpr uint32_t kRsWord32 = 32;
constexpr uint32_t kRsWord36 = 36;
constexpr uint32_t kRsWord40 = 40;
constexpr uint32_t kRsTimingRecords = 44;    // CarTiming records in use
constexpr uint32_t kRsTimedPlayers = 48;     // timed player cars
constexpr uint32_t kRsResultOrder = 52;      // 9 dwords
constexpr uint32_t kRsMotionRoutines = 88;   // 7 routine addresses by motion state
constexpr uint32_t kRsInputRoutines = 128;   // 3 routine addresses by input kind
constexpr uint32_t kRsNewBestLap = 168;
constexpr uint32_t kRsBestLap = 176;         // best lap to beat, race clock units
constexpr uint32_t kRsDrawCount = 192;       // race draw list count: the active cars
constexpr uint32_t kRsPlayerCar = 196;        // the local player's CarRecord
constexpr uint32_t kRsCarTable = 200;        // 9 CarRecord pointers
constexpr uint32_t kRsPoliceCar = kRsCarTable + 8;  // car table entry 2: the police car when there is one
constexpr uint32_t kRsRivalCar = 236;        // the rival car
constexpr uint32_t kRsPositionOrder = 240;   // 9 car indices by track position, ascending
constexpr uint32_t kRsNodeOrder = 276;       // 9 car indices by track node, ascending
constexpr uint32_t kRsDrawList = 312;        // CarRecord pointers of the race draw list (after the block)
constexpr uint32_t rstate(uint32_t offset) { return kRaceState + offset; }

// The race outcome and the race mode word under the names the session flow reads them by.
constexpr uint32_t kRaceEndWord = 0x509D6C;    // RaceState +24: race outcome
constexpr uint32_t kRaceStateWord = 0x509D70;  // RaceState +28: race mode word
constexpr uint32_t kRoadOrder = 0x509E68;      // RaceState +276: the node order table
constexpr uint32_t kRaceDrawList = 0x509E8C;   // the draw list's CarRecord pointers
constexpr uint32_t kRaceOrderSlots = 9;        // the order and car tables hold nine cars

// Race outcome / race mode values.
constexpr uint32_t kRaceOverTimed = 1;     // over, a player car has a positive race time
constexpr uint32_t kRaceLeft = 2;          // left or stopped
constexpr uint32_t kRaceOverUntimed = 16;  // over, no player car has a positive race time

// ---------------------------------------------------------------------------------------------
// Race-wide words of the race routine and the race step.
constexpr uint32_t kRaceClock = 0x513E70;         // int32, 1/60 s, +2 a race step
constexpr uint32_t kCrashViewTimer = 0x513E74;    // camera hold countdown: 60 when a chase target is lost
constexpr uint32_t kViewMovedWord = 0x513E6C;     // 1 once the view has left the finished local player
constexpr uint32_t kRaceRunning = 0x513E68;       // 1 from the race's start; 0 ends the loop
constexpr uint32_t kRaceStarted = 0x513E64;       // 1 after the start block
constexpr uint32_t kWorldUpdateHold = 0x513E60;   // non-zero: the race step runs no world update
constexpr uint32_t kRaceLinkLost = 0x513E58;      // link failure flag: a race-start barrier failed
constexpr uint32_t kStartLightSounds = 0x513E78;  // 6 x i16
constexpr uint32_t kSlowMotionCountdown = 0x513E84;
constexpr uint32_t kViewSwitched = 0x4BC660;      // view switch flag
constexpr uint32_t kSimulatedTick = 0x4C5590;
constexpr uint32_t kStepTarget = 0x4C5594;
constexpr uint32_t kRaceTimeOffset = 300;         // race times are the race clock less this

// Race rule routines.
constexpr uint32_t kRaceResetState = 0x43F994;
constexpr uint32_t kRaceInitState = 0x43FBAC;           // eax = lap nodes or finish node, edx = laps
constexpr uint32_t kRaceUpdateLapProgress = 0x43FA3C;   // eax = car -> 1 when it entered a new node, else 0
constexpr uint32_t kRaceGetCarStage = 0x440AFC;         // eax = car -> 1 before start, 0 racing, 2 finished
constexpr uint32_t kRaceCarStageSimple = 0x440BA4;      // eax = car -> stage
constexpr uint32_t kRaceDistancePastFinish = 0x440BF4;  // eax = car -> nodes past the finish
constexpr uint32_t kRaceCheckCarFinish = 0x440C30;      // eax = car
constexpr uint32_t kRaceCarNodeOffset = 0x440A68;       // eax = car
constexpr uint32_t kRaceSortCarOrder = 0x440DD8;
constexpr uint32_t kRacePursuerInRange = 0x43F8F8;      // eax = lower, edx = upper bound; eax = 1 or 0
constexpr uint32_t kRaceRivalInRange = 0x43F948;        // eax = lower, edx = upper bound; eax = 1 or 0
constexpr uint32_t kRaceCheckStartArea = 0x440D54;

void race_reset_state(GuestCpuState& c);
void race_init_state(GuestCpuState& c);
void race_update_lap_progress(GuestCpuState& c);
void race_get_car_stage(GuestCpuState& c);
void race_car_stage_simple(GuestCpuState& c);
void race_distance_past_finish(GuestCpuState& c);
void race_check_car_finish(GuestCpuState& c);
void race_car_node_offset(GuestCpuState& c);
void race_sort_car_order(GuestCpuState& c);
void race_pursuer_in_range(GuestCpuState& c);
void race_rival_in_range(GuestCpuState& c);
void race_check_start_area(GuestCpuState& c);
