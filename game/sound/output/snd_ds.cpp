// The DirectSound output in write-primary mode: the primary buffer is filled once at the start,
// then kept locked while it plays, and every service tick mixes the frames the device has played
// since the previous tick, so the buffer holds mixed sound up to 480 frames ahead of the play
// cursor.
#include <cstring>

#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "game/sound/sound_neighbours.h"
#include "host/runtime/import_slots.h"

namespace {

// Calls the method at byte offset `slot` of a guest COM object's method table; eax.
uint32_t com(GuestCpuState& c, uint32_t object, uint32_t slot, uint32_t return_address,
             std::initializer_list<uint32_t> args) {
  return call_method(c, object, slot / 4, return_address, args);
}

struct OutputFormat {
  uint32_t channels;
  uint32_t bits;
  uint32_t frame_bytes;
};

OutputFormat format_of(uint32_t mask) {
  if (mask == 3) return {2, 16, 4};
  if (mask == 2) return {2, 8, 2};
  return {1, 8, 1};
}

uint32_t direct_sound_create(GuestCpuState& c, uint32_t return_address) {
  return guest_slot_call(c, kImportDirectSoundCreate, return_address, {0, kDsObject, 0});
}

void mix(GuestCpuState& c, uint32_t address, uint32_t frames, uint32_t return_address) {
  snd_call_args(c, kMixVoices, return_address, {address, frames});
}

}  // namespace

void snd_ds_probe(GuestCpuState& c) {
  SndKeep keep(c);
  const bool created_here = guest_r32(kDsObjectMade) == 0;
  if (created_here && direct_sound_create(c, kSndDsProbe) != 0) {
    ret_eax(c, as_word(-1));
    return;
  }
  GuestFrame frame(c, 96);
  const uint32_t caps = frame.at(0);
  std::memset(guest_ptr(caps), 0, 96);
  guest_w32(caps, 96);
  uint32_t answer;
  if (com(c, guest_r32(kDsObject), kDsMethodGetCaps, kSndDsProbe, {caps}) != 0) {
    answer = as_word(-1);
  } else {
    const uint8_t flags = guest_r8(caps + 4);
    if (flags & 0x20) {
      answer = 0;
    } else if ((flags & 0x2) && (flags & 0x8)) {
      answer = 3;
    } else if ((flags & 0x2) && (flags & 0x4)) {
      answer = 2;
    } else {
      answer = 0;
    }
  }
  if (created_here && guest_r32(kDsObjectMade) == 0) com(c, guest_r32(kDsObject), kDsMethodRelease, kSndDsProbe, {});
  c.eax = answer;
  ret(c);
}

void snd_ds_start(GuestCpuState& c) {
  SndKeep keep(c);
  const OutputFormat f = format_of(c.eax);
  guest_w32(kDsFrameBytes, f.frame_bytes);
  guest_w32(kDsLead, kDsLeadFrames);
  guest_w32(kDsLastWritten, 0);
  const uint32_t fail = as_word(-1);
  if (guest_r32(kDsObjectMade) == 0) {
    if (direct_sound_create(c, kSndDsStart) != 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w32(kDsObjectMade, 1);
  }
  const uint32_t ds = guest_r32(kDsObject);
  const uint32_t window = snd_call(c, kDispGetWindow, kSndDsStart, 0);
  if (com(c, ds, kDsMethodSetCooperativeLevel, kSndDsStart, {window, 4}) != 0) {
    ret_eax(c, fail);
    return;
  }
  GuestFrame frame(c, 64);
  const uint32_t record = frame.at(0);
  if (guest_r32(kDsPrimaryMade) == 0) {
    std::memset(guest_ptr(record), 0, 20);
    guest_w32(record, 20);
    guest_w32(record + 4, 1);  // DSBCAPS_PRIMARYBUFFER
    if (com(c, ds, kDsMethodCreateSoundBuffer, kSndDsStart, {record, kDsPrimary, 0}) != 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w32(kDsPrimaryMade, 1);
  }
  const uint32_t primary = guest_r32(kDsPrimary);
  std::memset(guest_ptr(record), 0, 20);
  guest_w16(record, 1);  // PCM
  guest_w16(record + 2, static_cast<uint16_t>(f.channels));
  guest_w32(record + 4, kSndOutputRate);
  guest_w32(record + 8, kSndOutputRate * f.frame_bytes);
  guest_w16(record + 12, static_cast<uint16_t>(f.frame_bytes));
  guest_w16(record + 14, static_cast<uint16_t>(f.bits));
  if (com(c, primary, kDsbMethodSetFormat, kSndDsStart, {record}) != 0) {
    ret_eax(c, fail);
    return;
  }
  std::memset(guest_ptr(record), 0, 20);
  guest_w32(record, 20);
  if (com(c, primary, kDsbMethodGetCaps, kSndDsStart, {record}) != 0) {
    ret_eax(c, fail);
    return;
  }
  const uint32_t bytes = guest_r32(record + 8);
  const uint32_t frames = bytes / f.frame_bytes;
  guest_w32(kDsBufferBytes, bytes);
  guest_w32(kDsBufferFrames, frames);
  if (com(c, primary, kDsbMethodLock, kSndDsStart, {0, bytes, kDsLocked, kDsLockedBytes, 0, 0, 0}) == 0) {
    const uint32_t locked = guest_r32(kDsLocked);
    uint32_t n = 0;
    while (as_signed(n) < as_signed(frames - kDsFillPiece)) {
      mix(c, locked + n * f.frame_bytes, kDsFillPiece, kSndDsStart);
      n += kDsFillPiece;
      guest_loop_tick();
    }
    if (as_signed(frames - n) > 0) mix(c, locked + n * f.frame_bytes, frames - n, kSndDsStart);
    com(c, primary, kDsbMethodUnlock, kSndDsStart, {locked, bytes, 0, 0});
  }
  if (com(c, primary, kDsbMethodPlay, kSndDsStart, {0, 0, 1}) != 0 ||
      com(c, primary, kDsbMethodLock, kSndDsStart, {0, bytes, kDsLocked, kDsLockedBytes, 0, 0, 0}) != 0) {
    ret_eax(c, fail);
    return;
  }
  guest_w32(kDsPlaying, 1);
  ret_eax(c, 0);
}

void snd_ds_fill(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t frames = guest_r32(kDsBufferFrames);
  const uint32_t frame_bytes = guest_r32(kDsFrameBytes);
  if (guest_r32(kDsPlaying) != 1 || frames == 0 || frame_bytes == 0) {
    ret(c);
    return;
  }
  GuestFrame frame(c, 4);
  const uint32_t cursor = frame.at(0);
  if (com(c, guest_r32(kDsPrimary), kDsbMethodGetCurrentPosition, kSndDsFill, {cursor, kDsWriteCursor}) != 0) {
    ret(c);
    return;
  }
  const uint32_t p = (guest_r32(cursor) / frame_bytes) % frames;
  // The target lies 480 frames ahead in 16-frame granules, kept to 16 bits, inside the buffer.
  const uint32_t t = ((p + guest_r32(kDsLead)) & 0xFFF0u) % frames;
  uint32_t last = guest_r32(kDsLastWritten) % frames;
  // After a stall the play cursor has passed the last written frame: mixing goes on from the
  // play cursor. Mixing from the last written frame would put the sound into frames the device
  // has already played, to be heard a whole buffer late. What lies beyond the target keeps the
  // sound of a lap ago, as the game's buffer does.
  const uint32_t ahead = (last + frames - p) % frames;
  const uint32_t lead = (t + frames - p) % frames;
  if (ahead > lead) last = p;
  const uint32_t locked = guest_r32(kDsLocked);
  if (t >= last) {
    if (t != last) mix(c, locked + last * frame_bytes, t - last, kSndDsFill);
  } else {
    mix(c, locked + last * frame_bytes, frames - last, kSndDsFill);
    if (t != 0) mix(c, locked, t, kSndDsFill);
  }
  guest_w32(kDsLastWritten, t);
  ret(c);
}

void snd_ds_stop(GuestCpuState& c) {
  SndKeep keep(c);
  if (guest_r32(kDsPlaying) == 1) {
    const uint32_t primary = guest_r32(kDsPrimary);
    com(c, primary, kDsbMethodUnlock, kSndDsStop, {guest_r32(kDsLocked), guest_r32(kDsBufferBytes), 0, 0});
    if (com(c, primary, kDsbMethodStop, kSndDsStop, {}) != 0) {
      ret_eax(c, as_word(-1));
      return;
    }
    guest_w32(kDsPlaying, 0);
  }
  if (guest_r32(kDsObjectMade) == 1) {
    if (com(c, guest_r32(kDsObject), kDsMethodRelease, kSndDsStop, {}) != 0) {
      ret_eax(c, as_word(-1));
      return;
    }
    guest_w32(kDsObjectMade, 0);
    guest_w32(kDsPrimaryMade, 0);
  }
  ret_eax(c, 0);
}
