// The IPX connection type: the socket library's start and stop, one non-blocking IPX datagram
// socket per transport handle, one session message per datagram, the own address and the hand-over
// of advertising and searching to the datagram module.
#include <cstdint>

#include "game/link/transport/ipx_calls.h"
#include "game/link/transport/ipx_neighbours.h"
#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
constexpr uint32_t kSolSocket = 0xFFFF;
constexpr uint32_t kSoBroadcast = 0x20;
constexpr uint32_t kIpxPtype = 0x4000;
constexpr uint32_t kIpxFilterPtype = 0x4001;
constexpr uint32_t kIpxReceiveBroadcast = 0x400F;
constexpr uint32_t kIpxProtocol = 1000;
constexpr uint32_t kSockDatagram = 2;
constexpr uint32_t kIoctlNonBlocking = 0x8004667E;
constexpr uint32_t kIoctlReadable = 0x4004667F;
// Version 1.1, with the major and minor numbers in one byte each.
constexpr uint32_t kWinsockVersion = 0x0101;
constexpr uint32_t kWsaDataBytes = 400;
constexpr uint32_t kDefaultDatagram = 8192;
// The offset follows from the WSADATA layout: two 16-bit versions make 4 bytes, the texts of 257
// and 129 bytes lead to 390, and the 16-bit socket count there puts this field at 392.
constexpr uint32_t kWsaDataMaxDatagram = 392;  // iMaxUdpDg, 16-bit

// An option call's or ioctl's failure goes into the library's error word; the open goes on.
void open_note_failure(GuestCpuState& c, uint32_t result) {
  // Takes the call's result so that open can wrap a socket call in it. WSAGetLastError must come
  // straight after the failed call, before another socket call can change the code.
  if (result != kSocketError) return;
  const uint32_t code = ipx_wsock_call(c, "WSAGetLastError", kIpxOpen, {});
  call_args(c, kDiagSetError, kIpxOpen, {code});
}

// closesocket; a failure is logged with its code.
void close_socket_logged(GuestCpuState& c, uint32_t socket, uint32_t from) {
  if (ipx_wsock_call(c, "closesocket", from, {socket}) != kSocketError) return;
  const uint32_t code = ipx_wsock_call(c, "WSAGetLastError", from, {});
  ipx_log_code(c, from, kIpxLogCloseFailed, code, 1);
}

uint32_t handle_socket(uint32_t handle) { return guest_r32(handle + kIpxHandleSocket); }
}  // namespace

// Writes 1 and 0 through the two pointers and answers 1 without probing anything; whether IPX
// works was settled when xport_register_ipx opened a trial socket.
void ipx_available(GuestCpuState& c) {
  KeepRegisters keep(c);
  guest_w32(c.eax, 1);
  guest_w32(c.edx, 0);
  c.eax = 1;
  ret(c);
}

// Answers the largest datagram size, with 0 meaning that the library did not start. A library that
// starts but reports 0 therefore gets the default of 8192, or success would look like failure.
void ipx_start(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kWsaDataBytes);
  const uint32_t data = frame.at(0);
  uint32_t answer = 0;
  if (ipx_wsock_call(c, "WSAStartup", kIpxStart, {kWinsockVersion, data}) == 0) {
    answer = guest_r16(data + kWsaDataMaxDatagram);
    if (answer == 0) answer = kDefaultDatagram;
  }
  c.eax = answer;
  ret(c);
}

// Winsock counts its starts, so each successful ipx_start needs one ipx_stop.
void ipx_stop(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = ipx_wsock_call(c, "WSACleanup", kIpxStop, {}) == 0 ? 1 : 0;
  ret(c);
}

// Makes a handle with its message buffers and a bound, non-blocking socket, and answers the handle
// or 0. Port 0 leaves the choice of the socket number to the stack.
void ipx_open(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t port = c.eax & 0xFFFF;
  const uint32_t h = call_args(c, kMemAlloc, kIpxOpen, {kIpxHandleName, kIpxHandleBytes, guest_r32(kSessMemoryFlags)});
  call_args(c, kMemClear, kIpxOpen, {h, kIpxHandleBytes});
  call_args(c, kXportListInit, kIpxOpen, {h + kIpxHandleFreeList, 0, 0});
  call_args(c, kXportListInit, kIpxOpen, {h + kIpxHandleQueue, 0, 0});
  // The buffers are part of the handle's own block: buffer i starts kIpxMessageBytes * i after
  // kIpxHandleBuffers, and all of them begin on the free list.
  for (uint32_t i = 0; i < kIpxBufferCount; ++i) {
    call_args(c, kXportListPushFront, kIpxOpen, {h + kIpxHandleFreeList, h + kIpxHandleBuffers + kIpxMessageBytes * i});
    guest_loop_tick();
  }
  const uint32_t socket = ipx_wsock_call(c, "socket", kIpxOpen, {kIpxFamily, kSockDatagram, kIpxProtocol});
  guest_w32(h + kIpxHandleSocket, socket);
  ipx_log_code(c, kIpxOpen, kIpxLogOpen, socket, 0);

  bool opened = false;
  if (socket != kSocketError) {
    GuestFrame frame(c, 24);
    const uint32_t value = frame.at(0);
    const uint32_t length = frame.at(4);
    const uint32_t address = frame.at(8);
    guest_w32(value, 0);
    for (uint32_t option : {kSoBroadcast, kIpxPtype, kIpxFilterPtype, kIpxReceiveBroadcast}) {
      open_note_failure(c, ipx_wsock_call(c, "setsockopt", kIpxOpen, {socket, kSolSocket, option, value, 4}));
    }
    // From here on calls on this socket return at once instead of waiting for traffic.
    guest_w32(value, 1);
    open_note_failure(c, ipx_wsock_call(c, "ioctlsocket", kIpxOpen, {socket, kIoctlNonBlocking, value}));
    call_args(c, kMemClear, kIpxOpen, {address, kSaIpxBytes});
    guest_w16(address + kSaIpxFamily, kIpxFamily);
    guest_w16(address + kSaIpxPort, ipx_wsock_call(c, "htons", kIpxOpen, {port}) & 0xFFFF);
    if (ipx_wsock_call(c, "bind", kIpxOpen, {socket, address, kSaIpxBytes}) == 0) {
      // getsockname supplies the network, node and port really in use, which a zero address and
      // port leave open at bind. An answer of any other length counts as a failed open.
      guest_w32(length, kSaIpxBytes);
      if (ipx_wsock_call(c, "getsockname", kIpxOpen, {socket, address, length}) == 0 &&
          guest_r32(length) == kSaIpxBytes) {
        c.eax = address;
        c.edx = h + kIpxHandleOwnAddress;
        call(c, kIpxSockaddrToAddress, kIpxOpen);
        // The port is kept in network order, as it stands in the address; ipx_port turns it round
        // and ipx_send uses it as it is.
        guest_w16(h + kIpxHandlePort, guest_r16(h + kIpxHandleOwnAddress + kIpxAddrPort));
        opened = true;
      }
    } else {
      open_note_failure(c, kSocketError);
    }
  }
  // The failure is logged before the clean-up. The socket is closed only if one was made, and the
  // handle block is freed in either case.
  if (!opened) {
    ipx_log_code(c, kIpxOpen, kIpxLogOpenFailed, socket, 1);
    if (socket != kSocketError) close_socket_logged(c, socket, kIpxOpen);
    call_args(c, kMemFree, kIpxOpen, {h});
  }
  c.eax = opened ? h : 0;
  ret(c);
}

// The log line comes first because it reads the socket from the handle. Both list heads lie inside
// the handle's block, so the lists are destroyed before it is freed.
void ipx_close(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  ipx_log_code(c, kIpxClose, kIpxLogClose, handle_socket(h), 0);
  close_socket_logged(c, handle_socket(h), kIpxClose);
  call_args(c, kXportListDestroy, kIpxClose, {h + kIpxHandleFreeList});
  call_args(c, kXportListDestroy, kIpxClose, {h + kIpxHandleQueue});
  call_args(c, kMemFree, kIpxClose, {h});
  c.eax = 1;
  ret(c);
}

void ipx_port(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  // Converts the stored network order to a plain number: bytes 0x40 0x01 give 0x4001.
  c.eax = static_cast<uint32_t>(guest_r8(h + kIpxHandlePort)) << 8 | guest_r8(h + kIpxHandlePort + 1);
  ret(c);
}

// Advertises the handle's own address under the key in edx, with the handle as owner. The socket
// address can live in this frame because sap_advertise copies it into its request. The answer is
// the one sap_advertise leaves in eax.
void ipx_advertise(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t key = c.edx;
  GuestFrame frame(c, 16);
  c.eax = h + kIpxHandleOwnAddress;
  c.edx = frame.at(0);
  call(c, kIpxAddressToSockaddr, kIpxAdvertise);
  c.eax = h;
  c.edx = frame.at(0);
  c.ebx = key;
  call(c, kSapAdvertise, kIpxAdvertise);
  ret(c);
}

// No handle is consulted: the datagram module holds one advertisement for the whole program, so
// this stops it whichever handle started it.
void ipx_stop_advertising(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kSapStopAdvertising, kIpxStopAdvertising);
  ret(c);
}

// The handle goes along as the owner of the search, and sap_take_response later passes it to
// ipx_report_server, so it must stay open until the search is stopped.
void ipx_search(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t key = c.edx;
  GuestFrame frame(c, 16);
  c.eax = h + kIpxHandleOwnAddress;
  c.edx = frame.at(0);
  call(c, kIpxAddressToSockaddr, kIpxSearch);
  c.eax = h;
  c.edx = frame.at(0);
  c.ebx = key;
  call(c, kSapSearch, kIpxSearch);
  ret(c);
}

void ipx_stop_search(GuestCpuState& c) {
  KeepRegisters keep(c);
  call(c, kSapStopSearch, kIpxStopSearch);
  ret(c);
}

// The two addresses come in edx and ebx; eax is not read.
void ipx_same_address(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = ipx_nodes_and_ports_equal(c.edx, c.ebx) ? 1 : 0;
  ret(c);
}

void ipx_own_address(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t destination = c.edx;
  for (uint32_t i = 0; i < kIpxAddressBytes; ++i) {
    guest_w8(destination + i, guest_r8(h + kIpxHandleOwnAddress + i));
  }
  c.eax = 1;
  ret(c);
}

void ipx_can_send(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = 1;
  ret(c);
}

// Messages already queued on the handle answer the question without a socket call. Otherwise the
// socket is asked how many bytes are readable; a failed call is logged and answers 0.
void ipx_pending(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  uint32_t answer = 0;
  if (call_args(c, kXportListCount, kIpxPending, {h + kIpxHandleQueue}) != 0) {
    answer = 1;
  } else {
    GuestFrame frame(c, 4);
    guest_w32(frame.at(0), 0);
    if (ipx_wsock_call(c, "ioctlsocket", kIpxPending, {handle_socket(h), kIoctlReadable, frame.at(0)}) == kSocketError) {
      ipx_log_code(c, kIpxPending, kIpxLogPendingFailed, ipx_wsock_call(c, "WSAGetLastError", kIpxPending, {}), 1);
    } else {
      answer = guest_r32(frame.at(0)) != 0 ? 1 : 0;
    }
  }
  c.eax = answer;
  ret(c);
}

void ipx_send(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t destination = c.edx;
  const uint32_t kind = c.ebx;
  const uint32_t body = c.ecx;
  int32_t n = arg<0, int32_t>(c);
  // A longer body is cut to kIpxBodyMax so that it fits the frame. The success test at the end
  // compares with the cut length, so a shortened message that goes out still answers 1.
  if (n > static_cast<int32_t>(kIpxBodyMax)) n = static_cast<int32_t>(kIpxBodyMax);

  GuestFrame frame(c, kIpxDatagramBytes + 4 + 16);
  const uint32_t datagram = frame.at(0);
  const uint32_t address = frame.at(kIpxDatagramBytes + 4);
  call_args(c, kMemPutBe, kIpxSend, {datagram, kind, kIpxKindBytes});
  call_args(c, kMemMove, kIpxSend, {body, datagram + kIpxKindBytes, static_cast<uint32_t>(n)});
  if (destination != 0) {
    c.eax = destination;
    c.edx = address;
    call(c, kIpxAddressToSockaddr, kIpxSend);
  } else {
    // Without a destination the message is broadcast to the handle's own port number, so it
    // reaches machines that opened the same one. The stored port is in network order and needs no
    // htons.
    c.eax = guest_r16(h + kIpxHandlePort);
    c.edx = address;
    call(c, kIpxBroadcastSockaddr, kIpxSend);
  }
  const uint32_t whole = static_cast<uint32_t>(n) + kIpxKindBytes;
  call_args(c, kThreadLockMutex, kIpxSend, {guest_r32(kDispMutex)});
  const uint32_t sent = ipx_wsock_call(c, "sendto", kIpxSend, {handle_socket(h), datagram, whole, 0, address, kSaIpxBytes});
  call_args(c, kThreadUnlockMutex, kIpxSend, {guest_r32(kDispMutex)});
  if (sent == kSocketError) {
    ipx_log_code(c, kIpxSend, kIpxLogSendFailed, ipx_wsock_call(c, "WSAGetLastError", kIpxSend, {}), 1);
  } else {
    ipx_log_message(c, kIpxSend, kIpxLogSent, datagram, sent);
  }
  // Success means that the whole datagram, kind and body, was accepted; an error or a shorter
  // count answers 0.
  c.eax = sent == whole ? 1 : 0;
  ret(c);
}

// Called by the search for each matching entry: sends the server a message of kind kIpxKindSrv
// whose body is the searched key. A key "ABC" gives n = 3 and a body of 4 bytes, and a full key of
// kSapKeyBytes characters still leaves room in the frame for the NUL.
void ipx_report_server(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t h = c.eax;
  const uint32_t sockaddr = c.edx;
  const uint32_t key = c.ebx;
  GuestFrame frame(c, kIpxAddressBytes + kSapKeyBytes + 4);
  const uint32_t address = frame.at(0);
  const uint32_t text = frame.at(kIpxAddressBytes);
  c.eax = sockaddr;
  c.edx = address;
  call(c, kIpxSockaddrToAddress, kIpxReportServer);
  // The key of a search holds at most 48 characters and need not end in a NUL there: the body
  // is the key as far as it goes, with one NUL after it.
  uint32_t n = 0;
  while (n < kSapKeyBytes && guest_r8(key + n) != 0) {
    guest_w8(text + n, guest_r8(key + n));
    ++n;
  }
  guest_w8(text + n, 0);
  c.eax = h;
  c.edx = address;
  c.ebx = kIpxKindSrv;
  c.ecx = text;
  // The first four arguments of kIpxSend travel in registers and the body length on the stack.
  call_args(c, kIpxSend, kIpxReportServer, {n + 1});
  ret(c);
}

// Appends the IPX record to the registry only if the library starts and a trial socket can be
// opened and closed. The record's name is replaced only then, and only by a non-zero eax.
void xport_register_ipx(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t name = c.eax;
  if (guest_r32(kIpxRegistered) == 0) {
    GuestFrame frame(c, kWsaDataBytes);
    if (ipx_wsock_call(c, "WSAStartup", kXportRegisterIpx, {kWinsockVersion, frame.at(0)}) == 0) {
      c.eax = 0;
      call(c, kIpxOpen, kXportRegisterIpx);
      if (const uint32_t h = c.eax; h != 0) {
        c.eax = h;
        call(c, kIpxClose, kXportRegisterIpx);
        call_args(c, kXportRegistryAppend, kXportRegisterIpx, {kIpxTransportType});
        if (name != 0) guest_w32(kIpxTransportType + kTransportName, name);
      }
      // Balances the WSAStartup above, whether or not the trial open worked.
      ipx_wsock_call(c, "WSACleanup", kXportRegisterIpx, {});
    }
    // Set after a failed trial too, so later calls do not repeat it and cannot append the record
    // twice.
    guest_w32(kIpxRegistered, 1);
  }
  ret(c);
}

// Drops the family word and copies network, node and port byte for byte, so the port stays in
// network order. ipx_address_to_sockaddr is the reverse and puts the family back.
void ipx_sockaddr_to_address(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t from = c.eax;
  const uint32_t to = c.edx;
  guest_w32(to + kIpxAddrNetwork, guest_r32(from + kSaIpxNetwork));
  for (uint32_t i = 0; i < 6; ++i) guest_w8(to + kIpxAddrNode + i, guest_r8(from + kSaIpxNode + i));
  guest_w16(to + kIpxAddrPort, guest_r16(from + kSaIpxPort));
  ret(c);
}

void ipx_address_to_sockaddr(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t from = c.eax;
  const uint32_t to = c.edx;
  guest_w16(to + kSaIpxFamily, kIpxFamily);
  guest_w32(to + kSaIpxNetwork, guest_r32(from + kIpxAddrNetwork));
  for (uint32_t i = 0; i < 6; ++i) guest_w8(to + kSaIpxNode + i, guest_r8(from + kIpxAddrNode + i));
  guest_w16(to + kSaIpxPort, guest_r16(from + kIpxAddrPort));
  ret(c);
}

// All ones in network and node address every machine. The port in eax must be in network order,
// because it is stored unchanged.
void ipx_broadcast_sockaddr(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const uint32_t port = c.eax & 0xFFFF;
  const uint32_t to = c.edx;
  guest_w16(to + kSaIpxFamily, kIpxFamily);
  guest_w32(to + kSaIpxNetwork, 0xFFFFFFFF);
  for (uint32_t i = 0; i < 6; ++i) guest_w8(to + kSaIpxNode + i, 0xFF);
  guest_w16(to + kSaIpxPort, port);
  ret(c);
}
