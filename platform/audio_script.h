/*
 * Stands in for an audio device with one process-wide sink that a test drives from one side and a
 * backend's endpoint from the other. A test calls begin, then plug, after which the backend's open
 * succeeds and frames flow through buffer_get and buffer_release into a queue and a kept
 * recording. Calling play drains that queue and raises the signal that wait picks up, while record
 * and samples let the test look at the outcome. A generation number ties each endpoint to the
 * script it was opened under.
 */
#pragma once
// The scripted audio sink that both audio backends serve while a script is on. The audio thread
// writes while a test plugs, plays and reads, so every access holds the sink's lock.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>

#include "platform/audio.h"

namespace audio_script {

struct Sink {
  std::mutex lock;
  bool on = false;
  uint32_t generation = 0;  // a new script makes endpoints of the old one stale
  bool plugged = false;
  uint32_t buffer_frames = 0;
  uint32_t open_code = kPlatformAudioNotFound;
  // One pending failure for each PlatformAudioCall, indexed by its value; zero means none.
  uint32_t fail_code[3] = {};
  bool signalled = false;
  // True between a successful buffer_get and the release that ends it, with `got` holding the
  // frames granted.
  bool getting = false;
  uint32_t got = 0;
  PlatformAudioScriptRecord record{};
  float buffer[kPlatformAudioScriptBufferCap * kPlatformAudioChannels] = {};
  float written[kPlatformAudioScriptRecordCap * kPlatformAudioChannels] = {};
};

inline Sink& sink() {
  static Sink s;
  return s;
}

// What a backend keeps in its endpoint for a scripted one.
struct Endpoint {
  uint32_t generation;
};

inline bool on() {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.on;
}

// The caller must hold the lock, which is not recursive. The generation counts on instead of
// returning to zero: an endpoint opened under generation 1 no longer matches once the next begin
// or end makes it 2. The sample arrays are left as they are, since samples() reads no further than
// frames_written.
inline void reset_locked(Sink& s, bool on) {
  s.on = on;
  ++s.generation;
  s.plugged = false;
  s.buffer_frames = 0;
  s.open_code = kPlatformAudioNotFound;
  std::fill(std::begin(s.fail_code), std::end(s.fail_code), 0u);
  s.signalled = false;
  s.getting = false;
  s.got = 0;
  s.record = PlatformAudioScriptRecord{};
}

inline void begin() {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  reset_locked(s, true);
}

inline void end() {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  reset_locked(s, false);
}

inline void plug(uint32_t buffer_frames) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  s.plugged = true;
  // The upper bound is the frame capacity of Sink::buffer; a request for 0 frames becomes 1.
  s.buffer_frames = std::clamp<uint32_t>(buffer_frames, 1u, kPlatformAudioScriptBufferCap);
  s.open_code = kPlatformAudioOk;
}

// Refuses later opens with this code. An endpoint that is already open stays live, so failing its
// calls takes fail(). An OK code is replaced, because open returns open_code as its refusal.
inline void unplug(uint32_t code) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  s.plugged = false;
  s.open_code = code != kPlatformAudioOk ? code : kPlatformAudioNotFound;
}

// Arms a single failure; a second call before it is used replaces the code, and 0 disarms it.
inline void fail(PlatformAudioCall call, uint32_t code) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  auto i = static_cast<uint32_t>(call);
  if (i < 3) s.fail_code[i] = code;
}

inline void play(uint32_t frames) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  // Playing 10 frames with 4 queued takes 4 and signals; with nothing queued it leaves the signal
  // alone.
  uint32_t n = std::min(frames, s.record.queued);
  s.record.queued -= n;
  if (n > 0) s.signalled = true;
}

inline PlatformAudioScriptRecord record() {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.record;
}

inline uint32_t samples(uint64_t first, uint32_t count, float* out) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  // frames_written goes on counting past the kept frames, so it is capped first. With 100 kept,
  // first 90 and count 20 copies 10.
  uint64_t kept = std::min<uint64_t>(s.record.frames_written, kPlatformAudioScriptRecordCap);
  if (first >= kept) return 0;
  auto n = static_cast<uint32_t>(std::min<uint64_t>(count, kept - first));
  std::memcpy(out, s.written + first * kPlatformAudioChannels, sizeof(float) * n * kPlatformAudioChannels);
  return n;
}

// ---- the endpoint's side ----

// Called by a backend's open while the script is on.
inline uint32_t open(Endpoint* endpoint) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  // Refused attempts count in `opens`, successful ones in `opened` as well. frames_written is not
  // reset, so a reopened sink appends to the same recording.
  ++s.record.opens;
  if (!s.plugged) return s.open_code;
  ++s.record.opened;
  s.record.open = true;
  s.record.queued = 0;
  s.signalled = false;
  s.getting = false;
  endpoint->generation = s.generation;
  return kPlatformAudioOk;
}

// A stale endpoint (of an earlier script, or closed) answers as a device that went away.
inline bool live_locked(const Sink& s, const Endpoint* endpoint) {
  return s.on && s.record.open && endpoint->generation == s.generation;
}

// Reads and clears the code, so an armed failure hits one call. Live endpoints only get this far,
// so a stale one leaves it armed.
inline uint32_t take_failure_locked(Sink& s, PlatformAudioCall call) {
  uint32_t& code = s.fail_code[static_cast<uint32_t>(call)];
  uint32_t c = code;
  code = 0;
  return c;
}

inline uint32_t buffer_frames(const Endpoint* endpoint) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  return live_locked(s, endpoint) ? s.buffer_frames : 0;
}

inline uint32_t queued(const Endpoint* endpoint, uint32_t* frames) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  *frames = 0;
  if (!live_locked(s, endpoint)) return kPlatformAudioDeviceInvalidated;
  if (uint32_t code = take_failure_locked(s, PlatformAudioCall::queued)) return code;
  *frames = s.record.queued;
  return kPlatformAudioOk;
}

inline uint32_t buffer_get(const Endpoint* endpoint, uint32_t frames, float** samples) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  *samples = nullptr;
  ++s.record.gets;
  s.record.largest_get = std::max(s.record.largest_get, frames);
  if (!live_locked(s, endpoint)) return kPlatformAudioDeviceInvalidated;
  if (uint32_t code = take_failure_locked(s, PlatformAudioCall::buffer_get)) return code;
  if (s.getting) return kPlatformAudioWrongOrder;
  // With a 480-frame buffer and 400 queued, 80 frames are granted and 81 refused.
  if (frames > s.buffer_frames - s.record.queued) return kPlatformAudioBufferTooLarge;
  // Frames the writer leaves unfilled show up as NaN in the record.
  std::fill_n(s.buffer, frames * kPlatformAudioChannels, std::numeric_limits<float>::quiet_NaN());
  s.getting = true;
  s.got = frames;
  *samples = s.buffer;
  return kPlatformAudioOk;
}

inline uint32_t buffer_release(const Endpoint* endpoint, uint32_t frames) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.record.releases;
  if (!live_locked(s, endpoint)) return kPlatformAudioDeviceInvalidated;
  if (uint32_t code = take_failure_locked(s, PlatformAudioCall::buffer_release)) {
    // A scripted failure also ends the get: its frames are neither recorded nor queued, and the
    // writer must get a buffer again.
    s.getting = false;
    return code;
  }
  if (!s.getting) return kPlatformAudioWrongOrder;
  // The get stays pending here, so the writer can still release a smaller count.
  if (frames > s.got) return kPlatformAudioInvalidSize;
  s.getting = false;
  uint64_t at = s.record.frames_written;
  if (at < kPlatformAudioScriptRecordCap) {
    // With room for 10 more frames, a release of 30 keeps the first 10, yet both counters below
    // grow by 30.
    auto keep = static_cast<uint32_t>(std::min<uint64_t>(frames, kPlatformAudioScriptRecordCap - at));
    std::memcpy(s.written + at * kPlatformAudioChannels, s.buffer, sizeof(float) * keep * kPlatformAudioChannels);
  }
  s.record.frames_written += frames;
  s.record.queued += frames;
  return kPlatformAudioOk;
}

// Answers at once: the test decides when the device asks for more (platform_audio_script_play).
inline bool wait(const Endpoint* endpoint, uint32_t timeout_ms) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  ++s.record.waits;
  s.record.last_wait_ms = timeout_ms;
  if (!live_locked(s, endpoint)) return false;
  // Reading consumes the signal, so several plays before one wait give a single true.
  bool signalled = s.signalled;
  s.signalled = false;
  return signalled;
}

inline void close(const Endpoint* endpoint) {
  Sink& s = sink();
  std::lock_guard<std::mutex> hold(s.lock);
  // Closing a stale endpoint changes nothing and is not counted, so it cannot shut a newer
  // script's sink.
  if (!live_locked(s, endpoint)) return;
  ++s.record.closes;
  s.record.open = false;
  s.record.queued = 0;
  s.getting = false;
}

}  // namespace audio_script
