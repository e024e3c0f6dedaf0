// The sound buffer's methods: cursors, Lock, playing state, format, volume, pan and frequency.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "devices/dsound/dsound_internal.h"
#include "host/runtime/host_clock.h"
#include "host/runtime/log.h"

namespace {

using Hold = std::lock_guard<std::mutex>;

// Whole frames of the write lead at a frequency.
uint64_t lead_frames(uint32_t frequency) { return uint64_t{kDsWriteLeadMs} * frequency / 1000; }

// Drops the fraction of a frame. Negative positions give 0, as converting them to an unsigned type
// is undefined.
uint64_t whole_frames(double position) { return position > 0.0 ? static_cast<uint64_t>(position) : 0; }

// 10 raised to (value / 2000): the linear factor of hundredths of a decibel.
float decibel_factor(int32_t value) { return std::pow(10.0f, static_cast<float>(value) / 2000.0f); }

// To be called under the lock after each change of volume or pan, so the stored gains match them.
void gains_update(EmuSoundBuffer& b) { dsound_gains(b.volume, b.pan, &b.left_gain, &b.right_gain); }

// The getters of one field: the value (0 when the buffer is not found) through argument word 1.
template <typename T>
uint32_t store_field(uint32_t args, T EmuSoundBuffer::*field) {
  // The field is copied under the lock and written to guest memory after it is released. A volume
  // of -1000 goes out as its two's complement bits, 0xFFFFFC18.
  T value = 0;
  {
    Hold hold(g_dsound.lock);
    if (const EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0))) value = b->*field;
  }
  dsound_store(dsound_arg(args, 1), static_cast<uint32_t>(value));
  return kDsOk;
}

}  // namespace

// The volume sets both sides, and the pan then lowers only the side it moves away from. Volume
// -1000 and pan 2000 give 0.316 on the right and 0.316 * 0.1 = 0.0316 on the left. From -10000
// down a side is exactly 0, not the 0.00001 the formula would give.
void dsound_gains(int32_t volume, int32_t pan, float* left, float* right) {
  float base = volume < -9999 ? 0.0f : decibel_factor(volume);
  float l = base;
  float r = base;
  if (pan > 0) l = pan > 9999 ? 0.0f : base * decibel_factor(-pan);
  if (pan < 0) r = pan < -9999 ? 0.0f : base * decibel_factor(pan);
  *left = l;
  *right = r;
}

// Empties the entry and frees its sample data unless another entry in use has the same data
// address. An unknown object is answered with success.
uint32_t dsound_buffer_release(uint32_t args) {
  uint32_t object = dsound_arg(args, 0);
  uint32_t free_data = 0;
  {
    Hold hold(g_dsound.lock);
    EmuSoundBuffer* b = dsound_entry_locked(object);
    if (b == nullptr) return kDsOk;
    // Saved before the entry is cleared; clearing first also keeps the scan below from finding the
    // released entry itself.
    uint32_t data = b->data;
    *b = EmuSoundBuffer{};
    bool shared = false;
    for (const EmuSoundBuffer& other : g_dsound.buffers) shared = shared || (other.in_use != 0 && other.data == data);
    if (!shared) free_data = data;
  }
  // The entry is gone, so the mixer no longer reads the data.
  if (free_data != 0) guest_heap_free(free_data);
  return kDsOk;
}

uint32_t dsound_buffer_get_caps(uint32_t args) {
  uint32_t caps = dsound_arg(args, 1);
  uint32_t size = 0;
  {
    Hold hold(g_dsound.lock);
    if (const EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0))) size = b->size;
  }
  // The first word of the structure is left as the caller set it.
  if (caps != 0) {
    guest_w32(caps + 4, kDsbCapsControls);
    guest_w32(caps + 8, size);
    guest_w32(caps + 12, 0);
    guest_w32(caps + 16, 0);
  }
  return kDsOk;
}

// Answers in bytes, wrapped at the buffer's size. At 22050 Hz with 4 bytes a frame the lead is 330
// frames: position 100.7 gives play 400 and write 400 + 1320 = 1720, or 120 in a buffer of 1600
// bytes.
uint32_t dsound_buffer_get_current_position(uint32_t args) {
  uint32_t play = 0;
  uint32_t write = 0;
  {
    Hold hold(g_dsound.lock);
    const EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0));
    if (b != nullptr && b->size != 0 && b->bytes_per_frame != 0) {
      uint64_t s = b->size;
      uint64_t f = b->bytes_per_frame;
      uint64_t p = (f * whole_frames(b->position)) % s;
      play = static_cast<uint32_t>(p);
      // A stopped buffer has no lead, so both cursors are equal.
      write = b->playing != 0 ? static_cast<uint32_t>((p + lead_frames(b->frequency) * f) % s) : play;
    }
  }
  dsound_store(dsound_arg(args, 1), play);
  dsound_store(dsound_arg(args, 2), write);
  return kDsOk;
}

uint32_t dsound_buffer_get_format(uint32_t args) {
  uint32_t format = dsound_arg(args, 1);
  uint32_t format_size = dsound_arg(args, 2);
  // A whole copy keeps the fields consistent with each other; when the object is unknown its zeros
  // are what the guest gets.
  EmuSoundBuffer b{};
  bool found = false;
  {
    Hold hold(g_dsound.lock);
    if (const EmuSoundBuffer* e = dsound_entry_locked(dsound_arg(args, 0))) {
      b = *e;
      found = true;
    }
  }
  // 16 bytes hold the fields up to the bit depth; the extra size word at 16 is written only when
  // the caller has room for 18.
  if (format != 0 && format_size >= 16) {
    guest_w16(format, found ? 1 : 0);
    guest_w16(format + 2, b.channels);
    guest_w32(format + 4, b.frequency);
    guest_w32(format + 8, b.bytes_per_frame * b.frequency);
    guest_w16(format + 12, b.bytes_per_frame);
    guest_w16(format + 14, b.bits);
    if (format_size >= kDsWaveFormatBytes) guest_w16(format + 16, 0);
  }
  // Stored even when no format was written, so a caller can pass a null format to learn the size.
  dsound_store(dsound_arg(args, 3), kDsWaveFormatBytes);
  return kDsOk;
}

uint32_t dsound_buffer_get_volume(uint32_t args) { return store_field(args, &EmuSoundBuffer::volume); }

uint32_t dsound_buffer_get_pan(uint32_t args) { return store_field(args, &EmuSoundBuffer::pan); }

uint32_t dsound_buffer_get_frequency(uint32_t args) { return store_field(args, &EmuSoundBuffer::frequency); }

uint32_t dsound_buffer_get_status(uint32_t args) {
  uint32_t status = 0;
  {
    Hold hold(g_dsound.lock);
    const EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0));
    // Looping is reported only together with playing, though the looping mark itself outlives a
    // stop.
    if (b != nullptr && b->playing != 0) status = kDsbStatusPlaying | (b->looping != 0 ? kDsbStatusLooping : 0);
  }
  dsound_store(dsound_arg(args, 1), status);
  return kDsOk;
}

// Turns a byte range of the ring into one or two guest address ranges. With a size of 1000, cursor
// 900 and 300 bytes, the first is 100 bytes at 900 and the second 200 bytes at the start of the
// data.
uint32_t dsound_buffer_lock(uint32_t args) {
  uint32_t cursor = dsound_arg(args, 1);
  uint32_t bytes = dsound_arg(args, 2);
  uint32_t flags = dsound_arg(args, 7);
  uint64_t s = 0;
  uint64_t start = 0;
  uint32_t data = 0;
  {
    Hold hold(g_dsound.lock);
    const EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0));
    // Unlike the other methods here, Lock fails for an unknown object, as there is no address to
    // hand out. The size check also keeps the modulo below from dividing by zero.
    if (b == nullptr || b->size == 0 || b->bytes_per_frame == 0) return kDsErrInvalidArg;
    s = b->size;
    data = b->data;
    start = cursor;
    if ((flags & kDsbLockFromWriteCursor) != 0) {
      start = uint64_t{b->bytes_per_frame} * (whole_frames(b->position) + lead_frames(b->frequency)) % s;
    }
  }
  uint64_t length = 0;
  if ((flags & kDsbLockEntireBuffer) != 0) {
    // Locking the entire buffer overrides both the cursor and the write cursor flag, and always
    // gives a single range.
    start = 0;
    length = s;
  } else {
    start %= s;
    // Capped at the buffer's size, so the second range cannot reach past the start of the first.
    length = bytes >= s ? s : bytes;
  }
  uint32_t pointer1 = data + static_cast<uint32_t>(start);
  uint32_t bytes1 = static_cast<uint32_t>(length);
  uint32_t pointer2 = 0;
  uint32_t bytes2 = 0;
  // A range ending exactly at the buffer's end stays whole, and the second pointer and length
  // remain 0.
  if (start + length > s) {
    bytes1 = static_cast<uint32_t>(s - start);
    pointer2 = data;
    bytes2 = static_cast<uint32_t>(start + length - s);
  }
  dsound_store(dsound_arg(args, 3), pointer1);
  dsound_store(dsound_arg(args, 4), bytes1);
  dsound_store(dsound_arg(args, 5), pointer2);
  dsound_store(dsound_arg(args, 6), bytes2);
  return kDsOk;
}

// Leaves the position alone, so sound goes on from where it stood; on a buffer already playing,
// only the looping mark can change.
uint32_t dsound_buffer_play(uint32_t args) {
  uint32_t object = dsound_arg(args, 0);
  uint32_t flags = dsound_arg(args, 3);
  {
    Hold hold(g_dsound.lock);
    if (EmuSoundBuffer* b = dsound_entry_locked(object)) {
      b->playing = 1;
      b->looping = flags & kDsbPlayLooping;
    }
  }
  host_log("DirectSound Play %08x flags %u at %.0f ms", object, flags, host_clock_ms());
  return kDsOk;
}

uint32_t dsound_buffer_set_current_position(uint32_t args) {
  uint32_t offset = dsound_arg(args, 1);
  Hold hold(g_dsound.lock);
  EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0));
  if (b != nullptr && b->size != 0 && b->bytes_per_frame != 0) {
    // Wraps the offset and rounds it down to a whole frame: offset 1006 in 1000 bytes with 4 bytes
    // a frame becomes 6, then frame 1.
    b->position = static_cast<double>((offset % b->size) / b->bytes_per_frame);
  }
  return kDsOk;
}

// Takes channels, rate and bits from the guest's structure and works out the frame size itself
// rather than reading the one given there.
uint32_t dsound_buffer_set_format(uint32_t args) {
  uint32_t format = dsound_arg(args, 1);
  if (format == 0) return kDsErrInvalidArg;
  uint32_t channels = guest_r16(format + 2);
  uint32_t rate = guest_r32(format + 4);
  uint32_t bits = guest_r16(format + 14);
  {
    Hold hold(g_dsound.lock);
    if (EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0))) {
      b->channels = std::clamp<uint32_t>(channels, 1, 2);
      b->frequency = rate < 1 ? kDsDefaultFrequency : rate;
      // Anything but 8 becomes 16, and channels are held to 1 or 2, so bytes_per_frame is 1, 2 or
      // 4 and the division below is never by zero.
      b->bits = bits == 8 ? 8 : 16;
      b->bytes_per_frame = b->channels * b->bits / 8;
      // Trims the size to whole frames, 1001 bytes to 1000 at 4 bytes a frame, so that wrapping
      // stays on a frame boundary.
      b->size -= b->size % b->bytes_per_frame;
      // The position counts frames, so under a new frame size the old number would point at other
      // bytes.
      b->position = 0.0;
    }
  }
  // Logs the values as the game asked for them, before the adjustments above.
  host_log("DirectSound primary format %d Hz, %d bit, %d ch", static_cast<int32_t>(rate), static_cast<int32_t>(bits),
           static_cast<int32_t>(channels));
  return kDsOk;
}

// The value is kept as given, so GetVolume returns it unchanged; limits apply only when the gains
// are computed.
uint32_t dsound_buffer_set_volume(uint32_t args) {
  Hold hold(g_dsound.lock);
  if (EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0))) {
    b->volume = static_cast<int32_t>(dsound_arg(args, 1));
    gains_update(*b);
  }
  return kDsOk;
}

uint32_t dsound_buffer_set_pan(uint32_t args) {
  Hold hold(g_dsound.lock);
  if (EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0))) {
    b->pan = static_cast<int32_t>(dsound_arg(args, 1));
    gains_update(*b);
  }
  return kDsOk;
}

uint32_t dsound_buffer_set_frequency(uint32_t args) {
  uint32_t frequency = dsound_arg(args, 1);
  Hold hold(g_dsound.lock);
  EmuSoundBuffer* b = dsound_entry_locked(dsound_arg(args, 0));
  // Zero keeps the present rate. The position is in frames and so stays valid at the new rate.
  if (b != nullptr && frequency != 0) b->frequency = frequency;
  return kDsOk;
}

// Keeps the position, so a later Play resumes there unless SetCurrentPosition or SetFormat moves
// it.
uint32_t dsound_buffer_stop(uint32_t args) {
  uint32_t object = dsound_arg(args, 0);
  {
    Hold hold(g_dsound.lock);
    if (EmuSoundBuffer* b = dsound_entry_locked(object)) b->playing = 0;
  }
  host_log("DirectSound Stop %08x at %.0f ms", object, host_clock_ms());
  return kDsOk;
}
