// The end handlers: how many output frames a channel can give before its data runs out, with
// loops, stream blocks, the decoding of compressed frames and the end of the sound.
#include "game/sound/mixer/mix_internal.h"
#include "game/sound/sound_neighbours.h"

namespace {

constexpr uint32_t kStreamBlockHead = 8;        // a stream block's link and length words
constexpr uint32_t kCompressedBodyHead = 20;    // a compressed body's frame count and decoder values

struct EndState {
  uint32_t ch;      // channel record (esi)
  uint32_t n;       // channel number
  uint32_t still;   // frames still to fill
  uint64_t step;    // 8.24 step
};

EndState end_state(const GuestCpuState& c) {
  return EndState{c.esi, guest_r32(kMixChannelNow), guest_r32(kMixStillToFill), guest_r32(c.esi + kChanStep824)};
}

// Frames from a position to a limit, never below 0.
uint64_t distance(uint32_t limit, uint32_t position) {
  const int32_t d = as_signed(limit - position);
  return d > 0 ? static_cast<uint64_t>(d) : 0;
}

bool less_than_a_step(const EndState& s, uint64_t u) { return (u << 24) < s.step; }

// Output frames that fit in u frames, at most the frames still to fill. A step of 0 holds the
// frame for as long as asked.
uint32_t fit(const EndState& s, uint64_t u) {
  if (s.step == 0) return s.still;
  const uint64_t q = (u << 24) / s.step;
  return q < s.still ? static_cast<uint32_t>(q) : s.still;
}

uint32_t stop(GuestCpuState& c, const EndState& s, uint32_t self) {
  mix_end_channel(c, s.n, self);
  return 0;
}

// Decodes the compressed frames that n output frames touch and points the channel at them.
uint32_t decode(GuestCpuState& c, const EndState& s, uint32_t n, uint32_t self) {
  const uint32_t ch = s.ch;
  const bool stereo = (guest_r32(ch + kChanFlags) & kChanFlagStereo) != 0;
  // The decode buffer holds 32768 bytes: more frames than fit in it are left for the next round.
  if (s.step != 0) {
    const uint64_t cap = kMixDecodeBufferBytes / (stereo ? 4u : 2u) - 2;
    const uint64_t most = (cap << 24) / s.step;
    if (n > most) n = static_cast<uint32_t>(std::max<uint64_t>(most, 1));
  }
  const uint64_t p = uint64_t{n} * s.step;
  const uint32_t old_frac = guest_r32(ch + kChanCFrac);
  const uint32_t new_frac = old_frac + static_cast<uint32_t>(p << 8);
  const uint32_t frames = static_cast<uint32_t>(p >> 24) + (new_frac < old_frac ? 1u : 0u) + (new_frac != 0 ? 1u : 0u);
  guest_w32(ch + kChanCFrac, new_frac);
  guest_w32(kMixDecodeFrames, frames);
  const uint32_t cpos = guest_r32(ch + kChanCPos);
  const uint32_t data = guest_r32(ch + kChanCData);
  const uint32_t first = stereo ? data + cpos : data + cpos / 2;
  const uint32_t lead = stereo ? frames : (cpos & 1u);
  push(c, ch + kChanStateA);
  push(c, ch + kChanStateB);
  push(c, frames);
  push(c, kMixDecodeBuffer);
  push(c, first);
  push(c, lead);
  push(c, self);
  guest_dispatch(c, guest_r32(ch + kChanDecoder));
  c.esp += 24;
  guest_w32(ch + kChanCPos, cpos + frames);
  guest_w32(ch + kChanPos, kMixDecodeBuffer >> guest_r32(ch + kChanShift));
  return n;
}

// Asks the stream for its next block through the two fields at `position` and `end`.
void next_block(GuestCpuState& c, uint32_t position, uint32_t end, uint32_t self) {
  const uint32_t eax = c.eax;
  c.eax = position;
  snd_call_args(c, kSndStreamNextBlock, self, {position, end});
  c.eax = eax;
}

}  // namespace

void mix_end_plain(GuestCpuState& c) {
  SndKeep keep(c);
  const EndState s = end_state(c);
  const uint64_t u = distance(guest_r32(s.ch + kChanEnd), guest_r32(s.ch + kChanPos));
  ret_eax(c, less_than_a_step(s, u) ? stop(c, s, kMixEndPlain) : fit(s, u));
}

void mix_end_loop(GuestCpuState& c) {
  SndKeep keep(c);
  const EndState s = end_state(c);
  uint64_t u = distance(guest_r32(s.ch + kChanLoopEnd), guest_r32(s.ch + kChanPos));
  if (less_than_a_step(s, u)) {
    guest_w32(s.ch + kChanPos, guest_r32(s.ch + kChanLoopStart));
    guest_w32(s.ch + kChanFrac, 0);
    u = distance(guest_r32(s.ch + kChanLoopEnd), guest_r32(s.ch + kChanPos));
    // A loop shorter than one step never gives room for a frame: the sound ends.
    if (less_than_a_step(s, u)) {
      ret_eax(c, stop(c, s, kMixEndLoop));
      return;
    }
  }
  ret_eax(c, fit(s, u));
}

void mix_end_stream(GuestCpuState& c) {
  SndKeep keep(c);
  const EndState s = end_state(c);
  // The stream hands back its last block again while the reader has not delivered the next one;
  // when that block holds less than one step, nothing can be played before the next round.
  uint32_t fetched = 0;
  for (;;) {
    const uint64_t u = distance(guest_r32(s.ch + kChanEnd), guest_r32(s.ch + kChanPos));
    if (!less_than_a_step(s, u)) {
      ret_eax(c, fit(s, u));
      return;
    }
    next_block(c, s.ch + kChanPos, s.ch + kChanEnd, kMixEndStream);
    const uint32_t data = guest_r32(s.ch + kChanPos);
    if (data == 0) {
      ret_eax(c, stop(c, s, kMixEndStream));
      return;
    }
    if (data == fetched) {
      ret_eax(c, 0);
      return;
    }
    fetched = data;
    const uint32_t pos = data >> guest_r32(s.ch + kChanShift);
    guest_w32(s.ch + kChanPos, pos);
    guest_w32(s.ch + kChanEnd, pos + guest_r32(s.ch + kChanEnd) - 1);
    guest_loop_tick();
  }
}

void mix_end_adpcm(GuestCpuState& c) {
  SndKeep keep(c);
  const EndState s = end_state(c);
  const uint64_t u = distance(guest_r32(s.ch + kChanCEnd), guest_r32(s.ch + kChanCPos));
  if (less_than_a_step(s, u)) {
    ret_eax(c, stop(c, s, kMixEndAdpcm));
    return;
  }
  ret_eax(c, decode(c, s, fit(s, u), kMixEndAdpcm));
}

void mix_end_loop_adpcm(GuestCpuState& c) {
  SndKeep keep(c);
  const EndState s = end_state(c);
  const uint32_t ch = s.ch;
  uint64_t u = distance(guest_r32(ch + kChanCLoopEnd), guest_r32(ch + kChanCPos));
  if (less_than_a_step(s, u)) {
    guest_w32(ch + kChanCPos, guest_r32(ch + kChanCLoopStart));
    guest_w32(ch + kChanCFrac, 0);
    guest_w32(ch + kChanFrac, 0);
    guest_w32(ch + kChanStateB, guest_r32(ch + kChanSavedB));
    guest_w32(ch + kChanStateA, guest_r32(ch + kChanSavedA));
    u = distance(guest_r32(ch + kChanCLoopEnd), guest_r32(ch + kChanCPos));
    if (less_than_a_step(s, u)) {
      ret_eax(c, stop(c, s, kMixEndLoopAdpcm));
      return;
    }
  }
  uint32_t limit = 65535;
  const int32_t to_start = as_signed(guest_r32(ch + kChanCLoopStart) - guest_r32(ch + kChanCPos));
  if (to_start >= 0) {
    const auto d = static_cast<uint64_t>(to_start);
    if (less_than_a_step(s, d)) {
      guest_w32(ch + kChanSavedB, guest_r32(ch + kChanStateB));
      guest_w32(ch + kChanSavedA, guest_r32(ch + kChanStateA));
    } else {
      limit = fit(s, d);
    }
  }
  guest_w32(kMixLoopLimit, limit);
  ret_eax(c, decode(c, s, std::min(fit(s, u), limit), kMixEndLoopAdpcm));
}

void mix_end_stream_adpcm(GuestCpuState& c) {
  SndKeep keep(c);
  const EndState s = end_state(c);
  const uint32_t ch = s.ch;
  uint32_t fetched = 0;  // as in mix_end_stream
  for (;;) {
    const uint64_t u = distance(guest_r32(ch + kChanCEnd), guest_r32(ch + kChanCPos));
    if (!less_than_a_step(s, u)) {
      ret_eax(c, decode(c, s, fit(s, u), kMixEndStreamAdpcm));
      return;
    }
    next_block(c, ch + kChanCPos, ch + kChanCEnd, kMixEndStreamAdpcm);
    const uint32_t b = guest_r32(ch + kChanCPos);
    if (b == 0) {
      ret_eax(c, stop(c, s, kMixEndStreamAdpcm));
      return;
    }
    if (b == fetched) {
      ret_eax(c, 0);
      return;
    }
    fetched = b;
    guest_w32(ch + kChanCData, b + 20);
    // The body's frame count, bounded by the compressed data its block holds (the block's length
    // counts its own head and the body's): one byte a stereo frame, two mono frames a byte.
    const uint32_t length = guest_r32(b - kStreamBlockHead + 4);
    const uint32_t head = kStreamBlockHead + kCompressedBodyHead;
    const uint32_t data_bytes = length >= head ? length - head : 0;
    const bool stereo = (guest_r32(ch + kChanFlags) & kChanFlagStereo) != 0;
    const int64_t room = stereo ? int64_t{data_bytes} : 2 * int64_t{data_bytes};
    const int64_t count = as_signed(guest_r32(b));
    guest_w32(ch + kChanCEnd, static_cast<uint32_t>(std::min(count, room)));
    guest_w32(ch + kChanCPos, 0);
    guest_w32(ch + kChanStateA, guest_r32(b + 4) << 6 | guest_r32(b + 8) << 22);
    guest_w32(ch + kChanStateB, uint32_t{guest_r16(b + 12)} | guest_r32(b + 16) << 16);
    guest_loop_tick();
  }
}
