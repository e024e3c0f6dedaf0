#pragma once
// The contract of the sound's choice of the heard opponent that race control's tests stand in for.
#include <cstdint>

#include "tests/kit/contract_fake.h"

// sfx_pick_heard_opponent: no arguments; the first player (in order, below the player count) who
// is not the watched car, whose car is driven (its control flag set) and whose race time is still
// 0 becomes the heard car: heard car = that player, kind 1, countdown 999, eax = 1. With none, the
// countdown 0 and eax = the player count. Every other register kept. The answer does the same.
extern const RoutineContract kSfxPickHeardOpponentContract;
void sfx_pick_heard_opponent_answer(GuestCpuState& c);

// sfx_update_heard_car: no arguments; with no heard car counting down (its countdown 0), the
// positioned channel 4 is stopped (sfx_stop_channel, eax 4) when it plays a heard car's effect
// (63 to 65), else nothing. Every register but eax kept. The cases are those of a countdown at 0
// (a heard car counting down is played: not covered); the answer makes the same stop.
extern const RoutineContract kSfxUpdateHeardCarContract;
void sfx_update_heard_car_idle_answer(GuestCpuState& c);

// sfx_update_nearby_car_sounds: no arguments; outside a pursuit, with no other active car within
// the hearing range of the camera (every one's horizontal distance, the larger offset plus a
// quarter of the smaller, above 0x1FFFFF): with the viewed player's effects volume 0 nothing is
// written; else the road effect's flag is cleared, a siren still on is stopped (channels 9 and 11,
// sfx_stop_channel, and its word cleared) and the nearby channels 2 and 3 are stopped where they
// play. Every register but eax kept. Pursuits and a car within hearing (played on channels 2 and 3)
// are not covered: the answer fails the test on them.
extern const RoutineContract kSfxUpdateNearbyCarSoundsContract;
void sfx_update_nearby_car_sounds_alone_answer(GuestCpuState& c);

// sfx_update_tyre_sounds: no arguments; with the effect loops not running and the camera's view
// word 0 or 1 (a view from the car): the heard car's countdown is cleared; then with the watched
// car driven (its control flag set) and a player, sfx_engine_channel_on with eax 0 (the distance),
// edx the angle (the car's lateral force times -6, a negative one taken 0x1000000 up), ebx the
// watched index and ecx 0; else sfx_engine_channel_off with eax, edx, ebx and ecx 0. Every
// register but eax kept. The loops running (the tyres' skids played) and the outside views are not
// covered: the answer fails the test on them.
extern const RoutineContract kSfxUpdateTyreSoundsContract;
void sfx_update_tyre_sounds_quiet_answer(GuestCpuState& c);
