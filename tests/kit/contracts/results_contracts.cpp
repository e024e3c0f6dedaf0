/*
 * Contracts of six race-result routines: each joins a routine's address and register rules to
 * cases that prepare guest memory, and to answer functions that write what the routine leaves
 * there. The setups are layered: results_ct_event plants the racer and the settings,
 * results_ct_record an old record, and the case adds the total, time or speed that decides it. The
 * answer functions at the end also serve the fakes that stand in for these routines, so changing
 * one changes both what a case expects and what those fakes leave behind.
 */
#include "tests/kit/contracts/results_contracts.h"

#include <cstdio>
#include <cstring>

#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/flow/flow_session.h"
#include "game/race/race_results.h"
#include "game/screens/results/results_entries.h"

namespace {

// A replay whose name is no file name of the replay folder: refused before anything is read.
const ContractCase kRunRaceCases[] = {
    {"a replay name outside the replay folder is refused", [](GuestCpuState& c) {
       for (uint32_t a : {kGameConfigureRace, kRtTime, kRtSrand, kRtRand, kCtlResetAllInputRings, kMouseSetArea,
                          kGameSetKeyBindings, kTrackAllocArtBuffer, kRaceStartPacing, kMemFillWords,
                          kGameSetOpponentRanks, kReplayClearLoadedFlag, kTrackFreeArtBuffer, kRaceStopPacing,
                          kKeyNumLockOff})
         fake_routine(a);
       // Replay mode 1 with the linked word 0 makes this a replay, not a live race. The argument
       // vector is read for a live race alone, so edx can stay 0 below.
       guest_w16(rs(kRsReplayMode), 1);
       guest_w16(rs(kRsSegment), 1);
       guest_w32(rc(kRcLinked), 0);
       const char name[] = "..\\config.dat";
       guest_write(rs(kRsReplayName), name, sizeof name);
       // A mark of 3 is planted and the answer leaves it alone, so the two watched bytes show that
       // a refused replay does not touch this word.
       guest_w16(kRaceEndCopy, 3);
       c.eax = 2;
       c.edx = 0;
     },
     [](GuestCpuState& c) { c.eax = 0; }, {{kRaceEndCopy, 2}}},
};

}  // namespace

const RoutineContract kGameRunRaceContract = {kGameRunRace, "fix_game_run_race", kCtCalleeSaved, kCtEax, 0, kRunRaceCases,
                                              sizeof kRunRaceCases / sizeof kRunRaceCases[0]};

// ---- the records bookkeeping ----
namespace {

// Gives the last two fields of a contract, the case array and its length. Pass the array itself:
// sizeof on a pointer would give a wrong length.
#define RESULTS_CT_CASES(name) name, sizeof name / sizeof name[0]

constexpr uint32_t kResultsCtSlot = 2;   // the viewed racer's slot in the cases
constexpr uint32_t kResultsCtTrack = 1;  // an open-road track
constexpr uint32_t kResultsCtLapTrack = 5;

// The viewed racer in slot 2, named "RACER2", on `track` with car choice 4, option 7 and race type
// 2 in the settings copy; every record of the track empty (no time, no speed).
void results_ct_event(uint32_t track) {
  guest_w32(kLocalPlayerIndex, kResultsCtSlot);
  guest_w16(rs(kRsTrack), static_cast<uint16_t>(track));
  guest_w16(rs(kRsCarChoice), 4);
  // The car choice goes into both the session and the settings copy: record_entry_answer reads the
  // copy, while the blocked-car case changes the session word alone.
  guest_w16(kEsRaceSettings + kRsCarChoice, 4);
  guest_w16(kEsRaceSettings + kRsSetting142, 7);
  guest_w16(kEsRaceSettings + kRsRaceType, 2);
  for (uint32_t k = 0; k < kRacerCount; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "RACER%u", k);
    guest_write(race_result(k) + kRrName, name, std::strlen(name) + 1);
  }
}

// Plants the record a case has to beat. The name, time and speed are set and the entry's other
// fields left as they are.
void results_ct_record(uint32_t entry, int32_t time, int32_t speed) {
  guest_write(entry + kReName, "OLD", 4);
  guest_w32(entry + kReTime, static_cast<uint32_t>(time));
  guest_w32(entry + kReSecond, static_cast<uint32_t>(speed));
}

// ---- sort_race_results ----
const ContractCase kSortRaceResultsCases[] = {
    {"ties keep the lower slot first, a slot without a time comes first",
     [](GuestCpuState&) {
       // Ascending totals give slot 4 (0), 1 and 3 (both 100), 2 (200), 7 (250), 0 (300), 6 (400)
       // and 5 (500), the list in the answer below.
       const int32_t totals[8] = {300, 100, 200, 100, 0, 500, 400, 250};
       for (uint32_t k = 0; k < 8; ++k) guest_w32(race_result(k) + kRrEventTotal, static_cast<uint32_t>(totals[k]));
     },
     [](GuestCpuState&) { sort_race_results_answer({4, 1, 3, 2, 7, 0, 6, 5}); },
     {{kRaceResultOrder}, {kRaceResultOrder + 4}, {kRaceResultOrder + 8}, {kRaceResultOrder + 12},
      {kRaceResultOrder + 16}, {kRaceResultOrder + 20}, {kRaceResultOrder + 24}, {kRaceResultOrder + 28}}},
};

// ---- race_viewed_is_series_leader ----
void results_ct_points(uint32_t slot) {
  // Slots 1 and 3 share the top score of 9, so slot 3 leads and slot 7, with 7, does not. The -3
  // needs a signed comparison: read unsigned it would be 65533 and beat both nines.
  const int16_t points[8] = {5, 9, -3, 9, 0, 2, 1, 7};
  for (uint32_t k = 0; k < 8; ++k) guest_w16(kSeriesPoints + 2 * k, static_cast<uint16_t>(points[k]));
  guest_w32(kLocalPlayerIndex, slot);
}
const ContractCase kResultsLeaderCases[] = {
    {"a tie at the top leads", [](GuestCpuState&) { results_ct_points(3); },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
    {"fewer points than the best do not", [](GuestCpuState&) { results_ct_points(7); },
     [](GuestCpuState& c) { c.eax = 0; }, {}},
};

// ---- race_record_segment_bests: segment 2 of an open-road track, a faster time, a lower speed ----
constexpr uint32_t kResultsCtSegmentBest = track_record(kResultsCtTrack) + kTrEntriesA + kRecordEntryBytes;
constexpr uint32_t kResultsCtSegmentFastest = track_record(kResultsCtTrack) + kTrEntriesB + kRecordEntryBytes;
const ContractCase kSegmentBestsCases[] = {
    {"a faster race time enters the segment's best time only",
     [](GuestCpuState&) {
       results_ct_event(kResultsCtTrack);
       guest_w16(rs(kRsSegment), 2);
       guest_w32(race_result(kResultsCtSlot) + kRrRaceTime, 1500);
       // This speed is below the 0x300000 of the fastest entry, which therefore stays, while the
       // time of 1500 beats 1800. The speed still travels into the best-time entry together with
       // the time.
       guest_w32(race_result(kResultsCtSlot) + kRrDriverValue, 0x200000);
       results_ct_record(kResultsCtSegmentBest, 1800, 0x100000);
       results_ct_record(kResultsCtSegmentFastest, 1200, 0x300000);
     },
     [](GuestCpuState& c) {
       record_entry_answer(kResultsCtSegmentBest, kResultsCtSlot, 1500, 0x200000);
       c.eax = 1;
     },
     {{kResultsCtSegmentBest + kReTime}, {kResultsCtSegmentBest + kReSecond}, {kResultsCtSegmentBest + kReCar},
      {kResultsCtSegmentBest + kReEntered}, {kResultsCtSegmentBest + kReRaceType},
      {kResultsCtSegmentFastest + kReTime}, {kResultsCtSegmentFastest + kReSecond}, {kResultsCtSegmentBest, 1}}},
};

// ---- race_record_top_ten: an open-road track, rows 1000..1900 ----
constexpr uint32_t kResultsCtTopTen = track_record(kResultsCtTrack) + kTrTopTen;
void results_ct_top_ten(int32_t total, int16_t car_choice) {
  results_ct_event(kResultsCtTrack);
  // Has to follow results_ct_event, which sets the car choice to 4.
  guest_w16(rs(kRsCarChoice), static_cast<uint16_t>(car_choice));
  for (uint32_t k = 0; k < 10; ++k)
    results_ct_record(kResultsCtTopTen + kRecordEntryBytes * k, 1000 + 100 * static_cast<int32_t>(k), 0x100000);
  guest_w32(race_result(kResultsCtSlot) + kRrEventTotal, static_cast<uint32_t>(total));
  guest_w32(race_result(kResultsCtSlot) + kRrDriverBest, 0x280000);
  for (uint32_t n = 0; n < 3; ++n) {
    // The values differ by table and by segment, so a mixed-up copy shows: the watched words must
    // be 0x330000 (third time) and 800 (second total).
    guest_w32(kSegmentTimes + 4 * n, 0x110000 * (n + 1));
    guest_w32(kSegmentTotals + 4 * n, 400 * (n + 1));
  }
}
// With 1250, rows 0 to 2 (1000, 1100, 1200) stay, the new entry takes row 3, the old 1300 moves to
// row 4 and the old 1800 to row 9, which drops 1900. An equal time displaces nothing, and the
// blocked car is turned away even with 500, better than row 0.
const ContractCase kTopTenCases[] = {
    {"a total between rows 2 and 3 goes in at row 3, the rows below move down",
     [](GuestCpuState&) { results_ct_top_ten(1250, 4); },
     [](GuestCpuState& c) { record_top_ten_answer(c, kResultsCtTopTen, 3); },
     {{kResultsCtTopTen + 3 * kRecordEntryBytes + kReTime}, {kResultsCtTopTen + 3 * kRecordEntryBytes + kReSecond},
      {kResultsCtTopTen + 4 * kRecordEntryBytes + kReTime}, {kResultsCtTopTen + 9 * kRecordEntryBytes + kReTime},
      {kResultsCtTopTen + 2 * kRecordEntryBytes + kReTime}, {track_record(kResultsCtTrack) + kTrSegmentB + 8},
      {track_record(kResultsCtTrack) + kTrSegmentA + 4}, {kResultsCtTopTen + 3 * kRecordEntryBytes + kReCar}}},
    {"a total equal to row 9's enters nothing: 20",
     [](GuestCpuState&) { results_ct_top_ten(1900, 4); },
     [](GuestCpuState& c) { c.eax = kRecordTopTenNone; },
     {{kResultsCtTopTen + 9 * kRecordEntryBytes + kReTime}, {track_record(kResultsCtTrack) + kTrSegmentB}}},
    {"the car choice that enters no record: 20",
     [](GuestCpuState&) { results_ct_top_ten(500, static_cast<int16_t>(kRecordBlockingCar)); },
     [](GuestCpuState& c) { c.eax = kRecordTopTenNone; },
     {{kResultsCtTopTen + kReTime}, {kResultsCtTopTen + 9 * kRecordEntryBytes + kReTime}}},
};

// ---- race_record_top_speed: a lap track ----
constexpr uint32_t kResultsCtTopSpeed = track_record(kResultsCtLapTrack) + kTrBest;
// The old entry's time of 3000 is lower than the new 4321, so the first case shows that speed
// alone decides: 0x300001 replaces 0x300000 and brings its slower time along.
void results_ct_top_speed(int32_t speed) {
  results_ct_event(kResultsCtLapTrack);
  guest_w32(race_result(kResultsCtSlot) + kRrEventTotal, 4321);
  guest_w32(race_result(kResultsCtSlot) + kRrDriverBest, static_cast<uint32_t>(speed));
  results_ct_record(kResultsCtTopSpeed, 3000, 0x300000);
}
const ContractCase kTopSpeedCases[] = {
    {"a higher event top speed is entered with the event total",
     [](GuestCpuState&) { results_ct_top_speed(0x300001); },
     [](GuestCpuState& c) {
       record_entry_answer(kResultsCtTopSpeed, kResultsCtSlot, 4321, 0x300001);
       c.eax = 1;
     },
     {{kResultsCtTopSpeed + kReTime}, {kResultsCtTopSpeed + kReSecond}, {kResultsCtTopSpeed + kReEntered},
      {kResultsCtTopSpeed + kReSetting}, {kResultsCtTopSpeed + 5, 1}}},
    {"an equal speed is not", [](GuestCpuState&) { results_ct_top_speed(0x300000); },
     [](GuestCpuState& c) { c.eax = 0; }, {{kResultsCtTopSpeed + kReTime}, {kResultsCtTopSpeed + kReSecond}}},
};

}  // namespace

// order[p] is the slot in place p, not the place of slot p.
void sort_race_results_answer(const uint32_t (&order)[8]) {
  for (uint32_t p = 0; p < 8; ++p) guest_w32(kRaceResultOrder + 4 * p, order[p]);
}

void record_entry_answer(uint32_t entry, uint32_t slot, int32_t time, int32_t speed) {
  // The ninth byte stays 0, so a name of eight letters is still terminated. The write stops at the
  // terminator: "RACER2" takes seven bytes, and whatever lay behind them in the entry remains.
  char name[9] = {};
  for (uint32_t n = 0; n < 8; ++n) name[n] = static_cast<char>(guest_r8(race_result(slot) + kRrName + n));
  guest_write(entry + kReName, name, std::strlen(name) + 1);
  guest_w32(entry + kReCar, static_cast<uint32_t>(guest_rs16(kEsRaceSettings + kRsCarChoice)));
  guest_w32(entry + kReSetting, static_cast<uint32_t>(guest_rs16(kEsRaceSettings + kRsSetting142)));
  guest_w32(entry + kReEntered, 1);
  guest_w32(entry + kReTime, static_cast<uint32_t>(time));
  guest_w32(entry + kReSecond, static_cast<uint32_t>(speed));
  guest_w32(entry + kReRaceType, static_cast<uint32_t>(guest_rs16(kEsRaceSettings + kRsRaceType)));
}

void record_top_ten_answer(GuestCpuState& c, uint32_t table, uint32_t row) {
  uint8_t moved[kRecordEntryBytes];
  // Works from the bottom up, so each row is copied before it is overwritten. For row 9 the loop
  // does not run and the old row is replaced in place. The row must be 0 to 9, as a larger one
  // would be written behind the table.
  for (uint32_t j = 9; j > row; --j) {
    guest_read(table + kRecordEntryBytes * (j - 1), moved, kRecordEntryBytes);
    guest_write(table + kRecordEntryBytes * j, moved, kRecordEntryBytes);
  }
  const uint32_t slot = guest_r32(kLocalPlayerIndex);
  record_entry_answer(table + kRecordEntryBytes * row, slot, guest_rs32(race_result(slot) + kRrEventTotal),
                      guest_rs32(race_result(slot) + kRrDriverBest));
  // A negative track number becomes a large unsigned one, so it fails the test below just as 3 and
  // above do.
  const uint32_t track = static_cast<uint32_t>(guest_rs16(rs(kRsTrack)));
  if (track < 3) {
    for (uint32_t n = 0; n < 3; ++n) {
      // The names cross over: segment times go to block B, segment totals to block A.
      guest_w32(track_record(track) + kTrSegmentB + 4 * n, guest_r32(kSegmentTimes + 4 * n));
      guest_w32(track_record(track) + kTrSegmentA + 4 * n, guest_r32(kSegmentTotals + 4 * n));
    }
  }
  c.eax = row;
}

// eax is neither kept nor an answer here, so a caller can't rely on it; the result is the order
// table in guest memory.
const RoutineContract kSortRaceResultsContract = {kSortRaceResults, "sort_race_results", kCtAllButEax, 0, 0,
                                                  RESULTS_CT_CASES(kSortRaceResultsCases)};
const RoutineContract kRaceViewedIsSeriesLeaderContract = {kRaceViewedIsSeriesLeader, "race_viewed_is_series_leader",
                                                           kCtAllButEax, kCtEax, 0, RESULTS_CT_CASES(kResultsLeaderCases)};
const RoutineContract kRaceRecordSegmentBestsContract = {kRaceRecordSegmentBests, "race_record_segment_bests",
                                                         kCtAllButEax, kCtEax, 0, RESULTS_CT_CASES(kSegmentBestsCases)};
const RoutineContract kRaceRecordTopTenContract = {kRaceRecordTopTen, "race_record_top_ten", kCtAllButEax, kCtEax, 0,
                                                   RESULTS_CT_CASES(kTopTenCases)};
const RoutineContract kRaceRecordTopSpeedContract = {kRaceRecordTopSpeed, "race_record_top_speed", kCtAllButEax,
                                                     kCtEax, 0, RESULTS_CT_CASES(kTopSpeedCases)};
