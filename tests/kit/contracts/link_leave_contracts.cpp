/*
 * Stands in for link_leave_game by zeroing the racers' out flags, and describes the routine with
 * one case that starts with the message layer inactive.
 */
#include "tests/kit/contracts/link_leave_contracts.h"

#include "game/link/session/link_session.h"
#include "host/runtime/guest_memory.h"

namespace {
const ContractCase kLinkLeaveGameCases[] = {
    {"no linked game: the out flags cleared",
     [](GuestCpuState&) {
       guest_w32(kLinkMessagesActive, 0);
       // Flags start as 1, 2, 3 and so on, never 0, so one left uncleared is seen; the four 4-byte
       // words below cover eight 16-bit flags.
       for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w16(kLinkOutFlags + 2 * p, static_cast<uint16_t>(p + 1));
     },
     link_leave_game_answer,
     {{kLinkOutFlags, 4}, {kLinkOutFlags + 4, 4}, {kLinkOutFlags + 8, 4}, {kLinkOutFlags + 12, 4}}},
};
}  // namespace

void link_leave_game_answer(GuestCpuState&) {
  for (uint32_t p = 0; p < kLinkMaxRacers; ++p) guest_w16(kLinkOutFlags + 2 * p, 0);
}

const RoutineContract kLinkLeaveGameContract = {kLinkLeaveGame, "link_leave_game", kCtCalleeSaved, 0, 0,
                                                kLinkLeaveGameCases,
                                                sizeof kLinkLeaveGameCases / sizeof kLinkLeaveGameCases[0]};
