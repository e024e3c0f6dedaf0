#pragma once
// What the DirectSound files share: the buffer table under its lock, argument helpers and the
// method functions the method tables are built of. Each method gets the guest address of its
// argument words (word 0 is the object).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "devices/dsound/dsound.h"
#include "host/runtime/guest_memory.h"

struct DsoundTables {
  std::mutex lock;                    // the DirectSound lock
  std::atomic<bool> lock_made{false};  // made by the first DirectSoundCreate
  EmuSoundBuffer buffers[kDsBufferCapacity];
  DsoundMethodTables methods;
  std::atomic<uint32_t> output_rate{48000};
};
extern DsoundTables g_dsound;

// Argument word n.
inline uint32_t dsound_arg(uint32_t args, uint32_t n) { return guest_r32(args + 4 * n); }
// Stores a result word through a pointer the game gave; a null pointer receives nothing.
inline void dsound_store(uint32_t address, uint32_t value) {
  if (address != 0) guest_w32(address, value);
}

// The entry in use whose object is `object`, nullptr when none. Under the lock.
EmuSoundBuffer* dsound_entry_locked(uint32_t object);
// The first free entry, nullptr when all are in use. Under the lock.
EmuSoundBuffer* dsound_free_entry_locked();
// A new 16-byte guest object whose first word is `table`.
uint32_t dsound_object_new(uint32_t table);

// Default slots.
uint32_t dsound_method_add_ref(uint32_t args);
uint32_t dsound_method_ok(uint32_t args);

// IDirectSound.
uint32_t dsound_release(uint32_t args);
uint32_t dsound_create_sound_buffer(uint32_t args);
uint32_t dsound_get_caps(uint32_t args);
uint32_t dsound_duplicate_sound_buffer(uint32_t args);
uint32_t dsound_get_speaker_config(uint32_t args);

// IDirectSoundBuffer.
uint32_t dsound_buffer_release(uint32_t args);
uint32_t dsound_buffer_get_caps(uint32_t args);
uint32_t dsound_buffer_get_current_position(uint32_t args);
uint32_t dsound_buffer_get_format(uint32_t args);
uint32_t dsound_buffer_get_volume(uint32_t args);
uint32_t dsound_buffer_get_pan(uint32_t args);
uint32_t dsound_buffer_get_frequency(uint32_t args);
uint32_t dsound_buffer_get_status(uint32_t args);
uint32_t dsound_buffer_lock(uint32_t args);
uint32_t dsound_buffer_play(uint32_t args);
uint32_t dsound_buffer_set_current_position(uint32_t args);
uint32_t dsound_buffer_set_format(uint32_t args);
uint32_t dsound_buffer_set_volume(uint32_t args);
uint32_t dsound_buffer_set_pan(uint32_t args);
uint32_t dsound_buffer_set_frequency(uint32_t args);
uint32_t dsound_buffer_stop(uint32_t args);

// The movie sound ring's part of a mixing call: adds its frames to `output` (n stereo frames).
void movie_audio_mix(float* output, uint32_t frames, uint32_t output_rate);
// Closes the ring and sets its rate back (tests); the ring's memory is kept.
void movie_audio_reset();
