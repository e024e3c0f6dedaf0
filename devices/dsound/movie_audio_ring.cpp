// The movie sound ring: float stereo frames written by the movie's sound decoder and read by the
// mixer with linear interpolation at the movie's own rate. The counts are atomics so that the
// movie player can read the clock and the queue without the ring's lock.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "devices/dsound/dsound_internal.h"
#include "devices/dsound/dsound_mixer.h"

namespace {

constexpr uint64_t kRingFrames = 131072;
constexpr int32_t kDefaultRate = 48000;

struct MovieAudioRing {
  std::mutex lock;
  float* ring = nullptr;  // kRingFrames x {left, right}, made at the first opening and kept
  std::atomic<uint64_t> read_count{0};
  std::atomic<uint64_t> write_count{0};
  std::atomic<double> fraction{0.0};
  std::atomic<int32_t> rate{kDefaultRate};
  std::atomic<bool> active{false};
};

MovieAudioRing g_ring;

}  // namespace

void movie_audio_open(int32_t rate) {
  std::lock_guard<std::mutex> hold(g_ring.lock);
  if (g_ring.ring == nullptr) g_ring.ring = new (std::nothrow) float[2 * kRingFrames]();
  g_ring.read_count.store(0);
  g_ring.write_count.store(0);
  g_ring.fraction.store(0.0);
  g_ring.rate.store(rate > 0 ? rate : kDefaultRate);
  g_ring.active.store(g_ring.ring != nullptr);
}

void movie_audio_close() {
  std::lock_guard<std::mutex> hold(g_ring.lock);
  g_ring.active.store(false);
  g_ring.read_count.store(0);
  g_ring.write_count.store(0);
}

uint32_t movie_audio_write(const float* frames, uint32_t count) {
  if (!g_ring.active.load() || frames == nullptr) return 0;
  std::lock_guard<std::mutex> hold(g_ring.lock);
  if (!g_ring.active.load()) return 0;
  uint64_t write = g_ring.write_count.load();
  uint64_t queued = write - g_ring.read_count.load();
  uint64_t n = queued < kRingFrames ? std::min<uint64_t>(count, kRingFrames - queued) : 0;
  uint64_t at = write % kRingFrames;
  uint64_t first = std::min(n, kRingFrames - at);
  std::memcpy(g_ring.ring + 2 * at, frames, static_cast<size_t>(2 * first * sizeof(float)));
  std::memcpy(g_ring.ring, frames + 2 * first, static_cast<size_t>(2 * (n - first) * sizeof(float)));
  g_ring.write_count.store(write + n);
  return static_cast<uint32_t>(n);
}

double movie_audio_clock() {
  if (!g_ring.active.load()) return 0.0;
  double frames = static_cast<double>(g_ring.read_count.load()) + g_ring.fraction.load();
  return frames / static_cast<double>(g_ring.rate.load());
}

uint64_t movie_audio_queued() {
  if (!g_ring.active.load()) return 0;
  uint64_t write = g_ring.write_count.load();
  uint64_t read = g_ring.read_count.load();
  return write >= read ? write - read : 0;
}

void movie_audio_mix(float* output, uint32_t frames, uint32_t output_rate) {
  if (!g_ring.active.load()) return;
  std::lock_guard<std::mutex> hold(g_ring.lock);
  if (!g_ring.active.load()) return;
  const float* ring = g_ring.ring;
  const uint64_t read = g_ring.read_count.load();
  const uint64_t write = g_ring.write_count.load();
  const double step = static_cast<double>(g_ring.rate.load()) / static_cast<double>(output_rate);
  double c = g_ring.fraction.load();
  for (uint32_t j = 0; j < frames; ++j) {
    double whole = std::floor(c);
    uint64_t k = read + static_cast<uint64_t>(whole);
    if (k + 1 >= write) break;  // dry: the rest of this call gets no movie sound
    double t = c - whole;
    const float* a = ring + 2 * (k % kRingFrames);
    const float* b = ring + 2 * ((k + 1) % kRingFrames);
    output[2 * j] += static_cast<float>(a[0] + (b[0] - a[0]) * t);
    output[2 * j + 1] += static_cast<float>(a[1] + (b[1] - a[1]) * t);
    c += step;
  }
  double whole = std::floor(c);
  uint64_t next = read + static_cast<uint64_t>(whole);
  double rest = c - whole;
  // A movie rate above twice the output rate can step past the last written frame; the read count
  // never passes the write count, or the free space would be miscounted.
  if (next > write) {
    next = write;
    rest = 0.0;
  }
  g_ring.read_count.store(next);
  g_ring.fraction.store(rest);
}

void movie_audio_reset() {
  std::lock_guard<std::mutex> hold(g_ring.lock);
  g_ring.active.store(false);
  g_ring.read_count.store(0);
  g_ring.write_count.store(0);
  g_ring.fraction.store(0.0);
  g_ring.rate.store(kDefaultRate);
}
