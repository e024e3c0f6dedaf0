#include "tests/kit/contracts/sound_heard_contracts.h"

#include "game/car/car_record.h"
#include "game/flow/flow_race_config.h"
#include "game/race/race_cars.h"
#include "game/race/race_timing.h"
#include "game/sound/effects/sfx_cars.h"
#include "game/sound/effects/sfx_pos_neighbours.h"
#include "game/sound/effects/sfx_channels.h"
#include "host/runtime/guest_memory.h"
#include "host/runtime/routine.h"

void sfx_pick_heard_opponent_answer(GuestCpuState& c) {
  const int32_t players = guest_rs32(kPlayerCount), watched = guest_rs32(kWatchedCarIndex);
  int32_t v = 0;
  for (; v < players; ++v) {
    if (v == watched || guest_rs32(race_car_at(static_cast<uint32_t>(v)) + car::kControlFlag) == 0) continue;
    if (guest_rs32(kCarTimingRecords + kCarTimingBytes * static_cast<uint32_t>(v) + kSfxTimingRaceTime) != 0) continue;
    guest_w32(kSfxHeardCar, static_cast<uint32_t>(v));
    guest_w32(kSfxHeardKind, 1);
    guest_w32(kSfxHeardCountdown, 999);
    c.eax = 1;
    return;
  }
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
    guest_w32(kCarTimingRecords + kCarTimingBytes * k + kSfxTimingRaceTime, ((finished >> k) & 1) * 4321);
  }
  guest_w32(kSfxHeardCar, 9);
  guest_w32(kSfxHeardKind, 9);
  guest_w32(kSfxHeardCountdown, 9);
  c.ecx = 0x61;
  c.edx = 0x62;
}
#define HEARD_CT(what, watched, driven, finished)                                                  \
  {what, [](GuestCpuState& c) { heard_ct(c, watched, driven, finished); }, sfx_pick_heard_opponent_answer, \
   {{kSfxHeardCar}, {kSfxHeardKind}, {kSfxHeardCountdown}}}
const ContractCase kPickHeardCases[] = {
    HEARD_CT("the first other driven car", 0, 0xF, 0),
    HEARD_CT("the watched car and a finished one skipped", 1, 0xF, 0x1),
    HEARD_CT("undriven cars skipped", 0, 0x9, 0),
    HEARD_CT("none left: the countdown 0", 2, 0x4, 0),
};
#undef HEARD_CT
}  // namespace

const RoutineContract kSfxPickHeardOpponentContract = {kSfxPickHeardOpponent, "sfx_pick_heard_opponent",
                                                       kCtAllButEax, kCtEax, 0, kPickHeardCases,
                                                       sizeof kPickHeardCases / sizeof kPickHeardCases[0]};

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
  guest_w32(kHeardCtStops, 0);
  guest_w32(kHeardCtStops + 4, 0x77);
  fake_routine(kSfxStopChannel).body = [](GuestCpuState& g) {
    guest_w32(kHeardCtStops, guest_r32(kHeardCtStops) + 1);
    guest_w32(kHeardCtStops + 4, g.eax);
  };
  guest_w32(kSfxHeardCountdown, 0);
  guest_w32(kSfxHeardCar, 1);
  guest_w32(pos_channel_entry(4), static_cast<uint32_t>(id));
  guest_w32(pos_channel_entry(4) + 4, static_cast<uint32_t>(effect));
  c.eax = 0x60;
  c.ecx = 0x61;
  c.edx = 0x62;
}
#define HEARD_IDLE_CT(what, id, effect)                                                           \
  {what, [](GuestCpuState& c) { heard_idle_ct(c, id, effect); }, sfx_update_heard_car_idle_answer, \
   {{kHeardCtStops}, {kHeardCtStops + 4}, {kSfxHeardCountdown}}}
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
