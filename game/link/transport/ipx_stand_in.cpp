/*
 * Fills the guest-memory block that the IPX transport and its datagram module work from. One table
 * pairs guest addresses with texts, another lists the transport record's routine addresses in slot
 * order, and the writer copies both into place together with the type's identifier. It must run
 * before xport_register_ipx, which may put another name into the record, and before a datagram
 * thread exists, because it resets the socket word.
 */
#include "game/link/transport/ipx_stand_in.h"

#include <cstring>

#include "game/link/transport/ipx_calls.h"
#include "game/link/transport/ipx_transport.h"
#include "game/link/transport/transport_routines.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/log.h"

namespace {
struct IpxStandInText {
  uint32_t address;
  const char* text;
};
const IpxStandInText kIpxTexts[] = {
    {kIpxTypeName, "IPX"},
    {kIpxHandleName, "ipx handle"},
    {kIpxLogOpen, "ipx: socket"},
    {kIpxLogOpenFailed, "ipx: open failed"},
    {kIpxLogClose, "ipx: close"},
    {kIpxLogCloseFailed, "ipx: closesocket failed"},
    {kIpxLogPendingFailed, "ipx: ioctlsocket failed"},
    {kIpxLogSendFailed, "ipx: sendto failed"},
    {kIpxLogSent, "ipx: sent"},
    {kIpxLogReceived, "ipx: received"},
    {kIpxLogReceiveFailed, "ipx: recvfrom failed"},
    {kIpxLogStale, "ipx: stale message dropped"},
    {kIpxLogDelivered, "ipx: delivered"},
    {kIpxLogMarked, "ipx: marked current"},
    {kSapTextNoSocket, "sap: no socket"},
    {kSapTextNoBind, "sap: cannot bind the advertising socket"},
    {kSapTextFailed, "sap: error %d"},
};
// A text added to the count without a row in the table, or the reverse, stops the build.
static_assert(sizeof kIpxTexts / sizeof kIpxTexts[0] == kIpxTextCount);

// The IPX connection type's identifier (a GUID: uint32, uint16, uint16, 8 bytes).
const uint8_t kIpxTypeId[kTransportIdBytes] = {0x40, 0x8B, 0x2C, 0x68, 0x1E, 0x5A, 0xD0, 0x11,
                                               0x9A, 0x62, 0x00, 0xA0, 0x24, 0x49, 0x7C, 0x11};

// The type's slots, in record order from `available` on; 0 where the type has no routine.
const uint32_t kIpxSlots[kTransportSlotCount] = {
    kIpxAvailable, kIpxStart,      kIpxStop,    kIpxOpen,       kIpxClose,     kIpxPort,
    kIpxAdvertise, kIpxStopAdvertising, kIpxSearch, kIpxStopSearch, 0,          kIpxSameAddress,
    kIpxOwnAddress, 0,             kIpxCanSend, kIpxPending,    kIpxSend,      kIpxReceive,
    kIpxMarkCurrent,
};
}  // namespace

void link_ipx_stand_in_write() {
  for (const IpxStandInText& t : kIpxTexts) {
    // The text slots lie 64 bytes apart, so 63 characters and the NUL are the most one can hold.
    if (std::strlen(t.text) >= kIpxTextBytes) host_fatal("stand-in text at %08x is too long", t.address);
    guest_string_write(t.address, t.text);
  }
  guest_w32(kIpxTransportType + kTransportName, kIpxTypeName);
  guest_write(kIpxTransportType + kTransportId, kIpxTypeId, kTransportIdBytes);
  for (uint32_t i = 0; i < kTransportSlotCount; ++i) guest_w32(kIpxTransportType + kTransportAvailable + 4 * i, kIpxSlots[i]);
  // Left at zero, the word would look like an open socket, and sap_post_request would not start
  // the thread.
  guest_w32(kSapSocket, kSocketError);
}
