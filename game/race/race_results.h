#pragma once
// Results and series: the race times of cars that did not finish, the result order, the local
// player's split times kept for the next run, the event's result records and series points, and
// the standings words the results screens show.
#include <cstdint>

#include "game/flow/flow_session.h"  // kEventSave, kRaceResultBytes
#include "host/runtime/cpu_state.h"

// EventSave fields (offsets from kEventSave).
constexpr uint32_t kEsControlSettingsCopy = 1364;  // 26 bytes
constexpr uint32_t kEsSeriesPoints = 1392;        // 8 x i16
constexpr uint32_t kEsEventTableA = 1408;         // 9 x i16
constexpr uint32_t kEsEventTableB = 1426;         // 9 x i16
constexpr uint32_t kEsEventTableEntries = 9;
constexpr uint32_t kEsExclusions = 1444;          // 8 x i16: non-zero scores no points
constexpr uint32_t kRacerCount = 8;

// RaceResult fields (149 bytes, packed; racer k at +149 k).
constexpr uint32_t kRrName = 0;          // 8 characters and a NUL
constexpr uint32_t kRrNameBytes = 9;
constexpr uint32_t kRrLapTimes = 9;      // 20 x i32
constexpr uint32_t kRrLapTimeCount = 20;
constexpr uint32_t kRrRaceTime = 89;
constexpr uint32_t kRrDistance = 93;
constexpr uint32_t kRrDriverValue = 97;
constexpr uint32_t kRrEventTotal = 101;
constexpr uint32_t kRrCleared105 = 105;
constexpr uint32_t kRrDriverBest = 109;
constexpr uint32_t kRrPoliceStops = 113;
constexpr uint32_t kRrPoliceCount = 117;
constexpr uint32_t kRrCleared121 = 121;
constexpr uint32_t kRrStats = 125;       // six statistics, +125 .. +145
constexpr uint32_t race_result(uint32_t racer) { return kEventSave + kRaceResultBytes * racer; }

// Standings words (i16) for the results and standings screens.
constexpr uint32_t kRivalPlace = 0x51DCBE;
constexpr uint32_t kRivalStanding = 0x51DCC0;
constexpr uint32_t kLocalStanding = 0x51DCC2;
constexpr uint32_t kLocalPlace = 0x51DCC4;
constexpr uint32_t kRival = 0x51DCC6;
constexpr uint32_t kRivalCarEntry = 0x51DCC8;
constexpr uint32_t kResultOrder = 0x4FA030;  // 8 x i16: racer indices, winner first

// Tables of the game image.
constexpr uint32_t kSeriesPointsTable = 0x4C582C;  // 8 x i32, low halves used
constexpr uint32_t kDriverNames = 0x4B1858;        // 8 bytes per computer driver, racer k at 8 (k - 1)

constexpr uint32_t kRaceIsSeriesLeader = 0x45AE80;  // eax = racer; eax = 1 when none has more points
constexpr uint32_t kRaceAwardSeriesPoints = 0x45AEC8;
constexpr uint32_t kRaceFinaliseResults = 0x45AF80;
constexpr uint32_t kRaceBuildResults = 0x45B29C;
constexpr uint32_t kRaceClearResultRecords = 0x466A3C;
constexpr uint32_t kRaceResetSeries = 0x466AE4;
constexpr uint32_t kRaceFillRacerNames = 0x466B90;  // eax = n: names of racers n+1 .. 7

void race_is_series_leader(GuestCpuState& c);
void race_award_series_points(GuestCpuState& c);
void race_finalise_results(GuestCpuState& c);
void race_build_results(GuestCpuState& c);
void race_clear_result_records(GuestCpuState& c);
void race_reset_series(GuestCpuState& c);
void race_fill_racer_names(GuestCpuState& c);

// The car values the results need from the race's end (model number, lap count, node), taken
// while the car records still stand: the race's car release calls it before it frees them.
void race_results_keep_car_values();
