/*
 * Answers for four of the sound's per-frame choices, with the contract cases that pin them. An
 * answer reads the guest words its routine reads and writes the same results, passing channel
 * stops and engine channel changes on as calls. A case's set-up fills guest memory first, planting
 * marker values in result words so that a missing or extra write shows. Where a routine calls
 * another, the set-up also installs a fake that records the call in guest memory, next to the
 * other words the case lists. Three of the answers cover only a quiet path of their routine, and
 * two of those fail the test when the state is outside it.
 */
#include "tests/kit/contracts/sound_heard_contracts.h"

#include <gtest/gtest.h>

#include "game/car/car_record.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_cars.h"
#include "game/race/race_timing.h"
#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_pos_neighbours.h"
#include "game/sound/effects/sfx_channels.h"
#include "game/sound/effects/sfx_engine.h"
#include "game/sound/effects/sfx_pos.h"
#include "game/sound/sound_call.h"
#include "host/runtime/arith.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

// Scans the players in order and stops at the first match, so the lowest number wins. eax is 1 for
// a find, not the player's number, which goes to kSfxHeardCar. With car 1 watched and car 0
// finished, v passes 0 and 1 and car 2 is heard.
void sfx_pick_heard_opponent_answer(GuestCpuState& c) {
  const int32_t players = guest_rs32(kPlayerCount), watched = guest_rs32(kWatchedCarIndex);
  int32_t v = 0;
  for (; v < players; ++v) {
    // The watched car is ruled out first, so its record is not read at all.
    if (v == watched || guest_rs32(race_car_at(static_cast<uint32_t>(v)) + car::kControlFlag) == 0) continue;
    if (guest_rs32(kCarTimingRecords + kCarTimingBytes * static_cast<uint32_t>(v) + kSfxTimingRaceTime) != 0) continue;
    guest_w32(kSfxHeardCar, static_cast<uint32_t>(v));
    guest_w32(kSfxHeardKind, 1);
    guest_w32(kSfxHeardCountdown, 999);
    c.eax = 1;
    return;
  }
  // Heard car and kind keep their old values here. The loop has ended with v at the player count,
  // so four players give eax = 4; a count of 0 gives 0.
  guest_w32(kSfxHeardCountdown, 0);
  c.eax = static_cast<uint32_t>(v);
}

namespace {
constexpr uint32_t kHeardCtCars = 0x2150000;  // four stand-in car records, 0x800 apart
// Four players watching car `watched`; car k driven when bit k of `driven` is set and still racing
// (race time 0) unless bit k of `finished` is set.
void heard_ct(GuestCpuState& c, int32_t watched, uint32_t driven, uint32_t finished) {
  guest_w32(kPlayerCount, 4);
  guest_w32(kWatchedCarIndex, static_cast<uint32_t>(watched));
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t car = kHeardCtCars + 0x800 * k;
    guest_w32(kCarTable + 4 * k, car);
    guest_w32(car + car::kControlFlag, (driven >> k) & 1);
    // 4321 stands for any race time but 0; only zero or not zero matters to the choice.
    guest_w32(kCarTimingRecords + kCarTimingBytes * k + kSfxTimingRaceTime, ((finished >> k) & 1) * 4321);
  }
  // 9 is neither a car number of this set-up nor a kind or countdown the answer writes, so an
  // untouched word stays recognisable. When nobody is found, car and kind must still read 9.
  guest_w32(kSfxHeardCar, 9);
  guest_w32(kSfxHeardKind, 9);
  guest_w32(kSfxHeardCountdown, 9);
  c.ecx = 0x61;
  c.edx = 0x62;
}
#define HEARD_CT(what, watched, driven, finished)                                                  \
  {what, [](GuestCpuState& c) { heard_ct(c, watched, driven, finished); }, sfx_pick_heard_opponent_answer, \
   {{kSfxHeardCar}, {kSfxHeardKind}, {kSfxHeardCountdown}}}
// In order the cases give car 1, car 2, car 3 (0x9 drives only cars 0 and 3) and nobody (0x4
// drives only car 2, the watched one).
const ContractCase kPickHeardCases[] = {
    HEARD_CT("the first other driven car", 0, 0xF, 0),
    HEARD_CT("the watched car and a finished one skipped", 1, 0xF, 0x1),
    HEARD_CT("undriven cars skipped", 0, 0x9, 0),
    HEARD_CT("none left: the countdown 0", 2, 0x4, 0),
};
#undef HEARD_CT
}  // namespace

// eax is listed as an answer here; the other contracts in this file neither keep it nor answer in
// it.
const RoutineContract kSfxPickHeardOpponentContract = {kSfxPickHeardOpponent, "sfx_pick_heard_opponent",
                                                       kCtAllButEax, kCtEax, 0, kPickHeardCases,
                                                       sizeof kPickHeardCases / sizeof kPickHeardCases[0]};

// Valid only while the countdown is 0, which the set-up writes. An id of 0 counts as playing,
// since only a negative one means idle. When nothing is stopped, eax is left alone.
void sfx_update_heard_car_idle_answer(GuestCpuState& c) {
  const int32_t effect = pos_channel_effect(4);
  if (pos_channel_id(4) >= 0 && effect >= 63 && effect <= 65) {
    c.eax = 4;
    call(c, kSfxStopChannel, kSfxUpdateHeardCar);
  }
}

namespace {
constexpr uint32_t kHeardCtStops = 0x2158000;  // the stops: a count, then the last channel
// No heard car counting down; channel 4 with the id and effect given; the stop recorded.
void heard_idle_ct(GuestCpuState& c, int32_t id, int32_t effect) {
  // Without a stop the words remain 0 and 0x77; the expected stop turns them into 1 and 4.
  guest_w32(kHeardCtStops, 0);
  guest_w32(kHeardCtStops + 4, 0x77);
  fake_routine(kSfxStopChannel).body = [](GuestCpuState& g) {
    guest_w32(kHeardCtStops, guest_r32(kHeardCtStops) + 1);
    guest_w32(kHeardCtStops + 4, g.eax);
  };
  guest_w32(kSfxHeardCountdown, 0);
  guest_w32(kSfxHeardCar, 1);
  // A channel's entry starts with its id, and the effect number follows 4 bytes on.
  guest_w32(pos_channel_entry(4), static_cast<uint32_t>(id));
  guest_w32(pos_channel_entry(4) + 4, static_cast<uint32_t>(effect));
  c.eax = 0x60;
  c.ecx = 0x61;
  c.edx = 0x62;
}
#define HEARD_IDLE_CT(what, id, effect)                                                           \
  {what, [](GuestCpuState& c) { heard_idle_ct(c, id, effect); }, sfx_update_heard_car_idle_answer, \
   {{kHeardCtStops}, {kHeardCtStops + 4}, {kSfxHeardCountdown}}}
// The second case takes the upper bound 65 together with id 0. The last keeps an effect in range,
// 63, so that the negative id alone must prevent the stop.
const ContractCase kUpdateHeardIdleCases[] = {
    HEARD_IDLE_CT("channel 4 plays a heard car's effect: stopped", 2, 64),
    HEARD_IDLE_CT("the last heard car effect: stopped", 0, 65),
    HEARD_IDLE_CT("another effect: left playing", 2, 40),
    HEARD_IDLE_CT("the channel idle: nothing", -1, 63),
};
#undef HEARD_IDLE_CT
}  // namespace

const RoutineContract kSfxUpdateHeardCarContract = {kSfxUpdateHeardCar, "sfx_update_heard_car", kCtAllButEax, 0, 0,
                                                    kUpdateHeardIdleCases,
                                                    sizeof kUpdateHeardIdleCases / sizeof kUpdateHeardIdleCases[0]};

namespace {
int32_t nearby_ct_volume() { return guest_rs32(player_setup(guest_r32(kLocalPlayerIndex)) + kPsVolume31); }
// The larger of two offsets plus a quarter of the smaller, as the sound measures distance.
int32_t nearby_ct_approx(int32_t a, int32_t b) {
  return a >= b ? static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b >> 2))
                : static_cast<int32_t>(static_cast<uint32_t>(b) + static_cast<uint32_t>(a >> 2));
}
void nearby_ct_stop(GuestCpuState& c, uint32_t channel) {
  c.eax = channel;
  call(c, kSfxStopChannel, kSfxUpdateNearbyCarSounds);
}
}  // namespace

// First checks that the state is covered, then makes the writes. A failure is only reported and
// does not end the function, so the remaining steps still run.
void sfx_update_nearby_car_sounds_alone_answer(GuestCpuState& c) {
  if (guest_rs32(rc(kRcPursuit)) != 0) ADD_FAILURE() << "sfx_update_nearby_car_sounds' stand-in covers no pursuit";
  const int32_t count = guest_rs32(kCarsInRace), watched = guest_rs32(kWatchedCarIndex);
  const int32_t volume = nearby_ct_volume();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t car = race_car_at(i);
    // Bit 4 of the flags marks a car that counts; without it a car may stand anywhere, even on the
    // camera.
    if (i == watched || (guest_r8(car + car::kActiveFlags) & 4) == 0) continue;
    // Subtracting as unsigned words lets the difference wrap, and the sign is dropped afterwards.
    // Only x and z (+8) are used, so height plays no part in the distance.
    const int32_t dx = x86_abs32(static_cast<int32_t>(guest_r32(car + car::kPosition) - guest_r32(kMainCamera + kCamViewPosition)));
    const int32_t dz =
        x86_abs32(static_cast<int32_t>(guest_r32(car + car::kPosition + 8) - guest_r32(kMainCamera + kCamViewPosition + 8)));
    // 0x1FFFFF is still within hearing and 0x200000 is the first distance beyond. At volume 0 a
    // near car is accepted, because nothing would be played for it.
    if (volume != 0 && nearby_ct_approx(dz, dx) <= 0x1FFFFF) {
      ADD_FAILURE() << "sfx_update_nearby_car_sounds' stand-in covers no car within hearing (car " << i << ")";
    }
  }
  // Must come before the writes: at volume 0 even a siren that is on keeps its word and its
  // channels.
  if (volume == 0) return;
  guest_w32(kSfxEffect100Flag, 0);
  // The order of stops is part of the result, since the cases record channels in sequence: 9, 11,
  // then 2 and 3.
  if (guest_rs32(kSfxSirenOn) != 0) {
    nearby_ct_stop(c, 9);
    nearby_ct_stop(c, 11);
    guest_w32(kSfxSirenOn, 0);
  }
  for (const int32_t channel : {2, 3}) {
    if (pos_channel_id(channel) >= 0) nearby_ct_stop(c, static_cast<uint32_t>(channel));
  }
}

namespace {
constexpr uint32_t kNearbyCtCars = 0x2160000;  // three stand-in car records, 0x800 apart
constexpr uint32_t kNearbyCtStops = 0x2168000;  // the stops: a count, then the first three channels
// What varies between the cases. An id below 0 leaves its channel idle; 0 or more has it playing.
struct NearbyCt {
  int32_t volume;
  uint32_t siren;
  int32_t id2, id3;
  int32_t near_x;  // car 1's offset from the camera along x (car 1 inactive when 0)
};
void nearby_ct(GuestCpuState& c, const NearbyCt& k) {
  guest_w32(rc(kRcPursuit), 0);
  guest_w32(kCarsInRace, 3);
  guest_w32(kWatchedCarIndex, 0);
  guest_w32(kLocalPlayerIndex, 0);
  guest_w32(player_setup(0) + kPsVolume31, static_cast<uint32_t>(k.volume));
  guest_w32(kMainCamera + kCamViewPosition, 0x100000);
  guest_w32(kMainCamera + kCamViewPosition + 4, 0);
  guest_w32(kMainCamera + kCamViewPosition + 8, 0x200000);
  // All three cars begin active at the camera's own position; cars 1 and 2 are then moved away or
  // taken out below.
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t car = kNearbyCtCars + 0x800 * i;
    guest_w32(kCarTable + 4 * i, car);
    guest_w8(car + car::kActiveFlags, 4);
    guest_w32(car + car::kPosition, 0x100000);
    guest_w32(car + car::kPosition + 4, 0);
    guest_w32(car + car::kPosition + 8, 0x200000);
  }
  // The watched car 0 sits on the camera; car 2 is beyond hearing along z; car 1 along x, or out
  // of the race.
  guest_w32(kNearbyCtCars + 0x1000 + car::kPosition + 8, 0);
  if (k.near_x == 0) {
    guest_w8(kNearbyCtCars + 0x800 + car::kActiveFlags, 0);
  } else {
    guest_w32(kNearbyCtCars + 0x800 + car::kPosition, static_cast<uint32_t>(0x100000 + k.near_x));
  }
  guest_w32(kSfxSirenOn, k.siren);
  guest_w32(pos_channel_entry(2), static_cast<uint32_t>(k.id2));
  guest_w32(pos_channel_entry(3), static_cast<uint32_t>(k.id3));
  guest_w32(kSfxEffect100Flag, 7);
  guest_w32(kSfxChannel2Car, 0x55);
  guest_w32(kSfxChannel3Car, 0x56);
  // The answer writes neither of these two words, yet the cases list them, so 3 and 1 must
  // survive.
  guest_w32(kSfxWarningLevel, 3);
  guest_w32(kWarningBlink, 1);
  for (uint32_t w = 0; w < 4; ++w) guest_w32(kNearbyCtStops + 4 * w, 0x77);
  guest_w32(kNearbyCtStops, 0);
  fake_routine(kSfxStopChannel).body = [](GuestCpuState& g) {
    const uint32_t n = guest_r32(kNearbyCtStops);
    // Further stops are still counted but not stored, which keeps the writes inside the four words
    // prepared above.
    if (n < 3) guest_w32(kNearbyCtStops + 4 + 4 * n, g.eax);
    guest_w32(kNearbyCtStops, n + 1);
  };
  c.ecx = 0x61;
  c.edx = 0x62;
  c.esi = 0x63;
}
// The arguments after the label fill NearbyCt in field order: volume, siren, id2, id3, near_x.
#define NEARBY_CT(what, ...)                                                                              \
  {what, [](GuestCpuState& c) { nearby_ct(c, NearbyCt{__VA_ARGS__}); }, sfx_update_nearby_car_sounds_alone_answer, \
   {{kNearbyCtStops}, {kNearbyCtStops + 4}, {kNearbyCtStops + 8}, {kNearbyCtStops + 12}, {kSfxEffect100Flag},      \
    {kSfxSirenOn}, {kSfxWarningLevel}, {kWarningBlink}}}
// The siren case records 9, 11 and 3, as channel 2 is idle. The last case puts a car 0x10 from the
// camera at volume 0: no stop is made, and the road effect's flag stays 7.
const ContractCase kNearbyAloneCases[] = {
    NEARBY_CT("no car near, the channels idle: the road effect's flag cleared", 5, 0, -1, -1, 0),
    NEARBY_CT("a car just beyond hearing along x", 5, 0, -1, -1, -0x200000),
    NEARBY_CT("channels 2 and 3 still playing: stopped", 5, 0, 4, 0, 0x300000),
    NEARBY_CT("the siren still on: stopped with its road effect", 1, 1, -1, 6, 0),
    NEARBY_CT("the effects volume 0: nothing written", 0, 1, 4, 4, 0x10),
};
#undef NEARBY_CT
}  // namespace

const RoutineContract kSfxUpdateNearbyCarSoundsContract = {
    kSfxUpdateNearbyCarSounds, "sfx_update_nearby_car_sounds", kCtAllButEax, 0, 0, kNearbyAloneCases,
    sizeof kNearbyAloneCases / sizeof kNearbyAloneCases[0]};

// Clears the countdown whichever way the engine channel goes, then makes exactly one call, on or
// off.
void sfx_update_tyre_sounds_quiet_answer(GuestCpuState& c) {
  if (guest_r32(kSfxLoopsRunning) != 0) ADD_FAILURE() << "sfx_update_tyre_sounds' stand-in covers the loops stopped";
  // Two reads: kCurrentCamera holds the camera's address, and the view is the first word there.
  const int32_t view = guest_rs32(guest_r32(kCurrentCamera));
  if (view != 0 && view != 1) ADD_FAILURE() << "sfx_update_tyre_sounds' stand-in covers the views from the car";
  const int32_t watched = guest_rs32(kWatchedCarIndex);
  const uint32_t car = race_car_at(watched);
  // A lateral force of 0x100 gives -0x600, raised to 0xFFFA00; -0x20 gives 0xC0 and needs no
  // correction. One addition is enough as long as the product is not below -0x1000000.
  uint32_t angle = guest_r32(car + car::kLateralForce) * static_cast<uint32_t>(-6);
  if (static_cast<int32_t>(angle) < 0) angle += 0x1000000u;
  guest_w32(kSfxHeardCountdown, 0);
  // The engine channel's routines take their words in eax, edx, ebx and ecx (0 where unused).
  if (guest_rs32(car + car::kControlFlag) != 0 && watched >= 0 && watched < guest_rs32(kPlayerCount)) {
    snd_call(c, kSfxEngineChannelOn, kSfxUpdateTyreSounds, 0, angle, static_cast<uint32_t>(watched));
  } else {
    snd_call(c, kSfxEngineChannelOff, kSfxUpdateTyreSounds, 0);
  }
}

namespace {
constexpr uint32_t kTyreCtCars = 0x2160000;    // three stand-in car records, 0x800 apart
constexpr uint32_t kTyreCtCamera = 0x2168000;  // a stand-in camera: its view word
constexpr uint32_t kTyreCtCalls = 0x2169000;   // the engine channel's calls: on or off (1, 2), eax, edx, ebx, ecx
struct TyreCt {
  int32_t view, watched, players;
  uint32_t driven;
  int32_t lateral;
};
void tyre_ct(GuestCpuState& c, const TyreCt& k) {
  guest_w32(kSfxLoopsRunning, 0);
  guest_w32(kCurrentCamera, kTyreCtCamera);
  guest_w32(kTyreCtCamera, static_cast<uint32_t>(k.view));
  guest_w32(kWatchedCarIndex, static_cast<uint32_t>(k.watched));
  guest_w32(kPlayerCount, static_cast<uint32_t>(k.players));
  for (uint32_t i = 0; i < 3; ++i) guest_w32(kCarTable + 4 * i, kTyreCtCars + 0x800 * i);
  const uint32_t car = kTyreCtCars + 0x800 * static_cast<uint32_t>(k.watched);
  guest_w32(car + car::kControlFlag, k.driven);
  guest_w32(car + car::kLateralForce, static_cast<uint32_t>(k.lateral));
  guest_w32(kSfxHeardCountdown, 5);
  for (uint32_t w = 0; w < 5; ++w) guest_w32(kTyreCtCalls + 4 * w, 0x77);
  for (const uint32_t a : {kSfxEngineChannelOn, kSfxEngineChannelOff}) {
    // Both routines share this body, and `a` is captured by value because the fake runs after the
    // loop variable is gone.
    fake_routine(a).body = [a](GuestCpuState& g) {
      guest_w32(kTyreCtCalls, a == kSfxEngineChannelOn ? 1 : 2);
      guest_w32(kTyreCtCalls + 4, g.eax);
      guest_w32(kTyreCtCalls + 8, g.edx);
      guest_w32(kTyreCtCalls + 12, g.ebx);
      guest_w32(kTyreCtCalls + 16, g.ecx);
    };
  }
  // Markers in the registers the engine call takes its words in; ebx, ecx and edx must
  // nevertheless come back unchanged.
  c.eax = 0x60;
  c.ebx = 0x61;
  c.ecx = 0x62;
  c.edx = 0x63;
}
#define TYRE_CT(what, ...)                                                                                   \
  {what, [](GuestCpuState& c) { tyre_ct(c, TyreCt{__VA_ARGS__}); }, sfx_update_tyre_sounds_quiet_answer,      \
   {{kTyreCtCalls}, {kTyreCtCalls + 4}, {kTyreCtCalls + 8}, {kTyreCtCalls + 12}, {kTyreCtCalls + 16},        \
    {kSfxHeardCountdown}}}
// The recorded calls are off, on with angle 0xFFFA00 for car 1, on with angle 0xC0 for car 0, and
// off. The countdown goes from 5 to 0 in each.
const ContractCase kTyreQuietCases[] = {
    TYRE_CT("an undriven car in the in-car view: the engine channel off", 0, 0, 1, 0, 0x100),
    TYRE_CT("a driven player's car: the engine channel on at the lateral angle", 1, 1, 2, 1, 0x100),
    TYRE_CT("a driven car pulling the other way", 0, 0, 1, 1, -0x20),
    TYRE_CT("a driven car past the players: off", 0, 2, 2, 1, 0x40),
};
#undef TYRE_CT
}  // namespace

const RoutineContract kSfxUpdateTyreSoundsContract = {kSfxUpdateTyreSounds, "sfx_update_tyre_sounds", kCtAllButEax, 0,
                                                      0, kTyreQuietCases,
                                                      sizeof kTyreQuietCases / sizeof kTyreQuietCases[0]};
