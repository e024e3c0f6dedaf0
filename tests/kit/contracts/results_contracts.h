#pragma once
// Contracts of the routines the results pages and the race-break menus call, for the tests that
// stand in for them: the link words' routines, the race session launcher, and the pages and
// screens the menus open.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_sync_race_settings: no arguments; every register but eax kept; outside linked play it does
// nothing.
extern const RoutineContract kLinkSyncRaceSettingsContract;
// link_any_player_in_chat: no arguments; eax = 1 in linked play when an in-chat word is set, else
// 0; every other register kept.
extern const RoutineContract kLinkAnyPlayerInChatContract;
void link_any_player_in_chat_answer(GuestCpuState& c);
// link_start_wait: eax = ticks or -1; one service tick, then the wait deadline is -1 or the link
// timer plus eax; every register but eax kept. The fake answers for -1.
extern const RoutineContract kLinkStartWaitContract;
void link_start_wait_answer(GuestCpuState& c);
// link_wait_all_players: eax = barrier code; eax = 1 at once outside linked play; ebx, esi, edi and
// ebp kept. In linked play the fake's answer is the test's (1 passed, 0 failed).
extern const RoutineContract kLinkWaitAllPlayersContract;
// game_run_race: eax = argument count (the menus pass 2), edx = argument vector (read only for a
// live race); ebx, esi, edi and ebp kept; eax = 0 for a race or a refused replay.
extern const RoutineContract kGameRunRaceContract;

// scr_race_results: eax = mode (1 fresh results, 0 review); every register but eax kept; eax
// undefined. Its case: a review left at once with Esc, which clears the results speech flag.
extern const RoutineContract kScrRaceResultsContract;
void scr_race_results_review_answer(GuestCpuState& c);

// Not built yet (no case): the pages and screens the menus open. Each takes eax (the page's mode),
// keeps every register but eax, and returns when it closes.
extern const RoutineContract kScrRaceSummaryContract;
extern const RoutineContract kScrRaceOutcomeContract;
extern const RoutineContract kScrSeriesStandingsContract;
extern const RoutineContract kScrTrackRecordsContract;   // eax = top-ten row, edx = top-speed result
extern const RoutineContract kScrLapTimesContract;       // eax = best-lap result, edx = visits; eax = 1 or 0
extern const RoutineContract kScrSessionOptionsContract;  // eax = 0 or 1; ebx, esi, edi, ebp kept
extern const RoutineContract kScrLinkChatContract;        // no arguments; all but eax kept (pause_menu_contracts.cpp)
