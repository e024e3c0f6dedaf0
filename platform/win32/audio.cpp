// Audio on Win32 through WASAPI: the default render endpoint of the console role, a shared-mode
// client in event-driven mode that converts our float stereo to the mix format itself.
#include "platform/audio.h"

#include <windows.h>
// The COM declarations need the types from windows.h.
#include <audioclient.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <new>

#include "platform/audio_script.h"

struct PlatformAudioEndpoint {
  bool scripted;
  audio_script::Endpoint script;
  IAudioClient* client;
  IAudioRenderClient* render;
  HANDLE event;
  uint32_t buffer_frames;
};

namespace {

// Event callback, automatic PCM conversion and default-quality rate conversion: the shared mix
// format may be anything, the client converts our format to it.
constexpr DWORD kStreamFlags = 0x88040000;
constexpr REFERENCE_TIME kBufferDuration = 1000000;  // 100 ms in units of 100 ns

thread_local bool t_com_started = false;

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

uint32_t code_of(HRESULT hr) { return static_cast<uint32_t>(hr); }

uint32_t last_error_code() {
  DWORD e = GetLastError();
  return e == 0 ? kPlatformAudioInvalidArgument : code_of(HRESULT_FROM_WIN32(e));
}

void close_device(PlatformAudioEndpoint* e) {
  if (e->client) e->client->Stop();
  release(e->render);
  release(e->client);
  if (e->event) CloseHandle(e->event);
  e->event = nullptr;
}

// Everything after the enumerator and the endpoint: the client, its event, its buffer and its
// render service, started.
uint32_t open_client(IMMDevice* device, PlatformAudioEndpoint* e) {
  HRESULT hr = device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&e->client));
  if (FAILED(hr)) return code_of(hr);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  format.nChannels = kPlatformAudioChannels;
  format.nSamplesPerSec = kPlatformAudioRate;
  format.nAvgBytesPerSec = kPlatformAudioRate * kPlatformAudioChannels * sizeof(float);
  format.nBlockAlign = kPlatformAudioChannels * sizeof(float);
  format.wBitsPerSample = 32;
  format.cbSize = 0;
  hr = e->client->Initialize(AUDCLNT_SHAREMODE_SHARED, kStreamFlags, kBufferDuration, 0, &format, nullptr);
  if (FAILED(hr)) return code_of(hr);
  e->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!e->event) return last_error_code();
  hr = e->client->SetEventHandle(e->event);
  if (FAILED(hr)) return code_of(hr);
  UINT32 frames = 0;
  hr = e->client->GetBufferSize(&frames);
  if (FAILED(hr)) return code_of(hr);
  e->buffer_frames = frames;
  hr = e->client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&e->render));
  if (FAILED(hr)) return code_of(hr);
  hr = e->client->Start();
  if (FAILED(hr)) return code_of(hr);
  return kPlatformAudioOk;
}

uint32_t open_device(PlatformAudioEndpoint* e) {
  IMMDeviceEnumerator* enumerator = nullptr;
  HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                reinterpret_cast<void**>(&enumerator));
  if (FAILED(hr)) return code_of(hr);
  IMMDevice* device = nullptr;
  hr = enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device);
  uint32_t code = FAILED(hr) ? code_of(hr) : open_client(device, e);
  release(device);
  release(enumerator);
  return code;
}

}  // namespace

void platform_audio_thread_begin() {
  if (t_com_started) return;
  // A thread that already runs COM in another mode keeps it; WASAPI works in either.
  t_com_started = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void platform_audio_thread_end() {
  if (!t_com_started) return;
  CoUninitialize();
  t_com_started = false;
}

uint32_t platform_audio_open(PlatformAudioEndpoint** endpoint) {
  *endpoint = nullptr;
  auto* e = new (std::nothrow) PlatformAudioEndpoint{};
  if (!e) return kPlatformAudioOutOfMemory;
  uint32_t code;
  if (audio_script::on()) {
    e->scripted = true;
    code = audio_script::open(&e->script);
  } else {
    code = open_device(e);
    if (code != kPlatformAudioOk) close_device(e);
  }
  if (code != kPlatformAudioOk) {
    delete e;
    return code;
  }
  *endpoint = e;
  return kPlatformAudioOk;
}

uint32_t platform_audio_buffer_frames(const PlatformAudioEndpoint* endpoint) {
  if (!endpoint) return 0;
  if (endpoint->scripted) return audio_script::buffer_frames(&endpoint->script);
  return endpoint->buffer_frames;
}

uint32_t platform_audio_queued(PlatformAudioEndpoint* endpoint, uint32_t* frames) {
  *frames = 0;
  if (!endpoint) return kPlatformAudioInvalidArgument;
  if (endpoint->scripted) return audio_script::queued(&endpoint->script, frames);
  UINT32 padding = 0;
  HRESULT hr = endpoint->client->GetCurrentPadding(&padding);
  if (FAILED(hr)) return code_of(hr);
  *frames = padding;
  return kPlatformAudioOk;
}

uint32_t platform_audio_buffer_get(PlatformAudioEndpoint* endpoint, uint32_t frames, float** samples) {
  *samples = nullptr;
  if (!endpoint) return kPlatformAudioInvalidArgument;
  if (endpoint->scripted) return audio_script::buffer_get(&endpoint->script, frames, samples);
  BYTE* data = nullptr;
  HRESULT hr = endpoint->render->GetBuffer(frames, &data);
  if (FAILED(hr)) return code_of(hr);
  // The buffer holds our format, block-aligned by the client: float frames.
  *samples = reinterpret_cast<float*>(data);
  return kPlatformAudioOk;
}

uint32_t platform_audio_buffer_release(PlatformAudioEndpoint* endpoint, uint32_t frames) {
  if (!endpoint) return kPlatformAudioInvalidArgument;
  if (endpoint->scripted) return audio_script::buffer_release(&endpoint->script, frames);
  return code_of(endpoint->render->ReleaseBuffer(frames, 0));
}

bool platform_audio_wait(PlatformAudioEndpoint* endpoint, uint32_t timeout_ms) {
  if (!endpoint) return false;
  if (endpoint->scripted) return audio_script::wait(&endpoint->script, timeout_ms);
  return WaitForSingleObject(endpoint->event, timeout_ms) == WAIT_OBJECT_0;
}

void platform_audio_close(PlatformAudioEndpoint* endpoint) {
  if (!endpoint) return;
  if (endpoint->scripted) {
    audio_script::close(&endpoint->script);
  } else {
    close_device(endpoint);
  }
  delete endpoint;
}
