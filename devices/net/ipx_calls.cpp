// The emulated socket calls of the IPX family.
#include <cstring>

#include "devices/net/ipx_socket.h"
#include "devices/net/lan_transport.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "host/runtime/scheduler.h"

namespace {
// A guest buffer the call may touch: not the null address, and all of it inside guest memory.
bool range_ok(uint32_t address, uint32_t count) {
  // A zero count passes with any address, null included, so an empty send needs no buffer. The
  // size is compared with the room left after the address because address + count could wrap
  // around 32 bits.
  if (count == 0) return true;
  return address != 0 && address <= kGuestMemorySize && count <= kGuestMemorySize - address;
}

// Keeps the code for ipx_wsa_get_last_error and hands back the error result, so a caller can
// return it directly. Successful calls leave the last code as it was.
uint32_t fail(uint32_t error) {
  ipx_last_error = error;
  return kIpxSocketError;
}

// Handles go up by 4 per table entry: the entry at index 2 gets kIpxSocketHandleFirst + 8.
uint32_t handle_of(const IpxSocket* s) {
  return kIpxSocketHandleFirst + 4 * static_cast<uint32_t>(s - ipx_sockets);
}

// High byte first, the order in which socket numbers stand in addresses and datagrams: 0x1234
// becomes 12 34.
void number_bytes(uint16_t number, uint8_t out[2]) {
  out[0] = static_cast<uint8_t>(number >> 8);
  out[1] = static_cast<uint8_t>(number);
}

uint16_t number_next(uint16_t number) {
  return number >= kIpxDynamicLast ? kIpxDynamicFirst : static_cast<uint16_t>(number + 1);
}

// The counter's number without a check against other sockets; the counter moves on by one.
void bind_to_counter(IpxSocket* s) {
  number_bytes(ipx_dynamic_counter, s->socket_number);
  ipx_dynamic_counter = number_next(ipx_dynamic_counter);
  ipx_socket_set_flags(s, 1, 1);
}

// The first number from the counter on that no bound socket has; the counter ends one above it.
uint16_t dynamic_number() {
  // The loop ends only at a free number, so the dynamic range must hold at least one that no
  // socket is bound to.
  uint16_t n = ipx_dynamic_counter;
  uint8_t bytes[2];
  for (;;) {
    number_bytes(n, bytes);
    if (!ipx_socket_bound_to(bytes)) break;
    n = number_next(n);
  }
  ipx_dynamic_counter = number_next(n);
  return n;
}

// Writes the 14-byte IPX address {6, network 0, node, socket number}.
void sockaddr_write(uint32_t address, const uint8_t node[kIpxNodeBytes], const uint8_t socket_number[2]) {
  // The four parts fill bytes 0-1, 2-5, 6-11 and 12-13. Nothing is checked here; callers pass the
  // address through range_ok first.
  guest_w16(address, kAfIpx);
  guest_w32(address + 2, 0);
  guest_write(address + 6, node, kIpxNodeBytes);
  guest_write(address + 12, socket_number, 2);
}

// An empty queue gives 0, and so does a waiting datagram without payload.
uint32_t oldest_length(const IpxSocket* s) {
  return s->queue_count > 0 ? s->queue[static_cast<uint32_t>(s->queue_head)].length : 0;
}

// The generation is the socket's at the start of the wait. A table entry can be reused, so the
// pointer alone cannot tell the reader's socket from a later one.
struct ReceiveWait {
  const IpxSocket* socket;
  uint32_t generation;
};

// The socket was closed (or closed and taken again) while its reader waited.
bool socket_gone(const IpxSocket* s, uint32_t generation) { return !s->in_use || s->generation != generation; }

// Polls on every check, so datagrams that arrive during the wait reach the queue. A vanished
// socket also ends the wait, which has no deadline of its own.
bool receive_ready(void* data) {
  const auto* w = static_cast<const ReceiveWait*>(data);
  ipx_receive_poll();
  return socket_gone(w->socket, w->generation) || w->socket->queue_count > 0;
}

struct SelectWait {
  uint32_t count;
  uint32_t handles[kGuestFdSetCapacity];
};

// A handle without a socket counts as ready, so select returns instead of waiting on it and the
// following receive reports kWsaEnotsock.
bool handle_ready(uint32_t handle) {
  const IpxSocket* s = ipx_socket_of(handle);
  return !s || s->queue_count > 0;
}

bool any_ready(const SelectWait& w) {
  for (uint32_t i = 0; i < w.count; ++i) {
    if (handle_ready(w.handles[i])) return true;
  }
  return false;
}

bool select_ready(void* data) {
  ipx_receive_poll();
  return any_ready(*static_cast<const SelectWait*>(data));
}

// A guest fd_set's count word, capped at its 64 handles.
uint32_t fd_set_count(uint32_t set) {
  uint32_t n = guest_r32(set);
  return n < kGuestFdSetCapacity ? n : kGuestFdSetCapacity;
}

// No set, or a count word and as many handles as it names, all in guest memory.
bool fd_set_ok(uint32_t set) { return set == 0 || (range_ok(set, 4) && range_ok(set, 4 + 4 * fd_set_count(set))); }
}  // namespace

// The requested version in argument 0 is not looked at. When the data block is out of range it is
// skipped, and start-up still succeeds.
uint32_t ipx_wsa_startup(uint32_t args) {
  uint32_t data = emu_arg(args, 1);
  if (range_ok(data, kWsaDataBytes)) {
    std::memset(guest_ptr(data), 0, kWsaDataBytes);
    guest_w16(data + 0, 0x0101);  // version
    guest_w16(data + 2, 0x0101);  // high version
    guest_string_write(data + 4, "KVRPV IPX over UDP");
    // The description field before it takes 257 bytes, so this one begins at 4 + 257 = 261.
    guest_string_write(data + 261, "Running");
    guest_w16(data + 390, 32);    // maximum sockets
    guest_w16(data + 392, kIpxPayloadMax);  // maximum datagram
  }
  ipx_node_init();
  return 0;
}

// Open sockets, their bindings and their queues stay as they are.
uint32_t ipx_wsa_cleanup(uint32_t) { return 0; }

uint32_t ipx_wsa_get_last_error(uint32_t) { return ipx_last_error; }

uint32_t ipx_call_socket(uint32_t args) {
  if (emu_arg(args, 0) != kAfIpx || emu_arg(args, 1) != kSockDgram) return fail(kWsaEafnosupport);
  for (IpxSocket& s : ipx_sockets) {
    if (s.in_use) continue;
    // The generation has to survive the clearing: a reader still waiting on the entry's previous
    // socket compares against it. The rest starts at zero, which makes a new socket blocking, with
    // an empty queue.
    uint32_t generation = s.generation;
    std::memset(&s, 0, sizeof s);
    s.generation = generation;
    ipx_socket_set_flags(&s, 1, 0);
    return handle_of(&s);
  }
  return fail(kWsaEmfile);
}

uint32_t ipx_call_closesocket(uint32_t args) {
  IpxSocket* s = ipx_socket_of(emu_arg(args, 0));
  if (!s) return fail(kWsaEnotsock);
  ipx_socket_set_flags(s, 0, 0);
  s->queue_head = 0;
  s->queue_count = 0;
  // Tells waiting readers that their socket is gone even if the entry is taken again at once. A
  // reader that began at generation 7 finds 8 and returns kWsaEintr.
  ++s->generation;
  return 0;
}

// Any option on a valid socket is accepted and has no effect.
uint32_t ipx_call_setsockopt(uint32_t args) {
  if (!ipx_socket_of(emu_arg(args, 0))) return fail(kWsaEnotsock);
  return 0;
}

uint32_t ipx_call_bind(uint32_t args) {
  IpxSocket* s = ipx_socket_of(emu_arg(args, 0));
  if (!s) return fail(kWsaEnotsock);
  uint32_t address = emu_arg(args, 1);
  // Read as signed, so a negative length fails the minimum check below instead of passing as a
  // huge one.
  auto length = static_cast<int32_t>(emu_arg(args, 2));
  if (!range_ok(address, kIpxSockaddrBytes) || length < static_cast<int32_t>(kIpxSockaddrBytes) ||
      guest_r16(address) != kAfIpx) {
    return fail(kWsaEinval);
  }
  uint8_t number[2] = {guest_r8(address + 12), guest_r8(address + 13)};
  // Number 0 asks for a dynamic one, which dynamic_number has already checked against the bound
  // sockets. The network and node in the address are not consulted.
  if (number[0] == 0 && number[1] == 0) {
    number_bytes(dynamic_number(), number);
  } else if (ipx_socket_bound_to(number)) {
    return fail(kWsaEaddrinuse);
  }
  std::memcpy(s->socket_number, number, 2);
  ipx_socket_set_flags(s, 1, 1);
  return 0;
}

uint32_t ipx_call_getsockname(uint32_t args) {
  IpxSocket* s = ipx_socket_of(emu_arg(args, 0));
  if (!s) return fail(kWsaEnotsock);
  if (!s->bound) return fail(kWsaEinval);
  uint32_t address = emu_arg(args, 1);
  uint32_t length_address = emu_arg(args, 2);
  // The length word is both input and output: it must offer room for the whole address and
  // receives the size written.
  if (!range_ok(length_address, 4) || !range_ok(address, kIpxSockaddrBytes) ||
      guest_rs32(length_address) < static_cast<int32_t>(kIpxSockaddrBytes)) {
    return fail(kWsaEfault);
  }
  ipx_node_init();
  sockaddr_write(address, lan_state.node, s->socket_number);
  guest_w32(length_address, kIpxSockaddrBytes);
  return 0;
}

uint32_t ipx_call_ioctlsocket(uint32_t args) {
  IpxSocket* s = ipx_socket_of(emu_arg(args, 0));
  if (!s) return fail(kWsaEnotsock);
  uint32_t command = emu_arg(args, 1);
  uint32_t argument = emu_arg(args, 2);
  if (!range_ok(argument, 4)) return fail(kWsaEfault);
  if (command == kFionread) {
    // A network that does not open is no error here; the answer then covers what is already
    // queued.
    if (lan_open() == 0) ipx_receive_poll();
    // The length of the oldest datagram alone, not the sum: with 100 and 40 bytes waiting the
    // answer is 100.
    guest_w32(argument, oldest_length(s));
    return 0;
  }
  if (command == kFionbio) {
    s->non_blocking = guest_r32(argument) != 0 ? 1 : 0;
    return 0;
  }
  return fail(kWsaEinval);
}

uint32_t ipx_call_sendto(uint32_t args) {
  IpxSocket* s = ipx_socket_of(emu_arg(args, 0));
  if (!s) return fail(kWsaEnotsock);
  uint32_t buffer = emu_arg(args, 1);
  uint32_t length = emu_arg(args, 2);
  uint32_t address = emu_arg(args, 4);
  auto address_length = static_cast<int32_t>(emu_arg(args, 5));
  // Comes first because it also bounds the payload array below. A negative guest length arrives as
  // a huge unsigned value and is refused here.
  if (length > kIpxPayloadMax) return fail(kWsaEmsgsize);
  if (!range_ok(buffer, length) || !range_ok(address, kIpxSockaddrBytes) ||
      address_length < static_cast<int32_t>(kIpxSockaddrBytes)) {
    return fail(kWsaEfault);
  }
  if (lan_open() != 0) return fail(kWsaEnetdown);
  ipx_node_init();
  // The header carries the sender's socket number, so an unbound socket gets one before its first
  // datagram is built.
  if (!s->bound) bind_to_counter(s);

  IpxHeader h;
  guest_read(address + 6, h.destination_node, kIpxNodeBytes);
  guest_read(address + 12, h.destination_socket, 2);
  std::memcpy(h.source_node, lan_state.node, kIpxNodeBytes);
  std::memcpy(h.source_socket, s->socket_number, 2);
  if (ipx_trace_on()) {
    host_log("ipx: out %u bytes to %02x:%02x %02x%02x from %02x%02x", length, h.destination_node[4],
             h.destination_node[5], h.destination_socket[0], h.destination_socket[1], h.source_socket[0],
             h.source_socket[1]);
  }
  uint8_t payload[kIpxPayloadMax];
  if (length) guest_read(buffer, payload, length);

  // Datagrams for this node go straight into the local queues and never reach lan_send.
  if (ipx_node_equal(h.destination_node, lan_state.node)) {
    ipx_datagram_queue(h.destination_socket, h.source_node, h.source_socket, payload, length);
    return length;
  }
  uint8_t datagram[kIpxDatagramMax];
  uint32_t size = ipx_datagram_build(h, payload, length, datagram, sizeof datagram);
  // A broadcast has no single peer, so it skips the lookup and passes null.
  const IpxPeer* peer = ipx_node_is_broadcast(h.destination_node) ? nullptr : ipx_peer_find(h.destination_node);
  // The transport must take header and payload together, while the guest is told the payload
  // length alone.
  if (lan_send(peer, datagram, size) != static_cast<int32_t>(size)) return fail(kWsaEnetdown);
  return length;
}

uint32_t ipx_call_recvfrom(uint32_t args) {
  IpxSocket* s = ipx_socket_of(emu_arg(args, 0));
  if (!s) return fail(kWsaEnotsock);
  if (!s->bound) return fail(kWsaEinval);
  if (lan_open() != 0) return fail(kWsaEnetdown);
  ipx_node_init();
  // Polls before looking at the queue, so a non-blocking socket also sees what has just arrived.
  ipx_receive_poll();
  if (s->queue_count == 0) {
    if (s->non_blocking) return fail(kWsaEwouldblock);
    ReceiveWait w{s, s->generation};
    guest_wait(receive_ready, &w, -1.0);
    // The socket is checked again because other guest threads may have closed it or emptied its
    // queue during the wait.
    if (socket_gone(s, w.generation) || s->queue_count == 0) return fail(kWsaEintr);
  }

  const IpxQueueEntry& e = s->queue[static_cast<uint32_t>(s->queue_head)];
  uint32_t buffer = emu_arg(args, 1);
  auto capacity = static_cast<int32_t>(emu_arg(args, 2));
  uint32_t address = emu_arg(args, 4);
  uint32_t length_address = emu_arg(args, 5);
  uint32_t length = e.length;
  uint32_t room = capacity > 0 ? static_cast<uint32_t>(capacity) : 0;
  // An 80-byte datagram read into 50 bytes delivers the first 50, leaves the queue all the same
  // and returns kWsaEmsgsize; the other 30 are lost.
  uint32_t copied = room < length ? room : length;
  if (copied && range_ok(buffer, copied)) guest_write(buffer, e.payload, copied);
  // The sender's address is optional: without a usable address and length word it is left out and
  // the receive goes on.
  if (address && range_ok(length_address, 4) && range_ok(address, kIpxSockaddrBytes) &&
      guest_rs32(length_address) >= static_cast<int32_t>(kIpxSockaddrBytes)) {
    sockaddr_write(address, e.source_node, e.source_socket);
    guest_w32(length_address, kIpxSockaddrBytes);
  }
  // The entry is released only after payload and address are copied, since e refers into the
  // queue. The head wraps from the last entry to 0.
  s->queue_head = static_cast<int32_t>((static_cast<uint32_t>(s->queue_head) + 1) % kIpxQueueEntries);
  --s->queue_count;
  if (room < length) return fail(kWsaEmsgsize);
  return length;
}

uint32_t ipx_call_select(uint32_t args) {
  uint32_t read_set = emu_arg(args, 1);
  uint32_t write_set = emu_arg(args, 2);
  uint32_t except_set = emu_arg(args, 3);
  uint32_t timeout = emu_arg(args, 4);
  if (!fd_set_ok(read_set) || !fd_set_ok(write_set) || !fd_set_ok(except_set) ||
      (timeout != 0 && !range_ok(timeout, 8))) {
    return fail(kWsaEfault);
  }
  if (lan_open() != 0) return fail(kWsaEnetdown);
  ipx_node_init();

  // The handles are copied out so that the wait and the rewriting of the guest's set work from the
  // same list.
  SelectWait w{};
  if (read_set) {
    w.count = fd_set_count(read_set);
    for (uint32_t i = 0; i < w.count; ++i) w.handles[i] = guest_r32(read_set + 4 + 4 * i);
  }
  // Every handle in the write set counts as writable, so a non-empty one makes the call return
  // without waiting.
  uint32_t writable = write_set ? fd_set_count(write_set) : 0;
  if (except_set) guest_w32(except_set, 0);
  ipx_receive_poll();

  if (!any_ready(w) && writable == 0) {
    auto seconds = timeout ? guest_rs32(timeout) : -1;
    auto microseconds = timeout ? guest_rs32(timeout + 4) : -1;
    // No timeout, or a negative part, waits without limit; 0 and 0 only polls.
    if (!timeout || seconds < 0 || microseconds < 0) {
      guest_wait(select_ready, &w, -1.0);
    } else if (seconds != 0 || microseconds != 0) {
      // Microseconds are cut to whole milliseconds: 1 s and 500999 µs end 1500 ms from now.
      double deadline = host_clock_ms() + seconds * 1000.0 + static_cast<double>(microseconds / 1000);
      guest_wait(select_ready, &w, deadline);
    }
  }

  uint32_t ready = 0;
  if (read_set) {
    for (uint32_t i = 0; i < w.count; ++i) {
      // Ready handles move to the front of the set: if only the second of three is ready, it lands
      // in slot 0 and the count becomes 1.
      if (handle_ready(w.handles[i])) guest_w32(read_set + 4 + 4 * ready++, w.handles[i]);
    }
    guest_w32(read_set, ready);
  }
  return writable + ready;
}
