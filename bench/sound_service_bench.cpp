// The per-tick sound service with 16 playing channels of mixed formats (8- and 16-bit, mono and
// stereo, plain and compressed, looping) refilling a 16-bit stereo primary buffer whose play
// cursor moves 10 ms (220 frames) between ticks, as at the game's 100 ticks a second.
// "real_time_share" is the share of those 10 ms one tick takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/stream/snd_queue.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"
#include "host/runtime/routine_components.h"
#include "host/runtime/scheduler.h"

namespace {

constexpr uint32_t kChannels = 0x02F10000;
constexpr uint32_t kSamples = 0x03000000;
// The 65536-byte primary buffer ends at 0x02E10000, below the channel records, and the 16 samples
// take 0x80000 bytes each from 0x03000000.
constexpr uint32_t kPrimaryData = 0x02E00000;
constexpr uint32_t kPrimaryObject = 0x02D00000;
constexpr uint32_t kFramesPerTick = 220;

uint32_t g_cursor = 0;  // play cursor in bytes

// Stands in for the buffer's position query: the argument at 0 is the object, and those at 4 and 8
// are the addresses that receive the two cursors, both given the same value. The cursor moves on
// each query, not with time, by 880 bytes and wraps at the buffer size, so 65120 is followed by
// 464. The returned 0 reports success.
uint32_t get_position(uint32_t args) {
  g_cursor = (g_cursor + 4 * kFramesPerTick) % 65536;
  guest_w32(guest_r32(args + 4), g_cursor);
  guest_w32(guest_r32(args + 8), g_cursor);
  return 0;
}

// Shared by setup, which makes the first guest calls with it, and by the timed loop.
GuestCpuState g_cpu{};

void setup() {
  if (!guest_memory_make()) std::abort();
  guest_stubs_reset();
  install_routines(snd_mixer_routines, snd_mixer_routine_count);
  install_routines(snd_output_routines, snd_output_routine_count);
  install_routines(snd_queue_routines, snd_queue_routine_count);
  for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w32(kMixChannelTable + 4 * n, kChannels + kChanRecordBytes * n);
  // Pitch ratios in 16.16, one entry per cent: entry 0 is 65536, and 1200 entries further on a
  // ratio would have doubled.
  for (uint32_t k = 0; k < kMixCentsEntries; ++k) {
    guest_w32(kMixCentsTable + 4 * k, static_cast<uint32_t>(std::lround(65536.0 * std::exp2(k / 1200.0))));
  }
  // One row of 16 signed differences for each of 89 step sizes, which grow by a tenth per row.
  // Bits 4, 2 and 1 of the code add the step, its half and its quarter to a base of an eighth, and
  // bit 8 negates. In row 0 the step is 7, so code 7 gives 0 + 7 + 3 + 1 = 11 and code 15 gives
  // -11.
  for (uint32_t s = 0; s < 89; ++s) {
    const int32_t step = static_cast<int32_t>(7 * std::pow(1.1, s));
    for (uint32_t n = 0; n < 16; ++n) {
      int32_t d = step >> 3;
      if (n & 4) d += step;
      if (n & 2) d += step >> 1;
      if (n & 1) d += step >> 2;
      guest_w32(kAdpcmDiffTable + 64 * s + 4 * n, static_cast<uint32_t>((n & 8) ? -d : d));
    }
  }
  const int32_t changes[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
  // Scaled by 64, the byte size of a difference row, so a change can be added straight to a row
  // offset: -1 becomes -64 and 8 becomes 512.
  for (uint32_t i = 0; i < 8; ++i) guest_w32(kAdpcmIndexTable + 4 * i, static_cast<uint32_t>(changes[i] * 64));
  for (uint32_t id = 0; id < kSndIdCount; ++id) guest_w32(kSndIdTable + 4 * id, 0xFFFFFFFFu);
  guest_w32(kSndOnFlag, 1);
  g_cpu.esp = 0x10FFFF0;
  guest_running = &g_cpu;
  guest_slice_budget = 0x7FFFFFFF;
  call_args(g_cpu, kMixInit, 0x401000, {kMixOut16 | kMixOutStereo, kSndOutputRate, kSndVoiceFinished});
  // 16 looping samples of 40000 frames: every format in turn, at 11025 to 44100 Hz.
  const uint32_t rates[] = {11025, 22050, 32000, 44100};
  // v % 4 picks the format: 0 is 8-bit mono, 1 is 16-bit mono, 2 is 8-bit stereo and 3 is
  // compressed stereo, so each occurs four times.
  for (uint32_t v = 0; v < 16; ++v) {
    const uint32_t h = kSamples + 0x80000 * v;
    const bool compressed = v % 4 == 3;
    const uint8_t size = compressed || v % 2 ? 2 : 1;
    const uint8_t channels = (v / 2) % 2 ? 2 : 1;
    std::memcpy(guest_ptr(h), "QXCS", 4);
    guest_w32(h + 4, rates[v % 4]);
    guest_w8(h + 8, size);
    guest_w8(h + 9, channels);
    guest_w8(h + 10, compressed ? 2 : 0);
    guest_w8(h + 11, 0xFF);
    guest_w32(h + 12, 40000);
    guest_w32(h + 16, 0);
    guest_w32(h + 20, 40000);
    // The top byte of a multiplicative hash gives noise-like data that is the same in every run;
    // byte 1 is 0x9E.
    for (uint32_t i = 0; i < 0x70000; ++i) guest_w8(h + 32 + i, static_cast<uint8_t>(i * 2654435761u >> 24));
    g_cpu.eax = h;
    g_cpu.edx = v;
    g_cpu.ebx = (v * 8) & 127;
    g_cpu.ecx = 100;
    call(g_cpu, kSndPlayOnVoice, 0x401000);
    guest_w32(h + 24, h + 32);
  }
  // A primary buffer of 16384 frames whose cursor moves 220 frames a query.
  const uint32_t table = kPrimaryObject + 64;
  // A COM object's first word points to its method table, so the stub is found through the object
  // just as a real buffer's method would be.
  guest_w32(kPrimaryObject, table);
  guest_w32(table + kDsbMethodGetCurrentPosition, guest_stub_create("GetCurrentPosition", 3, get_position));
  guest_w32(kDsPrimary, kPrimaryObject);
  guest_w32(kDsPlaying, 1);
  guest_w32(kDsFrameBytes, 4);
  // 16384 frames of 4 bytes make 65536, which must stay equal to the modulus in get_position.
  guest_w32(kDsBufferBytes, 65536);
  guest_w32(kDsBufferFrames, 16384);
  guest_w32(kDsLead, 480);
  guest_w32(kDsLocked, kPrimaryData);
  guest_w32(kDsLastWritten, 480);
  guest_w32(kSndOutputKind, 1);
}

void BM_SoundServiceTick(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    guest_slice_budget = 0x7FFFFFFF;
    call(g_cpu, kSndTickService, 0x401000);
  }
  uint32_t playing = 0;
  // Sums the playing flags after the timed loop, so a run whose channels stopped early is reported
  // as an error instead of a flatteringly low time.
  for (uint32_t n = 0; n < kMixChannelCount; ++n) playing += guest_r8(kChannels + kChanRecordBytes * n + kChanPlaying);
  if (playing != 16) state.SkipWithError("not every channel played");
  // The library multiplies 0.01 by the iterations, divides by the time and inverts the result,
  // leaving seconds per tick over 0.01: a 50 microsecond tick shows 0.005.
  state.counters["real_time_share"] =
      benchmark::Counter(0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SoundServiceTick)->Unit(benchmark::kMicrosecond);

}  // namespace
