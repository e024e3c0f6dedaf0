#include "tests/kit/contracts/link_contracts.h"

#include "game/link/session/link_session.h"
#include "game/lib/sys/sys_tick.h"
#include "host/runtime/guest_memory.h"
#include "tests/kit/contracts/sys_contracts.h"

namespace {

const ContractCase kLinkSyncCases[] = {
    {"outside linked play: nothing", [](GuestCpuState&) { guest_w16(kLinkModeWord, 0); }, nullptr,
     {{kLinkModeWord, 2}}},
    {"outside linked play: nothing is exchanged",
     [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 5);
       c.ecx = 0x11111111;
       c.edx = 0x22222222;
     },
     nullptr,
     {{kLinkSettingsRefresh, 2}}},
    {"outside linked play, eax 5: nothing",
     [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkSettingsRefresh, 0);
       c.eax = 5;
     },
     nullptr,
     {{kLinkSettingsRefresh, 2}}},
};

void link_ct_chat_case(GuestCpuState& c, uint16_t mode, uint32_t player) {
  guest_w16(kLinkModeWord, mode);
  for (uint32_t p = 0; p < 12; ++p) guest_w16(kLinkInChat + 2 * p, p == player ? 1 : 0);
  c.eax = 0x77;
}

const ContractCase kLinkChatCases[] = {
    {"outside linked play, a word set: 0", [](GuestCpuState& c) { link_ct_chat_case(c, 0, 4); },
     link_any_player_in_chat_answer, {}},
    {"linked, player 11 in chat: 1", [](GuestCpuState& c) { link_ct_chat_case(c, 1, 11); },
     link_any_player_in_chat_answer, {}},
    {"linked, nobody in chat: 0", [](GuestCpuState& c) { link_ct_chat_case(c, 2, 99); },
     link_any_player_in_chat_answer, {}},
};

const ContractCase kLinkStartWaitCases[] = {
    {"no deadline",
     [](GuestCpuState& c) {
       contract_fake(kTickServiceContract, tick_service_answer);
       guest_w32(kLinkWaitDeadline, 1234);
       c.eax = 0xFFFFFFFFu;
     },
     link_start_wait_answer, {{kLinkWaitDeadline, 4}}},
};

const ContractCase kLinkWaitAllCases[] = {
    {"outside linked play: passed at once",
     [](GuestCpuState& c) {
       guest_w16(kLinkModeWord, 0);
       c.eax = 1;
     },
     [](GuestCpuState& c) { c.eax = 1; }, {}},
};

#define LINK_CT_CASES(cases) cases, sizeof cases / sizeof cases[0]

const ContractCase kBeginGuestCases[] = {
    {"settings not settled yet: no start",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 1);
       guest_w16(kLinkSettingsRefresh, 1);
       fake_routine(kLinkSyncRaceSettings);
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {}},
};

const ContractCase kBeginHostCases[] = {
    {"outside linked play nothing happens",
     [](GuestCpuState&) {
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkAbort, 0);
     },
     nullptr,
     {{kLinkAbort, 2}}},
};
}  // namespace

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

const RoutineContract kLinkSyncRaceSettingsContract = {kLinkSyncRaceSettings, "link_sync_race_settings", kCtAllButEax,
                                                       0, 0, LINK_CT_CASES(kLinkSyncCases)};
const RoutineContract kLinkAnyPlayerInChatContract = {kLinkAnyPlayerInChat, "link_any_player_in_chat", kCtAllButEax,
                                                      kCtEax, 0, LINK_CT_CASES(kLinkChatCases)};
const RoutineContract kLinkStartWaitContract = {kLinkStartWait, "link_start_wait", kCtAllButEax, 0, 0,
                                                LINK_CT_CASES(kLinkStartWaitCases)};
const RoutineContract kLinkWaitAllPlayersContract = {kLinkWaitAllPlayers, "link_wait_all_players", kCtCalleeSaved,
                                                     kCtEax, 0, LINK_CT_CASES(kLinkWaitAllCases)};
const RoutineContract kLinkBeginRaceGuestContract = {kLinkBeginRaceGuest, "link_begin_race_guest", kCtCalleeSaved,
                                                     kCtEax, 0, kBeginGuestCases, 1};
const RoutineContract kLinkBeginRaceHostContract = {kLinkBeginRaceHost, "link_begin_race_host", kCtCalleeSaved, 0, 0,
                                                    kBeginHostCases, 1};

namespace {

constexpr uint32_t kLinkScreensCtMessage = 0x2100000;

const ContractCase kLinkSendCases[] = {
    {"the link has failed: nothing is sent",
     [](GuestCpuState& c) {
       guest_w16(kLinkAbort, 1);
       guest_w16(kLinkScreensCtMessage, 6);
       c.eax = 0;
       c.edx = kLinkScreensCtMessage;
       c.ebx = 223;
     },
     nullptr,
     {{kLinkAbort, 2}}},
};

}  // namespace

const RoutineContract kLinkSendContract = {kLinkSend, "link_send", kCtCalleeSaved, 0, 0, kLinkSendCases,
                                           sizeof kLinkSendCases / sizeof kLinkSendCases[0]};
