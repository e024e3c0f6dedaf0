#pragma once
// The session channels' test fixture: two endpoints in one process, each end of one channel pair,
// over the tests' own transport descriptors.
//
// The real library below the channels runs: packet lists, the network log, the memory manager
// over a test heap, the thread layer and the background thread on the emulated kernel objects,
// crc16 over a table written here, the run-time's sprintf and the tick counter's delay. The
// service tick is the tests' driven tick clock: every call advances the tick counter by one and
// runs one background pass over the open channels, as the tick service and the background thread
// do between two service ticks of the game's main thread. The fatal-error routine throws its
// message; the debug text screen and the exit list record.
//
// Test descriptors: a packet descriptor (each write is one datagram into the peer's queue) and a
// byte-stream descriptor (writes join into the peer's byte pipe and reads take chunks of random
// size, so frames are split and joined). Each peer's receive path has a seeded filter that drops,
// duplicates and holds back datagrams, and flips bits on the byte stream.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "game/lib/crt/crt_io.h"
#include "game/lib/gfx/gfx_display.h"
#include "game/lib/sys/sys_background.h"
#include "game/lib/sys/sys_debug_text.h"
#include "game/lib/sys/sys_diag.h"
#include "game/lib/sys/sys_mem.h"
#include "game/lib/sys/sys_start.h"
#include "game/lib/sys/sys_thread.h"
#include "game/lib/sys/sys_tick.h"
#include "game/lib/sys/sys_util.h"
#include "game/link/session/sess_chan_routines.h"
#include "game/link/session/sess_chan_stand_in.h"
#include "game/link/session/sess_records.h"
#include "game/link/transport/transport_routines.h"
#include "game/link/transport/transport_stand_in.h"
#include "host/runtime/routine_table.h"
#include "host/win32/api_binding.h"
#include "host/win32/exports.h"
#include "host/win32/handles.h"
#include "host/win32/kernel_objects.h"
#include "tests/kit/guest_test.h"

namespace chan_test {

// The tests' descriptor routines, endpoint routines and records.
constexpr uint32_t kDescOpen = 0x401000;
constexpr uint32_t kDescClose = 0x401070;  // no row of the product's table
constexpr uint32_t kDescAlive = 0x401020;
constexpr uint32_t kDescRoom = 0x401030;
constexpr uint32_t kDescPending = 0x401040;
constexpr uint32_t kDescRead = 0x401050;
constexpr uint32_t kDescWrite = 0x401060;
constexpr uint32_t kReceive = 0x401100;  // records each message; may refuse
constexpr uint32_t kLost = 0x401110;     // counts
constexpr uint32_t kWaitOpenPeer = 0x401120;  // the first end's wait: opens the other end once
constexpr uint32_t kWaitAbandon = 0x401130;   // answers 1
constexpr uint32_t kVisitor = 0x401140;
constexpr uint32_t kWaitInspect = 0x401150;   // runs the test's `on_wait`, then answers 1

constexpr uint32_t kEndpointA = 0x05000000;
constexpr uint32_t kEndpointB = 0x05000100;
constexpr uint32_t kPacketDescriptor = 0x05000200;  // packets, checksum
constexpr uint32_t kStreamDescriptor = 0x05000240;  // byte stream, checksum
constexpr uint32_t kIntactDescriptor = 0x05000280;  // packets, no checksum
constexpr uint32_t kText = 0x05001000;
constexpr uint32_t kMessage = 0x05002000;
constexpr uint32_t kMemFlags = 32;
constexpr uint32_t kStreamPipeBytes = 1024;  // what a byte stream holds in flight

// The test heap.
constexpr uint32_t kPool = 0x02000000;
constexpr uint32_t kPoolCount = 256;
constexpr uint32_t kHeapStart = 0x02100000;
constexpr uint32_t kHeapBytes = 0x00800000;
constexpr uint32_t kCrcPolynomial = 0x8408;  // reflected; the table the tests give crc16

// crc16 computed bit by bit: the reference the table-driven routine must match.
inline uint16_t crc16_bitwise(const uint8_t* data, size_t n) {
  uint32_t v = kCrc16Initial;
  for (size_t i = 0; i < n; ++i) {
    v ^= data[i];
    for (int b = 0; b < 8; ++b) v = (v & 1) ? (v >> 1) ^ kCrcPolynomial : v >> 1;
  }
  return static_cast<uint16_t>(v);
}

// What one peer's receive path does to the datagrams (or bytes) sent to it.
struct Filter {
  double drop = 0, duplicate = 0, hold = 0, flip = 0;
  uint32_t hold_most = 8;  // a held datagram comes out after up to this many later ones
};

struct Held {
  std::vector<uint8_t> bytes;
  uint32_t after;
};

struct Peer {
  uint32_t endpoint = 0;
  std::deque<std::vector<uint8_t>> datagrams;  // what the other end sent, through the filter
  std::deque<uint8_t> stream;
  std::vector<Held> held;
  Filter filter;
  std::vector<std::vector<uint8_t>> received;    // messages handed to the receive routine
  std::vector<std::vector<uint8_t>> written;     // frames this end wrote (kept when `keep_written`)
  bool keep_written = true;
  bool refuse = false;     // the receive routine answers 0
  bool killed = false;     // nothing this end writes arrives
  int32_t room = 300;
  uint32_t alive = 1;
  uint32_t open_answer = 1;
  uint32_t opens = 0, closes = 0, losts = 0, reads = 0;
  uint32_t write_limit = 0xFFFFFFFF;  // bytes a write takes at most (else the whole frame)
  uint32_t drop_next = 0;             // the next datagrams sent to this end are lost
};

class ChanTest : public GuestTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The heap, the thread layer's main thread, the machinery started; call first in run_guest.
  void start();
  // Endpoint fields: the game's network timings (1, 25, 15, 10) and the tests' routines.
  static void prepare_endpoint(uint32_t endpoint, uint32_t wait = 0);
  // Opens A (whose wait opens B) on `descriptor`; both ends answer 1 when the pair is up.
  void connect(uint32_t descriptor, uint32_t size = 250, uint32_t exponent = 6, uint32_t checksum_option = 0);
  uint32_t open(uint32_t endpoint, uint32_t descriptor, uint32_t size = 250, uint32_t exponent = 6,
                uint32_t checksum_option = 0);
  // One tick of the driven clock: the tick counter rises and one background pass runs.
  void tick(uint32_t n = 1);
  uint32_t send(uint32_t endpoint, const std::vector<uint8_t>& bytes);
  uint32_t op(uint32_t address, std::initializer_list<uint32_t> args);

  Peer& peer(uint32_t endpoint) { return endpoint == kEndpointA ? a : b; }
  Peer& other(uint32_t endpoint) { return endpoint == kEndpointA ? b : a; }
  static uint32_t channel(uint32_t endpoint) { return guest_r32(endpoint + kEpChannel); }
  static int32_t life(uint32_t endpoint) { return guest_rs32(endpoint + kEpLife); }
  static uint32_t word(uint32_t ch, uint32_t field) { return guest_r32(ch + field); }
  static uint32_t count(uint32_t list) { return guest_r32(list + kPacketListCount); }
  static std::vector<uint32_t> keys(uint32_t list);
  static std::vector<uint32_t> items(uint32_t list);
  static std::string text(uint32_t address);

  // A descriptor record of the tests' routines.
  static void write_descriptor(uint32_t at, uint32_t flags, uint32_t packet_size = 0, uint32_t least = 0);
  // What a write of `bytes` from `from` does on the way to the other end.
  void deliver(uint32_t from, const std::vector<uint8_t>& bytes);

  Peer a, b;
  std::mt19937 rng{12345};
  bool pass_in_service_tick = true;  // the service tick runs a background pass
  bool on_background_thread = false;  // ...by waking the background thread instead of directly
  std::function<void()> on_wait;
  std::function<void()> on_service_tick;  // runs at every service tick, before its pass
  uint32_t service_ticks = 0;
  uint32_t b_open_answer = 0xFFFFFFFF;  // what B's open answered inside A's wait
  uint32_t b_descriptor = 0;
  uint32_t open_size = 250, open_exponent = 6;
  std::vector<std::string> debug_lines;
  FakeRoutine* on_exit = nullptr;
  FakeRoutine* fatal = nullptr;
};

}  // namespace chan_test
