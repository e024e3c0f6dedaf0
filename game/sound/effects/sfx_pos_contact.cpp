// The positioned contact effects of the car code (crashes, scrapes, road contacts and tyres): the
// effect chosen from two kind bytes and a strength, the pitch a contact sound keeps on its
// channel, and the watched car's tyre sounds with its engine channel.
#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/sound/effects/sfx_pos_calls.h"
#include "game/sound/effects/sfx_pos_neighbours.h"

// Finds the effect by channel and kind pair; unlisted combinations return 0. Channel 4 with kinds
// 4 and 8 gives 38, and channel 12 with kinds 4 and 1 gives 43.
void sfx_contact_effect(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t channel = as_signed(c.eax);
  const uint32_t k1 = c.edx & 0xFF, k2 = c.ebx & 0xFF;
  const int32_t loop = static_cast<int16_t>(guest_r16(kSfxLoopChannelWord));
  // Columns: kinds (2, 1), (4, 1), (4, 8); 0 where the row has no effect for the kinds.
  struct Row {
    int32_t channel;
    int32_t effects[3];
  };
  const Row rows[] = {{loop, {39, 45, 46}}, {2, {52, 56, 56}}, {3, {54, 58, 58}}, {4, {0, 42, 38}}, {12, {0, 43, 40}}};
  int column = -1;
  if (k1 == 2 && k2 == 1) column = 0;
  if (k1 == 4 && k2 == 1) column = 1;
  if (k1 == 4 && k2 == 8) column = 2;
  int32_t effect = 0;
  if (column >= 0) {
    for (const Row& row : rows) {
      // The scan does not stop at a match. If the loop channel has the same number as a fixed row,
      // the later row wins unless its entry is 0.
      if (row.channel == channel && row.effects[column] != 0) effect = row.effects[column];
    }
  }
  c.eax = as_word(effect);
  ret(c);
}

// The upper 16 bits of the strength choose among effects by threshold, but some kinds fix the
// effect whatever the strength. A strength of 0x140000 is 20, which gives 35 for kinds 2 and 1 and
// 33 under the general rule.
void sfx_strength_effect(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t s = as_signed(c.eax) >> 16;
  const uint32_t k1 = c.edx & 0xFF, k2 = c.ebx & 0xFF;
  auto rule_r = [s] { return s <= 60 ? 33 : s <= 110 ? 34 : 36; };
  auto rule_q = [s] { return s <= 16 ? 33 : s <= 22 ? 35 : s <= 80 ? 34 : 36; };
  int32_t effect;
  if (k1 == 4) {
    effect = k2 == 1 ? 37 : rule_r();
  } else if (k1 == 12 || k1 == 14) {
    effect = 0;
  } else if (k1 == 13) {
    effect = 32;
  } else if (k1 == 2) {
    effect = k2 == 9 ? 35 : k2 == 10 ? 33 : k2 == 1 ? rule_q() : rule_r();
  } else {
    effect = rule_r();
  }
  c.eax = as_word(effect);
  ret(c);
}

// A contact sound keeps the pitch it started with while its channel still holds the same effect; a
// different effect stores a new pitch. Channel 4 skips this and follows the strength. The channel
// indexes a table of 16 words unchecked, so it must be 0..15.
void sfx_channel_pitch(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t channel = as_signed(c.eax), effect = as_signed(c.edx);
  const int32_t p = as_signed(c.ebx) >> 16;
  int32_t pitch = p;
  if (channel != 4) {
    const uint32_t remembered = kSfxContactPitches + 4 * as_word(channel);
    if (effect == pos_channel_effect(channel)) {
      pitch = guest_rs32(remembered);
    } else {
      guest_w32(remembered, as_word(p));
    }
  }
  c.eax = as_word(pitch);
  ret(c);
}

void sfx_play_positioned(GuestCpuState& c) {
  KeepAllButEax keep(c);
  const int32_t channel = as_signed(c.eax), strength = as_signed(c.ecx);
  const uint32_t k1 = c.edx & 0xFF, k2 = c.ebx & 0xFF;
  const uint32_t distance = arg<0>(c), angle = arg<1>(c);
  constexpr uint32_t self = kSfxPlayPositioned;
  // Even the silent exit must remove the two stack words, as the caller leaves that to this
  // routine.
  if (guest_rs32(kRacePhase) == 3 || pos_effects_volume() == 0) {
    ret(c, 8);
    return;
  }
  // Sound device 2 replaces the angle by 0, which puts the pan at the centre, 64.
  const int32_t pan = as_signed(snd_call(c, kSfxPanFromAngle, self, sfx_sound_device() == 2 ? 0 : angle));
  int32_t volume = as_signed(snd_call(c, kSfxVolumeFromDistance, self, distance));
  // A negative channel means a one-off sound: the strength chooses the effect, and it goes to
  // channel 4 at the fixed pitch 64.
  if (channel < 0) {
    const int32_t effect = as_signed(snd_call(c, kSfxStrengthEffect, self, as_word(strength), k1, k2));
    sfx_call_play_on_channel(c, self, 4, volume, effect, 64, pan);
  } else if (strength <= 0) {
    // A strength of 0 or less is the request to end the sound; a negative id means the channel has
    // nothing to stop.
    if (pos_channel_id(channel) >= 0) snd_call(c, kSfxStopChannel, self, as_word(channel));
  } else {
    const int32_t effect = as_signed(snd_call(c, kSfxContactEffect, self, as_word(channel), k1, k2));
    // The pitch has to be found before the channel is started, because it compares the new effect
    // with the one the channel holds now.
    const int32_t pitch = as_signed(snd_call(c, kSfxChannelPitch, self, as_word(channel), as_word(effect), as_word(strength)));
    if (channel == 4) volume = as_signed(as_word(volume) * as_word(strength)) >> 7;
    sfx_call_play_on_channel(c, self, channel, volume, effect, pitch, pan);
  }
  ret(c, 8);
}

namespace {

// The entries around sfx_play_positioned: the strength adjusted, the kinds cut to their low bytes.
void sfx_pos_forward(GuestCpuState& c, uint32_t self, uint32_t strength) {
  KeepAllButEax keep(c);
  // The callee removes the two words pushed here, while the entry's own pair stays on the stack
  // until its ret with 8.
  sfx_call_two_stack(c, kSfxPlayPositioned, self, c.eax, strength, c.edx & 0xFF, c.ebx & 0xFF, arg<0>(c), arg<1>(c));
}

}  // namespace

void sfx_play_tyre_effect(GuestCpuState& c) {
  sfx_pos_forward(c, kSfxPlayTyreEffect, c.ecx);
  ret(c, 8);
}

void sfx_play_car_effect(GuestCpuState& c) {
  sfx_pos_forward(c, kSfxPlayCarEffect, c.ecx);
  ret(c, 8);
}

void sfx_play_contact(GuestCpuState& c) {
  sfx_pos_forward(c, kSfxPlayContact, c.ecx * 20u);
  ret(c, 8);
}

void sfx_play_near_car_effect(GuestCpuState& c) {
  // The arithmetic shift keeps the sign, so negative strengths still stop the channel. Strengths 1
  // to 15 become 0 and do the same.
  sfx_pos_forward(c, kSfxPlayNearCarEffect, as_word(as_signed(c.ecx) >> 4));
  ret(c, 8);
}

void sfx_update_tyre_sounds(GuestCpuState& c) {
  KeepAllButEax keep(c);
  constexpr uint32_t self = kSfxUpdateTyreSounds;
  const int32_t watched = guest_rs32(kWatchedCarIndex);
  const uint32_t car = race_car_at(watched);
  int32_t a1, d1, a2, d2;
  const int32_t view = guest_rs32(guest_r32(kCurrentCamera));
  // In views 0 and 1 the front sound moves sideways with the lateral force and the rear sound sits
  // directly behind, both at distance 0. A force of 1000 gives -6000, wrapped to 16771216. Other
  // views place both at the car's real position.
  if (view == 0 || view == 1) {
    a1 = as_signed(as_word(guest_rs32(car + car::kLateralForce)) * as_word(-6));
    if (a1 < 0) a1 = as_signed(as_word(a1) + 0x1000000u);
    d1 = 0;
    a2 = 0x800000;
    d2 = 0;
  } else {
    GuestFrame where(c, 8);
    snd_call(c, kSfxSourceAngleDistance, self, car + car::kPosition, where.at(0), where.at(4));
    a1 = a2 = guest_rs32(where.at(0));
    d1 = d2 = guest_rs32(where.at(4));
  }
  uint32_t k1, k2;
  // An override of 0 or more replaces both kinds. Otherwise they are 4 and 1, or 4 and 8 when the
  // first word of the record for the car's surface is not 0.
  if (guest_rs32(kSfxTyreKindOverride) >= 0) {
    k1 = guest_r32(kSfxTyreKindOverride);
    k2 = guest_r32(kSfxTyreKindOverride2);
  } else {
    const uint32_t state = kCarStateRecords + kCarStateRecordBytes * guest_r32(car + car::kSurface);
    k1 = 4;
    k2 = guest_r32(state) != 0 ? 8 : 1;
  }
  if (guest_rs32(kSfxLoopsRunning) != 0) {
    auto tyre_effect = [](int32_t e) { return e >= 38 && e <= 46; };
    const int32_t front = guest_rs32(car + car::kFrontSkid);
    // The call is also made without skidding while the channel still holds a tyre effect; the
    // strength of 0 or less then reaches the stop path. Without this the last skid sound would not
    // be ended here.
    if (front > 0 || tyre_effect(pos_channel_effect(4))) {
      sfx_call_two_stack(c, kSfxPlayTyreEffect, self, 4, as_word(front), k1, k2, as_word(d1 + 1), as_word(a1));
    }
    const int32_t rear = guest_rs32(car + car::kRearSkid);
    if (rear > 0 || tyre_effect(pos_channel_effect(12))) {
      sfx_call_two_stack(c, kSfxPlayTyreEffect, self, 12, as_word(rear), k1, k2, as_word(d2 + 1), as_word(a2));
    }
  } else {
    guest_w32(kSfxHeardCountdown, 0);
  }
  // The engine channel is switched on just for a watched car that has its control flag set and an
  // index below the player count; otherwise it is switched off on every update.
  if (guest_rs32(car + car::kControlFlag) != 0 && watched >= 0 && watched < guest_rs32(kPlayerCount)) {
    snd_call(c, kSfxEngineChannelOn, self, as_word(d1), as_word(a1), as_word(watched));
  } else {
    snd_call(c, kSfxEngineChannelOff, self, 0);
  }
  ret(c);
}
