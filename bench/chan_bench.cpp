// One background pass of the session channels over 11 open channels (the host of a full linked
// game), each with a full send window (31 frames unacknowledged, resent every 10 passes) and a
// full receive queue (31 frames held because the receive routine refuses them): the worst steady
// load the pass meets. Target: under 2% of a 10 ms tick (200 us). The transport is a native
// stand-in that takes every write and has nothing to read; the thread layer's mutex routines are
// stand-ins that answer as an uncontended mutex does; everything else is the channels' own code,
// the packet lists and crc16.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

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
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace chan_bench {

constexpr uint32_t kChannels = 11;
constexpr uint32_t kEndpoints = 0x05000000;   // 84-byte entries
constexpr uint32_t kDescriptor = 0x05001000;
constexpr uint32_t kBlocks = 0x05100000;      // the stand-in allocator's area
constexpr uint32_t kMessage = 0x05002000;
constexpr uint32_t kFeed = 0x05003000;        // frames the setup pass reads
constexpr uint32_t kDescOpen = 0x401000, kDescClose = 0x401010, kDescAlive = 0x401020, kDescRoom = 0x401030,
                   kDescPending = 0x401040, kDescRead = 0x401050, kDescWrite = 0x401060;
constexpr uint32_t kReceiveRefuse = 0x401100, kWaitAnswered = 0x401110;

GuestCpuState g_chan_cpu{};
uint32_t g_chan_next_block = kBlocks;
uint32_t g_chan_feed_left = 0;  // frames the reading endpoint still gets during set-up
uint32_t g_chan_feed_key = 0;

void chan_bench_answer(GuestCpuState& c, uint32_t v) {
  c.eax = v;
  ret(c);
}
void chan_bench_zero(GuestCpuState& c) { chan_bench_answer(c, 0); }
void chan_bench_one(GuestCpuState& c) { chan_bench_answer(c, 1); }
void chan_bench_room(GuestCpuState& c) { chan_bench_answer(c, 300); }
void chan_bench_write(GuestCpuState& c) { chan_bench_answer(c, arg<2>(c)); }
void chan_bench_pending(GuestCpuState& c) { chan_bench_answer(c, g_chan_feed_left != 0 ? 1 : 0); }
void chan_bench_fatal(GuestCpuState&) { std::abort(); }
uint64_t g_chan_locks = 0;  // mutex waits the pass makes (each a kernel wait in the product)
void chan_bench_lock(GuestCpuState& c) {
  ++g_chan_locks;
  chan_bench_answer(c, 1);
}
void chan_bench_alloc(GuestCpuState& c) {
  const uint32_t at = g_chan_next_block;
  g_chan_next_block += (arg<1>(c) + 63) & ~15u;
  chan_bench_answer(c, at);
}
// A data frame with the next key, its checksum made by crc16 as the peer's channel would.
void chan_bench_read(GuestCpuState& c) {
  if (g_chan_feed_left == 0) return chan_bench_answer(c, 0);
  --g_chan_feed_left;
  const uint32_t buffer = arg<1>(c);
  const uint32_t key = ++g_chan_feed_key;
  constexpr uint32_t kLength = 200;
  guest_w8(buffer, kFrameMarker);
  guest_w8(buffer + 1, kLength);
  guest_w8(buffer + 2, key & kSeqMask);
  guest_w8(buffer + 3, 0);
  guest_w16(buffer + 4, 0);
  for (uint32_t i = 0; i < kLength; ++i) guest_w8(buffer + 6 + i, i * 7 + key);
  const uint32_t sum = call_args(c, kCrc16, kDescRead, {buffer, 6 + kLength});
  guest_w8(buffer + 4, sum >> 8);
  guest_w8(buffer + 5, sum);
  chan_bench_answer(c, 6 + kLength);
}
// The open's wait: the peer has answered.
void chan_bench_wait(GuestCpuState& c) {
  const uint32_t ch = guest_r32(arg<0>(c) + kEpChannel);
  guest_w32(ch + kChFramesReceived, 1);
  chan_bench_answer(c, 0);
}

void chan_bench_install() {
  for (size_t i = 0; i < link_transport_routine_count; ++i)
    dispatch_table_set(link_transport_routines[i].address, link_transport_routines[i].routine);
  for (size_t i = 0; i < sess_channels_routine_count; ++i)
    dispatch_table_set(sess_channels_routines[i].address, sess_channels_routines[i].routine);
  for (size_t i = 0; i < sys_util_routine_count; ++i)
    dispatch_table_set(sys_util_routines[i].address, sys_util_routines[i].routine);
  for (uint32_t a : {kThreadCreateMutex, kThreadCloseHandle, kTickService, kThreadBackgroundAdd, kSysOnExit,
                     kDescClose, kReceiveRefuse})
    dispatch_table_set(a, chan_bench_zero);
  dispatch_table_set(kThreadLockMutex, chan_bench_lock);
  for (uint32_t a : {kThreadUnlockMutex, kThreadIsCurrent, kDescOpen, kDescAlive})
    dispatch_table_set(a, chan_bench_one);
  dispatch_table_set(kDiagFatal, chan_bench_fatal);
  dispatch_table_set(kMemTryAlloc, chan_bench_alloc);
  dispatch_table_set(kDescRoom, chan_bench_room);
  dispatch_table_set(kDescPending, chan_bench_pending);
  dispatch_table_set(kDescRead, chan_bench_read);
  dispatch_table_set(kDescWrite, chan_bench_write);
  dispatch_table_set(kWaitAnswered, chan_bench_wait);
}

// Eleven channels, each with 31 frames sent and unacknowledged and 31 received and refused.
void chan_bench_setup() {
  static bool made = false;
  if (!made) {
    if (!guest_memory_make()) std::abort();
    made = true;
  }
  guest_memory_reset();
  chan_bench_install();
  link_transport_stand_in_write();
  sess_channels_stand_in_write();
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
    guest_w32(kCrc16Table + 4 * i, v);
  }
  g_chan_cpu = GuestCpuState{};
  g_chan_cpu.esp = 0x10FFFF0;
  guest_running = &g_chan_cpu;
  guest_slice_budget = 0x7FFFFFFF;
  g_chan_next_block = kBlocks;
  guest_w32(kSessKeepaliveTicks, 0x7FFFFFFF);
  const uint32_t routines[] = {kDescOpen, kDescClose, kDescAlive, kDescRoom, kDescPending, kDescRead, kDescWrite};
  for (uint32_t i = 0; i < 7; ++i) guest_w32(kDescriptor + 4 * i, routines[i]);
  guest_w32(kDescriptorPacketSize + kDescriptor, 0);
  guest_w32(kDescriptorLeastMessage + kDescriptor, 0);
  guest_w32(kDescriptorFlags + kDescriptor, kDescriptorPackets);
  GuestCpuState& c = g_chan_cpu;
  call_args(c, kSessChannelsInit, 0x401200, {});
  for (uint32_t n = 0; n < kChannels; ++n) {
    const uint32_t e = kEndpoints + kEpGameEntryBytes * n;
    guest_w32(e + kEpPollDivider, 1);
    guest_w32(e + kEpAckDelay, 25);
    guest_w32(e + kEpNakRepeat, 15);
    guest_w32(e + kEpResendInterval, 10);
    guest_w32(e + kEpWaitRoutine, kWaitAnswered);
    guest_w32(e + kEpReceiveRoutine, kReceiveRefuse);
    if (call_args(c, kSessOpenChannel, 0x401200, {e, kDescriptor, 32, 0, 250, 6}) != 1) std::abort();
    for (uint32_t m = 0; m < 31; ++m) {
      for (uint32_t i = 0; i < 200; ++i) guest_w8(kMessage + i, i + m);
      if (call_args(c, kSessSend, 0x401200, {e, kMessage, 200}) != 1) std::abort();
    }
    g_chan_feed_left = 31;
    g_chan_feed_key = 0;
    call_args(c, kSessReceivePacket, 0x401200, {e});
    const uint32_t ch = guest_r32(e + kEpChannel);
    if (guest_r32(ch + kChReceived) != 31 || guest_r32(ch + kChSent) != 31) std::abort();
  }
  g_chan_feed_left = 0;
}

void BM_ChannelsBackgroundPassElevenFullChannels(benchmark::State& state) {
  chan_bench_setup();
  GuestCpuState& c = g_chan_cpu;
  g_chan_locks = 0;
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    benchmark::DoNotOptimize(call_args(c, kSessChannelsTick, 0x401200, {}));
  }
  // The state stays full: every channel still holds its two windows.
  for (uint32_t n = 0; n < kChannels; ++n) {
    const uint32_t ch = guest_r32(kEndpoints + kEpGameEntryBytes * n + kEpChannel);
    if (guest_r32(ch + kChReceived) != 31 || guest_r32(ch + kChSent) != 31) state.SkipWithError("a window drained");
  }
  state.counters["mutex_locks_per_pass"] =
      static_cast<double>(g_chan_locks) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
BENCHMARK(BM_ChannelsBackgroundPassElevenFullChannels)->Unit(benchmark::kMicrosecond);

}  // namespace chan_bench
