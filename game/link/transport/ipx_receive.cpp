// The IPX transport's receive side: the socket drained into 64 fixed buffers, a queue in arrival
// order from which the session code takes messages by kind and sender, and the marking of waiting
// messages as current so that they are never discarded as stale.
#include <cstdint>

#include "game/link/transport/ipx_calls.h"
#include "game/link/transport/ipx_neighbours.h"
#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kWouldBlock = 10035;

// IpxMatchKey, the argument of the queue's predicate and visitor (a local of the caller).
constexpr uint32_t kMatchNow = 0;      // tick count of the receive call
constexpr uint32_t kMatchKind = 4;     // the wanted kind
constexpr uint32_t kMatchAddress = 8;  // the wanted sender's IpxAddress, 0 = anyone
constexpr uint32_t kMatchKeyBytes = 12;

uint32_t read_be32(uint32_t at) {
  return static_cast<uint32_t>(guest_r8(at)) << 24 | static_cast<uint32_t>(guest_r8(at + 1)) << 16 |
         static_cast<uint32_t>(guest_r8(at + 2)) << 8 | guest_r8(at + 3);
}

// A message nobody marked current that has waited more than kIpxStaleTicks: a peer's data that no
// reader asks for would otherwise hold its buffer for ever, and once all 64 are held nothing more
// is received.
bool message_stale(uint32_t message, uint32_t now) {
  const uint32_t stamp = guest_r32(message + kIpxMsgStamp);
  return stamp != 0 && static_cast<int32_t>(now - stamp) > kIpxStaleTicks;
}

bool message_from(uint32_t message, uint32_t address) {
  return address == 0 || ipx_nodes_and_ports_equal(message + kIpxMsgSender, address);
}

uint32_t queue_of(uint32_t handle) { return handle + kIpxHandleQueue; }
uint32_t free_list_of(uint32_t handle) { return handle + kIpxHandleFreeList; }
}  // namespace

void ipx_receive_one(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t socket = c.eax;
  const uint32_t message = c.edx;
  GuestFrame frame(c, 20);
  const uint32_t sender = frame.at(0);
  const uint32_t sender_length = frame.at(16);
  guest_w32(sender_length, kSaIpxBytes);
  call_args(c, kThreadLockMutex, kIpxReceiveOne, {guest_r32(kDispMutex)});
  const uint32_t length = ipx_wsock_call(c, "recvfrom", kIpxReceiveOne,
                                         {socket, message + kIpxMsgDatagram, kIpxDatagramBytes, 0, sender, sender_length});
  call_args(c, kThreadUnlockMutex, kIpxReceiveOne, {guest_r32(kDispMutex)});
  guest_w32(message + kIpxMsgLength, length);
  guest_w32(message + kIpxMsgStamp, call_args(c, kTickNow, kIpxReceiveOne, {}));
  const uint32_t kind = read_be32(message + kIpxMsgDatagram);
  guest_w32(message + kIpxMsgKind, kind);
  uint32_t answer = 0;
  if (kind != 0 && static_cast<int32_t>(length) > 3 && guest_r32(sender_length) == kSaIpxBytes) {
    c.eax = sender;
    c.edx = message + kIpxMsgSender;
    call(c, kIpxSockaddrToAddress, kIpxReceiveOne);
    ipx_log_message(c, kIpxReceiveOne, kIpxLogReceived, message + kIpxMsgDatagram, length);
    answer = 1;
  } else {
    if (length != 0) {
      const uint32_t code = ipx_wsock_call(c, "WSAGetLastError", kIpxReceiveOne, {});
      if (code != kWouldBlock) ipx_log_code(c, kIpxReceiveOne, kIpxLogReceiveFailed, code, 1);
    }
    guest_w32(message + kIpxMsgLength, 0);
    guest_w32(message + kIpxMsgKind, 0);
  }
  c.eax = answer;
  ret(c);
}

// Stack (message, key): the message may be taken by a receive that wants the key's kind from the
// key's sender: it is stale, of another kind, or of that kind from that sender.
void ipx_match_wanted(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t message = arg<0>(c);
  const uint32_t key = arg<1>(c);
  const bool stale = message_stale(message, guest_r32(key + kMatchNow));
  const bool same_kind = guest_r32(message + kIpxMsgKind) == guest_r32(key + kMatchKind);
  c.eax = (stale || !same_kind || message_from(message, guest_r32(key + kMatchAddress))) ? 1 : 0;
  ret(c);
}

// Stack (message, key): a message of the key's kind (from the key's sender when one is given) is
// marked current. Answers 1: the walk goes on.
void ipx_mark_visitor(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t message = arg<0>(c);
  const uint32_t key = arg<1>(c);
  if (guest_r32(message + kIpxMsgKind) == guest_r32(key + kMatchKind) &&
      message_from(message, guest_r32(key + kMatchAddress))) {
    guest_w32(message + kIpxMsgStamp, 0);
  }
  c.eax = 1;
  ret(c);
}

void ipx_receive(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t address = c.edx;
  const uint32_t kind_address = c.ebx;
  const uint32_t buffer = c.ecx;
  const int32_t capacity = arg<0, int32_t>(c);

  // Drain the socket into the free buffers.
  uint32_t free_buffer = call_args(c, kXportListPopFront, kIpxReceive, {free_list_of(h)});
  while (free_buffer != 0) {
    c.eax = guest_r32(h + kIpxHandleSocket);
    c.edx = free_buffer;
    call(c, kIpxReceiveOne, kIpxReceive);
    if (c.eax == 0) {
      call_args(c, kXportListPushFront, kIpxReceive, {free_list_of(h), free_buffer});
      break;
    }
    call_args(c, kXportListPushBack, kIpxReceive, {queue_of(h), free_buffer});
    free_buffer = call_args(c, kXportListPopFront, kIpxReceive, {free_list_of(h)});
    guest_loop_tick();
  }

  GuestFrame frame(c, kMatchKeyBytes);
  const uint32_t key = frame.at(0);
  const uint32_t now = call_args(c, kTickNow, kIpxReceive, {});
  guest_w32(key + kMatchNow, now);
  guest_w32(key + kMatchKind, guest_r32(kind_address));
  guest_w32(key + kMatchAddress, address);
  uint32_t answer = 0;
  for (;;) {
    const uint32_t message = call_args(c, kXportListTakeMatch, kIpxReceive, {queue_of(h), kIpxMatchWanted, key});
    if (message == 0) {
      guest_w32(kind_address, 0);
      break;
    }
    if (message_stale(message, now)) {
      ipx_log_message(c, kIpxReceive, kIpxLogStale, message + kIpxMsgDatagram, guest_r32(message + kIpxMsgLength));
      call_args(c, kXportListPushFront, kIpxReceive, {free_list_of(h), message});
      guest_loop_tick();
      continue;
    }
    int32_t n = guest_rs32(message + kIpxMsgLength) - static_cast<int32_t>(kIpxKindBytes);
    if (n < 0) n = 0;
    if (n > capacity) n = capacity < 0 ? 0 : capacity;
    if (address != 0) {
      for (uint32_t i = 0; i < kIpxAddressBytes; ++i) guest_w8(address + i, guest_r8(message + kIpxMsgSender + i));
    }
    guest_w32(kind_address, guest_r32(message + kIpxMsgKind));
    for (uint32_t i = 0; i < static_cast<uint32_t>(n); ++i) {
      guest_w8(buffer + i, guest_r8(message + kIpxMsgDatagram + kIpxKindBytes + i));
    }
    ipx_log_message(c, kIpxReceive, kIpxLogDelivered, message + kIpxMsgDatagram, guest_r32(message + kIpxMsgLength));
    call_args(c, kXportListPushFront, kIpxReceive, {free_list_of(h), message});
    answer = static_cast<uint32_t>(n);
    break;
  }
  c.eax = answer;
  ret(c);
}

void ipx_mark_current(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t address = c.edx;
  const uint32_t kind = c.ebx;
  GuestFrame frame(c, kMatchKeyBytes);
  const uint32_t key = frame.at(0);
  guest_w32(key + kMatchNow, 0);
  guest_w32(key + kMatchKind, kind);
  guest_w32(key + kMatchAddress, address);
  ipx_log_code(c, kIpxMarkCurrent, kIpxLogMarked, kind, 0);
  call_args(c, kXportListForEachLocked, kIpxMarkCurrent, {queue_of(h), kIpxMarkVisitor, key});
  c.eax = 1;
  ret(c);
}
