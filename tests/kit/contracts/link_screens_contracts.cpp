/*
 * Describes link_send by its one case without a channel or session, where the abort flag is
 * already set and must still be set afterwards.
 */
#include "tests/kit/contracts/link_screens_contracts.h"

#include "game/link/session/link_session.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kLinkScreensCtMessage = 0x2100000;

const ContractCase kLinkSendCases[] = {
    {"the link has failed: nothing is sent",
     [](GuestCpuState& c) {
       // Set before the call, so the message needs only its first halfword filled.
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
