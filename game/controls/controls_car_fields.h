#pragma once
// The fields of the race's car records, player records and race words that the controls read and
// write. Offsets only: the records themselves belong to race control.
#include <cstdint>

#include "game/car/car_record.h"
#include "devices/input/ff_library.h"  // kRaceMirroredFlag, which the force-feedback library reads too
#include "game/flow/flow_race_config.h"
#include "game/pending/race.h"
#include "game/race/race_cars.h"  // kCarTable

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
