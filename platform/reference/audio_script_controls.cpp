// The test controls of the scripted audio sink, the same on both backends.
#include "platform/audio.h"
#include "platform/audio_script.h"

// Forwards each call with its arguments unchanged to the function of the same short name in
// audio_script, which does the work; no state is kept here.
void platform_audio_script_begin() { audio_script::begin(); }
void platform_audio_script_end() { audio_script::end(); }
void platform_audio_script_plug(uint32_t buffer_frames) { audio_script::plug(buffer_frames); }
void platform_audio_script_unplug(uint32_t code) { audio_script::unplug(code); }
void platform_audio_script_fail(PlatformAudioCall call, uint32_t code) { audio_script::fail(call, code); }
void platform_audio_script_play(uint32_t frames) { audio_script::play(frames); }
PlatformAudioScriptRecord platform_audio_script_record() { return audio_script::record(); }
// count is 32 bits wide though first is 64, so a longer range takes several calls.
uint32_t platform_audio_script_samples(uint64_t first, uint32_t count, float* out) {
  return audio_script::samples(first, count, out);
}
