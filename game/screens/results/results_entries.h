#pragma once
// Entries and shared words of the results, records and race-break menus: the records bookkeeping,
// the results pages and the two menus after a race. The event driver, Control Central and the
// pages themselves call these addresses.
#include <cstdint>

#include "host/runtime/cpu_state.h"

// The records bookkeeping: no arguments, every register but eax kept.
constexpr uint32_t kSortRaceResults = 0x45B6C8;          // fills the result order
constexpr uint32_t kRaceViewedIsSeriesLeader = 0x45B73C;  // eax = 1 when the local player leads
constexpr uint32_t kRaceRecordBestLap = 0x45B908;         // eax = 1 entered, 0 not
constexpr uint32_t kRaceRecordSegmentBests = 0x45BAD8;    // eax = 1 best time + 2 top speed
constexpr uint32_t kRaceRecordTopTen = 0x45BE50;          // ax = row 0..9, or 20 for none
constexpr uint32_t kRaceRecordTopSpeed = 0x45C2D0;        // eax = 1 entered, 0 not
constexpr uint32_t kRecordTopTenNone = 20;

// The pages (eax = mode: 1 fresh results that enter the records, 0 review) and the menus.
constexpr uint32_t kScrCheckpointMenu = 0x40B648;   // () -> ax = 1 next segment, 0 end the event
constexpr uint32_t kScrFinishMenu = 0x40C710;       // () -> eax = 1
constexpr uint32_t kScrTrackRecords = 0x45C45C;     // eax = top-ten row (20 none), edx = top-speed result
constexpr uint32_t kScrRaceSummary = 0x45CEA0;      // eax = 1 or 0
constexpr uint32_t kScrRaceOutcome = 0x45DE08;      // eax = 1 or 0
constexpr uint32_t kScrRaceResults = 0x45EFF4;      // eax = 1 or 0
constexpr uint32_t kScrLapTimes = 0x46067C;         // eax = best-lap result, edx = visits; eax = 1 left button
constexpr uint32_t kScrSeriesStandings = 0x461540;  // eax = 1 times, 0 points

// Words the pages share.
constexpr uint32_t kRaceResultOrder = 0x51DCCC;     // 8 x i32: racer slots by event total, winner first
constexpr uint32_t kRaceResultSortKeys = 0x51DCEC;  // 8 x i32: the sort's working keys
constexpr uint32_t kRaceResultSortLastSlot = 0x51DD0C;
constexpr uint32_t kRaceResultSortLastKey = 0x51DD10;
constexpr uint32_t kRaceResultSortTaken = 0x0FFFFFFF;
constexpr uint32_t kResultsSpeechFlag = 0x51DD14;   // i16: 1 once a page has queued an announcement
constexpr uint32_t kRacerOutFlags = 0x4F82A0;       // 8 x i16: the racer left the linked race
constexpr uint32_t kCarNameTable = 0x4C5C84;        // text address per car choice
constexpr uint32_t kCarNameCount = 12;              // car choices 0..11 have a name
constexpr uint32_t kRecordBlockingCar = 11;         // the car choice that enters no record

void sort_race_results(GuestCpuState& c);
void race_viewed_is_series_leader(GuestCpuState& c);
void race_record_best_lap(GuestCpuState& c);
void race_record_segment_bests(GuestCpuState& c);
void race_record_top_ten(GuestCpuState& c);
void race_record_top_speed(GuestCpuState& c);
void scr_race_results(GuestCpuState& c);
void scr_finish_menu(GuestCpuState& c);
void scr_checkpoint_menu(GuestCpuState& c);

// The name of car choice `car` from the car name table, or 0 for a choice that has none (the
// pages draw nothing then).
uint32_t results_car_name(int32_t car);
