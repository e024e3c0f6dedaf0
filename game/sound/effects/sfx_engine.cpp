// The watched car's continuous sounds, once per race step.
#include "game/sound/effects/sfx_engine.h"

#include <algorithm>
#include <limits>

#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_local.h"

namespace {

// Keeps the watched car's continuous sounds in step with its motion. The entry routine finds the
// car and its angle and distance from the camera, then passes them in registers to the main
// update, which handles the warning beep, the side effect, the road surface and finally the
// engine. Most of the work is retuning sounds whose ids sit in the channel table, so the loops
// must have been started beforehand. Pitch, throttle, side level and beep countdown live in guest
// memory, so each call continues from the last.
int32_t sfx_engine_curve(int32_t index) { return guest_rs32(kSfxLoudnessCurve + 4 * as_word(index)); }

int32_t sfx_engine_pan(GuestCpuState& c, int32_t angle, uint32_t self) {
  return as_signed(snd_call(c, kSfxPanFromAngle, self, as_word(angle)));
}
int32_t sfx_engine_volume(GuestCpuState& c, int32_t distance, uint32_t self) {
  return as_signed(snd_call(c, kSfxVolumeFromDistance, self, as_word(distance)));
}

// E * x / 127 (32-bit signed product, truncating), or 0 while muted.
int32_t sfx_engine_level(int32_t e, int32_t x) {
  if (sfx_muted()) return 0;
  // With both factors in 0 to 127 the result stays in that range: 127 passes x unchanged, and 64
  // with x = 100 gives 50.
  return static_cast<int32_t>(static_cast<uint32_t>(e) * static_cast<uint32_t>(x)) / 127;
}

bool sfx_engine_track(int32_t t) { return guest_rs32(rc(kRcTrack)) == t; }

// Keeping 16 bits lets callers scale with (n * r) >> 16, which gives 0 to n - 1.
uint32_t sfx_engine_random_low(GuestCpuState& c) { return snd_call(c, kSysRandom, kUpdateEngineSounds, 0) & 0xFFFFu; }

// The side effect on channel 11.
void sfx_engine_side(GuestCpuState& c, uint32_t car) {
  int32_t s = guest_rs32(kSfxSideLevel);
  int32_t effect = kSfxEffectSide, pitch = 64, pan = 0;
  if (guest_r32(car + car::kEnvironmentSideLeft) != 0) {
    // The side is stored so that the fade-out, when neither flag is set any more, stays at the
    // same pan.
    guest_w32(kSfxSidePan, 0);
    // The level climbs by 5 per call; the test at 121 keeps it from passing 126.
    if (s <= 121) s += 5;
    if (sfx_engine_track(7)) {
      effect = kSfxEffectSideTrack7;
      pitch = 0;
    }
    pan = 0;
  } else if (guest_r32(car + car::kEnvironmentSideRight) != 0) {
    guest_w32(kSfxSidePan, 127);
    if (s <= 121) s += 5;
    pan = 127;
  } else {
    // Fading ends below 5: a level of 5 is played once more at 0, and after that the call returns
    // without a request.
    if (s < 5) return;
    s -= 5;
    pan = guest_rs32(kSfxSidePan);
  }
  guest_w32(kSfxSideLevel, as_word(s));
  sfx_play_on(c, static_cast<int32_t>(kSfxSideChannel), s, effect, pitch, pan, kUpdateEngineSounds);
}

// The volume of a track 5 speed band: the constant of the case the game's jump table names, or
// `fallback` for a band outside the table or an entry that is none of the cases.
int32_t sfx_engine_band_volume(int32_t band, int32_t fallback) {
  if (band < 0 || band > 6) return fallback;
  const uint32_t target = guest_r32(kSfxBandJumpTable + 4 * as_word(band));
  // Cases are a fixed stride apart, so entry k is recognised by its address and answered with its
  // constant.
  for (uint32_t k = 0; k < 6; ++k) {
    if (target == kSfxBandCases + kSfxBandCaseStride * k) return kSfxBandVolumes[k];
  }
  return fallback;
}

// The road-surface loop on channel 5.
void sfx_engine_surface(GuestCpuState& c, uint32_t car, int32_t e, int32_t distance) {
  const int32_t speed = guest_rs32(car + car::kSpeedShown);
  const int32_t shifted = speed >> 16;
  const int32_t s = shifted < 0 ? -shifted : shifted;
  // The base volume is twice the whole part of the speed: 0x00280000 shifts down to 40 and gives
  // 80.
  int32_t d = 2 * s;
  int32_t p = guest_rs32(kSfxSurfacePitch);
  const bool flag_a = guest_r32(car + car::kEnvironmentCovered) != 0;
  const bool flag_b = guest_r32(car + car::kEnvironmentBand) != 0;
  if (flag_a) {
    p = 94;
    d += 20;
    if (sfx_engine_track(5)) {
      const uint32_t r1 = sfx_engine_random_low(c);
      const uint32_t r2 = sfx_engine_random_low(c);
      const uint32_t r3 = sfx_engine_random_low(c);
      // This holds for about one draw in 30, when r3 is at most 2184. The volume and pan draws are
      // made beforehand in each call, so the number of random values used does not depend on the
      // outcome.
      if (((30 * r3) >> 16) == 0) {
        sfx_play_on(c, static_cast<int32_t>(kSfxRareChannel), static_cast<int32_t>((127 * r1) >> 16), kSfxEffectRare, 64,
                    static_cast<int32_t>((127 * r2) >> 16), kUpdateEngineSounds);
      }
    }
  } else if (flag_b) {
    if (sfx_engine_track(5)) {
      // Speeds 10 to 14 fall in band 0 and 40 to 44 in band 6; slower or faster ones use d as the
      // volume.
      const int32_t volume = sfx_engine_band_volume(s / 5 - 2, d);
      sfx_play_on(c, static_cast<int32_t>(kSfxRoadChannel), volume, kSfxEffectRoadBand, 64, 64, kUpdateEngineSounds);
    } else {
      const int32_t step = speed >> 17;
      // The pitch sweeps up and down by half the speed, turning at 64 and 95. At a speed of 40 the
      // step is 20, so it runs 64, 84, 104, 84, 64; it may overshoot the bounds because only the
      // direction changes there.
      p = guest_rs32(kSfxSurfaceRising) == 1 ? p + step : p - step;
      if (p <= 64) guest_w32(kSfxSurfaceRising, 1);
      if (p >= 95) guest_w32(kSfxSurfaceRising, 0);
    }
  } else if (guest_r32(car + car::kSurface) != 0) {
    p = 24;
    d += s / 2;
  } else {
    p = 64;
  }
  guest_w32(kSfxSurfacePitch, as_word(p));
  int32_t e5 = d >= 128 ? 127 : d;
  // From distance 3 on, an ordinary surface is cut to six tenths, 100 to 60; the covered and band
  // cases keep full volume.
  if (distance >= 3 && !flag_a && !flag_b) e5 = e5 * 6 / 10;
  const int32_t id = sfx_channel_sound(static_cast<int32_t>(kSfxSurfaceChannel));
  sfx_voice_call(c, kSndSetVolume, id, sfx_engine_level(e, e5), kUpdateEngineSounds);
  sfx_voice_call(c, kSndSetPitch, id, p, kUpdateEngineSounds);
}

}  // namespace

// Scales revs to a pitch of at most 127: revs 4000 with base 6000 give 508000 / 8000 = 63. A zero
// divisor answers 127 for positive revs and 0 otherwise.
int32_t sfx_engine_pitch(int32_t revs, int32_t base) {
  const int64_t divisor = int64_t{base} + 2000;
  const int64_t product = int64_t{revs} * 127;
  int64_t q = 0;
  if (divisor == 0) {
    q = revs > 0 ? 127 : 0;
  } else {
    // A small divisor can give a quotient beyond 32 bits, so it is clamped before the final cast;
    // negative results are kept.
    q = std::clamp<int64_t>(product / divisor, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
  }
  return static_cast<int32_t>(std::min<int64_t>(q, 127));
}

void update_engine_sounds(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t car = c.eax;
  const int32_t angle = as_signed(c.edx);
  const int32_t distance = as_signed(c.ebx);
  const int32_t e = sfx_effects_volume();
  // At zero volume the call ends before any smoothing, so the throttle, side and surface values
  // stay frozen until sound returns.
  if (e == 0) {
    ret(c);
    return;
  }
  if (guest_rs32(kSfxWarningLevel) != 0) call(c, kSfxWarningBeep, kUpdateEngineSounds);
  sfx_engine_side(c, car);
  sfx_engine_surface(c, car, e, distance);

  // Engine pitch from the watched car's revs and the viewed player's car data.
  const uint32_t watched = guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex));
  const uint32_t viewed = guest_r32(kCarTable + 4 * sfx_viewed_player());
  const int32_t pe = sfx_engine_pitch(guest_rs32(watched + car::kEngineSpeed),
                                      guest_rs32(guest_r32(viewed + car::kSpec) + kSfxSpecPitchBase));
  guest_w32(kSfxEnginePitch, as_word(pe));

  // The smoothed throttle: up by half the difference, down by an eighth.
  int32_t l = guest_rs32(kSfxSmoothThrottle);
  const int32_t d = guest_rs32(car + car::kThrottle) - l;
  // From 0 towards 100 this gives 50, 75, 87; from 100 towards 0 the first step is 88. Integer
  // division stops the climb one short of the target and the fall up to seven above it.
  l += d >= 0 ? d / 2 : d / 8;
  guest_w32(kSfxSmoothThrottle, as_word(l));
  // This is half the throttle rounded down. The two loops read the curve at mirrored points, so a
  // throttle of 50 uses entries 25 and 103.
  const int32_t half = static_cast<int32_t>((static_cast<uint32_t>(2 * l) & ~3u)) / 4;
  const int32_t a_curve = sfx_engine_curve(half);
  const int32_t b_curve = sfx_engine_curve(128 - half);

  const int32_t v = sfx_engine_volume(c, distance, kUpdateEngineSounds);
  // Higher revs also sound louder: v = 127 with pitch 64 gives 84, while pitch 127 would give 147
  // and is capped.
  int32_t level = static_cast<int32_t>(static_cast<uint32_t>(v + 1) * static_cast<uint32_t>(pe + 20)) / 128;
  if (level > 127) level = 127;
  const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(a_curve) * static_cast<uint32_t>(level)) >> 7;
  const int32_t b = static_cast<int32_t>(static_cast<uint32_t>(b_curve) * static_cast<uint32_t>(level)) >> 7;
  // With sound device 2 the pan is worked out for angle 0, whatever the car's real angle.
  const bool centred = guest_rs32(player_setup(sfx_viewed_player()) + kPsSoundDevice) == 2;
  const int32_t pan = sfx_engine_pan(c, centred ? 0 : angle, kUpdateEngineSounds);

  if (guest_rs32(kSfxLoopsRunning) != 0) {
    const int32_t loop = sfx_loop_channel();
    const int32_t id = sfx_channel_sound(loop);
    sfx_voice_call(c, kSndSetVolume, id, sfx_engine_level(e, a), kUpdateEngineSounds);
    sfx_voice_call(c, kSndSetPitch, id, pe, kUpdateEngineSounds);
    sfx_voice_call(c, kSndSetPan, id, pan, kUpdateEngineSounds);
    // A loop channel number outside the table restarts nothing: the new sound could not be kept.
    if (sfx_channel_valid(loop) && as_signed(snd_call(c, kSndCheckPlaying, kUpdateEngineSounds, as_word(id))) != 0) {
      // A nonzero answer from the check means the loop has ended, so it is started again with the
      // current values. A failed start keeps the old id, and the next call tries again.
      const int32_t again =
          sfx_play_effect_raw(c, kSfxEffectEngineLow, pan, sfx_engine_level(e, a), pe, kUpdateEngineSounds);
      if (again >= 0) sfx_channel_record(loop, again, kSfxEffectEngineLow);
    }
  }
  const int32_t high = sfx_channel_sound(static_cast<int32_t>(kSfxEngineHighChannel));
  sfx_voice_call(c, kSndSetVolume, high, sfx_engine_level(e, b), kUpdateEngineSounds);
  sfx_voice_call(c, kSndSetPitch, high, pe, kUpdateEngineSounds);
  sfx_voice_call(c, kSndSetPan, high, pan, kUpdateEngineSounds);
  const int32_t engine = sfx_channel_sound(static_cast<int32_t>(kSfxEngineChannel));
  // This channel is in use only between sfx_engine_channel_on and off. It takes the full level,
  // not a share weighted by the curve.
  if (engine != -1) {
    sfx_voice_call(c, kSndSetVolume, engine, sfx_engine_level(e, level), kUpdateEngineSounds);
    sfx_voice_call(c, kSndSetPan, engine, pan, kUpdateEngineSounds);
  }
  ret(c);
}

void sfx_update_player_engine(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const uint32_t car = guest_r32(kCarTable + 4 * guest_r32(kWatchedCarIndex));
  // These values stand when the camera's first word is 1 or less: straight ahead and near, so the
  // surface loop is not reduced.
  int32_t angle = 0, distance = 1;
  if (guest_rs32(guest_r32(kCurrentCamera)) > 1) {
    GuestFrame frame(c, 8);
    {
      SndKeep k(c);
      c.eax = car + car::kPosition;
      c.edx = frame.at(0);
      c.ebx = frame.at(4);
      call(c, kSfxSourceAngleDistance, kSfxUpdatePlayerEngine);
    }
    // The register guard has closed by now, but the frame is still open, so the two results can be
    // read.
    angle = guest_rs32(frame.at(0));
    distance = guest_rs32(frame.at(4));
  }
  c.eax = car;
  c.edx = as_word(angle);
  c.ebx = as_word(distance);
  call(c, kUpdateEngineSounds, kSfxUpdatePlayerEngine);
  ret(c);
}

// Counts down to one beep and then rearms. With period 3, three calls count and the fourth plays,
// so beeps come every four calls; period 0 beeps on each call.
void sfx_warning_beep(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t t = guest_rs32(kSfxBeepPeriods + 4 * guest_r32(kSfxWarningLevel));
  int32_t count = 0;
  if (guest_rs32(kSfxBeepArmed) == 0) {
    guest_w32(kSfxBeepArmed, 1);
    count = t;
  } else {
    // Taking the smaller value shortens a wait already under way when a new warning level has a
    // shorter period.
    count = std::min(guest_rs32(kSfxBeepCountdown), t);
  }
  if (count != 0) {
    guest_w32(kSfxBeepCountdown, as_word(count - 1));
  } else {
    guest_w32(kSfxBeepCountdown, 0);
    // The beep bypasses the channel table, so it cannot replace a recorded effect and is not
    // retuned later.
    sfx_play_effect_raw(c, kSfxEffectBeep, 64, sfx_muted() ? 0 : sfx_effects_volume(), 64, kSfxWarningBeep);
    guest_w32(kSfxBeepArmed, 0);
  }
  ret(c);
}

void sfx_engine_channel_on(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  const int32_t distance = as_signed(c.eax);
  const int32_t angle = as_signed(c.edx);
  const int32_t view = as_signed(c.ebx);
  const int32_t volume = sfx_engine_volume(c, distance, kSfxEngineChannelOn);
  // For a view of 1 or less the sound is centred at pan 64 and the angle is ignored.
  const int32_t pan = view > 1 ? sfx_engine_pan(c, angle, kSfxEngineChannelOn) : 64;
  sfx_play_on(c, static_cast<int32_t>(kSfxEngineChannel), volume, kSfxEffectEngineChannel, 64, pan, kSfxEngineChannelOn);
  ret(c);
}

void sfx_engine_channel_off(GuestCpuState& c) {
  KeepAllRegisters keep(c);
  // Stopping also resets the record to -1, which is what makes update_engine_sounds skip this
  // channel.
  sfx_stop_on(c, static_cast<int32_t>(kSfxEngineChannel), kSfxEngineChannelOff);
  ret(c);
}
