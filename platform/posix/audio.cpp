// Headless audio: there is no device of its own, so opens fail as on a machine without sound
// output, except while a script is on, when the scripted sink is the device.
#include "platform/audio.h"

#include <new>

#include "platform/audio_script.h"

struct PlatformAudioEndpoint {
  audio_script::Endpoint script;
};

void platform_audio_thread_begin() {}
void platform_audio_thread_end() {}

uint32_t platform_audio_open(PlatformAudioEndpoint** endpoint) {
  *endpoint = nullptr;
  // Only open asks whether a script is on; the calls below hand an existing endpoint to the script
  // without asking again.
  if (!audio_script::on()) return kPlatformAudioNotFound;
  audio_script::Endpoint e{};
  // A nonzero code is a failure, passed on unchanged with *endpoint still null.
  if (uint32_t code = audio_script::open(&e)) return code;
  // The endpoint is opened in a local and then copied to the heap, so a failed allocation has to
  // close the local one, or the open would be left without its close.
  auto* opened = new (std::nothrow) PlatformAudioEndpoint{e};
  if (!opened) {
    audio_script::close(&e);
    return kPlatformAudioOutOfMemory;
  }
  *endpoint = opened;
  return kPlatformAudioOk;
}

uint32_t platform_audio_buffer_frames(const PlatformAudioEndpoint* endpoint) {
  return endpoint ? audio_script::buffer_frames(&endpoint->script) : 0;
}

uint32_t platform_audio_queued(PlatformAudioEndpoint* endpoint, uint32_t* frames) {
  // The out value is set here too, so a caller that ignores the code reads 0 frames.
  if (!endpoint) {
    *frames = 0;
    return kPlatformAudioInvalidArgument;
  }
  return audio_script::queued(&endpoint->script, frames);
}

uint32_t platform_audio_buffer_get(PlatformAudioEndpoint* endpoint, uint32_t frames, float** samples) {
  if (!endpoint) {
    *samples = nullptr;
    return kPlatformAudioInvalidArgument;
  }
  return audio_script::buffer_get(&endpoint->script, frames, samples);
}

uint32_t platform_audio_buffer_release(PlatformAudioEndpoint* endpoint, uint32_t frames) {
  if (!endpoint) return kPlatformAudioInvalidArgument;
  return audio_script::buffer_release(&endpoint->script, frames);
}

bool platform_audio_wait(PlatformAudioEndpoint* endpoint, uint32_t timeout_ms) {
  // A null endpoint gives false at once, without waiting out timeout_ms.
  return endpoint && audio_script::wait(&endpoint->script, timeout_ms);
}

void platform_audio_close(PlatformAudioEndpoint* endpoint) {
  if (!endpoint) return;
  // Comes before the delete because it works on memory inside the endpoint.
  audio_script::close(&endpoint->script);
  delete endpoint;
}
