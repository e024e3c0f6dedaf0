#pragma once
// The game's IPX datagram sockets (socket library "wsock32"), carried over the LAN transport.
//
// Eight sockets, guest handles 512, 516, ..., 540. Every call runs on the guest thread that holds
// the guest lock; blocking receives and selects wait on the guest scheduler.
#include <cstdint>

#include "devices/net/ipx_datagram.h"
#include "host/win32/exports.h"

constexpr uint32_t kIpxSocketSlots = 8;
constexpr uint32_t kIpxSocketHandleFirst = 512;
constexpr uint32_t kIpxSocketHandleLast = kIpxSocketHandleFirst + 4 * (kIpxSocketSlots - 1);  // 540
constexpr uint32_t kIpxQueueEntries = 64;
constexpr uint32_t kIpxSocketError = 0xFFFFFFFF;  // SOCKET_ERROR, INVALID_SOCKET
constexpr uint16_t kIpxDynamicFirst = 0x4000;
constexpr uint16_t kIpxDynamicLast = 0x7FFF;

// Winsock errors the calls set.
constexpr uint32_t kWsaEintr = 10004;
constexpr uint32_t kWsaEfault = 10014;
constexpr uint32_t kWsaEinval = 10022;
constexpr uint32_t kWsaEmfile = 10024;
constexpr uint32_t kWsaEwouldblock = 10035;
constexpr uint32_t kWsaEnotsock = 10038;
constexpr uint32_t kWsaEmsgsize = 10040;
constexpr uint32_t kWsaEafnosupport = 10047;
constexpr uint32_t kWsaEaddrinuse = 10048;
constexpr uint32_t kWsaEnetdown = 10050;

constexpr uint32_t kAfIpx = 6;
constexpr uint32_t kSockDgram = 2;
constexpr uint32_t kFionread = 0x4004667F;
constexpr uint32_t kFionbio = 0x8004667E;

// Guest SOCKADDR_IPX: family (2), network (4, always 0 here), node (6), socket number (2).
constexpr uint32_t kIpxSockaddrBytes = 14;
constexpr uint32_t kWsaDataBytes = 400;
constexpr uint32_t kGuestFdSetCapacity = 64;  // fd_set: a count word and 64 handles

struct IpxQueueEntry {
  uint8_t source_node[kIpxNodeBytes];
  uint8_t source_socket[2];  // network order
  uint16_t length;
  uint8_t payload[kIpxPayloadMax];
};

struct IpxSocket {
  int32_t in_use;
  int32_t bound;
  int32_t non_blocking;  // 0 at creation: sockets block
  uint8_t socket_number[2];  // as in an IPX address (network order)
  int32_t queue_head;
  int32_t queue_count;
  IpxQueueEntry queue[kIpxQueueEntries];
  uint32_t generation;  // rises at every close, so a waiter notices its socket was replaced
};

extern IpxSocket ipx_sockets[kIpxSocketSlots];
extern uint32_t ipx_last_error;       // read by WSAGetLastError; 0 at start
extern uint16_t ipx_dynamic_counter;  // next dynamic socket number; 0x4000 at start

// The slot a guest handle names (512..540, a multiple of 4, in use), or nullptr.
IpxSocket* ipx_socket_of(uint32_t handle);
// The first slot in slot order that is in use, bound and has `socket_number`, or nullptr.
IpxSocket* ipx_socket_bound_to(const uint8_t socket_number[2]);
// Sets the in-use and bound flags together; keeps the main thread's view (ipx_sockets_bound_mask)
// in step.
void ipx_socket_set_flags(IpxSocket* s, int32_t in_use, int32_t bound);
// Bit i set while slot i is in use and bound; safe to read from any thread.
uint32_t ipx_sockets_bound_mask();

// The trace lines of the socket calls and of the transport.
bool ipx_trace_on();
void ipx_trace_set(bool on);

// The emulated socket calls (stdcall; `args` is the guest address of the first argument word).
uint32_t ipx_wsa_startup(uint32_t args);
uint32_t ipx_wsa_cleanup(uint32_t args);
uint32_t ipx_wsa_get_last_error(uint32_t args);
uint32_t ipx_call_socket(uint32_t args);
uint32_t ipx_call_closesocket(uint32_t args);
uint32_t ipx_call_setsockopt(uint32_t args);
uint32_t ipx_call_bind(uint32_t args);
uint32_t ipx_call_getsockname(uint32_t args);
uint32_t ipx_call_ioctlsocket(uint32_t args);
uint32_t ipx_call_sendto(uint32_t args);
uint32_t ipx_call_recvfrom(uint32_t args);
uint32_t ipx_call_select(uint32_t args);

// The socket table's row for an import name of DLL "wsock32" (ordinals already turned into names),
// or nullptr. Reads KVR_IPXTRACE: set to anything, it turns the trace lines on.
const EmuExport* ipx_api_lookup(const char* name);

// Tests: frees every socket and returns the last error and the counter to their start values.
void ipx_sockets_reset();
