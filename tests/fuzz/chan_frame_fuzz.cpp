// libFuzzer target for the session channel's frame parser and the pump around it: a channel is
// opened on a test descriptor (packets or a byte stream, with or without the checksum, window
// exponent from the input), a few messages are sent so that acknowledgements and negative
// acknowledgements find frames to act on, and the input is what the peer sent: datagrams cut by
// length bytes, or a byte stream read in chunks of varying size. After every pass the slot lists
// must still cover the window, every key must lie in it, the frame buffer fill within the
// buffer, and each message handed to the receive routine inside the channel's block; at the end
// the channel closes and its block comes back whole. Any stop is a finding: a peer cannot make the
// channel stop the program.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/lib/sys/sys_background.h"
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
#include "host/runtime/routine_components.h"
#include "tests/fuzz/file_reader_guest.h"

namespace {
using namespace fuzz_reader;

constexpr uint32_t kEndpoint = 0x05800000;
constexpr uint32_t kDescriptor = 0x05801000;
constexpr uint32_t kMessage = 0x05802000;
constexpr uint32_t kDescOpen = 0x401000, kDescClose = 0x401010, kDescAlive = 0x401020, kDescRoom = 0x401030,
                   kDescPending = 0x401040, kDescRead = 0x401050, kDescWrite = 0x401060;
constexpr uint32_t kReceive = 0x401100, kWait = 0x401110;
constexpr uint32_t kMostPasses = 256;

struct Feed {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  bool stream = false;
  uint32_t chunk_seed = 1;
  uint32_t block = 0, block_bytes = 0;
  uint32_t message_size = 0;
  uint32_t offered = 0;
};
Feed g_feed;

void answer(GuestCpuState& c, uint32_t v) {
  c.eax = v;
  ret(c);
}
void answer_one(GuestCpuState& c) { answer(c, 1); }
void desc_room(GuestCpuState& c) { answer(c, 300); }
void desc_write(GuestCpuState& c) { answer(c, arg<2>(c)); }
void desc_pending(GuestCpuState& c) { answer(c, g_feed.at < g_feed.size ? 1 : 0); }
void desc_read(GuestCpuState& c) {
  const uint32_t buffer = arg<1>(c), capacity = arg<2>(c);
  Feed& f = g_feed;
  uint32_t n = 0;
  if (f.at < f.size) {
    if (f.stream) {
      f.chunk_seed = f.chunk_seed * 1103515245u + 12345u;
      n = 1 + (f.chunk_seed >> 16) % 300;
    } else {
      n = f.data[f.at++];  // a datagram: its length byte, then its bytes
    }
    n = std::min<uint32_t>({n, capacity, static_cast<uint32_t>(f.size - f.at)});
    if (n != 0) guest_write(buffer, f.data + f.at, n);
    f.at += n;
  }
  answer(c, n);
}
void receive(GuestCpuState& c) {
  const uint32_t payload = arg<1>(c), length = arg<2>(c);
  if (length == 0 || length > g_feed.message_size) finding("a message of a length no frame may carry", length);
  if (payload < g_feed.block || payload + length > g_feed.block + g_feed.block_bytes)
    finding("a message outside the channel's block", payload);
  answer(c, (++g_feed.offered & 3) != 0 ? 1 : 0);  // refuses every fourth offer, so frames are also held
}
void wait_answered(GuestCpuState& c) {
  guest_w32(guest_r32(arg<0>(c) + kEpChannel) + kChFramesReceived, 1);
  answer(c, 0);
}
void mem_alloc_fenced(GuestCpuState& c) {
  g_feed.block_bytes = arg<1>(c);
  g_feed.block = arena().alloc(g_feed.block_bytes);
  answer(c, g_feed.block);
}
void mem_release(GuestCpuState& c) {
  arena().release(arg<0>(c));
  answer(c, 0);
}

void setup() {
  static bool made = false;
  if (made) return;
  make_guest();
  enter_rows(link_transport_routines, link_transport_routine_count);
  enter_rows(sess_channels_routines, sess_channels_routine_count);
  enter_rows(sys_util_routines, sys_util_routine_count);
  dispatch_table_set(kThreadIsCurrent, answer_one);
  dispatch_table_set(kMemTryAlloc, mem_alloc_fenced);
  dispatch_table_set(kMemFree, mem_release);
  dispatch_table_set(kDescOpen, answer_one);
  dispatch_table_set(kDescAlive, answer_one);
  dispatch_table_set(kDescRoom, desc_room);
  dispatch_table_set(kDescPending, desc_pending);
  dispatch_table_set(kDescRead, desc_read);
  dispatch_table_set(kDescWrite, desc_write);
  dispatch_table_set(kReceive, receive);
  dispatch_table_set(kWait, wait_answered);
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    guest_w32(kCrc16Table + 4 * i, v);
  }
  link_transport_stand_in_write();
  sess_channels_stand_in_write();
  made = true;
}

uint32_t count_of(uint32_t list) { return guest_r32(list + kPacketListCount); }

void check_channel(uint32_t ch, uint32_t window) {
  if (count_of(ch + kChFreeSend) + count_of(ch + kChSent) != window) finding("send slots lost", ch);
  if (count_of(ch + kChFreeReceive) + count_of(ch + kChReceived) != window) finding("receive slots lost", ch);
  const uint32_t deliver = guest_r32(ch + kChNextDeliverKey), next_slot = guest_r32(ch + kChNextSlotKey);
  if (next_slot - deliver != window) finding("the receive window moved apart", ch);
  for (uint32_t list : {kChFreeReceive, kChReceived}) {
    uint32_t n = 0;
    for (uint32_t s = guest_r32(ch + list + kPacketListHead); s != 0; s = guest_r32(s)) {
      const uint32_t k = guest_r32(s + kCpKey);
      if (k - deliver >= window) finding("a receive key outside the window", k);
      if (++n > window) finding("a slot list loops", ch);
    }
  }
  if (guest_r32(ch + kChFrameBufferFill) > guest_r32(ch + kChFrameBufferSize)) finding("frame buffer overfilled", ch);
  if (guest_r32(ch + kChHighestAcked) >= guest_r32(ch + kChNextSendKey)) finding("acknowledged beyond the sent", ch);
}

void run(const uint8_t* data, size_t size) {
  GuestCpuState& c = fresh_cpu();
  arena().reset();
  const uint8_t mode = data[0];
  g_feed = Feed{data, size, 2, (mode & 1) != 0, static_cast<uint32_t>(data[1]) + 1};
  const uint32_t flags = ((mode & 1) != 0 ? 0u : kDescriptorPackets) | ((mode & 2) != 0 ? kDescriptorIntact : 0u);
  const uint32_t exponent = 2 + ((mode >> 2) & 7);  // 2..9: the open clamps to 7
  const uint32_t size_asked = (mode & 0x20) != 0 ? 250 : 6 + data[1] % 64;
  const uint32_t routines[] = {kDescOpen, kDescClose, kDescAlive, kDescRoom, kDescPending, kDescRead, kDescWrite};
  for (uint32_t i = 0; i < 7; ++i) guest_w32(kDescriptor + 4 * i, routines[i]);
  guest_w32(kDescriptor + kDescriptorPacketSize, 0);
  guest_w32(kDescriptor + kDescriptorLeastMessage, 0);
  guest_w32(kDescriptor + kDescriptorFlags, flags);
  for (uint32_t w = 0; w < kEpGameEntryBytes; w += 4) guest_w32(kEndpoint + w, 0);
  guest_w32(kEndpoint + kEpPollDivider, 1 + (mode >> 6));
  guest_w32(kEndpoint + kEpAckDelay, 25);
  guest_w32(kEndpoint + kEpNakRepeat, 15);
  guest_w32(kEndpoint + kEpResendInterval, 10);
  guest_w32(kEndpoint + kEpWaitRoutine, kWait);
  guest_w32(kEndpoint + kEpReceiveRoutine, kReceive);
  guest_w32(kChannelsStarted, 0);
  guest_w32(kSessKeepaliveTicks, 100);
  try {
    call_args(c, kSessChannelsInit, kCaller, {});
    if (call_args(c, kSessOpenChannel, kCaller, {kEndpoint, kDescriptor, 32, 0, size_asked, exponent}) != 1)
      finding("the open failed");
    const uint32_t ch = guest_r32(kEndpoint + kEpChannel);
    const uint32_t e = std::min<uint32_t>(exponent, 7);
    const uint32_t window = (1u << (e - 1)) - 1;
    g_feed.message_size = guest_r32(ch + kChMessageSize);
    for (uint32_t m = 0; m < 5 && m < window; ++m) {
      for (uint32_t i = 0; i < 6; ++i) guest_w8(kMessage + i, m + i);
      if (call_args(c, kSessSend, kCaller, {kEndpoint, kMessage, 6}) != 1) finding("a send with room refused");
    }
    for (uint32_t pass = 0; pass < kMostPasses && guest_rs32(kEndpoint + kEpLife) != 0; ++pass) {
      call_args(c, kChanPump, kCaller, {ch, pass & 1});
      check_channel(ch, window);
      arena().check_fences(g_feed.block, g_feed.block_bytes);
      if (g_feed.at >= g_feed.size && pass > 8) break;
    }
    call_args(c, kSessChannelsShutdown, kCaller, {});
    if (guest_r32(kEndpoint + kEpChannel) != 0) finding("the shutdown left the channel");
  } catch (const Stop& stop) {
    finding(stop.message.c_str());
  }
  check_stack(c);
  arena().check_all_given_back();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  setup();
  run(data, size);
  return 0;
}
