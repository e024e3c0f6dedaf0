#pragma once
// A connection type for tests of the session library: a TransportType record whose slots are
// test routines that carry session messages between the LinkSessions of one process, in memory.
// Each open handle is one machine with a queue of received messages; a send goes to the handle
// whose address it names (or to every other open handle for address 0). Receive takes messages
// as a connection type must: any message of another kind than the wanted one, the wanted kind
// only from the wanted address, and it discards messages of the wanted kind that waited more
// than 10 ticks unless they were marked current. Search sends srv with the key to every handle
// that advertises the same key, as a search module reports a found host.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace sess_loopback {

constexpr uint32_t kLoopType = 0x05F00000;     // the TransportType record
constexpr uint32_t kLoopName = 0x05F00080;     // its display text
constexpr uint32_t kLoopSlotBase = 0x403000;   // code addresses of its routines, 0x10 apart
constexpr uint32_t kLoopHandleBase = 0x7000;   // handle = base + machine number
constexpr uint32_t kLoopAddressTag = 0x504F4F4C;  // first word of every address ("LOOP")
constexpr uint32_t kLoopStaleTicks = 10;

struct LoopMessage {
  uint32_t from = 0;  // machine numbers; to 0 = broadcast
  uint32_t to = 0;
  uint32_t kind = 0;
  std::vector<uint8_t> body;
  uint32_t stamp = 0;  // tick count when queued
  bool current = false;
};

struct LoopMachine {
  bool open = false;
  bool advertising = false;
  std::string key;
  std::deque<LoopMessage> queue;
};

struct LoopNet {
  std::vector<LoopMachine> machines;  // machine n at index n - 1
  std::vector<LoopMessage> sent;      // every message a send routine was given, in order
  // Returns true to lose a message on its way (the send still answers 1).
  std::function<bool(const LoopMessage&)> lose;
  bool available = true, start_ok = true, open_ok = true, advertise_ok = true, search_ok = true;
  bool can_send = true, send_ok = true;
  uint32_t starts = 0, stops = 0, closes = 0, searches = 0, stop_searches = 0, stop_adverts = 0;
  uint32_t mark_calls = 0;
};

// Writes the type record and registers its routines; the network starts empty. The type is not
// put into the registry (tests append it with xport_registry_append).
LoopNet& loop_install();
LoopNet& loop_net();

uint32_t loop_handle(uint32_t machine);
uint32_t loop_machine_of_handle(uint32_t handle);
// Writes machine n's 20-byte address at `a`.
void loop_write_address(uint32_t a, uint32_t machine);
uint32_t loop_machine_at(uint32_t address);  // 0 when not an address of this network

// Puts a message into a machine's queue as if `from` had sent it.
void loop_inject(uint32_t to, uint32_t from, uint32_t kind, const std::vector<uint8_t>& body);
// The messages sent so far of one kind (from / to a machine when given non-zero).
std::vector<LoopMessage> loop_sent(uint32_t kind, uint32_t from = 0, uint32_t to = 0);

// A body word most significant byte first.
void loop_put_be(std::vector<uint8_t>& body, size_t at, uint32_t value);
uint32_t loop_be(const std::vector<uint8_t>& body, size_t at);

}  // namespace sess_loopback
