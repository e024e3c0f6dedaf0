// Other cars' sounds: the heard car on channel 4, the police car's warning level, siren and road
// effect, and the two loudest cars near the camera on channels 2 and 3.
#include "game/sound/effects/sfx_cars.h"

#include <utility>

#include "game/sound/effects/sfx_pos.h"
#include "game/sound/effects/sfx_pos_calls.h"
#include "game/sound/effects/sfx_pos_neighbours.h"

namespace {

// Drives the sounds of cars other than the watched one, working on state words in guest memory
// that persist between calls. One path plays a single heard car: a request stores car, kind and a
// countdown, and each update uses up one count and plays or retunes channel 4 until it reaches
// zero. The other path measures the police car in pursuit, ranks the remaining cars by loudness,
// refreshes the warning words, and then drives channels 9 and 11 for the police car and 2 and 3
// for the two picks. Angle, Doppler factor and volume come from guest routines, and a Doppler
// factor of 0 means no engine or siren request in that call.
int32_t sfx_cars_racing() { return guest_rs32(rc(kRcRacingCars)); }
bool sfx_cars_pursuit() { return guest_rs32(rc(kRcPursuit)) != 0; }
uint32_t sfx_cars_race_time(int32_t index) {
  return kCarTimingRecords + kCarTimingBytes * as_word(index) + kSfxTimingRaceTime;
}
bool sfx_cars_table_index(int32_t index) { return index >= 0 && index < static_cast<int32_t>(kSfxHeardTableEntries); }

// The car's offset from the camera.
void sfx_cars_offset(uint32_t car, int32_t& dx, int32_t& dy, int32_t& dz) {
  // The subtraction is done on unsigned words and only then read as signed, so a difference that
  // wraps is well defined.
  dx = as_signed(guest_r32(car + car::kPosition) - guest_r32(kMainCamera + kCamViewPosition));
  dy = as_signed(guest_r32(car + car::kPosition + 4) - guest_r32(kMainCamera + kCamViewPosition + 4));
  dz = as_signed(guest_r32(car + car::kPosition + 8) - guest_r32(kMainCamera + kCamViewPosition + 8));
}

int32_t sfx_cars_angle_of(GuestCpuState& c, uint32_t car, uint32_t from) {
  GuestFrame out(c, 4);
  // The routine writes its answer into a four-byte guest stack frame, which must still be alive
  // when the angle is read back.
  snd_call(c, kSfxSourceAngle, from, car + car::kPosition, 0, out.at(0));
  return guest_rs32(out.at(0));
}

}  // namespace

// Takes a request only while no heard car is counting down, so a running sound is not replaced. A
// number from 0 up to the racing-car count is stored as car 1, kind 1; other numbers keep their
// own value and the kind from edx.
void sfx_hear_car(GuestCpuState& c) {
  KeepAllButEax keep(c);
  if (guest_rs32(kSfxHeardCountdown) != 0) {
    ret(c);
    return;
  }
  const int32_t number = as_signed(c.eax);
  if (number >= 0 && number < sfx_cars_racing()) {
    guest_w32(kSfxHeardCar, 1);
    guest_w32(kSfxHeardKind, 1);
  } else {
    guest_w32(kSfxHeardCar, as_word(number));
    guest_w32(kSfxHeardKind, c.edx);
  }
  // The length is the base plus a random part below the range: base 20 and range 10 give 20 to 29
  // updates.
  const uint32_t extra = snd_call(c, kRandBelow, kSfxHearCar, guest_r32(kSfxHeardCountdownRange));
  guest_w32(kSfxHeardCountdown, guest_r32(kSfxHeardCountdownBase) + extra);
  ret(c);
}

// Takes the lowest-numbered player who is not the watched car, has the control flag set and has a
// race time of zero. This writes the heard-car words directly, so unlike sfx_hear_car it overrides
// a countdown already running.
void sfx_pick_heard_opponent(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t players = guest_rs32(kPlayerCount), watched = guest_rs32(kWatchedCarIndex);
  int32_t v = 0;
  for (; v < players; ++v) {
    guest_loop_tick();
    if (v == watched || guest_rs32(race_car_at(v) + car::kControlFlag) == 0) continue;
    if (guest_rs32(sfx_cars_race_time(v)) != 0) continue;
    guest_w32(kSfxHeardCar, as_word(v));
    guest_w32(kSfxHeardKind, 1);
    guest_w32(kSfxHeardCountdown, 999);
    ret_eax(c, 1);
    return;
  }
  // With nobody found the countdown is cleared, which sends the next sfx_update_heard_car to its
  // stop branch.
  guest_w32(kSfxHeardCountdown, 0);
  ret_eax(c, as_word(v));
}

void sfx_heard_car_effect(GuestCpuState& c) {
  const int32_t index = guest_rs32(kSfxHeardCar);
  // An index outside the table answers no effect rather than a word beyond it.
  c.eax = sfx_cars_table_index(index) ? guest_r32(kSfxHeardEffects + 4 * as_word(index)) : 0xFFFFFFFFu;
  ret(c);
}

void sfx_heard_kind_pitch(GuestCpuState& c) {
  const int32_t kind = guest_rs32(kSfxHeardKind);
  // The kind has the same bounds as the car index because both tables have ten entries; anything
  // else answers -1.
  c.eax = sfx_cars_table_index(kind) ? guest_r32(kSfxHeardPitches + 4 * as_word(kind)) : 0xFFFFFFFFu;
  ret(c);
}

void sfx_update_heard_car(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kSfxUpdateHeardCar;
  const int32_t countdown = guest_rs32(kSfxHeardCountdown);
  if (countdown != 0) {
    const int32_t heard = guest_rs32(kSfxHeardCar);
    // A heard car outside the tables (or with no car record) is counted down but not played.
    const bool known = sfx_cars_table_index(heard) && sfx_cars_table_index(guest_rs32(kSfxHeardKind)) &&
                       race_car_at(heard) != 0;
    // The count drops before playing, so a countdown of 1 still gives one last play and the
    // following call does the stopping.
    guest_w32(kSfxHeardCountdown, as_word(countdown - 1));
    if (known) {
      const uint32_t car = race_car_at(heard);
      int32_t angle, distance;
      {
        GuestFrame out(c, 8);
        snd_call(c, kSfxSourceAngleDistance, self, car + car::kPosition, out.at(0), out.at(4));
        // Both results are copied out before the frame closes, since its guest stack space is
        // reused by the calls below.
        angle = guest_rs32(out.at(0));
        distance = guest_rs32(out.at(4));
      }
      const int32_t t = as_signed(snd_call(c, kSfxDopplerFactor, self, car));
      if (t != 0) {
        const int32_t e = as_signed(snd_call(c, kSfxHeardCarEffect, self, 0));
        const int32_t p = as_signed(snd_call(c, kSfxHeardKindPitch, self, 0));
        const int32_t volume = as_signed(snd_call(c, kSfxVolumeFromDistance, self, as_word(distance)));
        // The Doppler factor is in 256ths: 256 leaves the kind's pitch as it is, and 128 turns a
        // pitch of 64 into 32. The product is 64-bit so that it cannot overflow before the
        // division.
        sfx_call_play_at_angle(c, kSfxPlayAtAngle, self, 4, volume, e, sdiv_trunc(int64_t{t} * p, 256), angle);
      }
    }
  } else {
    const int32_t effect = pos_channel_effect(4);
    // The effect range check keeps this from cutting off some other effect that has since been
    // started on channel 4.
    if (pos_channel_id(4) >= 0 && effect >= 63 && effect <= 65) snd_call(c, kSfxStopChannel, self, 4);
  }
  ret(c);
}

// The order matters: police closeness and the ranking are worked out first, the warning words are
// written next, and only then does zero effects volume end the call. The channel requests that
// follow rely on the results gathered above.
void sfx_update_nearby_car_sounds(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kSfxUpdateNearbyCarSounds;
  const bool pursuit = sfx_cars_pursuit();
  const int32_t watched_index = guest_rs32(kWatchedCarIndex);
  const uint32_t watched = race_car_at(watched_index);
  // This stays 0 outside pursuit, so each read through it has to be guarded by the pursuit flag,
  // directly or through police_heard.
  const uint32_t police = pursuit ? race_car_at(kSfxPoliceIndex) : 0;
  bool police_near = false, police_heard = false;
  int32_t police_distance = 0;

  // The police car's closeness: the warning level, and whether it is heard.
  if (pursuit && (guest_r8(police + car::kActiveFlags) & 4) != 0) {
    const int32_t pnode = guest_rs32(police + car::kNode), wnode = guest_rs32(watched + car::kNode);
    const int32_t l = x86_abs32(as_signed(as_word(pnode) - as_word(wnode)));
    // Closeness is counted in track nodes. The lower bound rejects a difference of -2^31, whose
    // absolute value does not fit in 32 bits.
    if (l >= 0 && l <= 63) {
      if (guest_rs32(watched + car::kMotionKind) != 4 && guest_rs32(police + car::kMotionKind) != 4) {
        // The level grows as the gap closes: 60 nodes give 0, 20 give 44 / 8 = 5, and 16 or fewer
        // are capped at 6.
        int32_t level = (64 - l) / 8;
        if (level > 6) level = 6;
        guest_w32(kSfxWarningLevel, as_word(level));
        police_near = true;
      }
      // A police car at the same or a lower node counts half, so level 5 becomes 2. The level was
      // computed afresh just above when police_near is set, so the halving does not build up from
      // call to call.
      if (guest_rs32(kSfxWarningLevel) != 0 && pnode <= wnode) {
        guest_w32(kSfxWarningLevel, as_word(guest_rs32(kSfxWarningLevel) / 2));
      }
      if ((guest_r8(police + car::kFlags374) & 0x0C) != 0) {
        int32_t dx, dy, dz;
        sfx_cars_offset(police, dx, dy, dz);
        // The three axis distances are folded into one in two steps, the two horizontal axes first
        // and the height last.
        const int32_t d = sfx_approx(sfx_approx(x86_abs32(dz), x86_abs32(dx)), x86_abs32(dy));
        if (d <= 0x3FFFFF) {
          police_heard = true;
          police_distance = d;
        }
      }
    }
  }

  // The two loudest cars near the camera.
  struct Loud {
    // A car of 0 marks an empty pick. Since loudness starts at 0 and the comparisons are strict, a
    // car with no loudness is not picked.
    uint32_t car = 0;
    int32_t loudness = 0;
  } loudest, second;
  const int32_t count = guest_rs32(kCarsInRace);
  for (int32_t i = 0; i < count; ++i) {
    guest_loop_tick();
    // The watched car is left out, and in pursuit so is the police car, which is handled on
    // channels of its own.
    if ((pursuit && i == static_cast<int32_t>(kSfxPoliceIndex)) || i == watched_index) continue;
    const uint32_t car = race_car_at(i);
    if ((guest_r8(car + car::kActiveFlags) & 4) == 0) continue;
    int32_t dx, dy, dz;
    sfx_cars_offset(car, dx, dy, dz);
    const int32_t horizontal = sfx_approx(x86_abs32(dz), x86_abs32(dx));
    // The range limit looks at horizontal distance alone; height enters afterwards, through the
    // distance that sets the volume.
    if (horizontal > 0x1FFFFF || pos_effects_volume() == 0) continue;
    const int32_t d = sfx_approx(horizontal, x86_abs32(dy));
    const int32_t h = as_signed(snd_call(c, kSfxCarSpeedLevel, self, car));
    const int32_t v = as_signed(snd_call(c, kSfxVolumeFromDistance, self, as_word(d)));
    // Speed level and volume multiply, so a speed level of 32 at volume 100 gives 50. The product
    // is cut to 32 bits before the division.
    const int32_t loudness = sdiv_trunc(int64_t{as_signed(as_word(h) * as_word(v))}, 64);
    if (loudness > loudest.loudness) {
      // The former leader moves down to second place before it is overwritten. Of two equally loud
      // cars, the lower index keeps the higher place.
      second = loudest;
      loudest = {car, loudness};
    } else if (loudness > second.loudness) {
      second = {car, loudness};
    }
  }

  // This comes before the volume test so that the warning level and the blink stay current even
  // with effects volume at zero.
  if (pursuit) {
    if (police_near) {
      // The blink flips between 0 and 1 only on steps whose phase mask has bit 4 set.
      if ((guest_r8(kStepPhaseMask) & 4) != 0) guest_w32(kWarningBlink, as_word(1 - guest_rs32(kWarningBlink)));
    } else {
      guest_w32(kSfxWarningLevel, 0);
      guest_w32(kWarningBlink, 0);
    }
  }
  if (pos_effects_volume() == 0) {
    ret(c);
    return;
  }
  guest_w32(kSfxEffect100Flag, 0);

  // The siren and the police car's road effect.
  if (police_heard) {
    const int32_t d = police_distance;
    // Volume falls linearly with distance: 127 at 0, 63 at 0x200000 and 0 at the limit.
    const int32_t vp = d > 0x3FFFFF ? 0 : sdiv_trunc(int64_t{0x400000 - d} * 127, 0x400000);
    const int32_t angle = sfx_cars_angle_of(c, police, self);
    const int32_t t = as_signed(snd_call(c, kSfxDopplerFactor, self, police));
    const int32_t pnode = guest_rs32(police + car::kNode);
    // A police car that moved more than one node since the stored position gets no siren request
    // in this call. The stored node is refreshed further down regardless, so the next call
    // compares with the new place.
    const int32_t jump = x86_abs32(as_signed(as_word(pnode) - guest_r32(kSfxPoliceLastNode)));
    bool requested = false;
    int32_t q = 0;
    if (t != 0 && jump >= 0 && jump <= 1) {
      q = sdiv_trunc(int64_t{t} * 64, 256);
      int32_t pitch = guest_rs32(kSfxSirenPitch);
      if (guest_rs32(police + car::kMotionKind) == 3) {
        pitch = q;
      } else {
        // Outside motion kind 3 the stored pitch sinks by one per call, 64 to 63 and so on, and
        // drops from 5 straight to 1, where it stays.
        pitch = pitch - 1 >= 5 ? pitch - 1 : 1;
      }
      guest_w32(kSfxSirenPitch, as_word(pitch));
      sfx_call_play_at_angle(c, kSfxPlayAtAngle, self, 9, vp, 98, pitch, angle);
      // This flag is what lets a later call stop channels 9 and 11 once when the police car is no
      // longer heard.
      guest_w32(kSfxSirenOn, 1);
      requested = true;
    }
    if (guest_rs32(watched + car::kEnvironmentCovered) != 0) {
      // The repeat count spaces the requests: one play sets it to 3, three calls count it down,
      // and the fourth plays again.
      const int32_t repeat = guest_rs32(kSfxEffect100Repeat);
      if (repeat == 0) {
        sfx_call_play_at_angle(c, kSfxPlayAtAngle, self, 11, vp, 100, requested ? q : 64, angle);
        guest_w32(kSfxEffect100Flag, 1);
        guest_w32(kSfxEffect100Repeat, 3);
      } else {
        guest_w32(kSfxEffect100Repeat, as_word(repeat - 1));
      }
    } else {
      guest_w32(kSfxEffect100Flag, 0);
      snd_call(c, kSfxStopChannel, self, 11);
    }
  } else if (guest_rs32(kSfxSirenOn) != 0) {
    snd_call(c, kSfxStopChannel, self, 9);
    snd_call(c, kSfxStopChannel, self, 11);
    guest_w32(kSfxSirenOn, 0);
  }
  if (pursuit) guest_w32(kSfxPoliceLastNode, guest_r32(police + car::kNode));

  // Channels 2 and 3: a car keeps the channel it had.
  if (loudest.car == guest_r32(kSfxChannel3Car) || second.car == guest_r32(kSfxChannel2Car)) std::swap(loudest, second);
  struct Slot {
    Loud pick;
    int32_t channel;
    int32_t engine_effect, other_effect;
    uint32_t stored;
  };
  // The picks are copied here, so the swap has to be done first. Each channel has its own pair of
  // effects, one for racing cars and one for the others.
  const Slot slots[] = {{loudest, 2, 67, 48, kSfxChannel2Car}, {second, 3, 69, 50, kSfxChannel3Car}};
  const bool watched_finished = guest_rs32(sfx_cars_race_time(watched_index)) != 0;
  for (const Slot& s : slots) {
    const uint32_t car = s.pick.car;
    if (car == 0) {
      if (pos_channel_id(s.channel) >= 0) snd_call(c, kSfxStopChannel, self, as_word(s.channel));
      continue;
    }
    const int32_t angle = sfx_cars_angle_of(c, car, self);
    const int32_t number = guest_rs32(car + car::kCarNumber);
    // A skidding car plays its skid in place of its engine, until the watched car has a race time;
    // from then on the engine is used.
    if (guest_rs32(car + car::kRearSkid) == 0 || watched_finished) {
      const int32_t t = as_signed(snd_call(c, kSfxDopplerFactor, self, car));
      if (t != 0) {
        // The offset for this car number is added after Doppler scaling, so at factor 256 a racing
        // car gets 64 plus the offset and another car 95 plus it.
        const int32_t base = guest_rs32(kSfxNearbyPitchOffsets + 4 * as_word(number));
        if (number >= 0 && number < sfx_cars_racing()) {
          sfx_call_play_at_angle(c, kSfxPlayAtAngle, self, s.channel, s.pick.loudness, s.engine_effect,
                                 sdiv_trunc(int64_t{t} * 64, 256) + base, angle);
        } else {
          sfx_call_play_at_angle(c, kSfxPlayAtAngle, self, s.channel, s.pick.loudness, s.other_effect,
                                 sdiv_trunc(int64_t{t} * 95, 256) + base, angle);
        }
      }
    } else {
      uint32_t k1 = 4, k2 = 1;
      if (number >= guest_rs32(kPlayerCount)) {
        // For cars numbered past the players the two values are packed in the rear-skid word:
        // 0x0203 gives k1 = 2 and k2 = 3. Player cars use the fixed 4 and 1.
        k1 = guest_r8(car + car::kRearSkid + 1);
        k2 = guest_r8(car + car::kRearSkid);
      }
      sfx_call_two_stack(c, kSfxPlayNearCarEffect, self, as_word(s.channel), guest_r32(car + car::kFrontSkid), k1,
                         k2, as_word(s.pick.loudness), as_word(angle));
    }
    // The car is remembered even if the Doppler factor was 0 and nothing played, so the next call
    // can keep it on this channel.
    guest_w32(s.stored, car);
  }
  ret(c);
}
