/*
 * Lays out the DirectPlay transport's constant data in guest memory. A table pairs each text with
 * its fixed address, and the writer copies those texts, stores the state's name and then builds
 * the channel descriptor from routine addresses and limits. The DirectPlayState global itself is
 * not written here.
 */
#include "game/link/transport/dplay_stand_in.h"

#include <cstring>

#include "game/link/transport/dplay_calls.h"
#include "game/link/transport/dplay_transport.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
struct DplayText {
  uint32_t address;
  const char* text;
};
// Each entry carries its own address, so the order of entries does not decide where a text lands.
const DplayText kDplayTexts[] = {
    {kDplayGroupFriendlyName, "Linked race"},
    {kDplayGroupFormalName, "KVR linked race group"},
    {kDplayJoinStartText, ""},
    {kDplayMsgCloseNotHost, "dplay: only the host can close its session to joins"},
    {kDplayMsgRemoveNotHost, "dplay: only the host can remove a player"},
    {kDplayMsgRemoveSelf, "dplay: a machine cannot remove itself"},
    {kDplayMsgChannelToSelf, "dplay: a channel cannot be opened to oneself"},
    {kDplayMsgChannelToZero, "dplay: a channel needs a player to open to"},
    {kDplayDebugLocked, "dplay: send with a display surface locked\n"},
    {kDplayLogClose, "dplay close"},
    {kDplayLogSearch, "dplay search"},
    {kDplayLogHostFailed, "dplay host failed"},
    {kDplayLogJoinedAs, "dplay joined as player"},
    {kDplayLogJoinAnswered, "dplay join answered"},
    {kDplayLogNoAnswer, "dplay join: no answer"},
    {kDplayLogJoinFailed, "dplay join failed"},
    {kDplayLogLeave, "dplay leave"},
    {kDplayLogCloseJoins, "dplay close joins"},
    {kDplayLogReopen, "dplay reopen joins"},
    {kDplayLogListPlayers, "dplay list players"},
    {kDplayLogOkay, "dplay Okay"},
    {kDplayLogDeny, "dplay Deny"},
    {kDplayLogPass, "dplay Pass"},
    {kDplayLogNoEndpoint, "dplay DATA for no channel"},
    {kDplayLogData, "dplay DATA in"},
    {kDplayLogAnswer, "dplay join answer"},
    {kDplayLogSent, "dplay DATA out"},
    {kDplayLogBusy, "dplay DATA out: busy"},
    {kDplayLogSendFailed, "dplay DATA out failed"},
};
// Adding a text to the header's count without an entry here stops the build; an address listed
// twice would still pass.
static_assert(sizeof kDplayTexts / sizeof kDplayTexts[0] == kDplayTextCount);
}  // namespace

void link_dplay_stand_in_write() {
  for (const DplayText& t : kDplayTexts) {
    // The terminator needs a byte too, so 63 characters is the longest text. Slot 3 starts at
    // 0x100 + 64 * 3 = 0x1C0 in the area, and a 64-character text would put its terminator at
    // 0x200, the start of slot 4.
    if (std::strlen(t.text) >= kDplayTextBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
  guest_string_write(kDplayStateName, "dplay state");
  // Position decides the descriptor slot: the read routine, at index 5, is stored at byte 20.
  const uint32_t routines[kDescriptorRoutineCount] = {kDplayChanOpen,    kDplayChanClose, kDplayChanAlive,
                                                      kDplayChanRoom,    kDplayChanPending, kDplayChanRead,
                                                      kDplayChanWrite};
  for (uint32_t i = 0; i < kDescriptorRoutineCount; ++i) guest_w32(kDplayDescriptor + 4 * i, routines[i]);
  // 296 bytes and the four-byte code word together fill the 300-byte receive buffer in
  // DirectPlayState, so the sizes must change together.
  guest_w32(kDplayDescriptor + kDescriptorPacketSize, kDplayPacketSize);
  guest_w32(kDplayDescriptor + kDescriptorLeastMessage, 0);
  guest_w32(kDplayDescriptor + kDescriptorFlags, kDescriptorPackets);
}
