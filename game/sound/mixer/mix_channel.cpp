// The mixer channels: set-up of the mixer, starting a channel from a sample header, its step
// from sample rate and pitch, its gains from pan and volume, and stopping it.
#include <algorithm>

#include "game/sound/mixer/mixer.h"
#include "game/sound/mixer/mix_internal.h"
#include "game/sound/sound_call.h"

// Can be called again: the volume table, output rate, callback and output routine are set every
// time, but the channels are marked idle only on the first call, so later calls leave playing
// channels alone. Answers the number of channels.
void mix_init(GuestCpuState& c) {
  KeepRegisters keep(c);
  const uint32_t flags = arg<0>(c);
  const uint32_t rate = arg<1>(c);
  const uint32_t callback = arg<2>(c);
  snd_call(c, kMixBuildVolumeTable, kMixInit, 0);
  if (guest_r32(kMixSetUp) == 0) {
    guest_w32(kMixSetUp, 1);
    for (uint32_t n = 0; n < kMixChannelCount; ++n) guest_w8(mix_channel(n) + kChanPlaying, 0);
  }
  // Must be in place before a channel starts, because mix_set_step divides by it; a rate of 0
  // gives step 0 and the channel holds its frame.
  guest_w32(kMixOutputRate, rate);
  guest_w32(kMixEndCallback, callback);
  uint32_t out;
  // The mask keeps the 8-bit (1), stereo (4) and 16-bit (8) flags and drops the rest: flags 14
  // become 12, 16-bit stereo. 16-bit mono and contradictory sets such as 13 get a routine that
  // writes no output.
  switch (flags & 13u) {
    case 1: out = kMixOut8Mono; break;
    case 5: out = kMixOut8Stereo; break;
    case 12: out = kMixOut16Stereo; break;
    case 13: out = kMixOutNone; break;
    case 9: out = kMixOutNone + 1; break;
    case 8: out = kMixOutNone + 2; break;
    case 4: out = kMixOutNone + 3; break;
    default: out = kMixOutNone + 4; break;
  }
  guest_w32(kMixOutputRoutine, out);
  ret_eax(c, kMixChannelCount);
}

void mix_build_volume_table(GuestCpuState& c) {
  for (int32_t l = 0; l < 128; ++l) {
    for (int32_t s = 0; s < 256; ++s) {
      // The row is the level and the column the raw sample byte, read as signed: byte 255 is -1,
      // so row 127 holds -254 there. The factor 2 brings 8-bit samples to the 16-bit scale; byte
      // 127 at level 127 gives 32258.
      const int32_t v = s < 128 ? s : s - 256;
      guest_w32(kMixVolumeTable + 1024 * l + 4 * s, as_word(2 * l * v));
    }
    guest_loop_tick();
  }
  ret(c);
}

void mix_start_channel(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t h = c.eax;
  uint32_t flags = 0;
  if (guest_r8(h + 8) == 2) flags |= kChanFlag16;
  if (guest_r8(h + 9) == 2) flags |= kChanFlagStereo;
  if (guest_r8(h + 10) == 2) flags |= kChanFlagCompressed;
  // The byte at +11 is signed: 0 or more names the voice of a stream and replaces the header's own
  // voice at +28, a negative value leaves that voice in force.
  const auto stream_voice = static_cast<int8_t>(guest_r8(h + 11));
  if (stream_voice >= 0) {
    flags |= kChanFlagStreamed;
    guest_w8(h + 28, static_cast<uint8_t>(stream_voice));
  }
  const uint32_t v = guest_r8(h + 28);
  // A header naming no voice of the 16 (damaged stream data) starts nothing.
  if (v >= kMixChannelCount) {
    ret(c);
    return;
  }
  const uint32_t r = snd_voice_at(v);
  // Must run before the voice's effective volume is read for the call below.
  snd_call(c, kSndUpdateEffectiveVolume, kMixStartChannel, v);
  // Pitch 64 is neutral and the range is in semitones: pitch 96 with range 2 gives 32 * 2 * 100 /
  // 64 = 100 cents up, pitch 32 with range 1 gives 50 cents down.
  const int32_t offset = sdiv_trunc((int64_t{guest_r8(r + kVoicePitch)} - 64) * guest_r8(r + kVoiceRange) * 100, 64);
  const uint32_t cents = guest_r32(r + kVoiceBaseCents) + as_word(offset);
  c.eax = v;
  snd_call_args(c, kMixSetupChannel, kMixStartChannel,
                {v, guest_r32(h + 24), guest_r32(h + 12), guest_r32(h + 16), guest_r32(h + 20), guest_r32(h + 4),
                 guest_r8(r + kVoicePan), guest_r8(r + kVoiceEffective), flags, cents});
  ret(c);
}

void mix_setup_channel(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t n = arg<0>(c);
  const uint32_t data = arg<1>(c);
  const uint32_t frames = arg<2>(c);
  const uint32_t loop_start = arg<3>(c);
  const uint32_t loop_length = arg<4>(c);
  const uint32_t rate = arg<5>(c);
  const uint32_t pan = arg<6>(c);
  const uint32_t effective = arg<7>(c);
  const uint32_t flags = arg<8>(c);
  const uint32_t cents = arg<9>(c);
  if (n >= kMixChannelCount) {
    ret(c);
    return;
  }
  const uint32_t ch = mix_channel(n);
  // Idle while the record is filled in; the flag is raised again only as the last step, when step,
  // routines and gains are all set.
  guest_w8(ch + kChanPlaying, 0);
  guest_w32(ch + kChanShift, 0);
  guest_w32(ch + kChanFlags, flags);
  guest_w8(ch + kChanLooping, loop_length != 0 ? 1 : 0);
  guest_w8(ch + kChanStreamed, (flags & kChanFlagStreamed) != 0 ? 1 : 0);
  // Positions count frames, not bytes, so the data address is divided by the frame size and the
  // mix loops multiply it back. 16-bit stereo data at 0x1000 gets shift 2 and position 0x400. The
  // data must be aligned to its frame size, or the shift drops the low address bits.
  uint32_t p = data;
  uint32_t shift = 0;
  if (flags & kChanFlag16) {
    ++shift;
    p >>= 1;
  }
  if (flags & kChanFlagStereo) {
    ++shift;
    p >>= 1;
  }
  guest_w32(ch + kChanShift, shift);
  guest_w32(ch + kChanPos, p);
  guest_w32(ch + kChanFrac, 0);
  // The end is the last frame itself (position 0x400 with 100 frames ends at 0x463), while the
  // loop end is one past the loop's last frame.
  guest_w32(ch + kChanEnd, p + frames - 1);
  guest_w32(ch + kChanLoopStart, p + loop_start);
  guest_w32(ch + kChanLoopEnd, p + loop_start + loop_length);
  guest_w8(ch + kChanCompression, 0);
  // Compressed positions count frames from the start of the data, not from address 0. The plain
  // position set above is replaced on each decode, which points it at the decode buffer.
  if (flags & kChanFlagCompressed) {
    guest_w32(ch + kChanStateA, 0);
    guest_w32(ch + kChanStateB, 0);
    guest_w32(ch + kChanCPos, 0);
    guest_w32(ch + kChanCFrac, 0);
    guest_w32(ch + kChanCLoopStart, loop_start);
    guest_w32(ch + kChanCLoopEnd, loop_start + loop_length);
    guest_w32(ch + kChanCEnd, frames);
    guest_w8(ch + kChanCompression, 2);
    guest_w32(ch + kChanCData, data);
    // A streamed body starts with its frame count, and its compressed data follows at +20.
    if (flags & kChanFlagStreamed) {
      guest_w32(ch + kChanCEnd, guest_r32(data) - 1);
      guest_w32(ch + kChanCData, data + 20);
    }
  }
  guest_w32(ch + kChanRate, rate);
  const uint32_t esi = c.esi;
  // mix_set_step takes the record in esi, so the caller's value is put back afterwards.
  c.esi = ch;
  snd_call(c, kMixSetStep, kMixSetupChannel, rate, 0, cents);
  c.esi = esi;
  // Reads the flags and the looping and compression bytes, so it must come after they are stored.
  snd_call_args(c, kMixSelectRoutines, kMixSetupChannel, {n});
  snd_call_args(c, kMixSetGains, kMixSetupChannel, {n, pan, effective});
  guest_w8(ch + kChanPlaying, 1);
  ret(c);
}

// Stores the same step in two forms: whole frames and a 0.32 fraction for the mix loops, and one
// 8.24 value for the end handlers. A rate of 22050 at 0 cents on a 44100 output gives whole 0,
// fraction 0x80000000 and 8.24 step 0x00800000.
void mix_set_step(GuestCpuState& c) {
  const uint32_t rate = c.eax;
  const uint32_t ch = c.esi;
  const MixStep s = mix_step_of(rate, as_signed(c.ebx), guest_r32(kMixOutputRate));
  guest_w32(ch + kChanStepWhole, s.whole);
  guest_w32(ch + kChanStepFrac, s.fraction);
  guest_w32(ch + kChanStep824, s.step824);
  ret(c);
}

void mix_select_routines(GuestCpuState& c) {
  const uint32_t n = arg<0>(c);
  if (n >= kMixChannelCount) {
    ret(c);
    return;
  }
  const uint32_t ch = mix_channel(n);
  const uint32_t flags = guest_r32(ch + kChanFlags);
  const bool stereo = (flags & kChanFlagStereo) != 0;
  const bool hi = guest_r32(kMix16BitMode) == 1;
  uint32_t mixer;
  // The decoders write 16-bit values, so a compressed channel needs the 16-bit flag as well for
  // its mix loop to read them correctly.
  if (flags & kChanFlag16) {
    mixer = stereo ? (hi ? kMixLoop16StereoHi : kMixLoop16Stereo) : (hi ? kMixLoop16MonoHi : kMixLoop16Mono);
  } else {
    mixer = stereo ? kMixLoop8Stereo : kMixLoop8Mono;
  }
  guest_w32(ch + kChanMixer, mixer);
  const bool compressed = guest_r8(ch + kChanCompression) == 2;
  const bool streamed = (flags & kChanFlagStreamed) != 0;
  if (compressed) guest_w32(ch + kChanDecoder, stereo ? kMixDecodeAdpcmStereo : kMixDecodeAdpcmMono);
  uint32_t end;
  // Looping is tested before streaming, so a loop length decides the end handler even when the
  // streamed flag is set.
  if (guest_r8(ch + kChanLooping) != 0) {
    end = compressed && !streamed ? kMixEndLoopAdpcm : kMixEndLoop;
  } else if (streamed) {
    end = compressed ? kMixEndStreamAdpcm : kMixEndStream;
  } else {
    end = compressed ? kMixEndAdpcm : kMixEndPlain;
  }
  guest_w32(ch + kChanEndHandler, end);
  ret(c);
}

void mix_set_gains(GuestCpuState& c) {
  const uint32_t n = arg<0>(c);
  const int32_t p = arg<1, int32_t>(c);
  const int32_t e = arg<2, int32_t>(c);
  if (n < kMixChannelCount) {
    // A gain is the level times 1024, which is also the byte offset of that level's row in the
    // volume table. Pan 96 at volume 100 gives levels 49 left and 100 right.
    const MixGains g = mix_gains_of(p, e);
    const uint32_t ch = mix_channel(n);
    guest_w32(ch + kChanGainLeft, g.left);
    guest_w32(ch + kChanGainRight, g.right);
  }
  ret(c);
}

// Recomputes the step from the sample rate stored at set-up; the position is untouched, so the
// sound goes on from the same frame at the new pitch.
void mix_set_channel_cents(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t n = arg<0>(c);
  const uint32_t cents = arg<1>(c);
  if (n < kMixChannelCount) {
    const uint32_t ch = mix_channel(n);
    c.esi = ch;
    snd_call(c, kMixSetStep, kMixSetChannelCents, guest_r32(ch + kChanRate), 0, cents);
  }
  ret(c);
}

void mix_stop_channel(GuestCpuState& c) {
  SndKeep keep(c);
  const uint32_t n = arg<0>(c);
  // There is no test for a playing channel, so the end callback, if one is set, runs for an idle
  // channel too.
  if (n < kMixChannelCount) mix_end_channel(c, n, kMixStopChannel);
  ret(c);
}

// Answers source frames, not output frames: 0 for an idle channel, and -1 before set-up, for a bad
// number, or where a loop or stream has no known end.
void mix_channel_remaining(GuestCpuState& c) {
  const uint32_t n = arg<0>(c);
  uint32_t answer;
  if (guest_r32(kMixSetUp) == 0 || n >= kMixChannelCount) {
    answer = as_word(-1);
  } else {
    const uint32_t ch = mix_channel(n);
    if (guest_r8(ch + kChanPlaying) == 0) {
      answer = 0;
    } else if (guest_r8(ch + kChanLooping) != 0 || guest_r8(ch + kChanStreamed) != 0) {
      answer = as_word(-1);
    } else if (guest_r8(ch + kChanCompression) == 2) {
      // Counts the frames not yet decoded; those already in the decode buffer are left out.
      answer = guest_r32(ch + kChanCEnd) - guest_r32(ch + kChanCPos);
    } else {
      answer = guest_r32(ch + kChanEnd) - guest_r32(ch + kChanPos);
    }
  }
  ret_eax(c, answer);
}

// Answers 1 for playing, 0 for idle, and -1 before set-up or for a bad channel number.
void mix_channel_state(GuestCpuState& c) {
  const uint32_t n = arg<0>(c);
  if (guest_r32(kMixSetUp) == 0 || n >= kMixChannelCount) {
    ret_eax(c, as_word(-1));
    return;
  }
  ret_eax(c, guest_r8(mix_channel(n) + kChanPlaying));
}

// Only the value 1 selects the high-byte loops. A channel picks its loop in mix_select_routines,
// so one already playing keeps the loop it has.
void mix_set_16bit_mode(GuestCpuState& c) {
  const uint32_t v = arg<0>(c);
  guest_w32(kMix16BitMode, v);
  ret_eax(c, v);
}
