// The DirectSound object's methods: making, duplicating and describing sound buffers.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "devices/dsound/dsound_internal.h"
#include "host/runtime/log.h"

namespace {

constexpr uint32_t kDsCapsBytes = 16;  // size, flags, minimum and maximum secondary rate

struct BufferFormat {
  uint32_t channels;
  uint32_t frequency;
  uint32_t bits;
};

// The format a description names, or 1 channel, 8 bits, 22050 Hz when it names none.
BufferFormat description_format(uint32_t desc) {
  uint32_t format = guest_r32(desc + 16);
  if (format == 0) return {1, kDsDefaultFrequency, 8};
  uint32_t channels = std::clamp<uint32_t>(guest_r16(format + 2), 1, 2);
  uint32_t bits = guest_r16(format + 14) == 8 ? 8 : 16;
  return {channels, guest_r32(format + 4), bits};
}

}  // namespace

uint32_t dsound_release(uint32_t) { return 1; }

uint32_t dsound_create_sound_buffer(uint32_t args) {
  uint32_t desc = dsound_arg(args, 1);
  // Without a description there is nothing to make (real DirectSound refuses it too); reading one
  // at address 0 would make a buffer from whatever lies there.
  if (desc == 0) return kDsErrInvalidArg;
  uint32_t flags = guest_r32(desc + 4);
  BufferFormat format = description_format(desc);
  uint32_t primary = (flags & kDsbCapsPrimaryBuffer) != 0 ? 1 : 0;
  uint32_t size = primary != 0 ? kDsPrimaryBytes : guest_r32(desc + 8);

  uint32_t data = guest_heap_alloc(size);  // 16 bytes for an empty buffer
  std::memset(guest_ptr(data), format.bits == 8 ? 0x80 : 0, size);
  uint32_t object = dsound_object_new(g_dsound.methods.buffer);

  bool stored = false;
  {
    std::lock_guard<std::mutex> hold(g_dsound.lock);
    if (EmuSoundBuffer* b = dsound_free_entry_locked()) {
      *b = EmuSoundBuffer{};
      b->in_use = 1;
      b->primary = primary;
      b->object = object;
      b->data = data;
      b->size = size;
      b->frequency = format.frequency;
      b->bits = format.bits;
      b->channels = format.channels;
      b->bytes_per_frame = format.channels * format.bits / 8;
      b->left_gain = 1.0f;
      b->right_gain = 1.0f;
      stored = true;
    }
  }
  if (!stored) {
    host_log("DirectSound: buffer table full");
    // The game goes on without the buffer: nothing it could reach is kept.
    guest_heap_free(object);
    guest_heap_free(data);
    return kDsErrOutOfMemory;
  }
  dsound_store(dsound_arg(args, 2), object);
  return kDsOk;
}

uint32_t dsound_get_caps(uint32_t args) {
  uint32_t caps = dsound_arg(args, 1);
  if (caps == 0 || caps > kGuestMemorySize - kDsCapsBytes) return kDsOk;
  uint32_t size = guest_r32(caps);
  if (size >= 5 && size <= 255) {
    uint32_t clear = std::min(size - 4, kGuestMemorySize - (caps + 4));
    std::memset(guest_ptr(caps + 4), 0, clear);
  }
  guest_w32(caps + 4, kDsCapsFlags);
  guest_w32(caps + 8, kDsMinSecondaryRate);
  guest_w32(caps + 12, kDsMaxSecondaryRate);
  return kDsOk;
}

uint32_t dsound_duplicate_sound_buffer(uint32_t args) {
  uint32_t source = dsound_arg(args, 1);
  uint32_t object = dsound_object_new(g_dsound.methods.buffer);
  bool made = false;
  {
    std::lock_guard<std::mutex> hold(g_dsound.lock);
    EmuSoundBuffer* from = dsound_entry_locked(source);
    EmuSoundBuffer* to = dsound_free_entry_locked();
    if (from != nullptr && to != nullptr) {
      *to = *from;
      to->object = object;
      to->playing = 0;
      to->position = 0.0;
      made = true;
    }
  }
  if (!made) {
    guest_heap_free(object);  // never handed to the game
    return kDsErrInvalidArg;
  }
  dsound_store(dsound_arg(args, 2), object);
  return kDsOk;
}

uint32_t dsound_get_speaker_config(uint32_t args) {
  dsound_store(dsound_arg(args, 1), kDsSpeakerStereo);
  return kDsOk;
}
