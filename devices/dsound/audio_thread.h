#pragma once
// The audio thread: carries the mixer's output to the audio endpoint from start-up to exit. With
// a device it keeps about 30 ms queued, woken by the device; without one it mixes into a scratch
// buffer at real-time pace, so that the game's sound buffers still move, and tries to open a
// device every 2 s (500 ms after a loss).
#include <cstdint>

// Starts the thread (once; later calls while it runs do nothing).
void audio_thread_start();
// Asks the thread to stop and waits for it at most 100 times 5 ms.
void audio_thread_stop();
// The largest absolute sample value written since the last call, which resets it to 0.
double audio_thread_peak_take();

// The thread's body (PlatformThreadBody): begin, passes until the stop request, end.
void audio_thread_main(void* arg);

// ---- tests ----

// True once the thread has ended after a stop request (also before the first start).
bool audio_thread_stopped();

// Replacements for what the thread uses; a nullptr member keeps the real one (the performance
// counter in milliseconds, platform_sleep_ms, dsound_mix, dsound_mixer_set_output_rate).
struct AudioThreadHooks {
  double (*now_ms)();
  void (*sleep_ms)(uint32_t ms);
  void (*mix)(float* output, uint32_t frames);
  void (*set_output_rate)(uint32_t rate);
};
void audio_thread_set_hooks(const AudioThreadHooks& hooks);

// The body in pieces, for running it step by step on the calling thread (not while the thread
// runs): the set-up, one pass of the loop, and the tear-down.
void audio_thread_begin();
void audio_thread_pass();
void audio_thread_end();

// What the thread holds between passes.
struct AudioThreadView {
  bool device_open;
  uint32_t buffer_frames;
  double silence_clock_ms;
  double next_open_ms;
  bool no_device_reported;
};
AudioThreadView audio_thread_view();
