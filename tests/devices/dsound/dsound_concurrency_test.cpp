// A host thread mixing, as the audio thread does, while guest threads make, fill, play, stop,
// duplicate and release buffers and feed the movie ring. Run it in the sanitizer build: a
// buffer read after its data went back to the heap, or a torn table, shows there.
#include <atomic>
#include <thread>
#include <vector>

#include "tests/devices/dsound/dsound_fixture.h"

namespace {

constexpr uint32_t kWorker = 0x402000;
constexpr uint32_t kWorkers = 3;
constexpr uint32_t kRounds = 150;

class DsoundConcurrencyTest : public DsoundTest {
 protected:
  // One worker's rounds: every method that touches the table, with yields in between so that the
  // guest threads interleave too.
  void worker_rounds(uint32_t seed) {
    for (uint32_t round = 0; round < kRounds; ++round) {
      uint32_t v = seed * 7919 + round;
      uint32_t channels = 1 + v % 2;
      uint32_t bits = v % 3 == 0 ? 8 : 16;
      uint32_t rate = 8000 + 1000 * (v % 40);
      uint32_t bytes = 64 * (1 + v % 50);
      uint32_t b = create_buffer(channels, rate, bits, bytes);
      if (b == 0) continue;
      LockSpan s = lock(b, v, bytes / 2 + 1, v % 4 == 0 ? kDsbLockFromWriteCursor : 0);
      EXPECT_EQ(s.answer, kDsOk);
      for (uint32_t k = 0; k < s.bytes1; ++k) guest_w8(s.pointer1 + k, v + k);
      for (uint32_t k = 0; k < s.bytes2; ++k) guest_w8(s.pointer2 + k, v - k);
      com(b, kDsbUnlock, {s.pointer1, s.bytes1, s.pointer2, s.bytes2});
      com(b, kDsbSetVolume, {static_cast<uint32_t>(-static_cast<int32_t>(v % 3000))});
      com(b, kDsbSetPan, {static_cast<uint32_t>(static_cast<int32_t>(v % 4001) - 2000)});
      play(b, v % 2 == 0 ? kDsbPlayLooping : 0);
      guest_yield_now();
      uint32_t out = scratch(4);
      uint32_t dup = com(ds, kDsDuplicateSoundBuffer, {b, out}) == kDsOk ? guest_r32(out) : 0;
      if (dup != 0) play(dup, kDsbPlayLooping);
      cursors(b);
      com(b, kDsbSetFrequency, {rate * 2});
      if (v % 5 == 0) com(b, kDsbSetFormat, {wave_format(3 - channels, rate, 24 - bits)});
      guest_yield_now();
      com(b, kDsbStop);
      com(b, kDsbRelease);
      if (dup != 0) {
        guest_yield_now();
        com(dup, kDsbRelease);
      }
      std::vector<float> movie(2 * 64, 0.01f * static_cast<float>(seed));
      movie_audio_write(movie.data(), 64);
      movie_audio_queued();
      movie_audio_clock();
      guest_yield_now();
    }
  }
};

TEST_F(DsoundConcurrencyTest, MixingWhileGuestThreadsChangeTheTableIsClean) {
  movie_audio_open(44100);
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> mixes{0};
  std::atomic<uint32_t> out_of_range{0};
  std::thread mixer([&] {
    std::vector<float> out(2 * 480);
    while (!stop.load()) {
      dsound_mix(out.data(), 480);
      for (float v : out) out_of_range += (v < -1.0f || v > 1.0f) ? 1 : 0;
      ++mixes;
    }
  });

  while (mixes.load() == 0) std::this_thread::yield();  // the mixer is running before the guests start

  uint32_t finished = 0;
  fake_routine(kWorker).body = [&](GuestCpuState& c) {
    worker_rounds(arg<0>(c));
    ++finished;
  };
  run_guest([&](GuestCpuState&) {
    for (uint32_t i = 0; i < kWorkers; ++i) {
      const uint32_t seed = i + 1;
      guest_thread_create(kWorker, 1, &seed, false, false);
    }
    guest_wait([](void* data) { return *static_cast<uint32_t*>(data) == kWorkers; }, &finished, -1);
  });
  // Let the mixer see the table once more after the last release.
  uint32_t seen = mixes.load();
  while (mixes.load() < seen + 2) std::this_thread::yield();
  stop = true;
  mixer.join();

  EXPECT_EQ(finished, kWorkers);
  EXPECT_EQ(out_of_range.load(), 0u);
  EXPECT_EQ(dsound_buffers_in_use(), 0u) << "every buffer made was released";
}

}  // namespace
