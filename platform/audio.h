#pragma once
// The audio endpoint: the system's default render device in shared mode, fed 32-bit float
// stereo at 48000 Hz through a 100 ms buffer whose free space is signalled by an event.
//
// Every call that can fail answers a 32-bit result code: 0 for success, otherwise the system's
// code (the headless backend and the scripted sink use the same codes). One thread owns an open
// endpoint; it calls platform_audio_thread_begin before its first open and
// platform_audio_thread_end after its last close.
//
// The endpoint can be scripted (tests): while a script is on, both backends serve a scripted sink
// instead of the system's device. Without a script the headless backend has no device.
#include <cstdint>

constexpr uint32_t kPlatformAudioRate = 48000;
constexpr uint32_t kPlatformAudioChannels = 2;

// Result codes the callers and the scripted sink use.
constexpr uint32_t kPlatformAudioOk = 0;
constexpr uint32_t kPlatformAudioNotFound = 0x80070490;          // no render device
constexpr uint32_t kPlatformAudioDeviceInvalidated = 0x88890004;  // the device went away
constexpr uint32_t kPlatformAudioBufferTooLarge = 0x88890006;    // more frames than are free
constexpr uint32_t kPlatformAudioWrongOrder = 0x88890007;        // release without a get
constexpr uint32_t kPlatformAudioInvalidSize = 0x88890008;       // release of more than was got
constexpr uint32_t kPlatformAudioInvalidArgument = 0x80070057;
constexpr uint32_t kPlatformAudioOutOfMemory = 0x8007000E;

struct PlatformAudioEndpoint;  // opaque

// Per-thread set-up of the system's audio services (COM on Windows) and its undoing.
void platform_audio_thread_begin();
void platform_audio_thread_end();

// Opens and starts the default render endpoint. On success *endpoint is the open endpoint; on
// failure it is nullptr and nothing is left open.
uint32_t platform_audio_open(PlatformAudioEndpoint** endpoint);
// The device buffer's size in frames.
uint32_t platform_audio_buffer_frames(const PlatformAudioEndpoint* endpoint);
// Frames written and not yet played.
uint32_t platform_audio_queued(PlatformAudioEndpoint* endpoint, uint32_t* frames);
// Space for `frames` interleaved stereo frames at *samples, to be handed over by the release.
uint32_t platform_audio_buffer_get(PlatformAudioEndpoint* endpoint, uint32_t frames, float** samples);
uint32_t platform_audio_buffer_release(PlatformAudioEndpoint* endpoint, uint32_t frames);
// Waits at most `timeout_ms` for the device to ask for more; true when it did.
bool platform_audio_wait(PlatformAudioEndpoint* endpoint, uint32_t timeout_ms);
// Stops and releases the endpoint (nullptr: nothing).
void platform_audio_close(PlatformAudioEndpoint* endpoint);

// ---- Scripted sink ----
// platform_audio_script_begin replaces the system's device by a scripted one and forgets
// everything scripted before; it starts unplugged (opens fail with kPlatformAudioNotFound).
// platform_audio_script_end returns to the system's device. Any thread may call these.
void platform_audio_script_begin();
void platform_audio_script_end();

// Later opens succeed with a device buffer of `buffer_frames` (1..kPlatformAudioScriptBufferCap).
void platform_audio_script_plug(uint32_t buffer_frames);
// Later opens fail with `code`; an endpoint already open stays open until a call fails.
void platform_audio_script_unplug(uint32_t code);

// The calls of an open endpoint that can be made to fail.
enum class PlatformAudioCall : uint32_t { queued, buffer_get, buffer_release };
// The next `call` on an open endpoint fails with `code` (once).
void platform_audio_script_fail(PlatformAudioCall call, uint32_t code);

// The device plays up to `frames` of what is queued and, when it played any, signals its event.
void platform_audio_script_play(uint32_t frames);

constexpr uint32_t kPlatformAudioScriptBufferCap = 16384;  // frames
constexpr uint32_t kPlatformAudioScriptRecordCap = 65536;  // frames kept of everything written

struct PlatformAudioScriptRecord {
  uint32_t opens;           // open calls, failed or not
  uint32_t opened;          // opens that succeeded
  uint32_t closes;          // endpoints closed
  bool open;                // an endpoint is open now
  uint32_t queued;          // frames queued in the device now
  uint32_t waits;           // waits for the event
  uint32_t last_wait_ms;    // the timeout of the last wait
  uint32_t gets;            // buffer gets, failed or not
  uint32_t largest_get;     // the most frames asked for by one get
  uint32_t releases;        // buffer releases, failed or not
  uint64_t frames_written;  // frames handed over by releases
};
PlatformAudioScriptRecord platform_audio_script_record();
// Copies the samples of frames [first, first + count) of everything written (the first
// kPlatformAudioScriptRecordCap frames are kept) to `out` (2 floats a frame); answers the
// frames copied.
uint32_t platform_audio_script_samples(uint64_t first, uint32_t count, float* out);
