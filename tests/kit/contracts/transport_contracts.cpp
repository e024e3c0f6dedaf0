#include "tests/kit/contracts/transport_contracts.h"

#include "game/frontend/fe_keys.h"
#include "game/frontend/fe_sound.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_session.h"
#include "game/sound/music/snd_music_choice.h"
#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/guest_test.h"

namespace {

constexpr uint32_t kTransportCtName = 0x2100000;

const ContractCase kXportRegisterIpxCases[] = {
    {"already registered in this run",
     [](GuestCpuState& c) {
       // The flag is already 1, so the case covers a repeat call, and eax enters holding the
       // address of the text written below.
       guest_w32(kIpxRegistered, 1);
       guest_string_write(kTransportCtName, "IPX network");
       c.eax = kTransportCtName;
     },
     nullptr,
     {{kXportRegistryCount, 4}, {kIpxRegistered, 4}}},
};

}  // namespace

const RoutineContract kXportRegisterIpxContract = {
    kXportRegisterIpx, "xport_register_ipx", kCtCalleeSaved, 0, 0, kXportRegisterIpxCases,
    sizeof kXportRegisterIpxCases / sizeof kXportRegisterIpxCases[0]};


namespace {
const ContractCase kLinkLineConnectCases[] = {
    {"the line cannot be opened: no link",
     [](GuestCpuState&) {
       // Mode and abort words left by an earlier test would make the outcome depend on more than
       // the failed opening.
       guest_w16(kLinkModeWord, 0);
       guest_w16(kLinkAbort, 0);
       guest_w32(kLinkEscAbort, 0);
       for (uint32_t a : {kMenuPopupMessage, kFeMusicFadeOut, kFeMusicClose, kSndPlayMenuMusic}) fake_routine(a);
       // An answer of 0 is the failed opening; the expected eax of 0 then agrees with a mode word
       // of 0.
       fake_routine(kLinkOpenLine).eax = 0;
     },
     [](GuestCpuState& c) { c.eax = 0; },
     {{kLinkModeWord, 2}}},
};
}  // namespace

const RoutineContract kLinkLineConnectContract = {kLinkLineConnect, "link_line_connect", kCtAllButEax, kCtEax, 0,
                                                  kLinkLineConnectCases,
                                                  sizeof kLinkLineConnectCases / sizeof kLinkLineConnectCases[0]};
