// Software mixer of the emulated DirectSound buffers and the movie sound ring.
// Called by the audio thread; the DirectSound lock and the ring lock are taken inside.
#pragma once

#include <cstdint>

// Fills `output` with `frames` interleaved stereo float frames: every playing sound buffer
// plus the movie sound, clamped to -1..1. Silence while the host clock is paused.
void dsound_mix(float* output, uint32_t frames);

// Output rate in Hz of dsound_mix (the audio thread sets 48000 at its start).
void dsound_mixer_set_output_rate(uint32_t rate);

// Movie sound ring: float stereo frames written by the movie decoder, read by the mixer.
void movie_audio_open(int32_t rate);
void movie_audio_close();
// Copies up to `count` frames (2 floats each); answers how many fitted.
uint32_t movie_audio_write(const float* frames, uint32_t count);
// Seconds of movie sound mixed since the opening (0 when not open).
double movie_audio_clock();
// Frames written and not yet mixed (0 when not open).
uint64_t movie_audio_queued();
