#pragma once
// The IPX connection type's area of the stand-in block: its TransportType record (with the
// connection type's identifier), the transport's and the datagram module's words, and the texts
// it passes on (the type's name, the handle's block name, log and debug lines). The writer fills
// the record and the texts once the image is loaded; the words start at zero, except those it
// sets below.
#include <cstdint>

#include "host/runtime/placement.h"

// The IPX TransportType, 96 bytes: the record the link layer's set-up appends to the registry.
constexpr uint32_t kIpxTransportType = stand_in_at(kStandInLinkIpx, 0x000, 96);

// Transport words.
constexpr uint32_t kIpxRegistered = stand_in_at(kStandInLinkIpx, 0x060, 4);  // xport_register_ipx ran

// Datagram module words.
constexpr uint32_t kSapSocket = stand_in_at(kStandInLinkIpx, 0x080, 4);       // -1 while no thread runs
constexpr uint32_t kSapOwnAddress = stand_in_at(kStandInLinkIpx, 0x084, 16);  // SOCKADDR_IPX of the socket
constexpr uint32_t kSapAdvertising = stand_in_at(kStandInLinkIpx, 0x094, 4);
constexpr uint32_t kSapSearching = stand_in_at(kStandInLinkIpx, 0x098, 4);
constexpr uint32_t kSapPendingOp = stand_in_at(kStandInLinkIpx, 0x09C, 4);
constexpr uint32_t kSapPendingRequest = stand_in_at(kStandInLinkIpx, 0x0A0, 4);
constexpr uint32_t kSapThreadEnded = stand_in_at(kStandInLinkIpx, 0x0A4, 4);
constexpr uint32_t kSapError = stand_in_at(kStandInLinkIpx, 0x0A8, 4);        // never cleared
constexpr uint32_t kSapThreadRecord = stand_in_at(kStandInLinkIpx, 0x0AC, 20);

// Texts, 64 bytes each.
constexpr uint32_t kIpxTextBytes = 64;
constexpr uint32_t ipx_text(uint32_t index) { return kStandInLinkIpx + 0x200 + kIpxTextBytes * index; }
constexpr uint32_t kIpxTypeName = ipx_text(0);        // the type's name before registration names it
constexpr uint32_t kIpxHandleName = ipx_text(1);      // memory block of a handle
constexpr uint32_t kIpxLogOpen = ipx_text(2);         // log: a socket was made (data: the handle)
constexpr uint32_t kIpxLogOpenFailed = ipx_text(3);
constexpr uint32_t kIpxLogClose = ipx_text(4);
constexpr uint32_t kIpxLogCloseFailed = ipx_text(5);  // code: the socket error
constexpr uint32_t kIpxLogPendingFailed = ipx_text(6);
constexpr uint32_t kIpxLogSendFailed = ipx_text(7);   // code: the socket error
constexpr uint32_t kIpxLogSent = ipx_text(8);         // code: the kind
constexpr uint32_t kIpxLogReceived = ipx_text(9);     // code: the kind
constexpr uint32_t kIpxLogReceiveFailed = ipx_text(10);  // code: the socket error
constexpr uint32_t kIpxLogStale = ipx_text(11);       // code: the kind
constexpr uint32_t kIpxLogDelivered = ipx_text(12);   // code: the kind
constexpr uint32_t kIpxLogMarked = ipx_text(13);      // code: the kind
constexpr uint32_t kSapTextNoSocket = ipx_text(14);   // debug text: socket() failed
constexpr uint32_t kSapTextNoBind = ipx_text(15);     // debug text: bind or getsockname failed
constexpr uint32_t kSapTextFailed = ipx_text(16);     // debug text: %d, the thread's error
constexpr uint32_t kIpxTextCount = 17;

// Fills the TransportType record, the texts and the words that do not start at zero.
void link_ipx_stand_in_write();
