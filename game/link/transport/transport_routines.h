#pragma once
// The network library's first layer: packet lists, the network log and the registry of
// transports. None of these routines has an entry address in the program image: they live in
// the link transports' placed-code block (host/runtime/placement.h) and are reached through the
// dispatch table like every other routine.
#include <cstdint>

#include "host/runtime/cpu_state.h"
#include "host/runtime/placement.h"

// ---- packet lists (stack arguments, the list first; caller removes) ----
constexpr uint32_t kXportListInit = placed_routine(kPlacedCodeLinkTransport, 0);        // list, key routine, context
constexpr uint32_t kXportListDestroy = placed_routine(kPlacedCodeLinkTransport, 1);     // list
constexpr uint32_t kXportListPushFront = placed_routine(kPlacedCodeLinkTransport, 2);   // list, item
constexpr uint32_t kXportListPushBack = placed_routine(kPlacedCodeLinkTransport, 3);    // list, item
constexpr uint32_t kXportListPopFront = placed_routine(kPlacedCodeLinkTransport, 4);    // list; item or 0
constexpr uint32_t kXportListPopBack = placed_routine(kPlacedCodeLinkTransport, 5);     // list; item or 0
constexpr uint32_t kXportListInsertSorted = placed_routine(kPlacedCodeLinkTransport, 6);  // list, item
constexpr uint32_t kXportListRemove = placed_routine(kPlacedCodeLinkTransport, 7);      // list, item; 1 or 0
constexpr uint32_t kXportListCount = placed_routine(kPlacedCodeLinkTransport, 8);       // list; count
constexpr uint32_t kXportListIndexOf = placed_routine(kPlacedCodeLinkTransport, 9);     // list, item; position or -1
constexpr uint32_t kXportListFirstKey = placed_routine(kPlacedCodeLinkTransport, 10);   // list; key or -1
constexpr uint32_t kXportListFirstKeyOrZero = placed_routine(kPlacedCodeLinkTransport, 11);  // list; key or 0
constexpr uint32_t kXportListItemAt = placed_routine(kPlacedCodeLinkTransport, 12);     // list, n; item or 0
constexpr uint32_t kXportListFindMatch = placed_routine(kPlacedCodeLinkTransport, 13);  // list, predicate, arg
constexpr uint32_t kXportListFindKey = placed_routine(kPlacedCodeLinkTransport, 14);    // list, key; item or 0
constexpr uint32_t kXportListTakeMatch = placed_routine(kPlacedCodeLinkTransport, 15);  // list, predicate, arg
constexpr uint32_t kXportListTakeAt = placed_routine(kPlacedCodeLinkTransport, 16);     // list, n; item or 0
constexpr uint32_t kXportListTakeAfter = placed_routine(kPlacedCodeLinkTransport, 17);  // list, link word, n
constexpr uint32_t kXportListTakeKey = placed_routine(kPlacedCodeLinkTransport, 18);    // list, key; item or 0
constexpr uint32_t kXportListForEach = placed_routine(kPlacedCodeLinkTransport, 19);    // list, visitor, arg
constexpr uint32_t kXportListForEachLocked = placed_routine(kPlacedCodeLinkTransport, 20);  // list, visitor, arg
// The default key routine: stack (item, context); answers the item's own address.
constexpr uint32_t kSysKeyIdentity = placed_routine(kPlacedCodeLinkTransport, 21);

// ---- network log (stack arguments; caller removes) ----
// text, code pointer, data, length, alert, channel; 1 when the log is on.
constexpr uint32_t kXportLog = placed_routine(kPlacedCodeLinkTransport, 32);
// file name; writes the ring, stops the log, frees the ring; 1 when the file was opened.
constexpr uint32_t kXportLogDump = placed_routine(kPlacedCodeLinkTransport, 33);
// capacity in records; gives the log a fresh ring (nothing in the program calls it).
constexpr uint32_t kXportLogStart = placed_routine(kPlacedCodeLinkTransport, 34);

// ---- registry of transports ----
constexpr uint32_t kXportRegistryAppend = placed_routine(kPlacedCodeLinkTransport, 48);  // TransportType

// PacketList, 28 bytes.
constexpr uint32_t kPacketListCount = 0;
constexpr uint32_t kPacketListFlags = 4;  // bit 0: changed
constexpr uint32_t kPacketListHead = 8;
constexpr uint32_t kPacketListTail = 12;
constexpr uint32_t kPacketListKeyRoutine = 16;
constexpr uint32_t kPacketListKeyContext = 20;
constexpr uint32_t kPacketListMutex = 24;
constexpr uint32_t kPacketListBytes = 28;
constexpr uint32_t kPacketListChanged = 1;

void xport_list_init(GuestCpuState& c);
void xport_list_destroy(GuestCpuState& c);
void xport_list_push_front(GuestCpuState& c);
void xport_list_push_back(GuestCpuState& c);
void xport_list_pop_front(GuestCpuState& c);
void xport_list_pop_back(GuestCpuState& c);
void xport_list_insert_sorted(GuestCpuState& c);
void xport_list_remove(GuestCpuState& c);
void xport_list_count(GuestCpuState& c);
void xport_list_index_of(GuestCpuState& c);
void xport_list_first_key(GuestCpuState& c);
void xport_list_first_key_or_zero(GuestCpuState& c);
void xport_list_item_at(GuestCpuState& c);
void xport_list_find_match(GuestCpuState& c);
void xport_list_find_key(GuestCpuState& c);
void xport_list_take_match(GuestCpuState& c);
void xport_list_take_at(GuestCpuState& c);
void xport_list_take_after(GuestCpuState& c);
void xport_list_take_key(GuestCpuState& c);
void xport_list_for_each(GuestCpuState& c);
void xport_list_for_each_locked(GuestCpuState& c);
void sys_key_identity(GuestCpuState& c);

// NetLogRecord, 64 bytes.
constexpr uint32_t kNetLogTick = 0;
constexpr uint32_t kNetLogCode = 4;
constexpr uint32_t kNetLogDataLength = 8;
constexpr uint32_t kNetLogChannel = 9;
constexpr uint32_t kNetLogFlags = 10;
constexpr uint32_t kNetLogArea = 11;
constexpr uint32_t kNetLogAreaBytes = 53;
constexpr uint32_t kNetLogRecordBytes = 64;
constexpr uint32_t kNetLogFlagText = 1;
constexpr uint32_t kNetLogFlagCode = 2;
constexpr uint32_t kNetLogFlagData = 4;
constexpr uint32_t kNetLogFlagAlert = 8;

void xport_log(GuestCpuState& c);
void xport_log_dump(GuestCpuState& c);
void xport_log_start(GuestCpuState& c);

// TransportDescriptor, 40 bytes: seven routines on a ChannelEndpoint and three numbers.
constexpr uint32_t kDescriptorOpen = 0;
constexpr uint32_t kDescriptorClose = 4;
constexpr uint32_t kDescriptorAlive = 8;
constexpr uint32_t kDescriptorRoom = 12;
constexpr uint32_t kDescriptorPending = 16;
constexpr uint32_t kDescriptorRead = 20;
constexpr uint32_t kDescriptorWrite = 24;
constexpr uint32_t kDescriptorPacketSize = 28;    // 0 = no limit
constexpr uint32_t kDescriptorLeastMessage = 32;
constexpr uint32_t kDescriptorFlags = 36;         // first byte only
constexpr uint32_t kDescriptorBytes = 40;
constexpr uint32_t kDescriptorIntact = 1;         // flag: no checksum needed
constexpr uint32_t kDescriptorPackets = 4;        // flag: packet boundaries kept
constexpr uint32_t kDescriptorRoutineCount = 7;
// The two descriptors the program image holds.
constexpr uint32_t kModemDescriptor = 0x4C7ACC;
constexpr uint32_t kSerDescriptor = 0x4C7AF4;

// TransportType, 96 bytes: name, identifier and nineteen routine slots.
constexpr uint32_t kTransportName = 0;
constexpr uint32_t kTransportId = 4;  // 16 bytes
constexpr uint32_t kTransportAvailable = 20;
constexpr uint32_t kTransportStart = 24;
constexpr uint32_t kTransportStop = 28;
constexpr uint32_t kTransportOpen = 32;
constexpr uint32_t kTransportClose = 36;
constexpr uint32_t kTransportPort = 40;
constexpr uint32_t kTransportAdvertise = 44;
constexpr uint32_t kTransportStopAdvertising = 48;
constexpr uint32_t kTransportSearch = 52;
constexpr uint32_t kTransportStopSearch = 56;
constexpr uint32_t kTransportSlot0 = 60;        // may be 0
constexpr uint32_t kTransportSameAddress = 64;
constexpr uint32_t kTransportOwnAddress = 68;
constexpr uint32_t kTransportConnect = 72;      // may be 0
constexpr uint32_t kTransportCanSend = 76;
constexpr uint32_t kTransportPending = 80;
constexpr uint32_t kTransportSend = 84;
constexpr uint32_t kTransportReceive = 88;
constexpr uint32_t kTransportMarkCurrent = 92;
constexpr uint32_t kTransportBytes = 96;
constexpr uint32_t kTransportIdBytes = 16;
constexpr uint32_t kTransportSlotCount = 19;

static_assert(kDescriptorRoutineCount * 4 == kDescriptorPacketSize);
static_assert(kSerDescriptor - kModemDescriptor == kDescriptorBytes, "the image's two descriptors lie back to back");
static_assert(kTransportAvailable + 4 * kTransportSlotCount == kTransportBytes);
static_assert(kTransportMarkCurrent + 4 == kTransportBytes);

void xport_registry_append(GuestCpuState& c);
