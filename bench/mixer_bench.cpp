// The mixer's cost: 128 playing buffers of mixed formats mixed for one second of output (48000
// frames in the audio thread's blocks of 480). "budget" is the share of that second the mixing
// takes; it must stay well below 1.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "devices/dsound/dsound.h"
#include "devices/dsound/dsound_mixer.h"
#include "host/runtime/dispatch.h"
#include "host/runtime/guest_memory.h"

namespace {

constexpr uint32_t kArgs = 0x600000;  // argument words of the calls below
constexpr uint32_t kOut = 0x600100;   // records the calls store through
constexpr uint32_t kOutputRate = 48000;
constexpr uint32_t kBlock = 480;

// Calls method `slot` of `object` the way its stub does: the host function on the argument words.
uint32_t method(uint32_t object, uint32_t slot, std::initializer_list<uint32_t> words) {
  guest_w32(kArgs, object);
  uint32_t n = 1;
  for (uint32_t w : words) guest_w32(kArgs + 4 * n++, w);
  const StubEntry* e = guest_stub_entry(guest_r32(guest_r32(object) + 4 * slot));
  if (e == nullptr || e->function == nullptr) std::abort();
  return e->function(kArgs);
}

// DirectSoundCreate and 128 looping buffers of every format at 11025, 22050 and 44100 Hz, filled
// with a varying signal.
void buffers_make() {
  if (!guest_memory_make()) std::abort();
  guest_stubs_reset();
  dsound_reset();
  guest_w32(kArgs, 0);
  guest_w32(kArgs + 4, kOut);
  guest_w32(kArgs + 8, 0);
  if (DirectSoundCreate(kArgs) != kDsOk) std::abort();
  uint32_t ds = guest_r32(kOut);
  const uint32_t rates[] = {11025, 22050, 44100};
  for (uint32_t i = 0; i < kDsBufferCapacity; ++i) {
    uint32_t channels = 1 + i % 2;
    uint32_t bits = (i / 2) % 2 == 0 ? 8 : 16;
    uint32_t rate = rates[i % 3];
    uint32_t format = kOut + 0x100;
    guest_w16(format, 1);
    guest_w16(format + 2, channels);
    guest_w32(format + 4, rate);
    guest_w16(format + 12, channels * bits / 8);
    guest_w16(format + 14, bits);
    uint32_t desc = kOut + 0x200;
    guest_w32(desc, 20);
    guest_w32(desc + 4, 0);
    guest_w32(desc + 8, 32768 + 1024 * i);
    guest_w32(desc + 16, format);
    if (method(ds, 3, {desc, kOut, 0}) != kDsOk) std::abort();
    uint32_t b = guest_r32(kOut);
    if (method(b, 11, {0, 0, kOut + 8, kOut + 12, 0, 0, kDsbLockEntireBuffer}) != kDsOk) std::abort();
    uint32_t data = guest_r32(kOut + 8);
    uint32_t bytes = guest_r32(kOut + 12);
    for (uint32_t k = 0; k < bytes; ++k) guest_w8(data + k, (k * (i + 3)) ^ (k >> 5));
    method(b, 15, {static_cast<uint32_t>(-static_cast<int32_t>(40 * i))});
    method(b, 16, {static_cast<uint32_t>(static_cast<int32_t>(i * 150) - 9600)});
    method(b, 12, {0, 0, kDsbPlayLooping});
  }
  dsound_mixer_set_output_rate(kOutputRate);
}

void BM_mix_128_buffers_one_second(benchmark::State& state) {
  buffers_make();
  std::vector<float> out(2 * kBlock);
  for (auto _ : state) {
    for (uint32_t done = 0; done < kOutputRate; done += kBlock) {
      dsound_mix(out.data(), kBlock);
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Seconds spent per second of sound mixed.
  state.counters["budget"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  dsound_reset();
}
BENCHMARK(BM_mix_128_buffers_one_second)->Unit(benchmark::kMillisecond);

}  // namespace
