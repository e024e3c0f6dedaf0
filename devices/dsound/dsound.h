#pragma once
// The game's DirectSound, kept in guest memory: the DirectSound object and its sound buffers are
// 16-byte guest objects whose first word points at a method table of API stubs. Behind them is one
// host table of sound buffers whose sample data is guest heap memory the game writes in place
// (Lock hands out guest addresses, Unlock does nothing); the mixer (dsound_mixer.h) reads it on the
// audio thread and is the only thing that moves a playing buffer's position.
//
// Locking: guest threads call the methods while they hold the guest lock and take the DirectSound
// lock inside it; the audio thread takes only the DirectSound lock.
#include <cstdint>

#include "host/win32/exports.h"

// Result codes.
constexpr uint32_t kDsOk = 0;
constexpr uint32_t kDsErrNoDriver = 0x88780078;     // DSERR_NODRIVER
constexpr uint32_t kDsErrOutOfMemory = 0x8007000E;  // E_OUTOFMEMORY
constexpr uint32_t kDsErrInvalidArg = 0x80070057;   // E_INVALIDARG

// Flags the emulation looks at.
constexpr uint32_t kDsbCapsPrimaryBuffer = 0x1;
constexpr uint32_t kDsbPlayLooping = 0x1;
constexpr uint32_t kDsbLockFromWriteCursor = 0x1;
constexpr uint32_t kDsbLockEntireBuffer = 0x2;
constexpr uint32_t kDsbStatusPlaying = 0x1;
constexpr uint32_t kDsbStatusLooping = 0x4;
constexpr uint32_t kDsbCapsControls = 0xE0;         // frequency, pan and volume control
constexpr uint32_t kDsCapsFlags = 0xF5F;            // primary and secondary mono/stereo/8/16 bit, continuous, certified
constexpr uint32_t kDsSpeakerStereo = 4;
constexpr uint32_t kDsMinSecondaryRate = 4000;
constexpr uint32_t kDsMaxSecondaryRate = 48000;

constexpr uint32_t kDsBufferCapacity = 128;
constexpr uint32_t kDsObjectBytes = 16;
constexpr uint32_t kDsPrimaryBytes = 65536;
constexpr uint32_t kDsDefaultFrequency = 22050;
constexpr uint32_t kDsWriteLeadMs = 15;  // write cursor ahead of the play cursor of a playing buffer
constexpr uint32_t kDsWaveFormatBytes = 18;

// Slot counts of the method tables.
constexpr uint32_t kDsDirectSoundSlots = 11;
constexpr uint32_t kDsBufferSlots = 21;

// One entry of the sound buffer table.
struct EmuSoundBuffer {
  uint32_t in_use;   // 0 = free
  uint32_t primary;  // 1 for the buffer made with DSBCAPS_PRIMARYBUFFER
  uint32_t playing;
  uint32_t looping;
  uint32_t object;  // guest address of the buffer object: the entry's key
  uint32_t data;    // guest address of the sample data
  uint32_t size;    // bytes
  uint32_t frequency;  // Hz, the playback rate of the data
  uint32_t bits;       // 8 or 16
  uint32_t channels;   // 1 or 2
  uint32_t bytes_per_frame;
  int32_t volume;   // hundredths of a decibel, 0 unchanged, -10000 silent
  int32_t pan;      // -10000 left to 10000 right
  double position;  // frames from the start of the data
  float left_gain;
  float right_gain;
};

// The guest import DirectSoundCreate, closed by a row whose name is nullptr.
extern const EmuExport emu_dsound_exports[];
// Makes DirectSoundCreate known to the import binding; call before the program's imports are
// bound. Registering again changes nothing.
void dsound_register();

// DirectSoundCreate (GUID pointer, out pointer for the object, outer object). With KVR_NOSOUND set
// it answers DSERR_NODRIVER and makes nothing.
uint32_t DirectSoundCreate(uint32_t args);

// Gains of a volume and a pan, as SetVolume and SetPan compute them.
void dsound_gains(int32_t volume, int32_t pan, float* left, float* right);

// Reading the table (diagnostics, tests): copies taken under the DirectSound lock.
bool dsound_buffer_get(uint32_t object, EmuSoundBuffer* out);  // false when not in the table
uint32_t dsound_buffers_in_use();
// True once a DirectSoundCreate has made the DirectSound lock.
bool dsound_lock_made();

// The method tables' guest addresses (0 before the first DirectSoundCreate).
struct DsoundMethodTables {
  uint32_t direct_sound;
  uint32_t buffer;
};
DsoundMethodTables dsound_method_tables();

// Tests: empties the buffer table, forgets the lock and the method tables, sets the mixer's output
// rate back to 48000 and closes the movie sound ring. Not while the mixer runs.
void dsound_reset();
