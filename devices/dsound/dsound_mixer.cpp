// The software mixer: every playing sound buffer, then the movie sound, into float stereo at the
// output rate. Each output frame takes the source frame the buffer's position points into (no
// interpolation); the mixer is the only thing that moves a playing buffer's position.
#include "devices/dsound/dsound_mixer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "devices/dsound/dsound_internal.h"
#include "host/runtime/host_clock.h"

namespace {

// One source frame as a left and a right sample in -1..1.
template <uint32_t kBits, uint32_t kChannels>
inline void source_frame(const uint8_t* frame, float* left, float* right) {
  if constexpr (kBits == 8) {
    *left = static_cast<float>(static_cast<int32_t>(frame[0]) - 128) / 128.0f;
    *right = kChannels == 2 ? static_cast<float>(static_cast<int32_t>(frame[1]) - 128) / 128.0f : *left;
  } else {
    int16_t v[2];
    std::memcpy(v, frame, 2 * kChannels);
    *left = static_cast<float>(v[0]) / 32768.0f;
    *right = kChannels == 2 ? static_cast<float>(v[1]) / 32768.0f : *left;
  }
}

// Mixes one buffer into `output` and moves its position; stops a one-shot buffer at its end.
template <uint32_t kBits, uint32_t kChannels>
void buffer_mix(EmuSoundBuffer& b, float* output, uint32_t frames, double step) {
  constexpr uint32_t kFrameBytes = kBits / 8 * kChannels;
  const uint8_t* data = guest_ptr(b.data);
  const double length = static_cast<double>(b.size / kFrameBytes);
  const float left_gain = b.left_gain;
  const float right_gain = b.right_gain;
  double e = b.position;
  for (uint32_t j = 0; j < frames; ++j) {
    if (e >= length) {
      if (b.looping == 0) {
        b.playing = 0;
        e = 0.0;
        break;
      }
      e -= length;
      if (e >= length) e = 0.0;
    }
    float left;
    float right;
    source_frame<kBits, kChannels>(data + static_cast<uint64_t>(e) * kFrameBytes, &left, &right);
    output[2 * j] += left * left_gain;
    output[2 * j + 1] += right * right_gain;
    e += step;
  }
  if (b.primary != 0) b.looping = 1;
  if (b.playing != 0 && e >= length) {
    if (b.looping != 0) {
      e -= length;
      if (e >= length) e = 0.0;
    } else {
      b.playing = 0;
      e = 0.0;
    }
  }
  b.position = e;
}

void buffers_mix(float* output, uint32_t frames, uint32_t output_rate) {
  std::lock_guard<std::mutex> hold(g_dsound.lock);
  for (EmuSoundBuffer& b : g_dsound.buffers) {
    if (b.in_use == 0 || b.playing == 0 || b.size == 0) continue;
    if (b.bytes_per_frame == 0 || b.bytes_per_frame > b.size) continue;
    if (b.primary != 0) b.looping = 1;
    // A position outside the data (never made by the methods) starts again at the beginning.
    if (!(b.position >= 0.0)) b.position = 0.0;
    double step = static_cast<double>(b.frequency) / static_cast<double>(output_rate);
    if (b.bits == 8) {
      if (b.channels == 2) {
        buffer_mix<8, 2>(b, output, frames, step);
      } else {
        buffer_mix<8, 1>(b, output, frames, step);
      }
    } else if (b.channels == 2) {
      buffer_mix<16, 2>(b, output, frames, step);
    } else {
      buffer_mix<16, 1>(b, output, frames, step);
    }
  }
}

}  // namespace

void dsound_mixer_set_output_rate(uint32_t rate) {
  // A rate of 0 would make every step infinite: the rate in force is kept.
  if (rate != 0) g_dsound.output_rate.store(rate);
}

void dsound_mix(float* output, uint32_t frames) {
  if (output == nullptr || frames == 0) return;
  std::fill(output, output + 2 * uint64_t{frames}, 0.0f);
  if (!g_dsound.lock_made.load() || guest_base == nullptr || host_clock_paused() != 0) return;
  uint32_t rate = g_dsound.output_rate.load();
  buffers_mix(output, frames, rate);
  if (host_clock_paused() == 0) movie_audio_mix(output, frames, rate);
  for (uint64_t i = 0; i < 2 * uint64_t{frames}; ++i) output[i] = std::clamp(output[i], -1.0f, 1.0f);
}
