#pragma once
// Routines and data of other components that the positioned race sounds call or read.
#include <cstdint>

#include "game/car/car_neighbours.h"     // car count, timing records, step phase
#include "game/flow/flow_fixed.h"        // fx_atan2_24bit
#include "game/flow/flow_race_config.h"  // RaceConfig, PlayerSetup, watched car and viewed player
#include "game/pending/race.h"           // race state word, car table
#include "game/race/race_cars.h"  // kCarTable
#include "game/pending/race_sound.h"     // effect channels, engine channel, loudness curve, rand_below
#include "game/scene/scene_camera.h"     // the camera record
#include "game/scene/scene_track.h"      // main and current camera
#include "host/runtime/guest_memory.h"

// Race control as the car simulation names it: the car count (kCarsInRace), the timing records
// (kCarTimingRecords, kCarTimingBytes; +444 the race time), the step phase byte (kStepPhaseMask,
// bit 2 the blink clock); the pursuit flag of RaceConfig.
constexpr uint32_t kSfxTimingRaceTime = 444;
constexpr uint32_t kRcPursuit = 764;
constexpr uint32_t kSfxPoliceIndex = 2;       // the police car's index in the car table in pursuits

// The channel table's words.
inline uint32_t pos_channel_entry(int32_t channel) {
  return kSfxChannelTable + kSfxChannelBytes * static_cast<uint32_t>(channel);
}
inline int32_t pos_channel_id(int32_t channel) { return guest_rs32(pos_channel_entry(channel)); }
inline int32_t pos_channel_effect(int32_t channel) { return guest_rs32(pos_channel_entry(channel) + 4); }

// The viewed player's setup words.
inline uint32_t sfx_viewed_setup() { return player_setup(guest_r32(kLocalPlayerIndex)); }
inline int32_t pos_effects_volume() { return guest_rs32(sfx_viewed_setup() + kPsVolume31); }
inline int32_t sfx_sound_device() { return guest_rs32(sfx_viewed_setup() + kPsSoundDevice); }

