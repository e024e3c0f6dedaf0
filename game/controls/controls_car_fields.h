#pragma once
// The fields of the race's car records, player records and race words that the controls read and
// write. Offsets only: the records themselves belong to race control.
#include <cstdint>
#include "devices/input/ff_library.h"  // kRaceMirroredFlag, which the force-feedback library reads too
#include "game/flow/flow_race_config.h"
#include "game/pending/race.h"
#include "game/race/race_cars.h"  // kCarTable

// CarRecord (offsets; values 16.16 unless said).
constexpr uint32_t kCarX = 0, kCarZ = 8;
constexpr uint32_t kCarHeading = 16;          // 24-bit angle
constexpr uint32_t kCarSteer = 24;            // steering angle
constexpr uint32_t kCarNode = 72;             // track node index
constexpr uint32_t kCarMotion96 = 96;         // decayed by 1/8 a step in the manoeuvre
constexpr uint32_t kCarSpeed = 104;
constexpr uint32_t kCarMotion116 = 116;       // decayed in the stopping phase
constexpr uint32_t kCarOtherSpeed = 348;      // speed of a car that no player drives
constexpr uint32_t kCarThrottle = 945;        // 0 .. 255
constexpr uint32_t kCarSavedThrottle = 949;
constexpr uint32_t kCarBrake = 953;           // 0 .. 255
constexpr uint32_t kCarShiftCountdown = 957;
constexpr uint32_t kCarEngineSpeed = 961;
constexpr uint32_t kCarPrevGearCommand = 981;  // 0 none, 1 down, 2 up
constexpr uint32_t kCarSelector = 1001;        // 0 manual, else 1 .. 3
constexpr uint32_t kCarGear = 1005;            // -1 neutral, 0 first
constexpr uint32_t kCarClutch = 1009;
constexpr uint32_t kCarHandbrake = 1013;
constexpr uint32_t kCarShifting = 1017;
constexpr uint32_t kCarTyreForceX = 1041, kCarTyreForceY = 1045;
constexpr uint32_t kCarGearBefore = 1049;      // the gear the gear-change jolt compares with
constexpr uint32_t kCarSpec = 1145;            // CarSpec pointer
constexpr uint32_t kCarIndex = 1149;
constexpr uint32_t kCarModel = 1162;
constexpr uint32_t kCarDirectBrake = 1170;
constexpr uint32_t kCarGroundKind = 1186;
constexpr uint32_t kCarHorn = 1210;
constexpr uint32_t kCarTurnOffset = 1270;
constexpr uint32_t kCarTurnCounter = 1274;
constexpr uint32_t kCarTurnPhase = 1278;       // 0 none, 1 turning, 2 stopping
constexpr uint32_t kCarTurnSteer = 1282;

// CarSpec.
constexpr uint32_t kSpecGearEntries = 88;
constexpr uint32_t kSpecCentreHold = 748;
constexpr uint32_t kSpecSteerRate = 768;
constexpr uint32_t kSpecRateBase = 780;
constexpr uint32_t kSpecRateSpeed = 784;
constexpr uint32_t kSpecShiftFaster = 788;
constexpr uint32_t kSpecShiftSlower = 792;
constexpr uint32_t kSpecThrottleRise = 828;
constexpr uint32_t kSpecThrottleFall = 832;
constexpr uint32_t kSpecBrakeRiseLow = 836, kSpecBrakeRiseHigh = 840;
constexpr uint32_t kSpecBrakeFallLow = 844, kSpecBrakeFallHigh = 848;
constexpr uint32_t kSpecShiftTime = 852;

// Race words.
constexpr uint32_t kMirroredTrack = kRaceMirroredFlag;  // RaceConfig +796
constexpr uint32_t kLinkedPlay = 0x4FB7D4;        // 1 in linked play
constexpr uint32_t kLinkDelaySetting = 0x4FBAC8;
constexpr uint32_t kPlayerTransmission = 0x4FB807;  // + 75 p: PlayerSetup +15
constexpr uint32_t kStepControlWords = 0x4FB704;  // + 4 p
