// Block mixing: every playing channel summed into the 32-bit stereo accumulator by its end
// handler and mix routine, then converted into the output format.
#include "game/sound/mixer/mix_internal.h"

namespace {

// Adds `frames` output frames of the channel in esi at its step, reading frames through `read`,
// which answers the left and right values of the frame at an integer position.
template <typename Read>
void mix_frames(GuestCpuState& c, Read read) {
  const uint32_t ch = c.esi;
  const uint32_t frames = guest_r32(kMixFramesNow);
  // Each output frame takes two 32-bit words, and kMixDone moves past the frames this channel has
  // already added to the block.
  uint32_t acc = kMixAccumulator + 8 * guest_r32(kMixDone);
  uint32_t pos = guest_r32(ch + kChanPos);
  uint32_t frac = guest_r32(ch + kChanFrac);
  const uint32_t whole = guest_r32(ch + kChanStepWhole);
  const uint32_t step_frac = guest_r32(ch + kChanStepFrac);
  const uint32_t left_gain = guest_r32(ch + kChanGainLeft);
  const uint32_t right_gain = guest_r32(ch + kChanGainRight);
  for (uint32_t k = 0; k < frames; ++k) {
    int32_t left;
    int32_t right;
    // There is no bounds check here: the frame count granted by the end handler is what keeps the
    // position inside the data.
    read(pos, left_gain, right_gain, &left, &right);
    guest_w32(acc, guest_r32(acc) + as_word(left));
    guest_w32(acc + 4, guest_r32(acc + 4) + as_word(right));
    acc += 8;
    // The fraction is 0.32, so an unsigned wrap means one more whole frame: 0xC0000000 +
    // 0x80000000 leaves 0x40000000, smaller than before, and carries 1. The fraction only times
    // the steps; frames are not interpolated.
    const uint32_t f = frac + step_frac;
    pos += whole + (f < frac ? 1u : 0u);
    frac = f;
    if ((k & 15u) == 15u) guest_loop_tick();  // one round of sixteen frames
  }
  // Stored back because the end handler measures the remaining frames from here on the next round.
  guest_w32(ch + kChanPos, pos);
  guest_w32(ch + kChanFrac, frac);
}

inline int32_t table(uint32_t gain, uint8_t b) { return guest_rs32(kMixVolumeTable + gain + 4 * uint32_t{b}); }
// The gain shifted by 10 is the level again, 0..127. A sample of 32767 at level 127 gives 32511,
// on the same scale as the 8-bit table, so both kinds can be summed.
inline int32_t scaled16(uint32_t gain, int16_t s) { return (as_signed(gain >> 10) * s) >> 7; }

// 8-bit output value of an accumulator value.
inline uint8_t to_u8(int32_t a) {
  // Values outside 16 bits are caught first, because the cast below would wrap them. Flipping bit
  // 15 then moves silence to the middle: 0 becomes 128 and -256 becomes 127.
  if (a > 32767) return 255;
  if (a < -32768) return 0;
  return static_cast<uint8_t>((as_word(a) ^ 0x8000u) >> 8);
}

}  // namespace

// Each playing channel alternates between its end handler, which says how many frames can be
// taken, and its mix routine, which adds them, until the block is full or the handler has nothing
// to give. They share their state through the mixer globals, so those must be stored before each
// call.
void mix_voices(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t out = arg<0>(c);
  const uint32_t frames = arg<1>(c);
  // A block of 0 frames, or of more than the accumulator holds, is refused.
  if (frames == 0 || frames > kMixMaxFrames) {
    ret(c);
    return;
  }
  // The clearing routine takes its length from this word, so it is set first.
  guest_w32(kMixBlockFrames, frames);
  call(c, kMixClearAccumulator, kMixVoices);
  guest_w32(kMixBlockAddress, out);
  for (uint32_t n = 0; n < kMixChannelCount; ++n) {
    guest_w32(kMixChannelNow, n);
    const uint32_t ch = mix_channel(n);
    if (guest_r8(ch + kChanPlaying) == 1) {
      uint32_t still = frames;
      uint32_t done = 0;
      guest_w32(kMixStillToFill, still);
      guest_w32(kMixDone, done);
      guest_w32(kMixStepFracNow, guest_r32(ch + kChanStepFrac));
      guest_w32(kMixStepWholeNow, guest_r32(ch + kChanStepWhole));
      for (;;) {
        c.esi = ch;
        call(c, guest_r32(ch + kChanEndHandler), kMixVoices);
        const int32_t answer = as_signed(c.eax);
        // The channel has ended or has no data yet. Its remaining share of the block stays silent,
        // since the accumulator was cleared.
        if (answer <= 0) break;
        // Capped so that no handler's answer can push the mix past the block. With 1024 frames to
        // fill and 300 before a loop end, at one frame a step, the first round adds 300 and the
        // next continues at frame 300.
        const uint32_t m = std::min(static_cast<uint32_t>(answer), still);
        guest_w32(kMixFramesNow, m);
        still -= m;
        guest_w32(kMixStillToFill, still);
        c.esi = ch;
        c.eax = m;
        call(c, guest_r32(ch + kChanMixer), kMixVoices);
        done += m;
        guest_w32(kMixDone, done);
        if (still == 0) break;
        guest_loop_tick();
      }
    }
    guest_loop_tick();
  }
  // Runs even if no channel played, so the output formats that write data then write silence.
  call(c, guest_r32(kMixOutputRoutine), kMixVoices);
  ret(c);
}

void mix_clear_accumulator(GuestCpuState& c) {
  const uint32_t words = 2 * guest_r32(kMixBlockFrames);
  for (uint32_t i = 0; i < words && i < 2 * kMixMaxFrames; ++i) {
    guest_w32(kMixAccumulator + 4 * i, 0);
    guest_loop_tick();
  }
  ret_eax(c, 0);
}

void mix_loop_8_mono(GuestCpuState& c) {
  mix_frames(c, [](uint32_t pos, uint32_t lg, uint32_t rg, int32_t* l, int32_t* r) {
    // With 8-bit mono the frame position is the byte address itself.
    const uint8_t b = guest_r8(pos);
    *l = table(lg, b);
    *r = table(rg, b);
  });
  ret(c);
}

void mix_loop_8_stereo(GuestCpuState& c) {
  mix_frames(c, [](uint32_t pos, uint32_t lg, uint32_t rg, int32_t* l, int32_t* r) {
    *l = table(lg, guest_r8(2 * pos));
    *r = table(rg, guest_r8(2 * pos + 1));
  });
  ret(c);
}

void mix_loop_16_mono(GuestCpuState& c) {
  mix_frames(c, [](uint32_t pos, uint32_t lg, uint32_t rg, int32_t* l, int32_t* r) {
    // The position is the address divided by 2, the shift applied in mix_setup_channel; the stereo
    // loops undo their own shift likewise, with the left sample first.
    const int16_t s = guest_rs16(2 * pos);
    *l = scaled16(lg, s);
    *r = scaled16(rg, s);
  });
  ret(c);
}

void mix_loop_16_stereo(GuestCpuState& c) {
  mix_frames(c, [](uint32_t pos, uint32_t lg, uint32_t rg, int32_t* l, int32_t* r) {
    *l = scaled16(lg, guest_rs16(4 * pos));
    *r = scaled16(rg, guest_rs16(4 * pos + 2));
  });
  ret(c);
}

void mix_loop_16_mono_hi(GuestCpuState& c) {
  mix_frames(c, [](uint32_t pos, uint32_t lg, uint32_t rg, int32_t* l, int32_t* r) {
    // Samples are little-endian, so the odd byte is the high one. It goes through the 8-bit volume
    // table and the low byte is ignored.
    const uint8_t b = guest_r8(2 * pos + 1);
    *l = table(lg, b);
    *r = table(rg, b);
  });
  ret(c);
}

void mix_loop_16_stereo_hi(GuestCpuState& c) {
  mix_frames(c, [](uint32_t pos, uint32_t lg, uint32_t rg, int32_t* l, int32_t* r) {
    *l = table(lg, guest_r8(4 * pos + 1));
    *r = table(rg, guest_r8(4 * pos + 3));
  });
  ret(c);
}

void mix_out_16_stereo(GuestCpuState& c) {
  const uint32_t frames = guest_r32(kMixBlockFrames);
  const uint32_t out = guest_r32(kMixBlockAddress);
  for (uint32_t i = 0; i < 2 * frames; ++i) {
    const int32_t a = guest_rs32(kMixAccumulator + 4 * i);
    // The sum of several channels can pass 16 bits: two at 32511 make 65022, which is held at
    // 32767 rather than wrapping to a negative value.
    guest_w16(out + 2 * i, static_cast<uint16_t>(std::clamp(a, -32768, 32767)));
    guest_loop_tick();
  }
  ret(c);
}

void mix_out_8_stereo(GuestCpuState& c) {
  const uint32_t frames = guest_r32(kMixBlockFrames);
  const uint32_t out = guest_r32(kMixBlockAddress);
  for (uint32_t i = 0; i < 2 * frames; ++i) {
    guest_w8(out + i, to_u8(guest_rs32(kMixAccumulator + 4 * i)));
    guest_loop_tick();
  }
  ret(c);
}

void mix_out_8_mono(GuestCpuState& c) {
  const uint32_t frames = guest_r32(kMixBlockFrames);
  const uint32_t out = guest_r32(kMixBlockAddress);
  for (uint32_t i = 0; i < frames; ++i) {
    // Left and right are averaged before the range check: 20000 and 10000 give 15000, which
    // becomes byte 186.
    const uint32_t sum = guest_r32(kMixAccumulator + 8 * i) + guest_r32(kMixAccumulator + 8 * i + 4);
    guest_w8(out + i, to_u8(as_signed(sum) >> 1));
    guest_loop_tick();
  }
  ret(c);
}

// Leaves the caller's output block as it was, for the formats mix_init has no converter for.
void mix_out_none(GuestCpuState& c) { ret(c); }
