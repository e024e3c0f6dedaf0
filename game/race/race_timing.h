#pragma once
// Race timing: one timing record per car (lap marks, split marks, race time, position and the
// statistics the results take over) and the split tables of the race (the split points, the split
// times of the local player's car and of the car or target times it is compared with, and the
// latest difference with its display countdown).
#include <cstdint>

#include "host/runtime/cpu_state.h"

// CarTiming: 9 packed records of 466 bytes (most fields unaligned), record i = CarRecord +1149.
constexpr uint32_t kCarTimingRecords = 0x51CC5C;
constexpr uint32_t kCarTimingBytes = 466;
constexpr uint32_t kCarTimingCount = 9;
constexpr uint32_t kCtLapMarks = 0;        // 17 x i32: race time at the end of lap L
constexpr uint32_t kCtLapMarkCount = 17;
constexpr uint32_t kCtSplitMarks = 68;     // 85 x i32: the local player's split times of the last race
constexpr uint32_t kCtStat408 = 408;       // statistics kept by the car dynamics and drivers
constexpr uint32_t kCtStat412 = 412;
constexpr uint32_t kCtStat416 = 416;
constexpr uint32_t kCtStat420 = 420;
constexpr uint32_t kCtStat424 = 424;
constexpr uint32_t kCtStat428 = 428;
constexpr uint32_t kCtPoliceStops = 432;
constexpr uint32_t kCtPoliceCount = 436;
constexpr uint32_t kCarTimingCrashCount = 440;
constexpr uint32_t kCtRaceTime = 444;      // 0 undecided, -999 out, 999999 retired in linked play
constexpr uint32_t kCtDistance = 448;
constexpr uint32_t kCtDriverValue = 452;
constexpr uint32_t kCtSeriesPoints = 456;  // i16: series points won in this race
constexpr uint32_t kCtPosition = 458;      // 1-based race position
constexpr uint32_t kCtModel = 462;         // car model number at the race's end
constexpr uint32_t car_timing(uint32_t record) { return kCarTimingRecords + kCarTimingBytes * record; }

// Split tables: 85 entries (17 laps of 5 split points).
constexpr uint32_t kSplitCount = 85;
constexpr uint32_t kSplitPositions = 0x51C808;   // track positions of the split points
constexpr uint32_t kSplitCounterA = 0x51C970;    // split points the local player's car passed
constexpr uint32_t kSplitCounterB = 0x51C974;    // split points the compared car passed
constexpr uint32_t kSplitTimesA = 0x51C978;      // race clock at each split of the local player's car
constexpr uint32_t kSplitTimesB = 0x51CAE0;      // the compared car's times, or target times
constexpr uint32_t kSplitDifference = 0x51CC48;  // B - A at the last split both passed
constexpr uint32_t kSplitCountdown = 0x51CC4C;   // display countdown: 89 on a change
constexpr uint32_t kSplitCountdownStart = 89;
constexpr uint32_t kSegmentRaceTimes = 0x51CC50;  // 3 x i32: the local player's open-road segment times

// Tables of the game image.
constexpr uint32_t kSplitNodeTable = 0x4C584C;      // 5 x i32 per (track x 3 + segment)
constexpr uint32_t kSplitFractionTable = 0x4C5A68;  // 60 bytes per track
constexpr uint32_t kSplitFractionBytes = 60;

constexpr uint32_t kRaceNoopStub = 0x45AAB0;
constexpr uint32_t kRaceInitTiming = 0x45AAB4;
constexpr uint32_t kRaceUpdateSplitDifference = 0x45B1D0;
constexpr uint32_t kRaceCaptureSplits = 0x45B24C;  // eax = local player's position, edx = compared car's

void race_noop_stub(GuestCpuState& c);
void race_init_timing(GuestCpuState& c);
void race_update_split_difference(GuestCpuState& c);
void race_capture_splits(GuestCpuState& c);
