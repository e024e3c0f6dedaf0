#include "tests/kit/contracts/results_contracts.h"

#include "game/flow/flow_neighbours.h"
#include "game/flow/flow_race_config.h"
#include "game/frontend/fe_format.h"
#include "game/screens/results/results_entries.h"
#include "game/screens/results/results_session_options.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

const ContractCase kSyncCases[] = {
    {"outside linked play: nothing", [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 0);
       c.eax = 5;
     },
     nullptr, {{kLinkSettingsRefresh, 2}}},
};

void results_ct_chat_case(GuestCpuState& c, uint16_t mode, uint32_t player) {
  guest_w16(kLinkModeWord, mode);
  for (uint32_t p = 0; p < 12; ++p) guest_w16(kLinkInChat + 2 * p, p == player ? 1 : 0);
  c.eax = 0x77;
}

const ContractCase kChatCases[] = {
    {"outside linked play, a word set: 0", [](GuestCpuState& c) { results_ct_chat_case(c, 0, 4); },
     link_any_player_in_chat_answer, {}},
    {"linked, player 11 in chat: 1", [](GuestCpuState& c) { results_ct_chat_case(c, 1, 11); },
     link_any_player_in_chat_answer, {}},
    {"linked, nobody in chat: 0", [](GuestCpuState& c) { results_ct_chat_case(c, 2, 99); },
     link_any_player_in_chat_answer, {}},
};

const ContractCase kStartWaitCases[] = {
    {"no deadline", [](GuestCpuState& c) {
       contract_fake(kTickServiceContract, tick_service_answer);
       guest_w32(kLinkWaitDeadline, 1234);
       c.eax = 0xFFFFFFFFu;
     },
     link_start_wait_answer, {{kLinkWaitDeadline, 4}}},
};

const ContractCase kWaitAllCases[] = {
    {"outside linked play: passed at once", [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       c.eax = 1;
     },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
};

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

// The race results page in review, every callee stood in for, Esc read at once.
const ContractCase kRaceResultsCases[] = {
    {"a review left with Esc", [](GuestCpuState& c) {
       for (uint32_t a : {kFeClearScreens, kFePaletteClear, kFeMouseSetPosition, kFeLoadShapeFile, kFeLoadFile,
                          kFeMusicPrebuffer, kShapeFind, kFeFadeIn, kTextInitColours, kFeMouseInRect, kGfxBegin,
                          kShapeDrawPlaced, kTextSelectColour, kTextDrawShadowed, kTextDrawFitted, kRtSprintf,
                          kFeFormatTime, kFeFormatAverageSpeed, kFeFormatSpeed, kPalSetEntries6bit, kGfxBeginBack,
                          kGfxVblankSync, kSysPrePresentNop, kGfxPresent, kFeCursorDraw, kFeMouseNotePosition,
                          kFePointerPoll, kFeSpeechPlay, kFeSpeechStart, kTickSetDeadline, kTickLap, kFePointerWake,
                          kFePlaySound, kFeMusicPump, kTickDeadlinePassed, kFeFadeOut, kMemFree, kPalFreeInverseCube,
                          kFeClickFeedback, kFePointerHide, 0x4771E0u})
         fake_routine(a);
       fake_routine(kFePaletteLoad).pop_bytes = 4;
       fake_routine(kMenuReadKey).eax = kMenuKeyEsc;
       for (uint32_t slot : {kMouseSlotHide2, kMouseSlotShow, kMouseSlotPoll}) guest_w32(slot, 0x4771E0);
       guest_w16(kResultsSpeechFlag, 1);
       guest_w16(rs(kRsRaceType), 0);
       c.eax = 0;
     },
     scr_race_results_review_answer, {{kResultsSpeechFlag, 2}}},
};

}  // namespace

void scr_race_results_review_answer(GuestCpuState&) { guest_w16(kResultsSpeechFlag, 0); }

void link_any_player_in_chat_answer(GuestCpuState& c) {
  uint32_t answer = 0;
  if (guest_r16(kLinkModeWord) != 0)
    for (uint32_t p = 0; p < 12; ++p) answer |= guest_r16(kLinkInChat + 2 * p) != 0 ? 1 : 0;
  c.eax = answer;
}

void link_start_wait_answer(GuestCpuState& c) {
  push(c, 0);
  call(c, kTickService, kLinkStartWait);
  c.esp += 4;
  guest_w32(kLinkWaitDeadline, 0xFFFFFFFFu);
}

#define RESULTS_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]
const RoutineContract kLinkSyncRaceSettingsContract = {kLinkSyncRaceSettings, "link_sync_race_settings", kCtAllButEax,
                                                       0, 0, RESULTS_CT_CASES(kSyncCases)};
const RoutineContract kLinkAnyPlayerInChatContract = {kLinkAnyPlayerInChat, "link_any_player_in_chat", kCtAllButEax,
                                                      kCtEax, 0, RESULTS_CT_CASES(kChatCases)};
const RoutineContract kLinkStartWaitContract = {kLinkStartWait, "link_start_wait", kCtAllButEax, 0, 0,
                                                RESULTS_CT_CASES(kStartWaitCases)};
const RoutineContract kLinkWaitAllPlayersContract = {kLinkWaitAllPlayers, "link_wait_all_players", kCtCalleeSaved,
                                                     kCtEax, 0, RESULTS_CT_CASES(kWaitAllCases)};
const RoutineContract kGameRunRaceContract = {kGameRunRace, "game_run_race", kCtCalleeSaved, kCtEax, 0,
                                              RESULTS_CT_CASES(kRunRaceCases)};
const RoutineContract kScrRaceResultsContract = {kScrRaceResults, "scr_race_results", kCtAllButEax, 0, 0,
                                                 RESULTS_CT_CASES(kRaceResultsCases)};
#undef RESULTS_CT_CASES

const RoutineContract kScrRaceSummaryContract = {kScrRaceSummary, "scr_race_summary", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kScrRaceOutcomeContract = {kScrRaceOutcome, "scr_race_outcome", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kScrSeriesStandingsContract = {kScrSeriesStandings, "scr_series_standings", kCtAllButEax, 0, 0,
                                                     nullptr, 0};
const RoutineContract kScrTrackRecordsContract = {kScrTrackRecords, "scr_track_records", kCtAllButEax, 0, 0, nullptr, 0};
const RoutineContract kScrLapTimesContract = {kScrLapTimes, "scr_lap_times", kCtAllButEax, kCtEax, 0, nullptr, 0};
const RoutineContract kScrSessionOptionsContract = {kScrSessionOptions, "scr_session_options", kCtCalleeSaved, 0, 0,
                                                    nullptr, 0};
