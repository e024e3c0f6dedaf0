// The wave-out output: five blocks of 1024 frames kept in the device's queue, each mixed again
// and requeued from the device's completion callback.
#include <cstring>

#include "game/sound/mixer/mixer.h"
#include "game/sound/output/snd_output.h"
#include "game/sound/sound_call.h"
#include "host/runtime/import_slots.h"

namespace {

// The size of a 32-bit WAVEHDR. The offsets used below are 0 for the data address, 4 for the
// length and 12 for the user value.
constexpr uint32_t kWaveHeaderBytes = 32;
constexpr uint32_t kWaveMapper = 0xFFFFFFFFu;
constexpr uint32_t kGlobalFlags = 0x2002;  // GMEM_MOVEABLE | GMEM_SHARE

// Four bytes per block record how far its set-up went: 0 data allocated, 1 data locked, 2 header
// allocated, 3 header locked. Each is set once its step succeeds, and snd_wave_stop tests it
// before undoing that step.
uint32_t block_flag(uint32_t i, uint32_t b) { return kWaveBlockFlags + 4 * i + b; }
uint32_t header_of(uint32_t i) { return guest_r32(kWaveHeaders + 4 * i); }

}  // namespace

// Answers 0 with no device, -1 when the capabilities can't be read, else 3 for 16-bit stereo or 2
// for 8-bit stereo at 22050 Hz. A device with neither also gives 0, which sound_init takes as no
// output.
void snd_wave_probe(GuestCpuState& c) {
  SndKeep keep(c);
  if (guest_slot_call(c, kImportWaveOutGetNumDevs, kSndWaveProbe, {}) == 0) {
    ret_eax(c, 0);
    return;
  }
  GuestFrame frame(c, 52);
  const uint32_t caps = frame.at(0);
  std::memset(guest_ptr(caps), 0, 52);
  if (guest_slot_call(c, kImportWaveOutGetDevCaps, kSndWaveProbe, {kWaveMapper, caps, 52}) != 0) {
    c.eax = as_word(-1);
    ret(c);
    return;
  }
  const uint8_t formats = guest_r8(caps + 40);
  uint32_t answer = (formats & 0x20) ? 2 : 0;
  if (formats & 0x80) answer = 3;
  c.eax = answer;
  ret(c);
}

void snd_wave_start(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t mask = c.eax;
  const uint32_t bits = mask == 3 ? 16 : 8;
  const uint32_t channels = mask == 3 || mask == 2 ? 2 : 1;
  // Mask 3 gives 16 / 8 * 2 = 4 bytes a frame and blocks of 4096 bytes; mask 2 gives 2 and 2048;
  // any other is 8-bit mono, 1 and 1024.
  const uint32_t align = bits / 8 * channels;
  GuestFrame frame(c, 20);
  const uint32_t format = frame.at(0);
  std::memset(guest_ptr(format), 0, 20);
  guest_w16(format, 1);
  guest_w16(format + 2, static_cast<uint16_t>(channels));
  guest_w32(format + 4, kSndOutputRate);
  guest_w32(format + 8, kSndOutputRate * align);
  guest_w16(format + 12, static_cast<uint16_t>(align));
  guest_w16(format + 14, static_cast<uint16_t>(bits));
  const uint32_t fail = as_word(-1);
  if (guest_r32(kWaveOpen) == 0) {
    // 0x30002 is CALLBACK_FUNCTION with WAVE_ALLOWSYNC, so the device reports its messages to the
    // routine at kSndWaveDone.
    if (guest_slot_call(c, kImportWaveOutOpen, kSndWaveStart,
                        {kWaveDevice, kWaveMapper, format, kSndWaveDone, 0, 0x30002}) != 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w32(kWaveOpen, 1);
  }
  // A second start while the blocks are circulating answers 0 and leaves them alone; allocating
  // again would overwrite the addresses of headers still in use.
  if (guest_r32(kWaveQueued) == 1) {
    ret_eax(c, 0);
    return;
  }
  const uint32_t device = guest_r32(kWaveDevice);
  for (uint32_t i = 0; i < kWaveBlocks; ++i) {
    const uint32_t bytes = align * kWaveBlockFrames;
    const uint32_t data_handle = guest_slot_call(c, kImportGlobalAlloc, kSndWaveStart, {kGlobalFlags, bytes});
    if (data_handle == 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w8(block_flag(i, 0), 1);
    const uint32_t data = guest_slot_call(c, kImportGlobalLock, kSndWaveStart, {data_handle});
    if (data == 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w8(block_flag(i, 1), 1);
    const uint32_t header_handle = guest_slot_call(c, kImportGlobalAlloc, kSndWaveStart, {kGlobalFlags, kWaveHeaderBytes});
    if (header_handle == 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w8(block_flag(i, 2), 1);
    const uint32_t header = guest_slot_call(c, kImportGlobalLock, kSndWaveStart, {header_handle});
    if (header == 0) {
      ret_eax(c, fail);
      return;
    }
    guest_w32(kWaveHeaders + 4 * i, header);
    guest_w8(block_flag(i, 3), 1);
    // The flags in the header must be 0 when it is prepared, and the data address and length
    // already set.
    std::memset(guest_ptr(header), 0, kWaveHeaderBytes);
    guest_w32(header, data);
    guest_w32(header + 4, bytes);
    guest_w32(header + 12, i);
    snd_call_args(c, kMixVoices, kSndWaveStart, {data, kWaveBlockFrames});
    if (guest_slot_call(c, kImportWaveOutPrepareHeader, kSndWaveStart, {device, header, kWaveHeaderBytes}) != 0) {
      ret_eax(c, fail);
      return;
    }
    guest_loop_tick();
  }
  // Set before the first write, since snd_wave_done ignores finished blocks while this is 0 and a
  // block ending early would drop out of the queue.
  guest_w32(kWaveQueued, 1);
  for (uint32_t i = 0; i < kWaveBlocks; ++i) {
    if (guest_slot_call(c, kImportWaveOutWrite, kSndWaveStart, {device, header_of(i), kWaveHeaderBytes}) != 0) {
      ret_eax(c, fail);
      return;
    }
  }
  ret_eax(c, 0);
}

// Keeps the blocks circulating: a finished one is mixed full again at the data address its header
// starts with, then written back to the device. Other messages do nothing.
void snd_wave_done(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t device = arg<0>(c);
  const uint32_t message = arg<1>(c);
  const uint32_t header = arg<3>(c);
  if (message == kWomDone && guest_r32(kWaveQueued) == 1) {
    snd_call_args(c, kMixVoices, kSndWaveDone, {guest_r32(header), kWaveBlockFrames});
    guest_slot_call(c, kImportWaveOutWrite, kSndWaveDone, {device, header, kWaveHeaderBytes});
  }
  ret(c, 20);
}

void snd_wave_stop(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t device = guest_r32(kWaveDevice);
  if (guest_r32(kWaveQueued) == 1) {
    // Cleared before the reset, which returns the queued blocks as done; with the flag still 1 the
    // callback would write them back.
    guest_w32(kWaveQueued, 0);
    if (guest_slot_call(c, kImportWaveOutReset, kSndWaveStop, {device}) != 0) {
      ret_eax(c, as_word(-1));
      return;
    }
  }
  if (guest_r32(kWaveOpen) == 1) {
    // waveOutClose fails while blocks are still queued, so the reset comes first. If closing
    // fails, kWaveOpen stays 1 and no block is released.
    if (guest_slot_call(c, kImportWaveOutClose, kSndWaveStop, {device}) != 0) {
      ret_eax(c, as_word(-1));
      return;
    }
    guest_w32(kWaveOpen, 0);
    for (uint32_t i = 0; i < kWaveBlocks; ++i) {
      const uint32_t header = header_of(i);
      const uint32_t data = header != 0 && guest_r8(block_flag(i, 3)) != 0 ? guest_r32(header) : 0;
      if (guest_r8(block_flag(i, 1)) != 0) {
        guest_slot_call(c, kImportGlobalUnlock, kSndWaveStop, {data});
        guest_w8(block_flag(i, 1), 0);
      }
      if (guest_r8(block_flag(i, 0)) != 0) {
        guest_slot_call(c, kImportGlobalFree, kSndWaveStop, {data});
        guest_w8(block_flag(i, 0), 0);
      }
      if (guest_r8(block_flag(i, 3)) != 0) {
        guest_slot_call(c, kImportGlobalUnlock, kSndWaveStop, {header});
        guest_w8(block_flag(i, 3), 0);
      }
      if (guest_r8(block_flag(i, 2)) != 0) {
        guest_slot_call(c, kImportGlobalFree, kSndWaveStop, {header});
        guest_w8(block_flag(i, 2), 0);
      }
      guest_loop_tick();
    }
  }
  ret_eax(c, 0);
}
