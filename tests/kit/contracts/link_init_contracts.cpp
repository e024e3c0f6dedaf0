/*
 * Stands in for link_init in other tests and describes that routine with two cases, one per
 * language. The answer goes through call() for each routine it reaches, so a case can fake those
 * callees and log them in order. Each case seeds guest memory and registers first, and the words
 * listed with it then show the call order, the chosen name and some of the settings written.
 */
#include "tests/kit/contracts/link_init_contracts.h"

#include <gtest/gtest.h>

#include "game/flow/flow_config.h"
#include "game/lib/sys/sys_thread.h"
#include "game/link/serial/serial_line.h"
#include "game/link/session/link_calls.h"
#include "game/link/session/link_session.h"
#include "game/link/session/sess_channel_entries.h"
#include "game/link/session/sess_core.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "tests/kit/contracts/callee_note.h"

// The mutex words are filled first and the connection list is reset last, after both transports
// are in place; the cases check this order from the fourth call on.
void link_init_answer(GuestCpuState& c) {
  for (uint32_t handle : {kLinkMutex, kLinkChatMutex, kLinkControlMutex}) {
    call(c, kThreadCreateMutex, kLinkInit);
    guest_w32(handle, c.eax);
    EXPECT_NE(c.eax, 0u) << "link_init's stand-in covers mutexes the system makes";
  }
  guest_w32(kSessPlayerTimeout, 1100);
  guest_w32(kSessPingInterval, 50);
  guest_w32(kSessKeepaliveTicks, 3000);
  guest_w32(kNetLogEcho, 0);
  guest_w32(kSerialAllocFlags, 32);
  guest_w32(kModemTraceFlag, 0);
  call(c, kXportInstallDirectplay, kLinkInit);
  // Any nonzero language word picks the second name, one kLinkIpxNameBytes further on; 0 picks the
  // first.
  c.eax = kLinkIpxNames + (guest_r16(kLanguageFlag) != 0 ? kLinkIpxNameBytes : 0);
  call(c, kXportRegisterIpx, kLinkInit);
  call(c, kLinkResetConnections, kLinkInit);
}

namespace {
constexpr uint32_t kLiCtCalls = 0x213D000;  // the calls made: a count, then four words a call
constexpr uint32_t kLiCtNames = 0x213E000;  // the name each xport_register_ipx call was given
void li_ct_case(GuestCpuState& c, uint16_t language) {
  callee_note(kLiCtCalls, kThreadCreateMutex, 0, 0x7A);
  callee_note(kLiCtCalls, kXportInstallDirectplay, 0);
  // Written by hand because eax must be saved too; it appends to the same log by filling the
  // entry's first word and raising the count.
  fake_routine(kXportRegisterIpx).body = [](GuestCpuState& g) {
    guest_w32(kLiCtNames, g.eax);
    const uint32_t n = guest_r32(kLiCtCalls);
    guest_w32(kLiCtCalls + 4 + 16 * n, kXportRegisterIpx);
    guest_w32(kLiCtCalls, n + 1);
  };
  callee_note(kLiCtCalls, kLinkResetConnections, 0);
  guest_w16(kLanguageFlag, language);
  // A filler unlike any value link_init writes, so a setting left unwritten shows up.
  for (uint32_t w : {kSessPlayerTimeout, kSessPingInterval, kSessKeepaliveTicks, kNetLogEcho, kSerialAllocFlags,
                     kModemTraceFlag})
    guest_w32(w, 0x5A5A5A5A);
  c.eax = 0xE1;
  c.ecx = 0xE2;
  c.edx = 0xE3;
}
// Entries 0 to 2 are the mutex calls, so 3, 4 and 5 must be DirectPlay, IPX and the reset; entry 3
// starts at 0x213D034.
#define LI_CT_WORDS                                                                                           \
  {{kLiCtCalls}, {kLiCtCalls + 4 + 16 * 3}, {kLiCtCalls + 4 + 16 * 4}, {kLiCtCalls + 4 + 16 * 5}, {kLiCtNames}, \
   {kLinkChatMutex}, {kSessKeepaliveTicks}, {kSerialAllocFlags}}
const ContractCase kLinkInitCases[] = {
    {"the first language", [](GuestCpuState& c) { li_ct_case(c, 0); }, link_init_answer, LI_CT_WORDS},
    {"the second language", [](GuestCpuState& c) { li_ct_case(c, 1); }, link_init_answer, LI_CT_WORDS},
};
#undef LI_CT_WORDS
}  // namespace

const RoutineContract kLinkInitContract = {kLinkInit, "link_init", kCtCalleeSaved, 0, 0, kLinkInitCases,
                                           sizeof kLinkInitCases / sizeof kLinkInitCases[0]};
