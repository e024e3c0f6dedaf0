/*
 * Feeds mixed sound to the audio endpoint from one thread, or mixes at the same pace into a
 * scratch buffer while no endpoint is open. Each pass looks at g_audio.endpoint: the silent path
 * tries to open one, and an error on the device path closes it, so the next pass changes over.
 * Both paths get their samples from fill, which also tracks the peak. The stop request, the end
 * mark and the peak are atomic because other threads use them; the loop's other fields are plain
 * and belong to whoever runs the passes. Hooks are plain too and must be set before the start.
 */
#include "devices/dsound/audio_thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "devices/dsound/dsound_mixer.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

constexpr size_t kAudioThreadStack = 256 * 1024;
// Tied to kSilentPassMs: 480 frames in 10 ms are 48000 a second. Changing one alone would make the
// silent path run the mixer too fast or too slow.
constexpr uint32_t kSilentPassFrames = 480;  // 10 ms
constexpr double kSilentPassMs = 10.0;
constexpr double kCatchUpLimitMs = -200.0;   // further behind than this, lost time is dropped
constexpr uint32_t kDeviceWaitMs = 20;
constexpr uint32_t kDeviceTargetFrames = 1440;  // 30 ms ahead of the device at most
constexpr uint32_t kDeviceBlockFrames = 512;
constexpr double kOpenIntervalMs = 2000.0;
constexpr double kReopenAfterLossMs = 500.0;
constexpr uint32_t kStopPolls = 100;
constexpr uint32_t kStopPollMs = 5;

struct AudioThread {
  std::atomic<uint32_t> stop_request{0};
  std::atomic<uint32_t> stopped{1};
  PlatformThread* thread = nullptr;
  PlatformAudioEndpoint* endpoint = nullptr;  // nullptr: no device
  uint32_t buffer_frames = 0;
  std::atomic<uint32_t> peak_bits{0};  // a float's bits, so the pump can take it at any time
  double silence_clock_ms = 0;
  double next_open_ms = 0;
  bool no_device_reported = false;
  float scratch[kSilentPassFrames * kPlatformAudioChannels] = {};
};

AudioThread g_audio;
AudioThreadHooks g_hooks{};

// Milliseconds of the performance counter, split so that a large count keeps its precision.
double counter_ms() {
  uint64_t c = platform_counter_now();
  uint64_t f = platform_counter_frequency();
  if (f == 0) return 0;
  // At 10 MHz a count of 25000000 gives 2 whole seconds, 2000 ms, and a remainder of 5000000, 500
  // ms: 2500 ms in all.
  return static_cast<double>(c / f) * 1000.0 + static_cast<double>(c % f) * 1000.0 / static_cast<double>(f);
}

double now_ms() { return g_hooks.now_ms ? g_hooks.now_ms() : counter_ms(); }

void sleep_ms(uint32_t ms) {
  if (g_hooks.sleep_ms) {
    g_hooks.sleep_ms(ms);
  } else {
    platform_sleep_ms(ms);
  }
}

float bits_float(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t float_bits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Raises the stored peak to this block's maximum. A failed exchange reloads old, so the loop ends
// once the value is stored or another at least as large is there.
void peak_update(const float* samples, uint32_t frames) {
  float m = 0;
  for (uint32_t i = 0; i < frames * kPlatformAudioChannels; ++i) m = std::max(m, std::fabs(samples[i]));
  uint32_t old = g_audio.peak_bits.load(std::memory_order_relaxed);
  while (m > bits_float(old) && !g_audio.peak_bits.compare_exchange_weak(old, float_bits(m))) {
  }
}

// Mixer output, or silence while the game is paused (nothing in the game moves then).
void fill(float* samples, uint32_t frames) {
  // The mixer is not called at all here, so the sound buffers' positions stand still during a
  // pause and the peak is unchanged.
  if (host_clock_paused()) {
    std::fill_n(samples, frames * kPlatformAudioChannels, 0.0f);
    return;
  }
  if (g_hooks.mix) {
    g_hooks.mix(samples, frames);
  } else {
    dsound_mix(samples, frames);
  }
  peak_update(samples, frames);
}

void close_device() {
  platform_audio_close(g_audio.endpoint);
  g_audio.endpoint = nullptr;
  g_audio.buffer_frames = 0;
}

// Returns the thread to the silent path. The silence clock did not advance while the device was
// open, so it restarts at the present time.
void device_lost(uint32_t code) {
  host_log("audio: device lost (%08lx)", static_cast<unsigned long>(code));
  close_device();
  double now = now_ms();
  g_audio.silence_clock_ms = now;
  g_audio.next_open_ms = now + kReopenAfterLossMs;
}

// Tops the device queue up to the target, which is the smaller of the device's buffer and 1440
// frames. From an empty queue, 1440 frames go out as blocks of 512, 512 and 416.
void device_pass() {
  // The limit of 20 ms brings the loop back to its stop check; the queue length read next, not the
  // wait's result, decides how much is written.
  platform_audio_wait(g_audio.endpoint, kDeviceWaitMs);
  uint32_t queued = 0;
  if (uint32_t code = platform_audio_queued(g_audio.endpoint, &queued)) {
    device_lost(code);
    return;
  }
  uint32_t target = std::min(g_audio.buffer_frames, kDeviceTargetFrames);
  while (queued < target) {
    uint32_t n = std::min(target - queued, kDeviceBlockFrames);
    float* samples = nullptr;
    if (uint32_t code = platform_audio_buffer_get(g_audio.endpoint, n, &samples)) {
      device_lost(code);
      return;
    }
    fill(samples, n);
    // Must hand back the same n that was obtained above before the next block is asked for.
    if (uint32_t code = platform_audio_buffer_release(g_audio.endpoint, n)) {
      device_lost(code);
      return;
    }
    queued += n;
  }
}

// Stands in for the device: tries to open one when due, otherwise mixes 10 ms into scratch and
// sleeps until that time has passed.
void silent_pass() {
  double now = now_ms();
  if (now >= g_audio.next_open_ms) {
    // Set before the attempt, so a failed open is not repeated on every pass.
    g_audio.next_open_ms = now + kOpenIntervalMs;
    PlatformAudioEndpoint* endpoint = nullptr;
    if (platform_audio_open(&endpoint) == kPlatformAudioOk) {
      g_audio.endpoint = endpoint;
      g_audio.buffer_frames = platform_audio_buffer_frames(endpoint);
      host_log("audio: WASAPI device open, buffer %u frames", g_audio.buffer_frames);
      // Lets a later spell without a device be reported once again.
      g_audio.no_device_reported = false;
      return;
    }
    if (!g_audio.no_device_reported) {
      host_log("audio: no output device; the game runs without sound until one appears");
      g_audio.no_device_reported = true;
    }
  }
  fill(g_audio.scratch, kSilentPassFrames);
  // The silence clock is the time up to which sound has been mixed. At 1010 with the real time at
  // 1003, the pass sleeps 7 ms; at 1025 it does not sleep, and the following passes catch up. More
  // than 200 ms behind, the clock jumps to now instead of mixing a long burst.
  g_audio.silence_clock_ms += kSilentPassMs;
  // Read again because the open attempt and the mixing took time.
  now = now_ms();
  double d = g_audio.silence_clock_ms - now;
  if (d < kCatchUpLimitMs) {
    g_audio.silence_clock_ms = now;
  } else if (d > 1.0) {
    sleep_ms(static_cast<uint32_t>(d));
  }
}

}  // namespace

void audio_thread_begin() {
  platform_audio_thread_begin();
  if (g_hooks.set_output_rate) {
    g_hooks.set_output_rate(kPlatformAudioRate);
  } else {
    dsound_mixer_set_output_rate(kPlatformAudioRate);
  }
  close_device();
  g_audio.silence_clock_ms = now_ms();
  // Makes the first silent pass try to open a device at once.
  g_audio.next_open_ms = 0;
  g_audio.no_device_reported = false;
}

void audio_thread_pass() {
  if (g_audio.endpoint) {
    device_pass();
  } else {
    silent_pass();
  }
}

void audio_thread_end() {
  close_device();
  platform_audio_thread_end();
}

void audio_thread_main(void*) {
  audio_thread_begin();
  while (g_audio.stop_request.load() == 0) audio_thread_pass();
  audio_thread_end();
  // Set last, after the device is closed, since audio_thread_stop takes it as leave to join.
  g_audio.stopped.store(1);
}

void audio_thread_start() {
  if (g_audio.thread) return;
  // Both flags are set before the thread exists; set afterwards, they could overwrite a stop
  // request or the thread's own end mark.
  g_audio.stop_request.store(0);
  g_audio.stopped.store(0);
  g_audio.thread = platform_thread_start(kAudioThreadStack, audio_thread_main, nullptr);
  if (!g_audio.thread) {
    g_audio.stopped.store(1);
    host_log("audio: thread not started; the game runs without sound");
  }
}

// If the thread does not end in time, g_audio.thread stays set, so a later start does nothing.
void audio_thread_stop() {
  if (!g_audio.thread) return;
  g_audio.stop_request.store(1);
  for (uint32_t i = 0; i < kStopPolls && g_audio.stopped.load() == 0; ++i) platform_sleep_ms(kStopPollMs);
  // A thread that has not ended in time is left to the process exit; one that has is only
  // returning from its body and is joined at once.
  if (g_audio.stopped.load() == 0) return;
  platform_thread_join(g_audio.thread);
  g_audio.thread = nullptr;
}

// Reading and clearing are one atomic step, so a peak stored in between is not lost; zero bits are
// the float 0.
double audio_thread_peak_take() { return bits_float(g_audio.peak_bits.exchange(0)); }

bool audio_thread_stopped() { return g_audio.stopped.load() != 0; }

void audio_thread_set_hooks(const AudioThreadHooks& hooks) { g_hooks = hooks; }

AudioThreadView audio_thread_view() {
  return AudioThreadView{g_audio.endpoint != nullptr, g_audio.buffer_frames, g_audio.silence_clock_ms,
                         g_audio.next_open_ms, g_audio.no_device_reported};
}
