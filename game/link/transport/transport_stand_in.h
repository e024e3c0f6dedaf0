#pragma once
// The link transports' area of the stand-in block: the words and records the program image
// gives no address for (the network log's globals, the registry of transports) and the game's
// texts this layer passes on (fatal messages, the log's formats). The writer fills the texts once
// the image is loaded; the words start at zero.
#include <cstdint>

#include "host/runtime/placement.h"

// Network log globals.
constexpr uint32_t kNetLogMutex = stand_in_at(kStandInLinkTransport, 0x00, 4);     // handle; nothing creates it
constexpr uint32_t kNetLogRing = stand_in_at(kStandInLinkTransport, 0x04, 4);      // 0 = log off
constexpr uint32_t kNetLogEcho = stand_in_at(kStandInLinkTransport, 0x08, 4);      // non-zero: echo each record
constexpr uint32_t kNetLogTag = stand_in_at(kStandInLinkTransport, 0x0C, 1);       // byte in every echo line
constexpr uint32_t kNetLogCapacity = stand_in_at(kStandInLinkTransport, 0x10, 4);  // records in the ring
constexpr uint32_t kNetLogOldest = stand_in_at(kStandInLinkTransport, 0x14, 4);
constexpr uint32_t kNetLogHeld = stand_in_at(kStandInLinkTransport, 0x18, 4);      // records held

// Registry of transports: 4 TransportType addresses and the count in use.
constexpr uint32_t kXportRegistryCapacity = 4;
constexpr uint32_t kXportRegistry = stand_in_at(kStandInLinkTransport, 0x40, 4 * kXportRegistryCapacity);
constexpr uint32_t kXportRegistryCount = stand_in_at(kStandInLinkTransport, 0x50, 4);

// Texts, 64 bytes each.
constexpr uint32_t kStandInTextBytes = 64;
constexpr uint32_t stand_in_text(uint32_t index) {
  return kStandInLinkTransport + 0x100 + kStandInTextBytes * index;
}
constexpr uint32_t kMsgListTakeMatch = stand_in_text(0);   // fatal: a found item failed to unlink
constexpr uint32_t kMsgListTakeAt = stand_in_text(1);
constexpr uint32_t kMsgListTakeAfter = stand_in_text(2);
constexpr uint32_t kMsgListTakeKey = stand_in_text(3);
constexpr uint32_t kNetLogEchoFormat = stand_in_text(4);   // tick, tag, channel, alert text, code, text, length
constexpr uint32_t kNetLogAlertText = stand_in_text(5);    // alert set
constexpr uint32_t kNetLogQuietText = stand_in_text(6);    // alert clear
constexpr uint32_t kNetLogNoText = stand_in_text(7);       // the echo's text when none was given
constexpr uint32_t kNetLogHeadChannel = stand_in_text(8);  // tick, alert text, channel
constexpr uint32_t kNetLogHead = stand_in_text(9);         // tick, alert text
constexpr uint32_t kNetLogCodeFormat = stand_in_text(10);  // code, its four characters
constexpr uint32_t kNetLogNoCode = stand_in_text(11);      // takes no values
constexpr uint32_t kNetLogByteFormat = stand_in_text(12);  // one data byte, 3 characters
constexpr uint32_t kNetLogSeparator = stand_in_text(13);
constexpr uint32_t kNetLogLineEnd = stand_in_text(14);
constexpr uint32_t kNetLogRingName = stand_in_text(15);    // block name of the ring
constexpr uint32_t kStandInTextCount = 16;

// Fills the texts above (the same bytes in every program).
void link_transport_stand_in_write();
