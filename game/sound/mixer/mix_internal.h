#pragma once
// What the mixer's routines share: channel records, the step and gain arithmetic, and the end of
// a channel.
#include <algorithm>
#include <cstdint>

#include "game/sound/mixer/mixer.h"
#include "game/sound/sound_call.h"

// The record of channel n (0..15), from the game's pointer table.
inline uint32_t mix_channel(uint32_t n) { return guest_r32(kMixChannelTable + 4 * n); }

struct MixStep {
  uint32_t whole;     // +36
  uint32_t fraction;  // +40, 0.32 with the low 8 bits 0
  uint32_t step824;   // +44
};

// The step for a sample rate and a pitch in cents on an output rate. Pitches of 9600 cents and
// more are played at 9599 (the cents table ends there); steps of 256 frames and more at the
// largest step below 256; an output rate of 0 gives step 0 (the channel holds its frame).
inline MixStep mix_step_of(uint32_t rate, int32_t cents, uint32_t output_rate) {
  const int64_t x = int64_t{std::min(cents, 9599)} + 8192;
  int64_t s = 9;
  int64_t t = 16592;
  if (x < t) {
    const int64_t n = (t - x + 1199) / 1200;
    s += n;
    t -= 1200 * n;
  }
  const auto k = static_cast<uint32_t>(x - t);
  const uint64_t m = guest_r32(kMixCentsTable + 4 * k);
  uint32_t f = s >= 64 ? 0 : static_cast<uint32_t>((uint64_t{rate} * m) >> s);
  if (output_rate == 0) return MixStep{0, 0, 0};
  if (f / output_rate > 255) f = 256 * output_rate - 1;
  const uint32_t whole = f / output_rate;
  const uint32_t remainder = f - output_rate * whole;
  const auto fraction = static_cast<uint32_t>((uint64_t{remainder} << 24) / output_rate);
  return MixStep{whole, fraction << 8, whole << 24 | fraction};
}

struct MixGains {
  uint32_t left;   // level * 1024
  uint32_t right;
};

// The gains of a pan and an effective volume. Levels outside the volume table's rows (a pan above
// 127, a volume above 127) are clamped to 0..127.
inline MixGains mix_gains_of(int32_t pan, int32_t effective) {
  int32_t lf;
  int32_t rf;
  if (pan < 64) {
    lf = 127;
    rf = 2 * pan;
  } else if (pan == 64) {
    lf = 127;
    rf = 127;
  } else {
    lf = (127 - pan) * 127 / 62;
    rf = 127;
  }
  const int32_t l = std::clamp(static_cast<int32_t>(int64_t{lf} * effective / 127), 0, 127);
  const int32_t r = std::clamp(static_cast<int32_t>(int64_t{rf} * effective / 127), 0, 127);
  return MixGains{static_cast<uint32_t>(l) * 1024, static_cast<uint32_t>(r) * 1024};
}

// Ends channel n: idle, then the end-of-voice callback with the channel in eax and on the stack.
inline void mix_end_channel(GuestCpuState& c, uint32_t n, uint32_t return_address) {
  guest_w8(mix_channel(n) + kChanPlaying, 0);
  const uint32_t callback = guest_r32(kMixEndCallback);
  if (callback == 0) return;
  const uint32_t eax = c.eax;
  c.eax = n;
  push(c, n);
  push(c, return_address);
  guest_dispatch(c, callback);
  c.esp += 4;
  c.eax = eax;
}
