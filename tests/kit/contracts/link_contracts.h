#pragma once
// Contracts of the link routines that the screens' tests stand in for: the linked settings
// exchange, the in-chat query and the race-start waits.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// link_sync_race_settings: no arguments; outside linked play (link mode word 0) it returns at once
// and changes nothing; every register but eax kept.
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
// link_begin_race_guest: eax = 1 once the host has started the race, else 0; ebx, esi, edi and ebp
// kept. The case: the settings are not settled (refresh counter raised), eax = 0.
extern const RoutineContract kLinkBeginRaceGuestContract;
// link_begin_race_host: ebx, esi, edi and ebp kept; outside linked play it does nothing.
extern const RoutineContract kLinkBeginRaceHostContract;
// link_send: eax = destination channel record or 0 for every channel, edx = message, ebx = its
// length; sends nothing while the link abort flag is set; no result; ebx, esi, edi and ebp kept.
extern const RoutineContract kLinkSendContract;
