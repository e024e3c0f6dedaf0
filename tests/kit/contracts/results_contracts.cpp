#include "tests/kit/contracts/results_contracts.h"

#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"

namespace {

// A replay whose name is no file name of the replay folder: refused before anything is read.
const ContractCase kRunRaceCases[] = {
    {"a replay name outside the replay folder is refused", [](GuestCpuState& c) {
       for (uint32_t a : {kGameConfigureRace, kRtTime, kRtSrand, kRtRand, kCtlResetAllInputRings, kMouseSetArea,
                          kGameSetKeyBindings, kTrackAllocArtBuffer, kRaceStartPacing, kMemFillWords,
                          kGameSetOpponentRanks, kReplayClearLoadedFlag, kTrackFreeArtBuffer, kRaceStopPacing,
                          kKeyNumLockOff})
         fake_routine(a);
       guest_w16(rs(kRsReplayMode), 1);
       guest_w16(rs(kRsSegment), 1);
       guest_w32(rc(kRcLinked), 0);
       const char name[] = "..\\config.dat";
       guest_write(rs(kRsReplayName), name, sizeof name);
       guest_w16(kRaceEndCopy, 3);
       c.eax = 2;
       c.edx = 0;
     },
     [](GuestCpuState& c) { c.eax = 0; }, {{kRaceEndCopy, 2}}},
};

}  // namespace

const RoutineContract kGameRunRaceContract = {kGameRunRace, "fix_game_run_race", kCtCalleeSaved, kCtEax, 0, kRunRaceCases,
                                              sizeof kRunRaceCases / sizeof kRunRaceCases[0]};

const RoutineContract kSortRaceResultsContract = {0x45B6C8, "sort_race_results", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kRaceViewedIsSeriesLeaderContract = {0x45B73C, "race_viewed_is_series_leader", kCtAllButEax,
                                                           kCtEax, 0, nullptr, 0};
const RoutineContract kRaceRecordSegmentBestsContract = {0x45BAD8, "race_record_segment_bests", kCtAllButEax, kCtEax,
                                                         0, nullptr, 0};
const RoutineContract kRaceRecordTopTenContract = {0x45BE50, "race_record_top_ten", kCtAllButEax, kCtEax, 0,
                                                   nullptr, 0};
const RoutineContract kRaceRecordTopSpeedContract = {0x45C2D0, "race_record_top_speed", kCtAllButEax, kCtEax, 0,
                                                     nullptr, 0};
