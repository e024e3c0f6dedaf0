// The IPX datagram module: a small agent of IPX service advertising on a guest thread of its own.
// A hosting machine announces its session under the game's service type (at once, then every 60
// seconds, and once more marked unreachable when it stops) and answers service queries; a
// searching machine sends one general query and reports every matching server it hears of to the
// session layer through its transport (a `srv` message to the server).
#include <cstdint>

#include "game/link/transport/ipx_calls.h"
#include "game/link/transport/ipx_neighbours.h"
#include "game/link/transport/ipx_stand_in.h"
#include "game/link/transport/ipx_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

namespace {
// The first two are the socket level and option that permit broadcast sends, and the third asks
// the IPX stack to deliver broadcasts as well; sap_open_socket switches both options on, because
// announcements and queries travel as broadcasts.
constexpr uint32_t kSapSolSocket = 0xFFFF;
constexpr uint32_t kSapSoBroadcast = 0x20;
constexpr uint32_t kSapReceiveBroadcast = 0x400F;
constexpr uint32_t kSapProtocol = 1000;
constexpr uint32_t kSapDatagram = 2;
// Packet types, the first big-endian word of a datagram. A reply carries the query's type plus one
// (see sap_answer_query), so a general query, 1, is answered with 2 and a nearest query, 3, with
// 4.
constexpr uint32_t kSapQueryGeneral = 1;
constexpr uint32_t kSapQueryNearest = 3;
constexpr uint32_t kSapResponseGeneral = 2;
constexpr uint32_t kSapQueryBytes = 4;
constexpr uint32_t kSapThreadLevel = 1;
constexpr uint32_t kSapSenderBytes = 16;

// Reads a 16-bit field in network order byte by byte, so neither the host's byte order nor the
// alignment matters: bytes 0x01 0x02 give 0x0102.
uint32_t sap_be16(uint32_t at) { return static_cast<uint32_t>(guest_r8(at)) << 8 | guest_r8(at + 1); }

void sap_copy(uint32_t to, uint32_t from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) guest_w8(to + i, guest_r8(from + i));
}

// The display mutex is held around the recvfrom in sap_thread and the sendto in sap_announce and
// sap_send_query, as ipx_send does. The thread gives it back before it hands a datagram on,
// because the handlers take it again for their own sends.
void sap_lock_display(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadLockMutex, from, {guest_r32(kDispMutex)});
}
void sap_unlock_display(GuestCpuState& c, uint32_t from) {
  call_args(c, kThreadUnlockMutex, from, {guest_r32(kDispMutex)});
}

// The broadcast address of the service-advertising socket, written at `to`.
void sap_broadcast_address(GuestCpuState& c, uint32_t to, uint32_t from) {
  // The port is in the low 16 bits of the answer. kIpxBroadcastSockaddr stores it as given, so it
  // has to be in network order already.
  c.eax = ipx_wsock_call(c, "htons", from, {kSapPort}) & 0xFFFF;
  c.edx = to;
  call(c, kIpxBroadcastSockaddr, from);
}

// A SapRequest in the caller's frame from the entry's registers (owner, socket address, key).
void sap_build_request(GuestCpuState& c, uint32_t request, uint32_t owner, uint32_t sockaddr, uint32_t key,
                       uint32_t from) {
  guest_w32(request + kSapReqOwner, owner);
  sap_copy(request + kSapReqSockaddr, sockaddr, kSaIpxBytes);
  // The key goes into a fixed field: one of kSapKeyBytes characters fills it and leaves no NUL, so
  // readers of the field must bound themselves by kSapKeyBytes.
  c.eax = request + kSapReqKey;
  c.edx = key;
  c.ebx = kSapKeyBytes;
  call(c, kRtStrncpy, from);
}

// Returns once the thread has taken the request or has ended, which is why `request` may lie in
// the caller's frame. The stop codes have no record and pass 0.
uint32_t sap_post(GuestCpuState& c, uint32_t code, uint32_t request, uint32_t from) {
  c.eax = code;
  c.edx = request;
  call(c, kSapPostRequest, from);
  return c.eax;
}
}  // namespace

// Takes the owner handle in eax, its socket address in edx and the key in ebx. A call while an
// advertisement runs answers 1 and leaves the running key and address in place; to change them,
// stop first.
void sap_advertise(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t owner = c.eax;
  const uint32_t sockaddr = c.edx;
  const uint32_t key = c.ebx;
  if (guest_r32(kSapAdvertising) != 0) {
    c.eax = 1;
  } else {
    GuestFrame frame(c, kSapRequestBytes + 2);
    sap_build_request(c, frame.at(0), owner, sockaddr, key, kSapAdvertise);
    c.eax = sap_post(c, kSapOpAdvertise, frame.at(0), kSapAdvertise);
  }
  ret(c);
}

// With nothing advertised this answers 0, whereas sap_stop_search answers 1 in the same position;
// in both cases no request is posted and no thread is started.
void sap_stop_advertising(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = guest_r32(kSapAdvertising) == 0 ? 0 : sap_post(c, kSapOpStopAdvertising, 0, kSapStopAdvertising);
  ret(c);
}

// Works as sap_advertise does, with a flag of its own, so a search and an advertisement can share
// the thread and its socket. The query goes out once per search; a server that starts later is
// heard through its own announcements.
void sap_search(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t owner = c.eax;
  const uint32_t sockaddr = c.edx;
  const uint32_t key = c.ebx;
  if (guest_r32(kSapSearching) != 0) {
    c.eax = 1;
  } else {
    GuestFrame frame(c, kSapRequestBytes + 2);
    sap_build_request(c, frame.at(0), owner, sockaddr, key, kSapSearch);
    c.eax = sap_post(c, kSapOpSearch, frame.at(0), kSapSearch);
  }
  ret(c);
}

void sap_stop_search(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = guest_r32(kSapSearching) == 0 ? 1 : sap_post(c, kSapOpStopSearch, 0, kSapStopSearch);
  ret(c);
}

// Broadcasts one announcement outside the thread's timetable, for the request record in eax; a
// non-zero edx marks it unreachable. sap_announce sends on kSapSocket, so the thread must have
// opened it beforehand.
void sap_announce_now(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t advertisement = c.eax;
  const uint32_t going_down = c.edx;
  GuestFrame frame(c, kSapSenderBytes);
  sap_broadcast_address(c, frame.at(0), kSapAnnounceNow);
  c.eax = advertisement;
  c.edx = frame.at(0);
  c.ebx = kSapResponseGeneral;
  c.ecx = going_down;
  call(c, kSapAnnounce, kSapAnnounceNow);
  ret(c);
}

// Hands one operation to the thread and waits for it. The mailbox, kSapPendingOp with
// kSapPendingRequest, has room for a single operation, so callers must not overlap. A missing
// thread is started first; a running one may be blocked in select and is woken by a datagram to
// its own socket. Answers 1 if kSapError is zero at the end, else 0.
void sap_post_request(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t code = c.eax;
  const uint32_t request = c.edx;
  // The operation is stored before the thread is created: sap_thread leaves its loop as soon as
  // nothing is advertised, searched or pending, so a new thread that found no operation would end
  // at once.
  guest_w32(kSapPendingOp, code);
  guest_w32(kSapPendingRequest, request);
  if (guest_r32(kSapSocket) == kSocketError) {
    // Cleared first, or the end mark of an earlier thread would be taken for a failure of the new
    // one.
    guest_w32(kSapThreadEnded, 0);
    if (call_args(c, kThreadCreate, kSapPostRequest, {kSapThread, 0, kSapThreadLevel, 0, kSapThreadRecord}) == 0) {
      c.eax = 0;
      ret(c);
      return;
    }
    // The wait has two ways out: the thread publishes its socket, or it sets the end mark because
    // it could not open one.
    while (guest_r32(kSapSocket) == kSocketError && guest_r32(kSapThreadEnded) == 0) {
      call_args(c, kThreadSleepMs, kSapPostRequest, {0});
      guest_loop_tick();
    }
    if (guest_r32(kSapThreadEnded) != 0) {
      call_args(c, kDiagSetError, kSapPostRequest, {guest_r32(kSapError)});
      call_args(c, kDiagTextPrintf, kSapPostRequest, {kSapTextFailed, guest_r32(kSapError)});
      c.eax = 0;
      ret(c);
      return;
    }
  }
  {
    // Four zero bytes sent to the thread's own address make its select return now and not at the
    // next announcement, which can be a minute off. Their type word, 0, is neither a query nor a
    // response, so the thread drops them and takes the operation on its next pass.
    GuestFrame frame(c, 4);
    guest_w32(frame.at(0), 0);
    ipx_wsock_call(c, "sendto", kSapPostRequest,
                   {guest_r32(kSapSocket), frame.at(0), 4, 0, kSapOwnAddress, kSaIpxBytes});
  }
  // The request may sit in the caller's frame, so this routine stays until the thread has cleared
  // the operation or has ended and will not read the record any more.
  while (guest_r32(kSapPendingOp) != 0 && guest_r32(kSapThreadEnded) == 0) {
    call_args(c, kThreadSleepMs, kSapPostRequest, {1});
    guest_loop_tick();
  }
  c.eax = guest_r32(kSapError) == 0 ? 1 : 0;
  ret(c);
}

// Opens the datagram socket on the service-advertising port and leaves its full address at the
// place eax points to. Answers the socket, or kSocketError; a failed bind or getsockname closes
// the socket again.
void sap_open_socket(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t address = c.eax;
  const uint32_t socket = ipx_wsock_call(c, "socket", kSapOpenSocket, {kIpxFamily, kSapDatagram, kSapProtocol});
  if (socket == kSocketError) {
    call_args(c, kDiagTextPrintf, kSapOpenSocket, {kSapTextNoSocket});
    c.eax = kSocketError;
    ret(c);
    return;
  }
  GuestFrame frame(c, 8);
  const uint32_t value = frame.at(0);
  const uint32_t length = frame.at(4);
  guest_w32(value, 1);
  ipx_wsock_call(c, "setsockopt", kSapOpenSocket, {socket, kSapSolSocket, kSapSoBroadcast, value, 4});
  ipx_wsock_call(c, "setsockopt", kSapOpenSocket, {socket, kSapSolSocket, kSapReceiveBroadcast, value, 4});
  // Network and node stay zero for the bind, so the stack supplies them. getsockname then
  // overwrites the record with the real address, which sap_post_request needs for its wake-up
  // datagram.
  call_args(c, kMemClear, kSapOpenSocket, {address, kSaIpxBytes});
  guest_w16(address + kSaIpxFamily, kIpxFamily);
  guest_w16(address + kSaIpxPort, ipx_wsock_call(c, "htons", kSapOpenSocket, {kSapPort}) & 0xFFFF);
  if (ipx_wsock_call(c, "bind", kSapOpenSocket, {socket, address, kSaIpxBytes}) == 0) {
    guest_w32(length, kSaIpxBytes);
    if (ipx_wsock_call(c, "getsockname", kSapOpenSocket, {socket, address, length}) == 0 &&
        guest_r32(length) == kSaIpxBytes) {
      c.eax = socket;
      ret(c);
      return;
    }
  }
  call_args(c, kDiagTextPrintf, kSapOpenSocket, {kSapTextNoBind});
  ipx_wsock_call(c, "closesocket", kSapOpenSocket, {socket});
  c.eax = kSocketError;
  ret(c);
}

// Owns the socket from opening to closing. Each pass takes a pending operation, waits in select
// for a datagram or the next announcement time, handles at most one datagram and announces if the
// time has come. The advertisement and the search are copies in this thread's frame, written here
// alone, so other threads change them by posting an operation.
void sap_thread(GuestCpuState& c) {
  KeepRegisters keep(c);
  c.eax = kSapOwnAddress;
  call(c, kSapOpenSocket, kSapThread);
  const uint32_t socket = c.eax;
  // Published before the loop starts: sap_post_request waits for this word, and sap_announce and
  // sap_send_query send through it.
  guest_w32(kSapSocket, socket);
  if (socket == kSocketError) {
    guest_w32(kSapError, ipx_wsock_call(c, "WSAGetLastError", kSapThread, {}));
  } else {
    // The thread's frame: its copies of the advertisement and the search, the receive buffer, the
    // sender, the read set and the time-out.
    constexpr uint32_t kAdvertisement = 0;
    // The advertisement and the search have 68 bytes each before the next field begins, so
    // kSapRequestBytes must not grow beyond that.
    constexpr uint32_t kSearch = 68;
    constexpr uint32_t kBuffer = 136;
    constexpr uint32_t kSender = kBuffer + kSapReceiveBytes;
    constexpr uint32_t kSenderLength = kSender + kSapSenderBytes;
    constexpr uint32_t kReadSet = kSenderLength + 4;
    constexpr uint32_t kTimeout = kReadSet + 8;
    constexpr uint32_t kBroadcast = kTimeout + 8;
    constexpr uint32_t kFrameBytes = kBroadcast + kSapSenderBytes;
    GuestFrame frame(c, kFrameBytes);
    const uint32_t advertisement = frame.at(kAdvertisement);
    const uint32_t search = frame.at(kSearch);
    const uint32_t buffer = frame.at(kBuffer);
    const uint32_t sender = frame.at(kSender);
    const uint32_t broadcast = frame.at(kBroadcast);
    uint32_t next_announcement = 0;

    auto announce = [&](uint32_t going_down) {
      sap_broadcast_address(c, broadcast, kSapThread);
      c.eax = advertisement;
      c.edx = broadcast;
      c.ebx = kSapResponseGeneral;
      c.ecx = going_down;
      call(c, kSapAnnounce, kSapThread);
    };

    while (guest_r32(kSapAdvertising) != 0 || guest_r32(kSapSearching) != 0 || guest_r32(kSapPendingOp) != 0) {
      switch (guest_r32(kSapPendingOp)) {
        case kSapOpAdvertise:
          // Makes the first announcement due now. At clock 5000 the pass waits 1 ms, and at 5001
          // the check at the end of the loop announces and sets the next time to 65001.
          next_announcement = call_args(c, kSysClockMs, kSapThread, {});
          guest_w32(kSapAdvertising, 1);
          // The record belongs to the waiting poster, whose frame may vanish once the operation is
          // cleared, so it is copied first and kSapPendingOp is cleared last.
          sap_copy(advertisement, guest_r32(kSapPendingRequest), kSapRequestBytes);
          guest_w32(kSapPendingRequest, 0);
          guest_w32(kSapPendingOp, 0);
          break;
        case kSapOpStopAdvertising:
          // The farewell goes out before the operation is cleared, so sap_stop_advertising returns
          // with the datagram already handed to sendto. Its hop count makes sap_take_response skip
          // the entry.
          announce(1);
          guest_w32(kSapAdvertising, 0);
          guest_w32(kSapPendingOp, 0);
          break;
        case kSapOpSearch:
          sap_copy(search, guest_r32(kSapPendingRequest), kSapRequestBytes);
          guest_w32(kSapSearching, 1);
          guest_w32(kSapPendingRequest, 0);
          call(c, kSapSendQuery, kSapThread);
          guest_w32(kSapPendingOp, 0);
          break;
        case kSapOpStopSearch:
          guest_w32(kSapPendingOp, 0);
          guest_w32(kSapSearching, 0);
          break;
        default:
          break;
      }

      // Wait until the clock has passed the next announcement's time (at once when it has): a
      // zero time-out while it is due this very millisecond would only spin this thread, which
      // runs above the game's threads, until the clock moves.
      const uint32_t now = call_args(c, kSysClockMs, kSapThread, {});
      const uint32_t wait_ms = now > next_announcement ? 0 : next_announcement - now + 1;
      // The read set is a count followed by the sockets, here just one. select overwrites the set,
      // so it is rebuilt on every pass.
      guest_w32(frame.at(kReadSet), 1);
      guest_w32(frame.at(kReadSet) + 4, socket);
      // The time-out is split into seconds and microseconds: 60001 ms becomes 60 and 1000.
      guest_w32(frame.at(kTimeout), wait_ms / 1000);
      guest_w32(frame.at(kTimeout) + 4, (wait_ms % 1000) * 1000);
      // The display mutex is not held here, since the wait can last a whole interval and would
      // hold up other threads that need it.
      const uint32_t ready = ipx_wsock_call(c, "select", kSapThread, {1, frame.at(kReadSet), 0, 0, frame.at(kTimeout)});
      if (ready == kSocketError) {
        // A failed select ends both services, and the loop with them unless an operation is
        // pending. The error word then makes sap_post_request answer 0.
        guest_w32(kSapAdvertising, 0);
        guest_w32(kSapSearching, 0);
        guest_w32(kSapError, ipx_wsock_call(c, "WSAGetLastError", kSapThread, {}));
      } else if (ready != 0) {
        // recvfrom replaces this length with the real one, so it is set again before each call.
        guest_w32(frame.at(kSenderLength), kSapSenderBytes);
        sap_lock_display(c, kSapThread);
        const uint32_t length = ipx_wsock_call(
            c, "recvfrom", kSapThread, {socket, buffer, kSapReceiveBytes, 0, sender, frame.at(kSenderLength)});
        sap_unlock_display(c, kSapThread);
        // The signed view turns kSocketError, -1, into a negative length, so a failed receive is
        // skipped like an empty one.
        if (static_cast<int32_t>(length) > 0) {
          c.eax = buffer;
          call(c, kSapIsResponse, kSapThread);
          const bool response = c.eax != 0;
          c.eax = buffer;
          call(c, kSapIsQuery, kSapThread);
          const bool query = c.eax != 0;
          if (guest_r32(kSapSearching) != 0 && response) {
            c.eax = search;
            c.edx = buffer;
            c.ebx = length;
            c.ecx = sender;
            call(c, kSapTakeResponse, kSapThread);
          } else if (guest_r32(kSapAdvertising) != 0 && query && length >= kSapQueryBytes) {
            // A query names its service type in its second word: one of fewer bytes asks nothing.
            c.eax = advertisement;
            c.edx = buffer;
            c.ebx = sender;
            call(c, kSapAnswerQuery, kSapThread);
          }
        }
      }

      const uint32_t clock = call_args(c, kSysClockMs, kSapThread, {});
      // The time moves on even when nothing is advertised; otherwise a thread that only searches
      // would call select with a zero time-out over and over.
      if (clock > next_announcement) {
        if (guest_r32(kSapAdvertising) != 0) announce(0);
        next_announcement = clock + kSapAnnounceIntervalMs;
      }
      guest_loop_tick();
    }
    ipx_wsock_call(c, "closesocket", kSapThread, {socket});
    // This value tells the next sap_post_request that it has to start a new thread.
    guest_w32(kSapSocket, kSocketError);
  }
  guest_w32(kSapThreadEnded, 1);
  ret(c);
}

// Sends a response datagram with a single entry to the socket address in edx, either the broadcast
// address or one asker. ebx is the packet type; a non-zero ecx writes kSapHopsDown as the hop
// count.
void sap_announce(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t advertisement = c.eax;
  const uint32_t destination = c.edx;
  const uint32_t response_type = c.ebx;
  const uint32_t going_down = c.ecx;
  GuestFrame frame(c, kSapAnnouncementBytes + 2);
  const uint32_t a = frame.at(0);
  call_args(c, kMemPutBe, kSapAnnounce, {a + kSapAnnType, response_type, 2});
  call_args(c, kMemPutBe, kSapAnnounce, {a + kSapAnnService, kSapServiceType, 2});
  c.eax = a + kSapAnnName;
  c.edx = advertisement + kSapReqKey;
  c.ebx = kSapKeyBytes;
  call(c, kRtStrncpy, kSapAnnounce);
  // The entry carries network, node and port without the family word, hence the conversion from
  // the socket address.
  c.eax = advertisement + kSapReqSockaddr;
  c.edx = a + kSapAnnAddress;
  call(c, kIpxSockaddrToAddress, kSapAnnounce);
  call_args(c, kMemPutBe, kSapAnnounce, {a + kSapAnnHops, going_down != 0 ? kSapHopsDown : kSapHopsReachable, 2});
  sap_lock_display(c, kSapAnnounce);
  ipx_wsock_call(c, "sendto", kSapAnnounce,
                 {guest_r32(kSapSocket), a, kSapAnnouncementBytes, 0, destination, kSaIpxBytes});
  sap_unlock_display(c, kSapAnnounce);
  ret(c);
}

// Replies to the asker alone, not by broadcast, if the query names the game's service type or the
// any-service value. It reads the query's second word, so the caller must have checked for
// kSapQueryBytes bytes, as sap_thread does.
void sap_answer_query(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t advertisement = c.eax;
  const uint32_t query = c.edx;
  const uint32_t sender = c.ebx;
  const uint32_t service = sap_be16(query + 2);
  if (service == kSapServiceType || service == kSapAnyService) {
    c.eax = advertisement;
    c.edx = sender;
    c.ebx = sap_be16(query) + 1;
    c.ecx = 0;
    call(c, kSapAnnounce, kSapAnswerQuery);
  }
  ret(c);
}

void sap_send_query(GuestCpuState& c) {
  KeepRegisters keep(c);
  GuestFrame frame(c, kSapQueryBytes + kSapSenderBytes);
  const uint32_t query = frame.at(0);
  const uint32_t destination = frame.at(kSapQueryBytes);
  // The whole query is two big-endian words: the type at offset 0 and the wanted service type at
  // offset 2.
  call_args(c, kMemPutBe, kSapSendQuery, {query, kSapQueryGeneral, 2});
  call_args(c, kMemPutBe, kSapSendQuery, {query + 2, kSapServiceType, 2});
  sap_broadcast_address(c, destination, kSapSendQuery);
  sap_lock_display(c, kSapSendQuery);
  ipx_wsock_call(c, "sendto", kSapSendQuery,
                 {guest_r32(kSapSocket), query, kSapQueryBytes, 0, destination, kSaIpxBytes});
  sap_unlock_display(c, kSapSendQuery);
  ret(c);
}

// Walks the entries of a response and reports each one that offers the game's service, is not
// marked down, bears the searched key and comes from the node it names. Nothing is remembered
// between datagrams, so a server is reported again with each further announcement.
void sap_take_response(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t search = c.eax;
  const uint32_t datagram = c.edx;
  const int32_t length = static_cast<int32_t>(c.ebx);
  const uint32_t sender = c.ecx;
  // Counts whole entries after the 2-byte type word: a length of 2 + 2 * kSapEntryBytes + 5 gives
  // 2, and the 5 bytes left over are ignored. The signed test comes first because a length below 2
  // would wrap in the unsigned subtraction.
  const uint32_t entries = length < static_cast<int32_t>(2 + kSapEntryBytes)
                               ? 0
                               : (static_cast<uint32_t>(length) - 2) / kSapEntryBytes;
  GuestFrame frame(c, kSapSenderBytes);
  const uint32_t address = frame.at(0);
  for (uint32_t i = 0; i < entries && 2 + kSapEntryBytes * (i + 1) <= kSapReceiveBytes; ++i) {
    const uint32_t entry = datagram + 2 + kSapEntryBytes * i;
    guest_loop_tick();
    if (sap_be16(entry) != kSapServiceType || sap_be16(entry + kSapEntryHops) == kSapHopsDown) continue;
    // The entry's name follows its 2-byte service type. The comparison is bounded by kSapKeyBytes
    // because neither side needs a closing NUL.
    c.eax = search + kSapReqKey;
    c.edx = entry + 2;
    c.ebx = kSapKeyBytes;
    push(c, kSapTakeResponse);
    rt_strncmp(c);
    if (c.eax != 0) continue;
    // A server is reported only at the node it speaks from: an entry that names another machine
    // would have this machine send its session requests wherever a stranger points it.
    bool same_node = true;
    for (uint32_t b = 0; b < 6; ++b) {
      if (guest_r8(entry + kSapEntryAddress + kIpxAddrNode + b) != guest_r8(sender + kSaIpxNode + b)) same_node = false;
    }
    if (!same_node) continue;
    // The reported address is the entry's and not the sender's: the sender's port is that of the
    // advertising socket, while the entry holds the port of the session socket, where the `srv`
    // message has to go.
    c.eax = entry + kSapEntryAddress;
    c.edx = address;
    call(c, kIpxAddressToSockaddr, kSapTakeResponse);
    c.eax = guest_r32(search + kSapReqOwner);
    c.edx = address;
    c.ebx = search + kSapReqKey;
    call(c, kIpxReportServer, kSapTakeResponse);
  }
  ret(c);
}

void sap_is_query(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t type = sap_be16(c.eax);
  c.eax = type == kSapQueryGeneral || type == kSapQueryNearest ? 1 : 0;
  ret(c);
}

void sap_is_response(GuestCpuState& c) {
  KeepRegisters keep(c);
  // Type 4, the reply to a nearest query, does not count; sap_send_query asks the general
  // question, whose reply is type 2.
  c.eax = sap_be16(c.eax) == kSapResponseGeneral ? 1 : 0;
  ret(c);
}
