#pragma once
// The IPX connection type: the session library's transport over IPX datagram sockets, and the
// datagram module that advertises hosted sessions and searches for them (IPX service advertising
// on its own guest thread). The program image gives none of these routines an address: they live
// in the IPX block of the placed code (host/runtime/placement.h), their records and words in the
// IPX stand-in area.
//
// kIpxTransportType (ipx_stand_in.h, included here) is the IPX TransportType record: the link
// layer's set-up registers it through kXportRegisterIpx, and the session library calls its slots.
//
// The TransportType routines take register arguments (eax, edx, ebx, ecx; a fifth on the guest
// stack, removed by the caller) and answer in eax; they keep ebx, esi, edi and ebp. The session
// library reaches them through the slots of kIpxTransportType (offsets in transport_routines.h).
#include <cstdint>

#include "game/link/transport/ipx_stand_in.h"
#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"

// ---- the TransportType routines, in slot order ----
constexpr uint32_t kIpxAvailable = placed_routine(kPlacedCodeLinkIpx, 0);     // eax word a, edx word b; 1
constexpr uint32_t kIpxStart = placed_routine(kPlacedCodeLinkIpx, 1);         // largest datagram, or 0
constexpr uint32_t kIpxStop = placed_routine(kPlacedCodeLinkIpx, 2);          // 1 when WSACleanup answered 0
constexpr uint32_t kIpxOpen = placed_routine(kPlacedCodeLinkIpx, 3);          // eax port (0: any); handle or 0
constexpr uint32_t kIpxClose = placed_routine(kPlacedCodeLinkIpx, 4);         // eax handle; 1
constexpr uint32_t kIpxPort = placed_routine(kPlacedCodeLinkIpx, 5);          // eax handle; port, host order
constexpr uint32_t kIpxAdvertise = placed_routine(kPlacedCodeLinkIpx, 6);     // eax handle, edx key text
constexpr uint32_t kIpxStopAdvertising = placed_routine(kPlacedCodeLinkIpx, 7);  // eax handle
constexpr uint32_t kIpxSearch = placed_routine(kPlacedCodeLinkIpx, 8);        // eax handle, edx key text
constexpr uint32_t kIpxStopSearch = placed_routine(kPlacedCodeLinkIpx, 9);    // eax handle
constexpr uint32_t kIpxSameAddress = placed_routine(kPlacedCodeLinkIpx, 10);  // eax -, edx a, ebx b; 1 or 0
constexpr uint32_t kIpxOwnAddress = placed_routine(kPlacedCodeLinkIpx, 11);   // eax handle, edx destination; 1
constexpr uint32_t kIpxCanSend = placed_routine(kPlacedCodeLinkIpx, 12);      // eax handle; 1
constexpr uint32_t kIpxPending = placed_routine(kPlacedCodeLinkIpx, 13);      // eax handle; 1 or 0
// eax handle, edx IpxAddress or 0 (broadcast), ebx kind, ecx body, stack length; 1 when sent whole.
constexpr uint32_t kIpxSend = placed_routine(kPlacedCodeLinkIpx, 14);
// eax handle, edx IpxAddress (in: wanted sender, out: sender), ebx address of the kind (in: wanted,
// out: taken, 0 = nothing), ecx buffer, stack capacity; the body length copied.
constexpr uint32_t kIpxReceive = placed_routine(kPlacedCodeLinkIpx, 15);
// eax handle, edx IpxAddress or 0 (anyone), ebx kind; 1.
constexpr uint32_t kIpxMarkCurrent = placed_routine(kPlacedCodeLinkIpx, 16);

// ---- further routines of the transport ----
// eax display text or 0: probes the transport once per run and appends the IPX type to the
// registry of transports when a socket opens. Called by the link layer's set-up.
constexpr uint32_t kXportRegisterIpx = placed_routine(kPlacedCodeLinkIpx, 32);
constexpr uint32_t kIpxReceiveOne = placed_routine(kPlacedCodeLinkIpx, 33);     // eax socket, edx IpxMessage; 1 or 0
// eax handle, edx SOCKADDR_IPX of a found host, ebx key text; ipx_send's answer.
constexpr uint32_t kIpxReportServer = placed_routine(kPlacedCodeLinkIpx, 34);
constexpr uint32_t kIpxSockaddrToAddress = placed_routine(kPlacedCodeLinkIpx, 35);  // eax SOCKADDR_IPX, edx IpxAddress
constexpr uint32_t kIpxAddressToSockaddr = placed_routine(kPlacedCodeLinkIpx, 36);  // eax IpxAddress, edx SOCKADDR_IPX
constexpr uint32_t kIpxBroadcastSockaddr = placed_routine(kPlacedCodeLinkIpx, 37);  // eax port (network order), edx SOCKADDR_IPX
// The receive queue's predicate and visitor: stack (IpxMessage, IpxMatchKey).
constexpr uint32_t kIpxMatchWanted = placed_routine(kPlacedCodeLinkIpx, 38);
constexpr uint32_t kIpxMarkVisitor = placed_routine(kPlacedCodeLinkIpx, 39);

// ---- the datagram module (register arguments) ----
constexpr uint32_t kSapAdvertise = placed_routine(kPlacedCodeLinkIpx, 64);        // eax owner, edx SOCKADDR_IPX, ebx key
constexpr uint32_t kSapStopAdvertising = placed_routine(kPlacedCodeLinkIpx, 65);  // -
constexpr uint32_t kSapSearch = placed_routine(kPlacedCodeLinkIpx, 66);           // eax owner, edx SOCKADDR_IPX, ebx key
constexpr uint32_t kSapStopSearch = placed_routine(kPlacedCodeLinkIpx, 67);       // -
constexpr uint32_t kSapAnnounceNow = placed_routine(kPlacedCodeLinkIpx, 68);      // eax advertisement, edx going down
constexpr uint32_t kSapPostRequest = placed_routine(kPlacedCodeLinkIpx, 69);      // eax code, edx request
constexpr uint32_t kSapThread = placed_routine(kPlacedCodeLinkIpx, 70);           // the module's thread routine
constexpr uint32_t kSapOpenSocket = placed_routine(kPlacedCodeLinkIpx, 71);       // eax address record; socket or -1
// eax advertisement, edx destination SOCKADDR_IPX, ebx response type, ecx going down.
constexpr uint32_t kSapAnnounce = placed_routine(kPlacedCodeLinkIpx, 72);
constexpr uint32_t kSapAnswerQuery = placed_routine(kPlacedCodeLinkIpx, 73);  // eax advertisement, edx query, ebx sender
constexpr uint32_t kSapSendQuery = placed_routine(kPlacedCodeLinkIpx, 74);    // -
// eax search, edx datagram, ebx length, ecx sender SOCKADDR_IPX.
constexpr uint32_t kSapTakeResponse = placed_routine(kPlacedCodeLinkIpx, 75);
constexpr uint32_t kSapIsQuery = placed_routine(kPlacedCodeLinkIpx, 76);     // eax datagram; 1 for type 1 or 3
constexpr uint32_t kSapIsResponse = placed_routine(kPlacedCodeLinkIpx, 77);  // eax datagram; 1 for type 2

// The further routines take register arguments too and keep ebx, esi, edi and ebp; the receive
// queue's predicate and visitor take stack arguments (caller removes).

// ---- records ----
// IpxAddress, 12 bytes (the first 12 of a 20-byte session address).
constexpr uint32_t kIpxAddrNetwork = 0;
constexpr uint32_t kIpxAddrNode = 4;  // 6 bytes
constexpr uint32_t kIpxAddrPort = 10;  // network byte order
constexpr uint32_t kIpxAddressBytes = 12;

// SOCKADDR_IPX, 14 bytes.
constexpr uint32_t kSaIpxFamily = 0;
constexpr uint32_t kSaIpxNetwork = 2;
constexpr uint32_t kSaIpxNode = 6;
constexpr uint32_t kSaIpxPort = 12;
constexpr uint32_t kSaIpxBytes = 14;
constexpr uint32_t kIpxFamily = 6;

// IpxHandle, 20562 bytes.
constexpr uint32_t kIpxHandlePort = 0;         // 16-bit, network order
constexpr uint32_t kIpxHandleSocket = 2;       // -1 when none
constexpr uint32_t kIpxHandleOwnAddress = 6;   // IpxAddress
constexpr uint32_t kIpxHandleFreeList = 26;    // PacketList of free buffers
constexpr uint32_t kIpxHandleQueue = 54;       // PacketList of received messages
constexpr uint32_t kIpxHandleBuffers = 82;
constexpr uint32_t kIpxBufferCount = 64;
constexpr uint32_t kIpxHandleBytes = 20562;

// IpxMessage, 320 bytes.
constexpr uint32_t kIpxMsgLink = 0;
constexpr uint32_t kIpxMsgStamp = 4;    // tick of arrival; 0 = marked current
constexpr uint32_t kIpxMsgLength = 8;   // datagram length, kind included
constexpr uint32_t kIpxMsgSender = 12;  // IpxAddress
constexpr uint32_t kIpxMsgKind = 32;
constexpr uint32_t kIpxMsgDatagram = 36;
constexpr uint32_t kIpxMessageBytes = 320;

// Wire limits: the kind and at most 280 body bytes.
constexpr uint32_t kIpxKindBytes = 4;
constexpr uint32_t kIpxBodyMax = 280;
constexpr uint32_t kIpxDatagramBytes = kIpxKindBytes + kIpxBodyMax;  // 284
// A queued message older than this many ticks that nobody marked current is discarded.
constexpr int32_t kIpxStaleTicks = 10;

// Session message kinds the transport itself sends.
constexpr uint32_t kIpxKindSrv = 0xEA737276;  // "srv": is a session with this key here?

static_assert(kIpxHandleBuffers + kIpxBufferCount * kIpxMessageBytes == kIpxHandleBytes);
static_assert(kIpxMsgDatagram + kIpxDatagramBytes == kIpxMessageBytes);

// SapRequest, 66 bytes.
constexpr uint32_t kSapReqOwner = 0;
constexpr uint32_t kSapReqSockaddr = 4;
constexpr uint32_t kSapReqKey = 18;
constexpr uint32_t kSapKeyBytes = 48;
constexpr uint32_t kSapRequestBytes = 66;

// IpxAnnouncement, 66 bytes; entries of a received response are 64 bytes after the type word.
constexpr uint32_t kSapAnnType = 0;
constexpr uint32_t kSapAnnService = 2;
constexpr uint32_t kSapAnnName = 4;
constexpr uint32_t kSapAnnAddress = 52;
constexpr uint32_t kSapAnnHops = 64;
constexpr uint32_t kSapAnnouncementBytes = 66;
constexpr uint32_t kSapEntryBytes = 64;
constexpr uint32_t kSapEntryAddress = 50;  // inside an entry
constexpr uint32_t kSapEntryHops = 62;
constexpr uint32_t kSapPort = 0x0452;
constexpr uint32_t kSapServiceType = 0x08BE;
constexpr uint32_t kSapAnyService = 0xFFFF;
constexpr uint32_t kSapHopsReachable = 1;
constexpr uint32_t kSapHopsDown = 16;
constexpr uint32_t kSapReceiveBytes = 512;
constexpr uint32_t kSapAnnounceIntervalMs = 60000;

// Request codes of the module's thread.
constexpr uint32_t kSapOpAdvertise = 1;
constexpr uint32_t kSapOpStopAdvertising = 2;
constexpr uint32_t kSapOpSearch = 3;
constexpr uint32_t kSapOpStopSearch = 4;

void ipx_available(GuestCpuState& c);
void ipx_start(GuestCpuState& c);
void ipx_stop(GuestCpuState& c);
void ipx_open(GuestCpuState& c);
void ipx_close(GuestCpuState& c);
void ipx_port(GuestCpuState& c);
void ipx_advertise(GuestCpuState& c);
void ipx_stop_advertising(GuestCpuState& c);
void ipx_search(GuestCpuState& c);
void ipx_stop_search(GuestCpuState& c);
void ipx_same_address(GuestCpuState& c);
void ipx_own_address(GuestCpuState& c);
void ipx_can_send(GuestCpuState& c);
void ipx_pending(GuestCpuState& c);
void ipx_send(GuestCpuState& c);
void ipx_receive(GuestCpuState& c);
void ipx_mark_current(GuestCpuState& c);
void xport_register_ipx(GuestCpuState& c);
void ipx_receive_one(GuestCpuState& c);
void ipx_report_server(GuestCpuState& c);
void ipx_sockaddr_to_address(GuestCpuState& c);
void ipx_address_to_sockaddr(GuestCpuState& c);
void ipx_broadcast_sockaddr(GuestCpuState& c);
void ipx_match_wanted(GuestCpuState& c);
void ipx_mark_visitor(GuestCpuState& c);

void sap_advertise(GuestCpuState& c);
void sap_stop_advertising(GuestCpuState& c);
void sap_search(GuestCpuState& c);
void sap_stop_search(GuestCpuState& c);
void sap_announce_now(GuestCpuState& c);
void sap_post_request(GuestCpuState& c);
void sap_thread(GuestCpuState& c);
void sap_open_socket(GuestCpuState& c);
void sap_announce(GuestCpuState& c);
void sap_answer_query(GuestCpuState& c);
void sap_send_query(GuestCpuState& c);
void sap_take_response(GuestCpuState& c);
void sap_is_query(GuestCpuState& c);
void sap_is_response(GuestCpuState& c);
